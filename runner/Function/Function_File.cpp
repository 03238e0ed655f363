/*
 * Implements the script builtins for binary and text files, folders, wildcard search, file names,
 * archives and CSV grids, and registers them. Scripts hold small integer ids that index two fixed
 * slot tables: an open routine picks a free slot, resolves the name to a save-area or bundle path
 * and stores a stream, and later calls look the slot up by id before they touch that stream. The
 * text readers work straight on the stream's memory buffer through its position and used size. The
 * find builtins share one result list, so a new search replaces the last one. Registration and the
 * game-end reset both close leftover streams and empty the tables.
 */
#include "runner/Function/Function_File.h"

#include <cstdio>
#include <cstring>
#include <locale.h>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/CommandLine.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Ini.h"
#include "runner/Function/Json.h"
#include "runner/Function/TextData.h"
#include "runner/Support/UTF8.h"
#include "runner/Function/Zip.h"
#include "runner/Function/ZipFile.h"
#include "runner/Function/Function_Http.h"
#include "runner/Buffer/BufferAsync.h"
#include "runner/IO/LoadSave.h"
#include "runner/IO/LoadSaveFile.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"
#include "runner/Win32/Win32_Process.h"

// Optional callback that File_ResetAtGameEnd runs as its last step; while it is null, that step is
// skipped.
void (*g_FileResetHttpHook)() = nullptr;

