// File areas and paths: where a file name given by a script or the runner is
// read from (the bundle, the game file's folder) and written to (the save
// area, Win32_GetSavePrePend), whole-file reads and writes, folder
// operations, the per-run temporary folder and the per-game cache folder.
//
// Paths are UTF-8 and use '/' (a '\\' in a name separates as well). With the
// sandbox on, a name reaches only the bundle, the save area and whitelisted
// places, and files are opened below the folder of the area they resolved
// into, so no symlink or ".." leads out of it. A resolved path that does not
// fit the caller's buffer is refused (-1, empty), never cut.
//
// Resolutions and whole-file operations may be called from job-manager
// workers; the whitelists are added to on the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// g_FileSandboxOff: set at load when the game turns the file-system sandbox
// off.
#include "runner/Option/Options.h"

// 0 with the read path in out; 0 and an empty out when refused (no message);
// -1 and an empty out for a null name or a result that does not fit.
int LoadSave_ResolveReadPath(char* out, size_t outSize, const char* name);
// 0 with the write path in out; -1 and an empty out for a null or empty name,
// a refused name ("Error! not allowing file operation with filename '%s'.\n"
// on the debug console) or a result that does not fit.
int LoadSave_ResolveWritePath(char* out, size_t outSize, const char* name);

// The resolved path names an existing file (not a folder).
bool LoadSave_BundleFileExists(const char* name);
bool LoadSave_SaveFileExists(const char* name);

// The whole file (memory-manager block with a 0 byte after the data), or
// null when it cannot be read; *size is the byte count without the 0.
uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* size);
uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* size);

// Reads the bundle file on a job-manager worker and calls callback(block or
// null, size, user) there; the callback owns the block. False for a null
// name or callback, or when no job could be queued.
using LoadSaveReadCallback = void (*)(uint8_t* data, int32_t size, void* user);
bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCallback callback, void* user);

// Writes the file at the write path in one piece (folders made, a temporary
// file flushed to the disk and renamed over the old one). On failure the old
// file is unchanged and the result is false.
bool LoadSave_WriteSaveFile(const char* name, const void* bytes, int32_t count);

// A C stream on the path as it is (no area rules).
FILE* LoadSave_wfopen(const char* path, const char* mode);
bool LoadSave_DeleteFile(const char* name);
// Attribute bits (read-only 1, hidden 2, folder 16, file 32) of the write
// path, else of the read path; 0 when neither exists.
uint32_t LoadSave_GetAttributes(const char* name);

// The name resolves (for writing, or for reading) to an existing folder,
// reached below its area.
bool LoadSave_FolderExists(const char* name, bool write);

// Makes the folder the name resolves to for writing, with its missing
// parents, below its area; true when it exists afterwards.
bool LoadSave_CreateFolder(const char* name);
// Deletes the folder the name resolves to for writing, with everything in
// it, reached below its area (a symlink there is removed itself).
bool LoadSave_DeleteFolder(const char* name);

// The entries of the folder holding the resolved name (its folder part),
// resolved for writing (write) or reading and listed below its area: fn gets
// each entry's name (without "." and "..") and attribute bits, and the
// resolved name's last part (the pattern). False when the name is refused or
// the folder cannot be listed.
using LoadSaveEntryFn = void (*)(const char* entryName, uint32_t attributes, const char* lastPart, void* user);
bool LoadSave_ListFolderOf(const char* name, bool write, LoadSaveEntryFn fn, void* user);

// --- whitelists ---------------------------------------------------------------

enum LoadSaveWhitelistKind : int32_t { kWhitelistRead = 0, kWhitelistWrite = 1 };

// Pushes an entry. A folder entry matches every path inside it (case
// significant, at a separator boundary); a file entry matches an equal path,
// compared with both sides lower-cased.
void LoadSave_WhitelistAdd(int32_t list, const char* path, bool isDirectory);
// As LoadSave_WhitelistAdd, skipped when an equal entry is present (the
// extension interface's entries). True when an entry was added.
bool LoadSave_WhitelistAddUnique(int32_t list, const char* path, bool isDirectory);
bool LoadSave_IsWhitelisted(int32_t list, const char* path);
bool LoadSave_WhitelistHasDirectory(int32_t list, const char* path);
// Empties both lists (shut-down, tests).
void LoadSave_WhitelistClear();

// --- folders ------------------------------------------------------------------

// Creates the missing folders of the file path's folder part.
bool File_CreateDirectoryFor(const char* filePath);
// True when the folder exists afterwards ("Error creating directory %s
// (error code %u)\n" on the debug console otherwise).
bool File_CreateDirectory(const char* path);
bool File_DirectoryExists(const char* path);
// Deletes the folder and everything in it; symlinks are removed, never
// followed. False when anything could not be removed.
bool File_DeleteDirectory(const char* path);
// 0 on success; -1 when it failed (an existing target fails).
int File_Rename(const char* oldPath, const char* newPath);
// A new copy (VN_FREE) of the process's current folder.
char* File_GetCurrentDirectory();

// The per-run temporary folder ("<temp>/<folder>.<seconds>/"), made at
// start-up, deleted at shut-down; null when it was not made.
bool File_CreateTempDirectory();
void File_DeleteTempDirectory();
const char* File_TempDirectory();
// The per-game cache folder "<temp>/<folder>/", made on the first call;
// null when the game has no folder name or it cannot be made.
const char* File_CacheDirectory();
// Forgets the cached folders (tests, a game change).
void File_ResetFolders();

// Shows a message box with the game's display name as caption; written to
// the release console instead when there is no display or the runner is
// headless. The box's result (1), or 0 when only logged.
int Win32_ShowMessage(const char* text);
