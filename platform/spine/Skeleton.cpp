/*
 * Builds a posed Skeleton from SkeletonData and computes the world positions of what its slots
 * show. The constructor makes one Bone and one Slot per data entry; callers then change local
 * values, run Skeleton::UpdateWorldTransform, and only after that call ComputeWorldVertices, which
 * reads the bone matrices it left. Attachments are found by slot index and name, first in the
 * active skin and then in the default one. Skins hold counted references to attachments, whereas
 * slots and skeletons keep plain pointers, so the data and skins in use must outlive them.
 */
#include "platform/spine/Skeleton.h"

#include <algorithm>
#include <cmath>

namespace spine {

// Read when a root bone is updated, so a change shows only after the next UpdateWorldTransform.
bool g_yDown = false;

namespace {
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;
}  // namespace

// A new attachment starts with a count of one for its creator, and a skin adds its own on top. The
// count is a plain int, so threads must not change it at the same time.
void Attachment_Retain(Attachment* a) {
    if (a != nullptr) ++a->refCount;
}

void Attachment_Release(Attachment* a) {
    if (a != nullptr && --a->refCount <= 0) delete a;
}

// The region is borrowed, not owned. With null, the old uvs stay as they were.
void RegionAttachment::SetRegion(const AtlasRegion* region) {
    rendererObject = const_cast<AtlasRegion*>(region);
    if (region == nullptr) return;
    // Corner order bottom-left, top-left, top-right, bottom-right; v grows down the page.
    const float u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
    const float uv[8] = {u, v2, u, v, u2, v, u2, v2};
    std::copy(uv, uv + 8, uvs);
}

// Scales the corners about the centre, rotates them, then shifts them by x and y. With width 100,
// height 40, rotation 90 and x 10, the bottom-left corner (-50, -20) becomes (30, -50). Call it
// again after changing any of these fields, since ComputeWorldVertices reads only the stored
// offsets.
void RegionAttachment::UpdateOffset() {
    const float lx = -width / 2 * scaleX, ly = -height / 2 * scaleY;
    const float lx2 = width / 2 * scaleX, ly2 = height / 2 * scaleY;
    const float r = rotation * kDegRad, cs = std::cos(r), sn = std::sin(r);
    // The corner order must match the uvs written by SetRegion, or the image would appear turned
    // or mirrored.
    const float px[4] = {lx, lx, lx2, lx2}, py[4] = {ly, ly2, ly2, ly};
    for (int i = 0; i < 4; ++i) {
        offset[i * 2] = px[i] * cs - py[i] * sn + x;
        offset[i * 2 + 1] = px[i] * sn + py[i] * cs + y;
    }
}

// Writes four x/y pairs starting at out[off]. The stride counts floats from one pair to the next,
// so 2 packs them tightly and a larger value leaves room for other vertex data.
void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out, int off, int stride) const {
    for (int i = 0; i < 4; ++i) {
        const float ox = offset[i * 2], oy = offset[i * 2 + 1];
        out[off] = ox * bone.a + oy * bone.b + bone.worldX;
        out[off + 1] = ox * bone.c + oy * bone.d + bone.worldY;
        off += stride;
    }
}

// start and count are in single x/y values, not vertices, so both are normally even.
void VertexAttachment::ComputeWorldVertices(const Slot& slot, int start, int count, float* out, int off,
                                            int stride) const {
    const Bone& bone = *slot.bone;
    if (start < 0) start = 0;
    if (!bones.empty()) {
        // Each vertex is the weighted sum of its position in each bone's
        // world transform; the reader checked every count and index.
        const Vec<Bone*>& posed = bone.skeleton->bones;
        // Converts the end from values to vertices. Start 4 and count 6 in a length of 20 give end
        // 5: vertices 0 and 1 are walked, and 2 to 4 are written.
        const int end = std::min(start + count, weightedLength) / 2;
        size_t b = 0, v = 0;
        for (int i = 0; i < end; ++i) {
            const int n = bones[b++];
            float wx = 0, wy = 0;
            for (int k = 0; k < n; ++k, ++b, v += 3) {
                // The loop header still advances b and v here, so a skipped bone loses its share
                // of the weight but later vertices stay aligned. The cast to size_t makes a
                // negative index fail the test too.
                if (size_t(bones[b]) >= posed.size()) continue;  // a skeleton of other data
                const Bone& w = *posed[size_t(bones[b])];
                const float vx = vertices[v], vy = vertices[v + 1], weight = vertices[v + 2];
                wx += (vx * w.a + vy * w.b + w.worldX) * weight;
                wy += (vx * w.c + vy * w.d + w.worldY) * weight;
            }
            // Vertices before start must still be walked, because each has its own bone count and
            // its data can be found only by passing over the earlier ones.
            if (i * 2 < start) continue;
            out[off] = wx;
            out[off + 1] = wy;
            off += stride;
        }
        return;
    }
    const int n = int(vertices.size());
    // Testing i + 1 keeps an odd value at the end from being read as half a pair.
    for (int i = start; i + 1 < n && i < start + count; i += 2) {
        const float vx = vertices[i], vy = vertices[i + 1];
        out[off] = vx * bone.a + vy * bone.b + bone.worldX;
        out[off + 1] = vx * bone.c + vy * bone.d + bone.worldY;
        off += stride;
    }
}

