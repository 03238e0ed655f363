// The instance queries: place tests, points, rectangles and lines through
// the tree and without it, nearest and furthest, counts.
#include <algorithm>
#include <random>
#include <vector>

#include "CollisionWorld.h"
#include "runner/Object/InstanceQueries.h"
#include "runner/Support/DsListAccess.h"

namespace {

// Places instances of small box objects in a test room, runs the Command_ queries from a calling
// instance, and compares the instance returned or the list filled with a known answer. A target is
// either -3 for any instance, an object index or an instance id, and much of the checking is about
// how each query treats those three. Filters such as collision space, solidity, deactivation and
// the calling instance itself are set up by hand, often by writing instanceFlags directly. Hits
// turns a temporary list into a vector for comparison, and a test that makes such a list also
// deletes it.
class InstanceQueriesTest : public CollisionWorld {
protected:
    // The instances a list form collected, in order.
    static std::vector<CInstance*> Hits(CDS_List* list) {
        std::vector<CInstance*> out;
        for (int32_t k = 0; k < DsList_Count(list); ++k) out.push_back(static_cast<CInstance*>(DsList_At(list, k)->ptr));
        return out;
    }
};

TEST_F(InstanceQueriesTest, PlaceFreeSeesOnlySolidsPlaceEmptyEverything) {
    BoxObject(0, "obj_mover");
    BoxObject(1, "obj_wall", kObjectFlagSolid);
    BoxObject(2, "obj_ghost");
    CInstance* me = Place(0, 0, 0);
    CInstance* wall = Place(1, 20, 0);
    CInstance* ghost = Place(2, 40, 0);
    // The boxes are 10 wide. At x 15 the mover covers 15 to 25 and meets the wall at 20, so the
    // place is neither free nor empty. At 40 it meets just the ghost, which is not solid, so the
    // place is free but not empty. At 70 it meets nothing.
    struct Case {
        float x;
        bool free, empty;
    } cases[] = {{0, true, true}, {15, false, false}, {40, true, false}, {70, true, true}};
    for (const Case& c : cases) {
        EXPECT_EQ(Command_PlaceFree(me, c.x, 0), c.free) << c.x;
        EXPECT_EQ(Command_PlaceEmpty(me, c.x, 0, -3), c.empty) << c.x;
        EXPECT_EQ(me->x, 0.0f) << "put back";
    }
    EXPECT_EQ(Command_InstancePlace(me, 15, 0, -3, nullptr), wall);
    // Target 2 is an object index here, while the two PlaceMeeting calls below pass instance ids.
    EXPECT_EQ(Command_InstancePlace(me, 40, 0, 2, nullptr), ghost);
    EXPECT_TRUE(Command_PlaceMeeting(me, 40, 0, ghost->id));
    EXPECT_FALSE(Command_PlaceMeeting(me, 40, 0, wall->id));
    // Never the tested instance itself, whatever the target.
    EXPECT_EQ(Command_InstancePlace(me, 0, 0, me->id, nullptr), nullptr);
    // Target 0 names the mover's own object, whose one instance is the mover, so leaving itself
    // out leaves nothing to find.
    EXPECT_EQ(Command_InstancePlace(me, 0, 0, 0, nullptr), nullptr);
    EXPECT_TRUE(Command_PlaceEmpty(me, 0, 0, -3));
    // Its box is back where it stands.
    EXPECT_EQ(me->bboxLeft, 0.0f);
    EXPECT_EQ(me->bboxRight, 10.0f);
}

TEST_F(InstanceQueriesTest, OtherCollisionSpacesAreNotSeen) {
    BoxObject(0, "obj_mover");
    BoxObject(1, "obj_wall", kObjectFlagSolid);
    CInstance* me = Place(0, 0, 0);
    CInstance* ui = Place(1, 20, 0);
    // Setting the flag moves the instance to space 1 while the mover stays in space 0. Without it,
    // the overlap at x 20 would make both place tests answer false.
    ui->instanceFlags |= kInstanceCollisionSpace1;
    EXPECT_TRUE(Command_PlaceFree(me, 20, 0));
    EXPECT_TRUE(Command_PlaceEmpty(me, 20, 0, -3));
    EXPECT_EQ(Command_InstancePosition(25, 5, 0, -3, nullptr), nullptr);
    // The third argument picks the space, so the same point (25, 5) finds nothing in space 0 and
    // the instance in space 1.
    EXPECT_EQ(Command_InstancePosition(25, 5, 1, -3, nullptr), ui);
}

TEST_F(InstanceQueriesTest, PointQueriesAndNotMe) {
    BoxObject(0, "obj_a");
    CInstance* me = Place(0, 0, 0);
    CInstance* other = Place(0, 5, 0);
    // The boxes span 0 to 10 and 5 to 15, so both contain x 6. The caller comes first in list
    // order and is the answer until the not-me argument on the next line skips it.
    EXPECT_EQ(Command_CollisionPoint(me, 6, 5, -3, false, false, nullptr), me);
    EXPECT_EQ(Command_CollisionPoint(me, 6, 5, -3, false, true, nullptr), other);
    // Naming the caller by id does not override not-me: the one candidate is skipped and the
    // answer is null.
    EXPECT_EQ(Command_CollisionPoint(me, 6, 5, me->id, false, true, nullptr), nullptr);
    EXPECT_EQ(Command_CollisionPoint(me, 60, 5, -3, false, false, nullptr), nullptr);
    // The list form appends every hit in list order and answers null.
    CDS_List* list = DsList_NewTemporary();
    EXPECT_EQ(Command_CollisionPoint(me, 6, 5, 0, false, false, list), nullptr);
    EXPECT_EQ(Hits(list), (std::vector<CInstance*>{me, other}));
    DsList_DeleteTemporary(list);
    // The ellipse spans x 12 to 14, past the caller's right edge at 10 but inside the other box.
    EXPECT_EQ(Command_CollisionEllipse(me, 12, 0, 14, 4, -3, false, false, nullptr), other);
    EXPECT_FALSE(Command_PositionEmpty(2, 2, 0, -3));
    EXPECT_TRUE(Command_PositionEmpty(200, 2, 0, -3));
}

TEST_F(InstanceQueriesTest, RectangleAndLineThroughTheTreeMatchAWalk) {
    BoxObject(0, "obj_a");
    BoxObject(1, "obj_b");
    // The caller stands far outside the 0 to 400 area the queries cover. It is not in the
    // reference list, so a hit on it would make the results differ.
    CInstance* me = Place(0, -500, -500);
    // The fixed seed repeats the same sequence on each run, so the query number in a failure
    // message can be reproduced.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> pos(0, 400);
    std::vector<CInstance*> all;
    for (int k = 0; k < 150; ++k) all.push_back(Place(k % 2, pos(rng), pos(rng)));
    CDS_List* list = DsList_NewTemporary();
    size_t total = 0;
    for (int q = 0; q < 60; ++q) {
        const float x1 = pos(rng), y1 = pos(rng), x2 = pos(rng), y2 = pos(rng);
        // Targets cycle through three kinds: q 0 gives -3 for everything, q 1 gives object 0, q 2
        // gives object 1, and q 3 starts again.
        const int32_t target = q % 3 == 0 ? -3 : q % 3 - 1;
        for (int shape = 0; shape < 2; ++shape) {
            std::vector<CInstance*> expected;
            for (CInstance* i : all) {
                const bool ofTarget = target == -3 || i->objectIndex == target;
                const bool hit = shape == 0 ? i->Collision_Rectangle(x1, y1, x2, y2, false)
                                            : i->Collision_Line(x1, y1, x2, y2, false);
                if (ofTarget && hit) expected.push_back(i);
            }
            if (shape == 0) {
                Command_CollisionRectangle(me, x1, y1, x2, y2, 0, target, false, false, list);
            } else {
                Command_CollisionLine(me, x1, y1, x2, y2, 0, target, false, false, list);
            }
            std::vector<CInstance*> found = Hits(list);
            // The two sides may collect hits in different orders, so both are sorted by address
            // and compared as sets. A duplicate hit still fails, because sorting keeps it.
            std::sort(found.begin(), found.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(found, expected) << "query " << q << " shape " << shape;
            total += expected.size();
            // The list form appends, so each query needs an empty list or it would also hold the
            // hits of the one before.
            DsList_DeleteTemporary(list);
            list = DsList_NewTemporary();
        }
    }
    DsList_DeleteTemporary(list);
    // Guards against a pass in which both sides were nearly always empty.
    EXPECT_GT(total, 200u) << "the queries hit something";
    // An id target walks that one instance.
    EXPECT_EQ(Command_CollisionRectangle(me, 0, 0, 400, 400, 0, all[3]->id, false, false, nullptr), all[3]);
}

TEST_F(InstanceQueriesTest, NearestAndFurthest) {
    BoxObject(0, "obj_a");
    BoxObject(1, "obj_b");
    CInstance* left = Place(0, -10, 0);
    CInstance* right = Place(0, 10, 0);
    CInstance* far = Place(1, 0, 100);
    // Left and right both stand 10 away from the origin, so list order decides.
    EXPECT_EQ(Command_InstanceNearest(0, 0, 0), left) << "a tie goes to the first in list order";
    EXPECT_EQ(Command_InstanceNearest(0, 0, -3), left);
    EXPECT_EQ(Command_InstanceFurthest(0, 0, -3), far);
    // The same tie rule holds for the furthest: both instances of object 0 are 10 away and the
    // first one wins.
    EXPECT_EQ(Command_InstanceFurthest(0, 0, 0), left);
    EXPECT_EQ(Command_InstanceNearest(0, 0, right->id), nullptr) << "an id finds nothing";
    EXPECT_EQ(Command_InstanceNearest(0, 0, 9), nullptr);
    // The flag alone hides the instance, without any list having been updated.
    left->instanceFlags |= kInstanceDeactivated;
    EXPECT_EQ(Command_InstanceNearest(0, 0, 0), right);
}

TEST_F(InstanceQueriesTest, CountsFollowObjectChangesAtOnce) {
    BoxObject(0, "obj_a");
    BoxObject(1, "obj_b");
    CInstance* p = Place(0, 0, 0);
    Place(0, 50, 0);
    Place(1, 90, 0);
    EXPECT_EQ(Command_InstanceNumber(0), 2);
    EXPECT_EQ(Command_InstanceNumber(-3), 3);
    EXPECT_EQ(Command_InstanceNumber(p->id), 1);
    // The counts must follow the new object before the lists are moved. Run_ApplyObjectChanges
    // then moves them, and the repeated checks show that the instance is not counted twice or
    // lost.
    p->ChangeObject(1);
    EXPECT_EQ(Command_InstanceNumber(0), 1);
    EXPECT_EQ(Command_InstanceNumber(1), 2);
    Run_ApplyObjectChanges();
    EXPECT_EQ(Command_InstanceNumber(0), 1);
    EXPECT_EQ(Command_InstanceNumber(1), 2);
    // The destroyed bit is enough to drop the instance from its object's count, 2 to 1, and from a
    // count by its id, 1 to 0.
    p->instanceFlags |= kInstanceDestroyed;
    EXPECT_EQ(Command_InstanceNumber(1), 1);
    EXPECT_EQ(Command_InstanceNumber(p->id), 0);
    EXPECT_EQ(Command_InstanceNumber(42), 0);
}

TEST_F(InstanceQueriesTest, NoRoomOrNoInstanceSelf) {
    BoxObject(0, "obj_a");
    CInstance* me = Place(0, 0, 0);
    Place(0, 5, 0);
    auto raised = Raised([&] {
        EXPECT_TRUE(Command_PlaceFree(nullptr, 0, 0));
        EXPECT_TRUE(Command_PlaceEmpty(nullptr, 0, 0, -3));
        EXPECT_EQ(Command_InstancePlace(nullptr, 0, 0, -3, nullptr), nullptr);
        EXPECT_EQ(Command_CollisionLine(nullptr, 0, 0, 9, 9, 0, -3, false, false, nullptr), nullptr);
    });
    // One report for each of the four calls. Each call still returns the answer it would give if
    // nothing were hit.
    EXPECT_EQ(raised.first, 4);
    EXPECT_EQ(raised.second, "current self is not an instance");
    // With no room the queries give their nothing-found answers. Place empty at x 5 is true here
    // although another instance stands there.
    g_RunRoom = nullptr;
    EXPECT_EQ(Command_InstanceNumber(-3), 0);
    EXPECT_EQ(Command_CollisionPoint(me, 1, 1, -3, false, false, nullptr), nullptr);
    EXPECT_TRUE(Command_PlaceEmpty(me, 5, 0, -3));
    // g_RunRoom is global, so the test puts the fixture's room back itself.
    g_RunRoom = &room;
}

}  // namespace
