/*
 * Drives the life of a group of sounds through the states stopped, playing, paused and stopping.
 * Play gives each track a voice and a source, ties the sources to the first one and starts them
 * with a single call; Pause, Resume and the stops then act on that same list of sources. Tracks
 * and stop flags run in parallel by index, and the source list follows the same order once a play
 * succeeds. Voices go back to the engine before Reset, which merely forgets them. Update has to be
 * called repeatedly, as it is what notices that the sounds ended or a fade finished.
 */
#include "qxal/SyncGroup.h"

#include <cfloat>

#include "qxal/AudioEngine.h"
#include "qxal/Audio_Noise.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Result.h"
#include "qxal/Audio_Voice.h"

namespace sync_group {
constexpr const char* kFile = "QXAL/src/SyncGroup";
}  // namespace sync_group

// A macro so that __LINE__ is the line of the call being checked.
#define SYNC_CHECK(step, function) CheckALError(step, sync_group::kFile, function, __LINE__)

SyncGroup::~SyncGroup() {
    if (state_ != kStopped) ForceStop();
}

// Both vectors grow together because Stop uses one index for the two. The group must be stopped,
// as tracks added later would have no voice or source.
void SyncGroup::AddTrack(uint32_t soundId) {
    if (state_ != kStopped) {
        AudioLog(2, "Error: Cannot add assets to a sync group that isn't stopped\n");
        return;
    }
    tracks_.push_back(SyncTrack{soundId, nullptr, -1});
    stopped_.push_back(0);
}

// The sound ids stay, so the group can be played again. Voices are dropped without a release,
// which the caller must have done where it is due.
void SyncGroup::Reset() {
    for (SyncTrack& track : tracks_) {
        track.voice = nullptr;
        track.voiceId = -1;
    }
    for (uint8_t& flag : stopped_) flag = 0;
    sources_.clear();
    state_ = kStopped;
}

// Play fails before it stores the failing track's voice, so the tracks with a voice are exactly
// those set up before it. The decoding stop is posted first, while the voice still carries the id
// the message needs.
void SyncGroup::ReleaseStarted() {
    AudioEngine* engine = *AudioEngine::Get();
    for (SyncTrack& track : tracks_) {
        if (!track.voice) continue;
        if (track.voice->decoded && engine)
            engine->PostMessage(track.voice->voiceId, DecodingMessage{DecodingMessage::kStop, 0.0});
        Audio_ReleaseVoice(track.voice);
    }
    // A stopped source lets go of its buffer queue, which returns to the pool
    // once its task has ended too.
    if (!sources_.empty()) {
        qxalSourceStopv(int32_t(sources_.size()), sources_.data());
        SYNC_CHECK("Stopping sources", "Play");
        // A source that never started is not let go by the stop.
        ALContextLock hold;
        if (hold.context())
            for (ALuint name : sources_)
                if (ALsource* source = qxalFindSource(hold.context(), name)) ALsource::DetachStream(source);
    }
    Reset();
}

// The state changes only after the last step, so a play that fails midway leaves the group
// stopped. A group still fading out is cut off first, because its old voices and sources would
// otherwise mix with the new ones.
void SyncGroup::Play() {
    if (state_ == kPlaying || state_ == kPaused) {
        AudioLog(2, "Error: Cannot play a sync group that isn't stopped\n");
        return;
    }
    if (state_ == kStopping) ForceStop();
    if (tracks_.empty()) {
        AudioLog(2, "Error: Cannot play a sync group that contains no tracks\n");
        return;
    }
    for (SyncTrack& track : tracks_) {
        const NoisePlayParams request(int32_t(track.soundId), double(FLT_MAX), loop_ != 0);
        // A true result means the parameters were rejected.
        if (ValidatePlayParams(request)) {
            AudioLog(2, "Error: Failed to play sync group - playback configuration was invalid\n");
            ReleaseStarted();
            return;
        }
        Voice* voice = Audio_GetSoundSourceToPlay(int32_t(track.soundId), FLT_MAX);
        if (!voice) {
            AudioLog(2, "Error: Failed to play sync group - could not acquire voice for channel\n");
            ReleaseStarted();
            return;
        }
        const ALuint source = Audio_SourceNameAt(voice->sourceIndex);
        sources_.push_back(source);
        // The first track's source receives its own name here and so leads the group; later ones
        // receive that same name.
        qxalSourcei(source, AL_SYNC_SOURCE, ALint(sources_.front()));
        SYNC_CHECK("Setting source sync source", "Play");
        SoundAsset* sound = request.sound;
        voice->decoded = Audio_IsStreamedSound(sound) ? 1 : 0;
        InitNoise(voice, request);
        voice->playing = 1;
        track.voice = voice;
        // The id is copied because the voice record can be given to another sound later; Update
        // compares the two to notice that.
        track.voiceId = int32_t(voice->voiceId);
        if (voice->decoded) {
            if (AudioEngine* engine = *AudioEngine::Get()) engine->AddTask(CreateDecodingTask(sound, voice));
        } else {
            qxalSetBufferName(ALuint(sound->alBuffer), sound);
            SYNC_CHECK("Setting source buffer name", "Play");
        }
    }
    // Registered once every track has its voice, so that a failed play leaves
    // no registration behind.
    for (const SyncTrack& track : tracks_)
        PlaybackEventQueue::Get().Register(track.voice->sourceIndex, track.voice->voiceId, track.soundId);
    qxalSourcePlayv(int32_t(sources_.size()), sources_.data());
    SYNC_CHECK("Playing sources", "Play");
    state_ = kPlaying;
}

