// Native libraries standing in for LoadLibrary / GetProcAddress /
// FreeLibrary: ELF shared objects through dlopen. The Windows-only forms
// (DLLs, decorated exports, the Windows x64 calling convention) do not exist
// here; calls use this platform's C convention.
#pragma once

#include <cstdint>

namespace win32 {

// Loads the library at path (absolute, or a bare name for the system
// search); null on failure, with dlerror's text in *error when given.
void* LoadLibrary(const char* path, const char** error = nullptr);
void* GetProcAddress(void* module, const char* name);
void FreeLibrary(void* module);

// Calls entry with count arguments (at most 16; beyond 4 all reals):
// argument i is texts[i] when isText[i], else reals[i]. The result is the
// returned text (returnsText) or real.
struct NativeCallResult {
    double real;
    const char* text;
};
bool CallNative(void* entry, int32_t count, const bool* isText, const double* reals, const char* const* texts,
                bool returnsText, NativeCallResult* result);

}  // namespace win32
