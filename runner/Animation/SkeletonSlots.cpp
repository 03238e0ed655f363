// Skins, shown attachments, slot colours and bone data/state of a skeleton
// instance, read and written through ds_maps for scripts.
#include <cmath>
#include <string>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSkin.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Code/Error.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"

namespace skeleton_slots {

// Pi here is the single-precision value widened to double, so angles differ very slightly from
// ones computed with full double pi.
constexpr double kDegToRad = 3.1415927410125732 / 180.0;

// Truncates rather than rounds: 0.5 gives 127.5 and so 127. The value must already lie in 0 to 1,
// because converting a negative float to unsigned is undefined; GetSlotColour clamps first.
uint32_t SlotChannel(float v) { return uint32_t(v * 255.0f) & 255u; }

// Written as a negated test so that NaN, for which every comparison is false, comes out as 0.
float SlotClamp01(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; }

// The map's value under a text key, as a real; false when absent.
bool SlotMapReal(const CDS_Map* map, const char* key, float* out) {
    // The temporary key is needed only for the lookup and is freed before either return. When the
    // key is absent, out keeps its value, and the setters below rely on that to treat each map
    // entry as optional.
    RValue k{};
    RValue_InitString(&k, key);
    const DsMapPair* p = map->Find(&k);
    RValue_Free(&k);
    if (p == nullptr) return false;
    *out = float(RValue_ToReal(&p->value));
    return true;
}

// The bone's world position turned into room space around the instance.
void SlotRoomWorld(const spine::Bone* bone, const CInstance* instance, double* wx, double* wy) {
    // The angle is negated because room y grows downwards. With imageAngle 90, a bone at world
    // (10, 0) lands at (instance x, instance y - 10), which is above the instance. SetBoneState
    // undoes this with the positive angle, so the two must change together.
    const double r = -double(instance->imageAngle) * kDegToRad;
    *wx = std::cos(r) * bone->worldX - std::sin(r) * bone->worldY + instance->x;
    *wy = std::sin(r) * bone->worldX + std::cos(r) * bone->worldY + instance->y;
}

}  // namespace skeleton_slots
using namespace skeleton_slots;

// Assumes drawOrder has at least as many entries as slots. The setup attachment is looked up
// through the skeleton, so a new skin has to be in place before this runs, as in SetSkin. Slots
// whose setup names no attachment are emptied.
void ResetSlotsToSetupPose(spine::Skeleton* skeleton) {
    if (skeleton == nullptr) return;
    for (size_t i = 0; i < skeleton->slots.size(); ++i) {
        spine::Slot* slot = skeleton->slots[i];
        skeleton->drawOrder[i] = slot;
        slot->color = slot->data->color;
        if (slot->hasDarkColor) slot->darkColor = slot->data->darkColor;
        slot->attachment = slot->data->attachmentName.empty()
                               ? nullptr
                               : skeleton->GetAttachment(slot->data->index, slot->data->attachmentName);
    }
}

void CSkeletonInstance::SyncWithInstance(CInstance* instance) {
    if (instance == nullptr) return;
    // The pending advance is added once and then zeroed, before Update runs, so a second sync does
    // not count it again.
    const float f = instance->GetImageIndex() + instance->wrappedFrames;
    instance->wrappedFrames = 0;
    // Animation events go to the current skeleton instance, so it is switched for the length of
    // the update and then put back, which lets an outer update of another instance carry on with
    // its own target.
    CInstance* saved = CurrentSkeletonInstance;
    CurrentSkeletonInstance = instance;
    Update(f, instance->imageXScale, instance->imageYScale, instance->imageAngle, nullptr,
           Sprite_Data(instance->spriteIndex));
    CurrentSkeletonInstance = saved;
}

// An empty result can mean that there is no skeleton, that no skin is set, or that the skin's own
// name is empty.
std::string CSkeletonInstance::GetSkinName() const {
    if (skeleton == nullptr || skeleton->skin == nullptr) return "";
    return skeleton->skin->name.c_str();
}

