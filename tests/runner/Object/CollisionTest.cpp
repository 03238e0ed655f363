// Bounding boxes, the rotated-box tests and the instance collision tests.
#include <cmath>
#include <deque>
#include <random>
#include <vector>

#include "InstanceFixture.h"
#include "runner/Code/GC.h"
#include "runner/Object/Collision.h"

namespace {

// Holds the helpers that the tests below share: one flips the compatibility bit, the others build
// plain box sprites and place instances that show them. Since the bit is global and an instance
// caches its box, a test that flips it after a box was computed has to mark that instance dirty or
// make a new one.
class CollisionTest : public InstanceWorld {
protected:
    // Sets or clears a single bit of the global option word and leaves the others alone. No
    // instance is touched, so a box computed earlier keeps the edges of the previous mode until it
    // is marked dirty.
    void Switch(bool on) {
        g_OptionBits = on ? g_OptionBits | (1ull << kOptionCollisionCompatibility)
                          : g_OptionBits & ~(1ull << kOptionCollisionCompatibility);
    }
    // A w x h sprite with a full box and the given origin and collision kind.
    CSprite Box(int32_t w, int32_t h, int32_t ox = 0, int32_t oy = 0, int32_t kind = 0) {
        CSprite s;
        s.width = w;
        s.height = h;
        s.xOrigin = ox;
        s.yOrigin = oy;
        s.frameCount = 1;
        s.collisionKind = kind;
        // The sprite box names its last pixel, not the edge after it: a width of 16 gives a right
        // of 15. Left and top are not assigned here and keep the defaults of CSprite.
        s.bboxRight = float(w - 1);
        s.bboxBottom = float(h - 1);
        return s;
    }
    CInstance* WithSprite(int32_t sprite, float x, float y) {
        CInstance* i = Make(-1, x, y);
        i->SetSpriteIndex(sprite);
        return i;
    }
};

// Inside a convex quad (either winding), edges included.
bool InQuad(const float q[8], float px, float py) {
    // For each edge the cross product tells which side the point is on. An inside point sees one
    // sign all the way round, whichever the winding; a point on an edge gives zero there, which
    // sets neither flag, so edges count as inside.
    bool pos = false, neg = false;
    for (int k = 0; k < 4; ++k) {
        const float ax = q[2 * k], ay = q[2 * k + 1], bx = q[(2 * k + 2) % 8], by = q[(2 * k + 3) % 8];
        const float cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
        pos |= cross > 0;
        neg |= cross < 0;
    }
    return !(pos && neg);
}

// Area of the intersection of two convex quads (Sutherland-Hodgman).
double OverlapArea(const float a[8], const float b[8]) {
    // Starts with quad a and cuts it by each edge of b in turn; what remains at the end is the
    // common area. Doubles keep the repeated cuts from adding much error to the float corners.
    std::vector<std::pair<double, double>> poly;
    for (int k = 0; k < 4; ++k) poly.emplace_back(a[2 * k], a[2 * k + 1]);
    // Orientation of b.
    double area2 = 0;
    for (int k = 0; k < 4; ++k) area2 += double(b[2 * k]) * b[(2 * k + 3) % 8] - double(b[(2 * k + 2) % 8]) * b[2 * k + 1];
    // The sign of the shoelace sum tells the winding of b. Multiplying by it in side() makes the
    // inner side of every edge non-negative, so callers may pass either winding.
    const double sign = area2 >= 0 ? 1 : -1;
    // Once a cut has removed everything the quads are apart, and the remaining edges have nothing
    // left to cut.
    for (int k = 0; k < 4 && !poly.empty(); ++k) {
        const double ax = b[2 * k], ay = b[2 * k + 1], bx = b[(2 * k + 2) % 8], by = b[(2 * k + 3) % 8];
        auto side = [&](std::pair<double, double> p) { return sign * ((bx - ax) * (p.second - ay) - (by - ay) * (p.first - ax)); };
        std::vector<std::pair<double, double>> out;
        for (size_t i = 0; i < poly.size(); ++i) {
            auto p = poly[i], q = poly[(i + 1) % poly.size()];
            const double sp = side(p), sq = side(q);
            if (sp >= 0) out.push_back(p);
            // The edge from p to q crosses the cutting line, so the crossing point joins the
            // outline. One side value is non-negative and the other negative, so sp - sq cannot be
            // zero. With sp = 3 and sq = -1, t is 0.75, three quarters of the way to q.
            if ((sp >= 0) != (sq >= 0)) {
                const double t = sp / (sp - sq);
                out.emplace_back(p.first + t * (q.first - p.first), p.second + t * (q.second - p.second));
            }
        }
        poly = out;
    }
    // Shoelace sum over the clipped outline. An empty outline gives 0, and the absolute value
    // covers either winding.
    double area = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        auto p = poly[i], q = poly[(i + 1) % poly.size()];
        area += p.first * q.second - q.first * p.second;
    }
    return std::fabs(area) / 2;
}

