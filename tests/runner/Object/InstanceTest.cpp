// Room instances: construction, the setters that keep derived state, object
// and sprite changes, activation, copying and the save record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "InstanceFixture.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"

namespace {

// Drives CInstance directly: objects and sprites are registered by index, Make builds instances
// from them, and the tests compare fields, flag bits and queue counts after each setter. Two kinds
// of delay run through the cases: the bounding box is merely marked dirty until something needs
// it, and object or activation changes show on the instance at once while the lists wait for a
// queued step. The record tests write an instance with WriteState, move the buffer back to its
// start, and load it into another instance with ReadState. Bad records must be refused without
// touching the instance that was to receive them.
class InstanceTest : public InstanceWorld {};

TEST_F(InstanceTest, ANewInstanceHasItsDefaultsAndItsObjectsState) {
    CObject* wall = AddObject(3, "obj_wall");
    // Two flags are set and one is left clear, so defaults that were all on or all off would fail
    // one of the three flag checks below.
    wall->flags = kObjectFlagSolid | kObjectFlagPersistent;  // not visible
    wall->maskIndex = 7;
    wall->depth = 40;
    CInstance* i = Make(3, 12, -4);
    EXPECT_EQ(i->kind, OBJECT_KIND_INSTANCE);
    EXPECT_EQ(i->object, wall);
    EXPECT_EQ(i->maskIndex, 7);
    // Depth is taken from the object at construction, unlike on a later object change, where the
    // instance keeps its own.
    EXPECT_EQ(i->depth, 40.0f);
    EXPECT_NE(i->instanceFlags & kInstanceSolid, 0u);
    EXPECT_NE(i->instanceFlags & kInstancePersistent, 0u);
    EXPECT_EQ(i->instanceFlags & kInstanceVisible, 0u);
    // The box starts out marked stale, so it is computed when first needed and not by the
    // constructor.
    EXPECT_NE(i->instanceFlags & kInstanceBBoxDirty, 0u);
    EXPECT_EQ(i->xstart, 12.0f);
    EXPECT_EQ(i->yprevious, -4.0f);
    EXPECT_EQ(i->gravityDirection, 270.0f);
    EXPECT_EQ(i->mouseOverState, 2);
    for (int32_t a = 0; a < kInstanceAlarmCount; ++a) EXPECT_EQ(i->GetAlarm(a), -1);
    ASSERT_NE(i->prototype, nullptr);
    EXPECT_STREQ(i->prototype->className, "[[Instance]]");
    EXPECT_EQ(Make(3)->prototype, i->prototype) << "one prototype for all instances";

    // An object index naming no object: index 0, no object.
    CInstance* orphan = Make(-1);
    // The stored index 0 is also a valid object index, so the null object pointer is what tells
    // such an instance from one of object 0.
    EXPECT_EQ(orphan->objectIndex, 0);
    EXPECT_EQ(orphan->object, nullptr);
}

TEST_F(InstanceTest, MotionSettersKeepDirectionAndSpeedConsistent) {
    CInstance* i = Make(-1);
    // The y axis points down, so vspeed -4 is upward. The direction is then atan2(4, 3), about
    // 53.13 degrees, and the speed is the square root of 9 + 16, which is 5.
    i->SetHSpeed(3);
    i->SetVSpeed(-4);
    EXPECT_NEAR(i->direction, 53.130f, 0.001f);
    EXPECT_EQ(i->speed, 5.0f) << "snapped to the integer";

    // Each case wraps the direction into 0 to 360 and splits the speed into parts. For -90 and 2
    // the direction becomes 270, which points down, so vspeed is +2. The cosine of 270 degrees is
    // not exactly zero in floating point, and the exact comparison with 0 passes because of the
    // snapping.
    struct Case {
        float direction, speed, wantDirection, wantH, wantV;
    } cases[] = {
        {-90, 2, 270, 0, 2},     // negative directions wrap; hspeed snaps to 0
        {450, 1, 90, 0, -1},
        {180, 3, 180, -3, 0},
        {45, std::sqrt(2.0f), 45, 1, -1},
    };
    for (const Case& c : cases) {
        CInstance* j = Make(-1);
        // The direction is set while the speed is still 0 and must be remembered, since hspeed and
        // vspeed are both 0 then and carry no direction.
        j->SetDirection(c.direction);
        j->SetSpeed(c.speed);
        EXPECT_EQ(j->direction, c.wantDirection) << c.direction;
        EXPECT_EQ(j->hspeed, c.wantH) << c.direction;
        EXPECT_EQ(j->vspeed, c.wantV) << c.direction;
    }

    // Setting speed to its own value does not recompute hspeed and vspeed.
    CInstance* k = Make(-1);
    k->SetDirection(0);
    k->SetSpeed(4);
    k->hspeed = 99;  // stale on purpose
    k->SetSpeed(4);
    EXPECT_EQ(k->hspeed, 99.0f);
    // A new value does recompute the parts from the stored direction 0, which replaces the stale
    // 99 with 5.
    k->SetSpeed(5);
    EXPECT_EQ(k->hspeed, 5.0f);
}

TEST_F(InstanceTest, TransformSettersMarkTheBoxAndTheUntransformedFlag) {
    CInstance* i = Make(-1);
    i->UpdateUntransformedFlag();
    EXPECT_NE(i->instanceFlags & kInstanceUntransformed, 0u);
    // The dirty bit is cleared by hand before a setter runs, as otherwise a bit left from
    // construction would hide a setter that failed to mark the box.
    i->instanceFlags &= ~kInstanceBBoxDirty;
    i->SetImageScaleX(2);
    EXPECT_EQ(i->instanceFlags & kInstanceUntransformed, 0u);
    EXPECT_NE(i->instanceFlags & kInstanceBBoxDirty, 0u);
    // Going back to scale 1 sets the flag again, so the flag follows the current transform and
    // does not record that a change once happened.
    i->SetImageScaleX(1);
    EXPECT_NE(i->instanceFlags & kInstanceUntransformed, 0u);

    i->instanceFlags &= ~kInstanceBBoxDirty;
    i->SetPosition(i->x, i->y);
    EXPECT_EQ(i->instanceFlags & kInstanceBBoxDirty, 0u) << "an unchanged position changes nothing";
    i->SetPosition(5, 6);
    EXPECT_NE(i->instanceFlags & kInstanceBBoxDirty, 0u);

    // NaN is reported exactly once, through the same error path that Raised captures.
    auto [count, message] = Raised([&] { i->SetImageAngle(NAN); });
    EXPECT_EQ(count, 1);
    EXPECT_EQ(message, "Attempting to set image angle to NaN");

    // Alarms run from 0 to 11. A write outside that range is dropped and a read outside it gives
    // -1, the value of an unset alarm.
    i->SetAlarm(12, 5);
    i->SetAlarm(-1, 5);
    EXPECT_EQ(i->GetAlarm(12), -1);
    i->SetAlarm(11, 5);
    EXPECT_EQ(i->GetAlarm(11), 5);

    // Both positions are clamped to 0 through 1, so 1.5 becomes 1 and -2 becomes 0. The first
    // setter also creates the path record, whose untouched fields must hold their defaults:
    // timeline speed 1 and path index -1.
    i->SetPathPosition(1.5f);
    i->SetPathPositionPrevious(-2);
    EXPECT_EQ(i->path->pathPosition, 1.0f);
    EXPECT_EQ(i->path->pathPositionPrevious, 0.0f);
    EXPECT_EQ(i->path->timelineSpeed, 1.0f);
    EXPECT_EQ(i->path->pathIndex, -1);
}

TEST_F(InstanceTest, ASpriteWithFewerFramesResetsTheImageIndex) {
    CSprite four;
    four.frameCount = 4;
    CSprite two;
    two.frameCount = 2;
    AddSprite(1, four);
    AddSprite(2, two);
    CInstance* i = Make(-1);
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->GetImageNumber(), 4.0f);
    i->imageIndex = 3.5f;
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->imageIndex, 3.5f) << "the same sprite changes nothing";
    // Frame 3.5 does not exist in a sprite of 2 frames, so the index goes back to 0. Going the
    // other way, 1.5 fits in 4 frames and is kept.
    i->SetSpriteIndex(2);
    EXPECT_EQ(i->imageIndex, 0.0f);
    i->imageIndex = 1.5f;
    i->SetSpriteIndex(1);
    EXPECT_EQ(i->imageIndex, 1.5f);
    // No sprite has index 9, so the frame count reads 0.
    i->SetSpriteIndex(9);
    EXPECT_EQ(i->GetImageNumber(), 0.0f);
}

