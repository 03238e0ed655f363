/*
 * Turns file names into absolute paths inside an allowed folder, then reads, writes, lists or
 * deletes there. A name goes through ResolveRead or ResolveWrite, which give a path and the root
 * it must stay below; PlaceOf joins the two for the win32 calls. The File_ functions that take a
 * path use it without this step. The whitelists and the temporary and cache folders are shared
 * state: lookups walk the lists without a lock, while the folder names are guarded by
 * g_folderMutex. Making the temporary or cache folder also adds it to both lists, so resolved
 * names can reach it.
 */
#include "runner/IO/LoadSave.h"

#include <SDL.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <mutex>
#include <string>

#include "platform/win32/FileSystem.h"
#include "runner/Code/Console.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/CommandLine.h"
#include "runner/Runner/GameImage.h"
#include "runner/Win32/Win32_Process.h"


namespace loadsave_paths {

// A resolved name: its absolute path and the folder it is confined to
// (empty: unconfined, the sandbox is off for it).
struct Resolved {
    // Empty when the name was refused, which for reading happens with a return code of 0.
    std::string path;
    std::string root;
};

// One link of a whitelist. Its fields are set before it is published and not changed afterwards,
// which is what lets lookups go without a lock.
struct WhitelistEntry {
    WhitelistEntry* next;
    // Normalised by LoadSave_WhitelistAdd, so it compares with resolved paths.
    std::string path;
    bool isDirectory;
};

// List heads, newest entry first, indexed by kWhitelistRead and kWhitelistWrite.
std::atomic<WhitelistEntry*> g_whitelists[2] = {nullptr, nullptr};

// Guards the four folder variables below. It is not recursive, so code holding it must not call
// another function here that takes it.
std::mutex g_folderMutex;
std::string g_tempFolder;
bool g_tempCreated = false;
std::string g_cacheFolder;
bool g_cacheCreated = false;

// An empty folder stays empty: a '/' added to it would turn "no folder" into the root of the disk.
std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

// The game file's folder made absolute, with a trailing '/'.
std::string BundleFolder() {
    const std::string game = win32::NormalisePath(g_GameFilePath);
    const size_t cut = game.rfind('/');
    // A bare file name has no folder part and stands for the current folder. With
    // "games/a/data.bin" and a current folder of "/home/u" the result is "/home/u/games/a/".
    const std::string folder = cut == std::string::npos ? std::string(".") : game.substr(0, cut + 1);
    return WithSlash(win32::FullPath(win32::GetCurrentDirectory(), folder.c_str()));
}

// The folder as the game file's path spells it, with a trailing '/'; empty
// when the path has no folder part.
std::string WorkingFolder() {
    const std::string game = win32::NormalisePath(g_GameFilePath);
    const size_t cut = game.rfind('/');
    return cut == std::string::npos ? std::string() : game.substr(0, cut + 1);
}

// The save folder with a trailing '/', or empty when the prefix is not an absolute path. Callers
// take empty as "no save area" and must test for it before a prefix comparison.
std::string SaveArea() {
    const std::string area = win32::NormalisePath(Win32_GetSavePrePend());
    return area.empty() || area[0] != '/' ? std::string() : WithSlash(area);
}

std::string CurrentFolder() { return WithSlash(win32::GetCurrentDirectory()); }

// The path after prefix, without a leading separator.
std::string After(const std::string& path, const std::string& prefix) {
    // A path no longer than the prefix is the area's folder itself and gives an empty rest:
    // "/a/b/c.txt" after "/a/b/" is "c.txt", "/a/b" after "/a/b/" is "".
    std::string rest = path.size() > prefix.size() ? path.substr(prefix.size()) : std::string();
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
    return rest;
}

// Decodes UTF-8 and lower-cases each code point, for comparing file entries. The bytes 0xC3 0x89
// give (3 << 6) | 9 = 0xC9, which towlower can map to 0xE9; the mapping of non-ASCII letters
// follows the C locale. Sequences are not validated, but the length tests keep a cut-off sequence
// at the end from reading past the text.
std::u32string LowerCodePoints(const std::string& text) {
    std::u32string out;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = uint8_t(text[i]);
        uint32_t cp = c;
        size_t n = 1;
        if (c >= 0xF0 && i + 3 < text.size()) {
            cp = ((c & 7u) << 18) | ((uint8_t(text[i + 1]) & 63u) << 12) | ((uint8_t(text[i + 2]) & 63u) << 6) |
                 (uint8_t(text[i + 3]) & 63u);
            n = 4;
        } else if (c >= 0xE0 && i + 2 < text.size()) {
            cp = ((c & 15u) << 12) | ((uint8_t(text[i + 1]) & 63u) << 6) | (uint8_t(text[i + 2]) & 63u);
            n = 3;
        } else if (c >= 0xC0 && i + 1 < text.size()) {
            cp = ((c & 31u) << 6) | (uint8_t(text[i + 1]) & 63u);
            n = 2;
        }
        out.push_back(cp < 0x80 ? uint32_t(std::tolower(int(cp))) : uint32_t(std::towlower(wint_t(cp))));
        i += n;
    }
    return out;
}

