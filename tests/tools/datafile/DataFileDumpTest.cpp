/*
 * Builds data files in memory with DataFileWriter, dumps them through DumpDataFile into a string,
 * and checks that text together with the summary's error and warning counts. Damage tests start
 * from a clean file: Finish fills a FileLayout with chunk and record offsets, a copy of the bytes
 * is patched at an offset taken from it, and the copy is dumped again. The layout describes the
 * clean bytes, so a patch must be made at offsets the copy still has. Expected texts are matched
 * as substrings, so the dump's wording and the records' field offsets are both fixed by these
 * tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "tests/tools/datafile/FileBytes.h"
#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

using namespace datafile;
using datafile_test::FileBytes;
using datafile_test::PutU32;

// A file with one chunk of every kind the writer makes, string table last.
std::vector<uint8_t> Sample(FileLayout& layout) {
    // The order of the Add calls is the order of the chunks, and later tests lean on it: the page
    // chunk has to precede the textures, and the string table has to end the file for the
    // unterminated text case to work.
    DataFileWriter w;
    GeneralChunk g;
    g.gameName = "Mycel";
    g.displayName = "Mycelium";
    g.roomOrder = {0};
    w.AddGeneral(g);
    OptionsChunk o;
    o.constants = {{std::string("@@SleepMargin"), std::string("2")}};
    w.AddOptions(o);
    TexturePageEntry page;
    page.width = page.height = 32;
    // Both entries name page 1, the last valid index because two textures are added below. The
    // damage table raises one of them to 2 to get the out-of-range warning.
    page.page = 1;
    w.AddTexturePages({page, page});
    TextureRecord t;
    t.width = t.height = 64;
    t.data = {1, 2, 3};
    // The second texture has no image data, so one file yields both "data @" and "data none". The
    // empty script slot below does the same for "[1] none".
    w.AddTextures({t, TextureRecord{}});
    w.AddScripts({ScriptRecord{std::string("vnl_Script_init"), 0, false}, std::nullopt});
    w.AddGlobalInit({0});
    w.AddGameEnd({1});
    w.AddFeatures({std::string("physics")});
    VariableChunk v;
    v.variables = {{std::string("score"), 0, 0, 0, 0}};
    w.AddVariables(v);
    w.AddFunctions({{std::string("abs"), 0, 0}});
    ObjectRecord obj;
    obj.name = "obj_spore";
    obj.physics.points = {{0, 0}, {8, 8}};
    // Each triple is event type, subtype and code index: {3, 0, 3} must come out as "event 3/0:
    // code 3".
    obj.events = {{0, 0, 2}, {3, 0, 3}};
    w.AddObjects({obj, std::nullopt});
    RoomRecord room;
    room.name = "rm_soil";
    RoomInstance inst;
    inst.id = 100001;
    room.instances = {inst};
    w.AddRooms({room});
    w.AddStrings();
    return w.Finish(&layout);
}

// Replaces the text on each call instead of appending to it, so a test can reuse one string for
// several dumps. In the checks the call is evaluated before the failure message is streamed, so
// the message shows the dump just made.
DumpSummary Dump(const std::vector<uint8_t>& f, std::string& text) {
    std::ostringstream out;
    DumpSummary s = DumpDataFile(f.data(), f.size(), out);
    text = out.str();
    return s;
}

TEST(DataFileDump, ValidFileListsEveryChunkAndRecord) {
    FileLayout layout;
    auto f = Sample(layout);
    std::string text;
    DumpSummary s = Dump(f, text);
    EXPECT_EQ(s.errors, 0) << text;
    EXPECT_EQ(s.warnings, 0) << text;
    // Compares the dump's own walk over the bytes with what the writer recorded, so a chunk missed
    // by the dump is noticed even if the others print well.
    EXPECT_EQ(s.chunks, int(layout.chunks.size()));
    for (const ChunkLayout& c : layout.chunks) {
        std::string tag(reinterpret_cast<const char*>(&f[c.offset]), 4);
        EXPECT_NE(text.find("chunk " + tag + " at " + std::to_string(c.offset) + ","), std::string::npos)
            << tag;
    }
    // The strings are searched one by one, without regard to order or to the chunk they stand in.
    // The last one holds the number of chunks Sample writes, so adding a chunk there means
    // changing the 13 here.
    for (const char* expected : {
             "game name @", "\"Mycel\"", "display name @", "room order (1): 0", "game speed 30",
             "\"@@SleepMargin\" = @", "[1] @", "page 1", "data @", "data none",
             "\"vnl_Script_init\" code 0", "[1] none", "[0] code 0", "[0] code 1", "\"physics\"",
             "\"score\"", "\"abs\"", "\"obj_spore\"", "point 1: 8, 8", "event 0/0: code 2",
             "event 3/0: code 3", "\"rm_soil\"", "view 7:", "instance 0: id 100001",
             "creation order (1): 100001", "0 layers", "0 sequences", "length 9", "summary: 13 chunks, 0 errors"}) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    }
}

TEST(DataFileDump, LanguagesAreDecodedAndTheirTextsChecked) {
    LanguageChunk table;
    table.entries = {"title", "quit"};
    table.languages = {{"English", std::nullopt, {"Mycelium", "Quit"}}};
    DataFileWriter w;
    w.AddLanguages(table);
    w.AddStrings();
    FileLayout layout;
    auto f = w.Finish(&layout);
    std::string text;
    DumpSummary s = Dump(f, text);
    EXPECT_EQ(s.errors, 0) << text;
    for (const char* expected : {"1 languages of 2 entries", "entry 1 @", "\"quit\"", "language 0: @",
                                 "\"English\", (none)", "[0] @", "\"Mycelium\""})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    // Offsets into the chunk are counted in four-byte words from its body. The value written next,
    // 0xFFFFFF00, is the 4294967040 that the message prints in decimal.
    const uint32_t body = layout.Find(TAG_LANG)->bodyOffset;
    auto outside = f;
    PutU32(outside, body + 4 * 7, 0xFFFFFF00u);  // the second text of language 0
    EXPECT_EQ(Dump(outside, text).errors, 1) << text;
    EXPECT_NE(text.find("LANG text: text offset 4294967040 lies outside the file"), std::string::npos) << text;
    // The two counts multiply to 0x3FFFFFFF00000001, whose low 32 bits are 1. A size check done in
    // 32 bits would see a tiny table and let the dump read on, so the product has to be formed in
    // 64 bits.
    auto overflow = f;
    PutU32(overflow, body + 4, 0x7FFFFFFFu);
    PutU32(overflow, body + 8, 0x7FFFFFFFu);
    EXPECT_EQ(Dump(overflow, text).errors, 1) << text;
    EXPECT_NE(text.find("LANG: 2147483647 languages of 2147483647 entries need"), std::string::npos) << text;
}

TEST(DataFileDump, TilesetsAreDecodedAndTheirTablesChecked) {
    DataFileWriter w;
    TexturePageEntry e;
    e.width = e.height = e.originalWidth = e.originalHeight = 16;
    w.AddTexturePages({e});
    TilesetRecord animated;
    animated.name = "ts_a";
    animated.entry = 0;
    animated.tileWidth = animated.tileHeight = 8;
    animated.columns = 2;
    animated.frames = 2;
    animated.tiles = 2;
    // Larger than 4294967296, so the value survives only if writer and dump both keep 64 bits; cut
    // to 32 bits it would print as 705032704.
    animated.frameLengthMicroseconds = 5000000000ull;
    // One row per tile with one value per frame: two tiles of two frames give {0, 0} and {1, 3},
    // hence the expected "tile 1: 1 3".
    animated.frameTable = {0, 0, 1, 3};
    TilesetRecord old;
    old.name = "ts_old";
    old.version = 1;
    w.AddTilesets({animated, std::nullopt, old});
    w.AddStrings();
    FileLayout layout;
    auto f = w.Finish(&layout);
    std::string text;
    DumpSummary s = Dump(f, text);
    EXPECT_EQ(s.errors, 0) << text;
    for (const char* expected : {"3 entries", "\"ts_a\" version 2", "[1] empty", "\"ts_old\" version 1",
                                 "columns 2 frames 2 tiles 2 sprite -1 frame 5000000000 us", "tile 1: 1 3"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // A frame table counted past the file; counts whose product wraps in 32 bits.
    const uint32_t record = layout.Find(TAG_BGND)->records[0];
    auto past = f;
    PutU32(past, record + 0x38, 1u << 24);
    EXPECT_EQ(Dump(past, text).errors, 1) << text;
    EXPECT_NE(text.find("BGND frame table at"), std::string::npos) << text;
    // 0x40000001 times 4 is 0x100000004, which wraps to 4 in 32 bits. That is exactly the entry
    // count of the real two by two table, so only a 64-bit product shows that the table cannot
    // fit.
    auto wrap = f;
    PutU32(wrap, record + 0x34, 0x40000001u);
    PutU32(wrap, record + 0x38, 4);
    EXPECT_EQ(Dump(wrap, text).errors, 1) << text;
    // An offset this close to the top of the range wraps to zero when 16 is added in 32 bits, so a
    // bounds check of the form offset plus size would be fooled by it.
    auto entry = f;
    PutU32(entry, record + 0x10, 0xFFFFFFF0u);
    EXPECT_EQ(Dump(entry, text).errors, 1) << text;
    EXPECT_NE(text.find("BGND page entry at"), std::string::npos) << text;
}

TEST(DataFileDump, PathsAreDecodedAndTheirPointsChecked) {
    DataFileWriter w;
    PathRecord square;
    square.name = "pth_square";
    square.points = {{0, 0, 100}, {100, 0, 50}};
    // Without a name and with a precision of 12, this path draws two remarks, "path 2 has no name"
    // and "reads it as 8". Neither may raise the error count, which is checked to be 0.
    PathRecord curve;
    curve.kind = 1;
    curve.closed = 0;
    curve.precision = 12;
    w.AddPaths({square, std::nullopt, curve});
    w.AddStrings();
    FileLayout layout;
    auto f = w.Finish(&layout);
    std::string text;
    DumpSummary s = Dump(f, text);
    EXPECT_EQ(s.errors, 0) << text;
    for (const char* expected : {"3 entries", "\"pth_square\" kind 0 closed 1 precision 4 points 2",
                                 "(100, 0) speed 50", "[1] empty", "[2] (no name) kind 1 closed 0 precision 12",
                                 "reads it as 8", "path 2 has no name"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Point counts past the file, and one whose byte size wraps in 32 bits.
    const uint32_t record = layout.Find(TAG_PATH)->records[0];
    // A point is three four-byte values, so 0x15555556 points take 0x100000008 bytes, which is
    // only 8 after wrapping in 32 bits. The first count is merely too large for the file and tests
    // the plain bounds check.
    for (uint32_t count : {1u << 24, 0x15555556u}) {
        auto past = f;
        PutU32(past, record + 16, count);
        EXPECT_EQ(Dump(past, text).errors, 1) << text;
        EXPECT_NE(text.find("PATH points at"), std::string::npos) << text;
    }
    // The word after the entry count is the offset of the first record, so here the record itself
    // lies outside, not its point list.
    auto outside = f;
    PutU32(outside, layout.Find(TAG_PATH)->bodyOffset + 4, 0xFFFFFFF0u);
    EXPECT_EQ(Dump(outside, text).errors, 1) << text;
    EXPECT_NE(text.find("PATH record at"), std::string::npos) << text;
}

TEST(DataFileDump, EffectDescriptionsAreDecodedAndTheirOffsetsChecked) {
    DataFileWriter w;
    // Two ways for an entry to hold no effect, which the dump must tell apart: this one has a name
    // and a value but is listed as "[2] skipped (offset 0)", while the one with a zero rawEntry is
    // listed as "[1] empty".
    EffectRecord skipped{"gone", "{}", {}, {}, 0u};
    EffectRecord empty{};
    empty.rawEntry = 0;
    w.AddEffects({{"fx_tint", R"({"type": "filter"})", {}, {}, {}}, empty, skipped});
    w.AddStrings();
    FileLayout layout;
    auto f = w.Finish(&layout);
    std::string text;
    EXPECT_EQ(Dump(f, text).errors, 0) << text;
    // Texts are printed in quotes with inner quotes escaped, so the JSON value has to be looked
    // for with a backslash before each of its own quotes.
    for (const char* expected : {"\"fx_tint\": @", "\"{\\\"type\\\": \\\"filter\\\"}\"", "[1] empty",
                                 "[2] skipped (offset 0)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    const uint32_t body = layout.Find(TAG_FEDS)->bodyOffset;
    // Four bytes an entry times 0x40000000 is 2 to the 32nd, which wraps to zero. Only the message
    // is checked in this case, not the number of errors.
    auto count = f;
    PutU32(count, body + 4, 0x40000000u);
    Dump(count, text);
    EXPECT_NE(text.find("entries do not fit"), std::string::npos) << text;
    auto entry = f;
    PutU32(entry, body + 8, 0xFFFFFFF0u);
    EXPECT_EQ(Dump(entry, text).errors, 1) << text;
    EXPECT_NE(text.find("FEDS entry at"), std::string::npos) << text;
}

TEST(DataFileDump, TimelinesAreDecodedAndTheirMomentsChecked) {
    DataFileWriter w;
    TimelineRecord intro;
    intro.name = "tl_intro";
    // The times are out of order on purpose. The dump keeps the file's order and remarks on moment
    // 1, since 0 is not after 20; moment 2 at time 10 does follow 0. An event with code -1 and a
    // moment with no event are different cases and print differently.
    intro.moments = {{20, 4}, {0, -1}, {10, std::nullopt}};
    TimelineRecord bare;
    w.AddTimelines({intro, std::nullopt, bare});
    w.AddStrings();
    FileLayout layout;
    auto f = w.Finish(&layout);
    std::string text;
    DumpSummary s = Dump(f, text);
    EXPECT_EQ(s.errors, 0) << text;
    for (const char* expected : {"3 entries", "\"tl_intro\" moments 3", "time 20: code 4", "time 0: code -1",
                                 "time 10: no event", "[1] empty", "[2] (no name) moments 0",
                                 "timeline 0 moment 1 (time 0) is not after the one before it"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    const uint32_t record = layout.Find(TAG_TMLN)->records[0];
    auto past = f;
    PutU32(past, record + 4, 1u << 29);  // 8 bytes a moment: wraps in 32 bits
    EXPECT_EQ(Dump(past, text).errors, 1) << text;
    EXPECT_NE(text.find("TMLN moments at"), std::string::npos) << text;
    auto action = f;
    // Follows the first moment by hand: its event offset is at record + 12, and the event's action
    // offset is four bytes into the event. The read is from the clean bytes, so the address does
    // not depend on the patch.
    const uint32_t event = FileBytes{f}.u32(record + 12);
    PutU32(action, event + 4, 0xFFFFFFF0u);
    EXPECT_EQ(Dump(action, text).errors, 1) << text;
    EXPECT_NE(text.find("TMLN action at"), std::string::npos) << text;
}

TEST(DataFileDump, TagsAreDecodedAndTheirOffsetsChecked) {
    DataFileWriter w;
    // The asset key packs the kind above bit 24 and the index below it: 1 << 24 | 3 prints as
    // "kind 1 index 3". "boss" is used by both assets but the table still counts 2 tags, as equal
    // texts share an entry.
    w.AddTags({{1u << 24 | 3, {"enemy", "boss"}}, {5u << 24 | 2, {"boss"}}});
    w.AddStrings();
    FileLayout layout;
    auto f = w.Finish(&layout);
    std::string text;
    DumpSummary s = Dump(f, text);
    EXPECT_EQ(s.errors, 0) << text;
    for (const char* expected : {"2 tags", "\"boss\"", "2 tagged assets", "asset 0: kind 1 index 3, 2 tags",
                                 "asset 1: kind 5 index 2, 1 tags"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

    const uint32_t second = layout.Find(TAG_TAGS)->records[1];
    auto foreign = f;
    // A list entry pointing at another copy of the text: never equal to the tag.
    PutU32(foreign, second + 8, FileBytes{f}.u32(second + 8) + 1);
    EXPECT_EQ(Dump(foreign, text).warnings, s.warnings + 2) << text;  // and not a string-table text
    EXPECT_NE(text.find("asset 1 tag 0 is not a text of the tag table"), std::string::npos) << text;
    auto outside = f;
    PutU32(outside, second + 4, 0x40000000u);
    EXPECT_EQ(Dump(outside, text).errors, 1) << text;
    EXPECT_NE(text.find("TAGS asset tags at"), std::string::npos) << text;
}

// One way to damage the sample. The name labels failures, apply edits a copy in place and may
// shorten it, and expected is a piece of the dump's text. An expected text that starts with
// "warning:" also tells the test not to demand an error.
struct Mutation {
    const char* name;
    std::function<void(std::vector<uint8_t>&, const FileLayout&)> apply;
    const char* expected;
};

// The chunk must be in the layout, since the result of Find is used directly; the callers ask for
// chunks that Sample writes.
uint32_t Body(const FileLayout& l, uint32_t tag) { return l.Find(tag)->bodyOffset; }

// GEN7 and GENL headers are general headers to the loader: they decode as one
// and are not reported as errors.
TEST(DataFileDump, OlderGeneralTagsDecodeAsTheGeneralHeader) {
    FileLayout layout;
    const auto sample = Sample(layout);
    std::string expected;
    Dump(sample, expected);
    for (uint32_t tag : {TAG_GEN7, TAG_GENL}) {
        auto f = sample;
        // Byte 8 is the tag of the first chunk, right after the FORM tag and size. The tags have
        // the same length, so no size or offset elsewhere needs changing.
        PutU32(f, 8, tag);
        std::string text;
        DumpSummary s = Dump(f, text);
        EXPECT_EQ(s.errors, 0) << text;
        EXPECT_NE(text.find("notification switch"), std::string::npos) << text;
    }
}

TEST(DataFileDump, DamagedFilesAreReportedNotCrashedOn) {
    const Mutation mutations[] = {
        {"empty file", [](auto& f, auto&) { f.clear(); }, "too short for the FORM header"},
        {"FORM size one off", [](auto& f, auto&) { PutU32(f, 4, FileBytes{f}.u32(4) + 1); }, "error: FORM size"},
        {"cut in a chunk header", [](auto& f, auto&) { f.resize(12); }, "chunk header at 8 is cut off"},
        {"cut in the room chunk", [](auto& f, auto& l) { f.resize(Body(l, TAG_ROOM) + 10); },
         "past the end of the file"},
        {"chunk size too large", [](auto& f, auto& l) { PutU32(f, l.Find(TAG_ROOM)->offset + 4, 0xFFFFFFF0u); },
         "past the end of the file"},
        {"string count too large", [](auto& f, auto& l) { PutU32(f, Body(l, TAG_STRG), 0x40000000u); },
         "entry offsets need"},
        {"text outside the file", [](auto& f, auto& l) { PutU32(f, Body(l, TAG_GEN8) + 40, 0xFFFFFF00u); },
         "text offset 4294967040 lies outside the file"},
        {"unterminated text", [](auto& f, auto&) {
             // The last text's terminator and the string table's padding.
             for (size_t i = f.size(); i-- > 0 && f[i] == 0;) f[i] = 'x';
         }, "no terminating zero byte"},
        {"object entry at the end", [](auto& f, auto& l) { PutU32(f, Body(l, TAG_OBJT) + 4, uint32_t(f.size() - 4)); },
         "object entry: fixed part"},
        {"object point count", [](auto& f, auto& l) { PutU32(f, l.Find(TAG_OBJT)->records[0] + 68, 0x7FFFFFFFu); },
         "point count 2147483647"},
        {"event-type count", [](auto& f, auto& l) { PutU32(f, l.Find(TAG_OBJT)->records[0] + 100, 0xFFFFFFFFu); },
         "event-type lists do not fit"},
        {"parent loop", [](auto& f, auto& l) { PutU32(f, l.Find(TAG_OBJT)->records[0] + 28, 0); },
         "object 0: its parent chain loops back to it"},
        {"view list outside", [](auto& f, auto& l) { PutU32(f, l.Find(TAG_ROOM)->records[0] + 44, 0xFFFFFFF0u); },
         "view list at 4294967280"},
        {"instance count", [](auto& f, auto& l) {
             // The room record holds the offset of its instance list, and the count is the first
             // word there, so the patch goes through one indirection. 0x3FFFFFFF offsets take
             // 0xFFFFFFFC bytes, and adding the four bytes of the count wraps to zero in 32 bits.
             PutU32(f, FileBytes{f}.u32(l.Find(TAG_ROOM)->records[0] + 48), 0x3FFFFFFFu);
         }, "instance list: count 1073741823 does not fit"},
        {"backgrounds", [](auto& f, auto& l) {
             PutU32(f, FileBytes{f}.u32(l.Find(TAG_ROOM)->records[0] + 40), 1);
         }, "Background found"},
        {"options version", [](auto& f, auto& l) { PutU32(f, Body(l, TAG_OPTN) + 4, 1); }, "refuses it"},
        {"unknown tag", [](auto& f, auto& l) { PutU32(f, l.Find(TAG_GLOB)->offset, MakeTag('Z', 'Z', 'Z', 'Z')); },
         "unknown chunk tag ZZZZ"},
        {"no TPAG before TXTR", [](auto& f, auto& l) { PutU32(f, l.Find(TAG_TPAG)->offset, TAG_DAFL); },
         "TXTR comes before any TPAG"},
        {"short variable chunk", [](auto& f, auto& l) { PutU32(f, l.Find(TAG_VARI)->offset + 4, 12); },
         "under 32 bytes"},
        {"script record outside", [](auto& f, auto& l) { PutU32(f, Body(l, TAG_SCPT) + 4, uint32_t(f.size())); },
         "script record at"},
        {"texture data outside", [](auto& f, auto& l) {
             // Leaves a single byte between the start of the image data and the end of the file,
             // so the start is inside but the data is not.
             PutU32(f, l.Find(TAG_TXTR)->records[0] + 24, uint32_t(f.size() - 1));
         }, "texture image data at"},
        {"page past the textures", [](auto& f, auto& l) { f[l.Find(TAG_TPAG)->records[0] + 20] = 2; },
         "warning: entry 0: page 2 is outside the 2 textures"},
    };
    FileLayout layout;
    const auto sample = Sample(layout);
    for (const Mutation& m : mutations) {
        SCOPED_TRACE(m.name);
        // A fresh copy for each case keeps the damage from adding up and keeps the one layout
        // valid for all the cases.
        auto f = sample;
        m.apply(f, layout);
        std::string text;
        DumpSummary s = Dump(f, text);
        EXPECT_NE(text.find(m.expected), std::string::npos) << text;
        // A search with rfind from position 0 can match only at the start, so this tests for the
        // prefix. The page index case is a warning, and its error count is left unchecked.
        if (std::string(m.expected).rfind("warning:", 0) != 0) {
            EXPECT_GT(s.errors, 0);
        }
        // The summary is the dump's closing text, so finding it shows that the dump went on to its
        // end after the damage.
        EXPECT_NE(text.find("summary:"), std::string::npos);
    }
}

// Every truncation and a few hostile values in every word: the dump finishes
// each time (the sanitizer build checks that no read leaves the buffer).
TEST(DataFileDump, SurvivesEveryTruncationAndHostileWords) {
    FileLayout layout;
    const auto sample = Sample(layout);
    // A stream without a buffer drops what is written to it, which keeps the many dumps of the
    // first loop cheap; only the error count matters there.
    std::ostream sink(nullptr);
    // Stops one short of the full length, because the whole sample is valid and has no errors. Any
    // shorter copy must report at least one, as its FORM size no longer agrees with its length.
    for (size_t len = 0; len < sample.size(); ++len) {
        std::vector<uint8_t> f(sample.begin(), sample.begin() + long(len));
        EXPECT_GT(DumpDataFile(f.data(), f.size(), sink).errors, 0) << len;
    }
    // The largest word, which is also -1 when signed; the lowest signed value; an offset with only
    // two bytes left behind it, so that a four-byte read crosses the end; and a small odd value
    // that makes an unaligned offset.
    const uint32_t hostile[] = {0xFFFFFFFFu, 0x80000000u, uint32_t(sample.size() - 2), 1};
    for (size_t at = 0; at + 4 <= sample.size(); at += 4) {
        for (uint32_t value : hostile) {
            auto f = sample;
            PutU32(f, at, value);
            std::ostringstream out;
            DumpDataFile(f.data(), f.size(), out);
            // Errors are not demanded, since a value may be harmless in the word it lands on. The
            // assertion ends the test at the first failure instead of repeating it for thousands
            // of patches.
            ASSERT_NE(out.str().find("summary:"), std::string::npos) << at << " " << value;
        }
    }
}

}  // namespace

namespace {

TEST(DataFileDump, EmbeddedImagesAreListedAndAWrongVersionIsAnError) {
    // Both versions must list the same two images; version 2 adds one error but does not stop the
    // decoding. The index 0 of the first image has to be resolved to the file offset of that page
    // entry.
    for (uint32_t version : {1u, 2u}) {
        DataFileWriter w;
        w.AddTexturePages({TexturePageEntry{}});
        w.AddEmbeddedImages({{std::string("fallbacktexture"), 0}, {std::nullopt, std::nullopt}}, version);
        w.AddStrings();
        FileLayout layout;
        auto f = w.Finish(&layout);
        std::string text;
        DumpSummary s = Dump(f, text);
        const std::string entry = "entry @" + std::to_string(layout.Find(TAG_TPAG)->records[0]);
        for (const std::string& expected : {std::string("version ") + std::to_string(version) + ", 2 images",
                                            std::string("\"fallbacktexture\""), entry, std::string("[1] name (none) entry none")})
            EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
        EXPECT_EQ(s.errors, version == 1 ? 0 : 1) << text;
    }
    // A table longer than the chunk stops at the error.
    DataFileWriter w;
    // Two little-endian words, version 1 and a count of 9, with no entries behind them. Exactly
    // one error is expected, not one for each missing entry.
    std::vector<uint8_t> body = {1, 0, 0, 0, 9, 0, 0, 0};
    w.AddRaw(TAG_EMBI, body);
    auto f = w.Finish();
    std::string text;
    EXPECT_EQ(Dump(f, text).errors, 1) << text;
}

}  // namespace

namespace {

// Makes a leaf that refers to an asset by name and index. The sequence node in the test below
// reuses it and changes only the type from 5 to 4, as both kinds fill the graphic part.
UiNode UiSprite(const char* name, int32_t index) {
    UiNode n;
    n.type = 5;
    n.graphic.name = name;
    n.graphic.index = index;
    return n;
}

}  // namespace

TEST(DataFileDump, UiLayersAreDecodedAndTheirTreesChecked) {
    DataFileWriter w;
    auto inner = std::make_shared<UiPanelNode>();
    inner->name = "inner";
    // The second value is the unit, and 2 prints as a percent sign: "width 50%". The outer panel
    // keeps its defaults and must print "0undef".
    inner->sizes[0] = {50, 2};
    UiNode text;
    text.type = 6;
    text.text.name = "caption";
    text.text.text = "Spores";
    text.text.font = 2;
    inner->children = {UiSprite("icon", 3), text};
    auto outer = std::make_shared<UiPanelNode>();
    outer->clipContents = 1;
    UiNode innerNode;
    innerNode.panel = inner;
    UiNode instance;
    instance.type = 3;
    instance.instance.objectIndex = 4;
    instance.instance.creationCode = 7;
    outer->children = {innerNode, instance};
    UiLayerRecord hud;
    hud.name = "Hud";
    UiNode outerNode;
    outerNode.panel = outer;
    hud.children = {outerNode};
    UiLayerRecord view;
    view.name = "View";
    view.kind = 2;
    // A node kind that is written as raw words and that the dump reports as skipped by the runner.
    // It must not count as an error.
    UiNode raw;
    raw.type = 2;
    raw.rawWords = {0, 0};
    UiNode sequence = UiSprite("seq", 1);
    sequence.type = 4;
    view.children = {sequence, raw};
    w.AddUiLayers({hud, std::nullopt, view});
    w.AddStrings();
    FileLayout layout;
    auto f = w.Finish(&layout);
    std::string text_;
    DumpSummary s = Dump(f, text_);
    EXPECT_EQ(s.errors, 0) << text_;
    for (const char* expected :
         {"3 entries", "\"Hud\" kind 1 visible 1, 1 children", "panel (no name) width 0undef",
          "clip 1", "\"inner\" width 50%", "\"icon\" index 3", "\"caption\" font 2 text @", "\"Spores\"",
          "instance object 4 id -1 at (0, 0) creation code 7", "[1] empty", "\"View\" kind 2",
          "sequence @", "\"seq\" index 1", "has type 2; the runner skips it"})
        EXPECT_NE(text_.find(expected), std::string::npos) << expected << "\n" << text_;

    // A child pointing back at its layer node, and a child count past the chunk.
    const uint32_t layer = layout.Find(TAG_UILR)->records[0];
    // The first child's offset is at layer + 12. Aimed back at the layer, it would send a plain
    // recursive walk round without end, so the dump has to remember the nodes it has visited.
    auto cycle = f;
    PutU32(cycle, layer + 12, layer);
    EXPECT_EQ(Dump(cycle, text_).errors, 1) << text_;
    EXPECT_NE(text_.find("reached twice"), std::string::npos) << text_;
    // 0x40000001 offsets of four bytes wrap to 4 bytes in 32 bits, the size of the one child
    // offset the layer really has.
    auto count = f;
    PutU32(count, layer + 8, 0x40000001u);
    EXPECT_EQ(Dump(count, text_).errors, 1) << text_;
    EXPECT_NE(text_.find("UILR: child offsets"), std::string::npos) << text_;
    auto noData = f;
    PutU32(noData, layer + 4, 0);
    EXPECT_EQ(Dump(noData, text_).errors, 1) << text_;
    EXPECT_NE(text_.find("layer node at"), std::string::npos) << text_;
}

TEST(DataFileDump, VectorPayloadHeadsAreReportedAndTheirCountsChecked) {
    // Wraps a payload given as words in a file with one sprite. Each word is stored low byte
    // first, so 0x8000000C becomes 0C 00 00 80.
    auto build = [](int32_t kind, int32_t format, std::vector<uint32_t> words) {
        DataFileWriter w;
        SpriteRecord r;
        r.name = std::string("spr_vec");
        r.version = 1;
        r.kind = kind;
        r.formatVersion = format;
        for (uint32_t v : words)
            for (int b = 0; b < 4; ++b) r.payload.push_back(uint8_t(v >> (8 * b)));
        w.AddSprites({r});
        w.AddStrings();
        return w.Finish();
    };
    // In the SWF cases the top bit of the first word says that a version word follows, and the
    // other bits give the length of the JPEG tables: 0x8000000C is version 6 with 12 bytes.
    // Without the bit the version is reported as 4 and the next word already counts characters.
    // SVG format 4 starts with a frame count, where 0x40000000 times four bytes wraps to zero;
    // format 3 has no counts and stands for one frame and one shape.
    const struct {
        int32_t kind, format;
        std::vector<uint32_t> words;
        const char* expected;
        int errors;
    } cases[] = {
        {sprt::KIND_SWF, 7, {0x8000000Cu, 6, 0, 0, 0, 0, 0, 0}, "SWF payload version 6, 12 bytes of JPEG tables, 0 characters", 0},
        {sprt::KIND_SWF, 7, {0, 0, 0}, "SWF payload version 4, 0 bytes of JPEG tables, 0 characters", 0},
        {sprt::KIND_SWF, 7, {0, 0x7FFFFFFF, 0}, "SWF characters cannot fit", 1},
        {sprt::KIND_SWF, 7, {0x8FFFFFFFu, 6}, "JPEG tables pass the file end", 1},
        {sprt::KIND_SVG, 4, {2, 0, 0, 1, 0, 0, 0, 0, 0, 0}, "SVG payload: 2 frames, 1 shapes", 0},
        {sprt::KIND_SVG, 3, {}, "SVG payload: one frame, one shape", 0},
        {sprt::KIND_SVG, 4, {0x40000000u}, "SVG frames cannot fit", 1},
    };
    for (const auto& c : cases) {
        auto f = build(c.kind, c.format, c.words);
        std::string text;
        // The exact count matters: a head that cannot fit is reported once, and the dump must not
        // go on to raise further errors from the same payload.
        EXPECT_EQ(Dump(f, text).errors, c.errors) << c.expected << "\n" << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.expected << "\n" << text;
    }
}