TEST_F(InstanceTest, ObjectChangeTakesEffectAtOnceButMovesListsLater) {
    CObject* a = AddObject(0, "obj_a");
    CObject* b = AddObject(1, "obj_b");
    b->flags = kObjectFlagSolid;
    b->depth = 9;
    CInstance* i = Make(0);
    i->ChangeObject(1);
    // The second call finds the change already queued. A second entry would make the apply step
    // handle the same instance twice.
    i->ChangeObject(1);
    EXPECT_EQ(g_ObjectChangeCount, 1) << "queued once";
    EXPECT_EQ(i->object, b);
    EXPECT_EQ(i->objectIndex, 1);
    EXPECT_NE(i->instanceFlags & kInstanceSolid, 0u);
    EXPECT_EQ(i->depth, 0.0f) << "depth is not taken on a change";
    // Until the queue is applied, the instance points at the new object but is still listed under
    // the old one, so code walking the old object's list still meets it.
    EXPECT_EQ(a->instances.count, 1);
    EXPECT_EQ(b->instances.count, 0);
    Run_ApplyObjectChanges();
    EXPECT_EQ(a->instances.count, 0);
    // The assertion stops the test here on a wrong count, because the next line dereferences the
    // list head.
    ASSERT_EQ(b->instances.count, 1);
    EXPECT_EQ(b->instances.head->instance, i);
    EXPECT_EQ(i->instanceFlags & kInstanceObjectChangeQueued, 0u);
    EXPECT_EQ(g_ObjectChangeCount, 0);
}

