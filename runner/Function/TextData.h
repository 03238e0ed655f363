// Small text and data functions several subsystems call: the CSV loader
// behind load_csv, the directory part of a path, rounding up to a power of
// two, and the run-time check switch (VertexBuffer_NeedsConversion is with
// the vertex formats).
#pragma once

#include <cstdint>

// The smallest power of two not below value; 0 for 0 and above 2^31.
uint32_t NextPowerOfTwo(uint32_t value);

// A new text (free with MemoryManager::Free) holding path up to its last '\\'
// or '/', with that separator when withSeparator; the empty text when there
// is none or the result would be empty.
char* FileName_Directory(const char* path, bool withSeparator);

// Loads a CSV file (save area first, then the bundle) into a new ds_grid of
// strings; its id, or -1 for a missing file or one without any line.
int32_t CSV_LoadToGrid(const char* fileName);
// The same over text already in memory (the file reader's body; the bytes
// are copied, never changed).
int32_t CSV_LoadTextToGrid(const uint8_t* bytes, int32_t size);

// The runner's run-time check switch, passed on to the containers.
void Runner_SetChecksEnabled(bool enabled);
bool Runner_ChecksEnabled();
