// Skins, shown attachments, slot colours and bone data/state of a skeleton
// instance, read and written through ds_maps for scripts.
#include <cmath>
#include <string>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"

namespace skeleton_slots {

constexpr double kDegToRad = 3.1415927410125732 / 180.0;

uint32_t SlotChannel(float v) { return uint32_t(v * 255.0f) & 255u; }

float SlotClamp01(float v) { return !(v > 0) ? 0 : v > 1 ? 1 : v; }

// The map's value under a text key, as a real; false when absent.
bool SlotMapReal(const CDS_Map* map, const char* key, float* out) {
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
    const double r = -double(instance->imageAngle) * kDegToRad;
    *wx = std::cos(r) * bone->worldX - std::sin(r) * bone->worldY + instance->x;
    *wy = std::sin(r) * bone->worldX + std::cos(r) * bone->worldY + instance->y;
}

}  // namespace skeleton_slots
using namespace skeleton_slots;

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
    const float f = instance->GetImageIndex() + instance->wrappedFrames;
    instance->wrappedFrames = 0;
    CInstance* saved = CurrentSkeletonInstance;
    CurrentSkeletonInstance = instance;
    Update(f, instance->imageXScale, instance->imageYScale, instance->imageAngle, nullptr,
           Sprite_Data(instance->spriteIndex));
    CurrentSkeletonInstance = saved;
}

std::string CSkeletonInstance::GetSkinName() const {
    if (skeleton == nullptr || skeleton->skin == nullptr) return "";
    return skeleton->skin->name.c_str();
}

const char* CSkeletonInstance::FindAttachment(const char* slot, const char* name, bool customOnly) const {
    if (name == nullptr || skeletonData == nullptr) return nullptr;
    if (!customOnly) {
        const spine::SlotData* sd = slot != nullptr ? skeletonData->FindSlot(slot) : nullptr;
        const int index = sd != nullptr ? sd->index : -1;
        for (const spine::Skin* skin : skeletonData->skins)
            if (skin->GetAttachment(index, name) != nullptr) return name;
    }
    return nullptr;  // custom attachments are not kept by this runner yet
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool customOnly) {
    if (skeleton == nullptr) {
        g_DebugConsole->Output("Skeleton instance invalid - attempting to set attachment \"%s\" on slot \"%s\"\n",
                               name != nullptr ? name : "", slotName != nullptr ? slotName : "");
        return;
    }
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
    if (customOnly) return;
    const int index = slot->data->index;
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

std::string CSkeletonInstance::GetSlotAttachmentName(const char* slotName) const {
    const spine::Slot* slot = skeleton != nullptr && slotName != nullptr ? skeleton->FindSlot(slotName) : nullptr;
    if (slot == nullptr || slot->attachment == nullptr) return "";
    return slot->attachment->name.c_str();
}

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
    if (slot == nullptr) return 0xFFFFFFFFu;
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
        const int32_t map =
            CreateDsMap(3, "name", 0.0, slot->data->name.c_str(), "bone", 0.0, slot->bone->data->name.c_str(),
                        "attachment", 0.0, slot->attachment != nullptr ? slot->attachment->name.c_str() : "(none)");
        RValue v;
        RValue_SetReal(&v, double(map));
        list->Add(&v);
    }
}

bool CSkeletonInstance::GetBoneData(const char* boneName, int32_t mapIndex) const {
    const spine::Bone* bone = skeleton != nullptr && boneName != nullptr ? skeleton->FindBone(boneName) : nullptr;
    if (bone == nullptr) return false;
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
    double wx, wy;
    SlotRoomWorld(bone, instance, &wx, &wy);
    float f;
    if (SlotMapReal(map, "worldX", &f)) wx = f;
    if (SlotMapReal(map, "worldY", &f)) wy = f;
    const double dx = wx - instance->x, dy = wy - instance->y;
    const double s = double(instance->imageAngle) * kDegToRad;
    const float sx = float(std::cos(s) * dx - std::sin(s) * dy);
    const float sy = float(std::sin(s) * dx + std::cos(s) * dy);
    if (std::fabs(sx - bone->worldX) < 0.01f && std::fabs(sy - bone->worldY) < 0.01f) {
        SlotMapReal(map, "x", &bone->x);
        SlotMapReal(map, "y", &bone->y);
    } else {
        const spine::Bone* parent = bone->parent != nullptr ? bone->parent : bone;
        parent->WorldToLocal(sx, sy, bone->x, bone->y);
    }
    return true;
}
