/*
 * Moves groups of sounds through unloaded, loading, loaded and unloading. StartLoad hands the
 * group to a loader thread that raises loadDone; Update sees the flag, joins the thread and queues
 * the id for PopLoaded. StartUnload only stops the group's voices, and an Update that finds the
 * group out of use frees the buffers and queues the image handle for PopReleasedData. State
 * changes go through SetState.
 */
#include "qxal/Audio_Group.h"

#include "qxal/Audio_Platform.h"
#include "qxal/Audio_SoundAsset.h"
#include "qxal/Audio_Voice.h"

namespace audio_group {

const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};
const std::string kEmptyText;

// Runs on the loader thread. The flag is stored last, so whoever reads 1 also sees the work done
// before it; the state is left for Update to change.
void LoaderMain(void* argument) {
    AudioGroup* group = static_cast<AudioGroup*>(argument);
    Audio_PrepareGroupAssets(group->id);
    group->loadDone.store(1);
}

void LogState(const AudioGroup* group) {
    const int32_t s = group->state;
    Audio_Log(5, "Audio group %d -> %s\n", int(group->id), s >= 0 && s < 4 ? kStateNames[s] : "?");
}

// The image goes back to its owner: the sounds' buffers are freed and
// their pointers into the image cleared, so nothing reads it once freed.
void ReleaseAssets(AudioGroup* group) {
    for (SoundAsset* asset : group->assets) {
        FreeALBuffer(asset);
        asset->data = nullptr;
        asset->dataSize = 0;
        asset->compressedData = nullptr;
        asset->compressedSize = 0;
    }
}

}  // namespace audio_group

void AudioGroup::AddAsset(AudioGroup* group, SoundAsset* asset) {
    if (!asset) return;
    if (group->state == AUDIO_GROUP_LOADING || group->state == AUDIO_GROUP_LOADED) Prepare(asset);
    group->assets.push_back(asset);
}

void AudioGroup::SetGain(AudioGroup* group, float gain, int32_t milliseconds) {
    // The comparison sends negative gains and NaN alike to 0.
    GainRamp::Set(&group->gain, gain > 0.0f ? gain : 0.0f, milliseconds > 0 ? milliseconds : 0);
}

void AudioGroup::SetState(AudioGroup* group, int32_t state) {
    // Leaving on an unchanged state keeps a loaded group from being queued twice.
    if (group->state == state) return;
    group->state = state;
    audio_group::LogState(group);
    if (state == AUDIO_GROUP_LOADED) {
        // Raising loadDone is the loader's last act, so after Update has seen it this join waits
        // only for the thread to return.
        Audio_ThreadJoinAndClear(&group->loader);
        AudioGroupManager::Get().PushLoaded(group->id);
    }
}

AudioGroupManager& AudioGroupManager::Get() {
    static AudioGroupManager manager;
    return manager;
}

AudioGroup* AudioGroupManager::Create(const char* name, const char* file) {
    AudioGroup* group = new AudioGroup;
    group->id = nextId_;
    group->name = name ? name : "";
    group->file = file ? file : "";
    // The id advances only after a successful insert; on a clash the map does not take the
    // pointer, so the group is deleted here.
    if (!groups_.emplace(group->id, group).second) {
        delete group;
        return nullptr;
    }
    ++nextId_;
    return group;
}

AudioGroup* AudioGroupManager::Find(uint32_t id) {
    auto it = groups_.find(id);
    return it == groups_.end() ? nullptr : it->second;
}

// The reference points into the group and must not be used after the group is destroyed; unknown
// ids get a shared constant string.
const std::string& AudioGroupManager::GetName(uint32_t id) {
    const AudioGroup* group = Find(id);
    return group ? group->name : audio_group::kEmptyText;
}

const std::string& AudioGroupManager::GetFile(uint32_t id) {
    const AudioGroup* group = Find(id);
    return group ? group->file : audio_group::kEmptyText;
}