// A folder entry is tested the same way whatever directoriesOnly says; the flag just rules out
// file entries.
bool EntryMatches(const WhitelistEntry* e, const std::string& path, bool directoriesOnly) {
    if (e->isDirectory) return win32::PathHasPrefix(path, e->path);
    return !directoriesOnly && LowerCodePoints(path) == LowerCodePoints(e->path);
}

// The whitelist entry that holds path; null when none.
const WhitelistEntry* FindEntry(int32_t list, const std::string& path, bool directoriesOnly) {
    // The list number comes straight from the public functions, so it is checked before it indexes
    // the array.
    if (list < 0 || list > 1) return nullptr;
    // The acquire pairs with the release store in LoadSave_WhitelistAdd, so a worker that sees an
    // entry also sees its path and next link filled in.
    for (const WhitelistEntry* e = g_whitelists[list].load(std::memory_order_acquire); e != nullptr; e = e->next)
        if (EntryMatches(e, path, directoriesOnly)) return e;
    return nullptr;
}

// The folder a whitelisted path is confined to: the folder entry itself, or
// the folder of a file entry.
std::string EntryRoot(const WhitelistEntry* e, const std::string& path) {
    if (e->isDirectory) return WithSlash(e->path);
    // Keeps the separator: "/data/a.txt" is confined to "/data/".
    const size_t cut = path.rfind('/');
    return path.substr(0, cut + 1);
}

// Strictly less, to leave room for the 0 byte: a size of 1024 takes at most 1023 bytes.
bool Fits(const std::string& path, size_t outSize) { return path.size() < outSize; }

// The read path: 0 with *r set, 0 with an empty path when refused, -1 for a
// null name.
int ResolveRead(const char* name, Resolved* r) {
    // Cleared first because callers may pass in a Resolved used before, and an empty path is the
    // sign of a refusal.
    r->path.clear();
    r->root.clear();
    if (name == nullptr) return -1;
    // A relative name starts at the current folder here; the remapping below then moves it to the
    // bundle when the two folders differ.
    const std::string full = win32::FullPath(win32::GetCurrentDirectory(), name);
    const std::string bundle = BundleFolder();
    const std::string save = SaveArea();
    // The areas first: on Linux the current folder is often "/" or $HOME,
    // which hold the save area and the temporary folder.
    if (win32::PathHasPrefix(full, bundle)) {
        *r = {full, bundle};
        return 0;
    }
    if (!save.empty() && win32::PathHasPrefix(full, save)) {
        *r = {full, save};
        return 0;
    }
    // Whitelisted places keep their own path, so this must come before the current-folder rule,
    // which would move them into the bundle.
    if (const WhitelistEntry* e = FindEntry(kWhitelistRead, full, false)) {
        *r = {full, EntryRoot(e, full)};
        return 0;
    }
    // Names below the current or working folder are moved to the same place below the bundle. With
    // current folder "/home/u/" and bundle "/opt/game/", "img/a.png" becomes "/home/u/img/a.png"
    // and then "/opt/game/img/a.png". A path that matches nothing is left empty, unless the
    // sandbox is off, when it is used as it stands with no root.
    const std::string current = CurrentFolder();
    const std::string working = WorkingFolder();
    if (!current.empty() && win32::PathHasPrefix(full, current)) {
        *r = {bundle + After(full, current), bundle};
    } else if (!working.empty() && win32::PathHasPrefix(full, working)) {
        *r = {bundle + After(full, working), bundle};
    } else if (g_FileSandboxOff) {
        *r = {full, std::string()};
    }
    return 0;
}

