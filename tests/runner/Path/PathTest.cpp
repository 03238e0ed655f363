// Paths: the straight and smooth curves computed from control points, the
// position at a fraction, the point edits and transformations, the table
// with its names, and the PATH chunk read from files made by the writer
// (hostile ones included).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Path/Path.h"
#include "runner/Run/Asset.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tools/datafile/DataFileWriter.h"

namespace path_test {
namespace {

// Serves both as a control point fed to Make and as an expected computed point; the running length
// l has no place here, so tests read it from Computed() directly.
struct P {
    float x, y, speed;
};

// Open by default, whereas a fresh CPath is closed, so a test that wants the closing segment has
// to ask for it. An out-of-range kind or precision is bounded by the setters before the first
// point goes in.
CPath Make(std::vector<P> points, int32_t kind = 0, bool closed = false, int32_t precision = 4) {
    CPath p;
    p.SetKind(kind);
    p.SetClosed(closed);
    p.SetPrecision(precision);
    for (const P& q : points) p.AddPoint(q.x, q.y, q.speed);
    return p;
}

std::vector<P> ComputedOf(const CPath& p) {
    std::vector<P> out;
    for (int32_t i = 0; i < p.ComputedCount(); ++i) out.push_back({p.Computed()[i].x, p.Computed()[i].y, p.Computed()[i].speed});
    return out;
}

// The size check is an ASSERT because the loop indexes both vectors by want.size(). A failed
// ASSERT leaves only this helper; the calling test carries on.
void ExpectPoints(const std::vector<P>& got, const std::vector<P>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << i;
        EXPECT_FLOAT_EQ(got[i].speed, want[i].speed) << i;
    }
}

// Compares the whole computed polyline with a hand-worked one. A closed straight path repeats its
// first point at the end, which is why the square has five points and length 400, and a single
// point appears twice with length 0.
TEST(PathGeometry, ComputedPointsAndLengths) {
    struct Case {
        const char* what;
        std::vector<P> points;
        int32_t kind;
        bool closed;
        int32_t precision;
        std::vector<P> computed;
        float length;
    };
    // At precision 0 a smooth piece adds no points. A closed smooth path is then empty, while an
    // open one still keeps its two end points: (0, 0) straight to (100, 100), length sqrt(20000).
    const Case cases[] = {
        {"no points", {}, 0, true, 4, {}, 0},
        {"one point, closed straight", {{3, 4, 50}}, 0, true, 4, {{3, 4, 50}, {3, 4, 50}}, 0},
        {"closed square",
         {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}},
         0, true, 4,
         {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}, {0, 0, 100}}, 400},
        {"open smooth, two points", {{0, 0, 100}, {30, 40, 50}}, 1, false, 4, {{0, 0, 100}, {30, 40, 50}}, 50},
        // One piece from (64, 64) through (128, 128) to (192, 64): at depth 2
        // with long legs the curve at 1/4, 1/2 and 3/4.
        {"open smooth, three points",
         {{0, 0, 100}, {128, 128, 100}, {256, 0, 100}},
         1, false, 2,
         {{0, 0, 100}, {96, 88, 100}, {128, 96, 100}, {160, 88, 100}, {256, 0, 100}}, -1},
        {"closed smooth, precision 0", {{0, 0, 100}, {100, 0, 100}, {0, 100, 100}}, 1, true, 0, {}, 0},
        {"open smooth, precision 0", {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}, 1, false, 0,
         {{0, 0, 100}, {100, 100, 100}}, std::sqrt(20000.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CPath p = Make(c.points, c.kind, c.closed, c.precision);
        ExpectPoints(ComputedOf(p), c.computed);
        // A length of -1 in the table means it is not checked, as for the smooth curve with three
        // points.
        if (c.length >= 0) {
            EXPECT_FLOAT_EQ(p.GetLength(), c.length);
        }
        // l is the distance run from the start, so it may stay level over repeated points but must
        // not fall. The segment walk in SearchAgreesWithASegmentWalk depends on that order.
        for (int32_t i = 1; i < p.ComputedCount(); ++i) EXPECT_GE(p.Computed()[i].l, p.Computed()[i - 1].l);
    }
}

TEST(PathGeometry, ClosedSmoothPathEndsOnItsFirstComputedPoint) {
    // Four control points give four pieces, each with at most 2^3 - 1 = 7 points, and one more
    // point closes the loop. The curve does not start on a control point, unlike an open smooth
    // path.
    const CPath p = Make({{0, 0, 100}, {200, 0, 100}, {200, 200, 100}, {0, 200, 100}}, 1, true, 3);
    ASSERT_GT(p.ComputedCount(), 8);
    const PathComputedPoint& first = p.Computed()[0];
    // Compared exactly, not nearly: the closing point has to equal the first one or the loop would
    // have a small gap.
    const PathComputedPoint& last = p.Computed()[p.ComputedCount() - 1];
    EXPECT_EQ(first.x, last.x);
    EXPECT_EQ(first.y, last.y);
    // The first point is the first piece's curve, from (100, 0) through
    // control (200, 0) to (200, 100), at 1/8: the left half comes first.
    EXPECT_FLOAT_EQ(first.x, 7900.0f / 64.0f);
    // At 1/8 the weights are 49/64, 14/64 and 1/64. For x that is (4900 + 2800 + 200) / 64 =
    // 123.4375, and for y only the last term counts, 100 / 64 = 1.5625.
    EXPECT_FLOAT_EQ(first.y, 100.0f / 64.0f);
}

// Subdivision ends early when the legs are short, so a higher precision adds nothing here. The
// piece runs from (2, 0) through (4, 0) to (6, 0) with speeds 80, 60 and 40; its middle is x = 4
// and speed 20 + 30 + 10 = 60.
TEST(PathGeometry, ShortLegsGiveOneMidpointAtEveryPrecision) {
    for (int32_t precision = 1; precision <= 8; ++precision) {
        SCOPED_TRACE(precision);
        const CPath p = Make({{0, 0, 100}, {4, 0, 60}, {8, 0, 20}}, 1, false, precision);
        ExpectPoints(ComputedOf(p), {{0, 0, 100}, {4, 0, 60}, {8, 0, 20}});
    }
    // Long legs: at most 2^precision - 1 points a piece.
    const CPath full = Make({{0, 0, 100}, {5000, 0, 100}, {5000, 5000, 100}}, 1, false, 8);
    // Three open points make a single piece, so the count is the two end points plus 2^8 - 1 = 255
    // curve points.
    EXPECT_EQ(full.ComputedCount(), 2 + 255);
}

// The two settings are bounded differently. Precision is clamped to the nearer end of 0..8, so 12
// becomes 8 and -3 becomes 0; an unknown kind falls back to 0, so 5 becomes 0 and not 1.
TEST(PathGeometry, SettingsAreBounded) {
    CPath p;
    EXPECT_EQ(p.GetKind(), 0);
    EXPECT_TRUE(p.GetClosed());
    EXPECT_EQ(p.GetPrecision(), 4);
    const struct {
        int32_t set, want;
    } precisions[] = {{12, 8}, {-3, 0}, {8, 8}, {0, 0}, {5, 5}}, kinds[] = {{5, 0}, {-1, 0}, {1, 1}, {0, 0}};
    for (const auto& c : precisions) {
        p.SetPrecision(c.set);
        EXPECT_EQ(p.GetPrecision(), c.want) << c.set;
    }
    for (const auto& c : kinds) {
        p.SetKind(c.set);
        EXPECT_EQ(p.GetKind(), c.want) << c.set;
    }
}

// The fraction is turned into a distance along the computed points, then into a segment and a
// share of it. For the square, 0.5 of 400 is 200, exactly where the third point starts its
// segment.
TEST(PathGeometry, PositionAtAFraction) {
    struct Case {
        const char* what;
        std::vector<P> points;
        bool closed;
        float t;
        P want;
    };
    // With no points the answer is the origin at speed 100. In the last case the lengths are 0, 0
    // and 10, so the distance 5 falls in the second segment, halfway between speeds 20 and 30,
    // which gives 25.
    const Case cases[] = {
        {"no points", {}, true, 0.5f, {0, 0, 100}},
        {"one point", {{7, 8, 30}}, false, 0.7f, {7, 8, 30}},
        {"square at 0.5: the opposite corner",
         {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}, {0, 100, 100}}, true, 0.5f, {100, 100, 100}},
        {"interpolated x, y and speed", {{0, 0, 100}, {10, 20, 50}}, false, 0.25f, {2.5f, 5, 87.5f}},
        {"below 0 clamps", {{0, 0, 100}, {10, 0, 50}}, false, -3, {0, 0, 100}},
        {"above 1 clamps", {{0, 0, 100}, {10, 0, 50}}, false, 9, {10, 0, 50}},
        // Zero-length segments: the walk passes them and lands on the last
        // segment starting at the length sought.
        {"zero-length segments",
         {{0, 0, 10}, {5, 0, 20}, {5, 0, 30}, {5, 0, 40}, {10, 0, 50}}, false, 0.5f, {5, 0, 40}},
        {"zero-length segment inside", {{0, 0, 10}, {0, 0, 20}, {10, 0, 30}}, false, 0.5f, {5, 0, 25}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CPath p = Make(c.points, 0, c.closed);
        // Started at -1, a value no case expects, so an output left unwritten shows up as a
        // failure.
        float x = -1, y = -1, s = -1;
        p.GetPosition(c.t, &x, &y, &s);
        EXPECT_FLOAT_EQ(x, c.want.x);
        EXPECT_FLOAT_EQ(y, c.want.y);
        EXPECT_FLOAT_EQ(s, c.want.speed);
        // The single-value getters must give bit for bit what GetPosition gives, hence EXPECT_EQ
        // here and not the float tolerance used above.
        EXPECT_EQ(p.GetX(c.t), x);
        EXPECT_EQ(p.GetY(c.t), y);
        EXPECT_EQ(p.GetSpeed(c.t), s);
    }
}

TEST(PathGeometry, SearchAgreesWithASegmentWalk) {
    // A long path with uneven and repeated points; every fraction lands in
    // the segment the plain walk picks.
    std::vector<P> points;
    // The speed is the point's index, so within segment i the interpolated speed lies between i
    // and i + 1 and a wrong segment shows at once. Only the closing segment differs, running from
    // 299 back to 0.
    for (int i = 0; i < 300; ++i) points.push_back({float((i * 37) % 101), float(i / 3), float(i)});
    const CPath p = Make(points, 0, true);
    const int32_t m = p.ComputedCount();
    const PathComputedPoint* c = p.Computed();
    // k stays within 1..999, which keeps the fraction strictly between 0 and 1, so the clamping at
    // both ends plays no part.
    for (int k = 1; k < 1000; ++k) {
        const float t = float(k) / 1000.0f;
        const float d = p.GetLength() * t;
        // The walk moves on while the distance has reached the next point, so equality selects the
        // later segment. Stopping at m - 2 keeps c[j + 1] inside the computed points.
        int32_t j = 0;
        while (j < m - 2 && d >= c[j + 1].l) ++j;
        const float s = c[j + 1].l - c[j].l;
        // A zero-length segment would divide by zero, so the fraction is taken as 0 and the result
        // is the segment's starting speed.
        const float f = s == 0 ? 0.0f : (d - c[j].l) / s;
        const float want = c[j].speed + (c[j + 1].speed - c[j].speed) * f;
        // Exact equality holds only if GetSpeed picks the same segment and interpolates with the
        // same float arithmetic; reordering that formula can break this check without any visible
        // change to a path.
        ASSERT_EQ(p.GetSpeed(t), want) << t;
    }
}

// Out-of-range edits are ignored without shifting anything. The list goes from x = 0, 10 to 0, 10,
// 20, then -10, 0, 10, 20; index 1 becomes (1, 2) and deleting index 2 removes the 10, leaving
// three points.
TEST(PathEdits, PointsInsertChangeDelete) {
    CPath p = Make({{0, 0, 100}, {10, 0, 100}});
    p.InsertPoint(2, 20, 0, 100);   // at the count: appended
    p.InsertPoint(4, 99, 99, 100);  // past it: nothing
    p.InsertPoint(-1, 99, 99, 100);
    p.InsertPoint(0, -10, 0, 100);
    p.ChangePoint(1, 1, 2, 3);
    p.ChangePoint(4, 99, 99, 100);
    p.DeletePoint(2);
    p.DeletePoint(3);
    p.DeletePoint(-1);
    ASSERT_EQ(p.GetNumber(), 3);
    const P want[] = {{-10, 0, 100}, {1, 2, 3}, {20, 0, 100}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(p.GetPoint(i).x, want[i].x);
        EXPECT_EQ(p.GetPoint(i).y, want[i].y);
        EXPECT_EQ(p.GetPoint(i).speed, want[i].speed);
    }
    // A bad index reads as the origin with speed 1, which is not the speed 100 that GetPosition
    // reports for an empty path.
    for (int32_t bad : {-1, 3}) {
        EXPECT_EQ(p.GetPoint(bad).x, 0);
        EXPECT_EQ(p.GetPoint(bad).y, 0);
        EXPECT_EQ(p.GetPoint(bad).speed, 1);
    }
    // The segments are (11, 2) and (19, -2), so the squared lengths are 125 and 365. The sum
    // matches only if the computed points follow each edit.
    EXPECT_NEAR(p.GetLength(), std::sqrt(125.0) + std::sqrt(365.0), 1e-4);  // open, recomputed
    p.Clear();
    EXPECT_EQ(p.GetNumber(), 0);
    EXPECT_EQ(p.ComputedCount(), 0);
    EXPECT_EQ(p.GetLength(), 0);
    EXPECT_FALSE(p.GetClosed());  // settings stay
}

TEST(PathEdits, AssignAndAppend) {
    const CPath a = Make({{0, 0, 100}, {10, 0, 100}}, 1, false, 6);
    CPath b = Make({{5, 5, 50}}, 0, true, 2);
    b.Append(&a);
    EXPECT_EQ(b.GetNumber(), 3);
    EXPECT_EQ(b.GetKind(), 0);  // this path's settings stay
    EXPECT_TRUE(b.GetClosed());
    EXPECT_EQ(b.GetPoint(2).x, 10);
    // Source and target are the same list here, so the number of points to copy has to be fixed
    // before the first one is added; otherwise the copying would chase its own end.
    b.Append(&b);  // a path appended to itself doubles
    EXPECT_EQ(b.GetNumber(), 6);
    b.Append(nullptr);
    EXPECT_EQ(b.GetNumber(), 6);
    // Unlike Append, Assign replaces the points and also takes over kind, closed and precision.
    b.Assign(&a);
    EXPECT_EQ(b.GetNumber(), 2);
    EXPECT_EQ(b.GetKind(), 1);
    EXPECT_FALSE(b.GetClosed());
    EXPECT_EQ(b.GetPrecision(), 6);
    EXPECT_FLOAT_EQ(b.GetLength(), 10);
}

// Scale, mirror, flip and rotate work about the centre, while shift just adds its offsets. Scaling
// (0, 0) by 2 and 3 gives 5 - 5 * 2 = -5 and 10 - 10 * 3 = -20. Reverse and a half turn give the
// same coordinates here; they differ in the speeds, which travel with the points in reverse but
// keep their order in a rotation.
TEST(PathEdits, Transformations) {
    struct Case {
        const char* what;
        void (*apply)(CPath&);
        P first, second;
    };
    // Points (0, 0) and (10, 20): the centre is (5, 10).
    const Case cases[] = {
        {"shift", [](CPath& p) { p.Shift(1, 2); }, {1, 2, 100}, {11, 22, 50}},
        {"scale", [](CPath& p) { p.Scale(2, 3); }, {-5, -20, 100}, {15, 40, 50}},
        {"mirror", [](CPath& p) { p.Mirror(); }, {10, 0, 100}, {0, 20, 50}},
        {"flip", [](CPath& p) { p.Flip(); }, {0, 20, 100}, {10, 0, 50}},
        {"reverse", [](CPath& p) { p.Reverse(); }, {10, 20, 50}, {0, 0, 100}},
        {"rotate 180", [](CPath& p) { p.Rotate(180); }, {10, 20, 100}, {0, 0, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CPath p = Make({{0, 0, 100}, {10, 20, 50}});
        c.apply(p);
        EXPECT_NEAR(p.GetPoint(0).x, c.first.x, 1e-4);
        EXPECT_NEAR(p.GetPoint(0).y, c.first.y, 1e-4);
        EXPECT_EQ(p.GetPoint(0).speed, c.first.speed);
        EXPECT_NEAR(p.GetPoint(1).x, c.second.x, 1e-4);
        EXPECT_NEAR(p.GetPoint(1).y, c.second.y, 1e-4);
        EXPECT_EQ(p.GetPoint(1).speed, c.second.speed);
        // Fraction 1 is read from the computed points, so a transformation that moved only the
        // control points would fail here.
        EXPECT_FLOAT_EQ(p.GetX(1), p.GetPoint(1).x);  // recomputed
    }
    // A positive angle turns counter-clockwise on a y-down screen.
    CPath r = Make({{10, 0, 100}, {-10, 0, 100}});
    // The centre of the two points is the origin, so (10, 0) turns to (0, -10), which is upwards
    // when y grows downwards.
    r.Rotate(90);
    EXPECT_NEAR(r.GetPoint(0).x, 0, 1e-5);
    EXPECT_NEAR(r.GetPoint(0).y, -10, 1e-5);
}

TEST(PathEdits, ReverseAndCentre) {
    // Each speed equals its point's index, so the order can be read from the speeds alone. The odd
    // count leaves a middle point that must stay in place.
    CPath p = Make({{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}});
    p.Reverse();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p.GetPoint(i).speed, float(4 - i));
    CPath one = Make({{3, 3, 7}});
    one.Reverse();
    EXPECT_EQ(one.GetPoint(0).speed, 7);
    // Starting at 1 shows that an empty path writes zeros to the outputs and does not leave them
    // alone.
    float cx = 1, cy = 1;
    CPath().Center(&cx, &cy);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cy, 0);
    // The centre is that of the bounding box, not the mean of the points: x is (-4 + 6) / 2 = 1,
    // where the mean would be 2/3.
    Make({{-4, 2, 0}, {6, 12, 0}, {0, -8, 0}}).Center(&cx, &cy);
    EXPECT_EQ(cx, 1);
    EXPECT_EQ(cy, 2);
}

// The path table and the error state are global, so each test starts from an empty table, whose
// first id is 0, and with an empty message, so that a first character of 0 means no error was
// recorded. The suppression flag is put back to 0 for the tests that follow.
class PathTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        Path_Free();
        g_ErrorsSuppressed = 1;
        g_LastErrorMessage[0] = 0;
    }
    void TearDown() override {
        Path_Free();
        g_ErrorsSuppressed = 0;
    }
};

