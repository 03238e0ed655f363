// What the modules below the scripts ask of the script table and the code
// objects: whether a script exists, its name, finding one by name, calling
// one, and making, finding, running and destroying code objects. The script
// module (Script.h, Code.h) installs its functions through
// Runner_InstallCoreHooks; until then no script exists, none is found or
// runs, no code object is made or found, and running code does nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

class CCode;
class CInstance;
struct RefCountedArray;
struct RValue;

struct ScriptServices {
    // --- scripts (Script.h) ---
    int32_t (*number)();
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);
    int32_t (*find)(const char* name);
    int32_t (*findByName)(const char* name);
    bool (*call)(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
    bool (*perform)(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    const RefCountedArray* arguments);
    // --- code objects (Code.h) ---
    CCode* (*codeNew)(int32_t codeIndex, int32_t kind);
    void (*codeDelete)(CCode* code);
    int32_t (*codeAdd)(int32_t codeIndex, int32_t kind);
    CCode* (*codeGet)(int32_t index);
    int32_t (*codeIndex)(const CCode* code);
    bool (*codeExecute)(CInstance* self, CInstance* other, CCode* code, RValue* result, bool withFlag);
    const char* (*codeRunningName)();
};
// Installs the script module's functions (copied); null removes them.
void Script_SetServices(const ScriptServices* services);

// Script_Number, Script_Exists, Script_GetName ("<undefined>" without the hooks),
// Script_Find, Script_FindByName, Script_Call and Script_Perform, through
// the hooks.
int32_t ScriptHook_Number();
bool ScriptHook_Exists(int32_t index);
const char* ScriptHook_Name(int32_t index);
int32_t ScriptHook_Find(const char* name);
int32_t ScriptHook_FindByName(const char* name);
bool ScriptHook_Call(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
bool ScriptHook_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                        const RefCountedArray* arguments);

// A new code object (new CCode(codeIndex, kind)), its destruction (null
// does nothing), Code_Add, Code_Get, the object's code index (-1 for null),
// Code_Execute and Code_RunningName, through the hooks.
CCode* CodeHook_New(int32_t codeIndex, int32_t kind);
void CodeHook_Delete(CCode* code);
int32_t CodeHook_Add(int32_t codeIndex, int32_t kind);
CCode* CodeHook_Get(int32_t index);
int32_t CodeHook_Index(const CCode* code);
bool CodeHook_Execute(CInstance* self, CInstance* other, CCode* code, RValue* result, bool withFlag);
const char* CodeHook_RunningName();
