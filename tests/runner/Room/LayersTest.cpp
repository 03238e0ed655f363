// Layers: the id maps against std::map, record pools and ids, layer order,
// instances placed by depth and moved when their depth changes, removal, and
// tilemap resizing.
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "runner/Sequence/Sequence.h"
#include "runner/Code/Error.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/Values.h"

namespace {

// Works on the fixture's room without loading a file: a test makes layers and instances, calls
// CLayerManager, and reads back the linked lists or looks things up by id. Depth changes take two
// routes, straight through ChangeInstanceDepth or queued until UpdateActiveLists runs, and there
// are tests for both. The layer id counters are globals, so SetUp saves them and TearDown puts
// them back, which lets a test set them freely. LayerMapTest stands apart and needs no room.
class LayersTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        Layers_InstallServices();
        m_savedNext = g_LayerNextId;
        m_savedMax = g_LayerMaxDataId;
    }
    // Points g_RunRoom at the room again, whatever a test left there, and frees the instances
    // while the layers that list them still exist.
    void TearDown() override {
        g_RunRoom = &room;
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        g_FrameStages.applyDepthChanges = nullptr;
        g_FrameStages.applyLayerElementRemovals = nullptr;
        g_LayerNextId = m_savedNext;
        g_LayerMaxDataId = m_savedMax;
        RoomWorld::TearDown();
    }
    std::vector<CLayer*> Layers() {
        std::vector<CLayer*> v;
        for (CLayer* l = room.layers.first; l != nullptr; l = l->next) v.push_back(l);
        return v;
    }
    // Returns the element pointers themselves, so a comparison covers identity as well as order.
    static std::vector<CLayerElementBase*> Elements(const CLayer* l) {
        std::vector<CLayerElementBase*> v;
        for (CLayerElementBase* e = l->elements.head; e != nullptr; e = e->next) v.push_back(e);
        return v;
    }
    // Looks the layer up by id on each call, so a destroyed layer gives null here and not a stale
    // pointer.
    CLayer* LayerOf(const CInstance* i) { return CLayerManager::GetLayerFromID(&room, i->layer); }
    CInstance* At(float depth) {
        AddObject(0, "obj_a");
        return room.CreateInstanceAtDepth(0, 0, depth, 0);
    }

private:
    int32_t m_savedNext = 0, m_savedMax = 0;
};

TEST(LayerMapTest, MatchesStdMapIncludingZeroHashAndSharedHomes) {
    // Guards the test's own data: if Hash_Integer changed, this key would no longer have a zero
    // hash and the case would go untried without notice.
    ASSERT_EQ(Hash_Integer(0x7174D0AF) & 0x7FFFFFFFu, 0u) << "the key whose masked hash is 0";
    IntHashMap map(8, Hash_Integer);
    std::map<int32_t, int64_t> model;
    std::mt19937 rng(33);
    std::vector<int32_t> keys = {0x7174D0AF, 0x7174D0AF ^ int32_t(0x80000000u), 0, 1, -1};
    // Keys sharing a home slot at capacity 8.
    for (int32_t k = 2; keys.size() < 12; ++k) {
        // At capacity 8 the low three bits of the stored hash pick the slot. The five keys above
        // and seven found here make 12, so together with key 1 at least eight keys want the same
        // slot, and removing one must not hide the others.
        if ((HashMap_StoredHash(Hash_Integer(k)) & 7u) == (HashMap_StoredHash(Hash_Integer(1)) & 7u)) keys.push_back(k);
    }
    // This makes 72 keys, far more than the starting capacity of 8, so the map also has to grow
    // while entries come and go.
    for (int k = 0; k < 60; ++k) keys.push_back(int32_t(rng()));
    for (int step = 0; step < 4000; ++step) {
        const int32_t key = keys[rng() % keys.size()];
        switch (rng() % 3) {
            case 0: map.Insert(key, step), model[key] = step; break;
            // Removing an absent key must return false, matching the 0 that erase gives.
            case 1: EXPECT_EQ(map.Remove(key), model.erase(key) == 1) << key; break;
            default: break;
        }
        // Looks up all keys after each step, not just the one touched, to catch an insert or
        // removal that loses or revives another entry.
        for (int32_t k : keys) {
            const int64_t* v = map.Find(k);
            auto it = model.find(k);
            ASSERT_EQ(v != nullptr, it != model.end()) << "key " << k << " step " << step;
            if (v != nullptr) {
                ASSERT_EQ(*v, it->second);
            }
        }
    }
    EXPECT_EQ(map.Count(), int32_t(model.size()));
}

