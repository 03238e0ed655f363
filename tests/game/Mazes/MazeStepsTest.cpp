// The maze carving's steps called by name on a MazeGrid record, as a script
// holds it: each acts on the record as the builders' own step acts on their
// native grid (the same draws, the same opened cells, the same results), and
// a record that is not a valid grid is refused and left as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_stones/scr_stones_maze.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace {

using namespace scr_stones::maze;

// Fixture holding one maze twice, as rec_ for the script steps and as g_ for the native ones. The
// two must move in lockstep: a ByName call on rec_ that can change it needs the matching native
// call on g_ with the same arguments and in the same order. If one side is skipped, the draw
// counter n or the open cells drift apart and later ExpectSame calls fail far from the cause.
class MazeStepsTest : public stone_gen_test::StoneGenTest {
protected:
    // The same maze grid as a record and as a native grid: 30 x 30 cells at
    // world (100, 20), three kept top rows.
    void MakeGrids() {
        // A fresh struct on each call, so members that a test changed, removed or added, such as
        // inside, do not carry over into the next round.
        rec_ = Struct();
        Set(rec_, "key", Num(5));
        Set(rec_, "n", Num(0));
        Set(rec_, "c1", Num(100));
        Set(rec_, "c2", Num(129));
        Set(rec_, "top", Num(20));
        Set(rec_, "w", Num(30));
        Set(rec_, "h", Num(30));
        Set(rec_, "keep_top", Num(3));
        // The bounds are narrower than the grid: columns 102 to 127 of 100 to 129, and rows from
        // 24, one below the first row that is not kept (20 + 3 = 23).
        Set(rec_, "xmin", Num(102));
        Set(rec_, "xmax", Num(127));
        Set(rec_, "ymin", Num(24));
        Set(rec_, "ymax", Num(40));
        // One flag for each of the 30 x 30 cells, row by row: world cell (105, 30) is x 5, y 10,
        // at index 5 + 10 * 30 = 305.
        Set(rec_, "open", Builtin("array_create", {Num(900), Bool(false)}));
        g_ = MazeGrid{};
        g_.key = 5;
        g_.c1 = 100;
        g_.c2 = 129;
        g_.top = 20;
        g_.w = 30;
        g_.h = 30;
        g_.keepTop = 3;
        g_.xmin = 102;
        g_.xmax = 127;
        g_.ymin = 24;
        g_.ymax = 40;
        g_.open.assign(900, 0);
        // The record has no member for the seed or the tuning, so the native grid takes both from
        // the game's current state.
        g_.seed = scr_stones::mazes::Seed();
        g_.tune = scr_stones::mazes::ReadTuning(Self(), Self());
    }
    // The step called through its global variable.
    template <class... A>
    vnl::Local ByName(const char* name, A&&... a) {
        // A missing step is reported without a fatal assertion, since ASSERT macros need a void
        // function; the caller gets an undefined value and the test goes on.
        const RValue* fn = Global(name);
        EXPECT_NE(fn, nullptr) << name;
        if (fn == nullptr) return vnl::Local();
        return vnl::CallMethod(Self(), Self(), *fn, std::forward<A>(a)...);
    }
    // The record holds what the native grid holds.
    void ExpectSame(const char* step) {
        // Equal counters matter as much as equal cells, because n selects the next draw and a
        // difference here would change the steps that follow.
        EXPECT_EQ(Number(rec_, "n"), g_.n) << step;
        const RValue* open = Member(rec_, "open");
        // The fatal check leaves only this helper, not the calling test, but it keeps the loop
        // from indexing past a shorter array.
        ASSERT_EQ(Length(open), 900) << step;
        // Differences are counted so that a bad step gives one failure rather than up to 900.
        int differ = 0;
        for (int32_t i = 0; i < 900; ++i)
            if (RValue_AsBool(&At(open, i)) != (g_.open[size_t(i)] != 0)) ++differ;
        EXPECT_EQ(differ, 0) << step;
    }
    // Coordinates are compared exactly, without a tolerance: both sides must do the same
    // arithmetic, not just come close.
    void ExpectPath(const vnl::Local& got, const Path& want, const char* step) {
        ASSERT_EQ(Length(&got), int32_t(want.size())) << step;
        for (size_t i = 0; i < want.size(); ++i) {
            const RValue& p = At(&got, int32_t(i));
            EXPECT_EQ(RValue_AsReal(&At(&p, 0)), want[i][0]) << step << " " << i;
            EXPECT_EQ(RValue_AsReal(&At(&p, 1)), want[i][1]) << step << " " << i;
        }
    }
    // Builds the script form of a native path, an array of [x, y] pairs. The pair is created
    // inside the loop so that each point has its own array.
    vnl::Local PathValue(const Path& path) {
        vnl::Local a = EmptyArray();
        for (size_t i = 0; i < path.size(); ++i) {
            vnl::Local p = Builtin("array_create", {Num(2), Num(0)});
            vnl::SetItem(p, 0, path[i][0]);
            vnl::SetItem(p, 1, path[i][1]);
            vnl::SetItem(a, double(i), p);
        }
        return a;
    }
    // Takes only rooms that carry water and food members. Member gives null for an absent one, as
    // it does for water on maze_room's result, so such a room must not be passed here.
    void ExpectRooms(const vnl::Local& got, const std::vector<MazeRoom>& want, const char* step) {
        ASSERT_EQ(Length(&got), int32_t(want.size())) << step;
        for (size_t i = 0; i < want.size(); ++i) {
            const RValue& r = At(&got, int32_t(i));
            EXPECT_EQ(Number(r, "cx"), want[i].cx) << step << " " << i;
            EXPECT_EQ(Number(r, "cy"), want[i].cy) << step << " " << i;
            EXPECT_EQ(Number(r, "rx"), want[i].rx) << step << " " << i;
            EXPECT_EQ(Number(r, "ry"), want[i].ry) << step << " " << i;
            EXPECT_EQ(RValue_AsBool(Member(r, "water")), want[i].water) << step << " " << i;
            EXPECT_EQ(Number(r, "food_min"), want[i].foodMin) << step << " " << i;
            EXPECT_EQ(Number(r, "food_max"), want[i].foodMax) << step << " " << i;
        }
    }
    // Gives the text of a raised string, "raised" for another kind of value, and an empty string
    // when the call returns normally. Searching the empty string for an expected message finds
    // nothing, so a call that fails to raise also fails the check.
    std::string Raised(const std::function<void()>& call) {
        try {
            call();
        } catch (const QXVNLException& e) {
            return RValue_Kind(&e.value) == VALUE_STRING ? RValue_StringText(&e.value) : "raised";
        }
        return "";
    }
    vnl::Local rec_;
    MazeGrid g_;
};