TEST_F(InstanceTest, ActivationQueuesTheChangeOnce) {
    CInstance* i = Make(-1);
    // The global is cleared before each step, so a true value afterwards can be put down to that
    // step.
    g_InstanceListChanged = false;
    i->Deactivate();
    EXPECT_NE(i->instanceFlags & kInstanceDeactivated, 0u);
    EXPECT_TRUE(g_InstanceListChanged);
    EXPECT_EQ(g_ActivationChangeCount, 1);
    g_InstanceListChanged = false;
    i->Deactivate();
    EXPECT_FALSE(g_InstanceListChanged) << "no change, no flag";
    EXPECT_EQ(g_ActivationChangeCount, 1);
    // Activate queues only an instance listed as inactive.
    i->Activate();
    EXPECT_EQ(i->instanceFlags & kInstanceDeactivated, 0u);
    // The one entry is still the one Deactivate made. It has not been applied, so the instance is
    // not listed as inactive and Activate adds nothing.
    EXPECT_EQ(g_ActivationChangeCount, 1);
    // Freeing an instance takes it out of the queues.
    Run_UnregisterInstance(i);
    // A queue entry is a pointer to the instance, so an entry left behind would dangle after the
    // instance is freed.
    EXPECT_EQ(g_ActivationChangeCount, 0);
}

TEST_F(InstanceTest, CopyFromTakesStateMembersAndPath) {
    AddObject(0, "obj_a");
    CInstance* s = Make(0, 3, 4);
    s->SetDirection(90);
    s->SetSpeed(2);
    s->SetAlarm(4, 30);
    s->AddRealBySlot(100001, 7.5, 0);
    s->SetPathPosition(0.25f);
    s->SetPathXStart(80);
    s->layer = 5;
    CInstance* d = Make(-1);
    // The second argument is false, so the copy takes the object pointer without joining that
    // object's instance list. The count of 1 at the end is the source alone.
    d->CopyFrom(s, false);
    EXPECT_EQ(d->id, s->id);
    EXPECT_EQ(d->x, 3.0f);
    // Direction 90 at speed 2 points up, which is vspeed -2. The copy takes the computed part
    // along with the rest.
    EXPECT_EQ(d->vspeed, -2.0f);
    EXPECT_EQ(d->GetAlarm(4), 30);
    EXPECT_EQ(d->object, s->object);
    EXPECT_EQ(d->layer, 5);
    EXPECT_EQ(d->instanceFlags, s->instanceFlags);
    const RValue* member = d->FindVariableBySlot(100001);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->val, 7.5);
    ASSERT_NE(d->path, nullptr);
    EXPECT_EQ(d->path->pathPosition, 0.25f);
    EXPECT_EQ(d->path->pathXStart, 0.0f) << "the path origin is not copied";
    // Not added to the object's lists without add; the id is shared, so it
    // stays out of the id map.
    EXPECT_EQ(s->object->instances.count, 1);
}