TEST_F(LayersTest, PoolsRefillByDoublingAndGiveBackDefaults) {
    LayerPools_Init();
    // Drain the instance-element pool, then one more: a refill of its count.
    std::vector<CLayerElementBase*> taken;
    while (LayerPool_Stats(eLayerElement_Instance).freeCount > 0) taken.push_back(LayerPool_TakeElement(2));
    const int32_t refill = LayerPool_Stats(eLayerElement_Instance).refill;
    EXPECT_GE(refill, 256);
    // With nothing free, this take first adds refill records and then hands one out. A refill of
    // 256 leaves 255 free, and the next refill is doubled to 512.
    taken.push_back(LayerPool_TakeElement(2));
    EXPECT_EQ(LayerPool_Stats(eLayerElement_Instance).freeCount, refill - 1);
    EXPECT_EQ(LayerPool_Stats(eLayerElement_Instance).refill, refill * 2);
    for (CLayerElementBase* e : taken) LayerPool_GiveElement(e);

    auto* tile = static_cast<CLayerTileElement*>(LayerPool_TakeElement(eLayerElement_Tile));
    auto* sprite = static_cast<CLayerSpriteElement*>(LayerPool_TakeElement(eLayerElement_Sprite));
    // Every value written here differs from its default, so a record handed out again without
    // being reset would fail the checks below.
    tile->visible = 1, tile->spriteIndex = 4, sprite->blend = 7, sprite->id = 9;
    sprite->drawData = static_cast<float*>(std::calloc(4, sizeof(float)));
    LayerPool_GiveElement(tile);
    LayerPool_GiveElement(sprite);
    tile = static_cast<CLayerTileElement*>(LayerPool_TakeElement(eLayerElement_Tile));
    sprite = static_cast<CLayerSpriteElement*>(LayerPool_TakeElement(eLayerElement_Sprite));
    EXPECT_EQ(tile->visible, 0);
    EXPECT_EQ(tile->spriteIndex, -1);
    EXPECT_EQ(sprite->blend, 0xFFFFFFFFu);
    EXPECT_EQ(sprite->id, -1);
    EXPECT_EQ(sprite->drawData, nullptr);
    LayerPool_GiveElement(tile);
    LayerPool_GiveElement(sprite);
    // A type number that has no pool gives null, not a record.
    EXPECT_EQ(LayerPool_TakeElement(10), nullptr);
}

TEST_F(LayersTest, NewLayerIdsFollowTheHighestDataId) {
    // The next id lies behind the data's highest id of 250, so the first new layer jumps to 251
    // and the second follows with 252. Without the jump, new layers could take ids that belong to
    // the room data.
    g_LayerNextId = 0;
    g_LayerMaxDataId = 250;
    EXPECT_EQ(CLayerManager::AddLayer(&room, 0, "a", kLayerKindRoom)->id, 251);
    EXPECT_EQ(CLayerManager::AddLayer(&room, 0, "b", kLayerKindRoom)->id, 252);
}

TEST_F(LayersTest, LayersListInGroupsByDepthAndAreFoundByNameIgnoringCase) {
    CLayer* r100 = CLayerManager::AddLayer(&room, 100, "Background", kLayerKindRoom);
    CLayer* r0 = CLayerManager::AddLayer(&room, 0, "Instances", kLayerKindRoom);
    CLayer* ui = CLayerManager::AddLayer(&room, 500, "ui", kLayerKindUiView);
    // The group comes before the depth: the UI layer leads although its depth of 500 is the
    // largest. Within the room group the smaller depth comes first.
    EXPECT_EQ(Layers(), (std::vector<CLayer*>{ui, r0, r100}));
    // This layer has no name, so the name lookups below also have to get past a null name.
    CLayer* second0 = CLayerManager::AddLayer(&room, 0, nullptr, kLayerKindRoom);
    EXPECT_EQ(Layers(), (std::vector<CLayer*>{ui, r0, second0, r100})) << "after the equal depth";
    EXPECT_EQ(CLayerManager::GetLayerFromName(&room, "background"), r100);
    EXPECT_EQ(CLayerManager::GetLayerFromName(&room, "nothing"), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, r0->id), r0);
    EXPECT_EQ(CLayerManager::GetLayerFromID(nullptr, r0->id), nullptr);
}