namespace file_builtins {

// Index 0 exists in both tables but is never handed out, so ids run from 1 to 31 and at most 31
// files of each kind can be open at once.
constexpr int32_t kSlots = 32;
constexpr const char kTooManyFiles[] = "Cannot open another file (maximum exceeded).";

// The open flag alone decides whether the id is taken. A slot can be open with a null stream after
// file_bin_rewrite fails to reopen its file, so users of the stream test it as well.
struct BinarySlot {
    bool open;
    // The resolved path, kept so that file_bin_rewrite can reopen the same file without choosing
    // between save area and bundle again.
    std::string path;
    int32_t mode;  // 0 read, 1 write, 2 read and write
    LoadSave_FILE* stream;
};

// The mode doubles as the in-use flag of a text slot, and a slot works in one direction only:
// reading and writing calls each demand their own mode.
enum TextMode : int32_t { kTextClosed = 0, kTextReading = 1, kTextWriting = 2 };

struct TextSlot {
    int32_t mode;
    // The name as the script passed it, not the resolved path that BinarySlot keeps; slots opened
    // from a string hold a fixed label instead.
    std::string name;
    LoadSave_FILE* stream;
};

// Both tables have static storage, so flags, modes and stream pointers start as zero and every
// slot counts as closed even before Builtins_RegisterFile runs.
BinarySlot g_Binary[kSlots];
TextSlot g_Text[kSlots];

// A snapshot of the matches: file_find_first fills names completely, and index is the next entry
// file_find_next will return. active is set only when there was at least one match.
struct SearchList {
    std::vector<std::string> names;
    size_t index = 0;
    bool active = false;
};
SearchList g_Search;

// The lowest free id from 1 to 31; -1 after the error when none is free.
int32_t FreeBinarySlot() {
    // A closed id is reused at once: with 1, 2 and 3 open, closing 2 makes the next open return 2,
    // so a script that kept the old id would then address the new file.
    for (int32_t id = 1; id < kSlots; ++id) {
        if (!g_Binary[id].open) return id;
    }
    Error_Raise(kTooManyFiles);
    return -1;
}

// Scans a table separate from the binary one, so text id 1 and binary id 1 can be open together
// and mean different files.
int32_t FreeTextSlot() {
    for (int32_t id = 1; id < kSlots; ++id) {
        if (g_Text[id].mode == kTextClosed) return id;
    }
    Error_Raise(kTooManyFiles);
    return -1;
}

// The open binary slot of id, or null after the error.
BinarySlot* OpenBinary(int32_t id, const char* error) {
    // The range test has to come before the table access, because id comes straight from the
    // script; 0, negative ids and 32 or more stop here.
    if (id < 1 || id >= kSlots || !g_Binary[id].open) {
        Error_Raise("%s", error);
        return nullptr;
    }
    return &g_Binary[id];
}

// The text slot of id when it is in mode, or null after the error.
TextSlot* TextIn(int32_t id, int32_t mode, const char* error) {
    // A wrong mode fails just like a closed slot, so reading from a file opened for writing raises
    // the caller's error. The null test here lets callers use the stream without checking it
    // again.
    if (id < 1 || id >= kSlots || g_Text[id].mode != mode || g_Text[id].stream == nullptr) {
        Error_Raise("%s", error);
        return nullptr;
    }
    return &g_Text[id];
}

// Returns an empty string when the name cannot be resolved; the open routines test for that before
// they open anything.
std::string WritePath(const char* name) {
    char path[1024];
    if (LoadSave_ResolveWritePath(path, sizeof path, name) != 0) return std::string();
    return path;
}

std::string ReadPath(const char* name) {
    char path[1024];
    if (LoadSave_ResolveReadPath(path, sizeof path, name) != 0) return std::string();
    return path;
}

// The path an open uses: the save area's file when there is one, else the
// bundle's, else the save area's (a new file).
std::string OpenPath(const char* name) {
    if (!LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) return ReadPath(name);
    return WritePath(name);
}

// Ends by putting the slot back in its closed state with a null stream, so a second call on the
// same slot closes nothing twice.
void CloseBinary(BinarySlot& slot) {
    if (slot.stream != nullptr) LoadSave_fclose(slot.stream);
    slot = BinarySlot{false, std::string(), 0, nullptr};
}

// The result of the stream's close must be taken before the slot is reset, since the reset drops
// the pointer. Without a stream the result is false.
bool CloseText(TextSlot& slot) {
    const bool saved = slot.stream != nullptr && LoadSave_fclose(slot.stream);
    slot = TextSlot{kTextClosed, std::string(), nullptr};
    return saved;
}

// A read stream over a copy of n bytes, with no file behind it.
LoadSave_FILE* StreamOverBytes(const char* bytes, size_t n) {
    auto* buffer = new Buffer_Standard(int32_t(n), buffer_grow, 1);
    // A buffer smaller than asked for means that the memory was not obtained; it is dropped here
    // so that the copy below cannot run past it.
    if (buffer->m_Size < n) {
        delete buffer;
        return nullptr;
    }
    if (n > 0) std::memcpy(buffer->m_pData, bytes, n);
    // The used size marks the end of the data for AtEnd and the line readers; without it the
    // stream would look empty although the bytes are there.
    buffer->m_UsedSize = uint32_t(n);
    // This is raw memory on which no constructor runs, so the fields are filled in by hand.
    auto* stream = static_cast<LoadSave_FILE*>(VN_ALLOC(sizeof(LoadSave_FILE), true));
    stream->buffer = buffer;
    stream->text = 1;
    stream->path = nullptr;
    stream->write = 0;
    return stream;
}

// At or past the stream's data.
bool AtEnd(const LoadSave_FILE* stream) { return stream->buffer->m_Position >= stream->buffer->m_UsedSize; }

// The C locale, for numbers written to text files.
locale_t CLocale() {
    // Created once, on the first call, and kept for the rest of the process, so each number
    // written reuses the same locale object.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// One character of a pattern and of a name are equal: the same bytes, ASCII
// letters in either case.
bool SameChar(const char* a, const char* an, const char* b, const char* bn) {
    // Characters of different encoded length can never be equal. Folding applies to single bytes
    // only: 'A' (65) becomes 'a' (97) and matches it, while an accented capital and its small
    // letter are compared byte by byte and differ.
    if (an - a != bn - b) return false;
    if (an - a == 1) {
        auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
        return fold(*a) == fold(*b);
    }
    return std::memcmp(a, b, size_t(an - a)) == 0;
}

// Scans the half-open range from begin to end, so an empty range holds no wildcard. Looking at
// single bytes is enough in UTF-8, where '*' and '?' never occur inside a longer character.
bool HasWildcard(const char* begin, const char* end) {
    for (const char* p = begin; p < end; ++p) {
        if (*p == '*' || *p == '?') return true;
    }
    return false;
}

// The last "\\" or "/" of path, or null.
const char* LastSeparator(const char* path) { return UTF8_FindLastOf(path, '/', '\\'); }

// Carries the search terms through the untyped user pointer of the folder listing to AddFound. It
// only borrows the pattern text, which must outlive the listing calls.
struct FindRequest {
    const char* pattern;
    uint32_t mask;
};

bool PassesAttributes(uint32_t attributes, uint32_t mask) {
    // Keeps bits 1, 2, 4, 16 and 32 and drops the rest, bit 8 among them. A mask of just 8
    // therefore lets no entry without bit 16 through, as nothing is left for it to match.
    attributes &= 0x37;
    // Bit 16 decides alone: an entry that has it passes only if the mask asks for it, whatever its
    // other bits are.
    if ((attributes & 16) != 0) return (mask & 16) != 0;
    // A mask with no bits besides 16 accepts every entry that lacks bit 16. Otherwise one shared
    // bit is enough: attributes 0x22 pass mask 2, while 0x20 does not.
    if ((mask & ~16u) == 0) return true;
    return (attributes & mask) != 0;
}

// Callback for each folder entry. It checks the pattern and the attributes first, then adds the
// name to the shared search list.
void AddFound(const char* entryName, uint32_t attributes, const char* /*lastPart*/, void* user) {
    const auto* request = static_cast<const FindRequest*>(user);
    if (!File_WildcardMatch(request->pattern, entryName) || !PassesAttributes(attributes, request->mask)) return;
    if (std::strlen(entryName) > 8191) return;
    // file_find_first lists twice into the same list, so a name that turns up in both listings is
    // kept once, at its first place. The comparison is exact, so names that differ only in case
    // both stay.
    for (const std::string& known : g_Search.names) {
        if (known == entryName) return;
    }
    g_Search.names.emplace_back(entryName);
}

// Makes the missing folders of the file name's folder part in the save
// area, below it.
void CreateFoldersFor(const char* name) {
    const char* sep = LastSeparator(name);
    // For "a/b/c.txt" the folder asked for is "a/b". A bare name, or one whose only separator is
    // its first character, has no folder to make, and the second test avoids passing an empty
    // name.
    if (sep != nullptr && sep != name) LoadSave_CreateFolder(std::string(name, size_t(sep - name)).c_str());
}

// The folder part of name (through its last separator); when it has none,
// the folder of the existing file's write path (save area) or read path
// (bundle); else empty.
std::string FolderPart(const char* name) {
    // A name with a separator is answered from its text alone, whether the file exists or not:
    // "a/b.txt" gives "a/".
    if (const char* sep = LastSeparator(name)) return std::string(name, size_t(sep - name) + 1);
    std::string path;
    if (LoadSave_SaveFileExists(name)) {
        path = WritePath(name);
    } else if (LoadSave_BundleFileExists(name)) {
        path = ReadPath(name);
    }
    // An empty path, left when neither area has the file, contains no separator either, so it
    // falls into the empty result.
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// The offset of the extension's dot: the last "." after the last separator,
// or npos.
size_t ExtensionDot(const char* path) {
    // The search starts after the last separator so that a dot in a folder name does not count:
    // "a.b/c" has no extension. The offset is in bytes from the start of the whole path, so
    // "x/y.tar.gz" gives 7.
    const char* sep = LastSeparator(path);
    const char* from = sep != nullptr ? sep + 1 : path;
    const char* dot = std::strrchr(from, '.');
    return dot != nullptr ? size_t(dot - path) : std::string::npos;
}

}  // namespace file_builtins

using namespace file_builtins;

// Matches without recursion: it remembers just the last star and, on a mismatch, lets that star
// take one more character. An earlier star never needs another try. The special case makes "*.*"
// match names without a dot too.
bool File_WildcardMatch(const char* pattern, const char* name) {
    if (std::strcmp(pattern, "*.*") == 0) return true;
    const char* p = pattern;
    const char* n = name;
    // starP is the pattern just after the last star and starN the place in the name where the rest
    // of the pattern is being tried. For "*b" and "abb", the rest fails at "a", matches at the
    // first "b" with text left over, then matches at the last "b" and succeeds.
    const char* starP = nullptr;
    const char* starN = nullptr;
    while (*n != 0) {
        if (*p == '*') {
            starP = ++p;
            starN = n;
            continue;
        }
        // Both sides move by whole UTF-8 characters, so "?" takes one character even if it is
        // several bytes long. A pattern used up while name text remains falls through to the retry
        // below.
        if (*p != 0) {
            const char* pn = UTF8_Next(p);
            const char* nn = UTF8_Next(n);
            if (*p == '?' || SameChar(p, pn, n, nn)) {
                p = pn;
                n = nn;
                continue;
            }
        }
        if (starP == nullptr) return false;
        // Let the last star take one more character and try again.
        p = starP;
        starN = UTF8_Next(starN);
        n = starN;
    }
    while (*p == '*') ++p;
    // Trailing stars may match nothing, so "ab**" accepts "ab". Any other pattern character still
    // left has no name text to match, so "ab?" does not.
    return *p == 0;
}

// --- binary files ------------------------------------------------------------

void F_FileBinOpen(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Set first so that each early return below reports failure as -1.
    RValue_SetReal(&result, -1);
    const char* name = Arg_GetString(argc, args, 0);
    const int32_t mode = Arg_GetInt32(argc, args, 1);
    const int32_t id = FreeBinarySlot();
    if (id < 0) return;
    BinarySlot& slot = g_Binary[id];
    if (slot.stream != nullptr) CloseBinary(slot);
    const std::string path = OpenPath(name);
    LoadSave_FILE* stream = nullptr;
    if (!path.empty()) {
        if (mode != 0) CreateFoldersFor(name);
        // Any mode other than 0 and 1 opens for reading and writing, and the slot then stores it
        // as 2; a script mode of 7 behaves just like 2.
        stream = LoadSave_fopen(path.c_str(), mode == 0 ? "rb" : (mode == 1 ? "wb" : "rw"));
    }
    if (stream == nullptr) {
        g_DebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    // The slot is filled only after the stream is open, so a failed open uses up no id.
    slot = BinarySlot{true, path, mode == 0 || mode == 1 ? mode : 2, stream};
    RValue_SetReal(&result, id);
}

void F_FileBinRewrite(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    BinarySlot* slot = OpenBinary(Arg_GetInt32(argc, args, 0), "Trying to rewrite unopened file.");
    if (slot == nullptr) return;
    // The old stream has to be closed before the same path is opened again, so that two streams
    // never work on one file.
    if (slot->stream != nullptr) LoadSave_fclose(slot->stream);
    slot->stream = LoadSave_fopen(slot->path.c_str(), "wb+");
    if (slot->stream != nullptr) LoadSave_fseek(slot->stream, 0, 0);
    // After a rewrite the slot counts as write-only whatever mode it was opened with:
    // file_bin_read_byte raises its error and file_bin_write_byte works. A failed reopen leaves
    // the id taken until it is closed.
    slot->mode = 1;
}

void F_FileBinClose(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    BinarySlot* slot = OpenBinary(Arg_GetInt32(argc, args, 0), "Trying to close unopened file.");
    if (slot == nullptr) return;
    // The stream is closed here rather than in CloseBinary because the script needs the outcome.
    // It must then be set to null, or CloseBinary would close it a second time.
    const bool saved = slot->stream != nullptr && LoadSave_fclose(slot->stream);
    slot->stream = nullptr;
    CloseBinary(*slot);
    RValue_SetReal(&result, saved ? 1 : 0);
}

void F_FileBinPosition(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    BinarySlot* slot = OpenBinary(Arg_GetInt32(argc, args, 0), "File is not opened.");
    if (slot == nullptr || slot->stream == nullptr) return;
    RValue_SetReal(&result, static_cast<double>(LoadSave_ftell(slot->stream)));
}

void F_FileBinSize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    BinarySlot* slot = OpenBinary(Arg_GetInt32(argc, args, 0), "File is not opened.");
    if (slot == nullptr || slot->stream == nullptr) return;
    // The size is found by moving to the end, so the position is saved first and put back
    // afterwards; without that, asking for the size would disturb the next read. The value
    // LoadSave_fseek returns is used as the offset reached, unlike C's fseek, which returns 0 on
    // success.
    const int64_t here = LoadSave_ftell(slot->stream);
    const int64_t size = LoadSave_fseek(slot->stream, 0, 2);
    LoadSave_fseek(slot->stream, here, 0);
    RValue_SetReal(&result, static_cast<double>(size));
}

void F_FileBinSeek(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    BinarySlot* slot = OpenBinary(Arg_GetInt32(argc, args, 0), "File is not opened.");
    if (slot == nullptr || slot->stream == nullptr) return;
    // The offset counts from the start of the file and passes through a 32-bit integer, so the
    // highest position a script can ask for is 2147483647.
    LoadSave_fseek(slot->stream, Arg_GetInt32(argc, args, 1), 0);
}

void F_FileBinReadByte(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    BinarySlot* slot = OpenBinary(Arg_GetInt32(argc, args, 0), "File is not opened.");
    if (slot == nullptr) return;
    // The end is told by the position, so a real 0xFF byte reads as 255.
    if (slot->mode == 1 || slot->stream == nullptr || AtEnd(slot->stream)) {
        Error_Raise("Error reading byte.");
        RValue_SetReal(&result, 0);
        return;
    }
    RValue_SetReal(&result, LoadSave_fgetc(slot->stream));
}

void F_FileBinWriteByte(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    BinarySlot* slot = OpenBinary(Arg_GetInt32(argc, args, 0), "File is not opened.");
    // Writing to a file opened with mode 0 is silently ignored, whereas reading in the wrong mode
    // raises an error.
    if (slot == nullptr || slot->mode == 0 || slot->stream == nullptr) return;
    // Only the low eight bits are written: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
    const uint8_t byte = static_cast<uint8_t>(Arg_GetInt32(argc, args, 1) & 0xFF);
    LoadSave_fwrite(&byte, 1, 1, slot->stream);
}

// --- text files --------------------------------------------------------------

void F_FileTextOpenRead(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    const char* name = Arg_GetString(argc, args, 0);
    const int32_t id = FreeTextSlot();
    if (id < 0) return;
    // Existence has to be checked before OpenPath, which answers with the save area's path even
    // for a file that is in neither place.
    if (!LoadSave_SaveFileExists(name) && !LoadSave_BundleFileExists(name)) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    const std::string path = OpenPath(name);
    LoadSave_FILE* stream = path.empty() ? nullptr : LoadSave_fopen(path.c_str(), "rt");
    if (stream == nullptr) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    g_Text[id] = TextSlot{kTextReading, name, stream};
    RValue_SetReal(&result, id);
}

// Opens the write path of the text file name for writing or appending.
void OpenTextForWriting(RValue& result, const char* name, bool append) {
    RValue_SetReal(&result, -1);
    // The slot is reserved before any path work, so a full table cannot leave a new or emptied
    // file behind.
    const int32_t id = FreeTextSlot();
    if (id < 0) return;
    const std::string path = WritePath(name);
    LoadSave_FILE* stream = nullptr;
    if (!path.empty()) {
        CreateFoldersFor(name);
        // The copy happens only while the save area has no file of that name, since otherwise it
        // would overwrite what the game has saved. It is also finished and closed before the
        // append below opens the same path.
        if (append && !LoadSave_SaveFileExists(name) && LoadSave_BundleFileExists(name)) {
            // A bundle file is appended to in the save area: copied there first.
            LoadSave_FILE* from = LoadSave_fopen(ReadPath(name).c_str(), "rb");
            LoadSave_FILE* to = from != nullptr ? LoadSave_fopen(path.c_str(), "wb") : nullptr;
            if (to != nullptr) {
                // The opened source holds its contents in its buffer, so the used bytes go over in
                // a single write, with no read loop.
                LoadSave_fwrite(from->buffer->m_pData, 1, from->buffer->m_UsedSize, to);
                LoadSave_fclose(to);
            }
            if (from != nullptr) LoadSave_fclose(from);
        }
        stream = LoadSave_fopen(path.c_str(), append ? "a+" : "w");
    }
    if (stream == nullptr) {
        g_DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.empty() ? name : path.c_str());
        return;
    }
    g_Text[id] = TextSlot{kTextWriting, name, stream};
    RValue_SetReal(&result, id);
}

void F_FileTextOpenWrite(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    OpenTextForWriting(result, Arg_GetString(argc, args, 0), false);
}

void F_FileTextOpenAppend(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    OpenTextForWriting(result, Arg_GetString(argc, args, 0), true);
}

void F_FileTextOpenFromString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetReal(&result, -1);
    const int32_t id = FreeTextSlot();
    if (id < 0) return;
    // The kind is checked instead of converting the argument, so a number is refused rather than
    // read as its digits.
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
        g_DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const char* text = RefCountedString_Text(args[0].pRefString);
    // The text is measured up to its first zero byte, and the stream gets its own copy, so it does
    // not depend on the script's string staying alive.
    LoadSave_FILE* stream = StreamOverBytes(text, std::strlen(text));
    if (stream == nullptr) return;
    g_Text[id] = TextSlot{kTextReading, "FileFromString", stream};
    RValue_SetReal(&result, id);
}