// Like ResolveRead but aimed at the save area: names below the bundle, current or working folder
// are moved into it. A refusal returns -1 and writes to the debug console, so functions that
// merely probe a write path can log too.
int ResolveWrite(const char* name, Resolved* r) {
    r->path.clear();
    r->root.clear();
    if (name == nullptr || name[0] == 0) return -1;
    const std::string save = SaveArea();
    // Relative names start at the save area. Without one they start at the current folder, and
    // with the sandbox on just a whitelisted path then gets through, as the other branches need a
    // save area.
    const std::string base = save.empty() ? win32::GetCurrentDirectory() : save;
    const std::string combined = win32::FullPath(base, name);
    const bool whitelisted = FindEntry(kWhitelistWrite, combined, false) != nullptr;
    // With the sandbox off the combined path is final: no whitelist or redirection applies, and
    // the empty root leaves it unconfined.
    if (g_FileSandboxOff) {
        *r = {combined, std::string()};
        return 0;
    }
    const std::string current = CurrentFolder();
    const std::string working = WorkingFolder();
    const std::string bundle = BundleFolder();
    bool redirected = true;
    // The save area is tested before the whitelist, so a path in both is confined to the whole
    // save area instead of the entry's folder.
    if (!save.empty() && win32::PathHasPrefix(combined, save)) {
        *r = {combined, save};
    } else if (const WhitelistEntry* e = FindEntry(kWhitelistWrite, combined, false)) {
        *r = {combined, EntryRoot(e, combined)};
        redirected = false;
    } else if (!save.empty() && win32::PathHasPrefix(combined, bundle)) {
        *r = {save + After(combined, bundle), save};
    } else if (!save.empty() && !current.empty() && win32::PathHasPrefix(combined, current)) {
        *r = {save + After(combined, current), save};
    } else if (!save.empty() && !working.empty() && win32::PathHasPrefix(combined, working)) {
        *r = {save + After(combined, working), save};
    } else {
        g_DebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", combined.c_str());
        return -1;
    }
    // Both flags can be set only through the save-area branch, since a whitelisted path outside
    // that area takes the branch that clears redirected.
    if (redirected && whitelisted)
        g_DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", r->path.c_str());
    return 0;
}

// The resolution limited to a caller's buffer of outSize bytes.
bool ResolveWithin(bool write, const char* name, size_t outSize, Resolved* r) {
    // Both tests are needed: a refused read has code 0 and an empty path, a refused write has -1.
    const int code = write ? ResolveWrite(name, r) : ResolveRead(name, r);
    if (code != 0 || r->path.empty()) return false;
    return Fits(r->path, outSize);
}

// Pairs the path with its root for the win32 calls. A false result has to stop the caller, as
// place is then not to be used.
bool PlaceOf(const Resolved& r, win32::Place* place) { return win32::MakePlace(r.root, r.path, place); }

bool IsFile(const Resolved& r) {
    win32::Place place;
    uint32_t attributes = 0;
    return PlaceOf(r, &place) && win32::GetAttributes(place, &attributes) && (attributes & win32::kAttrFile) != 0;
}

