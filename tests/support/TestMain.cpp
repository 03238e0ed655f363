// Entry point of every test program. The core's hooks are filled, the memory
// manager's pools are on in every test, and the test thread is the engine's
// main thread, as they are in the running engine.
#include <gtest/gtest.h>

#include "runner/CoreHooks.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Win32/Win32_Main.h"

int main(int argc, char** argv) {
    Runner_InstallCoreHooks();
    Win32_RecordMainThread();
    Runner_MarkMainThread();
    MemoryManager::Init();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
