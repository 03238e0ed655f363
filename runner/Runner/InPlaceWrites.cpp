// The check of the loader's writes into the game data image, made once per
// image before anything is written (see the comment block in GameFile.cpp).
//
// It lists every write the readers will make and every record that a reader
// checks and uses in place afterwards, from the image as it is before the
// first write, and refuses the image when
//  - a write lies outside a chunk of its writer's kind (page fields in TPAG,
//    instance patches in ROOM, occurrence links and old bytecode in CODE)
//    and outside the chunks that no reader reads (DAFL, RASP, HELP, PSPS,
//    STAT);
//  - a write lands on a checked record other than the one it patches (the
//    string table's texts, the texture-page table and entries, the room
//    table, records, view and instance lists and instance records, the code
//    table and entry headers);
//  - two writes touch the same bytes (a link chain would then walk words
//    another patch has changed, and old bytecode would be converted twice).
// Malformed tables are skipped here: their readers refuse them later.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Runner/GameFile.h"
#include "runner/Runner/General.h"
#include "runner/Support/ImageReader.h"
#include "runner/Variable/VariableNames.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataFileRules.h"

using namespace datafile;

namespace {

// What a span is, for the message: a format with up to two numbers.
struct SpanWhat {
    const char* format;
    uint32_t a = 0, b = 0;
};

struct Span {
    uint64_t begin, end;  // [begin, end) in the image
    uint32_t tag;         // the chunk whose reader checks or writes it
    uint64_t owner;       // a write may land on the checked record of its owner (0: none)
    uint32_t at;          // offset named in the message
    SpanWhat what;
};

// Owners: a record kind in the top bits, its offset below.
enum : uint64_t { kOwnPage = 1ull << 32, kOwnInstance = 2ull << 32, kOwnRoom = 3ull << 32, kOwnCode = 4ull << 32 };

struct PlanChunk {
    uint32_t tag;
    uint32_t bodyAt, size;
};

struct Plan {
    const uint8_t* image;
    size_t size;
    ImageReader r;
    std::vector<PlanChunk> chunks;
    std::vector<Span> checked;
    std::vector<Span> writes;

    void Check(uint64_t at, uint64_t bytes, uint32_t tag, uint64_t owner, SpanWhat what) {
        checked.push_back({at, at + bytes, tag, owner, uint32_t(at), what});
    }
    void Write(uint64_t at, uint64_t bytes, uint32_t tag, uint64_t owner, uint32_t namedAt, SpanWhat what) {
        writes.push_back({at, at + bytes, tag, owner, namedAt, what});
    }
};

std::string TagName(uint32_t tag) {
    std::string s(4, '?');
    for (int i = 0; i < 4; ++i) {
        const char c = char((tag >> (8 * i)) & 0xFF);
        if (c >= 32 && c < 127) s[size_t(i)] = c;
    }
    return s;
}

// "string 1 at offset 10100"; with the tag in front: "STRG string 1 at ...".
std::string Describe(const Span& s, bool withTag) {
    char text[160];
    std::snprintf(text, sizeof text, s.what.format, s.what.a, s.what.b);
    char line[220];
    std::snprintf(line, sizeof line, "%s%s%s at offset %u", withTag ? TagName(s.tag).c_str() : "", withTag ? " " : "",
                  text, s.at);
    return line;
}

bool GeneralTag(uint32_t tag) { return tag == TAG_GEN7 || tag == TAG_GEN8 || tag == TAG_GENL; }

// The bytecode version a general chunk gives, or -1 when it has none.
int32_t ChunkVersion(const Plan& p, const PlanChunk& c) {
    if (!GeneralTag(c.tag) || c.size < gen8::FIXED_SIZE) return -1;
    return p.image[c.bodyAt + gen8::BYTECODE_VERSION];
}

// --- the checked records -----------------------------------------------------------

void PlanStrings(Plan& p, const PlanChunk& c) {
    if (c.size < LIST_COUNT_SIZE) return;
    const uint32_t count = p.r.U32(c.bodyAt);
    if (count > (c.size - LIST_COUNT_SIZE) / LIST_ENTRY_SIZE) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = p.r.U32(uint64_t(c.bodyAt) + LIST_COUNT_SIZE + 4ull * i);
        if (at == 0 || !p.r.Has(at, STRG_TEXT_OFFSET)) continue;
        // The length, the bytes and the terminator.
        p.Check(at, uint64_t(STRG_TEXT_OFFSET) + p.r.U32(at) + 1, TAG_STRG, 0, {"string %u", i});
    }
}

