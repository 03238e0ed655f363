#include "runner/Script/Link.h"

#include <cstdlib>

#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Runner/GameImage.h"
#include "runner/Script/Script.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/VariableNames.h"
#include "tools/datafile/DataFileRules.h"

namespace {

QXCDescriptor* g_Descriptor = nullptr;

// A descriptor count as a table size: counts that do not fit a signed 32-bit
// number count as absent.
int32_t PositiveCount(uint32_t count) { return count > 0 && count <= INT32_MAX ? int32_t(count) : 0; }

// --- occurrence chains ---------------------------------------------------------

// Sign-extends the low bits of word.
int32_t LowSigned(uint32_t word, int bits) {
    return int32_t(word << (32 - bits)) >> (32 - bits);
}

// The next place of a chain. False when it leaves the image or, with places
// still to come, does not move (a chain that would patch one place forever).
bool Advance(uint64_t* place, int32_t distance, bool more, const GameImageView& image) {
    if (!more) return true;
    if (distance == 0) return false;
    const int64_t next = int64_t(*place) + distance;
    if (next < 0 || uint64_t(next) >= image.size) return false;
    *place = uint64_t(next);
    return true;
}

// A chain cannot have more places than the image has words.
bool PlausibleCount(uint32_t count, const GameImageView& image) { return count <= image.size / 4; }

// Patches slot into the operand word (place + 4) of every occurrence: the
// word's top 5 bits stay, the slot goes into the low 27; the distance to the
// next place is the low 28 bits (format 15 and later) or 29 bits (before).
bool PatchVariableChain(const GameImageView& image, uint32_t first, uint32_t count, int32_t slot, bool format15) {
    if (count == 0) return true;
    if (!PlausibleCount(count, image)) return false;
    uint64_t place = first;
    for (uint32_t i = 0; i < count; ++i) {
        if (!image.Has(place + 4, 4)) return false;
        const uint32_t word = image.U32(place + 4);
        const int32_t distance = LowSigned(word, format15 ? 28 : 29);
        image.PutU32(place + 4, (word & 0xF8000000u) | (uint32_t(slot) & 0x07FFFFFFu));
        if (!Advance(&place, distance, i + 1 < count, image)) return false;
    }
    return true;
}

// Patches the function index into every occurrence. Format 15 and later: the
// word at the place holds the distance and receives the index, OR 0x05000000
// when the 16-bit value 4 bytes before it is 0xFFF5. Before 15: the word at
// place + 4 holds the distance and receives the index.
bool PatchFunctionChain(const GameImageView& image, uint32_t first, uint32_t count, int32_t index, bool format15) {
    if (count == 0) return true;
    if (!PlausibleCount(count, image)) return false;
    uint64_t place = first;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t wordAt = format15 ? place : place + 4;
        if (!image.Has(wordAt, 4)) return false;
        const int32_t distance = int32_t(image.U32(wordAt));
        uint32_t patched = uint32_t(index);
        if (format15 && place >= 4 && image.U16(place - 4) == 0xFFF5) patched |= 0x05000000u;
        image.PutU32(wordAt, patched);
        if (!Advance(&place, distance, i + 1 < count, image)) return false;
    }
    return true;
}

// Reads one 12-byte (name, occurrence count, first occurrence) record at body
// offset at. False when the name is not a text of the image.
struct ChainRecord {
    const char* name;
    uint32_t count;
    uint32_t first;
};

bool ReadChainRecord(const uint8_t* body, uint32_t at, const GameImageView& image, ChainRecord* record) {
    uint32_t fields[3];
    std::memcpy(fields, body + at, sizeof fields);
    record->name = image.Text(fields[0]);
    record->count = fields[1];
    record->first = fields[2];
    return record->name != nullptr;
}

// Reports a function name nothing defines and ends the process (unless the
// fuzz tests asked to go on; the caller then refuses the chunk).
void UnknownFunction(const char* name) {
    // The variable chunk before it has turned throwing on: the report is
    // shown all the same, as the process ends on it.
    Error_RaiseNoThrow("Error on load\nUnable to find function %s\n", name);
    if (g_FunctionLoadExitsOnUnknownName) std::exit(1);
}

}  // namespace