TEST_F(LayersTest, InstancesGoToDynamicLayersByTruncatedDepth) {
    // Truncation goes towards zero: -10.7 becomes -10, where rounding down would give -11.
    for (auto [depth, layerDepth] : {std::pair{10.7f, 10}, {-10.7f, -10}}) {
        CInstance* i = At(depth);
        CLayer* l = LayerOf(i);
        ASSERT_NE(l, nullptr) << depth;
        EXPECT_EQ(l->depth, layerDepth);
        EXPECT_EQ(l->dynamic, 1);
        EXPECT_NE(i->instanceFlags & kInstanceOnLayer, 0u);
        EXPECT_EQ(CLayerManager::GetLayerIDOfInstance(&room, i->id), l->id);
        // 10.8 and -10.6 still truncate to 10 and -10, so no second layer is made.
        EXPECT_EQ(At(depth + 0.1f)->layer, l->id) << "shares the dynamic layer";
    }
    // Depths no int32 holds (a script or a hostile save can set any float)
    // saturate, NaN goes to depth 0; both when placed and when changed.
    struct Case { float depth; int32_t placed, negated; };
    for (const Case& c : {Case{1e20f, INT32_MAX, INT32_MIN}, Case{-2.9e13f, INT32_MIN, INT32_MAX}, Case{std::nanf(""), 0, 0}}) {
        CInstance* i = At(c.depth);
        ASSERT_NE(LayerOf(i), nullptr) << c.depth;
        EXPECT_EQ(LayerOf(i)->depth, c.placed) << c.depth;
        i->depth = -c.depth;
        CLayerManager::ChangeInstanceDepth(&room, i);
        EXPECT_EQ(LayerOf(i)->depth, c.negated) << c.depth;
    }
}

TEST_F(LayersTest, AddingAnInstanceTwiceWarnsAndChangesNothing) {
    CInstance* i = At(0);
    CLayer* other = CLayerManager::AddLayer(&room, 5, "other", kLayerKindRoom);
    // Only the flag goes; the instance's element stays listed. The refusal below therefore cannot
    // rest on the flag alone.
    i->instanceFlags &= ~kInstanceOnLayer;  // as if it had lost track of its layer
    CLayerManager::AddInstanceToLayer(&room, other, i, 0);
    EXPECT_EQ(other->elements.count, 0);
    EXPECT_NE(std::string(released.Text()).find("Attempting to add instance"), std::string::npos);
    // Put back so that the flag agrees with the element again when TearDown frees the instance.
    i->instanceFlags |= kInstanceOnLayer;
}

TEST_F(LayersTest, DepthChangesMoveMergeOrLeaveTheLayer) {
    // Alone on dynamic 100 going to 110: the layer moves.
    CInstance* a = At(100);
    CLayer* l100 = LayerOf(a);
    a->depth = 110;
    CLayerManager::ChangeInstanceDepth(&room, a);
    EXPECT_EQ(LayerOf(a), l100);
    EXPECT_EQ(l100->depth, 110);

    // Going to 130 instead: it leaves, the emptied dynamic layer goes.
    const int32_t oldId = l100->id;
    a->depth = 130;
    CLayerManager::ChangeInstanceDepth(&room, a);
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, oldId), nullptr);
    EXPECT_EQ(LayerOf(a)->depth, 130);

    // A data layer is never destroyed when emptied.
    CLayer* data = CLayerManager::AddLayer(&room, 300, "data", kLayerKindRoom);
    CInstance* b = At(0);
    // At has already put the instance on a dynamic layer, and AddInstanceToLayer refuses one that
    // is still listed, so it has to come off first.
    CLayerManager::RemoveInstance(&room, b);
    CLayerManager::AddInstanceToLayer(&room, data, b, 0);
    b->depth = 400;
    CLayerManager::ChangeInstanceDepth(&room, b);
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, data->id), data);
    EXPECT_EQ(data->elements.count, 0);
}