TEST_F(MazeStepsTest, EachStepByNameActsOnTheRecordAsOnTheBuildersGrid) {
    MakeGrids();
    const double u = vnl::Real(ByName("maze_rng", rec_));
    EXPECT_EQ(u, MazeRng(g_));
    ExpectSame("maze_rng");
    EXPECT_EQ(vnl::Real(ByName("maze_rng_int", rec_, 3, 9)), MazeRngInt(g_, 3, 9));
    ExpectSame("maze_rng_int");
    // A kept top row never opens; a cell below does.
    ByName("maze_open_at", rec_, 105, 21);
    ByName("maze_open_at", rec_, 105, 30);
    MazeOpenAt(g_, 105, 21);
    MazeOpenAt(g_, 105, 30);
    ExpectSame("maze_open_at");
    // Rows 20 to 22 are kept, so the request at row 21 had no effect.
    EXPECT_FALSE(vnl::Truth(ByName("maze_is_open", rec_, 105, 21)));
    EXPECT_TRUE(vnl::Truth(ByName("maze_is_open", rec_, 105, 30)));
    // Column 99 is x -1. Without a column check its index would be -1 + 10 * 30 = 299, the last
    // cell of the row above.
    EXPECT_FALSE(vnl::Truth(ByName("maze_is_open", rec_, 99, 30)));
    ByName("maze_disc", rec_, 110.5, 30.5, 2.5);
    MazeDisc(g_, 110.5, 30.5, 2.5);
    ExpectSame("maze_disc");
    // A room is the four members of its literal.
    const vnl::Local room = ByName("maze_room", rec_, 115, 35, 4, 3);
    const MazeRoom want = MazeRoomCarve(g_, 115, 35, 4, 3);
    ExpectSame("maze_room");
    EXPECT_EQ(Number(room, "cx"), want.cx);
    EXPECT_EQ(Number(room, "cy"), want.cy);
    EXPECT_EQ(Member(room, "water"), nullptr);
    // Tunnels, free and aimed.
    const vnl::Local free = ByName("maze_tunnel", rec_, 102, 30, 0, 20, 1, 2, vnl::Local(), false);
    const Path freePath = MazeTunnel(g_, 102, 30, 0, 20, 1, 2, nullptr, false);
    ExpectSame("maze_tunnel");
    ExpectPath(free, freePath, "maze_tunnel");
    // Both items start as 38 and the first is then replaced, giving [125, 38], the same point as
    // aim.
    vnl::Local target = Builtin("array_create", {Num(2), Num(38)});
    vnl::SetItem(target, 0, 125);
    const Point aim{125, 38};
    const vnl::Local aimed = ByName("maze_tunnel", rec_, 104, 26, 270, 40, 1, 1.5, target, true);
    const Path aimedPath = MazeTunnel(g_, 104, 26, 270, 40, 1, 1.5, &aim, true);
    ExpectSame("maze_tunnel aimed");
    ExpectPath(aimed, aimedPath, "maze_tunnel aimed");
    // The distance field, and a dig-out down it.
    const vnl::Local field = ByName("maze_distance", rec_, vnl::Local());
    const std::vector<int> dist = MazeDistance(g_, nullptr);
    ASSERT_EQ(Length(&field), 900);
    for (int32_t i = 0; i < 900; ++i) ASSERT_EQ(RValue_AsReal(&At(&field, i)), dist[size_t(i)]) << i;
    // The start is a cell within the grid, not a world position: (15, 20) is world cell (115, 40).
    ByName("maze_dig_out", rec_, field, 15, 20);
    MazeDigOut(g_, dist, 15, 20);
    ExpectSame("maze_dig_out");
    // Branches and hollows append their rooms, with water and food range,
    // after what the list holds.
    vnl::Local rooms = EmptyArray();
    // The list starts with a room already in it, to show that the steps append and do not
    // overwrite; made starts empty, so the two lists are offset by one.
    Builtin("array_push", {rooms, room});
    Path main = freePath;
    main.insert(main.end(), aimedPath.begin(), aimedPath.end());
    std::vector<MazeRoom> made;
    ByName("maze_branches", rec_, PathValue(main), rooms);
    MazeBranches(g_, main, made);
    ExpectSame("maze_branches");
    // The box is in pixels at 48 to a cell: 4800 to 6240 spans columns 100 to 129, with the end
    // exclusive.
    ByName("maze_cave_hollows", rec_, 100 * 48, 20 * 48, 130 * 48, 50 * 48);
    // The native call is handed the cave rectangles for the same x range; the call by name gets
    // only the box.
    MazeCaveHollows(g_, 100 * 48, 20 * 48, 130 * 48, 50 * 48, scr_stones::mazes::CaveRects(Self(), Self(), 4800, 6240));
    ExpectSame("maze_cave_hollows");
    ByName("maze_hollows", rec_, rooms);
    MazeHollows(g_, made);
    ExpectSame("maze_hollows");
    ASSERT_GE(Length(&rooms), 1);
    const vnl::Local appended = Builtin("array_create", {Num(0)});
    vnl::Local tail = appended;
    // Shifts the list down by one, so rooms[1] lands at tail[0] and lines up with made[0].
    for (int32_t i = 1; i < Length(&rooms); ++i) vnl::SetItem(tail, double(i - 1), vnl::Local(At(&rooms, i)));
    ExpectRooms(tail, made, "appended rooms");
    EXPECT_EQ(Number(At(&rooms, 0), "cx"), want.cx);  // the list's own first entry stays
    // Finishing by name: the same content and draws as the builders' finish.
    vnl::Local solid = Struct();
    // The first room is given the members maze_room leaves out. A food range of 2 to 2 fixes its
    // count, which is what the lower bound on foods at the end relies on.
    std::vector<MazeRoom> all{want};
    all.front().water = false;
    all.front().foodMin = all.front().foodMax = 2;
    all.insert(all.end(), made.begin(), made.end());
    vnl::Local list = EmptyArray();
    for (const MazeRoom& r : all) {
        vnl::Local v = Struct();
        Set(v, "cx", Num(r.cx));
        Set(v, "cy", Num(r.cy));
        Set(v, "rx", Num(r.rx));
        Set(v, "ry", Num(r.ry));
        Set(v, "water", Bool(r.water));
        Set(v, "food_min", Num(r.foodMin));
        Set(v, "food_max", Num(r.foodMax));
        Builtin("array_push", {list, v});
    }
    // Six columns by four rows make the 24 entries expected below. The finish window, 107 to 114
    // by 21 to 27, leaves a margin round the block.
    for (double row = 22; row < 26; ++row)
        for (double col = 108; col < 114; ++col) {
            const vnl::Local k = Script(scr_stones::vnl_Script_stone_cell_key, col, row);
            Builtin("variable_struct_set", {solid, k, Bool(true)});
        }
    const vnl::Local content = ByName("maze_finish", rec_, solid, list, 107, 114, 21, 27, true);
    const vnl::Local native =
        scr_stones::mazes::FinishSolid(Self(), Self(), g_, all, solid, 107, 114, 21, 27, true);
    EXPECT_EQ(Number(rec_, "n"), g_.n);
    EXPECT_EQ(Length(Member(content, "entries")), 24);
    for (const char* member : {"entries", "foods", "lakes"})
        EXPECT_EQ(Length(Member(content, member)), Length(Member(native, member))) << member;
    EXPECT_GE(Length(Member(content, "foods")), 2);
}

