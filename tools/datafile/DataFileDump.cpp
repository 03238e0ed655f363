/*
 * Prints a readable dump of a chunked game data file held in memory and counts the errors and
 * warnings met on the way. DumpDataFile builds a Dumper whose Run checks the FORM header, lets
 * PreScan collect the facts that several decoders share, and then walks the chunks in file order.
 * DumpChunk picks a decoder by tag, and CheckAudio compares sounds with audio entries once the
 * walk has ended. The raw readers check no bounds, so a decoder first asks Need or Fits about its
 * chunk, or InFile about the whole file, and then reads. Damage is reported as text, and the dump
 * goes on with the next record or chunk where it can.
 */
#include "tools/datafile/SequenceChunkDump.h"
#include "tools/datafile/DataFileDump.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_set>
#include <set>
#include <vector>

#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataFileRules.h"
#include "tools/datafile/DataFileWriter.h"

namespace datafile {
namespace {

// A byte range of the file that reads are confined to, with a name for messages.
struct Area {
    uint64_t begin;
    // One past the last byte. The helpers subtract begin from end and offsets from end, so begin
    // must not exceed end; an empty area has both equal.
    uint64_t end;
    // Borrowed pointer: the text must outlive the area. For chunk areas it points into a local
    // string of Run.
    const char* name;
};

// Turns a tag read as a little-endian word back into its characters, lowest byte first, because
// the first character in the file lands in the low byte. A byte outside printable ASCII becomes an
// escape, so a zero byte prints as \x00 and a damaged tag stays readable.
std::string TagText(uint32_t tag) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        unsigned char c = uint8_t(tag >> (8 * i));
        // The backslash is escaped as well, as \x5C, so a backslash in the output marks an escape
        // and nothing else.
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            s += char(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        }
    }
    return s;
}

// Holds the file image, the output stream and what the chunks need to know of each other. One
// object serves one dump: counters, the indent level and the facts from PreScan are not reset, so
// Run is meant to be called once per object.
class Dumper {
public:
    // Keeps the pointer and the stream reference without copying the bytes, so both must stay
    // alive until Run returns.
    Dumper(const uint8_t* data, size_t size, std::ostream& out) : d_(data), n_(size), out_(out) {}

    DumpSummary Run();

private:
    // ---- output ------------------------------------------------------------
    void Print(const char* prefix, const char* fmt, va_list args) {
        // vsnprintf cuts the text to 1023 characters plus the zero byte. A long list handed to
        // Line, such as a room order of several hundred rooms, therefore shows only its beginning.
        char buf[1024];
        std::vsnprintf(buf, sizeof buf, fmt, args);
        out_ << std::string(size_t(indent_) * 2, ' ') << prefix << buf << '\n';
    }
    // The attribute counts the hidden this pointer as argument 1, so the format is argument 2 and
    // the values start at 3. With it GCC and Clang can check the format strings of the callers.
    __attribute__((format(printf, 2, 3))) void Line(const char* fmt, ...) {
        va_list a;
        va_start(a, fmt);
        Print("", fmt, a);
        va_end(a);
    }
    // Prints at the current indent and counts towards the summary. It does not stop anything: the
    // caller decides whether to return, skip the record or read on. One problem may be counted
    // twice when a check reports it and the caller adds its own message.
    __attribute__((format(printf, 2, 3))) void Error(const char* fmt, ...) {
        va_list a;
        va_start(a, fmt);
        Print("error: ", fmt, a);
        va_end(a);
        ++sum_.errors;
    }
    __attribute__((format(printf, 2, 3))) void Warn(const char* fmt, ...) {
        va_list a;
        va_start(a, fmt);
        Print("warning: ", fmt, a);
        va_end(a);
        ++sum_.warnings;
    }
    // Scope guard for the indent level. The destructor lowers the level on each way out, so the
    // many early returns and continues in the decoders cannot leave later lines shifted.
    struct Indent {
        explicit Indent(Dumper& d) : d(d) { ++d.indent_; }
        ~Indent() { --d.indent_; }
        Dumper& d;
    };

    // ---- reads -------------------------------------------------------------
    bool Fits(const Area& a, uint64_t rel, uint64_t len) const {
        // The first comparison guards the subtraction in the second, which would wrap if the start
        // lay past the end. With begin 100, end 120 and rel 8, a len of 12 fits since 120 - 108 is
        // 12, while 13 does not. A len of 0 fits at the very end.
        return a.begin + rel <= a.end && len <= a.end - (a.begin + rel);
    }
    // Checks that len bytes at rel lie inside the area; reports when not.
    bool Need(const Area& a, uint64_t rel, uint64_t len, const char* what) {
        // The numbers in the message are relative to the start of the area and not to the file,
        // unlike those of InFile.
        if (Fits(a, rel, len)) return true;
        Error("%s: %s at +%" PRIu64 " needs %" PRIu64 " bytes, but %s ends at +%" PRIu64, a.name,
              what, rel, len, a.name, a.end - a.begin);
        return false;
    }
    // This reader and the wider ones below take absolute file offsets and check nothing. Each call
    // needs an earlier Need, Fits or InFile that covers its bytes; otherwise it reads beyond the
    // buffer.
    uint8_t U8(uint64_t off) const { return d_[off]; }
    // Both bytes are promoted to int before the shift, so the high byte is kept. The bytes 34 12
    // give 0x1234.
    uint16_t U16(uint64_t off) const { return uint16_t(d_[off] | d_[off + 1] << 8); }
    uint32_t U32(uint64_t off) const {
        // Built byte by byte, so it works at unaligned offsets and on a host of either byte order.
        // The casts come before the shifts because a byte of 0x80 or more shifted by 24 as a
        // signed int would leave the range of int.
        return uint32_t(d_[off]) | uint32_t(d_[off + 1]) << 8 | uint32_t(d_[off + 2]) << 16 |
               uint32_t(d_[off + 3]) << 24;
    }
    int32_t I32(uint64_t off) const { return int32_t(U32(off)); }
    uint64_t U64(uint64_t off) const { return U32(off) | uint64_t(U32(off + 4)) << 32; }
    float F32(uint64_t off) const {
        uint32_t bits = U32(off);
        float f;
        // Copying the bits reinterprets them as a float without breaking the aliasing rules that a
        // pointer cast would break.
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // The area from an image offset to the end of the file.
    Area At(uint64_t off, const char* name) const { return {off <= n_ ? off : n_, n_, name}; }
    bool InFile(uint64_t off, uint64_t len, const char* what) {
        // Compares by subtraction, after off is known to be at most n_, so no sum of off and len
        // is formed that could wrap. An off equal to n_ passes for a len of 0.
        if (off <= n_ && len <= n_ - off) return true;
        Error("%s at %" PRIu64 " (%" PRIu64 " bytes) lies outside the file (%" PRIu64 " bytes)",
              what, off, len, n_);
        return false;
    }

    // A text reference as printable text; reports bad references.
    std::string Text(uint32_t off, const char* what);
    // Reads a list (u32 count, count u32 offsets) at an image offset.
    bool ReadList(uint64_t off, const char* what, std::vector<uint32_t>& entries);
    // Reads the count and offset table at the start of a chunk body.
    bool ReadTable(const Area& body, std::vector<uint32_t>& entries);
    // The chunk's table of record offsets: each non-zero one handed to
    // each(slot, offset) under one indent; a zero slot prints as empty.
    template <class F>
    void EachRecord(const Area& body, F each) {
        // The offsets come straight from the file and are not checked here, so each callback has
        // to call InFile or InChunk before it reads its record. A return inside the callback ends
        // that one record, and the loop moves on to the next slot.
        std::vector<uint32_t> entries;
        if (!ReadTable(body, entries)) return;
        Indent in(*this);
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == 0) {
                Line("[%zu] empty", i);
                continue;
            }
            each(i, entries[i]);
        }
    }

    // ---- chunks ------------------------------------------------------------
    void PreScan();
    void DumpChunk(uint32_t tag, const Area& body);
    void DumpGeneral(const Area& b);
    void DumpOptions(const Area& b);
    void DumpStrings(const Area& b);
    void DumpTexturePages(const Area& b);
    void DumpTextures(const Area& b);
    void DumpEmbeddedImages(const Area& b);
    void DumpSprites(const Area& b);
    void DumpSkeleton(size_t sprite, uint64_t at);
    void DumpVectorHeader(size_t sprite, uint64_t at, bool swf, int32_t format);
    void DumpFonts(const Area& b);
    void DumpTextureGroups(const Area& b);
    void DumpScripts(const Area& b);
    void DumpCodeList(const Area& b, const char* what);
    void DumpCode(const Area& b);
    void DumpFeatures(const Area& b);
    void DumpLanguages(const Area& b);
    void DumpTilesets(const Area& b);
    void DumpTimelines(const Area& b);
    void DumpParticleEmitters(const Area& b);
    void DumpParticleSystems(const Area& b);
    int64_t psemEntries_ = -1;  // entries of the PSEM chunk dumped, -1 before one
    void DumpPaths(const Area& b);
    void DumpExtensions(const Area& b);
    void DumpUiLayers(const Area& b);
    void DumpUiNode(const Area& b, uint32_t off, int depth, std::set<uint32_t>& seen);
    bool InChunk(const Area& b, uint64_t off, uint64_t len, const char* what);
    void DumpEffects(const Area& b);
    void DumpTags(const Area& b);
    void DumpVariables(const Area& b);
    void DumpFunctions(const Area& b);
    void DumpObjects(const Area& b);
    void DumpObject(uint32_t off);
    void DumpRooms(const Area& b);
    void DumpRoom(uint32_t off);
    void DumpSounds(const Area& b);
    void DumpShaders(const Area& b);
    void DumpAudioGroups(const Area& b);
    void DumpAudioData(const Area& b);
    void CheckAudio();
    std::string AudioFormat(uint64_t at, uint32_t length);
    void DumpLayer(uint32_t off);
    // Walks run-length encoded tile data at off for count words; false (with
    // an error) when a run leaves the file, a warning when the runs describe
    // another number of words.
    bool CheckTileRuns(uint64_t off, int64_t count, uint64_t* bytes);

    // Borrowed from the caller. Decoders that have to change bytes, as the skeleton texts need,
    // work on a copy.
    const uint8_t* d_;
    uint64_t n_;
    std::ostream& out_;
    DumpSummary sum_;
    // Nesting depth of the output, two spaces per level. Indent objects change it, as does the
    // line callback given to the sequence and curve dumpers.
    int indent_ = 0;

    // Picks the record layouts of fonts, code, variables, functions, objects and rooms. PreScan
    // replaces this default with the number in the first usable GEN8 chunk.
    uint32_t version_ = BYTECODE_VERSION_NEWEST;
    // Kerning pairs listed so far: glyph records of a hostile font may overlap
    // so that each names hundreds of pairs, and listing them all would take
    // time and output quadratic in the file's size. Past the cap only the
    // counts are shown.
    static constexpr uint64_t kMaxListedPairs = 1 << 16;
    // Counts the pairs of each readable kerning list, shown or not, across all fonts of the dump.
    // It is not reset per font, so the cap bounds the whole output.
    uint64_t listedPairs_ = 0;
    // Set by PreScan when it meets a string table. While it is false, Text cannot tell whether an
    // offset belongs to the table and gives no warning about that.
    bool haveStrings_ = false;
    // File offsets of the first character of each text, which is how other chunks refer to texts,
    // and not the offsets of the entries that hold the lengths.
    std::unordered_set<uint32_t> stringTexts_;
    // Count from the first texture chunk, or -1 when PreScan found none. The page check in
    // DumpTexturePages is left out for -1, while a count of 0 makes every page number wrong.
    int64_t textureCount_ = -1;
    // Unlike the facts from PreScan, this follows the order of the walk: it tells DumpTextures
    // whether a texture-page chunk came earlier in the file.
    bool sawTexturePages_ = false;
    // Sounds (group, index; placeholders left out), the group count and the
    // audio entries of the first SOND, AGRP and AUDO.
    bool sawSounds_ = false, sawGroups_ = false, sawAudio_ = false;
    struct SoundRef {
        // Slot of the sound in its table, kept for the messages of CheckAudio.
        size_t sound;
        uint32_t group, index;
        bool ownFile;  // streamed from its own file: no audio entry
    };
    std::vector<SoundRef> sounds_;
    // Stays 0 when no group table could be read, and then a sound that names a group other than 0
    // draws a warning.
    uint32_t groupCount_ = 0;
    // One flag per audio slot, true for a non-zero offset. The flag is set before the entry itself
    // is checked, so an entry with a damaged length still counts as present and gives no second
    // message from CheckAudio.
    std::vector<bool> audioPresent_;
};

// Returns the offset and the quoted text, for example @4096 "player". Problems are reported from
// inside this call, and callers mostly use it while building the arguments of Line, so such a
// message appears above the line it belongs to. A bad offset yields a marker in place of the text,
// and callers can print the result without testing it.
std::string Dumper::Text(uint32_t off, const char* what) {
    if (off == 0) return "(none)";
    char head[32];
    std::snprintf(head, sizeof head, "@%u ", off);
    if (off >= n_) {
        Error("%s: text offset %u lies outside the file (%" PRIu64 " bytes)", what, off, n_);
        return std::string(head) + "<outside the file>";
    }
    // The search is limited to the bytes left in the file, so a text that lacks its terminator
    // cannot lead the scan past the buffer.
    const void* nul = std::memchr(d_ + off, 0, size_t(n_ - off));
    if (!nul) {
        Error("%s: text at %u has no terminating zero byte before the end of the file", what, off);
        return std::string(head) + "<unterminated>";
    }
    // A reference into the middle of a table text draws this warning as well, since the set holds
    // starting offsets. The text is still printed.
    if (haveStrings_ && !stringTexts_.count(off))
        Warn("%s: text at %u is not a text of the string table", what, off);
    size_t len = size_t(static_cast<const uint8_t*>(nul) - (d_ + off));
    std::string s = std::string(head) + '"';
    // Long texts are cut at 120 bytes and followed by their full length, so a text of 500 bytes
    // ends in "... (500 bytes)". The limit counts bytes of the file, not the longer escaped form.
    const size_t shown = len < 120 ? len : 120;
    for (size_t i = 0; i < shown; ++i) {
        // Quotes, backslashes and control bytes are escaped so that a text stays on one line and
        // its end can be seen. Bytes from 0x80 up pass unchanged, which keeps UTF-8 text legible.
        unsigned char c = d_[off + i];
        if (c == '"' || c == '\\') {
            s += '\\';
            s += char(c);
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            s += buf;
        } else {
            s += char(c);
        }
    }
    s += '"';
    if (shown < len) s += "... (" + std::to_string(len) + " bytes)";
    return s;
}

