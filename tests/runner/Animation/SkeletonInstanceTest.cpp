// Skeleton instances: the frame <-> time mapping at a fixed game speed, the
// frame steps of Update (forward wrap, rewinds, jumps), track queries and
// their warnings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Object/Instance.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace skeleton_instance_test {
namespace {

const char kAtlas[] = "page p 8 8\nregion a 0 0 8 8\n";
const char kJson[] = R"({"bones": [{"name": "root"}, {"name": "arm", "parent": "root"}],
  "events": [{"name": "hit", "int": 3, "float": 0.5}],
  "animations": [
    {"name": "walk", "duration": 2, "bones": {"arm": {"rotate": [{"time": 0, "value": 0}, {"time": 2, "value": 120}]}},
     "events": [{"time": 0.5, "name": "hit"}, {"time": 1.5, "name": "hit"}]},
    {"name": "still"}
  ]})";

class SkeletonInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Sprite_ResetTable();  // installs the engine's allocation hooks
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        atlas_ = spine::Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
        json_ = new spine::SkeletonJson(atlas_);
        sprite_.skeletonData = json_->ReadSkeletonData(kJson, std::strlen(kJson));
        ASSERT_NE(sprite_.skeletonData, nullptr) << json_->error;
        sprite_.json = json_;
        sprite_.atlas = atlas_;
        perGameFrame_.playbackSpeedType = 1;
        perGameFrame_.playbackSpeed = 1;
        at30_.playbackSpeedType = 0;
        at30_.playbackSpeed = 30;
    }
    void TearDown() override { GameSpeed_Reset(&g_GameSpeed); }
    spine::Atlas* atlas_ = nullptr;
    spine::SkeletonJson* json_ = nullptr;
    CSkeletonSprite sprite_;  // owns the atlas, reader and data
    CSprite perGameFrame_, at30_;
};

TEST_F(SkeletonInstanceTest, FramesAndTimesAtGameSpeed60) {
    CSkeletonInstance s(&sprite_);
    ASSERT_NE(s.skeleton, nullptr);
    EXPECT_EQ(s.GetAnimationName(0), "walk");  // the first animation
    EXPECT_FLOAT_EQ(s.GetAnimationFrames(&perGameFrame_, 0), 120);
    EXPECT_FLOAT_EQ(s.GetAnimationFrames(&at30_, 0), 60);  // 1/30 s a frame whatever the game speed
    GameSpeed_SetFPS(&g_GameSpeed, 20);
    EXPECT_FLOAT_EQ(s.GetAnimationFrames(&at30_, 0), 60);
    GameSpeed_SetFPS(&g_GameSpeed, 60);
    s.SetFrame(0, 130);
    EXPECT_NEAR(s.state->GetCurrent(0)->trackTime, 10.0 / 60, 1e-6);
    EXPECT_NEAR(s.GetFrame(0), 10, 1e-4);
    EXPECT_EQ(s.GetAnimationFrameCount("walk"), 120);
    EXPECT_FLOAT_EQ(s.GetAnimationDuration("walk"), 2);
    EXPECT_TRUE(s.IsTrackLooping(0));
    EXPECT_FALSE(s.IsTrackFinished(0));
    EXPECT_EQ(s.GetFrame(3), 0);
    EXPECT_EQ(s.GetAnimationName(-1), "");

    wad_test::ConsoleCapture capture;
    EXPECT_EQ(s.GetAnimationDuration("run"), 0);
    EXPECT_EQ(s.GetAnimationFrameCount("run"), 0);
    const std::vector<float> frames = s.GetEventFrames("walk", "hit");
    EXPECT_EQ(frames, (std::vector<float>{30, 90}));
    EXPECT_TRUE(s.GetEventFrames("walk", "miss").empty());
    EXPECT_TRUE(s.GetEventFrames("still", "hit").empty());
    const std::string debug = capture.Debug();
    EXPECT_NE(debug.find("WARNING: Could not find animation \"run\"\n"), std::string::npos);
    EXPECT_NE(debug.find("WARNING: Could not find event with name \"miss\" in animation \"walk\"\n"), std::string::npos);
    EXPECT_NE(debug.find("WARNING: Animation \"still\" has no timelines\n"), std::string::npos);

    // A track that does not loop finishes at its end.
    EXPECT_FALSE(s.SetAnimation("still", false, nullptr));
    EXPECT_TRUE(s.IsTrackFinished(0));
    EXPECT_FALSE(s.SetAnimation("run", true, nullptr));
}

