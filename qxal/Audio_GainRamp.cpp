/*
 * Runs linear fades from a global linked list. Set puts a ramp on the list, UpdateFading moves the
 * listed ramps and drops the finished ones, and the destructor takes a ramp off so that no node
 * points at a dead one. The list owns its nodes but not the ramps, and it has no lock, so calls
 * must not overlap across threads.
 */
#include "qxal/Audio_GainRamp.h"

#include <algorithm>

#include "qxal/Audio_Platform.h"

namespace audio_gain_ramp {
struct Node {
    GainRamp* ramp;
    Node* next;
};
Node* g_fading = nullptr;
}  // namespace audio_gain_ramp

GainRamp::~GainRamp() { RemoveFromFading(this); }

void GainRamp::RemoveFromFading(GainRamp* ramp) {
    for (audio_gain_ramp::Node** link = &audio_gain_ramp::g_fading; *link;) {
        if ((*link)->ramp == ramp) {
            audio_gain_ramp::Node* gone = *link;
            *link = gone->next;
            delete gone;
        } else {
            link = &(*link)->next;
        }
    }
}

bool GainRamp::IsFading(const GainRamp* ramp) {
    for (audio_gain_ramp::Node* node = audio_gain_ramp::g_fading; node; node = node->next)
        if (node->ramp == ramp) return true;
    return false;
}

void GainRamp::Set(GainRamp* ramp, float target, int32_t milliseconds) {
    // Leaving first keeps a ramp from being listed twice when a fade is replaced midway.
    RemoveFromFading(ramp);
    ramp->target = target;
    const int64_t now = Audio_SteadyNow();
    if (milliseconds < 1) {
        ramp->value = target;
        ramp->endTime = now;
        return;
    }
    const double duration = double(milliseconds) * 1e6;
    ramp->start = ramp->value;
    ramp->delta = target - ramp->start;
    ramp->startTime = now;
    // Widening before the multiplication matters: 3000 ms is 3000000000 ns, beyond int32_t.
    ramp->endTime = now + int64_t(milliseconds) * 1000000;
    ramp->inverseDuration = float(1.0 / duration);
    audio_gain_ramp::g_fading = new audio_gain_ramp::Node{ramp, audio_gain_ramp::g_fading};
}

// Works from the clock, not from steps, so extra calls do no harm: fading 1 to 0 over 500 ms gives
// 0.5 at 250 ms.
bool GainRamp::Update(GainRamp* ramp) {
    const int64_t now = Audio_SteadyNow();
    if (now < ramp->endTime) {
        const float t = std::clamp(float(now - ramp->startTime) * ramp->inverseDuration, 0.0f, 1.0f);
        ramp->value = ramp->start + ramp->delta * t;
        return true;
    }
    ramp->value = ramp->target;
    return false;
}

void GainRamp::UpdateFading() {
    for (audio_gain_ramp::Node** link = &audio_gain_ramp::g_fading; *link;) {
        if (Update((*link)->ramp)) {
            link = &(*link)->next;
        } else {
            audio_gain_ramp::Node* done = *link;
            *link = done->next;
            delete done;
        }
    }
}