// Fills entries with the words as stored, zeros included, and leaves it to the caller to treat
// them as offsets or as plain values. The vector is cleared first, so one vector can serve several
// lists in a row. False means an error was already reported and the vector is empty.
bool Dumper::ReadList(uint64_t off, const char* what, std::vector<uint32_t>& entries) {
    entries.clear();
    // The range test comes before the cast because a larger offset would lose its upper bits and
    // could be taken for another one. An empty list counts as success.
    if (off <= UINT32_MAX && rules::ListIsEmpty(uint32_t(off))) return true;
    if (!InFile(off, 4, what)) return false;
    uint32_t count = U32(off);
    // Comparing the count with the bytes left before the loop limits the memory used: a count of a
    // billion in a small file fails here and not while the vector grows.
    if (!InFile(off + 4, uint64_t(count) * 4, what)) {
        Error("%s: count %u does not fit in the file", what, count);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) entries.push_back(U32(off + 4 + 4 * uint64_t(i)));
    return true;
}

// Like ReadList, but the table must lie inside the chunk and its count is printed. Callers get
// true for an empty table, and their loops then do nothing.
bool Dumper::ReadTable(const Area& body, std::vector<uint32_t>& entries) {
    entries.clear();
    if (!Need(body, 0, 4, "entry count")) return false;
    uint32_t count = U32(body.begin);
    Line("%u entries", count);
    // The count word ends at 4, so the offsets start there. A body of 12 bytes has room for two
    // offsets; a count of 3 needs 12 bytes where 8 are left and is refused.
    if (!Fits(body, 4, uint64_t(count) * 4)) {
        Error("%s: %u entry offsets need %" PRIu64 " bytes, the chunk has %" PRIu64 " after the count",
              body.name, count, uint64_t(count) * 4, body.end - body.begin - 4);
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) entries.push_back(U32(body.begin + 4 + 4 * uint64_t(i)));
    return true;
}

// Reads what the other chunks depend on: the bytecode version, the string
// table's texts and the texture count.
void Dumper::PreScan() {
    bool haveVersion = false;
    uint64_t pos = FORM_HEADER_SIZE;
    // Runs over the chunk headers before any decoder does, because a chunk may depend on one that
    // stands later in the file. It stays silent about cut headers and oversized chunks, which Run
    // reports during its own walk.
    while (pos + CHUNK_HEADER_SIZE <= n_) {
        uint32_t tag = U32(pos), size = U32(pos + 4);
        uint64_t body = pos + CHUNK_HEADER_SIZE;
        // A chunk that claims more than the file holds is read up to the end of the file, the same
        // limit that Run applies.
        uint64_t end = body + size <= n_ ? body + size : n_;
        if (size != 0) {
            // Only the first GEN8 chunk with at least two body bytes sets the version. Later ones
            // are still dumped but do not change how the other chunks are read.
            if (tag == TAG_GEN8 && !haveVersion && end - body >= 2) {
                version_ = U8(body + gen8::BYTECODE_VERSION);
                haveVersion = true;
            } else if (tag == TAG_STRG && !haveStrings_ && end - body >= 4) {
                haveStrings_ = true;
                uint32_t count = U32(body);
                // The second condition requires the whole offset word to lie in the chunk, so the
                // count need not be trusted. With a body of 12 bytes, i = 0 ends at 8 and i = 1 at
                // 12, and i = 2 stops the loop whatever the count says.
                for (uint64_t i = 0; i < count && body + 8 + 4 * i <= end; ++i) {
                    uint32_t entry = U32(body + 4 + 4 * i);
                    // The sum is formed in 64 bits so that an offset close to the 32-bit limit
                    // cannot wrap round to a small one that looks valid.
                    if (entry != 0 && uint64_t(entry) + STRG_TEXT_OFFSET < n_)
                        stringTexts_.insert(entry + STRG_TEXT_OFFSET);
                }
            } else if (tag == TAG_TXTR && textureCount_ < 0 && end - body >= 4) {
                textureCount_ = U32(body);
            }
        }
        // Advances by the stated size and not by the clipped end. For a chunk that is too long
        // this lies past the file, which ends the loop.
        pos = body + size;
    }
    if (!haveVersion)
        Warn("no GEN8 chunk: the other chunks are read as bytecode version %u", version_);
}

// Drives the whole dump and returns the counters. The order matters: header checks, PreScan, the
// chunk walk, and CheckAudio last. A file shorter than the FORM header returns early, before any
// word is read.
DumpSummary Dumper::Run() {
    Line("file: %" PRIu64 " bytes", n_);
    if (n_ < FORM_HEADER_SIZE) {
        Error("the file is too short for the FORM header (8 bytes)");
        Line("summary: 0 chunks, %d errors, %d warnings", sum_.errors, sum_.warnings);
        return sum_;
    }
    uint32_t form = U32(0), formSize = U32(FORM_SIZE_OFFSET);
    Line("%s size %u", TagText(form).c_str(), formSize);
    if (form != TAG_FORM) Warn("the file does not start with FORM (the loader does not check it)");
    // A mismatch is counted as an error, yet the walk continues, so a file that is cut off or has
    // extra bytes at its end can still be examined.
    if (uint64_t(formSize) != n_ - FORM_HEADER_SIZE)
        Error("FORM size %u, but file size - 8 is %" PRIu64
              ": the loader refuses the file (first pass) and reads no chunk (second pass)",
              formSize, n_ - FORM_HEADER_SIZE);
    // Has to come before the first DumpChunk: a font or code chunk ahead of GEN8 would otherwise
    // be read with the default version, and texts ahead of the string table could not be checked
    // against it.
    PreScan();

    uint64_t pos = FORM_HEADER_SIZE;
    while (pos < n_) {
        if (n_ - pos < CHUNK_HEADER_SIZE) {
            Error("chunk header at %" PRIu64 " is cut off: %" PRIu64 " bytes left, 8 needed", pos,
                  n_ - pos);
            break;
        }
        // Both words lie in the file because at least one whole chunk header is left at this
        // point.
        uint32_t tag = U32(pos), size = U32(pos + CHUNK_SIZE_OFFSET);
        uint64_t body = pos + CHUNK_HEADER_SIZE;
        ++sum_.chunks;
        Line("chunk %s at %" PRIu64 ", body at %" PRIu64 ", size %u", TagText(tag).c_str(), pos, body,
             size);
        // Placed after the chunk's own line, so that line stays at the outer level while its
        // contents and messages move in by one.
        Indent in(*this);
        uint64_t end = body + size;
        if (end > n_) {
            Error("the chunk runs %" PRIu64 " bytes past the end of the file; reading what is there",
                  end - n_);
            // Clipping the end keeps begin <= end for the area, as body is at most n_ after the
            // header check, and the decoders then see a shorter chunk.
            end = n_;
        }
        // A named variable is needed because Area keeps only the pointer. It lives until the end
        // of this round of the loop, past the return of DumpChunk.
        std::string name = TagText(tag);
        if (size == 0) {
            Line("size 0: skipped by the loader");
        } else {
            DumpChunk(tag, Area{body, end, name.c_str()});
        }
        // Uses the stated size again, so after a chunk that ran past the file the loop condition
        // fails and the walk ends.
        pos = body + size;
    }
    // Waits until the walk is over since sounds, groups and audio entries sit in separate chunks
    // that may come in any order.
    CheckAudio();
    Line("summary: %d chunks, %d errors, %d warnings", sum_.chunks, sum_.errors, sum_.warnings);
    return sum_;
}

// Prints the sound table and, for the first readable table, gathers the references that CheckAudio
// tests later. A second table is printed too but adds nothing to those references.
void Dumper::DumpSounds(const Area& b) {
    using namespace sond;
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    // Read before the flag is set and after the table was accepted. A table that could not be read
    // therefore leaves the flag alone, and the next one counts as the first.
    const bool first = !sawSounds_;
    sawSounds_ = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (e == 0) {
            Line("[%zu] empty: the placeholder \"unused\" (kind 104)", i);
            continue;
        }
        if (!InFile(e, ENTRY_SIZE, "sound entry")) continue;
        const uint32_t kind = U32(e + KIND);
        std::string line = Text(U32(e + NAME), "sound name") + " kind " + std::to_string(kind);
        // The file name is looked up just for sounds kept in their own file; for the other kinds
        // the field is not shown, and no complaint about it can arise.
        if (kind == KIND_OWN_FILE) line += " file " + Text(U32(e + FILE_NAME), "sound file name");
        char tail[160];
        std::snprintf(tail, sizeof tail, " gain %g group %u index %u duration %g", double(F32(e + GAIN)),
                      U32(e + GROUP), U32(e + INDEX), double(F32(e + DURATION)));
        Line("[%zu] @%u %s%s", i, e, line.c_str(), tail);
        // Kind 104 is the placeholder kind and has no audio of its own. Adding it would bring a
        // warning about missing data for each unused slot.
        if (first && kind != 104) sounds_.push_back({i, U32(e + GROUP), U32(e + INDEX), kind == KIND_OWN_FILE});
    }
}

// Lists the shader records without opening their blobs. The check covers the fixed part up to the
// attribute list, and of the attributes just the count is printed.
void Dumper::DumpShaders(const Area& b) {
    using namespace shdr;
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (e == 0) {
            Line("[%zu] empty", i);
            continue;
        }
        if (!InFile(e, ATTRIBUTES, "shader record")) continue;
        const uint32_t type = U32(e + TYPE), attributes = U32(e + ATTRIBUTE_COUNT);
        const uint32_t vertex = U32(e + VERTEX), pixel = U32(e + PIXEL);
        // The two offsets together tell the state of the record. Two non-zero offsets mean
        // compiled blobs; with one alone, that offset leads to the error text of its stage.
        const char* blobs = vertex != 0 && pixel != 0 ? "vertex and pixel blobs"
                          : vertex != 0             ? "vertex error text"
                          : pixel != 0              ? "pixel error text"
                                                    : "no blobs: the loader marks it invalid";
        Line("[%zu] @%u %s kind %u, %s, %u attributes%s", i, e, Text(U32(e + NAME), "shader name").c_str(),
             type & ~TRAILER_BIT, blobs, attributes, (type & TRAILER_BIT) != 0 ? ", trailer" : "");
    }
}

void Dumper::DumpAudioGroups(const Area& b) {
    using namespace agrp;
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    // Empty slots count as well, since sounds refer to groups by slot number. With three slots,
    // groups 1 and 2 are accepted by CheckAudio and 3 is not.
    if (!sawGroups_) groupCount_ = uint32_t(entries.size());
    sawGroups_ = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (e == 0) {
            Line("[%zu] empty: \"unused\" with the file \"unused.dat\"", i);
            continue;
        }
        if (!InFile(e, ENTRY_SIZE, "audio group entry")) continue;
        Line("[%zu] @%u %s data file %s", i, e, Text(U32(e + NAME), "audio group name").c_str(),
             Text(U32(e + DATA_FILE), "audio group data file").c_str());
    }
}

// Describes an audio entry by its first bytes. The caller must have checked that length bytes at
// this offset lie in the file; here reads are tested against length alone. The length tests stand
// ahead of the reads in each condition, so an entry of two bytes is never read beyond its end.
std::string Dumper::AudioFormat(uint64_t at, uint32_t length) {
    if (length >= 4 && U32(at) == MakeTag('O', 'g', 'g', 'S')) return "Ogg";
    if (length < 12 || U32(at) != MakeTag('R', 'I', 'F', 'F') || U32(at + 8) != MakeTag('W', 'A', 'V', 'E')) {
        Warn("audio data at %" PRIu64 " is neither RIFF/WAVE nor Ogg", at);
        return "unknown format";
    }
    // Walks the RIFF blocks that follow the 12-byte RIFF/WAVE head. A block starts with an id and
    // a size of 4 bytes each, and p moves on by at least 8 each time, so the loop ends even for
    // blocks of size 0.
    for (uint64_t p = at + 12; p + 8 <= at + length;) {
        const uint32_t id = U32(p), size = U32(p + 4);
        // The fields used here end 16 bytes into the block body, so both the stated size and the
        // bytes left must reach that far. A block that is too short is passed over like a foreign
        // one.
        if (id == MakeTag('f', 'm', 't', ' ') && size >= 16 && p + 8 + 16 <= at + length) {
            char text[120];
            std::snprintf(text, sizeof text, "WAV format %u, %u channels, %u Hz, %u bits", U16(p + 8), U16(p + 10),
                          U32(p + 12), U16(p + 22));
            return text;
        }
        // RIFF pads blocks of odd size to an even length. A block of size 5 takes 8 + 5 + 1 = 14
        // bytes; without the last term the next id would be read one byte too early.
        p += 8 + uint64_t(size) + (size & 1);
    }
    Warn("WAV data at %" PRIu64 " has no format block", at);
    return "WAV without a format block";
}

// Checks each entry's length word and then its data, and names the format found. The presence
// flags for CheckAudio come from the first readable table.
void Dumper::DumpAudioData(const Area& b) {
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    const bool first = !sawAudio_;
    sawAudio_ = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        // Stands before the continue statements below so that each slot gets exactly one flag and
        // the position in the vector equals the index that sounds use.
        if (first) audioPresent_.push_back(e != 0);
        if (e == 0) {
            Line("[%zu] no data", i);
            continue;
        }
        if (!InFile(e, audo::LENGTH_SIZE, "audio entry")) continue;
        const uint32_t length = U32(e);
        // The sum is 64-bit, as an offset near the top of the 32-bit range would wrap. On failure
        // InFile gives the general message and the line after it names the entry.
        if (!InFile(uint64_t(e) + 4, length, "audio entry data")) {
            Error("audio entry %zu: %u bytes at %u run past the end of the file: the loader fails the load", i,
                  length, e);
            continue;
        }
        Line("[%zu] @%u %u bytes, %s", i, e, length, AudioFormat(uint64_t(e) + 4, length).c_str());
    }
}

// Sounds against the audio table and the groups.
void Dumper::CheckAudio() {
    // Without a sound table there is nothing to compare, and each audio entry would otherwise be
    // listed as unclaimed.
    if (!sawSounds_) return;
    std::vector<bool> claimed(audioPresent_.size(), false);
    for (const SoundRef& r : sounds_) {
        if (r.group != 0 && r.group >= groupCount_)
            Warn("sound %zu names audio group %u, which does not exist", r.sound, r.group);
        // Sounds of other groups and sounds in their own files have no entry in this file's table,
        // so neither can claim one or lack one.
        if (r.group != 0 || r.ownFile) continue;
        // The index comes from the file, so its range is tested before the flag is read. Two
        // sounds may share an entry; it is simply marked twice.
        if (r.index < audioPresent_.size() && audioPresent_[r.index])
            claimed[r.index] = true;
        else
            Warn("sound %zu (group 0, index %u) has no audio data", r.sound, r.index);
    }
    // Empty slots are left out. With entries 0 and 2 present and one sound using index 0, the
    // warning names entry 2 and says nothing about the empty slot 1.
    for (size_t i = 0; i < claimed.size(); ++i)
        if (audioPresent_[i] && !claimed[i]) Warn("audio entry %zu is claimed by no sound of group 0", i);
}

