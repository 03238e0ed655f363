#include "runner/Extension/RunnerInterface.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Extension/Extension.h"
#include "runner/Support/Digest.h"
#include "runner/Code/ArrayBuild.h"
#include "runner/IO/Http.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Platform/Mutex.h"
#include "runner/Platform/HashMap.h"
#include "runner/Runner/GameImage.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Process.h"
#include "runner/Variable/JSObject.h"

namespace runner_interface {

// Slot 54: a counter the runner zeroes and never touches again.
int32_t g_zeroCounter = 0;

// Texts handed out by slots 95 and 99, kept for the run: one per package
// and option name (a changed value replaces its own text only).
const char* KeptText(const std::string& key, const std::string& text) {
    static std::map<std::string, std::string> texts;
    std::string& kept = texts[key];
    if (kept != text) kept = text;
    return kept.c_str();
}

// The argument arrays a library passes carry no count: the index itself is
// taken as in range.
int32_t Count(int32_t i) { return i < 0 ? 0 : i + 1; }

// A library's printf-style text, cut at 1023 characters.
struct Text1024 {
    char text[1024];
    Text1024(const char* format, va_list args) {
        std::vsnprintf(text, sizeof text, format != nullptr ? format : "", args);
    }
};

void WriteDebugConsole(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Text1024 t(format, args);
    va_end(args);
    g_DebugConsole->Output("%s", t.text);
}

void WriteOutputConsole(const char* format, ...) {
    if (format == nullptr) return;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (n >= 0) {
        char* text = static_cast<char*>(Mem_Alloc(size_t(n) + 1));
        std::vsnprintf(text, size_t(n) + 1, format, again);
        g_ReleaseConsole->Output("%s", text);
        Mem_Free(text);
    }
    va_end(again);
}

void ShowMessageBox(const char* text) { Win32_ShowMessage(text != nullptr ? text : ""); }

void RaiseError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const Text1024 t(format, args);
    va_end(args);
    Error_Raise("%s", t.text);
}

void* MemAlloc(size_t size) { return Mem_Alloc(size); }
void* MemRealloc(void* block, size_t size) { return Mem_ReAlloc(block, size); }
void MemFree(void* block) { Mem_Free(block); }
char* StrDuplicate(const char* text) { return String_Duplicate(text); }

bool ArgBool(RValue* args, int32_t i) { return Arg_GetBool(Count(i), args, i); }
float ArgFloat(RValue* args, int32_t i) { return Arg_GetFloat(Count(i), args, i); }
double ArgReal(RValue* args, int32_t i) { return Arg_GetReal(Count(i), args, i); }
int32_t ArgInt32(RValue* args, int32_t i) { return Arg_GetInt32(Count(i), args, i); }
uint32_t ArgUInt32(RValue* args, int32_t i) { return Arg_GetUInt32(Count(i), args, i); }
int64_t ArgInt64(RValue* args, int32_t i) { return Arg_GetInt64(Count(i), args, i); }
void* ArgPointer(RValue* args, int32_t i) { return Arg_GetPtr(Count(i), args, i); }
int64_t ArgNumberOrPointer(RValue* args, int32_t i) { return Arg_GetNumberOrPtr(Count(i), args, i); }
const char* ArgString(RValue* args, int32_t i) { return Arg_GetString(Count(i), args, i); }

bool ValueToBool(const RValue* v) { return RValue_ToBool(v); }
double ValueToReal(const RValue* v) { return RValue_AsReal(v); }
void* ValueToPointer(const RValue* v) { return reinterpret_cast<void*>(static_cast<intptr_t>(RValue_ToPointer(v))); }
int64_t ValueToInt64(const RValue* v) { return RValue_ToInt64(v); }
int32_t ValueToInt32(const RValue* v) { return RValue_ToInt32(v); }
uint32_t ValueHash(const RValue* v) { return RValue_ToKey32(v); }

void ArraySetElement(RValue* target, const RValue* source, void* context, int32_t index) {
    Variable_SetArrayElement(target, source, static_cast<QXObjectBase*>(context), index);
}

bool ArrayGetElement(RValue* result, RValue* array, void* context, int32_t index, bool write, bool grow) {
    return Variable_GetArrayElement(result, array, static_cast<QXObjectBase*>(context), index, write, grow);
}

