#include "runner/Script/Script.h"

#include <cstdio>
#include <cstring>

#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Script/VM.h"
#include "runner/Runner/GameImage.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/ScriptTable.h"

int32_t Script_Main_number = 0;
CScript** Script_Main_items = nullptr;
char** Script_Main_names = nullptr;

namespace {

constexpr const char kScriptPrefix[] = "vnl_Script_";
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;

int32_t g_NameCount = 0;
// Name -> script index. The keys are the copies in Script_Main_names.
StringHashMap* g_NameMap = nullptr;

// The GLOB list handed over by the loader, and the code objects made for it.
const uint32_t* g_GlobalCodeIndices = nullptr;
int32_t g_GlobalCodeIndexCount = 0;
CCode** g_GlobalCode = nullptr;
int32_t g_GlobalCodeCount = 0;

// Lookup caches; misses are kept as null entries. Emptied with the table,
// whose scripts they point at.
PointerHashMap* g_FunctionCache = nullptr;
IntHashMap* g_CodeIndexCache = nullptr;

void ForgetCaches() {
    delete g_FunctionCache;
    g_FunctionCache = nullptr;
    delete g_CodeIndexCache;
    g_CodeIndexCache = nullptr;
}

// Destroys the scripts and the names; the table is empty afterwards.
void ClearTable() {
    ScriptTable_Changed();
    for (int32_t i = 0; i < Script_Main_number; ++i) delete Script_Main_items[i];
    VN_FREE(Script_Main_items);
    Script_Main_items = nullptr;
    Script_Main_number = 0;
    for (int32_t i = 0; i < g_NameCount; ++i) VN_FREE(Script_Main_names[i]);
    VN_FREE(Script_Main_names);
    Script_Main_names = nullptr;
    g_NameCount = 0;
    delete g_NameMap;
    g_NameMap = nullptr;
    ForgetCaches();
}

void FreeGlobalCode() {
    for (int32_t i = 0; i < g_GlobalCodeCount; ++i) delete g_GlobalCode[i];
    VN_FREE(g_GlobalCode);
    g_GlobalCode = nullptr;
    g_GlobalCodeCount = 0;
}

// Replaces the pending runtime error text.
void SetPendingError(const char* text) {
    RValue value;
    RValue_InitString(&value, text);
    RefCountedString* previous = g_LastError;
    g_LastError = value.pRefString;
    if (previous != nullptr) RefCountedString_Release(previous);
}

// A plain index from a plain or a function index.
int32_t PlainIndex(int32_t index) { return index >= kFunctionIndexScriptBase ? index - kFunctionIndexScriptBase : index; }

// RValue_CopyInit reading the source as its two 8-byte words. Arguments are
// mostly values their caller has just written word by word (an operator's
// result); reading their 4-byte kind field out of the tag word's store is
// not forwarded on every processor and waits for the store to retire.
inline void CopyArgument(RValue* dst, const RValue* src) {
    uint64_t payload, tag;
    RValue_LoadWords(src, &payload, &tag);
    const uint32_t kind = static_cast<uint32_t>(tag >> 32);
    if (RValue_KindIsCounted(kind)) {
        RValue_CopyInit(dst, src);
        return;
    }
    RValue_StoreWords(dst, payload, tag);
    if ((kind & kRValueKindMask) == VALUE_ACCESSOR && payload != 0) {
        GC_WriteBarrier(RValue_BarrierContainer(), reinterpret_cast<QXObjectBase*>(payload));
    }
}

// The arguments of one Script_Call: counted copies, on the stack for the
// usual few, else in a block, with pointers to them for compiled scripts.
// The call owns its arguments, so writing argument0 or argument[i] changes
// that call only and never releases a value the caller holds (a builtin's
// arguments are borrowed, an array's items are the array's).
class ScriptCallArguments {
public:
    ScriptCallArguments(int32_t argc, const RValue* args) {
        if (argc > kStackArguments) {
            m_block = static_cast<uint8_t*>(VN_ALLOC((sizeof(RValue) + sizeof(RValue*)) * size_t(argc), false));
            if (m_block == nullptr) return;
            m_values = reinterpret_cast<RValue*>(m_block);
            m_pointers = reinterpret_cast<RValue**>(m_block + sizeof(RValue) * size_t(argc));
        }
        for (; m_count < argc; ++m_count) {
            CopyArgument(&m_values[m_count], &args[m_count]);
            m_pointers[m_count] = &m_values[m_count];
        }
    }
    ~ScriptCallArguments() {
        for (int32_t i = 0; i < m_count; ++i) RValue_Destroy(&m_values[i]);
        VN_FREE(m_block);
    }
    ScriptCallArguments(const ScriptCallArguments&) = delete;
    ScriptCallArguments& operator=(const ScriptCallArguments&) = delete;