// A list chunk (u32 count, count u32 offsets) whose table fits; its count.
bool PlanTable(Plan& p, const PlanChunk& c, const char* what, uint32_t* count) {
    if (c.size < LIST_COUNT_SIZE) return false;
    *count = p.r.U32(c.bodyAt);
    if (*count > (c.size - LIST_COUNT_SIZE) / LIST_ENTRY_SIZE) return false;
    p.Check(c.bodyAt, LIST_COUNT_SIZE + 4ull * *count, c.tag, 0, {what});
    return true;
}

uint32_t TableEntry(const Plan& p, const PlanChunk& c, uint32_t i) {
    return p.r.U32(uint64_t(c.bodyAt) + LIST_COUNT_SIZE + 4ull * i);
}

// TPAG: the remap writes each entry's page field.
void PlanPages(Plan& p, const PlanChunk& c) {
    uint32_t count = 0;
    if (!PlanTable(p, c, "offset table", &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = TableEntry(p, c, i);
        if (at == 0 || !p.r.Has(at, tpag::ENTRY_SIZE)) continue;
        p.Check(at, tpag::ENTRY_SIZE, TAG_TPAG, kOwnPage | at, {"texture-page entry %u", i});
        p.Write(uint64_t(at) + tpag::PAGE, 2, TAG_TPAG, kOwnPage | at, at,
                {"the page field of texture-page entry %u", i});
    }
}

// A room list (u32 count, count u32 offsets) that fits in the image; its count.
bool PlanRoomList(Plan& p, uint32_t at, uint32_t room, const char* what, uint32_t* count) {
    *count = 0;
    if (rules::ListIsEmpty(at)) return true;
    if (!p.r.Has(at, 4)) return false;
    *count = p.r.U32(at);
    if (!p.r.Has(uint64_t(at) + 4, uint64_t(*count) * 4)) return false;
    p.Check(at, 4 + 4ull * *count, TAG_ROOM, 0, {what, room});
    return true;
}

// ROOM: the instance records' two code fields become code-table indices; an
// empty room's instance-list field becomes 0.
void PlanRooms(Plan& p, const PlanChunk& c) {
    uint32_t count = 0;
    if (!PlanTable(p, c, "room table", &count)) return;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t rec = TableEntry(p, c, i);
        if (rec == 0 || !p.r.Has(rec, room::RecordSize(0))) continue;
        const int16_t version = int16_t(p.r.U32(uint64_t(rec) + room::FLAGS) >> 16);
        if (!p.r.Has(rec, room::RecordSize(version))) continue;
        p.Check(rec, room::RecordSize(version), TAG_ROOM, kOwnRoom | rec, {"room %u", i});

        uint32_t views = 0;
        if (PlanRoomList(p, p.r.U32(uint64_t(rec) + room::VIEWS), i, "the view list of room %u", &views) &&
            views <= room::VIEW_COUNT) {
            const uint32_t list = p.r.U32(uint64_t(rec) + room::VIEWS);
            for (uint32_t v = 0; v < views; ++v) {
                const uint32_t at = p.r.U32(uint64_t(list) + 4 + 4ull * v);
                if (at != 0 && p.r.Has(at, room::VIEW_SIZE))
                    p.Check(at, room::VIEW_SIZE, TAG_ROOM, 0, {"view %u of room %u", v, i});
            }
        }

        const uint32_t list = p.r.U32(uint64_t(rec) + room::INSTANCES);
        uint32_t instances = 0;
        if (!PlanRoomList(p, list, i, "the instance list of room %u", &instances)) continue;
        if (instances == 0) {
            if (list != 0)
                p.Write(uint64_t(rec) + room::INSTANCES, 4, TAG_ROOM, kOwnRoom | rec, rec,
                        {"the instance-list field of room %u", i});
            continue;
        }
        for (uint32_t k = 0; k < instances; ++k) {
            const uint32_t at = p.r.U32(uint64_t(list) + 4 + 4ull * k);
            if (at == 0 || !p.r.Has(at, room::INSTANCE_SIZE)) continue;
            p.Check(at, room::INSTANCE_SIZE, TAG_ROOM, kOwnInstance | at, {"instance %u of room %u", k, i});
            for (uint32_t field : {room::INST_CREATION_CODE, room::INST_PRE_CREATION_CODE})
                p.Write(uint64_t(at) + field, 4, TAG_ROOM, kOwnInstance | at, at,
                        {"the code fields of instance %u of room %u", k, i});
        }
    }
}

