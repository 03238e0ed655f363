#include "runner/Extension/Extension.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/win32/Library.h"
#include "runner/CommandLine.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/IO/LoadSave.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"


namespace extension {

constexpr int32_t kMaxArguments = 16;
constexpr size_t kPathBytes = 1024;

static_assert(kMaxArguments == kExtensionMaxArgumentKinds);

// The native signature: void name(RValue&, CInstance*, CInstance*, int, RValue*).
using NativeSignatureFn = void (*)(RValue&, CInstance*, CInstance*, int, RValue*);

// The export under the three forms of a Windows build (plain, "_name@bytes",
// the native signature's decorated name), then the native signature's name
// as this platform's compiler forms it; *callType tells which was found.
void* FindExport(void* module, const char* name, int32_t argc, const int32_t* argKinds, int32_t* callType) {
    char symbol[512];
    if (void* entry = win32::GetProcAddress(module, name)) {
        *callType = 0;
        return entry;
    }
    int32_t bytes = 0;
    for (int32_t i = 0; i < argc; ++i) bytes += argKinds != nullptr && argKinds[i] == 1 ? 4 : 8;
    std::snprintf(symbol, sizeof symbol, "_%s@%d", name, int(bytes));
    if (void* entry = win32::GetProcAddress(module, symbol)) {
        *callType = 1;
        return entry;
    }
    std::snprintf(symbol, sizeof symbol, "?%s@@YAXAEAURValue@@PEAVCInstance@@1HPEAU1@@Z", name);
    if (void* entry = win32::GetProcAddress(module, symbol)) {
        *callType = 2;
        return entry;
    }
    std::snprintf(symbol, sizeof symbol, "_Z%zu%sR6RValueP9CInstanceS2_iPS_", std::strlen(name), name);
    if (void* entry = win32::GetProcAddress(module, symbol)) {
        *callType = 2;
        return entry;
    }
    return nullptr;
}

// The four services a library's "RegisterCallbacks" export receives.
void QueueEvent(int32_t map, int32_t kind) { Async_QueueEvent(map, kind); }
void AddReal(int32_t map, const char* key, double value) { DsMap_AddReal(map, key, value); }
void AddString(int32_t map, const char* key, const char* value) { DsMap_AddString(map, key, value); }
using RegisterCallbacksFn = void (*)(void*, void*, void*, void*);

std::vector<DLL_RFunction> g_functions;

bool HasSeparator(const char* text) { return std::strchr(text, '/') != nullptr || std::strchr(text, '\\') != nullptr; }

// An area path made absolute, so that the loader never searches for it.
bool Absolute(const char* path, char* out, size_t size) {
    char* real = realpath(path, nullptr);
    if (real == nullptr) return false;
    const size_t n = std::strlen(real);
    const bool fits = n < size;
    if (fits) std::memcpy(out, real, n + 1);
    std::free(real);
    return fits;
}

int g_lastLoadErrno = 0;

// The module of the resolved path: one already loaded from it, else loaded
// now (null, with the loader's text in *error, on failure).
void* FindOrLoad(const std::string& path, std::string* error) {
    for (const DLL_RFunction& f : g_functions) {
        if (f.module != nullptr && f.path == path) return f.module;
    }
    const char* text = nullptr;
    errno = 0;
    void* module = win32::LoadLibrary(path.c_str(), &text);
    if (module == nullptr) {
        g_lastLoadErrno = errno;
        if (error != nullptr) *error = text != nullptr ? text : "";
    }
    return module;
}

// Resolves name and finds or loads it.
void* ResolveAndLoad(const char* name, char* out, size_t size, std::string* error) {
    if (!DLL_ResolvePath(name, out, size)) return nullptr;
    return FindOrLoad(out, error);
}

}  // namespace extension

bool DLL_ResolvePath(const char* name, char* out, size_t size) {
    using namespace extension;
    if (size == 0) return false;
    out[0] = 0;
    if (name == nullptr || name[0] == 0) return false;
    char area[kPathBytes];
    if (LoadSave_BundleFileExists(name) && LoadSave_ResolveReadPath(area, sizeof area, name) == 0 && area[0] != 0) {
        return Absolute(area, out, size);
    }
    if (LoadSave_SaveFileExists(name) && LoadSave_ResolveWritePath(area, sizeof area, name) == 0 && area[0] != 0) {
        return Absolute(area, out, size);
    }
    // Neither area has it: a bare name goes to the system's library search;
    // a path of any other form loads nothing.
    if (HasSeparator(name) || LoadSave_ResolveWritePath(area, sizeof area, name) != 0) return false;
    const size_t n = std::strlen(name);
    if (n >= size) return false;
    std::memcpy(out, name, n + 1);
    return true;
}

