// The caves and bones of the world: cave kinds and placement, the seeded
// layout and its blue caves, the big skeletons, cave solidity and the clear
// zones, the clearing of chunks, the buried bones and their drawing. The
// layout runs on the real surface row; the chunks of the clearing tests are
// hand-made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace {

using stone_gen_test::Cell;
using game_test::Text;

// Shared helpers for the tests of caves, clear zones, bones and masks. State lives in three
// places: the world struct, the global cave_blue_state, and the caches that
// scr_world::ResetForTests forgets. A test first tunes, then rebuilds or changes the seed, then
// calls the scripts. A tuning change made after the layout exists has no effect on the cached
// list, so that order matters.
class CavesTest : public stone_gen_test::StoneGenTest {
protected:
    // A missing member and a member that is no string both give "", so a comparison with an
    // expected name fails in the test instead of crashing. The text is copied, so it outlives the
    // value it came from.
    std::string Str(const RValue& s, const char* key) {
        const RValue* v = Member(s, key);
        return v != nullptr && RValue_Kind(v) == VALUE_STRING ? RValue_StringText(v) : "";
    }
    static bool Undefined(const RValue& v) { return RValue_Kind(&v) == VALUE_UNDEFINED; }
    // Takes a reference so that the temporary a script call returns can be read in the same
    // expression.
    static double R(const RValue& v) { return RValue_AsReal(&v); }
    static bool B(const RValue& v) { return RValue_AsBool(&v); }
    static int32_t Len(const RValue& v) { return Length(&v); }
    double SpriteH(int sprite) { return R(Builtin("sprite_get_height", {Num(sprite)})); }
    double SpriteW(int sprite) { return R(Builtin("sprite_get_width", {Num(sprite)})); }
    // The last two arguments are edges, not sizes. Callers add further members such as def, id or
    // used when the script under test reads them.
    vnl::Local Rect(double x1, double y1, double x2, double y2) {
        vnl::Local r = Struct();
        Set(r, "x1", Num(x1));
        Set(r, "y1", Num(y1));
        Set(r, "x2", Num(x2));
        Set(r, "y2", Num(y2));
        return r;
    }
    // The y range is the same for each host, so the pick cases differ only in x range and in the
    // used mark.
    vnl::Local Host(double x1, double x2, bool used = false) {
        vnl::Local h = Rect(x1, 0, x2, 100);
        Set(h, "used", Bool(used));
        return h;
    }
    vnl::Local List(const std::vector<RValue>& items) {
        vnl::Local a = EmptyArray();
        for (const RValue& v : items) Builtin("array_push", {a, v});
        return a;
    }
    // cave_place(placed, "blue", "c", want_x, want_y, top, bottom, avoid).
    vnl::Local Place(const RValue& placed, double wx, double wy, double top, double bottom,
                     const RValue& avoid = vnl::kUndefinedValue) {
        // Named locals keep both strings alive for the whole script call. The kind is fixed to
        // blue because the expected positions in the tests build on its width of 436.
        Text kind("blue"), id("c");
        return Script(scr_world::vnl_Script_cave_place, placed, kind, id, wx, wy, top, bottom, avoid);
    }
    // Hands out the cached list itself, not a copy: a test that pushes a cave into it changes what
    // later calls and the solid query see, and blue caves added by Extend show up in a list
    // already held.
    vnl::Local Caves() { return Script(scr_world::vnl_Script_world_cave_rects); }
    // Looked up afresh on each use, since a new world replaces the struct; a pointer kept from
    // before would describe the old world.
    const RValue* BlueState() { return Global("cave_blue_state"); }
    // Keeps the order of the list, which is the order of placement; several tests rely on that to
    // find the single caves before the blue ones and the newest cave at the back.
    std::vector<std::string> Ids(const RValue& list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < Length(&list); ++i) out.push_back(Str(At(&list, i), "id"));
        return out;
    }
    // Each cave as "id x1 y1 x2 y2".
    std::vector<std::string> Boxes(const RValue& list) {
        std::vector<std::string> out;
        for (int32_t i = 0; i < Length(&list); ++i) {
            const RValue& c = At(&list, i);
            char buf[160];
            // Coordinates are rounded to whole pixels, so two layouts count as equal when their
            // boxes agree to the pixel and come in the same order.
            std::snprintf(buf, sizeof buf, "%s %.0f %.0f %.0f %.0f", Str(c, "id").c_str(), Number(c, "x1"),
                          Number(c, "y1"), Number(c, "x2"), Number(c, "y2"));
            out.push_back(buf);
        }
        return out;
    }
    // The used mark of each maze, in list order. Comparing these as well as the boxes shows that
    // two ways of extending the world also took the same hosts.
    std::vector<bool> MazeMarks() {
        std::vector<bool> out;
        const RValue* mazes = Member(*BlueState(), "mazes");
        for (int32_t i = 0; i < Length(mazes); ++i) out.push_back(RValue_AsBool(Member(At(mazes, i), "used")));
        return out;
    }
    void Extend(double x) { Script(scr_world::vnl_Script_caves_extend, x); }
    // Takes "left" or "right". Each side has its own step count n, its cursor and its gap, so
    // extending one way leaves the other untouched.
    const RValue* Side(const char* which) { return Member(*BlueState(), which); }
    // Another seed, and the surface row made afresh for it.
    void NewWorld(double seed) {
        // The caches stay as they are. Tests that check whether a cache notices a changed seed
        // need exactly this; Rebuild is for tests that want nothing kept.
        Set(World(), "seed", Num(seed));
        Remove(World(), "obstacles");
    }
    // A new world with this seed (the current one by default) whose caches
    // are all forgotten, so the tuning of the moment makes its caves.
    void Rebuild(double seed = -1) {
        // A negative argument stands for the current seed, so a negative seed can't be asked for
        // here.
        NewWorld(seed < 0 ? WorldNumber("seed") : seed);
        // The layout is cached per start and seed. With both unchanged, a new tuning value would
        // not show without this reset.
        scr_world::ResetForTests();
        // The chunk store and its index go together; chunks generated round the old caves must not
        // be met in the new world.
        Set(World(), "chunks", Struct());
        Set(World(), "chunk_index", EmptyArray());
    }
    // Accepts a global that was never set as well as one that holds something other than a struct;
    // both count as no state.
    bool BlueStateIsStruct() {
        const RValue* s = BlueState();
        return s != nullptr && RValue_Kind(s) == VALUE_OBJECT;
    }
    // A seed whose first blue cave goes to the given side.
    double SeedWithBlueSide(double side) {
        // Repeats the draw the layout makes: below 0.5 is the left side, -1, anything else the
        // right side, 1. A draw of 0.3 therefore matches side -1. The result is -1 when no seed
        // below 500 fits, which callers must check for.
        for (double s = 1; s < 500; ++s) {
            if ((scr_world::WorldHash01(1, 1, 301, s) < 0.5 ? -1 : 1) == side) return s;
        }
        return -1;
    }
};

// --- kinds --------------------------------------------------------------------

TEST_F(CavesTest, KindTableAndRange) {
    vnl::Local a = Script(scr_world::vnl_Script_cave_defs);
    vnl::Local b = Script(scr_world::vnl_Script_cave_defs);
    // The same array both times: the table is made once and shared, so a change to one of its
    // entries is seen by every later reader.
    ASSERT_EQ(a.pRefArray, b.pRefArray);
    EXPECT_EQ(Ids(a), (std::vector<std::string>{"blue", "purple", "red", "green", "yellow"}));
    Text green("green"), nothing("nothing");
    vnl::Local g = Script(scr_world::vnl_Script_cave_def, green);
    EXPECT_EQ(Number(g, "w"), 436);
    EXPECT_EQ(Length(Member(g, "feet")), 3);
    // An unknown id does not fail but falls back to the first kind, blue. The object pointers are
    // compared, so it must be the table entry itself.
    EXPECT_EQ(Script(scr_world::vnl_Script_cave_def, nothing).pObj, At(&a, 0).pObj);
    EXPECT_EQ(Number(At(&a, 1), "w"), 508);
    // Linear between the two ends: t = 0.5 gives 3 + 0.5 * (8 - 3) = 5.5.
    for (const auto& [t, want] : std::vector<std::pair<double, double>>{{0, 3}, {0.5, 5.5}, {1, 8}}) {
        EXPECT_DOUBLE_EQ(R(Script(scr_world::vnl_Script_cave_range, List({Num(3), Num(8)}), t)), want);
    }
}

// --- placing one cave -------------------------------------------------------------

