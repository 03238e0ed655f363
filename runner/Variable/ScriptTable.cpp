/*
 * Stores the script hooks and moves the epoch, so kept answers expire.
 */
#include "runner/Variable/ScriptTable.h"

ScriptTableHooks g_ScriptTableHooks{};

uint32_t g_ScriptTableEpoch = 1;

void ScriptTable_SetHooks(const ScriptTableHooks& hooks) {
    g_ScriptTableHooks = hooks;
    ScriptTable_Changed();
}
