// The instance builtins of the game group (creation, copy, change, destroy
// and the existence and find queries).
#pragma once

#include <cstdint>

class CInstance;

// True when the target designates at least one live instance.
bool Instance_ExistsTarget(CInstance* self, CInstance* other, int32_t target);
void Builtins_RegisterGame();
