// The library's one listener: its gain reaches the OpenAL-style layer at
// once; position, velocity and orientation at the next library tick.
#pragma once

#include <cstdint>

struct AudioListener {
    float position[3] = {0, 0, 0};
    float velocity[3] = {0, 0, 0};
    float at[3] = {0, 0, -1};
    float up[3] = {0, 0, 1};
    float gain = 1.0f;
    uint8_t dirty = 1;

    // Address of the library's listener pointer (null before start-up).
    static AudioListener** Get();

    static void SetGain(AudioListener* listener, float gain);  // below 0 (and NaN): 0
    static float GetGain(const AudioListener* listener) { return listener->gain; }
    static void SetPosition(AudioListener* listener, float x, float y, float z);
    static void SetVelocity(AudioListener* listener, float x, float y, float z);
    static void SetOrientation(AudioListener* listener, float atX, float atY, float atZ, float upX, float upY,
                               float upZ);
    // Hands position, velocity and orientation to the layer when a context
    // is current (once a tick).
    static void Update(AudioListener* listener);
};
