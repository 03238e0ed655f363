// What the value core asks of the script table (runner/Script), which sits
// above it: the script module fills these hooks at start-up
// (Script_InstallCoreHooks, called by Runner_InstallCoreHooks). Until then,
// and for a null member, no script is known.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"  // CompiledScriptFn

class QXObjectBase;

// One script as the core sees it.
struct ScriptTableEntry {
    const void* id = nullptr;                // the script record: equal ids are the same script
    const char* name = nullptr;              // its full name ("vnl_Script_<name>")
    CompiledScriptFn function = nullptr;     // its compiled function, null when it has none
    bool isConstructor = false;
    QXObjectBase** staticStruct = nullptr;   // its static-struct slot (the script's own)
    void* code = nullptr;                    // its code object run by the interpreter, null when it has none
};

struct ScriptTableHooks {
    // Script number index of the table; false for none (an empty entry).
    bool (*script)(int32_t index, ScriptTableEntry* out);
    // The script whose compiled function is function; false for none.
    bool (*scriptOfFunction)(CompiledScriptFn function, ScriptTableEntry* out);
    // The static-struct slot of script number index: the script's, else that
    // of the code object with that code index; null for neither.
    QXObjectBase** (*staticStructSlot)(int32_t index);
    // Calls visit with every static-struct slot: the scripts' in table order,
    // then the code objects'.
    void (*forEachStaticStructSlot)(void (*visit)(QXObjectBase** slot));
    // The name of a script record (a method's interpreted code).
    const char* (*recordName)(const void* record);
};
void ScriptTable_SetHooks(const ScriptTableHooks& hooks);
extern ScriptTableHooks g_ScriptTableHooks;

// Moves whenever what the hooks answer may change: new hooks, a script
// table emptied or loaded. Whoever keeps an answer of the hooks keeps the
// epoch beside it.
extern uint32_t g_ScriptTableEpoch;
inline void ScriptTable_Changed() { ++g_ScriptTableEpoch; }