// Reads the file into one block that the caller owns. An empty file gives a one-byte block and
// size 0, so null means failure and not "no data".
uint8_t* ReadWhole(const Resolved& r, int32_t* size) {
    if (size != nullptr) *size = 0;
    win32::Place place;
    if (!PlaceOf(r, &place)) return nullptr;
    const int fd = win32::OpenForReading(place);
    if (fd < 0) return nullptr;
    const int64_t length = win32::FileSize(fd);
    // Sizes are 32-bit throughout the file layer's callers.
    if (length < 0 || length >= INT32_MAX) {
        win32::CloseFile(fd);
        return nullptr;
    }
    // The extra byte holds the closing 0. The length limit above keeps length + 1 within
    // INT32_MAX.
    uint8_t* data = static_cast<uint8_t*>(VN_ALLOC(size_t(length) + 1, false));
    if (data == nullptr || (length > 0 && !win32::ReadExactly(fd, data, size_t(length)))) {
        VN_FREE(data);
        win32::CloseFile(fd);
        return nullptr;
    }
    win32::CloseFile(fd);
    data[length] = 0;
    if (size != nullptr) *size = int32_t(length);
    return data;
}

// One queued read. It holds its own copy of the resolved path, because the caller's name may be
// gone by the time the worker runs.
struct AsyncRead {
    Resolved resolved;
    LoadSaveReadCallback callback;
    void* user;
};

// Runs on a worker and frees the job. The callback is called once even when the name was refused
// or the read failed, with null and size 0, so a waiting caller always hears back.
void RunAsyncRead(void* argument) {
    AsyncRead* job = static_cast<AsyncRead*>(argument);
    int32_t size = 0;
    uint8_t* data = job->resolved.path.empty() ? nullptr : ReadWhole(job->resolved, &size);
    job->callback(data, size, job->user);
    delete job;
}

// A resolution into the caller's buffer: the code, and an empty text for
// -1 (a result that does not fit is refused whole).
int ResolveInto(bool write, char* out, size_t outSize, const char* name) {
    Resolved r;
    const int code = write ? ResolveWrite(name, &r) : ResolveRead(name, &r);
    if (out == nullptr || outSize == 0) return -1;
    // A refused read has code 0 and an empty path; that fits, so it is copied as an empty text and
    // reported as 0.
    if (code != 0 || !Fits(r.path, outSize)) {
        out[0] = 0;
        return -1;
    }
    std::memcpy(out, r.path.c_str(), r.path.size() + 1);
    return 0;
}

// The temporary-files folder for the temporary and cache folders; empty
// (after the message) when it is too long.
std::string TempBase(const char* what) {
    // The 260-byte limit applies to the base alone; the temporary folder's full name is measured
    // again once it is built.
    const std::string base = win32::GetTempPath();
    if (base.size() > 260) {
        g_DebugConsole->Output("Unable to create %s directory - buffer too short for GetTempPath() path\n", what);
        return std::string();
    }
    return base;
}

// Null becomes an empty text, so callers can test the first byte without a null check.
const char* FolderName() { return g_General.gameName != nullptr ? g_General.gameName : ""; }

}  // namespace loadsave_paths

int LoadSave_ResolveReadPath(char* out, size_t outSize, const char* name) {
    return loadsave_paths::ResolveInto(false, out, outSize, name);
}

int LoadSave_ResolveWritePath(char* out, size_t outSize, const char* name) {
    return loadsave_paths::ResolveInto(true, out, outSize, name);
}

bool LoadSave_BundleFileExists(const char* name) {
    loadsave_paths::Resolved r;
    return loadsave_paths::ResolveWithin(false, name, 2048, &r) && loadsave_paths::IsFile(r);
}

