// The instance builtins of the game group (creation, copy, change, destroy
// and the existence and find queries) and game_end.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// True when the target designates at least one live instance.
bool Instance_ExistsTarget(CInstance* self, CInstance* other, int32_t target);
// game_end([code]): the exit code when one is given; unless the game-end
// code is running, the game ends after this frame and "###game_end###<code>"
// is printed.
void Game_End(int32_t argc, RValue* args);
void Builtins_RegisterGame();
