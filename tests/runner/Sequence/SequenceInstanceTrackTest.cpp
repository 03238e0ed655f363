// Instance tracks in a room: the first update creates the room instances of
// every key (hidden), the active key's instance follows the track's world
// matrix (element angle and mirroring included), the others are hidden, and
// destroying the sequence instance destroys what it created.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/Object/Instance.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Layers.h"
#include "runner/RoomDraw/SequenceDraw.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceBuiltins.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/Tracks.h"
#include "runner/CommandLine.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Code/RefString.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/ObjectTable.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/runner/Sound/AudioTablesOn.h"

namespace {

// Builds a room world holding one sequence with an instance track, then drives it through
// CSequenceManager::UpdateInstance and checks the room instances that result. The track has two
// 30-frame keys of object 0 and a position sub-track of (40, 30), so the head alone decides which
// key is active. A layer element names a sequence instance by id, and that instance names its
// sequence by index; tests swap either link to play something else. The first update fills the
// maps of instance and audio entries, and later updates must find those entries again by track
// path. Further tests cover overrides, pausing, audio emitters, drawing, message delivery and
// destruction.
class SequenceInstanceTrack : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        // The room has to be the running one and object 0 has to exist before the first update,
        // since that is when the keys are turned into room instances.
        g_RunRoom = &room;
        AddObject(0, "obj_walker");
        sequence = CSequenceManager::NewSequence();
        sequence->length = 60;
        // Speed 0 keeps the head where a test puts it, so repeated updates evaluate the same frame
        // and a change of key comes from writing head.
        sequence->playbackSpeed = 0;
        track = SequenceTrack_Create(14);
        AddGlobalObject(track);
        sequence->trackList.push_back(track);
        auto* store = static_cast<CSequenceInstanceTrack*>(track)->Store();
        // The two keys cover frames 0 to 30 and 30 to 60, the whole length of 60. Head 0 lies in
        // the first key and head 35 in the second.
        for (float frame : {0.0f, 30.0f}) {
            auto* map = new ChannelMap<CInstanceTrackKey>();
            auto* key = new CInstanceTrackKey();
            key->objectIndex = 0;
            map->Set(0, key);
            EXPECT_TRUE(store->AddKeyframe(frame, 30, false, false, map));
        }
        auto* position = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
        position->subType = 14;
        auto* map = new ChannelMap<CRealTrackKey>();
        // Channel 0 holds 40 and channel 1 holds 30, which the tests read back as the x and y of
        // the room instance.
        for (int32_t c = 0; c < 2; ++c) {
            auto* key = new CRealTrackKey();
            key->value = c == 0 ? 40.0f : 30.0f;
            map->Set(c, key);
        }
        // One keyframe spans all 60 frames, so both instance keys are placed at the same offset
        // and switching key does not move the result.
        EXPECT_TRUE(position->Store()->AddKeyframe(0, 60, false, false, map));
        CSequenceBaseTrack::AddSubTrack(track, position, true);
        instance = CSequenceManager::NewInstance();
        // Evaluation goes from element.instanceId to the sequence instance and from sequenceIndex
        // to the sequence. Both links must be set before UpdateInstance is called.
        instance->sequenceIndex = sequence->index;
        element.instanceId = instance->id;
    }
    void TearDown() override {
        // Restored here as well as in the draw test, because a failed ASSERT leaves that test
        // before it reaches its own restore.
        g_SequenceDrawHooks = kSequenceDrawDefaults;
        // The sequence instances go while the room instances they refer to still exist; the room's
        // own lists are freed after them, and the base fixture comes down last.
        CSequenceManager::Clear();
        SequenceEvalStack_Reset();
        g_RunRoom = &room;
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        RoomWorld::TearDown();
    }
    // Goes through the stored id instead of a kept pointer, and gives null when k is past the end.
    // The tests rely on creation order: with the plain fixture, 0 is the key at frame 0 and 1 the
    // key at frame 30.
    CInstance* Made(size_t k) {
        return k < instance->createdInstances.size() ? Instance_FindById(instance->createdInstances[k]) : nullptr;
    }
    static bool Visible(const CInstance* i) { return (i->instanceFlags & kInstanceVisible) != 0; }
    // Entries holding an override's object still to be made.
    static int32_t PendingObjects(CSequenceInstance* i) {
        int32_t n = 0;
        // An entry with object 1 and id -1 counts as one; an entry with no override object, or
        // whose instance has been made, counts as zero.
        i->instances.ForEach([&](auto& e) { n += e.value.object != -1 && e.value.id == -1 ? 1 : 0; });
        return n;
    }
    // A keyframe at frame on a sequence track whose channels nest the given
    // sequences, channel c the c-th.
    static void Nest(CSequenceBaseTrack* track, float frame, std::initializer_list<const CSequence*> nested) {
        // The cast below is unchecked, so the track must have been made as eTrack_Sequence.
        // Passing {sequence, other} gives one keyframe with sequence on channel 0 and other on
        // channel 1, lasting 30 frames.
        auto* map = new ChannelMap<CSequenceTrackKey>();
        int32_t channel = 0;
        for (const CSequence* n : nested) {
            auto* key = new CSequenceTrackKey();
            key->sequence = n->index;
            map->Set(channel++, key);
        }
        EXPECT_TRUE(static_cast<CSequenceSequenceTrack*>(track)->Store()->AddKeyframe(
            frame, 30, false, false, map));
    }

    CSequence* sequence = nullptr;
    CSequenceBaseTrack* track = nullptr;
    // A raw pointer to an object that CSequenceManager::DestroyInstance ends, so nothing may go
    // through it after that call. TearDown does not use it.
    CSequenceInstance* instance = nullptr;
    // Held by value and handed straight to the update, without being put on a layer. Left at its
    // default placement it adds nothing, and the tests see the track's own (40, 30).
    CLayerSequenceElement element;
};