TEST_F(LayersTest, MergingKeepsActiveMiddleAndInactiveRunsInOrder) {
    // Target T at 110 holds an active instance, a sprite and a listed-inactive
    // instance; the moving layer M at 100 the same three kinds.
    CInstance* tActive = At(110);
    CLayer* t = LayerOf(tActive);
    auto* tSprite = CLayerManager::NewSpriteElement();
    CLayerManager::AddElement(&room, t, tSprite, false);
    CInstance* tInactive = At(110);
    tInactive->instanceFlags |= kInstanceInInactiveList;
    CLayerManager::RepositionInstanceElement(&room, tInactive);
    CLayerElementBase* tInactiveE = RoomInstanceElementMap_Find(&room, tInactive->id);
    CLayerManager::RemoveElementPtr(&room, tInactiveE, false, false, false);
    // Cleared by hand so that the instance counts as off its layer before it is added again. For
    // the moving layer below, RemoveInstance is used and no such step is needed.
    tInactive->instanceFlags &= ~kInstanceOnLayer;
    CLayerManager::AddInstanceToLayer(&room, t, tInactive, 0);  // listed inactive: at the tail

    CInstance* mActive = At(100);
    CLayer* m = LayerOf(mActive);
    auto* mSprite = CLayerManager::NewSpriteElement();
    CLayerManager::AddElement(&room, m, mSprite, false);
    CInstance* mInactive = At(100);
    // The layer survives this removal because mActive and mSprite are still on it, so
    // LayerOf(mActive) is still M two lines further down.
    CLayerManager::RemoveInstance(&room, mInactive);
    mInactive->instanceFlags |= kInstanceInInactiveList;
    CLayerManager::AddInstanceToLayer(&room, LayerOf(mActive), mInactive, 0);
    ASSERT_EQ(m->elements.count, 3);

    // Saved now because the merge destroys M, after which m must not be followed.
    const int32_t mId = m->id;
    CLayerManager::ChangeLayerDepth(&room, m, 110, true);
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, mId), nullptr) << "the moving layer is gone";
    auto e = [&](CInstance* i) -> CLayerElementBase* { return RoomInstanceElementMap_Find(&room, i->id); };
    // Active instances, then sprites, then inactive instances. Within each run the element from
    // the moving layer comes before the one that was already in T.
    EXPECT_EQ(Elements(t), (std::vector<CLayerElementBase*>{e(mActive), e(tActive), mSprite, tSprite, e(mInactive),
                                                            e(tInactive)}));
    EXPECT_EQ(t->elements.count, 6);
    EXPECT_EQ(mActive->layer, t->id);
    // An element points to its layer while an instance holds the layer's id, so a merge has to
    // update both.
    EXPECT_EQ(mSprite->layer, t);
    // The flag was set by hand without deactivating anything, so it is cleared before TearDown
    // frees the instances.
    for (CInstance* i : {mInactive, tInactive}) i->instanceFlags &= ~kInstanceInInactiveList;
}

TEST_F(LayersTest, TheListUpdateReplacesQueuedDepthsAndEmptiesThePendingSet) {
    CInstance* a = At(0);
    a->depth = 50;
    Run_QueueDepthChange(a);
    CLayer* data = CLayerManager::AddLayer(&room, 7, "data", kLayerKindRoom);
    auto* s = CLayerManager::NewSpriteElement();
    // The list update removes this element, so the check afterwards goes by the id and leaves the
    // pointer alone.
    const int32_t id = CLayerManager::AddElement(&room, data, s, true);
    LayerPending_Add(s);
    UpdateActiveLists();
    EXPECT_EQ(LayerOf(a)->depth, 50);
    EXPECT_EQ(LayerPending_Count(), 0);
    EXPECT_EQ(CLayerManager::GetElementFromID(&room, id), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, data->id), data) << "a data layer stays";
}

// An instance freed while queued leaves an empty slot: the others keep their
// order and still move, the update skips the slot, and every instance can
// queue again once the queue is emptied.
TEST_F(LayersTest, AnInstanceFreedWhileItsDepthChangeIsQueuedLeavesTheOthersQueued) {
    CInstance* a = At(0);
    CInstance* b = At(0);
    CInstance* c = At(0);
    const int32_t bLayer = b->layer;
    a->depth = 10, b->depth = 20, c->depth = 30;
    // Instance a is passed twice, but its queued flag is already set the second time, so the count
    // stays at 3.
    for (CInstance* i : {a, b, c, a}) Run_QueueDepthChange(i);
    ASSERT_EQ(g_DepthChangeCount, 3) << "queued once each";
    Run_UnregisterInstance(b);  // what freeing it does
    EXPECT_EQ(g_DepthChangeCount, 3) << "its slot is emptied in place";
    EXPECT_EQ(g_DepthChangeQueue[0], a);
    EXPECT_EQ(g_DepthChangeQueue[1], nullptr);
    EXPECT_EQ(g_DepthChangeQueue[2], c);
    // The queue was a, empty, c. Emptying the last slot leaves two empty ones at the end, and both
    // are dropped, so the count falls from 3 to 1.
    Run_UnregisterInstance(c);
    EXPECT_EQ(g_DepthChangeCount, 1) << "empty slots at the end are dropped";
    // This also shows that unregistering cleared the queued flag of c; if it were still set, the
    // call would count as a repeat and c would not move to 30.
    Run_QueueDepthChange(c);
    UpdateActiveLists();
    EXPECT_EQ(LayerOf(a)->depth, 10);
    EXPECT_EQ(LayerOf(c)->depth, 30);
    // Its depth field already says 20, but with the request gone nothing moves it to another
    // layer.
    EXPECT_EQ(b->layer, bLayer) << "no longer queued";
    EXPECT_EQ(g_DepthChangeCount, 0);
    for (CInstance* i : {a, b, c}) EXPECT_EQ(i->instanceFlags & kInstanceDepthChangeQueued, 0u);
    b->depth = 40;
    Run_QueueDepthChange(b);
    EXPECT_EQ(g_DepthChangeCount, 1);
    UpdateActiveLists();
    EXPECT_EQ(LayerOf(b)->depth, 40);
}