// Group 0 counts as complete even before it is created, and a group being unloaded reports 0.
double AudioGroupManager::GetLoadProgress(uint32_t id) {
    if (id == 0) return 100.0;
    const AudioGroup* group = Find(id);
    if (!group) return 0.0;
    if (group->state == AUDIO_GROUP_LOADED) return 100.0;
    if (group->state == AUDIO_GROUP_LOADING) return double(group->loadProgress.load());
    return 0.0;
}

bool AudioGroupManager::IsLoaded(uint32_t id) {
    if (id == 0) return true;
    const AudioGroup* group = Find(id);
    return group && group->state == AUDIO_GROUP_LOADED;
}

bool AudioGroupManager::StartLoad(uint32_t id, uint64_t data) {
    AudioGroup* group = Find(id);
    if (!group || group->assets.empty() || group->state != AUDIO_GROUP_UNLOADED) return false;
    AudioGroup::SetState(group, AUDIO_GROUP_LOADING);
    group->data = data;
    group->loadCounter = 0;
    group->loadProgress.exchange(0);
    group->loaderStarted = 0;
    // The flag of an earlier load must be reset before the thread starts: a leftover 1 would let
    // Update declare the new load finished at once, and a reset after the start could wipe out the
    // new thread's signal.
    group->loadDone.exchange(0);
    Audio_ThreadJoinAndClear(&group->loader);
    Audio_ThreadCreate(&group->loader, audio_group::LoaderMain, group);
    group->loaderStarted = 1;
    return true;
}

bool AudioGroupManager::StartUnload(uint32_t id) {
    AudioGroup* group = Find(id);
    if (id == 0 || !group || group->state != AUDIO_GROUP_LOADED) return false;
    AudioGroup::SetState(group, AUDIO_GROUP_UNLOADING);
    for (Voice* voice : Audio_Voices()) {
        if (!voice->playing) continue;
        const SoundAsset* sound = Audio_GetSoundFromId(int32_t(voice->soundId));
        if (sound && sound->groupId == id) Audio_StopSoundNoise(voice, false);
    }
    return true;
}

void AudioGroupManager::Update() {
    for (auto& [id, group] : groups_) {
        GainRamp::Update(&group->gain);
        if (id == 0) continue;
        if (group->state == AUDIO_GROUP_UNLOADING && !Audio_IsGroupInUse(id)) {
            // The sounds let go of the image before its handle is queued, because whoever pops the
            // handle may free the image.
            audio_group::ReleaseAssets(group);
            releasedData_.push_back(group->data);
            group->data = 0;
            AudioGroup::SetState(group, AUDIO_GROUP_UNLOADED);
        } else if (group->state == AUDIO_GROUP_LOADING && group->loadDone.load()) {
            AudioGroup::SetState(group, AUDIO_GROUP_LOADED);
        }
    }
}

bool AudioGroupManager::PopLoaded(uint32_t* id) {
    if (loadedIds_.empty()) return false;
    if (id) *id = loadedIds_.front();
    loadedIds_.pop_front();
    return true;
}

bool AudioGroupManager::PopReleasedData(uint64_t* data) {
    if (releasedData_.empty()) return false;
    if (data) *data = releasedData_.front();
    releasedData_.pop_front();
    return true;
}

void AudioGroupManager::PushReleasedData(uint64_t data) { releasedData_.push_back(data); }

void AudioGroupManager::Destroy(AudioGroup* group) {
    // The loader is done with the group's assets before anything is freed.
    Audio_ThreadJoinAndClear(&group->loader);
    if (group->data) {
        audio_group::ReleaseAssets(group);
        releasedData_.push_back(group->data);
        group->data = 0;
    }
    // The assets are not deleted, as the group only lists them. The gain ramp leaves the fading
    // list through its own destructor.
    delete group;
}

void AudioGroupManager::Clear() {
    for (auto& entry : groups_) Destroy(entry.second);
    groups_.clear();
    loadedIds_.clear();
    releasedData_.clear();
    nextId_ = 0;
}