void F_FileTextClose(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t id = Arg_GetInt32(argc, args, 0);
    if (id < 1 || id >= kSlots) {
        Error_Raise("Trying to close text file that has not been opened.");
        return;
    }
    // Closing an id in range that is not open gives 0 without an error; file_bin_close raises one
    // in the same case.
    if (g_Text[id].mode == kTextClosed) {
        RValue_SetReal(&result, 0);
        return;
    }
    RValue_SetReal(&result, CloseText(g_Text[id]) ? 1 : 0);
}

constexpr const char kNotForReading[] = "File is not opened for reading.";
constexpr const char kNotForWriting[] = "File not opened for writing.";

// Works together with file_text_readln. For "ab\r\ncd", this returns "ab" and stops at position 2,
// readln then returns "\r\n" and moves to 4, and the next call returns "cd". Called twice without
// readln, it returns an empty text the second time.
void F_FileTextReadString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextSlot* slot = TextIn(Arg_GetInt32(argc, args, 0), kTextReading, kNotForReading);
    if (slot == nullptr) return;
    // Up to the line end, which stays for file_text_readln; 0xFF bytes (the
    // stream's end marker) are not stored.
    IBuffer* b = slot->stream->buffer;
    // The smaller of used and allocated size is the limit, so a used size beyond the allocation
    // cannot lead the loop outside the buffer.
    const uint32_t end = b->m_UsedSize < b->m_Size ? b->m_UsedSize : b->m_Size;
    uint32_t p = b->m_Position;
    std::string text;
    while (p < end && b->m_pData[p] != '\r' && b->m_pData[p] != '\n') {
        if (b->m_pData[p] != 0xFF) text.push_back(static_cast<char>(b->m_pData[p]));
        ++p;
    }
    if (p > b->m_Position) b->m_Position = p;
    // The result is passed as a C string, so it ends at a zero byte within the line, although the
    // position has already moved past the whole line.
    RValue_SetString(&result, text.c_str());
}

