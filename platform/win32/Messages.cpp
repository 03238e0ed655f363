#include "platform/win32/Messages.h"

#include <SDL.h>

#include <atomic>
#include <mutex>

namespace win32 {

namespace {
std::once_flag s_initOnce;
std::atomic<bool> s_ready{false};
Uint32 s_threadMessageEvent = static_cast<Uint32>(-1);
}  // namespace

bool InitMessages() {
    std::call_once(s_initOnce, [] {
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) return;
        s_threadMessageEvent = SDL_RegisterEvents(1);
        if (s_threadMessageEvent == static_cast<Uint32>(-1)) return;
        s_ready.store(true, std::memory_order_release);
    });
    return s_ready.load(std::memory_order_acquire);
}

bool PeekMessage(Msg* msg) {
    if (!InitMessages()) return false;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
        if (ev.type == SDL_QUIT) {
            *msg = Msg{nullptr, WM_QUIT, 0, 0};
            return true;
        }
        if (ev.type == s_threadMessageEvent) {
            *msg = Msg{nullptr, static_cast<uint32_t>(ev.user.code),
                       static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ev.user.data1)),
                       static_cast<int64_t>(reinterpret_cast<intptr_t>(ev.user.data2))};
            return true;
        }
        // Window, input and device events become messages once the window
        // procedure takes them.
    }
    return false;
}

bool PostThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    if (!InitMessages()) return false;
    static_assert(sizeof(void*) == 8, "wParam and lParam travel in the event's two pointers");
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = s_threadMessageEvent;
    ev.user.code = static_cast<Sint32>(message);
    ev.user.data1 = reinterpret_cast<void*>(static_cast<uintptr_t>(wParam));
    ev.user.data2 = reinterpret_cast<void*>(static_cast<intptr_t>(lParam));
    return SDL_PushEvent(&ev) == 1;
}

bool PostQuitMessage() {
    if (!InitMessages()) return false;
    SDL_Event ev;
    SDL_zero(ev);
    ev.type = SDL_QUIT;
    return SDL_PushEvent(&ev) == 1;
}

}  // namespace win32