TEST_F(CavesTest, PlaceTriesOutwardAndKeepsTheGap) {
    const double h = SpriteH(13);
    // One try lies 580 px from the next: the cave's width of 436 plus the gap of 144, so
    // neighbouring tries are exactly clear of each other.
    const double step = 436 + 144;
    // Empty inputs: centred on the wanted point, the top as clamped into the band.
    {
        vnl::Local placed = EmptyArray();
        // The band is far taller than the cave, so the clamp does nothing here and the box is
        // simply centred: x1 is 1000 - 218 = 782.
        vnl::Local c = Place(placed, 1000, 5000, 0, 100000);
        EXPECT_EQ(Number(c, "x1"), std::floor(1000 - 436 / 2.0));
        EXPECT_EQ(Number(c, "y1"), std::floor(5000 - h / 2));
        EXPECT_EQ(Number(c, "y2") - Number(c, "y1"), h);
        EXPECT_EQ(Length(&placed), 1);
        EXPECT_EQ(Str(c, "id"), "c");
    }
    // The worked example: a second cave at the same spot goes one step right, 144 px clear.
    {
        vnl::Local placed = EmptyArray();
        vnl::Local first = Place(placed, 1000, 5000, 0, 100000);
        EXPECT_EQ(Number(first, "x1"), 782);
        EXPECT_EQ(Number(first, "x2"), 1218);
        // 782 + 580 = 1362, and 1362 - 1218 leaves the 144 px. The first cave blocks the spot only
        // because placing it also added it to the list.
        EXPECT_EQ(Number(Place(placed, 1000, 5000, 0, 100000), "x1"), 1362);
    }
    // Try order: block the tries one by one; the next free one is taken. Try 11
    // is +6; there is no -6.
    const std::vector<int> order = {0, 1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6};
    // With one try blocked the cave must land on order[1], at 782 + 580; with two blocked on
    // order[2], at 782 - 580 = 202, and so on outward. The last round blocks the whole list and
    // expects a failure.
    for (size_t blocked = 1; blocked <= order.size(); ++blocked) {
        vnl::Local avoid = EmptyArray();
        for (size_t i = 0; i < blocked; ++i) {
            const double x = 782 + order[i] * step;
            // The blocker is only 10 px wide and starts 10 px inside its try. The try to the left
            // ends 144 px before x, so it is 154 px away from the blocker and stays free. Each
            // blocker thus rules out one try only.
            Builtin("array_push", {avoid, Rect(x + 10, 4000, x + 20, 6000)});
        }
        vnl::Local placed = EmptyArray();
        vnl::Local c = Place(placed, 1000, 5000, 0, 100000, avoid);
        // A failed placement returns undefined and leaves the list of placed caves as it was.
        if (blocked == order.size()) {
            EXPECT_TRUE(Undefined(c)) << "all 12 blocked";
            EXPECT_EQ(Length(&placed), 0);
        } else {
            EXPECT_EQ(Number(c, "x1"), 782 + order[blocked] * step) << blocked << " blocked";
        }
    }
    // 144 px between facing edges is clear, 143 is not; along either axis.
    struct Gap {
        const char* what;
        double x1, y1, x2, y2;
        bool clear;
    };
    // The edges of the first try. The boxes beside the cave share its y range and the boxes above
    // and below share its x range, so a single gap decides each case.
    const double top = std::floor(5000 - h / 2), bottom = top + h;
    for (const Gap& g : std::vector<Gap>{{"left, 144", 0, top, 782 - 144, bottom, true},
                                         {"left, 143", 0, top, 782 - 143, bottom, false},
                                         {"right, 144", 1218 + 144, top, 2000, bottom, true},
                                         {"right, 143", 1218 + 143, top, 2000, bottom, false},
                                         {"below, 144", 782, bottom + 144, 1218, bottom + 400, true},
                                         {"above, 143", 782, 0, 1218, top - 143, false}}) {
        vnl::Local placed = List({Rect(g.x1, g.y1, g.x2, g.y2)});
        vnl::Local c = Place(placed, 1000, 5000, 0, 100000);
        // A box that is too near does not make the placement fail; the cave moves to a later try.
        // Clear therefore means that the cave stayed at 782, not just that one was returned.
        EXPECT_EQ(!Undefined(c) && Number(c, "x1") == 782, g.clear) << g.what;
    }
    // A band too short for the cave and its margins: the top sits at the margin.
    {
        vnl::Local placed = EmptyArray();
        vnl::Local c = Place(placed, 0, 150, 0, 300);
        // When the band can't hold the cave, the upper limit wins over the lower one, so the top
        // is the band's start plus 80 whatever the cave's height.
        EXPECT_EQ(Number(c, "y1"), 80);
    }
}

TEST_F(CavesTest, HostPickTable) {
    // Hosts are written relative to the start, because the side test and the distance are both
    // measured from there.
    const double sx = WorldNumber("start_x");
    struct Case {
        const char* what;
        std::vector<std::array<double, 3>> hosts;  // x1, x2, used
        double side, distance;
        int want;  // index, -1 for none
    };
    // Side 0 accepts hosts on either side, and a side of 1 needs the host's centre to lie strictly
    // right of the start. The distance is compared with the centre: hosts at +150 and +1000 miss a
    // wanted 1000 by 850 and 0, so the second wins. Centres at +1000 and -1000 miss by the same
    // amount, and list order decides.
    const std::vector<Case> cases = {
        {"centred on the start: skipped for side 1", {{sx - 50, sx + 50, 0}}, 1, 0, -1},
        {"centred on the start: taken for side 0", {{sx - 50, sx + 50, 0}}, 0, 0, 0},
        {"nearest to the distance wins", {{sx + 100, sx + 200, 0}, {sx + 900, sx + 1100, 0}}, 1, 1000, 1},
        {"a tie goes to the earlier", {{sx + 900, sx + 1100, 0}, {sx - 1100, sx - 900, 0}}, 0, 1000, 0},
        {"used hosts are skipped", {{sx + 900, sx + 1100, 1}, {sx + 100, sx + 200, 0}}, 1, 1000, 1},
        {"the wrong side is skipped", {{sx - 1100, sx - 900, 0}}, 1, 1000, -1},
        {"a far host is still returned", {{sx + 90000, sx + 90100, 0}}, 1, 10, 0},
        {"no host", {}, 0, 10, -1},
    };
    for (const Case& c : cases) {
        std::vector<RValue> items;
        std::vector<vnl::Local> keep;
        // These locals hold the host objects while the array is in use, and their pointers serve
        // as the expected identity below.
        for (const auto& h : c.hosts) keep.push_back(Host(h[0], h[1], h[2] != 0));
        for (const auto& k : keep) items.push_back(k);
        vnl::Local hosts = List(items);
        vnl::Local got = Script(scr_world::vnl_Script_cave_host_pick, hosts, c.side, c.distance);
        if (c.want < 0) {
            EXPECT_TRUE(Undefined(got)) << c.what;
        } else {
            // The pick returns the host struct itself, so a caller that marks it used marks the
            // entry in the list.
            EXPECT_EQ(got.pObj, keep[size_t(c.want)].pObj) << c.what;
        }
    }
}

// --- the layout -----------------------------------------------------------------

TEST_F(CavesTest, LayoutIsCachedPerStartAndSeed) {
    vnl::Local a = Caves();
    EXPECT_EQ(Caves().pRefArray, a.pRefArray);
    const std::vector<std::string> ids = Ids(a);
    EXPECT_NE(std::find(ids.begin(), ids.end(), "blue_0"), ids.end());
    // The layout's own extension went into this very list (no second build).
    EXPECT_NE(std::find(ids.begin(), ids.end(), "blue_1"), ids.end());
    // Steps to the left count downward from zero, so the minus sign is part of the id.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "blue_-1"), ids.end());
    const RValue* state = BlueState();
    ASSERT_NE(state, nullptr);
    QXObjectBase* oldState = state->pObj;
    // Only the seed and the surface row change here, no cache is reset, so the new list must come
    // from the seed check in the layout.
    NewWorld(WorldNumber("seed") + 1);
    vnl::Local b = Caves();
    EXPECT_NE(b.pRefArray, a.pRefArray);
    EXPECT_NE(BlueState()->pObj, oldState);
    // The start is part of the cache key too: with the seed untouched, moving it must give another
    // list.
    Set(World(), "start_x", Num(5000));
    EXPECT_NE(Caves().pRefArray, b.pRefArray);
}

TEST_F(CavesTest, CavesOffGiveAnEmptyListAndNoBlueState) {
    // The layout must have run once with caves on, or there would be no earlier blue state for the
    // second half of the test to get rid of.
    ASSERT_GT(Len(Caves()), 0);
    ASSERT_TRUE(BlueStateIsStruct());
    // Mended: the earlier world's blue state does not fill the new empty list.
    Tune("caves_enabled", 0);
    // The new seed makes the layout run again, this time with the switch off.
    NewWorld(WorldNumber("seed") + 1);
    EXPECT_EQ(Len(Caves()), 0);
    EXPECT_FALSE(BlueStateIsStruct());
    // Extending far to both sides must do nothing without a blue state; otherwise blue caves would
    // appear in a world that has caves switched off.
    Extend(100000);
    Extend(-100000);
    EXPECT_EQ(Len(Caves()), 0);
    // Only the skeletons stay clear.
    EXPECT_EQ(Len(Script(scr_world::vnl_Script_world_clear_zones)), 2);
}

TEST_F(CavesTest, LayoutsOverManySeedsKeepTheirRules) {
    const double sx = WorldNumber("start_x");
    int bothClay = 0;
    for (double seed = 1; seed <= 12; ++seed) {
        // The factor spreads the seeds out; each one gets a layout made from nothing.
        Rebuild(seed * 7919);
        vnl::Local caves = Caves();
        ASSERT_GE(Length(&caves), 1);
        for (int32_t i = 0; i < Length(&caves); ++i) {
            for (int32_t j = i + 1; j < Length(&caves); ++j) {
                const RValue &a = At(&caves, i), &b = At(&caves, j);
                // The gap is needed on one axis only. Two caves one above the other may share
                // their x range as long as 144 px lie between them vertically.
                const bool apartX = Number(a, "x2") + 144 <= Number(b, "x1") || Number(b, "x2") + 144 <= Number(a, "x1");
                const bool apartY = Number(a, "y2") + 144 <= Number(b, "y1") || Number(b, "y2") + 144 <= Number(a, "y1");
                EXPECT_TRUE(apartX || apartY) << Str(a, "id") << " and " << Str(b, "id") << " seed " << seed;
            }
        }
        // Signed distance of each cave's centre from the start, so the sign tells the side. A
        // negative product below means that red and green lie on opposite sides.
        std::map<std::string, double> centre;
        for (int32_t i = 0; i < Length(&caves); ++i)
            centre[Str(At(&caves, i), "id")] = (Number(At(&caves, i), "x1") + Number(At(&caves, i), "x2")) / 2 - sx;
        // A layout may lack one of the two, so the rule is checked only where both exist, and the
        // counter makes sure that this happened at least once.
        if (centre.count("red") && centre.count("green")) {
            ++bothClay;
            EXPECT_LT(centre["red"] * centre["green"], 0) << "seed " << seed;
        }
        // The single caves come first, in placement order.
        std::vector<std::string> ids = Ids(caves);
        // If blue_0 is missing, the loop runs to the end of the list and then reports the first
        // other blue cave as out of place.
        const auto b0 = std::find(ids.begin(), ids.end(), "blue_0");
        for (auto it = ids.begin(); it != b0 && it != ids.end(); ++it)
            EXPECT_TRUE(*it == "purple" || *it == "red" || *it == "green" || *it == "yellow") << *it;
    }
    EXPECT_GT(bothClay, 0) << "no seed placed both clay caves";
}