void RandomBox(std::mt19937& rng, float out[8]) {
    // Half sides start at 0.5, so no box collapses to a line. With centres within 20 and half
    // sides below 10, a corner lies at most about 14.2 from its centre, which keeps coordinates
    // within about 34.2 and inside the -40 to 40 sampling grid used below. Widening these ranges
    // means widening that grid.
    std::uniform_real_distribution<float> pos(-20, 20), half(0.5f, 10), turn(0, 6.2831853f);
    const float cx = pos(rng), cy = pos(rng), hw = half(rng), hh = half(rng), a = turn(rng);
    const float c = std::cos(a), s = std::sin(a);
    const float local[8] = {-hw, -hh, hw, -hh, hw, hh, -hw, hh};
    for (int k = 0; k < 4; ++k) {
        out[2 * k] = cx + c * local[2 * k] - s * local[2 * k + 1];
        out[2 * k + 1] = cy + s * local[2 * k] + c * local[2 * k + 1];
    }
}

TEST_F(CollisionTest, BoundingBoxTable) {
    // With the switch off the right and bottom edges lie one past the last pixel: for "origin and
    // scale" left is 100 + 2 * (0 - 8) = 84 and right is 100 + 2 * (15 + 1 - 8) = 116. With it on,
    // edges are whole numbers and right and bottom name the last pixel. In the ties case 4.5
    // becomes 4, and the bottom 10.5 becomes 10, less one is 9.
    struct Case {
        const char* label;
        float l, t, r, b;  // sprite box
        int32_t ox, oy;
        float xscale, yscale, angle, x, y;
        bool on;
        float want[4];  // left, top, right, bottom
        float tolerance;
    } cases[] = {
        {"plain", 0, 0, 15, 15, 0, 0, 1, 1, 0, 0, 0, false, {0, 0, 16, 16}, 0},
        {"plain, switch on", 0, 0, 15, 15, 0, 0, 1, 1, 0, 0, 0, true, {0, 0, 15, 15}, 0},
        {"origin and scale", 0, 0, 15, 15, 8, 8, 2, 2, 0, 100, 50, false, {84, 34, 116, 66}, 0},
        {"origin and scale, on", 0, 0, 15, 15, 8, 8, 2, 2, 0, 100, 50, true, {84, 34, 115, 65}, 0},
        {"negative scale swaps", 0, 0, 15, 15, 8, 0, -1, 1, 0, 100, 0, false, {92, 0, 108, 16}, 0},
        {"negative scale, on", 0, 0, 15, 15, 8, 0, -1, 1, 0, 100, 0, true, {92, 0, 107, 15}, 0},
        {"fractions", 2, 3, 5, 6, 0, 0, 1.5f, 1.5f, 0, 0.3f, 0, false, {3.3f, 4.5f, 9.3f, 10.5f}, 1e-5f},
        {"fractions round ties to even", 2, 3, 5, 6, 0, 0, 1.5f, 1.5f, 0, 0.3f, 0, true, {3, 4, 8, 9}, 0},
        {"quarter turn", 0, 0, 15, 15, 0, 0, 1, 1, 90, 0, 0, false, {0, -16, 16, 0}, 1e-4f},
        {"quarter turn, on", 0, 0, 15, 15, 0, 0, 1, 1, 90, 0, 0, true, {0, -16, 15, -1}, 0},
        {"45 degrees about the centre", 0, 0, 9, 9, 5, 5, 1, 1, 45, 0, 0, false, {-7.0711f, -7.0711f, 7.0711f, 7.0711f}, 1e-3f},
        {"45 degrees, on", 0, 0, 9, 9, 5, 5, 1, 1, 45, 0, 0, true, {-7, -7, 6, 6}, 0},
    };
    int32_t sprite = 0;
    for (const Case& c : cases) {
        Switch(c.on);
        CSprite s = Box(16, 16, c.ox, c.oy);
        // Replaces the full box from Box() with the case's own, still in inclusive pixels: 2 to 5
        // covers four columns.
        s.bboxLeft = c.l, s.bboxTop = c.t, s.bboxRight = c.r, s.bboxBottom = c.b;
        AddSprite(sprite, s);
        // Every case uses its own sprite slot, so instances left from earlier cases keep the
        // sprite they were made with.
        CInstance* i = WithSprite(sprite++, c.x, c.y);
        i->SetImageScaleX(c.xscale);
        i->SetImageScaleY(c.yscale);
        i->SetImageAngle(c.angle);
        Compute_BoundingBox(i, false);
        EXPECT_NEAR(i->bboxLeft, c.want[0], c.tolerance) << c.label;
        EXPECT_NEAR(i->bboxTop, c.want[1], c.tolerance) << c.label;
        EXPECT_NEAR(i->bboxRight, c.want[2], c.tolerance) << c.label;
        EXPECT_NEAR(i->bboxBottom, c.want[3], c.tolerance) << c.label;
        // Computing the box must also clear the dirty mark, since that mark is what tells later
        // calls to compute it again.
        EXPECT_EQ(i->instanceFlags & kInstanceBBoxDirty, 0u) << c.label;
    }
}