// Chooses the decoder by tag. Tags known to the loader but without a decoder here get a plain
// note, and an unknown tag is an error. Reached only for chunks with a non-zero size, as Run
// handles size 0 itself.
void Dumper::DumpChunk(uint32_t tag, const Area& b) {
    switch (tag) {
        // GEN7 and GENL headers are read as the general header by both passes.
        case TAG_GEN8:
        case TAG_GEN7:
        case TAG_GENL: DumpGeneral(b); return;
        case TAG_OPTN: DumpOptions(b); return;
        case TAG_STRG: DumpStrings(b); return;
        case TAG_TPAG: DumpTexturePages(b); return;
        case TAG_TXTR: DumpTextures(b); return;
        case TAG_EMBI: DumpEmbeddedImages(b); return;
        case TAG_SPRT: DumpSprites(b); return;
        case TAG_FONT: DumpFonts(b); return;
        case TAG_TGIN: DumpTextureGroups(b); return;
        case TAG_SCPT: DumpScripts(b); return;
        case TAG_GLOB: DumpCodeList(b, "global-initialisation code"); return;
        case TAG_CODE: DumpCode(b); return;
        case TAG_TMLN: DumpTimelines(b); return;
        case TAG_PSEM: DumpParticleEmitters(b); return;
        case TAG_PSYS: DumpParticleSystems(b); return;
        case TAG_ACRV:
        case TAG_SEQN: {
            // Connects the separate curve and sequence dumpers to this object's output, so their
            // messages share its indent and its counters. The callbacks capture this and live no
            // longer than this block.
            SequenceDumpOutput o;
            // The depth is relative to the current level and applies to this one line. It is added
            // and taken off again by hand, so nothing stays shifted afterwards.
            o.line = [this](int depth, const std::string& line) {
                indent_ += depth;
                // The finished text goes in as an argument and not as the format: a percent sign
                // in a name from the file would otherwise be taken for a conversion.
                Line("%s", line.c_str());
                indent_ -= depth;
            };
            o.error = [this](const std::string& m) { Error("%s", m.c_str()); };
            o.warn = [this](const std::string& m) { Warn("%s", m.c_str()); };
            o.text = [this](uint32_t off, const char* what) { return off == 0 ? std::string("(none)") : Text(off, what); };
            Indent in(*this);
            if (tag == TAG_ACRV)
                DumpAnimCurveChunk(d_, n_, b.begin, b.end, o);
            else
                DumpSequenceChunk(d_, n_, b.begin, b.end, o);
            return;
        }
        case TAG_VNEN: DumpCodeList(b, "game-end code"); return;
        case TAG_FEAT: DumpFeatures(b); return;
        case TAG_LANG: DumpLanguages(b); return;
        case TAG_BGND: DumpTilesets(b); return;
        case TAG_UILR: DumpUiLayers(b); return;
        case TAG_PATH: DumpPaths(b); return;
        case TAG_EXTN: DumpExtensions(b); return;
        case TAG_FEDS: DumpEffects(b); return;
        case TAG_TAGS: DumpTags(b); return;
        case TAG_VARI: DumpVariables(b); return;
        case TAG_FUNC: DumpFunctions(b); return;
        case TAG_OBJT: DumpObjects(b); return;
        case TAG_ROOM: DumpRooms(b); return;
        case TAG_SOND: DumpSounds(b); return;
        case TAG_SHDR: DumpShaders(b); return;
        case TAG_AGRP: DumpAudioGroups(b); return;
        case TAG_AUDO: DumpAudioData(b); return;
        case TAG_NINE: Line("the loader logs that nine-slice resources are not handled"); return;
        default: break;
    }
    // Reached for tags without a case above. A known but undecoded chunk is not counted as a
    // problem.
    if (IsSecondPassTag(tag)) {
        Line("(body not decoded here)");
    } else {
        Error("unknown chunk tag %s (0x%08X): the loader fails the load", b.name, tag);
    }
}

// Prints the header in stages, because its length depends on the bytecode version: first the part
// common to all versions, then the fields up to the room order, then the order itself and what
// follows it. Each stage is checked before it is read, so a short chunk still shows its earlier
// stages.
void Dumper::DumpGeneral(const Area& b) {
    using namespace gen8;
    if (!Need(b, 0, GAME_NAME + 4, "fixed header")) return;
    // The version comes from this very chunk and not from version_, so a second general header in
    // the file is laid out by its own number.
    const uint32_t v = U8(b.begin + BYTECODE_VERSION);
    Line("notification switch %u", U8(b.begin + NOTIFICATION_SWITCH));
    Line("bytecode version %u", v);
    Line("file name %s", Text(U32(b.begin + FILE_NAME), "file name").c_str());
    Line("configuration name %s", Text(U32(b.begin + CONFIG_NAME), "configuration name").c_str());
    Line("last instance id %u, last tile id %u, game id %u", U32(b.begin + LAST_INSTANCE_ID),
         U32(b.begin + LAST_TILE_ID), U32(b.begin + GAME_ID));
    Line("game name %s", Text(U32(b.begin + GAME_NAME), "game name").c_str());
    // The room order starts at a different place depending on which optional fields exist.
    // Checking up to and including its count word also covers the optional fields printed below.
    const uint32_t order = RoomOrderOffset(v);
    if (!Need(b, 0, order + 4, "header up to the room order")) return;
    if (v >= WINDOW_SINCE)
        Line("window %u x %u, info flags 0x%08X", U32(b.begin + WINDOW_WIDTH),
             U32(b.begin + WINDOW_HEIGHT), U32(b.begin + INFO_FLAGS));
    if (v >= DISPLAY_NAME_SINCE)
        Line("display name %s", Text(U32(b.begin + DISPLAY_NAME), "display name").c_str());
    if (v >= BUILTIN_BITS_SINCE)
        Line("builtin-use bits 0x%016" PRIX64, U64(b.begin + BUILTIN_BITS));
    const uint32_t rooms = U32(b.begin + order);
    // order + 4 is the first byte after the count word. Testing the count here also limits the
    // loop that builds the list.
    if (!Fits(b, order + 4, uint64_t(rooms) * 4)) {
        Error("GEN8: room order count %u does not fit in the chunk", rooms);
        return;
    }
    std::string list;
    for (uint32_t i = 0; i < rooms; ++i) list += " " + std::to_string(U32(b.begin + order + 4 + 4 * uint64_t(i)));
    Line("room order (%u):%s", rooms, list.c_str());
    if (v >= GAME_SPEED_SINCE) {
        // The speed has no fixed position: it follows the room list and a gap. With 10 rooms it
        // lies 4 + 40 bytes plus the gap beyond the start of the room order.
        const uint64_t speed = uint64_t(order) + 4 + 4 * uint64_t(rooms) + GAME_SPEED_GAP;
        if (Need(b, speed, 4, "game speed")) Line("game speed %g", double(F32(b.begin + speed)));
    }
}

// A negative first word marks this layout. For any other value the rest is not read, as the fields
// would not mean what they are printed as.
void Dumper::DumpOptions(const Area& b) {
    using namespace optn;
    if (!Need(b, 0, 4, "format marker")) return;
    const int32_t marker = I32(b.begin + MARKER);
    if (marker >= 0) {
        Warn("format marker %d is not negative: the loader keeps the default options", marker);
        return;
    }
    if (!Need(b, 0, CONSTANTS, "fixed part")) return;
    const int32_t fv = I32(b.begin + VERSION);
    Line("marker %d, version %d", marker, fv);
    // The remaining fields are printed even when the version is refused, which helps to see what
    // the chunk holds.
    if (fv != FORMAT_VERSION) Error("OPTN: format version %d: the loader refuses it (only 2)", fv);
    Line("option bits 0x%016" PRIX64, U64(b.begin + BITS));
    Line("window colour 0x%06X", U32(b.begin + WINDOW_COLOUR));
    const uint32_t count = U32(b.begin + CONSTANT_COUNT);
    Line("%u constants", count);
    // Constants are pairs of text offsets behind the fixed part. Multiplying in 64 bits keeps a
    // huge count from wrapping to a size that seems to fit.
    if (!Fits(b, CONSTANTS, uint64_t(count) * CONSTANT_SIZE)) {
        Error("OPTN: %u constants do not fit in the chunk", count);
        return;
    }
    Indent in(*this);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = b.begin + CONSTANTS + CONSTANT_SIZE * uint64_t(i);
        // Fetched in its own statement, which fixes the order of the messages: a complaint about
        // the name comes before one about the value, while the order in which call arguments are
        // evaluated is unspecified.
        std::string name = Text(U32(at), "constant name");
        Line("[%u] %s = %s", i, name.c_str(), Text(U32(at + 4), "constant value").c_str());
    }
}

// Walks the string table, where an entry is a length word followed by the text and a zero byte.
// Both the length and the terminator are tested, as other chunks read these texts by their
// terminator and never see the length.
void Dumper::DumpStrings(const Area& b) {
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    Indent in(*this);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (!InFile(e, 4, "string entry")) continue;
        const uint32_t len = U32(e);
        // One byte more than the length is required, for the terminator that is read next. An
        // entry of length 0 still needs that one byte.
        if (!InFile(uint64_t(e) + 4, uint64_t(len) + 1, "string bytes")) continue;
        if (d_[uint64_t(e) + 4 + len] != 0)
            Error("string %zu at %u: its %u bytes are not followed by a zero byte", i, e, len);
        // Readers that stop at the first zero byte see a shorter text than the length says. The
        // printed text below is cut at that point too, because Text searches for a zero.
        if (std::memchr(d_ + e + 4, 0, len))
            Warn("string %zu at %u holds a zero byte inside its length", i, e);
        Line("[%zu] @%u length %u %s", i, e, len, Text(e + 4, "string").c_str());
    }
}

void Dumper::DumpTexturePages(const Area& b) {
    using namespace tpag;
    // Set before the table is read, so a damaged page chunk still counts as one that came before
    // the textures.
    sawTexturePages_ = true;
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    Indent in(*this);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (e == 0) {
            // An empty slot is an error here, while many other tables accept a zero offset as an
            // unused slot.
            Error("texture-page entry %zu has offset 0", i);
            continue;
        }
        if (!InFile(e, ENTRY_SIZE, "texture-page entry")) continue;
        // The page number is signed on disk: 0xFFFF becomes -1, which the range test below then
        // catches, where it would show as 65535 without the cast.
        const int16_t page = int16_t(U16(e + PAGE));
        Line("[%zu] @%u pos %u,%u size %ux%u crop %u,%u %ux%u original %ux%u page %d", i, e, U16(e + X),
             U16(e + Y), U16(e + WIDTH), U16(e + HEIGHT), U16(e + CROP_X), U16(e + CROP_Y),
             U16(e + CROP_WIDTH), U16(e + CROP_HEIGHT), U16(e + ORIGINAL_WIDTH),
             U16(e + ORIGINAL_HEIGHT), page);
        // A check against the texture count found by PreScan, because the textures may well follow
        // the pages in the file.
        if (textureCount_ >= 0 && (page < 0 || page >= textureCount_))
            Warn("entry %zu: page %d is outside the %" PRId64 " textures (the loader logs what!!!!)", i,
                 page, textureCount_);
    }
}

void Dumper::DumpTextures(const Area& b) {
    using namespace txtr;
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    // Relies on the order of the walk: the flag is still false if the pages come later or are
    // absent. Whether the order matters for this number of textures is decided by the rule
    // function.
    if (!sawTexturePages_ && rules::TexturesNeedPages(uint32_t(entries.size())))
        Error("TXTR comes before any TPAG chunk: the texture pages cannot be tied to it");
    Indent in(*this);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (e == 0) {
            Error("texture record %zu has offset 0", i);
            continue;
        }
        if (!InFile(e, RECORD_SIZE, "texture record")) continue;
        const uint32_t size = U32(e + DATA_SIZE), data = U32(e + DATA);
        Line("[%zu] @%u flags 0x%X levels %u size %ux%u group index %u data %s (%u bytes)", i, e,
             U32(e + FLAGS), U32(e + LEVEL_COUNT), U32(e + WIDTH), U32(e + HEIGHT),
             U32(e + GROUP_INDEX), data ? ("@" + std::to_string(data)).c_str() : "none", size);
        // Called for its message alone. The record has been printed by now, and the image data
        // itself is not decoded.
        if (data != 0) InFile(data, size, "texture image data");
    }
}

// The table holds pairs of a name offset and a page-entry offset right after the version and the
// count. A version that the loader refuses is reported, and the table is read all the same if it
// fits.
void Dumper::DumpEmbeddedImages(const Area& b) {
    using namespace embi;
    if (!Need(b, 0, PAIRS, "version and count")) return;
    const uint32_t version = U32(b.begin + VERSION), count = U32(b.begin + COUNT);
    Line("version %u, %u images", version, count);
    if (version != FORMAT_VERSION) Error("EMBI version %u is not %u: the loader refuses the chunk", version, FORMAT_VERSION);
    if (!Need(b, PAIRS, uint64_t(count) * PAIR_SIZE, "image table")) return;
    Indent in(*this);
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t at = b.begin + PAIRS + uint64_t(i) * PAIR_SIZE;
        const uint32_t entry = U32(at + 4);
        Line("[%u] name %s entry %s", i, Text(U32(at), "embedded image name").c_str(),
             entry ? ("@" + std::to_string(entry)).c_str() : "none");
        // The name was looked up above; the entry is only checked for lying in the file, since its
        // contents are printed with the texture pages.
        if (entry != 0) InFile(entry, tpag::ENTRY_SIZE, "embedded image page entry");
    }
}

