// Virtual keys: on-screen rectangles in GUI coordinates that act as keyboard
// keys. While a touch contact or the held left mouse button lies inside one,
// its key is held; entering presses it, leaving releases it. Only the first
// 32 entries respond (one bit each in the hit mask). The table is cleared
// when a room ends and stored in game-state saves (version 854).
//
// Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

constexpr int32_t kVirtualKeyTableSize = 128;
constexpr int32_t kVirtualKeyHitEntries = 32;
constexpr int32_t kVirtualKeySaveVersion = 854;
constexpr uint32_t kVirtualKeyUsed = 1u;
constexpr uint32_t kVirtualKeyVisible = 2u;

struct VirtualKeyEntry {
    uint16_t flags;  // bit 0 in use, bit 1 visible
    uint16_t index;
    int32_t x1, y1, x2, y2;  // x2 and y2 exclusive
    int32_t width, height;
    int32_t reserved[2];
    int32_t key;
    int32_t button;
};

// The table as a save holds it: its count and entries.
struct VirtualKeyTable {
    int32_t count;
    VirtualKeyEntry entries[kVirtualKeyTableSize];
};

// Entry 0 to count - 1, or null.
VirtualKeyEntry* IO_VirtualKey_Entry(int32_t index);
int32_t IO_VirtualKey_Count();
// The first entry whose flags are 0, or -1.
int32_t IO_VirtualKey_FindFree();
// virtual_key_add: the entry's index + 1 as the handle, -1 when full.
int32_t IO_VirtualKey_Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key);
void IO_VirtualKey_Delete(int32_t index);
void IO_VirtualKey_ClearAll();
// Start-up: 128 zeroed entries, entry i holding index i, the hit mask 0.
void IO_VirtualKeys_Init();

// Copies the window's pointer table into the snapshot the update reads;
// the main loop calls it once per pass.
void IO_SnapshotPointers();
// Step 6 of IO_StartFrame: the hit test over the snapshot and the key state.
void IO_UpdateVirtualKeys();
// The renderer draws the visible keys after the frame (IO_DrawVirtualKeys,
// Graphics/WindowDraw.h).

void IO_VirtualKeys_Save(IBuffer* buffer);
// Reads a saved table into table; false (nothing read beyond the refusal)
// for a version other than 854, a count outside 0-128 or a block cut short.
bool IO_VirtualKeys_Read(IBuffer* buffer, VirtualKeyTable* table);
void IO_VirtualKeys_Apply(const VirtualKeyTable& table);
// Read and apply in one: the live table changes only on success.
bool IO_VirtualKeys_Load(IBuffer* buffer);
