/*
 * Pairs the starts and ends of plays per source name and hands out one event per play. Register
 * appends a play to its source's pending list, an end report puts the name in one shared schedule,
 * and Drain walks that schedule, moving the oldest pending play of each name to the outgoing
 * events. The lock covers the pending and scheduled state, while PopEvent reads the outgoing
 * events without it.
 */
#include "qxal/Audio_PlaybackEvents.h"

namespace audio_playback_events {
std::vector<ALuint> g_sourceNames;
}  // namespace audio_playback_events

std::vector<ALuint>& Audio_SourceNames() { return audio_playback_events::g_sourceNames; }

ALuint Audio_SourceNameAt(int32_t index) {
    const std::vector<ALuint>& names = audio_playback_events::g_sourceNames;
    if (index < 0 || size_t(index) >= names.size()) return 0;
    return names[size_t(index)];
}

PlaybackEventQueue& PlaybackEventQueue::Get() {
    static PlaybackEventQueue queue;
    return queue;
}

void PlaybackEventQueue::Register(int32_t sourceIndex, uint32_t voiceId, uint32_t soundId) {
    const ALuint name = Audio_SourceNameAt(sourceIndex);
    std::lock_guard<std::mutex> hold(lock_);
    pending_[name].push_back(PlaybackEvent{voiceId, soundId, 0});
}

// The caller must hold lock_. Ends are capped at the number of pending plays: with one play
// pending, a second report returns false, so a source reported both as finished and as stopped
// yields one event.
bool PlaybackEventQueue::ScheduleLocked(ALuint name) {
    auto it = pending_.find(name);
    if (it == pending_.end()) return false;
    size_t& count = scheduledCount_[name];
    if (count >= it->second.size()) return false;
    ++count;
    scheduled_.push_back(name);
    return true;
}

void PlaybackEventQueue::SourcesFinished(std::vector<ALuint>& names) {
    std::lock_guard<std::mutex> hold(lock_);
    for (ALuint name : names) ScheduleLocked(name);
    names.clear();
}

void PlaybackEventQueue::SourceFinished(ALuint name) {
    std::lock_guard<std::mutex> hold(lock_);
    ScheduleLocked(name);
}

// The newest play is the one marked. With two pending and one end scheduled, the second is flagged
// and scheduled. If every pending play already has its end scheduled, the source had run out
// before the stop and the flag stays 0.
void PlaybackEventQueue::SourceStopped(int32_t sourceIndex) {
    const ALuint name = Audio_SourceNameAt(sourceIndex);
    std::lock_guard<std::mutex> hold(lock_);
    auto it = pending_.find(name);
    if (it == pending_.end() || it->second.empty()) return;
    PlaybackEvent& newest = it->second.back();
    const auto count = scheduledCount_.find(name);
    if (count != scheduledCount_.end() && count->second >= it->second.size()) return;
    newest.wasStopped = 1;
    ScheduleLocked(name);
}

void PlaybackEventQueue::Drain() {
    std::lock_guard<std::mutex> hold(lock_);
    while (!scheduled_.empty()) {
        const ALuint name = scheduled_.front();
        scheduled_.pop_front();
        auto count = scheduledCount_.find(name);
        // The count drops together with the name taken from scheduled_, so the two stay equal.
        if (count != scheduledCount_.end() && --count->second == 0) scheduledCount_.erase(count);
        auto it = pending_.find(name);
        if (it == pending_.end() || it->second.empty()) continue;
        outgoing_.push_back(it->second.front());
        it->second.pop_front();
        if (it->second.empty()) pending_.erase(it);
    }
}

// Ends scheduled but not yet drained also come out as stopped; calling Drain first keeps their own
// flag.
void PlaybackEventQueue::FlushAll() {
    std::lock_guard<std::mutex> hold(lock_);
    for (auto& [name, plays] : pending_)
        for (PlaybackEvent event : plays) {
            event.wasStopped = 1;
            outgoing_.push_back(event);
        }
    pending_.clear();
    scheduled_.clear();
    scheduledCount_.clear();
}

// Takes no lock, so Drain, FlushAll and Clear, which change outgoing_, must not run at the same
// time on another thread. A null out drops the event.
bool PlaybackEventQueue::PopEvent(PlaybackEvent* out) {
    if (outgoing_.empty()) return false;
    if (out) *out = outgoing_.front();
    outgoing_.pop_front();
    return true;
}

size_t PlaybackEventQueue::PendingCount() {
    std::lock_guard<std::mutex> hold(lock_);
    size_t n = 0;
    for (const auto& entry : pending_) n += entry.second.size();
    return n;
}

size_t PlaybackEventQueue::ScheduledCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return scheduled_.size();
}

void PlaybackEventQueue::Clear() {
    std::lock_guard<std::mutex> hold(lock_);
    pending_.clear();
    scheduled_.clear();
    scheduledCount_.clear();
    outgoing_.clear();
}
