// A sprite's nine-slice object under the collector: the sprite's proxy keeps
// the object it holds alive, the object it lets go of is collected, and with
// the collector off the sprite deletes what it lets go of.
#include <gtest/gtest.h>

#include "runner/GC/GCTestSupport.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

class SpriteNineSliceGC : public GCTest {
protected:
    void TearDown() override {
        Sprite_ResetTable();
        g_GCActive = true;
        GCTest::TearDown();
    }
    static CSprite* NewSprite(const char* name) { return Sprite_Data(Sprite_AddEmpty(name)); }
    // Switches the collector off once the class's shared prototype exists
    // (it is the collector's: made with the collector on, it goes with the
    // roots at the end of the test).
    static void CollectorOff() {
        (void)Slices(0);
        g_GCActive = false;
    }
    static CNineSliceData* Slices(int32_t left) {
        auto* n = new CNineSliceData();
        n->left = left;
        return n;
    }
};

TEST_F(SpriteNineSliceGC, HeldObjectSurvivesCollectionsAndReleasedOnesAreCollected) {
    CSprite* a = NewSprite("spr_a");
    CNineSliceData* first = Slices(1);
    a->SetNineSlice(first);
    ASSERT_NE(a->gcProxy, nullptr);
    EXPECT_EQ(a->gcProxy->kind, OBJECT_KIND_CONTAINER);
    EXPECT_EQ(first->kind, OBJECT_KIND_NINESLICE);
    CNineSliceData* loose = Slices(9);  // held by nothing

    GC_CollectAll();
    GC_CollectAll();
    EXPECT_TRUE(IsLive(first));
    EXPECT_EQ(a->nineSlice->left, 1);
    EXPECT_FALSE(IsLive(loose));

    // Replacing: the proxy now marks the new object; the old one goes.
    Sprite_GCProxy* proxy = a->gcProxy;
    CNineSliceData* second = Slices(2);
    a->SetNineSlice(second);
    EXPECT_EQ(a->gcProxy, proxy) << "one proxy per sprite";
    GC_CollectAll();
    EXPECT_FALSE(IsLive(first));
    EXPECT_TRUE(IsLive(second));

    // Detaching: proxy and object both become garbage.
    a->SetNineSlice(nullptr);
    EXPECT_EQ(a->gcProxy, nullptr);
    GC_CollectAll();
    EXPECT_FALSE(IsLive(second));
    EXPECT_FALSE(IsLive(proxy));
}

// On the main thread and with the collector thread freeing.
class SpriteNineSliceGCThread : public SpriteNineSliceGC, public testing::WithParamInterface<bool> {};

TEST_P(SpriteNineSliceGCThread, SharedObjectLivesWhileAnySpriteHoldsIt) {
    if (GetParam()) GC_StartThread();
    ASSERT_EQ(GC_ThreadRunning(), GetParam());
    CSprite* a = NewSprite("spr_a");
    const int32_t bIndex = Sprite_AddEmpty("spr_b");
    CNineSliceData* shared = Slices(3);
    a->SetNineSlice(shared);
    Sprite_Data(bIndex)->SetNineSlice(shared);
    EXPECT_NE(a->gcProxy, Sprite_Data(bIndex)->gcProxy) << "each sprite has its own proxy";

    a->SetNineSlice(nullptr);
    GC_CollectAll();
    EXPECT_TRUE(IsLive(shared)) << "spr_b still holds it";
    ASSERT_TRUE(Sprite_Delete(bIndex));
    GC_CollectAll();
    EXPECT_FALSE(IsLive(shared)) << "deleting the sprite lets go of its object";
}

INSTANTIATE_TEST_SUITE_P(Threads, SpriteNineSliceGCThread, testing::Bool());

// The proxy is old (made while the game file loaded) and a young object is
// attached afterwards: a young collection does not traverse the proxy, so the
// object must be reached through the barrier's remembered set.
TEST_F(SpriteNineSliceGC, YoungObjectOfAnOldProxySurvivesAYoungCollection) {
    CSprite* a = NewSprite("spr_old");
    g_GCCurrentGeneration = 4;
    a->SetNineSlice(Slices(1));
    g_GCCurrentGeneration = 0;
    ASSERT_EQ(a->gcProxy->generation, 4);

    CNineSliceData* young = Slices(5);
    ASSERT_EQ(young->generation, 0);
    a->SetNineSlice(young);
    GC_Collect(0);
    EXPECT_TRUE(IsLive(young));
    EXPECT_EQ(a->nineSlice, young);
    GC_Collect(4);
    EXPECT_TRUE(IsLive(young));
}

TEST_F(SpriteNineSliceGC, CollectorOffDeletesWhatTheSpriteLetsGo) {
    CollectorOff();
    CSprite* a = NewSprite("spr_a");
    const int32_t before = g_ObjectTable.count;
    CNineSliceData* first = Slices(1);
    a->SetNineSlice(first);
    EXPECT_EQ(a->gcProxy, nullptr) << "no proxy without the collector";
    a->SetNineSlice(first);  // the same object again: kept
    EXPECT_EQ(g_ObjectTable.count, before + 1);
    a->SetNineSlice(Slices(2));
    EXPECT_EQ(g_ObjectTable.count, before + 1) << "the replaced object was deleted";
    a->Clear();
    EXPECT_EQ(a->nineSlice, nullptr);
    EXPECT_EQ(g_ObjectTable.count, before);
}

// With the collector off a shared object is deleted by its last holder
// only: replacing, detaching and clearing on the other sprites leave it.
TEST_F(SpriteNineSliceGC, CollectorOffKeepsAnObjectAnotherSpriteHolds) {
    CollectorOff();
    CSprite* a = NewSprite("spr_a");
    CSprite* c = NewSprite("spr_c");
    CSprite* d = NewSprite("spr_d");
    const int32_t bIndex = Sprite_AddEmpty("spr_b");
    CNineSliceData* shared = Slices(3);
    const int32_t before = g_ObjectTable.count;
    for (CSprite* s : {a, c, d, Sprite_Data(bIndex)}) s->SetNineSlice(shared);
    Sprite_Data(bIndex)->SetNineSlice(shared);  // the same object again: no second hold

    a->SetNineSlice(Slices(4));  // replaced
    c->SetNineSlice(nullptr);    // detached
    d->Clear();                  // cleared
    EXPECT_EQ(g_ObjectTable.count, before + 1) << "spr_b still holds it; the new object came";
    EXPECT_EQ(Sprite_Data(bIndex)->nineSlice->left, 3);
    ASSERT_TRUE(Sprite_Delete(bIndex));
    EXPECT_EQ(g_ObjectTable.count, before) << "deleted with its last holder";
}

}  // namespace