// Uses the write rules, so a name below the bundle is looked for at its redirected place in the
// save area.
bool LoadSave_SaveFileExists(const char* name) {
    loadsave_paths::Resolved r;
    return loadsave_paths::ResolveWithin(true, name, 2048, &r) && loadsave_paths::IsFile(r);
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int32_t* size) {
    // Set before resolving, so that *size is also defined when the name is refused.
    if (size != nullptr) *size = 0;
    loadsave_paths::Resolved r;
    if (!loadsave_paths::ResolveWithin(false, name, 2048, &r)) return nullptr;
    return loadsave_paths::ReadWhole(r, size);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int32_t* size) {
    if (size != nullptr) *size = 0;
    loadsave_paths::Resolved r;
    if (!loadsave_paths::ResolveWithin(true, name, 2048, &r)) return nullptr;
    return loadsave_paths::ReadWhole(r, size);
}

bool LoadSave_ReadBundleFileAsync(const char* name, LoadSaveReadCallback callback, void* user) {
    if (name == nullptr || callback == nullptr || g_pJobManager == nullptr) return false;
    auto* job = new loadsave_paths::AsyncRead{{}, callback, user};
    // Resolved on the calling thread, so a later change of the current folder or whitelists does
    // not affect the job. A refused name is still queued, and its callback gets null.
    if (!loadsave_paths::ResolveWithin(false, name, 2048, &job->resolved)) job->resolved = {};
    // Once queued, the job belongs to the worker and may already be deleted when this returns, so
    // it must not be touched again. When queuing fails it is freed here and the callback is not
    // called.
    if (g_pJobManager->SubmitTask(loadsave_paths::RunAsyncRead, job, -1, nullptr, 0, false) < 0) {
        delete job;
        return false;
    }
    return true;
}

bool LoadSave_WriteSaveFile(const char* name, const void* bytes, int32_t count) {
    // A negative count would become a huge size_t below. Null bytes with count 0 are accepted and
    // write an empty file.
    if (count < 0 || (bytes == nullptr && count > 0)) return false;
    loadsave_paths::Resolved r;
    if (!loadsave_paths::ResolveWithin(true, name, 2048, &r)) return false;
    win32::Place place;
    if (!loadsave_paths::PlaceOf(r, &place)) return false;
    return win32::WriteFileAtomic(place, bytes, size_t(count));
}

// Normalises the path's spelling and nothing more; the caller closes the stream.
FILE* LoadSave_wfopen(const char* path, const char* mode) {
    if (path == nullptr || mode == nullptr) return nullptr;
    return std::fopen(win32::NormalisePath(path).c_str(), mode);
}

bool LoadSave_DeleteFile(const char* name) {
    loadsave_paths::Resolved r;
    win32::Place place;
    return loadsave_paths::ResolveWithin(true, name, 2048, &r) && loadsave_paths::PlaceOf(r, &place) &&
           win32::DeleteFile(place);
}

uint32_t LoadSave_GetAttributes(const char* name) {
    uint32_t attributes = 0;
    win32::Place place;
    loadsave_paths::Resolved r;
    if (loadsave_paths::ResolveWithin(true, name, 1024, &r) && loadsave_paths::PlaceOf(r, &place) &&
        win32::GetAttributes(place, &attributes))
        return attributes & 0x37u;
    // Reached when the write path is refused or has nothing there, so a file in the save area
    // hides one of the same name in the bundle. r can be reused because the resolvers clear it
    // first.
    if (loadsave_paths::ResolveWithin(false, name, 1024, &r) && loadsave_paths::PlaceOf(r, &place) &&
        win32::GetAttributes(place, &attributes))
        return attributes & 0x37u;
    return 0;
}

bool LoadSave_FolderExists(const char* name, bool write) {
    loadsave_paths::Resolved r;
    win32::Place place;
    uint32_t attributes = 0;
    return loadsave_paths::ResolveWithin(write, name, 1024, &r) && loadsave_paths::PlaceOf(r, &place) &&
           win32::GetAttributes(place, &attributes) && (attributes & win32::kAttrDirectory) != 0;
}