TEST_F(LayersTest, DestroyingALayerDestroysItsInstancesAndAReactivatedOneGetsALayer) {
    TracedObject(0, "obj_a");
    CLayer* l = CLayerManager::AddLayer(&room, 0, "doomed", kLayerKindRoom);
    CInstance* live = room.CreateInstanceOnLayer(0, 0, l, 0);
    CInstance* sleeper = room.CreateInstanceOnLayer(0, 0, l, 0);
    live->instanceFlags |= kInstanceCreated;
    sleeper->Deactivate();
    // Activation changes are applied as a batch, so the sleeper has to be settled as inactive
    // before its layer is destroyed.
    room.ApplyActivation();
    CLayerManager::DestroyLayer(&room, l->id);
    EXPECT_NE(live->instanceFlags & kInstanceDestroyed, 0u);
    EXPECT_EQ(RoomTrace(), (std::vector<std::string>{"obj_a Destroy", "obj_a CleanUp"}));
    // One mask checks two things: the sleeping instance is not destroyed with its layer, and it no
    // longer counts as being on one, so activating it can place it afresh.
    EXPECT_EQ(sleeper->instanceFlags & (kInstanceDestroyed | kInstanceOnLayer), 0u);
    sleeper->Activate();
    room.ApplyActivation();
    ASSERT_NE(LayerOf(sleeper), nullptr) << "placed by depth again";
    EXPECT_EQ(LayerOf(sleeper)->dynamic, 1);
}

TEST_F(LayersTest, RemovalErrorsAndIntegrityWarnings) {
    CLayer* l = CLayerManager::AddLayer(&room, 0, "l", kLayerKindRoom);
    auto* s = CLayerManager::NewSpriteElement();
    CLayerManager::AddElement(&room, l, s, false);
    // Type 12 is one that removal does not handle, so it must report the type and leave the
    // element linked. The real type is put back afterwards so that TearDown can free the element.
    s->type = 12;
    CLayerManager::RemoveElementPtr(&room, s, false, false, false);
    EXPECT_STREQ(g_LastErrorMessage, "Trying to remove layer element of unknown type: 12\n");
    EXPECT_EQ(l->elements.count, 1) << "left as it was";
    s->type = eLayerElement_Sprite;

    CInstance* i = At(3);
    // The instance sits on the dynamic layer for depth 3, not on l, so the call must warn and
    // leave its flag alone.
    CLayerManager::RemoveInstanceFromLayer(&room, l, i);
    EXPECT_NE(std::string(released.Text()).find("Layer system integrity compromised"), std::string::npos);
    EXPECT_NE(i->instanceFlags & kInstanceOnLayer, 0u);

}

TEST_F(LayersTest, SequenceElementsOwnTheirInstance) {
    CLayer* l = CLayerManager::AddLayer(&room, 0, "l", kLayerKindRoom);
    auto* seq = CLayerManager::NewSequenceElement();
    // These fields are filled in before AddElement because that call creates the sequence instance
    // from them: head 12 and speed 2 turn up there as floats.
    seq->sequenceIndex = 4;
    seq->headPosition = 12;
    seq->playbackSpeed = 2;
    const int32_t id = CLayerManager::AddElement(&room, l, seq, true);
    EXPECT_EQ(seq->runtimeReady, 1);
    CSequenceInstance* instance = CSequenceManager::GetInstance(seq->instanceId);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->sequenceIndex, 4);
    EXPECT_EQ(instance->head, 12.0f);
    EXPECT_EQ(instance->speedScale, 2.0f);
    EXPECT_EQ(CSequenceManager::GetInstanceCount(), 1);
    CLayerManager::RemoveElement(&room, id, false, false, false);
    EXPECT_EQ(CSequenceManager::GetInstanceCount(), 0) << "removal destroys the instance";
    CSequenceManager::Clear();
}

