// Motion-planning grids: the table, cell and rectangle marking, the search
// (cell mapping, neighbour and walk-back order, corners, marks cleared), the
// shared ring queue, grids without cells, and a grid drawn.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runner/Path/MotionGrid.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Path/Path.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace motion_grid_test {
namespace {

using Points = std::vector<std::pair<float, float>>;

class MotionGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        Motion_Grid_FreeAll();
        Path_Free();
        path_ = Path_Add();
    }
    void TearDown() override {
        Motion_Grid_FreeAll();
        Path_Free();
    }
    // Every cell is 0 or -1 between searches.
    static void ExpectOnlyFreeOrForbidden(int32_t g) {
        const CGrid* grid = Motion_Grid_Data(g);
        for (int32_t i = 0; i < grid->cellCount; ++i) ASSERT_TRUE(grid->cells[i] == 0 || grid->cells[i] == -1) << i;
    }
    std::vector<std::pair<float, float>> Got() const {
        std::vector<std::pair<float, float>> out;
        const CPath* p = Path_Data(path_);
        for (int32_t i = 0; i < p->GetNumber(); ++i) out.push_back({p->GetPoint(i).x, p->GetPoint(i).y});
        return out;
    }
    int32_t path_ = -1;
};

using Points = std::vector<std::pair<float, float>>;

TEST_F(MotionGridTest, TableReusesEmptySlotsAndRefusesHugeGrids) {
    EXPECT_EQ(Motion_Grid_Create(0, 0, 4, 4, 8, 8), 0);
    EXPECT_EQ(Motion_Grid_Create(0, 0, 4, 4, 8, 8), 1);
    EXPECT_EQ(Motion_Grid_Create(0, 0, 4, 4, 8, 8), 2);
    Motion_Grid_Destroy(1);
    Motion_Grid_Destroy(1);
    int32_t highest = 0, slots = 0;
    EXPECT_EQ(Motion_Grid_Count(&highest, &slots), 2);
    EXPECT_EQ(highest, 2);
    EXPECT_EQ(slots, 3);
    EXPECT_EQ(Motion_Grid_Create(0, 0, 4, 4, 8, 8), 1);
    wad_test::ConsoleCapture console;
    EXPECT_EQ(Motion_Grid_Create(0, 0, 65536, 65536, 1, 1), -1);
    EXPECT_NE(console.Debug().find("too many"), std::string::npos);
    EXPECT_EQ(Motion_Grid_Count(nullptr, nullptr), 3);
}

TEST_F(MotionGridTest, CellsAndRectangles) {
    const int32_t g = Motion_Grid_Create(100, 50, 10, 6, 10, 5);
    Motion_Grid_AddCell(g, 9, 5);
    Motion_Grid_AddCell(g, 10, 0);  // outside: nothing
    Motion_Grid_AddCell(g, -1, 0);
    EXPECT_EQ(Motion_Grid_GetCell(g, 9, 5), -1);
    EXPECT_EQ(Motion_Grid_GetCell(g, 10, 0), -1);  // a bad cell reads -1
    EXPECT_EQ(Motion_Grid_GetCell(g + 1, 0, 0), -1);
    // Column by column.
    EXPECT_EQ(Motion_Grid_Data(g)->cells[9 * 6 + 5], -1);
    Motion_Grid_ClearCell(g, 9, 5);
    EXPECT_EQ(Motion_Grid_GetCell(g, 9, 5), 0);

    // Corners either way; truncating division; clamped to the grid.
    Motion_Grid_AddRectangle(g, 135, 64, 121, 56);  // columns 2..3, rows 1..2
    int32_t marked = 0;
    for (int32_t x = 0; x < 10; ++x)
        for (int32_t y = 0; y < 6; ++y) marked += Motion_Grid_GetCell(g, x, y) == -1 ? 1 : 0;
    EXPECT_EQ(marked, 4);
    EXPECT_EQ(Motion_Grid_GetCell(g, 2, 1), -1);
    EXPECT_EQ(Motion_Grid_GetCell(g, 3, 2), -1);
    Motion_Grid_AddRectangle(g, -1000, -1000, 105, 51);  // the first cell only
    EXPECT_EQ(Motion_Grid_GetCell(g, 0, 0), -1);
    EXPECT_EQ(Motion_Grid_GetCell(g, 1, 0), 0);
    Motion_Grid_AddRectangle(g, 5000, 5000, 6000, 6000);  // past the grid: nothing
    Motion_Grid_ClearRectangle(g, 120, 55, 139, 64);
    EXPECT_EQ(Motion_Grid_GetCell(g, 2, 1), 0);
    EXPECT_EQ(Motion_Grid_GetCell(g, 0, 0), -1);
    Motion_Grid_AddRectangle(g, 0, 0, 100000, 100000);
    Motion_Grid_ClearAll(g);
    ExpectOnlyFreeOrForbidden(g);
    EXPECT_EQ(Motion_Grid_GetCell(g, 5, 5), 0);
}