// --- descriptor binding ------------------------------------------------------

QXCScriptRow* QXC_ScriptRows() { return g_Descriptor != nullptr ? g_Descriptor->scriptRows : nullptr; }

int32_t QXC_ScriptRowCount() {
    return g_Descriptor != nullptr && g_Descriptor->scriptRows != nullptr ? PositiveCount(g_Descriptor->scriptRowCount)
                                                                           : 0;
}

bool QXC_FindFunction(const char* name, int32_t* index) {
    return Function_Find(name, index);
}

void QXC_BindDeclaredVariables(QXCDescriptor* descriptor, bool firstLoad) {
    g_Descriptor = descriptor;
    if (descriptor == nullptr) return;
    if (descriptor->callStackHead != nullptr) g_ppCallStackHead = descriptor->callStackHead;

    const int32_t declared = PositiveCount(descriptor->declaredVariableCount);
    const int32_t slots = PositiveCount(descriptor->variableSlotCount);
    if (firstLoad && declared > 0) Variable_SetGlobalCount(declared);
    if (slots > 0) Variable_SetInstanceCount(slots);
    Variable_Init(Variable_GetGlobalCount(), Variable_GetInstanceCount());
    // The game's variables are bound: from now on a runtime error on the main
    // thread is a script exception that try/catch can catch.
    g_ScriptsLoaded = true;

    if (descriptor->variables == nullptr) return;
    const int32_t count = Variable_GetGlobalCount();
    for (int32_t k = 0; k < count; ++k) {
        QXCVariableRef* record = descriptor->variables[k];
        // The count may promise more records than the table has.
        if (record == nullptr) break;
        if (record->name == nullptr) continue;
        record->slot = Variable_BindName(record->name);
        Variable_AddGlobalName(record->name);
    }
}

void QXC_Bind(QXCDescriptor* descriptor) {
    if (descriptor == nullptr) return;
    const int64_t start = Timing_GetMicroseconds();

    int32_t variableCount = 0;
    Variable_InitSlotNames(PositiveCount(descriptor->variableSlotCount));
    if (descriptor->variables != nullptr) {
        for (QXCVariableRef** p = descriptor->variables; *p != nullptr; ++p, ++variableCount) {
            QXCVariableRef* record = *p;
            if (record->name == nullptr) continue;
            if (record->slot < kVariableSlotUserBase) {
                record->slot = Variable_FindOrAddSlotName(record->name);
            } else {
                // A slot fixed by the compiler stays; its name becomes the
                // slot's name, and run-time slots start past it.
                Variable_BindFixedSlot(record->name, record->slot);
            }
        }
    }
    const int64_t afterVariables = Timing_GetMicroseconds();

    int32_t functionCount = 0;
    if (descriptor->functions != nullptr) {
        for (QXCFunctionRef** p = descriptor->functions; *p != nullptr; ++p, ++functionCount) {
            // An unknown name is -1; only builtins the game calls are read by
            // index, and their names always resolve.
            QXC_FindFunction((*p)->name, &(*p)->index);
        }
    }
    const int64_t afterFunctions = Timing_GetMicroseconds();

    const int32_t rowCount = descriptor->scriptRows != nullptr ? PositiveCount(descriptor->scriptRowCount) : 0;
    for (int32_t i = 0; i < rowCount; ++i) {
        QXCScriptRow& row = descriptor->scriptRows[i];
        if (row.ref == nullptr) continue;
        int32_t index;
        // Rows that are no script of the script chunk keep the preset.
        if (QXC_FindFunction(row.name, &index) && index > 0) row.ref->index = index;
    }
    const int64_t end = Timing_GetMicroseconds();

    g_ReleaseConsole->Output("QXC lookup took %d (%d) (%d) (%d) ms with %d userfuncs %d patched funcs %d vars\n",
                             int32_t((end - start) / 1000), int32_t((afterVariables - start) / 1000),
                             int32_t((afterFunctions - afterVariables) / 1000), int32_t((end - afterFunctions) / 1000),
                             int32_t(descriptor->scriptRowCount), functionCount, variableCount);
}