// The instruction words that converting old bytecode rewrites, as the
// conversion walks them.
void PlanOldBytecode(Plan& p, uint64_t start, uint32_t length, uint32_t entry, uint32_t index) {
    uint32_t pos = 0;
    while (length - pos >= 4) {
        const uint32_t word = p.r.U32(start + pos);
        p.Write(start + pos, 4, TAG_CODE, kOwnCode | entry, entry, {"the bytecode of code entry %u", index});
        pos += 4;
        const uint32_t oldOpcode = word >> 24;
        if (oldOpcode & code::OPERAND_FLAG) {
            const uint32_t type = (word >> 16) & 0xF;
            const uint32_t operand =
                type == 0 || type == 3 ? 8 : (type == 1 || type == 2 || (type >= 4 && type <= 6)) ? 4 : 0;
            if (length - pos < operand) break;
            pos += operand;
        }
    }
}

// CODE: the table and entry headers are read in place; entries of bytecode
// before version 15 are converted in place.
void PlanCode(Plan& p, const PlanChunk& c, int32_t version) {
    uint32_t count = 0;
    if (!PlanTable(p, c, "code entry table", &count)) return;
    const bool newer = version >= int32_t(gen8::NEWER_CODE_SINCE);
    const uint32_t fixed = newer ? code::ENTRY_SIZE_15 : code::OLD_ENTRY_SIZE;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = TableEntry(p, c, i);
        if (at == 0 || !p.r.Has(at, fixed)) continue;
        p.Check(at, fixed, TAG_CODE, 0, {"code entry %u", i});
        const int32_t length = p.r.I32(uint64_t(at) + code::LENGTH);
        if (newer || length <= 0 || !p.r.Has(uint64_t(at) + code::OLD_BYTECODE, uint64_t(length))) continue;
        PlanOldBytecode(p, uint64_t(at) + code::OLD_BYTECODE, uint32_t(length), at, i);
    }
}

// --- the occurrence chains -------------------------------------------------------

int32_t LowSigned(uint32_t word, int bits) { return int32_t(word << (32 - bits)) >> (32 - bits); }

// Walks a chain as its patch will, from the unpatched words: VARI patches
// the word at place + 4 (its low 28 or 29 bits are the distance), FUNC the
// word at the place (format 15) or at place + 4, which holds the distance.
void PlanChain(Plan& p, uint32_t tag, uint32_t first, uint32_t count, bool format15, uint32_t record,
               uint32_t recordAt) {
    if (count == 0 || count > p.size / 4) return;
    const char* what = tag == TAG_VARI ? "occurrence %u of variable %u" : "occurrence %u of function %u";
    uint64_t place = first;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t wordAt = tag == TAG_FUNC && format15 ? place : place + 4;
        if (!p.r.Has(wordAt, 4)) return;
        const uint32_t word = p.r.U32(wordAt);
        p.Write(wordAt, 4, tag, 0, recordAt, {what, i, record});
        const int32_t distance = tag == TAG_VARI ? LowSigned(word, format15 ? 28 : 29) : int32_t(word);
        if (i + 1 == count || distance == 0) return;
        const int64_t next = int64_t(place) + distance;
        if (next < 0 || uint64_t(next) >= p.size) return;
        place = uint64_t(next);
    }
}