void MeshAttachment::SetRegion(const AtlasRegion* region) {
    rendererObject = const_cast<AtlasRegion*>(region);
    uvs.assign(regionUVs.begin(), regionUVs.end());
    if (region == nullptr) return;
    for (size_t i = 0; i + 1 < uvs.size(); i += 2) {
        uvs[i] = region->u + regionUVs[i] * (region->u2 - region->u);
        uvs[i + 1] = region->v + regionUVs[i + 1] * (region->v2 - region->v);
    }
}

// Drops only this skin's references; an attachment that another skin also holds lives on.
Skin::~Skin() {
    for (Entry& e : entries) Attachment_Release(e.attachment);
}

void Skin::SetAttachment(int slotIndex, std::string_view n, Attachment* a) {
    for (Entry& e : entries)
        if (e.slotIndex == slotIndex && e.name == n) {
            // Retain comes first because a may be the attachment already stored. With a count of
            // one, releasing first would delete it.
            Attachment_Retain(a);
            Attachment_Release(e.attachment);
            e.attachment = a;
            return;
        }
    Attachment_Retain(a);
    entries.push_back(Entry{slotIndex, String(n.data(), n.size()), a});
}

Attachment* Skin::GetAttachment(int slotIndex, std::string_view n) const {
    for (const Entry& e : entries)
        if (e.slotIndex == slotIndex && e.name == n) return e.attachment;
    return nullptr;
}

const Skin::Entry* Skin::FindEntry(int slotIndex, const Attachment* a) const {
    for (const Entry& e : entries)
        if (e.slotIndex == slotIndex && e.attachment == a) return &e;
    return nullptr;
}

// Shares the attachments instead of cloning them. Where both skins have the same slot and name,
// the entry from other wins.
void Skin::AddSkin(const Skin& other) {
    if (&other == this) return;
    for (const Entry& e : other.entries) SetAttachment(e.slotIndex, e.name, e.attachment);
}

// The caller owns the result. Dispose of it only when no skeleton uses it and no slot still shows
// an attachment that it alone keeps alive.
Skin* Skin_Create(const char* name) { return new Skin(name != nullptr ? name : ""); }
void Skin_Dispose(Skin* skin) { delete skin; }

// Needs times in ascending order. For times 0, 0.5 and 1, a time of 0.5 gives frame 1, -0.1 gives
// -1, and anything past the end gives 2.
int Timeline::FrameAt(float time) const {
    // Last frame whose time is <= time.
    auto it = std::upper_bound(times.begin(), times.end(), time);
    return int(it - times.begin()) - 1;
}

Animation::~Animation() {
    for (Timeline* t : timelines) delete t;
}

// Deleting the skins also releases their attachments. Skeletons built from this data point into it
// and must not be used afterwards.
SkeletonData::~SkeletonData() {
    for (Animation* a : animations) delete a;
    for (Skin* s : skins) delete s;
    for (EventData* e : events) delete e;
    for (SlotData* s : slots) delete s;
    for (BoneData* b : bones) delete b;
}

// A linear search that returns the first match, or null, so keep the pointer instead of searching
// again every frame.
template <class T>
static T* FindByName(const Vec<T*>& list, std::string_view name) {
    for (T* t : list)
        if (t->name == name) return t;
    return nullptr;
}

BoneData* SkeletonData::FindBone(std::string_view n) const { return FindByName(bones, n); }
SlotData* SkeletonData::FindSlot(std::string_view n) const { return FindByName(slots, n); }
Skin* SkeletonData::FindSkin(std::string_view n) const { return FindByName(skins, n); }
Animation* SkeletonData::FindAnimation(std::string_view n) const { return FindByName(animations, n); }
EventData* SkeletonData::FindEvent(std::string_view n) const { return FindByName(events, n); }

void SkeletonData_Dispose(SkeletonData* data) { delete data; }

// Copies the setup pose at once, so d must not be null. The world matrix stays the identity until
// UpdateWorldTransform runs.
Bone::Bone(BoneData* d, Skeleton* s, Bone* p) : data(d), skeleton(s), parent(p) { SetToSetupPose(); }

