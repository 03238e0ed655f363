/*
 * Exercises the grid, stack, queue and priority queue classes, for the most part on objects the
 * tests own rather than through registry ids. The grid fixture turns nested vectors into cells and
 * back, so expected grids can be written as rows. Regions, disks and overlapping copies are drawn
 * at random from fixed seeds and compared with a plain scan or with a copy made first. Warnings
 * are read from console.text and raised errors are counted with ErrorsRaised().
 */
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "runner/Support/DsTestSupport.h"

namespace {

class DsGridTest : public DsTest {
protected:
    CDS_Grid grid;

    // The outer index is y and the inner one x. rows must not be empty, and each row needs at
    // least as many numbers as the first, which sets the width. If the allocation fails, the
    // ASSERT leaves just this helper, not the test.
    void FillNumbers(const std::vector<std::vector<double>>& rows) {
        ASSERT_TRUE(grid.Allocate(int32_t(rows[0].size()), int32_t(rows.size())));
        for (int32_t y = 0; y < grid.height; ++y)
            for (int32_t x = 0; x < grid.width; ++x) RValue_FromReal(grid.Cell(x, y), rows[size_t(y)][size_t(x)]);
    }
    std::vector<std::vector<double>> Numbers() const {
        std::vector<std::vector<double>> rows(static_cast<size_t>(grid.height), std::vector<double>(static_cast<size_t>(grid.width)));
        for (int32_t y = 0; y < grid.height; ++y)
            for (int32_t x = 0; x < grid.width; ++x) rows[size_t(y)][size_t(x)] = grid.Cell(x, y)->val;
        return rows;
    }
};

TEST_F(DsGridTest, CellsAreRowMajorAndOutOfBoundsWritesAreReported) {
    ASSERT_TRUE(grid.Allocate(3, 2));
    // With width 3, column 2 of row 1 is at 1 * 3 + 2 = 5.
    EXPECT_EQ(grid.Cell(2, 1), grid.cells + 5);
    RValue v = Real(9);
    grid.ApplyAt(GRID_OP_SET, 3, 0, &v, 4);
    EXPECT_EQ(console.text, "Grid 4, index out of bounds writing [3,0] - size is [3,2]\n");
    for (int32_t i = 0; i < 6; ++i) EXPECT_EQ(grid.cells[i].val, 0.0);
}

TEST_F(DsGridTest, SizesPastTheCellLimitAreRefusedAndChangeNothing) {
    ASSERT_TRUE(grid.Allocate(2, 2));
    const int before = ErrorsRaised();
    // 0x10000 * 0x10000 is 2^32, which reads as 0 in 32 bits and would pass a limit check, so the
    // product must be judged in a wider type. A refusal leaves the old size in place.
    EXPECT_FALSE(grid.Allocate(0x10000, 0x10000));
    EXPECT_FALSE(grid.Resize(0x7FFFFFFF, 3));
    EXPECT_EQ(ErrorsRaised(), before + 2);
    EXPECT_EQ(grid.width, 2);
    EXPECT_EQ(grid.height, 2);
    RValue handle;
    DsGrid_Create(&handle, 100000, 100000);
    // A refused create still fills in a handle: its low 32 bits are -1, and no registry slot is
    // taken.
    EXPECT_EQ(int32_t(handle.v64 & 0xFFFFFFFF), -1);
    EXPECT_EQ(g_DsGrids.count, 0);
}

// Add joins two texts and sums two numbers, but a number added to a text replaces it: "ab" plus 1
// leaves 1. Multiply changes the cell when both sides are numbers; with a text on either side the
// cell keeps what it had. Set stores the value whatever the kinds.
TEST_F(DsGridTest, AddAndMultiplyByKind) {
    ASSERT_TRUE(grid.Allocate(1, 1));
    RValue* cell = grid.Cell(0, 0);
    struct Case {
        RValue start;
        int op;
        RValue value;
        bool stringResult;
        std::string text;
        double number;
    } cases[] = {
        {Str("ab"), GRID_OP_ADD, Str("cd"), true, "abcd", 0},
        {Str("ab"), GRID_OP_ADD, Real(1), false, "", 1},
        {Real(3), GRID_OP_ADD, Real(2), false, "", 5},
        {Real(3), GRID_OP_ADD, Int64(4), false, "", 7},
        {Str("ab"), GRID_OP_MULTIPLY, Real(2), true, "ab", 0},
        {Real(3), GRID_OP_MULTIPLY, Str("2"), false, "", 3},
        {Real(3), GRID_OP_MULTIPLY, Real(2), false, "", 6},
        {Real(3), GRID_OP_SET, Str("x"), true, "x", 0},
    };
    for (const Case& c : cases) {
        RValue_Assign(cell, &c.start);
        Grid_ApplyOp(c.op, cell, &c.value);
        if (c.stringResult) {
            EXPECT_EQ(TextOf(cell), c.text);
        } else {
            EXPECT_EQ(RValue_Kind(cell), uint32_t(VALUE_NUMBER));
            EXPECT_EQ(cell->val, c.number);
        }
    }
    // Concatenation stops at 1,023 bytes.
    RValue longText = Str(std::string(1000, 'a').c_str());
    RValue_Assign(cell, &longText);
    Grid_ApplyOp(GRID_OP_ADD, cell, &longText);
    EXPECT_EQ(TextOf(cell).size(), 1023u);
    // A cell added to itself reads its value before it changes.
    RValue three = Real(3);
    RValue_Assign(cell, &three);
    Grid_ApplyOp(GRID_OP_ADD, cell, cell);
    EXPECT_EQ(cell->val, 6.0);
}

// Region and disk membership against a plain scan of every cell.
TEST_F(DsGridTest, RegionAndDiskMembershipMatchABruteForceScan) {
    std::mt19937 rng(11);
    RValue one = Real(1), ten = Real(10);
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 0 to 8, so empty grids are drawn too. Corners run from -3 to 11 and come
        // in either order, which makes regions that hang over an edge or miss the grid.
        const int32_t w = int32_t(rng() % 9), h = int32_t(rng() % 9);
        ASSERT_TRUE(grid.Allocate(w, h));
        const int32_t x1 = int32_t(rng() % 15) - 3, x2 = int32_t(rng() % 15) - 3;
        const int32_t y1 = int32_t(rng() % 15) - 3, y2 = int32_t(rng() % 15) - 3;
        const double cx = double(rng() % 100) / 10 - 2, cy = double(rng() % 100) / 10 - 2;
        const double r = double(rng() % 50) / 10;
        // Adding 1 for the region and 10 for the disk keeps the two apart in one cell: 0, 1, 10 or
        // 11 tells which calls reached it, and a cell visited twice by the region would show 2.
        grid.ApplyRegion(GRID_OP_ADD, x1, y1, x2, y2, &one);
        grid.ApplyDisk(GRID_OP_ADD, cx, cy, r, &ten);
        double expectedSum = 0;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                const bool inRegion =
                    x >= std::min(x1, x2) && x <= std::max(x1, x2) && y >= std::min(y1, y2) && y <= std::max(y1, y2);
                // Squares are compared without a root, and a cell exactly on the rim counts as
                // inside.
                const bool inDisk = r * r >= (x - cx) * (x - cx) + (y - cy) * (y - cy);
                const double expected = (inRegion ? 1 : 0) + (inDisk ? 10 : 0);
                ASSERT_EQ(grid.Cell(x, y)->val, expected) << x << "," << y << " round " << round;
                if (inDisk) expectedSum += expected;
            }
        }
        RValue sum = Undefined();
        grid.GetDiskSum(&sum, cx, cy, r);
        EXPECT_EQ(sum.val, expectedSum);
    }
    ASSERT_TRUE(grid.Allocate(3, 3));
    // Radius 0 reaches a cell just when the centre falls on it, so 1.5,1.5 changes nothing. Radius
    // 1 around 1,1 takes the centre and its four neighbours at distance 1; the corners, about 1.41
    // away, stay 0.
    grid.ApplyDisk(GRID_OP_ADD, 1.5, 1.5, 0, &one);
    grid.ApplyDisk(GRID_OP_ADD, 1, 1, 1, &one);
    EXPECT_EQ(Numbers(), (std::vector<std::vector<double>>{{0, 1, 0}, {1, 1, 1}, {0, 1, 0}}));
}

