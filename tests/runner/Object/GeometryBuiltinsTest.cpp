// The geometry builtins (containment of points and rectangles in
// rectangles, circles and triangles) and the two distances from self's box.
#include <cmath>
#include <string>
#include <vector>

#include "BuiltinWorld.h"

namespace {

// Calls each builtin by name and compares its answer with a value worked out by hand. The
// containment rows need no instance and run with a null self, while the distance tests place boxed
// instances and measure from the box of the one passed as self. The fixture is built anew for each
// test, so object indices and instances do not carry over.
class GeometryBuiltinsTest : public BuiltinWorld {};

TEST_F(GeometryBuiltinsTest, ContainmentTable) {
    struct Case {
        const char* name;
        // In call order, the tested shape first and the container after it: {-3, -4, 3, 4, 0, 0,
        // 5} is two corners, then a centre and a radius. Held as double so that 16777217 is still
        // exact when it is passed on.
        std::vector<double> args;
        // 0 is outside and 1 inside; the rectangle_in_ builtins also answer 2 for a partial
        // overlap.
        double expected;
        const char* why;
    } cases[] = {
        {"point_in_rectangle", {5, 5, 0, 0, 5, 5}, 1, "edges are inside"},
        {"point_in_rectangle", {0, 0, 0, 0, 5, 5}, 1, "the first corner too"},
        {"point_in_rectangle", {5, 5, 10, 10, 0, 0}, 0, "not normalised"},
        {"point_in_rectangle", {5.0001, 5, 0, 0, 5, 5}, 0, "just right of the edge"},
        {"point_in_rectangle", {16777217, 0, 0, 0, 16777216, 0}, 1, "single precision: 2^24 + 1 rounds onto 2^24"},
        {"point_in_circle", {3, 3, 3, 3, 0}, 1, "r = 0 at the centre"},
        {"point_in_circle", {3, 4, 0, 0, 5}, 1, "on the circle"},
        {"point_in_circle", {3, 4.01, 0, 0, 5}, 0, "just outside"},
        {"point_in_triangle", {0, 0, 0, 0, 10, 0, 0, 10}, 1, "p = a"},
        {"point_in_triangle", {5, 0, 0, 0, 10, 0, 0, 10}, 1, "on an edge meeting at a"},
        {"point_in_triangle", {5, 5, 0, 0, 10, 0, 0, 10}, 0, "on the edge b-c"},
        {"point_in_triangle", {2, 2, 0, 0, 10, 0, 0, 10}, 1, "inside"},
        {"point_in_triangle", {1005, 999.999999, 1000, 1000, 1010, 1000, 1000, 1010}, 0,
         "double precision: just outside the edge at a (in single precision it lands on it)"},
        {"rectangle_in_rectangle", {0, 0, 10, 10, 0, 0, 10, 10}, 1, "itself"},
        {"rectangle_in_rectangle", {10, 10, 0, 0, 0, 0, 10, 10}, 1, "normalised"},
        {"rectangle_in_rectangle", {10, 0, 20, 10, 0, 0, 10, 10}, 2, "sharing an edge"},
        {"rectangle_in_rectangle", {-5, 4, 15, 6, 4, -5, 6, 15}, 2, "crossing bars, no corner inside"},
        {"rectangle_in_rectangle", {11, 0, 20, 10, 0, 0, 10, 10}, 0, "apart"},
        {"rectangle_in_circle", {-3, -4, 3, 4, 0, 0, 5}, 1, "every corner on the circle"},
        {"rectangle_in_circle", {0, 0, 10, 10, 0, 0, 5}, 2, "a corner inside"},
        {"rectangle_in_circle", {-10, -1, 10, 1, 0, 0, 5}, 2, "a bar through the centre, no corner inside"},
        {"rectangle_in_circle", {6, 6, 10, 10, 0, 0, 5}, 0, "apart"},
        {"rectangle_in_circle", {10, -1, -10, 1, 0, 0, 5}, 0, "not normalised: the nearest point is taken as given"},
        {"rectangle_in_triangle", {1, 1, 2, 2, 0, 0, 10, 0, 0, 10}, 1, "inside"},
        {"rectangle_in_triangle", {-1, -1, 2, 2, 0, 0, 10, 0, 0, 10}, 2, "a corner inside"},
        {"rectangle_in_triangle", {-5, -5, 0, 20, 0, 0, 10, 0, 0, 10}, 0,
         "touching the triangle's edge along x = 0, no corner inside"},
        {"rectangle_in_triangle", {-5, 2, 20, 3, 0, 0, 10, 0, 0, 10}, 2, "a bar through, no corner inside"},
        {"rectangle_in_triangle", {8, 8, 12, 12, 0, 0, 10, 0, 0, 10}, 0, "beyond the edge b-c"},
    };
    for (const Case& c : cases) {
        // Built afresh for each row, as the argument count varies from 5 for point_in_circle to 10
        // for rectangle_in_triangle.
        std::vector<RValue> args;
        for (double d : c.args) args.push_back(Real(d));
        EXPECT_EQ(CallReal(c.name, nullptr, args), c.expected) << c.name << ": " << c.why;
    }
}

TEST_F(GeometryBuiltinsTest, DistanceToPointFromSelfsBox) {
    BoxObject(0, "obj_me");
    CInstance* me = Place(0, 0, 0);  // box 0..10
    EXPECT_EQ(CallReal("distance_to_point", me, {Real(5), Real(5)}), 0);
    EXPECT_EQ(CallReal("distance_to_point", me, {Real(10), Real(0)}), 0) << "on the box";
    // Nearest corner (10, 10): gaps of 3 and 4 give exactly 5, so no tolerance is needed.
    EXPECT_EQ(CallReal("distance_to_point", me, {Real(13), Real(14)}), 5);
    EXPECT_EQ(CallReal("distance_to_point", me, {Real(-3), Real(-4)}), 5);
    // The box follows a move made since it was last computed.
    me->SetPosition(100, 0);
    // The box is now 100..110, so the gaps are 3 and 4 again; measured from the old box 0..10 the
    // x gap would be 103.
    EXPECT_EQ(CallReal("distance_to_point", me, {Real(113), Real(14)}), 5);
    auto raised = Raised([&] {
        RValue r = Call("distance_to_point", nullptr, nullptr, {Real(0), Real(0)});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED)) << "no result";
    });
    // Raised answers an empty message when nothing was raised, so this also fails if the call
    // stays silent.
    EXPECT_EQ(raised.second, "distance_to_point() can only be called from an instance\n");
}

