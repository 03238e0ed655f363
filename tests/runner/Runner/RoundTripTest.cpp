// A game data file written by `datawin build` from a manifest that uses every
// chunk the writer knows, read back by the loader's own start-up sequence
// (RunnerLoadGame, both passes, PrepareGame) with a small compiled game
// bound to it, then dumped by `datawin dump`. What the loader reports must be
// what the manifest says: the writer and the loader share one format, and
// this is where a disagreement between them shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Option/Options.h"
#include "runner/Room/Room.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Main.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tools/datafile/DataWinCommand.h"

using namespace wad_test;
namespace fs = std::filesystem;

namespace {

// --- the compiled game ----------------------------------------------------------

// Every compiled function notes its name when it runs.
std::vector<std::string> g_ran;

// Shared body of the four script functions. It appends the name to g_ran and hands the caller's
// result back untouched, because the compiled script signature returns a reference to the value it
// was given.
RValue& RunScript(const char* name, RValue& result) {
    g_ran.push_back(name);
    return result;
}
RValue& GlobalSetup(CInstance*, CInstance*, RValue& r, int32_t, RValue**) { return RunScript("scr_setup", r); }
RValue& ScrMove(CInstance*, CInstance*, RValue& r, int32_t, RValue**) { return RunScript("scr_move", r); }
RValue& Vec2(CInstance*, CInstance*, RValue& r, int32_t, RValue**) { return RunScript("Vec2", r); }
RValue& GlobalLate(CInstance*, CInstance*, RValue& r, int32_t, RValue**) { return RunScript("scr_late", r); }
// Event and creation-code functions have no result value, so they write to g_ran directly. The
// noted text names the owner and the event; the closing checks of the loader test compare these
// strings in order.
void BaseCreate(CInstance*, CInstance*) { g_ran.push_back("obj_base Create"); }
void BaseStep(CInstance*, CInstance*) { g_ran.push_back("obj_base Step"); }
void EnemyCreate(CInstance*, CInstance*) { g_ran.push_back("obj_enemy Create"); }
void RoomCreate(CInstance*, CInstance*) { g_ran.push_back("rm_start Create"); }
void InstanceCreate(CInstance*, CInstance*) { g_ran.push_back("rm_start instance Create"); }
void BaseCollision(CInstance*, CInstance*) { g_ran.push_back("obj_base Collision"); }

// Row numbers are the code indices the manifest uses.
enum Row : int32_t {
    // The order here is shared by kRowNames, g_rowRecords, g_rows and the "code" numbers in the
    // manifest. For example, obj_base's Create event has code 3, which is kBaseCreate. A new row
    // has to go just before kRowCount in all of them; inserting one earlier shifts the manifest's
    // numbers.
    kGlobalSetup, kScrMove, kVec2, kBaseCreate, kBaseStep, kEnemyCreate,
    kRoomCreate, kInstanceCreate, kGlobalLate, kBaseCollision, kRowCount,
};
// The names are how records and chunk entries are matched with rows: g_funcMove and the SCPT entry
// both use the exact text "vnl_Script_scr_move". Each position has to agree with the Row constant
// of the same number.
const char* const kRowNames[kRowCount] = {
    "vnl_GlobalScript_scr_setup",      "vnl_Script_scr_move",         "vnl_Script_Vec2",
    "vnl_Object_obj_base_Create_0",    "vnl_Object_obj_base_Step_0",  "vnl_Object_obj_enemy_Create_0",
    "vnl_Room_rm_start_Create",        "vnl_RoomCC_rm_start_0_Create", "vnl_GlobalScript_scr_late",
    "vnl_Object_obj_base_Collision_obj_base",
};

// One record per row, preset to 100000 + the row as the compiler does.
QXCFunctionRef g_rowRecords[kRowCount];
// Ties each name to its function and to the record that receives its index. Later checks compare
// compiledRow with the address of an element of this array, so a row is identified by its place
// here and not by a copy of its contents.
QXCScriptRow g_rows[kRowCount] = {
    {kRowNames[0], GlobalSetup, &g_rowRecords[0]},   {kRowNames[1], ScrMove, &g_rowRecords[1]},
    {kRowNames[2], Vec2, &g_rowRecords[2]},          {kRowNames[3], BaseCreate, &g_rowRecords[3]},
    {kRowNames[4], BaseStep, &g_rowRecords[4]},      {kRowNames[5], EnemyCreate, &g_rowRecords[5]},
    {kRowNames[6], RoomCreate, &g_rowRecords[6]},    {kRowNames[7], InstanceCreate, &g_rowRecords[7]},
    {kRowNames[8], GlobalLate, &g_rowRecords[8]},    {kRowNames[9], BaseCollision, &g_rowRecords[9]},
};

// "lives" is declared; "score" and "hp" are plain members.
QXCVariableRef g_varLives, g_varScore, g_varHp;
// The descriptor passes no length for this list, so the closing nullptr marks its end. The
// declared variable comes first, in line with declaredVariableCount being 1.
QXCVariableRef* g_variables[] = {&g_varLives, &g_varScore, &g_varHp, nullptr};
// The three references cover the three outcomes of linking: a registered builtin, a script from
// the SCPT chunk and a name that nothing provides.
QXCFunctionRef g_funcBuiltin, g_funcMove, g_funcMissing;
// Ends with nullptr for the same reason as g_variables.
QXCFunctionRef* g_functions[] = {&g_funcBuiltin, &g_funcMove, &g_funcMissing, nullptr};
constexpr uint32_t kSlotCount = 12;

// Loading writes slots and indices into these records, so they are put back to their starting
// values for each test. Function references start at 0 and not at -1: when g_funcMissing ends up
// as -1, that value must have been written by the link.
void ResetRecords() {
    for (int32_t i = 0; i < kRowCount; ++i) g_rowRecords[i] = {kRowNames[i], 100000 + i};
    g_varLives = {"lives", -1};
    g_varScore = {"score", -1};
    g_varHp = {"hp", -1};
    g_funcBuiltin = {"rt_builtin", 0};
    g_funcMove = {"vnl_Script_scr_move", 0};
    g_funcMissing = {"scr_missing", 0};
}

// Fills in the descriptor when the loader asks for it. It offers no embedded image, so the game
// data has to come from the file named through Win32_SetGameFilePath. The pointers refer to
// globals, which outlive any load.
void Descriptor(QXCDescriptor* d) {
    d->gameImage = nullptr;
    d->gameImageSize = 0;
    d->declaredVariableCount = 1;
    d->variableSlotCount = kSlotCount;
    d->scriptRowCount = kRowCount;
    d->variables = g_variables;
    d->functions = g_functions;
    d->scriptRows = g_rows;
    d->callStackHead = nullptr;
}

// Does nothing, since the tests look at the table row this function gets and do not call it.
void RtBuiltin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
// The lookup keeps a second registration from adding another row of the same name, as the function
// table may already hold it from an earlier load in the same process.
void RegisterBuiltins() {
    int32_t row;
    if (!Function_Find("rt_builtin", &row)) Function_Add("rt_builtin", RtBuiltin, 0, 0);
}

// The renderer's texture creation: ids that are not the record positions,
// so that the page remapping shows.
constexpr int32_t kFirstTextureId = 40;
std::vector<TexturePageDesc> g_pages;
// Keeps a copy of each description for the checks and numbers the textures in call order: the
// first page gets 40, the second 41. The id depends on the size of g_pages, so SetUp has to empty
// that list or the numbering would carry on from the previous test.
int32_t CreatePage(const TexturePageDesc& page) {
    g_pages.push_back(page);
    return kFirstTextureId + int32_t(g_pages.size()) - 1;
}

// --- the manifest ------------------------------------------------------------------

// The DAFL chunk comes first, so its body starts at image offset 16 (the
// FORM header and its own chunk header): it stands in for bytecode whose
// operands the VARI and FUNC occurrence chains patch.
//   16/20: "score", operand 8 = distance to the next place; 24/28: "score";
//   32: 0xFFF5 marks the call at 36 (rt_builtin); 44: vnl_Script_scr_move.
constexpr uint32_t kScoreOperand1 = 20, kScoreOperand2 = 28, kBuiltinCall = 36, kMoveCall = 44;

// Positions matter as much as values. A null in a list still takes up an index, so obj_enemy is
// object 2 and rm_end is room 2, and "parent", "object" and "room_order" count that way. Fields
// left out, as in the second TPAG entry, the second view, the second instance and rm_end, test the
// writer's defaults. Moving DAFL from first place, or changing its length, breaks the fixed
// offsets above.
const char kManifest[] = R"({
  "bytecode_version": 15,
  "chunks": [
    {"chunk": "DAFL", "raw": "00000000 08000000 00000000 00000000 f5ff0000 00000000 00000000 00000000"},
    {"chunk": "GEN8", "file_name": "roundtrip", "config_name": "Release", "last_instance_id": 100500,
     "last_tile_id": 10000050, "game_id": 4711, "game_name": "Round Trip", "window_width": 1024,
     "window_height": 576, "info_flags": "0x10002", "display_name": "Round Trip Deluxe",
     "builtin_bits": "0x0200000000000004", "room_order": [2, 0], "game_speed": 50},
    {"chunk": "OPTN", "bits": "0x420008210", "window_colour": "0x112233",
     "constants": [{"name": "@@SleepMargin", "value": "3"}, {"name": "@@DrawColour", "value": "0x00FF00"},
                   {"name": "@@VersionMajor", "value": "2"}, {"name": "@@VersionBuild", "value": "17"},
                   {"name": "house_rule", "value": "ignored"}]},
    {"chunk": "STRG", "strings": ["an extra text"]},
    {"chunk": "TPAG", "entries": [
      {"x": 1, "y": 2, "width": 30, "height": 40, "crop_x": 3, "crop_y": 4, "crop_width": 24, "crop_height": 36,
       "original_width": 32, "original_height": 48, "page": 1},
      {"x": 64, "y": 0, "width": 16, "height": 16, "page": 0}]},
    {"chunk": "TXTR", "textures": [
      {"flags": 1, "width": 256, "height": 128, "group_index": 3, "data_hex": "89504e47"},
      {"levels": 2, "width": 2048, "height": 1024, "group_index": 1}]},
    {"chunk": "SCPT", "scripts": [{"name": "vnl_Script_Vec2", "code": 2, "constructor": true}, null,
                                  {"name": "vnl_Script_scr_move", "code": 1}]},
    {"chunk": "GLOB", "codes": [8, 0]},
    {"chunk": "VNEN", "codes": [9, 3]},
    {"chunk": "FEAT", "features": ["physics", null, "gamepad"]},
    {"chunk": "VARI", "global_count": 2, "instance_count": 6, "local_count": 1,
     "variables": [{"name": "score", "occurrences": 2, "first_occurrence": 16}, {"name": "hp"}]},
    {"chunk": "FUNC", "functions": [{"name": "rt_builtin", "occurrences": 1, "first_occurrence": 36},
                                    {"name": "vnl_Script_scr_move", "occurrences": 1, "first_occurrence": 44}]},
    {"chunk": "OBJT", "objects": [
      {"name": "obj_base", "sprite": 5, "depth": 10, "mask": 6,
       "events": [{"type": 0, "sub": 0, "code": 3}, {"type": 3, "sub": 0, "code": 4},
                  {"type": 4, "sub": 0, "code": 9}]},
      null,
      {"name": "obj_enemy", "parent": 0, "solid": true, "persistent": true, "managed": true, "depth": -5,
       "physics": {"uses_physics": true, "sensor": true, "shape": 2, "density": 0.75, "restitution": 0.25,
                   "group": 4, "linear_damping": 0.5, "angular_damping": 0.125, "friction": 0.625,
                   "awake": false, "kinematic": true, "points": [[0, 0], [16, 0], [16, 16]]},
       "events": [{"type": 0, "sub": 0, "code": 5}]},
      {"name": "obj_boss", "parent": 2, "visible": false, "events": [{"type": 8, "sub": 0, "code": -1}]}]},
    {"chunk": "ROOM", "rooms": [
      {"name": "rm_start", "caption": "Start", "width": 1024, "height": 576, "speed": 50, "persistent": true,
       "creation_code": 6, "flags": 3,
       "views": [{"visible": true, "view_x": 8, "view_y": 16, "view_width": 512, "view_height": 288,
                  "port_x": 1, "port_y": 2, "port_width": 1024, "port_height": 576, "border_x": 64,
                  "border_y": 48, "speed_x": 4, "speed_y": 3, "object": 2},
                 {"view_width": 320}],
       "instances": [{"x": 10, "y": 20, "object": 0, "id": 100001, "creation_code": 7, "scale_x": 2,
                      "scale_y": 0.5, "image_speed": 0.25, "image_index": 3, "colour": "0x80FF0000",
                      "angle": 90},
                     {"x": -30, "y": 40, "object": 3, "id": 100002}],
       "creation_order": [100002, 100001],
       "physics": {"enabled": true, "gravity_x": 1.5, "gravity_y": 9.8, "pixels_to_metres": 0.05}},
      null,
      {"name": "rm_end", "flags": 4, "record_version": 1}]}
  ]
})";

