/*
 * Holds the tick's shared record, zeroed at start, and a lock initialised when first asked for.
 */
#include "runner/Run/FrameClock.h"

#include "runner/Platform/Mutex.h"

FrameTiming g_FrameTiming;

namespace frame_clock {

Mutex g_bufferMutex;

}  // namespace frame_clock

Mutex* Run_BufferMutex() {
    if (!frame_clock::g_bufferMutex.IsInitialised()) frame_clock::g_bufferMutex.Init("g_pBufferMutex");
    return &frame_clock::g_bufferMutex;
}