void* DLL_Load(const char* name, char* out, size_t size) {
    using namespace extension;
    if (size > 0) out[0] = 0;
    if (g_WallpaperMode) {
        g_ReleaseConsole->Output("Unable to load DLL %s in Live Wallpaper\n", name != nullptr ? name : "");
        return nullptr;
    }
    if (name == nullptr) return nullptr;
    std::string error;
    g_lastLoadErrno = 0;
    if (void* module = ResolveAndLoad(name, out, size, &error)) return module;
    const int code = g_lastLoadErrno;
    const char* dot = std::strrchr(name, '.');
    if (dot != nullptr) {
        const std::string base(name, size_t(dot - name));
        static const char* const kVariants[] = {"%s.so",      "lib%s.so",   "%s_x64.so",   "lib%s_x64.so",
                                                "%s_arm.so",  "lib%s_arm.so", "%s_arm64.so", "lib%s_arm64.so"};
        for (const char* pattern : kVariants) {
            char variant[kPathBytes];
            std::snprintf(variant, sizeof variant, pattern, base.c_str());
            char resolved[kPathBytes];
            if (void* module = ResolveAndLoad(variant, resolved, sizeof resolved, nullptr)) return module;
        }
    }
    const std::string shown = out[0] != 0 ? std::string(out) : std::string(name);
    if (error.empty()) error = "?";
    const std::string& inspection = DLL_InspectCached(shown.c_str());
    g_ReleaseConsole->Output("LoadLibraryW(\"%s\") failed with error code %d (\"%s\")%s%s\n", shown.c_str(), code,
                             error.c_str(), inspection.empty() ? "" : ". ", inspection.c_str());
    return nullptr;
}

void DLL_Free(const char* name) { External_Free(name); }

int32_t DLL_DefineByName(const char* library, const char* name, int32_t callType, int32_t argc,
                         const int32_t* argKinds, bool returnsText) {
    using namespace extension;
    if (library == nullptr || name == nullptr || argc < 0) return -1;
    char loaded[kPathBytes];
    void* module = DLL_Load(library, loaded, sizeof loaded);
    if (module == nullptr) return -1;
    return DLL_Define(module, loaded[0] != 0 ? loaded : library, name, callType, argc, argKinds, returnsText);
}

int32_t DLL_Define(void* module, const char* path, const char* name, int32_t callType, int32_t argc,
                   const int32_t* argKinds, bool returnsText) {
    using namespace extension;
    if (module == nullptr || path == nullptr || name == nullptr || argc < 0) return -1;
    int32_t index = -1;
    for (size_t i = 0; i < g_functions.size(); ++i) {
        if (g_functions[i].path == path && g_functions[i].name == name && g_functions[i].module != nullptr) {
            index = static_cast<int32_t>(i);
        }
    }
    if (index < 0) {
        int32_t found = callType;
        void* entry = FindExport(module, name, argc, argKinds, &found);
        if (found != 2) {
            if (argc > kMaxArguments) {
                g_DebugConsole->Output("ERROR :: Extension function %s has too many parameters (limit 16) - has %d\n",
                                       name, argc);
                return -1;
            }
            bool anyText = false;
            for (int32_t i = 0; i < argc; ++i) anyText = anyText || (argKinds != nullptr && argKinds[i] == 1);
            if (argc > 4 && anyText) {
                g_DebugConsole->Output(
                    "ERROR :: Extension function %s has more than 4 parameters and they are not all numbers\n", name);
                return -1;
            }
        }
        if (entry == nullptr) {
            if (argKinds == nullptr) return -1;
            std::string kinds;
            for (int32_t i = 0; i < argc && kinds.size() < 511; ++i) {
                if (i > 0) kinds += ", ";
                kinds += argKinds[i] == 1 ? "1" : "0";
            }
            if (kinds.size() > 511) kinds.resize(511);
            g_ReleaseConsole->Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", name,
                                     path, kinds.c_str());
            return -1;
        }
        g_functions.push_back(DLL_RFunction{path, module, name, entry, 0, {}, false, found});
        index = static_cast<int32_t>(g_functions.size() - 1);
    }
    DLL_RFunction& f = g_functions[size_t(index)];
    f.argc = argc;
    // At most 16 kinds are kept whatever the call type.
    for (int32_t i = 0; i < kMaxArguments; ++i) f.isText[i] = i < argc && argKinds != nullptr && argKinds[i] == 1;
    f.returnsText = returnsText;
    if (std::strstr(name, "RegisterCallbacks") != nullptr) {
        reinterpret_cast<RegisterCallbacksFn>(f.entry)(reinterpret_cast<void*>(&QueueEvent),
                                                       reinterpret_cast<void*>(&CreateDsMap),
                                                       reinterpret_cast<void*>(&AddReal),
                                                       reinterpret_cast<void*>(&AddString));
    }
    return index;
}