TEST_F(CavesTest, TheStoneRowAndClustersHostTheSingleCaves) {
    // Purple lies in a maze of the surface row, red and green in clay
    // clusters, yellow in a deep one, each inside its host's box.
    int hosted = 0;
    for (double seed = 1; seed <= 8; ++seed) {
        Rebuild(seed * 104729);
        vnl::Local caves = Caves();
        vnl::Local clusters = Script(scr_stones::vnl_Script_world_rock_clusters);
        // The same maze structs the layout marked when it chose a host, so the used mark can be
        // checked along with the position.
        const RValue* mazes = Member(*BlueState(), "mazes");
        for (int32_t i = 0; i < Len(caves); ++i) {
            const RValue& c = At(&caves, i);
            const std::string id = Str(c, "id");
            if (id.rfind("blue", 0) == 0) continue;
            const double cx = (Number(c, "x1") + Number(c, "x2")) / 2;
            bool inside = false;
            if (id == "purple") {
                for (int32_t k = 0; k < Length(mazes) && !inside; ++k) {
                    const RValue& m = At(mazes, k);
                    // For a maze only the x range is compared, plus the mark: a cave that happens
                    // to lie under an unused maze does not count as hosted by it.
                    inside = RValue_AsBool(Member(m, "used")) && cx > Number(m, "x1") && cx < Number(m, "x2");
                }
                // Without any maze purple goes to its fallback place, so there is no host to look
                // for.
                if (Length(mazes) == 0) continue;
            } else {
                const std::string tier = id == "yellow" ? "deep" : "clay";
                for (int32_t k = 0; k < Len(clusters) && !inside; ++k) {
                    const RValue& h = At(&clusters, k);
                    // The tier has to match as well as the box. The bottom edge may pass the
                    // cluster's by one pixel.
                    inside = Str(h, "tier") == tier && cx > Number(h, "x1") && cx < Number(h, "x2") &&
                             Number(c, "y1") >= Number(h, "y1") && Number(c, "y2") <= Number(h, "y2") + 1;
                }
            }
            EXPECT_TRUE(inside) << id << " seed " << seed;
            hosted += inside;
        }
    }
    EXPECT_GT(hosted, 8);
}

TEST_F(CavesTest, WithoutMazesPurpleFallsBackRightOfTheStart) {
    // Switching the surface obstacles off leaves no maze to host purple. The rebuild has to
    // follow, since the cached layout has the same start and seed.
    Tune("surface_obstacles_enabled", 0);
    Rebuild();
    vnl::Local caves = Caves();
    ASSERT_GE(Length(&caves), 1);
    const RValue& p = At(&caves, 0);
    ASSERT_EQ(Str(p, "id"), "purple");
    const double sx = WorldNumber("start_x"), sy = WorldNumber("surface_y");
    EXPECT_GT(Number(p, "x1"), sx);
    // The fallback keeps the top of the cave at least two tiles below the surface and no deeper
    // than the dense line.
    EXPECT_GE(Number(p, "y1"), sy + 2 * WorldNumber("tile"));
    EXPECT_LE(Number(p, "y1"), R(Script(scr_world::vnl_Script_world_dense_y)));
}

// --- blue caves -------------------------------------------------------------------

TEST_F(CavesTest, BlueCavesArePathIndependent) {
    const double sx = WorldNumber("start_x");
    const double far = sx + 400000;
    Caves();
    // First run: one big jump to each side. The second run reaches the same two ends in many small
    // steps and must give the same caves and the same host marks.
    Extend(far);
    Extend(sx - 300000);
    const std::vector<std::string> once = Boxes(Caves());
    const std::vector<bool> marks = MazeMarks();
    Rebuild();
    Caves();
    for (double x = sx; x <= far; x += 37000) Extend(x);
    // The loop stops at start + 370000, as ten steps of 37000 fit into 400000, so the end itself
    // has to be asked for separately.
    Extend(far);
    for (double x = sx; x >= sx - 300000; x -= 50000) Extend(x);
    Extend(sx - 300000);
    EXPECT_EQ(Boxes(Caves()), once);
    EXPECT_EQ(MazeMarks(), marks);
    // The same x again adds nothing; the start itself extends the right side.
    const int32_t n = Len(Caves());
    Extend(far);
    EXPECT_EQ(Len(Caves()), n);
    const double rightN = Number(*Side("right"), "n"), leftN = Number(*Side("left"), "n");
    // Pulls the cursor back to the start so that a step is due there. The step moves it on by more
    // than 11520, which is why n grows by exactly one. An x equal to the start counts as right.
    Set(*Side("right"), "cursor", Num(sx));
    Extend(sx);
    EXPECT_EQ(Number(*Side("right"), "n"), rightN + 1);
    EXPECT_EQ(Number(*Side("left"), "n"), leftN);
}

TEST_F(CavesTest, WorkedExampleOfTheRightCursor) {
    // The cursor values below hold for a world whose first blue cave goes left, so such a seed is
    // looked up first.
    const double seed = SeedWithBlueSide(-1);
    ASSERT_GT(seed, 0);
    NewWorld(seed);
    const double sx = WorldNumber("start_x");
    Caves();
    const RValue* right = Side("right");
    // Two steps made by the layout's own call (start + 38400, limit start + 49920).
    EXPECT_EQ(Number(*right, "n"), 2);
    // The gap starts at 19200 and grows by a quarter before each move: 24000, then 30000. From
    // start + 21888 the cursor goes to + 45888, still within the limit of 49920, and then to +
    // 75888, which is beyond it, so the layout stops after two steps.
    EXPECT_DOUBLE_EQ(Number(*right, "cursor"), sx + 21888 + 24000 + 30000);
    // The limit is x + 11520. Here it is start + 75887, one pixel short of the cursor, so nothing
    // happens; one pixel further on they are equal, and equal is enough for a step.
    Extend(sx + 64367);
    EXPECT_EQ(Number(*Side("right"), "n"), 2);
    Extend(sx + 64368);
    EXPECT_EQ(Number(*Side("right"), "n"), 3);
    // Three growths: 19200, 24000, 30000, 37500.
    EXPECT_DOUBLE_EQ(Number(*Side("right"), "gap"), 19200 * 1.25 * 1.25 * 1.25);
}

TEST_F(CavesTest, AFailedStepLeavesAHole) {
    Caves();
    const double n = Number(*Side("right"), "n");
    const double cursor = Number(*Side("right"), "cursor");
    // A wall host over the whole underground: no blue cave fits.
    vnl::Local wall = Rect(-1e9, -1e9, 1e9, 1e9);
    // The key is made up for this test. The other members follow what the layout reads from a
    // host, so that the struct can stand in the walls list next to real ones.
    Set(wall, "key", Num(-12345));
    Set(wall, "used", Bool(false));
    Builtin("array_push", {*Member(*BlueState(), "walls"), wall});
    ASSERT_EQ(Number(*Side("right"), "n"), n);
    const int32_t before = Len(Caves());
    // Puts the limit exactly on the cursor. The step that follows moves the cursor past it, so no
    // second step can run in the same call.
    Extend(cursor - 11520);  // exactly one step due
    EXPECT_EQ(Number(*Side("right"), "n"), n + 1);
    EXPECT_EQ(Len(Caves()), before);
    // Without the wall the next step places its cave under the next number.
    for (const char* k : {"x1", "x2"}) Set(wall, k, Num(-1e9));
    Extend(Number(*Side("right"), "cursor") - 11520);
    const std::vector<std::string> ids = Ids(Caves());
    // The number in an id belongs to the step, not to the count of caves. The failed step used up
    // n + 1, and the next cave is n + 2, so ids stay the same however many steps fail.
    const std::string missing = "blue_" + std::to_string(int(n + 1));
    const std::string next = "blue_" + std::to_string(int(n + 2));
    EXPECT_EQ(std::find(ids.begin(), ids.end(), missing), ids.end());
    EXPECT_EQ(ids.back(), next);
}

TEST_F(CavesTest, ABlueGapOfZeroStillEnds) {
    // Mended: with no gap the cursors would never move.
    Tune("caves_blue_every_x", 0);
    // The tuning must be in place before the layout runs, because the layout takes its starting
    // gap from it.
    Rebuild();
    vnl::Local caves = Caves();
    // A gap of at least one pixel makes sure that each step moves the cursor, which is what ends
    // the loop. That the cursor got past start + 38400 shows the layout's own extension ran to its
    // end.
    EXPECT_GE(Number(*Side("right"), "gap"), 1);
    EXPECT_GT(Number(*Side("right"), "cursor"), WorldNumber("start_x") + 38400);
    EXPECT_GT(Length(&caves), 0);
}

// --- big skeletons ------------------------------------------------------------------

TEST_F(CavesTest, BigSkeletons) {
    // Without caves nothing pushes the skeletons aside, so their places can be compared with the
    // ranges they are drawn from.
    Tune("caves_enabled", 0);
    Rebuild();
    const double sx = WorldNumber("start_x"), sy = WorldNumber("surface_y");
    vnl::Local bigs = Script(scr_world::vnl_Script_world_big_bones);
    ASSERT_EQ(Length(&bigs), 2);
    EXPECT_EQ(Script(scr_world::vnl_Script_world_big_bones).pRefArray, bigs.pRefArray);
    // References into the first array. The local bigs keeps it alive, so these can still be read
    // further down after the seed has changed and other arrays have been made.
    const RValue &t = At(&bigs, 0), &u = At(&bigs, 1);
    EXPECT_EQ(Str(t, "id"), "t_rex");
    EXPECT_EQ(Str(u, "id"), "ufo");
    EXPECT_EQ(Number(t, "x2") - Number(t, "x1"), SpriteW(101));
    EXPECT_EQ(Number(u, "y2") - Number(u, "y1"), SpriteH(103));
    // One draw decides for both: the first skeleton goes to this side and the second to the other.
    const double side = Hash(6, 1, 406) < 0.5 ? -1 : 1;
    const double tcx = (Number(t, "x1") + Number(t, "x2")) / 2 - sx, ucx = (Number(u, "x1") + Number(u, "x2")) / 2 - sx;
    EXPECT_GT(tcx * side, 0);
    EXPECT_LT(tcx * ucx, 0);
    for (double c : {tcx, ucx}) {
        // The edges are whole pixels, so a centre may miss the exact bound by up to a pixel; the
        // slack of 1 on both ends allows for that.
        EXPECT_GE(std::fabs(c), 11520 - 1);
        EXPECT_LE(std::fabs(c), 19200 + 1);
    }
    const double deep = R(Script(scr_world::vnl_Script_world_deep_y));
    const double ocean = R(Script(scr_world::vnl_Script_world_ocean_y));
    for (const RValue* g : {&t, &u}) {
        const double y1 = Number(*g, "y1"), h = Number(*g, "y2") - y1;
        EXPECT_GE(y1, deep + 80);
        // Unless the clamp to the deep band moved it, its centre lies 7.2 to 9.2 screens down.
        if (y1 > deep + 80 && y1 < std::max(deep + 80, ocean - 80 - h) - 1) {
            EXPECT_GE(y1 + h / 2 - sy, 7776 - 1);
            EXPECT_LE(y1 + h / 2 - sy, 9936 + 1);
        }
    }
    // A new seed: a new array.
    NewWorld(WorldNumber("seed") + 3);
    EXPECT_NE(Script(scr_world::vnl_Script_world_big_bones).pRefArray, bigs.pRefArray);

    // A cave 144 px beyond the skeleton's far edge leaves it; 143 moves it.
    NewWorld(WorldNumber("seed") - 3);
    const double x1 = Number(t, "x1"), x2 = Number(t, "x2"), y1 = Number(t, "y1");
    const double w = x2 - x1;
    for (const auto& [gap, moved] : std::vector<std::pair<double, bool>>{{144, false}, {143, true}}) {
        // The skeleton array is cached per world. It has to be forgotten in each round, or the
        // second round would read the places found for the first.
        scr_world::ResetForTests();
        vnl::Local caves = Caves();
        ASSERT_EQ(Length(&caves), 0);
        // Puts a cave 100 px wide on the side of the skeleton that faces the start. For a skeleton
        // on the right, the cave ends gap px before x1; for one on the left, it begins gap px
        // after x2.
        const double cx1 = side > 0 ? x1 - gap - 100 : x2 + gap;
        Builtin("array_push", {caves, Rect(cx1, y1, cx1 + 100, y1 + 50)});
        // The cave lies between the skeleton and the start.
        vnl::Local again = Script(scr_world::vnl_Script_world_big_bones);
        // A skeleton in conflict moves away from the start by its own width plus 144 px. With 143
        // px the two are too near, with 144 it stays.
        EXPECT_EQ(Number(At(&again, 0), "x1"), moved ? x1 + side * (w + 144) : x1) << gap;
    }
}