void ValueCopy(RValue* destination, const RValue* source) {
    if (destination == nullptr || source == nullptr || destination == source) return;
    // The copy is taken before the old content is released, so a source
    // held only by the destination survives.
    RValue copy;
    RValue_CopyInit(&copy, source);
    RValue_FreeIfCounted(destination);
    *destination = copy;
}

int32_t ValueKind(const RValue* v) { return int32_t(v->kind & kRValueKindMask); }

int32_t ValueFree(RValue* v) {
    RValue_FreeIfCounted(v);
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
    return 0;
}

void ValueSetString(RValue* v, const char* text) { RValue_SetString(v, text); }

void ValueMakeRealArray(RValue* v, int32_t count, const double* reals) {
    RValue_FreeIfCounted(v);
    Array_CreateFromReals(v, count < 0 ? 0 : count, reals);
}

int32_t ScriptFind(const char* name) {
    const int32_t index = name != nullptr ? ScriptHook_Find(name) : -1;
    return index >= 0 ? index + 100000 : -1;
}

bool ScriptCall(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args) {
    return ScriptHook_Call(id, self, other, argc, result, args);
}

bool CallableFind(const char* name, int32_t* id) { return Function_Find(name, id); }

int32_t HttpGet(const char* url, QXRunnerInterface::HttpProcessFn process, QXRunnerInterface::HttpCleanupFn cleanup,
                void* user) {
    return HTTP_Get(url, process, cleanup, user, g_HttpConnectTimeout) ? 1 : 0;
}

int32_t HttpPost(const char* url, const char* body, QXRunnerInterface::HttpProcessFn process,
                 QXRunnerInterface::HttpCleanupFn cleanup, void* user) {
    return HTTP_Post(url, body, process, cleanup, user, g_HttpConnectTimeout) ? 1 : 0;
}

int32_t HttpRequest(const char* url, const char* method, const char* headers, const void* body,
                    QXRunnerInterface::HttpProcessFn process, QXRunnerInterface::HttpCleanupFn cleanup, void* user,
                    int32_t bodyLength) {
    return HTTP_Request(url, method, headers, body, process, cleanup, user, g_HttpConnectTimeout,
                        bodyLength < 0 ? 0 : bodyLength, false)
               ? 1
               : 0;
}

const RunnerInterfaceSpriteHooks* s_sprites = nullptr;

int32_t SpriteUrlProcess(HTTP_REQ_CONTEXT* request, void* record, int32_t* mapIndex) {
    return s_sprites != nullptr ? s_sprites->process(request, record, mapIndex) : 0;
}
void SpriteUrlCleanup(HTTP_REQ_CONTEXT* request) {
    if (s_sprites != nullptr) s_sprites->cleanup(request);
}
void* SpriteUrlContext(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t imageCount, int32_t flags) {
    if (s_sprites != nullptr) return s_sprites->context(spriteIndex, xOrigin, yOrigin, imageCount, flags);
    if (spriteIndex != nullptr) *spriteIndex = -1;
    return nullptr;
}

uint64_t TimeMicroseconds() { return uint64_t(Timing_GetMicroseconds()); }

void SleepMicroseconds(uint64_t microseconds, bool precise) {
    Timing_Sleep(microseconds > uint64_t(INT64_MAX) ? INT64_MAX : int64_t(microseconds), precise);
}

Mutex* MutexCreate(const char* name) { return new Mutex(name != nullptr ? name : ""); }
void MutexDestroy(Mutex* lock) { delete lock; }
bool MutexLock(Mutex* lock) { return lock == nullptr || lock->Lock(); }
void MutexUnlock(Mutex* lock) {
    if (lock != nullptr) lock->Unlock();
}

HTTP_REQ_CONTEXT* AsyncEventQueue(int32_t map, int32_t kind) { return Async_QueueEvent(map, kind); }
HTTP_REQ_CONTEXT* AsyncEventQueueWithBuffer(int32_t map, int32_t buffer, int32_t kind) {
    return Async_QueueEventWithBuffer(map, buffer, kind);
}

// The map slots work on existing maps only (the adders check under the lock).
bool DsMapAddReal(int32_t map, const char* key, double value) { return DsMap_AddReal(map, key, value); }
bool DsMapAddString(int32_t map, const char* key, const char* value) { return DsMap_AddString(map, key, value); }
bool DsMapAddInt64(int32_t map, const char* key, int64_t value) { return DsMap_AddInt64(map, key, value); }

