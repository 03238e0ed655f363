// The package table: the "EXTN" chunk reader and the lookups by package
// name, function name and function id.
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Extension/Extension.h"
#include "runner/Extension/RunnerInterface.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Run/TransitionServices.h"
#include "runner/Script/ScriptServices.h"

std::vector<CExtensionPackage> g_Extensions;

namespace extension_package {

// Per extension function id: the library function index (-1 none) and the
// call kind (0 through the table, 5 never called, -1 no entry).
std::vector<int32_t> g_callIndex;
std::vector<int32_t> g_callKind;


// Reads of the file image; every offset and count is checked against it.
struct Image {
    const uint8_t* bytes;
    size_t size;

    bool U32(uint64_t at, uint32_t* out) const {
        if (at > size || size - at < 4) return false;
        const uint8_t* p = bytes + at;
        *out = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        return true;
    }
    // The text at the offset in field at; 0 is no text (empty).
    bool Text(uint64_t at, std::string* out) const {
        uint32_t offset = 0;
        if (!U32(at, &offset)) return false;
        out->clear();
        if (offset == 0) return true;
        if (offset >= size) return false;
        const void* end = std::memchr(bytes + offset, 0, size - offset);
        if (end == nullptr) return false;
        out->assign(reinterpret_cast<const char*>(bytes + offset), static_cast<const uint8_t*>(end) - (bytes + offset));
        return true;
    }
    // A list: u32 count then count offsets, all inside the image.
    bool List(uint64_t at, uint32_t* count) const {
        if (!U32(at, count)) return false;
        return uint64_t(*count) * 4 <= size - at - 4;
    }
};

bool ReadFunction(const Image& image, uint32_t at, CExtensionFunction* f) {
    uint32_t id, kind, returnKind, argc;
    if (!image.Text(at, &f->name) || !image.U32(uint64_t(at) + 4, &id) || !image.U32(uint64_t(at) + 8, &kind) ||
        !image.U32(uint64_t(at) + 12, &returnKind) || !image.Text(uint64_t(at) + 16, &f->externalName) ||
        !image.List(uint64_t(at) + 20, &argc)) {
        return false;
    }
    f->id = int32_t(id);
    f->kind = int32_t(kind);
    f->returnKind = int32_t(returnKind);
    f->argumentCount = int32_t(argc);
    for (uint32_t i = 0; i < argc && i < uint32_t(kExtensionMaxArgumentKinds); ++i) {
        uint32_t k = 0;
        image.U32(uint64_t(at) + 24 + uint64_t(i) * 4, &k);
        f->argumentKinds[i] = int32_t(k);
    }
    return true;
}

bool ReadFile(const Image& image, uint32_t at, CExtensionFile* file) {
    uint32_t kind, count;
    if (!image.Text(at, &file->fileName) || !image.Text(uint64_t(at) + 4, &file->finalFunction) ||
        !image.Text(uint64_t(at) + 8, &file->initFunction) || !image.U32(uint64_t(at) + 12, &kind) ||
        !image.List(uint64_t(at) + 16, &count)) {
        return false;
    }
    file->kind = int32_t(kind);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        image.U32(uint64_t(at) + 20 + uint64_t(i) * 4, &record);
        if (record == 0) continue;
        CExtensionFunction f;
        if (!ReadFunction(image, record, &f)) return false;
        file->functions.push_back(std::move(f));
    }
    return true;
}

bool ReadOption(const Image& image, uint32_t at, CExtensionOption* option) {
    uint32_t kind;
    if (!image.Text(at, &option->name) || !image.Text(uint64_t(at) + 4, &option->value) ||
        !image.U32(uint64_t(at) + 8, &kind)) {
        return false;
    }
    option->type = int32_t(kind);
    return true;
}

// A list at offset listAt (0: absent, empty) whose records read with fn.
template <class T, class Fn>
bool ReadList(const Image& image, uint32_t listAt, std::vector<T>* out, Fn fn) {
    if (listAt == 0) return true;
    uint32_t count = 0;
    if (!image.List(listAt, &count)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        image.U32(uint64_t(listAt) + 4 + uint64_t(i) * 4, &record);
        if (record == 0) continue;
        T item;
        if (!fn(image, record, &item)) return false;
        out->push_back(std::move(item));
    }
    return true;
}

// A package as constructed: tagged "temp<n>" with one draw of the generator.
CExtensionPackage NewPackage() {
    CExtensionPackage p;
    char tag[16];
    std::snprintf(tag, sizeof tag, "temp%d", int(Random_Integer(999)));
    p.tag = tag;
    return p;
}