// Same order as the chunks in kManifest. The dump test looks for each tag from the place where the
// previous one was found, so a chunk added to the manifest needs its tag at the same position
// here, and the chunk count in the summary check changes too.
const char* const kChunkTags[] = {"DAFL", "GEN8", "OPTN", "STRG", "TPAG", "TXTR", "SCPT",
                                  "GLOB", "VNEN", "FEAT", "VARI", "FUNC", "OBJT", "ROOM"};

// Little-endian reads from the image at the offsets the file format gives.
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Reinterprets the same 32 bits as signed, which the instance records need for values such as x =
// -30.
int32_t I32(const uint8_t* p) { return int32_t(U32(p)); }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Assembles the bits first and copies them into the float with memcpy. Reading through a cast
// pointer would break the aliasing rules and could be misaligned, since the records lie at
// arbitrary places in a byte buffer.
float F32(const uint8_t* p) {
    const uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Builds a fresh data file for each test by running the real command, then resets the globals
// above and installs the hooks the loader calls. The load itself is left to the test bodies,
// because the dump test needs just the file.
class RoundTripTest : public WadTest {
protected:
    void SetUp() override {
        WadTest::SetUp();
        // The process id and the test name keep test processes running side by side out of each
        // other's directories.
        dir = fs::temp_directory_path() / ("vn_roundtrip_" + std::to_string(getpid()) + "_" +
                                           testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids are reused, so a directory left by an interrupted run could have the same
        // name; its contents must not mix with the new build.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The stream is a temporary that is destroyed at the end of this statement. That flushes
        // and closes the file before the build below reads it.
        std::ofstream(dir / "game.json", std::ios::binary) << kManifest;
        game = (dir / "data.win").string();
        // A failed assertion here ends SetUp, and the test body is then skipped, so no test goes
        // on to load a file that was not built. The message shows what the command wrote to its
        // error stream.
        ASSERT_EQ(Run({"build", (dir / "game.json").string(), game}), 0) << err.str();

        ResetRecords();
        g_ran.clear();
        g_pages.clear();
        // The three hooks are in place before any load starts: one creates textures, one registers
        // rt_builtin and one supplies the compiled game's tables.
        Texture_SetPageCreator(CreatePage);
        Wad_SetBuiltinRegistrar(RegisterBuiltins);
        Wad_SetDescriptorSource(Descriptor);
        // The manifest's @@SleepMargin constant changes this global to 3 during a load; the old
        // value is kept so that TearDown can put it back for later tests in the process.
        savedSleepMargin = g_SleepMargin;
    }
    void TearDown() override {
        WadTest::TearDown();
        // The path was handed over as a pointer into the fixture's game string, so it is cleared
        // while that string still exists.
        Win32_SetGameFilePath(nullptr);
        g_SleepMargin = savedSleepMargin;
        fs::remove_all(dir);
    }
    // Calls the command as its main function would, with "datawin" in the place of the program
    // name. The argument pointers refer to strings in the initializer list, which live until the
    // call is over. Both streams are emptied first, so checks see the output of the latest run
    // alone.
    int Run(std::initializer_list<std::string> args) {
        std::vector<const char*> argv{"datawin"};
        for (const std::string& a : args) argv.push_back(a.c_str());
        out.str("");
        err.str("");
        return datafile::DataWin_Run(int(argv.size()), argv.data(), out, err);
    }

    fs::path dir;
    std::string game;
    std::ostringstream out, err;
    int32_t savedSleepMargin = 0;
};

// Follows the loader stage by stage and checks after each one, since some values can be seen at
// one stage only: the VARI counts, for instance, are replaced once the descriptor is linked.
// ASSERT guards the results that later lines dereference or index, while EXPECT lets the remaining
// comparisons go on and report more than one difference.
TEST_F(RoundTripTest, LoaderReportsWhatTheManifestSays) {
    // Declared before the load so that the loader's error output is available for the messages and
    // the check after LoadGameData.
    ConsoleCapture capture;
    Win32_SetGameFilePath(game.c_str());
    RunnerLoadGame();
    ASSERT_NE(Wad_Image(), nullptr);
    ASSERT_NE(Wad_Descriptor(), nullptr);
    // The passes patch the image in place, so this pointer is used below to read operands and
    // records as they stand after loading.
    const uint8_t* image = Wad_Image();
    ASSERT_TRUE(Wad_FirstPass(Wad_Image(), Wad_ImageSize())) << g_LastErrorMessage;

    // --- first pass: header, variable names and their occurrences ---
    EXPECT_STREQ(g_General.configName, "Release");
    EXPECT_STREQ(g_General.gameName, "Round Trip");
    EXPECT_STREQ(g_General.displayName, "Round Trip Deluxe");
    EXPECT_EQ(g_General.builtinBits, 0x0200000000000004ull);
    EXPECT_TRUE(g_General.extensionSwitch);
    EXPECT_FALSE(g_General.storeBuild);
    EXPECT_TRUE(g_General.newerCodeLayout);
    // Checked here, before LoadGameData, while the numbers are still those of the VARI chunk.
    EXPECT_EQ(Variable_GetGlobalCount(), 2);
    EXPECT_EQ(Variable_GetInstanceCount(), 6);
    EXPECT_EQ(Variable_GetLocalCount(), 1);
    // User slots are numbered from 100000 in the order of the VARI list. These exact numbers hold
    // at this stage only: when the descriptor's variables are bound, "lives" takes 100000, which
    // is why the later checks look the slots up by name.
    EXPECT_EQ(Variable_FindUserSlot("score"), 100000);
    EXPECT_EQ(Variable_FindUserSlot("hp"), 100001);
    // The chain starts at 16, whose operand at 20 held the distance 8. That leads to 24, with its
    // operand at 28. Both operands now hold the slot of "score"; the distance has been
    // overwritten, so the chain can be followed just once.
    EXPECT_EQ(U32(image + kScoreOperand1), 100000u);
    EXPECT_EQ(U32(image + kScoreOperand2), 100000u);
    EXPECT_GT(Wad_StringCount(), 0u);

    ASSERT_TRUE(LoadGameData()) << capture.Errors();
    // LoadGameData returning true is not enough here: a complaint with this text in the error
    // output fails the test even if the load went through.
    EXPECT_EQ(capture.Errors().find("what!!!!"), std::string::npos) << capture.Errors();

    // --- GEN8 ---
    EXPECT_EQ(g_General.bytecodeVersion, 15);
    EXPECT_EQ(g_General.gameId, 4711u);
    EXPECT_EQ(g_General.lastInstanceId, 100500u);
    EXPECT_EQ(g_General.lastTileId, 10000050u);
    // The running counters take over the last ids stored in the file, so that new instances and
    // tiles are numbered after those placed in the rooms.
    EXPECT_EQ(g_InstanceIdCounter, 100500);
    EXPECT_EQ(g_TileIdCounter, 10000050);
    EXPECT_EQ(g_General.windowWidth, 1024u);
    EXPECT_EQ(g_General.windowHeight, 576u);
    EXPECT_EQ(g_General.infoFlags, 0x10002u);
    ASSERT_TRUE(g_General.hasGameSpeed);
    EXPECT_EQ(g_General.gameSpeed, 50.0f);
    // Play order comes from room_order, [2, 0], and not from the position in the ROOM chunk:
    // rm_end is first, rm_start follows and is last. The empty room 1 takes no part in it.
    EXPECT_EQ(Room_First(), 2);
    EXPECT_EQ(Room_Next(2), 0);
    EXPECT_EQ(Room_Last(), 0);

    // --- OPTN ---
    EXPECT_EQ(g_OptionBits, 0x020008210ull);  // bit 34 is kept apart
    EXPECT_TRUE(Option_IsSet(kOptionPauseWhileUnfocused));
    EXPECT_TRUE(Option_IsSet(kOptionArrayCopyOnWrite));
    EXPECT_TRUE(g_OptionDeprecatedBuiltins);
    // The window colour gains an opaque top byte, 0x112233 becoming 0xFF112233, whereas the draw
    // colour below stays as the text gave it.
    EXPECT_EQ(g_OptionWindowColour, 0xFF112233u);
    // Constants whose names begin with @@ are converted from text into settings, here "3" into the
    // number 3.
    EXPECT_EQ(g_SleepMargin, 3);
    EXPECT_EQ(g_OptionDrawColour, 0x00FF00u);
    EXPECT_EQ(g_OptionGameVersion[0], 2);
    EXPECT_EQ(g_OptionGameVersion[2], 17);
    // All five constants stay in the table, including the four that were turned into settings.
    // "house_rule" matches no setting and is kept as plain text at index 4.
    ASSERT_EQ(g_OptionConstantCount, 5u);
    EXPECT_STREQ(g_OptionConstantNames[4], "house_rule");
    EXPECT_STREQ(g_OptionConstantValues[4], "ignored");

    // --- TPAG and TXTR: one texture per record, page fields remapped to ids ---
    ASSERT_EQ(g_pages.size(), 2u);
    // Texture_Ids is indexed by TXTR record and holds the ids CreatePage returned, 40 and 41.
    // Because ids and positions differ, code that mixes the two up fails here.
    ASSERT_EQ(Texture_IdCount(), 2);
    EXPECT_EQ(Texture_Ids()[0], kFirstTextureId);
    EXPECT_EQ(Texture_Ids()[1], kFirstTextureId + 1);
    const TexturePageDesc& withData = g_pages[0];
    ASSERT_NE(withData.data, nullptr);
    ASSERT_EQ(withData.dataSize, 4u);
    // The four bytes are 89 50 4e 47 from data_hex. They are compared with a length because image
    // data is not text and has no terminator.
    EXPECT_EQ(std::memcmp(withData.data, "\x89PNG", 4), 0);
    EXPECT_TRUE(withData.flag);
    EXPECT_EQ(withData.txtrIndex, 0);
    EXPECT_EQ(withData.groupIndex, 3u);
    EXPECT_EQ(withData.width, 256u);
    EXPECT_EQ(withData.height, 128u);
    const TexturePageDesc& noData = g_pages[1];
    // A record without data still reaches the texture creator, with a null pointer. Skipping it
    // would shift the ids of the records after it.
    EXPECT_EQ(noData.data, nullptr);
    EXPECT_FALSE(noData.flag);
    EXPECT_EQ(noData.txtrIndex, 1);
    EXPECT_EQ(noData.levelCount, 2u);
    EXPECT_EQ(noData.groupIndex, 1u);
    EXPECT_EQ(noData.width, 2048u);
    EXPECT_EQ(noData.height, 1024u);
    ASSERT_EQ(TexturePages_Count(), 2u);
    const uint8_t* tpag = TexturePages_Chunk();
    // The entry table starts 4 bytes into the chunk body, and its values are offsets from the
    // start of the image, not from the chunk.
    const uint8_t* e0 = image + U32(tpag + 4);
    const uint8_t* e1 = image + U32(tpag + 8);
    const uint16_t entry0[] = {1, 2, 30, 40, 3, 4, 24, 36, 32, 48};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(U16(e0 + 2 * i), entry0[i]) << "entry 0 field " << i;
    // Ten 16-bit fields fill bytes 0 to 19, so the page is at byte 20. The manifest's page 1 has
    // been overwritten in the image with texture id 41, and page 0 of the other entry with 40.
    EXPECT_EQ(int16_t(U16(e0 + 20)), kFirstTextureId + 1);
    // Crop and original size default to the size on the page.
    const uint16_t entry1[] = {64, 0, 16, 16, 0, 0, 16, 16, 16, 16};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(U16(e1 + 2 * i), entry1[i]) << "entry 1 field " << i;
    EXPECT_EQ(int16_t(U16(e1 + 20)), kFirstTextureId);

    // --- SCPT, GLOB, VNEN, FEAT ---
    ASSERT_EQ(Script_Number(), 3);
    // The loader drops the "vnl_Script_" prefix, so game code knows the script as "Vec2". The null
    // entry after it keeps index 1, which leaves scr_move at 2.
    EXPECT_STREQ(Script_GetName(0), "Vec2");
    EXPECT_FALSE(Script_Exists(1));
    EXPECT_STREQ(Script_GetName(2), "scr_move");
    ASSERT_NE(Script_Data(0), nullptr);
    // The top bit marks a constructor and the rest is the code index: code 2 is stored as
    // 0x80000002. Code that uses the value as an index has to mask that bit off first.
    EXPECT_EQ(Script_Data(0)->codeIndex, 0x80000000u | kVec2);
    ASSERT_NE(Script_Data(2), nullptr);
    EXPECT_EQ(Script_Data(2)->codeIndex, uint32_t(kScrMove));
    // The name points into the loaded image and is no copy, so the image has to stay in memory as
    // long as the scripts are used.
    EXPECT_TRUE(Wad_ContainsPointer(Script_Data(2)->name));
    ASSERT_EQ(Wad_GameEndCodeCount(), 2);
    EXPECT_EQ(Wad_GameEndCodes()[0], 9u);
    EXPECT_EQ(Wad_GameEndCodes()[1], 3u);
    ASSERT_EQ(Wad_FeatureCount(), 3);
    EXPECT_STREQ(Wad_Features()[0], "physics");
    // An empty feature slot stays in the list as a null pointer, so code that walks the list has
    // to test each item.
    EXPECT_EQ(Wad_Features()[1], nullptr);
    EXPECT_STREQ(Wad_Features()[2], "gamepad");

    // --- FUNC occurrences and the compiled game's records ---
    int32_t builtinRow = -1;
    ASSERT_TRUE(Function_Find("rt_builtin", &builtinRow));
    // The word at 32 marks the call at 36, and the patched operand therefore carries 0x05000000 on
    // top of the row number. The row is looked up because it depends on what else has been
    // registered.
    EXPECT_EQ(U32(image + kBuiltinCall), uint32_t(builtinRow) | 0x05000000u);
    // Script function indices are 100000 plus the script's index, so scr_move at index 2 gives
    // 100002. The word before this operand is zero, and the operand gets no extra bits.
    EXPECT_EQ(U32(image + kMoveCall), 100002u);
    EXPECT_EQ(g_funcBuiltin.index, builtinRow);
    EXPECT_EQ(g_funcMove.index, 100002);
    // A name that is neither a builtin nor a script is left at -1 and does not stop the load.
    EXPECT_EQ(g_funcMissing.index, -1);
    // Rows of scripts in the chunk take the script's function index; the
    // others keep their presets.
    EXPECT_EQ(g_rowRecords[kVec2].index, 100000);
    // Shows the replacement with numbers: the row of scr_move was preset to 100001, and its place
    // in the SCPT chunk makes it 100002.
    EXPECT_EQ(g_rowRecords[kScrMove].index, 100002);
    EXPECT_EQ(g_rowRecords[kGlobalSetup].index, 100000 + kGlobalSetup);
    EXPECT_EQ(g_rowRecords[kBaseCreate].index, 100000 + kBaseCreate);
    // The declared variable takes the first slot; the descriptor's counts
    // replace the chunk's.
    EXPECT_EQ(g_varLives.slot, 100000);
    EXPECT_EQ(g_varScore.slot, Variable_FindUserSlot("score"));
    EXPECT_EQ(g_varHp.slot, Variable_FindUserSlot("hp"));
    EXPECT_GE(g_varScore.slot, 100000);
    EXPECT_NE(g_varScore.slot, g_varHp.slot);
    EXPECT_NE(g_varScore.slot, g_varLives.slot);
    ASSERT_NE(g_GlobalObject, nullptr);
    // 12 comes from the descriptor's variableSlotCount; the VARI chunk's global count of 2 would
    // show here if the replacement had not happened.
    EXPECT_EQ(g_GlobalObject->capacityHint, int32_t(kSlotCount));

    // --- OBJT ---
    struct ObjectCase {
        // The expected rows also hold the defaults for fields the manifest omits: parent, sprite
        // and mask -1, depth 0, and visible on. obj_boss turns visible off, which leaves it with
        // none of the compared flags.
        int32_t index;
        const char* name;
        int32_t parent, sprite, depth, mask;
        uint32_t flags;
    } objects[] = {
        {0, "obj_base", -1, 5, 10, 6, kObjectFlagVisible},
        {2, "obj_enemy", 0, -1, -5, -1, kObjectFlagVisible | kObjectFlagSolid | kObjectFlagPersistent | kObjectFlagManaged},
        {3, "obj_boss", 2, -1, 0, -1, 0},
    };
    EXPECT_EQ(g_ObjectCount, 5);  // the internal object after the four entries
    // The loader appends its own object after the manifest's entries. Four entries, counting the
    // null one, put it at index 4.
    EXPECT_EQ(g_InternalObjectIndex, 4);
    EXPECT_FALSE(Object_Exists(1));
    for (const ObjectCase& c : objects) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Object_Exists(c.index));
        const CObject* o = Object_FindByIndex(c.index);
        EXPECT_STREQ(Object_Name(c.index), c.name);
        EXPECT_EQ(Object_FindByName(c.name), c.index);
        EXPECT_EQ(o->parentIndex, c.parent);
        // The index must have been resolved to a pointer to the same object, and an object without
        // a parent must have null.
        EXPECT_EQ(o->parent, c.parent >= 0 ? Object_FindByIndex(c.parent) : nullptr);
        EXPECT_EQ(o->spriteIndex, c.sprite);
        EXPECT_EQ(o->depth, c.depth);
        EXPECT_EQ(o->maskIndex, c.mask);
        // Masked to the four flags the manifest can set, so other bits in the word do not affect
        // the comparison.
        EXPECT_EQ(o->flags & (kObjectFlagVisible | kObjectFlagSolid | kObjectFlagPersistent | kObjectFlagManaged),
                  c.flags);
    }
    const CObject* enemy = Object_FindByIndex(2);
    EXPECT_TRUE(enemy->usesPhysics);
    EXPECT_TRUE(enemy->sensor);
    EXPECT_EQ(enemy->shapeKind, 2);
    // These values are exact binary fractions, so comparing floats for equality is reliable after
    // the trip through text and file.
    EXPECT_EQ(enemy->density, 0.75f);
    EXPECT_EQ(enemy->restitution, 0.25f);
    EXPECT_EQ(enemy->collisionGroup, 4);
    EXPECT_EQ(enemy->linearDamping, 0.5f);
    EXPECT_EQ(enemy->angularDamping, 0.125f);
    EXPECT_EQ(enemy->friction, 0.625f);
    EXPECT_FALSE(enemy->awake);
    EXPECT_TRUE(enemy->kinematic);
    ASSERT_EQ(enemy->pointCount, 3);
    // The points are stored flat as x, y pairs: three points make six floats.
    const float points[] = {0, 0, 16, 0, 16, 16};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(enemy->physicsPoints[i], points[i]) << i;
    EXPECT_TRUE(g_AnyObjectManaged);

    // Events, own and inherited: the row each one runs (-1: the event exists
    // and runs nothing) and the type whose entry defined it.
    constexpr int32_t kNoEvent = -2;
    // Object 3 tests the inheritance rules. It has no Create event of its own, so it gets the one
    // of obj_enemy, its nearest ancestor with one, and owner is 2. Its Step comes from obj_base,
    // two levels up. The collision event is written for object 0 alone, yet looking it up against
    // 2 or 3 finds it as well, because both descend from object 0.
    struct EventCase {
        int32_t object, type, sub, row, owner;
    } events[] = {
        {0, 0, 0, kBaseCreate, 0},     {0, 3, 0, kBaseStep, 0},      {0, 4, 0, kBaseCollision, 0},
        {0, 4, 2, kBaseCollision, 0},  {0, 8, 0, kNoEvent, -1},
        {2, 0, 0, kEnemyCreate, 2},    {2, 3, 0, kBaseStep, 0},      {2, 4, 0, kBaseCollision, 0},
        {3, 0, 0, kEnemyCreate, 2},    {3, 3, 0, kBaseStep, 0},      {3, 4, 3, kBaseCollision, 0},
        {3, 8, 0, -1, 3},              {3, 1, 0, kNoEvent, -1},
    };
    for (const EventCase& c : events) {
        SCOPED_TRACE(testing::Message() << "object " << c.object << " event " << c.type << "/" << c.sub);
        const CEvent* event = Object_FindByIndex(c.object)->GetEvent(c.type, c.sub);
        // No event at all is different from an event without code: the former gives a null event,
        // the latter an event whose code is null, as with obj_boss's type 8 entry and its code of
        // -1.
        if (c.row == kNoEvent) {
            EXPECT_EQ(event, nullptr);
            continue;
        }
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->owner, c.owner);
        if (c.row < 0) {
            EXPECT_EQ(event->code, nullptr);
        } else {
            ASSERT_NE(event->code, nullptr);
            EXPECT_EQ(event->code->codeIndex, c.row);
            // Comparing addresses shows that the event is bound to the compiled row itself, not
            // merely to the same number.
            EXPECT_EQ(event->code->compiledRow, &g_rows[c.row]);
        }
    }

    // --- ROOM ---
    ASSERT_EQ(Room_Number(), 3);
    // Room_Number counts slots, the empty one included, while this counts the rooms that are
    // there. A loop up to Room_Number has to test Room_Exists for each index.
    EXPECT_EQ(Room_CountExisting(), 2);
    EXPECT_FALSE(Room_Exists(1));
    EXPECT_EQ(Room_Find("rm_end"), 2);
    const CRoom* start = Room_Data(0);
    ASSERT_NE(start, nullptr);
    EXPECT_STREQ(start->name, "rm_start");
    EXPECT_STREQ(start->caption, "Start");
    EXPECT_EQ(start->width, 1024);
    EXPECT_EQ(start->height, 576);
    EXPECT_EQ(start->speed, 50);
    EXPECT_TRUE(start->persistent);
    EXPECT_TRUE(start->viewsEnabled);
    EXPECT_TRUE(start->displayFlag);
    EXPECT_TRUE(start->clearDisplay);
    // The manifest gives no record version for this room, so 4 is what the writer uses by default;
    // rm_end asks for version 1.
    EXPECT_EQ(start->recordVersion, 4);
    ASSERT_NE(start->creationCode, nullptr);
    EXPECT_EQ(start->creationCode->compiledRow, &g_rows[kRoomCreate]);
    EXPECT_TRUE(start->physicsEnabled);
    // The room keeps gravity as whole numbers and drops the fraction: 1.5 is read as 1 and 9.8 as
    // 9.
    EXPECT_EQ(start->gravityX, 1);
    EXPECT_EQ(start->gravityY, 9);
    // 0.05 has no exact binary form, but the file's value and the literal round to the same
    // nearest float, so equality holds.
    EXPECT_EQ(start->pixelsToMetres, 0.05f);

    // View 1 sets its width alone, and view 7 is not in the manifest. Both show that the remaining
    // fields are filled with defaults: 640 by 480, borders of 32, and -1 for the speeds and the
    // followed object.
    struct ViewCase {
        int32_t view;
        bool visible;
        float x, y, w, h;
        int32_t portX, portY, portW, portH, borderX, borderY, speedX, speedY, object;
    } views[] = {
        {0, true, 8, 16, 512, 288, 1, 2, 1024, 576, 64, 48, 4, 3, 2},
        {1, false, 0, 0, 320, 480, 0, 0, 640, 480, 32, 32, -1, -1, -1},
        {7, false, 0, 0, 640, 480, 0, 0, 640, 480, 32, 32, -1, -1, -1},
    };
    for (const ViewCase& c : views) {
        SCOPED_TRACE(testing::Message() << "view " << c.view);
        // The leading :: names the global type, so a RoomView brought in by a using-directive
        // cannot make the name ambiguous.
        const ::RoomView& v = start->views[c.view];
        EXPECT_EQ(bool(v.visible), c.visible);
        EXPECT_EQ(v.viewX, c.x);
        EXPECT_EQ(v.viewY, c.y);
        EXPECT_EQ(v.viewWidth, c.w);
        EXPECT_EQ(v.viewHeight, c.h);
        EXPECT_EQ(v.portX, c.portX);
        EXPECT_EQ(v.portY, c.portY);
        EXPECT_EQ(v.portWidth, c.portW);
        EXPECT_EQ(v.portHeight, c.portH);
        EXPECT_EQ(v.borderX, c.borderX);
        EXPECT_EQ(v.borderY, c.borderY);
        EXPECT_EQ(v.speedX, c.speedX);
        EXPECT_EQ(v.speedY, c.speedY);
        EXPECT_EQ(v.objectFollowed, c.object);
    }

    ASSERT_EQ(start->creationOrder.count, 2);
    // The creation order is the reverse of the record order on purpose of the data: it has to be
    // taken from creation_order and not rebuilt from the instance list.
    EXPECT_EQ(start->creationOrder.items[0], 100002u);
    EXPECT_EQ(start->creationOrder.items[1], 100001u);
    ASSERT_NE(start->instanceTable, nullptr);
    ASSERT_EQ(start->instanceTable->count, 2u);
    // The instance records are used in place; their code indices now name
    // code-table entries.
    struct InstanceCase {
        // The second case holds the defaults of an instance that gives only position, object and
        // id: scale and image speed 1, image index 0, an opaque white colour, angle 0 and no
        // creation code.
        int32_t x, y, object;
        uint32_t id;
        int32_t creationRow;  // -1 none
        float scaleX, scaleY, imageSpeed;
        int32_t imageIndex;
        uint32_t colour;
        float angle;
    } instances[] = {
        {10, 20, 0, 100001, kInstanceCreate, 2, 0.5f, 0.25f, 3, 0x80FF0000u, 90},
        {-30, 40, 3, 100002, -1, 1, 1, 1, 0, 0xFFFFFFFFu, 0},
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(testing::Message() << "instance " << i);
        const InstanceCase& c = instances[i];
        // Each record is twelve 4-byte fields, read here at byte offsets 0 to 44. Entries() gives
        // a pointer to each one, so the records need not lie next to each other.
        const uint8_t* rec = start->instanceTable->Entries()[i];
        EXPECT_TRUE(Wad_ContainsPointer(rec));
        EXPECT_EQ(I32(rec + 0), c.x);
        EXPECT_EQ(I32(rec + 4), c.y);
        EXPECT_EQ(I32(rec + 8), c.object);
        EXPECT_EQ(U32(rec + 12), c.id);
        // The stored number has been rewritten during the load, so it is not compared with row 7
        // directly. Looking it up and comparing the compiled row checks the meaning of the number
        // whatever its value.
        const CCode* creation = Code_Get(I32(rec + 16));
        if (c.creationRow < 0) {
            EXPECT_EQ(creation, nullptr);
        } else {
            ASSERT_NE(creation, nullptr);
            EXPECT_EQ(creation->compiledRow, &g_rows[c.creationRow]);
        }
        EXPECT_EQ(F32(rec + 20), c.scaleX);
        EXPECT_EQ(F32(rec + 24), c.scaleY);
        EXPECT_EQ(F32(rec + 28), c.imageSpeed);
        EXPECT_EQ(I32(rec + 32), c.imageIndex);
        EXPECT_EQ(U32(rec + 36), c.colour);
        EXPECT_EQ(F32(rec + 40), c.angle);
        // The last field is a second code reference. The manifest sets it for neither instance, so
        // the lookup gives null for both.
        EXPECT_EQ(Code_Get(I32(rec + 44)), nullptr);
    }

    const CRoom* end = Room_Data(2);
    ASSERT_NE(end, nullptr);
    // An omitted caption is a null pointer and not an empty string, so code that shows it has to
    // test for that.
    EXPECT_EQ(end->caption, nullptr);
    EXPECT_EQ(end->recordVersion, 1);
    EXPECT_EQ(end->width, 640);
    EXPECT_EQ(end->speed, 30);
    EXPECT_FALSE(end->clearDisplay);
    EXPECT_FALSE(end->viewsEnabled);
    EXPECT_EQ(end->creationCode, nullptr);
    // A room without instances has no table at all, so its count must not be read without a null
    // test first.
    EXPECT_EQ(end->instanceTable, nullptr);
    EXPECT_EQ(end->creationOrder.count, 0);

    // --- PrepareGame: scripts link to their rows, global code runs in GLOB order ---
    ASSERT_TRUE(PrepareGame()) << g_LastErrorMessage;
    // The link goes by name and not by position: script 0 belongs to row 2 and script 2 to row 1.
    EXPECT_EQ(Script_Data(0)->compiledRow, &g_rows[kVec2]);
    EXPECT_EQ(Script_Data(2)->compiledRow, &g_rows[kScrMove]);
    EXPECT_EQ(Script_GlobalCodeCount(), 2);
    // GLOB lists codes 8 and 0, so scr_late runs before scr_setup although its row comes later.
    // Comparing the whole list also shows that no event or room code ran during loading and
    // preparation.
    EXPECT_EQ(g_ran, (std::vector<std::string>{"scr_late", "scr_setup"}));

    // The loaded code runs what the manifest tied to it.
    g_ran.clear();
    RValue result;
    // The calls below receive this value as their result, so it has to be in a defined state
    // before the first one.
    RValue_InitUnset(&result);
    EXPECT_TRUE(Script_Call(100002, nullptr, nullptr, 0, &result, nullptr));
    // The null arguments work here because the bound functions ignore the instances they are
    // given. Object 3 is used so that inherited code is what runs: its Create notes obj_enemy and
    // its Step notes obj_base.
    Code_Execute(nullptr, nullptr, Object_FindByIndex(3)->GetEvent(0, 0)->code, &result, false);
    Code_Execute(nullptr, nullptr, Object_FindByIndex(3)->GetEvent(3, 0)->code, &result, false);
    Code_Execute(nullptr, nullptr, start->creationCode, &result, false);
    // Releases whatever the calls may have left in the result, once the last of them is done with
    // it.
    RValue_FreeIfCounted(&result);
    EXPECT_EQ(g_ran, (std::vector<std::string>{"scr_move", "obj_enemy Create", "obj_base Step", "rm_start Create"}));
}

