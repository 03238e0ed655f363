// The per-step sequence update: the keyframe at a position, the track
// matrix, parameter sub-track names and values, the head's advance by speed
// type, the evaluation tree (first change, reuse, parent combination,
// disabled tracks) and the collection of passed message keyframes.
#include <gtest/gtest.h>

#include "runner/Font/Font_Class.h"

#include <cmath>
#include <string>
#include <vector>

#include "runner/GC/GCTestSupport.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Room/Layers.h"
#include "runner/RoomDraw/SequenceDraw.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/Tracks.h"

namespace {

// Builds small sequences by hand from heap-allocated tracks and keys, steps or evaluates them, and
// compares the head, the evaluation nodes, the queued messages and the drawn text with worked
// numbers. Play makes a sequence with its instance and ties them to the fixture's element; Top,
// Real and Colour then hang tracks on it. UpdateInstance is given only that element, so Play has
// to come before it. Other tests skip the instance and evaluate parameter tracks straight into a
// node on the stack.
class SequenceUpdate : public GCTest {
protected:
    void SetUp() override {
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
        // The frame rate is global, so it is saved here and put back in TearDown. The tests count
        // on 60: a speed of 30 per second is then exactly half a frame per step.
        savedFps = GameSpeed_GetFPS(&g_GameSpeed);
        GameSpeed_SetFPS(&g_GameSpeed, 60);
    }
    void TearDown() override {
        // The message queue, the manager's sequences, the frame rate and the evaluation stack all
        // outlive a test. Messages left in the queue, for example, would be counted by the next
        // test that reads it.
        SequenceEvents_Clear();
        CSequenceManager::Clear();
        GameSpeed_SetFPS(&g_GameSpeed, savedFps);
        SequenceEvalStack_Reset();
        GCTest::TearDown();
    }
    // A sequence of the given length with an instance on the element.
    CSequence* Play(float length, int32_t mode = kSequencePlayOnce) {
        CSequence* s = CSequenceManager::NewSequence();
        s->length = length;
        s->playbackMode = mode;
        instance = CSequenceManager::NewInstance();
        instance->sequenceIndex = s->index;
        // The id is the element's only link to the instance. A second Play in the same test
        // redirects both the element and the fixture's pointer to the new instance.
        element.instanceId = instance->id;
        return s;
    }
    // A top-level track kept alive by the sequence.
    static CSequenceBaseTrack* Top(CSequence* s, int32_t kind) {
        CSequenceBaseTrack* t = SequenceTrack_Create(kind);
        AddGlobalObject(t);
        s->trackList.push_back(t);
        return t;
    }
    // A real sub-track of the given code with one key whose channels hold values.
    static CSequenceRealTrack* Real(CSequenceBaseTrack* parent, int32_t code, std::vector<float> values,
                                    bool creationOnly = false, float frame = 0, float length = 100) {
        // The cast is unchecked, so the kind number must match the class: 3 makes a real track, as
        // 4 makes a colour track in Colour.
        auto* t = static_cast<CSequenceRealTrack*>(SequenceTrack_Create(3));
        t->subType = code;
        t->creationOnly = creationOnly;
        auto* map = new ChannelMap<CRealTrackKey>();
        // The channel is the index in the list: {16, 8} on a position track puts 16 in channel 0,
        // read as x, and 8 in channel 1, read as y.
        for (size_t c = 0; c < values.size(); ++c) {
            auto* key = new CRealTrackKey();
            key->value = values[c];
            map->Set(int32_t(c), key);
        }
        EXPECT_TRUE(t->Store()->AddKeyframe(frame, length, false, false, map));
        CSequenceBaseTrack::AddSubTrack(parent, t, true);
        return t;
    }
    static CSequenceColorTrack* Colour(CSequenceBaseTrack* parent, int32_t code, uint32_t colour) {
        auto* t = static_cast<CSequenceColorTrack*>(SequenceTrack_Create(4));
        t->subType = code;
        auto* map = new ChannelMap<CColorTrackKey>();
        auto* key = new CColorTrackKey();
        // Red sits in the lowest byte and alpha in the highest: 0x00000019 is red 25, and
        // 0x80FF0000 is blue 255 with alpha 128.
        key->colour = colour;
        map->Set(0, key);
        EXPECT_TRUE(t->Store()->AddKeyframe(0, 100, false, false, map));
        CSequenceBaseTrack::AddSubTrack(parent, t, true);
        return t;
    }
    static int32_t ChainLength(const TrackEvalNode* n) {
        int32_t count = 0;
        for (; n != nullptr; n = n->next) ++count;
        return count;
    }
    double savedFps = 60;
    CLayerSequenceElement element;
    CSequenceInstance* instance = nullptr;
};

TEST_F(SequenceUpdate, FindKeyframeAtAndLengthFollowExtents) {
    CKeyFrameStore<CRealTrackKey> store;
    ASSERT_TRUE(store.AddKeyframe(0, 10, false, false, nullptr));
    ASSERT_TRUE(store.AddKeyframe(20, 5, false, false, nullptr));
    // The wanted value is the keyframe's index, or -1 in a gap. An extent includes its start and
    // excludes its end: the key at 0 with length 10 is found at 9.9 but not at 10, the key at 20
    // with length 5 at 24.9 but not at 25.
    struct Case {
        float p;
        int32_t want;
    } cases[] = {{0, 0}, {9.9f, 0}, {10, -1}, {15, -1}, {20, 1}, {24.9f, 1}, {25, -1}, {-1, -1}};
    for (const Case& c : cases) EXPECT_EQ(store.FindKeyframeAt(c.p, 60), c.want) << c.p;
    EXPECT_EQ(store.GetKeyframeLength(1, 60), 5.0f);
    // An index past the end or below zero has length 0.
    EXPECT_EQ(store.GetKeyframeLength(2, 60), 0.0f);
    EXPECT_EQ(store.GetKeyframeLength(-1, 60), 0.0f);

    // A stretched last keyframe lasts for ever and its length runs to L - 1.
    CKeyFrameStore<CRealTrackKey> stretched;
    ASSERT_TRUE(stretched.AddKeyframe(0, 1, true, false, nullptr));
    ASSERT_TRUE(stretched.AddKeyframe(30, 1, true, false, nullptr));
    // The search runs up to the next key's start, so 29.5 still finds key 0, although its reported
    // length is one less than the distance: 30 - 1 - 0 = 29. The last key's length is 60 - 1 - 30
    // = 29.
    EXPECT_EQ(stretched.FindKeyframeAt(29.5f, 60), 0);
    EXPECT_EQ(stretched.FindKeyframeAt(1000, 60), 1);
    EXPECT_EQ(stretched.GetKeyframeLength(0, 60), 29.0f);
    EXPECT_EQ(stretched.GetKeyframeLength(1, 60), 29.0f);

    // p = L finds the last keyframe only when its extent ends exactly there.
    CKeyFrameStore<CRealTrackKey> exact;
    ASSERT_TRUE(exact.AddKeyframe(50, 10, false, false, nullptr));
    // The key covers 50 to 60. With a sequence length of 60 the end counts as inside; with 70 the
    // same position is just past the extent.
    EXPECT_EQ(exact.FindKeyframeAt(60, 60), 0);
    EXPECT_EQ(exact.FindKeyframeAt(60, 70), -1);
    CKeyFrameStore<CRealTrackKey> empty;
    EXPECT_EQ(empty.FindKeyframeAt(0, 60), -1);
}

TEST_F(SequenceUpdate, TrackMatrixTurnsAboutTheOrigin) {
    // Angle 90 with origin (16, 0): the vertex at the origin lands on (x, y).
    float m[16];
    Matrix_Identity(m);
    BuildTrackMatrix(m, 100, 50, 2, 2, 90, 16, 0);
    // Applies the matrix to a point as a row vector, with the translation in elements 12 and 13.
    // Later tests read a position straight from those two.
    auto map = [&](float x, float y, float* ox, float* oy) {
        *ox = x * m[0] + y * m[4] + m[12];
        *oy = x * m[1] + y * m[5] + m[13];
    };
    float x, y;
    map(16, 0, &x, &y);
    EXPECT_NEAR(x, 100, 1e-4);
    EXPECT_NEAR(y, 50, 1e-4);
    // One unit right of the origin goes 2 units along the turned x axis.
    float x2, y2;
    map(17, 0, &x2, &y2);
    // Scale 2 makes the step 2 units long, and the quarter turn puts all of it into y, so x stays
    // at 100.
    EXPECT_NEAR(std::hypot(x2 - x, y2 - y), 2.0f, 1e-4);
    EXPECT_NEAR(x2, x, 1e-4);
}

TEST_F(SequenceUpdate, SubTypeNamesIgnoreCase) {
    // Several names may share one code, as image_angle and rotation do. Unknown, empty and null
    // names give 0, so 0 is no usable code.
    struct Case {
        const char* name;
        int32_t code;
    } cases[] = {{"Position", 14},       {"image_angle", 8},  {"rotation", 8},   {"image_blend", 10},
                 {"blend_multiply", 10}, {"FRAME_SIZE", 20},  {"nonsense", 0},   {"", 0},
                 {"audioEffect_bus", 34}, {"textEffect_shadowOffset", 32}};
    for (const Case& c : cases) EXPECT_EQ(SequenceTrack_SubTypeFromName(c.name), c.code) << c.name;
    EXPECT_EQ(SequenceTrack_SubTypeFromName(nullptr), 0);
}

TEST_F(SequenceUpdate, HeadAdvancesBySpeedType) {
    // Type 0 is a speed per second: 30 / 60 = 0.5 frames a step, or 1.0 with scale 2. Type 1 is a
    // speed per step, so the head moves by the full 30. Scale 0 holds the head, yet the instance
    // still counts as started.
    struct Case {
        int32_t type;
        float speedScale;
        float want;
    } cases[] = {{0, 1, 0.5f}, {1, 1, 30}, {0, 2, 1.0f}, {0, 0, 0}};
    for (const Case& c : cases) {
        CSequence* s = Play(100);
        s->playbackSpeed = 30;
        s->playbackSpeedType = c.type;
        instance->speedScale = c.speedScale;
        CSequenceManager::UpdateInstance(&element, false);
        EXPECT_FLOAT_EQ(instance->head, c.want) << c.type << " " << c.speedScale;
        EXPECT_TRUE(instance->started);
        CSequenceManager::Clear();
    }
}

TEST_F(SequenceUpdate, PlayOnceFinishesAndStops) {
    CSequence* s = Play(1);
    // The head goes 0, 0.75, then 1.5 cut back to the length 1, which is when the instance
    // finishes. The third update must leave it there.
    s->playbackSpeedType = 1;
    s->playbackSpeed = 0.75f;
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_FALSE(instance->finished);
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->head, 1.0f);
    EXPECT_TRUE(instance->finished);
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->head, 1.0f);
}