void F_FileTextReadln(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextSlot* slot = TextIn(Arg_GetInt32(argc, args, 0), kTextReading, kNotForReading);
    if (slot == nullptr) return;
    IBuffer* b = slot->stream->buffer;
    const uint32_t end = b->m_UsedSize < b->m_Size ? b->m_UsedSize : b->m_Size;
    uint32_t p = b->m_Position;
    while (p < end && b->m_pData[p] != '\n') ++p;
    if (p < end) ++p;  // the line feed itself
    // The line end stays in the result, so "ab\r\n" comes back whole. Only a line feed ends the
    // line here; a lone carriage return is ordinary text. At the end of the data nothing is
    // consumed and the length is 0.
    const std::string text(reinterpret_cast<const char*>(b->m_pData) + (p > b->m_Position ? b->m_Position : p),
                           p > b->m_Position ? p - b->m_Position : 0);
    if (p > b->m_Position) b->m_Position = p;
    RValue_SetString(&result, text.c_str());
}

void F_FileTextReadReal(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextSlot* slot = TextIn(Arg_GetInt32(argc, args, 0), kTextReading, kNotForReading);
    if (slot == nullptr) return;
    // Starting from zero gives a defined result even when the scan stores no number.
    double value = 0;
    LoadSave_fscanf_real(slot->stream, &value);
    RValue_SetReal(&result, value);
}