// Prints each font's record, its glyphs and their kerning pairs. Newer bytecode versions have a
// longer record, so the positions of the glyph count and the glyph table are asked for by version.
// A glyph that cannot be read is skipped and the others are still shown.
void Dumper::DumpFonts(const Area& b) {
    using namespace font;
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    Indent in(*this);
    const bool extended = version_ >= EXTENDED_SINCE;
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (e == 0) {
            Line("[%zu] empty", i);
            continue;
        }
        // Requires the whole record up to the glyph table, which covers the fields read below, the
        // glyph count among them.
        if (!InFile(e, GlyphsOffset(version_), "font record")) continue;
        const uint32_t word = U32(e + FIRST_WORD);
        const uint32_t sizeBits = U32(e + SIZE);
        float size;
        std::memcpy(&size, &sizeBits, 4);
        // The same four bytes hold a float in the extended record and a signed integer in the
        // short one. The wrong reading of a size of 12 as an integer, seen as float bits, would
        // print a number close to zero.
        const double shownSize = extended ? double(size) : double(int32_t(sizeBits));
        // The first word packs three values: the first character in the low 16 bits, the charset
        // in the next 8 and the antialias value in the top 8. The word 0x01000020 gives 32, 0 and
        // 1.
        Line("[%zu] @%u name %s face %s size %g bold %u italic %u first %u charset %u antialias word %u last %u", i, e,
             Text(U32(e + NAME), "font name").c_str(), Text(U32(e + FACE_NAME), "font face name").c_str(),
             shownSize, U32(e + BOLD) != 0, U32(e + ITALIC) != 0, word & 0xFFFF, (word >> 16) & 0xFF, word >> 24,
             U32(e + LAST));
        Indent in2(*this);
        const uint32_t entry = U32(e + PAGE_ENTRY);
        if (entry != 0) InFile(entry, tpag::ENTRY_SIZE, "font page entry");
        Line("%s record, page entry %s, scale %g,%g", extended ? "extended" : "short",
             entry ? ("@" + std::to_string(entry)).c_str() : "none", double(F32(e + SCALE_X)), double(F32(e + SCALE_Y)));
        if (extended)
            Line("ascender offset %d ascender %d sdf spread %d line height %d", int32_t(U32(e + ASCENDER_OFFSET)),
                 int32_t(U32(e + ASCENDER)), int32_t(U32(e + SDF_SPREAD)), int32_t(U32(e + LINE_HEIGHT)));
        const uint32_t g = U32(e + GlyphCountOffset(version_));
        const uint64_t table = uint64_t(e) + GlyphsOffset(version_);
        if (!InFile(table, uint64_t(g) * 4, "glyph offsets")) continue;
        Line("%u glyphs", g);
        // Starts below the lowest possible character code, so a first glyph for character 0 passes
        // the order test.
        int32_t previous = -1;
        for (uint32_t k = 0; k < g; ++k) {
            const uint32_t at = U32(table + 4 * uint64_t(k));
            if (!InFile(at, GLYPH_SIZE, "glyph record")) continue;
            // Reads a signed 16-bit field of the current glyph. The narrowing to int16_t comes
            // before the widening, so the bytes FF FF give -1 and not 65535.
            auto i16 = [&](uint32_t f) { return int32_t(int16_t(uint16_t(U8(at + f) | U8(at + f + 1) << 8))); };
            // The mask undoes the sign extension, as character codes run from 0 to 65535. Without
            // it codes from 0x8000 up would turn negative and fail the order test.
            const int32_t ch = i16(GLYPH_CHAR) & 0xFFFF;
            const int32_t pairs = i16(GLYPH_PAIR_COUNT);
            std::string kerning;
            // The negative case must be handled first, because the cast to an unsigned size in the
            // next test would turn it into a huge number.
            if (pairs < 0) Error("font %zu glyph %u has %d kerning pairs: the loader fails the load", i, k, pairs);
            else if (InFile(uint64_t(at) + GLYPH_SIZE, uint64_t(pairs) * PAIR_SIZE, "kerning pairs")) {
                // True exactly once, for the glyph whose pairs cross the cap. With 65000 counted
                // so far, a glyph with 600 pairs brings the total to 65600, over 65536, and prints
                // the note; from then on the first half is false.
                if (listedPairs_ <= kMaxListedPairs && listedPairs_ + uint64_t(pairs) > kMaxListedPairs)
                    Line("(kerning pairs past %llu are counted, not listed)", static_cast<unsigned long long>(kMaxListedPairs));
                listedPairs_ += uint64_t(pairs);
                // The total already includes this glyph, so the glyph that crosses the cap shows
                // none of its own pairs, just their number.
                for (int32_t p = 0; p < pairs && listedPairs_ <= kMaxListedPairs; ++p) {
                    const uint32_t pa = at + GLYPH_SIZE + PAIR_SIZE * uint32_t(p);
                    kerning += " " + std::to_string(int16_t(uint16_t(U8(pa) | U8(pa + 1) << 8))) + ":" +
                               std::to_string(int16_t(uint16_t(U8(pa + 2) | U8(pa + 3) << 8)));
                }
            }
            Line("  %d at %d,%d size %dx%d shift %d offset %d yoffset %d, %d pairs%s", ch, i16(GLYPH_X), i16(GLYPH_Y),
                 i16(GLYPH_W), i16(GLYPH_H), i16(GLYPH_SHIFT), i16(GLYPH_OFFSET), i16(GLYPH_YOFFSET), pairs,
                 kerning.c_str());
            // Equal codes are reported too, so characters must rise strictly. After an error the
            // comparison continues from the current glyph.
            if (ch <= previous) Error("font %zu glyph %u: characters out of ascending order: the loader fails the load", i, k);
            previous = ch;
        }
    }
}

// Prints the record and then follows the payload, whose start and shape depend on the kind. The
// variable at is a cursor: the steps below move it over what they have read, and the next step
// starts from there, so their order must be kept.
void Dumper::DumpSprites(const Area& b) {
    using namespace sprt;
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    Indent in(*this);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (e == 0) {
            Line("[%zu] empty", i);
            continue;
        }
        if (!InFile(e, PLAIN_PAYLOAD, "sprite record")) continue;
        auto i32 = [&](uint32_t f) { return int32_t(U32(e + f)); };
        Line("[%zu] @%u name %s size %dx%d box %d,%d-%d,%d origin %d,%d bbox mode %d collision %d", i, e,
             Text(U32(e + NAME), "sprite name").c_str(), i32(WIDTH), i32(HEIGHT), i32(BBOX_LEFT), i32(BBOX_TOP),
             i32(BBOX_RIGHT), i32(BBOX_BOTTOM), i32(X_ORIGIN), i32(Y_ORIGIN), i32(BBOX_MODE), i32(COLLISION_KIND));
        Indent in2(*this);
        uint64_t at = e + PLAIN_PAYLOAD;
        const uint32_t frames = U32(e + FRAME_COUNT);
        // A plain record carries no kind field and is taken as a bitmap sprite; the extended form
        // replaces the value.
        int32_t kind = KIND_BITMAP;
        // In the extended form the word at the frame count holds a marker instead of a number, and
        // a header with version, kind and speed follows.
        if (frames == EXTENDED) {
            if (!InFile(e + VERSION, 16, "extended sprite header")) continue;
            const int32_t version = i32(VERSION);
            kind = i32(KIND);
            float speed;
            const uint32_t sb = U32(e + SPEED);
            std::memcpy(&speed, &sb, 4);
            Line("extended form version %d kind %d speed %g type %d", version, kind, double(speed), i32(SPEED_TYPE));
            // The header grows with its version, so the payload start is computed from it and the
            // grown header is checked before the version-dependent offsets are read.
            at = e + PayloadOffset(version);
            if (!InFile(e, at - e, "extended sprite header")) continue;
            // The version test comes first, since in an older header these bytes belong to the
            // payload and are no offset.
            if (version >= int32_t(SEQUENCE_SINCE) && U32(e + SEQUENCE) != 0)
                Line("sequence @%u (not read by the loader yet)", U32(e + SEQUENCE));
            if (version >= int32_t(NINE_SLICE_SINCE) && U32(e + NINE_SLICE) != 0) {
                const uint32_t n = U32(e + NINE_SLICE);
                if (InFile(n, NINE_SLICE_SIZE, "nine-slice record"))
                    Line("nine-slice %d,%d,%d,%d enabled %d tile modes %d %d %d %d %d", int32_t(U32(n)),
                         int32_t(U32(n + 4)), int32_t(U32(n + 8)), int32_t(U32(n + 12)), int32_t(U32(n + 16)),
                         int32_t(U32(n + 20)), int32_t(U32(n + 24)), int32_t(U32(n + 28)), int32_t(U32(n + 32)),
                         int32_t(U32(n + 36)));
            }
        }
        // Reads a counted list of page-entry offsets at the cursor and leaves the cursor just
        // behind it. A list of 3 moves it by 4 + 12 = 16 bytes. It returns false when the list
        // leaves the file; a bad entry within the list is reported but does not stop it.
        auto pages = [&](const char* what) {
            if (!InFile(at, 4, what)) return false;
            const uint32_t n = U32(at);
            at += 4;
            if (!InFile(at, uint64_t(n) * 4, what)) return false;
            std::string list;
            for (uint32_t k = 0; k < n; ++k, at += 4) {
                const uint32_t p = U32(at);
                list += p ? " @" + std::to_string(p) : " none";
                if (p != 0) InFile(p, tpag::ENTRY_SIZE, "sprite page entry");
            }
            Line("%u %s:%s", n, what, list.c_str());
            return true;
        };
        if (kind == KIND_BITMAP) {
            // Steps back onto the count word, so that pages reads count and offsets as one list
            // just as it does for the extended form.
            if (frames != EXTENDED && frames != 0) at = e + FRAME_COUNT;  // the count is the plain word
            if (!pages("frames")) continue;
            if (!InFile(at, 4, "mask count")) continue;
            const uint32_t m = U32(at);
            const uint64_t bytes = MaskBytes(i32(BBOX_LEFT), i32(BBOX_TOP), i32(BBOX_RIGHT), i32(BBOX_BOTTOM));
            Line("%u masks of %" PRIu64 " bytes", m, bytes);
            if (m > 0 && bytes == 0) Error("sprite %zu has masks but an empty box: the loader fails the load", i);
            // The masks lie one after another behind their count, each of the size derived from
            // the bounding box, so a single check covers the whole block.
            if (m > 0) InFile(at + 4, uint64_t(m) * bytes, "mask block");
        } else if (kind == KIND_SWF || kind == KIND_SVG) {
            if (!InFile(at, 4, "vector format version")) continue;
            const int32_t format = int32_t(U32(at));
            at += 4;
            Line("vector format version %d", format);
            // Earlier formats have no page list. The version test stands first so that pages is
            // not called for them and the cursor stays at the start of the payload.
            if (format >= (kind == KIND_SWF ? SWF_PAGES_SINCE : SVG_PAGES_SINCE) && !pages("pages")) continue;
            DumpVectorHeader(i, at, kind == KIND_SWF, format);
        } else if (kind == KIND_SKELETON) {
            if (!pages("atlas pages")) continue;
            DumpSkeleton(i, at);
        } else {
            Error("sprite %zu has unknown kind %d: the loader fails the load", i, kind);
        }
    }
}

// The head of a vector payload as the loader reads it: for SWF the payload
// version (bit 31 of the first word: a version word follows, else 4), the
// JPEG-tables length and the character count; for SVG from version 4 the
// frame count, frame shape indices and shape count. Counts are checked
// against the words left in the file (a character takes at least 2 words,
// a shape 6), as the loader checks them before allocating.
void Dumper::DumpVectorHeader(size_t sprite, uint64_t at, bool swf, int32_t format) {
    // Works in whole 4-byte words. One to three bytes at the end of the file do not count, and a
    // start beyond the file gives 0 words, so the tests below fail without any read.
    const uint64_t left = at <= n_ ? (n_ - at) / 4 : 0;
    auto word = [&](uint64_t k) { return U32(at + 4 * k); };
    if (swf) {
        if (left < 2) {
            Error("sprite %zu: the SWF payload ends early: the loader fails the load", sprite);
            return;
        }
        const uint32_t w0 = word(0);
        // For a first word of 0x80000005 the version stands in word 1 and the tables take 5 bytes,
        // rounded up to 2 words. The head is then 2 words, and the character count stands in word
        // 4.
        const bool versioned = (w0 & 0x80000000u) != 0;
        const uint64_t tables = w0 & 0x7FFFFFFFu, tableWords = (tables + 3) / 4;
        const uint64_t head = versioned ? 2 : 1;
        // The extra 1 is the character count itself. In the example above at least 5 words must be
        // left, which covers both the version word and word 4.
        if (head + tableWords + 1 > left) {
            Error("sprite %zu: the SWF JPEG tables pass the file end: the loader fails the load", sprite);
            return;
        }
        const uint32_t version = versioned ? word(1) : 4;
        const uint32_t characters = word(head + tableWords);
        Line("SWF payload version %u, %" PRIu64 " bytes of JPEG tables, %u characters", version, tables,
             characters);
        // The subtraction cannot wrap, because the test above has shown that the head, the tables
        // and the count word fit in what is left.
        if (uint64_t(characters) * 2 > left - head - tableWords - 1)
            Error("sprite %zu: %u SWF characters cannot fit the file: the loader fails the load", sprite, characters);
        return;
    }
    if (format < 4) {
        Line("SVG payload: one frame, one shape");
        return;
    }
    if (left < 1) {
        Error("sprite %zu: the SVG payload ends early: the loader fails the load", sprite);
        return;
    }
    const uint32_t frames = word(0);
    // The 2 stands for the frame count and the shape count around the frame indices. With 3 frames
    // the shape count is word 4, so 5 words are needed.
    if (uint64_t(frames) + 2 > left) {
        Error("sprite %zu: %u SVG frames cannot fit the file: the loader fails the load", sprite, frames);
        return;
    }
    const uint32_t shapes = word(1 + uint64_t(frames));
    Line("SVG payload: %u frames, %u shapes", frames, shapes);
    // Uses the words behind the shape count, which are not negative after the test above. A
    // failure is reported after the counts were printed, so both can be compared.
    if (uint64_t(shapes) * 6 > left - 2 - frames)
        Error("sprite %zu: %u SVG shapes cannot fit the file: the loader fails the load", sprite, shapes);
}

// A skeleton sprite's header and texts: the lengths checked against the file,
// the texts descrambled and their first line shown.
void Dumper::DumpSkeleton(size_t sprite, uint64_t at) {
    using namespace sprt;
    if (!InFile(at, 16, "skeleton header")) return;
    const uint32_t version = U32(at), jsonLength = U32(at + 8), atlasLength = U32(at + 12);
    // Checked before the longer header, as for these versions nothing beyond the first 16 bytes is
    // looked at.
    if (version >= 4) {
        Line("skeleton format version %u: the loader reads no skeleton data", version);
        return;
    }
    // Versions 0 and 1 have a header of 7 words that ends with one texture number and its size.
    // Versions 2 and 3 have 5 words that end with a page count, and their page records follow the
    // texts.
    const uint32_t words = version < 2 ? 7 : 5;
    if (!InFile(at, uint64_t(words) * 4, "skeleton header")) return;
    const uint32_t pageCount = version < 2 ? 1 : U32(at + 16);
    const uint64_t data = at + uint64_t(words) * 4;
    const uint64_t rows = version < 2 ? 0 : uint64_t(pageCount) * 12;
    Line("skeleton format version %u, JSON %u bytes, atlas %u bytes, %u page(s)", version, jsonLength, atlasLength,
         pageCount);
    // The texts and the 12-byte page records are checked as one run, which also covers the page
    // reads at the end of the method.
    if (!InFile(data, uint64_t(jsonLength) + atlasLength + rows, "skeleton texts and page records")) {
        Error("sprite %zu: skeleton texts outside the file: the sprite gets no skeleton data", sprite);
        return;
    }
    // A copy, because the descrambling works in place and the file image is read-only. The two
    // texts are descrambled separately, each from its own start and with its own length.
    std::vector<uint8_t> text(d_ + data, d_ + data + jsonLength + atlasLength);
    DescrambleSkeletonText(text.data(), jsonLength);
    DescrambleSkeletonText(text.data() + jsonLength, atlasLength);
    // Stops at the line end, at the end of the given text or after 60 characters, and replaces
    // unprintable bytes by dots. The length limit matters for the JSON, whose last byte is
    // directly followed by the atlas in the same vector.
    auto firstLine = [&](size_t from, size_t len) {
        std::string line;
        for (size_t k = from; k < from + len && text[k] != '\n' && line.size() < 60; ++k)
            line += text[k] >= 0x20 && text[k] < 0x7F ? char(text[k]) : '.';
        return line;
    };
    Line("JSON: %s", firstLine(0, jsonLength).c_str());
    Line("atlas: %s", firstLine(jsonLength, atlasLength).c_str());
    if (version < 2) {
        Line("page: texture %u, %u x %u", U32(at + 16), U32(at + 20), U32(at + 24));
    } else {
        // Shows at most 64 pages to keep the output short; the true number stands in the first
        // line.
        for (uint32_t k = 0; k < pageCount && k < 64; ++k) {
            const uint64_t r = data + jsonLength + atlasLength + uint64_t(k) * 12;
            Line("page %u: %u x %u, texture %u", k, U32(r), U32(r + 4), U32(r + 8));
        }
    }
}

