// The mycelium controller's baked strand tiles and its strand drawing, run on
// the controller with hand-made growths: buffers and tiles read back, draw
// calls recorded at the builtin boundary (and the chunk buffers the drawing
// asks for through a spy bound as myc_cells_buffer), pixels read back from an
// offscreen surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_strand_state.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Object/Instance.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
using game_test::Text;
namespace strands = obj_mycelium_controller::strands;
namespace strand_state = obj_mycelium_controller::strand_state;

// Used both to place the controller in the harness and to find it again, so the two stay in step.
constexpr int kObjMyceliumController = 4;
// In hex 0xE2F3EE, with red in the low byte: red 238, green 243, blue 226. The vertex bytes and
// the pixels checked below are this same colour.
constexpr double kCore = 14873582;

// The controller's myc_cells_buffer, seen: each call noted as
// "myc_cells_buffer <from> <to>" in the list the test points it at, then
// passed to the real method.
std::vector<std::string>* g_cellsBufferCalls = nullptr;
// Stands in for the bound method without changing what it does: it notes the call and returns the
// real method's result. With no list set it only forwards.
RValue& SpyCellsBuffer(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    if (g_cellsBufferCalls != nullptr) {
        std::string line = "myc_cells_buffer";
        // Starts at 1 because the note leaves out the first argument. The others are cut to
        // integers, so a range reads "0 96" and not "0.000000 96.000000".
        for (int32_t i = 1; i < argc; ++i) line += " " + std::to_string(int64_t(RValue_AsReal(args[i])));
        g_cellsBufferCalls->push_back(line);
    }
    return obj_mycelium_controller::vnl_Script_myc_cells_buffer(self, other, result, argc, args);
}

// A cell, a branch and a growth as the growth code makes them.
struct CellSpec {
    double x, y, w;
};