void F_FileTextEof(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextSlot* slot = TextIn(Arg_GetInt32(argc, args, 0), kTextReading, kNotForReading);
    if (slot == nullptr) return;
    RValue_SetReal(&result, AtEnd(slot->stream) ? 1 : 0);
}

void F_FileTextEoln(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextSlot* slot = TextIn(Arg_GetInt32(argc, args, 0), kTextReading, kNotForReading);
    if (slot == nullptr) return;
    const IBuffer* b = slot->stream->buffer;
    // The end test must come first, because the byte at the position may be looked at only while
    // data is left. The end of the file therefore counts as an end of line, and so does a lone
    // carriage return, where file_text_read_string stops as well.
    const bool eoln = AtEnd(slot->stream) || b->m_pData[b->m_Position] == '\r' || b->m_pData[b->m_Position] == '\n';
    RValue_SetReal(&result, eoln ? 1 : 0);
}

void F_FileTextWriteString(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextSlot* slot = TextIn(Arg_GetInt32(argc, args, 0), kTextWriting, kNotForWriting);
    if (slot == nullptr) return;
    LoadSave_fputs(slot->stream, Arg_GetString(argc, args, 1));
}

void F_FileTextWriteReal(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextSlot* slot = TextIn(Arg_GetInt32(argc, args, 0), kTextWriting, kNotForWriting);
    if (slot == nullptr) return;
    char text[64];
    // uselocale changes only the calling thread, and the previous locale is put back right after
    // formatting. Under a locale with a decimal comma, 1.5 would otherwise be written as "1,5".
    const locale_t saved = uselocale(CLocale());
    // "%g" keeps six significant digits, so 1234567.5 is written as "1.23457e+06 ". The trailing
    // space keeps numbers written one after another apart.
    std::snprintf(text, sizeof text, "%g ", Arg_GetReal(argc, args, 1));
    uselocale(saved);
    LoadSave_fputs(slot->stream, text);
}

void F_FileTextWriteln(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    TextSlot* slot = TextIn(Arg_GetInt32(argc, args, 0), kTextWriting, kNotForWriting);
    if (slot == nullptr) return;
    LoadSave_fputs(slot->stream, "\n");
}

// --- files and folders -------------------------------------------------------