bool BufferGetContent(int32_t index, void** block, int32_t* size) {
    MutexHold hold(Buffer_ContentMutex());
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return false;
    void* copy = nullptr;
    const uint32_t used = buffer->m_UsedSize;
    if (used > 0 && buffer->m_pData != nullptr) {
        copy = Mem_Alloc(used);
        std::memcpy(copy, buffer->m_pData, used);
    }
    if (block != nullptr) *block = copy;
    if (size != nullptr) *size = copy != nullptr ? int32_t(used) : 0;
    if (block == nullptr) Mem_Free(copy);
    return true;
}

int32_t BufferWriteContent(int32_t index, int32_t offset, const void* bytes, int32_t size, bool grow, bool wrap) {
    MutexHold hold(Buffer_ContentMutex());
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return -1;
    if (bytes == nullptr || size <= 0) return -1;
    return int32_t(IBuffer::CopyMemoryToBuffer(buffer, static_cast<const uint8_t*>(bytes), size, 0, size, offset, grow,
                                               wrap, false));
}

int32_t BufferCreate(int32_t size, int32_t kind, int32_t alignment) { return Buffer_Create(size, kind, alignment); }

int32_t DsListCreate() { return DsList_Create(); }
void DsMapAddList(int32_t map, const char* key, int32_t list) { DsMap_AddList(map, key, list); }
void DsListAddMap(int32_t list, int32_t map) { DsList_AddMap(list, map); }
void DsMapClear(int32_t map) { DsMap_Clear(map); }
void DsListClear(int32_t list) {
    DsMutexHold hold;
    DsList_Clear(list);
}

bool BundleFileExists(const char* name) { return name != nullptr && LoadSave_BundleFileExists(name); }
bool SaveFileExists(const char* name) { return name != nullptr && LoadSave_SaveFileExists(name); }
bool ResolveReadPath(char* buffer, int32_t size, const char* name) {
    return buffer != nullptr && size > 0 && name != nullptr && LoadSave_ResolveReadPath(buffer, size_t(size), name) == 0;
}
bool ResolveWritePath(char* buffer, int32_t size, const char* name) {
    return buffer != nullptr && size > 0 && name != nullptr &&
           LoadSave_ResolveWritePath(buffer, size_t(size), name) == 0;
}

bool Base64Encode(const void* bytes, size_t size, char* out, size_t outSize) {
    if (out == nullptr || outSize < 4 || outSize / 4 - 1 < (size + 2) / 3) return false;
    base64_encode(bytes, size, out, outSize);
    return true;
}

void DsListAddValue(int32_t list, const RValue* value) {
    DsMutexHold hold;
    CDS_List* l = GetDsList(list);
    if (l != nullptr && value != nullptr) l->Add(value);
}

// A directory entry unless one already covers the path; a file entry
// unless the path is already admitted. True when an entry was added.
bool AddDirectory(int32_t list, const char* path) {
    if (path == nullptr || LoadSave_WhitelistHasDirectory(list, path)) return false;
    LoadSave_WhitelistAdd(list, path, true);
    return true;
}
bool AddFile(int32_t list, const char* path) {
    if (path == nullptr || LoadSave_IsWhitelisted(list, path)) return false;
    LoadSave_WhitelistAdd(list, path, false);
    return true;
}
bool ReadWhitelistAddDirectory(const char* path) { return AddDirectory(kWhitelistRead, path); }
bool ReadWhitelistAddFile(const char* path) { return AddFile(kWhitelistRead, path); }
bool WriteWhitelistAddDirectory(const char* path) { return AddDirectory(kWhitelistWrite, path); }
bool WriteWhitelistAddFile(const char* path) { return AddFile(kWhitelistWrite, path); }

const char* ValueKindName(const RValue* v) { return RValue_KindName(v); }
void DsMapAddBool(int32_t map, const char* key, bool value) { DsMap_AddTextBool(map, key, value); }
void DsMapAddValue(int32_t map, const char* key, const RValue* value) {
    DsMutexHold hold;
    if (key == nullptr || value == nullptr || GetDsMap(map) == nullptr) return;
    DsMap_AddValue(map, key, value);
}
void DsMapDestroy(int32_t map) {
    DsMutexHold hold;
    DestroyDsMap(map, false);
}

void StructCreate(RValue* v) {
    RValue_FreeIfCounted(v);
    RValue_NewStruct(v);
    Struct_SetupPlainObject(v);
}

// The object a struct value holds; null for any other value.
QXObjectBase* Object(const RValue* v) {
    return v != nullptr && RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr;
}

