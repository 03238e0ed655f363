#include "qxal/Audio_AssetApi.h"

#include <cstdint>

#include "qxal/Audio_Group.h"
#include "qxal/Audio_Result.h"
#include "qxal/Audio_Voice.h"
#include "qxal/Audio_Noise.h"

namespace audio_asset_api {

constexpr const char* kNoGroup = "Index did not map to an existing audio group\n";

AudioGroup* FindGroup(uint32_t id) { return AudioGroupManager::Get().Find(id); }
uint32_t NoGroup() { return QXAL_SetLastErrorNoSuchObject(kNoGroup); }

}  // namespace audio_asset_api

uint32_t QXAL_AssetAdd(const AudioAssetDesc* desc, int32_t* out) {
    if (!desc || !out) return QXAL_SetLastErrorNullArgument();
    AudioSoundTables& tables = Audio_SoundTables();
    const char* name = desc->name ? desc->name : "";
    size_t slot = tables.assets.size();
    for (size_t i = 0; i < tables.assets.size(); ++i) {
        if (!tables.assets[i]) {
            slot = i;
            break;
        }
    }
    if (slot < tables.assets.size()) {
        if (slot < tables.assetNames.size() && !tables.assetNames[slot].empty())
            return QXAL_SetLastError(QXAL_FAILED, "Audio index already contains asset data\n");
    } else if (slot >= size_t(AUDIO_BUFFER_SOUND_BASE)) {
        // Asset ids end where buffer-sound ids begin.
        return QXAL_SetLastError(QXAL_FAILED, "Failed to add audio asset: the asset list is full\n");
    }
    SoundAsset* sound = new SoundAsset;
    SoundAsset::InitFromDesc(sound, desc);
    if (slot == tables.assets.size()) tables.assets.push_back(sound);
    else tables.assets[slot] = sound;
    if (tables.assetNames.size() <= slot) tables.assetNames.resize(slot + 1);
    tables.assetNames[slot] = name;
    tables.assetIndexByName[name] = int32_t(slot);
    if (AudioGroup* group = audio_asset_api::FindGroup(sound->groupId)) AudioGroup::AddAsset(group, sound);
    *out = int32_t(slot);
    return QXAL_OK;
}

uint32_t QXAL_AssetSetData(uint32_t group, uint32_t index, const void* data, uint32_t size) {
    for (SoundAsset* sound : Audio_SoundTables().assets) {
        if (!sound || sound->groupId != group || sound->groupIndex != index) continue;
        FreeALBuffer(sound);
        sound->data = static_cast<const uint8_t*>(data);
        sound->dataSize = data ? size : 0;
        sound->compressedData = nullptr;  // pointed into the old data
        sound->compressedSize = 0;
        return QXAL_OK;
    }
    return QXAL_SetLastErrorNoSuchObject(
        "An audio asset from the given audio group with the given index could not be found\n");
}

uint32_t QXAL_GroupCreate(const char* name, const char* fileName, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    AudioGroup* group = AudioGroupManager::Get().Create(name, fileName);
    if (!group) return QXAL_SetLastError(QXAL_FAILED, "Failed to create audio group\n");
    for (SoundAsset* sound : Audio_SoundTables().assets)
        if (sound && sound->groupId == group->id) AudioGroup::AddAsset(group, sound);
    *out = group->id;
    return QXAL_OK;
}

uint32_t QXAL_GroupGetCount(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    uint32_t count = 0;
    while (audio_asset_api::FindGroup(count)) ++count;
    *out = count;
    return QXAL_OK;
}

uint32_t QXAL_GroupGetState(uint32_t group, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    const AudioGroup* g = audio_asset_api::FindGroup(group);
    if (!g) return audio_asset_api::NoGroup();
    *out = uint32_t(g->state);
    return QXAL_OK;
}

uint32_t QXAL_GroupGetName(uint32_t group, const char** out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = AudioGroupManager::Get().GetName(group).c_str();
    return QXAL_OK;
}

uint32_t QXAL_GroupGetFileName(uint32_t group, const char** out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = AudioGroupManager::Get().GetFile(group).c_str();
    return QXAL_OK;
}

uint32_t QXAL_GroupGetNumAssets(uint32_t group, uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    if (!audio_asset_api::FindGroup(group)) return audio_asset_api::NoGroup();
    uint32_t count = 0;
    for (const SoundAsset* sound : Audio_SoundTables().assets) count += sound && sound->groupId == group;
    *out = count;
    return QXAL_OK;
}

uint32_t QXAL_GroupGetAssetIds(uint32_t group, uint32_t* out, uint32_t capacity, uint32_t* written) {
    if (!out && capacity > 0) return QXAL_SetLastErrorNullArgument();
    if (!audio_asset_api::FindGroup(group)) return audio_asset_api::NoGroup();
    const std::vector<SoundAsset*>& assets = Audio_SoundTables().assets;
    uint32_t n = 0;
    for (size_t i = 0; i < assets.size() && n < capacity; ++i)
        if (assets[i] && assets[i]->groupId == group) out[n++] = uint32_t(i);
    if (written) *written = n;
    return QXAL_OK;
}

uint32_t QXAL_GroupGetGain(uint32_t group, float* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    const AudioGroup* g = audio_asset_api::FindGroup(group);
    if (!g) return audio_asset_api::NoGroup();
    *out = g->gain.value;
    return QXAL_OK;
}

uint32_t QXAL_GroupSetGain(uint32_t group, float gain, int32_t milliseconds) {
    AudioGroup* g = audio_asset_api::FindGroup(group);
    if (!g) return audio_asset_api::NoGroup();
    AudioGroup::SetGain(g, gain, milliseconds);
    return QXAL_OK;
}

uint32_t QXAL_GroupGetLoadProgress(uint32_t group, double* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    *out = AudioGroupManager::Get().GetLoadProgress(group);
    return QXAL_OK;
}

uint32_t QXAL_GroupLoadData(uint32_t group, void* image) {
    if (!AudioGroupManager::Get().StartLoad(group, uint64_t(reinterpret_cast<uintptr_t>(image))))
        return QXAL_SetLastError(QXAL_INVALID_STATE, "Failed to load audio group\n");
    return QXAL_OK;
}

uint32_t QXAL_GroupUnload(uint32_t group) {
    if (!AudioGroupManager::Get().StartUnload(group))
        return QXAL_SetLastError(QXAL_INVALID_STATE, "Failed to unload audio group\n");
    return QXAL_OK;
}

uint32_t QXAL_GroupStopAll(uint32_t group) {
    for (Voice* voice : Audio_Voices()) {
        if (!voice->playing || voice->stopping) continue;
        const SoundAsset* sound = Audio_GetSoundFromId(int32_t(voice->soundId));
        if (sound && sound->groupId == group) Audio_StopSoundNoise(voice, false);
    }
    return QXAL_OK;
}

uint32_t QXAL_GroupPopLoaded(uint32_t* out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    return AudioGroupManager::Get().PopLoaded(out) ? QXAL_OK : QXAL_NOTHING_MORE;
}

uint32_t QXAL_GroupPopReleasedData(void** out) {
    if (!out) return QXAL_SetLastErrorNullArgument();
    uint64_t data = 0;
    if (!AudioGroupManager::Get().PopReleasedData(&data)) return QXAL_NOTHING_MORE;
    *out = reinterpret_cast<void*>(uintptr_t(data));
    return QXAL_OK;
}