void F_FileExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Arg_GetString(argc, args, 0);
    RValue_SetReal(&result, LoadSave_SaveFileExists(name) || LoadSave_BundleFileExists(name) ? 1 : 0);
}

void F_FileDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Arg_GetString(argc, args, 0);
    // Only the save area's file can be deleted. If the bundle has a file of the same name,
    // file_exists still gives 1 afterwards, because it looks in both places.
    RValue_SetBool(&result, LoadSave_SaveFileExists(name) && LoadSave_DeleteFile(name));
}

void F_FileRename(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* from = Arg_GetString(argc, args, 0);
    const char* to = Arg_GetString(argc, args, 1);
    RValue_SetBool(&result, false);
    // A file that exists only in the bundle cannot be renamed; the result stays false.
    if (!LoadSave_SaveFileExists(from)) return;
    char oldPath[2048], newPath[2048];
    if (LoadSave_ResolveWritePath(oldPath, sizeof oldPath, from) != 0 ||
        LoadSave_ResolveWritePath(newPath, sizeof newPath, to) != 0)
        return;
    // The target's folder must be a folder of the save area reached without
    // leaving it (no folder is made for it).
    const char* sep = LastSeparator(to);
    if (sep != nullptr && sep != to && !LoadSave_FolderExists(std::string(to, size_t(sep - to)).c_str(), true)) return;
    RValue_SetBool(&result, File_Rename(oldPath, newPath) == 0);
}

void F_FileCopy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* from = Arg_GetString(argc, args, 0);
    const char* to = Arg_GetString(argc, args, 1);
    RValue_SetReal(&result, -1);
    std::string source;
    if (LoadSave_SaveFileExists(from)) {
        source = WritePath(from);
    } else if (LoadSave_BundleFileExists(from)) {
        source = ReadPath(from);
    }
    LoadSave_FILE* in = source.empty() ? nullptr : LoadSave_fopen(source.c_str(), "rb");
    int32_t size = 0;
    // The direct bundle read is tried only when no stream could be opened, so exactly one of the
    // two sources holds the data from here on.
    uint8_t* bundleData = in == nullptr ? LoadSave_ReadBundleFile(from, &size) : nullptr;
    if (in == nullptr && bundleData == nullptr) {
        g_DebugConsole->Output("Unable to open source file %s\n", from);
        return;
    }
    const std::string destination = WritePath(to);
    if (!destination.empty()) CreateFoldersFor(to);
    LoadSave_FILE* out = destination.empty() ? nullptr : LoadSave_fopen(destination.c_str(), "wb");
    if (out == nullptr) {
        g_DebugConsole->Output("Unable to open destination file %s\n", to);
    } else {
        const uint8_t* data = in != nullptr ? in->buffer->m_pData : bundleData;
        const size_t n = in != nullptr ? in->buffer->m_UsedSize : size_t(size);
        // Writes in pieces of at most 4096 bytes: 10000 bytes go out as 4096, 4096 and 1808. An
        // empty source writes nothing and still reports 0.
        for (size_t done = 0; done < n; done += 4096) LoadSave_fwrite(data + done, 1, n - done < 4096 ? n - done : 4096, out);
        LoadSave_fclose(out);
        RValue_SetReal(&result, 0);
    }
    // The sources are released last because data points into one of them, and this runs whether or
    // not the destination could be opened.
    if (in != nullptr) LoadSave_fclose(in);
    VN_FREE(bundleData);
}

void F_FileAttributes(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Arg_GetString(argc, args, 0);
    const uint32_t mask = static_cast<uint32_t>(Arg_GetInt32(argc, args, 1));
    // The result is the shared bits as a number, not a yes or no: attributes 0x21 with mask 0x20
    // give 32.
    RValue_SetReal(&result, LoadSave_GetAttributes(name) & mask);
}

void F_DirectoryExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Arg_GetString(argc, args, 0);
    RValue_SetReal(&result, LoadSave_FolderExists(name, true) || LoadSave_FolderExists(name, false) ? 1 : 0);
}

void F_DirectoryCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_SetBool(&result, LoadSave_CreateFolder(Arg_GetString(argc, args, 0)));
}

void F_DirectoryDestroy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    LoadSave_DeleteFolder(Arg_GetString(argc, args, 0));
}

// --- wildcard search ---------------------------------------------------------

void F_FileFindFirst(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* mask = Arg_GetString(argc, args, 0);
    // The low 32 bits of the mask truncated to 64 bits; NaN and values out
    // of that range give the lowest integer (no attribute bit), never an
    // out-of-range cast.
    const double mask64 = Arg_GetReal(argc, args, 1);
    const int64_t wide = mask64 >= -9223372036854775808.0 && mask64 < 9223372036854775808.0
                             ? static_cast<int64_t>(mask64)
                             : INT64_MIN;
    // Only the low half counts: 18.9 becomes 18, 4294967298 becomes 2, and -1 sets all 32 bits.
    const uint32_t attributes = static_cast<uint32_t>(static_cast<uint64_t>(wide));
    // The earlier results are dropped before the new mask is looked at, so a search that finds
    // nothing also ends the previous one.
    g_Search = SearchList();
    // Only the last part is a pattern: a wildcard in a folder part, or a
    // last part that names a folder itself, finds nothing.
    const char* sep = LastSeparator(mask);
    const char* pattern = sep != nullptr ? sep + 1 : mask;
    const bool searchable = !HasWildcard(mask, pattern) && pattern[0] != 0 && std::strcmp(pattern, ".") != 0 &&
                            std::strcmp(pattern, "..") != 0;
    if (searchable) {
        FindRequest request{pattern, attributes};
        // The listing gets the whole mask, folder part included, while AddFound compares entry
        // names with the last part alone.
        LoadSave_ListFolderOf(mask, true, AddFound, &request);
        LoadSave_ListFolderOf(mask, false, AddFound, &request);
    }
    if (g_Search.names.empty()) {
        RValue_SetString(&result, "");
        return;
    }
    g_Search.active = true;
    // Entry 0 is returned right here, so the next call has to continue with entry 1.
    g_Search.index = 1;
    RValue_SetString(&result, g_Search.names[0].c_str());
}