    int32_t Count() const { return m_count; }
    RValue* Values() { return m_count > 0 ? m_values : nullptr; }
    RValue** Pointers() { return m_count > 0 ? m_pointers : nullptr; }

private:
    static constexpr int32_t kStackArguments = 16;
    RValue m_onStack[kStackArguments];
    RValue* m_onStackPointers[kStackArguments];
    RValue* m_values = m_onStack;
    RValue** m_pointers = m_onStackPointers;
    uint8_t* m_block = nullptr;
    int32_t m_count = 0;
};

}  // namespace

// --- CScript --------------------------------------------------------------------

CScript::CScript() : code(nullptr), compiledRow(nullptr), staticStruct(nullptr), name(String_Empty()), codeIndex(0) {}

CScript::~CScript() { delete code; }

void CScript::Load(const char* scriptName, uint32_t codeWord) {
    name = scriptName;
    codeIndex = codeWord;
    delete code;
    code = nullptr;
}

bool CScript::Link() {
    if (!g_CodeNativeMode) {
        if (!Wad_CodeChunkSeen()) {
            SetPendingError("the game file has no code");
            return false;
        }
        delete code;
        code = new CCode(int32_t(codeIndex), 0);
        return true;
    }
    const QXCScriptRow* row = QXC_ScriptRow(int32_t(codeIndex & ~kCodeIndexConstructorBit));
    // A code index past the rows links nothing: the row table would be read
    // out of bounds.
    if (row == nullptr) {
        SetPendingError("no compiled function for its code index");
        return false;
    }
    // A row with the event signature must never be called as a script.
    if (!QXC_IsScriptFunctionName(row->name)) {
        SetPendingError("its compiled function is not a script function");
        return false;
    }
    compiledRow = row;
    return true;
}

// --- the table ------------------------------------------------------------------

void Script_Init() {
    if (Script_Main_items != nullptr) {
        g_DebugConsole->Output("Script_Init called with Script_Main_number %d\n", Script_Main_number);
    }
    ClearTable();
}

