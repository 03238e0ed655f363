// The link between the runner and the compiled game, and the load-time
// binding of names to numbers.
//
// The compiled game cannot know, when it is built, which builtin row a
// builtin takes or which slot a variable name gets. It carries one reference
// record per name it uses and hands all of them over in one descriptor; at
// load the runner writes the row index or slot into each record, and from then
// on compiled code reads the number out of the record:
//
//   QXCFunctionRef g_FUNC_string = {"string", 0};   // index written at load
//   QXCVariableRef g_VAR_score = {"score", -1};    // slot written at load
//
// Games that are not compiled get the same binding through the variable chunk
// (VARI) and the function chunk (FUNC): each name comes with a chain of places
// in the bytecode, and the runner patches the number into every place.
//
// Main thread only; binding runs while a game file loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runner/Variable/ScriptRef.h"  // CompiledScriptFn

class CInstance;
struct CallStackFrame;

// The signature of a compiled event (and of any other row that is not a
// script function): (self, other).
using CompiledEventFn = void (*)(CInstance* self, CInstance* other);

// --- the compiled game's records ---------------------------------------------

// A variable name the compiled code uses. The game presets slot to -1; a
// preset of 100000 or more is a slot the compiler fixed. Binding writes a
// builtin row (below 100000) or a script slot.
struct QXCVariableRef {
    const char* name;
    int32_t slot;
};

// A builtin, script or method name the compiled code mentions. Binding writes
// its function index (a builtin row, 100000 + a script, 500000 + an extension
// function, or -1).
struct QXCFunctionRef {
    const char* name;
    int32_t index;
};

// Whether a row name belongs to a script function ("vnl_Script..." or
// "vnl_GlobalScript..."), which has the script signature; every other row is
// an event function.
inline bool QXC_IsScriptFunctionName(const char* name) {
    return name != nullptr && (std::strncmp(name, "vnl_Script", 10) == 0 || std::strncmp(name, "vnl_GlobalScript", 16) == 0);
}

// One compiled function of the game: its full name, the function, and the
// function record of the same name (the compiler presets its index to 100000
// + the row number), or null. The name decides which of the two signatures
// the function has (QXC_IsScriptFunctionName).
struct QXCScriptRow {
    constexpr QXCScriptRow(const char* rowName, CompiledScriptFn function, QXCFunctionRef* record)
        : name(rowName), script(function), ref(record) {}
    constexpr QXCScriptRow(const char* rowName, CompiledEventFn function, QXCFunctionRef* record)
        : name(rowName), event(function), ref(record) {}

    const char* name;
    union {
        CompiledScriptFn script;
        CompiledEventFn event;
    };
    QXCFunctionRef* ref;
};

// What the compiled game hands to the loader.
struct QXCDescriptor {
    const uint8_t* gameImage;        // a game file built into the program; null when it is read from disk
    uint32_t gameImageSize;          // read only with gameImage
    uint32_t declaredVariableCount;  // leading variable records that are declared variables
    uint32_t variableSlotCount;      // script variable slots the game uses
    uint32_t scriptRowCount;         // rows of scriptRows
    QXCVariableRef** variables;      // ended by a null pointer
    QXCFunctionRef** functions;      // ended by a null pointer
    QXCScriptRow* scriptRows;        // scriptRowCount rows
    CallStackFrame** callStackHead;  // the compiled game's call-stack list head
};

static_assert(sizeof(QXCDescriptor) == 56, "the descriptor's layout is fixed");

// The compiled game's hand-over function: fills the nine fields. Defined by
// the compiled game, not by the runner.
void QXC_GetDescriptor(QXCDescriptor* descriptor);

// --- binding the descriptor ---------------------------------------------------

// The first part, at the start of the second load pass: adopts the
// descriptor (its script rows and its call-stack head), takes the declared
// variable count (on the first load only) and the slot count from it when
// positive, starts the variable tables with them, and binds the declared
// variables in order (the k-th distinct plain name gets slot 100000 + k).
// Stops at the end of the variable records even when the count says more.
void QXC_BindDeclaredVariables(QXCDescriptor* descriptor, bool firstLoad);
// The second part, after every chunk was read: binds every variable record,
// every function record and the record of every script row, and logs the
// time it took.
void QXC_Bind(QXCDescriptor* descriptor);
// Forgets the adopted descriptor and gives the call-stack head back to the
// runner (when the game file is released).
void QXC_Release();

// The adopted script rows (null and 0 before the first part has run).
QXCScriptRow* QXC_ScriptRows();
int32_t QXC_ScriptRowCount();
// Row index, or null when index is outside the rows.
inline QXCScriptRow* QXC_ScriptRow(int32_t index) {
    return index >= 0 && index < QXC_ScriptRowCount() ? QXC_ScriptRows() + index : nullptr;
}

// The function index of a callable name, as every binding resolves it: a
// script of the script table first, then the builtin rows. False and -1 when
// nothing has that name.
bool QXC_FindFunction(const char* name, int32_t* index);

// --- the game file image -------------------------------------------------------

// Bounds-checked access to the game file image, through which chunk readers
// resolve the image offsets their records hold.
struct GameImageView {
    uint8_t* base;
    size_t size;

    bool Has(uint64_t offset, uint64_t bytes) const { return offset <= size && bytes <= size - offset; }
    uint32_t U32(uint64_t offset) const {
        uint32_t v;
        std::memcpy(&v, base + offset, sizeof v);
        return v;
    }
    uint16_t U16(uint64_t offset) const {
        uint16_t v;
        std::memcpy(&v, base + offset, sizeof v);
        return v;
    }
    void PutU32(uint64_t offset, uint32_t v) const { std::memcpy(base + offset, &v, sizeof v); }
    // The zero-terminated text at offset, or null when offset is 0, outside
    // the image, or the text runs past its end.
    const char* Text(uint32_t offset) const {
        if (offset == 0 || offset >= size) return nullptr;
        const void* end = std::memchr(base + offset, 0, size - offset);
        return end != nullptr ? reinterpret_cast<const char*>(base + offset) : nullptr;
    }
};

// --- the bytecode binding chunks ------------------------------------------------

// The variable chunk reader (first pass). g_VariableFormat15 chooses the
// layout. A chunk of fewer than 32 bytes empties the variable tables and
// gives false; so does a record or occurrence outside the image (the places
// patched before it stay patched). Every name gets a slot: unknown names are
// added.
bool VARI_Load(const uint8_t* chunk, uint32_t chunkSize, uint8_t* image, size_t imageSize);
// The function chunk reader (second pass). A record or occurrence outside the
// image gives false. A name that resolves to nothing ends the process: the
// runtime error "Error on load\nUnable to find function %s\n", exit code 1.
bool Function_Load(const uint8_t* chunk, uint32_t chunkSize, uint8_t* image, size_t imageSize);
// True (the default): an unknown function name ends the process as above.
// The loader's fuzz tests and targets set it false, so that the error is
// raised and the chunk refused instead and the process goes on.
extern bool g_FunctionLoadExitsOnUnknownName;