void F_FileFindNext(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // Once the list is used up, each further call gives an empty text and changes nothing; the
    // list stays until it is closed or replaced.
    if (!g_Search.active || g_Search.index >= g_Search.names.size()) {
        RValue_SetString(&result, "");
        return;
    }
    RValue_SetString(&result, g_Search.names[g_Search.index++].c_str());
}

void F_FileFindClose(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    if (g_Search.active) g_Search = SearchList();
}

// --- file names --------------------------------------------------------------

void F_FilenameName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* path = Arg_GetString(argc, args, 0);
    const char* sep = LastSeparator(path);
    RValue_SetString(&result, sep != nullptr ? sep + 1 : path);
}

void F_FilenamePath(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) {
        Error_Raise("null string passed to filename_path");
        return;
    }
    const char* path = Arg_GetString(argc, args, 0);
    if (path[0] == 0) {
        RValue_SetString(&result, "");
        return;
    }
    std::string folder = FolderPart(path);
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
    RValue_SetString(&result, folder.c_str());
}

void F_FilenameDir(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1 || RValue_Kind(&args[0]) == VALUE_UNDEFINED) {
        Error_Raise("null string passed to filename_dir");
        return;
    }
    std::string folder = FolderPart(Arg_GetString(argc, args, 0));
    // The trailing separator is removed unless it is the whole folder: "a/b.txt" gives "a", while
    // "/b.txt" keeps "/".
    if (folder.size() >= 2 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    RValue_SetString(&result, folder.c_str());
}

void F_FilenameDrive(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* path = Arg_GetString(argc, args, 0);
    // The second character is read only after the first proved to be a letter, so an empty path is
    // never read past its end.
    const bool drive = ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) && path[1] == ':';
    // The temporary string lives until the end of this statement, which keeps its pointer valid
    // for the call.
    RValue_SetString(&result, drive ? std::string(path, 2).c_str() : "");
}

void F_FilenameExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* path = Arg_GetString(argc, args, 0);
    const size_t dot = ExtensionDot(path);
    // The dot belongs to the result: "a.txt" gives ".txt", and a name such as ".cfg" is all
    // extension.
    RValue_SetString(&result, dot != std::string::npos ? path + dot : "");
}

void F_FilenameChangeExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* path = Arg_GetString(argc, args, 0);
    const char* ext = Arg_GetString(argc, args, 1);
    const size_t dot = ExtensionDot(path);
    std::string out;
    // An existing extension is cut off together with its dot and ext is added as given, so ext has
    // to bring its own: "a.txt" with ".dat" gives "a.dat", with "dat" it gives "adat", and an
    // empty ext just strips.
    if (dot != std::string::npos) {
        out.assign(path, dot);
        out += ext;
    } else {
        // Without an extension the dot is supplied when missing, so "a" becomes "a.dat" with
        // either "dat" or ".dat". An empty ext leaves the name unchanged.
        out = path;
        if (ext[0] != 0 && ext[0] != '.') out += '.';
        out += ext;
    }
    RValue_SetString(&result, out.c_str());
}

// --- parameters and environment ----------------------------------------------

int32_t Param_GetCount() { return CommandLine_ArgumentCount(); }

// The caller gets a duplicate, not the command line's own text; null means there is no argument n.
char* Param_GetString(int32_t n) {
    const char* text = CommandLine_Argument(n);
    return text != nullptr ? String_Duplicate(text) : nullptr;
}

void F_EnvironmentGetVariable(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    char* value = Support_GetEnvUTF8(Arg_GetString(argc, args, 0));
    RValue_SetString(&result, value != nullptr ? value : "");
    // The text is released here, so this has to come after the result is set. An unset variable
    // gives an empty text.
    VN_FREE(value);
}

// --- archives and CSV files ------------------------------------------------------

void F_ZipUnzip(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // The archive may come from the save area or the bundle, but the target folder is resolved in
    // the save area alone.
    const std::string archive = OpenPath(Arg_GetString(argc, args, 0));
    const std::string folder = WritePath(Arg_GetString(argc, args, 1));
    RValue_FromReal(&result, Zip_Unzip(archive.c_str(), folder.c_str()));
}

void F_ZipUnzipAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const std::string archive = OpenPath(Arg_GetString(argc, args, 0));
    const std::string folder = WritePath(Arg_GetString(argc, args, 1));
    RValue_FromReal(&result, Zip_UnzipAsync(archive.c_str(), folder.c_str()));
}

void F_LoadCsv(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
        // A grid handle of -1 is set before the error is raised, so the result has the same type
        // as after a successful load.
        Ds_MakeHandle(&result, kRefTypeDsGrid, -1);
        Error_Raise("load_csv - parameter should be a filename");
        return;
    }
    Ds_MakeHandle(&result, kRefTypeDsGrid, CSV_LoadToGrid(Arg_GetString(argc, args, 0)));
}