bool Script_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* image, size_t imageSize) {
    ClearTable();
    // A damaged chunk loads nothing and answers false, rather than reading
    // outside the chunk or the image.
    if (chunk == nullptr || chunkSize < 4) return false;
    const GameImageView view{const_cast<uint8_t*>(image), image != nullptr ? imageSize : 0};
    uint32_t count;
    std::memcpy(&count, chunk, sizeof count);
    if (count > INT32_MAX || uint64_t(count) * 4 > chunkSize - 4) return false;

    // Every record is checked before anything is stored, so a damaged chunk
    // leaves the table empty.
    struct Entry {
        const char* name;
        uint32_t code;
    };
    Entry* entries = static_cast<Entry*>(VN_ALLOC(sizeof(Entry) * (count > 0 ? count : 1), true));
    if (entries == nullptr) return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset;
        std::memcpy(&offset, chunk + 4 + 4 * uint64_t(i), sizeof offset);
        if (offset == 0) continue;
        if (!view.Has(offset, 8)) {
            VN_FREE(entries);
            return false;
        }
        entries[i].name = view.Text(view.U32(offset));
        entries[i].code = view.U32(offset + 4);
        if (entries[i].name == nullptr) {
            VN_FREE(entries);
            return false;
        }
    }

    Script_Main_items = static_cast<CScript**>(VN_ALLOC(sizeof(CScript*) * (count > 0 ? count : 1), true));
    Script_Main_names = static_cast<char**>(VN_ALLOC(sizeof(char*) * (count > 0 ? count : 1), true));
    if (Script_Main_items == nullptr || Script_Main_names == nullptr) {
        VN_FREE(entries);
        ClearTable();
        return false;
    }
    Script_Main_number = int32_t(count);
    g_NameMap = new StringHashMap(count > 8 ? int32_t(count) : 8);
    for (int32_t i = 0; i < Script_Main_number; ++i) {
        CScript* script = nullptr;
        if (entries[i].name != nullptr) {
            script = new CScript();
            script->Load(entries[i].name, entries[i].code);
        }
        Script_Main_items[i] = script;
        if (g_NameCount != i) Error_Raise("Script_Main_names mismatch");
        char* copy = String_Duplicate(script != nullptr ? script->name : "Missing Func");
        Script_Main_names[g_NameCount++] = copy;
        if (script != nullptr) g_NameMap->Insert(copy, i);
    }
    VN_FREE(entries);
    ScriptTable_Changed();
    // Numbers naming a script are callable from now on.
    g_ScriptCallScriptExists = Script_Exists;
    return true;
}

void Script_SetGlobalCodeList(const uint32_t* codeIndices, int32_t count) {
    g_GlobalCodeIndices = codeIndices;
    g_GlobalCodeIndexCount = codeIndices != nullptr && count > 0 ? count : 0;
}

bool Script_Prepare() {
    // The function prototype of function objects, made once per run and
    // kept in the keep-alive container.
    JS_CreateFunctionPrototype();

    for (int32_t i = 0; i < Script_Main_number; ++i) {
        CScript* script = Script_Main_items[i];
        if (script == nullptr || script->Link()) continue;
        Error_Raise("COMPILATION ERROR in Script: %s\n%s", script->name, RefCountedString_Text(g_LastError));
        return false;
    }
    // Lookups made before linking found no compiled rows.
    ForgetCaches();

    FreeGlobalCode();
    if (g_GlobalCodeIndexCount == 0) return true;
    g_GlobalCode = static_cast<CCode**>(VN_ALLOC(sizeof(CCode*) * size_t(g_GlobalCodeIndexCount), true));
    if (g_GlobalCode == nullptr) return false;
    // The global object runs the global code as self and other.
    CInstance* global = ScriptCall_Instance(g_GlobalObject);
    for (int32_t i = 0; i < g_GlobalCodeIndexCount; ++i) {
        if (g_NewRoomRequest == kNewRoomRequestGameEnd) break;
        CCode* code = new CCode(int32_t(g_GlobalCodeIndices[i]), 0);
        g_GlobalCode[g_GlobalCodeCount++] = code;
        RValue result;
        RValue_InitUnset(&result);
        Code_Execute(global, global, code, &result, false);
        RValue_FreeIfCounted(&result);
    }
    return true;
}

void Script_Free() {
    g_DebugConsole->Output("Script_Free called with %d and global %d\n", Script_Main_number, g_GlobalCodeCount);
    ClearTable();
    FreeGlobalCode();
    g_GlobalCodeIndices = nullptr;
    g_GlobalCodeIndexCount = 0;
}

int32_t Script_Number() { return Script_Main_number; }

int32_t Script_GlobalCodeCount() { return g_GlobalCodeCount; }

CScript* Script_Data(int32_t index) {
    return index >= 0 && index < Script_Main_number ? Script_Main_items[index] : nullptr;
}

bool Script_Exists(int32_t index) { return Script_Data(PlainIndex(index)) != nullptr; }