// Centres and radii far outside the int32 range clip to the grid in doubles:
// the walk never starts from a wrapped column, so each call returns at once
// (a centre of 3e9 used to walk 2^31 columns per row).
TEST_F(DsGridTest, DisksFarOutsideTheIntRangeClipToTheGrid) {
    ASSERT_TRUE(grid.Allocate(2, 3));
    RValue one = Real(1);
    const double inf = INFINITY;
    // A far centre can still cover the whole grid: from x = 3e9, column 0 is 3e9 away, within the
    // radius 3e9 + 5. A NaN centre or radius covers nothing, and neither does a negative radius,
    // although its square is positive.
    struct Case {
        double x, y, r;
        bool coversAll;
    } cases[] = {
        {3e9, 0, 1, false},      {-3e9, 0, 1, false},     {0, 3e9, 1, false},    {0, -3e9, 1, false},
        {1e300, 1e300, 1, false}, {-1e300, 0, 1e299, false}, {NAN, 0, 1, false},   {0, 0, NAN, false},
        {0, 0, -3e9, false},     {3e9, 1, 3e9 + 5, true}, {-3e9, -3e9, inf, true}, {1, 1, 1e300, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " r " << c.r);
        RValue zero = Real(0);
        // Without this reset the ones added by an earlier row would stay in the cells and upset
        // the sum and the search.
        grid.Fill(&zero);
        grid.ApplyDisk(GRID_OP_ADD, c.x, c.y, c.r, &one);
        RValue sum = Undefined();
        grid.GetDiskSum(&sum, c.x, c.y, c.r);
        EXPECT_EQ(sum.val, c.coversAll ? 6.0 : 0.0);
        int32_t fx = 0, fy = 0;
        EXPECT_EQ(grid.FindInDisk(c.x, c.y, c.r, &one, &fx, &fy), c.coversAll);
        for (int32_t y = 0; y < grid.height; ++y)
            for (int32_t x = 0; x < grid.width; ++x) EXPECT_EQ(grid.Cell(x, y)->val, c.coversAll ? 1.0 : 0.0);
    }
}