// --- registration and game end -----------------------------------------------

void File_ResetAtGameEnd() {
    for (BinarySlot& slot : g_Binary) {
        if (slot.open || slot.stream != nullptr) CloseBinary(slot);
    }
    // Text slots too: otherwise every restart would keep its open files and
    // use up the ids.
    for (TextSlot& slot : g_Text) {
        if (slot.mode != kTextClosed || slot.stream != nullptr) CloseText(slot);
    }
    g_Search = SearchList();
    Buffer_AsyncReset();
    // The hook runs after files, search and asynchronous buffer work have been reset.
    if (g_FileResetHttpHook != nullptr) g_FileResetHttpHook();
}

void Builtins_RegisterFile() {
    // Makes a repeated registration start clean: streams still open are closed before their slots
    // are overwritten, because the overwrite drops the last pointer to them.
    for (BinarySlot& slot : g_Binary) {
        if (slot.stream != nullptr) LoadSave_fclose(slot.stream);
        slot = BinarySlot{false, std::string(), 0, nullptr};
    }
    for (TextSlot& slot : g_Text) {
        if (slot.stream != nullptr) LoadSave_fclose(slot.stream);
        slot = TextSlot{kTextClosed, std::string(), nullptr};
    }
    // The first number after each routine matches the arguments its body reads: file_bin_open
    // reads a name and a mode and has 2, file_find_next reads none and has 0.
    Function_Add("file_bin_open", F_FileBinOpen, 2, 1);
    Function_Add("file_bin_rewrite", F_FileBinRewrite, 1, 1);
    Function_Add("file_bin_close", F_FileBinClose, 1, 1);
    Function_Add("file_bin_position", F_FileBinPosition, 1, 1);
    Function_Add("file_bin_size", F_FileBinSize, 1, 1);
    Function_Add("file_bin_seek", F_FileBinSeek, 2, 1);
    Function_Add("file_bin_read_byte", F_FileBinReadByte, 1, 1);
    Function_Add("file_bin_write_byte", F_FileBinWriteByte, 2, 1);
    Function_Add("file_text_open_read", F_FileTextOpenRead, 1, 1);
    Function_Add("file_text_open_write", F_FileTextOpenWrite, 1, 1);
    Function_Add("file_text_open_append", F_FileTextOpenAppend, 1, 1);
    Function_Add("file_text_open_from_string", F_FileTextOpenFromString, 1, 1);
    Function_Add("file_text_close", F_FileTextClose, 1, 1);
    Function_Add("file_text_read_string", F_FileTextReadString, 1, 1);
    Function_Add("file_text_read_real", F_FileTextReadReal, 1, 1);
    Function_Add("file_text_readln", F_FileTextReadln, 1, 1);
    Function_Add("file_text_eof", F_FileTextEof, 1, 1);
    Function_Add("file_text_eoln", F_FileTextEoln, 1, 1);
    Function_Add("file_text_write_string", F_FileTextWriteString, 2, 1);
    Function_Add("file_text_write_real", F_FileTextWriteReal, 2, 1);
    Function_Add("file_text_writeln", F_FileTextWriteln, 1, 1);
    Function_Add("file_exists", F_FileExists, 1, 1);
    Function_Add("file_delete", F_FileDelete, 1, 1);
    Function_Add("file_rename", F_FileRename, 2, 1);
    Function_Add("file_copy", F_FileCopy, 2, 1);
    Function_Add("directory_exists", F_DirectoryExists, 1, 1);
    Function_Add("directory_create", F_DirectoryCreate, 1, 1);
    Function_Add("directory_destroy", F_DirectoryDestroy, 1, 1);
    Function_Add("file_find_first", F_FileFindFirst, 2, 1);
    Function_Add("file_find_next", F_FileFindNext, 0, 1);
    Function_Add("file_find_close", F_FileFindClose, 0, 1);
    Function_Add("file_attributes", F_FileAttributes, 2, 1);
    Function_Add("filename_name", F_FilenameName, 1, 1);
    Function_Add("filename_path", F_FilenamePath, 1, 1);
    Function_Add("filename_dir", F_FilenameDir, 1, 1);
    Function_Add("filename_drive", F_FilenameDrive, 1, 1);
    Function_Add("filename_ext", F_FilenameExt, 1, 1);
    Function_Add("filename_change_ext", F_FilenameChangeExt, 2, 1);
    // parameter_count and parameter_string keep the command line's bodies.
    Builtins_RegisterCommandLine();
    Function_Add("environment_get_variable", F_EnvironmentGetVariable, 1, 1);
    Builtins_RegisterIni();
    Builtins_RegisterHttp();
    JSON_Init();
    Function_Add("json_encode", F_JsonEncode, -1, 0);
    Function_Add("json_decode", F_JsonDecode, 1, 0);
    Function_Add("json_stringify", F_JsonStringify, -1, 0);
    Function_Add("json_parse", F_JsonParse, 1, 0);
    Function_Add("zip_unzip", F_ZipUnzip, 2, 1);
    Function_Add("zip_unzip_async", F_ZipUnzipAsync, 2, 1);
    Function_Add("zip_create", F_ZipCreate, -1, 1);
    Function_Add("zip_add_file", F_ZipAddFile, 3, 1);
    Function_Add("zip_save", F_ZipSave, 2, 1);
    Function_Add("load_csv", F_LoadCsv, 1, 1);
}
