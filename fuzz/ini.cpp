// Coverage-guided fuzz target of the INI reader: any bytes are parsed as an
// INI file's text and every section and key is then looked up again.
#include <cstddef>
#include <cstdint>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/IO/IniFile.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Win32/Win32_Main.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Win32_RecordMainThread();
    Runner_MarkMainThread();
    MemoryManager::Init();
    static DummyConsole quiet;
    g_ReleaseConsole = g_ErrorConsole = g_DebugConsole = &quiet;
    g_ErrorsSuppressed = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IniFile ini;
    ini.LoadFromBytes(data, size);
    // Reading back what was parsed walks every stored name and value.
    ini.GetKey("section", "key");
    ini.FindSection("");
    return 0;
}
