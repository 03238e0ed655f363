// The script table's side of the value core's hooks (runner/Variable/
// ScriptTable.h): scripts by number and by compiled function, and the static
// structs of the scripts and code objects; and the scripts and code objects
// that the modules below the scripts reach (ScriptServices.h).
#include "runner/Script/Script.h"

#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Variable/ScriptTable.h"

namespace script_hooks {

// The entry refers to the script and copies nothing it owns: staticStruct is the address of the
// script's own field, so a write through it changes the script, and the entry must not outlive the
// script.
void Describe(CScript* script, ScriptTableEntry* out) {
    out->id = script;
    out->name = script->name;
    out->function = script->compiledRow != nullptr ? script->compiledRow->script : nullptr;
    out->isConstructor = (script->codeIndex & kCodeIndexConstructorBit) != 0;
    out->staticStruct = &script->staticStruct;
    out->code = script->code;
}

// On false, out keeps whatever it held before.
bool ScriptAt(int32_t index, ScriptTableEntry* out) {
    CScript* script = Script_Data(index);
    if (script == nullptr) return false;
    Describe(script, out);
    return true;
}

bool ScriptOfFunction(CompiledScriptFn function, ScriptTableEntry* out) {
    CScript* script = Script_FindFromFunction(function);
    if (script == nullptr) return false;
    Describe(script, out);
    return true;
}

// The script table wins over the code objects. With 3 filled entries, index 1 gives script 1's
// slot even if a code object has code index 1, while index 7 falls through to the list walk.
QXObjectBase** StaticStructSlot(int32_t index) {
    if (CScript* script = Script_Data(index)) return &script->staticStruct;
    for (CCode* code = g_CodeObjectList; code != nullptr; code = code->next) {
        if (code->codeIndex == index) return &code->staticStruct;
    }
    return nullptr;
}

void ForEachStaticStructSlot(void (*visit)(QXObjectBase** slot)) {
    for (int32_t i = 0; i < Script_Main_number; ++i) {
        if (CScript* script = Script_Main_items[i]) visit(&script->staticStruct);
    }
    // The slot's address is passed even when it holds null, so visit must accept that. The list
    // link is read after visit returns, so visit must not destroy the code object.
    for (CCode* code = g_CodeObjectList; code != nullptr; code = code->next) visit(&code->staticStruct);
}

// The cast is unchecked: record must be a non-null CScript pointer, such as the id set by
// Describe.
const char* RecordName(const void* record) { return static_cast<const CScript*>(record)->name; }

CCode* CodeNew(int32_t codeIndex, int32_t kind) { return new CCode(codeIndex, kind); }
void CodeDelete(CCode* code) { delete code; }
int32_t CodeIndex(const CCode* code) { return code->codeIndex; }

}  // namespace script_hooks

void Script_InstallCoreHooks() {
    using namespace script_hooks;
    ScriptTable_SetHooks(
        ScriptTableHooks{ScriptAt, ScriptOfFunction, StaticStructSlot, ForEachStaticStructSlot, RecordName});
    // The initializers go by position and must follow the member order of ScriptServices.
    // Script_Find and Script_FindByName have the same signature, so swapping them would still
    // compile.
    static const ScriptServices services = {Script_Number, Script_Exists,  Script_GetName, Script_Find,
                                            Script_FindByName, Script_Call, Script_Perform, CodeNew,
                                            CodeDelete,    Code_Add,       Code_Get,       CodeIndex,
                                            Code_Execute,  Code_RunningName};
    Script_SetServices(&services);
}
