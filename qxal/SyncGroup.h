// A sync group plays several sounds (its tracks) in lockstep: every track's
// source follows the first track's, all start with one call of the layer,
// and the group pauses, resumes and stops as one.
#pragma once

#include <cstdint>
#include <vector>

struct Voice;

struct SyncTrack {
    uint32_t soundId = 0;
    Voice* voice = nullptr;
    int32_t voiceId = -1;
};

class SyncGroup {
public:
    enum : uint32_t { kStopped = 0, kPlaying = 1, kPaused = 2, kStopping = 3 };

    explicit SyncGroup(bool loop) : loop_(loop ? 1 : 0) {}
    ~SyncGroup();  // force-stops a group that is not stopped
    SyncGroup(const SyncGroup&) = delete;
    SyncGroup& operator=(const SyncGroup&) = delete;

    void AddTrack(uint32_t soundId);
    void Play();
    void Pause();
    void Resume();
    void Stop();  // with a fade
    void ForceStop();
    float GetPlaybackPosition();
    uint32_t GetState() const { return state_; }
    int32_t TrackCount() const { return int32_t(tracks_.size()); }
    bool Loops() const { return loop_ != 0; }
    const std::vector<SyncTrack>& Tracks() const { return tracks_; }
    void Update();

private:
    void Reset();
    // A play that failed at a track lets go of the tracks started before it.
    void ReleaseStarted();

    std::vector<SyncTrack> tracks_;
    std::vector<uint32_t> sources_;
    std::vector<uint8_t> stopped_;
    uint32_t state_ = kStopped;
    uint8_t loop_;
};