void StructAddBool(RValue* o, const char* name, bool value) {
    if (QXObjectBase* obj = Object(o); obj != nullptr && name != nullptr) obj->AddBool(name, value, 0);
}
void StructAddReal(RValue* o, const char* name, double value) {
    if (QXObjectBase* obj = Object(o); obj != nullptr && name != nullptr) obj->AddReal(name, value, 0);
}
void StructAddInt(RValue* o, const char* name, int32_t value) {
    if (QXObjectBase* obj = Object(o); obj != nullptr && name != nullptr) obj->AddInt(name, value, 0);
}
void StructAddValue(RValue* o, const char* name, const RValue* value) {
    if (QXObjectBase* obj = Object(o); obj != nullptr && name != nullptr && value != nullptr) obj->Add(name, value, 0);
}
void StructAddString(RValue* o, const char* name, const char* value) {
    if (QXObjectBase* obj = Object(o); obj != nullptr && name != nullptr) obj->AddString(name, value, 0);
}
void StructAddInt64(RValue* o, const char* name, int64_t value) {
    if (QXObjectBase* obj = Object(o); obj != nullptr && name != nullptr) obj->AddInt64(name, value, 0);
}
RValue* StructFindMember(RValue* o, const char* name) {
    QXObjectBase* obj = Object(o);
    return obj != nullptr && name != nullptr ? obj->FindVariable(name) : nullptr;
}

int32_t StructMemberNames(RValue* o, const char** names, int32_t* count) {
    QXObjectBase* obj = Object(o);
    if (obj == nullptr || obj->members == nullptr) {
        if (count != nullptr) *count = 0;
        return 0;
    }
    const int32_t room = count != nullptr && names != nullptr ? *count : 0;
    int32_t members = 0, written = 0;
    for (const VariableMapEntry& e : *obj->members) {
        ++members;
        if (written < room) names[written++] = Variable_GetName(e.key);
    }
    if (count != nullptr) *count = written;
    return members;
}

bool ReadWhitelistCovers(const char* path) {
    return path != nullptr && LoadSave_WhitelistHasDirectory(kWhitelistRead, path);
}
bool WriteWhitelistContains(const char* path) { return path != nullptr && LoadSave_IsWhitelisted(kWhitelistWrite, path); }
bool ReadWhitelistAdd(const char* path, bool isDirectory) {
    if (path == nullptr) return false;
    LoadSave_WhitelistAdd(kWhitelistRead, path, isDirectory);
    return true;
}
bool DirectoryExists(const char* path) { return path != nullptr && File_DirectoryExists(path); }

IBuffer* BufferGet(int32_t index) { return Buffer_Get(index); }
uint32_t BufferTell(IBuffer* b) { return b != nullptr ? b->m_Position : 0; }
void* BufferAddress(IBuffer* b) { return b != nullptr ? b->m_pData : nullptr; }
const char* SaveAreaPrefix() { return Win32_GetSavePrePend(); }

RValue* ArgStruct(RValue* args, int32_t i) {
    RValue* v = &args[i];
    if (Object(v) != nullptr) return v;
    Error_Raise("%s argument %d incorrect type (%s) expecting a struct (object)", Builtin_GetName(g_CurrentBuiltin),
                i + 1, RValue_KindName(v));
    return nullptr;
}

void ExtensionOptionValue(RValue* result, const char* package, const char* option) {
    Extension_OptionValue(result, package, option);
}

const char* ExtensionOptionString(const char* package, const char* option) {
    RValue v;
    RValue_InitUndefined(&v);
    Extension_OptionValue(&v, package, option);
    const char* text = Arg_GetString(1, &v, 0);
    // The text must outlive the value.
    const char* kept = KeptText(std::string("option\n") + (package != nullptr ? package : "") + "\n" +
                                    (option != nullptr ? option : ""),
                                text != nullptr ? text : "");
    RValue_FreeIfCounted(&v);
    return kept;
}

double ExtensionOptionReal(const char* package, const char* option) {
    RValue v;
    RValue_InitUndefined(&v);
    Extension_OptionValue(&v, package, option);
    // The payload read as a number: a number option's value, 1 or 0 of a
    // bool; a text option (its payload is a reference) answers 0.
    double real = 0.0;
    if (RValue_Kind(&v) == VALUE_NUMBER) real = v.val;
    if (RValue_Kind(&v) == VALUE_BOOL) real = v.val != 0.0 ? 1.0 : 0.0;
    RValue_FreeIfCounted(&v);
    return real;
}

