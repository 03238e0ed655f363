/*
 * Creates code objects, files them in a growing table under integer indices, and runs them.
 * Code_Add constructs a CCode, which ties itself to a compiled row or to bytecode and pushes
 * itself on a global list; Code_Get turns the index back into the object. Both public runners go
 * through Code_Run and differ only in how they answer a failure. A destroyed object takes itself
 * out of the list and the table, so an index may come to yield null but is never given to another
 * object.
 */
#include "runner/Script/Code.h"

#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Script/VM.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/Link.h"
#include "runner/Runner/GameImage.h"
#include "runner/Code/Console.h"

bool g_CodeRunScripts = true;

CCode* g_CodeObjectList = nullptr;
int32_t g_CodeObjectCount = 0;

namespace {

CCode** g_CodeTable = nullptr;
int32_t g_CodeTableCount = 0;
int32_t g_CodeTableCapacity = 0;

// The number of code entries of the game: its compiled functions in native
// mode, the code chunk's entries in bytecode mode.
int32_t CodeEntryCount() { return g_CodeNativeMode ? QXC_ScriptRowCount() : Wad_CodeCount(); }

// With 10 code entries the capacity goes 0, 10, 15, 23. The product is taken in 64 bits so that
// tripling cannot overflow. With no code entries the first rule gives 0, which the check below
// lifts to 1.
bool GrowTable() {
    int32_t capacity = g_CodeTableCapacity == 0 ? CodeEntryCount()
                                                : int32_t((int64_t(g_CodeTableCapacity) * 3 + 1) / 2);
    // Neither rule may leave a full table full.
    if (capacity <= g_CodeTableCapacity) capacity = g_CodeTableCapacity + 1;
    // Kept in a separate pointer so that a failed growth leaves the table pointer and its capacity
    // unchanged.
    void* grown = MemoryManager::ReAllocArray(g_CodeTable, size_t(capacity), sizeof(CCode*), __FILE__, __LINE__);
    if (grown == nullptr) return false;
    g_CodeTable = static_cast<CCode**>(grown);
    g_CodeTableCapacity = capacity;
    return true;
}

// The name of the code running now. Read by the crash report from a signal
// handler: a plain pointer.
const char* volatile g_runningName = nullptr;

// Runs the code; false when it failed (only interpreted code can fail: a
// compiled function reports its errors by throwing).

bool Code_Run(CInstance* self, CInstance* other, CCode* code, RValue* result, bool withFlag) {
    (void)withFlag;  // only the interpreter reads it
    if (!g_CodeRunScripts) return true;
    g_ErrorNotedWhileSuppressed = 0;
    if (code == nullptr) return true;

    if (code->kind == kCodeKindConstant) {
        if (result != nullptr) RValue_Assign(result, &code->constantValue);
        return true;
    }
    // A kind that neither runs nor holds a constant counts as success and leaves result untouched.
    if (code->kind != kCodeKindRun && code->kind != kCodeKindRun + 1) return true;

    if (const QXCScriptRow* row = code->compiledRow) {
        // Saves the outer name before it is overwritten and puts it back on every exit, including
        // a throw from the compiled function, so nested runs unwind to the right name.
        struct Running {
            const char* saved = g_runningName;
            ~Running() { g_runningName = saved; }
        } running;
        g_runningName = code->name != nullptr ? code->name : row->name;
        // Here modeWord tells a script from an event. In bytecode mode the same field holds the
        // start offset, but compiledRow is then null and this branch is not reached.
        if (code->modeWord != 0) {
            if (row->script == nullptr) return true;
            // The script writes through a reference, so a null result needs a throwaway value,
            // released after the call.
            RValue local;
            RValue_InitUnset(&local);
            RValue& into = result != nullptr ? *result : local;
            row->script(self, other, into, 0, nullptr);
            RValue_FreeIfCounted(&local);
        } else if (row->event != nullptr) {
            row->event(self, other);
        }
    } else if (code->bytecode != nullptr) {
        struct Running {
            const char* saved = g_runningName;
            ~Running() { g_runningName = saved; }
        } running;
        g_runningName = code->name;
        return VM_Exec(code, self, other, result, nullptr, 0, nullptr);
    }
    return true;
}

}  // namespace

const char* Code_RunningName() { return g_runningName; }