class StrandsTest : public game_test::GameTest {
protected:
    // The spy is bound last because it replaces a variable of the live controller, which exists
    // only once the game has loaded. A failed assertion returns early and leaves ctrl_ null, which
    // TearDown allows for.
    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kObjMyceliumController, 0, 480}},
                                              game_test::HarnessOptions{true});
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        ctrl_ = Controller();
        ASSERT_NE(ctrl_, nullptr);
        g_cellsBufferCalls = &seen_;
        SetVar("myc_cells_buffer", vnl::Method(ctrl_, SpyCellsBuffer));
    }
    // The order matters: the spy lets go of seen_ before the fixture dies, and the tiles are
    // cleared while the controller still exists, so before the game is reset.
    void TearDown() override {
        g_cellsBufferCalls = nullptr;
        if (ctrl_ != nullptr) Method(strands::vnl_Script_myc_tiles_clear);
        game_.reset();
        GameTest::TearDown();
    }

    CInstance* Controller() { return player_input::Find(kObjMyceliumController); }
    // Runs a script with the controller as both self and other, as if it had called the script
    // itself.
    template <class... A>
    vnl::Local Method(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(ctrl_, ctrl_, fn, std::forward<A>(a)...);
    }
    // Looks the builtin up by name on each call; a name the runner doesn't know fails the test and
    // is printed.
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        EXPECT_TRUE(Function_Find(name, &ref.index)) << name;
        return vnl::CallBuiltin(ctrl_, ctrl_, ref, std::forward<A>(a)...);
    }
    void Set(const RValue& s, const char* key, const vnl::Arg& v) { Builtin("variable_struct_set", s, Text(key), *v.Get()); }
    vnl::Local Get(const RValue& s, const char* key) { return Builtin("variable_struct_get", s, Text(key)); }
    double Num(const RValue& s, const char* key) { return vnl::Real(Get(s, key)); }
    vnl::Local Var(const char* name) { return Builtin("variable_instance_get", Id(), Text(name)); }
    void SetVar(const char* name, const vnl::Arg& v) { Builtin("variable_instance_set", Id(), Text(name), *v.Get()); }
    vnl::Local Id() { return double(ctrl_->id); }
    double Length(const RValue& a) { return vnl::Real(Builtin("array_length", a)); }

    vnl::Local Cells(const std::vector<CellSpec>& cells) {
        vnl::Local a = Builtin("array_create", 0);
        for (const CellSpec& c : cells) {
            vnl::Local cell = Builtin("@@NewVNLObject@@");
            Set(cell, "x", c.x);
            Set(cell, "y", c.y);
            Set(cell, "w", c.w);
            Builtin("array_push", a, cell);
        }
        return a;
    }
    // n cells of width 2 in a row from (x, y).
    vnl::Local Row(int n, double x = 0, double y = 0) {
        std::vector<CellSpec> c;
        for (int i = 0; i < n; ++i) c.push_back({x + i, y, 2});
        return Cells(c);
    }
    // The start is an age of the growth, not of the branch: the branch's progress is counted from
    // there. The box is the branch's own and may differ from the growth's, which several tests use
    // to see which of the two is tested.
    vnl::Local Branch(const vnl::Local& cells, double start, double bx1, double by1, double bx2, double by2) {
        vnl::Local b = Builtin("@@NewVNLObject@@");
        Set(b, "cells", cells);
        Set(b, "start", start);
        Set(b, "bx1", bx1), Set(b, "by1", by1), Set(b, "bx2", bx2), Set(b, "by2", by2);
        return b;
    }
    // A growth with the given branches and box; unfinished, age 0.
    vnl::Local Growth(std::vector<vnl::Local> branches, double bx1, double by1, double bx2, double by2) {
        // The growth is entered in myc_growths only. A test that wants it drawn or baked by the
        // controller must also call Queue or Activate.
        vnl::Local g = Builtin("@@NewVNLObject@@");
        vnl::Local list = Builtin("array_create", 0);
        for (const vnl::Local& b : branches) Builtin("array_push", list, b);
        Set(g, "branches", list);
        // The field doubles as the growth's state in these tests: -1 not baked, 0 or more its own
        // buffer, -2 baked but empty, -3 merged into its tile.
        Set(g, "vbuf", -1);
        Set(g, "finished", vnl::Bool(false));
        Set(g, "age", 0);
        Set(g, "duration", 100);
        Set(g, "bx1", bx1), Set(g, "by1", by1), Set(g, "bx2", bx2), Set(g, "by2", by2);
        Builtin("array_push", Var("myc_growths"), g);
        return g;
    }
    // A growth of one branch of n cells in the box (0, 0)-(100, 100), or centred at (cx, cy).
    vnl::Local Simple(int n, double cx = 50, double cy = 50) {
        return Growth({Branch(Row(n), 0, cx - 50, cy - 50, cx + 50, cy + 50)}, cx - 50, cy - 50, cx + 50, cy + 50);
    }
    void Queue(const vnl::Local& g) { Builtin("array_push", Var("myc_unbaked"), g); }
    void Activate(const vnl::Local& g) { Builtin("array_push", Var("myc_active"), g); }
    void Bake(const vnl::Local& g) { Method(strands::vnl_Script_myc_growth_bake, g); }
    vnl::Local Tile(const char* key) { return Get(Var("myc_tiles"), key); }

    // The bytes of a byte buffer.
    std::vector<uint8_t> Bytes(const vnl::Arg& buf) {
        // Type 1 is the unsigned byte, so each peek gives one value from 0 to 255.
        std::vector<uint8_t> out;
        const double n = vnl::Real(Builtin("buffer_get_size", *buf.Get()));
        for (double i = 0; i < n; ++i) out.push_back(uint8_t(vnl::Real(Builtin("buffer_peek", *buf.Get(), i, 1))));
        return out;
    }
    // Copies the four bytes instead of casting the pointer, as a vertex's floats need not be
    // aligned within the vector.
    static float FloatAt(const std::vector<uint8_t>& b, size_t at) {
        float f = 0;
        std::memcpy(&f, &b.at(at), 4);
        return f;
    }

    // Made with the fixture, before SetUp runs, so it already catches what Load prints and can
    // show it when loading fails.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<GameHarness> game_;
    // Belongs to the game, so it is valid only until game_ is reset.
    CInstance* ctrl_ = nullptr;
    // Filled by the spy and, in the drawing tests, by the recorder too. Sharing one list is what
    // makes the order between buffer requests and draw calls visible.
    std::vector<std::string> seen_;
};

// --- baking and tiles ---------------------------------------------------------------

TEST_F(StrandsTest, CreateMakesTheTileStoreAndBindsTheMethods) {
    EXPECT_EQ(vnl::Real(Var("myc_core_color")), kCore);
    EXPECT_EQ(Length(Var("myc_tile_list")), 0);
    EXPECT_EQ(vnl::Real(Var("myc_frame")), 0);
    ASSERT_NE(Global("myc_vformat"), nullptr);
    // The bound method is the one called through the instance.
    vnl::Local g = Simple(3);
    vnl::CallMethod(ctrl_, ctrl_, Var("myc_growth_bake"), g);
    EXPECT_GE(Num(g, "vbuf"), 0);
}