bool ReadPackage(const Image& image, uint32_t at, CExtensionPackage* p) {
    std::string tag;
    uint32_t files = 0, options = 0;
    if (!image.Text(at, &tag) || !image.Text(uint64_t(at) + 4, &p->name) || !image.Text(uint64_t(at) + 8, &p->version) ||
        !image.Text(uint64_t(at) + 12, &p->extra) || !image.U32(uint64_t(at) + 16, &files) ||
        !image.U32(uint64_t(at) + 20, &options)) {
        return false;
    }
    if (!tag.empty()) p->tag = tag;
    return ReadList(image, files, &p->files, ReadFile) && ReadList(image, options, &p->options, ReadOption);
}

}  // namespace extension_package

const CExtensionFunction* CExtensionPackage::FindFunctionByName(const char* wanted) const {
    if (wanted == nullptr) return nullptr;
    for (const CExtensionFile& file : files) {
        for (const CExtensionFunction& f : file.functions) {
            if (f.externalName == wanted || f.name == wanted) return &f;
        }
    }
    return nullptr;
}

bool Extension_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* image, size_t imageSize) {
    using namespace extension_package;
    if (chunk < image || size_t(chunk - image) > imageSize || imageSize - size_t(chunk - image) < chunkSize) return false;
    const Image file{image, imageSize};
    const uint64_t base = uint64_t(chunk - image);
    uint32_t count = 0;
    if (chunkSize < 4 || !file.U32(base, &count) || uint64_t(count) * 4 > chunkSize - 4) return false;
    std::vector<CExtensionPackage> table;
    table.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        file.U32(base + 4 + uint64_t(i) * 4, &record);
        CExtensionPackage p = NewPackage();
        if (record == 0) {
            p.present = false;
        } else if (!ReadPackage(file, record, &p)) {
            return false;
        }
        table.push_back(std::move(p));
    }
    g_Extensions = std::move(table);
    g_FunctionFindExtension = Extension_FindFunction;
    g_ExtensionGetFunctionName = Extension_GetFunctionName;
    return true;
}

void Extension_ClearPackages() {
    g_Extensions.clear();
    extension_package::g_callIndex.clear();
    extension_package::g_callKind.clear();
    g_ExtensionCallFunction = nullptr;
    g_FunctionFindExtension = nullptr;
    g_ExtensionGetFunctionName = nullptr;
}