// Index 0x80000005 gives codeIndex 5 with bit 31 set in flags. Since -1 has every bit set, it must
// be tested before the mask, or it would pass for a constructor.
CCode::CCode(int32_t index, int32_t codeKind)
    : next(g_CodeObjectList),
      kind(uint32_t(codeKind) + 1),
      sourceText(String_Empty()),
      sourceText2(String_Empty()),
      bytecode(nullptr),
      debugBuffer(nullptr),
      name(nullptr),
      // -1 is no index (code made at run time), not a constructor.
      codeIndex(index == -1 ? -1 : int32_t(uint32_t(index) & ~kCodeIndexConstructorBit)),
      compiledRow(nullptr),
      modeWord(0),
      localsCount(0),
      argumentsCount(0),
      flags(index != -1 && (uint32_t(index) & kCodeIndexConstructorBit) != 0 ? kCodeIndexConstructorBit : 0),
      startOffset(0),
      staticStruct(nullptr) {
    RValue_InitUnset(&constantValue);
    if (g_CodeNativeMode) {
        compiledRow = QXC_ScriptRow(codeIndex);
        if (compiledRow != nullptr) {
            name = compiledRow->name;
            modeWord = QXC_IsScriptFunctionName(compiledRow->name) ? 1 : 0;
        }
    } else if (WadCodeEntry entry{}; codeIndex >= 0 && Wad_CodeEntry(codeIndex, &entry)) {
        name = entry.name;
        localsCount = entry.locals;
        // One word packs two values: the low 13 bits are the argument count, the rest are flags.
        // 0x4003 gives 3 arguments and flag value 2. The |= keeps the constructor bit set above.
        argumentsCount = int32_t(entry.arguments & 0x1FFFu);
        flags |= entry.arguments >> 13;
        startOffset = entry.startOffset;
        modeWord = uint32_t(entry.startOffset);
        bytecode = new VMBuffer(entry.code, entry.length, entry.locals, int32_t(entry.arguments), false);
        // Checked once at load: a malformed buffer is named now, and running
        // it is an interpreter error.
        const uint8_t* pairs = nullptr;
        int32_t pairBytes = 0;
        const char* source = nullptr;
        if (DebugInfo_CodeRecord(codeIndex, &pairs, &pairBytes, &source)) {
            debugBuffer = new VMBuffer(pairs, pairBytes, 0, 0, false);
            if (source != nullptr) sourceText = sourceText2 = source;
        }
        // A malformed buffer is only reported: the object keeps it and is still put on the list.
        if (!bytecode->PrepareHandlers())
            g_DebugConsole->Output("Malformed bytecode in %s at offset %d\n", name != nullptr ? name : "<code>",
                                   bytecode->malformedOffset);
    }
    g_CodeObjectList = this;
    ++g_CodeObjectCount;
}

CCode::~CCode() {
    // Walking the links rather than the nodes lets the head be removed like any other element.
    for (CCode** link = &g_CodeObjectList; *link != nullptr; link = &(*link)->next) {
        if (*link == this) {
            *link = next;
            --g_CodeObjectCount;
            break;
        }
    }
    // Slots are emptied, not closed up, so the indices of other entries stay valid.
    for (int32_t i = 0; i < g_CodeTableCount; ++i) {
        if (g_CodeTable[i] == this) g_CodeTable[i] = nullptr;
    }
    RValue_FreeIfCounted(&constantValue);
    delete bytecode;
    delete debugBuffer;
}

int32_t Code_Add(int32_t codeIndex, int32_t kind) {
    // Room is made before the object is constructed, so a failed growth returns -1 with nothing to
    // undo.
    if (g_CodeTableCount >= g_CodeTableCapacity && !GrowTable()) return -1;
    CCode* code = nullptr;
    // Without a code chunk and outside native mode the entry stays empty.
    if ((g_CodeNativeMode || Wad_CodeChunkSeen()) && codeIndex != -1) code = new CCode(codeIndex, kind);
    // A null entry is stored too and uses up an index, so each successful call advances the count
    // by one.
    g_CodeTable[g_CodeTableCount] = code;
    return g_CodeTableCount++;
}

CCode* Code_Get(int32_t index) { return index >= 0 && index < g_CodeTableCount ? g_CodeTable[index] : nullptr; }

int32_t Code_Count() { return g_CodeTableCount; }

bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, bool withFlag) {
    if (Code_Run(self, other, code, result, withFlag)) return true;
    // The message is passed as an argument, not as the format, so a percent sign in it is printed
    // as it stands.
    Error_Raise("%s", RefCountedString_Text(g_LastError));
    g_ErrorNotedWhileSuppressed = 0;
    return false;
}

// Only a false from Code_Run becomes "ERROR"; an exception thrown by a compiled function passes
// through.
bool Code_ExecuteTrapped(CInstance* self, CInstance* other, CCode* code, RValue* result, bool withFlag) {
    if (Code_Run(self, other, code, result, withFlag)) return true;
    if (result != nullptr) RValue_SetString(result, "ERROR");
    return false;
}