// A group record is 32 bytes: three text offsets, the kind, and four offsets of value lists. The
// directory and the extension may be absent and print as none.
void Dumper::DumpTextureGroups(const Area& b) {
    if (!Need(b, 0, 8, "version and count")) return;
    const uint32_t version = U32(b.begin), count = U32(b.begin + 4);
    Line("version %u, %u groups", version, count);
    if (version > 1) Error("TGIN version %u is above 1: the loader refuses the chunk", version);
    if (!Need(b, 8, uint64_t(count) * 4, "group table")) return;
    Indent in(*this);
    static const char* const kKinds[] = {"default", "dynamic"};
    static const char* const kLists[] = {"textures", "sprites", "fonts", "tilesets"};
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = U32(b.begin + 8 + uint64_t(i) * 4);
        if (!InFile(at, 32, "texture group record")) continue;
        const uint32_t kind = U32(at + 12);
        Line("[%u] name %s directory %s extension %s kind %u (%s)", i, Text(U32(at), "group name").c_str(),
             U32(at + 4) ? Text(U32(at + 4), "group directory").c_str() : "none",
             U32(at + 8) ? Text(U32(at + 8), "group extension").c_str() : "none", kind,
             kind < 2 ? kKinds[kind] : "unknown");
        if (kind > 1) Error("group %u: kind %u is neither default (0) nor dynamic (1)", i, kind);
        Indent lists(*this);
        for (int k = 0; k < 4; ++k) {
            // The list offsets start at byte 16 and stand in the order of kLists, so k = 2 reads
            // byte 24 and gives the fonts.
            const uint32_t list = U32(at + 16 + uint32_t(k) * 4);
            if (list == 0) {
                Line("%s: none", kLists[k]);
                continue;
            }
            if (!InFile(list, 4, "group list")) continue;
            const uint32_t n = U32(list);
            if (!InFile(list + 4, uint64_t(n) * 4, "group list values")) continue;
            std::string values;
            // At most 32 values are shown, with dots for the rest, while the check above covered
            // the full list. The values are signed numbers and not file offsets.
            for (uint32_t j = 0; j < n && j < 32; ++j) values += " " + std::to_string(int32_t(U32(list + 4 + j * 4)));
            if (n > 32) values += " ...";
            Line("%s: %u:%s", kLists[k], n, values.c_str());
        }
    }
}

// The code word combines an index with a flag for constructors. The flag is masked out of the
// printed number and shown as a word instead.
void Dumper::DumpScripts(const Area& b) {
    using namespace scpt;
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    Indent in(*this);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (e == 0) {
            Line("[%zu] none", i);
            continue;
        }
        if (!InFile(e, RECORD_SIZE, "script record")) continue;
        const uint32_t code = U32(e + CODE);
        Line("[%zu] @%u name %s code %u%s", i, e, Text(U32(e + NAME), "script name").c_str(),
             code & ~CONSTRUCTOR_BIT, code & CONSTRUCTOR_BIT ? " (constructor)" : "");
    }
}

// Prints the entry and then its bytecode as hexadecimal words without decoding instructions. In
// the older form the bytecode follows the entry head directly; in the newer one the entry points
// to it.
void Dumper::DumpCode(const Area& b) {
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    const bool extended = version_ >= gen8::NEWER_CODE_SINCE;
    Indent in(*this);
    for (size_t i = 0; i < entries.size(); ++i) {
        const uint32_t e = entries[i];
        if (!InFile(e, extended ? code::ENTRY_SIZE_15 : code::OLD_ENTRY_SIZE, "code entry")) continue;
        const uint32_t length = U32(e + code::LENGTH);
        uint64_t at = uint64_t(e) + code::OLD_BYTECODE;
        if (extended) {
            // The stored offset is signed and counts from its own field, not from the entry or the
            // file. If the field lies at 5000 and holds -1000, the bytecode starts at 4000. A
            // result below zero becomes a huge unsigned number, which InFile then rejects.
            at = uint64_t(int64_t(e) + code::BYTECODE_OFFSET + int32_t(U32(e + code::BYTECODE_OFFSET)));
            // Holds two values: the argument count in the low 13 bits and flags in the top 3. The
            // value 0x2002 gives 2 arguments and flags 1.
            const uint32_t args = U16(e + 10);
            Line("[%zu] @%u name %s: %u bytes at %" PRIu64 ", start %u, locals %u, arguments %u, flags %u", i, e,
                 Text(U32(e), "code name").c_str(), length, at, U32(e + code::PARENT_OFFSET), U16(e + 8),
                 args & 0x1FFF, args >> 13);
        } else {
            Line("[%zu] @%u name %s: %u bytes", i, e, Text(U32(e), "code name").c_str(), length);
        }
        if (!InFile(at, length, "bytecode")) continue;
        Indent words(*this);
        // Four words per row, with the byte position in front. One to three bytes at the end that
        // make no whole word are not shown, so a length of 22 prints five words in two rows.
        for (uint32_t w = 0; w + 4 <= length; w += 16) {
            std::string row;
            char cell[12];
            for (uint32_t k = w; k < w + 16 && k + 4 <= length; k += 4) {
                std::snprintf(cell, sizeof cell, " %08x", U32(at + k));
                row += cell;
            }
            Line("+%u:%s", w, row.c_str());
        }
    }
}

// Shared by the chunks that are a plain count followed by code indices. The numbers are indices
// into the code table and not offsets, so they are printed without following them.
void Dumper::DumpCodeList(const Area& b, const char* what) {
    if (!Need(b, 0, 4, "count")) return;
    const uint32_t count = U32(b.begin);
    Line("%u %s indices", count, what);
    if (!Fits(b, 4, uint64_t(count) * 4)) {
        Error("%s: %u code indices do not fit in the chunk", b.name, count);
        return;
    }
    Indent in(*this);
    for (uint32_t i = 0; i < count; ++i) Line("[%u] code %u", i, U32(b.begin + 4 + 4 * uint64_t(i)));
}

void Dumper::DumpFeatures(const Area& b) {
    if (!Need(b, 0, 4, "count")) return;
    const uint32_t count = U32(b.begin);
    Line("%u features", count);
    if (!Fits(b, 4, uint64_t(count) * 4)) {
        Error("FEAT: %u text offsets do not fit in the chunk", count);
        return;
    }
    Indent in(*this);
    for (uint32_t i = 0; i < count; ++i)
        Line("[%u] %s", i, Text(U32(b.begin + 4 + 4 * uint64_t(i)), "feature").c_str());
}

void Dumper::DumpPaths(const Area& b) {
    EachRecord(b, [&](size_t i, uint32_t r) {
        // The record head is 20 bytes and the points follow it directly, 12 bytes each. The head
        // has to be checked first because the point count is its last word.
        if (!InFile(r, 20, "PATH record")) return;
        const uint32_t n = U32(r + 16);
        const uint32_t precision = U32(r + 12);
        Line("[%zu] %s kind %u closed %u precision %u points %u", i,
             U32(r) != 0 ? Text(U32(r), "PATH name").c_str() : "(no name)", U32(r + 4), U32(r + 8), precision, n);
        if (precision > 8) Warn("PATH: path %zu has precision %u; the runner reads it as 8", i, precision);
        if (U32(r) == 0) Warn("PATH: path %zu has no name", i);
        if (!InFile(uint64_t(r) + 20, uint64_t(n) * 12, "PATH points")) return;
        Indent in2(*this);
        // At most 64 points are listed, and the line after the loop gives the number left out. All
        // of them were checked against the file before.
        for (uint32_t k = 0; k < n && k < 64; ++k) {
            const uint64_t p = uint64_t(r) + 20 + uint64_t(k) * 12;
            Line("(%g, %g) speed %g", double(F32(p)), double(F32(p + 4)), double(F32(p + 8)));
        }
        if (n > 64) Line("... %u more", n - 64);
    });
}

// Walks three levels: a package, its files and the functions of each file, followed by the
// package's options. A damaged entry is skipped at its own level, so the entries next to it are
// still printed.
void Dumper::DumpExtensions(const Area& b) {
    EachRecord(b, [&](size_t i, uint32_t r) {
        if (!InFile(r, 24, "EXTN package")) return;
        Line("[%zu] package %s tag %s version %s extra %s", i, Text(U32(r + 4), "EXTN name").c_str(),
             Text(U32(r), "EXTN tag").c_str(), Text(U32(r + 8), "EXTN version").c_str(),
             Text(U32(r + 12), "EXTN extra").c_str());
        Indent in(*this);
        std::vector<uint32_t> files, options;
        if (U32(r + 16) == 0) Line("no file list");
        // The package stores an offset to this list. A zero is reported as no list above and must
        // not be followed here.
        if (U32(r + 16) != 0 && ReadList(U32(r + 16), "EXTN file list", files)) {
            for (size_t f = 0; f < files.size(); ++f) {
                const uint32_t fr = files[f];
                if (fr == 0) {
                    Line("file [%zu] empty", f);
                    continue;
                }
                if (!InFile(fr, 20, "EXTN file")) continue;
                Line("file [%zu] %s kind %u init %s final %s", f, Text(U32(fr), "EXTN file name").c_str(), U32(fr + 12),
                     Text(U32(fr + 8), "EXTN init").c_str(), Text(U32(fr + 4), "EXTN final").c_str());
                std::vector<uint32_t> functions;
                // The function list is not behind an offset: its count is the last word of the
                // 20-byte file record and the entries follow on. The position of that count is
                // therefore passed directly.
                if (!ReadList(uint64_t(fr) + 16, "EXTN function list", functions)) continue;
                Indent in2(*this);
                for (size_t k = 0; k < functions.size(); ++k) {
                    const uint32_t fn = functions[k];
                    if (fn == 0) {
                        Line("function [%zu] empty", k);
                        continue;
                    }
                    if (!InFile(fn, 24, "EXTN function")) continue;
                    const uint32_t argc = U32(uint64_t(fn) + 20);
                    std::string kinds;
                    // The argument kinds are checked apart from the fixed 24 bytes. If they do not
                    // fit, the function is still printed, with an empty list between the brackets.
                    if (InFile(uint64_t(fn) + 24, uint64_t(argc) * 4, "EXTN argument kinds")) {
                        for (uint32_t a = 0; a < argc && a < 32; ++a) {
                            kinds += (a > 0 ? "," : "") + std::to_string(U32(uint64_t(fn) + 24 + uint64_t(a) * 4));
                        }
                        if (argc > 32) kinds += ",...";
                    }
                    Line("function [%zu] %s id %u kind %u returns %u external %s arguments %u [%s]", k,
                         Text(U32(fn), "EXTN function name").c_str(), U32(uint64_t(fn) + 4), U32(uint64_t(fn) + 8),
                         U32(uint64_t(fn) + 12), Text(U32(uint64_t(fn) + 16), "EXTN external name").c_str(), argc,
                         kinds.c_str());
                    // The printed list stops at 32 kinds, beyond the 16 that the runner keeps, so
                    // some of the dropped ones can be seen.
                    if (argc > 16) Warn("EXTN: function %zu has %u argument kinds; the runner keeps 16", k, argc);
                }
            }
        }
        if (U32(r + 20) == 0) Line("no option list");
        if (U32(r + 20) != 0 && ReadList(U32(r + 20), "EXTN option list", options)) {
            for (size_t o = 0; o < options.size(); ++o) {
                const uint32_t orr = options[o];
                if (orr == 0) {
                    Line("option [%zu] empty", o);
                    continue;
                }
                if (!InFile(orr, 12, "EXTN option")) continue;
                Line("option [%zu] %s kind %u value %s", o, Text(U32(orr), "EXTN option name").c_str(),
                     U32(uint64_t(orr) + 8), Text(U32(uint64_t(orr) + 4), "EXTN option value").c_str());
            }
        }
    });
}

void Dumper::DumpEffects(const Area& b) {
    // The first 8 bytes are a word that is not printed and the count. This test also makes the
    // later subtraction of 8 valid.
    if (b.end - b.begin < 8) {
        Warn("FEDS: chunk of %u bytes is too short", uint32_t(b.end - b.begin));
        return;
    }
    const int32_t count = int32_t(U32(b.begin + 4));
    Indent in(*this);
    // The count is signed, and zero and negative values are treated alike. Past this point it is
    // positive, so casting it to an unsigned size is harmless.
    if (count <= 0) {
        Line("no entries");
        return;
    }
    if (uint64_t(count) * 4 > b.end - b.begin - 8) {
        Warn("FEDS: %d entries do not fit in the chunk", count);
        return;
    }
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t e = U32(b.begin + 8 + 4 * uint64_t(i));
        if (e == 0) {
            Line("[%d] empty", i);
            continue;
        }
        if (!InFile(e, 8, "FEDS entry")) continue;
        const uint32_t name = U32(e), json = U32(e + 4);
        // An entry needs both its name and its description; if either is missing, neither text is
        // looked up.
        if (name == 0 || json == 0) {
            Line("[%d] skipped (offset 0)", i);
            continue;
        }
        Line("[%d] %s: %s", i, Text(name, "FEDS name").c_str(), Text(json, "FEDS description").c_str());
    }
}

// UILR: records must lie inside the chunk; a node is visited once and the
// tree is at most 64 levels deep.
bool Dumper::InChunk(const Area& b, uint64_t off, uint64_t len, const char* what) {
    // Testing the lower bound too is what sets this apart from InFile: an offset that is valid in
    // the file but points to another chunk is refused. The subtraction is valid because off is
    // known to be at most the end.
    if (off >= b.begin && off <= b.end && len <= b.end - off) return true;
    Error("UILR: %s at %" PRIu64 " (%" PRIu64 " bytes) lies outside the chunk", what, off, len);
    return false;
}

void Dumper::DumpUiLayers(const Area& b) {
    // One set for the whole chunk, so a node shared between two top-level entries is found as well
    // as a cycle within one.
    std::set<uint32_t> seen;
    EachRecord(b, [&](size_t i, uint32_t r) {
        Line("[%zu]", i);
        Indent in2(*this);
        DumpUiNode(b, r, 0, seen);
    });
}

