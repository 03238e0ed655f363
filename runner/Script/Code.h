// Code objects: every piece of runnable game code (a script body, an object
// event, a room's or an instance's creation code, a script asset's global
// code) is one CCode.
//
// A code object runs in one of two modes, fixed for the whole program by the
// native flag:
//  - native mode: the code is a compiled function of the game, reached
//    through a row of the compiled game's script rows (Link.h);
//  - bytecode mode: the code is bytecode of the game file's code chunk, run
//    by the bytecode interpreter. This build has neither the interpreter nor
//    the code chunk reader, so outside native mode the runner behaves as for
//    a game file without code: code entries stay empty and scripts do not
//    link.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class CInstance;
class QXObjectBase;
struct QXCScriptRow;
class VMBuffer;

// The native flag: scripts are compiled functions of the game. Set for this
// game (kept with the game data image, GameImage.h).
extern bool g_CodeNativeMode;
// Scripts run; while clear, running code does nothing and succeeds.
extern bool g_CodeRunScripts;

// Code kinds (1 + the kind passed at construction): 1 and 2 run code, 3
// holds a constant.
constexpr uint32_t kCodeKindRun = 1;
constexpr uint32_t kCodeKindConstant = 3;

// Bit 31 of a code index: the code is a constructor.
constexpr uint32_t kCodeIndexConstructorBit = 0x80000000u;

class CCode {
public:
    // A code object for code index (bit 31 is masked off for indexing) of
    // kind (stored as kind + 1). In native mode it takes the script row of
    // that index, when there is one. Pushed on the code-object list.
    CCode(int32_t codeIndex, int32_t kind);
    // Unlinks from the code-object list and clears the code-table entries
    // that still point at it, so a later Code_Get cannot hand it out.
    virtual ~CCode();
    CCode(const CCode&) = delete;
    CCode& operator=(const CCode&) = delete;

    CCode* next;               // the code-object list
    uint32_t kind;
    const char* sourceText;    // from the debug-information file, else the empty text
    const char* sourceText2;   // the same pointer
    RValue constantValue;      // unset until set; returned by kind 3
    VMBuffer* bytecode;        // bytecode mode only: owned
    VMBuffer* debugBuffer;     // bytecode mode only: owned
    const char* name;          // the script row's name in native mode
    int32_t codeIndex;         // without bit 31
    const QXCScriptRow* compiledRow;
    uint32_t modeWord;         // native mode: 1 for a script function, 0 for an event
    int32_t localsCount;
    int32_t argumentsCount;
    uint32_t flags;            // bytecode mode; bit 31 the constructor mark
    int32_t startOffset;       // bytecode mode: where the code starts in its block
    QXObjectBase* staticStruct;
};

// The list of every code object, newest first, and its length.
extern CCode* g_CodeObjectList;
extern int32_t g_CodeObjectCount;

// Appends an entry to the code table and returns its index: a new code
// object for codeIndex (none for -1), or an empty entry outside native mode.
// A full table grows to (capacity * 3 + 1) / 2 entries, or, when empty, to
// the number of code entries of the game.
int32_t Code_Add(int32_t codeIndex, int32_t kind);
// Entry index of the code table; null outside it.
CCode* Code_Get(int32_t index);
// Number of entries in the code table.
int32_t Code_Count();

// The name of the code running now (the innermost Code_Execute), or null.
// Read by the crash report.
const char* Code_RunningName();

// Runs the code with self and other, its result into result (which may be
// null). A failed run raises the pending runtime error text and clears the
// error-noted-while-suppressed byte. True when the code ran.
bool Code_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, bool withFlag);
// Runs the code; a failed run sets the result to the string "ERROR" instead
// of raising. True when the code ran.
bool Code_ExecuteTrapped(CInstance* self, CInstance* other, CCode* code, RValue* result, bool withFlag);
