// The frame's update order: which events run in which phase, what an
// instance made during a phase receives, the stop on a room request, the
// list changes applied between phases, the draw block and the animation.
#include <cmath>

#include "runner/Path/Path.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "tests/runner/Run/FrameWorld.h"

namespace {

using Runs = std::vector<std::string>;

// The frame runs for real here on top of FrameWorld's instances, and the tests judge it by the
// trace that Record fills and by hooks set in g_FrameStages. The hooks and event handlers are
// lambdas without captures, so what they count or remember lives in static members, which SetUp
// clears because they outlast a test. FrameWorld::SetUp has to run first: it resets the stage
// hooks, and a drawRoom set before it would be lost.
class FrameOrderTest : public FrameWorld {
protected:
    static inline int s_draws = 0;
    static inline int s_keyboardChecks = 0;
    static inline bool s_changedBeforeKeyboard = false;
    // Written by the alarm handler and compared by the keyboard hook; neither can see the test's
    // local variables.
    static inline CInstance* s_changed = nullptr;

    void SetUp() override {
        FrameWorld::SetUp();
        g_FrameCounter = 0;
        s_draws = 0;
        s_keyboardChecks = 0;
        s_changedBeforeKeyboard = false;
        s_changed = nullptr;
        g_FrameStages.drawRoom = [] { ++s_draws; };
    }
};

// The lists are brought up to date between phases, so an instance made while Step runs misses that
// Step but is in its object's list when End Step starts.
TEST_F(FrameOrderTest, PhasesRunInOrderAndAnInstanceMadeInStepGetsEndStepOnly) {
    CObject* a = AddObject(0, "obj_a");
    for (int32_t sub : {kStepBegin, kStepNormal, kStepEnd}) AddEvent(a, kEventStep, sub, Record);
    AddEvent(a, kEventAlarm, 0, Record);
    AddEvent(a, kEventOther, 0, Record);  // outside room
    // Step of the first instance makes another one, once.
    CObject* maker = AddObject(1, "obj_maker");
    AddEvent(maker, kEventStep, kStepNormal, [](CInstance* self, CInstance* other) {
        Record(self, other);
        // Two instances exist only during the first frame's Step. In the second frame the count is
        // 3, so the maker runs its Step without making another.
        if (current->InstanceCount() == 2) current->MakeInstance(0, 10, 10);
    });
    AddEvent(maker, kEventStep, kStepEnd, Record);
    BuildLists();
    CInstance* i1 = Make(0, 10, 10);
    CInstance* m = Make(1, 10, 10);
    // An alarm of 1 counts down to 0 and fires in the first frame. The second frame finds it
    // spent, and it reads -1 from then on.
    i1->SetAlarm(0, 1);
    i1->SetPosition(-100, -100);  // no sprite: outside the room

    Run_OneFrame();
    ASSERT_EQ(instances.size(), 3u);
    CInstance* made = instances[2];
    // In these entries type 3 is Step (1 begin, 0 normal, 2 end), 2 is Alarm and 7 is Other. The
    // new instance comes before m in End Step although it is younger, because object 0's list is
    // walked before object 1's.
    const Runs first = {Entry(3, 1, i1), Entry(2, 0, i1), Entry(3, 0, i1), Entry(3, 0, m),
                         Entry(7, 0, i1), Entry(3, 2, i1), Entry(3, 2, made), Entry(3, 2, m)};
    EXPECT_EQ(trace, first);
    EXPECT_EQ(s_draws, 1);
    EXPECT_EQ(g_FrameCounter, 1);

    trace.clear();
    Run_OneFrame();
    // Object lists go by type, then by the order instances joined it; the
    // outside-room event ran once and the alarm is spent.
    const Runs second = {Entry(3, 1, i1), Entry(3, 1, made), Entry(3, 0, i1), Entry(3, 0, made),
                          Entry(3, 0, m), Entry(3, 2, i1), Entry(3, 2, made), Entry(3, 2, m)};
    EXPECT_EQ(trace, second);
    EXPECT_EQ(i1->GetAlarm(0), -1);
    g_FrameCounter = 0;
}

// The handler asks for another room in the middle of Step. Motion, the boundary event, End Step,
// particles and drawing must then all be left out, and the frame counter must stay where it was.
TEST_F(FrameOrderTest, ARoomRequestInStepSkipsTheRestOfTheFrame) {
    CObject* a = AddObject(0, "obj_a");
    AddEvent(a, kEventStep, kStepNormal, [](CInstance* self, CInstance* other) {
        Record(self, other);
        g_NewRoomRequest = 2;
    });
    AddEvent(a, kEventStep, kStepEnd, Record);
    AddEvent(a, kEventOther, 1, Record);  // intersect boundary
    BuildLists();
    CInstance* i = Make(0, -5, 5);
    i->hspeed = 3;
    static int s_particles = 0, s_flushes = 0;
    // Function statics are initialised only once per process, so they are set again here for a
    // repeated run of the test.
    s_particles = s_flushes = 0;
    g_FrameStages.particlesUpdate = [] { ++s_particles; };
    // UpdateActiveLists calls audioSubTick once each time it runs, so counting these calls counts
    // the flushes.
    g_FrameStages.audioSubTick = [] { ++s_flushes; };
    const int64_t frames = g_FrameCounter;
    Run_OneFrame();
    EXPECT_EQ(trace, (Runs{Entry(3, 0, i)}));
    // With hspeed 3 a motion pass would have moved the instance from -5 to -2.
    EXPECT_EQ(i->x, -5.0f) << "motion comes after Step";
    EXPECT_EQ(s_particles, 0);
    EXPECT_EQ(s_draws, 0);
    EXPECT_EQ(g_FrameCounter, frames);
    // Begin Step, networking, time sources, alarms, keyboard, joystick,
    // mouse and Step flushed before the stop.
    EXPECT_EQ(s_flushes, 8);
}

// ChangeObject only queues the change. The flush between the alarm and keyboard phases has to move
// the instance from obj_a's list to obj_b's, or keyboard events would still go by the old object.
TEST_F(FrameOrderTest, AnObjectChangeInAnAlarmIsInPlaceBeforeTheKeyboardEvents) {
    CObject* a = AddObject(0, "obj_a");
    CObject* b = AddObject(1, "obj_b");
    AddEvent(a, kEventAlarm, 2, [](CInstance* self, CInstance*) {
        s_changed = self;
        self->ChangeObject(1);
    });
    BuildLists();
    CInstance* i = Make(0);
    i->SetAlarm(2, 1);
    // This stage runs after the alarms and looks at the list itself, in the middle of the update.
    // Checking only after Run_Update could not tell this flush from a later one.
    g_FrameStages.keyboardEvents = [] {
        ++s_keyboardChecks;
        const CObject* target = Object_FindByIndex(1);
        s_changedBeforeKeyboard =
            target->instances.head != nullptr && target->instances.head->instance == s_changed;
    };
    Run_Update();
    EXPECT_EQ(s_keyboardChecks, 1);
    EXPECT_TRUE(s_changedBeforeKeyboard);
    EXPECT_EQ(i->objectIndex, 1);
    EXPECT_EQ(b->instances.count, 1);
    EXPECT_EQ(a->instances.count, 0);
}

// Covers two parts of the motion pass: how friction and speed make the new position, and which
// instances get End Of Path when their path finishes.
TEST_F(FrameOrderTest, MotionMovesByTheSpeedsAndEndOfPathSkipsInstancesMadeThisStep) {
    CObject* a = AddObject(0, "obj_a");
    AddEvent(a, kEventOther, 8, Record);  // end of path
    BuildLists();
    CInstance* old = Make(0, 10, 20);
    old->SetHSpeed(2);
    old->friction = 0.5f;
    // A path of length 1 that a speed of 100 finishes in one step.
    const int32_t path = Path_Add();
    Path_Data(path)->AddPoint(0, 0, 100);
    Path_Data(path)->AddPoint(1, 0, 100);
    Path_Data(path)->SetClosed(false);
    CInstance* walker = Make(0, 50, 50);
    walker->StartPath(path, 100, 1, 0, true, 0);
    Run_Update();
    // Friction takes 0.5 off the speed of 2, and the remaining 1.5 moves x from 10 to 11.5. Moving
    // before friction would give 12.
    EXPECT_EQ(old->x, 11.5f) << "friction first, then the speeds";
    EXPECT_EQ(old->y, 20.0f);
    // xprevious keeps the position from before the move.
    EXPECT_EQ(old->xprevious, 10.0f);
    EXPECT_EQ(trace, (Runs{Entry(7, 8, walker)}));

    // An instance made during the motion pass itself (stamp after S) gets no
    // End Of Path; made before it, it does.
    trace.clear();
    CInstance* fresh = Make(0, 0, 0);
    fresh->StartPath(path, 100, 1, 0, true, 0);
    // The stamp is set ahead of the pass counter by hand to stand for an instance made during the
    // pass. The margin of 100 keeps it ahead even though the counter may go up before motion is
    // reached.
    fresh->creationPass = g_EventPassCounter + 100;
    // The walker starts the same path again as a control: its entry shows that End Of Path still
    // runs in this update and that only the stamp kept fresh out.
    walker->StartPath(path, 100, 1, 0, true, 0);
    Run_Update();
    EXPECT_EQ(trace, (Runs{Entry(7, 8, walker)}));
    Path_Free();
}

// Both conditions are needed for the pause: the option bit set and the window not active. Input is
// still read, but no event runs and nothing is drawn.
TEST_F(FrameOrderTest, PausedWhileUnfocusedReadsInputOnly) {
    CObject* a = AddObject(0, "obj_a");
    AddEvent(a, kEventStep, kStepNormal, Record);
    BuildLists();
    Make(0);
    static int s_input = 0;
    s_input = 0;
    g_FrameStages.ioStartFrame = [] { ++s_input; };
    g_FrameStages.windowIsActive = [] { return false; };
    // The 1 is widened before the shift because g_OptionBits is handled as 64 bits; an int could
    // not be shifted to a high bit.
    g_OptionBits |= uint64_t(1) << kOptionPauseWhileUnfocused;
    Run_OneFrame();
    EXPECT_EQ(s_input, 1);
    EXPECT_TRUE(trace.empty());
    EXPECT_EQ(s_draws, 0);
    // The window hook still answers false, so the second frame shows that an inactive window alone
    // does not pause. It also puts the global option back for later tests.
    g_OptionBits &= ~(uint64_t(1) << kOptionPauseWhileUnfocused);
    Run_OneFrame();
    EXPECT_EQ(trace.size(), 1u);
    g_FrameCounter = 0;
}

TEST_F(FrameOrderTest, TheRollbackHookReplacesTheWholeFrame) {
    CObject* a = AddObject(0, "obj_a");
    AddEvent(a, kEventStep, kStepNormal, Record);
    BuildLists();
    Make(0);
    static int s_rollback = 0;
    s_rollback = 0;
    // With a hook set, Run_OneFrame calls it and does nothing else, so the Step handler leaves no
    // entry.
    Run_SetFrameHook([](RunnerFrame*) { ++s_rollback; });
    Run_OneFrame();
    EXPECT_EQ(s_rollback, 1);
    EXPECT_TRUE(trace.empty());
}

// One call adds the step to imageIndex and brings the result back into the sprite's frames. Unless
// there is no sprite, Animation End is raised only when a wrap happened.
TEST_F(FrameOrderTest, AnimationAdvancesWrapsAndRaisesAnimationEnd) {
    CObject* a = AddObject(0, "obj_a");
    AddEvent(a, kEventOther, 7, Record);
    BuildLists();
    CSprite four;
    four.frameCount = 4;
    // With type 1 the playback speed is in frames per game frame, with type 0 in frames per
    // second. Sprite 2 therefore moves 30 / 60 = 0.5 frames a step at the game speed of 60 that
    // FrameWorld sets.
    four.playbackSpeedType = 1;
    four.playbackSpeed = 1;
    AddSprite(1, four);
    CSprite perSecond;
    perSecond.frameCount = 8;
    perSecond.playbackSpeedType = 0;
    perSecond.playbackSpeed = 30;
    AddSprite(2, perSecond);
    struct Case {
        const char* label;
        int32_t sprite;
        float index, speed;
        float after;
        bool animationEnd;
        // Whole laps taken off the index, counted in frames and signed, so that after + wrapped
        // equals the index before wrapping. From 3.5 at speed 1 the sum is 4.5, which gives 0.5
        // and 4; from 0.5 at speed -1 it is -0.5, which gives 3.5 and -4.
        float wrapped;
    } cases[] = {
        {"no sprite: every step", -1, 0.0f, 1.0f, 1.0f, true, 0.0f},
        {"inside the frames", 1, 1.0f, 1.0f, 2.0f, false, 0.0f},
        {"past the end", 1, 3.5f, 1.0f, 0.5f, true, 4.0f},
        {"below zero", 1, 0.5f, -1.0f, 3.5f, true, -4.0f},
        {"several laps", 1, 0.0f, 9.0f, 1.0f, true, 8.0f},
        {"frames per second at 60", 2, 1.0f, 1.0f, 1.5f, false, 0.0f},
    };
    for (const Case& c : cases) {
        CInstance* i = Make(0);
        i->SetSpriteIndex(c.sprite);
        i->imageIndex = c.index;
        i->imageSpeed = c.speed;
        // Starts from 0 so that the check below sees only what this one call wrapped.
        i->wrappedFrames = 0;
        trace.clear();
        Instance_UpdateAnimation(i);
        EXPECT_FLOAT_EQ(i->imageIndex, c.after) << c.label;
        EXPECT_FLOAT_EQ(i->wrappedFrames, c.wrapped) << c.label;
        EXPECT_EQ(trace.size(), c.animationEnd ? 1u : 0u) << c.label;
        Forget(i);
    }
}

// A looping sequence of four one-frame keys showing images 0..3, one frame
// a game frame, as a sprite made from a sequence has.
CSequence* FourFrameSequence() {
    CSequence* s = CSequenceManager::NewSequence();
    s->length = 4;
    s->playbackMode = kSequencePlayLoop;
    s->playbackSpeedType = 1;
    s->playbackSpeed = 1;
    // The cast is unchecked: the key type named here has to be the one that eTrack_SpriteFrames
    // creates.
    auto* track = static_cast<CSequenceStoreTrack<CSpriteFramesTrackKey>*>(SequenceTrack_Create(eTrack_SpriteFrames));
    s->AddTrack(track, false);
    for (int32_t f = 0; f < 4; ++f) {
        // A keyframe does not hold its key directly but through a map by channel, and the image
        // key sits on channel 0.
        auto* map = new ChannelMap<CSpriteFramesTrackKey>();
        auto* key = new CSpriteFramesTrackKey();
        key->imageIndex = f;
        map->Set(0, key);
        // Each key starts where the one before it ends, so positions 0 up to 4 are covered without
        // a gap. EXPECT is used because gtest's ASSERT macros cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(track->Store()->AddKeyframe(float(f), 1, false, false, map));
    }
    return s;
}

// For a sprite with a sequence the playhead is what advances, and imageIndex is read back from the
// track. A script that writes imageIndex therefore has to move the playhead, or its change would
// be overwritten.
TEST_F(FrameOrderTest, ASequenceSpriteFollowsItsTrackAndAScriptMovesThePlayhead) {
    CObject* a = AddObject(0, "obj_a");
    AddEvent(a, kEventOther, 7, Record);
    BuildLists();
    CSprite sprite;
    sprite.frameCount = 4;
    sprite.playbackSpeedType = 1;
    sprite.playbackSpeed = 1;
    sprite.sequence = FourFrameSequence();
    AddSprite(3, sprite);
    CInstance* i = Make(0);
    i->SetSpriteIndex(3);
    i->imageIndex = 0;
    i->imageSpeed = 1;
    trace.clear();
    Instance_UpdateAnimation(i);
    EXPECT_FLOAT_EQ(i->sequencePlayhead, 1.0f);
    EXPECT_FLOAT_EQ(i->imageIndex, 1.0f) << "the track's frame at the playhead";
    EXPECT_TRUE(trace.empty());
    // A script shows image 3: the playhead jumps to its key, then advances
    // past the end, wraps and raises Animation End.
    i->imageIndex = 3;
    Instance_UpdateAnimation(i);
    // The jump puts the playhead at 3, the start of the key that shows image 3. One more frame
    // reaches 4, the sequence's length, and loops to 0.
    EXPECT_FLOAT_EQ(i->sequencePlayheadPrevious, 3.0f);
    EXPECT_FLOAT_EQ(i->sequencePlayhead, 0.0f);
    EXPECT_FLOAT_EQ(i->imageIndex, 0.0f);
    EXPECT_EQ(trace.size(), 1u);
    // Half speed: the frame between two keys is blended.
    i->imageSpeed = 0.5f;
    Instance_UpdateAnimation(i);
    // The playhead went from 0 to 0.5, halfway between the keys showing images 0 and 1.
    EXPECT_FLOAT_EQ(i->imageIndex, 0.5f);
    // The instance goes before the sequence it plays.
    Forget(i);
    CSequenceManager::Clear();
}

// The value between two keys is interpolated by position: at 4 of 10 between images 0 and 5 it is
// 2. The last key has no successor and moves on by one image over its length, so image 2 at 2 of 4
// gives 2.5. An answer of -1 means that the track has no frame there.
TEST(SpriteFramesTrack, GetFrameAtCases) {
    struct Key {
        float frame, length;
        int32_t image;  // -1: a keyframe without a key
    };
    struct Case {
        std::vector<Key> keys;
        float p;
        float expected;
    } cases[] = {
        {{{0, 10, 0}, {10, 10, 5}}, 4, 2.0f},  // linear between the two keys
        {{{0, 4, 2}}, 2, 2.5f},                // the last key advances by its length
        {{{0, 0, 2}}, 0, -1.0f},               // a keyframe of length 0 holds no position
        {{{0, 10, -1}, {10, 1, 7}}, 3, 7.0f},  // only the next keyframe has a key
        {{{0, 10, -1}}, 3, -1.0f},
        {{{5, 1, 1}}, 2, -1.0f},  // before the first keyframe
        {{}, 0, -1.0f},
    };
    for (const Case& c : cases) {
        auto* track = static_cast<CSequenceStoreTrack<CSpriteFramesTrackKey>*>(SequenceTrack_Create(eTrack_SpriteFrames));
        for (const Key& k : c.keys) {
            auto* map = new ChannelMap<CSpriteFramesTrackKey>();
            // For -1 the map is added empty, so the keyframe takes up its time but has no key on
            // channel 0.
            if (k.image >= 0) {
                auto* key = new CSpriteFramesTrackKey();
                key->imageIndex = k.image;
                map->Set(0, key);
            }
            EXPECT_TRUE(track->Store()->AddKeyframe(k.frame, k.length, false, false, map));
        }
        EXPECT_FLOAT_EQ(SequenceSpriteFrames_GetFrameAt(track, c.p), c.expected) << c.p;
    }
    EXPECT_EQ(SequenceSpriteFrames_GetFrameAt(nullptr, 0), -1.0f);
}

// Each hook adds its letter, so the string shows both that a stage ran once and where it came in
// the order. The object change queued below checks the queue that has no hook.
TEST_F(FrameOrderTest, TheFlushAppliesEveryQueueInOrder) {
    static std::string s_order;
    s_order.clear();
    g_FrameStages.applyDepthChanges = [] { s_order += "d"; };
    g_FrameStages.applyParticleDepthChanges = [] { s_order += "p"; };
    g_FrameStages.applyLayerElementRemovals = [] { s_order += "l"; };
    g_FrameStages.audioSubTick = [] { s_order += "s"; };
    CObject* a = AddObject(0, "obj_a");
    AddObject(1, "obj_b");
    BuildLists();
    CInstance* i = Make(0);
    i->ChangeObject(1);
    UpdateActiveLists();
    // Depth changes, particle depth changes, layer element removals, and the audio tick last.
    EXPECT_EQ(s_order, "dpls");
    EXPECT_EQ(g_ObjectChangeCount, 0);
    EXPECT_EQ(a->instances.count, 0);
    EXPECT_EQ(i->instanceFlags & kInstanceObjectChangeQueued, 0u);
}

}  // namespace