TEST_F(StrandsTest, AGrowthGoesToTheTileOfItsBoxCentre) {
    struct Case {
        double cx;
        const char* key;
    };
    for (const Case& c : {Case{1023.5, "0,0"}, Case{1024, "1,0"}, Case{-0.5, "-1,0"}}) {
        // The branch's box stays at (0, 0)-(1, 1) in all cases, so a tile chosen or sized from it
        // would fail here.
        vnl::Local g = Growth({Branch(Row(1), 0, 0, 0, 1, 1)}, c.cx - 3000, 10, c.cx + 3000, 20);
        Bake(g);
        vnl::Local t = Tile(c.key);
        ASSERT_EQ(RValue_Kind(&t), VALUE_OBJECT) << c.key;
        // The tile's box holds the whole growth, far beyond the tile's square.
        EXPECT_EQ(Num(t, "bx1"), c.cx - 3000);
        EXPECT_EQ(Num(t, "bx2"), c.cx + 3000);
        EXPECT_EQ(Length(Get(t, "pending")), 1);
    }
    EXPECT_EQ(Length(Var("myc_tile_list")), 3);
}

// Each cell takes 72 bytes: six vertices of 12 bytes, made of x and y as floats and four colour
// bytes. Widths 5 and 4 both halve to 2 when rounded down, so both squares begin at 8, and the odd
// one reaches one pixel further right and down.
TEST_F(StrandsTest, ACellIsTwoTrianglesOfItsSquareInTheCoreColour) {
    vnl::Local g = Growth({Branch(Cells({{10, 20, 5}, {10, 20, 4}}), 0, 0, 0, 1, 1)}, 0, 0, 30, 30);
    Bake(g);
    const std::vector<uint8_t> b = Bytes(Get(g, "raw"));
    ASSERT_EQ(b.size(), 2u * 72u);
    // w 5: h 2, x 8..13, y 18..23; w 4: x 8..12.
    const float want[2][6][2] = {{{8, 18}, {13, 18}, {8, 23}, {13, 18}, {13, 23}, {8, 23}},
                                 {{8, 18}, {12, 18}, {8, 22}, {12, 18}, {12, 22}, {8, 22}}};
    for (int c = 0; c < 2; ++c)
        for (int v = 0; v < 6; ++v) {
            // For example, vertex 2 of the second cell starts at 72 + 24 = 96.
            const size_t at = size_t(c * 72 + v * 12);
            EXPECT_EQ(FloatAt(b, at), want[c][v][0]) << c << " " << v;
            EXPECT_EQ(FloatAt(b, at + 4), want[c][v][1]) << c << " " << v;
            EXPECT_EQ((std::vector<uint8_t>(b.begin() + long(at) + 8, b.begin() + long(at) + 12)),
                      (std::vector<uint8_t>{238, 243, 226, 255}));
        }
}

TEST_F(StrandsTest, AnEmptyGrowthEndsAtMinusTwoWithoutTileAndIsNotRebaked) {
    vnl::Local g = Growth({Branch(Row(0), 0, 0, 0, 1, 1)}, 0, 0, 10, 10);
    Bake(g);
    // The value differs from the -1 of an unbaked growth, which lets the second bake below tell
    // that there is nothing left to do.
    EXPECT_EQ(Num(g, "vbuf"), -2);
    vnl::Local raw = Get(g, "raw");
    EXPECT_EQ(RValue_Kind(&raw), VALUE_UNDEFINED);
    EXPECT_EQ(Length(Var("myc_tile_list")), 0);
    Bake(g);
    EXPECT_EQ(Num(g, "vbuf"), -2);
    EXPECT_EQ(Length(Var("myc_tile_list")), 0);
    // A growth already baked is left as it is.
    vnl::Local h = Simple(2);
    Bake(h);
    // Baking twice must neither make a second buffer nor file the growth twice, or the tile would
    // later merge its vertices two times. The buffer number and the pending count check one each.
    const double vb = Num(h, "vbuf");
    Bake(h);
    EXPECT_EQ(Num(h, "vbuf"), vb);
    EXPECT_EQ(Length(Get(Tile("0,0"), "pending")), 1);
}

// The wait runs from the first growth filed, here at frame 100, and the later ones at 110 and 125
// don't extend it. All three merge together at 130, though the last has waited only five frames.
TEST_F(StrandsTest, ATileMergesThirtyStepsAfterItsFirstPendingGrowth) {
    std::vector<vnl::Local> gs;
    for (double frame : {100, 110, 125}) {
        SetVar("myc_frame", frame);
        gs.push_back(Simple(2));
        Bake(gs.back());
    }
    SetVar("myc_frame", 128);
    // The step raises myc_frame before it looks at the tiles, so 128 is tested as 129, which is 29
    // frames after the first growth and one too few.
    Method(strands::vnl_Script_myc_tiles_step);  // frame 129
    for (const vnl::Local& g : gs) EXPECT_GE(Num(g, "vbuf"), 0);
    Method(strands::vnl_Script_myc_tiles_step);  // frame 130
    for (const vnl::Local& g : gs) EXPECT_EQ(Num(g, "vbuf"), -3);
    EXPECT_EQ(Length(Get(Tile("0,0"), "pending")), 0);
    // A growth filed at frame 131 waits until 161.
    SetVar("myc_frame", 131);
    vnl::Local late = Simple(2);
    Bake(late);
    // Stays -1 if no merge comes within 40 steps, so the test fails on the comparison instead of
    // looping forever. The wait starts afresh with this growth, since the earlier merge emptied
    // the pending list: 131 + 30 = 161.
    double mergedAt = -1;
    for (int i = 0; i < 40 && mergedAt < 0; ++i) {
        Method(strands::vnl_Script_myc_tiles_step);
        if (Num(late, "vbuf") == -3) mergedAt = vnl::Real(Var("myc_frame"));
    }
    EXPECT_EQ(mergedAt, 161);
}