TEST_F(DsGridTest, MeansSumsAndSearches) {
    ASSERT_TRUE(grid.Allocate(3, 1));
    RValue one = Real(1), two = Real(2), x = Str("x");
    grid.ApplyAt(GRID_OP_SET, 0, 0, &one, 0);
    grid.ApplyAt(GRID_OP_SET, 1, 0, &two, 0);
    grid.ApplyAt(GRID_OP_SET, 2, 0, &x, 0);
    RValue mean = Undefined();
    const int before = ErrorsRaised();
    grid.GetRegionMean(&mean, 0, 0, 2, 0);
    EXPECT_EQ(ErrorsRaised(), before + 1) << "a text cell is not a number";
    // The disk takes in all three cells, since "x" lies at distance 1. Text is left out of both
    // the sum and the count, so the mean is (1 + 2) / 2 = 1.5, while the region mean above raises
    // an error.
    grid.GetDiskMean(&mean, 1, 0, 1);
    EXPECT_EQ(mean.val, 1.5);
    int32_t fx = 0, fy = 0;
    EXPECT_TRUE(grid.FindInRegion(5, 5, 0, 0, &x, &fx, &fy));
    EXPECT_EQ(fx, 2);
    EXPECT_FALSE(grid.FindInDisk(0, 0, 0.5, &two, &fx, &fy));
    // A failed search sets the position to -1 instead of leaving the 2 from the search before.
    EXPECT_EQ(fx, -1);
    RValue empty = Undefined();
    grid.GetRegionSum(&empty, 5, 5, 9, 9);
    EXPECT_EQ(empty.val, 0.0);
}