void QXC_Release() {
    if (g_Descriptor != nullptr && g_ppCallStackHead == g_Descriptor->callStackHead) {
        g_ppCallStackHead = &g_RunnerCallStackHead;
    }
    g_Descriptor = nullptr;
}

// --- VARI and FUNC -----------------------------------------------------------

bool g_FunctionLoadExitsOnUnknownName = true;

bool VARI_Load(const uint8_t* chunk, uint32_t chunkSize, uint8_t* image, size_t imageSize) {
    if (chunk == nullptr || !datafile::rules::VariableChunkIsRead(chunkSize)) {
        Variable_Init(0, 0);
        return false;
    }
    Variable_SetGlobalCount(0);
    Variable_SetInstanceCount(0);
    Variable_SetLocalCount(0);
    const GameImageView view{image, image != nullptr ? imageSize : 0};

    if (g_VariableFormat15) {
        uint32_t header[3];
        std::memcpy(header, chunk, sizeof header);
        // The counts size the name tables and the global object. A count
        // above the file's size in bytes describes no real game and is
        // refused rather than allocated.
        if (!datafile::rules::VariableCountFits(header[0], imageSize) ||
            !datafile::rules::VariableCountFits(header[1], imageSize)) {
            Variable_Init(0, 0);
            return false;
        }
        Variable_SetGlobalCount(PositiveCount(header[0]));
        Variable_SetInstanceCount(header[1] == 0 ? 2 : PositiveCount(header[1]));
        Variable_SetLocalCount(PositiveCount(header[2]));
        Variable_Init(Variable_GetGlobalCount(), int32_t((uint64_t(chunkSize) + 7) / 20));
        g_ScriptsLoaded = true;  // as when the compiled game's variables are bound
        for (uint32_t at = 12; chunkSize - at >= 20; at += 20) {
            uint32_t nameOffset;
            std::memcpy(&nameOffset, chunk + at, sizeof nameOffset);
            if (nameOffset == 0) break;
            const char* name = view.Text(nameOffset);
            if (name == nullptr) return false;
            // The two words after the name are not used by the binding.
            uint32_t chain[2];  // occurrence count, first occurrence
            std::memcpy(chain, chunk + at + 12, sizeof chain);
            const int32_t slot = Variable_BindName(name);
            if (!PatchVariableChain(view, chain[1], chain[0], slot, true)) return false;
        }
        return true;
    }

    for (uint32_t at = 0; chunkSize - at >= 12; at += 12) {
        ChainRecord record;
        if (!ReadChainRecord(chunk, at, view, &record)) return false;
        const int32_t slot = Variable_FindOrAddSlotName(record.name);
        if (!PatchVariableChain(view, record.first, record.count, slot, false)) return false;
    }
    return true;
}

bool Function_Load(const uint8_t* chunk, uint32_t chunkSize, uint8_t* image, size_t imageSize) {
    if (chunk == nullptr) return false;
    const GameImageView view{image, image != nullptr ? imageSize : 0};
    const bool format15 = g_VariableFormat15;

    uint32_t at = 0;
    uint64_t recordCount = chunkSize / 12;
    if (format15) {
        if (chunkSize < 4) return false;
        uint32_t count;
        std::memcpy(&count, chunk, sizeof count);
        if (uint64_t(count) * 12 > chunkSize - 4) return false;
        recordCount = count;
        at = 4;
    }
    for (uint64_t i = 0; i < recordCount; ++i, at += 12) {
        ChainRecord record;
        if (!ReadChainRecord(chunk, at, view, &record)) return false;
        int32_t index;
        if (!QXC_FindFunction(record.name, &index)) {
            UnknownFunction(record.name);
            return false;
        }
        // The chain's distances are overwritten by the patch: a second pass
        // over the same image must not walk it again.
        if (image != nullptr &&
            !Wad_ClaimInPlaceWrite(image, WadInPlaceWrite::FunctionChain, uint32_t(chunk - image) + at))
            continue;
        if (!PatchFunctionChain(view, record.first, record.count, index, format15)) return false;
    }
    return true;
}