TEST_F(SequenceUpdate, FirstEvaluationIsAChangeAndNodesAreReused) {
    CSequence* s = Play(100);
    // Speed 0 keeps the head at 0, so both steps evaluate the same position and the second has
    // nothing new to apply.
    s->playbackSpeed = 0;
    CSequenceBaseTrack* graphic = Top(s, 1);
    Real(graphic, 14, {16, 8});
    CSequenceManager::UpdateInstance(&element, false);
    TrackEvalNode* node = instance->evalTree;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->track, graphic);
    EXPECT_EQ(node->lastHead, 0.0f);
    EXPECT_EQ(node->posX, 16.0f);
    EXPECT_EQ(node->posY, 8.0f);
    // Bit n of the mask stands for sub-track code n. Codes go beyond 31, so the shifted one has to
    // be 64 bits wide.
    EXPECT_NE(node->setMask & (1ull << 14), 0u);
    EXPECT_EQ(node->matrix[12], 16.0f);
    EXPECT_EQ(node->matrix[13], 8.0f);
    // A second step reuses the node; the parameter sub-track has none.
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->evalTree, node);
    EXPECT_EQ(ChainLength(instance->evalTree), 1);
    EXPECT_EQ(node->children, nullptr);
}

TEST_F(SequenceUpdate, PausedInstanceIsEvaluatedOnceWhenItsElementChanges) {
    CSequence* s = Play(100);
    // An unpaused step would move the head by a whole frame, so a head still at 0 proves that the
    // pause held during the updates that did evaluate.
    s->playbackSpeedType = 1;
    s->playbackSpeed = 1;
    Top(s, 11);
    // Paused but not started: the first update still runs.
    instance->paused = true;
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_TRUE(instance->started);
    ASSERT_NE(instance->evalTree, nullptr);
    EXPECT_EQ(instance->head, 0.0f);
    // Started and paused: nothing until the element changes.
    instance->evalTree->lastHead = 7;  // a marker the evaluation resets
    CSequenceManager::UpdateInstance(&element, false);
    EXPECT_EQ(instance->evalTree->lastHead, 7.0f);
    element.x = 30;
    element.overrideFlags = kSeqChangedPosition;
    CSequenceManager::UpdateInstance(&element, true);
    EXPECT_EQ(instance->evalTree->lastHead, 0.0f);
    EXPECT_EQ(instance->head, 0.0f);
    // The update clears the change flags, so one change leads to one evaluation.
    EXPECT_EQ(element.overrideFlags, 0u);
}