bool LoadSave_CreateFolder(const char* name) {
    loadsave_paths::Resolved r;
    win32::Place place;
    if (!loadsave_paths::ResolveWithin(true, name, 1024, &r) || !loadsave_paths::PlaceOf(r, &place)) return false;
    // An empty root means there is no area to stay below (sandbox off), so the folders are made by
    // plain path.
    if (place.root.empty()) return File_CreateDirectory(r.path.c_str());
    if (win32::CreateDirectoryTreeAt(place)) return true;
    g_DebugConsole->Output("Error creating directory %s (error code %u)\n", r.path.c_str(), unsigned(errno));
    return false;
}

bool LoadSave_DeleteFolder(const char* name) {
    loadsave_paths::Resolved r;
    win32::Place place;
    return loadsave_paths::ResolveWithin(true, name, 1024, &r) && loadsave_paths::PlaceOf(r, &place) &&
           win32::DeleteDirectoryTreeAt(place);
}

bool LoadSave_ListFolderOf(const char* name, bool write, LoadSaveEntryFn fn, void* user) {
    loadsave_paths::Resolved r;
    if (fn == nullptr || !loadsave_paths::ResolveWithin(write, name, 1024, &r)) return false;
    const size_t cut = r.path.rfind('/');
    if (cut == std::string::npos) return false;
    const std::string lastPart = r.path.substr(cut + 1);
    win32::Place place;
    if (!win32::MakePlace(r.root, r.path.substr(0, cut + 1), &place)) return false;
    // The listing is complete before the first call, so fn may create or delete files there. The
    // text pointers it gets last just for the call.
    std::vector<win32::DirectoryEntry> entries;
    if (!win32::ListDirectoryAt(place, &entries)) return false;
    for (const win32::DirectoryEntry& e : entries) fn(e.name.c_str(), e.attributes, lastPart.c_str(), user);
    return true;
}

// --- whitelists ---------------------------------------------------------------

void LoadSave_WhitelistAdd(int32_t list, const char* path, bool isDirectory) {
    if (list < 0 || list > 1 || path == nullptr) return;
    auto* e = new loadsave_paths::WhitelistEntry{nullptr, win32::NormalisePath(path), isDirectory};
    // A relaxed load is enough because a single thread adds; two pushes at once could lose an
    // entry. The link must be set before the release store makes the entry visible to workers.
    e->next = loadsave_paths::g_whitelists[list].load(std::memory_order_relaxed);
    loadsave_paths::g_whitelists[list].store(e, std::memory_order_release);
}

bool LoadSave_WhitelistAddUnique(int32_t list, const char* path, bool isDirectory) {
    if (list < 0 || list > 1 || path == nullptr) return false;
    const std::string p = win32::NormalisePath(path);
    // Compares the spelling exactly, so a file entry that differs in letter case alone is added as
    // a new one although it matches the same paths.
    for (auto* e = loadsave_paths::g_whitelists[list].load(); e != nullptr; e = e->next)
        if (e->isDirectory == isDirectory && e->path == p) return false;
    LoadSave_WhitelistAdd(list, path, isDirectory);
    return true;
}

bool LoadSave_IsWhitelisted(int32_t list, const char* path) {
    // The name is normalised but not resolved against any area, so callers pass the spelling the
    // entries use, normally an absolute path.
    return path != nullptr && loadsave_paths::FindEntry(list, win32::NormalisePath(path), false) != nullptr;
}

bool LoadSave_WhitelistHasDirectory(int32_t list, const char* path) {
    return path != nullptr && loadsave_paths::FindEntry(list, win32::NormalisePath(path), true) != nullptr;
}

// Frees the entries, so no worker may be resolving a name meanwhile: a lookup walking the old list
// would hold deleted links.
void LoadSave_WhitelistClear() {
    for (auto& head : loadsave_paths::g_whitelists) {
        loadsave_paths::WhitelistEntry* e = head.exchange(nullptr);
        while (e != nullptr) {
            loadsave_paths::WhitelistEntry* next = e->next;
            delete e;
            e = next;
        }
    }
}

