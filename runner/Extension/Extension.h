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

// Argument and return kinds of extension functions.
constexpr int32_t kExtensionKindString = 1;
constexpr int32_t kExtensionKindReal = 2;
constexpr int32_t kExtensionMaxArgumentKinds = 16;

// One function defined from a native library.
struct DLL_RFunction {
    std::string path;  // resolved
    void* module;      // null once the library is freed
    std::string name;
    void* entry;
    int32_t argc;
    bool isText[kExtensionMaxArgumentKinds];
    bool returnsText;
    int32_t callType;  // 0 plain name, 1 decorated, 2 native signature
};

struct CExtensionOption {
    std::string name;
    int32_t type = 0;   // 0 bool, 1 real, 2 text
    std::string value;  // base64 text
};

struct CExtensionFunction {
    std::string name;
    std::string externalName;  // the symbol looked up in the library
    int32_t kind = 0;          // kept; calls do not depend on it
    int32_t id = 0;            // index in the extension function id space
    int32_t argumentCount = -1;
    int32_t argumentKinds[kExtensionMaxArgumentKinds] = {2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2};
    int32_t returnKind = kExtensionKindReal;
    // The kind of argument position i; positions past the table read as real.
    int32_t ArgumentKind(int32_t i) const {
        return i >= 0 && i < kExtensionMaxArgumentKinds ? argumentKinds[i] : kExtensionKindReal;
    }
};

struct CExtensionFile {
    std::string fileName;
    int32_t kind = 0;
    std::string initFunction;
    std::string finalFunction;
    std::vector<CExtensionFunction> functions;
};

struct CExtensionPackage {
    std::string name;
    std::string version;
    std::vector<CExtensionOption> options;
    std::string tag;    // "temp%d" until the reader sets it
    std::string extra;  // kept, not used
    std::vector<CExtensionFile> files;
    bool present = true;  // false: the chunk left this position empty
    // The first function whose external name or name is name, or null.
    const CExtensionFunction* FindFunctionByName(const char* name) const;
};
using ExtensionOption = CExtensionOption;
using ExtensionPackage = CExtensionPackage;

// The package table in chunk order; positions the chunk leaves empty hold a
// package marked absent, which every walk skips.
extern std::vector<CExtensionPackage> g_Extensions;

// Reads the "EXTN" chunk (offsets count from the start of the file image)
// into a new package table. False, with the table left as it was, for a
// count, record or text outside the image.
bool Extension_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* image, size_t imageSize);
// Empties the package table (game end, tests).
void Extension_ClearPackages();
// The id of the first function (packages, files, functions in order) whose
// external name or name is name; -1 when none.
int32_t Extension_FindFunction(const char* name);
// The first non-empty name of a function with this id, or null.
const char* Extension_GetFunctionName(int32_t id);

// Loads every file's library (packages tagged "QuorWorks" and script files
// skipped) and defines its functions, building the per-id call tables.
void Extension_LoadLibraries();
// Calls extension function id: false for an id without an entry or of a file
// of kind 5; true otherwise (the real 0 when its library did not load).
bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result);

// Game start and end: every file's initialisation (finalisation) function,
// first as the script "vnl_Script_" + name, else as a function of the same
// package. False after raising the error for a function found nowhere or a
// script that failed; the caller stops. Empty names are skipped.
bool Extension_Initialize();
bool Extension_Finalize();
// The instances the initialisation scripts ran with (freed by finalisation
// and here).
void Extension_FreeInitInstances();
int32_t Extension_InitInstanceCount();
// Makes the game's start and end call the two passes.
void Extension_InstallHooks();

// The package's index, or -1.
int32_t Extension_FindByName(const char* name);
// result becomes the decoded value of the package's option (as
// extension_get_option_value gives it); undefined when either is unknown.
void Extension_OptionValue(RValue* result, const char* package, const char* option);

// The path a library name is opened under: a file of that name in the game
// bundle, else in the save area (both made absolute; the bundle first, so a
// file dropped into the writable area cannot stand in for the game's own), else the bare name itself
// for the system search when the save area accepts the name and it holds no
// separator. False (and an empty out) for a name nothing may load.
bool DLL_ResolvePath(const char* name, char* out, size_t size);

// Loads a library: the name resolved, then, when that fails and the name has
// a ".", the variants "%s.so", "lib%s.so", "%s_x64.so", "lib%s_x64.so",
// "%s_arm.so", "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so" of its base.
// out receives the name's resolved path. A module already loaded from the
// same path is reused. On failure the output console gets the loader's text
// and the file inspection; null. Nothing loads in the live-wallpaper mode.
void* DLL_Load(const char* name, char* out, size_t size);
// The inspection of a library file: empty when it looks loadable here.
std::string DLL_Inspect(const char* path);
// DLL_Inspect through the one-entry cache of the last path inspected.
const std::string& DLL_InspectCached(const char* path);
// Files read by DLL_Inspect so far (tests).
int32_t DLL_InspectReads();
// ELF machine numbers and their names; the runner's own.
const char* DLL_MachineName(int32_t machine);
int32_t DLL_GameMachine();

// Defines a function of a library (loaded once per resolved path): its id,
// or -1 when the library or the export cannot be found or the declaration
// is refused. argKinds: n flags (1 text).
int32_t DLL_DefineByName(const char* library, const char* name, int32_t callType, int32_t argc,
                         const int32_t* argKinds, bool returnsText);
// The pre-graphics initialisation "options.ini" asks for: the first file of
// the "|" list found in the bundle or the save area is loaded and its export
// (plain, then "_name@4") called with the argument text.
void DLL_PreGraphicsInit(const char* fileList, const char* exportName, const char* argument);

// Defines name of an already loaded module (path: its resolved path): the
// export is looked up as the plain name, "_name@bytes", the native
// signature's Windows name and its name on this platform (the found form
// decides the call type). An entry of the same path and name is reused with
// the new signature. A name containing "RegisterCallbacks" is called at once
// with the four runner services. The entry's index, or -1.
int32_t DLL_Define(void* module, const char* path, const char* name, int32_t callType, int32_t argc,
                   const int32_t* argKinds, bool returnsText);
// The table entry of library function id, null for an id outside the table.
// Valid until the next definition; module is null once its library is freed.
const DLL_RFunction* DLL_GetFunction(int32_t id);
// Calls function id with argc arguments into result (the real 0 when the
// call cannot be made; no library is reached under "-ext").
void DLL_Call(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result);
// Unloads the library once and detaches every function defined from it.
void External_Free(const char* library);
// The same, under the library layer's name.
void DLL_Free(const char* library);
// Unloads every library and empties the table (game end, tests).
void External_FreeAll();