TEST_F(SequenceUpdate, ChildrenCombineWithTheirParent) {
    CSequence* s = Play(100);
    s->playbackSpeed = 0;
    CSequenceBaseTrack* group = Top(s, 11);
    // Gains multiply down the tree, 0.5 * 0.5 = 0.25, while added colours sum: 25/255 + 25/255 =
    // 50/255.
    Real(group, 5, {0.5f});
    Colour(group, 9, 0x00000019u);  // red 25 of 255 added
    CSequenceBaseTrack* child = SequenceTrack_Create(1);
    CSequenceBaseTrack::AddSubTrack(group, child, true);
    Real(child, 5, {0.5f});
    Colour(child, 9, 0x00000019u);
    CSequenceBaseTrack* plain = SequenceTrack_Create(1);
    CSequenceBaseTrack::AddSubTrack(group, plain, true);
    CSequenceManager::UpdateInstance(&element, false);
    TrackEvalNode* g = instance->evalTree;
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->children, nullptr);
    TrackEvalNode* c = g->children;
    EXPECT_EQ(c->track, child);
    EXPECT_FLOAT_EQ(c->gain, 0.25f);
    EXPECT_NEAR(c->colourB[0], 50.0f / 255.0f, 1e-6);
    EXPECT_EQ(c->parent, g);
    // Set only by the parent: copied.
    ASSERT_NE(c->next, nullptr);
    EXPECT_EQ(c->next->track, plain);
    EXPECT_FLOAT_EQ(c->next->gain, 0.5f);
    // The group has four sub-tracks, but its gain and colour tracks are parameters and take no
    // node, which leaves child and plain, in the order they were added.
    EXPECT_EQ(ChainLength(g->children), 2);
}