// A changed origin or collision box marks the instances drawn with the
// sprite, and their next box follows the change.
TEST_F(CollisionTest, InstanceBoxesFollowOffsetAndCollisionMaskChanges) {
    Switch(false);
    AddSprite(0, Box(16, 16));
    AddSprite(1, Box(16, 16));
    CInstance* i = WithSprite(0, 100, 50);
    CInstance* other = WithSprite(1, 0, 0);
    CInstance* masked = WithSprite(1, 10, 10);
    // This instance is drawn with sprite 1 but collides with the mask of sprite 0. Invalidating
    // sprite 0 therefore has to reach it too, while the plain user of sprite 1 stays unmarked.
    masked->SetMaskIndex(0);
    // Clears all three dirty marks first; without this the flag checks below could pass on marks
    // left from creation.
    for (CInstance* k : {i, other, masked}) Compute_BoundingBox(k, false);
    EXPECT_FLOAT_EQ(i->bboxLeft, 100);
    EXPECT_FLOAT_EQ(i->bboxRight, 116);

    CSprite* s = Sprite_Data(0);
    // Moving the origin to (8, 8) shifts the box of i by eight pixels up and left: left goes from
    // 100 to 92 and top from 50 to 42, while the size stays 16 by 16.
    s->xOrigin = 8;
    s->yOrigin = 8;
    s->UpdateOffset();
    Sprite_InvalidateInstanceBounds(0);
    EXPECT_NE(i->instanceFlags & kInstanceBBoxDirty, 0u);
    EXPECT_NE(masked->instanceFlags & kInstanceBBoxDirty, 0u);
    EXPECT_EQ(other->instanceFlags & kInstanceBBoxDirty, 0u);
    Compute_BoundingBox(i, false);
    EXPECT_FLOAT_EQ(i->bboxLeft, 92);
    EXPECT_FLOAT_EQ(i->bboxTop, 42);
    EXPECT_FLOAT_EQ(i->bboxRight, 108);
    EXPECT_FLOAT_EQ(i->bboxBottom, 58);

    // Seen from the origin (8, 8), the new box puts the left of i at 100 + 2 - 8 = 94 and its
    // right at 100 + 5 + 1 - 8 = 98. For the masked instance at (10, 10) the same sums give left 4
    // and bottom 9.
    const float box[4] = {2, 3, 5, 6};
    s->SetCollisionMask(false, 2, box, 1, 0);
    Sprite_InvalidateInstanceBounds(0);
    EXPECT_NE(i->instanceFlags & kInstanceBBoxDirty, 0u);
    Compute_BoundingBox(i, false);
    EXPECT_FLOAT_EQ(i->bboxLeft, 94);
    EXPECT_FLOAT_EQ(i->bboxTop, 45);
    EXPECT_FLOAT_EQ(i->bboxRight, 98);
    EXPECT_FLOAT_EQ(i->bboxBottom, 49);
    Compute_BoundingBox(masked, false);
    EXPECT_FLOAT_EQ(masked->bboxLeft, 4);
    EXPECT_FLOAT_EQ(masked->bboxBottom, 9);
}