// Path_Add does not reuse a deleted slot: after 3 is removed the next id is 5, so an old id cannot
// come to mean another path. Path_Number therefore counts slots, 6, and Path_CountLive only the
// occupied ones, 5.
TEST_F(PathTableTest, AddDeleteAndNames) {
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Path_Add(), i);
    EXPECT_STREQ(Path_Name(3), "__newpath3");
    EXPECT_TRUE(Path_Delete(3));
    EXPECT_FALSE(Path_Delete(3));
    EXPECT_EQ(Path_Add(), 5);
    EXPECT_FALSE(Path_Exists(3));
    EXPECT_STREQ(Path_Name(3), "<undefined>");
    EXPECT_STREQ(Path_Name(-1), "<undefined>");
    EXPECT_STREQ(Path_Name(6), "<undefined>");
    EXPECT_EQ(Path_Number(), 6);
    EXPECT_EQ(Path_CountLive(), 5);
    std::vector<int32_t> ids;
    Path_GetIds(ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 1, 2, 4, 5}));
    EXPECT_EQ(Path_Find("__newpath4"), 4);
    EXPECT_EQ(Path_Find("__NEWPATH4"), -1);
    EXPECT_EQ(Path_Find("__newpath3"), -1);
}

TEST_F(PathTableTest, DuplicateAndAssign) {
    const int32_t a = Path_Add();
    Path_Data(a)->AddPoint(0, 0, 100);
    Path_Data(a)->AddPoint(30, 40, 100);
    Path_Data(a)->SetKind(1);
    const int32_t gone = Path_Add();
    Path_Delete(gone);

    // The copy goes to the end, past the emptied slot 1, and is named after its own index, not
    // after its source.
    const int32_t d = Path_Duplicate(a);
    EXPECT_EQ(d, 2);
    EXPECT_STREQ(Path_Name(d), "__newpath2");
    EXPECT_EQ(Path_Data(d)->GetNumber(), 2);
    EXPECT_EQ(Path_Data(d)->GetKind(), 1);
    EXPECT_EQ(Path_Duplicate(gone), -1);
    EXPECT_EQ(Path_Duplicate(99), -1);

    // Into the emptied slot: a new path without a name.
    EXPECT_TRUE(Path_Assign(gone, a));
    // Path_Name has three outcomes: the name, "<undefined>" for an empty or bad slot, and null for
    // a live path without a name. Callers have to allow for the null, and Path_Find has to step
    // over it.
    ASSERT_TRUE(Path_Exists(gone));
    EXPECT_EQ(Path_Name(gone), nullptr);
    EXPECT_FLOAT_EQ(Path_Data(gone)->GetLength(), Path_Data(a)->GetLength());
    EXPECT_EQ(Path_Find("__newpath1"), -1);

    // A bad id on either side just returns false and records nothing; only assigning a path to
    // itself leaves a message.
    EXPECT_FALSE(Path_Assign(a, 99));
    EXPECT_FALSE(Path_Assign(99, a));
    EXPECT_EQ(g_LastErrorMessage[0], 0);
    EXPECT_FALSE(Path_Assign(a, a));
    EXPECT_STREQ(g_LastErrorMessage, "ERROR: Can not assign a path to itself!");
}

