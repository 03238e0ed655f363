// The tables that say whether a handle's index is live, each installed by the
// module that owns the table ("dbgref", "particle_system_instance",
// "particle_type", "buffer", "vertex_buffer", "vertex_format", "surface",
// "time_source"), so that the handle checks of the builtins need not know
// those modules.
//
// Main thread only.
#pragma once

#include <cstdint>

using HandleTableExistsFn = bool (*)(int32_t index);
// Installs the check of the table of that ref type code; null removes it. A
// code that is not one of the tables' is ignored.
void Handle_SetTableHook(uint32_t typeCode, HandleTableExistsFn exists);
// True when typeCode is one of the tables' codes; *exists is then its check
// (null until the owner installs it).
bool Handle_TableHookFor(uint32_t typeCode, HandleTableExistsFn* exists);