void PlanVariables(Plan& p, const PlanChunk& c, bool format15) {
    if (!rules::VariableChunkIsRead(c.size)) return;
    if (format15) {
        for (uint32_t at = vari::HEADER_SIZE, n = 0; c.size - at >= vari::RECORD_SIZE; at += vari::RECORD_SIZE, ++n) {
            const uint64_t rec = uint64_t(c.bodyAt) + at;
            if (p.r.U32(rec + vari::NAME) == 0) break;
            PlanChain(p, TAG_VARI, p.r.U32(rec + vari::FIRST_OCCURRENCE), p.r.U32(rec + vari::OCCURRENCES), true, n,
                      uint32_t(rec));
        }
        return;
    }
    for (uint32_t at = 0, n = 0; c.size - at >= vari::OLD_RECORD_SIZE; at += vari::OLD_RECORD_SIZE, ++n) {
        const uint64_t rec = uint64_t(c.bodyAt) + at;
        PlanChain(p, TAG_VARI, p.r.U32(rec + vari::OLD_FIRST_OCCURRENCE), p.r.U32(rec + vari::OLD_OCCURRENCES), false,
                  n, uint32_t(rec));
    }
}

void PlanFunctions(Plan& p, const PlanChunk& c, bool format15) {
    uint32_t at = 0;
    uint64_t records = c.size / func::RECORD_SIZE;
    if (format15) {
        if (c.size < 4) return;
        const uint32_t count = p.r.U32(c.bodyAt);
        if (uint64_t(count) * func::RECORD_SIZE > c.size - 4) return;
        records = count;
        at = 4;
    }
    for (uint64_t n = 0; n < records; ++n, at += func::RECORD_SIZE) {
        const uint64_t rec = uint64_t(c.bodyAt) + at;
        PlanChain(p, TAG_FUNC, p.r.U32(rec + func::FIRST_OCCURRENCE), p.r.U32(rec + func::OCCURRENCES), format15,
                  uint32_t(n), uint32_t(rec));
    }
}

// --- the three rules ---------------------------------------------------------------

uint32_t WriterChunkTag(uint32_t tag) { return tag == TAG_VARI || tag == TAG_FUNC ? TAG_CODE : tag; }

// Chunks whose bodies no reader reads: a write there changes nothing checked.
bool UnreadTag(uint32_t tag) {
    return tag == TAG_DAFL || tag == TAG_RASP || tag == TAG_HELP || tag == TAG_PSPS || tag == TAG_STAT;
}

// The chunk whose body holds [begin, end) whole, or null.
const PlanChunk* ChunkHolding(const Plan& p, uint64_t begin, uint64_t end) {
    for (const PlanChunk& c : p.chunks)
        if (begin >= c.bodyAt && end <= uint64_t(c.bodyAt) + c.size) return &c;
    return nullptr;
}

// The chunk any byte of [begin, end) lies in, or null (the file header or a
// chunk header).
const PlanChunk* ChunkTouching(const Plan& p, uint64_t begin, uint64_t end) {
    for (const PlanChunk& c : p.chunks)
        if (begin < uint64_t(c.bodyAt) + c.size && end > c.bodyAt) return &c;
    return nullptr;
}

bool Refuse(std::string* error, const Span& w, const std::string& reason) {
    *error = TagName(w.tag) + ": " + Describe(w, false) + " would be written " + reason;
    return false;
}