// --- solidity and zones --------------------------------------------------------------------

TEST_F(CavesTest, SolidityBeforeTheMasks) {
    Text blue("blue");
    vnl::Local cave = Rect(1000, 2000, 1436, 2000 + SpriteH(13));
    Set(cave, "def", Script(scr_world::vnl_Script_cave_def, blue));
    Set(cave, "k", Num(1));
    const double h = SpriteH(13);
    const double midY = 2000 + std::floor(h / 2);
    struct Case {
        double x, y;
        bool solid;
    };
    // Until the masks exist, the middle half of the box stands in for the art. Offsets act as
    // whole pixels: 109.9 counts as 109, a quarter of 436, and is open, while 110 is wall; 326.9
    // counts as 326 and is wall, while 327, three quarters, is open. The top quarter is open as
    // well.
    for (const Case& c : std::vector<Case>{{1000 + 110, midY, true},
                                           {1000 + 326.9, midY, true},
                                           {1000 + 109.9, midY, false},
                                           {1000 + 327, midY, false},
                                           {1000 + 200, 2000 + std::floor(h * 0.25), false},
                                           {999.9, midY, false}}) {
        EXPECT_EQ(B(Script(scr_world::vnl_Script_cave_solid_at, cave, c.x, c.y)), c.solid)
            << c.x - 1000 << "," << c.y - 2000;
    }
    // Through the world's list: a box's right edge is outside.
    vnl::Local caves = Caves();
    ASSERT_GT(Length(&caves), 0);
    const RValue& c0 = At(&caves, 0);
    const double y = (Number(c0, "y1") + Number(c0, "y2")) / 2;
    const double x1 = Number(c0, "x1"), x2 = Number(c0, "x2"), w = x2 - x1;
    EXPECT_TRUE(B(Script(scr_world::vnl_Script_world_cave_solid_any, x1 + w / 2, y)));
    // The box is half open, so two caves that share an edge would never both claim the same pixel.
    EXPECT_FALSE(B(Script(scr_world::vnl_Script_world_cave_solid_any, x2, y)));
}

// The solid query keeps the boxes of the list it last walked: it must see a
// cave added, one replaced in place (the length unchanged), one removed, and
// a cave taken by the capture must stay wall.
TEST_F(CavesTest, SolidQueryFollowsTheCaveList) {
    Text blue("blue");
    vnl::Local def = Script(scr_world::vnl_Script_cave_def, blue);
    const double h = SpriteH(13);
    // A cave made by hand with the members the solid query reads, so that one can be put into the
    // world's list without running the layout.
    auto make = [&](double x1, const char* id) {
        vnl::Local c = Rect(x1, 3000, x1 + 436, 3000 + h);
        Set(c, "def", def);
        Set(c, "k", Num(1));
        Text name(id);
        Set(c, "id", name);
        return c;
    };
    // The middle of a box: solid before the masks.
    const double ax = -400000, bx = -300000, my = 3000 + std::floor(h / 2);
    auto solid = [&](double x1) { return B(Script(scr_world::vnl_Script_world_cave_solid_any, x1 + 218, my)); };
    vnl::Local caves = Caves();
    const int32_t n = Len(caves);
    ASSERT_GT(n, 0);
    EXPECT_FALSE(solid(ax));
    Builtin("array_push", {caves, make(ax, "added")});
    EXPECT_TRUE(solid(ax));
    // Replaces the last entry while the length stays n + 1. A query that only watched the length
    // would go on using the box at ax.
    Builtin("array_set", {caves, Num(n), make(bx, "moved")});
    ASSERT_EQ(Len(Caves()), n + 1);
    EXPECT_FALSE(solid(ax));
    EXPECT_TRUE(solid(bx));
    Builtin("array_delete", {caves, Num(n), Num(1)});
    EXPECT_FALSE(solid(bx));

    const RValue& c0 = At(&caves, 0);
    const double x = (Number(c0, "x1") + Number(c0, "x2")) / 2, y = (Number(c0, "y1") + Number(c0, "y2")) / 2;
    ASSERT_TRUE(B(Script(scr_world::vnl_Script_world_cave_solid_any, x, y)));
    // Taking the cave changes its state but not its walls, so the same point must read solid
    // before and after.
    Script(scr_world::vnl_Script_cave_take, c0, x, y);
    ASSERT_TRUE(B(Script(scr_world::vnl_Script_cave_taken, c0)));
    EXPECT_TRUE(B(Script(scr_world::vnl_Script_world_cave_solid_any, x, y)));
    // A new world hands out a new list: the old boxes are not kept.
    Rebuild(WorldNumber("seed") + 1);
    vnl::Local fresh = Caves();
    bool inFresh = false;
    for (int32_t i = 0; i < Len(fresh); ++i) {
        const RValue& c = At(&fresh, i);
        // The new layout could have a cave of its own at this point. Then the answer would say
        // nothing about old boxes, so the last check is skipped in that case.
        inFresh = inFresh || (Number(c, "x1") <= x && x < Number(c, "x2") && Number(c, "y1") <= y && y < Number(c, "y2"));
    }
    if (!inFresh) {
        EXPECT_FALSE(B(Script(scr_world::vnl_Script_world_cave_solid_any, x, y)));
    }
}

// Under a tile query scope the cave test reads the list once, and still
// answers for caves an extension inside the scope adds: the middle of every
// cave the extension placed is solid there as it is outside the scope.
TEST_F(CavesTest, CaveTestsInAQueryScopeFollowAnExtension) {
    const double sx = WorldNumber("start_x");
    const double far = sx + 400000;
    Caves();
    const int32_t n = Len(Caves());
    std::vector<std::pair<double, double>> middles;
    std::vector<bool> inside;
    {
        // Inside the scope the query may keep what it has read. The call right below makes it read
        // the list before the extension, which is the situation under test.
        scr_world::chunks::TileQueryScope scope;
        EXPECT_FALSE(B(Script(scr_world::vnl_Script_world_cave_solid_any, far, 3000)));
        Extend(far);
        vnl::Local caves = Caves();
        ASSERT_GT(Len(caves), n) << "the extension places caves";
        // Starts at n, so only the caves that the extension added are looked at.
        for (int32_t i = n; i < Len(caves); ++i) {
            const RValue& c = At(&caves, i);
            middles.push_back({std::floor((Number(c, "x1") + Number(c, "x2")) / 2),
                               std::floor((Number(c, "y1") + Number(c, "y2")) / 2)});
            inside.push_back(B(Script(scr_world::vnl_Script_world_cave_solid_any, middles.back().first,
                                      middles.back().second)));
        }
    }
    // The scope has ended here. The same points are asked again, and both answers must agree.
    for (size_t i = 0; i < middles.size(); ++i) {
        EXPECT_TRUE(inside[i]) << i;
        EXPECT_EQ(B(Script(scr_world::vnl_Script_world_cave_solid_any, middles[i].first, middles[i].second)),
                  inside[i])
            << i;
    }
}

TEST_F(CavesTest, ClearanceTestsAndTheZoneList) {
    vnl::Local zones = Script(scr_world::vnl_Script_world_clear_zones);
    vnl::Local caves = Caves();
    ASSERT_EQ(Length(&zones), Length(&caves) + 2);
    EXPECT_EQ(Script(scr_world::vnl_Script_world_clear_zones).pRefArray, zones.pRefArray);
    const RValue& z = At(&zones, 0);
    // A row through the middle of the zone, so that only the x distance can decide the outcome.
    const double zx1 = Number(z, "x1"), my = (Number(z, "y1") + Number(z, "y2")) / 2;
    auto hits = [&](double x1, double x2, const RValue& pad) {
        return B(Script(scr_world::vnl_Script_world_cave_hits, x1, my, x2, my + 10, pad));
    };
    const RValue none = vnl::kUndefinedValue;
    // The zone is grown by 72 px, and a rectangle that only touches the grown edge does not hit
    // it. An extra pad adds to that: with 28 the limit moves to 72 + 28 = 100 px, so -100 is clear
    // and -99.5 hits.
    EXPECT_FALSE(hits(zx1 - 200, zx1 - 72, none));
    EXPECT_TRUE(hits(zx1 - 200, zx1 - 71.99, none));
    EXPECT_FALSE(hits(zx1 - 200, zx1 - 100, Num(28)));
    EXPECT_TRUE(hits(zx1 - 200, zx1 - 99.5, Num(28)));
    EXPECT_TRUE(hits(zx1 - 50, zx1 - 50, none)) << "a zero-width rectangle inside the grown zone";
    // A new blue cave: a new list one entry longer, the skeletons still last.
    vnl::Local bigs = Script(scr_world::vnl_Script_world_big_bones);
    const int32_t before = Length(&caves);
    const double cursor = Number(*Side("right"), "cursor");
    // Makes exactly one step due; the check after it confirms that the step really placed a cave,
    // since a step can also fail.
    Extend(cursor - 11520);
    ASSERT_EQ(Len(Caves()), before + 1);
    vnl::Local grown = Script(scr_world::vnl_Script_world_clear_zones);
    // A new array rather than a longer old one, so a caller still holding the old list keeps a
    // consistent view of it.
    EXPECT_NE(grown.pRefArray, zones.pRefArray);
    ASSERT_EQ(Length(&grown), Length(&zones) + 1);
    EXPECT_EQ(At(&grown, Length(&grown) - 1).pObj, At(&bigs, 1).pObj);
    EXPECT_EQ(At(&grown, Length(&grown) - 2).pObj, At(&bigs, 0).pObj);
}

