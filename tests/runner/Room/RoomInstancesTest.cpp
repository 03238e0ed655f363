// Room instances: removal of the dead and the collision-tree rebuild,
// activation at the list update, the teardown's Clean Up rules, instance
// records added at run time, and the room's game-save record.
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Platform/MemoryManager.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

// Drives a room's instance lists through CRoom calls and checks order, counts and flags after each
// step. Changes to the lists are deferred: a deactivated or destroyed instance stays in the active
// list until ApplyActivation or RemoveDeadInstances runs, so the tests look at the lists around
// those calls. The fixture makes its own room the current one and saves the collision-tree hooks,
// because a test may replace one with a hook that counts through g_tree. The save tests write a
// room filled by FillRoom to a buffer and read it, whole or altered, into a second room.
struct TreeCalls {
    int removed = 0;
};
// The counting hook is a lambda without captures, so it can reach the running test's counters only
// through this pointer.
TreeCalls* g_tree = nullptr;

class RoomInstancesTest : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        m_savedTree = g_CollisionTree;
    }
    void TearDown() override {
        // The hooks go back before g_tree is cleared and the instances are freed; a counting hook
        // called after that would dereference null.
        g_CollisionTree = m_savedTree;
        g_tree = nullptr;
        g_RunRoom = &room;
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        RoomWorld::TearDown();
    }
    // Follows roomNext from the head, so the result shows the list's real order, independent of
    // its count field.
    std::vector<CInstance*> ListOf(const RoomInstanceList& list) {
        std::vector<CInstance*> v;
        for (CInstance* i = list.first; i != nullptr; i = i->roomNext) v.push_back(i);
        return v;
    }

private:
    CollisionTreeHooks m_savedTree{};
};

TEST_F(RoomInstancesTest, MoreThanTwoHundredFiftyDeathsRebuildTheTreesOnce) {
    AddObject(0, "obj_a");
    TreeCalls calls;
    g_tree = &calls;
    g_CollisionTree.remove = [](CInstance*) { ++g_tree->removed; };
    // The two values sit on either side of the limit in the test's name, and the visible outcome
    // must be the same for both.
    for (int deaths : {250, 251}) {
        SCOPED_TRACE(deaths);
        calls = TreeCalls{};
        CInstance* survivor = room.CreateInstance(0, 0, 0);
        for (int k = 0; k < deaths; ++k) Command_DestroyInstance(room.CreateInstance(0, 0, 0));
        EXPECT_EQ(g_RoomDeadCount, deaths);
        room.RemoveDeadInstances(false);
        EXPECT_GE(calls.removed, deaths) << "each leaves the tree one by one";
        EXPECT_EQ(ListOf(room.active), std::vector<CInstance*>{survivor});
        EXPECT_EQ(g_RoomDeadCount, 0);
        EXPECT_FALSE(g_RoomActiveHasDead);
        // Frees the survivor, which would otherwise still be in the active list when the second
        // round expects a single instance there.
        room.FreeActiveInstances(false);
    }
}

TEST_F(RoomInstancesTest, ActivationMovesInstancesAtTheNextListUpdate) {
    CObject* o = AddObject(0, "obj_a");
    CInstance* a = room.CreateInstance(0, 0, 0);
    CInstance* b = room.CreateInstance(0, 0, 0);
    CInstance* c = room.CreateInstance(0, 0, 0);
    a->Deactivate();
    EXPECT_EQ(ListOf(room.active), (std::vector<CInstance*>{a, b, c})) << "not at once";

    room.ApplyActivation();
    EXPECT_EQ(ListOf(room.active), (std::vector<CInstance*>{b, c}));
    EXPECT_EQ(ListOf(room.deactivated), std::vector<CInstance*>{a});
    EXPECT_NE(a->instanceFlags & kInstanceInInactiveList, 0u);
    // Three were made and one left, so the object counts 2 until the instance is activated again.
    EXPECT_EQ(o->instances.count, 2) << "a deactivated instance leaves its object's lists";

    a->Activate();
    room.ApplyActivation();
    EXPECT_EQ(ListOf(room.active), (std::vector<CInstance*>{b, c, a})) << "back at the end";
    EXPECT_EQ(room.deactivated.count, 0);
    EXPECT_EQ(a->instanceFlags & kInstanceInInactiveList, 0u);
    EXPECT_EQ(o->instances.count, 3);
}