TEST_F(CollisionTest, BoxWithoutSpriteNineSliceAndPreciseFlag) {
    // With no sprite the box shrinks to the instance's own position, so left is its x and bottom
    // its y.
    CInstance* bare = Make(-1, 4, 5);
    Compute_BoundingBox(bare, false);
    EXPECT_EQ(bare->bboxLeft, 4.0f);
    EXPECT_EQ(bare->bboxBottom, 5.0f);

    // Without the collector the sprite deletes its settings object itself.
    const bool collectorWas = g_GCActive;
    g_GCActive = false;
    // A nine-slice sprite's box stretches over the whole picture: 16 x 16
    // with 4-pixel side borders at xscale 3 is 48 wide about the origin
    // (4, 2) scaled to (12, 2).
    CSprite nine = Box(16, 16, 4, 2);
    // The sprite takes ownership through SetNineSlice, so the test never deletes this object.
    CNineSliceData* slices = new CNineSliceData();
    slices->enabled = true;
    slices->left = slices->right = 4;
    AddSprite(1, nine)->SetNineSlice(slices);
    CInstance* n = WithSprite(1, 100, 200);
    n->SetImageScaleX(3);
    Compute_BoundingBox(n, false);
    // Left is 100 - 12 = 88 and right is 88 + 48 = 136. The y scale is still 1, so top is 200 - 2
    // = 198 and bottom 214.
    EXPECT_EQ(n->bboxLeft, 88.0f);
    EXPECT_EQ(n->bboxTop, 198.0f);
    EXPECT_EQ(n->bboxRight, 136.0f);
    EXPECT_EQ(n->bboxBottom, 214.0f);
    EXPECT_EQ(n->instanceFlags & kInstancePrecise, 0u);

    // After the box is computed the instance's precise flag mirrors the sprite's collision kind:
    // clear for kind 0 above, set for this one.
    AddSprite(2, Box(4, 4, 0, 0, kSpriteCollisionPrecise));
    CInstance* p = WithSprite(2, 0, 0);
    Compute_BoundingBox(p, false);
    EXPECT_NE(p->instanceFlags & kInstancePrecise, 0u);
    // The table is emptied while the collector is still off, because that is when the sprite
    // deletes the nine-slice settings itself. Restoring the flag first would change who frees
    // them.
    Sprite_ResetTable();
    g_GCActive = collectorWas;
}

TEST_F(CollisionTest, ANonFiniteBoxRaisesWithTheInstanceAndObject) {
    AddObject(0, "obj_ghost");
    AddSprite(0, Box(16, 16));
    CInstance* i = Make(0);
    i->SetSpriteIndex(0);
    // Only the x scale is not a number, so left and right turn into nan while top and bottom stay
    // at 0 and 16. The message shows both pairs.
    i->SetImageScaleX(NAN);
    auto [count, message] = Raised([&] { Compute_BoundingBox(i, true); });
    EXPECT_EQ(count, 1);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // check and leaves any text after the bounds open.
    EXPECT_EQ(message.rfind("Attempting to set Instance id " + std::to_string(i->id) +
                                " with Object Index 0 (obj_ghost) with invalid bound top 0.000000 bottom 16.000000 left "
                                "nan right nan",
                            0),
              0u)
        << message;
    // An instance made with object index -1 is reported as index 0, with no object name in
    // brackets.
    CInstance* orphan = Make(-1);
    orphan->SetImageScaleX(NAN);
    orphan->SetSpriteIndex(0);
    auto [count2, message2] = Raised([&] { Compute_BoundingBox(orphan, true); });
    EXPECT_EQ(count2, 1);
    EXPECT_NE(message2.find("with Object Index 0 with invalid bound"), std::string::npos) << message2;
}

TEST_F(CollisionTest, AxisAlignedBoxFollowsTheRotatedBoxOnRandomInstances) {
    std::mt19937 rng(1130);
    // Negative scales mirror the box and angles go past a full turn both ways, so edge swapping
    // and rotation are tried together. The fixed seed makes a failing round number repeatable.
    std::uniform_real_distribution<float> any(-30, 30), scale(-3, 3), angle(-360, 360);
    std::uniform_int_distribution<int> size(1, 20);
    for (int round = 0; round < 300; ++round) {
        CSprite s = Box(size(rng), size(rng), size(rng) - 10, size(rng) - 10);
        AddSprite(0, s);
        CInstance* i = WithSprite(0, any(rng), any(rng));
        i->SetImageScaleX(scale(rng));
        i->SetImageScaleY(scale(rng));
        i->SetImageAngle(angle(rng));
        Compute_BoundingBox(i, false);
        float corners[8];
        i->GetRotatedBox(corners);
        // The smallest and largest corner coordinates of the rotated box give the axis-aligned box
        // that encloses it, worked out here independently of Compute_BoundingBox.
        float l = corners[0], r = corners[0], t = corners[1], b = corners[1];
        for (int k = 1; k < 4; ++k) {
            l = std::min(l, corners[2 * k]), r = std::max(r, corners[2 * k]);
            t = std::min(t, corners[2 * k + 1]), b = std::max(b, corners[2 * k + 1]);
        }
        ASSERT_NEAR(i->bboxLeft, l, 1e-3f) << round;
        ASSERT_NEAR(i->bboxRight, r, 1e-3f) << round;
        ASSERT_NEAR(i->bboxTop, t, 1e-3f) << round;
        ASSERT_NEAR(i->bboxBottom, b, 1e-3f) << round;
        // The next round puts another sprite in slot 0, so this round's instance is let go before
        // that happens.
        Forget(i);
    }
}