// --- clearing chunks -------------------------------------------------------------------------

class CaveClearTest : public CavesTest {
protected:
    // A zone whose clearance box B runs from (1000, 1000) to (1640, 1500).
    static constexpr double kBx1 = 1000, kBy1 = 1000, kBx2 = 1640, kBy2 = 1500;
    // The scripts grow each zone by 72 px. The zone is therefore given 72 px smaller on each side,
    // so that the grown box is exactly B.
    void SetUp() override {
        CavesTest::SetUp();
        scr_world::SetCaveZonesForTests({{kBx1 + 72, kBy1 + 72, kBx2 - 72, kBy2 - 72}});
    }
    // A hand-made chunk 0 with tiles, lakes, foods, stones, bones, stone cells.
    vnl::Local TileChunk(int rows) {
        // Tiles start as code 1, which is not stone, so a test has stone tiles only where it
        // writes them. The arrays hold rows * cols entries, and the record lists start empty.
        vnl::Local c = Chunk(0);
        const double cols = WorldNumber("cols");
        Set(c, "rows", Num(rows));
        Set(c, "tiles", Builtin("array_create", {Num(rows * cols), Num(1)}));
        Set(c, "amount", Builtin("array_create", {Num(rows * cols), Num(0)}));
        Set(c, "foods", EmptyArray());
        Set(c, "stones", EmptyArray());
        Set(c, "bones", EmptyArray());
        return c;
    }
    vnl::Local Point(double x, double y) {
        vnl::Local p = Struct();
        Set(p, "x", Num(x));
        Set(p, "y", Num(y));
        return p;
    }
    vnl::Local Bone(double x, double y, double w, double h) {
        vnl::Local b = Point(x, y);
        Set(b, "w", Num(w));
        Set(b, "h", Num(h));
        return b;
    }
    // Reads through the chunk's own getter, so the tests don't depend on how tiles are laid out in
    // the array.
    double TileAt(const RValue& chunk, double col, double row) {
        return R(Script(scr_world::vnl_Script_world_chunk_get, chunk, col, row));
    }
    void Clear(const RValue& chunk) { Script(scr_world::vnl_Script_world_clear_caves, chunk); }
};

TEST_F(CaveClearTest, RecordsInsideTheClearanceGo) {
    vnl::Local chunk = TileChunk(40);
    struct Rec {
        const char* member;
        vnl::Local value;
        bool stays;
    };
    std::vector<Rec> recs;
    // Three kinds of edge are tested. A lake or bone with an area must overlap B to go, so 900 +
    // 100 = 1000 stays and 1000.5 goes. A food is a point and goes even on the border. A stone has
    // 48 px more clearance, so 952 goes and 951 stays.
    recs.push_back({"lakes", Lake(900, 1100, 100, 50), true});      // ends exactly at B.x1
    recs.push_back({"lakes", Lake(900, 1100, 100.5, 50), false});
    recs.push_back({"foods", Point(kBx2, kBy2), false});            // on B's corner
    recs.push_back({"foods", Point(kBx2 + 1, 1200), true});
    recs.push_back({"stones", Point(kBx1 - 48, kBy1 - 48), false});  // inside S, outside B
    recs.push_back({"stones", Point(kBx1 - 49, 1200), true});
    recs.push_back({"bones", Bone(1640, 1200, 40, 20), true});       // touches B.x2
    // Reaches x 1640 from the left and starts 10 px above B's lower edge, so it overlaps by 40 by
    // 10 px.
    recs.push_back({"bones", Bone(1600, 1490, 40, 20), false});
    for (Rec& r : recs) Builtin("array_push", {*Member(chunk, r.member), r.value});
    Clear(chunk);
    for (const Rec& r : recs) {
        const RValue* list = Member(chunk, r.member);
        bool found = false;
        // Compares object pointers, since two records may hold the same numbers.
        for (int32_t i = 0; i < Length(list); ++i) found = found || At(list, i).pObj == r.value.pObj;
        EXPECT_EQ(found, r.stays) << r.member << " " << Json(r.value);
    }
    // A chunk without bones gets an empty array once a zone reaches it.
    vnl::Local bare = TileChunk(4);
    Remove(bare, "bones");
    Clear(bare);
    EXPECT_EQ(Length(Member(bare, "bones")), 0);
}

TEST_F(CaveClearTest, OnlyStoneTilesUnderTheBoxTurnToSoil) {
    const double t = WorldNumber("tile"), sy = WorldNumber("surface_y");
    ASSERT_EQ(t, 64);
    vnl::Local chunk = TileChunk(30);
    // Column 10 (x 640..704) with B.x2 = 640 belongs to the cleared range.
    scr_world::SetCaveZonesForTests({{72 + 64, sy + 72, 640 - 72, sy + 64 * 5 - 72}});
    const std::vector<std::pair<double, double>> codes = {{2, 0}, {1, 1}, {3, 3}, {0, 0}};
    // The code depends on the column alone. Stone, code 2, stands in columns 0, 4, 8 and 12; only
    // 4 and 8 lie in the cleared range, and 0 and 12 show that stone outside it is kept.
    for (double col = 0; col < 16; ++col)
        for (double row = 0; row < 8; ++row)
            Script(scr_world::vnl_Script_world_chunk_set, chunk, col, row, codes[size_t(col) % 4].first, 7);
    Clear(chunk);
    for (double col = 0; col < 16; ++col) {
        for (double row = 0; row < 8; ++row) {
            const double code = codes[size_t(col) % 4].first;
            const bool inBox = col >= 1 && col <= 10 && row <= 5;
            // Only stone turns to 0. Codes 1 and 3 inside the box must come through unchanged.
            EXPECT_EQ(TileAt(chunk, col, row), inBox && code == 2 ? 0 : code) << col << "," << row;
        }
    }
}

TEST_F(CaveClearTest, SmallDepositsGoWholeLargeOnesWhereTheyOverlap) {
    // B's left edge at x 1000 lies in column 20 (960..1008).
    for (const auto& [cells, whole] : std::vector<std::pair<int, bool>>{{60, true}, {61, false}}) {
        vnl::Local chunk = TileChunk(40);
        std::vector<Cell> deposit;
        // Fills columns of three, going left from column 20. Sixty cells end at column 1, and the
        // sixty-first starts column 0. Cells are 48 px wide, so only column 20 reaches past x
        // 1000, by 8 px.
        for (int i = 0; i < cells; ++i) deposit.push_back({20 - i / 3, 25 + i % 3});  // rows 25..27 (y 1200..1344)
        AddStone(chunk, deposit);
        AddStone(chunk, {{5, 5}});  // far away, stays
        Clear(chunk);
        std::set<Cell> left = MapCells(chunk);
        if (whole) {
            EXPECT_EQ(left, (std::set<Cell>{{5, 5}})) << cells;
        } else {
            EXPECT_EQ(left.count({20, 25}), 0u);
            EXPECT_EQ(left.count({19, 25}), 1u);
            // Of 61 cells the three in column 20 go, which leaves 58, and the far single cell
            // makes it 59.
            EXPECT_EQ(int(left.size()), cells - 3 + 1) << "only the three cells over B go";
        }
        // A chunk keeps its stone cells both as a map and as a list. Both must lose the same
        // cells, or later code would see a different deposit depending on which one it reads.
        EXPECT_EQ(ListCells(Member(chunk, "stone_cells")).size(), left.size());
        // A second run changes nothing.
        const std::string before = Json(chunk);
        Clear(chunk);
        EXPECT_EQ(Json(chunk), before);
    }
}

TEST_F(CaveClearTest, TheStoneBesideTheCutIsRedressed) {
    // A 62-cell deposit, so only its cell over B (20:30) is cut; the arm cell
    // 19:30 beside it is left one cell thin and the real redress prunes it.
    vnl::Local chunk = TileChunk(40);
    // 60 cells plus the two of the arm make 62, just over the size that is removed whole. Cell
    // 20:30 covers x 960 to 1008 and overlaps B; its neighbour 19:30 ends at 960 and does not.
    std::vector<Cell> deposit = StoneGenTest::Rect(10, 24, 10, 6);  // cols 10..19, rows 24..29
    deposit.push_back({19, 30});
    deposit.push_back({20, 30});
    AddStone(chunk, deposit);
    std::vector<std::string> seen;
    // Returning false lets the real function run after its name has been noted, so the pruning
    // below is genuine.
    scr_world::SetCallSpyForTests([&](const char* name, int32_t, RValue**, RValue&) {
        seen.push_back(name);
        return false;
    });
    const auto before = StoneRecords(chunk);
    Clear(chunk);
    // The spy writes into the local vector, so it must be taken off before that vector goes out of
    // scope.
    scr_world::SetCallSpyForTests({});
    EXPECT_EQ(std::count(seen.begin(), seen.end(), std::string("stone_redress_after_cut")), 1);
    const std::set<Cell> left = MapCells(chunk);
    EXPECT_EQ(left.count({20, 30}), 0u) << "cut";
    EXPECT_EQ(left.count({19, 30}), 0u) << "the thin remnant is pruned";
    EXPECT_EQ(left.count({19, 29}), 1u);
    // 62 cells, less the one cut and the one pruned, leaves the plain 10 by 6 block.
    EXPECT_EQ(int(left.size()), 60);
    EXPECT_NE(StoneRecords(chunk), before) << "the tiles round the cut are re-picked";
}

// --- bones -----------------------------------------------------------------------------------