TEST_F(SkeletonInstanceTest, UpdateStepsForwardWrapsRewindsAndJumps) {
    CSkeletonInstance s(&sprite_);
    const double D = 1.0 / 60;
    auto time = [&] { return double(s.state->GetCurrent(0)->trackTime); };
    struct Step {
        float frame;
        double time;  // in frames of D
        int direction;
    };
    // From 0: a jump of 100 (direction 0), back by the plain difference to 30,
    // small rewinds, a rewind below 0 that wraps a looping track to its end,
    // a step up after rewinding (wrapped backwards: the time still lands on
    // 118) and a forward wrap from 118 to 2 (4 frames on, direction 0 as the
    // raw difference is large).
    const Step steps[] = {{0, 0, 0},     {100, 100, 0}, {30, 30, 0},   {29, 29, -1},  {5, 5, -1},
                          {3, 3, -1},    {-3, 117, -1}, {116, 116, -1}, {118, 118, 1}, {2, 122, 0}};
    for (const Step& st : steps) {
        SCOPED_TRACE(st.frame);
        EXPECT_TRUE(s.Update(st.frame, 1, 1, 0, nullptr, &perGameFrame_));
        EXPECT_NEAR(time(), st.time * D, 1e-4);
        EXPECT_EQ(s.direction, st.direction);
    }
    // The same frame, scale and angle again: nothing to do.
    EXPECT_FALSE(s.Update(2, 1, 1, 0, nullptr, &perGameFrame_));
    // Non-finite frames leave everything as it was.
    EXPECT_FALSE(s.Update(NAN, 1, 1, 0, nullptr, &perGameFrame_));
    EXPECT_NEAR(time(), 122 * D, 1e-4);
    // The pose follows a set frame on the next update at the stored frame:
    // the arm's rotation keys 0 -> 120 over 2 s.
    s.SetFrame(0, 60);
    EXPECT_TRUE(s.Update(2, 1, 1, 0, nullptr, &perGameFrame_));
    EXPECT_NEAR(s.skeleton->FindBone("arm")->rotation, 60, 1e-3);
}


// Counts the runtime's live blocks on top of the engine's hooks.
long g_live = 0;
void* CountAlloc(size_t n) {
    ++g_live;
    return Sprite_SpineAlloc(n);
}
void CountFree(void* p) {
    if (p != nullptr) --g_live;
    Sprite_SpineFree(p);
}
void* CountRealloc(void* p, size_t n) {
    if (p == nullptr) ++g_live;
    return Sprite_SpineRealloc(p, n);
}
CSkeletonInstance* g_victim = nullptr;
void DestroyFromEvent(spine::AnimationState*, int type, spine::TrackEntry*, const spine::Event*) {
    if (type == spine::EventEvent && g_victim != nullptr) {
        SkeletonInstance_Destroy(g_victim);
        g_victim = nullptr;
    }
}

// A destroy asked for by a script event raised inside Update (a sprite change
// or instance_destroy in Other 58 or 59) waits until Update returns: nothing
// is freed under the runtime's apply.
TEST_F(SkeletonInstanceTest, DestroyDuringUpdateWaitsForItsEnd) {
    spine::SetAllocators(CountAlloc, CountFree, CountRealloc);
    g_live = 0;
    auto* k = new CSkeletonInstance(&sprite_);
    ASSERT_GT(g_live, 0);
    k->state->listener = DestroyFromEvent;
    g_victim = k;
    k->Update(0, 1, 1, 0, nullptr, &perGameFrame_);
    EXPECT_TRUE(k->Update(45, 1, 1, 0, nullptr, &perGameFrame_));  // crosses the event at 0.5 s
    EXPECT_EQ(g_victim, nullptr);
    EXPECT_EQ(g_live, 0) << "freed once its update returned";
    spine::SetAllocators(Sprite_SpineAlloc, Sprite_SpineFree, Sprite_SpineRealloc);
}