// Covers the basic life of the two keys: both instances are made at once, one is shown, and moving
// the head swaps them without making more.
TEST_F(SequenceInstanceTrack, ActiveKeyInstanceFollowsTheTrack) {
    element.x = 100;
    element.angle = 90;
    CSequenceManager::UpdateInstance(&element, false);
    // Both keys get an instance at the first update although the head has reached just one of
    // them; the other waits hidden.
    ASSERT_EQ(instance->createdInstances.size(), 2u);
    CInstance* first = Made(0);
    CInstance* second = Made(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->instanceFlags & kInstanceInSequence, 0u);
    EXPECT_TRUE(Visible(first));
    EXPECT_FALSE(Visible(second));
    // (40, 30) turned by the element's 90 degrees, then moved by its x.
    EXPECT_NEAR(first->x, 130, 1e-3);
    // With y pointing down, a turn of 90 degrees takes (x, y) to (y, -x), so (40, 30) becomes (30,
    // -40). Adding the element's x of 100 gives 130, and y stays -40.
    EXPECT_NEAR(first->y, -40, 1e-3);
    EXPECT_NEAR(first->imageAngle, 90, 1e-3);
    ASSERT_NE(instance->evalTree, nullptr);
    // The evaluation tree carries the id of the room instance chosen for the track, which ties the
    // evaluated node to the instance that was moved.
    EXPECT_EQ(instance->evalTree->kindValue, first->id);

    // The head in the second key: that instance shows, the first hides.
    instance->head = 35;
    // Writing head is paired with kSeqChangedHead, and the update that follows passes true. The
    // other updates in this test pass false.
    element.overrideFlags = kSeqChangedHead | kSeqChangedPosition;
    CSequenceManager::UpdateInstance(&element, true);
    EXPECT_FALSE(Visible(first));
    EXPECT_TRUE(Visible(second));
    EXPECT_NEAR(second->x, 130, 1e-3);

    // A second update makes no new instances.
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->createdInstances.size(), 2u);
}