void Bone::SetToSetupPose() {
    x = data->x;
    y = data->y;
    rotation = data->rotation;
    scaleX = data->scaleX;
    scaleY = data->scaleY;
    shearX = data->shearX;
    shearY = data->shearY;
}

// Reads the parent's world matrix, so the parent must have been updated first in the same pass.
void Bone::UpdateWorldTransform() {
    appliedRotation = rotation;
    // The two axes get separate angles so that shear can tilt one without the other. Column (a, c)
    // is the image of the local x axis and (b, d) that of y: rotation 90 with no shear and scale 1
    // gives a 0, c 1, b -1, d 0.
    const float rx = (rotation + shearX) * kDegRad, ry = (rotation + 90 + shearY) * kDegRad;
    const float la = std::cos(rx) * scaleX, lb = std::cos(ry) * scaleY;
    const float lc = std::sin(rx) * scaleX, ld = std::sin(ry) * scaleY;
    if (parent == nullptr) {
        // Skeleton scale and position enter only at a root; children inherit them through the
        // parent matrix. With g_yDown, a root at y 10 in a skeleton at y 200 and scale 1 lands at
        // 190.
        const float sx = skeleton->scaleX, sy = g_yDown ? -skeleton->scaleY : skeleton->scaleY;
        a = la * sx;
        b = lb * sx;
        c = lc * sy;
        d = ld * sy;
        worldX = x * sx + skeleton->x;
        worldY = y * sy + skeleton->y;
        return;
    }
    const Bone& p = *parent;
    worldX = p.a * x + p.b * y + p.worldX;
    worldY = p.c * x + p.d * y + p.worldY;
    a = p.a * la + p.b * lc;
    b = p.a * lb + p.b * ld;
    c = p.c * la + p.d * lc;
    d = p.c * lb + p.d * ld;
}

// Measures the direction of the transformed axis in degrees, from -180 to 180. The y version
// therefore gives 90, not 0, for an unrotated bone with y up.
float Bone::WorldRotationX() const { return std::atan2(c, a) * kRadDeg; }
float Bone::WorldRotationY() const { return std::atan2(d, b) * kRadDeg; }
// These are column lengths, so the sign is lost: a scale of -2 reads as 2.
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

void Bone::WorldToLocal(float wx, float wy, float& lx, float& ly) const {
    const float det = a * d - b * c;
    const float px = wx - worldX, py = wy - worldY;
    // A bone scaled to zero on an axis has no inverse. The point then maps to the local origin
    // instead of dividing by zero.
    if (det == 0 || !std::isfinite(det)) {
        lx = ly = 0;
        return;
    }
    // Applies the inverse of the 2x2 matrix after the translation was removed, which undoes
    // LocalToWorld.
    lx = (px * d - py * b) / det;
    ly = (py * a - px * c) / det;
}

void Bone::LocalToWorld(float lx, float ly, float& wx, float& wy) const {
    wx = lx * a + ly * b + worldX;
    wy = lx * c + ly * d + worldY;
}

Slot::Slot(SlotData* d, Bone* b) : data(d), bone(b) { SetToSetupPose(); }

// Looks up the attachment through the skeleton, so the result depends on the skin active at the
// time. A name found in no skin leaves the slot empty.
void Slot::SetToSetupPose() {
    color = data->color;
    hasDarkColor = data->hasDarkColor;
    darkColor = data->darkColor;
    attachment = nullptr;
    if (!data->attachmentName.empty() && bone != nullptr && bone->skeleton != nullptr)
        attachment = bone->skeleton->GetAttachment(data->index, data->attachmentName);
}

Skeleton::Skeleton(SkeletonData* d) : data(d) {
    // Relies on parents preceding children and on each index equalling the position in its list,
    // since the parent is taken from the bones built so far.
    for (BoneData* bd : d->bones)
        bones.push_back(new Bone(bd, this, bd->parent != nullptr ? bones[bd->parent->index] : nullptr));
    for (SlotData* sd : d->slots) {
        // The Slot constructor calls back into this skeleton for its attachment. No skin is set
        // yet, so only the default skin is consulted.
        Slot* s = new Slot(sd, bones[sd->boneData->index]);
        slots.push_back(s);
        drawOrder.push_back(s);
    }
}

// drawOrder repeats the pointers held in slots, so deleting through it as well would free them
// twice. The skin and data are left alone.
Skeleton::~Skeleton() {
    for (Slot* s : slots) delete s;
    for (Bone* b : bones) delete b;
}

void Skeleton::UpdateWorldTransform() {
    // Parents come before their children in the data, so one pass suffices.
    for (Bone* b : bones) b->UpdateWorldTransform();
}