// --- folders ------------------------------------------------------------------

bool File_CreateDirectoryFor(const char* filePath) {
    if (filePath == nullptr) return false;
    const std::string path = win32::NormalisePath(filePath);
    if (path.size() >= 2048) return false;
    const size_t cut = path.rfind('/');
    // Without a folder part, or with just the root as in "/a.txt", there is nothing to create,
    // which counts as success.
    if (cut == std::string::npos) return true;
    if (cut == 0) return true;
    return File_CreateDirectory(path.substr(0, cut).c_str());
}

// Works upwards until it finds an existing folder, then creates on the way back: for "/a/b/c" with
// "/a" present it makes "/a/b" and then "/a/b/c". A failed parent has already logged its message,
// so the outer calls return without another.
bool File_CreateDirectory(const char* folder) {
    if (folder == nullptr || folder[0] == 0) return false;
    std::string path = win32::NormalisePath(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (win32::DirectoryExists(path.c_str())) return true;
    const size_t cut = path.rfind('/');
    if (cut != std::string::npos && cut > 0 && !File_CreateDirectory(path.substr(0, cut).c_str())) return false;
    int error = 0;
    // The second existence test accepts a folder that another thread or process made since the
    // first one.
    if (win32::CreateOneDirectory(path.c_str(), &error) || win32::DirectoryExists(path.c_str())) return true;
    g_DebugConsole->Output("Error creating directory %s (error code %u)\n", path.c_str(), unsigned(error));
    return false;
}

bool File_DirectoryExists(const char* path) { return path != nullptr && win32::DirectoryExists(path); }

bool File_DeleteDirectory(const char* path) { return path != nullptr && win32::DeleteDirectoryTree(path); }

// Both paths are used as given, with no area rules.
int File_Rename(const char* oldPath, const char* newPath) {
    if (oldPath == nullptr || newPath == nullptr) return -1;
    return win32::RenameNoReplace(oldPath, newPath) ? 0 : -1;
}

char* File_GetCurrentDirectory() {
    const std::string current = win32::GetCurrentDirectory();
    // Null when the allocation fails; the size counts the closing 0.
    char* copy = static_cast<char*>(VN_ALLOC(current.size() + 1, false));
    if (copy != nullptr) std::memcpy(copy, current.c_str(), current.size() + 1);
    return copy;
}

// Makes a folder named after the game and the current second, such as "/tmp/game.1700000000/".
// When that is taken it tries ".1700000001/" and so on. A second call in the same run keeps the
// first folder.
bool File_CreateTempDirectory() {
    using namespace loadsave_paths;
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (g_tempCreated) return true;
    const std::string base = TempBase("temporary");
    if (base.empty()) return false;
    const char* folder = FolderName()[0] != 0 ? FolderName() : "Vantorine";
    long long seconds = static_cast<long long>(std::time(nullptr));
    // Runs started in the same second take the next numbers; the search is
    // bounded so that a full folder cannot hang the start.
    for (int attempt = 0; attempt < 10000; ++attempt, ++seconds) {
        char candidate[300];
        const int n = std::snprintf(candidate, sizeof candidate, "%s%s.%lld/", base.c_str(), folder, seconds);
        // snprintf returns the full length, so a name of 261 bytes or more is refused before the
        // 300-byte buffer could cut it.
        if (n < 0 || n >= 261) {
            g_DebugConsole->Output("Unable to create temporary directory - buffer too short for GetTempPath() path\n");
            return false;
        }
        int error = 0;
        // Creating the folder is itself the test for a free name, so two runs starting together
        // cannot both take the same one.
        if (win32::CreateOneDirectory(candidate, &error)) {
            g_tempFolder = candidate;
            g_tempCreated = true;
            // A run that ends by exit() (a missing game file, a hand-over
            // to another game) takes its folder along; the shut-down's own
            // deletion leaves nothing for this to do.
            static const bool atExit = std::atexit(File_DeleteTempDirectory) == 0;
            (void)atExit;
            // The folder lies outside the bundle and normally outside the save area, so without
            // these entries a sandboxed name could not reach it.
            LoadSave_WhitelistAdd(kWhitelistRead, candidate, true);
            LoadSave_WhitelistAdd(kWhitelistWrite, candidate, true);
            return true;
        }
        // Only a taken name is worth the next number; other errors end the search.
        if (error != EEXIST) {
            g_DebugConsole->Output("Unable to create temporary directory %s (%u)\n", candidate, unsigned(error));
            return false;
        }
    }
    return false;
}

// Does nothing when no folder is recorded, so the exit handler may run after an explicit call. The
// record is cleared even if the deletion fails, and the whitelist entries stay until
// LoadSave_WhitelistClear.
void File_DeleteTempDirectory() {
    std::lock_guard<std::mutex> lock(loadsave_paths::g_folderMutex);
    if (!loadsave_paths::g_tempCreated) return;
    File_DeleteDirectory(loadsave_paths::g_tempFolder.c_str());
    loadsave_paths::g_tempCreated = false;
    loadsave_paths::g_tempFolder.clear();
}

// The pointer leads into g_tempFolder and is valid until the folder is deleted or reset; copy the
// text to keep it longer.
const char* File_TempDirectory() {
    std::lock_guard<std::mutex> lock(loadsave_paths::g_folderMutex);
    return loadsave_paths::g_tempCreated ? loadsave_paths::g_tempFolder.c_str() : nullptr;
}

// The first successful call adds to the whitelists, so it belongs on the main thread like other
// additions. A failure is not remembered, and the next call tries again.
const char* File_CacheDirectory() {
    using namespace loadsave_paths;
    std::lock_guard<std::mutex> lock(g_folderMutex);
    if (g_cacheCreated) return g_cacheFolder.c_str();
    // With an empty name the candidate would be the shared temporary-files folder itself, and all
    // of it would be whitelisted.
    if (FolderName()[0] == 0) return nullptr;
    const std::string base = TempBase("cache");
    if (base.empty()) return nullptr;
    const std::string candidate = base + FolderName() + "/";
    int error = 0;
    // An existing folder is fine here, unlike for the temporary folder: the name has no per-run
    // part, so later runs find the same cache.
    if (!win32::CreateOneDirectory(candidate.c_str(), &error) && error != EEXIST) {
        g_DebugConsole->Output("Unable to create cache directory %s (%u)\n", candidate.c_str(), unsigned(error));
        return nullptr;
    }
    g_cacheFolder = candidate;
    g_cacheCreated = true;
    LoadSave_WhitelistAdd(kWhitelistRead, candidate.c_str(), true);
    LoadSave_WhitelistAdd(kWhitelistWrite, candidate.c_str(), true);
    return g_cacheFolder.c_str();
}

// Clears the names alone: nothing is deleted from the disk and the whitelist entries remain.
// File_DeleteTempDirectory has to come first if the temporary folder should go, since its path is
// lost here.
void File_ResetFolders() {
    std::lock_guard<std::mutex> lock(loadsave_paths::g_folderMutex);
    loadsave_paths::g_tempCreated = false;
    loadsave_paths::g_tempFolder.clear();
    loadsave_paths::g_cacheCreated = false;
    loadsave_paths::g_cacheFolder.clear();
}

int Win32_ShowMessage(const char* text) {
    const char* message = text != nullptr ? text : "";
    const char* caption = g_General.displayName != nullptr ? g_General.displayName : "";
    // Without SDL's video part, as early in the start-up, the text goes to the console. The result
    // is 0 then, and also when SDL fails to show the box.
    if (g_RunnerHeadless || SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        g_ReleaseConsole->Output("%s\n", message);
        return 0;
    }
    // SDL's box has no topmost style of its own; it is modal to nothing and
    // blocks this thread until dismissed.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, caption, message, nullptr) == 0 ? 1 : 0;
}
