// The file layer standing in for the Win32 file, folder and path calls.
//
// Paths are UTF-8; '/' and '\\' both separate and are normalised to '/'.
// Files of the engine's areas (the bundle, the save area, whitelisted
// folders) are opened as a Place: a root folder and a path below it, opened
// with openat2(RESOLVE_BENEATH) or, where the kernel refuses that, by a walk
// of O_NOFOLLOW opens, so neither a symlink nor ".." leads out of the root.
// A Place with an empty root is an unconfined absolute path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace win32 {

// '\\' becomes '/'.
std::string NormalisePath(const char* path);
// Makes an absolute path of path (normalised) against base (absolute), then
// resolves "." and ".." parts textually and folds repeated separators. A ".."
// at the root stays at the root. A trailing separator is kept.
std::string FullPath(const std::string& base, const char* path);
// True when path starts with prefix at a separator boundary: prefix ends in
// '/', or path equals prefix or continues with '/' after it.
bool PathHasPrefix(const std::string& path, const std::string& prefix);

// The process's current folder; empty when it cannot be read.
std::string GetCurrentDirectory();
// $TMPDIR (when set, absolute) else "/tmp", with a trailing '/'.
std::string GetTempPath();

struct Place {
    std::string root;  // absolute folder with trailing '/', or empty: rel is absolute and unconfined
    std::string rel;   // below root: no leading '/', no "." or ".." parts
};
// The place of a resolved absolute path inside root (root empty: unconfined).
// False when path does not lie below root.
bool MakePlace(const std::string& root, const std::string& path, Place* place);

// Attribute bits of this layer: 1 the owner cannot write, 2 the name starts
// with '.', 16 a folder, 32 a regular file.
constexpr uint32_t kAttrReadOnly = 1, kAttrHidden = 2, kAttrDirectory = 16, kAttrFile = 32;
// The place's attribute bits; false when it does not exist (or is reached
// only through a symlink out of the root).
bool GetAttributes(const Place& place, uint32_t* attributes);

// Opens the place for reading; -1 when it cannot be opened or is a folder.
int OpenForReading(const Place& place);
// The size of an open file; -1 on failure.
int64_t FileSize(int fd);
// Reads exactly n bytes; false on a short read or an error.
bool ReadExactly(int fd, void* data, size_t n);
void CloseFile(int fd);

// Writes the whole file at the place in one piece: missing folders are made
// (below the root), the bytes go to a new temporary file in the target
// folder, which is flushed to the disk (fsync) and renamed over the target.
// On any failure the temporary file is removed, the old file stays as it was
// and the result is false. A replaced file keeps its mode; one whose owner
// may not write it is refused, and so is a place naming a folder (its name
// ends in a separator).
bool WriteFileAtomic(const Place& place, const void* data, size_t n);
// Removes from the folder (not below it) the temporary files that a write of
// WriteFileAtomic left behind when its process was killed: names of its own
// form whose process no longer runs. The number removed.
int RemoveStaleTemporaries(const std::string& folder);
// Removes the file at the place (never a folder); false when it fails.
bool DeleteFile(const Place& place);

// Creates one folder; false with errno kept when it fails.
bool CreateOneDirectory(const char* path, int* error);
bool DirectoryExists(const char* path);
// Removes the folder with everything in it, never following a symlink (a
// link is removed itself). False at the first entry that cannot be removed.
bool DeleteDirectoryTree(const char* path);
// Makes the folder at a place with its missing parents, below its root (a
// symlink on the way fails it); false for an unconfined place.
bool CreateDirectoryTreeAt(const Place& place);
// The same for the folder at a place, reached below its root; a symlink
// there is removed itself.
bool DeleteDirectoryTreeAt(const Place& place);
// The entries of a folder ("." and ".." left out) with their attribute bits;
// anything that is neither a regular file nor a folder (links, devices,
// sockets) carries kAttrSystem. False when the folder cannot be read.
constexpr uint32_t kAttrSystem = 4;
struct DirectoryEntry {
    std::string name;
    uint32_t attributes;
};
// With holding, only the entries whose names hold that text (as a "*@*"
// pattern finds them): the others are passed over unexamined, so a folder of
// thousands of files costs a read of its names, not a look at each file.
bool ListDirectory(const char* path, std::vector<DirectoryEntry>* entries, const char* holding = nullptr);
// The same for the folder at a place, opened below its root: a symlink or
// ".." on the way out of the root makes it fail.
bool ListDirectoryAt(const Place& place, std::vector<DirectoryEntry>* entries);
// Renames; fails (false) when the target exists.
bool RenameNoReplace(const char* oldPath, const char* newPath);

// Test seam: the next atomic write fails at the chosen step.
enum class FileFault { None, Write, Sync, Rename };
void SetFileFault(FileFault fault);
// Test seam: opens below a root by the O_NOFOLLOW walk even where openat2
// is there (false: back to openat2 where the kernel has it).
void ForceBeneathWalk(bool walk);

}  // namespace win32
