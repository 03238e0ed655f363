// The message queue standing in for the Win32 thread message queue, on SDL2's
// event queue (SDL initialised for events only): SDL events are turned into
// window messages, and messages posted from any thread travel as SDL user
// events, so both keep one order.
#pragma once

#include <cstdint>

namespace win32 {

using WindowHandle = void*;

// A pumped message. A null window marks a thread message (or the quit message).
struct Msg {
    WindowHandle window;
    uint32_t message;
    uint64_t wParam;
    int64_t lParam;
};

constexpr uint32_t WM_QUIT = 0x0012;

// Initialises SDL's event queue (SDL_INIT_EVENTS) once; later calls only
// report whether that worked. Thread-safe.
bool InitMessages();

// Takes the next message off the queue. SDL events with no message
// counterpart yet are dropped. False when the queue is empty.
bool PeekMessage(Msg* msg);

// Queues a thread message for the thread that pumps; callable from any thread.
bool PostThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam);
// Queues the quit message.
bool PostQuitMessage();

}  // namespace win32
