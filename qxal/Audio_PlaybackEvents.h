// End-of-playback events: every play of a source is registered when it
// starts; the mixer reports the sources that ran out, the stop paths those
// that were stopped, and the library tick turns the ends into events in the
// order they happened. The runner pops them and raises its audio events.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "qxal/QXOpenAL/AL.h"

struct PlaybackEvent {
    uint32_t voiceId;
    uint32_t soundId;
    uint8_t wasStopped;
};

// The library's table of source names, by source index (the voices' sources).
std::vector<ALuint>& Audio_SourceNames();
// The name at index, or 0 outside the table.
ALuint Audio_SourceNameAt(int32_t index);

class PlaybackEventQueue {
public:
    static PlaybackEventQueue& Get();

    // A play of the source at index started.
    void Register(int32_t sourceIndex, uint32_t voiceId, uint32_t soundId);
    // Sources that played to their end (mixing thread); empties names.
    void SourcesFinished(std::vector<ALuint>& names);
    // One source that ended: reported by whichever thread stopped it, at
    // once, so the report counts against the play that ended and never
    // against a play started on the source afterwards.
    void SourceFinished(ALuint name);
    // The source at index was stopped by the game.
    void SourceStopped(int32_t sourceIndex);
    // Moves every due end to the outgoing events (library tick).
    void Drain();
    // Every unreported play comes out as stopped, sources in name order.
    void FlushAll();
    // The oldest outgoing event (game thread only).
    bool PopEvent(PlaybackEvent* out);

    size_t PendingCount();
    size_t ScheduledCount();
    size_t OutgoingCount() const { return outgoing_.size(); }
    void Clear();  // drops everything (tests)

private:
    // Appends name to scheduled when it has fewer scheduled ends than
    // pending plays; true when it did.
    bool ScheduleLocked(ALuint name);

    std::map<ALuint, std::deque<PlaybackEvent>> pending_;
    std::deque<ALuint> scheduled_;
    std::unordered_map<ALuint, size_t> scheduledCount_;  // occurrences in scheduled_
    std::deque<PlaybackEvent> outgoing_;
    std::mutex lock_;
};