// Prints one node and calls itself for the children of containers. Types 0 and 1 are containers,
// layer and panel, and types 3 to 6 are elements. Layers are accepted at the top only and panels
// below the top only. The tests on depth and on visited nodes make sure the recursion ends
// whatever the offsets say.
void Dumper::DumpUiNode(const Area& b, uint32_t off, int depth, std::set<uint32_t>& seen) {
    if (depth > 64) {
        Error("UILR: node at %u is nested deeper than 64 levels", off);
        return;
    }
    // Inserting and testing are one step: the second visit to an offset fails here before anything
    // of the node is read or printed. Without this a child that points to its parent would repeat
    // down to the depth limit.
    if (!seen.insert(off).second) {
        Error("UILR: node at %u is reached twice (a cycle or a shared node)", off);
        return;
    }
    if (!InChunk(b, off, 4, "node")) return;
    const uint32_t type = U32(off);
    static const char* const kElementNames[] = {"instance", "sequence", "sprite", "text"};
    if (type == 0 || type == 1) {
        // A container node starts with its type, the offset of its data record and the number of
        // children; the child offsets follow from byte 12.
        if (!InChunk(b, off, 12, "container node")) return;
        const uint32_t data = U32(uint64_t(off) + 4), count = U32(uint64_t(off) + 8);
        if (!InChunk(b, uint64_t(off) + 12, uint64_t(count) * 4, "child offsets")) return;
        // Returns before the children are visited, so the whole subtree is left out, as it is for
        // the layer among children below.
        if (depth == 0 && type != 0) {
            Line("node type %u at the top: skipped", type);
            return;
        }
        if (depth > 0 && type == 0) {
            Warn("UILR: node at %u: a layer node among the children is skipped", off);
            return;
        }
        if (data == 0) {
            Error("UILR: %s node at %u has no data record", type == 0 ? "layer" : "panel", off);
            return;
        }
        if (type == 0) {
            if (!InChunk(b, data, 19 * 4, "layer record")) return;
            const uint32_t name = U32(data);
            Line("layer %s kind %u visible %u, %u children", name != 0 ? Text(name, "UILR layer name").c_str() : "(no name)",
                 U32(uint64_t(data) + 4), U32(uint64_t(data) + 8), count);
            if (name == 0) Error("UILR: layer node at %u has no name", off);
        } else {
            if (!InChunk(b, data, 50 * 4, "panel record")) return;
            const uint32_t name = U32(data);
            // Reads a measure made of a float and a unit word, with w as its position in words.
            // For w = 1 these are bytes 4 and 8 of the record, so 50 with unit 2 prints as 50%. An
            // unknown unit shows as a question mark.
            auto pair = [&](int w) {
                const uint64_t p = uint64_t(data) + 4 * uint64_t(w);
                static const char* const kUnits[] = {"undef", "pt", "%", "auto"};
                const uint32_t unit = U32(p + 4);
                char t[48];
                std::snprintf(t, sizeof t, "%g%s", double(F32(p)), unit < 4 ? kUnits[unit] : "?");
                return std::string(t);
            };
            Line("panel %s width %s height %s clip %u position %d grow %g shrink %g, %u children",
                 name != 0 ? Text(name, "UILR panel name").c_str() : "(no name)", pair(1).c_str(), pair(3).c_str(),
                 U32(uint64_t(data) + 84), I32(uint64_t(data) + 88), double(F32(uint64_t(data) + 128)),
                 double(F32(uint64_t(data) + 132)), count);
        }
        Indent in(*this);
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t child = U32(uint64_t(off) + 12 + 4 * uint64_t(k));
            // A zero marks an unused child slot and is passed over. It has to be skipped here, as
            // offset 0 would be reported as lying outside the chunk.
            if (child != 0) DumpUiNode(b, child, depth + 1, seen);
        }
        return;
    }
    if (type < 3 || type > 6) {
        Warn("UILR: node at %u has type %u; the runner skips it", off, type);
        return;
    }
    // Elements have fixed sizes by type: 30 words for a text, 22 for an instance and 21 for a
    // sequence or a sprite. The check covers the whole element, so the reads below need none of
    // their own.
    const uint64_t words = type == 6 ? 30 : (type == 3 ? 22 : 21);
    if (!InChunk(b, off, words * 4, kElementNames[type - 3])) return;
    const uint64_t w = uint64_t(off);
    if (type == 3) {
        Line("instance object %d id %d at (%d, %d) creation code %d pre-create code %d", I32(w + 20), I32(w + 24),
             I32(w + 12), I32(w + 16), I32(w + 28), I32(w + 56));
    } else if (type == 6) {
        const uint32_t name = U32(w + 12), text = U32(w + 52);
        Line("text %s font %d text %s", name != 0 ? Text(name, "UILR element name").c_str() : "(no name)",
             I32(w + 24), text != 0 ? Text(text, "UILR text").c_str() : "(none)");
    } else {
        const uint32_t name = U32(w + 12);
        // Sequences and sprites share one layout in the fields shown, so one line serves both and
        // the name comes from the table. The index of kElementNames is the type minus 3.
        Line("%s %s index %d at (%d, %d)", kElementNames[type - 3],
             name != 0 ? Text(name, "UILR element name").c_str() : "(no name)", I32(w + 16), I32(w + 20), I32(w + 24));
    }
}

void Dumper::DumpTimelines(const Area& b) {
    EachRecord(b, [&](size_t i, uint32_t r) {
        if (!InFile(r, 8, "TMLN record")) return;
        const int32_t n = int32_t(U32(r + 4));
        Line("[%zu] %s moments %d", i, U32(r) != 0 ? Text(U32(r), "TMLN name").c_str() : "(no name)", n);
        // Has to come before the size check, where a negative count cast to 64 bits would give a
        // misleading message about a huge size.
        if (n < 0) {
            Warn("TMLN: timeline %zu has a negative moment count; the runner refuses the chunk", i);
            return;
        }
        if (!InFile(uint64_t(r) + 8, uint64_t(n) * 8, "TMLN moments")) return;
        Indent in2(*this);
        uint32_t previous = 0;
        for (int32_t k = 0; k < n; ++k) {
            const uint64_t m = uint64_t(r) + 8 + uint64_t(k) * 8;
            const uint32_t time = U32(m), event = U32(m + 4);
            // Times must rise strictly, so a repeated time is reported too. The first moment has
            // nothing before it and is left out.
            if (k > 0 && time <= previous)
                Warn("TMLN: timeline %zu moment %d (time %u) is not after the one before it", i, k, time);
            previous = time;
            // Placed after the order test, so the order of all moments is checked while only the
            // first 64 are printed.
            if (k >= 64) continue;
            if (event == 0) {
                // The last step of a chain from moment to event to first action to code index.
                // Each link is checked before the next is read, and a zero event offset or an
                // event without actions ends the chain with its own line.
                Line("time %u: no event", time);
            } else if (!InFile(event, 4, "TMLN event")) {
                continue;
            } else if (U32(event) == 0) {
                Line("time %u: no actions", time);
            } else if (InFile(uint64_t(event) + 4, 4, "TMLN event") &&
                       InFile(U32(event + 4), datafile::objt::ACTION_SIZE, "TMLN action")) {
                Line("time %u: code %d", time, int32_t(U32(uint64_t(U32(event + 4)) + datafile::objt::ACTION_CODE_INDEX)));
            }
        }
        if (n > 64) Line("... %d more", n - 64);
    });
}

// PSEM and PSYS start with a u32 the runner does not read; the entry table
// follows it.
void Dumper::DumpParticleEmitters(const Area& b) {
    if (b.end - b.begin < 8) {
        Warn("PSEM: chunk of %u bytes is too short; the runner refuses it", uint32_t(b.end - b.begin));
        return;
    }
    // Remembers the entry count for DumpParticleSystems, provided the table fits in the chunk. A
    // system chunk that comes earlier in the file finds -1 and its emitter numbers are not tested.
    if (uint64_t(U32(b.begin + 4)) * 4 <= b.end - b.begin - 8) psemEntries_ = U32(b.begin + 4);
    // Starting the area 4 bytes later puts the count at its beginning, where ReadTable expects it.
    // The size test above ensures that these 4 bytes exist.
    EachRecord(Area{b.begin + 4, b.end, b.name}, [&](size_t i, uint32_t r) {
        if (!InFile(r, 236, "PSEM record")) return;
        const float x = F32(uint64_t(r) + 52), y = F32(uint64_t(r) + 56);
        const float w = F32(uint64_t(r) + 60), h = F32(uint64_t(r) + 64);
        // The file stores the centre and the size of the region, and the corners are printed. A
        // centre of 100 with a width of 40 shows as 80 to 120.
        Line("[%zu] %s %s mode %d number %g region %d (%g, %g)-(%g, %g) distribution %d", i,
             U32(r) != 0 ? Text(U32(r), "PSEM name").c_str() : "(no name)", U32(uint64_t(r) + 4) != 0 ? "enabled" : "disabled",
             I32(uint64_t(r) + 8), double(F32(uint64_t(r) + 12)), I32(uint64_t(r) + 48), double(x - w / 2),
             double(y - h / 2), double(x + w / 2), double(y + h / 2), I32(uint64_t(r) + 44));
        Indent in2(*this);
        Line("delay %g-%g unit %d, interval %g-%g unit %d", double(F32(uint64_t(r) + 20)), double(F32(uint64_t(r) + 24)),
             I32(uint64_t(r) + 28), double(F32(uint64_t(r) + 32)), double(F32(uint64_t(r) + 36)), I32(uint64_t(r) + 40));
        Line("type: sprite %d shape %d life %g-%g colours %08x %08x %08x%s", I32(uint64_t(r) + 72),
             I32(uint64_t(r) + 76), double(F32(uint64_t(r) + 112)), double(F32(uint64_t(r) + 116)),
             U32(uint64_t(r) + 96), U32(uint64_t(r) + 100), U32(uint64_t(r) + 104),
             U32(uint64_t(r) + 108) != 0 ? " additive" : "");
    });
}

void Dumper::DumpParticleSystems(const Area& b) {
    if (b.end - b.begin < 8) {
        Warn("PSYS: chunk of %u bytes is too short; the runner refuses it", uint32_t(b.end - b.begin));
        return;
    }
    EachRecord(Area{b.begin + 4, b.end, b.name}, [&](size_t i, uint32_t r) {
        if (!InFile(r, 24, "PSYS record")) return;
        const int32_t n = I32(uint64_t(r) + 20);
        Line("[%zu] %s origin (%d, %d) %s%s emitters %d", i, U32(r) != 0 ? Text(U32(r), "PSYS name").c_str() : "(no name)",
             I32(uint64_t(r) + 4), I32(uint64_t(r) + 8), I32(uint64_t(r) + 12) != 0 ? "new to old" : "old to new",
             U32(uint64_t(r) + 16) != 0 ? " global space" : "", n);
        // Tested before the count is cast to an unsigned size. The line above has already shown
        // the negative number.
        if (n < 0) {
            Warn("PSYS: system %zu has a negative emitter count; the runner refuses the chunk", i);
            return;
        }
        if (!InFile(uint64_t(r) + 24, uint64_t(n) * 4, "PSYS emitter list")) return;
        std::string list;
        for (int32_t k = 0; k < n; ++k) {
            const uint32_t e = U32(uint64_t(r) + 24 + uint64_t(k) * 4);
            // An emitter number is a slot in the emitter table, so it must be below the entry
            // count. The count is 64-bit and signed, which lets the comparison take any 32-bit
            // number correctly.
            if (psemEntries_ >= 0 && e >= psemEntries_)
                Warn("PSYS: system %zu emitter %d names PSEM entry %u of %" PRId64 "; the runner refuses the chunk", i,
                     k, e, psemEntries_);
            // Just the printed list stops at 64; the test above runs for every emitter.
            if (k < 64) list += (k > 0 ? " " : "") + std::to_string(e);
        }
        if (n > 64) list += " ...";
        Indent in2(*this);
        Line("PSEM entries: %s", n > 0 ? list.c_str() : "(none)");
    });
}

// Reads a short head that each record has, and for version 2 and up the tile layout with its frame
// table. The record is checked again for the longer layout, because the first test reached only to
// the version field.
void Dumper::DumpTilesets(const Area& b) {
    EachRecord(b, [&](size_t i, uint32_t r) {
        if (!InFile(r, 0x18, "BGND tileset record")) return;
        const uint32_t entry = U32(r + 0x10);
        const int32_t version = I32(r + 0x14);
        Line("[%zu] %s version %d transparent %u smooth %u preload %u entry %s", i,
             Text(U32(r), "BGND tileset name").c_str(), version, U32(r + 4), U32(r + 8), U32(r + 12),
             entry ? ("@" + std::to_string(entry)).c_str() : "none");
        if (entry != 0) InFile(entry, tpag::ENTRY_SIZE, "BGND page entry");
        if (version < 2) return;
        if (!InFile(r, 0x48, "BGND tileset layout")) return;
        const int32_t frames = I32(r + 0x34), tiles = I32(r + 0x38);
        uint64_t frameLength = 0;
        // A 64-bit duration stored as two words, low word first; the unit printed with it is
        // microseconds.
        frameLength = uint64_t(U32(r + 0x40)) | uint64_t(U32(r + 0x44)) << 32;
        Indent in2(*this);
        Line("tiles %dx%d separators %d,%d borders %d,%d columns %d frames %d tiles %d sprite %d frame %" PRIu64
             " us",
             I32(r + 0x18), I32(r + 0x1C), I32(r + 0x20), I32(r + 0x24), I32(r + 0x28), I32(r + 0x2C),
             I32(r + 0x30), frames, tiles, I32(r + 0x3C), frameLength);
        // Both counts are multiplied as unsigned numbers next, so negative values must be stopped
        // here.
        if (frames < 0 || tiles < 0) {
            Error("BGND: tileset %zu has a negative tile or frame count", i);
            return;
        }
        const uint64_t table = uint64_t(uint32_t(frames)) * uint64_t(uint32_t(tiles)) * 4;
        if (!InFile(uint64_t(r) + 0x48, table, "BGND frame table")) return;
        for (int32_t t = 0; t < tiles && t < 64; ++t) {
            std::string row;
            // The table is stored tile by tile, each with its frames side by side. With 3 frames,
            // frame 1 of tile 2 is word 2 * 3 + 1 = 7, which lies 28 bytes into the table. The
            // output shows up to 64 tiles of 16 frames.
            for (int32_t f = 0; f < frames && f < 16; ++f)
                row += (f ? " " : "") + std::to_string(U32(uint64_t(r) + 0x48 + (uint64_t(t) * uint32_t(frames) + f) * 4));
            Line("tile %d: %s", t, row.c_str());
        }
    });
}

