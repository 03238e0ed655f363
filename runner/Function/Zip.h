// Extracting ZIP archives into a folder of the save area, on libzip.
#pragma once

#include <cstdint>

// Whether path (folder + "/" + an entry name) stays inside folder: it must
// continue folder (case-insensitively) past a separator, and no component
// of the rest, with '/' and '\\' both separators, may be "..".
bool Zip_IsSafeEntryPath(const char* folder, const char* path);

// Extracts every entry of the archive at zipPath into folder (both already
// resolved to paths of the file areas); entries whose paths would leave the
// folder are skipped with a message. Returns the number of entries in the
// archive, those skipped or empty included; 0 when it cannot be opened.
int32_t Zip_Unzip(const char* zipPath, const char* folder);