bool CheckPlan(Plan& p, std::string* error) {
    auto byBegin = [](const Span& a, const Span& b) {
        return a.begin != b.begin ? a.begin < b.begin : a.end < b.end;
    };
    std::sort(p.checked.begin(), p.checked.end(), byBegin);
    std::sort(p.writes.begin(), p.writes.end(), byBegin);
    // A record listed twice is patched once (the claims): its writes count once.
    p.writes.erase(std::unique(p.writes.begin(), p.writes.end(),
                               [](const Span& a, const Span& b) {
                                   return a.owner != 0 && a.owner == b.owner && a.begin == b.begin && a.end == b.end;
                               }),
                   p.writes.end());
    std::vector<uint64_t> reach(p.checked.size());
    for (size_t i = 0; i < p.checked.size(); ++i)
        reach[i] = std::max(p.checked[i].end, i > 0 ? reach[i - 1] : 0);

    // Landing on a checked record is the most telling cause: it comes first.
    for (const Span& w : p.writes) {
        // Checked records that begin before the write ends and reach into it.
        size_t j = size_t(std::lower_bound(p.checked.begin(), p.checked.end(), w.end,
                                           [](const Span& s, uint64_t end) { return s.begin < end; }) -
                          p.checked.begin());
        while (j > 0 && reach[j - 1] > w.begin) {
            const Span& s = p.checked[--j];
            if (s.end > w.begin && (w.owner == 0 || s.owner != w.owner))
                return Refuse(error, w, "over " + Describe(s, true));
        }
    }
    for (const Span& w : p.writes) {
        const PlanChunk* in = ChunkHolding(p, w.begin, w.end);
        if (in != nullptr && (in->tag == WriterChunkTag(w.tag) || UnreadTag(in->tag))) continue;
        in = ChunkTouching(p, w.begin, w.end);
        return Refuse(error, w,
                      in != nullptr ? "into chunk " + TagName(in->tag) + ", outside the " +
                                          TagName(WriterChunkTag(w.tag)) + " chunks and the chunks nothing reads"
                                    : "over the file's chunk headers");
    }
    for (size_t k = 1; k < p.writes.size(); ++k) {
        if (p.writes[k - 1].end > p.writes[k].begin)
            return Refuse(error, p.writes[k], "over " + Describe(p.writes[k - 1], true) + ", which is written too");
    }
    return true;
}

}  // namespace

bool Wad_CheckInPlaceWrites(const uint8_t* image, size_t size, bool firstPass, char* error, size_t errorSize) {
    if (image == nullptr || size < FORM_HEADER_SIZE) return true;
    Plan p{image, size, ImageReader{image, size}, {}, {}, {}};
    for (size_t pos = FORM_HEADER_SIZE; pos < size && size - pos >= CHUNK_HEADER_SIZE;) {
        const uint32_t tag = ReadU32(image + pos), bodySize = ReadU32(image + pos + CHUNK_SIZE_OFFSET);
        if (bodySize > size - pos - CHUNK_HEADER_SIZE) break;
        if (bodySize != 0) p.chunks.push_back({tag, uint32_t(pos + CHUNK_HEADER_SIZE), bodySize});
        pos += CHUNK_HEADER_SIZE + size_t(bodySize);
    }

    // The bytecode version each reader sees: the first pass takes the general
    // chunks' layout flag in file order, and the second pass keeps it (FUNC);
    // the second pass reads the general chunk's version again in file order
    // (CODE), starting from where the first pass left it.
    bool format15 = g_VariableFormat15;
    int32_t version = g_General.bytecodeVersion;
    bool functionFormat15 = format15;
    if (firstPass) {
        for (const PlanChunk& c : p.chunks) {
            const int32_t v = ChunkVersion(p, c);
            if (v < 0) continue;
            version = v;
            functionFormat15 = v >= int32_t(gen8::NEWER_CODE_SINCE);
        }
    }
    for (const PlanChunk& c : p.chunks) {
        const int32_t v = ChunkVersion(p, c);
        if (v >= 0) {
            format15 = v >= int32_t(gen8::NEWER_CODE_SINCE);
            version = v;
        }
        switch (c.tag) {
            case TAG_STRG: PlanStrings(p, c); break;
            case TAG_TPAG: PlanPages(p, c); break;
            case TAG_ROOM: PlanRooms(p, c); break;
            case TAG_CODE: PlanCode(p, c, version); break;
            case TAG_VARI:
                if (firstPass) PlanVariables(p, c, format15);
                break;
            case TAG_FUNC: PlanFunctions(p, c, functionFormat15); break;
            default: break;
        }
    }
    std::string why;
    if (CheckPlan(p, &why)) return true;
    if (error != nullptr && errorSize > 0) std::snprintf(error, errorSize, "%s", why.c_str());
    return false;
}