int32_t Extension_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (size_t i = 0; i < g_Extensions.size(); ++i) {
        if (g_Extensions[i].present && g_Extensions[i].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t Extension_FindFunction(const char* name) {
    for (const CExtensionPackage& p : g_Extensions) {
        if (!p.present) continue;
        if (const CExtensionFunction* f = p.FindFunctionByName(name)) return f->id;
    }
    return -1;
}

const char* Extension_GetFunctionName(int32_t id) {
    for (const CExtensionPackage& p : g_Extensions) {
        if (!p.present) continue;
        for (const CExtensionFile& file : p.files) {
            for (const CExtensionFunction& f : file.functions) {
                if (f.id == id && !f.name.empty()) return f.name.c_str();
            }
        }
    }
    return nullptr;
}

// --- game start and end ----------------------------------------------------------

namespace extension_package {

// The instances the initialisation scripts ran with; freed at game end.
std::vector<CInstance*> g_initInstances;

// Runs the pass over every file's function named by which. False after
// raising the error that stopped it.
bool RunPass(bool initialise) {
    for (const CExtensionPackage& p : g_Extensions) {
        if (!p.present) continue;
        for (const CExtensionFile& file : p.files) {
            const std::string& name = initialise ? file.initFunction : file.finalFunction;
            if (name.empty()) continue;
            const int32_t script = ScriptHook_FindByName(name.c_str());
            if (script >= 0) {
                auto* instance = new CInstance(0.0f, 0.0f, 0, initialise ? g_InternalObjectIndex : 0, false);
                RValue result{};
                RValue_InitUndefined(&result);
                const int32_t index = script < kFunctionIndexScriptBase ? script + kFunctionIndexScriptBase : script;
                const int before = g_ErrorRaiseCount;
                const bool ok = ScriptHook_Perform(index, instance, instance, 0, &result, nullptr);
                RValue_FreeIfCounted(&result);
                if (initialise) {
                    g_initInstances.push_back(instance);
                } else {
                    delete instance;
                }
                if (!ok) {
                    Error_Raise("%s", g_ErrorRaiseCount > before ? g_LastErrorMessage : name.c_str());
                    return false;
                }
                continue;
            }
            const CExtensionFunction* f = p.FindFunctionByName(name.c_str());
            if (f == nullptr) {
                Error_Raise(initialise ? "Could not locate initialization function %s"
                                       : "Could not locate finalization function %s",
                            name.c_str());
                return false;
            }
            // A library function is called without arguments through its
            // call entry (one of a file never loaded answers 0).
            RValue result{};
            RValue_InitUndefined(&result);
            Extension_CallFunction(nullptr, nullptr, f->id, 0, nullptr, &result);
            RValue_FreeIfCounted(&result);
        }
    }
    return true;
}

}  // namespace extension_package

bool Extension_Initialize() { return extension_package::RunPass(true); }

bool Extension_Finalize() {
    const bool ok = extension_package::RunPass(false);
    Extension_FreeInitInstances();
    return ok;
}

void Extension_FreeInitInstances() {
    for (CInstance* i : extension_package::g_initInstances) delete i;
    extension_package::g_initInstances.clear();
}

int32_t Extension_InitInstanceCount() { return int32_t(extension_package::g_initInstances.size()); }

void Extension_InstallHooks() {
    RunTransitionServices t = Run_TransitionServices();
    t.extensionInitialize = Extension_Initialize;
    t.extensionFinalize = Extension_Finalize;
    Run_SetTransitionServices(&t);
}

// --- the packages' libraries -----------------------------------------------------

namespace extension_package {

void CallHook(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue& result) {
    Extension_CallFunction(self, other, id, argc, args, &result);
}

bool IsScriptFile(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return true;
    return name.compare(dot + 1, 3, "vnl") == 0;
}

}  // namespace extension_package

void Extension_LoadLibraries() {
    using namespace extension_package;
    int32_t maxId = 0;
    for (const CExtensionPackage& p : g_Extensions) {
        if (!p.present || p.tag == "QuorWorks") continue;
        for (const CExtensionFile& file : p.files) {
            for (const CExtensionFunction& f : file.functions) maxId = f.id > maxId ? f.id : maxId;
        }
    }
    // Ids come from the data file: a table past a million entries is refused.
    if (maxId > 1000000) maxId = 0;
    g_callIndex.assign(size_t(maxId) + 1, -1);
    g_callKind.assign(size_t(maxId) + 1, -1);
    std::vector<std::pair<void*, std::string>> loaded;
    for (const CExtensionPackage& p : g_Extensions) {
        if (!p.present || p.tag == "QuorWorks") continue;
        for (const CExtensionFile& file : p.files) {
            if (IsScriptFile(file.fileName)) continue;
            char resolved[1024];
            void* module = DLL_Load(file.fileName.c_str(), resolved, sizeof resolved);
            if (module != nullptr) loaded.emplace_back(module, resolved);
            for (const CExtensionFunction& f : file.functions) {
                if (f.id < 0 || f.id > maxId) continue;
                int32_t kinds[kExtensionMaxArgumentKinds] = {};
                const int32_t argc = f.argumentCount < 0 ? 0 : f.argumentCount;
                for (int32_t i = 0; i < argc && i < kExtensionMaxArgumentKinds; ++i) {
                    kinds[i] = f.ArgumentKind(i) == kExtensionKindString ? 1 : 0;
                }
                g_callIndex[size_t(f.id)] = module == nullptr ? -1
                                                              : DLL_Define(module, resolved, f.externalName.c_str(), 0,
                                                                           argc, kinds, f.returnKind == kExtensionKindString);
                g_callKind[size_t(f.id)] = file.kind == 5 ? 5 : 0;
            }
        }
    }
    g_ExtensionCallFunction = CallHook;
    // Last, each library that loaded gets the runner interface once.
    for (const auto& [module, path] : loaded) RunnerInterface_StartLibrary(module, path.c_str());
}

bool Extension_CallFunction(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args, RValue* result) {
    using namespace extension_package;
    RValue_FreeIfCounted(result);
    RValue_FromReal(result, 0.0);
    if (id < 0 || size_t(id) >= g_callKind.size()) return false;
    if (g_callKind[size_t(id)] != 0) return false;
    // A function whose library failed to load has no entry: the call answers
    // the real 0 and still counts as made.
    if (g_callIndex[size_t(id)] >= 0) DLL_Call(self, other, g_callIndex[size_t(id)], argc, args, result);
    return true;
}