// The steps build on each other: instances of object 1 pile up, and each expectation depends on
// which of them still count. 1000000 is the answer when no candidate is left.
TEST_F(GeometryBuiltinsTest, DistanceToObject) {
    BoxObject(0, "obj_me");
    BoxObject(1, "obj_other");
    BoxObject(2, "obj_none");
    CInstance* me = Place(0, 0, 0);
    EXPECT_EQ(CallReal("distance_to_object", me, {Real(-4)}), 1000000) << "noone";
    EXPECT_EQ(CallReal("distance_to_object", me, {Real(2)}), 1000000) << "an object without instances";
    // Object 0 has one instance, me itself; if self counted, the answer would be 0.
    EXPECT_EQ(CallReal("distance_to_object", me, {Real(0)}), 1000000) << "self alone";
    EXPECT_EQ(CallReal("distance_to_object", nullptr, {Real(0)}), 1000000) << "no instance as self";
    CInstance* far = Place(1, 23, 14);  // box 23..33 x 14..24: a gap of (13, 4)
    // The root of 185, about 13.6, is not exact, hence the float comparison with its small
    // tolerance.
    EXPECT_FLOAT_EQ(float(CallReal("distance_to_object", me, {Real(1)})), std::sqrt(13.0f * 13 + 4 * 4));
    CInstance* nearer = Place(1, 13, 14);  // a gap of (3, 4)
    // The smallest distance wins, 5 against about 13.6, although the nearer instance was placed
    // later.
    EXPECT_EQ(CallReal("distance_to_object", me, {Real(1)}), 5);
    // A deactivated nearer instance is skipped, a destroyed one too.
    nearer->instanceFlags |= kInstanceDeactivated;
    EXPECT_FLOAT_EQ(float(CallReal("distance_to_object", me, {Real(1)})), std::sqrt(13.0f * 13 + 4 * 4));
    // Cleared first so that the destroyed flag alone has to cause the skip.
    nearer->instanceFlags &= ~kInstanceDeactivated;
    nearer->instanceFlags |= kInstanceDestroyed;
    EXPECT_FLOAT_EQ(float(CallReal("distance_to_object", me, {Real(1)})), std::sqrt(13.0f * 13 + 4 * 4));
    // A touching box is 0 away; the instance id targets it alone.
    CInstance* touching = Place(1, 10, 0);
    // Its box starts at x = 10, where the box of me ends, so both gaps are 0.
    EXPECT_EQ(CallReal("distance_to_object", me, {Real(1)}), 0);
    // By object index the answer would now be 0 because of the touching instance; about 13.6 shows
    // that the id picked out far.
    EXPECT_FLOAT_EQ(float(CallReal("distance_to_object", me, {Real(far->id)})), std::sqrt(13.0f * 13 + 4 * 4));
    (void)touching;
}

}  // namespace