TEST_F(CavesTest, BoneKindsWeightsAndPicks) {
    vnl::Local kinds = Script(scr_world::vnl_Script_bone_kinds);
    EXPECT_EQ(Script(scr_world::vnl_Script_bone_kinds).pRefArray, kinds.pRefArray);
    EXPECT_EQ(Ids(kinds), (std::vector<std::string>{"squirrel", "hedgehog", "crow", "pig", "wolf", "elk"}));
    const RValue &crow = At(&kinds, 2), &pig = At(&kinds, 3);
    struct W {
        const RValue* kind;
        double depth, want;
    };
    // A kind's weight changes with depth and can fall to 0, as for the crow at 2.0, which keeps it
    // from being picked there. At 1.0 the crow has 24 * (1 - 0.4 / 1.4), about 17.14.
    for (const W& w : std::vector<W>{{&pig, 1.0, 10}, {&pig, 2.5, 6}, {&pig, 9, 2}, {&crow, 2.0, 0},
                                     {&crow, 1.0, 24 * (1 - 0.4 / 1.4)}}) {
        EXPECT_NEAR(R(Script(scr_world::vnl_Script_bone_kind_weight, *w.kind, w.depth)), w.want, 1e-9)
            << w.depth;
    }
    struct P {
        double r, depth, kind, share;
    };
    // The draw walks through the kinds in table order, weighted for the depth. A draw of 0 takes
    // the first kind and 0.999 the last, index 5. In the same depth range a draw of 0.5 gives
    // index 4.
    for (const P& p : std::vector<P>{{0, 0, 0, 1}, {0.5, 0, 1, 1}, {0.5, 3, 4, 9.2 / 107}, {0.999, 9, 5, 4.6 / 107}}) {
        vnl::Local pick = Script(scr_world::vnl_Script_bone_kind_pick, p.r, p.depth);
        EXPECT_EQ(Number(pick, "kind"), p.kind) << p.r << " at " << p.depth;
        EXPECT_NEAR(Number(pick, "share"), p.share, 1e-9);
    }
}

// One try of world_paint_bones on layer `layer` of a hand-made chunk, with
// the chance made certain; the test arranges the world around the spot the
// try's draws pick.
class BonePaintTest : public CavesTest {
protected:
    // Caves are off, so neither a cave nor its clear zone can refuse the bone. The start is moved
    // far to the left last, after the rebuild, so that the rule about the first view doesn't
    // refuse it either; tests that need one of these obstacles bring it in themselves.
    void SetUp() override {
        CavesTest::SetUp();
        Tune("caves_enabled", 0);
        Rebuild();
        Tune("bones_tries_per_layer", 1);
        Tune("bones_chance", 1000);
        Set(World(), "start_x", Num(-1e7));
    }
    struct Spot {
        double x, y0, w, h, top, bottom;
    };
    // Where try 0 of the layer puts its bone, computed from the same draws.
    Spot Expected(double cx, double layer) {
        // The key combines chunk and layer, and the draws hang on it alone. This has to use the
        // same draw numbers as the script, or the tests would arrange their obstacles round the
        // wrong spot.
        const double key = R(Script(scr_world::vnl_Script_world_layer_key, cx, layer));
        const double tile = WorldNumber("tile"), sy = WorldNumber("surface_y");
        const double top = R(Script(scr_world::vnl_Script_world_layer_top, layer)) + tile;
        // The band starts one tile below the layer's top and ends at the layer's bottom, or 24 px
        // above the ocean where that comes first.
        const double bottom = std::min(R(Script(scr_world::vnl_Script_world_layer_bottom, layer)),
                                       R(Script(scr_world::vnl_Script_world_ocean_y)) - 24);
        const double y = Hash(key, 0, 404) * (bottom - top) + top;
        // Depth is counted in units of 1080 px below the surface, and it is taken from the drawn y
        // before the bone is fitted into the band.
        vnl::Local pick = Script(scr_world::vnl_Script_bone_kind_pick, Hash(key, 0, 402), (y - sy) / 1080);
        const int kind = int(Number(pick, "kind"));
        // Indexed by kind, so the order must match that of bone_kinds.
        const int sprites[] = {100, 98, 96, 99, 102, 97};
        const double w = SpriteW(sprites[kind]), h = SpriteH(sprites[kind]);
        const double chunkW = WorldNumber("chunk_w");
        // The draw covers the chunk's width less the bone's, which keeps the whole bone inside its
        // chunk. The range never drops below one pixel, even for a bone as wide as the chunk.
        const double x = std::floor(cx * chunkW + Hash(key, 0, 403) * std::max(1.0, chunkW - w));
        // Centres the bone on y and then fits it into the band. With a band of 100 to 300, a
        // height of 80 and y = 290, the top would be 250 and is pulled up to 220. In a band
        // shorter than the bone the top of the band wins.
        const double y0 = std::floor(std::min(std::max(top, bottom - h), std::max(top, y - h * 0.5)));
        return {x, y0, w, h, top, bottom};
    }
    vnl::Local Fresh(double cx) {
        vnl::Local c = Chunk(cx);
        Set(c, "rows", Num(0));
        Set(c, "tiles", EmptyArray());
        Set(c, "bones", EmptyArray());
        return c;
    }
    // Returns how many bones this call added, so bones a test put there beforehand are not
    // counted.
    int Paint(const RValue& chunk, double layer) {
        const int before = Length(Member(chunk, "bones"));
        Script(scr_world::vnl_Script_world_paint_bones, chunk, layer);
        return Length(Member(chunk, "bones")) - before;
    }
    vnl::Local BoneRec(double x, double y, double w, double h) {
        vnl::Local b = Struct();
        for (const auto& [k, v] : std::vector<std::pair<const char*, double>>{
                 {"kind", 0}, {"x", x}, {"y", y}, {"w", w}, {"h", h}, {"flip", 1}})
            Set(b, k, Num(v));
        return b;
    }
};

TEST_F(BonePaintTest, TheTryPlacesItsBoneWhereItsDrawsSay) {
    vnl::Local chunk = Fresh(3);
    const Spot s = Expected(3, 1);
    ASSERT_EQ(Paint(chunk, 1), 1);
    const RValue& b = At(Member(chunk, "bones"), 0);
    EXPECT_EQ(Number(b, "x"), s.x);
    EXPECT_EQ(Number(b, "y"), s.y0);
    EXPECT_EQ(Number(b, "w"), s.w);
    EXPECT_EQ(Number(b, "h"), s.h);
    // The same seed gives the same bone.
    vnl::Local again = Fresh(3);
    // A second chunk with the same index and nothing shared with the first, so equal bones can
    // only come from the draws.
    Paint(again, 1);
    EXPECT_EQ(Json(*Member(again, "bones")), Json(*Member(chunk, "bones")));
    // A chunk without the member gets one.
    vnl::Local bare = Fresh(3);
    Remove(bare, "bones");
    Script(scr_world::vnl_Script_world_paint_bones, bare, 1);
    EXPECT_EQ(Length(Member(bare, "bones")), 1);
}

TEST_F(BonePaintTest, StartViewSpacingLakesAndCavesRefuse) {
    // A chunk whose layer-0 bone lies in the first screen below the surface.
    const double sy = WorldNumber("surface_y");
    // The rule about the start applies only to bones in the first 1080 px below the surface, so
    // the test needs a chunk whose draws put one there.
    double cx = 0;
    while (cx < 200 && !(Expected(cx, 0).y0 < sy + 1080)) ++cx;
    ASSERT_LT(cx, 200);
    const Spot s = Expected(cx, 0);
    const double centre = s.x + s.w * 0.5;
    // The distance runs from the bone's centre to the start: 950 px is refused, 970 is accepted.
    for (const auto& [dist, placed] : std::vector<std::pair<double, int>>{{950, 0}, {970, 1}}) {
        Set(World(), "start_x", Num(centre - dist));
        EXPECT_EQ(Paint(Fresh(cx), 0), placed) << dist;
    }
    // Moves the start away again, or it could refuse the bones in the cases that follow and hide
    // what they test.
    Set(World(), "start_x", Num(-1e7));
    // Spacing: an earlier bone 31 px to the right of the new one refuses it, 32 does not.
    for (const auto& [gap, placed] : std::vector<std::pair<double, int>>{{31, 0}, {32, 1}}) {
        vnl::Local chunk = Fresh(cx);
        Builtin("array_push", {*Member(chunk, "bones"), BoneRec(s.x + s.w + gap, s.y0, 10, s.h)});
        EXPECT_EQ(Paint(chunk, 0), placed) << gap;
    }
    // Lake water under the centre only.
    {
        vnl::Local chunk = Fresh(cx);
        // A 2 by 2 px lake round the centre point. It covers almost nothing of the bone, so a
        // refusal shows that the centre is what gets tested.
        AddLake(chunk, Lake(s.x + s.w * 0.5 - 1, s.y0 + s.h * 0.5 - 1, 2, 2));
        EXPECT_EQ(Paint(chunk, 0), 0);
    }
    // A clear zone near the spot.
    scr_world::SetCaveZonesForTests({{s.x + s.w + 71, s.y0, s.x + s.w + 200, s.y0 + 10}});
    // The zone starts 71 px from the bone's right edge and, grown by 72, overlaps it by one pixel.
    // At 72 px it only touches, and the bone is placed.
    EXPECT_EQ(Paint(Fresh(cx), 0), 0);
    scr_world::SetCaveZonesForTests({{s.x + s.w + 72, s.y0, s.x + s.w + 200, s.y0 + 10}});
    EXPECT_EQ(Paint(Fresh(cx), 0), 1);
}

TEST_F(BonePaintTest, ABandTooShortForTheBoneGetsNone) {
    // layer_rows sets a layer's height: the band is (rows - 1) tiles.
    const Spot s = Expected(2, 1);
    const double tile = WorldNumber("tile");
    const double rows = WorldNumber("layer_rows");
    const double band = s.bottom - s.top;
    // Confirms that the ocean doesn't cut this band short; the arithmetic below depends on the
    // band being rows - 1 tiles.
    ASSERT_EQ(band, (rows - 1) * tile);
    // Make tiles one pixel: the band is then rows - 1 pixels.
    Set(World(), "tile", Num(1));
    for (const auto& [extra, placed] : std::vector<std::pair<double, int>>{{15, 0}, {16, 1}}) {
        // The kind drawn depends on depth; with 1-px tiles every layer is shallow.
        Set(World(), "layer_rows", Num(1));
        const Spot probe = Expected(2, 1);
        // The band is one tile less than the layer, hence the extra 1: with 1-px tiles, h + extra
        // + 1 rows leave a band of h + extra pixels.
        Set(World(), "layer_rows", Num(probe.h + extra + 1));
        const Spot fit = Expected(2, 1);
        // Changing layer_rows moves the drawn depth and could change the kind and so the height.
        // This check makes sure that the bone is still the one the band was sized for.
        ASSERT_EQ(fit.bottom - fit.top, fit.h + extra);
        EXPECT_EQ(Paint(Fresh(2), 1), placed) << extra;
    }
}

// --- drawing bones -----------------------------------------------------------------------------

