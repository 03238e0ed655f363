// The runner interface a native extension library receives once, from its
// initialise entry: 100 slots of 64 bits (800 bytes) through which a library
// that cannot link against the runner reaches the value model, the consoles,
// memory, containers, buffers, files and HTTP.
//
// The layout is an external interface: libraries index into the table by
// position, so every slot keeps its place and meaning. Slots 54 and 55 hold
// addresses of runner variables, every other slot a function. The table is
// filled anew for each library and lives only during the initialise call; a
// library that needs it later keeps its own copy.
//
// Values are the runtime's 16-byte RValue, passed by address; "args, i" is
// the argument array of a builtin call and a 0-based index into it; the
// struct slots take a value holding a struct and work on its object.
#pragma once

#include <cstddef>
#include <cstdint>

struct RValue;
class CInstance;
class IBuffer;
class Mutex;
struct HTTP_REQ_CONTEXT;

struct QXRunnerInterface {
    using HttpProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* request, void* userData, int32_t* mapIndex);
    using HttpCleanupFn = void (*)(HTTP_REQ_CONTEXT* request);

    // 0-7: consoles, errors, memory.
    void (*WriteDebugConsole)(const char* format, ...);
    void (*WriteOutputConsole)(const char* format, ...);
    void (*ShowMessageBox)(const char* text);
    void (*RaiseError)(const char* format, ...);
    void* (*MemAlloc)(size_t size);
    void* (*MemRealloc)(void* block, size_t size);
    void (*MemFree)(void* block);
    char* (*StrDuplicate)(const char* text);
    // 8-16: builtin arguments.
    bool (*ArgBool)(RValue* args, int32_t i);
    float (*ArgFloat)(RValue* args, int32_t i);
    double (*ArgReal)(RValue* args, int32_t i);
    int32_t (*ArgInt32)(RValue* args, int32_t i);
    uint32_t (*ArgUInt32)(RValue* args, int32_t i);
    int64_t (*ArgInt64)(RValue* args, int32_t i);
    void* (*ArgPointer)(RValue* args, int32_t i);
    int64_t (*ArgNumberOrPointer)(RValue* args, int32_t i);
    const char* (*ArgString)(RValue* args, int32_t i);
    // 17-29: values.
    bool (*ValueToBool)(const RValue* value);
    double (*ValueToReal)(const RValue* value);
    void* (*ValueToPointer)(const RValue* value);
    int64_t (*ValueToInt64)(const RValue* value);
    int32_t (*ValueToInt32)(const RValue* value);
    uint32_t (*ValueHash)(const RValue* value);
    void (*ArraySetElement)(RValue* target, const RValue* source, void* context, int32_t index);
    bool (*ArrayGetElement)(RValue* result, RValue* array, void* context, int32_t index, bool write, bool grow);
    void (*ValueCopy)(RValue* destination, const RValue* source);
    int32_t (*ValueKind)(const RValue* value);
    int32_t (*ValueFree)(RValue* value);
    void (*ValueSetString)(RValue* value, const char* text);
    void (*ValueMakeRealArray)(RValue* value, int32_t count, const double* reals);
    // 30-32: scripts and callables.
    int32_t (*ScriptFind)(const char* name);
    bool (*ScriptCall)(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
    bool (*CallableFind)(const char* name, int32_t* id);
    // 33-38: HTTP and sprites loaded from a URL.
    int32_t (*HttpGet)(const char* url, HttpProcessFn process, HttpCleanupFn cleanup, void* userData);
    int32_t (*HttpPost)(const char* url, const char* body, HttpProcessFn process, HttpCleanupFn cleanup, void* userData);
    int32_t (*HttpRequest)(const char* url, const char* method, const char* headers, const void* body,
                           HttpProcessFn process, HttpCleanupFn cleanup, void* userData, int32_t bodyLength);
    int32_t (*SpriteUrlProcess)(HTTP_REQ_CONTEXT* request, void* context, int32_t* mapIndex);
    void (*SpriteUrlCleanup)(HTTP_REQ_CONTEXT* request);
    void* (*SpriteUrlContext)(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t imageCount,
                              int32_t flags);
    // 39-44: time and locks.
    uint64_t (*TimeMicroseconds)();
    void (*SleepMicroseconds)(uint64_t microseconds, bool precise);
    Mutex* (*MutexCreate)(const char* name);
    void (*MutexDestroy)(Mutex* lock);
    bool (*MutexLock)(Mutex* lock);
    void (*MutexUnlock)(Mutex* lock);
    // 45-53: asynchronous events, maps, buffers.
    HTTP_REQ_CONTEXT* (*AsyncEventQueue)(int32_t mapIndex, int32_t eventKind);
    HTTP_REQ_CONTEXT* (*AsyncEventQueueWithBuffer)(int32_t mapIndex, int32_t bufferIndex, int32_t eventKind);
    int32_t (*DsMapCreate)(int32_t count, ...);
    bool (*DsMapAddReal)(int32_t map, const char* key, double value);
    bool (*DsMapAddString)(int32_t map, const char* key, const char* value);
    bool (*DsMapAddInt64)(int32_t map, const char* key, int64_t value);
    bool (*BufferGetContent)(int32_t buffer, void** block, int32_t* size);
    int32_t (*BufferWriteContent)(int32_t buffer, int32_t offset, const void* bytes, int32_t size, bool grow,
                                  bool wrap);
    int32_t (*BufferCreate)(int32_t size, int32_t kind, int32_t alignment);
    // 54-55: runner variables.
    int32_t* ZeroCounter;
    int32_t* AsyncRequestId;
    // 56-66: lists, files, base64.
    int32_t (*DsListCreate)();
    void (*DsMapAddList)(int32_t map, const char* key, int32_t list);
    void (*DsListAddMap)(int32_t list, int32_t map);
    void (*DsMapClear)(int32_t map);
    void (*DsListClear)(int32_t list);
    bool (*BundleFileExists)(const char* name);
    bool (*ResolveReadPath)(char* buffer, int32_t size, const char* name);
    bool (*SaveFileExists)(const char* name);
    bool (*ResolveWritePath)(char* buffer, int32_t size, const char* name);
    bool (*Base64Encode)(const void* bytes, size_t size, char* out, size_t outSize);
    void (*DsListAddValue)(int32_t list, const RValue* value);
    // 67-70: whitelists.
    bool (*ReadWhitelistAddDirectory)(const char* path);
    bool (*ReadWhitelistAddFile)(const char* path);
    bool (*WriteWhitelistAddDirectory)(const char* path);
    bool (*WriteWhitelistAddFile)(const char* path);
    // 71-80: kind names, maps, structs.
    const char* (*ValueKindName)(const RValue* value);
    void (*DsMapAddBool)(int32_t map, const char* key, bool value);
    void (*DsMapAddValue)(int32_t map, const char* key, const RValue* value);
    void (*DsMapDestroy)(int32_t map);
    void (*StructCreate)(RValue* value);
    void (*StructAddBool)(RValue* object, const char* name, bool value);
    void (*StructAddReal)(RValue* object, const char* name, double value);
    void (*StructAddInt)(RValue* object, const char* name, int32_t value);
    void (*StructAddValue)(RValue* object, const char* name, const RValue* value);
    void (*StructAddString)(RValue* object, const char* name, const char* value);
    // 81-88: whitelist queries, directories, buffers, the save area.
    bool (*ReadWhitelistCovers)(const char* path);
    bool (*WriteWhitelistContains)(const char* path);
    bool (*ReadWhitelistAdd)(const char* path, bool isDirectory);
    bool (*DirectoryExists)(const char* path);
    IBuffer* (*BufferGet)(int32_t buffer);
    uint32_t (*BufferTell)(IBuffer* buffer);
    void* (*BufferAddress)(IBuffer* buffer);
    const char* (*SaveAreaPrefix)();
    // 89-99: more struct members, arguments, options, the game.
    void (*StructAddInt32)(RValue* object, const char* name, int32_t value);
    void (*StructAddInt64)(RValue* object, const char* name, int64_t value);
    RValue* (*StructFindMember)(RValue* object, const char* name);
    int32_t (*StructMemberNames)(RValue* object, const char** names, int32_t* count);
    RValue* (*ArgStruct)(RValue* args, int32_t i);
    void (*ExtensionOptionValue)(RValue* result, const char* package, const char* option);
    const char* (*ExtensionOptionString)(const char* package, const char* option);
    double (*ExtensionOptionReal)(const char* package, const char* option);
    bool (*GameFlag16)();
    int32_t (*ArrayLength)(const RValue* value);
    const char* (*ExtensionVersion)(const char* package);
};