// Returns the caller's own pointer, not a stored copy, so the result lives only as long as the
// name passed in. Every skin of the data is searched, not just the one being shown, which matches
// the fallback in SetAttachment. Custom attachments belong to no slot, so for them the slot name
// plays no part.
const char* CSkeletonInstance::FindAttachment(const char* slot, const char* name, bool customOnly) const {
    if (name == nullptr || skeletonData == nullptr) return nullptr;
    if (!customOnly) {
        const spine::SlotData* sd = slot != nullptr ? skeletonData->FindSlot(slot) : nullptr;
        const int index = sd != nullptr ? sd->index : -1;
        for (const spine::Skin* skin : skeletonData->skins)
            if (skin->GetAttachment(index, name) != nullptr) return name;
    }
    return CustomIndex(name) >= 0 ? name : nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool customOnly) {
    if (skeleton == nullptr) {
        g_DebugConsole->Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                               name != nullptr ? name : "", slotName != nullptr ? slotName : "");
        return;
    }
    // A skin is required even when the name is null or customOnly is set, since this test comes
    // before both cases.
    if (skeleton->skin == nullptr) {
        g_DebugConsole->Output(
            "Skeleton instance has no skin set so cannot set attachment \"%s\" on slot \"%s\"\n",
            name != nullptr ? name : "", slotName != nullptr ? slotName : "");
        return;
    }
    spine::Slot* slot = slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
    if (slot == nullptr) return;
    if (name == nullptr) {
        slot->attachment = nullptr;
        return;
    }
    // The search goes from the current skin to the data's other skins and then to the custom
    // attachments, and the first match wins. A custom attachment that shares its name with a
    // skin's attachment for this slot is therefore reached only with customOnly. If nothing
    // matches, the slot keeps what it was showing.
    const int index = slot->data->index;
    if (!customOnly) {
        if (spine::Attachment* a = skeleton->skin->GetAttachment(index, name)) {
            slot->attachment = a;
            return;
        }
        for (spine::Skin* skin : skeletonData->skins) {
            if (skin == skeleton->skin) continue;
            if (spine::Attachment* a = skin->GetAttachment(index, name)) {
                slot->attachment = a;
                return;
            }
        }
    }
    const int32_t c = CustomIndex(name);
    if (c >= 0) slot->attachment = customAttachments[c];
}

std::string CSkeletonInstance::GetSlotAttachmentName(const char* slotName) const {
    const spine::Slot* slot = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
    if (slot == nullptr || slot->attachment == nullptr) return "";
    return slot->attachment->name.c_str();
}

// Red is in the low byte: 0xFF8000 gives red 0, green 128/255 (about 0.502) and blue 1. Bits 24 to
// 31 are ignored and the slot's alpha is kept, as SetSlotAlpha handles that separately.
void CSkeletonInstance::SetSlotColour(const char* slotName, uint32_t colour) {
    spine::Slot* slot = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
    if (slot == nullptr) return;
    slot->color.Set(float(colour & 255) / 255.0f, float(colour >> 8 & 255) / 255.0f,
                    float(colour >> 16 & 255) / 255.0f, slot->color.a);
}

void CSkeletonInstance::SetSlotAlpha(const char* slotName, float alpha) {
    spine::Slot* slot = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
    if (slot != nullptr) slot->color.a = SlotClamp01(alpha);
}

uint32_t CSkeletonInstance::GetSlotColour(const char* slotName) const {
    const spine::Slot* slot = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
    // An unknown slot reads as opaque white, in step with the alpha of 1 that GetSlotAlpha returns
    // for it.
    if (slot == nullptr) return 0xFFFFFFFFu;
    // Clamps a copy, so reading the colour never alters the slot. The top byte of the result is
    // always 255, whatever the slot's alpha.
    spine::Color c = slot->color;
    c.Clamp();
    return 0xFF000000u | SlotChannel(c.b) << 16 | SlotChannel(c.g) << 8 | SlotChannel(c.r);
}