TEST_F(MotionGridTest, SearchCases) {
    struct Case {
        const char* what;
        int32_t left;
        std::vector<std::pair<int32_t, int32_t>> blocked;
        int32_t xs, ys, xg, yg;
        bool diagonal;
        bool found;
        Points points;  // when found
    };
    // 3 x 3 cells of 10 pixels.
    const Case cases[] = {
        {"same cell: the exact start and goal", 0, {}, 2, 3, 7, 8, false, true, {{2, 3}, {7, 8}}},
        // The walk back prefers left, right, up, down.
        {"(0, 0) to (2, 2) straight", 0, {}, 5, 5, 25, 25, false, true,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}}},
        {"(0, 0) to (2, 2) diagonal", 0, {}, 5, 5, 25, 25, true, true, {{5, 5}, {15, 15}, {25, 25}}},
        // The middle blocked: no corner of it is cut.
        {"round the middle", 0, {{1, 1}}, 5, 5, 25, 25, true, true,
         {{5, 5}, {5, 15}, {5, 25}, {15, 25}, {25, 25}}},
        {"less than a cell left of the grid maps to cell 0", 100, {}, 95, 5, 105, 5, false, true, {{95, 5}, {105, 5}}},
        {"further out fails", 100, {}, 89, 5, 105, 5, false, false, {}},
        {"goal outside", 0, {}, 5, 5, 35, 5, false, false, {}},
        {"start forbidden", 0, {{0, 0}}, 5, 5, 25, 25, true, false, {}},
        {"goal walled off", 0, {{1, 2}, {2, 1}, {1, 1}}, 5, 5, 25, 25, true, false, {}},
        {"walled off but for a corner", 0, {{1, 2}, {2, 1}}, 5, 5, 25, 25, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t g = Motion_Grid_Create(c.left, 0, 3, 3, 10, 10);
        for (const auto& b : c.blocked) Motion_Grid_AddCell(g, b.first, b.second);
        CPath* p = Path_Data(path_);
        p->Clear();
        p->SetClosed(true);
        p->AddPoint(-7, -7, 1);
        EXPECT_EQ(Motion_Grid_Path(g, path_, c.xs, c.ys, c.xg, c.yg, c.diagonal), c.found);
        if (c.found) {
            EXPECT_EQ(Got(), c.points);
            EXPECT_FALSE(p->GetClosed());
            EXPECT_EQ(p->GetPoint(0).speed, 100);
        } else {
            EXPECT_EQ(Got(), (Points{{-7, -7}}));  // untouched
            EXPECT_TRUE(p->GetClosed());
        }
        ExpectOnlyFreeOrForbidden(g);
        Motion_Grid_Destroy(g);
    }
}

TEST_F(MotionGridTest, WalkBackStaysInsideTheGrid) {
    // Goals on the first row and column: the walk back looks up and left
    // from there without reading outside the cells.
    const int32_t g = Motion_Grid_Create(0, 0, 4, 4, 10, 10);
    for (const bool diagonal : {false, true}) {
        EXPECT_TRUE(Motion_Grid_Path(g, path_, 35, 35, 5, 5, diagonal));
        EXPECT_EQ(Got().front(), std::make_pair(35.0f, 35.0f));
        EXPECT_EQ(Got().back(), std::make_pair(5.0f, 5.0f));
        EXPECT_TRUE(Motion_Grid_Path(g, path_, 35, 5, 5, 5, diagonal));
        EXPECT_EQ(Got(), (Points{{35, 5}, {25, 5}, {15, 5}, {5, 5}}));
        EXPECT_TRUE(Motion_Grid_Path(g, path_, 5, 35, 5, 5, diagonal));
        EXPECT_EQ(Got(), (Points{{5, 35}, {5, 25}, {5, 15}, {5, 5}}));
    }
    ExpectOnlyFreeOrForbidden(g);
}

TEST_F(MotionGridTest, DiagonalStepsNeverCutACorner) {
    // A scatter of forbidden cells; every diagonal step of every path found
    // has both cells beside it free, and straight-only paths have none.
    const int32_t g = Motion_Grid_Create(0, 0, 12, 12, 1, 1);
    std::srand(7);
    for (int k = 0; k < 40; ++k) Motion_Grid_AddCell(g, 1 + std::rand() % 10, 1 + std::rand() % 10);
    for (const bool diagonal : {false, true}) {
        ASSERT_TRUE(Motion_Grid_Path(g, path_, 0, 0, 11, 11, diagonal));
        const Points pts = Got();
        for (size_t i = 2; i + 1 < pts.size(); ++i) {
            const int ax = int(pts[i - 1].first), ay = int(pts[i - 1].second);
            const int bx = int(pts[i].first), by = int(pts[i].second);
            const int dx = std::abs(bx - ax), dy = std::abs(by - ay);
            ASSERT_LE(dx + dy, diagonal ? 2 : 1) << i;
            ASSERT_GE(dx + dy, 1);
            if (dx == 1 && dy == 1) {
                EXPECT_EQ(Motion_Grid_GetCell(g, bx, ay), 0) << i;
                EXPECT_EQ(Motion_Grid_GetCell(g, ax, by), 0) << i;
            }
            EXPECT_EQ(Motion_Grid_GetCell(g, bx, by), 0);
        }
    }
}