TEST_F(DsGridTest, MinimumAndMaximumTiesAndMixedWarning) {
    ASSERT_TRUE(grid.Allocate(3, 1));
    RValue one = Real(1), three = Real(3);
    grid.ApplyAt(GRID_OP_SET, 0, 0, &one, 0);
    grid.ApplyAt(GRID_OP_SET, 1, 0, &three, 0);
    grid.ApplyAt(GRID_OP_SET, 2, 0, &three, 0);
    RValue best = Undefined();
    grid.GetRegionMax(&best, 0, 0, 2, 0);
    EXPECT_EQ(best.val, 3.0);
    // The first of equal extremes wins: mark the second 3 apart by its kind.
    RValue threeInt = Int32(3);
    grid.ApplyAt(GRID_OP_SET, 2, 0, &threeInt, 0);
    grid.GetRegionMax(&best, 0, 0, 2, 0);
    EXPECT_EQ(RValue_Kind(&best), uint32_t(VALUE_NUMBER));
    grid.GetDiskMin(&best, 1, 0, 1);
    EXPECT_EQ(best.val, 1.0);
    EXPECT_EQ(console.text, "");

    RValue a = Str("a"), two = Real(2);
    ASSERT_TRUE(grid.Allocate(2, 1));
    grid.ApplyAt(GRID_OP_SET, 0, 0, &a, 0);
    grid.ApplyAt(GRID_OP_SET, 1, 0, &two, 0);
    RValue got = Undefined();
    grid.GetRegionMax(&got, 0, 0, 1, 0);
    // On mixed cells the answer may be a text, so the reference held by the result is released.
    RValue_FreeIfCounted(&got);
    EXPECT_EQ(console.text, "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    g_DsGridWarnings = false;
    got = Undefined();
    grid.GetRegionMin(&got, 0, 0, 1, 0);
    RValue_FreeIfCounted(&got);
    // The console still holds the earlier get_max warning, so the check looks for get_min instead
    // of expecting no text.
    EXPECT_EQ(console.text.find("get_min"), std::string::npos);
    RValue none = Undefined();
    grid.GetRegionMin(&none, 7, 7, 8, 8);
    EXPECT_EQ(RValue_Kind(&none), uint32_t(VALUE_UNDEFINED)) << "nothing visited leaves the result";
}

// Overlapping region copies within one grid give what copying the source
// region aside first would give.
TEST_F(DsGridTest, OverlappingGridRegionMatchesCopyFirst) {
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        const int32_t w = 1 + int32_t(rng() % 7), h = 1 + int32_t(rng() % 7);
        std::vector<std::vector<double>> start(static_cast<size_t>(h), std::vector<double>(static_cast<size_t>(w)));
        for (auto& row : start)
            for (double& d : row) d = double(rng() % 100);
        FillNumbers(start);
        const int32_t x1 = int32_t(rng() % 9) - 1, y1 = int32_t(rng() % 9) - 1;
        const int32_t x2 = int32_t(rng() % 9) - 1, y2 = int32_t(rng() % 9) - 1;
        const int32_t dx = int32_t(rng() % 11) - 3, dy = int32_t(rng() % 11) - 3;
        const int op = rng() % 2 == 0 ? GRID_OP_SET : GRID_OP_ADD;

        // Two copies are needed: aside is the untouched source and expected the target. As they
        // are separate grids, the order in which cells are copied cannot matter there, unlike in
        // the call on grid itself.
        CDS_Grid aside;
        aside.CopyFrom(&grid);
        CDS_Grid expected;
        expected.CopyFrom(&grid);
        expected.ApplyGridRegion(op, &aside, x1, y1, x2, y2, dx, dy);
        grid.ApplyGridRegion(op, &grid, x1, y1, x2, y2, dx, dy);
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                ASSERT_EQ(grid.Cell(x, y)->val, expected.Cell(x, y)->val) << "round " << round;
    }
    FillNumbers({{1, 2, 3, 0}});
    // Copying left to right in place would read cells already written and give 1, 1, 1, 1.
    grid.ApplyGridRegion(GRID_OP_SET, &grid, 0, 0, 2, 0, 1, 0);
    EXPECT_EQ(Numbers(), (std::vector<std::vector<double>>{{1, 1, 2, 3}}));
}

TEST_F(DsGridTest, ResizeKeepsTheOverlap) {
    FillNumbers({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    ASSERT_TRUE(grid.Resize(2, 2));
    EXPECT_EQ(Numbers(), (std::vector<std::vector<double>>{{1, 2}, {5, 6}}));
    // Growing again fills new cells with 0; the 3 that was cut off does not come back. Each change
    // of width also moves the rows in storage, so 5 goes from index 4 to 2 and then to 3.
    ASSERT_TRUE(grid.Resize(3, 3));
    EXPECT_EQ(Numbers(), (std::vector<std::vector<double>>{{1, 2, 0}, {5, 6, 0}, {0, 0, 0}}));
}

TEST_F(DsGridTest, SortMovesWholeRowsAndShuffleDraws) {
    FillNumbers({{3, 30}, {1, 10}, {2, 20}});
    grid.SortByColumn(5, 1);
    EXPECT_EQ(Numbers()[0][0], 3.0) << "a column outside the grid does nothing";
    grid.SortByColumn(0, 1);
    EXPECT_EQ(Numbers(), (std::vector<std::vector<double>>{{1, 10}, {2, 20}, {3, 30}}));
    grid.SortByColumn(1, -1);
    EXPECT_EQ(Numbers(), (std::vector<std::vector<double>>{{3, 30}, {2, 20}, {1, 10}}));

    Random_SeedShifted(9);
    grid.Shuffle();
    const uint32_t after = Random_Next();
    Random_SeedShifted(9);
    // Six cells at 32 draws each make 192. One draw more or less in Shuffle would leave the
    // generator at another point and shift the random numbers that follow it.
    for (int i = 0; i < 2 * 3 * 8 * 4; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), after);
    std::vector<double> all;
    for (auto& row : Numbers()) all.insert(all.end(), row.begin(), row.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<double>{1, 2, 3, 10, 20, 30}));
}