float CSkeletonInstance::GetSlotAlpha(const char* slotName) const {
    const spine::Slot* slot = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
    return slot != nullptr ? slot->color.a : 1.0f;
}

void CSkeletonInstance::ListSlotData(int32_t listIndex) const {
    CDS_List* list = GetDsList(listIndex);
    if (list == nullptr || skeleton == nullptr) return;
    for (const spine::Slot* slot : skeleton->slots) {
        // The arguments after the count come in threes: key, number, text. An empty slot is listed
        // with the text "(none)" rather than left out, so the list gains exactly one map per slot,
        // in slot order.
        const int32_t map =
            CreateDsMap(3, "name", 0.0, slot->data->name.c_str(), "bone", 0.0, slot->bone->data->name.c_str(),
                        "attachment", 0.0, slot->attachment != nullptr ? slot->attachment->name.c_str() : "(none)");
        // The list receives the map's index as a plain real; the maps are not destroyed here.
        RValue v;
        RValue_SetReal(&v, double(map));
        list->Add(&v);
    }
}

// Reads the bone's setup values, not its current pose, which GetBoneState gives. The map is
// cleared only once both bone and map are found, so a failed call leaves its contents alone.
bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t mapIndex) const {
    const spine::Bone* bone = skeleton != nullptr && boneName != nullptr ? skeleton->FindBone(boneName) : nullptr;
    if (bone == nullptr) return false;
    // Held until return, so that the map found by index stays valid while it is filled.
    DsMutexHold hold;
    CDS_Map* map = GetDsMap(mapIndex);
    if (map == nullptr) return false;
    map->Clear();
    const spine::BoneData* d = bone->data;
    map->AddText("length", d->length, nullptr);
    map->AddText("x", d->x, nullptr);
    map->AddText("y", d->y, nullptr);
    map->AddText("angle", d->rotation, nullptr);
    map->AddText("xscale", d->scaleX, nullptr);
    map->AddText("yscale", d->scaleY, nullptr);
    map->AddText("parent", 0, d->parent != nullptr ? d->parent->name.c_str() : "");
    return true;
}

// Writes into the setup data that the posed bone refers to, so other skeletons built on the same
// data see the change too. Keys missing from the map leave their values as they are, and "parent"
// is not read, so the hierarchy cannot be changed this way.
bool CSkeletonInstance::SetBoneData(const char* boneName, int32_t mapIndex) {
    spine::Bone* bone = skeleton != nullptr && boneName != nullptr ? skeleton->FindBone(boneName) : nullptr;
    if (bone == nullptr) return false;
    DsMutexHold hold;
    const CDS_Map* map = GetDsMap(mapIndex);
    if (map == nullptr) return false;
    spine::BoneData* d = bone->data;
    SlotMapReal(map, "length", &d->length);
    SlotMapReal(map, "x", &d->x);
    SlotMapReal(map, "y", &d->y);
    SlotMapReal(map, "angle", &d->rotation);
    SlotMapReal(map, "xscale", &d->scaleX);
    SlotMapReal(map, "yscale", &d->scaleY);
    return true;
}

bool CSkeletonInstance::GetBoneState(const CInstance* instance, const char* boneName, int32_t mapIndex) const {
    const spine::Bone* bone = skeleton != nullptr && boneName != nullptr ? skeleton->FindBone(boneName) : nullptr;
    if (bone == nullptr || instance == nullptr) return false;
    DsMutexHold hold;
    CDS_Map* map = GetDsMap(mapIndex);
    if (map == nullptr) return false;
    map->Clear();
    double wx, wy;
    // Local values go into the map as stored, while the world position is first turned and moved
    // into room space. SetBoneState expects the same convention, so a map filled here can be
    // edited and handed back.
    SlotRoomWorld(bone, instance, &wx, &wy);
    const float a = instance->imageAngle;
    map->AddText("x", bone->x, nullptr);
    map->AddText("y", bone->y, nullptr);
    map->AddText("angle", bone->rotation, nullptr);
    map->AddText("xscale", bone->scaleX, nullptr);
    map->AddText("yscale", bone->scaleY, nullptr);
    map->AddText("worldX", wx, nullptr);
    map->AddText("worldY", wy, nullptr);
    map->AddText("worldAngleX", bone->WorldRotationX() - a, nullptr);
    map->AddText("worldAngleY", bone->WorldRotationY() - a, nullptr);
    map->AddText("worldScaleX", bone->WorldScaleX(), nullptr);
    map->AddText("worldScaleY", bone->WorldScaleY(), nullptr);
    map->AddText("appliedAngle", bone->appliedRotation, nullptr);
    // A root bone gets no "parent" key at all, whereas GetBoneData stores an empty text for it.
    if (bone->parent != nullptr) map->AddText("parent", 0, bone->parent->data->name.c_str());
    return true;
}