TEST_F(SequenceUpdate, DisabledTracksAndParameterTracksTakeNoNode) {
    CSequence* s = Play(100);
    s->playbackSpeed = 0;
    CSequenceBaseTrack* disabled = Top(s, 11);
    disabled->AddTag(new TagDisable());
    // This child carries no tag of its own; it gets no node because its parent is disabled.
    CSequenceBaseTrack::AddSubTrack(disabled, SequenceTrack_Create(1), true);
    Top(s, 3);
    CSequenceBaseTrack* shown = Top(s, 1);
    CSequenceManager::UpdateInstance(&element, false);
    ASSERT_NE(instance->evalTree, nullptr);
    EXPECT_EQ(instance->evalTree->track, shown);
    EXPECT_EQ(ChainLength(instance->evalTree), 1);
    // The owned list covers the whole tree, so this also rules out a node made for the disabled
    // track's child and left unlinked.
    EXPECT_EQ(instance->ownedNodes.size(), 1u);
}

TEST_F(SequenceUpdate, CreationOnlySubTracksHoldTheirFirstValue) {
    CSequence* s = Play(100);
    s->playbackSpeed = 0;
    CSequenceBaseTrack* graphic = Top(s, 1);
    CSequenceRealTrack* rotation = Real(graphic, 8, {45}, true);
    Real(graphic, 15, {2, 3});
    Real(graphic, 15, {5, 5}, true);  // a second scale: skipped
    TrackEvalNode node;
    // The last argument has one bit per code and says which creation-only values may be held; all
    // ones allows every hold.
    SequenceTrack_EvaluateParameterTracks(graphic, 0, 100, &node, ~0u);
    EXPECT_EQ(node.rotation, 45.0f);
    EXPECT_EQ(node.scaleX, 2.0f);
    EXPECT_EQ(node.scaleY, 3.0f);
    EXPECT_NE(node.absoluteMask & (1ull << 8), 0u);
    // Held: a new value of the keys does not reach the node.
    rotation->Store()->keyframes[0]->channels->Find(0)->value = 90;
    // The value was written directly into the key, so key and store are both marked changed. The
    // 45 that remains then comes from the hold and not from an evaluation that saw no change.
    rotation->Store()->keyframes[0]->channels->Find(0)->MarkChanged();
    rotation->Store()->MarkChanged();
    SequenceTrack_EvaluateParameterTracks(graphic, 0, 100, &node, ~0u);
    EXPECT_EQ(node.rotation, 45.0f);
    // Not allowed any more: applied again.
    SequenceTrack_EvaluateParameterTracks(graphic, 0, 100, &node, ~(1u << 8));
    EXPECT_EQ(node.rotation, 90.0f);
}