TEST_F(PathTableTest, AssetLookupsOfKind4) {
    Path_Add();
    Path_Add();
    Path_Add();
    Path_Delete(1);
    EXPECT_STREQ(Asset_GetName(2, ASSET_PATH), "__newpath2");
    // For an empty slot the asset lookup returns null, where Path_Name returns "<undefined>".
    EXPECT_EQ(Asset_GetName(1, ASSET_PATH), nullptr);
    EXPECT_EQ(Asset_Find(ASSET_PATH, "__newpath0"), 0);
    int32_t kind = -1;
    EXPECT_EQ(Asset_GetIndex("__newpath2", &kind), 2);
    EXPECT_EQ(kind, ASSET_PATH);
    std::vector<int32_t> ids;
    Asset_CollectIds(ASSET_PATH, ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{0, 2}));
}

// --- the PATH chunk ---------------------------------------------------------------------------------

struct PathFile {
    // The whole file image, with body and size marking the PATH chunk inside it.
    std::vector<uint8_t> bytes;
    uint32_t body = 0, size = 0;

    // The loader gets the chunk and also the full image, because slot and name offsets count from
    // the start of the image and not from the chunk.
    bool Load() { return Path_Load(bytes.data() + body, size, bytes.data(), bytes.size()); }
    // The chunk body starts with a 32-bit slot count, followed by one 32-bit record offset per
    // slot; slot 1 is therefore at body + 8.
    uint32_t Slot(uint32_t i) const { return wad_test::GetU32(bytes, body + 4 + 4 * i); }
};