bool CSkeletonInstance::SetBoneState(const CInstance* instance, const char* boneName, int32_t mapIndex) {
    spine::Bone* bone = skeleton != nullptr && boneName != nullptr ? skeleton->FindBone(boneName) : nullptr;
    if (bone == nullptr || instance == nullptr) return false;
    DsMutexHold hold;
    const CDS_Map* map = GetDsMap(mapIndex);
    if (map == nullptr) return false;
    SlotMapReal(map, "angle", &bone->rotation);
    SlotMapReal(map, "xscale", &bone->scaleX);
    SlotMapReal(map, "yscale", &bone->scaleY);
    // The bone's present room position is the default, so a map without "worldX" or "worldY"
    // counts as not moving the bone on that axis.
    double wx, wy;
    SlotRoomWorld(bone, instance, &wx, &wy);
    float f;
    if (SlotMapReal(map, "worldX", &f)) wx = f;
    if (SlotMapReal(map, "worldY", &f)) wy = f;
    // Takes the room position back into skeleton space, the inverse of SlotRoomWorld. With
    // imageAngle 90, an offset of (0, -10) from the instance becomes (10, 0).
    const double dx = wx - instance->x, dy = wy - instance->y;
    const double s = double(instance->imageAngle) * kDegToRad;
    const float sx = float(std::cos(s) * dx - std::sin(s) * dy);
    const float sy = float(std::sin(s) * dx + std::cos(s) * dy);
    // Decides which position in the map counts. If the world position is unchanged, the local "x"
    // and "y" are used; otherwise they are ignored and the local position is derived from the
    // world one. Raising "worldX" by 20, for instance, overrides any edit to "x". The 0.01
    // tolerance absorbs the rounding from turning the position there and back and reading it as a
    // float.
    if (std::fabs(sx - bone->worldX) < 0.01f && std::fabs(sy - bone->worldY) < 0.01f) {
        SlotMapReal(map, "x", &bone->x);
        SlotMapReal(map, "y", &bone->y);
    } else {
        const spine::Bone* parent = bone->parent != nullptr ? bone->parent : bone;
        parent->WorldToLocal(sx, sy, bone->x, bone->y);
    }
    return true;
}

// --- custom attachments ---------------------------------------------------------

void SkeletonCustomAtlas_Dispose(spine::Atlas* atlas) {
    if (atlas == nullptr) return;
    // The page texture holders are allocated with new in AddCustomAttachment, so they are deleted
    // here, while the page list can still be walked.
    for (spine::AtlasPage* p = atlas->pages; p != nullptr; p = p->next) {
        delete static_cast<AtlasPageTexture*>(p->rendererObject);  // borrowed: the texture is not freed
        p->rendererObject = nullptr;
    }
    spine::Atlas_Dispose(atlas);
}

// The index returned serves both customAttachments and customAtlases, which are kept parallel:
// entry i of one belongs to entry i of the other. It holds only until the next removal.
int32_t CSkeletonInstance::CustomIndex(const char* name) const {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < customAttachments.size(); ++i)
        if (customAttachments[i]->name == name) return int32_t(i);
    return -1;
}