bool GameFlag16() { return (g_General.infoFlags & 0x10000u) != 0; }

int32_t ArrayLength(const RValue* v) {
    if (v == nullptr || RValue_Kind(v) != VALUE_ARRAY || v->pRefArray == nullptr) return -1;
    return v->pRefArray->length;
}

const char* ExtensionVersion(const char* package) {
    const int32_t index = Extension_FindByName(package);
    if (index < 0) return nullptr;
    return KeptText(std::string("version\n") + package, g_Extensions[size_t(index)].version);
}

using InitialiseFn = void (*)(const QXRunnerInterface* table, uint64_t size);

}  // namespace runner_interface

void RunnerInterface_SetSpriteHooks(const RunnerInterfaceSpriteHooks* hooks) { runner_interface::s_sprites = hooks; }

void RunnerInterface_Fill(QXRunnerInterface* t) {
    using namespace runner_interface;
    *t = QXRunnerInterface{
        WriteDebugConsole, WriteOutputConsole, ShowMessageBox, RaiseError, MemAlloc, MemRealloc, MemFree,
        StrDuplicate, ArgBool, ArgFloat, ArgReal, ArgInt32, ArgUInt32, ArgInt64, ArgPointer, ArgNumberOrPointer,
        ArgString, ValueToBool, ValueToReal, ValueToPointer, ValueToInt64, ValueToInt32, ValueHash, ArraySetElement,
        ArrayGetElement, ValueCopy, ValueKind, ValueFree, ValueSetString, ValueMakeRealArray, ScriptFind, ScriptCall,
        CallableFind, HttpGet, HttpPost, HttpRequest, SpriteUrlProcess, SpriteUrlCleanup, SpriteUrlContext, TimeMicroseconds, SleepMicroseconds, MutexCreate, MutexDestroy, MutexLock, MutexUnlock,
        AsyncEventQueue, AsyncEventQueueWithBuffer, CreateDsMap, DsMapAddReal, DsMapAddString, DsMapAddInt64,
        BufferGetContent, BufferWriteContent, BufferCreate, &g_zeroCounter, Async_RequestIdAddress(), DsListCreate,
        DsMapAddList, DsListAddMap, DsMapClear, DsListClear, BundleFileExists, ResolveReadPath, SaveFileExists,
        ResolveWritePath, Base64Encode, DsListAddValue, ReadWhitelistAddDirectory, ReadWhitelistAddFile,
        WriteWhitelistAddDirectory, WriteWhitelistAddFile, ValueKindName, DsMapAddBool, DsMapAddValue, DsMapDestroy,
        StructCreate, StructAddBool, StructAddReal, StructAddInt, StructAddValue, StructAddString,
        ReadWhitelistCovers, WriteWhitelistContains, ReadWhitelistAdd, DirectoryExists, BufferGet, BufferTell,
        BufferAddress, SaveAreaPrefix, StructAddInt, StructAddInt64, StructFindMember, StructMemberNames, ArgStruct,
        ExtensionOptionValue, ExtensionOptionString, ExtensionOptionReal, GameFlag16, ArrayLength, ExtensionVersion};
    g_zeroCounter = 0;
}

bool RunnerInterface_StartLibrary(void* module, const char* path) {
    using namespace runner_interface;
    if (module == nullptr || path == nullptr) return false;
    static const char* const kEntries[] = {
        "?QXExtensionInitialise@@YAXPEBUQXRunnerInterface@@_K@Z",
        "?QXExtensionInitialise@@YA_NPEBUQXRunnerInterface@@_K@Z",
        "?QXExtensionInitialise@@YANPEBUQXRunnerInterface@@_K@Z",
        // This platform's forms of the same declaration.
        "QXExtensionInitialise",
        "_Z21QXExtensionInitialisePK17QXRunnerInterfacem",
    };
    for (const char* name : kEntries) {
        // Without argument kinds a missing export is not reported.
        const int32_t id = DLL_Define(module, path, name, 0, 0, nullptr, false);
        if (id < 0) continue;
        QXRunnerInterface table;
        RunnerInterface_Fill(&table);
        // The three entries differ only in their result, which is ignored.
        reinterpret_cast<InitialiseFn>(DLL_GetFunction(id)->entry)(&table, sizeof table);
        return true;
    }
    return false;
}