// --- the save record ---------------------------------------------------------------

std::vector<uint8_t> RecordBytes(const IBuffer& b) { return {b.m_pData, b.m_pData + b.m_UsedSize}; }

TEST_F(InstanceTest, SaveRecordRoundTrip) {
    CObject* solid = AddObject(0, "obj_solid");
    solid->flags = kObjectFlagSolid;  // not visible, not persistent
    CSprite box;
    // The box edges are inclusive pixels: 0 to 15 and 0 to 7 make it 16 wide and 8 high.
    box.frameCount = 1;
    box.bboxRight = 15;
    box.bboxBottom = 7;
    AddSprite(0, box);
    CInstance* s = Make(0, 10, 20);
    s->SetSpriteIndex(0);
    s->imageIndex = 0.5f;
    s->SetHSpeed(3);
    s->SetAlarm(11, 44);
    // Visible is set and solid cleared, the reverse of the object's flags, so the reading checks
    // can tell which source each flag came from.
    s->instanceFlags |= kInstanceVisible | kInstancePersistent;
    s->instanceFlags &= ~kInstanceSolid;
    s->SetPathIndex(2);
    s->SetPathPosition(0.5f);
    s->SetTimelineSpeed(3);
    s->layer = 12;
    // The slots are added out of numeric order. The byte comparison at the end covers the members
    // too, so their written order must survive a load.
    s->AddRealBySlot(100003, 1.25, 0);
    s->AddStringBySlot(100001, "saved", 0);
    s->AddRealBySlot(100002, -8, 0);
    // The box has to be stale here, or the check after WriteState would not show that writing
    // brings it up to date.
    ASSERT_NE(s->instanceFlags & kInstanceBBoxDirty, 0u);

    IBuffer buffer;
    s->WriteState(&buffer);
    EXPECT_EQ(s->instanceFlags & kInstanceBBoxDirty, 0u) << "the box written is current";
    // Fields 27-30 are the current box: left, right, top, bottom.
    const uint8_t* p = buffer.m_pData + 26 * 4;
    // Each field takes 4 bytes, so field 27 starts after 26 of them, at byte 104. The values come
    // from position plus inclusive edge plus one: right is 10 + 15 + 1 = 26 and bottom is 20 + 7 +
    // 1 = 28.
    float box4[4];
    std::memcpy(box4, p, sizeof box4);
    EXPECT_EQ(box4[0], 10.0f);
    EXPECT_EQ(box4[1], 26.0f);
    EXPECT_EQ(box4[2], 20.0f);
    EXPECT_EQ(box4[3], 28.0f);

    CInstance* d = Make(-1);
    // Writing left the position at the end, so reading must start from a buffer moved back to 0.
    buffer.Seek(0, 0);
    ASSERT_TRUE(d->ReadState(&buffer, true));
    EXPECT_EQ(buffer.m_Position, buffer.m_UsedSize) << "the whole record was read";
    EXPECT_EQ(d->id, s->id);
    EXPECT_EQ(d->object, solid);
    EXPECT_NE(d->instanceFlags & kInstanceSolid, 0u) << "solidity comes from the object";
    EXPECT_NE(d->instanceFlags & kInstanceVisible, 0u) << "visibility comes from the record";
    EXPECT_EQ(d->imageIndex, 0.5f);
    EXPECT_EQ(d->hspeed, 3.0f);
    EXPECT_EQ(d->GetAlarm(11), 44);
    ASSERT_NE(d->path, nullptr);
    EXPECT_EQ(d->path->pathIndex, 2);
    EXPECT_EQ(d->path->timelineSpeed, 3.0f);
    EXPECT_EQ(d->layer, 12);
    // The source and the loaded instance share an id, yet both are counted in the object's list.
    EXPECT_EQ(solid->instances.count, 2) << "registered";
    const RValue* text = d->FindVariableBySlot(100001);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(RefCountedString_Text(text->pRefString), "saved");
    EXPECT_EQ(d->FindVariableBySlot(100002)->val, -8.0);
    EXPECT_EQ(d->FindVariableBySlot(100003)->val, 1.25);

    // Writing the loaded instance gives the same record, except that the
    // flags word now carries the object's solidity, and with it the mark of
    // an instance entered in the collision tree (solid instances always are).
    IBuffer again;
    d->WriteState(&again);
    std::vector<uint8_t> first = RecordBytes(buffer), second = RecordBytes(again);
    // Equal sizes are asserted first because the std::equal form below reads as many bytes from
    // the second record as the first one has.
    ASSERT_EQ(first.size(), second.size());
    // The comparison starts at byte 8 to leave out the flags word at bytes 4 to 7, which is
    // compared separately as a bit difference.
    EXPECT_TRUE(std::equal(first.begin() + 8, first.end(), second.begin() + 8));
    uint32_t flagsBefore, flagsAfter;
    std::memcpy(&flagsBefore, first.data() + 4, 4);
    std::memcpy(&flagsAfter, second.data() + 4, 4);
    EXPECT_EQ(flagsBefore ^ flagsAfter, kInstanceSolid | kInstanceInCollisionTree);
}

