// Rollback input: the game's input definitions (label and input constant,
// sorted by constant), the per-player bit blocks they pack into, the local
// sampling of the devices, and the struct of named values scripts read.
//
// Bit layout: a running bit position advances by each definition's width;
// bit b is bit b % 8 of byte b / 8; a value is stored most significant bit
// first. Widths: 1 for keys, mouse and gamepad buttons and the wheel, 8 for
// triggers (0-250), 9 for axes (0-500), 14 for window coordinates, 32 for
// room coordinates.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "runner/Code/RValue.h"

class QXObjectBase;

struct InputDef {
    std::string label;
    int32_t constant;
};

struct InputBlock {
    std::vector<uint8_t> bytes;
    uint8_t* Data() { return bytes.data(); }
    int32_t Size() const { return int32_t(bytes.size()); }
};

// The bits an input constant takes in a block.
int32_t Input_ConstantWidth(int32_t constant);

// Replaces the definitions with the members of a struct (raises on an empty
// struct, a value that is no real or array of reals, a constant twice).
void InputDefinitions_Define(QXObjectBase* definition);
// The twelve default keys when nothing is defined (2 bytes).
void InputDefinitions_SetDefault();
const std::vector<InputDef>& InputDefinitions_Get();
void MockInput_Define(int32_t player, QXObjectBase* definition);
void InputBuffers_Setup(int32_t players);
InputBlock& Input_CollectLocal();
InputBlock& Input_GetSyncedBlock();
InputBlock& Input_GetPreviousBlock();
int32_t Input_GetInputSize();
int32_t Input_GetPlayers();
void Input_CommitFrame();
// A new struct of the player's named values.
void Input_GetPlayerStruct(RValue* result, int32_t player, bool syncTest);
// Drops the mock definitions and every block; the definitions stay.
void InputBuffers_Clear();
// Drops the definitions too (game end and tests).
void InputDefinitions_Clear();
