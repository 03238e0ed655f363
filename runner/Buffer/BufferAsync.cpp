/*
 * Turns buffer saves and loads into requests on the asynchronous list. A call checks its buffer
 * and builds an op, which either waits in a global queue while a group is open or goes straight to
 * MakeRequest. Buffer_AsyncWorker does the file work on the request's per-frame call, and
 * Buffer_AsyncComplete turns the outcome into the event map. A save copies its bytes at the call,
 * while a load raises the buffer's use count and gives it back on completion or when the op is
 * dropped. Ops belong to the queue first, then to the request, whose destructor frees them.
 */
#include "runner/Buffer/BufferAsync.h"

#include <cstring>
#include <string>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferBuiltins.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"

BufferTableLookupFn g_BufferTableLookup = nullptr;
BufferTableDeleteFn g_BufferTableDelete = nullptr;

namespace buffer_async {

constexpr int32_t kSubTypeSaveLoad = 72;
constexpr size_t kPathSize = 1024;

// The open group and the ops queued in it (newest first).
char* g_groupName = nullptr;
// At most one of these two lists holds ops at a time: Buffer_SaveAsync refuses a grouped save
// while loads are queued, and Buffer_LoadAsync does the reverse.
AsyncBufferOp* g_queuedSaves = nullptr;
AsyncBufferOp* g_queuedLoads = nullptr;

// Settings of console save dialogs: stored, read by nothing here.
std::string g_optionText[8];
bool g_optionShowDialog = false;
int64_t g_optionInt[8] = {};
int64_t g_accountIndex = -1;

// Reads next before the delete, because the link lives inside the op. Use counts are not touched
// here, so loads need ReleaseLoadOps or Buffer_AsyncComplete for that part.
void FreeOps(AsyncBufferOp* op) {
    while (op != nullptr) {
        AsyncBufferOp* next = op->next;
        VN_FREE(op->fileName);
        VN_FREE(op->data);
        delete op;
        op = next;
    }
}

// Load ops hold a use count on their buffers: dropped ops give it back.
void ReleaseLoadOps(AsyncBufferOp* op) {
    // The counts go down first, while the ops still exist to name their buffers.
    for (AsyncBufferOp* o = op; o != nullptr; o = o->next) Buffer_DecrementUseCount(o->bufferIndex);
    FreeOps(op);
}

// Frees whatever is still queued, so a caller that wants to keep a list must detach it by setting
// the queue pointer to null first. Only loads go through ReleaseLoadOps, as saves never raise a
// use count.
void ClearQueues() {
    FreeOps(g_queuedSaves);
    ReleaseLoadOps(g_queuedLoads);
    g_queuedSaves = g_queuedLoads = nullptr;
}

int32_t OpCount(const AsyncBufferOp* op) {
    int32_t n = 0;
    for (; op != nullptr; op = op->next) ++n;
    return n;
}

bool IsAbsolute(const char* name) {
    const size_t n = std::strlen(name);
    // The length test keeps name[2] inside the text. "C:/a.dat" counts as absolute, but "C:a.dat"
    // does not and is joined to the group folder like any relative name.
    if (n > 2 && name[1] == ':' && (name[2] == '\\' || name[2] == '/')) return true;
    if (name[0] == '\\' || name[0] == '/') return true;
    return std::strncmp(name, "\\\\?\\", 4) == 0;
}

// Takes over ops: the request frees them in its destructor. The group name is copied, so the
// caller may free its own afterwards.
int32_t MakeRequest(bool save, AsyncBufferOp* ops, const char* groupName, bool inGroup, AsyncProcessFn process,
                    uint64_t location) {
    auto* r = new ASYNC_SAVE_LOAD_REQ_CONTEXT();
    r->id = Async_NewRequestId();
    r->process = process != nullptr ? process : Buffer_AsyncComplete;
    r->perFrame = Buffer_AsyncWorker;
    r->state = 1;
    r->ops = ops;
    // A null name and an empty one differ. Null becomes "default", so the files go under that
    // folder, while "" sets groupNameEmpty and the file names are used as they are.
    const char* name = groupName != nullptr ? groupName : "default";
    r->groupName = Mem_StrDup(name);
    r->save = save ? 1 : 0;
    // Starts as success; the worker only ever lowers it to 0, so one failed file marks the whole
    // request.
    r->success = 1;
    r->inGroup = inGroup ? 1 : 0;
    r->groupNameEmpty = name[0] == '\0' ? 1 : 0;
    r->location = location;
    Async_LinkRequest(r, false);
    return r->id;
}

AsyncBufferOp* NewOp(int32_t bufferIndex, const char* fileName, uint32_t size, uint32_t offset, uint64_t user) {
    auto* op = new AsyncBufferOp();
    op->bufferIndex = bufferIndex;
    op->fileName = Mem_StrDup(fileName != nullptr ? fileName : "");
    op->size = size;
    op->offset = offset;
    op->userValue = user;
    return op;
}

// A whole file: save area first, then the bundle; null when neither has it.
uint8_t* ReadEither(const char* path, int32_t* length) {
    if (LoadSave_SaveFileExists(path)) return LoadSave_ReadSaveFile(path, length);
    return LoadSave_ReadBundleFile(path, length);
}

}  // namespace buffer_async