// The fixture's sequence nested by an outer one through two keyframes of a
// sequence track (and a third that nests the outer one itself): the first
// update makes the room instances of both nestings, the nested evaluation
// shows the one of the active key, and the self-nesting adds nothing.
TEST_F(SequenceInstanceTrack, InstanceTracksOfNestedSequencesGetRoomInstances) {
    // Length 90 leaves room for the three 30-frame keyframes added below, at frames 0, 30 and 60.
    CSequence* outer = CSequenceManager::NewSequence();
    outer->length = 90;
    outer->playbackSpeed = 0;
    auto* nesting = static_cast<CSequenceSequenceTrack*>(SequenceTrack_Create(eTrack_Sequence));
    outer->AddTrack(nesting, true);
    for (int32_t i = 0; i < 3; ++i) {
        auto* map = new ChannelMap<CSequenceTrackKey>();
        auto* key = new CSequenceTrackKey();
        // Keyframes 0 and 1 nest the fixture's sequence and keyframe 2 nests outer in itself.
        // Following that last one without a stop would never end, so creation has to recognise it.
        key->sequence = i < 2 ? sequence->index : outer->index;
        map->Set(0, key);
        ASSERT_TRUE(nesting->Store()->AddKeyframe(float(30 * i), 30, false, false, map));
    }
    instance->sequenceIndex = outer->index;
    CSequenceManager::UpdateInstance(&element, false);
    ASSERT_EQ(instance->createdInstances.size(), 4u) << "two instance keys in each of two nestings";
    // The same two keys are reached through two different nesting keyframes, so an entry has to be
    // found by the whole path and not by the key alone: 2 nestings times 2 keys make 4 entries.
    ASSERT_EQ(instance->instances.Count(), 4) << "one entry per path";
    int32_t visible = 0;
    CInstance* shown = nullptr;
    for (size_t k = 0; k < 4; ++k) {
        ASSERT_NE(Made(k), nullptr);
        if (Visible(Made(k))) {
            ++visible;
            shown = Made(k);
        }
    }
    ASSERT_EQ(visible, 1) << "only the nested sequence's active key shows";
    // The head is 0, which selects the nesting at frame 0, and inside it frame 0 selects the first
    // instance key. That path is also the first one created.
    EXPECT_EQ(shown, Made(0)) << "the first nesting's first key";
    EXPECT_NEAR(shown->x, 40, 1e-3);
    EXPECT_NEAR(shown->y, 30, 1e-3);
    // The entries made by the first update must be found again under the same paths; a mismatch
    // would create instances a second time and raise the count above 4.
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->createdInstances.size(), 4u);
}

// The room draw finds the room instance the first update made for the active
// key under the same track path, inside a nested sequence too.
TEST_F(SequenceInstanceTrack, TheDrawShowsTheActiveKeysRoomInstance) {
    // Static storage lets the lambda below use the vector without a capture. It also outlives the
    // test body, so it is emptied before use.
    static std::vector<CInstance*> drawn;
    drawn.clear();
    g_SequenceDrawHooks.drawInstanceDefault = [](CInstance* i) { drawn.push_back(i); };
    CSequence* outer = CSequenceManager::NewSequence();
    outer->length = 60;
    outer->playbackSpeed = 0;
    CSequenceBaseTrack* nesting = SequenceTrack_Create(eTrack_Sequence);
    outer->AddTrack(nesting, true);
    Nest(nesting, 0, {sequence});
    const float area[4] = {0, 0, 640, 480};
    // Each pass uses a fresh player, so the top-level and the nested case both start with no
    // entries. The track path differs between the two, as the nested one goes through outer's
    // track first.
    for (CSequence* played : {sequence, outer}) {
        SCOPED_TRACE(played == outer ? "nested" : "top");
        CSequenceInstance* player = CSequenceManager::NewInstance();
        player->sequenceIndex = played->index;
        element.instanceId = player->id;
        // The update has to come before the draw, because it makes the instances that the draw
        // then looks up.
        CSequenceManager::UpdateInstance(&element, false);
        ASSERT_EQ(player->createdInstances.size(), 2u);
        // Emptied after the update, so what is counted next comes from Element_DrawSequence alone.
        drawn.clear();
        Element_DrawSequence(area, nullptr, &element);
        ASSERT_EQ(drawn.size(), 1u);
        // Comparing ids shows that the draw reached the very instance the update made for the
        // first key, and not merely one of the same object.
        EXPECT_EQ(drawn[0]->id, player->createdInstances[0]);
        CSequenceManager::DestroyInstance(player);
    }
    g_SequenceDrawHooks = kSequenceDrawDefaults;
    // Whatever the draw pushes on the track path it must pop again, or the next lookup would start
    // from a wrong prefix.
    EXPECT_EQ(SequencePath_Depth(), 0);
}