class BoneDrawTest : public CavesTest {
protected:
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }
    void SetUp() override {
        CavesTest::SetUp();
        // Switched off and rebuilt before any chunk is stored, because the rebuild empties the
        // chunk store.
        Tune("caves_enabled", 0);
        Rebuild();
    }
    struct Drawn {
        double sprite, x, y, xscale, colour;
    };
    std::vector<Drawn> Draw(double vx, double vy, double vw, double vh) {
        game_test::BuiltinRecorder rec({"draw_sprite_ext"});
        Script(scr_world::vnl_Script_world_draw_bones, vx, vy, vw, vh);
        std::vector<Drawn> out;
        // Picks the arguments of draw_sprite_ext by position: sprite, x, y, x scale and blend
        // colour.
        for (const auto& c : rec.Calls()) out.push_back({c.numbers[0], c.numbers[2], c.numbers[3], c.numbers[4], c.numbers[7]});
        return out;
    }
    // Each bone is given as kind, x, y, w, h, flip, in that order. Storing the chunk replaces the
    // one with the same index, and the draw then finds it instead of generating its own.
    vnl::Local StoredChunk(double cx, const std::vector<std::array<double, 6>>& bones) {
        vnl::Local c = Chunk(cx);
        Set(c, "bones", EmptyArray());
        for (const auto& b : bones) {
            vnl::Local r = Struct();
            const char* names[] = {"kind", "x", "y", "w", "h", "flip"};
            for (int i = 0; i < 6; ++i) Set(r, names[i], Num(b[size_t(i)]));
            Builtin("array_push", {*Member(c, "bones"), r});
        }
        Store(c);
        return c;
    }
};

TEST_F(BoneDrawTest, TintsFlipsAndCulling) {
    const double dense = R(Script(scr_world::vnl_Script_world_dense_y));
    const double deep = R(Script(scr_world::vnl_Script_world_deep_y));
    const double chunkW = WorldNumber("chunk_w");
    // Empty chunks round the view keep generated bones out of the recorded calls.
    for (double cx = -2; cx <= 2; ++cx) StoredChunk(cx, {});
    // Bones 40 high: their centre 20 below their top.
    StoredChunk(0, {{{0, 100, deep - 20, 40, 40, 1}},
                    {{1, 200, dense - 20, 40, 40, 1}},
                    {{2, 300, dense - 21, 40, 40, 1}},
                    {{3, 100, dense + 500, 40, 40, -1}}});
    const std::vector<Drawn> d = Draw(0, dense - 1000, chunkW, deep - dense + 2000);
    // The tint follows the bone's centre, 20 px below its top. The first centre is exactly on the
    // deep line and the second exactly on the dense line, and each already has the colour of the
    // lower band; the third lies one pixel above the dense line and has the shallow one.
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].colour, 10200510);
    EXPECT_EQ(d[1].colour, 13946312);
    EXPECT_EQ(d[2].colour, 13490913);
    // A mirrored sprite extends to the left of its draw position, so it is drawn from the box's
    // right edge, 100 + 40 = 140, to cover the same box.
    EXPECT_EQ(d[3].x, 140);
    EXPECT_EQ(d[3].xscale, -1);
    // Culling by the bone's box: its right edge exactly on view_x is drawn.
    StoredChunk(0, {{{0, 100, dense, 40, 40, 1}}});
    EXPECT_EQ(Draw(140, dense, 100, 100).size(), 1u);
    EXPECT_EQ(Draw(141, dense, 100, 100).size(), 0u);
}

TEST_F(BoneDrawTest, TheChunkRangeReachesSixHundredPixelsLeft) {
    // With the neighbours stored, a fetch adds nothing to the store, and only the chunk removed
    // below can change the count.
    for (double cx = -3; cx <= 3; ++cx) StoredChunk(cx, {});
    auto chunksFetched = [&](double vx) {
        // A chunk not in the store is made when fetched.
        const RValue* store = Member(World(), "chunks");
        vnl::Local before = Builtin("variable_struct_get_names", {*store});
        Script(scr_world::vnl_Script_world_draw_bones, vx, 0, 10, 10);
        vnl::Local after = Builtin("variable_struct_get_names", {*store});
        return Length(&after) - Length(&before);
    };
    // Chunk -1 is not stored: fetching it makes it.
    Remove(*Member(World(), "chunks"), "c-1");
    // Must run before the call at 599, which makes the chunk and would leave nothing to count.
    // There the left end is 599 - 600 = -1, and floor(-1 / chunk_w) is -1.
    EXPECT_EQ(chunksFetched(600), 0) << "chunk -1 ends 600 px left of the view: floor(0 / chunk_w) is chunk 0";
    EXPECT_EQ(chunksFetched(599), 1) << "chunk -1 ends 599 px left of the view";
}

// --- masks and outlines ---------------------------------------------------------------------

class CaveMaskTest : public CavesTest {
protected:
    // A mask record over a w x h buffer whose alpha is alpha(x, y).
    template <class F>
    vnl::Local Mask(int w, int h, F alpha) {
        // Four bytes a pixel, with alpha in the fourth. Only pixels with alpha above zero are
        // written, which is all the outline needs.
        vnl::Local buf = Builtin("buffer_create", {Num(w * h * 4), Num(0), Num(1)});
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (int a = alpha(x, y); a != 0) Builtin("buffer_poke", {buf, Num((y * w + x) * 4 + 3), Num(1), Num(a)});
        vnl::Local m = Struct();
        Set(m, "buffer", buf);
        Set(m, "w", Num(w));
        Set(m, "h", Num(h));
        // These are members the outline script fills; they start empty so that a test can't
        // mistake old content for a result.
        Set(m, "outline", EmptyArray());
        Set(m, "stems", EmptyArray());
        return m;
    }
    vnl::Local Def(const std::vector<std::array<double, 2>>& feet) {
        vnl::Local d = Struct();
        Text id("blue");
        Set(d, "id", id);
        vnl::Local list = EmptyArray();
        for (const auto& f : feet) Builtin("array_push", {list, List({Num(f[0]), Num(f[1])})});
        Set(d, "feet", list);
        return d;
    }
    static std::array<double, 2> P(const RValue& point) {
        return {RValue_AsReal(&point.pRefArray->items[0]), RValue_AsReal(&point.pRefArray->items[1])};
    }
    vnl::Local Build(vnl::Local mask, const RValue& def) {
        // The script writes its results into the mask struct it is given, so returning the same
        // mask is enough to hand them on.
        Script(scr_world::vnl_Script_cave_outline_build, mask, def);
        return mask;
    }
};

TEST_F(CaveMaskTest, HashAndBranchPoints) {
    EXPECT_EQ(R(Script(scr_world::vnl_Script_cave_hash, 0, 0, 0)), 0);
    EXPECT_NEAR(R(Script(scr_world::vnl_Script_cave_hash, 1, 2, 3)), 0.020163, 1e-6);
    // At least two segments are made, even for length 0, which gives 3 points. A length of 6 also
    // has two, and 55 has 19, so a segment averages just under 3 px.
    for (const auto& [len, points] : std::vector<std::pair<double, int>>{{0, 3}, {6, 3}, {55, 20}}) {
        vnl::Local pts = Script(scr_world::vnl_Script_cave_branch_points, List({Num(5), Num(7)}), 30, len, 11);
        ASSERT_EQ(Length(&pts), points) << len;
        EXPECT_EQ(P(At(&pts, 0)), (std::array<double, 2>{5, 7}));
        double total = 0;
        for (int i = 1; i < points; ++i) {
            const auto a = P(At(&pts, i - 1)), b = P(At(&pts, i));
            total += std::hypot(b[0] - a[0], b[1] - a[1]);
        }
        // The length is measured along the bends, not in a straight line from end to end, and
        // bending must not change it.
        EXPECT_NEAR(total, len, 1e-9);
    }
}

TEST_F(CaveMaskTest, OutlinesOfSyntheticArt) {
    // A disc of radius 20 round (30, 30); the ring has a hole of radius 8 in its middle. The faint
    // disc has alpha 249, one below the 250 from which a pixel counts as wall.
    auto disc = [](int x, int y) { return (x - 30) * (x - 30) + (y - 30) * (y - 30) <= 400 ? 255 : 0; };
    auto ring = [&](int x, int y) { return (x - 30) * (x - 30) + (y - 30) * (y - 30) <= 64 ? 0 : disc(x, y); };
    auto faint = [&](int x, int y) { return disc(x, y) != 0 ? 249 : 0; };
    vnl::Local solid = Build(Mask(60, 60, disc), Def({{30, 10}, {30, 59}}));
    const RValue* outline = Member(solid, "outline");
    ASSERT_EQ(Length(outline), 360);
    // One outline point a degree, with 0 pointing right and 90 up, where y is smaller. The disc
    // ends at x = 50, y = 10 and x = 10 in the three directions checked; the bounds leave a few
    // pixels for the roughness of the outline.
    EXPECT_GT(P(At(outline, 0))[0], 48);
    EXPECT_LT(P(At(outline, 90))[1], 12);
    EXPECT_NEAR(P(At(outline, 180))[0], 30 - 21, 3.5);
    // A hollow inside the art does not shorten a ray.
    vnl::Local holed = Build(Mask(60, 60, ring), Def({{30, 10}, {30, 59}}));
    // A ray has to find the outermost wall, so what lies further in makes no difference. Stopping
    // at the first open pixel from the middle would shorten it here.
    EXPECT_EQ(Json(*Member(holed, "outline")), Json(*outline));
    // One stem: the foot at y 59 has no outline point below it.
    const RValue* stems = Member(solid, "stems");
    ASSERT_EQ(Length(stems), 1);
    const RValue& stem = At(stems, 0);
    EXPECT_EQ(P(At(&stem, Length(&stem) - 1)), (std::array<double, 2>{30, 10}));
    bool onOutline = false;
    // Compares for exact equality, since a stem must start at one of the outline's own points for
    // the two lines to join. Its other end is the foot.
    for (int a = 0; a < 360; ++a) onOutline = onOutline || P(At(outline, a)) == P(At(&stem, 0));
    EXPECT_TRUE(onOutline);
    // Branches: 40 primaries, each fork right after its primary.
    const RValue* branches = Member(solid, "branches");
    int primaries = 0;
    for (int32_t i = 0; i < Length(branches); ++i) {
        const RValue& b = At(branches, i);
        // Only a fork has a delay, so its absence marks a primary branch.
        if (Member(b, "delay") == nullptr) {
            // Each primary has a slot of nine degrees, and 40 * 9 covers the full circle. It may
            // sit 0 to 8 degrees into its slot, so no two share a degree and they come in rising
            // order.
            EXPECT_GE(Number(b, "at"), primaries * 9.0);
            EXPECT_LE(Number(b, "at"), primaries * 9.0 + 8);
            ++primaries;
        } else {
            ASSERT_GT(i, 0);
            const RValue& prev = At(branches, i - 1);
            // The entry before a fork must be a primary, which also means that a primary has at
            // most one fork.
            EXPECT_EQ(Member(prev, "delay"), nullptr);
            EXPECT_EQ(Number(b, "at"), Number(prev, "at"));
            EXPECT_EQ(Number(b, "delay"), 0.5);
        }
    }
    EXPECT_EQ(primaries, 40);
    // Art below the wall threshold is transparent: the outline winds round (0, 0).
    vnl::Local empty = Build(Mask(60, 60, faint), Def({{30, 10}}));
    const RValue* round = Member(empty, "outline");
    ASSERT_EQ(Length(round), 360);
    // With no wall there is nothing to enclose, yet the outline still has its 360 points, all
    // within 3 px of the origin; code that draws it needs no special case.
    for (int a = 0; a < 360; ++a) EXPECT_LE(std::hypot(P(At(round, a))[0], P(At(round, a))[1]), 3 + 1e-9) << a;
}