// An empty optional becomes an empty slot. The layout is filled in by Finish and dies with this
// function, so the chunk's position is copied into the result.
PathFile Write(const std::vector<std::optional<datafile::PathRecord>>& paths) {
    datafile::DataFileWriter w;
    w.AddPaths(paths);
    w.AddStrings();
    datafile::FileLayout layout;
    PathFile f;
    f.bytes = w.Finish(&layout);
    f.body = layout.Find(datafile::TAG_PATH)->bodyOffset;
    f.size = layout.Find(datafile::TAG_PATH)->bodySize;
    return f;
}

// The fields are stored as given, without the bounds of the CPath setters, so a file can carry a
// precision of 12 or a kind of 7. A null name leaves the record nameless.
datafile::PathRecord Record(const char* name, uint32_t kind, uint32_t closed, uint32_t precision,
                            std::vector<datafile::PathRecord::Point> points) {
    datafile::PathRecord r;
    if (name != nullptr) r.name = name;
    r.kind = kind;
    r.closed = closed;
    r.precision = precision;
    r.points = std::move(points);
    return r;
}

TEST_F(PathTableTest, ChunkRoundTrip) {
    const PathFile f = Write({
        Record("pth_a", 0, 1, 4, {{0, 0, 100}, {100, 0, 50}, {100, 100, 100}, {0, 100, 100}}),
        std::nullopt,
        Record("pth_curve", 1, 0, 12, {{0, 0, 100}, {5000, 0, 100}, {5000, 5000, 100}}),
        Record("pth_a", 7, 0, 4, {{1, 2, 3}}),
        Record(nullptr, 0, 0, 4, {{1, 1, 100}, {4, 5, 100}}),
        Record("PTH_A", 0, 0, 4, {}),
    });
    PathFile g = f;
    ASSERT_TRUE(g.Load());
    EXPECT_EQ(Path_Number(), 6);
    EXPECT_EQ(Path_CountLive(), 5);
    EXPECT_FALSE(Path_Exists(1));
    EXPECT_STREQ(Path_Name(1), "<undefined>");

    const CPath* a = Path_Data(0);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(Path_Name(0), "pth_a");
    EXPECT_TRUE(a->GetClosed());
    EXPECT_EQ(a->GetNumber(), 4);
    EXPECT_EQ(a->GetPoint(1).speed, 50);
    EXPECT_FLOAT_EQ(a->GetLength(), 400);

    const CPath* curve = Path_Data(2);
    EXPECT_EQ(curve->GetKind(), 1);
    EXPECT_FALSE(curve->GetClosed());
    // Loading clamps precision to 8 as SetPrecision does, but keeps an unknown kind such as 7,
    // which SetKind would turn into 0.
    EXPECT_EQ(curve->GetPrecision(), 8);  // stored 12
    EXPECT_EQ(curve->ComputedCount(), 2 + 255);

    EXPECT_EQ(Path_Data(3)->GetKind(), 7);  // kept as stored, drawn straight
    EXPECT_EQ(Path_Data(3)->ComputedCount(), 1);
    EXPECT_EQ(Path_Name(4), nullptr);       // no name offset: nameless
    EXPECT_FLOAT_EQ(Path_Data(4)->GetLength(), 5);

    EXPECT_EQ(Path_Find("pth_a"), 0);  // the lowest index, exact case
    EXPECT_EQ(Path_Find("PTH_A"), 5);
    EXPECT_EQ(Path_Find("pth_b"), -1);

    // A second load replaces the table.
    ASSERT_TRUE(g.Load());
    EXPECT_EQ(Path_CountLive(), 5);
}

