// The forest floor: the part pickers, the start stump, stumps and their
// slots, the spacing tests, the decoration of surface chunks and the
// mushroom hosts among them.
#include "tests/game/Forest/ForestFixture.h"

namespace forest_test {
namespace {

// Starts the game and its forest controller before each test, then calls the controller's own
// methods and compares the records they return or leave in its variables. Most tests queue the
// expected random draws first, so the order and arguments of the draws are checked along with the
// result; one test uses the real seeded generator and checks distances instead. Records are
// compared by identity, since parts, roots and stumps are shared between tables, chunks and
// variables. Positions follow from start_x, the chunk width and the widths of the part rows, so a
// change to those tables moves the expected numbers.
class ForestSurfaceTest : public ForestTest {
public:
    // The base SetUp has to come first, as Start builds the harness on top of it. A fatal failure
    // inside Start makes gtest skip the test body, so the tests can rely on a live controller.
    void SetUp() override {
        ForestTest::SetUp();
        Start();
    }
    // A table of rows carrying only weights.
    vnl::Local Weights(std::vector<double> weights) {
        // The rows have no width or other part data, which is enough for part_pick: it returns a
        // row index, not the row.
        vnl::Local table = Array();
        for (double w : weights) {
            vnl::Local r = Struct();
            SetMember(r, "weight", w);
            Push(table, r);
        }
        return table;
    }
    // Half the width of the ground kept free around start_x: half the start sprite plus 100. With
    // the sprite 200 wide this is 200, so start_x 300 keeps 100 to 500 free.
    double StartClear() { return Builtin("sprite_get_width", fc::kSprStartMushroom).val * 0.5 + 100; }
};

// A pick draws one number r below the total weight and takes the first row whose running sum is
// greater than r. The comparison is strict: with weights of 3, r 2.999 gives row 0 and r 3 gives
// row 1. That is also why r 0 passes over a leading row of weight 0, whose running sum is still 0.
TEST_F(ForestSurfaceTest, WeightedPicksWalkTheCumulativeWeights) {
    struct Case {
        const char* name;
        std::function<vnl::Local(ForestSurfaceTest&)> pick;
        double r;
        double want;
    };
    // The lambdas take the fixture as an argument rather than capturing it, so the case table can
    // hold them as plain functions and hand them the running test later.
    const auto plants = [](ForestSurfaceTest& t) { return t.CallMethod("part_pick", t.Var("plant_parts")); };
    const auto bushes = [](ForestSurfaceTest& t) { return t.CallMethod("bush_pick"); };
    const auto decor = [](ForestSurfaceTest& t) { return t.CallMethod("part_pick", t.Var("decor_tree_parts")); };
    const auto zeroes = [](ForestSurfaceTest& t) { return t.CallMethod("part_pick", t.Weights({0, 2, 0})); };
    const auto none = [](ForestSurfaceTest& t) { return t.CallMethod("part_pick", t.Weights({0, 0})); };
    const auto empty = [](ForestSurfaceTest& t) { return t.CallMethod("part_pick", t.Array()); };
    for (const Case& c : {
             // Plants: twelve rows of 3, then four of 1 (total 40).
             Case{"plants, below the first weight", plants, 2.999, 0},
             Case{"plants, at the first weight", plants, 3, 1},
             Case{"plants, just below 36", plants, 35.999, 11},
             Case{"plants, the last row", plants, 39.999, 15},
             // Bushes: 3, 3, 2, 1, 3, 3, 3 (total 18).
             Case{"bushes, just below 9", bushes, 8.999, 3},
             Case{"bushes, at 9", bushes, 9, 4},
             Case{"bushes, the last row", bushes, 17.999, 6},
             // Decor trees: 2, 2, 2, 2, 1, 1, 2, ... (total 18).
             Case{"decor trees, just below 9", decor, 8.999, 4},
             Case{"decor trees, at 9", decor, 9, 5},
             Case{"a weight-0 row is passed over", zeroes, 0, 1},
             Case{"all weights 0: the fallback", none, 0, 0},
             Case{"an empty table: 0", empty, 0, 0},
         }) {
        SCOPED_TRACE(c.name);
        // The script keeps a reference to this queue, so the queue is declared first and outlives
        // it. The one entry has to be used up in every case, so even an empty table costs a draw.
        std::deque<Draw> draws = {{"random", c.r}};
        auto script = ScriptRandom(draws);
        EXPECT_EQ(c.pick(*this).val, c.want);
        EXPECT_TRUE(draws.empty());
    }
}

// The sprite decides the list: 110 and 111 take wide roots, 112 medium and 118 small, while the
// other sprites tried get undefined. The result is the table's own row, not a copy, so changing a
// picked row would change it for every tree that shares it.
TEST_F(ForestSurfaceTest, RootsPickBySpriteReturnsTheSharedRow) {
    struct Case {
        double sprite;
        const char* list;  // nullptr: no roots, and nothing drawn
        double k;
    };
    for (const Case& c : {Case{110, "wide", 1}, {111, "wide", 0}, {112, "medium", 2}, {118, "small", 1},
                          {116, nullptr, 0}, {117, nullptr, 0}, {5, nullptr, 0}}) {
        SCOPED_TRACE(c.sprite);
        std::deque<Draw> draws;
        if (c.list != nullptr) {
            const double n = Length(Member(Var("root_parts"), c.list));
            // The upper bound of irandom is inclusive, so a list of n rows is drawn with n - 1.
            draws.push_back({"irandom", c.k, {n - 1}});
        }
        auto script = ScriptRandom(draws);
        const vnl::Local r = CallMethod("tree_roots_pick", c.sprite);
        EXPECT_TRUE(draws.empty());
        // Here the queue was left empty, so a draw made before the sprite is found to have no
        // roots would already have been reported.
        if (c.list == nullptr) {
            EXPECT_TRUE(Undefined(r));
        } else {
            EXPECT_TRUE(Same(r, vnl::Item(Member(Var("root_parts"), c.list), c.k))) << "the row itself";
        }
    }
}

// The distance runs from near, the clearing plus half the stump plus 40, to far, half the screen
// less half the stump less 40. For a stump 150 wide on a 1920 screen that is 200 + 75 + 40 = 315
// to 960 - 75 - 40 = 845. On a 600 screen far would be 185, so it is raised to near.
TEST_F(ForestSurfaceTest, StartStumpStandsBetweenNearAndFarOnARandomSide) {
    ASSERT_EQ(Builtin("sprite_get_width", fc::kSprStartMushroom).val, 200) << "the worked example's sprite";
    SetGlobal("start_x", 1000.5);
    struct Case {
        const char* name;
        double screen;  // vis("screen_width_px")
        double side;    // choose index: 0 is -1, 1 is +1
        double d;
        double near, far, x;
    };
    for (const Case& c : {
             Case{"left", 1920, 0, 400.25, 315, 845, std::floor(1000.5 - 400.25)},
             Case{"right", 1920, 1, 844.9, 315, 845, std::floor(1000.5 + 844.9)},
             Case{"far below near stands at near", 600, 1, 315, 315, 315, 1315},
         }) {
        SCOPED_TRACE(c.name);
        SetTuning("visual", "screen_width_px", c.screen);
        // The row is drawn before the distance because the row's width sets both bounds. The roots
        // come last, once the stump's place is known.
        std::deque<Draw> draws = {
            {"irandom", 0, {3}},  // row 0: 150 wide
            {"choose", c.side, {-1, 1}},
            {"random_range", c.d, {c.near, c.far}},
            {"choose", 0},  // the roots' set
            {"irandom", 0},
        };
        auto script = ScriptRandom(draws);
        const vnl::Local s = fc::chunks::StartStump(Controller(), Controller());
        EXPECT_TRUE(draws.empty());
        EXPECT_EQ(MemberNum(s, "x"), c.x);
        EXPECT_EQ(MemberNum(Member(s, "part"), "w"), 150);
    }
    // The one Create made, with the seeded generator, around start_x 0.
    const vnl::Local start = Var("start_stump");
    const double half = MemberNum(Member(start, "part"), "w") * 0.5;
    const double d = std::fabs(MemberNum(start, "x"));
    // The position is rounded down after the side is applied. On the right this can bring the
    // stump up to a pixel nearer, hence the floor here; on the left it moves it away, -400.25
    // becoming -401, hence the extra 1 in the upper bound.
    EXPECT_GE(d, std::floor(StartClear() + half + 40));
    EXPECT_LE(d, std::max(StartClear() + half + 40, 960 - half - 40) + 1);
}

TEST_F(ForestSurfaceTest, StumpsAndTheirSlots) {
    const double H = Builtin("sprite_get_height", fc::kSprStumps).val;
    // The slot used below lies 140 under the sprite's top, so the sprite must be taller than that
    // for the slot to stay above the stump's foot at y 480.
    ASSERT_GT(H, 140);
    // The log: no roots, and no random draw at all.
    {
        // With an empty queue, a single draw of any kind fails the test.
        std::deque<Draw> draws;
        auto script = ScriptRandom(draws);
        const vnl::Local log = CallMethod("stump_make", StumpPart(3), 700);
        EXPECT_TRUE(Undefined(Member(log, "roots")));
        EXPECT_EQ(MemberNum(log, "y"), 480);
        EXPECT_EQ(MemberNum(log, "flip"), 1);
    }
    // Row 0 (w 150, root axis 75) at 1000: roots under its middle; the set
    // and the row drawn in that order, the row shared.
    {
        std::deque<Draw> draws = {{"choose", 1}, {"irandom", 2, {2}}};
        auto script = ScriptRandom(draws);
        const vnl::Local s = CallMethod("stump_make", StumpPart(0), 1000);
        EXPECT_TRUE(draws.empty());
        const vnl::Local roots = Member(s, "roots");
        // The root axis at 75 is exactly half the width of 150, so the roots' x equals the stump's
        // own.
        EXPECT_EQ(MemberNum(roots, "x"), 1000);
        EXPECT_EQ(MemberNum(roots, "y"), 480);
        EXPECT_EQ(MemberNum(roots, "flip"), 1);
        EXPECT_TRUE(Same(Member(roots, "roots"), vnl::Item(Member(Var("root_parts"), "medium"), 2)));
        EXPECT_TRUE(Same(Member(s, "part"), StumpPart(0)));
    }
    // The fallen tree's first slot (70, 140, face -1) at x 2000, both facings.
    vnl::Local fallen = Stump(2, 2000);
    vnl::Local place = CallMethod("stump_slot_at", fallen, 0);
    // A slot's offset is measured from the part's middle and multiplied by flip. The slot at 70 is
    // 110.5 left of the middle, so it stands at 2000 - 110.5; flipped, the same slot stands at
    // 2000 + 110.5 and its face changes sign too. The height does not depend on flip.
    EXPECT_EQ(MemberNum(place, "x"), 1889.5);
    EXPECT_EQ(MemberNum(place, "y"), 480 - H + 140);
    EXPECT_EQ(MemberNum(place, "face"), -1);
    SetMember(fallen, "flip", -1);
    place = CallMethod("stump_slot_at", fallen, 0.7);  // the index is truncated
    EXPECT_EQ(MemberNum(place, "x"), 2110.5);
    EXPECT_EQ(MemberNum(place, "y"), 480 - H + 140);
    EXPECT_EQ(MemberNum(place, "face"), 1);
}

// A position is near a stump when its distance is less than half the stump, plus the item's own
// half width, plus 30. For a stump 150 wide and a foot of 80 that is 75 + 80 + 30 = 185, so 1184
// is refused and 1185 is free. The clearing's edge works the other way round: a point exactly on
// it still counts as inside.
TEST_F(ForestSurfaceTest, SpacingTests) {
    for (const auto& [sprite, foot] : std::vector<std::pair<double, double>>{
             {110, 80}, {111, 80}, {112, 80}, {116, 20}, {117, 20}, {118, 40}, {3, 20}}) {
        EXPECT_EQ(CallMethod("tree_foot", sprite).val, foot) << sprite;
    }
    vnl::Local one = Array();
    Push(one, Stump(0, 1000));
    for (const auto& [x, near] : std::vector<std::pair<double, bool>>{
             {1184, true}, {1185, false}, {816, true}, {815, false}, {1000, true}}) {
        EXPECT_EQ(vnl::Truth(CallMethod("surface_near_stump", one, x, 80)), near) << x;
    }
    // With no stumps listed nothing can be near, even at an x that was refused a moment ago.
    EXPECT_FALSE(vnl::Truth(CallMethod("surface_near_stump", Array(), 1000, 80)));

    SetGlobal("start_x", 300);
    const double clear = StartClear();
    for (const auto& [x, in] : std::vector<std::pair<double, bool>>{
             {300 + clear, true}, {300 - clear, true}, {300 + clear + 0.5, false}, {300 - clear - 0.5, false}}) {
        EXPECT_EQ(vnl::Truth(CallMethod("surface_in_start_clearing", x)), in) << x;
    }
}

TEST_F(ForestSurfaceTest, DecoratedChunksKeepTheirSpacingOverManyChunksAndSeeds) {
    const double cw = Num("chunk_width");
    const double clear = StartClear();
    // Counted so that the loops cannot pass by finding nothing to check; the totals are compared
    // at the end.
    int itemCount = 0, randomStumps = 0;
    // Where the start stump stands: as Create put it, and close to chunk
    // edges on either side so that its spacing reaches into a neighbour.
    for (double startAt : {kMissing, 1030.0, 1010.0, -15.0}) {
        for (int seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("start stump " + std::to_string(startAt) + ", seed " + std::to_string(seed));
            Builtin("random_set_seed", seed);
            if (startAt != kMissing) {
                // Stump makes its record without random draws, so the seed's sequence still begins
                // with the first chunk's decoration. The row runs through 0 to 2, the parts with
                // roots or slots other than the log.
                const vnl::Local s = Stump(seed % 3, startAt);
                SetVar("start_stump", s);
                vnl::Local list = Array();
                Push(list, s);
                // The single record and the one-element list are replaced together and hold the
                // same struct; with one of them left alone, the controller would go on working
                // with two different start stumps.
                SetVar("start_stumps", list);
            }
            // Chunks are kept once made, so without a fresh map the later seeds would be handed
            // the chunks of the first.
            SetVar("surface_chunks", Struct());
            const vnl::Local start = Var("start_stump");
            const double startX = MemberNum(start, "x");
            const double startHalf = MemberNum(Member(start, "part"), "w") * 0.5;
            for (int i = -4; i <= 4; ++i) {
                const vnl::Local chunk = CallMethod("surface_get_chunk", i);
                const double x0 = i * cw;
                const vnl::Local stumps = Member(chunk, "stumps");
                ASSERT_LE(Length(stumps), 1);
                // The interval is half open, so a stump exactly on an edge belongs to the chunk on
                // its right and to no other.
                const bool holdsStart = startX >= x0 && startX < x0 + cw;
                if (holdsStart) {
                    ASSERT_EQ(Length(stumps), 1);
                    // The chunk lists the start stump itself, and then has no random stump beside
                    // it.
                    EXPECT_TRUE(Same(vnl::Item(stumps, 0), start));
                } else if (Length(stumps) == 1) {
                    ++randomStumps;
                    const vnl::Local s = vnl::Item(stumps, 0);
                    const double sx = MemberNum(s, "x");
                    const double half = MemberNum(Member(s, "part"), "w") * 0.5;
                    // A random stump keeps its sides 110 from both chunk edges. For a width of 150
                    // in a chunk starting at 5120 this leaves 5305 to 5959.
                    const double gap = 110 + half;
                    EXPECT_GE(sx, std::floor(x0 + gap));
                    EXPECT_LT(sx, x0 + cw - gap);
                    EXPECT_GT(std::fabs(sx - 0), clear + half);
                    // Between the facing sides of two stumps at least 220 px stay open, even
                    // across a chunk edge.
                    EXPECT_GT(std::fabs(sx - startX), startHalf + half + 220);
                }
                // Every item: inside its chunk, out of the clearing, clear of
                // the chunk's stump and of the start stump.
                const auto check = [&](const char* list, const std::function<double(const vnl::Local&)>& halfOf) {
                    const vnl::Local items = Member(chunk, list);
                    for (int k = 0; k < Length(items); ++k) {
                        const vnl::Local it = vnl::Item(items, k);
                        const double x = MemberNum(it, "x");
                        ++itemCount;
                        SCOPED_TRACE(std::string(list) + " at " + std::to_string(x));
                        EXPECT_GE(x, x0);
                        EXPECT_LT(x, x0 + cw);
                        EXPECT_EQ(MemberNum(it, "y"), 480);
                        EXPECT_GT(std::fabs(x - 0), clear);
                        const double half = halfOf(it);
                        // A chunk without a stump puts the start stump in twice, which repeats a
                        // check but spares a separate branch.
                        for (const vnl::Local& s : {start, Length(stumps) ? vnl::Item(stumps, 0) : start}) {
                            // The same sum as in surface_near_stump, where an equal distance is
                            // free, hence the comparison that allows it.
                            const double need = MemberNum(Member(s, "part"), "w") * 0.5 + half + 30;
                            EXPECT_GE(std::fabs(MemberNum(s, "x") - x), need);
                        }
                    }
                };
                const auto foot = [&](const vnl::Local& t) { return CallMethod("tree_foot", Member(t, "sprite")).val; };
                const auto rowHalf = [&](const char* table) {
                    // The table name is captured by value because the returned lambda outlives the
                    // call that made it.
                    return [this, table](const vnl::Local& it) {
                        return MemberNum(vnl::Item(Var(table), Member(it, "part")), "w") * 0.5;
                    };
                };
                check("trees", foot);
                check("small_trees", foot);
                check("bushes", rowHalf("bush_parts"));
                check("plants", rowHalf("plant_parts"));
                check("decor_trees", rowHalf("decor_tree_parts"));
                const vnl::Local trees = Member(chunk, "trees");
                // Two big trees next to each other in the list must differ in sprite, so the loop
                // starts at the second one.
                for (int k = 1; k < Length(trees); ++k) {
                    EXPECT_NE(MemberNum(vnl::Item(trees, k), "sprite"), MemberNum(vnl::Item(trees, k - 1), "sprite"));
                }
                // A second request: the same record, nothing drawn.
                std::deque<Draw> none;
                // The script lives to the end of this pass only, so the next chunk is decorated by
                // the seeded generator again.
                auto script = ScriptRandom(none);
                EXPECT_TRUE(Same(CallMethod("surface_get_chunk", i), chunk));
            }
            EXPECT_FALSE(Undefined(Member(Var("surface_chunks"), "s-1")));
        }
    }
    // The walk met plenty to check.
    EXPECT_GT(itemCount, 2000);
    EXPECT_GT(randomStumps, 20);
}

// Fixes the exact sequence of draws for one chunk: stump, big trees, small trees, bushes, plants,
// decor trees. The stump comes first because the others are tested against it. Any reordering
// would give a different forest for the same seed.
TEST_F(ForestSurfaceTest, DecorationDrawsInItsOrder) {
    // One position per flora walk: spacing steps past the chunk's width.
    for (const char* kind : {"bush", "plant", "decor_tree"}) {
        // With both bounds at 2000 the second position of each flora walk falls beyond the 1024 px
        // chunk, so each kind gets one candidate. The bounds are still drawn, as the queue below
        // shows.
        SetTuning("worldgen", (std::string(kind) + "_spacing_min_px").c_str(), 2000);
        SetTuning("worldgen", (std::string(kind) + "_spacing_max_px").c_str(), 2000);
    }
    SetVar("surface_chunks", Struct());
    // Chunk 5 covers 5120 .. 6143, far from the start stump.
    std::deque<Draw> draws = {
        {"random", 0.1, {1}},                // stump chance: taken
        {"irandom", 0, {3}},                 // row 0, 150 wide
        {"random_range", 5500.7, {5305, 5959}},
        {"choose", 0},                       // its roots: wide ...
        {"irandom", 1, {1}},                 // ... row 1
        {"irandom_range", 10, {0, 320}},     // big trees from 5130
        {"irandom", 1, {2}},                 // sprite 111: placed
        {"irandom", 0, {1}},                 // its roots
        {"irandom_range", 420, {420, 900}},  // 5550
        {"irandom", 1, {2}},                 // 111 again: picked anew ...
        {"irandom", 0, {1}},                 // ... 112, refused by the stump
        {"irandom_range", 600, {420, 900}},  // 6150: done
        {"irandom_range", 0, {0, 160}},      // small trees from 5120
        {"irandom", 2, {2}},                 // sprite 118
        {"random", 0.9, {1}},                // chance failed
        {"irandom_range", 520, {160, 520}},  // 5640
        {"irandom", 0, {2}},                 // sprite 116
        {"random", 0.1, {1}},                // placed, without roots
        {"irandom_range", 520, {160, 520}},  // 6160: done
        {"irandom_range", 520, {0, 2000}},   // a bush at 5640
        {"random", 0, {18}},                 // row 0
        {"random", 0.5, {1}},                // chance taken, refused by the stump
        {"irandom_range", 2000, {2000, 2000}},
        {"irandom_range", 170, {0, 2000}},   // a plant at 5290
        {"random", 39.5, {40}},              // row 15
        {"random", 0.2, {1}},                // placed
        {"irandom_range", 2000, {2000, 2000}},
        {"irandom_range", 900, {0, 2000}},   // a decor tree at 6020
        {"random", 17.5, {18}},              // row 9
        {"random", 0.44, {1}},               // placed
        {"irandom_range", 2000, {2000, 2000}},
    };
    // The stump stands at 5500 with a half width of 75. The big tree at 5550 is 50 away and needs
    // 185, so it is refused; the small tree at 5640 is 140 away and needs 75 + 20 + 30 = 125, so
    // it stays. Sprite, row and chance are drawn before the spacing test, so a refused item still
    // uses them up; roots are drawn for placed trees only.
    auto script = ScriptRandom(draws);
    const vnl::Local chunk = CallMethod("surface_get_chunk", 5);
    script.reset();
    // Entries left over mean a draw that was expected and not made; extra draws are reported by
    // the script itself.
    EXPECT_TRUE(draws.empty()) << draws.size() << " draws left";

    const vnl::Local stumps = Member(chunk, "stumps");
    ASSERT_EQ(Length(stumps), 1);
    // 5500.7 rounded down.
    EXPECT_EQ(MemberNum(vnl::Item(stumps, 0), "x"), 5500);
    EXPECT_TRUE(Same(Member(Member(vnl::Item(stumps, 0), "roots"), "roots"),
                     vnl::Item(Member(Var("root_parts"), "wide"), 1)));
    const vnl::Local trees = Member(chunk, "trees");
    ASSERT_EQ(Length(trees), 1);
    EXPECT_EQ(MemberNum(vnl::Item(trees, 0), "x"), 5130);
    EXPECT_EQ(MemberNum(vnl::Item(trees, 0), "sprite"), 111);
    const vnl::Local small = Member(chunk, "small_trees");
    ASSERT_EQ(Length(small), 1);
    // The first small tree, at 5120, failed its chance of placement, so the second is alone in the
    // list.
    EXPECT_EQ(MemberNum(vnl::Item(small, 0), "x"), 5640);
    EXPECT_TRUE(Undefined(Member(vnl::Item(small, 0), "roots")));
    EXPECT_EQ(Length(Member(chunk, "bushes")), 0);
    const vnl::Local plants = Member(chunk, "plants");
    ASSERT_EQ(Length(plants), 1);
    // The first twelve plant rows reach 36 and the next three 39, so 39.5 falls in the last row.
    EXPECT_EQ(MemberNum(vnl::Item(plants, 0), "part"), 15);
    EXPECT_EQ(MemberNum(vnl::Item(plants, 0), "x"), 5290);
    const vnl::Local decor = Member(chunk, "decor_trees");
    ASSERT_EQ(Length(decor), 1);
    EXPECT_EQ(MemberNum(vnl::Item(decor, 0), "part"), 9);
    EXPECT_TRUE(Same(Member(Var("surface_chunks"), "s5"), chunk));
}

// A tree's distance is taken from its x, a stump's from its nearer side, and is 0 when x lies over
// the stump. The host query skips consumed trees; the tree query accepts them and ignores stumps.
// Neither looks at small trees. For example, a stump at 655 begins at 580, as far from 500 as a
// tree at 580, and the stump wins that tie.
TEST_F(ForestSurfaceTest, HostQueries) {
    // Chunk 0 holds what each case places; the chunks around it are empty.
    struct Host {
        bool stump;
        double x;
        bool consumed = false;
        int row = 0;  // a stump's part row
        bool small = false;
    };
    struct Case {
        const char* name;
        std::vector<Host> hosts;
        double x;
        int hostWant;  // index into hosts, -1 for none
        int treeWant;  // the same for forest_find_tree_near
    };
    for (const Case& c : {
             Case{"a consumed tree loses to a free stump farther off",
                  {{false, 510, true}, {true, 625}}, 500, 1, 0},
             Case{"a stump over x beats a tree 5 px away", {{false, 505}, {true, 520}}, 500, 1, 0},
             Case{"exactly at the reach", {{false, 690}}, 500, 0, 0},
             Case{"beyond the reach", {{false, 690.5}}, 500, -1, -1},
             Case{"a tie goes to the later tree", {{false, 480}, {false, 520}}, 500, 1, 1},
             Case{"a tie goes to the stump over the tree", {{false, 580}, {true, 655}}, 500, 1, 0},
             Case{"small trees are no hosts", {{false, 500, false, 0, true}, {false, 560, true}}, 500, -1, 1},
         }) {
        SCOPED_TRACE(c.name);
        // Seven chunks are made beforehand so that the neighbours a query visits already exist. A
        // query that went further would have a new chunk decorated, which the count of names below
        // would show.
        EmptyChunks(-3, 3);
        const vnl::Local chunk = Chunk(0);
        std::vector<vnl::Local> made;
        for (const Host& h : c.hosts) {
            vnl::Local r = h.stump ? Stump(h.row, h.x) : Tree(h.small ? 116 : 110, h.x, h.consumed);
            Push(Member(chunk, h.stump ? "stumps" : (h.small ? "small_trees" : "trees")), r);
            // Kept in the order of the hosts, so that the wanted index finds the very record that
            // was placed.
            made.push_back(r);
        }
        const vnl::Local host = CallMethod("forest_find_host_near", c.x, 190);
        const vnl::Local tree = CallMethod("forest_find_tree_near", c.x, 190);
        EXPECT_TRUE(c.hostWant < 0 ? Undefined(host) : Same(host, made[c.hostWant]));
        EXPECT_TRUE(c.treeWant < 0 ? Undefined(tree) : Same(tree, made[c.treeWant]));
        EXPECT_EQ(Length(Builtin("variable_struct_get_names", Var("surface_chunks"))), 7) << "no chunk decorated";
    }
}

// A host is removed by identity, not by equal contents, and the rest of the list keeps its order.
TEST_F(ForestSurfaceTest, RemovingAHostTakesThatRecordOutInOrder) {
    EmptyChunks(-2, 3);
    // The list is fetched once and used for all the later lengths, so the removal has to change
    // the chunk's own array and not put a new one in its place.
    const vnl::Local trees = Member(Chunk(1), "trees");
    const vnl::Local a = Tree(110, 1100), b = Tree(111, 1300), c = Tree(112, 1500);
    for (const vnl::Local& t : {a, b, c}) Push(trees, t);
    const vnl::Local stump = Stump(1, 2100);  // chunk 2, found from its neighbour
    Push(Member(Chunk(2), "stumps"), stump);

    // An equal record that is not in the forest changes nothing.
    CallMethod("forest_remove_host", Tree(111, 1300));
    EXPECT_EQ(Length(trees), 3);

    CallMethod("forest_remove_host", b);
    ASSERT_EQ(Length(trees), 2);
    EXPECT_TRUE(Same(vnl::Item(trees, 0), a));
    EXPECT_TRUE(Same(vnl::Item(trees, 1), c));
    // The two trees left are 200 away from 1300 and the reach is 190, so neither takes the removed
    // tree's place in the answer.
    EXPECT_FALSE(Same(CallMethod("forest_find_host_near", 1300, 190), b));
    EXPECT_FALSE(Same(CallMethod("forest_find_tree_near", 1300, 190), b));

    // A stump listed in the chunk after the one its x names: found there.
    SetMember(stump, "x", 2047);
    // A second stump in the same list shows that the right one goes, not merely that the list gets
    // shorter.
    Push(Member(Chunk(2), "stumps"), Stump(0, 2300));
    CallMethod("forest_remove_host", stump);
    EXPECT_EQ(Length(Member(Chunk(2), "stumps")), 1);
    EXPECT_FALSE(Same(vnl::Item(Member(Chunk(2), "stumps"), 0), stump));
}

}  // namespace
}  // namespace forest_test