// Compares by pointer, not by name, so a different attachment that happens to share the name stays
// in its slot.
void CSkeletonInstance::ReplaceAttachment(const spine::Attachment* a, spine::Attachment* b) {
    if (skeleton == nullptr || a == nullptr) return;
    for (spine::Slot* slot : skeleton->slots)
        if (slot->attachment == a) slot->attachment = b;
}

void CSkeletonInstance::AddCustomAttachment(const char* name, const char* pageName, int32_t texture, int32_t width,
                                            int32_t height, float umin, float vmin, float umax, float vmax, float x,
                                            float y, float xscale, float yscale, float rotation,
                                            const float* colour, bool replace) {
    if (skeletonData == nullptr || name == nullptr) return;
    const CTexture* tex = GR_Texture_Get(texture, false, false, false, false);
    // The name is checked before anything is allocated, so the error path has nothing to release.
    const int32_t found = CustomIndex(name);
    if (found >= 0 && !replace) {
        Error_Raise("Custom attachment with name '%s' already exists", name);
        return;
    }
    auto* atlas = new spine::Atlas();
    spine::AtlasPage* page = atlas->AddPage(pageName != nullptr ? pageName : "");
    page->rendererObject = new AtlasPageTexture{nullptr, texture, 1};
    page->width = tex != nullptr ? tex->width : 0;
    page->height = tex != nullptr ? tex->height : 0;
    // The region carries the attachment's name because the loader below is given that name as its
    // path and finds the region by it. The texture coordinates are then set directly from the
    // arguments.
    spine::AtlasRegion* region = atlas->AddRegion(page, name, 0, 0, width, height);
    region->u = umin;
    region->v = vmin;
    region->u2 = umax;
    region->v2 = vmax;
    spine::AtlasAttachmentLoader loader(atlas);
    spine::Skin* skin = skeletonData->skins.empty() ? nullptr : skeletonData->skins[0];
    auto* a = static_cast<spine::RegionAttachment*>(
        loader.CreateAttachment(skin, spine::AttachmentType::Region, name, name));
    // Any older attachment of this name has not been touched yet, so a failed load during a
    // replace leaves it showing and only the new atlas has to go.
    if (a == nullptr) {
        SkeletonCustomAtlas_Dispose(atlas);
        return;
    }
    a->name = name;
    a->width = float(width);
    a->height = float(height);
    a->scaleX = xscale;
    a->scaleY = yscale;
    a->x = x;
    a->y = y;
    a->rotation = rotation;
    // Reads four floats without a null check, so the caller must pass a full red, green, blue and
    // alpha array.
    a->color.Set(colour[0], colour[1], colour[2], colour[3]);
    // Has to follow the size, scale, position and rotation above, since the corner offsets are
    // computed from them.
    a->UpdateOffset();
    if (found < 0) {
        customAttachments.push_back(a);
        customAtlases.push_back(atlas);
        return;
    }
    // Slots showing the old attachment are switched to the new one before the old is released;
    // otherwise they would keep a dangling pointer. The new pair then takes over the same index,
    // which keeps the two vectors parallel.
    ReplaceAttachment(customAttachments[found], a);
    SkeletonCustomAtlas_Dispose(customAtlases[found]);
    spine::Attachment_Release(customAttachments[found]);
    customAttachments[found] = a;
    customAtlases[found] = atlas;
}