// Slot 0 stays valid in every mutated file, so the faults in slot 1 are met after a good record.
// The load must still leave the table empty, not half filled.
TEST_F(PathTableTest, HostileChunksAreRefused) {
    const PathFile base = Write({Record("pth_a", 0, 1, 4, {{0, 0, 100}, {10, 0, 100}}),
                                 Record("pth_b", 1, 0, 4, {{0, 0, 100}, {10, 0, 100}, {20, 10, 100}})});
    // Offset of the second record in the image. In a record the name offset is at 0 and the point
    // count at 16, which is where the mutations write.
    const uint32_t second = base.Slot(1);
    struct Case {
        const char* what;
        void (*mutate)(PathFile&, uint32_t second);
        const char* message;
    };
    // Several values are picked to wrap in 32-bit arithmetic: 0x40000000 slots of 4 bytes come to
    // 0, and 0xFFFFFFF0 plus a 20-byte record start comes to 4. A sum or product checked only in
    // 32 bits would let them through.
    const Case cases[] = {
        {"slot count past the chunk", [](PathFile& f, uint32_t) { wad_test::SetU32(f.bytes, f.body, 0x40000000u); },
         "1073741824 slots do not fit"},
        {"record past the image",
         [](PathFile& f, uint32_t) { wad_test::SetU32(f.bytes, f.body + 8, uint32_t(f.bytes.size()) - 8); },
         "slot 1: the record lies outside"},
        {"record offset far past the image",
         [](PathFile& f, uint32_t) { wad_test::SetU32(f.bytes, f.body + 8, 0xFFFFFFF0u); },
         "slot 1: the record lies outside"},
        {"point count past the image",
         [](PathFile& f, uint32_t at) { wad_test::SetU32(f.bytes, at + 16, 1000000); }, "slot 1: 1000000 points"},
        // 0x15555556 × 12 wraps to 8 in 32 bits.
        {"point bytes overflowing 32 bits",
         [](PathFile& f, uint32_t at) { wad_test::SetU32(f.bytes, at + 16, 0x15555556u); }, "slot 1: 357913942 points"},
        {"name past the image",
         [](PathFile& f, uint32_t at) { wad_test::SetU32(f.bytes, at, uint32_t(f.bytes.size()) + 4); },
         "slot 1: the name lies outside"},
        {"name without an end",
         [](PathFile& f, uint32_t at) {
             // The added byte becomes the last of the image and the name starts on it, so its
             // offset is valid but no terminating zero follows before the end.
             f.bytes.push_back('x');
             wad_test::SetU32(f.bytes, at, uint32_t(f.bytes.size()) - 1);
         },
         "slot 1: the name lies outside"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes its own copy, so faults do not add up and the offset in second holds
        // for all of them.
        PathFile f = base;
        c.mutate(f, second);
        wad_test::ConsoleCapture console;
        EXPECT_FALSE(f.Load());
        EXPECT_NE(console.Errors().find(std::string("PATH: ") + c.message), std::string::npos) << console.Errors();
        EXPECT_EQ(Path_Number(), 0);
        EXPECT_EQ(Path_Data(0), nullptr);
    }
    wad_test::ConsoleCapture console;
    // Two bytes cannot hold the 4-byte slot count, so the size has to be checked before the count
    // is read.
    EXPECT_FALSE(Path_Load(base.bytes.data() + base.body, 2, base.bytes.data(), base.bytes.size()));
    EXPECT_FALSE(Path_Load(nullptr, 0, nullptr, 0));
    EXPECT_EQ(Path_Number(), 0);
}

}  // namespace
}  // namespace path_test