// The tile "1,0" is made before "0,0" on purpose: an order by key or position would merge them the
// other way round.
TEST_F(StrandsTest, OneTileMergesPerStepTheFirstCreatedFirst) {
    vnl::Local b = Simple(2, 2000, 50);  // tile "1,0", created first
    Bake(b);
    vnl::Local a = Simple(2, 50, 50);  // tile "0,0"
    Bake(a);
    // Both growths were filed at frame 0 and are due from 30 on, so at 41 only the limit of one
    // merge per step holds the second back.
    SetVar("myc_frame", 40);
    Method(strands::vnl_Script_myc_tiles_step);
    EXPECT_EQ(Num(b, "vbuf"), -3);
    EXPECT_GE(Num(a, "vbuf"), 0);
    Method(strands::vnl_Script_myc_tiles_step);
    EXPECT_EQ(Num(a, "vbuf"), -3);
}

TEST_F(StrandsTest, MergesConcatenateTheGrowthsVerticesInOrder) {
    vnl::Local first = Simple(10);
    vnl::Local second = Simple(4);
    Bake(first);
    // Read before the step, because the merge sets the growth's raw to -1 and its bytes can't be
    // reached through it afterwards.
    const std::vector<uint8_t> firstBytes = Bytes(Get(first, "raw"));
    SetVar("myc_frame", 30);
    Method(strands::vnl_Script_myc_tiles_step);  // merges the first alone
    EXPECT_EQ(Num(Tile("0,0"), "size"), 720);
    EXPECT_EQ(Num(first, "raw"), -1);
    Bake(second);
    const std::vector<uint8_t> secondBytes = Bytes(Get(second, "raw"));
    // The second growth was filed at frame 31, so it is due by now.
    SetVar("myc_frame", 100);
    Method(strands::vnl_Script_myc_tiles_step);  // the second, grown onto the first
    vnl::Local t = Tile("0,0");
    // Ten cells and four cells of 72 bytes: 720 + 288 = 1008, which at 12 bytes a vertex is the 84
    // vertices checked next.
    EXPECT_EQ(Num(t, "size"), 1008);
    EXPECT_EQ(vnl::Real(Builtin("vertex_get_number", Get(t, "vbuf"))), 84);
    std::vector<uint8_t> want = firstBytes;
    want.insert(want.end(), secondBytes.begin(), secondBytes.end());
    EXPECT_EQ(Bytes(Get(t, "raw")), want);
    EXPECT_EQ(Num(second, "vbuf"), -3);
}

// Covers the three states a growth can be in when the tiles go: merged, baked but pending, and
// still queued.
TEST_F(StrandsTest, ClearingPutsPendingGrowthsBackAndLeavesMergedOnes) {
    vnl::Local merged = Simple(2);
    Bake(merged);
    SetVar("myc_frame", 30);
    Method(strands::vnl_Script_myc_tiles_step);
    vnl::Local pending = Simple(2);
    Bake(pending);
    // Queued only after the step, since tiles_step would otherwise bake it.
    vnl::Local queued = Simple(2);
    Queue(queued);
    Method(strands::vnl_Script_myc_tiles_clear);
    EXPECT_EQ(Num(merged, "vbuf"), -3);
    // With both fields at -1 the growth counts as unbaked again, which is what lets the Bake at
    // the end of the test work on it.
    EXPECT_EQ(Num(pending, "vbuf"), -1);
    EXPECT_EQ(Num(pending, "raw"), -1);
    EXPECT_EQ(Length(Var("myc_tile_list")), 0);
    vnl::Local none = Tile("0,0");
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
    EXPECT_EQ(Length(Var("myc_unbaked")), 1);
    // The growth put back bakes again, into a new tile.
    Bake(pending);
    EXPECT_GE(Num(pending, "vbuf"), 0);
}

