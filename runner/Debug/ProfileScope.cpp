#include "runner/Debug/ProfileScope.h"

namespace {

void NoPush(uint32_t, uint32_t) {}
void NoPop() {}

}  // namespace

uint8_t g_ProfilerActive = 0;
ProfilerPushFn g_ProfilerPush = NoPush;
ProfilerPopFn g_ProfilerPop = NoPop;
