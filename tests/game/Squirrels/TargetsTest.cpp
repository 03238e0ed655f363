// Squirrel trunk geometry and targets on hand-built trees and chunks: the
// edges of a placed (and mirrored) tree, the climbing x, the bite heights,
// which mushrooms squirrels take, the tree searches and their ring bound,
// the eaten tree never a home, the pick and the sky height.
#include <deque>

#include "tests/game/Squirrels/SquirrelsFixture.h"

namespace squirrels_test {
namespace {

class TargetsTest : public SquirrelTest {
protected:
    // Trunk edges for sprite 110 by hand: rows 0..2, origin row 1.
    void HandEdges() {
        vnl::Local e = Struct();
        vnl::Local l = Array(), r = Array();
        for (double v : {-5.0, -20.0, -7.0}) Push(l, v);
        for (double v : {5.0, 30.0, 9.0}) Push(r, v);
        Set(e, "left", l);
        Set(e, "right", r);
        Set(e, "origin_y", 1);
        Set(e, "h", 3);
        vnl::Local trunks = Struct();
        Builtin("variable_struct_set", trunks, Builtin("sprite_get_name", 110), e);
        SetGlobal("squirrel_trunks", trunks);
    }
    static vnl::Local Find(double x, double dir, double minAhead, bool freeOnly, const vnl::Local& excluded) {
        return Call(life::vnl_Script_squirrel_tree03_find, x, dir, minAhead, vnl::Bool(freeOnly), excluded);
    }
};

TEST_F(TargetsTest, TrunkGeometry) {
    HandEdges();
    const vnl::Local plain = Tree(110, 1000, 1, false), mirrored = Tree(110, 1000, -1, false);
    const struct {
        const vnl::Local* tree;
        double side, y, want;
    } edges[] = {
        {&plain, -1, 480, 980},     {&plain, 1, 480, 1030},
        {&mirrored, -1, 480, 970},  {&mirrored, 1, 480, 1020},  // l -20, r 30 mirrored: x - 30, x + 20
        {&plain, 0, 480, 980},                                   // side 0: the left edge
        {&plain, 1, 479.5, 1005},   {&plain, 1, 480.5, 1009},    // rows 0.5 -> 0 and 1.5 -> 2
        {&plain, 1, -500, 1005},    {&plain, 1, 5000, 1009},     // clamped to the first and last rows
    };
    for (const auto& e : edges)
        EXPECT_EQ(CallN(life::vnl_Script_squirrel_edge_x, *e.tree, e.side, e.y), e.want) << e.side << " " << e.y;
    const double grip = 21.0 * 10 / 17;
    const struct {
        double facing, angle, side, want;
    } climbs[] = {
        {-1, 0, 1, 1030 - 10 + grip},  // the right edge facing left
        {1, 0, -1, 980 + 10 - grip},   // the left edge facing right
        {1, 90, -1, 990},              // no grip offset at 90 degrees
        {1, 0, 0, 980 - grip},         // side 0: no inset
    };
    for (const auto& c : climbs) {
        EXPECT_NEAR(CallN(life::vnl_Script_squirrel_climb_x, c.facing, c.angle, plain, c.side, 480), c.want, 1e-9)
            << c.facing << " " << c.angle << " " << c.side;
    }
    EXPECT_EQ(CallN(life::vnl_Script_squirrel_run_y), 474);
    EXPECT_NEAR(CallN(life::vnl_Script_squirrel_tail_drop), 82.0 * 10 / 17, 1e-12);
    EXPECT_EQ(CallN(life::vnl_Script_squirrel_bite_y, Mushroom(3, 0, 300)), 300);
    EXPECT_EQ(CallN(life::vnl_Script_squirrel_bite_y, Mushroom(7, 0, 300)), 272);
    const vnl::Local bite = Call(life::vnl_Script_squirrel_shroom_bite, 3);
    EXPECT_EQ(Number(At(bite, 0)), -28);
    EXPECT_EQ(Number(At(bite, 1)), -2);
    Builtin("array_set", bite, 0, 99);
    EXPECT_EQ(Number(At(Call(life::vnl_Script_squirrel_shroom_bite, 3), 0)), -28) << "a new array each call";
}

TEST_F(TargetsTest, WhatSquirrelsTake) {
    vnl::Local standing = Tree(110, 500, 1, false), eaten = Tree(110, 600, 1, false), stump = Struct();
    Set(eaten, "consumed", vnl::Bool(true));
    Set(stump, "part", 1);
    const struct {
        const char* what;
        double type;
        const vnl::Local* host;
        bool want;
    } cases[] = {
        {"tree mushroom", 3, nullptr, true},       {"consumptor on a standing tree", 7, &standing, true},
        {"consumptor on a stump", 7, &stump, false}, {"consumptor on an eaten tree", 7, &eaten, false},
        {"consumptor without a host", 7, nullptr, false}, {"repeller", 2, nullptr, false},
    };
    for (const auto& c : cases) {
        vnl::Local m = Mushroom(c.type, 0, 0);
        if (c.host != nullptr) Set(m, "host", *c.host);
        EXPECT_EQ(Truth(Call(life::vnl_Script_squirrel_takes, m)), c.want) << c.what;
        Perk("red", true);
        EXPECT_FALSE(Truth(Call(life::vnl_Script_squirrel_takes, m))) << c.what << " with the perk";
        Perk("red", false);
    }
    // A tree carries a tree mushroom 1.9 px off its x + 26, not 2 px off;
    // neither a stolen one nor a consumptor counts.
    const vnl::Local tree = Tree(112, 1000, 1, false);
    const struct {
        double type, dx;
        bool stolen, want;
    } marks[] = {{3, 1.9, false, true}, {3, -1.9, false, true}, {3, 2, false, false}, {3, 0, true, false}, {7, 0, false, false}};
    for (const auto& k : marks) {
        SetGlobal("mushrooms", Array());
        vnl::Local m = Mushroom(k.type, 1026 + k.dx, 270);
        Set(m, "stolen", vnl::Bool(k.stolen));
        EXPECT_EQ(Truth(Call(life::vnl_Script_squirrel_tree_has_mushroom, tree)), k.want) << k.type << " " << k.dx;
    }
}

TEST_F(TargetsTest, TreeSearches) {
    // squirrel_tree_near: the last of two equally near trees, one exactly the
    // reach away; the free-tree03 flag passes over other sprites, occupied
    // and eaten tree03s.
    const vnl::Local a = Tree(110, 450), b = Tree(111, 550);
    EXPECT_TRUE(Same(Call(life::vnl_Script_squirrel_tree_near, 500, 50, vnl::Bool(false), vnl::Local()), b));
    EXPECT_TRUE(Same(Call(life::vnl_Script_squirrel_tree_near, 500, 50, vnl::Bool(false), b), a)) << "excluded";
    EXPECT_TRUE(Undefined(Call(life::vnl_Script_squirrel_tree_near, 500, 49, vnl::Bool(false), vnl::Local())));
    const vnl::Local t03 = Tree(112, 420), busy = Tree(112, 520), eaten = Tree(112, 510);
    TreeMushroom(busy);
    Set(eaten, "consumed", vnl::Bool(true));
    EXPECT_TRUE(Same(Call(life::vnl_Script_squirrel_tree_near, 500, 200, vnl::Bool(true), vnl::Local()), t03));

    // squirrel_tree03_find ahead with min_ahead 80 from x 5000.
    const vnl::Local at79 = Tree(112, 5079), at80 = Tree(112, 5080), behind = Tree(112, 4990), other = Tree(110, 5081);
    EXPECT_TRUE(Same(Find(5000, 1, 80, false, vnl::Local()), at80));
    EXPECT_TRUE(Undefined(Find(5000, 1, 80, false, at80))) << "only 79 ahead and one behind are left";
    EXPECT_TRUE(Same(Find(5000, -1, 0, false, vnl::Local()), behind)) << "behind is ahead the other way";
    // Both sides, two at the same distance in chunks c0 - 1 and c0 + 1: the left one.
    const vnl::Local left = Tree(112, 7400), right = Tree(112, 9600);
    EXPECT_TRUE(Same(Find(8500, 0, 0, false, vnl::Local()), left));
    // free_only passes over a tree03 with a tree mushroom.
    TreeMushroom(left);
    EXPECT_TRUE(Same(Find(8500, 0, 0, true, vnl::Local()), right));
    EXPECT_TRUE(Same(Find(8500, 0, 0, false, vnl::Local()), left));

    // The ring bound: a tree03 within the start chunk ends the search after
    // ring 1 (three chunks on both sides, two ahead only).
    const vnl::Local near = Tree(112, 12900);
    for (double dir : {0.0, 1.0}) {
        g_chunkCalls.clear();
        EXPECT_TRUE(Same(Find(12500, dir, 0, false, vnl::Local()), near));
        EXPECT_EQ(g_chunkCalls, (dir == 0 ? std::vector<double>{12, 11, 13} : std::vector<double>{12, 13})) << dir;
    }
    // Nothing found: 257 chunks ahead, 513 on both sides.
    g_chunkCalls.clear();
    EXPECT_TRUE(Undefined(Find(-500000, -1, 0, false, vnl::Local())));
    EXPECT_EQ(g_chunkCalls.size(), 257u);
    g_chunkCalls.clear();
    EXPECT_TRUE(Undefined(Find(-500000, 0, 0, false, vnl::Local())));
    EXPECT_EQ(g_chunkCalls.size(), 513u);
}

// A tree03 a consumptor has eaten up is no home, though its record may
// still stand in its chunk: the standing one beside it is found instead.
TEST_F(TargetsTest, AnEatenTree03IsNeverAHome) {
    const vnl::Local eaten = Tree(112, 20100), standing = Tree(112, 20300);
    Set(eaten, "consumed", vnl::Bool(true));
    EXPECT_TRUE(Same(Find(20000, 0, 0, true, vnl::Local()), standing));
    EXPECT_TRUE(Same(Find(20000, 1, 80, false, vnl::Local()), standing));
    EXPECT_TRUE(Same(Call(life::vnl_Script_squirrel_tree_near, 20000, 400, vnl::Bool(true), vnl::Local()), standing));
    // A tree mushroom on a tree01 beside them gets the standing tree03 as home.
    const vnl::Local t01 = Tree(110, 20150);
    TreeMushroom(t01);
    const vnl::Local pick = Call(life::vnl_Script_squirrel_pick, View(0, 0, 1920, 1080), vnl::Bool(false));
    ASSERT_FALSE(Undefined(pick));
    EXPECT_TRUE(Same(Get(pick, "tree"), t01));
    EXPECT_TRUE(Same(Get(pick, "home"), standing));
}

TEST_F(TargetsTest, PickAndSky) {
    const vnl::Local view = View(0, 0, 1920, 1080);
    const vnl::Local onEdge = Tree(112, 14), offEdge = Tree(112, 2013), inside = Tree(112, 900);
    const vnl::Local m40 = TreeMushroom(onEdge), m39 = Mushroom(3, 39, 270), m2039 = TreeMushroom(offEdge);
    const vnl::Local m926 = TreeMushroom(inside);
    // On screen: x from view.x + 40 (inclusive) to view.x + w - 40.
    std::vector<double> seen;
    std::deque<double> answers;
    game_test::BuiltinScript script({"irandom"}, [&](const std::string&, int32_t, RValue* args, RValue& result) {
        seen.push_back(args[0].val);
        RValue_FromReal(&result, answers.empty() ? 0 : answers.front());
        if (!answers.empty()) answers.pop_front();
        return true;
    });
    answers = {1};
    vnl::Local p = Call(life::vnl_Script_squirrel_pick, view, vnl::Bool(true));
    EXPECT_EQ(seen, std::vector<double>{1}) << "two on screen";
    EXPECT_TRUE(Same(Get(p, "mushroom"), m926));
    EXPECT_TRUE(Same(Get(p, "tree"), inside));
    EXPECT_TRUE(Same(Get(p, "home"), inside)) << "a tree03 is its own home";
    seen.clear();
    answers = {2};
    p = Call(life::vnl_Script_squirrel_pick, view, vnl::Bool(false));
    EXPECT_EQ(seen, std::vector<double>{3}) << "all four off screen";
    EXPECT_TRUE(Same(Get(p, "mushroom"), m2039));
    EXPECT_TRUE(Same(Get(p, "tree"), offEdge));
    answers = {1};
    p = Call(life::vnl_Script_squirrel_pick, view, vnl::Bool(false));
    EXPECT_TRUE(Same(Get(p, "mushroom"), m39));
    // A mushroom another squirrel is after is skipped, by the pick and the
    // cheap test alike.
    vnl::Local sq = Struct();
    Set(sq, "mushroom", m926);
    Push(GlobalV("squirrels"), sq);
    seen.clear();
    answers = {0};
    p = Call(life::vnl_Script_squirrel_pick, view, vnl::Bool(true));
    EXPECT_EQ(seen, std::vector<double>{0});
    EXPECT_TRUE(Same(Get(p, "mushroom"), m40));
    EXPECT_TRUE(Truth(Call(life::vnl_Script_squirrel_any_target)));
    Perk("red", true);
    EXPECT_FALSE(Truth(Call(life::vnl_Script_squirrel_any_target)));
    EXPECT_TRUE(Undefined(Call(life::vnl_Script_squirrel_pick, view, vnl::Bool(false))));
    Perk("red", false);
    for (const char* flag : {"stolen", "crow_target"}) {
        SetGlobal("mushrooms", Array());
        vnl::Local m = TreeMushroom(inside);
        Set(m, flag, vnl::Bool(true));
        EXPECT_FALSE(Truth(Call(life::vnl_Script_squirrel_any_target))) << flag;
    }

    // The sky: the tree's top (its y less the sprite's y origin, 720), raised
    // to the view's top while the tree stands within the frame width + 80
    // of the view (strictly).
    const vnl::Local high = View(1000, -500, 1920, 1080);
    const double margin = 90 + 80;
    const struct {
        double x, want;
    } skies[] = {{1000 - margin, -240}, {1000 - margin + 1, -500}, {2920 + margin - 1, -500}, {2920 + margin, -240}};
    for (const auto& s : skies)
        EXPECT_EQ(CallN(life::vnl_Script_squirrel_sky_y, Tree(112, s.x, 1, false), high), s.want) << s.x;
}

}  // namespace
}  // namespace squirrels_test
