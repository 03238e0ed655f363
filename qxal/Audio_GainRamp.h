// A gain that fades linearly to a target on the steady clock. Ramps that are
// fading sit in one global list that the library tick advances.
#pragma once

#include <cstdint>

struct GainRamp {
    float value = 1.0f;
    float start = 1.0f;
    float target = 1.0f;
    float delta = 0.0f;
    int64_t startTime = 0;
    int64_t endTime = 0;
    float inverseDuration = 0.0f;

    GainRamp() = default;
    explicit GainRamp(float v) : value(v), start(v), target(v) {}
    ~GainRamp();  // an owner's ramp leaves the fading list with it
    GainRamp(const GainRamp&) = delete;
    GainRamp& operator=(const GainRamp&) = delete;

    // Milliseconds below 1 set the value at once; otherwise the ramp fades
    // from its value to target and joins the front of the fading list.
    static void Set(GainRamp* ramp, float target, int32_t milliseconds);
    // Moves the value along the fade; false once the target is reached.
    static bool Update(GainRamp* ramp);
    // Takes the ramp out of the fading list (nothing when it is not in it).
    static void RemoveFromFading(GainRamp* ramp);
    static bool IsFading(const GainRamp* ramp);
    // Advances every fading ramp; those that reached their target leave the
    // list (once a library tick).
    static void UpdateFading();
};
