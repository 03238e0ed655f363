// Sequence elements drawn from sequences built of the track classes with
// hand-built evaluation trees: the element's transform, the track walk's
// node use, graphic frame choice, nested sequences, clip-mask nesting and
// the balance of the track path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Room/Layers.h"
#include "runner/RoomDraw/SequenceDraw.h"
#include "runner/Sequence/KeyframeStore.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/TrackKeys.h"
#include "runner/Sequence/TrackPath.h"
#include "runner/Sequence/Tracks.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

// What each text draw saw: the text, colour, alpha, world matrix, the mask
// depth and the stencil reference and pass operation in force.
struct TextDraw {
    std::string text;
    uint32_t colour;
    float alpha;
    float world[16];
    int32_t maskDepth;
    uint32_t stencilRef, stencilPass, colourWrite;
    int32_t frameWidth;
};
std::vector<TextDraw> g_texts;

void RecordText(const char* text, int32_t, uint32_t colour, float alpha, int32_t frameWidth, int32_t, uint32_t, bool,
                int32_t, float, float, float, void*, uint8_t) {
    TextDraw d{text, colour, alpha, {}, Sequence_MaskDepth(), RenderStateManager::GetRenderState(30),
               RenderStateManager::GetRenderState(28), RenderStateManager::GetRenderState(24), frameWidth};
    Graphics::GetMatrix(Graphics::kMatrixWorld, d.world);
    g_texts.push_back(d);
}

// A keyframe (from frame, lasting length) of a text track showing text.
void AddText(CSequenceBaseTrack* track, const char* text, float frame, float length) {
    auto* map = new ChannelMap<CTextTrackKey>();
    auto* key = new CTextTrackKey();
    key->SetText(text);
    map->Set(0, key);
    EXPECT_TRUE(static_cast<CSequenceStoreTrack<CTextTrackKey>*>(track)->Store()->AddKeyframe(frame, length, false,
                                                                                             false, map));
}
// A text track with one keyframe (from frame, lasting length) showing text.
CSequenceBaseTrack* TextTrack(const char* text, float frame = 0, float length = 100) {
    auto* t = static_cast<CSequenceStoreTrack<CTextTrackKey>*>(SequenceTrack_Create(eTrack_Text));
    AddText(t, text, frame, length);
    return t;
}
// A track of the kind with the given sub-tracks, in order.
CSequenceBaseTrack* Parent(int32_t kind, std::initializer_list<CSequenceBaseTrack*> children) {
    CSequenceBaseTrack* t = SequenceTrack_Create(kind);
    for (CSequenceBaseTrack* c : children) CSequenceBaseTrack::AddSubTrack(t, c, true);
    return t;
}
// Puts the tracks in the sequence's list, in order.
void SetTracks(CSequence& sequence, std::initializer_list<CSequenceBaseTrack*> tracks) {
    for (CSequenceBaseTrack* t : tracks) sequence.AddTrack(t, true);
}

class SequenceDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_texts.clear();
        g_SequenceDrawHooks = {};
        g_SequenceDrawHooks.drawFramedText = RecordText;  // the defaults are put back at the end
        float identity[16];
        Matrix_Identity(identity);
        Graphics::SetMatrix(Graphics::kMatrixWorld, identity);
        sequence.index = 7;
        sequence.length = 100;
        sequence.playbackSpeed = 30;
        instance.id = 3;
        instance.sequenceIndex = 7;
        instance.head = 10;
        element.instanceId = 3;
        CSequenceManager::AddSequence(&sequence);
        CSequenceManager::AddInstance(&instance);
    }
    void TearDown() override {
        CSequenceManager::Clear();
        g_SequenceDrawHooks = kSequenceDrawDefaults;
        g_texts.clear();
        EXPECT_EQ(SequencePath_Depth(), 0);
        EXPECT_EQ(Sequence_MaskDepth(), 0);
        EXPECT_EQ(g_RenderStateManager.depth, 0);
    }
    void Draw() {
        const float area[4] = {0, 0, 640, 480};
        Element_DrawSequence(area, nullptr, &element);
    }
    // Links nodes as siblings, the first becoming the evaluation tree.
    static TrackEvalNode* Chain(std::vector<TrackEvalNode>& nodes) {
        for (size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next = &nodes[i + 1];
        return nodes.empty() ? nullptr : &nodes[0];
    }

    CSequence sequence;
    CSequenceInstance instance;
    CLayerSequenceElement element;
};

void Apply(const float m[16], float x, float y, float* ox, float* oy) {
    *ox = x * m[0] + y * m[4] + m[12];
    *oy = x * m[1] + y * m[5] + m[13];
}