// One sequence-track keyframe with two keys: channel 0 nests the fixture's
// sequence (two instance keys), channel 1 another with one instance key of
// another object. The first update makes the room instances of both; the
// nested evaluation shows channel 0's.
TEST_F(SequenceInstanceTrack, EveryKeyOfANestingKeyframeGetsItsRoomInstances) {
    AddObject(1, "obj_other");
    CSequence* other = CSequenceManager::NewSequence();
    other->length = 30;
    other->playbackSpeed = 0;
    CSequenceBaseTrack* otherTrack = SequenceTrack_Create(eTrack_Instance);
    other->AddTrack(otherTrack, true);
    auto* map = new ChannelMap<CInstanceTrackKey>();
    auto* key = new CInstanceTrackKey();
    // A different object lets the test tell this sequence's instance from the two that come from
    // the fixture's sequence.
    key->objectIndex = 1;
    map->Set(0, key);
    ASSERT_TRUE(static_cast<CSequenceInstanceTrack*>(otherTrack)->Store()->AddKeyframe(
        0, 30, false, false, map));
    CSequence* outer = CSequenceManager::NewSequence();
    outer->length = 30;
    outer->playbackSpeed = 0;
    CSequenceBaseTrack* nesting = SequenceTrack_Create(eTrack_Sequence);
    outer->AddTrack(nesting, true);
    Nest(nesting, 0, {sequence, other});
    // The object list follows both channels of the nesting keyframe, in channel order: 0 from the
    // fixture's sequence, then 1 from other.
    EXPECT_EQ(Sequence_GetObjects(outer), (std::vector<int32_t>{0, 1}));

    instance->sequenceIndex = outer->index;
    CSequenceManager::UpdateInstance(&element, false);
    // Two instances come from channel 0 and one from channel 1. They are created in that order, so
    // index 2 is the one of object 1.
    ASSERT_EQ(instance->createdInstances.size(), 3u);
    EXPECT_EQ(instance->instances.Count(), 3);
    ASSERT_NE(Made(2), nullptr);
    EXPECT_EQ(Made(2)->objectIndex, 1) << "the second key's sequence";
    EXPECT_TRUE(Visible(Made(0))) << "the evaluation follows channel 0 and finds its entry";
    EXPECT_NEAR(Made(0)->x, 40, 1e-3);
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->createdInstances.size(), 3u) << "the evaluation's paths are the creation's";
}

// A chain of sequences each nesting the next: the instance track at its end
// gets room instances 64 nestings deep and none at 65.
TEST_F(SequenceInstanceTrack, CreationFollowsNestingSixtyFourLevelsDeep) {
    for (int32_t levels : {64, 65}) {
        SCOPED_TRACE(levels);
        // Each pass starts again at the fixture's sequence, so the second chain is 65 deep in its
        // own right and not stacked on the first.
        const CSequence* inner = sequence;
        for (int32_t i = 0; i < levels; ++i) {
            CSequence* outer = CSequenceManager::NewSequence();
            outer->length = 30;
            CSequenceBaseTrack* nesting = SequenceTrack_Create(eTrack_Sequence);
            outer->AddTrack(nesting, true);
            Nest(nesting, 0, {inner});
            // After the loop, inner is the outermost sequence, and the fixture's instance track
            // lies exactly levels nestings below it.
            inner = outer;
        }
        CSequenceInstance* deep = CSequenceManager::NewInstance();
        deep->sequenceIndex = inner->index;
        element.instanceId = deep->id;
        CSequenceManager::UpdateInstance(&element, false);
        EXPECT_EQ(deep->createdInstances.size(), levels == 64 ? 2u : 0u);
        std::vector<int32_t> objects = Sequence_GetObjects(CSequenceManager::GetSequence(inner->index));
        // The object list stops at the same depth as creation. At 64 it holds one entry and not
        // two, because both keys name object 0.
        EXPECT_EQ(objects.size(), levels == 64 ? 1u : 0u);
        CSequenceManager::DestroyInstance(deep);
    }
}

// Every path hashing alike: the instance map still keeps one entry per key
// path, each finding its own room instance.
TEST_F(SequenceInstanceTrack, CollidingPathsKeepTheirOwnInstanceEntries) {
    // Replaced while the map is still empty, so each entry is stored and looked up with the same
    // hash. With the value always 5, telling entries apart rests on comparing the paths
    // themselves.
    instance->instances.hashOf = [](const void* const*, size_t) { return 5u; };
    CSequenceManager::UpdateInstance(&element, false);
    ASSERT_EQ(instance->createdInstances.size(), 2u);
    EXPECT_EQ(instance->instances.Count(), 2);
    EXPECT_TRUE(Visible(Made(0)));
    EXPECT_FALSE(Visible(Made(1)));
    instance->head = 35;
    element.overrideFlags = kSeqChangedHead;
    CSequenceManager::UpdateInstance(&element, true);
    EXPECT_FALSE(Visible(Made(0)));
    EXPECT_TRUE(Visible(Made(1))) << "the second key's path finds the second instance";
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->createdInstances.size(), 2u);
}

