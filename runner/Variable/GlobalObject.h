// The global object: the struct that holds the game's global variables
// (global.seed and every variable the game declared global). One per loaded
// game, made by the second load pass and alive for the whole run.
#pragma once

#include <cstdint>

class QXObjectBase;

// The global object, or null before the game data is loaded.
extern QXObjectBase* g_GlobalObject;

// Makes the global object: a plain object of the given member capacity with
// unset new members and the shared "struct" prototype, holding the game's
// keep-alive container as its member "@@ObjectContainer@@". With the
// collector on it is registered as the collector's global root. A capacity of
// 0 makes an object on which the global reads and writes do nothing.
QXObjectBase* GlobalObject_Create(int32_t capacity);