TEST_F(LayersTest, LookUpsByDepthElementIdAndScriptValues) {
    CLayer* data = CLayerManager::AddLayer(&room, 20, "data", kLayerKindRoom);
    CLayer* dyn = CLayerManager::NewDynamicLayer(&room, 20);
    // Both layers are at depth 20. With true the dynamic one is found; with false it is the data
    // layer, which was also added first.
    EXPECT_EQ(CLayerManager::FindLayerAtDepth(&room, 20, false), data);
    EXPECT_EQ(CLayerManager::FindLayerAtDepth(&room, 20, true), dyn);
    EXPECT_EQ(CLayerManager::FindLayerAtDepth(&room, 19, false), nullptr);

    auto* s = CLayerManager::NewSpriteElement();
    const int32_t id = CLayerManager::AddElement(&room, data, s, false);
    CLayer* owner = nullptr;
    EXPECT_EQ(CLayerManager::GetElementFromID(&room, id, &owner), s);
    EXPECT_EQ(owner, data);
    EXPECT_EQ(room.lastElement, s);
    CLayerManager::RemoveElement(&room, id, true, false, false);
    // The room remembers an element in lastElement. Removal has to clear that, or the next lookup
    // could return a record that is already back in its pool.
    EXPECT_EQ(room.lastElement, nullptr);
    EXPECT_EQ(CLayerManager::GetElementFromID(&room, id), nullptr);
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, data->id), data) << "a data layer stays when emptied";

    QXObjectBase* plain = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    struct Case {
        RValue value;
        bool has;
    };
    // The number -1 stands for no script, while 0 is a valid one, so a plain test for non-zero
    // would be wrong. A bool counts like a number; undefined and a plain struct do not count as
    // scripts.
    for (const Case& c : {Case{Num(-1), false}, Case{Num(0), true}, Case{Num(7), true}, Case{Raw(VALUE_UNDEFINED), false}, Case{Bool(true), true},
                          Case{Raw(VALUE_OBJECT, reinterpret_cast<int64_t>(plain)), false}}) {
        RValue_Assign(&data->beginScript, &c.value);
        EXPECT_EQ(CLayerManager::HasBeginScript(data), c.has) << RValue_Kind(&c.value) << " " << c.value.val;
    }
    // The last case left the field referring to plain, so it is released and reset to -1 before
    // that object is deleted.
    RValue_Destroy(&data->beginScript);
    RValue_FromReal(&data->beginScript, -1.0);
    ObjectTable_Remove(plain);
    delete plain;
}

TEST_F(LayersTest, TilemapResizeKeepsTheOverlapAndRefusesOverflow) {
    CLayerTilemapElement t;
    ASSERT_TRUE(Tilemap_Resize(&t, 10, 10));
    // Each tile holds its own index, which at width 10 is y * 10 + x. Cut down to one column, the
    // map must keep 0, 10, 20, 30, 40; copying the first five cells in a row would give 0 to 4.
    for (uint32_t k = 0; k < 100; ++k) t.tiles[k] = k;
    uint32_t* before = t.tiles;
    ASSERT_TRUE(Tilemap_Resize(&t, 10, 10));
    EXPECT_EQ(t.tiles, before) << "same size: nothing happens";
    // 0x10000 * 0x10001 is 0x100010000, which wraps to 65536 in 32 bits. The resize has to refuse
    // it and leave the old size and tiles in place.
    EXPECT_FALSE(Tilemap_Resize(&t, 0x10000, 0x10001));
    EXPECT_EQ(t.width, 10);
    // A width of 0 is raised to 1, so the map keeps at least one column.
    ASSERT_TRUE(Tilemap_Resize(&t, 0, 5));
    EXPECT_EQ(t.width, 1);
    EXPECT_EQ(t.height, 5);
    EXPECT_EQ(std::vector<uint32_t>(t.tiles, t.tiles + 5), (std::vector<uint32_t>{0, 10, 20, 30, 40}));
    // The element is a local and not from a pool, so the test frees the tile array itself.
    std::free(t.tiles);
    t.tiles = nullptr;
}

}  // namespace