// The queue is sorted with the farthest first because bakes are taken from its end, so the pending
// list comes out in the opposite order: 10, 50, 500. Only one growth was active and none was
// queued by hand, yet all three arrive, each once.
TEST_F(StrandsTest, TheQueueBakesTheNearestGrowthFirst) {
    vnl::Local far = Simple(2, 500, 0), near = Simple(2, 10, 0), middle = Simple(2, 0, 50);
    Activate(near);
    Method(strands::vnl_Script_myc_bake_queue_all, 0, 0);
    EXPECT_EQ(Length(Var("myc_active")), 0);
    vnl::Local q = Var("myc_unbaked");
    ASSERT_EQ(Length(q), 3);
    EXPECT_EQ(Num(vnl::Item(q, 0), "bake_d"), 500);
    EXPECT_EQ(Num(vnl::Item(q, 2), "bake_d"), 10);
    Method(strands::vnl_Script_myc_tiles_step);
    vnl::Local pend = Get(Tile("0,0"), "pending");
    ASSERT_EQ(Length(pend), 3);
    EXPECT_EQ(Num(vnl::Item(pend, 0), "bake_d"), 10);
    EXPECT_EQ(Num(vnl::Item(pend, 1), "bake_d"), 50);
    EXPECT_EQ(Num(vnl::Item(pend, 2), "bake_d"), 500);
}

// get_timer scripted: each read returns the next value of the script.
std::vector<double> g_clock;
size_t g_clockReads = 0;
// Past the end of the script it returns a time far beyond any deadline, so a step that reads too
// often stops baking and then fails the count of reads.
void ScriptedTimer(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    result.kind = VALUE_NUMBER;
    result.val = g_clockReads < g_clock.size() ? g_clock[g_clockReads] : 1e12;
    ++g_clockReads;
}

// The first read sets the deadline 1500 microseconds ahead. With the clock 0, 0, 1499, 1500 the
// bakes before 0 and 1499 go ahead and the read of exactly 1500 stops, so two are baked. A bake
// that has begun isn't cut short, however late it gets.
TEST_F(StrandsTest, TheBakeBudgetIsReadBeforeEachBakeOnly) {
    int32_t index = -1;
    ASSERT_TRUE(Function_Find("get_timer", &index));
    const char* name = nullptr;
    BuiltinScriptFn original = nullptr;
    int32_t count = 0;
    // Fetches the real get_timer so that it can be put back after each step.
    Function_GetInfo(index, &name, &original, &count);
    struct Case {
        std::vector<double> clock;  // the deadline's read, then one before each bake
        int baked;
    };
    const Case cases[] = {{{0, 0, 1499, 1500}, 2}, {{0, 0, 99999}, 1}, {{0, 1500}, 0}};
    for (const Case& c : cases) {
        vnl::Local queue = Builtin("array_create", 0);
        SetVar("myc_unbaked", queue);
        std::vector<vnl::Local> gs;
        for (int i = 0; i < 3; ++i) {
            gs.push_back(Simple(200));
            Queue(gs.back());
        }
        g_clock = c.clock;
        g_clockReads = 0;
        // Replaced around the step alone, so that no other code in the test uses up scripted
        // values.
        Function_Replace("get_timer", ScriptedTimer);
        Method(strands::vnl_Script_myc_tiles_step);
        Function_Replace("get_timer", original);
        // An exact count shows that the clock isn't read during a bake, and not again after the
        // read that stopped the loop.
        EXPECT_EQ(g_clockReads, c.clock.size());
        EXPECT_EQ(Length(Var("myc_unbaked")), 3 - c.baked);
        // Taken from the end; each bake that began is whole.
        for (int i = 0; i < 3; ++i) {
            // With two baked, the growths at 1 and 2 have buffers and the one at 0 is still
            // waiting.
            const bool baked = i >= 3 - c.baked;
            EXPECT_EQ(Num(gs[size_t(i)], "vbuf") >= 0, baked) << i;
            if (baked) {
                EXPECT_EQ(vnl::Real(Builtin("buffer_get_size", Get(gs[size_t(i)], "raw"))), 200 * 72);
            }
        }
        // Empties the tiles so that one case's pending growths don't carry over into the next.
        Method(strands::vnl_Script_myc_tiles_clear);
    }
}

// --- strand drawing -------------------------------------------------------------------

