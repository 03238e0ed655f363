// The saved game state: the whole running game (header values, global
// variables, cameras, every room copy with its instances, input) written
// into a byte buffer or a file, and loaded back at the start of a frame.
//
// Layout (typed buffer values, the buffer's alignment applying): s32 version
// 854, s32 game_id, room, pending room request, transition_kind, score, show
// score, show-score assigned, text caption_score, s32 lives, show lives, text
// caption_lives, f64 health, s32 show health, text caption_health, s32
// cursor_sprite, drawn-frame count, draw event enabled; the globals record;
// the cameras block; s32 room count, last instance id, last tile id; per
// room slot s32 present (0/1) and the room record; the input block.
//
// A load is checked whole before it changes anything: every block is read
// into staging first; any refusal leaves the game as it was, with one
// warning on the debug console naming the block. Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class IBuffer;
class CInstance;

constexpr int32_t kGameStateVersion = 854;

// The debugger's event list ("Save game", "Load game"; category 2). Null does
// nothing; nothing is added while the debugging aids are off.
extern void (*g_GameStateDebugEvent)(const char* text, int32_t category);

// Writes the state at the buffer's position. False, with nothing written,
// when a block cannot be written (a room with physics raises).
bool Game_WriteState(IBuffer* buffer);
// Reads the state from the buffer's position and, when every block reads
// and checks, applies it. False (warning logged, nothing changed) otherwise.
bool Game_ReadState(IBuffer* buffer, bool fromScriptBuffer);

// game_save: the state written whole to the file in the save area (through
// a temporary: a failure keeps the old file). False when nothing was written.
bool Game_Save(const char* name);
// game_save_buffer: false for an index that names no buffer or a state that
// cannot be written.
bool Game_SaveBuffer(int32_t bufferIndex);
// game_load and game_load_buffer: queue a load for the next frame (warnings
// on the debug console otherwise).
void Game_Load(const char* name);
bool Game_LoadBuffer(int32_t bufferIndex);
// The frame's step: carries out a queued load; true when it was applied.
bool Game_ProcessPendingLoad();
// Forgets a queued load (its temporary buffer deleted); game end and tests.
void Game_ClearPendingLoad();

// The save and load rows of the game group.
void F_GameSave(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GameLoad(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GameSaveBuffer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GameLoadBuffer(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