TEST_F(InstanceTest, ADeactivatedOrPathlessRecordReadsBack) {
    AddObject(0, "obj_a");
    CInstance* s = Make(0);
    s->instanceFlags |= kInstanceDeactivated;
    IBuffer buffer;
    s->WriteState(&buffer);
    CInstance* d = Make(-1);
    // This gives the receiving instance a path record that the saved one lacks, so the last check
    // can tell an untouched path from a reset one.
    d->SetPathSpeed(6);
    buffer.Seek(0, 0);
    ASSERT_TRUE(d->ReadState(&buffer, true));
    // The count of 1 is the source. The loaded instance stays out of the list even though
    // ReadState was asked to register it.
    EXPECT_EQ(Object_FindByIndex(0)->instances.count, 1) << "a deactivated instance is not registered";
    EXPECT_EQ(d->path->pathSpeed, 6.0f) << "no path record leaves the path as it was";
}

TEST_F(InstanceTest, AHostileRecordFailsAndChangesNothing) {
    AddObject(0, "obj_a");
    CInstance* s = Make(0, 1, 2);
    s->AddRealBySlot(100001, 3, 0);
    IBuffer good;
    s->WriteState(&good);
    const std::vector<uint8_t> bytes = RecordBytes(good);
    // Offsets: the member count is the last s32 before the member.
    const size_t countAt = bytes.size() - 4 - 4 - 4 - 8;  // count, slot, kind, f64
    // The single real member ends the record, so the offsets count back from the end: value at -8,
    // kind at -12, slot at -16 and count at -20.
    const size_t slotAt = countAt + 4;
    const size_t kindAt = slotAt + 4;

    struct Case {
        const char* label;
        size_t at;
        int32_t value;
        size_t cut;  // bytes kept; 0 all
    } cases[] = {
        {"negative member count", countAt, -1, 0},
        {"huge member count", countAt, 0x7FFFFFFF, 0},
        {"bad slot", slotAt, -7, 0},
        {"bad slot between the ranges", slotAt, 50000, 0},
        {"bad kind", kindAt, 99, 0},
        {"cut in the fields", 0, 0, 40},
        {"cut in the member value", 0, 0, bytes.size() - 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> hostile = bytes;
        // An offset of 0 means that nothing is patched, which works because no case needs to
        // damage the first word.
        if (c.at != 0) std::memcpy(hostile.data() + c.at, &c.value, 4);
        // Forty bytes hold ten 4-byte fields, so that record ends among the fixed fields. Dropping
        // 3 bytes leaves 5 of the 8 that the member's value needs.
        if (c.cut != 0) hostile.resize(c.cut);
        IBuffer b(hostile.data(), int32_t(hostile.size()), buffer_fixed, 1, false);
        // The target starts at a position the record does not hold and has no object, so any field
        // applied before the failure would show.
        CInstance* d = Make(-1, 50, 60);
        auto [count, message] = Raised([&] { EXPECT_FALSE(d->ReadState(&b, true)) << c.label; });
        EXPECT_GE(count, 1) << c.label;
        EXPECT_EQ(d->x, 50.0f) << c.label;
        EXPECT_EQ(d->object, nullptr) << c.label;
        // In most cases the fixed fields are sound and the damage sits in the members, so
        // ReadState has to check the whole record before it changes the instance.
        EXPECT_EQ(d->members, nullptr) << c.label;
        EXPECT_EQ(Object_FindByIndex(0)->instances.count, 1) << c.label;
    }
}

}  // namespace
