#include "runner/Variable/ScriptTable.h"

ScriptTableHooks g_ScriptTableHooks{};

void ScriptTable_SetHooks(const ScriptTableHooks& hooks) { g_ScriptTableHooks = hooks; }