class StrandDrawTest : public StrandsTest {
protected:
    // myc_draw_strands with the draw calls and the stand-ins' calls in one
    // list; runs of draw_vertex_color become "v<count>", a submission of a
    // chunk buffer "chunk", of any other buffer "buffer".
    std::vector<std::string> Draw(std::vector<double> bounds = {}, double colour = kCore) {
        // Both lists start empty on each call, so a test can draw several times and compare each
        // drawing by itself.
        seen_.clear();
        vertices_.clear();
        game_test::BuiltinRecorder rec({"draw_primitive_begin", "draw_primitive_end", "draw_vertex_color", "vertex_submit"});
        rec.onCall = [this](const game_test::BuiltinCall& c) {
            if (c.name == "draw_vertex_color") {
                vertices_.push_back({c.numbers.at(0), c.numbers.at(1), c.numbers.at(2)});
                // Of the entries written here only the vertex runs begin with "v". Any other call
                // in between, a buffer request included, ends the run, and the next vertex starts
                // a new count.
                if (!seen_.empty() && seen_.back()[0] == 'v') {
                    seen_.back() = "v" + std::to_string(std::stoi(seen_.back().substr(1)) + 1);
                    return;
                }
                seen_.push_back("v1");
                return;
            }
            if (c.name == "vertex_submit") {
                // Notes the primitive kind and the texture but not the buffer, so chunk, growth
                // and tile submissions all read "submit 4 -1". Tests tell them apart by their
                // number and place in the list.
                seen_.push_back("submit " + c.args.at(1) + " " + c.args.at(2));
                return;
            }
            seen_.push_back(c.name == "draw_primitive_begin" ? "begin " + c.args.at(0) : "end");
        };
        // Every submission shows: none is kept on the strand layer.
        strands::SetStrandLayerKeptForTests(false);
        // Without bounds the script gets the colour alone, which is how it is asked to draw
        // everything. Otherwise all four bounds are needed.
        switch (bounds.size()) {
            case 0: Method(strands::vnl_Script_myc_draw_strands, colour); break;
            default:
                Method(strands::vnl_Script_myc_draw_strands, colour, bounds.at(0), bounds.at(1), bounds.at(2), bounds.at(3));
        }
        strands::SetStrandLayerKeptForTests(true);
        return seen_;
    }
    // A growing growth of one branch of n cells at progress (age - start) / duration.
    vnl::Local Growing(int n, double age, double start = 0, double duration = 100) {
        vnl::Local g = Growth({Branch(Row(n), start, 0, 0, 100, 100)}, 0, 0, 100, 100);
        Set(g, "age", age);
        Set(g, "duration", duration);
        Activate(g);
        return g;
    }
    vnl::Local FirstBranch(const vnl::Local& g) { return vnl::Item(Get(g, "branches"), 0); }
    struct Vertex {
        double x, y, colour;
    };
    std::vector<Vertex> vertices_;
};

TEST_F(StrandDrawTest, AGrowingBranchShowsItsProgressInChunksAndSingleCells) {
    struct Case {
        const char* what;
        int cells;
        double age, start, duration;
        std::vector<std::string> calls;
    };
    // Progress times the cell count, rounded up, gives the cells shown, m. Whole chunks of 96 come
    // from buffers and the rest are drawn singly at six vertices each: 250 cells make two chunks
    // and 58 singles, so 348 vertices. Ten cells at 0.001 give 0.01, hence one cell. The closing
    // primitive is opened even when nothing is left for it.
    const Case cases[] = {
        {"250 cells at p = 1", 250, 100, 0, 100,
         {"begin 4", "myc_cells_buffer 0 96", "myc_cells_buffer 96 192", "end", "submit 4 -1", "submit 4 -1",
          "begin 4", "v348", "end"}},
        {"m = 96: one chunk", 96, 100, 0, 100,
         {"begin 4", "myc_cells_buffer 0 96", "end", "submit 4 -1", "begin 4", "end"}},
        {"m = 95: single cells only", 95, 100, 0, 100, {"begin 4", "v570", "end"}},
        {"p = 0.001 of 10 cells: one cell", 10, 1, 0, 1000, {"begin 4", "v6", "end"}},
        {"p = 0", 200, 5, 5, 100, {"begin 4", "end"}},
        {"started after the growth's age", 200, 5, 6, 100, {"begin 4", "end"}},
        {"p above 1 is whole", 10, 500, 0, 100, {"begin 4", "v60", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list, or the growths of earlier cases would be drawn again.
        SetVar("myc_active", Builtin("array_create", 0));
        vnl::Local g = Growing(c.cells, c.age, c.start, c.duration);
        EXPECT_EQ(Draw(), c.calls);
        vnl::Local chunks = Get(FirstBranch(g), "chunks");
        // The cases without chunks have two or three calls and those with chunks six or more, so
        // the length tells them apart. A branch that needs no chunk must not be given the field.
        if (c.calls.size() <= 4) {
            EXPECT_EQ(RValue_Kind(&chunks), VALUE_UNDEFINED);  // untouched
        }
        Method(obj_mycelium_controller::vnl_Script_myc_growth_free_chunks, g);
    }
}

// The tendrils come last, in their own primitive, in the pass's colour.
TEST_F(StrandDrawTest, TendrilsDrawAfterTheStrands) {
    SetVar("myc_active", Builtin("array_create", 0));
    vnl::Local g = Growing(10, 500);
    vnl::Local cell = Builtin("@@NewVNLObject@@");
    for (const char* k : {"x", "y", "w"}) Set(cell, k, 4);
    vnl::Local out = Builtin("@@NewVNLObject@@");
    Set(out, "cells", Builtin("array_create", 1, cell));
    Set(out, "timer", 1);
    Set(out, "total", 1);
    // The tendrils are read from a global list, not from the controller, so the test has to empty
    // it again itself.
    Builtin("variable_global_set", game_test::Text("leaf_tendrils_out"), Builtin("array_create", 1, out));
    // Ten strand cells give v60 and the tendril's one cell gives v6. Had they shared a primitive,
    // the list would show a single v66.
    EXPECT_EQ(Draw({}, 0xFFFFFF), (std::vector<std::string>{"begin 4", "v60", "end", "begin 4", "v6", "end"}));
    EXPECT_EQ(vertices_.back().colour, 0xFFFFFF);
    Builtin("variable_global_set", game_test::Text("leaf_tendrils_out"), Builtin("array_create", 0));
    Method(obj_mycelium_controller::vnl_Script_myc_growth_free_chunks, g);
}

TEST_F(StrandDrawTest, ChunkBuffersAreBuiltOnceAndReused) {
    vnl::Local g = Growing(250, 50);  // 125 cells: one chunk
    Draw();
    // The first chunk must survive the growth's progress: only cells 96 to 192 are asked for now,
    // and the third drawing asks for none.
    Set(g, "age", 100);  // all 250: a second chunk
    std::vector<std::string> calls = Draw();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "myc_cells_buffer 96 192"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "myc_cells_buffer 0 96"), 0);
    EXPECT_EQ(Length(Get(FirstBranch(g), "chunks")), 2);
    calls = Draw();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("myc_cells", 0) == 0; }), 0);
    Method(obj_mycelium_controller::vnl_Script_myc_growth_free_chunks, g);
}