// Walks through three uses of an override: an object given before the first update, an existing
// instance given in place of the keys, and an object given once the instances have been made.
TEST_F(SequenceInstanceTrack, OverridesReplaceTheKeysInstances) {
    AddObject(1, "obj_stand_in");
    CInstance* existing = Command_CreateInstanceDepth(1, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(existing, nullptr);
    ASSERT_GT(existing->id, 9999) << "room instance ids start above 9999";
    // Before the first update: the keys of object 0 become object 1.
    SequenceInstance_OverrideObject(instance, 0, 1);
    CSequenceManager::UpdateInstance(&element, false);
    ASSERT_EQ(instance->createdInstances.size(), 2u);
    CInstance* made = Made(0);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->objectIndex, 1) << "the override's object was made";
    // An override given before the start is used up by the first update: the instance is made and
    // no entry is left waiting.
    EXPECT_EQ(PendingObjects(instance), 0);

    // An instance id in place of every key: what the sequence made goes, the
    // instance given is shown and is not the sequence's to destroy.
    SequenceInstance_OverrideObject(instance, -3, existing->id);
    // The test reads made after it was destroyed, and relies on it staying readable with
    // kInstanceDestroyed set.
    EXPECT_NE(made->instanceFlags & kInstanceDestroyed, 0u);
    EXPECT_TRUE(instance->createdInstances.empty());
    element.overrideFlags = kSeqChangedPosition;
    CSequenceManager::UpdateInstance(&element, true);
    EXPECT_NEAR(existing->x, 40, 1e-3) << "the active key moves the given instance";
    // Destruction goes by createdInstances, which the override emptied. The given instance is not
    // in that list and therefore survives.
    CSequenceManager::DestroyInstance(instance);
    EXPECT_EQ(existing->instanceFlags & kInstanceDestroyed, 0u) << "not created by the sequence";

    // An object override after the start leaves the key without an instance.
    CSequenceInstance* late = CSequenceManager::NewInstance();
    late->sequenceIndex = sequence->index;
    element.instanceId = late->id;
    CSequenceManager::UpdateInstance(&element, false);
    ASSERT_EQ(late->createdInstances.size(), 2u);
    // The same call that led to new instances before the first update now removes the two that
    // exist, and the update after it makes none. Both entries keep object 1 with id -1, hence 2
    // pending.
    SequenceInstance_OverrideObject(late, 0, 1);
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_TRUE(late->createdInstances.empty());
    EXPECT_EQ(PendingObjects(late), 2);
}

// A scale of -1 in x turns the offset 40 into -40. The mirroring must show as a negative x scale
// alone, not as a turn of 180 degrees with a negative y scale.
TEST_F(SequenceInstanceTrack, MirroredElementFlipsTheScale) {
    element.xScale = -1;
    CSequenceManager::UpdateInstance(&element, false);
    CInstance* first = Made(0);
    ASSERT_NE(first, nullptr);
    EXPECT_FLOAT_EQ(first->imageXScale, -1);
    EXPECT_FLOAT_EQ(first->imageYScale, 1);
    // Whole turns count as no rotation: -360 plus 720 is 360, and the remainder is 0.
    EXPECT_NEAR(std::fmod(first->imageAngle + 720.0f, 360.0f), 0, 1e-3);
    EXPECT_NEAR(first->x, -40, 1e-3);
}

TEST_F(SequenceInstanceTrack, PausingDetachesTheRoomInstancesAndTheEvaluationAttachesThem) {
    CSequenceManager::UpdateInstance(&element, false);
    CInstance* first = Made(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->sequenceInstance, static_cast<void*>(instance));
    instance->Pause();
    EXPECT_TRUE(instance->paused);
    EXPECT_EQ(first->instanceFlags & kInstanceInSequence, 0u);
    EXPECT_EQ(first->sequenceInstance, nullptr);
    instance->Pause();  // already paused: nothing
    // Resuming clears the paused state but does not touch the room instances, so the link stays
    // null until the update below evaluates the track.
    instance->Resume();
    EXPECT_FALSE(instance->paused);
    EXPECT_EQ(first->sequenceInstance, nullptr) << "attached again by the next evaluation";
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(first->sequenceInstance, static_cast<void*>(instance));
    EXPECT_NE(first->instanceFlags & kInstanceInSequence, 0u);
}

