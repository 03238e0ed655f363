// Animation events of a skeleton instance reach its object's Other 59 event
// with their event_data map, once each as the animation crosses their key
// (a loop's wrap included, an unchanged frame never); Other 58 runs on every
// update; an event raised inside another's Other 59 keeps the outer map.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Object/InstanceVariables.h"
#include "runner/Run/Events.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Support/DsContainers.h"
#include "tests/runner/Object/InstanceFixture.h"

namespace skeleton_events_test {
namespace {

// Builds a one-bone rig as a sprite, gives its object handlers for two animation events and steps
// the rig to chosen frames to see what arrives. The tests drive Update through At, and Update
// reaches the handlers before it returns. The event handler copies its ds_map into g_seen at once,
// because the map no longer exists when the test looks at the results. The handlers are plain
// functions, so results, the nesting switch and the animation state are shared through globals
// that must be reset between tests.
const char kAtlas[] = "page p 8 8\nregion a 0 0 8 8\n";
// At 60 game frames a second the keys fall on frames 30 and 90 and the loop is 120 frames long;
// the frames passed to At depend on this. The value 0.5 is exact in binary, so the test can
// compare it with EXPECT_EQ.
const char kJson[] = R"({"bones": [{"name": "root"}],
  "events": [{"name": "hit", "int": 3, "float": 0.5}, {"name": "step", "string": "left"}],
  "animations": [
    {"name": "walk", "duration": 2, "events": [{"time": 0.5, "name": "hit"}, {"time": 1.5, "name": "step"}]}
  ]})";

// The numbers start at -1 so that a key absent from the map differs from a real 0, such as track
// 0.
struct Seen {
    std::string name, text;
    double track = -1, integer = -1, real = -1;
    int32_t map = -1;
};
std::vector<Seen> g_seen;
int g_updates = 0;
bool g_nest = false;
spine::AnimationState* g_state = nullptr;

// Works only while the event is running. For an index with no map it returns the defaults with
// just the index filled in, so a missing map shows up as an empty name.
Seen ReadMap(int32_t index) {
    Seen s;
    s.map = index;
    CDS_Map* m = GetDsMap(index);
    if (m == nullptr) return s;
    for (DsMapPair* p = m->FindFirst(); p != nullptr; p = m->FindNext(&p->key)) {
        const std::string key = RValue_StringText(&p->key);
        if (key == "name") s.name = RValue_StringText(&p->value);
        if (key == "string") s.text = RValue_StringText(&p->value);
        if (key == "track") s.track = p->value.val;
        if (key == "integer") s.integer = p->value.val;
        if (key == "float") s.real = p->value.val;
    }
    return s;
}

void OnAnimationUpdate(CInstance*, CInstance*) { ++g_updates; }

void OnAnimationEvent(CInstance*, CInstance*) {
    const int32_t outer = g_EventDataMapIndex;
    g_seen.push_back(ReadMap(outer));
    if (!g_nest) return;
    // Cleared before the nested raise, because that raise enters this same handler again and would
    // otherwise recurse without end.
    g_nest = false;
    // Another event raised from inside this one's handler.
    spine::EventData data;
    data.name = "inner";
    // The 7 is the integer the test later expects under the inner event's "integer" key.
    spine::Event inner{&data, 0, 7, 0, nullptr};
    // Runs while At still has CurrentSkeletonInstance set to self_, as the outer Update has not
    // returned yet.
    SkeletonAnimationListener(g_state, spine::EventEvent, g_state->GetCurrent(0), &inner);
    EXPECT_EQ(g_EventDataMapIndex, outer) << "the outer map is back";
    // The inner call has already appended its own record, so the outer event is the front of
    // g_seen, not the back.
    EXPECT_EQ(ReadMap(outer).name, g_seen.front().name) << "and still readable";
}

class SkeletonEventsTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        // Comes before the atlas and reader are made, since it installs the allocation hooks they
        // use.
        Sprite_ResetTable();
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        g_seen.clear();
        g_updates = 0;
        sprite_ = Sprite_AddEmpty("spr_rig");
        CSprite* s = Sprite_Data(sprite_);
        s->kind = kSpriteKindSkeleton;
        s->playbackSpeedType = 1;
        s->skeleton = new CSkeletonSprite();
        s->skeleton->atlas = spine::Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
        s->skeleton->json = new spine::SkeletonJson(s->skeleton->atlas);
        s->skeleton->skeletonData = s->skeleton->json->ReadSkeletonData(kJson, std::strlen(kJson));
        ASSERT_TRUE(s->skeleton->IsLoaded()) << s->skeleton->json->error;
        CObject* o = AddObject(0, "obj_rig");
        AddEvent(o, kEventOther, 58, OnAnimationUpdate);
        AddEvent(o, kEventOther, 59, OnAnimationEvent);
        self_ = Make(0);
        self_->SetSpriteIndex(sprite_);
        // The skeleton instance is made on demand from the sprite, so the sprite needs its loaded
        // data and the object its sprite index first. The instance keeps ownership; k_ and g_state
        // only borrow.
        k_ = self_->GetSkeletonInstance();
        ASSERT_NE(k_, nullptr);
        g_state = k_->state;
    }
    void TearDown() override {
        CurrentSkeletonInstance = nullptr;
        g_state = nullptr;
        // A nested test whose event never fired would leave this set and make the next test's
        // first event nest.
        g_nest = false;
        g_seen.clear();
        InstanceWorld::TearDown();
        GameSpeed_Reset(&g_GameSpeed);
    }
    // One update to game frame f as the drawer makes it.
    bool At(float f) {
        CurrentSkeletonInstance = self_;
        const bool changed = k_->Update(f, 1, 1, 0, self_, Sprite_Data(sprite_));
        CurrentSkeletonInstance = nullptr;
        return changed;
    }
    int32_t sprite_ = -1;
    CInstance* self_ = nullptr;
    CSkeletonInstance* k_ = nullptr;
};

TEST_F(SkeletonEventsTest, EventsReachOther59OnceWithTheirMap) {
    At(0);
    // The first update only sets the starting frame; whatever it recorded is dropped so the counts
    // below begin at zero.
    g_seen.clear();
    g_updates = 0;
    EXPECT_TRUE(At(45));  // crosses "hit" at 0.5 s (frame 30)
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].name, "hit");
    EXPECT_EQ(g_seen[0].track, 0);
    EXPECT_EQ(g_seen[0].integer, 3);
    EXPECT_EQ(g_seen[0].real, 0.5);
    EXPECT_EQ(g_seen[0].text, "");
    EXPECT_EQ(g_EventDataMapIndex, -1) << "no map outside the event";
    EXPECT_EQ(GetDsMap(g_seen[0].map), nullptr) << "the map is gone";
    EXPECT_EQ(g_updates, 1);

    EXPECT_FALSE(At(45)) << "the same frame";
    EXPECT_EQ(g_seen.size(), 1u) << "posts nothing";
    EXPECT_EQ(g_updates, 2) << "but Other 58 still runs";

    // Frame 100 is about 1.67 s, past the key at frame 90.
    At(100);  // crosses "step" at 1.5 s
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[1].name, "step");
    EXPECT_EQ(g_seen[1].text, "left");
    At(35);  // forward over the loop's end and "hit" again
    ASSERT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[2].name, "hit");
}

TEST_F(SkeletonEventsTest, AnEventInsideAnotherKeepsTheOuterMap) {
    At(0);
    g_seen.clear();
    g_nest = true;
    At(45);
    ASSERT_EQ(g_seen.size(), 2u);
    EXPECT_EQ(g_seen[0].name, "hit");
    EXPECT_EQ(g_seen[1].name, "inner");
    EXPECT_EQ(g_seen[1].integer, 7);
    // The outer map is still alive when the inner one is created, so the two cannot share an
    // index.
    EXPECT_NE(g_seen[1].map, g_seen[0].map);
    EXPECT_EQ(GetDsMap(g_seen[0].map), nullptr);
    EXPECT_EQ(GetDsMap(g_seen[1].map), nullptr) << "every map is freed";
    EXPECT_EQ(g_EventDataMapIndex, -1);
}

}  // namespace
}  // namespace skeleton_events_test