void CSkeletonInstance::CreateSpriteAttachment(const char* name, const CSprite* sprite, int32_t frame, float x,
                                               float y, float xscale, float yscale, float rotation, uint32_t colour,
                                               float alpha, bool replace) {
    if (sprite == nullptr) return;
    const int32_t n = sprite->EntryCount();
    if (n <= 0) {
        g_ErrorConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n",
                               sprite->name != nullptr ? sprite->name : "");
        return;
    }
    // Wraps any frame number into 0 to n - 1. The second step is needed because % keeps the sign
    // of a negative frame: with n = 4, frame -1 gives -1, then 3, while frame 5 gives 1.
    const int32_t i = ((frame % n) + n) % n;
    const TPageEntry* e = sprite->pageEntries[i];
    if (e == nullptr) return;
    const CTexture* tex = GR_Texture_Get(e->page, false, false, false, false);
    const float tw = tex != nullptr ? tex->texelWidth : 0, th = tex != nullptr ? tex->texelHeight : 0;
    if (e->w != e->originalWidth || e->h != e->originalHeight)
        g_DebugConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                               sprite->name != nullptr ? sprite->name : "");
    const float c[4] = {float(colour & 255) / 255.0f, float(colour >> 8 & 255) / 255.0f,
                        float(colour >> 16 & 255) / 255.0f, SlotClamp01(alpha)};
    // Page pixels become texture coordinates by multiplying with the texel size: an entry at x 64,
    // 32 wide, with a texel width of 1/256, spans u 0.25 to 0.375. Without a texture the texel
    // size is 0, so all four coordinates are 0.
    AddCustomAttachment(name, sprite->name, e->page, e->w, e->h, e->x * tw, e->y * th, (e->x + e->w) * tw,
                        (e->y + e->h) * th, x - e->xOffset, y - e->yOffset, xscale, yscale, rotation, c, replace);
}

bool CSkeletonInstance::DestroyCustomAttachment(const char* name) {
    const int32_t i = CustomIndex(name);
    if (i < 0) return false;
    // Slots showing the attachment are emptied first so that none is left pointing at released
    // memory. Both vectors then lose the same index, and later entries move down by one.
    ReplaceAttachment(customAttachments[i], nullptr);
    SkeletonCustomAtlas_Dispose(customAtlases[i]);
    spine::Attachment_Release(customAttachments[i]);
    customAttachments.erase(customAttachments.begin() + i);
    customAtlases.erase(customAtlases.begin() + i);
    return true;
}

// --- skin objects -----------------------------------------------------------------

void CSkeletonInstance::ReleaseHeldSkin() {
    if (heldSkin == nullptr) return;
    // The skeleton must let go before the hold does, because once the last hold is released the
    // collector may free the object and dispose the skin it owns. The slots are not reset here;
    // SetSkin does that itself.
    if (skeleton != nullptr && skeleton->skin == heldSkin->skin) skeleton->SetSkin(nullptr);
    heldSkin->Release();
    heldSkin = nullptr;
}

void CSkeletonInstance::SetSkin(CSkeletonSkin* object) {
    if (skeleton == nullptr || object == nullptr || object->skin == nullptr) return;
    // Setting the skin already shown does nothing, so the slots keep their current attachments and
    // colours and the hold is not counted twice.
    if (skeleton->skin == object->skin) return;
    // The old hold goes first, as heldSkin has room for one object only. The slots are reset last,
    // so that their setup attachments are looked up with the new skin in place.
    ReleaseHeldSkin();
    heldSkin = object;
    object->Retain();
    skeleton->SetSkin(object->skin);
    ResetSlotsToSetupPose(skeleton);
}

CSkeletonSkin* CSkeletonInstance::CreateSkin(const char* name, const char* const* names, int32_t count) {
    // Starts from an empty skin and merges into it, so the source skins are only read. A missing
    // name is skipped and the rest are still merged; with a count of 0 the result is an empty
    // skin.
    spine::Skin* skin = spine::Skin_Create(name != nullptr ? name : "");
    for (int32_t i = 0; i < count; ++i) {
        const spine::Skin* from =
            skeletonData != nullptr && names[i] != nullptr ? skeletonData->FindSkin(names[i]) : nullptr;
        if (from != nullptr)
            skin->AddSkin(*from);
        else
            g_DebugConsole->Output("Skin %s not found in skeleton\n", names[i] != nullptr ? names[i] : "");
    }
    // Passing true makes the object own the merged skin, so PreFree disposes it. The new object is
    // neither shown nor held until it is given to SetSkin.
    return new CSkeletonSkin(skin, true);
}
