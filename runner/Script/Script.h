// The script table: one CScript per script of the game file's script chunk
// (SCPT), in chunk order. Script i is function index 100000 + i; Script_Call
// calls a script or a builtin by its function index.
//
// A script is named after its compiled function ("vnl_Script_<name>"); the
// short name without "vnl_Script_" is what messages show and what
// Script_FindByName also accepts.
//
// Main thread only. The current call arguments and the current builtin are
// process-wide: Script_Call saves and restores them around each call, also
// when an exception passes through it, so calls nest.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Platform/cArray.h"
#include "runner/Run/Commands.h"

class CCode;
class CInstance;
class QXObjectBase;
struct QXCScriptRow;
struct RefCountedArray;

class CScript {
public:
    CScript();
    virtual ~CScript();
    CScript(const CScript&) = delete;
    CScript& operator=(const CScript&) = delete;

    // Takes the name (a text in the game file image, not copied) and the
    // code word of the script's record; destroys a code object it had.
    void Load(const char* scriptName, uint32_t codeWord);
    // Native mode: the compiled row of the code index; false when there is no
    // such row or the row is not a script function. Bytecode mode: false (no
    // code chunk in this build).
    bool Link();
    CCode* GetCode() const { return code; }

    CCode* code;                      // bytecode mode only; owned
    const QXCScriptRow* compiledRow;  // native mode
    QXObjectBase* staticStruct;       // kept alive by the keep-alive container
    const char* name;
    uint32_t codeIndex;               // bit 31: the script is a constructor
};

// The table. Items are null for an empty entry; names hold one copy per
// entry ("Missing Func" for an empty one).
extern int32_t Script_Main_number;
extern CScript** Script_Main_items;
extern char** Script_Main_names;

// The current call arguments and the relative switch: runner/Code/ScriptCall.h.

// Global code stops running once the game's end is requested: the new-room
// request is the frame's (g_NewRoomRequest, runner/Run/Commands.h).

// Destroys every script and empties the table, the names and the name map.
void Script_Init();
// The script chunk reader: chunk holds the body (u32 count, count u32 image
// offsets of 8-byte records, 0 for an empty entry); record fields are image
// offsets into image. A body or record outside its bytes, or a name that is
// not a zero-terminated text of the image, loads nothing and gives false.
bool Script_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* image, size_t imageSize);
// The code indices of the script assets' global code (the GLOB list), run by
// Script_Prepare in this order. The array is not copied.
void Script_SetGlobalCodeList(const uint32_t* codeIndices, int32_t count);
// Makes the function prototype of function objects (once per run), links
// every script to its code, then runs the global code with the global
// object as self and other. A script that cannot be linked raises
// "COMPILATION ERROR in Script: %s\n%s" and gives false.
bool Script_Prepare();
// Destroys every script and every global code object and empties the tables.
void Script_Free();

int32_t Script_Number();
// The script at a plain index, null outside the table.
CScript* Script_Data(int32_t index);
// True when a script is stored at index (a plain index or a function index).
bool Script_Exists(int32_t index);
// The script's name without "vnl_Script_"; "<undefined>" for an index outside
// the table or an empty entry. Accepts both index forms.
const char* Script_GetName(int32_t index);
// Script index of exactly that name, -1 when none.
int32_t Script_Find(const char* name);
// Function index of the last script named "vnl_Script_" + name or name, -1
// when none. Empty entries are never found.
int32_t Script_FindByName(const char* name);
// The script whose compiled row holds function, null when none (cached).
CScript* Script_FindFromFunction(CompiledScriptFn function);
// Fills the value core's script-table hooks and the script services of the
// modules below the scripts (ScriptHooks.cpp).
void Script_InstallCoreHooks();
// The script whose code object has codeIndex, null when none (cached). Null
// in native mode, where scripts have no code object.
CScript* Script_FindFromCodeIndex(int32_t codeIndex);
// Appends 100000, 100001, ... for every entry of the table.
void Script_ListIds(cArray<int32_t>* list);
// The global code objects made by Script_Prepare.
int32_t Script_GlobalCodeCount();

// Calls the script or builtin with function index index: counted copies of
// the argc values from args become the current arguments for the call, so
// writing argument0 or argument[i] changes that call's copy only. A script
// gets pointers to the copies; a builtin gets the copies themselves, runs as
// the current builtin, and has a call-stack frame of its name (line -1).
// False for an index that names neither; the current arguments, the current
// builtin and the call-stack head are the caller's again afterwards in every
// case.
bool Script_Call(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result, RValue* args);
// Script_Call with the items of an array record as the arguments (null: no
// arguments).
bool Script_Perform(int32_t index, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    const RefCountedArray* arguments);
