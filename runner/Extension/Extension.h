// Extension packages and functions defined from native libraries by hand.
//
// The package table stands in until the game file's extension chunk is
// read (it starts empty; tests fill it). External functions live in one
// table of library functions, found by their plain export names in ELF
// libraries loaded through platform/win32.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RValue;
class CInstance;

struct ExtensionOption {
    std::string name;
    int32_t type;       // 0 bool, 1 real, 2 text
    std::string value;  // base64 text
};
struct ExtensionPackage {
    std::string name;
    std::string version;
    std::vector<ExtensionOption> options;
};
extern std::vector<ExtensionPackage> g_Extensions;

// The package's index, or -1.
int32_t Extension_FindByName(const char* name);

// The path a library name is opened under: a file of that name in the save
// area, else in the bundle (both made absolute), else the bare name itself
// for the system search when the save area accepts the name and it holds no
// separator. False (and an empty out) for a name nothing may load.
bool DLL_ResolvePath(const char* name, char* out, size_t size);

// Defines a function of a library (loaded once per resolved path): its id,
// or -1 when the library or the export cannot be found or the declaration
// is refused. argKinds: n flags (1 text).
int32_t External_Define(const char* library, const char* name, int32_t callType, int32_t argc,
                        const int32_t* argKinds, bool returnsText);
// Calls function id with argc arguments into result (the real 0 when the
// call cannot be made; no library is reached under "-ext").
void External_Call(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result);
// Unloads the library once and detaches every function defined from it.
void External_Free(const char* library);
// Unloads every library and empties the table (game end, tests).
void External_FreeAll();