// Six hundred vertices are 100 cells. Two growths of 60 make 720 vertices, so the batch closes 40
// cells into the second growth and 120 are left over.
TEST_F(StrandDrawTest, BatchesCloseEverySixHundredVerticesAcrossBranchesAndGrowths) {
    Growing(60, 100);
    Growing(60, 100);
    EXPECT_EQ(Draw(), (std::vector<std::string>{"begin 4", "v600", "end", "begin 4", "v120", "end"}));
    // A branch with chunks closes the open batch (50 cells in it) before its
    // submissions and starts counting again after them.
    SetVar("myc_active", Builtin("array_create", 0));
    Growing(50, 100);
    // 156 cells are one chunk and 60 singles. If the count didn't start again after the
    // submission, 300 + 360 would pass 600 and split the last run.
    vnl::Local g = Growing(156, 100);
    EXPECT_EQ(Draw(), (std::vector<std::string>{"begin 4", "v300", "myc_cells_buffer 0 96", "end", "submit 4 -1",
                                                "begin 4", "v360", "end"}));
    Method(obj_mycelium_controller::vnl_Script_myc_growth_free_chunks, g);
}

// The same corners in the same order as the baked square of width 5, so a cell doesn't shift when
// it passes from single drawing to a buffer. White is passed instead of the core colour to show
// that the argument is used.
TEST_F(StrandDrawTest, SingleCellsAreSquaresInTheColourArgument) {
    vnl::Local g = Growth({Branch(Cells({{10, 20, 5}}), 0, 0, 0, 100, 100)}, 0, 0, 100, 100);
    Set(g, "age", 100);
    Activate(g);
    Draw({}, 16777215);
    ASSERT_EQ(vertices_.size(), 6u);
    const double want[6][2] = {{8, 18}, {13, 18}, {8, 23}, {13, 18}, {13, 23}, {8, 23}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(vertices_[size_t(i)].x, want[i][0]);
        EXPECT_EQ(vertices_[size_t(i)].y, want[i][1]);
        EXPECT_EQ(vertices_[size_t(i)].colour, 16777215);
    }
}

TEST_F(StrandDrawTest, BoxesTouchingTheRectangleAreDrawnAndOnePixelOutsideAreNot) {
    // The rectangle (100, 100)-(200, 200); a growing branch whose box ends at
    // x = 100 and a queued growth whose box ends at y = 99.
    vnl::Local grow = Growth({Branch(Row(1), 0, 50, 150, 100, 160)}, 50, 150, 100, 160);
    Set(grow, "age", 100);
    Activate(grow);
    // For queued growths the growth's own box decides: the branch boxes here lie outside the
    // rectangle, yet the lower growth is drawn.
    vnl::Local above = Growth({Branch(Row(3), 0, 0, 0, 1, 1)}, 150, 50, 160, 99);
    Queue(above);
    vnl::Local below = Growth({Branch(Row(3), 0, 0, 0, 1, 1)}, 150, 200, 160, 300);
    Queue(below);
    EXPECT_EQ(Draw({100, 100, 200, 200}),
              (std::vector<std::string>{"submit 4 -1", "begin 4", "v6", "end"}));
    // The box is tested before baking, so a growth out of view costs no bake and stays at -1.
    EXPECT_EQ(Num(above, "vbuf"), -1);
    EXPECT_GE(Num(below, "vbuf"), 0);
    // One pixel further left the branch is skipped.
    Set(FirstBranch(grow), "bx2", 99);
    // Only the branch's box was moved and the growth's still reaches 100, so the branch must be
    // tested by itself. The submission left is the lower growth's.
    EXPECT_EQ(Draw({100, 100, 200, 200}),
              (std::vector<std::string>{"submit 4 -1", "begin 4", "end"}));
}

