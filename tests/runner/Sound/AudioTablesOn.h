// Turns the audio interface on without a device for a test's scope, so the
// emitter tables work; the two flags are put back as they were afterwards.
#pragma once

#include <cstdint>

#include "runner/CommandLine.h"
#include "runner/Sound/Audio_Interface.h"

namespace audio_test {

class AudioTablesOn {
public:
    AudioTablesOn() {
        g_AudioEnabled = true;
        g_AudioInterfaceState = 1;  // the emitter tables need no device
    }
    ~AudioTablesOn() {
        g_AudioEnabled = enabled_;
        g_AudioInterfaceState = state_;
    }
    AudioTablesOn(const AudioTablesOn&) = delete;
    AudioTablesOn& operator=(const AudioTablesOn&) = delete;

private:
    bool enabled_ = g_AudioEnabled;
    uint32_t state_ = g_AudioInterfaceState;
};

}  // namespace audio_test