TEST_F(SequenceDrawTest, ElementRotatesItsContentAboutItsPositionWithTheOriginAsPivot) {
    SetTracks(sequence, {TextTrack("a")});
    sequence.xOrigin = 32;
    sequence.yOrigin = 32;
    std::vector<TrackEvalNode> nodes(1);
    instance.evalTree = Chain(nodes);
    element.x = 100;
    element.y = 50;
    element.angle = 90;

    Draw();
    ASSERT_EQ(g_texts.size(), 1u);
    float x, y;
    Apply(g_texts[0].world, 32, 32, &x, &y);  // the origin lands on the element's position
    EXPECT_NEAR(x, 100, 1e-3);
    EXPECT_NEAR(y, 50, 1e-3);
    Apply(g_texts[0].world, 42, 32, &x, &y);  // ten units along x turn by 90 degrees
    float rx, ry;
    float rotation[16];
    Matrix_BuildRotationZ(rotation, 90);
    Apply(rotation, 10, 0, &rx, &ry);
    EXPECT_NEAR(x, 100 + rx, 1e-3);
    EXPECT_NEAR(y, 50 + ry, 1e-3);
    // The world matrix is the caller's again.
    float after[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, after);
    EXPECT_FLOAT_EQ(after[12], 0);
    EXPECT_FLOAT_EQ(after[0], 1);
}

TEST_F(SequenceDrawTest, HiddenTrackConsumesItsNodeAndParameterAndDisabledTracksTakeNone) {
    CSequenceBaseTrack* hidden = TextTrack("hidden");
    hidden->AddTag(new TrackTag(eTag_Invisible));
    CSequenceBaseTrack* disabled = TextTrack("disabled");
    disabled->AddTag(new TrackTag(eTag_Disable));
    disabled->AddTag(new TrackTag(eTag_Invisible));
    SetTracks(sequence, {TextTrack("a"), hidden, SequenceTrack_Create(eTrack_Real), disabled, TextTrack("c")});
    std::vector<TrackEvalNode> nodes(3);
    nodes[0].colourA[0] = 0.2f;
    nodes[1].colourA[0] = 0.4f;
    nodes[2].colourA[0] = 0.6f;
    instance.evalTree = Chain(nodes);
    element.blend = 0xFFFFFF;

    Draw();
    ASSERT_EQ(g_texts.size(), 2u);
    EXPECT_EQ(g_texts[0].text, "a");
    EXPECT_EQ(g_texts[0].colour & 0xFF, 51u);  // 255 x 0.2
    EXPECT_EQ(g_texts[1].text, "c");
    EXPECT_EQ(g_texts[1].colour & 0xFF, 153u);  // the third node, not the second
}

TEST_F(SequenceDrawTest, NodeColourClampsChannelsAndLimitsAlphaAboveOnly) {
    TrackEvalNode n;
    n.colourA[0] = 0.7f;
    n.colourB[0] = 0.7f;   // 1.4 x 255 clamps to 255
    n.colourA[1] = 0.5f;   // 0.5 x 0x80
    n.colourA[2] = -0.5f;  // below 0 clamps to 0
    n.colourB[2] = 0;
    n.colourA[3] = 0.9f;
    n.colourB[3] = 0.9f;
    element.blend = 0x0080FF | (0xFFu << 16);
    element.alpha = 1;
    uint32_t colour;
    float alpha;
    SequenceNode_Colour(&n, &element, &colour, &alpha);
    EXPECT_EQ(colour, 0xFFu | (64u << 8) | (0u << 16));
    EXPECT_FLOAT_EQ(alpha, 1.0f);
    n.colourA[3] = -0.5f;
    n.colourB[3] = 0;
    SequenceNode_Colour(&n, &element, &colour, &alpha);
    EXPECT_FLOAT_EQ(alpha, -0.5f);
}

