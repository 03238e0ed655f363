// A player's preferences: one script value in the rollback value encoding
// (no instance mapping), at most 800 bytes.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

constexpr uint32_t kPrefsBlockBytes = 800;

struct PrefsBlock {
    uint32_t size = 0;
    bool valid = false;
    uint8_t data[kPrefsBlockBytes] = {};
};

// Writes the value into block. A written form above 800 bytes raises
// "Player preferences of %d bytes exceed the 800-byte limit." and leaves the
// block as it was (false).
bool Prefs_FromValue(const RValue* value, PrefsBlock* block);
// The value a block holds; undefined for an invalid block or bytes that do
// not read as a value (sizes above 800 are cut to the block).
void Prefs_ToValue(const PrefsBlock& block, RValue* out);