TEST_F(CollisionTest, RotatedTestsAgreeWithPointSampling) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> pos(-30, 30);
    int overlapping = 0, apart = 0;
    for (int round = 0; round < 400; ++round) {
        float a[8], b[8];
        RandomBox(rng, a);
        RandomBox(rng, b);
        // Sampling: a point inside both proves an overlap.
        bool sampled = false;
        // Finding a common grid point proves an overlap, but finding none proves nothing, since a
        // thin overlap can slip between points 0.25 apart. That is why the two outcomes are
        // checked differently below.
        for (float sy = -40; sy <= 40 && !sampled; sy += 0.25f)
            for (float sx = -40; sx <= 40 && !sampled; sx += 0.25f) sampled = InQuad(a, sx, sy) && InQuad(b, sx, sy);
        const bool sat = RotatedBox_Overlaps(a, b);
        if (sampled) {
            ASSERT_TRUE(sat) << round;
        } else if (sat) {
            // Only a sliver the grid can miss.
            ASSERT_LT(OverlapArea(a, b), 0.5) << round;
        }
        (sat ? overlapping : apart) += 1;

        for (int k = 0; k < 20; ++k) {
            const float px = pos(rng), py = pos(rng);
            // Here both answers are exact tests of one point, so they must agree in both
            // directions, unlike the sampled checks around it.
            ASSERT_EQ(RotatedBox_ContainsPoint(a, px, py), InQuad(a, px, py)) << round;
        }
        // A segment: sampled along its length.
        const float seg[4] = {pos(rng), pos(rng), pos(rng), pos(rng)};
        bool segSampled = false;
        for (int k = 0; k <= 400 && !segSampled; ++k) {
            const float u = k / 400.0f;
            segSampled = InQuad(a, seg[0] + u * (seg[2] - seg[0]), seg[1] + u * (seg[3] - seg[1]));
        }
        // Only a sampled hit is asserted. A segment that clips a corner between two of its 401
        // samples goes unchecked, because the sampling cannot show that it misses.
        if (segSampled) {
            ASSERT_TRUE(RotatedBox_OverlapsSegment(a, seg)) << round;
        }
        // A circle (rx = ry): a sampled point inside both proves contact.
        const float cx = pos(rng), cy = pos(rng), radius = 4;
        bool circleSampled = false;
        for (float sy = cy - radius; sy <= cy + radius && !circleSampled; sy += 0.25f)
            for (float sx = cx - radius; sx <= cx + radius && !circleSampled; sx += 0.25f)
                circleSampled = (sx - cx) * (sx - cx) + (sy - cy) * (sy - cy) <= radius * radius && InQuad(a, sx, sy);
        if (circleSampled) {
            ASSERT_TRUE(RotatedBox_OverlapsEllipse(a, cx, cy, radius, radius)) << round;
        }
    }
    // Guards the test itself: if nearly all random pairs overlapped, or nearly none did, one of
    // the branches above would hardly have been tried.
    EXPECT_GT(overlapping, 50);
    EXPECT_GT(apart, 50);
}

TEST_F(CollisionTest, NeighboursAndPixelCentres) {
    AddSprite(0, Box(16, 16));
    // The first box spans 0 to 16 when the switch is off. At 15.7 the shared strip runs from 15.7
    // to 16 and misses the pixel centre 15.5; at 15.4 it covers it. With the switch on, boxes are
    // inclusive, so 0 to 15 against 15 to 30 share column 15, while a start at 16 shares nothing.
    struct Case {
        const char* label;
        float bx;
        bool on;
        bool want;
    } cases[] = {
        {"side by side", 16, false, false},
        {"side by side, on", 16, true, false},
        {"one pixel in", 15, false, true},
        {"one pixel in, on", 15, true, true},
        {"0.3 overlap misses the pixel centre", 15.7f, false, false},
        {"0.6 overlap covers a pixel centre", 15.4f, false, true},
    };
    for (const Case& c : cases) {
        Switch(c.on);
        CInstance* a = WithSprite(0, 0, 0);
        CInstance* b = WithSprite(0, c.bx, 0);
        EXPECT_EQ(Collision_Instance(a, b, true), c.want) << c.label;
        // Asked from the other side as well, since the answer must not depend on which instance
        // comes first.
        EXPECT_EQ(Collision_Instance(b, a, true), c.want) << c.label;
    }
    Switch(false);
    CInstance* a = WithSprite(0, 0, 0);
    // An instance never collides with itself, though its box plainly overlaps its own. The next
    // check does the same for one already flagged for deferred destruction.
    EXPECT_FALSE(Collision_Instance(a, a, true));
    CInstance* b = WithSprite(0, 4, 4);
    b->instanceFlags |= kInstanceDestroyDeferred;
    EXPECT_FALSE(Collision_Instance(a, b, true));
}