TEST_F(SequenceInstanceTrack, AudioKeysGetEmittersAtTheFirstUpdateFreedWithTheInstance) {
    // The audio tables stay on until the test body returns, which is before TearDown. The test
    // therefore destroys the sequence instance itself, while the emitters can still be checked.
    audio_test::AudioTablesOn on;
    auto* audio = static_cast<CSequenceStoreTrack<CAudioTrackKey>*>(SequenceTrack_Create(eTrack_Audio));
    sequence->AddTrack(audio, true);
    for (int32_t sound : {0, -1, 2}) {  // a key without a sound gets no emitter
        auto* map = new ChannelMap<CAudioTrackKey>();
        auto* key = new CAudioTrackKey();
        key->soundIndex = sound;
        map->Set(0, key);
        // The frames come out as 10, 0 and 30 for sounds 0, -1 and 2, so the key without a sound
        // is the first in time and must be passed over.
        EXPECT_TRUE(audio->Store()->AddKeyframe(float(10 * (sound + 1)), 5, false, false, map));
    }
    CSequenceManager::UpdateInstance(&element, false);
    ASSERT_EQ(instance->audio.Count(), 2);
    std::vector<int32_t> emitters;
    instance->audio.ForEach([&](auto& e) {
        // A new entry does not copy the key's sound: it holds -1 here although the keys name 0 and
        // 2. The emitter alone is set up in advance.
        EXPECT_EQ(e.value.sound, -1);
        EXPECT_EQ(e.value.direction, 1);
        EXPECT_TRUE(Audio_EmitterExists(e.value.emitter));
        // The ids are copied out because the entries go with the sequence instance, while the last
        // check still needs to ask about each emitter.
        emitters.push_back(e.value.emitter);
    });
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->audio.Count(), 2) << "keys with an entry keep it";
    CSequenceManager::DestroyInstance(instance);
    for (int32_t e : emitters) EXPECT_FALSE(Audio_EmitterExists(e)) << "freed with the instance";
    instance = nullptr;
}

// Every audio path hashing alike: two keys still get two emitters.
TEST_F(SequenceInstanceTrack, CollidingPathsKeepTheirOwnAudioEntries) {
    audio_test::AudioTablesOn on;
    auto* audio = static_cast<CSequenceStoreTrack<CAudioTrackKey>*>(SequenceTrack_Create(eTrack_Audio));
    sequence->AddTrack(audio, true);
    auto* map = new ChannelMap<CAudioTrackKey>();
    for (int32_t c = 0; c < 2; ++c) {
        // Both keys sit in one keyframe, so their paths share the track and keyframe and differ in
        // the key alone.
        auto* key = new CAudioTrackKey();
        key->soundIndex = c;
        map->Set(c, key);
    }
    EXPECT_TRUE(audio->Store()->AddKeyframe(0, 5, false, false, map));
    instance->audio.hashOf = [](const void* const*, size_t) { return 5u; };
    CSequenceManager::UpdateInstance(&element, false);
    std::vector<int32_t> emitters;
    instance->audio.ForEach([&](auto& e) { emitters.push_back(e.value.emitter); });
    ASSERT_EQ(emitters.size(), 2u);
    EXPECT_NE(emitters[0], emitters[1]);
    CSequenceManager::DestroyInstance(instance);
    instance = nullptr;
}

TEST_F(SequenceInstanceTrack, DestroyingTheSequenceInstanceDestroysWhatItMade) {
    CSequenceManager::UpdateInstance(&element, false);
    ASSERT_EQ(instance->createdInstances.size(), 2u);
    // Both pointers are taken before the destruction, since Made reads the sequence instance and
    // cannot be used afterwards.
    CInstance* first = Made(0);
    CInstance* second = Made(1);
    ASSERT_NE(second, nullptr);
    // The id of the second instance is still in createdInstances at this point, so the clean-up
    // meets an entry whose instance has already been destroyed.
    Command_DestroyInstance(second);  // already gone: skipped
    CSequenceManager::DestroyInstance(instance);
    EXPECT_NE(first->instanceFlags & kInstanceDestroyed, 0u);
    EXPECT_EQ(first->sequenceInstance, nullptr) << "no pointer to the instance is left";
    EXPECT_EQ(CSequenceManager::GetInstanceCount(), 0);
    instance = nullptr;
}

