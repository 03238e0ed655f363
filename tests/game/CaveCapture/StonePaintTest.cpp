// The stone clusters and pillars of a chunk's first layer, and the stone
// script's global code.
#include <iterator>
#include <set>
#include <string>

#include "game/scr_stones/scr_stones.h"
#include "game/scr_world/scr_world_capture.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace cave_capture_test {
namespace {

using Cells = std::set<std::pair<int, int>>;  // (world column, row)

class StonePaintTest : public stone_gen_test::StoneGenTest {
protected:
    void SetUp() override {
        StoneGenTest::SetUp();
        if (HasFatalFailure()) return;
        cols_ = int(WorldNumber("cols"));
        hard_ = int(WorldNumber("hard_row"));
        ASSERT_GT(hard_, 8);
    }
    // A bare chunk of soil, two rows deeper than its first layer.
    vnl::Local Bare(double cx) {
        vnl::Local c = Struct();
        Set(c, "cx", Num(cx));
        Set(c, "rows", Num(hard_ + 2));
        vnl::Local tiles = Builtin("array_create", {Num(cols_ * (hard_ + 2)), Num(0)});
        vnl::Local amount = Builtin("array_create", {Num(cols_ * (hard_ + 2)), Num(0)});
        Set(c, "tiles", tiles);
        Set(c, "amount", amount);
        return c;
    }
    Cells Stone(const RValue& chunk) {
        Cells out;
        const RValue* tiles = Member(chunk, "tiles");
        const int cx = int(Number(chunk, "cx"));
        for (int32_t i = 0; i < Length(tiles); ++i)
            if (RValue_AsReal(&At(tiles, i)) != 0) out.insert({cx * cols_ + i % cols_, i / cols_});
        return out;
    }
    // Chunk cx painted as layer 0 paints it: the clusters, then the pillars,
    // of cx - 1, cx and cx + 1.
    Cells Paint(double cx) {
        vnl::Local c = Bare(cx);
        for (double n = cx - 1; n <= cx + 1; ++n) Script(scr_world::vnl_Script_world_paint_stone_clusters, c, n);
        for (double n = cx - 1; n <= cx + 1; ++n) Script(scr_world::vnl_Script_world_paint_stone_pillar, c, n);
        return Stone(c);
    }
    // The first chunk index from 0 whose draws pass the test.
    template <class F>
    int Find(F ok) {
        for (int n = 0; n < 20000; ++n)
            if (ok(n)) return n;
        ADD_FAILURE() << "no chunk index found";
        return 0;
    }
    int cols_ = 0, hard_ = 0;
};

TEST_F(StonePaintTest, SwitchedOffByDefault) {
    ASSERT_EQ(Wld("stones_enabled"), 0);
    for (double cx : {-1.0, 0.0, 7.0}) EXPECT_TRUE(Paint(cx).empty()) << cx;
}

TEST_F(StonePaintTest, ClusterSizesAndTheRowsTheyKeepTo) {
    Tune("stones_enabled", 1);
    Tune("stone_cluster_frequency", 0.01);  // one cluster per chunk index
    for (const auto& [r, cells] : std::vector<std::pair<int, size_t>>{{2, 7}, {3, 19}, {4, 35}}) {
        Tune("stone_cluster_min_radius", r);
        Tune("stone_cluster_max_radius", r);
        Tune("stone_pillar_chance", 0);
        // A cluster whose rows all fit the layer: the full oval.
        const int n = Find([&](int k) {
            const int row0 = 2 + int(std::floor(Hash(k, 0, 12) * std::max(1, hard_ - 4)));
            return row0 - (r - 1) >= 1 && row0 + (r - 1) < hard_;
        });
        Cells all;
        for (int cx = n - 1; cx <= n + 1; ++cx) {
            vnl::Local c = Bare(cx);
            Script(scr_world::vnl_Script_world_paint_stone_clusters, c, n);
            for (const auto& cell : Stone(c)) all.insert(cell);
        }
        EXPECT_EQ(all.size(), cells) << "radius " << r;
        const int col0 = n * cols_ + int(std::floor(Hash(n, 0, 11) * cols_));
        const int row0 = 2 + int(std::floor(Hash(n, 0, 12) * std::max(1, hard_ - 4)));
        EXPECT_EQ(all.count({col0 - r, row0}) + all.count({col0 + r, row0}), 2u);
        EXPECT_EQ(all.count({col0, row0 - (r - 1)}) + all.count({col0, row0 + (r - 1)}), 2u);
        EXPECT_EQ(all.count({col0 + 1, row0 - (r - 1)}), 0u) << "one cell at the top row";
    }
    // Over many chunks with the default sizes: never row 0, never at or below hard_row.
    Tune("stone_cluster_frequency", 0.22);
    Tune("stone_cluster_min_radius", 2);
    Tune("stone_cluster_max_radius", 4);
    Tune("stone_pillar_chance", 0.12);
    int painted = 0;
    for (int cx = -20; cx < 20; ++cx) {
        for (const auto& [col, row] : Paint(cx)) {
            ++painted;
            EXPECT_GE(row, 1);
            EXPECT_LT(row, hard_);
        }
    }
    EXPECT_GT(painted, 0);
}

TEST_F(StonePaintTest, ClustersAndPillarsCrossIntoTheNextChunk) {
    Tune("stones_enabled", 1);
    Tune("stone_cluster_frequency", 0.01);
    Tune("stone_cluster_min_radius", 3);
    Tune("stone_cluster_max_radius", 3);
    Tune("stone_pillar_chance", 0);
    // A cluster centred on the last column of chunk n reaches 3 columns into n + 1.
    const int n = Find([&](int k) { return std::floor(Hash(k, 0, 11) * cols_) == cols_ - 1; });
    vnl::Local next = Bare(n + 1);
    Script(scr_world::vnl_Script_world_paint_stone_clusters, next, n);
    std::set<int> spill;
    for (const auto& [col, row] : Stone(next)) spill.insert(col - (n + 1) * cols_);
    EXPECT_EQ(spill, (std::set<int>{0, 1, 2}));
    // Whatever order the chunks are painted in, the same tiles.
    const Cells first = Paint(n + 1);
    Paint(n + 2);
    Paint(n);
    EXPECT_EQ(Paint(n + 1), first);

    // A width-2 pillar in the last column of chunk m has its second column in m + 1.
    Tune("stone_pillar_chance", 0.12);
    const int m = Find([&](int k) {
        return Hash(k, 0, 21) < 0.12 && std::floor(Hash(k, 1, 22) * cols_) == cols_ - 1 && Hash(k, 2, 23) >= 0.5;
    });
    vnl::Local own = Bare(m), right = Bare(m + 1);
    Script(scr_world::vnl_Script_world_paint_stone_pillar, own, m);
    Script(scr_world::vnl_Script_world_paint_stone_pillar, right, m);
    Cells want, wantRight;
    for (int row = 1; row < hard_; ++row) {
        want.insert({m * cols_ + cols_ - 1, row});
        wantRight.insert({(m + 1) * cols_, row});
    }
    EXPECT_EQ(Stone(own), want);
    EXPECT_EQ(Stone(right), wantRight);
    // A chunk index whose chance draw is at or above the chance has none.
    const int none = Find([&](int k) { return Hash(k, 0, 21) >= 0.12; });
    vnl::Local c = Bare(none);
    Script(scr_world::vnl_Script_world_paint_stone_pillar, c, none);
    EXPECT_TRUE(Stone(c).empty());
}

TEST_F(StonePaintTest, TheStoneScriptBindsItsFunctionsByName) {
    // Every function of the asset, in its order, each a method of the global
    // object whose function is the script of that name.
    const char* names[] = {
        "stones_init", "stones_ready", "stones_slice_sheet", "stones_wake", "stones_shove", "stones_separate",
        "stones_step", "world_paint_stones", "world_draw_stones", "stone_role_tiles", "stone_inner_corner_tile",
        "stone_tiles_init", "stone_tiles_ready", "stone_tile_solid_at", "stone_cell_key", "stone_cell_at",
        "stone_solid_at", "world_stone_covers", "stone_blob_cells", "stone_blob_finish", "stone_blob_largest_piece",
        "stone_blob_fits", "stone_pick_tile", "stone_tile_for", "stone_redress_after_cut", "stone_dress_blob",
        "world_paint_stone_deposits", "world_obstacles_reach", "world_obstacles_at_chunk", "world_paint_surface_wall",
        "stone_cut_round", "stone_cut_tunnel", "maze_rng", "maze_rng_int", "maze_open_at", "maze_is_open",
        "maze_disc", "maze_room", "maze_tunnel", "maze_distance", "maze_dig_out", "maze_inside",
        "maze_cave_hollows", "maze_hollows", "maze_branches", "maze_finish", "maze_data", "world_maze_build",
        "world_rock_clusters", "world_cluster_build", "world_paint_clusters_late", "world_paint_clusters",
        "world_paint_maze_part", "world_draw_stone_deposits"};
    ASSERT_EQ(std::size(names), 54u);
    for (const char* name : names) {
        const RValue* v = Global(name);
        ASSERT_NE(v, nullptr) << name;
        const vnl::Local isMethod = Builtin("is_method", {*v});
        EXPECT_TRUE(RValue_AsBool(&isMethod)) << name;
        const vnl::Local index = Builtin("method_get_index", {*v});
        const vnl::Local scriptName = Builtin("script_get_name", {index});
        ASSERT_EQ(RValue_Kind(&scriptName), unsigned(VALUE_STRING)) << name;
        EXPECT_NE(std::string(RValue_StringText(&scriptName)).find(name), std::string::npos)
            << name << " is bound to " << RValue_StringText(&scriptName);
    }
    // Calling the variable runs the function, with the global object as self.
    const vnl::Local viaName = vnl::CallMethod(Self(), Self(), *Global("stone_cell_key"), 3, -4);
    const vnl::Local direct = Script(scr_stones::vnl_Script_stone_cell_key, 3, -4);
    EXPECT_EQ(RValue_StringText(&viaName), std::string(RValue_StringText(&direct)));
    vnl::Local self = Builtin("method_get_self", {*Global("stone_cell_key")});
    EXPECT_EQ(RValue_Kind(&self), VALUE_OBJECT);
    EXPECT_EQ(self.pObj, reinterpret_cast<QXObjectBase*>(g_GlobalObject));
}

}  // namespace
}  // namespace cave_capture_test
