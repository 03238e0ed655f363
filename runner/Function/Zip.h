// Extracting ZIP archives into a folder of the save area, on libzip.
#pragma once

#include <cstdint>

typedef struct zip zip_t;

// Whether path (folder + "/" + an entry name) stays inside folder: it must
// continue folder (case-insensitively) past a separator, and no component
// of the rest, with '/' and '\\' both separators, may be "..".
bool Zip_IsSafeEntryPath(const char* folder, const char* path);

// Extracts every entry of the archive at zipPath into folder (both already
// resolved to paths of the file areas); entries whose paths would leave the
// folder are skipped with a message. Returns the number of entries in the
// archive, those skipped or empty included; 0 when it cannot be opened.
int32_t Zip_Unzip(const char* zipPath, const char* folder);

// The bytes of one entry (memory-manager block of size bytes), read until its
// size is complete; null for an entry that cannot be opened or whose data
// ends before that size.
uint8_t* Zip_ReadEntry(zip_t* archive, const char* name, uint64_t size);