TEST_F(CollisionTest, PointRectangleLineAndEllipse) {
    AddSprite(0, Box(16, 16));
    Switch(false);
    CInstance* i = WithSprite(0, 0, 0);
    EXPECT_TRUE(i->Collision_Point(0, 0, true));
    EXPECT_FALSE(i->Collision_Point(16, 8, true)) << "the right edge is exclusive";
    Switch(true);
    // Flipping the switch leaves the cached box as it was, with its right edge still at 16.
    // Marking it dirty makes the next collision call compute the box again, now with the inclusive
    // edge 15.
    i->MarkBBoxDirty();
    EXPECT_TRUE(i->Collision_Point(15, 8, true)) << "the right edge is inclusive";
    EXPECT_FALSE(i->Collision_Point(16, 8, true));
    Switch(false);
    i->MarkBBoxDirty();

    EXPECT_TRUE(i->Collision_Rectangle(10, 10, 30, 30, false));
    EXPECT_TRUE(i->Collision_Rectangle(30, 30, 10, 10, false)) << "corners in any order";
    EXPECT_FALSE(i->Collision_Rectangle(16, 0, 30, 30, false));
    // The strip from 15.7 to 16 lies inside the box but does not reach the centre of column 15 at
    // 15.5.
    EXPECT_FALSE(i->Collision_Rectangle(15.7f, 0, 30, 30, false)) << "no pixel centre covered";

    EXPECT_TRUE(i->Collision_Line(-10, 8, 30, 8, false));
    EXPECT_FALSE(i->Collision_Line(-10, -1, 30, -2, false));
    EXPECT_TRUE(i->Collision_Line(-10, -10, 30, 30, false));
    EXPECT_FALSE(i->Collision_Line(20, -10, 40, 30, false));

    EXPECT_TRUE(i->Collision_Ellipse(-8, -8, 8, 8, false));
    // Centre beside both spans: a corner of the box must be inside.
    EXPECT_FALSE(i->Collision_Ellipse(16.5f, 16.5f, 30, 30, false));
    // The ellipse has its centre at (22, 22) and radius 8, while the nearest box corner (16, 16)
    // is about 8.49 away. In the next check centre 20 and radius 10 leave that corner only about
    // 5.66 away, so it hits.
    EXPECT_FALSE(i->Collision_Ellipse(14, 14, 30, 30, false)) << "the corner (16, 16) lies outside";
    EXPECT_TRUE(i->Collision_Ellipse(10, 10, 30, 30, false));
    // Same x after rounding: answered by the rectangle test, which finds no
    // pixel centre in a strip this thin, and with the switch on a hit.
    EXPECT_FALSE(i->Collision_Ellipse(4.6f, -4, 5.4f, 40, false));
    Switch(true);
    i->MarkBBoxDirty();
    EXPECT_TRUE(i->Collision_Ellipse(4.6f, -4, 5.4f, 40, false));
    EXPECT_FALSE(i->Collision_Ellipse(17, 17, 30, 30, false));
    Switch(false);
    i->MarkBBoxDirty();

    CInstance* none = Make(-1, 0, 0);
    EXPECT_FALSE(none->Collision_Point(0, 0, false)) << "no sprite, no collision";
}

TEST_F(CollisionTest, PreciseMasksDecideInsideTheBoxes) {
    // A 4 x 4 mask with only its top-left pixel solid (one byte a row).
    static uint8_t kCorner[4] = {0x80, 0, 0, 0};
    // The sprite holds only a pointer to these frames, and static storage keeps the data in place
    // beyond the test body.
    static SpriteMask kFrames[1] = {{4, kCorner}};
    CSprite corner = Box(4, 4, 0, 0, kSpriteCollisionPrecise);
    corner.maskCount = 1;
    corner.masks = kFrames;
    AddSprite(0, corner);
    AddSprite(1, Box(2, 2));
    Switch(false);
    CInstance* p = WithSprite(0, 0, 0);
    EXPECT_TRUE(p->Collision_Point(0.5f, 0.5f, true));
    EXPECT_FALSE(p->Collision_Point(3.5f, 3.5f, true));
    EXPECT_TRUE(p->Collision_Point(3.5f, 3.5f, false)) << "without precision the box answers";
    EXPECT_FALSE(p->Collision_Rectangle(2, 2, 4, 4, true));
    EXPECT_TRUE(p->Collision_Rectangle(0, 0, 2, 2, true));
    EXPECT_FALSE(p->Collision_Line(0, 3.5f, 4, 3.5f, true));
    EXPECT_TRUE(p->Collision_Line(0, 0.5f, 4, 0.5f, true));
    EXPECT_FALSE(p->Collision_Ellipse(2, 2, 4, 4, true));

    // Covers pixels 2 and 3 in both directions, inside the 4 by 4 box but away from the solid
    // pixel. The next instance, at (-1, -1), covers pixel (0, 0) and so touches it.
    CInstance* far = WithSprite(1, 2, 2);
    CInstance* near = WithSprite(1, -1, -1);
    EXPECT_FALSE(Collision_Instance(p, far, true)) << "boxes overlap, the mask does not";
    EXPECT_TRUE(Collision_Instance(p, near, true));
    EXPECT_TRUE(Collision_Instance(near, p, true));

    // Turned 180 degrees about its origin, the solid pixel lies at (-1, -1).
    p->SetImageAngle(180);
    EXPECT_TRUE(p->Collision_Point(-0.5f, -0.5f, true));
    EXPECT_FALSE(p->Collision_Point(-3.5f, -3.5f, true));
}