TEST_F(MazeStepsTest, TheOutlineIsReadOnlyFromAClusterGrid) {
    MakeGrids();
    // A maze grid has no outline: every cell is inside, even one outside the grid.
    EXPECT_TRUE(vnl::Truth(ByName("maze_inside", rec_, 3, 4)));
    EXPECT_TRUE(vnl::Truth(ByName("maze_inside", rec_, 40, 4)));
    vnl::Local inside = Builtin("array_create", {Num(900), Bool(false)});
    // Cell (3, 4) is index 123, while (4, 3) is 94, so a step that swapped x and y would fail the
    // next two checks.
    vnl::SetItem(inside, 3 + 4 * 30, true);
    Set(rec_, "inside", inside);
    EXPECT_TRUE(vnl::Truth(ByName("maze_inside", rec_, 3, 4)));
    EXPECT_FALSE(vnl::Truth(ByName("maze_inside", rec_, 4, 3)));
    // The column needs its own check: 40 + 4 * 30 = 160 is a valid index in the 900 flags, but
    // belongs to cell (10, 5).
    EXPECT_NE(Raised([&] { ByName("maze_inside", rec_, 40, 4); }).find("outside the grid"), std::string::npos);
}

TEST_F(MazeStepsTest, ABadRecordIsRefusedAndLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        const char* message;
    };
    // Each spoil function works on rec_ when it is called, not when the table is built, so
    // MakeGrids has to run before it. Each message names the check that must catch that record.
    const std::vector<Case> cases = {
        {"short open array", [&] { Set(rec_, "open", Builtin("array_create", {Num(899), Bool(false)})); },
         "open must be an array"},
        {"negative width", [&] { Set(rec_, "w", Num(-30)); }, "w is not valid"},
        {"fractional height", [&] { Set(rec_, "h", Num(29.5)); }, "h is not valid"},
        {"huge grid",
         [&] {
             // The product is 2 to the power 42, which would wrap to 0 in 32 bits. The open array
             // still has 900 items, so the size has to be refused before its length is reported.
             Set(rec_, "w", Num(1 << 21));
             Set(rec_, "h", Num(1 << 21));
         },
         "too large"},
        {"key not a number", [&] { Remove(rec_, "key"); }, "key is not a number"},
        {"outline of another size", [&] { Set(rec_, "inside", Builtin("array_create", {Num(4), Bool(true)})); },
         "inside must be an array"},
    };
    for (const Case& c : cases) {
        MakeGrids();
        c.spoil();
        EXPECT_NE(Raised([&] { ByName("maze_disc", rec_, 110.5, 30.5, 2.5); }).find(c.message), std::string::npos)
            << c.name;
        EXPECT_EQ(Number(rec_, "n"), 0) << c.name;
    }
    // Arguments past the record: a field of the wrong size, a start outside
    // the grid, a record that is no struct.
    MakeGrids();
    // A valid field from a clean grid, so that in the later dig-out call only the start cell is at
    // fault.
    const vnl::Local field = ByName("maze_distance", rec_, vnl::Local());
    vnl::Local shortField = Builtin("array_create", {Num(10), Num(1)});
    EXPECT_NE(Raised([&] { ByName("maze_dig_out", rec_, shortField, 15, 20); }).find("distance field"),
              std::string::npos);
    // Column 30 is one past the last, 29. The index 30 + 20 * 30 = 630 would still fall inside the
    // field, at cell (0, 21).
    EXPECT_NE(Raised([&] { ByName("maze_dig_out", rec_, field, 30, 20); }).find("outside the grid"),
              std::string::npos);
    EXPECT_NE(Raised([&] { ByName("maze_rng", 7); }).find("MazeGrid record"), std::string::npos);
    EXPECT_EQ(Number(rec_, "n"), 0);
    // Both dig-outs had a valid record and failed on another argument, so the arguments must be
    // checked before a cell is opened or a draw is taken.
    const RValue* open = Member(rec_, "open");
    for (int32_t i = 0; i < 900; ++i) ASSERT_FALSE(RValue_AsBool(&At(open, i))) << i;
}

}  // namespace