TEST_F(MotionGridTest, QueueGrownWhileWrappedKeepsItsOrder) {
    // Fill it, take most out so the head passes the middle, refill past the
    // end so the tail wraps, then grow it with one more push.
    const int32_t g = Motion_Grid_Create(0, 0, 1, 1, 1, 1);
    Motion_Grid_Path(g, path_, 0, 0, 0, 0, false);  // gives the queue its storage
    // The queue is shared and only grows: 4096 cells at first, maybe more
    // after earlier searches.
    const int32_t capacity = Motion_Grid_QueueCapacity();
    ASSERT_GE(capacity, 4096);
    Motion_Grid_QueueReset();
    int32_t next = 0, expect = 0;
    for (int i = 0; i < capacity / 4 * 3; ++i) Motion_Grid_Push(next++);
    for (int i = 0; i < capacity / 8 * 5; ++i) ASSERT_EQ(Motion_Grid_QueuePop(), expect++);
    while (Motion_Grid_QueueCount() < capacity - 1) Motion_Grid_Push(next++);
    EXPECT_EQ(Motion_Grid_QueueCapacity(), capacity);  // one slot stays empty
    Motion_Grid_Push(next++);
    EXPECT_EQ(Motion_Grid_QueueCapacity(), 2 * capacity);
    while (Motion_Grid_QueueCount() > 0) ASSERT_EQ(Motion_Grid_QueuePop(), expect++);
    EXPECT_EQ(expect, next);
}

TEST_F(MotionGridTest, LargeSearchFromTheMiddleRunsStraightDiagonally) {
    const int32_t g = Motion_Grid_Create(0, 0, 1200, 1200, 1, 1);
    ASSERT_TRUE(Motion_Grid_Path(g, path_, 600, 600, 1199, 1199, true));
    EXPECT_GT(Motion_Grid_QueueCapacity(), 4096);
    const Points pts = Got();
    ASSERT_EQ(pts.size(), 600u);
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        ASSERT_EQ(pts[i].first, 600.5f + float(i)) << i;
        ASSERT_EQ(pts[i].second, 600.5f + float(i)) << i;
    }
    ExpectOnlyFreeOrForbidden(g);
}

TEST_F(MotionGridTest, GridsWithoutCellsDoNothing) {
    for (const int32_t* size : {(const int32_t[]){0, 5, 10, 10}, (const int32_t[]){5, -2, 10, 10},
                                (const int32_t[]){5, 5, 0, 10}, (const int32_t[]){5, 5, 10, -1}}) {
        const int32_t g = Motion_Grid_Create(0, 0, size[0], size[1], size[2], size[3]);
        ASSERT_GE(g, 0);
        Motion_Grid_AddCell(g, 0, 0);
        Motion_Grid_AddRectangle(g, 0, 0, 100, 100);
        Motion_Grid_ClearAll(g);
        EXPECT_EQ(Motion_Grid_GetCell(g, 0, 0), -1);
        EXPECT_FALSE(Motion_Grid_Path(g, path_, 1, 1, 2, 2, true));
        Motion_Grid_AddInstance(g, nullptr, false);
        Motion_Grid_Draw(g);
        Motion_Grid_Destroy(g);
    }
}

// A grid drawn on the offscreen renderer: one filled rectangle per cell,
// column by column, green when free and red when forbidden.
class MotionGridDrawTest : public graphics_test::RendererTest {
protected:
    void TearDown() override {
        Motion_Grid_FreeAll();
        RendererTest::TearDown();
    }
};

TEST_F(MotionGridDrawTest, CellsAreRectanglesInTheirColours) {
    const struct {
        bool forbidden;
        uint32_t colour;
    } cases[] = {{false, 0x008000u}, {true, 0x0000FFu}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forbidden);
        const int32_t g = Motion_Grid_Create(10, 20, 1, 1, 8, 4);
        if (c.forbidden) Motion_Grid_AddCell(g, 0, 0);
        Graphics::NextBatchFrame();
        g_Batch.count = 0;
        Motion_Grid_Draw(g);
        ASSERT_EQ(g_Batch.stride, 24);
        ASSERT_EQ(g_Batch.count, 6);
        const auto* v = reinterpret_cast<const graphics_test::Vertex24*>(g_Batch.memory);
        EXPECT_EQ(v[0].x, 10.0f);
        EXPECT_EQ(v[0].y, 20.0f);
        EXPECT_GE(v[2].x, 18.0f) << "the right edge";
        for (int k = 0; k < 6; ++k) EXPECT_EQ(v[k].colour & 0xFFFFFFu, c.colour) << k;
        Motion_Grid_Destroy(g);
    }
}

}  // namespace
}  // namespace motion_grid_test
