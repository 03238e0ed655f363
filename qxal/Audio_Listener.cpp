/*
 * Holds the shared listener and passes its values on by two routes. The setters for position,
 * velocity and orientation write the record and raise dirty; Update sends all three and lowers it,
 * so many changes between ticks cost one transfer. SetGain calls the layer directly.
 */
#include "qxal/Audio_Listener.h"

#include "qxal/Audio_Result.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace audio_listener {
constexpr const char* kFile = "QXAL/src/Audio_Listener";
AudioListener* g_listener = nullptr;

void Store(float* target, float x, float y, float z) {
    target[0] = x;
    target[1] = y;
    target[2] = z;
}
}  // namespace audio_listener

AudioListener** AudioListener::Get() { return &audio_listener::g_listener; }

void AudioListener::SetGain(AudioListener* listener, float gain) {
    // There is no upper limit: 2.5 stays 2.5.
    listener->gain = gain > 0.0f ? gain : 0.0f;
    qxalListenerf(AL_GAIN, listener->gain);
    CheckALError("Setting listener gain", audio_listener::kFile, "AudioListener::SetGain", __LINE__);
}

void AudioListener::SetPosition(AudioListener* listener, float x, float y, float z) {
    audio_listener::Store(listener->position, x, y, z);
    listener->dirty = 1;
}

void AudioListener::SetVelocity(AudioListener* listener, float x, float y, float z) {
    audio_listener::Store(listener->velocity, x, y, z);
    listener->dirty = 1;
}

void AudioListener::SetOrientation(AudioListener* listener, float atX, float atY, float atZ, float upX, float upY,
                                   float upZ) {
    audio_listener::Store(listener->at, atX, atY, atZ);
    audio_listener::Store(listener->up, upX, upY, upZ);
    listener->dirty = 1;
}

void AudioListener::Update(AudioListener* listener) {
    using audio_listener::kFile;
    // Leaving here keeps dirty set, so the values are not lost but sent by a later tick that finds
    // a context.
    if (!listener || !qxalcGetCurrentContext()) return;
    qxalListener3f(AL_POSITION, listener->position[0], listener->position[1], listener->position[2]);
    CheckALError("Setting listener position", kFile, "AudioListener::Update", __LINE__);
    qxalListener3f(AL_VELOCITY, listener->velocity[0], listener->velocity[1], listener->velocity[2]);
    CheckALError("Setting listener velocity", kFile, "AudioListener::Update", __LINE__);
    // AL_ORIENTATION takes six floats in one array, the facing direction first and the up vector
    // after it.
    const float orientation[6] = {listener->at[0], listener->at[1], listener->at[2],
                                  listener->up[0], listener->up[1], listener->up[2]};
    qxalListenerfv(AL_ORIENTATION, orientation);
    CheckALError("Setting listener orientation", kFile, "AudioListener::Update", __LINE__);
    listener->dirty = 0;
}