TEST_F(CollisionTest, RotatedRectangleKindRefusesTheBoxCorners) {
    AddSprite(0, Box(20, 20, 10, 10, kSpriteCollisionRotated));
    AddSprite(1, Box(1, 1));
    CInstance* r = WithSprite(0, 0, 0);
    // Turned by 45 degrees, the 20 by 20 square reaches about 14.14 along each axis, so its
    // axis-aligned box contains (-13, -13). The square itself holds only points where |x| + |y| is
    // at most 14.14, and here the sum is 26.
    r->SetImageAngle(45);
    EXPECT_TRUE(r->Collision_Point(0, 0, false));
    // The precise argument is false, yet the turned outline still decides: this follows from the
    // sprite's collision kind.
    EXPECT_FALSE(r->Collision_Point(-13, -13, false)) << "inside the axis-aligned box, outside the turned one";
    CInstance* cornerDot = WithSprite(1, -13, -13);
    EXPECT_FALSE(Collision_Instance(r, cornerDot, true));
    CInstance* centreDot = WithSprite(1, 0, 0);
    EXPECT_TRUE(Collision_Instance(r, centreDot, true));
}


// --- precise masks at large scales ----------------------------------------------

class PreciseSearchTest : public CollisionTest {
protected:
    // An n x n precise sprite whose mask bits are drawn by solid(x, y).
    template <class F>
    void AddMaskSprite(int32_t index, int32_t n, F&& solid, int32_t ox = 0, int32_t oy = 0) {
        // Rows are padded to whole bytes, so n = 9 takes 2 bytes and n = 64 takes 8. The highest
        // bit is the leftmost pixel: x = 10 is byte 1, bit 0x20.
        const int32_t rowBytes = (n + 7) / 8;
        bits.emplace_back(size_t(rowBytes) * size_t(n), 0);
        std::vector<uint8_t>& m = bits.back();
        for (int32_t y = 0; y < n; ++y)
            for (int32_t x = 0; x < n; ++x)
                if (solid(x, y)) m[size_t(y * rowBytes + x / 8)] |= uint8_t(0x80u >> (x & 7));
        // Points into the vector just filled, so the bits must neither move nor be resized after
        // this line.
        frames.push_back({uint32_t(m.size()), m.data()});
        CSprite s = Box(n, n, ox, oy, kSpriteCollisionPrecise);
        s.maskCount = 1;
        s.masks = &frames.back();
        AddSprite(index, s);
    }
    // Each frame points at a vector's data and each sprite at a frame. A deque leaves existing
    // elements in place when another is added at the end, so a second AddMaskSprite does not break
    // the pointers of the first; a vector of frames could move them.
    std::deque<std::vector<uint8_t>> bits;
    std::deque<SpriteMask> frames;
};

TEST_F(PreciseSearchTest, AHugeInstanceCollidesAtAnySize) {
    // 64 x 64 solid but for row 10; at scale 300 that row is room rows
    // 3000 to 3300, and the instance 19,200 pixels wide.
    Switch(false);
    AddMaskSprite(0, 64, [](int32_t, int32_t y) { return y != 10; });
    CInstance* big = WithSprite(0, 0, 0);
    big->SetImageScaleX(300);
    big->SetImageScaleY(300);
    EXPECT_TRUE(big->Collision_Point(5000, 5000, true));
    EXPECT_TRUE(big->Collision_Rectangle(-1, 5000, 30000, 5001, true)) << "a strip across it";
    // Rows 3100 to 3200 divided by 300 are about 10.33 to 10.67, wholly within the empty image row
    // 10, so a hit here would mean the scaled lookup strayed into a neighbouring row.
    EXPECT_FALSE(big->Collision_Rectangle(-1, 3100, 30000, 3200, true)) << "a strip along the empty row";
    EXPECT_TRUE(big->Collision_Line(-100, 5000, 20000, 19000, true));
    EXPECT_FALSE(big->Collision_Line(-100, 3150, 20000, 3150, true)) << "along the empty row";
    EXPECT_TRUE(big->Collision_Ellipse(100, 100, 19000, 19000, true));
    EXPECT_FALSE(big->Collision_Ellipse(1000, 3050, 18000, 3250, true)) << "inside the empty row";

    CInstance* near = WithSprite(0, 10, 0);
    near->SetImageScaleX(300);
    near->SetImageScaleY(300);
    EXPECT_TRUE(Collision_Instance(big, near, true)) << "placed 10 px from it";
    // The big instance ends at x = 19200, which leaves a gap of 10. Moved to 19190, the two share
    // a strip 10 pixels wide, only a thirtieth of one scaled image pixel.
    CInstance* neighbour = WithSprite(0, 19210, 0);
    neighbour->SetImageScaleX(300);
    neighbour->SetImageScaleY(300);
    EXPECT_FALSE(Collision_Instance(big, neighbour, true)) << "10 px apart";
    neighbour->SetPosition(19190, 0);
    EXPECT_TRUE(Collision_Instance(big, neighbour, true)) << "10 px into each other";
    // Shifting by 300 moves the neighbour down one image row, so the two empty rows no longer line
    // up; the shared strip still has solid rows on both sides.
    neighbour->SetPosition(19190, 300);
    EXPECT_TRUE(Collision_Instance(neighbour, big, true));
}

}  // namespace