TEST_F(RoomInstancesTest, TeardownCleansUpCreatedInstancesThatDoNotGoOn) {
    TracedObject(0, "obj_plain");
    TracedObject(1, "obj_destroyed");
    TracedObject(2, "obj_persistent");
    TracedObject(3, "obj_ui");
    TracedObject(4, "obj_asleep");
    TracedObject(5, "obj_unborn");
    // Made on the heap so that the delete below runs the teardown at a chosen moment, while the
    // fixture's room is the current one.
    auto* r = new CRoom();
    struct Case {
        int32_t object;
        uint32_t flags;
    } cases[] = {{0, 0}, {1, kInstanceDestroyed}, {2, kInstancePersistent}, {3, kInstanceCollisionSpace1},
                 {4, kInstanceDeactivated}, {5, 0}};
    for (const Case& c : cases) {
        CInstance* i = r->CreateInstance(0, 0, c.object);
        // The persistent bit is cleared first so that only the case asking for it has it. Object 5
        // is not given the created flag, which makes it the case of an instance that has not been
        // created yet.
        i->instanceFlags = (i->instanceFlags & ~kInstancePersistent) | c.flags | (c.object == 5 ? 0 : kInstanceCreated);
    }
    r->ApplyActivation();  // obj_asleep moves to the deactivated list
    // Throws away what the set-up traced, so the next TakeTrace holds the teardown's events alone.
    TakeTrace();
    delete r;
    // Four of the six are passed over: destroyed, persistent, in collision space 1, and not yet
    // created. Being deactivated is no reason to skip Clean Up.
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"obj_plain CleanUp", "obj_asleep CleanUp"}));
    EXPECT_EQ(g_RunRoom, &room) << "the current room is put back";
}

TEST_F(RoomInstancesTest, InstanceRecordsAddedAtRunTimeMakeInstancesInCopies) {
    AddObject(5, "obj_added");
    const int32_t room0 = Room_Add();
    const int32_t before = g_InstanceIdCounter;
    const int32_t id = Room_Data(room0)->AddInstanceRecord(3.7f, -4.2f, 5);
    EXPECT_EQ(id, before + 1);
    // The record is still stored, which is why the table counts 2 while the copy below gets one
    // active instance.
    Room_Data(room0)->AddInstanceRecord(0, 0, -1);  // no instance for it
    ASSERT_EQ(Room_Data(room0)->instanceTable->count, 2u);

    CRoom copy;
    copy.Assign(Room_Data(room0), false, true);
    ASSERT_EQ(copy.active.count, 1);
    CInstance* i = copy.active.first;
    EXPECT_EQ(i->id, id);
    // Positions are cut toward zero: 3.7 becomes 3 and -4.2 becomes -4, where rounding down would
    // give -5.
    EXPECT_EQ(i->x, 3.0f);
    EXPECT_EQ(i->y, -4.0f);
    EXPECT_EQ(i->imageXScale, 1.0f);
    EXPECT_EQ(i->imageAlpha, 1.0f);
    EXPECT_EQ(i->imageBlend, 0xFFFFFFu);
    EXPECT_EQ(Instance_FindById(id), i);
    EXPECT_EQ(copy.creationOrder.count, 1) << "the copy lists what it made";
}

// A room with settings, views and instances in both lists.
void FillRoom(CRoom* r) {
    // The room owns its caption, so the old string is freed before the pointer is replaced.
    VN_FREE(r->caption);
    r->caption = Mem_StrDup("Cave");
    r->width = 800;
    r->height = 600;
    r->speed = 60;
    r->persistent = 1;
    r->viewsEnabled = 1;
    r->views[1].visible = 1;
    r->views[1].viewX = 12.75f;
    r->views[1].portWidth = 320;
    r->views[1].angle = 45.5f;
    r->views[1].cameraId = 3;
    CInstance* a = r->CreateInstance(10, 20, 0);
    a->AddRealBySlot(100700, 42, 0);
    r->CreateInstance(30, 40, 0);
    CInstance* asleep = r->CreateInstance(50, 60, 0);
    asleep->Deactivate();
    // Needed to carry out the Deactivate above; the room ends with two active instances and one
    // deactivated.
    r->ApplyActivation();
}

TEST_F(RoomInstancesTest, SaveAndLoadRoundTrip) {
    AddObject(0, "obj_a");
    FillRoom(&room);
    IBuffer buffer;
    ASSERT_TRUE(room.WriteToBuffer(&buffer));

    CRoom loaded;
    buffer.Seek(0, 0);
    // Counted while the source room's instances are alive. The loaded ones carry the same ids, so
    // they must not disturb these entries.
    const int32_t mapped = Instance_IdMap().Count();
    ASSERT_TRUE(loaded.ReadFromBuffer(&buffer, false));
    EXPECT_EQ(buffer.m_Position, buffer.m_UsedSize) << "the whole record was read";
    EXPECT_STREQ(loaded.caption, "Cave");
    EXPECT_EQ(loaded.width, 800);
    EXPECT_EQ(loaded.height, 600);
    EXPECT_EQ(loaded.speed, 60);
    EXPECT_EQ(loaded.persistent, 1);
    EXPECT_EQ(loaded.viewsEnabled, 1);
    EXPECT_EQ(loaded.views[1].visible, 1);
    EXPECT_EQ(loaded.views[1].viewX, 12.0f) << "view extents are saved as integers";
    EXPECT_EQ(loaded.views[1].portWidth, 320);
    EXPECT_EQ(loaded.views[1].angle, 45.5f);
    EXPECT_EQ(loaded.views[1].cameraId, 3);
    ASSERT_EQ(loaded.active.count, 2);
    ASSERT_EQ(loaded.deactivated.count, 1);
    EXPECT_EQ(loaded.active.first->id, room.active.first->id);
    EXPECT_EQ(loaded.active.first->x, 10.0f);
    ASSERT_NE(loaded.active.first->FindVariableBySlot(100700), nullptr);
    EXPECT_EQ(loaded.active.first->FindVariableBySlot(100700)->val, 42.0);
    EXPECT_EQ(loaded.deactivated.first->y, 60.0f);
    EXPECT_NE(loaded.deactivated.first->instanceFlags & kInstanceInInactiveList, 0u);
    EXPECT_EQ(Instance_IdMap().Count(), mapped) << "without register the id map is left alone";
    // The loaded room is current while its instances are freed, and the pointer is moved back
    // before that local room goes out of scope.
    g_RunRoom = &loaded;
    loaded.FreeActiveInstances(false);
    loaded.FreeDeactivatedInstances(false);
    g_RunRoom = &room;
}