static_assert(sizeof(QXRunnerInterface) == 800, "the runner interface is 100 slots of 8 bytes");
static_assert(offsetof(QXRunnerInterface, ZeroCounter) == 54 * 8, "slot 54 keeps its place");
static_assert(offsetof(QXRunnerInterface, ExtensionVersion) == 99 * 8, "slot 99 keeps its place");

// Slots 36 to 38, sprites loaded from a URL: the sprite module's, installed
// at start-up (Runner_InstallCoreHooks). Not installed, no load starts: the
// context is null with sprite index -1, processing answers 0 and cleanup
// does nothing.
struct RunnerInterfaceSpriteHooks {
    QXRunnerInterface::HttpProcessFn process;
    QXRunnerInterface::HttpCleanupFn cleanup;
    // A new empty sprite (its index in *spriteIndex) and the load record
    // that process fills it from and cleanup frees.
    void* (*context)(int32_t* spriteIndex, int32_t xOrigin, int32_t yOrigin, int32_t imageCount, int32_t flags);
};
void RunnerInterface_SetSpriteHooks(const RunnerInterfaceSpriteHooks* hooks);

// Fills every slot with its fixed address (each library gets the same table).
void RunnerInterface_Fill(QXRunnerInterface* table);

// Starts a loaded library: its initialise entry, the first of the three
// Windows-decorated names, then "QXExtensionInitialise" plain and under its
// Itanium name, is called once with a freshly filled table and its size.
// False when the library has none of them (not reported).
bool RunnerInterface_StartLibrary(void* module, const char* path);