namespace {

// The instance tests hand precise work to the sprite's tests, the variant
// and the roundings chosen by the collision compatibility switch.
TEST_F(PreciseSearchTest, TheSwitchChoosesTheVariantAndItsRoundings) {
    // 8 x 8, only image column 0 solid.
    AddMaskSprite(0, 8, [](int32_t x, int32_t) { return x == 0; });
    AddSprite(1, Box(1, 1));
    struct Case {
        const char* label;
        float x;  // of the instance
        int what;  // 0 point, 1 rectangle, 2 line, 3 ellipse
        float q[4];
        bool off, on;
    } cases[] = {
        // Truncated to 0 the point 1.2 is image column 1; rounded, x = 1 and
        // the point's pixel 1 is column 0.
        {"point: truncated position, rounded point", 0.6f, 0, {1.2f, 3}, false, true},
        // Pixel centre 0.5 lies outside [0.2, 0.4]; rounded, the rectangle is
        // column 0.
        {"rectangle: rounded rectangle and position", 0.4f, 1, {0.2f, 2, 0.4f, 3}, false, true},
        {"line along column 0", 0.0f, 2, {0.5f, 1, 0.5f, 6}, true, true},
        {"line along column 1", 0.0f, 2, {1.5f, 1, 1.5f, 6}, false, false},
        {"ellipse over column 0", 0.0f, 3, {-3, 1, 1.2f, 5}, true, true},
        {"ellipse right of column 0", 0.0f, 3, {1.2f, 1, 6, 5}, false, false},
    };
    for (bool on : {false, true}) {
        Switch(on);
        for (const Case& c : cases) {
            // Made after the switch is set, so its box is computed in the current mode and needs
            // no dirty mark.
            CInstance* i = WithSprite(0, c.x, 0);
            bool got = false;
            switch (c.what) {
            case 0: got = i->Collision_Point(c.q[0], c.q[1], true); break;
            case 1: got = i->Collision_Rectangle(c.q[0], c.q[1], c.q[2], c.q[3], true); break;
            case 2: got = i->Collision_Line(c.q[0], c.q[1], c.q[2], c.q[3], true); break;
            default: got = i->Collision_Ellipse(c.q[0], c.q[1], c.q[2], c.q[3], true); break;
            }
            EXPECT_EQ(got, on ? c.on : c.off) << c.label << (on ? ", switch on" : ", switch off");
        }
    }
    // Instance pairs: a dot on column 0 and one on column 1.
    for (bool on : {false, true}) {
        Switch(on);
        CInstance* a = WithSprite(0, 10, 10);
        // The dot at (10, 14) lies on image column 0, row 4. One pixel to the right it meets
        // column 1, which is empty although still inside the box.
        EXPECT_TRUE(Collision_Instance(a, WithSprite(1, 10, 14), true)) << on;
        EXPECT_FALSE(Collision_Instance(a, WithSprite(1, 11, 14), true)) << on;
        a->SetImageAngle(90);  // column 0 now runs along room row 9
        // The turned column covers x 10 to 17 in room row 9, so (13, 9) hits. Row 8 now holds
        // image column 1, which has no solid pixels.
        EXPECT_TRUE(Collision_Instance(a, WithSprite(1, 13, 9), true)) << on;
        EXPECT_FALSE(Collision_Instance(a, WithSprite(1, 13, 8), true)) << on;
    }
    // The loop ends with the switch on, and the option word is global, so it is turned off again.
    Switch(false);
}

}  // namespace
