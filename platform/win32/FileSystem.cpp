/*
 * File access on Linux descriptors, built around a Place: a root folder plus a path below it, or
 * an absolute path when the root is empty. FullPath and MakePlace prepare such a place as text,
 * and the open helpers then resolve it relative to a descriptor of the root so that links cannot
 * lead outside. Changes open the parent folder first and act on the last name within it, so the
 * folder stays the same one between steps. Saving goes through a temporary file and a rename, and
 * leftovers of ended processes can be cleared later. Process-wide state is limited to a pending
 * test fault, a counter for temporary names and a flag that turns openat2 off.
 */
#include "platform/win32/FileSystem.h"

#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace win32 {

namespace filesystem_detail {

FileFault g_fault = FileFault::None;
// Together with the process id this keeps temporary names apart between threads and processes.
std::atomic<uint32_t> g_tempCounter{0};
// Set once openat2 is known to be refused (old kernel or a filter).
std::atomic<bool> g_noOpenat2{false};

// A fault fires once: the first step that matches it clears it, and later calls run normally.
bool TakeFault(FileFault step) {
    if (g_fault != step) return false;
    g_fault = FileFault::None;
    return true;
}

// Empty parts are dropped, so "a//b/" gives "a" and "b". Dots are not interpreted; ".." would be
// returned as an ordinary part.
std::vector<std::string> SplitParts(const std::string& rel) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= rel.size()) {
        size_t end = rel.find('/', start);
        if (end == std::string::npos) end = rel.size();
        if (end > start) parts.push_back(rel.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

int OpenRootFolder(const std::string& root) {
    return ::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Opens rel below the folder dirfd with flags, following nothing out of it.
int OpenBeneathFolder(int dirfd, const std::string& rel, int flags, mode_t mode) {
    if (!g_noOpenat2.load(std::memory_order_relaxed)) {
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = uint64_t(flags) | O_CLOEXEC;
        // openat2 rejects a non-zero mode when the flags do not create a file.
        how.mode = (flags & O_CREAT) ? mode : 0;
        // RESOLVE_BENEATH still follows links that stay below the folder, whereas the walk further
        // down refuses to pass through a linked folder at all.
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
        const long fd = ::syscall(SYS_openat2, dirfd, rel.c_str(), &how, sizeof how);
        if (fd >= 0) return int(fd);
        // Other errors, such as a missing file, are real answers. Only these two switch the
        // process over to the walk, and later calls then skip the system call.
        if (errno != ENOSYS && errno != EPERM) return -1;
        g_noOpenat2.store(true, std::memory_order_relaxed);
    }
    // The walk: every part opened with O_NOFOLLOW, so a symlink anywhere
    // stops it (rel holds no ".." parts).
    const std::vector<std::string> parts = SplitParts(rel);
    if (parts.empty()) return -1;
    // The loop closes each folder it leaves, so it starts from a duplicate and the caller's dirfd
    // stays open.
    int current = ::fcntl(dirfd, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; current >= 0 && i + 1 < parts.size(); ++i) {
        const int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    if (current < 0) return -1;
    const int fd = ::openat(current, parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
    // close may overwrite errno, and callers look at the error of the open.
    const int saved = errno;
    ::close(current);
    errno = saved;
    return fd;
}

// Opens the place with flags: beneath its root, or the absolute path itself.
int OpenPlace(const Place& place, int flags, mode_t mode = 0) {
    if (place.root.empty()) return ::open(place.rel.c_str(), flags | O_CLOEXEC, mode);
    // With an empty rel the place is the root itself, which is opened as a readable folder
    // whatever flags were passed.
    if (place.rel.empty()) return OpenRootFolder(place.root);
    const int root = OpenRootFolder(place.root);
    if (root < 0) return -1;
    const int fd = OpenBeneathFolder(root, place.rel, flags, mode);
    const int saved = errno;
    ::close(root);
    errno = saved;
    return fd;
}

// Makes the missing parents first by calling itself on the path up to the last separator, and
// stops at the first folder that exists.
bool MakeFolders(const std::string& path) {
    if (path.empty() || DirectoryExists(path.c_str())) return true;
    // The search starts at the second last character so that a trailing '/' is passed over:
    // "/a/b/" is cut at index 2, giving "/a". A cut at 0 means the parent is "/", which needs no
    // making.
    const size_t cut = path.find_last_of('/', path.size() >= 2 ? path.size() - 2 : 0);
    if (cut != std::string::npos && cut > 0 && !MakeFolders(path.substr(0, cut))) return false;
    // EEXIST counts as success because another process may have made the folder since the check
    // above.
    return ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST;
}

// The folder that holds the place's file, opened (and made where missing)
// below the root; the file's own name in *name.
int OpenParentFolder(const Place& place, std::string* name) {
    if (place.root.empty()) {
        const size_t cut = place.rel.rfind('/');
        if (cut == std::string::npos || cut + 1 >= place.rel.size()) return -1;
        *name = place.rel.substr(cut + 1);
        const std::string folder = cut == 0 ? std::string("/") : place.rel.substr(0, cut);
        if (!MakeFolders(folder)) return -1;
        return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    const std::vector<std::string> parts = SplitParts(place.rel);
    if (parts.empty()) return -1;
    if (!MakeFolders(place.root)) return -1;
    int current = OpenRootFolder(place.root);
    // The last part is left out of the loop, being the file's name. Each missing folder is made
    // and then opened with O_NOFOLLOW, so a link put in its place is refused.
    for (size_t i = 0; current >= 0 && i + 1 < parts.size(); ++i) {
        int next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && ::mkdirat(current, parts[i].c_str(), 0777) == 0)
            next = ::openat(current, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    *name = parts.back();
    return current;
}

bool WriteAll(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        // write may take fewer bytes than asked, so the loop moves on by what was taken. Single
        // requests are limited to 1 GiB, which fits a signed 32-bit count.
        const ssize_t w = ::write(fd, p, n > (1u << 30) ? (1u << 30) : n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

// Deletes depth first, since a folder must be empty before it can be removed. It stops at the
// first failure and leaves the remaining entries in place. One descriptor stays open for each
// level of nesting.
bool DeleteTreeAt(int parent, const char* name) {
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    // Every entry is examined; only "." and ".." are passed over.
    while (ok) {
        // readdir returns null both at the end and on an error; only errno, cleared beforehand,
        // tells them apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            ok = errno == 0;
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        struct stat st;
        // Links are not followed, so a link to a folder is unlinked like a file and its target is
        // left alone.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
        } else if (S_ISDIR(st.st_mode)) {
            ok = DeleteTreeAt(::dirfd(dir), entry->d_name);
        } else {
            ok = ::unlinkat(::dirfd(dir), entry->d_name, 0) == 0;
        }
    }
    ::closedir(dir);
    return ok && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

}  // namespace filesystem_detail

std::string NormalisePath(const char* path) {
    std::string out = path != nullptr ? path : "";
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

// Resolves "." and ".." purely as text, without looking at links on disk. With base "/game",
// "..\save\a.txt" becomes "/save/a.txt"; a ".." at the top is ignored, so the result cannot climb
// above "/".
std::string FullPath(const std::string& base, const char* path) {
    const std::string p = NormalisePath(path);
    const std::string joined = !p.empty() && p[0] == '/' ? p : base + "/" + p;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos) end = joined.size();
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    if (out.empty()) return "/";
    // A name that ends in a separator, "." or ".." names a folder.
    const bool folder = !p.empty() && (p.back() == '/' || (p.size() >= 2 && p.compare(p.size() - 2, 2, "/.") == 0) ||
                                       p == "." || p == ".." ||
                                       (p.size() >= 3 && p.compare(p.size() - 3, 3, "/..") == 0));
    // The trailing separator is kept as a marker: WriteFileAtomic and DeleteFile refuse such a
    // name. For base "/game", "data/.." gives "/game/".
    if (folder) out += '/';
    return out;
}

bool PathHasPrefix(const std::string& path, const std::string& prefix) {
    if (prefix.empty() || path.compare(0, prefix.size(), prefix) != 0) {
        // "/g/" also holds "/g" itself.
        return !prefix.empty() && prefix.back() == '/' && path.size() + 1 == prefix.size() &&
               prefix.compare(0, path.size(), path) == 0;
    }
    // The match must end at a separator: "/game" holds "/game" and "/game/x" but not "/gamer".
    return prefix.back() == '/' || path.size() == prefix.size() || path[prefix.size()] == '/';
}

std::string GetCurrentDirectory() {
    std::vector<char> buffer(PATH_MAX + 1);
    if (::getcwd(buffer.data(), buffer.size()) == nullptr) return std::string();
    return std::string(buffer.data());
}

std::string GetTempPath() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, as its meaning would change with the current folder.
    std::string path = tmp != nullptr && tmp[0] == '/' ? NormalisePath(tmp) : std::string("/tmp");
    if (path.back() != '/') path += '/';
    return path;
}

// The comparison is textual, so path should have been through FullPath first; a ".." left in it
// would pass the prefix test. Root "/g" and path "/g/saves/a.sav" give rel "saves/a.sav".
bool MakePlace(const std::string& root, const std::string& path, Place* place) {
    place->root = root;
    if (root.empty()) {
        place->rel = path;
        return !path.empty() && path[0] == '/';
    }
    if (!PathHasPrefix(path, root)) return false;
    // The leading separators must go, because an absolute rel would make openat ignore the root's
    // descriptor.
    place->rel = path.size() > root.size() ? path.substr(root.size()) : std::string();
    while (!place->rel.empty() && place->rel[0] == '/') place->rel.erase(0, 1);
    return true;
}

bool GetAttributes(const Place& place, uint32_t* attributes) {
    // O_PATH needs no read permission on the file itself, so an unreadable file still yields its
    // attributes.
    const int fd = filesystem_detail::OpenPlace(place, O_PATH);
    if (fd < 0) return false;
    struct stat st;
    const bool ok = ::fstat(fd, &st) == 0;
    ::close(fd);
    if (!ok) return false;
    uint32_t bits = 0;
    // Read-only reflects the owner's write bit, not whether this process could write.
    if ((st.st_mode & S_IWUSR) == 0) bits |= kAttrReadOnly;
    const std::string& name = place.rel.empty() ? place.root : place.rel;
    size_t end = name.size();
    while (end > 0 && name[end - 1] == '/') --end;
    // Finds the last name while ignoring trailing separators: in "a/.b/" end is 4, the cut is at
    // 1, and the name starts at index 2 with a dot, so it is hidden.
    const size_t cut = name.rfind('/', end == 0 ? 0 : end - 1);
    const size_t first = cut == std::string::npos ? 0 : cut + 1;
    if (first < end && name[first] == '.') bits |= kAttrHidden;
    if (S_ISDIR(st.st_mode)) bits |= kAttrDirectory;
    if (S_ISREG(st.st_mode)) bits |= kAttrFile;
    *attributes = bits;
    return true;
}

namespace filesystem_detail {

// Reads the entries of an open folder and closes it; with holding, only
// those whose names hold that text (the others are never examined).
void ReadFolderEntries(DIR* dir, std::vector<DirectoryEntry>* entries, const char* holding) {
    const int dfd = ::dirfd(dir);
    while (struct dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
        if (holding != nullptr && std::strstr(e->d_name, holding) == nullptr) continue;
        struct stat st;
        // An entry that cannot be examined, for instance because it was just deleted, is left out
        // without failing the listing. Links are described as themselves and so end up as system
        // entries.
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        uint32_t bits = 0;
        if ((st.st_mode & S_IWUSR) == 0) bits |= kAttrReadOnly;
        if (e->d_name[0] == '.') bits |= kAttrHidden;
        if (S_ISDIR(st.st_mode)) bits |= kAttrDirectory;
        else if (S_ISREG(st.st_mode)) bits |= kAttrFile;
        else bits |= kAttrSystem;
        entries->push_back(DirectoryEntry{e->d_name, bits});
    }
    ::closedir(dir);
}

}  // namespace filesystem_detail

bool ListDirectory(const char* path, std::vector<DirectoryEntry>* entries, const char* holding) {
    DIR* dir = ::opendir(path);
    if (dir == nullptr) return false;
    filesystem_detail::ReadFolderEntries(dir, entries, holding);
    return true;
}

bool ListDirectoryAt(const Place& place, std::vector<DirectoryEntry>* entries) {
    const int fd = filesystem_detail::OpenPlace(place, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    // On success the stream takes over fd, and ReadFolderEntries closes both; only the failure
    // path closes fd directly.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return false;
    }
    filesystem_detail::ReadFolderEntries(dir, entries, nullptr);
    return true;
}

int OpenForReading(const Place& place) {
    // Non-blocking, so that a FIFO in the way cannot hang the open; regular
    // files read as usual.
    const int fd = filesystem_detail::OpenPlace(place, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    // The check is made on the open descriptor, so it concerns the very file that will be read.
    // Folders and devices are turned away here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int64_t FileSize(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return -1;
    return int64_t(st.st_size);
}

// Short reads are continued until n bytes have arrived. Reaching the end of the file earlier is a
// failure, and the buffer may then be partly filled.
bool ReadExactly(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n > (1u << 30) ? (1u << 30) : n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

void CloseFile(int fd) {
    if (fd >= 0) ::close(fd);
}

// Writes the data to a temporary in the same folder, flushes it, and renames it over the target,
// so a reader sees either the old content or the whole new one. The same folder is essential,
// since a rename cannot cross file systems.
bool WriteFileAtomic(const Place& place, const void* data, size_t n) {
    using namespace filesystem_detail;
    // A name ending in a separator (or in "/.") names a folder, not a file.
    if (place.rel.empty() || place.rel.back() == '/') return false;
    std::string name;
    const int folder = OpenParentFolder(place, &name);
    if (folder < 0) return false;
    // A file already there keeps its mode; one its owner may not write is
    // refused, as opening it for writing would be.
    struct stat old;
    // A link at the target does not count as a file to keep the mode of; the rename replaces the
    // link itself.
    const bool replacing = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    if (replacing && (old.st_mode & S_IWUSR) == 0) {
        ::close(folder);
        errno = EACCES;
        return false;
    }
    // The temporary's name is short whatever the target's length, so any
    // name the folder can hold can be saved.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 16; ++attempt) {
        char text[64];
        // The first save of process 1234 uses ".1234.1.tmp". RemoveStaleTemporaries parses this
        // form, so both must change together.
        std::snprintf(text, sizeof text, ".%d.%u.tmp", int(::getpid()), g_tempCounter.fetch_add(1) + 1);
        temp = text;
        // O_EXCL ensures that an existing file is never reused; a clash leads to the next number,
        // up to 16 tries.
        fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        ::close(folder);
        return false;
    }
    // Each step runs only if the ones before it succeeded, so a fault set for a later step stays
    // pending after an earlier failure.
    bool ok = !TakeFault(FileFault::Write) && (n == 0 || WriteAll(fd, data, n));
    // The open applied the umask to 0666, so the old mode has to be set explicitly.
    ok = ok && (!replacing || ::fchmod(fd, old.st_mode & 07777) == 0);
    // The data must be on disk before the rename, or a crash could leave the target's name on an
    // incomplete file.
    ok = ok && !TakeFault(FileFault::Sync) && ::fsync(fd) == 0;
    // close stands first so that it runs even after a failure; its own error also fails the save.
    ok = ::close(fd) == 0 && ok;
    ok = ok && !TakeFault(FileFault::Rename) && ::renameat(folder, temp.c_str(), folder, name.c_str()) == 0;
    if (!ok) {
        ::unlinkat(folder, temp.c_str(), 0);
    } else {
        ::fsync(folder);
    }
    ::close(folder);
    return ok;
}

int RemoveStaleTemporaries(const std::string& folder) {
    // Only names WriteFileAtomic makes: ".<pid>.<n>.tmp", digits only.
    auto writerOf = [](const char* name, long* pid) {
        if (name[0] != '.') return false;
        const char* p = name + 1;
        char* end = nullptr;
        errno = 0;
        *pid = std::strtol(p, &end, 10);
        if (end == p || *end != '.' || errno != 0 || *pid <= 0) return false;
        p = end + 1;
        std::strtoul(p, &end, 10);
        // In ".4321.7.tmp" the first number is 4321 and p then stands at "7.tmp". The digit test
        // is needed because strtoul would also accept a sign or leading spaces.
        return end != p && *p >= '0' && *p <= '9' && std::strcmp(end, ".tmp") == 0;
    };
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    std::vector<std::string> stale;
    while (const dirent* e = ::readdir(dir)) {
        long pid = 0;
        if (!writerOf(e->d_name, &pid)) continue;
        // A write of a process that still runs (a second game) is its own.
        if (pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        stale.emplace_back(e->d_name);
    }
    int removed = 0;
    // Deletion waits until the listing is finished, so the folder does not change while it is
    // being read. dirFd belongs to dir and stays valid until closedir.
    for (const std::string& name : stale) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0) ++removed;
    }
    ::closedir(dir);
    return removed;
}

bool DeleteFile(const Place& place) {
    using namespace filesystem_detail;
    std::string name;
    int folder;
    if (place.root.empty()) {
        const size_t cut = place.rel.rfind('/');
        if (cut == std::string::npos) return false;
        name = place.rel.substr(cut + 1);
        folder = ::open(cut == 0 ? "/" : place.rel.substr(0, cut).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } else {
        const size_t cut = place.rel.rfind('/');
        name = cut == std::string::npos ? place.rel : place.rel.substr(cut + 1);
        // For "saves/a.sav" the parent is "saves"; for "a.sav" it is empty, and the root itself is
        // opened.
        Place parent{place.root, cut == std::string::npos ? std::string() : place.rel.substr(0, cut)};
        folder = parent.rel.empty() ? OpenRootFolder(place.root) : OpenPlace(parent, O_RDONLY | O_DIRECTORY);
    }
    if (folder < 0 || name.empty()) {
        if (folder >= 0) ::close(folder);
        return false;
    }
    // Without AT_REMOVEDIR a folder is refused, and a link is removed rather than its target.
    const bool ok = ::unlinkat(folder, name.c_str(), 0) == 0;
    ::close(folder);
    return ok;
}

// Makes a single level, so the parent must exist. A folder already there is a failure with EEXIST,
// and error is written only on failure.
bool CreateOneDirectory(const char* path, int* error) {
    const std::string p = NormalisePath(path);
    if (::mkdir(p.c_str(), 0777) == 0) return true;
    if (error != nullptr) *error = errno;
    return false;
}

bool DirectoryExists(const char* path) {
    struct stat st;
    return ::stat(NormalisePath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool DeleteDirectoryTree(const char* path) {
    std::string p = NormalisePath(path);
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    if (p.empty()) return false;
    return filesystem_detail::DeleteTreeAt(AT_FDCWD, p.c_str());
}

// Refuses a place without a root. An empty rel makes just the root, with any parents it lacks;
// below it, folders are opened or made one at a time without following links.
bool CreateDirectoryTreeAt(const Place& place) {
    if (place.root.empty()) return false;
    if (!filesystem_detail::MakeFolders(place.root)) return false;
    int current = filesystem_detail::OpenRootFolder(place.root);
    for (const std::string& part : filesystem_detail::SplitParts(place.rel)) {
        if (current < 0) break;
        int next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT && ::mkdirat(current, part.c_str(), 0777) == 0)
            next = ::openat(current, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(current);
        current = next;
    }
    if (current < 0) return false;
    ::close(current);
    return true;
}

bool DeleteDirectoryTreeAt(const Place& place) {
    std::string rel = place.rel;
    while (!rel.empty() && rel.back() == '/') rel.pop_back();
    // Either the place is an absolute path or it names the root itself; both are handled by path,
    // with a link at the end unlinked instead of entered.
    if (place.root.empty() || rel.empty()) {
        const std::string path = place.root.empty() ? rel : place.root;
        struct stat st;
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return ::unlink(path.c_str()) == 0;
        return DeleteDirectoryTree(path.c_str());
    }
    const size_t cut = rel.rfind('/');
    const std::string name = cut == std::string::npos ? rel : rel.substr(cut + 1);
    const Place parent{place.root, cut == std::string::npos ? std::string() : rel.substr(0, cut)};
    const int folder = filesystem_detail::OpenPlace(parent, O_RDONLY | O_DIRECTORY);
    if (folder < 0) return false;
    struct stat st;
    bool ok = false;
    if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A link is removed itself, whatever it points to.
        ok = S_ISLNK(st.st_mode) ? ::unlinkat(folder, name.c_str(), 0) == 0
                                 : filesystem_detail::DeleteTreeAt(folder, name.c_str());
    }
    ::close(folder);
    return ok;
}

bool RenameNoReplace(const char* oldPath, const char* newPath) {
    const std::string from = NormalisePath(oldPath), to = NormalisePath(newPath);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // Other errors, EEXIST above all, are final; trying the fallback is worthwhile only where the
    // flag is unsupported.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without the no-replace flag: link, then unlink the old name
    // (link fails on an existing target).
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    return ::unlink(from.c_str()) == 0;
}

void SetFileFault(FileFault fault) { filesystem_detail::g_fault = fault; }

// Passing false clears the flag, so the next open tries openat2 again.
void ForceBeneathWalk(bool walk) { filesystem_detail::g_noOpenat2.store(walk); }

}  // namespace win32
