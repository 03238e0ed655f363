// The R-tree against a brute-force search, its segment walk, and the
// collision phase.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "CollisionWorld.h"
#include "runner/Object/InstanceQueries.h"
#include "runner/Run/Events.h"

namespace {

CInstance* Token(int32_t k) { return reinterpret_cast<CInstance*>(uintptr_t(k + 1) * 16); }

// Walks the tree: every node within its fill bounds (the root may hold
// fewer), leaves all at level 0, every branch covering its child. Answers
// the entries found.
int32_t CheckNode(const RTreeNode* node, bool isRoot, const RTreeRect* parentRect) {
    EXPECT_LE(node->count, RTreeNode::kMaxEntries);
    if (!isRoot) {
        EXPECT_GE(node->count, RTreeNode::kMinEntries);
    }
    EXPECT_GE(node->level, 0);
    int32_t n = 0;
    for (int32_t i = 0; i < node->count; ++i) {
        const RTreeRect& r = node->branch[i].rect;
        if (parentRect != nullptr) {
            EXPECT_LE(parentRect->min[0], r.min[0]);
            EXPECT_LE(parentRect->min[1], r.min[1]);
            EXPECT_GE(parentRect->max[0], r.max[0]);
            EXPECT_GE(parentRect->max[1], r.max[1]);
        }
        if (node->level == 0) {
            ++n;
        } else {
            EXPECT_EQ(node->branch[i].child->level, node->level - 1);
            n += CheckNode(node->branch[i].child, false, &r);
        }
    }
    return n;
}

bool CollectInto(CInstance* data, void* context) {
    static_cast<std::multiset<CInstance*>*>(context)->insert(data);
    return true;
}

RTreeRect RandomRect(std::mt19937& rng) {
    std::uniform_real_distribution<float> pos(0, 1000), size(0, 40);
    const float x = pos(rng), y = pos(rng);
    return RTreeRect{{x, y}, {x + size(rng), y + size(rng)}};
}

bool Overlaps(const RTreeRect& a, const RTreeRect& b) {
    return !(a.min[0] > b.max[0] || b.min[0] > a.max[0] || a.min[1] > b.max[1] || b.min[1] > a.max[1]);
}

TEST(RTreeTest, RandomInsertRemoveMoveMatchesBruteForce) {
    std::mt19937 rng(1234);
    RTree tree(1024);
    std::vector<RTreeRect> rects(600);
    std::vector<bool> present(rects.size(), false);
    for (int step = 0; step < 6000; ++step) {
        const int32_t k = int32_t(rng() % rects.size());
        const int op = int(rng() % 3);
        if (!present[k]) {
            rects[k] = RandomRect(rng);
            tree.Insert(rects[k].min, rects[k].max, Token(k));
            present[k] = true;
        } else if (op == 0) {
            EXPECT_FALSE(tree.RemoveRect(rects[k], Token(k), &tree.root));
            present[k] = false;
        } else if (op == 1) {
            // A move: out under the old box, in with the new one.
            EXPECT_FALSE(tree.RemoveRect(rects[k], Token(k), &tree.root));
            rects[k] = RandomRect(rng);
            tree.Insert(rects[k].min, rects[k].max, Token(k));
        }
        if (step % 500 != 0) continue;
        const int32_t expectedCount = int32_t(std::count(present.begin(), present.end(), true));
        EXPECT_EQ(CheckNode(tree.root, true, nullptr), expectedCount);
        for (int q = 0; q < 40; ++q) {
            const RTreeRect query = RandomRect(rng);
            std::multiset<CInstance*> found, expected;
            const int32_t hits = tree.Search(query.min, query.max, CollectInto, &found);
            for (size_t i = 0; i < rects.size(); ++i)
                if (present[i] && Overlaps(query, rects[i])) expected.insert(Token(int32_t(i)));
            EXPECT_EQ(found, expected);
            EXPECT_EQ(hits, int32_t(expected.size()));
        }
    }
    // Emptying the tree returns every node but the root to the pool.
    for (size_t i = 0; i < rects.size(); ++i)
        if (present[i]) {
            EXPECT_FALSE(tree.RemoveRect(rects[i], Token(int32_t(i)), &tree.root));
        }
    EXPECT_EQ(tree.root->count, 0);
    EXPECT_EQ(tree.NodesInUse(), 1);
}

TEST(RTreeTest, SplitsAndRemovalKeepTheFill) {
    RTree tree(1024);
    for (int32_t k = 0; k < 7; ++k) {
        const float min[2] = {float(k * 20), 0}, max[2] = {float(k * 20 + 10), 10};
        tree.Insert(min, max, Token(k));
    }
    ASSERT_EQ(tree.root->level, 1) << "the root split once";
    ASSERT_EQ(tree.root->count, 2);
    for (int32_t i = 0; i < 2; ++i) EXPECT_GE(tree.root->branch[i].child->count, 2);
    EXPECT_EQ(CheckNode(tree.root, true, nullptr), 7);

    // A missing entry changes nothing.
    const RTreeRect nowhere{{0, 0}, {200, 10}};
    EXPECT_TRUE(tree.RemoveRect(nowhere, Token(99), &tree.root));
    EXPECT_EQ(tree.Count(), 7);
    // An entry whose rectangle moved without the tree knowing is not found
    // under its new rectangle, but is under the cover of the tree.
    const RTreeRect wrong{{500, 500}, {510, 510}};
    EXPECT_TRUE(tree.RemoveRect(wrong, Token(6), &tree.root));
    EXPECT_EQ(tree.Count(), 7);
    EXPECT_FALSE(tree.RemoveRect(tree.Cover(), Token(6), &tree.root));
    // Removing entries until a leaf underflows: its remaining entries are
    // inserted again and the root collapses once a single child remains.
    for (int32_t k = 0; k < 5; ++k) {
        const RTreeRect r{{float(k * 20), 0}, {float(k * 20 + 10), 10}};
        EXPECT_FALSE(tree.RemoveRect(r, Token(k), &tree.root));
        EXPECT_EQ(CheckNode(tree.root, true, nullptr), 5 - k);
    }
    EXPECT_EQ(tree.root->level, 0);
    EXPECT_EQ(tree.root->branch[0].data, Token(5));
}

TEST(RTreeTest, SegmentOverlapTable) {
    struct Case {
        float x1, y1, x2, y2;
        RTreeRect rect;
        bool overlaps;
    } cases[] = {
        {0, 0, 10, 0, {{10, -5}, {20, 5}}, true},    // touches the left edge
        {0, 0, 10, 0, {{-20, -5}, {-1, 5}}, false},  // starts at max x + 1
        {0, 10, 10, 0, {{0, 0}, {2, 2}}, false},     // clipped y runs 10..8
        {0, 10, 10, 0, {{8, 0}, {12, 2}}, true},
        {5, -10, 5, 20, {{0, 0}, {10, 5}}, true},    // vertical through
        {5, 8, 5, 20, {{0, 0}, {10, 5}}, false},     // vertical below
        {12, -10, 12, 20, {{0, 0}, {10, 5}}, false}, // vertical to the right
        // Vertical within the rectangle's one-pixel right margin: no division
        // by the zero width, the segment crosses the rectangle's rows.
        {10.5f, -10, 10.5f, 20, {{0, 0}, {10, 5}}, true},
        {10.5f, 3, 10.5f, -10, {{0, 0}, {10, 5}}, true},
        {10.5f, 7, 10.5f, 20, {{0, 0}, {10, 5}}, false},
        {10.5f, 2, 10.5f, 2, {{0, 0}, {10, 5}}, true},  // a point in the margin
        {-5, 3, 30, 3, {{5, 0}, {10, 5}}, true},        // horizontal through
        {-5, 8, 30, 8, {{5, 0}, {10, 5}}, false},       // horizontal below
    };
    for (const Case& c : cases) {
        const RTreeSegment s = c.x2 > c.x1 ? RTreeSegment{c.x1, c.y1, c.x2 - c.x1, c.y2 - c.y1}
                                           : RTreeSegment{c.x2, c.y2, c.x1 - c.x2, c.y1 - c.y2};
        EXPECT_EQ(RTree::SegmentOverlaps(s, c.rect), c.overlaps)
            << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")";
    }
}

bool StopAtFirst(CInstance* data, void* context) {
    static_cast<std::vector<CInstance*>*>(context)->push_back(data);
    return false;
}

bool StopAtSecond(CInstance* data, void* context) {
    auto* seen = static_cast<std::vector<CInstance*>*>(context);
    seen->push_back(data);
    return seen->size() < 2;
}

bool SeesBusyTree(CInstance*, void* context) {
    auto* tree = static_cast<RTree*>(context);
    EXPECT_TRUE(tree->busy) << "the searching flag is set while the callback runs";
    return true;
}

TEST(RTreeTest, RectangleSearchTouchesInclusivelyAndStopsWithTheCountSoFar) {
    RTree tree(1024);
    // Enough entries for inner levels.
    for (int32_t k = 0; k < 20; ++k) {
        const float min[2] = {float(k * 10), 0}, max[2] = {float(k * 10 + 10), 10};
        tree.Insert(min, max, Token(k));
    }
    ASSERT_GT(tree.root->level, 0);
    // Touching on one edge or one corner only is an overlap.
    const float edgeMin[2] = {200, 0}, edgeMax[2] = {250, 5};
    EXPECT_EQ(tree.Search(edgeMin, edgeMax, nullptr, nullptr), 1) << "x = 200 is entry 19's right edge";
    const float cornerMin[2] = {-5, -5}, cornerMax[2] = {0, 0};
    EXPECT_EQ(tree.Search(cornerMin, cornerMax, nullptr, nullptr), 1);
    const float gapMin[2] = {-5, 10.5f}, gapMax[2] = {300, 20};
    EXPECT_EQ(tree.Search(gapMin, gapMax, nullptr, nullptr), 0);
    // A callback that stops at the second hit: the count so far.
    std::vector<CInstance*> seen;
    const float allMin[2] = {0, 0}, allMax[2] = {200, 10};
    EXPECT_EQ(tree.Search(allMin, allMax, StopAtSecond, &seen), 2);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(tree.Search(allMin, allMax, SeesBusyTree, &tree), 20);
    EXPECT_FALSE(tree.busy) << "cleared afterwards";
}

TEST(RTreeTest, SegmentSearchCountsAndStops) {
    RTree tree(1024);
    for (int32_t k = 0; k < 40; ++k) {
        const float min[2] = {float(k * 10), 0}, max[2] = {float(k * 10 + 5), 5};
        tree.Insert(min, max, Token(k));
    }
    const RTreeSegment s{0, 2, 400, 0};
    int32_t hits = 0;
    EXPECT_TRUE(tree.SearchSegment(tree.root, s, &hits, nullptr, nullptr));
    EXPECT_EQ(hits, 40);
    std::vector<CInstance*> seen;
    hits = 0;
    EXPECT_FALSE(tree.SearchSegment(tree.root, s, &hits, StopAtFirst, &seen));
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(hits, 1);
    // A segment above every entry reaches none.
    hits = 0;
    const RTreeSegment above{0, -20, 400, 5};
    EXPECT_TRUE(tree.SearchSegment(tree.root, above, &hits, nullptr, nullptr));
    EXPECT_EQ(hits, 0);
}

// --- the collision phase -------------------------------------------------------------------

struct CollisionCall {
    int32_t self, other;
    float selfX, otherX;
};
std::vector<CollisionCall> g_collisionCalls;
void RecordCollision(CInstance* self, CInstance* other) {
    g_collisionCalls.push_back(CollisionCall{self->id, other->id, self->x, other->x});
}

class CollisionPassTest : public CollisionWorld {
protected:
    void SetUp() override {
        CollisionWorld::SetUp();
        g_collisionCalls.clear();
        a = BoxObject(0, "obj_a", kObjectFlagCollisionEvents);
        b = BoxObject(1, "obj_b", kObjectFlagCollisionEvents);
        AddEvent(a, kEventCollision, 1, RecordCollision);
        AddEvent(b, kEventCollision, 0, RecordCollision);
    }
    void TearDown() override {
        g_collisionCalls.clear();
        CollisionWorld::TearDown();
    }
    CObject* a = nullptr;
    CObject* b = nullptr;
};

TEST_F(CollisionPassTest, OverlappingPairGetsBothEventsEveryPassOnce) {
    CInstance* p = Place(0, 0, 0);
    CInstance* q = Place(1, 5, 5);
    Place(1, 300, 300);  // far away: never paired
    int32_t lastFinder = 0;
    for (int pass = 0; pass < 3; ++pass) {
        g_collisionCalls.clear();
        HandleCollision();
        ASSERT_EQ(g_collisionCalls.size(), 2u) << "pass " << pass;
        // One pair per pass, both events, the finder's first.
        EXPECT_EQ(g_collisionCalls[0].other, g_collisionCalls[1].self);
        EXPECT_EQ(g_collisionCalls[1].other, g_collisionCalls[0].self);
        std::set<int32_t> ids{g_collisionCalls[0].self, g_collisionCalls[1].self};
        EXPECT_EQ(ids, (std::set<int32_t>{p->id, q->id}));
        // A pair that keeps touching is found from the other side next time.
        EXPECT_NE(g_collisionCalls[0].self, lastFinder);
        lastFinder = g_collisionCalls[0].self;
    }
    // Apart, nothing more.
    q->SetPosition(100, 100);
    g_collisionCalls.clear();
    HandleCollision();
    HandleCollision();
    EXPECT_TRUE(g_collisionCalls.empty());
}

TEST_F(CollisionPassTest, SolidInstancesMoveBackBeforeTheEvents) {
    b->flags |= kObjectFlagSolid;
    CInstance* p = Place(0, 0, 0);
    CInstance* wall = Place(1, 8, 0);
    p->xprevious = -30;
    wall->xprevious = 40;
    HandleCollision();
    ASSERT_EQ(g_collisionCalls.size(), 2u);
    for (const CollisionCall& c : g_collisionCalls) {
        const float selfX = c.self == p->id ? -30.0f : 40.0f;
        EXPECT_EQ(c.selfX, selfX);
    }
    EXPECT_EQ(p->x, -30.0f);
    EXPECT_EQ(wall->x, 40.0f);
}

TEST_F(CollisionPassTest, DestroyedAndDeactivatedInstancesAreSkipped) {
    const uint32_t flags[] = {kInstanceDestroyed, kInstanceDeactivated, kInstanceDestroyDeferred};
    for (uint32_t flag : flags) {
        CInstance* p = Place(0, 0, 0);
        CInstance* q = Place(1, 5, 5);
        q->instanceFlags |= flag;
        g_collisionCalls.clear();
        HandleCollision();
        EXPECT_TRUE(g_collisionCalls.empty()) << "flag " << flag;
        Forget(p);
        Forget(q);
    }
}

TEST_F(CollisionPassTest, TreeMembershipFollowsTheInstances) {
    CObject* plain = BoxObject(2, "obj_plain");
    CInstance* p = Place(0, 0, 0);
    CInstance* n = Place(2, 0, 0);  // no collision event, not solid, not queried
    CollisionTree_RefreshBoxes();
    EXPECT_NE(p->instanceFlags & kInstanceInCollisionTree, 0u);
    EXPECT_EQ(n->instanceFlags & kInstanceInCollisionTree, 0u);
    EXPECT_EQ(CollisionTree_Get(0)->Count(), 1);
    // A query against the plain type enters its instances once.
    CObject* out = nullptr;
    EXPECT_EQ(CollisionTree_PrepareQuery(2, &out), 1);
    EXPECT_EQ(out, plain);
    EXPECT_NE(plain->flags & kObjectFlagCollisionQueried, 0u);
    EXPECT_EQ(CollisionTree_Get(0)->Count(), 2);
    EXPECT_EQ(CollisionTree_PrepareQuery(p->id, &out), 2);
    EXPECT_EQ(CollisionTree_PrepareQuery(77, &out), -1);
    // The rebuild with the query marks cleared leaves the plain instance out.
    CollisionTree_Rebuild(g_RunRoom, true);
    EXPECT_EQ(CollisionTree_Get(0)->Count(), 1);
    EXPECT_EQ(plain->flags & kObjectFlagCollisionQueried, 0u);
    // Freeing takes an instance out even when its box moved behind the
    // tree's back.
    p->bboxLeft += 500;
    p->bboxRight += 500;
    Forget(p);
    EXPECT_EQ(CollisionTree_Get(0)->Count(), 0);
    EXPECT_FALSE(CollisionTree_OnDirtyList(n));
}

TEST_F(CollisionPassTest, AnInstanceThatChangedSpaceLeavesItsOldTree) {
    CInstance* p = Place(0, 0, 0);
    CollisionTree_RefreshBoxes();
    ASSERT_EQ(CollisionTree_Get(0)->Count(), 1);
    p->instanceFlags |= kInstanceCollisionSpace1;
    p->SetPosition(40, 0);
    CollisionTree_RefreshBoxes();
    EXPECT_EQ(CollisionTree_Get(0)->Count(), 0);
    EXPECT_EQ(CollisionTree_Get(1)->Count(), 1);
    p->instanceFlags &= ~kInstanceCollisionSpace1;
    Forget(p);
    EXPECT_EQ(CollisionTree_Get(1)->Count(), 0) << "no tree keeps a freed instance";
}

TEST(CollisionLayerKindTest, SpacesFromTheFlags) {
    EXPECT_EQ(Instance_GetLayerKind(nullptr), 0);
    EXPECT_TRUE(Instance_IsOnLayerKind(nullptr, 3));
    EXPECT_FALSE(Instance_IsOnLayerKind(nullptr, 1));
}

// --- managed instances under rollback multiplayer ---------------------------------------

// obj_a and obj_b managed, obj_c plain; each pair of them has a collision
// event, so pair mode registers (a, b) and (a, c).
class ManagedCollisionTest : public CollisionPassTest {
protected:
    void SetUp() override {
        CollisionPassTest::SetUp();
        a->flags |= kObjectFlagManaged;
        b->flags |= kObjectFlagManaged;
        c = BoxObject(2, "obj_c", kObjectFlagCollisionEvents);
        AddEvent(a, kEventCollision, 2, RecordCollision);
        AddEvent(c, kEventCollision, 0, RecordCollision);
        g_AnyObjectManaged = true;
        CreateColPairs();
    }
    void TearDown() override {
        if (CollisionTree_ManagedExcluded()) CollisionTree_IncludeManaged();
        CollisionPassTest::TearDown();
    }
    // The (self, other) id pairs of the recorded events, in order.
    static std::multiset<std::pair<int32_t, int32_t>> Calls() {
        std::multiset<std::pair<int32_t, int32_t>> out;
        for (const CollisionCall& k : g_collisionCalls) out.insert({k.self, k.other});
        return out;
    }
    CObject* c = nullptr;
};

TEST_F(ManagedCollisionTest, ManagedInstancesLeaveTheTreesAndTheirPairsAreWalked) {
    CInstance* p = Place(0, 0, 0);  // managed
    CInstance* q = Place(1, 5, 5);  // managed
    CInstance* r = Place(2, 3, 0);  // plain
    ASSERT_NE(p->instanceFlags & kInstanceManaged, 0u);
    ASSERT_EQ(r->instanceFlags & kInstanceManaged, 0u);
    const std::multiset<std::pair<int32_t, int32_t>> expected{
        {p->id, q->id}, {q->id, p->id}, {p->id, r->id}, {r->id, p->id}};

    CollisionTree_ExcludeManaged();
    CollisionTree_RefreshBoxes();
    EXPECT_EQ(CollisionTree_Get(0)->Count(), 1) << "only the plain instance stays in the tree";
    EXPECT_EQ(p->instanceFlags & kInstanceInCollisionTree, 0u);
    // A moved managed instance stays out.
    p->SetPosition(1, 0);
    CollisionTree_RefreshBoxes();
    EXPECT_EQ(CollisionTree_Get(0)->Count(), 1);
    // Queries naming a managed type walk its instances; a plain type still
    // uses the tree.
    CObject* out = nullptr;
    EXPECT_EQ(CollisionTree_PrepareQuery(0, &out), 2);
    EXPECT_EQ(CollisionTree_PrepareQuery(2, &out), 1);
    // Every colliding pair with a managed side runs its two events once per
    // pass, the managed-plain pair included (not found a second time from the
    // plain instance's side).
    for (int pass = 0; pass < 2; ++pass) {
        g_collisionCalls.clear();
        HandleCollision();
        EXPECT_EQ(Calls(), expected) << "pass " << pass;
    }

    CollisionTree_IncludeManaged();
    CollisionTree_RefreshBoxes();
    EXPECT_EQ(CollisionTree_Get(0)->Count(), 3) << "back in the tree";
    EXPECT_EQ(CollisionTree_PrepareQuery(0, &out), 1);
    g_collisionCalls.clear();
    HandleCollision();
    EXPECT_EQ(Calls(), expected);
}

TEST_F(ManagedCollisionTest, ATypePairedWithItselfMeetsEachPairOnceAndGoneOnesAreSkipped) {
    AddEvent(a, kEventCollision, 0, RecordCollision);
    ObjectLists_Free();
    CreateColPairs();
    CInstance* p = Place(0, 0, 0);
    CInstance* q = Place(0, 4, 0);
    CInstance* gone = Place(0, 2, 0);
    gone->instanceFlags |= kInstanceDestroyDeferred;
    CollisionTree_ExcludeManaged();
    HandleCollision();
    EXPECT_EQ(Calls(), (std::multiset<std::pair<int32_t, int32_t>>{{p->id, q->id}, {q->id, p->id}}));
}

TEST_F(ManagedCollisionTest, PlaceFreeSeesSolidManagedInstancesOutsideTheTree) {
    a->flags |= kObjectFlagSolid;
    Place(0, 20, 0);  // solid, managed
    CInstance* r = Place(2, 0, 0);
    CollisionTree_ExcludeManaged();
    EXPECT_FALSE(Command_PlaceFree(r, 15, 0));
    EXPECT_TRUE(Command_PlaceFree(r, 40, 0));
    EXPECT_EQ(r->x, 0.0f) << "the tested instance is put back";
}

}  // namespace
