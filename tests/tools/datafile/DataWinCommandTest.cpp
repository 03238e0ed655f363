/*
 * Builds game data files from JSON manifests and checks them by dumping them back to text, reading
 * bytes at known offsets and loading chunks with the runner's own sprite and font readers. Tests
 * go either through the command, with Run passing arguments and capturing both streams, or
 * straight to BuildFromManifest, which leaves the file or an error message in memory. The fixture
 * gives each test its own directory, where manifests and the data files they name must be written
 * before a build and where side files appear after it. Error tests compare fragments of messages,
 * including the path or the line and column that locate the fault in the manifest.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "tests/tools/datafile/FileBytes.h"
#include "runner/Font/Font_Class.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tools/datafile/DataFileDump.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataWinCommand.h"
#include "tools/datafile/Manifest.h"

namespace {

using datafile_test::FileBytes;
namespace fs = std::filesystem;

// A fresh directory for one test.
class DataWinCommand : public testing::Test {
protected:
    // The process id and the test name together keep tests apart when several processes run them
    // at once. The directory is removed first because a process id can recur, and leftovers from a
    // stopped run would upset the checks that a file does not exist.
    void SetUp() override {
        dir_ = fs::path(testing::TempDir()) /
               ("datawin_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The stream is a temporary, so it is closed and its content flushed before the path is
    // returned for use. Binary mode keeps line ends as given, and a std::string carries NUL bytes
    // as well.
    std::string Write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name, std::ios::binary) << content;
        return (dir_ / name).string();
    }
    // Runs the command in this process and returns its exit code. The argv pointers borrow from
    // args, which lives until the call ends. Both streams are emptied first, so a test must copy
    // out_.str() if it needs the text after another Run.
    int Run(std::initializer_list<std::string> args) {
        std::vector<const char*> argv{"datawin"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        out_.str("");
        err_.str("");
        return datafile::DataWin_Run(int(argv.size()), argv.data(), out_, err_);
    }

    // Also passed to BuildFromManifest as the folder in which the manifest's data files are looked
    // up.
    fs::path dir_;
    // These hold the output of the latest Run alone.
    std::ostringstream out_, err_;
};

// Uses every chunk kind the manifest knows, a raw chunk among them.
const char MANIFEST[] = R"({
  "bytecode_version": 15,
  "chunks": [
    {"chunk": "GEN8", "file_name": "mycel", "last_instance_id": 100010, "game_id": 7,
     "game_name": "Mycel", "window_width": 1280, "window_height": 720, "info_flags": "0x2",
     "display_name": "Mycelium", "builtin_bits": "0xFFFFFFFFFFFFFFFF", "room_order": [0, 1],
     "game_speed": 60},
    {"chunk": "OPTN", "bits": "0x210", "window_colour": "0x000000",
     "constants": [{"name": "@@SleepMargin", "value": "2"}]},
    {"chunk": "TPAG", "entries": [{"x": 4, "y": 8, "width": 32, "height": 16, "page": 0}]},
    {"chunk": "TXTR", "textures": [{"width": 256, "height": 128, "data_file": "page0.bin"},
                                   {"width": 2048, "height": 1024, "levels": 1}]},
    {"chunk": "SPRT", "sprites": [
      {"name": "spr_box", "width": 4, "height": 2, "x_origin": 1, "frames": [0, null], "masks": ["80 40"]},
      null,
      {"name": "spr_nine", "version": 3, "kind": 0, "speed": 15, "speed_type": 1, "frames": [0],
       "nine_slice": [1, 2, 3, 4, 1, 0, 1, 2, 3, 4]}]},
    {"chunk": "FONT", "fonts": [null,
      {"name": "fnt_main", "face_name": "Mono", "size": 14, "bold": true, "charset": 1, "antialias": 1, "entry": 0,
       "glyphs": [{"char": 65, "x": 1, "y": 2, "w": 5, "h": 9, "shift": 6},
                  {"char": 86, "w": 5, "h": 11, "shift": 6, "kerning": [[65, -1], [86, 2]]}]}]},
    {"chunk": "SCPT", "scripts": [{"name": "vnl_Script_init", "code": 3}, null,
                                  {"name": "Vec2", "code": 4, "constructor": true}]},
    {"chunk": "GLOB", "codes": [0, 1]},
    {"chunk": "VNEN", "codes": [2]},
    {"chunk": "FEAT", "features": ["Mycel", "physics"]},
    {"chunk": "VARI", "global_count": 1, "instance_count": 2,
     "variables": [{"name": "score", "unused_words": [1, 2]}]},
    {"chunk": "FUNC", "functions": [{"name": "show_debug_message", "occurrences": 0}]},
    {"chunk": "OBJT", "objects": [
      {"name": "obj_root", "sprite": 0, "events": [{"type": 0, "sub": 0, "code": 5}]},
      null,
      {"name": "obj_child", "parent": 0, "depth": -10, "solid": true,
       "physics": {"uses_physics": true, "points": [[0, 0], [16, 0], [16, 16]]},
       "events": [{"type": 4, "sub": 0, "code": 6}]}]},
    {"chunk": "ROOM", "rooms": [
      {"name": "rm_start", "caption": "Start", "width": 1280, "height": 720, "speed": 60, "flags": 1,
       "views": [{"visible": true, "view_width": 1280, "view_height": 720}],
       "instances": [{"x": 10, "y": 20, "object": 0, "id": 100001},
                     {"x": 30, "y": 40, "object": 2, "id": 100002, "creation_code": 9,
                      "colour": "0x80FFFFFF"}],
       "creation_order": [100002, 100001], "physics": {"enabled": true, "gravity_y": 9.5}},
      {"name": "rm_end", "record_version": 1}]},
    {"chunk": "DAFL", "raw": "de ad be ef"},
    {"chunk": "STRG"}
  ]
})";

// Follows one manifest through build, dump and the runner's readers. A value lost on the way shows
// as a missing fragment in the dump, while the readers show that the offsets and record layouts
// are those the runner expects.
TEST_F(DataWinCommand, BuildThenDumpRoundTrip) {
    // The manifest names this file by its bare name, which is found beside the manifest. It has to
    // exist before the build, since its bytes are copied into the TXTR chunk.
    Write("page0.bin", std::string("\x89PNG\r\n", 6));
    const std::string manifest = Write("game.json", MANIFEST);
    const std::string output = (dir_ / "data.win").string();
    ASSERT_EQ(Run({"build", manifest, output}), 0) << err_.str();
    EXPECT_NE(out_.str().find("wrote " + output), std::string::npos);

    ASSERT_EQ(Run({"dump", output}), 0) << out_.str();
    const std::string dump = out_.str();
    // Each fragment is searched for in the whole dump, so their order here does not matter. Some
    // show defaults: the page entry gives only position, size and page, yet crop and original size
    // come out as 32x16, and the room without a record version gets 4.
    for (const char* expected : {
             "chunk GEN8 at 8,", "file name @", "\"mycel\"", "last instance id 100010",
             "game id 7", "window 1280 x 720, info flags 0x00000002", "\"Mycelium\"",
             "builtin-use bits 0xFFFFFFFFFFFFFFFF", "room order (2): 0 1", "game speed 60",
             "option bits 0x0000000000000210", "window colour 0x000000", "\"@@SleepMargin\" = @",
             "pos 4,8 size 32x16 crop 0,0 32x16 original 32x16 page 0",
             "size 256x128 group index 0 data @", "(6 bytes)", "levels 1 size 2048x1024",
             "\"vnl_Script_init\" code 3", "[1] none", "\"Vec2\" code 4 (constructor)",
             "2 global-initialisation code indices", "1 game-end code indices", "[1] @",
             "global count 1, instance count 2, local count 0", "\"score\" words 1 2",
             "\"show_debug_message\"", "\"obj_root\" sprite 0", "event 0/0: code 5",
             "\"obj_child\" sprite -1 visible 1 managed 0 solid 1 depth -10 persistent 0 parent 0",
             "point 2: 16, 16", "event 4/0: code 6", "\"rm_start\" caption @",
             "size 1280 x 720 speed 60", "flags 0x1 record version 4",
             "view 0: visible 1 view 0,0 1280x720 port 0,0 640x480",
             "instance 1: id 100002 object 2 at 30,40", "colour 0x80FFFFFF",
             "creation code 9", "creation order (2): 100002 100001",
             "physics world 1 gravity 0,9.5", "\"rm_end\" caption (none)", "record version 1",
             "chunk DAFL at", "(body not decoded here)", "chunk STRG at",
             "\"spr_box\" size 4x2 box 0,0-3,1 origin 1,0", "2 frames: @", " none",
             "1 masks of 2 bytes", "[1] empty", "extended form version 3 kind 0 speed 15 type 1",
             "nine-slice 1,2,3,4 enabled 1 tile modes 0 1 2 3 4",
             "[1] @", "name @", "\"fnt_main\" face @", "\"Mono\" size 14 bold 1 italic 0 first 32 charset 1 antialias word 2",
             "short record, page entry @", "2 glyphs", "65 at 1,2 size 5x9 shift 6 offset 0 yoffset 0, 0 pairs",
             "86 at 0,0 size 5x11 shift 6 offset 0 yoffset 0, 2 pairs 65:-1 86:2",
             "summary: 16 chunks, 0 errors, 0 warnings"}) {
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    }
    // The texture's bytes are the file's, in the TXTR chunk.
    std::ifstream in(output, std::ios::binary);
    // The empty braces make a default iterator, which marks the end of the stream.
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
    const uint8_t page[] = {0x89, 'P', 'N', 'G', '\r', '\n'};
    EXPECT_NE(std::search(f.begin(), f.end(), std::begin(page), std::end(page)), f.end());

    // The sprite reader takes the SPRT chunk as written.
    size_t at = 8;
    // The walk starts after the 8-byte FORM header and steps by header plus declared size. On a
    // match it breaks before stepping, so at and size still describe the chunk found.
    uint32_t tag = 0, size = 0;
    for (; at + 8 <= f.size(); at += 8 + size) {
        std::memcpy(&tag, f.data() + at, 4);
        std::memcpy(&size, f.data() + at + 4, 4);
        if (tag == datafile::TAG_SPRT) break;
    }
    // When no chunk matches, tag is left with the last tag read, so this stops the test before at
    // and size are used.
    ASSERT_EQ(tag, datafile::TAG_SPRT);
    // The reader gets the chunk body and the whole file, because the offsets in the chunk count
    // from the start of the file.
    ASSERT_TRUE(Sprite_Load(f.data() + at + 8, size, f.data(), f.size()));
    EXPECT_EQ(Sprite_Find("spr_box"), 0);
    EXPECT_EQ(Sprite_Data(0)->xOrigin, 1);
    EXPECT_EQ(Sprite_Data(0)->frameCount, 2);
    // The manifest gives one mask for two frames, and the second frame still gets a mask.
    EXPECT_NE(Sprite_Data(0)->GetFrameMask(1), nullptr);
    // The null in the manifest keeps index 1 taken but empty, so spr_nine is found at 2.
    EXPECT_FALSE(Sprite_Exists(1));
    EXPECT_TRUE(Sprite_Data(2)->NineSliceEnabled());
    EXPECT_EQ(Sprite_Data(2)->playbackSpeed, 15.0f);
    // The loaded table is reached through free functions and is not owned by this test, while f
    // ends with it. It is reset so that no later test finds these sprites.
    Sprite_ResetTable();

    // And the font reader the FONT chunk.
    for (at = 8; at + 8 <= f.size(); at += 8 + size) {
        std::memcpy(&tag, f.data() + at, 4);
        std::memcpy(&size, f.data() + at + 4, 4);
        if (tag == datafile::TAG_FONT) break;
    }
    ASSERT_EQ(tag, datafile::TAG_FONT);
    // The font reader also takes the bytecode version, which has to agree with the 15 in the
    // manifest.
    ASSERT_TRUE(Font_Load(f.data() + at + 8, size, f.data(), f.size(), 15));
    EXPECT_EQ(Font_Find("fnt_main"), 1);
    const CFontVN* font = Font_Data(1);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->GetSize(), 14.0f);
    EXPECT_EQ(font->antialias, 1);
    // The two glyphs are 9 and 11 high, so 11 is the height of the taller one.
    EXPECT_EQ(font->lineHeight, 11);
    // A pair is stored with the second glyph and keyed by the character before it: glyph 86 lists
    // [65, -1]. The shift of A before V is therefore 6 - 1 = 5.
    EXPECT_EQ(font->GetKernedShift('A', 'V'), 5);
    EXPECT_NE(font->pageEntry, nullptr);
    Font_Init();
}

// A raw chunk is its header and the given bytes, without padding: 8 + (8 + 2) + (8 + 0) = 26. The
// size keys change only the numbers written, so the second chunk still starts at 18. A tag may
// also be given as a number, which allows bytes that no JSON string could hold.
TEST_F(DataWinCommand, RawChunksAndSizeOverrides) {
    std::vector<uint8_t> f;
    std::string error;
    ASSERT_TRUE(datafile::BuildFromManifest(
        R"({"form_size": 3, "chunks": [{"chunk": "AB\u0001D", "raw": "0102", "size": 9},
                                      {"chunk": 4278190080, "raw": ""}]})",
        dir_.string(), f, error))
        << error;
    FileBytes b{f};
    ASSERT_EQ(f.size(), 26u);
    EXPECT_EQ(b.u32(4), 3u);
    // The literal is split because D is a hex digit and would otherwise be read as part of the
    // escape.
    EXPECT_EQ(b.tag(8), std::string("AB\x01" "D"));
    EXPECT_EQ(b.u32(12), 9u);
    // The bytes 01 02 read as a little-endian word give 0x0201.
    EXPECT_EQ(b.u16(16), 0x0201);
    EXPECT_EQ(b.u32(18), 0xFF000000u);
    EXPECT_EQ(b.u32(22), 0u);
}

// One room holds a layer of each kind the test covers, each with its own block of keys. The
// fragments pair given values with defaults: the colour 2164260863 is 0x80FFFFFF, and a text with
// only frame_width set prints as 40x-1.
TEST_F(DataWinCommand, RoomLayersFromTheManifestDumpEveryType) {
    std::vector<uint8_t> f;
    std::string error;
    ASSERT_TRUE(datafile::BuildFromManifest(R"({"chunks": [
        {"chunk": "ROOM", "rooms": [{"name": "rm", "layers": [
            {"name": "Back", "id": 1, "type": 1, "depth": 10, "background": {"sprite": 2, "htiled": true, "colour": 2164260863}},
            {"name": "Inst", "id": 2, "type": 2, "instances": [100001, 100002]},
            {"name": "Assets", "id": 3, "type": 3, "tiles": [{"x": 4, "sprite": 1, "width": 8}],
             "sprites": [{"name": "s", "sprite": 3}], "texts": [{"name": "t", "text": "Hi", "frame_width": 40}]},
            {"name": "Tiles", "id": 4, "type": 4, "tileset": 0, "width": 3, "height": 2, "tile_data": [7, 7, 7, 7, 1, 2]},
            {"name": "Fx", "id": 5, "type": 6, "effect_type": "_filter_tint",
             "effect_properties": [{"type": 1, "name": "g_Tint", "value": "#80FF0000"}]}]}]},
        {"chunk": "STRG"}]})",
                                            dir_.string(), f, error))
        << error;
    std::ostringstream out;
    const datafile::DumpSummary s = datafile::DumpDataFile(f.data(), f.size(), out);
    const std::string text = out.str();
    EXPECT_EQ(s.errors, 0) << text;
    // Warnings do not count as errors, so the zero error count above would not reveal them; the
    // text is searched for the two that concern layers.
    EXPECT_EQ(text.find("warning: layer"), std::string::npos) << text;
    EXPECT_EQ(text.find("warning: tile data"), std::string::npos) << text;
    // The tile map has 3 * 2 = 6 cells but its data takes 14 bytes. As 14 is no multiple of 6, the
    // cells are not stored at a fixed width each.
    for (const char* line : {"5 layers", "\"Back\" id 1 type 1 depth 10", "background: visible 1 foreground 0 sprite 2 tiled 1,0",
                             "colour 0x80FFFFFF", "instances (2): 100001 100002", "tile 0: at 4,0 sprite 1",
                             "sprite 0: @", "\"Hi\" frame 40x-1", "tile map: tileset 0 3 x 2",
                             "tile data: 14 bytes", "\"_filter_tint\"", "\"g_Tint\" = @"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// Nodes nest: the panel holds a sprite and a text, and the layer counts only its direct children,
// three. A node type given as a number with plain words is written as it stands, and the dump
// mentions it without counting an error.
TEST_F(DataWinCommand, UiLayersFromTheManifestDumpEveryNodeType) {
    std::vector<uint8_t> f;
    std::string error;
    ASSERT_TRUE(datafile::BuildFromManifest(R"({"chunks": [
        {"chunk": "UILR", "layers": [
            {"name": "Hud", "kind": 1, "container": {"flex_direction": 2, "padding_left": {"value": 4, "unit": 1}},
             "children": [
                {"type": "panel", "name": "bar", "width": {"value": 50, "unit": 2}, "clip": 1, "children": [
                    {"type": "sprite", "name": "icon", "index": 3, "stretch_width": 1},
                    {"type": "text", "name": "label", "text": "Spores", "font": 1}]},
                {"type": "instance", "object": 2, "id": 100005, "creation_code": 4},
                {"type": 9, "words": [1, 2]}]},
            null,
            {"name": "View", "kind": 2, "children": [{"type": "sequence", "name": "seq", "index": 0}]}]},
        {"chunk": "STRG"}]})",
                                            dir_.string(), f, error))
        << error;
    std::ostringstream out;
    const datafile::DumpSummary s = datafile::DumpDataFile(f.data(), f.size(), out);
    const std::string text = out.str();
    EXPECT_EQ(s.errors, 0) << text;
    // Unit 2 prints as a percent sign, so the width reads 50%, while the height, which was not
    // given, prints as 0undef.
    for (const char* line : {"\"Hud\" kind 1 visible 1, 3 children", "\"bar\" width 50% height 0undef clip 1",
                             "\"icon\" index 3", "\"label\" font 1 text @", "\"Spores\"",
                             "instance object 2 id 100005 at (0, 0) creation code 4", "[1] empty",
                             "\"View\" kind 2", "\"seq\" index 0", "has type 9"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
}

// Time 9 comes before time 3 in the list, and neither the build nor the dump objects. A moment
// without a code has no event at all, which differs from one whose code is given as -1.
TEST_F(DataWinCommand, TimelinesFromTheManifestKeepTheirMomentsAsWritten) {
    std::vector<uint8_t> f;
    std::string error;
    ASSERT_TRUE(datafile::BuildFromManifest(R"({"chunks": [
        {"chunk": "TMLN", "timelines": [{"name": "tl_a", "moments": [{"time": 9, "code": 2}, {"time": 3}]}, null,
                                        {"moments": [{"time": 1, "code": -1}]}]},
        {"chunk": "STRG"}]})",
                                            dir_.string(), f, error))
        << error;
    std::ostringstream out;
    const datafile::DumpSummary s = datafile::DumpDataFile(f.data(), f.size(), out);
    const std::string text = out.str();
    EXPECT_EQ(s.errors, 0) << text;
    for (const char* line : {"\"tl_a\" moments 2", "time 9: code 2", "time 3: no event", "[1] empty",
                             "[2] (no name) moments 1", "time 1: code -1"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// The second entry has no bytecode of its own but names block 0, the first entry's, and starts 4
// bytes into it. Both therefore report the same offset and the full 8 bytes, and differ in their
// start.
TEST_F(DataWinCommand, CodeEntriesDumpAndTheDebugSymbolsGoBesideTheGame) {
    const std::string manifest = Write("code.json", R"({
      "bytecode_version": 17,
      "qxdebug": {"codes": [{"code": 1, "pairs": [0, 0, 4, 2], "source": "a\nb"}], "instances": ["inst_a"]},
      "chunks": [
        {"chunk": "CODE", "codes": [{"name": "outer", "bytecode": "0500 0f84 0000 0f9e", "locals": 1},
                                    {"name": "inner", "block": 0, "start": 4, "arguments": 2, "flags": 6}]},
        {"chunk": "STRG"}]})");
    const std::string output = (dir_ / "code.win").string();
    ASSERT_EQ(Run({"build", manifest, output}), 0) << err_.str();
    // The symbol file takes the output's name with its extension replaced, so code.win gives
    // code.qxdebug in the same folder.
    ASSERT_TRUE(fs::exists(dir_ / "code.qxdebug")) << out_.str();
    EXPECT_GT(fs::file_size(dir_ / "code.qxdebug"), 8u);
    ASSERT_EQ(Run({"dump", output}), 0) << out_.str() << err_.str();
    const std::string text = out_.str();
    // Both entries name the one block.
    for (const char* line : {"\"outer\": 8 bytes at 68, start 0, locals 1, arguments 0, flags 0", "+0: 840f0005 9e0f0000",
                             "\"inner\": 8 bytes at 68, start 4, locals 0, arguments 2, flags 6"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

// Faults come in two forms. Text that cannot be parsed, a key given twice and a number beyond 64
// bits are located by line and column. Faults of meaning are located by a path such as
// chunks[1].entries[0].x.
TEST_F(DataWinCommand, ManifestErrorsNameThePlace) {
    // Unknown keys are refused, so a misspelt name does not silently leave a default. Columns
    // count from 1: in the row with a stray x after the closing brace, the object fills columns 1
    // to 14 and a space column 15, so x is at 16. The largest 64-bit number still parses and fails
    // later, by path, when it does not fit its field.
    const struct {
        const char* json;
        // A fragment of the message, not all of it, so the wording around it may change freely.
        const char* expected;
    } cases[] = {
        {R"({"chunks": [{"chunk": "GEN8", "windw_width": 5}]})", "chunks[0]: unknown key \"windw_width\""},
        {R"({"chunks": [{"chunk": "STRG"}, {"chunk": "TPAG", "entries": [{"x": 70000}]}]})",
         "chunks[1].entries[0].x: value 70000 out of range"},
        {R"({"chunks": [{"chunk": "ROOM", "rooms": [{"instances": [{"id": -1}]}]}]})",
         "chunks[0].rooms[0].instances[0].id: value -1 out of range"},
        {R"({"chunks": [{"chunk": "OPTN", "bits": "0xZZ"}]})", "chunks[0].bits: \"0xZZ\" is not"},
        {R"({"chunks": [)", "not valid JSON"},
        {R"({"chunks": []} x)", "manifest: line 1, column 16: not valid JSON"},
        {"{\"chunks\": [\n  {\"chunk\": \"GEN8\"}\n  {\"chunk\": \"STRG\"}]}",
         "manifest: line 3, column 3: not valid JSON: array value separator ',' expected"},
        {R"({"chunks": [{"chunk": "STRG"},]})", "manifest: line 1, column 31: not valid JSON"},
        {R"({"chunks": [{"chunk": "OBJT", "objects": [{"name": "a", "name": "b"}]}]})",
         "manifest: line 1, column 57: key \"name\" is given twice"},
        {R"({"chunks": [{"chunk": "GEN8", "game_id": 99999999999999999999999}]})",
         "manifest: line 1, column 42: value 99999999999999999999999 out of range"},
        {R"({"chunks": [{"chunk": "GEN8", "game_id": 18446744073709551615}]})",
         "chunks[0].game_id: value 18446744073709551615 out of range"},
        {R"({"chunks": [{"chunk": "OBJT", "objects": [{"solid": 2}]}]})",
         "chunks[0].objects[0].solid: a switch is true, false, 0 or 1"},
        {R"({"chunks": [{"chunk": "OBJT", "objects": [{"solid": "true"}]}]})",
         "chunks[0].objects[0].solid: a switch is true, false, 0 or 1"},
        {R"({"chunks": [{"chunk": "gen8"}]})", "case-sensitive: GEN8, OPTN, STRG, TPAG"},
        {R"({"chunk": []})", "manifest: unknown key \"chunk\""},
        {R"({"chunks": [{"chunk": "DBGI"}]})", "chunks[0]: chunk has no structured form"},
        {R"({"chunks": [{"chunk": "CODE"}]})", "chunks[0]: no \"codes\" array"},
        {R"({"chunks": [{"chunk": "CODE", "codes": [{"name": "a", "bytecode": "00", "block": 0}]}]})",
         "not both"},
        {R"({"chunks": [{"chunk": "CODE", "codes": [{"name": "a", "block": 0}]}]})",
         "a shared block names an entry without its own bytecode"},
        {R"({"chunks": [{"chunk": "TMLN", "timelines": [{"moments": [{"step": 1}]}]}]})",
         "chunks[0].timelines[0].moments[0]: unknown key \"step\""},
        {R"({"chunks": [{"chunk": "GEN", "raw": ""}]})", "chunks[0].chunk: a chunk tag has 4 characters"},
        {R"({"chunks": [{"chunk": "ABCD", "raw": "123"}]})", "chunks[0].raw: odd number"},
        {R"({"chunks": [{"chunk": "TXTR", "textures": [{"data_file": "missing.bin"}]}]})",
         "chunks[0].textures[0].data_file: cannot read"},
        {R"({"chunks": [{"chunk": "FEAT", "features": ["a"]}]})", "no STRG chunk"},
        {R"({"chunks": [{"chunk": "ROOM", "rooms": [{"views": [{},{},{},{},{},{},{},{},{}]}]}]})",
         "chunks[0].rooms[0].views[8]: a room has 8 views"},
        {R"({"chunks": [{"chunk": "UILR", "layers": [{"children": [{"type": "button"}]}]}]})",
         "chunks[0].layers[0].children[0]: unknown UI node type \"button\""},
        {R"({"chunks": [{"chunk": "UILR", "layers": [{"children": [{"type": "sprite", "width": {}}]}]}]})",
         "chunks[0].layers[0].children[0]: unknown key \"width\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        std::vector<uint8_t> f;
        std::string error;
        // A refusal arrives as false with a message, also where the fault shows only when the file
        // is finished, such as texts without a STRG chunk.
        EXPECT_FALSE(datafile::BuildFromManifest(c.json, dir_.string(), f, error));
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
    // Through the command: exit code 1 and the message on the error stream.
    const std::string manifest = Write("bad.json", cases[0].json);
    EXPECT_EQ(Run({"build", manifest, (dir_ / "out.win").string()}), 1);
    EXPECT_NE(err_.str().find("unknown key \"windw_width\""), std::string::npos) << err_.str();
    // A failed build leaves no output file behind.
    EXPECT_FALSE(fs::exists(dir_ / "out.win"));
}

// The exit codes separate two kinds of failure: 2 when the command cannot start its work, for bad
// arguments or a file to dump that cannot be read, and 1 when it ran and found errors.
TEST_F(DataWinCommand, UsageAndUnreadableFiles) {
    // An empty list still passes the program name, so the command sees an argument count of 1.
    EXPECT_EQ(Run({}), 2);
    EXPECT_NE(err_.str().find("usage: datawin build"), std::string::npos);
    EXPECT_EQ(Run({"dump"}), 2);
    EXPECT_EQ(Run({"frobnicate", "x"}), 2);
    EXPECT_EQ(Run({"dump", (dir_ / "nothing.win").string()}), 2);
    EXPECT_NE(err_.str().find("cannot read"), std::string::npos);
    // A file the dump finds errors in gives exit code 1.
    const std::string bad = Write("bad.win", std::string("FORM\x05\0\0\0", 8));
    EXPECT_EQ(Run({"dump", bad}), 1);
    // Errors found by the dump are part of its report and go to the output stream, whereas usage
    // and read failures go to the error stream.
    EXPECT_NE(out_.str().find("error: FORM size 5"), std::string::npos) << out_.str();
}

}  // namespace

namespace {

// Reads raw bytes without skipping white space. A file that cannot be opened gives an empty
// vector, so comparing it with expected bytes fails instead of stopping the test.
std::vector<uint8_t> Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// External pages go to files beside the output under the names the runner
// reads; a name that would leave the folder stops the build.
TEST_F(DataWinCommand, ExternalPagesBecomeFilesBesideTheGame) {
    const std::string manifest = Write("m.json", R"({"chunks": [
      {"chunk": "TXTR", "textures": [{"width": 4, "height": 4, "data_hex": "01 02"},
                                     {"width": 4, "height": 4, "group_index": 1, "data_hex": "0a 0b 0c", "external": true},
                                     {"width": 4, "height": 4, "data_hex": "0d", "external": true}]},
      {"chunk": "TGIN", "groups": [{"name": "base", "kind": 0, "textures": [0]},
                                   {"name": "Level1", "directory": "tex", "extension": ".png", "kind": 1, "textures": [1]}]},
      {"chunk": "STRG"}]})");
    const std::string out = (dir_ / "out" / "data.win").string();
    // Only the output folder is made here; the tex folder below it has to come from the build.
    fs::create_directories(dir_ / "out");
    ASSERT_EQ(Run({"build", manifest, out}), 0) << err_.str();
    EXPECT_EQ(Slurp((dir_ / "out/tex/Level1_1.png").string()), (std::vector<uint8_t>{0x0a, 0x0b, 0x0c}));
    EXPECT_EQ(Slurp((dir_ / "out/texture_2.qxtex").string()), (std::vector<uint8_t>{0x0d}));
    EXPECT_FALSE(fs::exists(dir_ / "out/texture_0.qxtex")) << "pages kept inside get no file";
    // The data file itself no longer holds the external bytes.
    const std::vector<uint8_t> file = Slurp(out);
    const uint8_t external[] = {0x0a, 0x0b, 0x0c};
    // The three bytes of texture 1 are searched for in the whole file, so a copy left in any chunk
    // would be found.
    EXPECT_EQ(std::search(file.begin(), file.end(), std::begin(external), std::end(external)), file.end());

    // One directory climbs out of the output folder and the other is absolute. Both have to be
    // refused before a page is written.
    for (const char* dir : {"../up", "/abs"}) {
        // The raw string is closed and reopened around dir, which puts the directory into the
        // manifest's JSON.
        const std::string bad = Write("bad.json", std::string(R"({"chunks": [
          {"chunk": "TXTR", "textures": [{"width": 1, "height": 1, "data_hex": "01", "external": true}]},
          {"chunk": "TGIN", "groups": [{"name": "g", "directory": ")") + dir + R"(", "kind": 1, "textures": [0]}]},
          {"chunk": "STRG"}]})");
        EXPECT_NE(Run({"build", bad, (dir_ / "bad.win").string()}), 0) << dir;
        EXPECT_NE(err_.str().find("page file name"), std::string::npos) << err_.str();
    }
}

// The sounds cover the ways a sound can meet its audio: an entry in the data file, one in a
// separate group file, a group that does not exist, and an entry that is null. The third audio
// entry is left without a sound, so the opposite case is reported as well.
TEST_F(DataWinCommand, SoundsGroupsAudioAndGroupFilesRoundTrip) {
    const std::string manifest = Write("m.json", R"({"chunks": [
      {"chunk": "SOND", "sounds": [{"name": "snd_tone", "kind": 101},
                                   null,
                                   {"name": "snd_far", "group": 1, "index": 0},
                                   {"name": "snd_lost", "group": 9, "index": 0, "duration": 1.5},
                                   {"name": "snd_gap", "index": 1}]},
      {"chunk": "AGRP", "groups": [null, {"name": "music", "data_file": "grp/music.dat"}]},
      {"chunk": "AUDO", "entries": [{"tone": {"hz": 100, "seconds": 0.25, "rate": 8000}}, null,
                                    {"data_hex": "4f676753"}]},
      {"chunk": "STRG"}],
     "audio_group_files": [{"file": "grp/music.dat",
                            "entries": [{"tone": {"hz": 50, "seconds": 0.5, "rate": 16000, "channels": 2}}]}]})");
    // As with texture pages, the grp folder is left for the build to create.
    fs::create_directories(dir_ / "out");
    const std::string out = (dir_ / "out" / "data.win").string();
    ASSERT_EQ(Run({"build", manifest, out}), 0) << err_.str();

    // The group file: FORM, its size, the tag and a non-zero size.
    const std::vector<uint8_t> group = Slurp((dir_ / "out/grp/music.dat").string());
    // Two 8-byte headers, the entry count and one offset already make 24 bytes, so the reads below
    // stay within the file.
    ASSERT_GE(group.size(), 24u);
    EXPECT_EQ(std::string(group.begin() + 8, group.begin() + 12), "AUDO");
    // The chunk size is put together from its little-endian bytes. It must cover all that follows
    // the two headers, hence the total minus 16.
    EXPECT_EQ(group[12] | group[13] << 8 | group[14] << 16 | group[15] << 24, int(group.size()) - 16);

    // The dump exits with 0 although three warnings are expected below; only errors change the
    // exit code.
    ASSERT_EQ(Run({"dump", out}), 0) << out_.str();
    const std::string dump = out_.str();
    // The tone has 8000 * 0.25 = 2000 samples of 2 bytes, and a 44-byte WAV header makes 4044. Its
    // sound gives no duration, so 0.25 is taken from the audio. Line ends are part of the
    // fragments, so 0.5 cannot match a longer number such as 0.55.
    for (const char* line : {
             "\"snd_tone\" kind 101 gain 1 group 0 index 0 duration 0.25\n",
             "[1] empty: the placeholder \"unused\" (kind 104)\n",
             // The durations of sounds in other groups come from their file.
             "\"snd_far\" kind 0 gain 1 group 1 index 0 duration 0.5\n",
             "[0] empty: \"unused\" with the file \"unused.dat\"\n",
             "4044 bytes, WAV format 1, 1 channels, 8000 Hz, 16 bits\n",
             "[1] no data\n",
             "4 bytes, Ogg\n",
             "warning: sound 3 names audio group 9, which does not exist\n",
             "warning: sound 4 (group 0, index 1) has no audio data\n",
             "warning: audio entry 2 is claimed by no sound of group 0\n",
         }) {
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
    }
    // The group file has the same container form, so the dump command reads it on its own.
    ASSERT_EQ(Run({"dump", (dir_ / "out/grp/music.dat").string()}), 0) << out_.str();
    EXPECT_NE(out_.str().find("WAV format 1, 2 channels, 16000 Hz, 16 bits"), std::string::npos) << out_.str();
}

// The tone, the choice of source and the file name are each checked where they stand in the
// manifest. Group file names have to stay inside the game's folder: a name that climbs out and an
// absolute one are both refused, with different messages.
TEST_F(DataWinCommand, AudioManifestErrorsNameTheirPlace) {
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {R"({"chunks": [{"chunk": "AUDO", "entries": [{"tone": {"rate": 0}}]}]})",
         "chunks[0].entries[0].tone: the rate lies outside 1 to 192000"},
        {R"({"chunks": [{"chunk": "AUDO", "entries": [{"data_hex": "00", "tone": {}}]}]})",
         "chunks[0].entries[0]: give exactly one of data_file, data_hex and tone"},
        {R"({"chunks": [{"chunk": "SOND", "sounds": [{"name": "a", "volume": 1}]}]})",
         "chunks[0].sounds[0]: unknown key \"volume\""},
        {R"({"chunks": [], "audio_group_files": [{"file": "../up.dat", "entries": []}]})",
         "audio_group_files[0].file: the name leaves the game's folder"},
        {R"({"chunks": [], "audio_group_files": [{"file": "/abs.dat", "entries": []}]})",
         "audio_group_files[0].file: not a plain relative name"},
    };
    for (const auto& c : cases) {
        // Both are fresh for each case, so a message left by one case cannot satisfy the next.
        std::vector<uint8_t> f;
        std::string error;
        EXPECT_FALSE(datafile::BuildFromManifest(c.json, dir_.string(), f, error)) << c.json;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