TEST_F(SequenceUpdate, TextEffectSubTracksFillTheNodesRecord) {
    CSequence* s = Play(100);
    CSequenceBaseTrack* text = Top(s, 17);
    Real(text, 24, {3});
    Real(text, 32, {2, -1});
    Colour(text, 28, 0x80FF0000u);  // alpha 128, blue 255
    TrackEvalNode node;
    SequenceTrack_EvaluateParameterTracks(text, 0, 100, &node, ~0u);
    auto* e = static_cast<FontEffectParams*>(node.fontEffect);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->thickness, 3.0f);
    EXPECT_EQ(e->dropShadowOffsetX, 2.0f);
    EXPECT_EQ(e->dropShadowOffsetY, -1.0f);
    EXPECT_EQ(e->glowColour, 0x80FF0000u);
    // The alpha byte is also split out as a fraction, while the colour field keeps the full word.
    EXPECT_FLOAT_EQ(e->glowAlpha, 128.0f / 255.0f);
    EXPECT_EQ(e->glowEnd, 32.0f) << "what no sub-track supplies keeps its default";
    EXPECT_EQ(node.setMask & ((1ull << 24) | (1ull << 28) | (1ull << 32)), (1ull << 24) | (1ull << 28) | (1ull << 32));
}

TEST_F(SequenceUpdate, ColourDefaultsWithoutKeys) {
    CSequence* s = Play(100);
    CSequenceBaseTrack* graphic = Top(s, 1);
    // Without keys, code 9 (add) gives zeros and code 10 (multiply) gives ones, the values that
    // leave a colour as it is.
    for (int32_t code : {9, 10}) {
        auto* t = SequenceTrack_Create(4);
        t->subType = code;
        CSequenceBaseTrack::AddSubTrack(graphic, t, true);
    }
    TrackEvalNode node;
    // Seeded with a value that is neither default, so the first channels pass only if the
    // evaluation writes them.
    node.colourA[0] = node.colourB[0] = 0.5f;
    SequenceTrack_EvaluateParameterTracks(graphic, 0, 100, &node, ~0u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(node.colourB[i], 0.0f);
        EXPECT_EQ(node.colourA[i], 1.0f);
    }
}

TEST_F(SequenceUpdate, MessagesPassedAreCollectedInOrderOfTravel) {
    // In the wrapped case the head runs from 8 past 9 to the end at 10, then from 0 past 1 to 2;
    // the message at 3 is not reached. Played backwards from 5 to 0, 3 comes before 1.
    struct Case {
        int32_t mode;
        float from, to;
        int32_t direction;
        bool wrapped;
        std::vector<float> want;
    } cases[] = {
        {kSequencePlayOnce, 0, 5, 1, false, {1, 3}},
        {kSequencePlayOnce, 5, 0, -1, false, {3, 1}},
        {kSequencePlayLoop, 8, 2, 1, true, {9, 1}},
    };
    for (const Case& c : cases) {
        CSequence* s = Play(10, c.mode);
        s->playbackSpeedType = 1;
        s->playbackSpeed = 1;
        auto* store = new CKeyFrameStore<CMessageEventKey>();
        AddGlobalObject(store);
        s->messageKeyframes = store;
        for (float f : {1.0f, 3.0f, 9.0f}) {
            auto* map = new ChannelMap<CMessageEventKey>();
            map->Set(0, new CMessageEventKey());
            ASSERT_TRUE(store->AddKeyframe(f, 0, false, false, map));
        }
        // The step is set by hand instead of by an update, so each case controls exactly which
        // stretch was travelled.
        instance->previousHead = c.from;
        instance->head = c.to;
        instance->direction = c.direction;
        instance->wrapped = c.wrapped;
        SequenceEvents_Clear();
        SequenceInstance_CollectMessageEvents(instance, s, 5, 60);
        std::vector<float> got;
        for (int32_t i = 0; i < SequenceEvents_MessageCount(); ++i) got.push_back(SequenceEvents_MessageFrame(i));
        EXPECT_EQ(got, c.want) << c.from << "->" << c.to;
        SequenceEvents_Clear();
        CSequenceManager::Clear();
    }
}

