// The set-up every fuzz target of the engine shares: the fuzzer's thread is
// the engine's main thread, the memory manager is on, and the consoles are
// silent (millions of refused inputs would flood the log).
#pragma once

#include "runner/CoreHooks.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Win32/Win32_Main.h"

inline void Fuzz_InitQuietEngine() {
    Runner_InstallCoreHooks();
    Win32_RecordMainThread();
    Runner_MarkMainThread();
    MemoryManager::Init();
    static DummyConsole quiet;
    g_ReleaseConsole = g_ErrorConsole = g_DebugConsole = &quiet;
    g_ErrorsSuppressed = 1;
}
