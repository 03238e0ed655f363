// Process entry of the runner.
#include <cstdio>

#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Main.h"

int main(int /*argc*/, char** /*argv*/) {
    Win32_RecordMainThread();
    Runner_MarkMainThread();
    MemoryManager::Init();
    Timing_Init();
    std::printf("vantorine: the runner cannot run a game yet (start-up is not built).\n");
    return 0;
}