// --- stacks, queues, priority queues -----------------------------------------------------

class DsSequenceTest : public DsTest {};

TEST_F(DsSequenceTest, StackTakesFromTheTop) {
    CDS_Stack stack;
    for (double d : {1.0, 2.0, 3.0}) {
        RValue v = Real(d);
        stack.Push(&v);
    }
    RValue out;
    ASSERT_TRUE(stack.Pop(&out));
    EXPECT_EQ(out.val, 3.0);
    EXPECT_EQ(stack.Top()->val, 2.0);
    stack.Clear();
    EXPECT_FALSE(stack.Pop(&out));
    EXPECT_EQ(stack.Top(), nullptr);
}

// Taking from the queue moves head forward and leaves the items where they are. After 20 of 40,
// head is 20; the next call moves the remaining 19 to the front, so head returns to 0 and tail
// becomes 19.
TEST_F(DsSequenceTest, QueueCompactsOnTheTwentyFirstOfFortyDequeues) {
    CDS_Queue queue;
    for (int i = 1; i <= 40; ++i) {
        RValue v = Real(i);
        queue.Enqueue(&v);
    }
    RValue out;
    for (int i = 1; i <= 20; ++i) {
        ASSERT_TRUE(queue.Dequeue(&out));
        EXPECT_EQ(out.val, double(i));
    }
    EXPECT_EQ(queue.head, 20);
    ASSERT_TRUE(queue.Dequeue(&out));
    EXPECT_EQ(out.val, 21.0);
    EXPECT_EQ(queue.head, 0);
    EXPECT_EQ(queue.tail, 19);
    EXPECT_EQ(queue.Size(), 19);
    EXPECT_EQ(queue.Head()->val, 22.0);
    EXPECT_EQ(queue.Tail()->val, 40.0);

    CDS_Queue shifted;
    for (int i = 0; i < 12; ++i) {
        RValue v = Real(i);
        shifted.Enqueue(&v);
    }
    // Ten of twelve taken is not enough to compact, so head stays at 10, and the copy keeps that
    // offset rather than starting at 0.
    for (int i = 0; i < 10; ++i) shifted.Dequeue(&out);
    CDS_Queue copy;
    copy.CopyFrom(&shifted);
    EXPECT_EQ(copy.head, 10);
    EXPECT_EQ(copy.Head()->val, 10.0);
}

TEST_F(DsSequenceTest, PriorityTiesGoToTheEarliestEntry) {
    CDS_Priority pq;
    RValue a = Str("a"), b = Str("b"), c = Str("c");
    RValue five = Real(5), one = Real(1);
    pq.Add(&a, &five);
    pq.Add(&b, &one);
    pq.Add(&c, &five);
    EXPECT_EQ(TextOf(pq.FindMax()), "a");
    EXPECT_EQ(TextOf(pq.FindMin()), "b");
    RValue out;
    pq.DeleteMax(&out);
    EXPECT_EQ(TextOf(&out), "a");
    RValue_FreeIfCounted(&out);
    EXPECT_EQ(TextOf(&pq.values[0]), "c") << "the last entry moves into the freed slot";
    pq.DeleteMax(&out);
    EXPECT_EQ(TextOf(&out), "c");
    RValue_FreeIfCounted(&out);

    RValue missing = Str("zzz"), nine = Real(9);
    pq.ChangePriority(&missing, &nine);
    EXPECT_EQ(pq.FindPriority(&missing), nullptr);
    EXPECT_EQ(pq.FindPriority(&b)->val, 1.0);
    pq.DeleteValue(&b);
    EXPECT_TRUE(pq.Empty());
    pq.DeleteMin(&out);
    EXPECT_EQ(RValue_Kind(&out), uint32_t(VALUE_NUMBER));
    // An empty queue hands out the number 0, which looks the same as a stored 0, so a caller has
    // to ask Empty first. FindMin answers null instead.
    EXPECT_EQ(out.val, 0.0);
    EXPECT_EQ(pq.FindMin(), nullptr);
}

}  // namespace