using namespace buffer_async;

IBuffer* Buffer_FromIndex(int32_t index) {
    return g_BufferTableLookup != nullptr && index >= 0 ? g_BufferTableLookup(index) : nullptr;
}

void Buffer_DecrementUseCount(int32_t index) {
    if (index < 0) {
        g_DebugConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", index);
        return;
    }
    IBuffer* b = Buffer_FromIndex(index);
    if (b == nullptr) {
        g_DebugConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", index);
        return;
    }
    if (b->m_UseCount == 0) {
        g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
        return;
    }
    // Undoes the increment made by Buffer_LoadAsync. The test above stops the count at 0.
    --b->m_UseCount;
}

// Frees the ops without lowering use counts; for loads that is done earlier, in
// Buffer_AsyncComplete.
ASYNC_SAVE_LOAD_REQ_CONTEXT::~ASYNC_SAVE_LOAD_REQ_CONTEXT() {
    FreeOps(ops);
    VN_FREE(groupName);
}

bool Buffer_InAsyncGroup() { return g_groupName != nullptr; }

// Returns -1 both on failure and when the op was merely queued in an open group; in the second
// case the id comes from buffer_async_group_end.
int32_t Buffer_SaveAsync(int32_t bufferIndex, const char* fileName, int64_t offset, int64_t size,
                         AsyncProcessFn process, uint64_t userValue, uint64_t location, bool useGroup,
                         const char* groupName) {
    if (useGroup && g_queuedLoads != nullptr) {
        Error_Raise("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* b = Buffer_FromIndex(bufferIndex);
    if (b == nullptr) {
        Error_Raise("Illegal Buffer Index %d", bufferIndex);
        return -1;
    }
    const int64_t used = b->m_UsedSize;
    // Clips the range to the used bytes. With 50 used, offset 10 and size 100 become 10 and 40;
    // size -1 also gives 40; offset 80 becomes 50 with size 0, which still makes a request for an
    // empty file.
    if (offset < 0) offset = 0;
    if (offset > used) offset = used;
    if (size < 0 || offset + size > used) size = used - offset;
    AsyncBufferOp* op = NewOp(bufferIndex, fileName, uint32_t(size), uint32_t(offset), userValue);
    // The bytes are taken now: later writes to the buffer do not reach the file.
    if (size > 0) {
        op->data = static_cast<uint8_t*>(MemoryManager::Alloc(size_t(size), __FILE__, __LINE__, false));
        if (op->data == nullptr) {
            FreeOps(op);
            return -1;
        }
        std::memcpy(op->data, b->m_pData + offset, size_t(size));
    }
    if (useGroup) {
        op->next = g_queuedSaves;
        g_queuedSaves = op;
        // With a group open the op stays queued for group end. Otherwise it is unhooked before
        // ClearQueues, which would free it along with the rest.
        if (g_groupName != nullptr) return -1;
        g_queuedSaves = nullptr;
        ClearQueues();
    }
    return MakeRequest(true, op, groupName, false, process, location);
}

int32_t Buffer_LoadAsync(int32_t bufferIndex, const char* fileName, int64_t offset, int64_t size,
                         AsyncProcessFn process, uint64_t userValue, uint64_t location, bool useGroup,
                         const char* groupName) {
    if (useGroup && g_queuedSaves != nullptr) {
        Error_Raise("mixing async save and loads in the same group");
        return -1;
    }
    IBuffer* b = Buffer_FromIndex(bufferIndex);
    if (b == nullptr) {
        Error_Raise("Illegal Buffer Index %d", bufferIndex);
        return -1;
    }
    // Raised only after every check has passed, so the error returns above have nothing to undo.
    // From here the op carries one use count that must be given back exactly once.
    ++b->m_UseCount;
    // The size is not clipped as it is for a save, since the file length is not known yet. A size
    // of -1 is stored as 4294967295 and the worker's cast to int32_t makes it -1 again.
    AsyncBufferOp* op = NewOp(bufferIndex, fileName, uint32_t(size), uint32_t(offset), userValue);
    if (!useGroup) return MakeRequest(false, op, groupName, false, process, location);
    op->next = g_queuedLoads;
    g_queuedLoads = op;
    if (g_groupName != nullptr) return -1;
    // Detached before the call, because passing clearQueues as true would otherwise free the very
    // list being handed over.
    AsyncBufferOp* list = g_queuedLoads;
    g_queuedLoads = nullptr;
    return Buffer_StartAsyncRequest(false, list, groupName, false, process, location, true);
}

int32_t Buffer_StartAsyncRequest(bool save, AsyncBufferOp* ops, const char* groupName, bool inGroup,
                                 AsyncProcessFn process, uint64_t location, bool clearQueues) {
    if (clearQueues) ClearQueues();
    if (!save) {
        const int32_t n = OpCount(ops);
        // A single load may come from the bundle. With two or more, one name found there refuses
        // the whole group, even if the others are in the save area.
        if (n > 1) {
            for (AsyncBufferOp* o = ops; o != nullptr; o = o->next) {
                g_DebugConsole->Output("LOAD: checking file %s\n", o->fileName);
                if (LoadSave_BundleFileExists(o->fileName)) {
                    g_DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", n, 1);
                    Error_Raise("Do not mix buffer loads from bundle and savedata in one group.");
                    // The refused ops would otherwise keep their buffers in use for ever.
                    ReleaseLoadOps(ops);
                    return -1;
                }
            }
        }
        g_DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", n, 0);
    }
    return MakeRequest(save, ops, groupName, inGroup, process, location);
}

// Handles all of the request's files in one call, newest op first: files queued as a, b, c are
// processed c, b, a. A failure does not stop the loop, so the remaining files are still tried.
void Buffer_AsyncWorker(HTTP_REQ_CONTEXT* request) {
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
    // Keeps a further per-frame call from repeating the file work.
    if (r->state == kAsyncStateFinished) return;
    const char* group = r->groupName != nullptr ? r->groupName : "";
    if (r->save != 0) {
        char folder[kPathSize];
        // If the folder can't be resolved it is left empty, and relative names are then written
        // without a group folder.
        if (LoadSave_ResolveWritePath(folder, sizeof folder, group) != 0) folder[0] = '\0';
        for (AsyncBufferOp* op = r->ops; op != nullptr; op = op->next) {
            std::string path;
            if (IsAbsolute(op->fileName))
                path = op->fileName;
            else if (folder[0] != '\0' && r->groupNameEmpty == 0)
                path = std::string(folder) + "/" + op->fileName;
            else
                path = op->fileName;
            // An op of size 0 has no data, so this byte gives the write a non-null pointer with a
            // length of 0.
            static const uint8_t kNothing = 0;
            if (!LoadSave_WriteSaveFile(path.c_str(), op->data != nullptr ? op->data : &kNothing,
                                        int32_t(op->size)))
                r->success = 0;
        }
    } else {
        for (AsyncBufferOp* op = r->ops; op != nullptr; op = op->next) {
            if (op->skip != 0) continue;
            std::string path;
            if (IsAbsolute(op->fileName))
                path = op->fileName;
            else if (group[0] != '\0')
                path = std::string(group) + "/" + op->fileName;
            else
                path = op->fileName;
            int32_t length = 0;
            // Tries the group path first and then the bare file name, each in the save area before
            // the bundle. For group "default" and "a.dat" the order is default/a.dat in both
            // places, then a.dat in both.
            uint8_t* bytes = ReadEither(path.c_str(), &length);
            if (bytes == nullptr) bytes = ReadEither(op->fileName, &length);
            if (bytes == nullptr) {
                r->success = 0;
                continue;
            }
            // The buffer is looked up again by index rather than kept as a pointer since the call.
            // If it is gone the bytes are just freed, and success stays as it was.
            if (IBuffer* b = Buffer_FromIndex(op->bufferIndex)) {
                IBuffer::CopyMemoryToBuffer(b, bytes, length, 0, int32_t(op->size), op->offset, true, false, false);
            }
            MemoryManager::Free(bytes);
        }
    }
    // Set even when files failed; the result travels in success, not in state.
    r->state = kAsyncStateFinished;
}

// The use counts are lowered here, after the worker has filled the buffers. A caller that passes
// its own process function replaces this one, and with it that release.
int32_t Buffer_AsyncComplete(HTTP_REQ_CONTEXT* request, void*, int32_t* asyncMapIndex) {
    auto* r = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(request);
    if (r->save == 0) {
        for (AsyncBufferOp* op = r->ops; op != nullptr; op = op->next) Buffer_DecrementUseCount(op->bufferIndex);
    }
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", r->id);
    DsMap_AddReal(map, "status", r->success);
    DsMap_AddReal(map, "error", 0);
    *asyncMapIndex = map;
    return kSubTypeSaveLoad;
}

// Touches only the open group and its queue; requests already linked keep their ops.
void Buffer_AsyncReset() {
    ClearQueues();
    VN_FREE(g_groupName);
    g_groupName = nullptr;
}

// --- builtins ------------------------------------------------------------------

namespace buffer_async {

int32_t AsyncBufferIndexArg(int32_t argc, RValue* args, int32_t i) {
    const int64_t v = Arg_GetRefValue(argc, args, i, kRefTypeBuffer, false);
    // Keeps the low 32 bits, the half in which SetBufferRef stores the index. Any negative value
    // becomes -1, which Buffer_FromIndex answers with null.
    return v < 0 ? -1 : int32_t(v & 0xFFFFFFFF);
}

// No group name is passed: outside a group the request falls back to "default", and inside one the
// name is supplied at group end.
void F_BufferSaveAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t b = AsyncBufferIndexArg(argc, args, 0);
    RValue_SetReal(&result, Buffer_SaveAsync(b, Arg_GetString(argc, args, 1), Arg_GetInt64(argc, args, 2),
                                             Arg_GetInt64(argc, args, 3), nullptr, 0, 0, true, nullptr));
}

void F_BufferLoadAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t b = AsyncBufferIndexArg(argc, args, 0);
    RValue_SetReal(&result, Buffer_LoadAsync(b, Arg_GetString(argc, args, 1), Arg_GetInt64(argc, args, 2),
                                             Arg_GetInt64(argc, args, 3), nullptr, 0, 0, true, nullptr));
}

void F_BufferAsyncGroupBegin(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (g_groupName != nullptr) {
        Error_Raise("only one buffer group at a time");
        return;
    }
    const char* name = Arg_GetString(argc, args, 0);
    // The name becomes a single path segment in the worker, so separators are refused. An empty
    // name passes and still opens a group, since only a null g_groupName means closed.
    if (std::strpbrk(name, " \t\r\n\\/") != nullptr) {
        Error_Raise("Group name should not contain whitespace or slash characters.");
        return;
    }
    g_groupName = Mem_StrDup(name);
}

void F_BufferAsyncGroupEnd(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // Set first so that each error return below already answers -1.
    RValue_SetReal(&result, -1);
    if (g_groupName == nullptr) {
        Error_Raise("no matching buffer_group_begin");
        return;
    }
    int32_t id = -1;
    // Testing the loads first loses no saves, as the two queues are never filled together.
    if (g_queuedLoads != nullptr) {
        AsyncBufferOp* list = g_queuedLoads;
        g_queuedLoads = nullptr;
        id = Buffer_StartAsyncRequest(false, list, g_groupName, true, nullptr, 0, true);
    } else if (g_queuedSaves != nullptr) {
        AsyncBufferOp* list = g_queuedSaves;
        g_queuedSaves = nullptr;
        ClearQueues();
        id = MakeRequest(true, list, g_groupName, true, nullptr, 0);
    } else {
        Error_Raise("no content in group to save");
        return;
    }
    g_accountIndex = -1;
    // The request has its own copy of the name by now. The group closes even when the load list
    // was refused and id is -1.
    VN_FREE(g_groupName);
    g_groupName = nullptr;
    RValue_SetReal(&result, id);
}

// Text options and "showdialog" answer 1; the other options, known or not, answer 0. No open group
// is required, and group end resets only g_accountIndex, so the other settings last.
void F_BufferAsyncGroupOption(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    static const char* const kTexts[] = {"subtitle",        "slottitle",    "ps4_titleid", "ps4_fingerprint",
                                         "ps5_titleid",     "ps5_fingerprint"};
    static const char* const kInts[] = {"savepadindex", "saveslotsize",       "vita_outofspace_msg",
                                        "accountindex", "ps_create_backup",   "ps5_nospace_dialog",
                                        "ps5_retrysavewhennospace"};
    const char* option = Arg_GetString(argc, args, 0);
    RValue_SetReal(&result, 0);
    for (int i = 0; i < 6; ++i) {
        if (std::strcmp(option, kTexts[i]) != 0) continue;
        g_optionText[i] = Arg_GetString(argc, args, 1);
        RValue_SetReal(&result, 1);
        return;
    }
    if (std::strcmp(option, "showdialog") == 0) {
        g_optionShowDialog = Arg_GetBool(argc, args, 1);
        RValue_SetReal(&result, 1);
        return;
    }
    if (std::strcmp(option, "temprloc") == 0) {
        LoadSave_WhitelistAdd(kWhitelistWrite, Arg_GetString(argc, args, 1), true);
        return;
    }
    for (int i = 0; i < 7; ++i) {
        if (std::strcmp(option, kInts[i]) != 0) continue;
        const int64_t v = Arg_GetInt64(argc, args, 1);
        if (i == 3) g_accountIndex = v;
        // The position in kInts matters: entry 3 is also copied to g_accountIndex, and entries 5
        // and 6 are stored as flags. A value of 7 is kept as 7 for "saveslotsize" but becomes 1
        // for "ps5_nospace_dialog".
        g_optionInt[i] = i >= 5 ? (v != 0) : v;
        return;
    }
    g_DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option);
}

}  // namespace buffer_async

void Builtins_RegisterBufferAsync() {
    // The handlers read their arguments by position, so the counts must cover the highest index
    // used: 4 here for arguments 0 to 3.
    Function_Add("buffer_save_async", F_BufferSaveAsync, 4, 1);
    Function_Add("buffer_load_async", F_BufferLoadAsync, 4, 1);
    Function_Add("buffer_async_group_begin", F_BufferAsyncGroupBegin, 1, 1);
    Function_Add("buffer_async_group_end", F_BufferAsyncGroupEnd, 0, 1);
    Function_Add("buffer_async_group_option", F_BufferAsyncGroupOption, 2, 1);
}