const DLL_RFunction* DLL_GetFunction(int32_t id) {
    using namespace extension;
    if (id < 0 || id >= static_cast<int32_t>(g_functions.size())) return nullptr;
    return &g_functions[size_t(id)];
}

void DLL_Call(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result) {
    using namespace extension;
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, 0.0);
    if (id < 0 || id >= static_cast<int32_t>(g_functions.size())) return;
    const DLL_RFunction& f = g_functions[size_t(id)];
    if (f.module == nullptr || f.entry == nullptr) return;
    if (f.callType == 2) {
        reinterpret_cast<NativeSignatureFn>(f.entry)(*result, self, other, argc, args);
        return;
    }
    if ((f.callType != 0 && f.callType != 1) || argc != f.argc) return;
    double reals[kMaxArguments] = {};
    const char* texts[kMaxArguments] = {};
    for (int32_t i = 0; i < argc; ++i) {
        const RValue* v = &args[i];
        switch (RValue_Kind(v)) {
            case VALUE_NUMBER:
            case VALUE_INT32:
            case VALUE_INT64:
            case VALUE_BOOL:
            case VALUE_REF:
                reals[i] = Arg_GetReal(argc, args, i);
                break;
            default:
                break;
        }
        if (RValue_Kind(v) == VALUE_PTR) texts[i] = static_cast<const char*>(v->ptr);
        if (RValue_Kind(v) == VALUE_STRING) texts[i] = RValue_StringText(v);
    }
    if (g_ExtensionTrace) return;
    win32::NativeCallResult r{};
    if (!win32::CallNative(f.entry, argc, f.isText, reals, texts, f.returnsText, &r)) return;
    if (f.returnsText) {
        if (r.text != nullptr) RValue_SetString(result, r.text);
    } else {
        RValue_SetReal(result, r.real);
    }
}

void External_Free(const char* library) {
    using namespace extension;
    char resolved[kPathBytes];
    if (!DLL_ResolvePath(library, resolved, sizeof resolved)) return;
    void* module = nullptr;
    for (DLL_RFunction& f : g_functions) {
        if (f.path == resolved && f.module != nullptr) {
            module = f.module;
            f.module = nullptr;
            f.entry = nullptr;
        }
    }
    win32::FreeLibrary(module);
}

void External_FreeAll() {
    using namespace extension;
    std::vector<void*> modules;
    for (DLL_RFunction& f : g_functions) {
        if (f.module == nullptr) continue;
        bool seen = false;
        for (void* m : modules) seen = seen || m == f.module;
        if (!seen) modules.push_back(f.module);
    }
    for (void* m : modules) win32::FreeLibrary(m);
    g_functions.clear();
}

void DLL_PreGraphicsInit(const char* fileList, const char* exportName, const char* argument) {
    using namespace extension;
    if (fileList == nullptr || exportName == nullptr) return;
    // The first piece of the "|" list that exists in the bundle or the save
    // area.
    std::string chosen;
    const std::string list = fileList;
    for (size_t at = 0; at <= list.size() && chosen.empty();) {
        size_t bar = list.find('|', at);
        if (bar == std::string::npos) bar = list.size();
        const std::string piece = list.substr(at, bar - at);
        if (!piece.empty() && (LoadSave_BundleFileExists(piece.c_str()) || LoadSave_SaveFileExists(piece.c_str()))) {
            chosen = piece;
        }
        at = bar + 1;
    }
    if (chosen.empty()) {
        g_DebugConsole->Output("Failed to initialized extension, tried files: %s.\n", fileList);
        return;
    }
    char path[kPathBytes];
    void* module = DLL_Load(chosen.c_str(), path, sizeof path);
    if (module == nullptr) return;
    const int32_t kinds[1] = {1};
    int32_t callType = -1;
    void* entry = FindExport(module, exportName, 1, kinds, &callType);
    if (entry == nullptr) {
        g_ReleaseConsole->Output("Could not find function \"%s\" in \"%s\" with argument types [%s].\n", exportName,
                                 path, "1");
        return;
    }
    // A native-signature export has no settled way to take the text; only
    // the plain and decorated forms are called.
    if (callType == 0 || callType == 1) {
        using PreGraphicsFn = void (*)(const char*);
        reinterpret_cast<PreGraphicsFn>(entry)(argument != nullptr ? argument : "");
    }
}