const char* Script_GetName(int32_t index) {
    const CScript* script = Script_Data(PlainIndex(index));
    if (script == nullptr || script->name == nullptr) return "<undefined>";
    if (std::strncmp(script->name, kScriptPrefix, kScriptPrefixLength) == 0) return script->name + kScriptPrefixLength;
    return script->name;
}

int32_t Script_Find(const char* name) {
    if (name == nullptr || g_NameMap == nullptr) return -1;
    const int32_t* index = g_NameMap->Find(name);
    return index != nullptr ? *index : -1;
}

int32_t Script_FindByName(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = g_NameCount - 1; i >= 0; --i) {
        if (Script_Main_items[i] == nullptr) continue;
        const char* entry = Script_Main_names[i];
        const bool prefixed = std::strncmp(entry, kScriptPrefix, kScriptPrefixLength) == 0 &&
                              std::strcmp(entry + kScriptPrefixLength, name) == 0;
        if (prefixed || std::strcmp(entry, name) == 0) {
            return kFunctionIndexScriptBase + i;
        }
    }
    return -1;
}

CScript* Script_FindFromFunction(CompiledScriptFn function) {
    if (g_FunctionCache == nullptr) g_FunctionCache = new PointerHashMap(8);
    void* key = reinterpret_cast<void*>(function);
    if (void** cached = g_FunctionCache->Find(key)) return static_cast<CScript*>(*cached);
    CScript* found = nullptr;
    for (int32_t i = 0; i < Script_Main_number && found == nullptr; ++i) {
        CScript* script = Script_Main_items[i];
        if (script != nullptr && script->compiledRow != nullptr && script->compiledRow->script == function) {
            found = script;
        }
    }
    g_FunctionCache->Insert(key, found);
    return found;
}

CScript* Script_FindFromCodeIndex(int32_t codeIndex) {
    if (g_CodeIndexCache == nullptr) g_CodeIndexCache = new IntHashMap(8);
    if (int64_t* cached = g_CodeIndexCache->Find(codeIndex)) return reinterpret_cast<CScript*>(*cached);
    CScript* found = nullptr;
    for (int32_t i = 0; i < Script_Main_number && found == nullptr; ++i) {
        CScript* script = Script_Main_items[i];
        if (script != nullptr && script->code != nullptr && script->code->codeIndex == codeIndex) found = script;
    }
    g_CodeIndexCache->Insert(codeIndex, reinterpret_cast<int64_t>(found));
    return found;
}

void Script_ListIds(cArray<int32_t>* list) {
    for (int32_t i = 0; i < Script_Main_number; ++i) list->Add(kFunctionIndexScriptBase + i);
}

// --- calls by function index ---------------------------------------------------