class CaveArtTest : public CavesTest {
protected:
    game_test::HarnessOptions Options() const override { return {.graphics = true}; }
    void Init() { Script(scr_world::vnl_Script_caves_mask_init); }
    // Goes straight through both lookups, so the masks must have been made by Init first.
    const RValue& MaskOf(const char* id) { return *Member(*Global("cave_masks"), id); }
};

TEST_F(CaveArtTest, MasksFromTheArtOnceAndAtFullAlpha) {
    const double h = SpriteH(13);
    ASSERT_GT(h, 0);
    std::string blueOutline;
    {
        game_test::BuiltinRecorder rec({"draw_sprite_part", "gpu_set_blendmode_ext", "draw_set_alpha"});
        // A caller's alpha below 1 would make the copied art fainter and push its wall pixels
        // under the threshold, so the masks must not depend on it.
        Builtin("draw_set_alpha", {Num(0.5)});
        Init();
        int parts = 0;
        for (const auto& c : rec.Calls()) {
            if (c.name == "draw_sprite_part") {
                ++parts;
                EXPECT_EQ(c.alpha, 1) << "the copy is made at full alpha";
            }
            if (c.name == "gpu_set_blendmode_ext") {
                // The values are bm_one and bm_zero: the art replaces what is on the surface
                // instead of blending with it, so its alpha arrives unchanged.
                EXPECT_EQ(c.numbers, (std::vector<double>{2, 1}));
            }
        }
        // One copy for each cave kind.
        EXPECT_EQ(parts, 5);
        EXPECT_NEAR(R(Builtin("draw_get_alpha", {})), 0.5, 0.01) << "the caller's alpha comes back";
        for (const char* id : {"blue", "purple", "red", "green", "yellow"}) {
            EXPECT_EQ(Length(Member(MaskOf(id), "outline")), 360) << id;
        }
        EXPECT_EQ(Number(MaskOf("purple"), "w"), 508);
        blueOutline = Json(*Member(MaskOf("blue"), "outline"));
        // A second call draws nothing.
        const size_t before = rec.Calls().size();
        Init();
        EXPECT_EQ(rec.Calls().size(), before);
    }
    // The same masks when built at draw alpha 1.
    Builtin("draw_set_alpha", {Num(1)});
    {
        game_test::Text name("cave_masks");
        // Clearing the global makes the next Init build the masks again, this time at alpha 1; the
        // outline must be the same as the one made at 0.5.
        Builtin("variable_global_set", {name, vnl::kUndefinedValue});
    }
    Init();
    EXPECT_EQ(Json(*Member(MaskOf("blue"), "outline")), blueOutline);

    // Through the world's tile query, a wall pixel of a placed cave reads stone.
    vnl::Local caves = Caves();
    ASSERT_GT(Length(&caves), 0);
    const RValue& c = At(&caves, 0);
    const RValue& m = MaskOf(Str(*Member(c, "def"), "id").c_str());
    const double mw = Number(m, "w");
    double wx = -1, wy = -1;
    for (double y = 0; y < Number(m, "h") && wx < 0; y += 1) {
        for (double x = 0; x < mw; x += 1) {
            // Looks row by row for the first pixel whose alpha reaches the wall threshold, and
            // turns it into a world position through the cave's top left corner.
            if (R(Builtin("buffer_peek", {*Member(m, "buffer"), Num((y * mw + x) * 4 + 3), Num(1)})) >= 250) {
                wx = Number(c, "x1") + x;
                wy = Number(c, "y1") + y;
                break;
            }
        }
    }
    ASSERT_GE(wx, 0) << "the art has wall";
    // The added 0.5 aims at the middle of the pixel, away from the border to its neighbours.
    EXPECT_TRUE(B(Script(scr_world::vnl_Script_world_cave_solid_any, wx + 0.5, wy + 0.5)));
    EXPECT_EQ(R(Script(scr_world::chunks::vnl_Script_world_tile_at, wx + 0.5, wy + 0.5)), 2);
    // The corner pixel may itself be wall in the art, so this fails only when the query says solid
    // where the mask's alpha is below the threshold.
    EXPECT_FALSE(B(Script(scr_world::vnl_Script_world_cave_solid_any, Number(c, "x1") + 0.5,
                                       Number(c, "y1") + 0.5)) &&
                 R(Builtin("buffer_peek", {*Member(m, "buffer"), Num(3), Num(1)})) < 250);
}

TEST_F(CaveArtTest, MissingArtGivesAnOpenMask) {
    // Mended: a kind without art has no wall instead of failing at the first draw.
    Text red("red");
    vnl::Local def = Script(scr_world::vnl_Script_cave_def, red);
    // The definition is the shared table entry, so the mask builder sees the missing sprite.
    Set(def, "sprite", Num(-1));
    capture_.Errors();
    Init();
    const RValue& m = MaskOf("red");
    EXPECT_EQ(Length(Member(m, "outline")), 360);
    vnl::Local cave = Rect(0, 0, 436, 300);
    Set(cave, "def", def);
    Set(cave, "k", Num(1));
    for (double x : {1.0, 200.0, 435.0}) EXPECT_FALSE(B(Script(scr_world::vnl_Script_cave_solid_at, cave, x, 100)));
    // The other kinds must still get their masks when one has no art.
    EXPECT_EQ(Length(Member(MaskOf("blue"), "outline")), 360);
}

// --- the world generated round the caves -----------------------------------------------------

TEST_F(CavesTest, GeneratedContentKeepsOutOfTheCaves) {
    const double tile = WorldNumber("tile"), sy = WorldNumber("surface_y");
    const double bottomRow = (R(Script(scr_world::vnl_Script_world_layer_bottom, 5)) - sy) / tile;
    // A world with a cave in the generated area.
    auto caveInReach = [&] {
        vnl::Local caves = Caves();
        for (int32_t i = 0; i < Len(caves); ++i) {
            const RValue& c = At(&caves, i);
            // The generated area is chunks -3 to 3 at 1024 px each, so x from -3072 to 4096, down
            // to the bottom of layer 5. Caves wholly outside it would test nothing.
            if (Number(c, "x2") > -3 * 1024 && Number(c, "x1") < 4 * 1024 && Number(c, "y1") < sy + bottomRow * tile)
                return true;
        }
        return false;
    };
    double seed = 1;
    // Only the layout is made for each seed, no chunks, so the search stays cheap. The world left
    // behind by the break is the one used below.
    for (; seed < 60; ++seed) {
        Rebuild(seed);
        if (caveInReach()) break;
    }
    ASSERT_LT(seed, 60);
    std::vector<vnl::Local> chunks;
    for (double cx = -3; cx <= 3; ++cx) {
        vnl::Local c = Script(scr_world::chunks::vnl_Script_world_get_chunk, cx);
        // Generates the chunk's layers down to the last row of layer 5, since a fetched chunk need
        // not reach that deep yet.
        Script(scr_world::chunks::vnl_Script_world_chunk_reach, c, bottomRow - 1);
        chunks.push_back(c);
    }
    vnl::Local zones = Script(scr_world::vnl_Script_world_clear_zones);
    ASSERT_GT(Length(&zones), 2);
    int inReach = 0;
    for (int32_t i = 0; i < Length(&zones); ++i) {
        const RValue& z = At(&zones, i);
        const double x1 = Number(z, "x1") - 72, y1 = Number(z, "y1") - 72;
        const double x2 = Number(z, "x2") + 72, y2 = Number(z, "y2") + 72;
        inReach += x2 > -3 * 1024 && x1 < 4 * 1024 && y1 < sy + bottomRow * tile;
        // Strict comparisons: content may touch the grown zone but not overlap it. Foods are
        // passed with a size of 0 and so count as points.
        auto inside = [&](double x, double y, double w, double h) { return x + w > x1 && x < x2 && y + h > y1 && y < y2; };
        for (const vnl::Local& c : chunks) {
            const RValue* lakes = Member(c, "lakes");
            for (int32_t k = 0; k < Length(lakes); ++k) {
                const RValue& l = At(lakes, k);
                EXPECT_FALSE(inside(Number(l, "body_x"), Number(l, "body_y"), Number(l, "body_w"), Number(l, "body_h")))
                    << "lake in " << Str(z, "id");
            }
            const RValue* foods = Member(c, "foods");
            for (int32_t k = 0; k < Length(foods); ++k)
                EXPECT_FALSE(inside(Number(At(foods, k), "x"), Number(At(foods, k), "y"), 0, 0)) << "food in " << Str(z, "id");
            const RValue* bones = Member(c, "bones");
            for (int32_t k = 0; k < Length(bones); ++k) {
                const RValue& b = At(bones, k);
                EXPECT_FALSE(inside(Number(b, "x"), Number(b, "y"), Number(b, "w"), Number(b, "h"))) << "bone in " << Str(z, "id");
            }
            const RValue* cells = Member(c, "stone_cells");
            for (int32_t k = 0; k < Length(cells); ++k) {
                // Stone cells lie on a world grid of 48 px, so column and row times 48 give the
                // corner without adding the chunk's position.
                EXPECT_FALSE(inside(Number(At(cells, k), "col") * 48, Number(At(cells, k), "row") * 48, 48, 48))
                    << "stone in " << Str(z, "id");
            }
        }
    }
    // Guards against a run in which no zone came near the chunks and the checks above passed
    // without testing anything.
    EXPECT_GT(inReach, 0) << "no cave lies in the generated area";
}

}  // namespace
