// Skeleton data (bones, slots, skins, attachments, events, animations) and the
// posed skeleton built from it (bones with world transforms, slots).
#pragma once

#include "platform/spine/Atlas.h"

namespace spine {

// When true, world transforms have y growing downwards (the engine's rooms).
extern bool g_yDown;

struct BoneData : HookObject {
    int index = 0;
    String name;
    BoneData* parent = nullptr;
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
};

enum class BlendMode { Normal = 0, Additive = 1, Multiply = 2, Screen = 3 };

struct SlotData : HookObject {
    int index = 0;
    String name;
    BoneData* boneData = nullptr;
    String attachmentName;  // empty: none
    Color color;
    bool hasDarkColor = false;
    Color darkColor{0, 0, 0, 1};
    BlendMode blendMode = BlendMode::Normal;
};

enum class AttachmentType { Region = 0, BoundingBox = 1, Mesh = 2, Clipping = 6 };

struct Slot;
struct Bone;

// Attachments are shared by skins and slots and released by reference count.
struct Attachment : HookObject {
    String name;
    AttachmentType type;
    int refCount = 1;
    explicit Attachment(AttachmentType t) : type(t) {}
    virtual ~Attachment() = default;
};
void Attachment_Retain(Attachment* a);
void Attachment_Release(Attachment* a);  // frees it at zero

struct RegionAttachment : Attachment {
    String path;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Color color;
    void* rendererObject = nullptr;  // the atlas region
    float offset[8] = {};            // corners relative to the bone, set by UpdateOffset
    float uvs[8] = {};
    RegionAttachment() : Attachment(AttachmentType::Region) {}
    void SetRegion(const AtlasRegion* region);
    void UpdateOffset();
    // Corners bottom-left, top-left, top-right, bottom-right (in local y-up terms).
    void ComputeWorldVertices(const Bone& bone, float* out, int offset, int stride) const;
};

// Vertices relative to the slot's bone, as x/y pairs; or, when `bones` is
// not empty, weighted: per vertex `bones` holds a count n then n bone
// indices, and `vertices` n (x, y, weight) triples in those bones' spaces.
struct VertexAttachment : Attachment {
    Vec<float> vertices;
    Vec<int> bones;
    int weightedLength = 0;  // x/y values of a weighted attachment
    using Attachment::Attachment;
    int WorldVerticesLength() const { return bones.empty() ? int(vertices.size()) : weightedLength; }
    // World x/y of the values [start, start + count) of WorldVerticesLength.
    void ComputeWorldVertices(const Slot& slot, int start, int count, float* out, int offset, int stride) const;
};

struct MeshAttachment : VertexAttachment {
    String path;
    Vec<float> regionUVs;  // 0..1 on the region
    Vec<float> uvs;        // on the page
    Vec<uint16_t> triangles;
    Color color;
    void* rendererObject = nullptr;
    MeshAttachment() : VertexAttachment(AttachmentType::Mesh) {}
    void SetRegion(const AtlasRegion* region);
};

struct BoundingBoxAttachment : VertexAttachment {
    BoundingBoxAttachment() : VertexAttachment(AttachmentType::BoundingBox) {}
};

struct ClippingAttachment : VertexAttachment {
    SlotData* endSlot = nullptr;
    ClippingAttachment() : VertexAttachment(AttachmentType::Clipping) {}
};

struct Skin : HookObject {
    struct Entry {
        int slotIndex;
        String name;
        Attachment* attachment;
    };
    String name;
    Vec<Entry> entries;
    explicit Skin(std::string_view n) : name(n.data(), n.size()) {}
    ~Skin();
    // Replaces an existing entry for (slot, name); the skin keeps a reference.
    void SetAttachment(int slotIndex, std::string_view name, Attachment* a);
    Attachment* GetAttachment(int slotIndex, std::string_view name) const;
    const Entry* FindEntry(int slotIndex, const Attachment* a) const;
    void AddSkin(const Skin& other);
};
Skin* Skin_Create(const char* name);
void Skin_Dispose(Skin* skin);

struct EventData : HookObject {
    String name;
    int intValue = 0;
    float floatValue = 0;
    String stringValue;
};

struct Event {
    const EventData* data;
    float time;
    int intValue;
    float floatValue;
    const char* stringValue;
};

struct Skeleton;

enum class TimelineKind { Rotate, Translate, Scale, Attachment, Color, DrawOrder, Event };

// Keyframes of one property. values holds `stride` floats per frame; names
// (attachment frames) and orders (draw order frames) are per frame.
struct Timeline : HookObject {
    TimelineKind kind;
    int target = 0;  // bone or slot index
    int stride = 1;
    Vec<float> times;
    Vec<float> values;
    Vec<uint8_t> stepped;
    Vec<String> names;
    Vec<Vec<int>> orders;
    Vec<Event> events;
    // The frame at or before time (-1 before the first frame).
    int FrameAt(float time) const;
};

struct Animation : HookObject {
    String name;
    float duration = 0;
    Vec<Timeline*> timelines;
    ~Animation();
};

struct SkeletonData : HookObject {
    Vec<BoneData*> bones;
    Vec<SlotData*> slots;
    Vec<Skin*> skins;
    Skin* defaultSkin = nullptr;
    Vec<EventData*> events;
    Vec<Animation*> animations;
    ~SkeletonData();
    BoneData* FindBone(std::string_view name) const;
    SlotData* FindSlot(std::string_view name) const;
    Skin* FindSkin(std::string_view name) const;
    Animation* FindAnimation(std::string_view name) const;
    EventData* FindEvent(std::string_view name) const;
};
void SkeletonData_Dispose(SkeletonData* data);

struct Bone : HookObject {
    BoneData* data;
    Skeleton* skeleton;
    Bone* parent;
    float x, y, rotation, scaleX, scaleY, shearX, shearY;
    float appliedRotation = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
    Bone(BoneData* data, Skeleton* skeleton, Bone* parent);
    void SetToSetupPose();
    void UpdateWorldTransform();
    float WorldRotationX() const;
    float WorldRotationY() const;
    float WorldScaleX() const;
    float WorldScaleY() const;
    // World point into this bone's local space.
    void WorldToLocal(float worldX, float worldY, float& localX, float& localY) const;
    void LocalToWorld(float localX, float localY, float& worldX, float& worldY) const;
};

struct Slot : HookObject {
    SlotData* data;
    Bone* bone;
    Color color;
    bool hasDarkColor;
    Color darkColor;
    Attachment* attachment = nullptr;
    Slot(SlotData* data, Bone* bone);
    void SetToSetupPose();
    void SetAttachment(Attachment* a) { attachment = a; }
};

struct Skeleton : HookObject {
    SkeletonData* data;
    Vec<Bone*> bones;
    Vec<Slot*> slots;
    Vec<Slot*> drawOrder;
    Skin* skin = nullptr;
    Color color;
    float scaleX = 1, scaleY = 1, x = 0, y = 0;
    explicit Skeleton(SkeletonData* data);
    ~Skeleton();
    Bone* RootBone() const { return bones.empty() ? nullptr : bones[0]; }
    void UpdateWorldTransform();
    void SetToSetupPose();
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    Bone* FindBone(std::string_view name) const;
    Slot* FindSlot(std::string_view name) const;
    // Switches skin. From a previous skin, each slot showing one of its
    // attachments gets the new skin's attachment of the same name (when it has
    // one); with no previous skin, each slot gets the new skin's attachment
    // for its setup attachment name.
    void SetSkin(Skin* skin);
    bool SetSkinByName(std::string_view name);  // false when missing
    Attachment* GetAttachment(int slotIndex, std::string_view name) const;
    bool SetAttachment(std::string_view slotName, std::string_view attachmentName);
};
Skeleton* Skeleton_Create(SkeletonData* data);  // null when data is null
void Skeleton_Dispose(Skeleton* skeleton);

// Creates attachments while a skeleton text is read.
struct AttachmentLoader : HookObject {
    String error;
    virtual ~AttachmentLoader() = default;
    virtual Attachment* CreateAttachment(Skin* skin, AttachmentType type, std::string_view name,
                                         std::string_view path) = 0;
};

// Finds region and mesh images by path in an atlas.
struct AtlasAttachmentLoader : AttachmentLoader {
    Atlas* atlas;
    explicit AtlasAttachmentLoader(Atlas* a) : atlas(a) {}
    Attachment* CreateAttachment(Skin* skin, AttachmentType type, std::string_view name,
                                 std::string_view path) override;
};

// The skeleton text reader (format in platform/spine/FORMATS.md).
struct SkeletonJson : HookObject {
    AttachmentLoader* loader;
    bool ownsLoader;
    String error;
    float scale = 1;
    explicit SkeletonJson(Atlas* atlas);  // owns an atlas attachment loader
    explicit SkeletonJson(AttachmentLoader* loader);
    ~SkeletonJson();
    // Null with `error` set on any fault; nothing is kept of a failed text.
    SkeletonData* ReadSkeletonData(const char* text, size_t length);
};

}  // namespace spine