namespace {

// Script_Call of a compiled script with at most kQuickArguments arguments.
// Its frame stays small: deep recursion through Script_Call would otherwise
// walk the stack through more than the first-level data cache holds (the
// general path keeps room for 16 arguments and an error text), and every call
// would then miss on its own frame.
constexpr int32_t kQuickArguments = 4;

bool CallCompiledQuick(CompiledScriptFn function, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                       const RValue* args) {
    struct Call {
        RValue* savedArguments = g_CurrentArguments;
        int32_t savedCount = g_CurrentArgumentCount;
        int32_t count = 0;
        RValue discarded{{0.0}, 0, VALUE_UNSET};
        RValue values[kQuickArguments];
        RValue* pointers[kQuickArguments];
        // The order of the general path: the discarded result, the
        // arguments, then the caller's current arguments again.
        ~Call() {
            RValue_FreeIfCounted(&discarded);
            for (int32_t i = 0; i < count; ++i) RValue_Destroy(&values[i]);
            g_CurrentArguments = savedArguments;
            g_CurrentArgumentCount = savedCount;
        }
    } call;
    for (; call.count < argc; ++call.count) {
        CopyArgument(&call.values[call.count], &args[call.count]);
        call.pointers[call.count] = &call.values[call.count];
    }
    g_CurrentArguments = argc > 0 ? call.values : nullptr;
    g_CurrentArgumentCount = argc;
    if (result == nullptr) result = &call.discarded;
    function(self, other, *result, argc, argc > 0 ? call.pointers : nullptr);
    return true;
}

// The general path's error report, out of line to keep its text buffer out
// of Script_Call's frame.
[[gnu::noinline]] void ReportInterpretedScriptError(const CScript* script) {
    char text[1024];
    std::snprintf(text, sizeof text, "In script %s:\n%s", script->name != nullptr ? script->name : "<undefined>",
                  RefCountedString_Text(g_LastError));
    SetPendingError(text);
}

[[gnu::noinline]] bool Script_CallGeneral(int32_t index, CInstance* self, CInstance* other, int32_t argc,
                                          RValue* result, RValue* args) {
    ScopedRestore<RValue*> savedArguments(&g_CurrentArguments);
    ScopedRestore<int32_t> savedCount(&g_CurrentArgumentCount);
    if (args == nullptr || argc < 0) argc = 0;
    ScriptCallArguments arguments(argc, args);
    g_CurrentArguments = arguments.Values();
    g_CurrentArgumentCount = arguments.Count();
    if (arguments.Count() != argc) return false;  // the block could not be had (reported)
    // Callers that want no result still give the callee somewhere to put it.
    RValue discarded;
    RValue_InitUnset(&discarded);
    struct DiscardGuard {
        RValue* value;
        ~DiscardGuard() { RValue_FreeIfCounted(value); }
    } discardGuard{&discarded};
    if (result == nullptr) result = &discarded;

    if (index >= kFunctionIndexScriptBase) {
        CScript* script = Script_Data(index - kFunctionIndexScriptBase);
        if (script == nullptr) return false;
        if (script->code != nullptr) {
            // An interpreted script: an empty buffer runs nothing.
            if (script->code->bytecode == nullptr || script->code->bytecode->size == 0) return true;
            if (!Code_ExecuteTrapped(self, other, script->code, result, self != nullptr)) {
                ReportInterpretedScriptError(script);
                return false;
            }
            return true;
        }
        if (script->compiledRow == nullptr || script->compiledRow->script == nullptr) return false;
        script->compiledRow->script(self, other, *result, arguments.Count(), arguments.Pointers());
        return true;
    }

    if (index >= 0 && index < g_BuiltinFunctionCount) {
        BuiltinFunctionEntry* row = &g_BuiltinFunctions[index];
        ScopedRestore<BuiltinFunctionEntry*> savedBuiltin(&g_CurrentBuiltin);
        ScopedRestore<CallStackFrame*> savedTop(g_ppCallStackHead);
        g_CurrentBuiltin = row;
        CallStackFrame frame;
        CallStack_Push(&frame, row->name, -1);
        row->function(*result, self, other, arguments.Count(), arguments.Values());
        return true;
    }
    return false;
}

}  // namespace

bool Script_Call(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args) {
    if (args == nullptr || argc < 0) argc = 0;
    if (index >= kFunctionIndexScriptBase && argc <= kQuickArguments) {
        const CScript* script = Script_Data(index - kFunctionIndexScriptBase);
        if (script == nullptr) return false;
        if (script->code == nullptr) {
            if (script->compiledRow == nullptr || script->compiledRow->script == nullptr) return false;
            return CallCompiledQuick(script->compiledRow->script, self, other, argc, result, args);
        }
    }
    return Script_CallGeneral(index, self, other, argc, result, args);
}

bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    const RefCountedArray* arguments) {
    RValue* values = arguments != nullptr ? arguments->items : nullptr;
    // Never more arguments than the record holds.
    const int32_t available = arguments != nullptr ? arguments->length : 0;
    if (argc > available) argc = available;
    if (argc < 0) argc = 0;
    return Script_Call(index, self, other, argc, result, values);
}