TEST(SequenceGraphicFrame, FrameChoiceByRateOverridesAndWrap) {
    CSprite sprite;
    sprite.frameCount = 10;
    sprite.playbackSpeed = 10;
    sprite.playbackSpeedType = 0;
    CSequence parent;
    parent.playbackSpeed = 30;
    parent.length = 100;
    const float keyFrame = 20, keyLength = 60;
    TrackEvalNode imageIndex;
    imageIndex.overrideFlags = kNodeOverrideImageIndex;
    TrackEvalNode framePosition;
    framePosition.overrideFlags = kNodeOverrideImageSpeed;
    framePosition.framePosition = 21;

    struct Case {
        const char* what;
        float head;
        const TrackEvalNode* node;
        float overrideIndex;
        int32_t want;
    } cases[] = {
        {"half a second into the key at 30 fps shows frame 5 of a 10 fps sprite", 35, nullptr, 0, 5},
        {"the head before the key is clamped to its start", 0, nullptr, 0, 0},
        {"the head past the key is clamped to its end (60 frames: 20 sprite frames wrap to 0)", 95, nullptr, 0, 0},
        {"a frame position override at 21 frames gives frame 7", 35, &framePosition, 0, 7},
        {"an image index override is truncated", 35, &imageIndex, 3.9f, 3},
        {"a negative image index override gives frame 0", 35, &imageIndex, -2, 0},
        {"an image index override past the end gives the last frame", 35, &imageIndex, 40, 9},
    };
    for (const Case& c : cases) {
        imageIndex.imageIndex = c.overrideIndex;
        EXPECT_EQ(Track_GraphicFrame(&sprite, keyFrame, keyLength, c.node, c.head, c.head, &parent), c.want) << c.what;
    }
    // A parent speed of 0 keeps the sprite's own rate (frames per sequence frame).
    parent.playbackSpeed = 0;
    EXPECT_EQ(Track_GraphicFrame(&sprite, keyFrame, keyLength, nullptr, 20.5f, 20.5f, &parent), 5);
    // A single-frame sprite always shows frame 0.
    sprite.frameCount = 1;
    EXPECT_EQ(Track_GraphicFrame(&sprite, keyFrame, keyLength, nullptr, 35, 35, &parent), 0);
}

// The drawers' key at the head: a keyframe's span is [frame, frame +
// length), a stretched one lasting to the next keyframe; the last also holds
// a head on its end when that end is the sequence's end.
TEST(SequenceKeys, KeyframeSpansAtTheHead) {
    CKeyFrameStore<CTextTrackKey> store;
    struct Key {
        float frame, length;
        bool stretch;
    } keys[] = {{0, 5, false}, {10, 1, true}, {20, 10, false}};
    for (const Key& k : keys) ASSERT_TRUE(store.AddKeyframe(k.frame, k.length, k.stretch, false, nullptr));
    struct Case {
        float head;
        int want;  // keyframe index, -1 none
    } cases[] = {{-1, -1}, {0, 0}, {4.9f, 0}, {5, -1}, {10, 1}, {19.9f, 1}, {20, 2}, {29.9f, 2}, {30, 2}, {31, -1}};
    for (const Case& k : cases) EXPECT_EQ(store.FindKeyframeAt(k.head, 30), k.want) << "head " << k.head;
    EXPECT_EQ(store.FindKeyframeAt(30, 40), -1) << "the end of the last key matches only at the sequence's end";
}

TEST_F(SequenceDrawTest, NestedSequenceDrawsItsKeyAtTheMappedHead) {
    CSequence inner;
    inner.index = 8;
    inner.length = 20;
    inner.playbackSpeed = 30;
    inner.playbackMode = kSequencePlayLoop;
    CSequenceBaseTrack* innerText = TextTrack("first", 0, 10);
    AddText(innerText, "second", 10, 10);
    SetTracks(inner, {innerText});
    CSequenceManager::AddSequence(&inner);

    auto* outer = static_cast<CSequenceStoreTrack<CSequenceTrackKey>*>(SequenceTrack_Create(eTrack_Sequence));
    auto* map = new ChannelMap<CSequenceTrackKey>();
    auto* key = new CSequenceTrackKey();
    key->sequence = 8;
    map->Set(0, key);
    ASSERT_TRUE(outer->Store()->AddKeyframe(20, 50, false, false, map));
    SetTracks(sequence, {outer});
    TrackEvalNode outerNode, innerNode;
    outerNode.children = &innerNode;
    instance.evalTree = &outerNode;

    struct Case {
        float head;
        const char* want;  // null: nothing drawn
    } cases[] = {{10, nullptr}, {25, "first"}, {32, "second"}, {45, "first"}, {71, nullptr}};
    for (const Case& c : cases) {
        g_texts.clear();
        instance.head = instance.previousHead = c.head;
        Draw();
        if (c.want == nullptr) {
            EXPECT_TRUE(g_texts.empty()) << "head " << c.head;
        } else {
            ASSERT_EQ(g_texts.size(), 1u) << "head " << c.head;
            EXPECT_EQ(g_texts[0].text, c.want) << "head " << c.head;
        }
        EXPECT_EQ(SequencePath_Depth(), 0);
    }
    // An image-speed override doubles the nested rate: 6 parent frames are 12.
    outerNode.overrideFlags = kNodeOverrideImageSpeed;
    outerNode.imageSpeed = 2;
    g_texts.clear();
    instance.head = instance.previousHead = 26;
    Draw();
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(g_texts[0].text, "second");
}