void Skeleton::SetToSetupPose() {
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

void Skeleton::SetBonesToSetupPose() {
    for (Bone* b : bones) b->SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
    // Undoes any reordering. Slots are refilled afterwards from the current skin, which stays
    // selected.
    drawOrder.assign(slots.begin(), slots.end());
    for (Slot* s : slots) s->SetToSetupPose();
}

Bone* Skeleton::FindBone(std::string_view n) const {
    for (Bone* b : bones)
        if (b->data->name == n) return b;
    return nullptr;
}

Slot* Skeleton::FindSlot(std::string_view n) const {
    for (Slot* s : slots)
        if (s->data->name == n) return s;
    return nullptr;
}

// Setting the current skin again changes nothing, and passing null leaves the slots showing what
// they had.
void Skeleton::SetSkin(Skin* newSkin) {
    if (newSkin == skin) return;
    if (newSkin != nullptr) {
        if (skin != nullptr) {
            for (Slot* s : slots) {
                if (s->attachment == nullptr) continue;
                // Searches by pointer, so a slot showing something from the default skin or set by
                // hand is left as it is.
                const Skin::Entry* e = skin->FindEntry(s->data->index, s->attachment);
                if (e == nullptr) continue;
                // Uses the entry's key, which can differ from the attachment's own name. If the
                // new skin lacks it, the slot goes on showing the old skin's attachment, so the
                // old skin must stay alive.
                if (Attachment* a = newSkin->GetAttachment(s->data->index, e->name)) s->attachment = a;
            }
        } else {
            for (Slot* s : slots) {
                if (s->data->attachmentName.empty()) continue;
                if (Attachment* a = newSkin->GetAttachment(s->data->index, s->data->attachmentName))
                    s->attachment = a;
            }
        }
    }
    skin = newSkin;
}

bool Skeleton::SetSkinByName(std::string_view n) {
    Skin* s = data->FindSkin(n);
    if (s == nullptr) return false;
    SetSkin(s);
    return true;
}

// An entry in the active skin hides the default skin's entry of the same name.
Attachment* Skeleton::GetAttachment(int slotIndex, std::string_view n) const {
    if (n.empty()) return nullptr;
    if (skin != nullptr)
        if (Attachment* a = skin->GetAttachment(slotIndex, n)) return a;
    return data->defaultSkin != nullptr ? data->defaultSkin->GetAttachment(slotIndex, n) : nullptr;
}

// An empty name clears the slot and counts as success. An unknown slot or attachment returns false
// and leaves the slot unchanged.
bool Skeleton::SetAttachment(std::string_view slotName, std::string_view attachmentName) {
    Slot* s = FindSlot(slotName);
    if (s == nullptr) return false;
    if (attachmentName.empty()) {
        s->attachment = nullptr;
        return true;
    }
    Attachment* a = GetAttachment(s->data->index, attachmentName);
    if (a == nullptr) return false;
    s->attachment = a;
    return true;
}

// Several skeletons can share one data object, as each has its own bones and slots.
Skeleton* Skeleton_Create(SkeletonData* data) { return data != nullptr ? new Skeleton(data) : nullptr; }
void Skeleton_Dispose(Skeleton* skeleton) { delete skeleton; }

// Returns a new attachment whose single reference belongs to the caller, or null with error set
// when a region or mesh has no image. Bounding boxes and clipping shapes need no atlas.
Attachment* AtlasAttachmentLoader::CreateAttachment(Skin*, AttachmentType type, std::string_view n,
                                                    std::string_view path) {
    auto regionFor = [&](const AtlasRegion*& out) {
        // A missing atlas is reported in the same way as a missing region.
        out = atlas != nullptr ? atlas->FindRegion(path) : nullptr;
        if (out == nullptr) {
            error = "Region not found: ";
            error.append(path.data(), path.size());
            return false;
        }
        return true;
    };
    Attachment* a = nullptr;
    switch (type) {
        case AttachmentType::Region: {
            const AtlasRegion* r;
            if (!regionFor(r)) return nullptr;
            auto* ra = new RegionAttachment();
            ra->path.assign(path.data(), path.size());
            // Fills the uvs only. The size is not known yet, so UpdateOffset has to be called once
            // the fields are set.
            ra->SetRegion(r);
            a = ra;
            break;
        }
        case AttachmentType::Mesh: {
            const AtlasRegion* r;
            if (!regionFor(r)) return nullptr;
            auto* m = new MeshAttachment();
            m->path.assign(path.data(), path.size());
            // Stores just the region because regionUVs is still empty; SetRegion must run after it
            // is filled to produce uvs.
            m->rendererObject = const_cast<AtlasRegion*>(r);
            a = m;
            break;
        }
        case AttachmentType::BoundingBox: a = new BoundingBoxAttachment(); break;
        case AttachmentType::Clipping: a = new ClippingAttachment(); break;
    }
    a->name.assign(n.data(), n.size());
    return a;
}

}  // namespace spine