void Dumper::DumpLanguages(const Area& b) {
    if (!Need(b, 0, 12, "counts")) return;
    const int32_t languages = I32(b.begin + 4), entries = I32(b.begin + 8);
    Line("%d languages of %d entries", languages, entries);
    // With both counts known to be at least 1, the casts to unsigned numbers below keep their
    // values.
    if (languages < 1 || entries < 1) {
        Line("the loader keeps an empty table (no current language)");
        return;
    }
    // Size of the whole chunk in words: 3 for the head, one name per entry, and for each language
    // two texts plus one per entry. For 2 languages of 5 entries this is 3 + 5 + 2 * 7 = 22 words
    // or 88 bytes.
    const uint64_t E = uint64_t(entries), fields = 3 + E + uint64_t(languages) * (E + 2);
    if (!Fits(b, 0, fields * 4)) {
        Error("LANG: %d languages of %d entries need %" PRIu64 " bytes, the chunk has %" PRIu64, languages,
              entries, fields * 4, b.end - b.begin);
        return;
    }
    Indent in(*this);
    // Numbers the chunk in words from its start. The one check above covers every index used
    // below, so no further tests follow.
    auto field = [&](uint64_t i) { return U32(b.begin + 4 * i); };
    for (uint64_t e = 0; e < E; ++e)
        Line("entry %" PRIu64 " %s", e, Text(field(3 + e), "LANG entry name").c_str());
    for (uint64_t i = 0; i < uint64_t(languages); ++i) {
        // Start of a language block. In the example with 5 entries, language 0 starts at word 8
        // and language 1 at word 15; the two language texts come first, then the entries in the
        // order of the names.
        const uint64_t at = 3 + E + i * (E + 2);
        Line("language %" PRIu64 ": %s, %s", i, Text(field(at), "LANG language text").c_str(),
             Text(field(at + 1), "LANG language text").c_str());
        Indent in2(*this);
        for (uint64_t e = 0; e < E; ++e)
            Line("[%" PRIu64 "] %s", e, Text(field(at + 2 + e), "LANG text").c_str());
    }
}

void Dumper::DumpTags(const Area& b) {
    if (!Need(b, 0, 8, "version and tag count")) return;
    const uint32_t version = U32(b.begin), tagCount = U32(b.begin + 4);
    if (version != 1) {
        Warn("TAGS: version %u; the loader reads only version 1 and runs without tags", version);
        return;
    }
    Line("%u tags", tagCount);
    // Position of the asset count, right behind the tag offsets: 3 tags put it at byte 20. The
    // check below includes the 4 bytes of this count.
    const uint64_t assetsAt = 8 + uint64_t(tagCount) * 4;
    if (!Need(b, 8, uint64_t(tagCount) * 4 + 4, "tag texts and asset count")) return;
    // Collects offsets and not characters, because the comparison with an asset's tags further
    // down is made by offset.
    std::unordered_set<uint32_t> tagTexts;
    {
        Indent in(*this);
        for (uint32_t i = 0; i < tagCount; ++i) {
            const uint32_t at = U32(b.begin + 8 + 4 * uint64_t(i));
            if (at == 0) Error("TAGS: tag %u has no text", i);
            Line("[%u] %s", i, Text(at, "TAGS tag").c_str());
            tagTexts.insert(at);
        }
    }
    const uint32_t assets = U32(b.begin + assetsAt);
    Line("%u tagged assets", assets);
    if (!Need(b, assetsAt + 4, uint64_t(assets) * 4, "asset record offsets")) return;
    Indent in(*this);
    for (uint32_t a = 0; a < assets; ++a) {
        const uint32_t record = U32(b.begin + assetsAt + 4 + 4 * uint64_t(a));
        // Ends the chunk at the first damaged asset record, unlike most tables here, where the
        // next record is tried.
        if (!InFile(record, 8, "TAGS asset record")) return;
        const uint32_t key = U32(record), count = U32(record + 4);
        if (!InFile(uint64_t(record) + 8, uint64_t(count) * 4, "TAGS asset tags")) return;
        // The key packs the kind in the top 8 bits and the index in the lower 24, so 0x01000005 is
        // kind 1, index 5.
        Line("asset %u: kind %u index %u, %u tags", a, key >> 24, key & 0xFFFFFFu, count);
        Indent in2(*this);
        for (uint32_t t = 0; t < count; ++t) {
            const uint32_t at = U32(uint64_t(record) + 8 + 4 * uint64_t(t));
            // Two equal texts at different offsets do not match. A tag spelled correctly but
            // stored a second time elsewhere is therefore reported.
            if (!tagTexts.count(at))
                Warn("TAGS: asset %u tag %u is not a text of the tag table, so it never equals a tag", a, t);
            Line("%s", Text(at, "TAGS asset tag").c_str());
        }
    }
}

// Two layouts, chosen by the bytecode version. The newer one has a head with counts and records
// that may end with a zero name; the older one is records from the first byte to the last.
void Dumper::DumpVariables(const Area& b) {
    using namespace vari;
    const uint64_t size = b.end - b.begin;
    // Decides first whether the chunk is read at all. For the newer layout the header fields below
    // are read on the strength of this test.
    if (!rules::VariableChunkIsRead(size)) {
        Warn("VARI: %" PRIu64 " bytes; the loader reads no variable chunk under %u bytes, so no name is bound",
             size, MIN_CHUNK_SIZE);
        return;
    }
    if (version_ >= FORMAT_15) {
        const uint32_t globals = U32(b.begin + GLOBAL_COUNT), instances = U32(b.begin + INSTANCE_COUNT);
        Line("global count %u, instance count %u, local count %u", globals, instances, U32(b.begin + LOCAL_COUNT));
        if (!rules::VariableCountFits(globals, n_) || !rules::VariableCountFits(instances, n_))
            Error("VARI: a variable count is larger than the file (%" PRIu64 " bytes)", n_);
        Indent in(*this);
        uint32_t i = 0;
        // Runs by the space left and not by the counts in the header. Because at moves only by
        // whole records that fitted, the subtraction does not drop below zero on the way.
        for (uint64_t at = HEADER_SIZE; size - at >= RECORD_SIZE; at += RECORD_SIZE, ++i) {
            const uint64_t r = b.begin + at;
            // Returns at once, so the warning about leftover bytes is not given for a list closed
            // by a zero name.
            if (U32(r + NAME) == 0) {
                Line("[%u] name 0: end of the records", i);
                return;
            }
            Line("[%u] @%" PRIu64 " name %s words %u %u occurrences %u first @%u", i, r,
                 Text(U32(r + NAME), "variable name").c_str(), U32(r + UNUSED_WORD_1),
                 U32(r + UNUSED_WORD_2), U32(r + OCCURRENCES), U32(r + FIRST_OCCURRENCE));
        }
        if ((size - HEADER_SIZE) % RECORD_SIZE)
            Warn("VARI: %" PRIu64 " bytes after the last whole record are not read",
                 (size - HEADER_SIZE) % RECORD_SIZE);
        return;
    }
    Indent in(*this);
    uint32_t i = 0;
    // The layout has no count, so records are read as long as a whole one fits; a remainder is
    // reported after the loop.
    for (uint64_t at = 0; size - at >= OLD_RECORD_SIZE; at += OLD_RECORD_SIZE, ++i) {
        const uint64_t r = b.begin + at;
        Line("[%u] @%" PRIu64 " name %s occurrences %u first @%u", i, r,
             Text(U32(r + OLD_NAME), "variable name").c_str(), U32(r + OLD_OCCURRENCES),
             U32(r + OLD_FIRST_OCCURRENCE));
    }
    if (size % OLD_RECORD_SIZE)
        Warn("VARI: %" PRIu64 " bytes after the last whole record", size % OLD_RECORD_SIZE);
}

// Newer files store a count in front of the records. Older ones have none, and there the chunk
// size divided by the record size is the count.
void Dumper::DumpFunctions(const Area& b) {
    using namespace func;
    const uint64_t size = b.end - b.begin;
    uint64_t start = 0, count = size / RECORD_SIZE;
    if (version_ >= FORMAT_15) {
        if (!Need(b, 0, 4, "count")) return;
        count = U32(b.begin);
        start = 4;
        Line("%" PRIu64 " functions", count);
        // Needed only where the count comes from the file. In the older layout it was derived from
        // the size and fits by itself.
        if (!Fits(b, 4, count * RECORD_SIZE)) {
            Error("FUNC: %" PRIu64 " records do not fit in the chunk", count);
            return;
        }
    } else if (size % RECORD_SIZE) {
        Warn("FUNC: %" PRIu64 " bytes after the last whole record", size % RECORD_SIZE);
    }
    {
        Indent in(*this);
        for (uint64_t i = 0; i < count; ++i) {
            const uint64_t r = b.begin + start + i * RECORD_SIZE;
            Line("[%" PRIu64 "] @%" PRIu64 " name %s occurrences %u first @%u", i, r,
                 Text(U32(r + NAME), "function name").c_str(), U32(r + OCCURRENCES),
                 U32(r + FIRST_OCCURRENCE));
        }
    }
    // Valid after both branches: the records are known to fit, so the difference is not negative.
    // For the older layout the remainder was reported above already.
    const uint64_t rest = size - start - count * RECORD_SIZE;
    if (version_ >= FORMAT_15 && rest) Line("%" PRIu64 " bytes after the records (not read)", rest);
}

// Prints each object and afterwards looks for loops in the parent chain, which can be judged only
// when the parents of all objects are known.
void Dumper::DumpObjects(const Area& b) {
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    Indent in(*this);
    // Slots without a readable record keep -1, so an empty or damaged object adds no link to a
    // chain.
    std::vector<int32_t> parents(entries.size(), -1);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == 0) {
            Line("[%zu] none", i);
            continue;
        }
        Line("[%zu] @%u", i, entries[i]);
        Indent in2(*this);
        DumpObject(entries[i]);
        // DumpObject returns nothing about its success, so the size is tested again before the
        // parent is read. The sum is 64-bit to keep a large offset from wrapping.
        if (uint64_t(entries[i]) + objt::FIXED_SIZE <= n_) parents[i] = I32(entries[i] + objt::PARENT);
    }
    const int32_t loop = rules::FindParentLoop(int32_t(entries.size()), [&](int32_t i) { return parents[size_t(i)]; });
    if (loop >= 0) Error("OBJT: object %d: its parent chain loops back to it (parent %d)", loop, parents[size_t(loop)]);
}

// Prints the fixed part, the physics block for versions that have one, its points, and the events.
// The parts follow each other without stored offsets, so the place of the event lists depends on
// the version and the number of points.
void Dumper::DumpObject(uint32_t off) {
    using namespace objt;
    // The area begins at the record, so the checks below take offsets relative to it. For a record
    // outside the file the area is empty, and the first Need fails before anything is read.
    const Area a = At(off, "object entry");
    if (!Need(a, 0, FIXED_SIZE, "fixed part")) return;
    Line("name %s sprite %d visible %u managed %u solid %u depth %d persistent %u parent %d mask %d",
         Text(U32(off + NAME), "object name").c_str(), I32(off + SPRITE), U32(off + VISIBLE),
         U32(off + MANAGED), U32(off + SOLID), I32(off + DEPTH), U32(off + PERSISTENT),
         I32(off + PARENT), I32(off + MASK));
    // Stays 0 for versions without physics, and the position of the event lists is then computed
    // without points.
    uint32_t points = 0;
    if (version_ >= PHYSICS_SINCE) {
        const uint32_t fixed = version_ >= PHYSICS_V9_SINCE ? POINTS : POINTS_BEFORE_V9;
        if (!Need(a, 0, fixed, "physics block")) return;
        const int32_t p = I32(off + POINT_COUNT);
        Line("physics: uses %u sensor %u shape %d density %g restitution %g group %d damping %g/%g "
             "points %d",
             U32(off + USES_PHYSICS), U32(off + SENSOR), I32(off + SHAPE), double(F32(off + DENSITY)),
             double(F32(off + RESTITUTION)), I32(off + GROUP), double(F32(off + LINEAR_DAMPING)),
             double(F32(off + ANGULAR_DAMPING)), p);
        if (version_ >= PHYSICS_V9_SINCE)
            Line("physics: friction %g awake %u kinematic %u", double(F32(off + FRICTION)),
                 U32(off + AWAKE), U32(off + KINEMATIC));
        // The sign is tested first, as a negative count would become huge in the cast. Returning
        // is required here: without a usable point count the event lists cannot be located.
        if (p < 0 || !Fits(a, fixed, uint64_t(p) * POINT_SIZE)) {
            Error("object at %u: point count %d does not fit in the file", off, p);
            return;
        }
        points = uint32_t(p);
        for (uint32_t i = 0; i < points; ++i) {
            const uint64_t at = off + fixed + POINT_SIZE * uint64_t(i);
            Line("point %u: %g, %g", i, double(F32(at)), double(F32(at + 4)));
        }
    }
    const uint64_t lists = EventListsOffset(version_, points);
    if (!Need(a, lists, 4, "event-type list count")) return;
    const uint32_t types = U32(off + lists);
    if (!Fits(a, lists + 4, uint64_t(types) * 4)) {
        Error("object at %u: %u event-type lists do not fit in the file", off, types);
        return;
    }
    Line("%u event types", types);
    for (uint32_t k = 0; k < types; ++k) {
        std::vector<uint32_t> events;
        // One list per event type, with the type given by its position k. A damaged list is
        // skipped and the next type is still read. Subtype and type are printed together, so the
        // fourth list with subtype 5 shows as 3/5.
        if (!ReadList(U32(off + lists + 4 + 4 * uint64_t(k)), "event-type list", events)) continue;
        for (uint32_t e : events) {
            if (e == 0) continue;  // no event here, as for the loader
            if (!InFile(e, EVENT_ACTIONS, "event entry")) continue;
            const uint32_t sub = U32(e + EVENT_SUBTYPE), actions = U32(e + EVENT_ACTION_COUNT);
            if (actions != 1) Warn("event %u/%u has %u actions; the loader reads the first only", k, sub, actions);
            // A separate check for the word behind the event head. It is made even when the event
            // states no actions, since the first action offset is read without looking at the
            // count.
            if (!InFile(uint64_t(e) + EVENT_ACTIONS, 4, "first action offset")) continue;
            const uint32_t action = U32(e + EVENT_ACTIONS);
            if (action == 0) {
                Line("event %u/%u: no action", k, sub);
                continue;
            }
            if (!InFile(action, ACTION_SIZE, "action record")) continue;
            Line("event %u/%u: code %d", k, sub, I32(action + ACTION_CODE_INDEX));
        }
    }
}

void Dumper::DumpRooms(const Area& b) {
    std::vector<uint32_t> entries;
    if (!ReadTable(b, entries)) return;
    Indent in(*this);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == 0) {
            Line("[%zu] none", i);
            continue;
        }
        Line("[%zu] @%u", i, entries[i]);
        Indent in2(*this);
        DumpRoom(entries[i]);
    }
}