// The instance side: a skeleton sprite's instance makes its skeleton on
// demand, counts frames from its animation, rescales image_index when that
// count changes, copies its skeleton and drops it with a sprite change.
class SkeletonSpriteInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Sprite_ResetTable();
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        index_ = Sprite_AddEmpty("spr_skeleton");
        ASSERT_GE(index_, 0);
        CSprite* s = Sprite_Data(index_);
        s->kind = kSpriteKindSkeleton;
        s->playbackSpeedType = 1;
        s->skeleton = new CSkeletonSprite();
        s->skeleton->atlas = spine::Atlas_Create(kAtlas, std::strlen(kAtlas), "", nullptr);
        s->skeleton->json = new spine::SkeletonJson(s->skeleton->atlas);
        s->skeleton->skeletonData = s->skeleton->json->ReadSkeletonData(kJson, std::strlen(kJson));
        ASSERT_TRUE(s->skeleton->IsLoaded());
    }
    void TearDown() override {
        Sprite_ResetTable();
        GameSpeed_Reset(&g_GameSpeed);
    }
    int32_t index_ = -1;
};

TEST_F(SkeletonSpriteInstanceTest, FramesRescaleCopiesAndSpriteChanges) {
    CInstance* a = new CInstance(0, 0, 1, 0, false);
    a->SetSpriteIndex(index_);
    CSkeletonInstance* k = a->GetSkeletonInstance();
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(a->GetSkeletonInstance(), k);  // made once
    EXPECT_FLOAT_EQ(a->GetImageNumber(), 120);

    GameSpeed_SetFPS(&g_GameSpeed, 15);  // the 2 s animation now has 30 frames
    a->GetImageIndex();
    a->imageIndex = 10;
    k->state->GetCurrent(0)->trackTime = 10.0f / 15;
    GameSpeed_SetFPS(&g_GameSpeed, 30);  // and now 60
    EXPECT_FLOAT_EQ(a->GetImageIndex(), 20);
    EXPECT_NEAR(k->state->GetCurrent(0)->trackTime, 20.0f / 15, 1e-5);
    EXPECT_FLOAT_EQ(a->GetImageIndex(), 20);  // once only

    k->SetMix("walk", "still", 0.25f);
    k->drawCollision = 1;
    CInstance* b = new CInstance(0, 0, 2, 0, false);
    b->CopyFrom(a, false);
    auto* copy = static_cast<CSkeletonInstance*>(b->spriteSkeleton);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, k);
    EXPECT_EQ(copy->GetAnimationName(0), "walk");
    EXPECT_EQ(copy->drawCollision, 1);
    EXPECT_FLOAT_EQ(copy->stateData->GetMix(copy->skeletonData->FindAnimation("walk"),
                                            copy->skeletonData->FindAnimation("still")), 0.25f);

    a->SetSpriteIndex(-1);
    EXPECT_EQ(a->spriteSkeleton, nullptr);
    EXPECT_EQ(a->GetSkeletonInstance(), nullptr);
    delete a;
    delete b;  // frees its copy
}

// Sync takes the instance's frame plus its pending advance, uses the advance
// up, and puts the current skeleton instance back as it found it.
TEST_F(SkeletonSpriteInstanceTest, SyncWithInstanceStepsToTheInstancesFrame) {
    CInstance* a = new CInstance(0, 0, 1, 0, false);
    a->SetSpriteIndex(index_);
    CSkeletonInstance* k = a->GetSkeletonInstance();
    ASSERT_NE(k, nullptr);
    CInstance other(0, 0, 2, 0, false);
    CurrentSkeletonInstance = &other;
    a->imageIndex = 9;
    a->wrappedFrames = 1;
    k->SyncWithInstance(a);
    EXPECT_EQ(CurrentSkeletonInstance, &other);
    EXPECT_EQ(a->wrappedFrames, 0);
    EXPECT_NEAR(k->frame, 10, 1e-4);
    EXPECT_NEAR(k->state->GetCurrent(0)->trackTime, 10.0f / 60, 1e-5);
    k->SyncWithInstance(a);  // nothing pending: back to frame 9 (the 2 s loop wraps)
    EXPECT_NEAR(k->frame, 9, 1e-4);
    EXPECT_NEAR(std::fmod(k->state->GetCurrent(0)->trackTime, 2.0f), 9.0f / 60, 1e-5);
    k->SyncWithInstance(nullptr);
    CurrentSkeletonInstance = nullptr;
    delete a;
}

}  // namespace
}  // namespace skeleton_instance_test