void SyncGroup::Pause() {
    if (state_ != kPlaying) {
        AudioLog(2, "Error: Cannot pause a sync group that isn't playing\n");
        return;
    }
    qxalSourcePausev(int32_t(sources_.size()), sources_.data());
    SYNC_CHECK("Pausing sources", "Pause");
    state_ = kPaused;
}

// Uses the same start call as Play, but on the existing sources, with no new voices or
// registrations.
void SyncGroup::Resume() {
    if (state_ != kPaused) {
        AudioLog(2, "Error: Cannot resume a sync group that isn't paused\n");
        return;
    }
    qxalSourcePlayv(int32_t(sources_.size()), sources_.data());
    SYNC_CHECK("Playing sources", "Resume");
    state_ = kPlaying;
}

// Asks for a fade and sorts the tracks by the answer: nonzero means the source stopped at once and
// its voice is released, zero means it is still fading. With answers 1 and 0 the first voice is
// released and the group waits in the stopping state; with 1 and 1 it is reset immediately.
void SyncGroup::Stop() {
    if (state_ != kPlaying && state_ != kPaused) {
        AudioLog(2, "Error: Cannot stop a sync group that isn't playing\n");
        return;
    }
    for (const SyncTrack& track : tracks_)
        if (track.voice) PlaybackEventQueue::Get().SourceStopped(track.voice->sourceIndex);
    // The call fills 32-bit results while the flags are bytes, hence the separate vector.
    std::vector<int32_t> reports(stopped_.begin(), stopped_.end());
    qxalSourceFadev(int32_t(sources_.size()), sources_.data(), reports.data());
    SYNC_CHECK("Fading sources", "Stop");
    bool fading = false;
    for (size_t i = 0; i < tracks_.size(); ++i) {
        stopped_[i] = uint8_t(reports[i] != 0);
        if (stopped_[i]) {
            if (tracks_[i].voice) Audio_ReleaseVoice(tracks_[i].voice);
        } else {
            fading = true;
        }
    }
    if (fading) {
        state_ = kStopping;
        return;
    }
    Reset();
}

void SyncGroup::ForceStop() {
    if (state_ == kStopped) {
        AudioLog(2, "Error: Cannot force stop a sync group that is already stopped\n");
        return;
    }
    // Stop has already told the event queue when the group is stopping, so the notice is not sent
    // twice.
    if (state_ != kStopping)
        for (const SyncTrack& track : tracks_)
            if (track.voice) PlaybackEventQueue::Get().SourceStopped(track.voice->sourceIndex);
    qxalSourceStopv(int32_t(sources_.size()), sources_.data());
    SYNC_CHECK("Stopping sources", "ForceStop");
    for (const SyncTrack& track : tracks_)
        if (track.voice) Audio_ReleaseVoice(track.voice);
    Reset();
}

// The first source speaks for the whole group, since the others follow it. A stopped or fading
// group reports 0.
float SyncGroup::GetPlaybackPosition() {
    if ((state_ != kPlaying && state_ != kPaused) || sources_.empty()) return 0.0f;
    float seconds = 0.0f;
    qxalGetSourcef(sources_.front(), AL_SEC_OFFSET, &seconds);
    SYNC_CHECK("Getting source offset", "GetPlaybackPosition");
    return seconds;
}

// One voice that is playing and still has the id stored at Play keeps the group alive. When none
// is left, the group becomes stopped and can be played again.
void SyncGroup::Update() {
    if (state_ == kStopped) return;
    for (const SyncTrack& track : tracks_)
        if (track.voice && track.voice->playing && int32_t(track.voice->voiceId) == track.voiceId) return;
    Reset();
}
