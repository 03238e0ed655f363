/*
 * Keeps the switch, the scope calls and the copied frame calls through which engine code reaches
 * the profiler without linking to it.
 */
#include "runner/Debug/ProfileScope.h"

namespace {

void NoPush(uint32_t, uint32_t) {}
void NoPop() {}

ProfilerFrameHooks s_frame{};

}  // namespace

uint8_t g_ProfilerActive = 0;
// Never null at the start, so a site can call through it without a test of its own.
ProfilerPushFn g_ProfilerPush = NoPush;
ProfilerPopFn g_ProfilerPop = NoPop;
uint64_t g_ProfilerOverheadUs = 0;

void Profiler_SetFrameHooks(const ProfilerFrameHooks* hooks) {
    s_frame = hooks != nullptr ? *hooks : ProfilerFrameHooks{};
}
void Profiler_HookFrameBegin() {
    if (s_frame.frameBegin != nullptr) s_frame.frameBegin();
}
void Profiler_HookFrameEnd() {
    if (s_frame.frameEnd != nullptr) s_frame.frameEnd();
}
void Profiler_HookStepBegin() {
    if (s_frame.stepBegin != nullptr) s_frame.stepBegin();
}
void Profiler_HookStepEnd() {
    if (s_frame.stepEnd != nullptr) s_frame.stepEnd();
}
