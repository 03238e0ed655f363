// Audio groups: sets of sound assets loaded and unloaded together from one
// group file, with their own gain. Loading runs on a loader thread; the
// library tick sees it finish. Finished loads and the file images unloaded
// groups give up wait in two queues for the runner.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "qxal/Audio_GainRamp.h"

struct SoundAsset;

enum AudioGroupState : int32_t {
    AUDIO_GROUP_UNLOADED = 0,
    AUDIO_GROUP_LOADING = 1,
    AUDIO_GROUP_LOADED = 2,
    AUDIO_GROUP_UNLOADING = 3,
};

struct AudioGroup {
    int32_t state = AUDIO_GROUP_UNLOADED;
    uint32_t id = 0;
    uint32_t loadCounter = 0;
    std::atomic<uint32_t> loadProgress{0};
    uint8_t loaderStarted = 0;
    std::atomic<uint8_t> loadDone{0};
    uint64_t data = 0;  // the caller's handle of the group's file image, held while loaded
    std::string name;
    std::string file;
    void* loader = nullptr;  // thread handle
    std::vector<SoundAsset*> assets;
    GainRamp gain{1.0f};

    // A null asset is ignored; a group that is loading or loaded prepares it
    // at once.
    static void AddAsset(AudioGroup* group, SoundAsset* asset);
    static void SetGain(AudioGroup* group, float gain, int32_t milliseconds);
    static void SetState(AudioGroup* group, int32_t state);
};

class AudioGroupManager {
public:
    static AudioGroupManager& Get();

    // A new group under the next id (group 0 first), or null when the id is
    // taken already.
    AudioGroup* Create(const char* name, const char* file);
    AudioGroup* Find(uint32_t id);  // null for unknown ids
    const std::string& GetName(uint32_t id);
    const std::string& GetFile(uint32_t id);
    double GetLoadProgress(uint32_t id);  // 0 to 100
    bool IsLoaded(uint32_t id);           // group 0 always is

    // Only an existing group with assets that is unloaded starts to load.
    bool StartLoad(uint32_t id, uint64_t data);
    // Only a loaded group other than 0: its voices fade out; it unloads at
    // the tick that finds none of them active.
    bool StartUnload(uint32_t id);
    // Once a library tick: gains advance, finished loads and unloads land.
    void Update();

    bool PopLoaded(uint32_t* id);  // false when the queue is empty
    bool PopReleasedData(uint64_t* data);
    void PushReleasedData(uint64_t data);
    void PushLoaded(uint32_t id) { loadedIds_.push_back(id); }

    // Destroys every group (their loaders joined, held images released) and
    // empties the queues; the next id starts at 0 again.
    void Clear();

private:
    void Destroy(AudioGroup* group);

    std::unordered_map<uint32_t, AudioGroup*> groups_;
    std::deque<uint32_t> loadedIds_;
    std::deque<uint64_t> releasedData_;
    uint32_t nextId_ = 0;
};