// Prints the record head, then the lists it points to. Which list offsets exist depends on the
// record's own version and not on the bytecode version, apart from the physics line. The lists are
// independent of each other, so a damaged one does not hide the next.
void Dumper::DumpRoom(uint32_t off) {
    using namespace room;
    const Area a = At(off, "room record");
    // Covers the part that comes before the layer list, which includes the version needed to learn
    // the full size. The second check further down then covers the fields of that version.
    if (!Need(a, 0, LAYERS, "record")) return;
    const int16_t rv = int16_t(U16(off + RECORD_VERSION));
    Line("name %s caption %s", Text(U32(off + NAME), "room name").c_str(),
         Text(U32(off + CAPTION), "room caption").c_str());
    Line("size %d x %d speed %d persistent %u creation code %d flags 0x%X record version %d",
         I32(off + WIDTH), I32(off + HEIGHT), I32(off + SPEED), U32(off + PERSISTENT),
         I32(off + CREATION_CODE), U16(off + FLAGS), rv);
    if (!Need(a, 0, RecordSize(rv), "record of its version")) return;

    // Used for one list after another. ReadList clears it at the start, so nothing of an earlier
    // list is left in the next.
    std::vector<uint32_t> list;
    if (ReadList(U32(off + BACKGROUNDS), "background list", list) && !list.empty())
        Error("room at %u: %zu backgrounds; the loader raises \"Background found\"", off, list.size());

    if (ReadList(U32(off + VIEWS), "view list", list)) {
        // Any other number is a warning only; the views that exist are printed either way.
        if (list.size() != VIEW_COUNT) Warn("room at %u: %zu views, 8 expected", off, list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const uint32_t v = list[i];
            if (!InFile(v, VIEW_SIZE, "view entry")) continue;
            Line("view %zu: visible %u view %d,%d %dx%d port %d,%d %dx%d border %d,%d speed %d,%d "
                 "object %d",
                 i, U32(v + VIEW_VISIBLE), I32(v + VIEW_X), I32(v + VIEW_Y), I32(v + VIEW_WIDTH),
                 I32(v + VIEW_HEIGHT), I32(v + PORT_X), I32(v + PORT_Y), I32(v + PORT_WIDTH),
                 I32(v + PORT_HEIGHT), I32(v + BORDER_X), I32(v + BORDER_Y), I32(v + SPEED_X),
                 I32(v + SPEED_Y), I32(v + VIEW_OBJECT));
        }
    }

    if (ReadList(U32(off + INSTANCES), "instance list", list)) {
        Line("%zu instances", list.size());
        for (size_t i = 0; i < list.size(); ++i) {
            const uint32_t n = list[i];
            if (!InFile(n, INSTANCE_SIZE, "instance entry")) continue;
            Line("instance %zu: id %u object %d at %d,%d scale %g,%g image %d speed %g colour "
                 "0x%08X angle %g creation code %d pre-creation code %d",
                 i, U32(n + INST_ID), I32(n + INST_OBJECT), I32(n + INST_X), I32(n + INST_Y),
                 double(F32(n + INST_SCALE_X)), double(F32(n + INST_SCALE_Y)), I32(n + INST_IMAGE_INDEX),
                 double(F32(n + INST_IMAGE_SPEED)), U32(n + INST_COLOUR), double(F32(n + INST_ANGLE)),
                 I32(n + INST_CREATION_CODE), I32(n + INST_PRE_CREATION_CODE));
        }
    }

    if (ReadList(U32(off + TILES), "tile list", list) && !list.empty())
        Error("room at %u: %zu tiles; the loader raises \"Room tiles found\"", off, list.size());

    // The version test has to come first, because an older record has no such field and the bytes
    // there belong to something else. The list holds instance ids, not offsets, so they are
    // printed as they are.
    if (rv >= CREATION_ORDER_SINCE && ReadList(U32(off + CREATION_ORDER), "creation order", list)) {
        std::string ids;
        for (uint32_t id : list) ids += " " + std::to_string(id);
        Line("creation order (%zu):%s", list.size(), ids.c_str());
    }
    if (version_ >= PHYSICS_SINCE)
        Line("physics world %u gravity %g,%g pixels to metres %g", U32(off + PHYSICS_ENABLED),
             double(F32(off + GRAVITY_X)), double(F32(off + GRAVITY_Y)),
             double(F32(off + PIXELS_TO_METRES)));
    if (rv >= LAYERS_SINCE && ReadList(U32(off + LAYERS), "layer list", list)) {
        Line("%zu layers", list.size());
        Indent in(*this);
        for (uint32_t l : list) DumpLayer(l);
    }
    // The same kind of version test as for the layers above. The values are printed as signed
    // numbers and not followed as offsets.
    if (rv >= SEQUENCES_SINCE && ReadList(U32(off + SEQUENCES), "sequence list", list)) {
        std::string ids;
        for (uint32_t id : list) ids += (ids.empty() ? ": " : ", ") + std::to_string(int32_t(id));
        Line("%zu sequences%s", list.size(), ids.c_str());
    }
}

bool Dumper::CheckTileRuns(uint64_t off, int64_t count, uint64_t* bytes) {
    using namespace layer;
    uint64_t at = off;
    int64_t described = 0;
    // Each round uses up at least the header byte, so the loop ends at the latest when InFile
    // meets the end of the file, even if all headers are 0 and describe nothing.
    while (described < count) {
        if (!InFile(at, 1, "tile run header")) return false;
        const uint8_t h = d_[at++];
        // A repeat run stores one word whatever its length, and a literal run stores as many words
        // as its header says.
        const uint64_t words = h >= RLE_REPEAT ? 1 : h;
        if (!InFile(at, words * 4, "tile run")) return false;
        at += words * 4;
        // In a repeat header the low seven bits give the length minus one, so low bits of 3
        // describe 4 cells with one stored word. A literal header of 5 describes 5 cells with 5
        // stored words.
        described += h >= RLE_REPEAT ? (h & 0x7F) + 1 : h;
    }
    *bytes = at - off;
    // The loop ends at or past the count, so a difference means that the last run goes too far.
    // That is a warning, and the byte size is still handed back to the caller.
    if (described != count)
        Warn("tile data at %" PRIu64 ": the runs describe %" PRId64 " words, %" PRId64
             " expected (the loader reports a size mismatch)",
             off, described, count);
    return true;
}

// Prints the head shared by all layers, the effect properties, and then the data of the layer's
// type. The data has no stored offset: it follows the properties directly, so a bad property count
// leaves nothing more to read.
void Dumper::DumpLayer(uint32_t off) {
    using namespace layer;
    if (!InFile(off, HEAD_SIZE, "layer record")) return;
    const int32_t type = I32(off + TYPE);
    const int32_t n = I32(off + EFFECT_COUNT);
    Line("layer @%u %s id %d type %d depth %d offset %g,%g speed %g,%g visible %u effect %s enabled %u", off,
         Text(U32(off + NAME), "layer name").c_str(), I32(off + ID), type, I32(off + DEPTH),
         double(F32(off + X_OFFSET)), double(F32(off + Y_OFFSET)), double(F32(off + H_SPEED)),
         double(F32(off + V_SPEED)), U32(off + VISIBLE), Text(U32(off + EFFECT_TYPE), "effect type").c_str(),
         U32(off + EFFECT_ENABLED));
    Indent in(*this);
    // The sign is tested ahead of the size. InFile gives its own message when the size is wrong,
    // which is why the error inside is written for the negative case alone.
    if (n < 0 || !InFile(uint64_t(off) + HEAD_SIZE, uint64_t(uint32_t(n)) * PROPERTY_SIZE, "effect properties")) {
        if (n < 0) Error("layer at %u: negative effect property count %d", off, n);
        return;
    }
    for (int32_t i = 0; i < n; ++i) {
        const uint64_t p = uint64_t(off) + HEAD_SIZE + uint64_t(i) * PROPERTY_SIZE;
        Line("property %d: type %d %s = %s", i, I32(p + PROP_TYPE), Text(U32(p + PROP_NAME), "property name").c_str(),
             Text(U32(p + PROP_VALUE), "property value").c_str());
    }
    // First byte after the properties and the start of the type's own data. With no properties it
    // comes right behind the head.
    const uint64_t data = uint64_t(off) + HEAD_SIZE + uint64_t(n) * PROPERTY_SIZE;
    switch (type) {
        case TYPE_BACKGROUND:
            if (!InFile(data, BG_SIZE, "background data")) return;
            Line("background: visible %u foreground %u sprite %d tiled %u,%u stretch %u colour 0x%08X image %g "
                 "speed %g type %d",
                 U32(data + BG_VISIBLE), U32(data + BG_FOREGROUND), I32(data + BG_SPRITE), U32(data + BG_HTILED),
                 U32(data + BG_VTILED), U32(data + BG_STRETCH), U32(data + BG_COLOUR),
                 double(F32(data + BG_IMAGE_INDEX)), double(F32(data + BG_IMAGE_SPEED)), I32(data + BG_SPEED_TYPE));
            break;
        case TYPE_INSTANCES: {
            if (!InFile(data, 4, "instance count")) return;
            const int32_t count = I32(data);
            // The same pattern as for the properties: the sign first, then the size, with just the
            // negative case reported here.
            if (count < 0 || !InFile(data + 4, uint64_t(uint32_t(count)) * 4, "instance ids")) {
                if (count < 0) Error("layer at %u: negative instance count %d", off, count);
                return;
            }
            std::string ids;
            for (int32_t i = 0; i < count; ++i) ids += " " + std::to_string(I32(data + 4 + 4 * uint64_t(i)));
            Line("instances (%d):%s", count, ids.c_str());
            break;
        }
        case TYPE_ASSETS: {
            if (!InFile(data, 4 * ASSET_LIST_COUNT, "asset lists")) return;
            static const char* const kNames[ASSET_LIST_COUNT] = {"tile", "sprite", "sequence", "particle system",
                                                                 "text"};
            // Runs parallel to kNames and to the cases of the switch below. The position k links
            // them, so a new kind of list needs its entry at the same place in each.
            static const uint32_t kSizes[ASSET_LIST_COUNT] = {TILE_SIZE, SPRITE_SIZE, SEQUENCE_SIZE, PARTICLE_SIZE,
                                                              TEXT_SIZE};
            std::vector<uint32_t> list;
            for (uint32_t k = 0; k < ASSET_LIST_COUNT; ++k) {
                // The data is a row of list offsets, one word per kind. A list that cannot be read
                // is reported and the next kind is tried.
                if (!ReadList(U32(data + 4 * k), kNames[k], list)) continue;
                for (size_t i = 0; i < list.size(); ++i) {
                    const uint32_t r = list[i];
                    // The size is the one for this kind, so the fields printed in the matching
                    // case are covered by this check.
                    if (!InFile(r, kSizes[k], kNames[k])) continue;
                    switch (k) {
                        case 0:
                            Line("tile %zu: at %d,%d sprite %d part %d,%d %dx%d depth %d value 0x%08X scale %g,%g "
                                 "colour 0x%08X",
                                 i, I32(r + TILE_X), I32(r + TILE_Y), I32(r + TILE_SPRITE), I32(r + TILE_LEFT),
                                 I32(r + TILE_TOP), I32(r + TILE_WIDTH), I32(r + TILE_HEIGHT), I32(r + TILE_DEPTH),
                                 U32(r + TILE_VALUE), double(F32(r + TILE_X_SCALE)), double(F32(r + TILE_Y_SCALE)),
                                 U32(r + TILE_COLOUR));
                            break;
                        case 1:
                            Line("sprite %zu: %s sprite %d at %d,%d scale %g,%g colour 0x%08X speed %g type %d "
                                 "image %g angle %g",
                                 i, Text(U32(r + SPR_NAME), "sprite name").c_str(), I32(r + SPR_SPRITE),
                                 I32(r + SPR_X), I32(r + SPR_Y), double(F32(r + SPR_X_SCALE)),
                                 double(F32(r + SPR_Y_SCALE)), U32(r + SPR_COLOUR), double(F32(r + SPR_IMAGE_SPEED)),
                                 I32(r + SPR_SPEED_TYPE), double(F32(r + SPR_IMAGE_INDEX)), double(F32(r + SPR_ANGLE)));
                            break;
                        case 2:
                            Line("sequence %zu: %s sequence %d at %d,%d scale %g,%g colour 0x%08X speed %g type %d "
                                 "head %g angle %g",
                                 i, Text(U32(r + SEQ_NAME), "sequence name").c_str(), I32(r + SEQ_SEQUENCE),
                                 I32(r + SEQ_X), I32(r + SEQ_Y), double(F32(r + SEQ_X_SCALE)),
                                 double(F32(r + SEQ_Y_SCALE)), U32(r + SEQ_COLOUR), double(F32(r + SEQ_SPEED)),
                                 I32(r + SEQ_SPEED_TYPE), double(F32(r + SEQ_HEAD)), double(F32(r + SEQ_ANGLE)));
                            break;
                        case 3:
                            Line("particle system %zu: %s id %d asset %d at %d,%d scale %g,%g colour 0x%08X angle %g",
                                 i, Text(U32(r + PS_NAME), "particle system name").c_str(), I32(r + PS_ID),
                                 I32(r + PS_ASSET), I32(r + PS_X), I32(r + PS_Y), double(F32(r + PS_X_SCALE)),
                                 double(F32(r + PS_Y_SCALE)), U32(r + PS_COLOUR), double(F32(r + PS_ANGLE)));
                            break;
                        default:
                            Line("text %zu: %s at %d,%d font %d text %s frame %gx%g wrap %d origin %d", i,
                                 Text(U32(r + TX_NAME), "text name").c_str(), I32(r + TX_X), I32(r + TX_Y),
                                 I32(r + TX_FONT), Text(U32(r + TX_TEXT), "text").c_str(),
                                 double(F32(r + TX_FRAME_WIDTH)), double(F32(r + TX_FRAME_HEIGHT)), I32(r + TX_WRAP),
                                 I32(r + TX_ORIGIN));
                            break;
                    }
                }
            }
            break;
        }
        case TYPE_TILES: {
            if (!InFile(data, TM_DATA, "tile map head")) return;
            const int32_t w = I32(data + TM_WIDTH), h = I32(data + TM_HEIGHT);
            Line("tile map: tileset %d %d x %d", I32(data + TM_TILESET), w, h);
            // A map without a tileset ends here, and its tile data is not examined.
            if (I32(data + TM_TILESET) < 0) break;
            // The product is formed in 64 bits, as two valid 32-bit sides such as 100000 x 100000
            // would overflow an int. The signs are tested first because two negative sides give a
            // positive product.
            if (w < 0 || h < 0 || int64_t(w) * h > INT32_MAX) {
                Error("layer at %u: tile map of %d x %d cells; the loader refuses it", off, w, h);
                return;
            }
            uint64_t bytes = 0;
            // The size is printed only when the runs stayed inside the file, as CheckTileRuns sets
            // bytes in that case alone. A wrong number of cells still prints it, below the
            // warning.
            if (CheckTileRuns(data + TM_DATA, int64_t(w) * h, &bytes)) Line("tile data: %" PRIu64 " bytes", bytes);
            break;
        }
        case TYPE_EFFECT: break;
        default: Warn("layer at %u: type %d has no elements", off, type); break;
    }
}

}  // namespace

// The one entry point outside the unnamed namespace. The Dumper is a temporary that lives for this
// call, so the caller's buffer and stream are not used after it returns, and each call starts with
// fresh counters.
DumpSummary DumpDataFile(const uint8_t* data, size_t size, std::ostream& out) {
    return Dumper(data, size, out).Run();
}

}  // namespace datafile