// A clip mask inside the subject of another: the inner subject draws where
// the stencil count is 2 (inside both masks), the outer subject where it is
// 1, with colour writes on; the masks draw with colour writes off.
TEST_F(SequenceDrawTest, NestedClipMasksCountStencilDepthAndRestoreEveryState) {
    CSequenceBaseTrack* innerClip =
        Parent(eTrack_ClipMask, {Parent(eTrack_ClipMaskMask, {TextTrack("inner mask")}),
                                 Parent(eTrack_ClipMaskSubject, {TextTrack("inner subject")})});
    CSequenceBaseTrack* outerClip =
        Parent(eTrack_ClipMask, {Parent(eTrack_ClipMaskMask, {TextTrack("outer mask")}),
                                 Parent(eTrack_ClipMaskSubject, {innerClip, TextTrack("outer subject")})});
    SetTracks(sequence, {outerClip});

    // Nodes mirror the tree.
    TrackEvalNode oc, om, oms, os, ic, im, ims, is, ist, ost;
    oc.children = &om;
    om.next = &os;
    om.children = &oms;
    os.children = &ic;
    ic.next = &ost;
    ic.children = &im;
    im.next = &is;
    im.children = &ims;
    is.children = &ist;
    instance.evalTree = &oc;

    const uint32_t colourWriteBefore = RenderStateManager::GetRenderState(24);
    Draw();
    std::vector<std::string> order;
    for (const TextDraw& d : g_texts) order.push_back(d.text);
    const std::vector<std::string> want = {"outer mask",    "inner mask", "inner subject", "inner mask",
                                           "outer subject", "outer mask"};
    ASSERT_EQ(order, want);
    auto at = [&](size_t i) { return g_texts[i]; };
    // Masks raise the count (7) from their depth, then lower it (8).
    EXPECT_EQ(at(0).stencilRef, 0u);
    EXPECT_EQ(at(0).stencilPass, 7u);
    EXPECT_EQ(at(0).colourWrite, 0u);
    EXPECT_EQ(at(1).stencilRef, 1u);
    EXPECT_EQ(at(1).stencilPass, 7u);
    EXPECT_EQ(at(2).stencilRef, 2u);  // inside both masks only
    EXPECT_EQ(at(2).stencilPass, 1u);
    EXPECT_EQ(at(2).colourWrite, colourWriteBefore);
    EXPECT_EQ(at(3).stencilRef, 2u);
    EXPECT_EQ(at(3).stencilPass, 8u);
    EXPECT_EQ(at(4).stencilRef, 1u);  // the outer subject again inside the outer mask only
    EXPECT_EQ(at(4).stencilPass, 1u);
    EXPECT_EQ(at(4).colourWrite, colourWriteBefore);
    EXPECT_EQ(at(5).stencilPass, 8u);
    EXPECT_EQ(RenderStateManager::GetRenderState(24), colourWriteBefore);
    EXPECT_EQ(RenderStateManager::GetRenderState(25), g_RenderStateDefaults[25]);
}

TEST_F(SequenceDrawTest, NothingDrawsWithoutInstanceTreeOrSequence) {
    SetTracks(sequence, {TextTrack("a")});
    TrackEvalNode node;
    Draw();  // no evaluation tree
    instance.evalTree = &node;
    instance.sequenceIndex = 99;
    Draw();  // no sequence
    element.instanceId = 42;
    Draw();  // no instance
    EXPECT_TRUE(g_texts.empty());
    instance.sequenceIndex = 7;
    element.instanceId = 3;
    Draw();
    EXPECT_EQ(g_texts.size(), 1u);
}

TEST_F(SequenceDrawTest, ParticleTrackDrawsTheSystemRecordedUnderItsPath) {
    static std::vector<int32_t> drawn;
    drawn.clear();
    g_SequenceDrawHooks.drawParticleSystem = [](int32_t id, uint32_t, float) { drawn.push_back(id); };
    CSequenceBaseTrack* particles = SequenceTrack_Create(eTrack_Particle);
    SetTracks(sequence, {particles});
    TrackEvalNode node;
    instance.evalTree = &node;
    // The path: the sequence, the track (by the walk), the track (by the drawer).
    const TrackPath path{{&sequence, particles, particles}};
    CSequenceInstance::ParticleEntry entry;
    entry.system = 12;
    instance.particles.Insert(path, entry);
    Draw();
    EXPECT_EQ(drawn, std::vector<int32_t>{12});
    instance.particles.Find(path)->system = -1;
    Draw();
    EXPECT_EQ(drawn.size(), 1u);
}

}  // namespace