// Checks the same built file through the command's own reader. Nothing is loaded by the runner
// here, so a failure in this test points at the file or the dump and not at the loader.
TEST_F(RoundTripTest, DumpListsEveryChunkWithoutErrors) {
    ASSERT_EQ(Run({"dump", game}), 0) << out.str();
    const std::string dump = out.str();
    size_t at = 0;
    for (const char* tag : kChunkTags) {
        // Searching from the previous hit makes this a check of order as well as presence: a tag
        // that appears earlier than its predecessor is not found.
        const size_t found = dump.find(std::string("chunk ") + tag + " at", at);
        ASSERT_NE(found, std::string::npos) << tag << " in file order\n" << dump;
        at = found;
    }
    // The dump shows the file's view of the data, so the script keeps its full "vnl_Script_Vec2"
    // name, and its code is split into the number 2 and the constructor mark. The "house_rule"
    // text stops at the @, which leaves what follows it out of the check.
    for (const char* expected : {"\"Round Trip\"", "room order (2): 2 0", "game speed 50", "\"house_rule\" = @",
                                 "\"vnl_Script_Vec2\" code 2 (constructor)", "\"obj_boss\"", "\"rm_start\"",
                                 "creation order (2): 100002 100001"}) {
        EXPECT_NE(dump.find(expected), std::string::npos) << expected << "\n" << dump;
    }
    // 14 is the number of tags in kChunkTags. Asking for 0 warnings as well catches oddities that
    // would still let the command return 0.
    EXPECT_NE(dump.find("summary: 14 chunks, 0 errors, 0 warnings"), std::string::npos) << dump;
}

}  // namespace
