// The builtin instance variables: each row's default on a fresh instance,
// what a write reads back, the derived effects of the setters, read-only
// rows, and the physics and layer rows with and without what they need.
#include <cmath>
#include <string>
#include <vector>

#include "InstanceFixture.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Collision.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/VariableAccess.h"

namespace {

// Reads and writes the builtin variables through their table rows, found by name, and checks the
// value read back along with the instance fields behind it. Row, Read, Number and Write wrap the
// lookup and the RValue conversions, so a test states just a name, a number and sometimes an
// index. SetUp provides object 1, which is visible, and sprite 3, whose size, origin and frame
// count many expected values are worked out from. Some tests replace global state such as the
// layer services, the physics world or the game speed, and TearDown puts that back before the base
// fixture runs its own.
class InstanceVariablesTest : public InstanceWorld {
protected:
    // The base fixture runs first because AddObject and AddSprite need its world, and the builtin
    // table must be filled before Row can find a name.
    void SetUp() override {
        InstanceWorld::SetUp();
        Variable_BuiltIn_Init();
        // The suppression setting is global, so its old value is kept here for TearDown to
        // restore.
        m_suppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        CObject* o = AddObject(1, "obj_thing");
        o->flags = kObjectFlagVisible;
        CSprite s;
        s.width = 16;
        s.height = 12;
        s.xOrigin = 8;
        s.yOrigin = 6;
        s.frameCount = 4;
        s.bboxRight = 15;
        s.bboxBottom = 11;
        AddSprite(3, s);
    }
    void TearDown() override {
        g_ErrorsSuppressed = m_suppressed;
        GameSpeed_SetFPS(&g_GameSpeed, 0);
        // Most tests create no world, and deleting a null pointer does nothing. The pointer is
        // then cleared so that the base teardown does not see a deleted world.
        delete room.physicsWorld;
        room.physicsWorld = nullptr;
        // The layer test's services live on its stack, so they are taken out before the base
        // fixture tears anything down.
        Room_SetServices(nullptr);
        Variable_BuiltIn_Init();
        InstanceWorld::TearDown();
    }