struct DrawnText {
    std::string text;
    float x, y;
};
// Global because the draw hook is a plain function, which can't capture a test's local list.
std::vector<DrawnText> g_drawn;
void RecordText(const char* text, int32_t, uint32_t, float, int32_t, int32_t, uint32_t, bool, int32_t, float, float,
                float, void*, uint8_t) {
    float m[16];
    // The position is taken from the world matrix current at the call, since that is where the
    // track's node has its effect; the hook's own coordinates are ignored.
    Graphics::GetMatrix(Graphics::kMatrixWorld, m);
    g_drawn.push_back({text, m[12], m[13]});
}

// The room draw evaluates a changed element and draws the collected tracks
// with the nodes: a text track moved by its "position" sub-track, a hidden
// track consuming its node, a group's child offset by the group.
TEST_F(SequenceUpdate, RoomDrawEvaluatesAndDrawsCollectedTracks) {
    CSequence* s = Play(100);
    s->playbackSpeed = 0;
    auto text = [&](CSequenceBaseTrack* t, const char* value) {
        auto* map = new ChannelMap<CTextTrackKey>();
        auto* key = new CTextTrackKey();
        key->SetText(value);
        map->Set(0, key);
        EXPECT_TRUE(static_cast<CSequenceTextTrack*>(t)->Store()->AddKeyframe(0, 100, false, false,
                                                                                             map));
    };
    // The hidden track comes first on purpose. If the draw passed over its node as well as its
    // text, "moved" would be paired with the wrong node and lose its offset.
    CSequenceBaseTrack* hidden = Top(s, 17);
    text(hidden, "hidden");
    hidden->AddTag(new TagInvisible());
    CSequenceBaseTrack* moved = Top(s, 17);
    text(moved, "moved");
    Real(moved, 14, {100, 50});
    CSequenceBaseTrack* group = Top(s, 11);
    Real(group, 14, {10, 20});
    CSequenceBaseTrack* child = SequenceTrack_Create(17);
    text(child, "child");
    CSequenceBaseTrack::AddSubTrack(group, child, true);
    Real(child, 14, {1, 2});

    g_drawn.clear();
    const SequenceDrawHooks saved = g_SequenceDrawHooks;
    g_SequenceDrawHooks.drawFramedText = RecordText;
    float identity[16];
    Matrix_Identity(identity);
    Graphics::SetMatrix(Graphics::kMatrixWorld, identity);
    // No update is called in this test: the flag is what makes the draw evaluate the sequence
    // before it draws.
    element.overrideFlags = kSeqChangedPosition;
    element.x = 5;
    const float area[4] = {0, 0, 640, 480};
    Element_DrawSequence(area, nullptr, &element);
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // RecordText installed for later tests.
    g_SequenceDrawHooks = saved;
    EXPECT_EQ(element.overrideFlags, 0u);
    ASSERT_EQ(g_drawn.size(), 2u);
    EXPECT_EQ(g_drawn[0].text, "moved");
    // The element's x is added to the track's: 5 + 100 = 105. The child adds its group's offset
    // too: 5 + 10 + 1 = 16 across and 20 + 2 = 22 down.
    EXPECT_FLOAT_EQ(g_drawn[0].x, 105);
    EXPECT_FLOAT_EQ(g_drawn[0].y, 50);
    EXPECT_EQ(g_drawn[1].text, "child");
    EXPECT_FLOAT_EQ(g_drawn[1].x, 16);
    EXPECT_FLOAT_EQ(g_drawn[1].y, 22);
    // The path must be back at depth 0: whatever the draw pushes while it descends into the group
    // has to be popped again.
    EXPECT_EQ(SequencePath_Depth(), 0);
    g_drawn.clear();
}

}  // namespace