// What each Broadcast Message event saw: the instance, and the map's
// "message" and "event_type" (empty when no map).
struct Heard {
    // The map is kept as a number and its texts as copies, because the map itself no longer exists
    // when the test looks at the record.
    int32_t id, map;
    std::string message, type;
};
// The event handler is a plain function with no argument for test data, so it reports through
// these globals. The test clears the list before and after use.
std::vector<Heard> g_heard;
// The object to create from inside the handler, or -1 for none. It works once: the handler sets it
// back to -1.
int32_t g_spawnObject = -1;

// Returns a copy, and an empty string when the map is gone, the key is absent or its value has no
// text.
std::string MapText(int32_t map, const char* key) {
    CDS_Map* m = GetDsMap(map);
    if (m == nullptr) return "";
    RValue k;
    RValue_InitUndefined(&k);
    RValue_SetString(&k, key);
    DsMapPair* p = m->Find(&k);
    // The lookup key can be freed here, because p points at a pair in the map and not at k.
    RValue_Free(&k);
    const char* text = p != nullptr ? RValue_StringText(&p->value) : nullptr;
    return text != nullptr ? text : "";
}

void OnBroadcast(CInstance* self, CInstance*) {
    g_heard.push_back({self->id, g_AsyncLoadMapIndex, MapText(g_AsyncLoadMapIndex, "message"), MapText(g_AsyncLoadMapIndex, "event_type")});
    // An instance made here must not hear the same message.
    if (g_spawnObject >= 0) {
        Command_CreateInstanceDepth(g_spawnObject, 0, 0, 0, nullptr, nullptr);
        // Cleared so that later calls create nothing; otherwise each further delivery would add
        // listeners and the count of records would grow.
        g_spawnObject = -1;
    }
}

TEST_F(SequenceInstanceTrack, MessagesReachBroadcastHandlersWithTheirOwnMap) {
    CObject* listener = AddObject(1, "obj_listener");
    AddEvent(listener, kEventOther, 76, OnBroadcast);
    // The lists are built again after the event is added, and before the listener instance is
    // created, so that they take in the new handler.
    ObjectLists_Free();
    ObjectLists_Build();
    CInstance* ear = Command_CreateInstanceDepth(1, 0, 0, 0, nullptr, nullptr);
    ASSERT_NE(ear, nullptr);

    auto* store = new CKeyFrameStore<CMessageEventKey>();
    AddGlobalObject(store);
    sequence->messageKeyframes = store;
    auto* map = new ChannelMap<CMessageEventKey>();
    auto* key = new CMessageEventKey();
    key->AddMessage("first");
    key->AddMessage("second");
    map->Set(0, key);
    ASSERT_TRUE(store->AddKeyframe(0.5f, 0, false, false, map));
    // With this type and a speed of 1, one update moves the head by one frame, from 0 to 1, which
    // crosses the keyframe at 0.5.
    sequence->playbackSpeedType = 1;
    sequence->playbackSpeed = 1;

    g_heard.clear();
    g_spawnObject = 1;
    SequenceEvents_Clear();
    CSequenceManager::UpdateInstance(&element, false);  // head 0 -> 1 passes 0.5
    // The keyframe queues one event although its key holds two messages; the split into separate
    // deliveries happens in DeliverMessageEvents.
    ASSERT_EQ(SequenceEvents_MessageCount(), 1);
    DeliverMessageEvents();
    SequenceEvents_Clear();
    // The instance made while "first" was delivered hears only "second".
    ASSERT_EQ(g_heard.size(), 3u);
    EXPECT_EQ(g_heard[0].id, ear->id);
    EXPECT_EQ(g_heard[0].message, "first");
    EXPECT_EQ(g_heard[0].type, "sequence event");
    // Three records in all: the first message reaches the one listener that existed, and the
    // second reaches that listener and the instance made meanwhile, in either order.
    for (size_t k = 1; k < 3; ++k) EXPECT_EQ(g_heard[k].message, "second");
    EXPECT_NE(g_heard[1].id, g_heard[2].id);
    EXPECT_FALSE(Ds_Exists(DS_KIND_MAP, g_heard[0].map)) << "each map is gone after its event";
    EXPECT_FALSE(Ds_Exists(DS_KIND_MAP, g_heard[1].map));
    EXPECT_EQ(g_AsyncLoadMapIndex, -1);
    g_heard.clear();
}

}  // namespace