    // Instance rows are those below g_InstanceBuiltinCount, so a name that resolves to a later row
    // is a failure too. The checks are EXPECT because the fatal ASSERT forms cannot be used in a
    // function that returns a value.
    static int32_t Row(const char* name) {
        const int32_t row = Variable_BuiltIn_Find(name);
        EXPECT_GE(row, 0) << name;
        EXPECT_LT(row, g_InstanceBuiltinCount) << name;
        return row;
    }
    // Without an ok pointer the success answer is dropped, so a test that expects a refused read
    // has to pass one.
    static RValue Read(CInstance* i, const char* name, int32_t index = kBuiltinVariableNoIndex, bool* ok = nullptr) {
        RValue r;
        const bool answer = Variable_BuiltIn_Get(i, Row(name), index, &r);
        if (ok != nullptr) *ok = answer;
        return r;
    }
    // The kind is checked first, since val means nothing when the result is undefined or a ref.
    static double Number(CInstance* i, const char* name, int32_t index = kBuiltinVariableNoIndex) {
        const RValue r = Read(i, name, index);
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << name;
        return r.val;
    }
    static bool Write(CInstance* i, const char* name, double v, int32_t index = kBuiltinVariableNoIndex) {
        RValue value;
        RValue_FromReal(&value, v);
        return Variable_BuiltIn_Set(i, Row(name), index, &value);
    }
    static bool IsUndefined(const RValue& r) { return RValue_Kind(&r) == VALUE_UNDEFINED; }
    // A ref read: its type code and index.
    static std::pair<uint32_t, int32_t> RefOf(const RValue& r) {
        EXPECT_EQ(RValue_Kind(&r), VALUE_REF);
        // The upper 32 bits are the type code and the lower 32 the index. Going through uint32_t
        // before int32_t turns a lower half of 0xFFFFFFFF into -1, which these tests use for no
        // asset.
        return {uint32_t(uint64_t(r.v64) >> 32), int32_t(uint32_t(r.v64))};
    }

private:
    uint8_t m_suppressed = 0;
};

TEST_F(InstanceVariablesTest, EachWritableRowReadsItsDefaultThenWhatWasWritten) {
    // Each row gives the value on a fresh instance, the value written and the value then read. The
    // last two differ where a setter wraps, floors, rounds or clamps: direction 450 reads 90,
    // alarm 30.7 reads 30, and path_position 2 reads 1.
    struct Case {
        const char* name;
        double before, written, after;
    } cases[] = {
        {"x", 10, 15.5, 15.5},
        {"y", 20, -3, -3},
        {"xprevious", 10, 1.25, 1.25},
        {"yprevious", 20, 2, 2},
        {"xstart", 10, 7, 7},
        {"ystart", 20, 8, 8},
        {"hspeed", 0, 3, 3},
        {"vspeed", 0, -4, -4},
        {"direction", 0, 450, 90},
        {"speed", 0, 2, 2},
        {"friction", 0, 0.5, 0.5},
        {"gravity", 0, 0.25, 0.25},
        {"gravity_direction", 270, 90, 90},
        {"alarm", -1, 30.7, 30},  // floor
        {"solid", 0, 1, 1},
        {"visible", 1, 0.4, 0},  // flag: the rounded value
        {"persistent", 0, 0.6, 1},
        {"depth", 0, 5, 5},
        {"image_index", 0, 2.5, 2.5},
        {"image_single", -1, 3, 3},
        {"image_xscale", 1, 2, 2},
        {"image_yscale", 1, -1, -1},
        {"image_angle", 0, 45, 45},
        {"image_alpha", 1, 0.5, 0.5},
        {"image_blend", 0xFFFFFF, 255, 255},
        {"image_speed", 1, 0.5, 0.5},
        {"path_position", 0, 2, 1},              // clamped to 0 ... 1
        {"path_positionprevious", 0, -1, 0},
        {"path_speed", 0, 4, 4},
        {"path_scale", 1, 2, 2},
        {"path_orientation", 0, 90, 90},
        {"path_endaction", 0, 2.5, 2},           // ties to even
        {"timeline_position", -1, 3, 3},
        {"timeline_speed", -1, 2, 2},
        {"timeline_running", 0, 0.6, 1},
        {"timeline_loop", 0, 0.5, 0},            // 0.5 rounds to 0: not above a half
        {"drawn_by_sequence", 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh instance because one write can change the defaults of other rows.
        // Writing path_speed, for instance, creates the path record, after which path_scale reads
        // 0 instead of 1.
        CInstance* i = Make(1, 10, 20);
        EXPECT_EQ(Number(i, c.name), c.before) << c.name;
        EXPECT_TRUE(Write(i, c.name, c.written)) << c.name;
        // The comparison is made in float, so a value that is stored in single precision still
        // matches.
        EXPECT_FLOAT_EQ(float(Number(i, c.name)), float(c.after)) << c.name;
        Forget(i);
    }
}

TEST_F(InstanceVariablesTest, HandleRowsReadRefsOfTheirTypes) {
    CInstance* i = Make(1);
    // A fresh instance has a real index in object_index and id. The other rows read -1, but still
    // as a ref carrying the type code of their own kind.
    struct Case {
        const char* name;
        uint32_t type;
        int32_t index;
    } cases[] = {
        {"object_index", 0x01000000, 1},  {"id", 0x04000001, i->id},    {"sprite_index", 0x01000001, -1},
        {"mask_index", 0x01000001, -1},   {"path_index", 0x01000004, -1}, {"timeline_index", 0x01000007, -1},
        {"layer", 0x08000006, -1},        {"async_load", 0x02000002, -1}, {"event_data", 0x02000002, -1},
        {"iap_data", 0x02000002, -1},
    };
    for (const Case& c : cases) {
        const auto ref = RefOf(Read(i, c.name));
        EXPECT_EQ(ref.first, c.type) << c.name;
        EXPECT_EQ(ref.second, c.index) << c.name;
    }
    // sprite_index takes a sprite ref or a plain number; reading it back gives the ref.
    RValue sprite;
    // The packed number holds the type in the top byte and index 3 below it. The setter must take
    // out the index, as spriteIndex has to be plain 3.
    RValue_FromAssetRef(&sprite, (1 << 24) | 3);
    EXPECT_TRUE(Variable_BuiltIn_Set(i, Row("sprite_index"), kBuiltinVariableNoIndex, &sprite));
    EXPECT_EQ(i->spriteIndex, 3);
    EXPECT_EQ(RefOf(Read(i, "sprite_index")).second, 3);
    // A plain number is converted to a whole index, so 4.4 reads back as a ref to 4.
    EXPECT_TRUE(Write(i, "timeline_index", 4.4));
    EXPECT_EQ(RefOf(Read(i, "timeline_index")).second, 4);
    EXPECT_TRUE(IsUndefined(Read(i, "sequence_instance")));
}

TEST_F(InstanceVariablesTest, ReadOnlyRowsRefuseWritesByName) {
    CInstance* i = Make(1);
    RValue value;
    RValue_FromReal(&value, 1);
    int readOnly = 0;
    // The loop goes over the table rather than a list of names, so a row that becomes read-only
    // later is covered without changing the test.
    for (int32_t row = 0; row < g_InstanceBuiltinCount; ++row) {
        if (g_BuiltinVariables[row].writable != 0) continue;
        ++readOnly;
        const std::string name = Variable_BuiltIn_GetName(row);
        // The write goes through Variable_SetOnObject instead of the Write helper. Each refusal
        // must return false and raise one error that names the row and ends in a newline.
        const auto raised = Raised([&] { EXPECT_FALSE(Variable_SetOnObject(i, row, kBuiltinVariableNoIndex, &value)); });
        EXPECT_EQ(raised.first, 1) << name;
        EXPECT_EQ(raised.second, "unable to set built in variable " + name + "\n");
    }
    // Fails if the table had no read-only rows, in which case the loop would have checked nothing.
    EXPECT_GT(readOnly, 0);
    EXPECT_EQ(i->objectIndex, 1);
}

TEST_F(InstanceVariablesTest, AlarmIndicesOutsideTheTwelveAddressAlarmZero) {
    CInstance* i = Make(1);
    EXPECT_TRUE(Write(i, "alarm", 5, 3));
    EXPECT_EQ(i->alarms[3], 5);
    // Index 12 writes 7, then -1 and no index each write 8, and all three land in alarm 0, which
    // therefore ends at 8. This differs from SetAlarm, which drops an index out of range.
    for (int32_t index : {12, -1, kBuiltinVariableNoIndex}) {
        EXPECT_TRUE(Write(i, "alarm", index == 12 ? 7 : 8, index));
        EXPECT_EQ(Number(i, "alarm", 0), i->alarms[0]);
    }
    EXPECT_EQ(i->alarms[0], 8);
    EXPECT_EQ(Number(i, "alarm", 12), 8);
    // Alarm 3 still holds its 5, so none of the stray indices reached a neighbouring alarm.
    EXPECT_EQ(Number(i, "alarm", 3), 5);
}

TEST_F(InstanceVariablesTest, PositionWritesKeepTheOtherAxisAndTheBoxIsRecomputedOnRead) {
    CInstance* i = Make(1, 10, 20);
    i->SetSpriteIndex(3);
    // Computing the box first clears the dirty bit, so the bit seen after the write to x must come
    // from that write.
    Compute_BoundingBox(i, false);
    ASSERT_EQ(i->instanceFlags & kInstanceBBoxDirty, 0u);
    EXPECT_TRUE(Write(i, "x", 100));
    EXPECT_EQ(i->y, 20.0f);
    EXPECT_NE(i->instanceFlags & kInstanceBBoxDirty, 0u);
    EXPECT_EQ(Number(i, "bbox_left"), 92);  // 100 - origin 8
    EXPECT_EQ(Number(i, "bbox_top"), 14);   // 20 - origin 6
    // Reading a bbox row recomputed the stale box and cleared the bit, so these reads change the
    // instance. The check that the bit is set has to come before them.
    EXPECT_EQ(i->instanceFlags & kInstanceBBoxDirty, 0u);
    EXPECT_GT(Number(i, "bbox_right"), 92);
    EXPECT_GT(Number(i, "bbox_bottom"), 14);

    // Motion rows go through the setters that keep direction and speed.
    EXPECT_TRUE(Write(i, "hspeed", 3));
    EXPECT_TRUE(Write(i, "vspeed", -4));
    // With hspeed 3 and vspeed -4 the speed is the square root of 25, and the direction is about
    // 53.13 because a negative vspeed points up.
    EXPECT_EQ(Number(i, "speed"), 5);
    EXPECT_NEAR(Number(i, "direction"), 53.13, 0.01);
}

TEST_F(InstanceVariablesTest, SpriteMeasuresFollowTheScale) {
    CInstance* i = Make(1);
    for (const char* name : {"sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset", "image_number"}) {
        EXPECT_EQ(Number(i, name), 0) << name << " without a sprite";
    }
    i->SetSpriteIndex(3);
    EXPECT_TRUE(Write(i, "image_xscale", 2));
    EXPECT_TRUE(Write(i, "image_yscale", -0.5));
    // Each measure is the sprite's value times the scale of its axis with the sign kept: 16 * 2 =
    // 32, 12 * -0.5 = -6, and for the origin 8 * 2 = 16 and 6 * -0.5 = -3. The frame count is not
    // scaled.
    EXPECT_EQ(Number(i, "sprite_width"), 32);
    EXPECT_EQ(Number(i, "sprite_height"), -6);
    EXPECT_EQ(Number(i, "sprite_xoffset"), 16);
    EXPECT_EQ(Number(i, "sprite_yoffset"), -3);
    EXPECT_EQ(Number(i, "image_number"), 4);
    EXPECT_EQ(i->instanceFlags & kInstanceUntransformed, 0u);
    // Back to plain through alpha and blend rows as well.
    EXPECT_TRUE(Write(i, "image_xscale", 1));
    EXPECT_TRUE(Write(i, "image_yscale", 1));
    // Alpha counts as a transform here, so the flag stays clear with both scales back at 1 until
    // alpha is 1 again.
    EXPECT_TRUE(Write(i, "image_alpha", 0.5));
    EXPECT_EQ(i->instanceFlags & kInstanceUntransformed, 0u);
    EXPECT_TRUE(Write(i, "image_alpha", 1));
    EXPECT_NE(i->instanceFlags & kInstanceUntransformed, 0u);
    // The default blend is 0xFFFFFF, so any other colour clears the flag too.
    EXPECT_TRUE(Write(i, "image_blend", 255));
    EXPECT_EQ(i->instanceFlags & kInstanceUntransformed, 0u);
}

TEST_F(InstanceVariablesTest, ImageSingleStopsOrRestartsTheAnimation) {
    CInstance* i = Make(1);
    i->SetSpriteIndex(3);
    i->imageIndex = 2;
    // A count left over from animating is planted here so that the writes below can be seen to
    // clear it.
    i->wrappedFrames = 5;
    EXPECT_EQ(Number(i, "image_single"), -1) << "animating";
    // Writing a frame sets the speed to 0 and shows that frame. The row then reads the frame
    // number instead of -1, the answer it gives while the instance animates.
    EXPECT_TRUE(Write(i, "image_single", 3));
    EXPECT_EQ(i->imageSpeed, 0.0f);
    EXPECT_EQ(i->imageIndex, 3.0f);
    EXPECT_EQ(i->wrappedFrames, 0.0f);
    EXPECT_EQ(Number(i, "image_single"), 3);
    // A write of -1 sets the speed back to 1 but must not be stored as a frame, so the index stays
    // 3.
    EXPECT_TRUE(Write(i, "image_single", -1));
    EXPECT_EQ(i->imageSpeed, 1.0f);
    EXPECT_EQ(i->imageIndex, 3.0f) << "the frame stays";
    i->wrappedFrames = 2;
    EXPECT_TRUE(Write(i, "image_index", 1));
    EXPECT_EQ(i->wrappedFrames, 0.0f);
}

TEST_F(InstanceVariablesTest, PathScaleDefaultsToOneUntilASetterMakesTheRecord) {
    CInstance* i = Make(1);
    EXPECT_EQ(Number(i, "path_scale"), 1);
    EXPECT_EQ(i->path, nullptr) << "reads make no record";
    EXPECT_TRUE(Write(i, "path_speed", 2));
    ASSERT_NE(i->path, nullptr);
    // The scale read as 1 while there was no record, but a new record starts with 0. Any setter
    // that creates the record therefore changes what path_scale reads, even one for another row.
    EXPECT_EQ(Number(i, "path_scale"), 0);
    // The same switch happens here: timeline_speed reads -1 without a record and 1 with one.
    EXPECT_EQ(Number(i, "timeline_speed"), 1) << "a record made by a setter";
    EXPECT_EQ(RefOf(Read(i, "path_index")).second, -1);
}

TEST_F(InstanceVariablesTest, DepthChangesAreQueuedOnceAndRefusedOnUiLayers) {
    CInstance* i = Make(1);
    EXPECT_TRUE(Write(i, "depth", 0));
    EXPECT_EQ(g_DepthChangeCount, 0) << "the same depth queues nothing";
    EXPECT_TRUE(Write(i, "depth", 10));
    // The second change updates the depth on the instance but adds no entry, so the queue holds
    // the instance once and the depth field has the latest value.
    EXPECT_TRUE(Write(i, "depth", 20));
    ASSERT_EQ(g_DepthChangeCount, 1);
    EXPECT_EQ(g_DepthChangeQueue[0], i);
    EXPECT_EQ(i->depth, 20.0f);

    // A freed instance leaves the queue.
    CInstance* j = Make(1);
    EXPECT_TRUE(Write(j, "depth", -5));
    EXPECT_EQ(g_DepthChangeCount, 2);
    Forget(j);
    // Only the freed instance's entry goes, and the entry of the first instance stays queued.
    EXPECT_EQ(g_DepthChangeCount, 1);

    CInstance* ui = Make(1);
    ui->instanceFlags |= kInstanceCollisionSpace1;
    // The report does not stop the write when control returns from it, so the depth still becomes
    // 3.
    const auto raised = Raised([&] { Write(ui, "depth", 3); });
    EXPECT_EQ(raised.second, "Can't set depth on instance on ui layers");
    EXPECT_EQ(ui->depth, 3.0f) << "the write goes on when the report returns";
}

// Records the collision-tree calls.
std::vector<std::pair<char, CInstance*>>* g_TreeCalls = nullptr;
// The hooks are plain functions that get just the instance, so they reach the test's vector
// through a global pointer. It must be set before the hooks are installed and is valid only while
// that vector lives.
void NoteDirty(CInstance* i) { g_TreeCalls->push_back({'d', i}); }
void NoteRemove(CInstance* i) { g_TreeCalls->push_back({'r', i}); }

TEST_F(InstanceVariablesTest, SolidRowsKeepTheCollisionTreeInStep) {
    std::vector<std::pair<char, CInstance*>> calls;
    g_TreeCalls = &calls;
    // The hook table is global and is saved whole, so that it can be put back before the local
    // vector goes out of scope.
    const CollisionTreeHooks saved = g_CollisionTree;
    g_CollisionTree = {NoteDirty, NoteRemove, nullptr};
    CObject* queried = AddObject(2, "obj_queried");
    queried->flags = kObjectFlagCollisionQueried;
    CInstance* plain = Make(1);
    CInstance* kept = Make(2);
    // Making instances may already have called the hooks, so the record is emptied before the
    // writes under test.
    calls.clear();

    EXPECT_TRUE(Write(plain, "solid", 1));
    EXPECT_NE(plain->instanceFlags & kInstanceSolid, 0u);
    EXPECT_NE(plain->instanceFlags & kInstanceBBoxDirty, 0u);
    EXPECT_TRUE(Write(plain, "solid", 0));
    EXPECT_TRUE(Write(kept, "solid", 0));
    // From here the tree is said to hold every instance, so a write of 0 to solid must no longer
    // take one out.
    g_CollisionTreeHoldsAll = true;
    EXPECT_TRUE(Write(plain, "solid", 0));
    g_CollisionTree = saved;
    g_TreeCalls = nullptr;

    // Of the four writes, two reach the tree: solid 1 marks the plain instance dirty and the first
    // solid 0 removes it. The other writes of 0 add no call.
    const std::vector<std::pair<char, CInstance*>> want = {{'d', plain}, {'r', plain}};
    EXPECT_EQ(calls, want) << "an object whose instances are queried, or a tree holding all, keeps them";
}

// A layer service of two layers: id 5 made for a depth, id 7 a UI layer.
struct FakeLayers {
    // The layer pointers are just the ids cast to an address and are never dereferenced here. The
    // other functions cast them back, and an id other than 5 or 7 gives null, as for a layer the
    // room does not have.
    static CLayer* FromId(CRoom*, int32_t id) {
        return id == 5 || id == 7 ? reinterpret_cast<CLayer*>(uintptr_t(id)) : nullptr;
    }
    static bool IsDynamic(const CLayer* l) { return reinterpret_cast<uintptr_t>(l) == 5; }
    // Kind 2 is what makes on_ui_layer read 1 for layer 7. Layer 5 reports 1 and reads 0.
    static int32_t Kind(const CLayer* l) { return reinterpret_cast<uintptr_t>(l) == 7 ? 2 : 1; }
    static void Remove(CRoom*, CInstance*) { ++removed; }
    static void Add(CRoom*, CLayer* l, CInstance*) { added.push_back(int32_t(reinterpret_cast<uintptr_t>(l))); }
    static int removed;
    static std::vector<int32_t> added;
};
int FakeLayers::removed = 0;
std::vector<int32_t> FakeLayers::added;

TEST_F(InstanceVariablesTest, LayerRowsSeeOnlyTheRoomsOwnLayers) {
    RoomServices services{};
    services.layerFromId = FakeLayers::FromId;
    services.layerIsDynamic = FakeLayers::IsDynamic;
    services.layerKind = FakeLayers::Kind;
    services.removeInstance = FakeLayers::Remove;
    services.addInstanceToLayer = FakeLayers::Add;
    Room_SetServices(&services);
    // The counters are static and outlive a single run of the test, so they are reset before use.
    FakeLayers::removed = 0;
    FakeLayers::added.clear();

    CInstance* i = Make(1);
    // The flag and the id are set by hand so that the instance starts on layer 5 without going
    // through the add function, which keeps the counts at 0.
    i->instanceFlags |= kInstanceOnLayer;
    i->layer = 5;
    // The field itself holds 5. The row hides it because IsDynamic answers true for that layer.
    EXPECT_EQ(RefOf(Read(i, "layer")).second, -1) << "a depth-made layer reads -1";
    EXPECT_EQ(Number(i, "on_ui_layer"), 0);
    EXPECT_TRUE(Write(i, "layer", 7));
    EXPECT_EQ(i->layer, 7);
    // Moving from 5 to 7 takes the instance off its old layer once and adds it to the new one
    // once.
    EXPECT_EQ(FakeLayers::removed, 1);
    EXPECT_EQ(FakeLayers::added, std::vector<int32_t>{7});
    EXPECT_EQ(RefOf(Read(i, "layer")).second, 7);
    EXPECT_EQ(Number(i, "on_ui_layer"), 1);
    // A layer the room does not have: the id is kept, no layer takes it.
    EXPECT_TRUE(Write(i, "layer", 9));
    // The field keeps 9, yet the row reads -1 because the id resolves to no layer. The list of
    // adds stays at the single entry for 7.
    EXPECT_EQ(i->layer, 9);
    EXPECT_EQ(FakeLayers::added.size(), 1u);
    EXPECT_EQ(RefOf(Read(i, "layer")).second, -1);
}

TEST_F(InstanceVariablesTest, PhysicsRowsWithoutRoomWorldOrBody) {
    CInstance* i = Make(1);
    // No room: reads undefined, position and velocity writes do nothing.
    g_RunRoom = nullptr;
    for (const char* name : {"phy_position_x", "phy_mass", "phy_com_x", "phy_collision_points"}) {
        EXPECT_TRUE(IsUndefined(Read(i, name))) << name;
    }
    // Without a room these writes count as accepted: they return true and raise nothing.
    auto quiet = Raised([&] {
        EXPECT_TRUE(Write(i, "phy_position_x", 5));
        EXPECT_TRUE(Write(i, "phy_speed_y", 5));
    });
    EXPECT_EQ(quiet.first, 0);

    // A room without a world.
    g_RunRoom = &room;
    auto noWorld = Raised([&] { EXPECT_FALSE(Write(i, "phy_linear_velocity_x", 1)); });
    EXPECT_EQ(noWorld.second, "Can not set any physics properties as physics has not been in this room.");

    // A world, an instance without a body.
    room.physicsWorld = new CPhysicsWorld(0.1f, 60);
    // With a world in place the refusal moves on to the missing body, and the message names the
    // instance's object.
    for (const char* name : {"phy_position_y", "phy_rotation", "phy_bullet"}) {
        auto noBody = Raised([&] { EXPECT_FALSE(Write(i, name, 1)); });
        EXPECT_EQ(noBody.second, "Can not set the physics property for object \"obj_thing\", as physics have not "
                                 "been enabled for this object.")
            << name;
    }
    EXPECT_TRUE(IsUndefined(Read(i, "phy_position_x")));
    EXPECT_EQ(Number(i, "phy_collision_points"), 0);
    bool ok = true;
    // ok starts as true, so the false checked next must come from the refused read.
    auto badIndex = Raised([&] { Read(i, "phy_col_normal_y", -2, &ok); });
    EXPECT_FALSE(ok);
    EXPECT_EQ(badIndex.second, "Invalid index passed to phy_col_normal_y -2");
    const RValue none = Read(i, "phy_collision_x", 0, &ok);
    // An index that is allowed but has no collision behind it still counts as a successful read,
    // so a caller has to look at the kind of the result and not just at the answer.
    EXPECT_TRUE(ok);
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNSET) << "no collision reported: the result stays unset";
}

TEST_F(InstanceVariablesTest, PhysicsRowsConvertBetweenPixelsAndMetres) {
    // The world's scale is 0.1 metres a pixel, so the instance at (30, 40) in pixels stands at (3,
    // 4) in the library's units.
    room.physicsWorld = new CPhysicsWorld(0.1f, 60);
    CInstance* i = Make(1, 30, 40);
    CPhysicsFixture fixture;
    fixture.density = 1;
    fixture.SetBoxShape(0.5f, 0.5f);
    ASSERT_EQ(room.physicsWorld->CreateBody(&fixture, i, 0, 0, false), 0);
    // The game speed of 30 differs from the 60 given to the world, so a conversion of the
    // per-frame speeds that used the wrong rate would give a wrong number.
    GameSpeed_SetFPS(&g_GameSpeed, 30);

    EXPECT_NEAR(Number(i, "phy_position_x"), 30, 1e-4);
    EXPECT_TRUE(Write(i, "phy_position_y", 50));
    // The row takes pixels and the body stores metres: 50 * 0.1 = 5.
    EXPECT_NEAR(Physics_ReadState(PhysicsBody_Of(i->physicsBody)).y, 5.0f, 1e-5);
    EXPECT_NEAR(Number(i, "phy_position_y"), 50, 1e-4);
    EXPECT_TRUE(Write(i, "phy_speed_x", 2));  // 2 pixels a frame at 30 frames a second
    // Two pixels a frame is 2 * 30 = 60 pixels a second, which at 0.1 is 6 metres a second. The
    // velocity row below reads the same motion as 60 because it is in pixels a second.
    EXPECT_NEAR(Physics_ReadState(PhysicsBody_Of(i->physicsBody)).velocityX, 6.0f, 1e-5);
    EXPECT_NEAR(Number(i, "phy_linear_velocity_x"), 60, 1e-3);
    EXPECT_NEAR(Number(i, "phy_speed"), 2, 1e-4);
    EXPECT_TRUE(Write(i, "phy_rotation", 90));
    EXPECT_NEAR(Number(i, "phy_rotation"), 90, 1e-4);
    // The value is rounded to a flag, so 0.7 turns bullet on and reads back as 1.
    EXPECT_TRUE(Write(i, "phy_bullet", 0.7));
    EXPECT_EQ(Number(i, "phy_bullet"), 1);
    EXPECT_EQ(Number(i, "phy_dynamic"), 1);
    EXPECT_EQ(Number(i, "phy_sleeping"), 0);
    EXPECT_NEAR(Number(i, "phy_position_xprevious"), 30, 1e-4);
    // A NaN position is refused before it reaches the library: nothing moves.
    EXPECT_TRUE(Write(i, "phy_position_x", std::nan("")));
    // The write of NaN returned true all the same, so the return value does not tell a caller that
    // the position was ignored.
    EXPECT_NEAR(Number(i, "phy_position_x"), 30, 1e-4);

    // The body is freed while its world still exists, since TearDown deletes the world.
    Physics_FreeInstanceBody(i);
}

}  // namespace
