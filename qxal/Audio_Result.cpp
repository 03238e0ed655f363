/*
 * Keeps one process-wide error text behind a mutex, with fixed-message helpers that all go through
 * QXAL_SetLastError and return its code, so a failing function can report and return in one
 * statement. Audio_CheckALError is separate: it only logs.
 */
#include "qxal/Audio_Result.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace audio_result {
std::mutex g_lastErrorLock;
// Empty until the first failure; read and written only under g_lastErrorLock.
char g_lastError[1024] = {};
// The text handed out by QXAL_GetLastError: a copy, so a failure on another
// thread never rewrites the text a caller is reading.
thread_local char t_lastErrorCopy[1024] = {};
}  // namespace audio_result

uint32_t QXAL_SetLastError(uint32_t code, const char* format, ...) {
    // Formatted into a local buffer first, so the lock is held just for the copy.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(audio_result::g_lastErrorLock);
    std::snprintf(audio_result::g_lastError, sizeof audio_result::g_lastError, "%s", text);
    return code;
}

uint32_t QXAL_SetLastErrorNoSuchObject(const char* message) {
    // Passed through "%s" so that a percent sign in the message is not read as a format.
    return QXAL_SetLastError(QXAL_NO_SUCH_OBJECT, "%s", message ? message : "");
}
uint32_t QXAL_SetLastErrorNoSuchVoice() {
    return QXAL_SetLastError(QXAL_NO_SUCH_VOICE, "Index did not map to an existing sound instance\n");
}
uint32_t QXAL_SetLastErrorNotInitialised() {
    return QXAL_SetLastError(QXAL_NOT_INITIALISED, "Audio engine is in an uninitialised state\n");
}
uint32_t QXAL_SetLastErrorNullArgument() {
    return QXAL_SetLastError(QXAL_NULL_ARGUMENT, "A given parameter was nullptr\n");
}

// The pointer is to the calling thread's own buffer, which that thread's next call overwrites.
const char* QXAL_GetLastError() {
    std::lock_guard<std::mutex> hold(audio_result::g_lastErrorLock);
    std::snprintf(audio_result::t_lastErrorCopy, sizeof audio_result::t_lastErrorCopy, "%s", audio_result::g_lastError);
    return audio_result::t_lastErrorCopy;
}

int32_t Audio_CheckALError(const char* step, const char* file, const char* function, int line) {
    // Reading the error also clears it, so the code is kept for both the log and the return value.
    const ALenum error = qxalGetError();
    if (error != AL_NO_ERROR)
        Audio_Log(2,
                  "OpenAL Error: %d (%s)\n    After: %s\n    In file: %s\n    In function: %s\n    On line: %d\n",
                  error, qxalGetErrorString(error), step, file, function, line);
    return error;
}
