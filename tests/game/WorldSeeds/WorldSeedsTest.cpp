// A seed is a world: the chunks of one seed come out the same whatever order
// they are generated in (tiles, stone cells with their tiles, food, lakes,
// bones, loose stones), and no lake's water lies in stone. The default run
// checks the seeds and chunks where these once failed; VN_WORLD_SWEEP=1
// (`make sweep`) runs the broad sweeps over hundreds of seeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "tests/game/Stones/StoneGenFixture.h"

namespace {

using stone_gen_test::Cell;

// Tile rows every chunk is generated down to: well past the deep row.
constexpr double kRows = 134;

bool Sweep() {
    const char* v = std::getenv("VN_WORLD_SWEEP");
    return v != nullptr && std::string(v) == "1";
}

class WorldSeedsTest : public stone_gen_test::StoneGenTest {
protected:
    // What a chunk holds, each list as a sorted set of records.
    struct Content {
        std::string tiles;
        std::map<std::string, std::vector<std::string>> lists;
        bool operator==(const Content& o) const { return tiles == o.tiles && lists == o.lists; }
    };
    using World = std::map<int, Content>;

    // A fresh world of the seed, with no chunk made yet.
    void Fresh(double seed) {
        scr_world::ResetForTests();
        Script(scr_world::vnl_Script_world_init, 0);
        Set(StoneGenTest::World(), "chunks", Struct());
        Set(StoneGenTest::World(), "chunk_index", EmptyArray());
        Remove(StoneGenTest::World(), "obstacles");
        Set(StoneGenTest::World(), "seed", Num(seed));
        Script(scr_world::vnl_Script_world_cave_rects);
    }
    vnl::Local Make(double cx) {
        vnl::Local chunk = Script(scr_world::chunks::vnl_Script_world_get_chunk, cx);
        Script(scr_world::chunks::vnl_Script_world_chunk_reach, chunk, kRows);
        return chunk;
    }
    std::vector<std::string> Records(const RValue& chunk, const char* member) {
        std::vector<std::string> out;
        const RValue* list = Member(chunk, member);
        for (int32_t i = 0; i < Length(list); ++i) out.push_back(Json(At(list, i)));
        std::sort(out.begin(), out.end());
        return out;
    }
    Content Read(const RValue& chunk) {
        Content c;
        c.tiles = Json(*Member(chunk, "tiles")) + Json(*Member(chunk, "amount"));
        for (const char* m : {"stone_cells", "foods", "lakes", "bones", "stones"}) c.lists[m] = Records(chunk, m);
        std::vector<std::string> map;
        for (const Cell& cell : MapCells(chunk)) map.push_back(Key(cell.first, cell.second));
        c.lists["stone_map"] = map;
        return c;
    }
    // The chunks first..last of the seed, made left to right or right to left.
    World Generate(double seed, int first, int last, bool reverse) {
        Fresh(seed);
        std::vector<int> order;
        for (int cx = first; cx <= last; ++cx) order.push_back(cx);
        if (reverse) std::reverse(order.begin(), order.end());
        for (int cx : order) Make(cx);
        World out;
        for (int cx : order) out[cx] = Read(Make(cx));
        return out;
    }
    // The first records that differ between two versions of one chunk.
    static std::string Diff(const Content& a, const Content& b) {
        std::string out;
        if (a.tiles != b.tiles) out += " tiles";
        for (const auto& [member, list] : a.lists) {
            const std::vector<std::string>& other = b.lists.at(member);
            std::vector<std::string> only, gone;
            std::set_difference(list.begin(), list.end(), other.begin(), other.end(), std::back_inserter(only));
            std::set_difference(other.begin(), other.end(), list.begin(), list.end(), std::back_inserter(gone));
            if (only.empty() && gone.empty()) continue;
            out += " " + member + ":";
            for (size_t i = 0; i < only.size() && i < 3; ++i) out += " +" + only[i];
            for (size_t i = 0; i < gone.size() && i < 3; ++i) out += " -" + gone[i];
        }
        return out;
    }
    // Every chunk the same in both orders; answers how many differ.
    int ExpectOneWorld(double seed, int first, int last) {
        const World forward = Generate(seed, first, last, false);
        const World backward = Generate(seed, first, last, true);
        int differ = 0;
        for (const auto& [cx, content] : forward) {
            if (content == backward.at(cx)) continue;
            ++differ;
            ADD_FAILURE() << "seed " << seed << " chunk " << cx << ":" << Diff(content, backward.at(cx));
        }
        return differ;
    }
    // Lakes of the chunk whose water body overlaps one of its stone cells.
    int WetStone(const RValue& chunk, double seed, int* lakes = nullptr) {
        const std::set<Cell> cells = MapCells(chunk);
        const RValue* list = Member(chunk, "lakes");
        int bad = 0;
        for (int32_t i = 0; i < Length(list); ++i) {
            const RValue& l = At(list, i);
            const double x1 = Number(l, "body_x"), y1 = Number(l, "body_y");
            const double x2 = x1 + Number(l, "body_w"), y2 = y1 + Number(l, "body_h");
            for (int row = int(std::floor(y1 / 48)); row * 48 < y2; ++row) {
                for (int col = int(std::floor(x1 / 48)); col * 48 < x2; ++col) {
                    if (!cells.count({col, row})) continue;
                    ++bad;
                    ADD_FAILURE() << "seed " << seed << " chunk " << Number(chunk, "cx") << ": stone " << col << ":"
                                  << row << " in the water of lake " << Number(l, "seed") << " at " << x1 << ","
                                  << y1;
                    row = int(y2);  // one report a lake
                    break;
                }
            }
        }
        if (lakes != nullptr) *lakes += Length(list);
        return bad;
    }
};

// Seeds whose stone beside a cave once followed the exploring order (the cut's
// redress leaned on a neighbour chunk only when that one was made already).
TEST_F(WorldSeedsTest, ASeedGivesOneWorldInEitherOrder) {
    for (double seed : {190073.0, 554347.0, 728565.0}) ExpectOneWorld(seed, -4, 4);
}

// Chunks with a surface wall whose lakes once lay partly in the wall's stone:
// a big body in the wall's own hollow (lakes of the first layer), or a lake
// of a deeper layer painted beside the wall's deep end.
TEST_F(WorldSeedsTest, NoLakeWaterInStone) {
    struct Case {
        double seed;
        int cx;
    };
    const std::vector<Case> cases = {{95045, -4},  {95045, 3},   {118802, 4}, {182154, -4}, {197992, 4},
                                     {221749, -4}, {285101, 3},  {308858, -4}, {332615, 4}, {340534, -4},
                                     {459319, 3}};
    int lakes = 0;
    for (const Case& c : cases) {
        Fresh(c.seed);
        WetStone(Make(c.cx), c.seed, &lakes);
    }
    EXPECT_GT(lakes, int(cases.size()));
}

TEST_F(WorldSeedsTest, BroadSweepOfSeedsAndLakes) {
    if (!Sweep()) GTEST_SKIP() << "set VN_WORLD_SWEEP=1 for the broad sweep";
    int worlds = 0, lakes = 0;
    for (int k = 0; k < 300; ++k) {
        const double seed = 17 + 7919.0 * k;
        ExpectOneWorld(seed, -4, 4);
        for (int cx = -4; cx <= 4; ++cx) WetStone(Make(cx), seed, &lakes);
        ++worlds;
    }
    EXPECT_GT(lakes, 3000);
    std::printf("%d worlds, %d lakes\n", worlds, lakes);
}

}  // namespace