TEST_F(StrandDrawTest, WithoutBoundsEverythingQueuedIsBakedAndDrawn) {
    // Two centres far apart, so any built-in limit on the area would drop at least one of them.
    vnl::Local a = Simple(2, -50000, -50000), b = Simple(2, 90000, 40000);
    Queue(a);
    Queue(b);
    const std::vector<std::string> calls = Draw();
    EXPECT_EQ(calls, (std::vector<std::string>{"submit 4 -1", "submit 4 -1", "begin 4", "end"}));
    EXPECT_GE(Num(a, "vbuf"), 0);
    EXPECT_GE(Num(b, "vbuf"), 0);
    // Baking here leaves the queue as it was.
    EXPECT_EQ(Length(Var("myc_unbaked")), 2);
}

TEST_F(StrandDrawTest, AFinishedGrowthStillActiveIsDrawnFromItsBakeInTheSameCall) {
    // The growth is both active and queued. Drawn as active it would add 180 single vertices, and
    // the empty closing primitive below shows that it is drawn only once.
    vnl::Local g = Growing(30, 100);
    Set(g, "finished", vnl::Bool(true));
    Queue(g);
    EXPECT_EQ(Draw({0, 0, 500, 500}),
              (std::vector<std::string>{"submit 4 -1", "begin 4", "end"}));
    EXPECT_GE(Num(g, "vbuf"), 0);
    // Once its tile has merged it, the tile's buffer is the one submission.
    SetVar("myc_frame", 30);
    // Filed at frame 0 and stepped to 31, so the tile is due.
    Method(strands::vnl_Script_myc_tiles_step);
    EXPECT_EQ(Num(g, "vbuf"), -3);
    EXPECT_EQ(Draw({0, 0, 500, 500}),
              (std::vector<std::string>{"submit 4 -1", "begin 4", "end"}));
    // A tile outside the rectangle is not submitted.
    EXPECT_EQ(Draw({600, 0, 900, 500}), (std::vector<std::string>{"begin 4", "end"}));
}

// In a white pass the baked and chunk buffers keep the core colour; only the
// cells drawn one by one take the argument.
TEST_F(StrandDrawTest, BakedBuffersKeepTheCoreColourInAWhitePass) {
    vnl::Local baked = Growth({Branch(Cells({{8, 8, 8}}), 0, 4, 4, 12, 12)}, 4, 4, 12, 12);
    Set(baked, "finished", vnl::Bool(true));
    Queue(baked);
    std::vector<CellSpec> chunk;
    // Ninety-six cells on one spot fill exactly one chunk, which leaves the 97th at (40, 40) as
    // the only cell drawn singly.
    for (int i = 0; i < 96; ++i) chunk.push_back({40, 8, 8});
    chunk.push_back({40, 40, 8});
    vnl::Local growing = Growth({Branch(Cells(chunk), 0, 36, 4, 44, 44)}, 36, 4, 44, 44);
    Set(growing, "age", 100);
    Activate(growing);
    vnl::Local surface = Builtin("surface_create", 64, 64);
    Builtin("surface_set_target", surface);
    // Opaque black, so that an untouched pixel can't be taken for either of the two colours.
    Builtin("draw_clear_alpha", 0, 1);
    Method(strands::vnl_Script_myc_draw_strands, 16777215, 0, 0, 64, 64);
    Builtin("surface_reset_target");
    // The pixel reads alpha, blue, green, red from the top byte down, so full alpha over the core
    // colour gives 0xFFE2F3EE. The cell of width 8 covers 4 to 12, well around the pixel read.
    EXPECT_EQ(GameHarness::Pixel(surface, 8, 8), 0xFFE2F3EEu);    // baked: core colour
    EXPECT_EQ(GameHarness::Pixel(surface, 40, 8), 0xFFE2F3EEu);   // chunk: core colour
    EXPECT_EQ(GameHarness::Pixel(surface, 40, 40), 0xFFFFFFFFu);  // single cell: white
    EXPECT_EQ(GameHarness::Pixel(surface, 24, 24), 0xFF000000u);  // nothing
    Builtin("surface_free", surface);
    Method(obj_mycelium_controller::vnl_Script_myc_growth_free_chunks, growing);
}

}  // namespace
