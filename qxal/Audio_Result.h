// Result codes of the library's C functions and the single last-error text
// every failure leaves behind.
#pragma once

#include <cstdint>

enum : uint32_t {
    QXAL_OK = 0,
    QXAL_FAILED = 1,
    QXAL_NOT_INITIALISED = 2,
    QXAL_NULL_ARGUMENT = 3,
    QXAL_INVALID_STATE = 4,
    QXAL_NO_SUCH_OBJECT = 5,
    QXAL_NO_SUCH_VOICE = 6,
    QXAL_OUT_OF_RANGE = 7,
    QXAL_NOTHING_MORE = 8,
};

// Formats the message (printf rules, cut to 1023 characters) into the last
// error text and returns code unchanged.
uint32_t QXAL_SetLastError(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
uint32_t QXAL_SetLastErrorNoSuchObject(const char* message);  // code 5
uint32_t QXAL_SetLastErrorNoSuchVoice();                      // code 6
uint32_t QXAL_SetLastErrorNotInitialised();                   // code 2
uint32_t QXAL_SetLastErrorNullArgument();                     // code 3
// The text of the last failure; it stays until the next one.
const char* QXAL_GetLastError();

// Sound ids: assets 0-99999, buffer sounds from 100000, queues from 200000,
// streams from 300000; ids from 400000 on name voices.
constexpr int32_t AUDIO_BUFFER_SOUND_BASE = 100000;
constexpr int32_t AUDIO_QUEUE_BASE = 200000;
constexpr int32_t AUDIO_STREAM_BASE = 300000;
constexpr int32_t AUDIO_VOICE_BASE = 400000;

// Reads and clears the OpenAL-style layer's error after a call into it and,
// when one was set, logs it at level 2 with the step, file, function and
// line. The last-error text is not touched.
int32_t Audio_CheckALError(const char* step, const char* file, const char* function, int line);
inline int32_t CheckALError(const char* step, const char* file, const char* function, int line) {
    return Audio_CheckALError(step, file, function, line);
}