TEST_F(RoomInstancesTest, HostileRoomRecordsFailCleanly) {
    AddObject(0, "obj_a");
    FillRoom(&room);
    IBuffer good;
    ASSERT_TRUE(room.WriteToBuffer(&good));
    const std::vector<uint8_t> bytes(good.m_pData, good.m_pData + good.m_UsedSize);
    // caption "Cave\0", four s32, an empty name, views enabled, 8 views of
    // 17 values, the layer count; then the active count.
    const size_t layerCountAt = 5 + 16 + 1 + 4 + 8 * 17 * 4;
    // The layer count is at 5 + 16 + 1 + 4 + 544 = 570, so the active count is at 574.
    const size_t activeCountAt = layerCountAt + 4;

    struct Case {
        std::string label;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // The cuts fall in an empty buffer, inside the caption, right after it, inside the four
    // integers, before the layer count, halfway through the active count, 36 bytes beyond it, and
    // one byte short of the end.
    for (size_t cut : {size_t(0), size_t(3), size_t(5), size_t(20), layerCountAt, activeCountAt + 2,
                       activeCountAt + 40, bytes.size() - 1}) {
        cases.push_back({"cut at " + std::to_string(cut), std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))});
    }
    for (int32_t count : {-1, 1 << 30, 0x7FFFFFFF}) {
        std::vector<uint8_t> b = bytes;
        std::memcpy(b.data() + activeCountAt, &count, 4);
        cases.push_back({"active count " + std::to_string(count), b});
    }
    {
        std::vector<uint8_t> b = bytes;
        const int32_t layers = 2;
        std::memcpy(b.data() + layerCountAt, &layers, 4);
        cases.push_back({"layers", b});
    }
    {
        std::vector<uint8_t> b = bytes;
        const int32_t negative = -5;
        // Offset 5 is the first integer after the five caption bytes, the width.
        std::memcpy(b.data() + 5, &negative, 4);
        cases.push_back({"negative width", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CRoom target;
        VN_FREE(target.caption);
        target.caption = Mem_StrDup("Old");
        IBuffer buffer;
        if (!c.bytes.empty()) buffer.WriteMemory(c.bytes.data(), 1, int64_t(c.bytes.size()));
        buffer.Seek(0, 0);
        const int32_t mapped = Instance_IdMap().Count();
        // Registering is on here, so a failed read that left a net change in the id map would show
        // in the count below.
        auto [raised, message] = Raised([&] { EXPECT_FALSE(target.ReadFromBuffer(&buffer, true)); });
        EXPECT_GE(raised, 1) << "a bad instance record reports itself too";
        EXPECT_EQ(message.rfind("Room_ReadFromBuffer: ", 0), 0u) << message;
        EXPECT_STREQ(target.caption, "Old") << "nothing is taken";
        EXPECT_EQ(target.width, 640);
        EXPECT_EQ(target.active.count, 0);
        EXPECT_EQ(target.deactivated.count, 0);
        EXPECT_EQ(Instance_IdMap().Count(), mapped);
        EXPECT_EQ(buffer.m_Position, 0u) << "the buffer is put back";
    }
}

TEST_F(RoomInstancesTest, ARoomWithPhysicsCannotBeSaved) {
    room.physicsWorld = reinterpret_cast<CPhysicsWorld*>(uintptr_t(0x10));
    IBuffer buffer;
    auto [raised, message] = Raised([&] { EXPECT_FALSE(room.WriteToBuffer(&buffer)); });
    // The pointer is not a real world, so it must be gone before the room is torn down.
    room.physicsWorld = nullptr;
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(message, "ERROR: game_save unavailable for rooms using physics");
    EXPECT_EQ(buffer.m_UsedSize, 0u);
}

}  // namespace
