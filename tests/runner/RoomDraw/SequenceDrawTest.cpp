// Sequence elements drawn from hand-built sequence trees: the element's
// transform, the track walk's node use, graphic frame choice, nested
// sequences, clip-mask nesting and the balance of the track path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Room/Layers.h"
#include "runner/RoomDraw/SequenceDraw.h"
#include "runner/Sequence/Sequence.h"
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

// A track of one key lasting the whole sequence, showing text.
CSequenceTrack TextTrack(const char* text, float key = 0, float length = 100) {
    CSequenceTrack t;
    t.kind = eTrack_Text;
    CSequenceKeyframe k;
    k.key = key;
    k.length = length;
    SequenceKeyChannel c;
    c.id = 1;
    c.text = text;
    k.channels.push_back(c);
    t.keys.push_back(k);
    return t;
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
    CSequenceTrack t = TextTrack("a");
    sequence.tracks = {&t};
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
    CSequenceTrack a = TextTrack("a"), hidden = TextTrack("hidden"), real, disabled = TextTrack("disabled"),
                   c = TextTrack("c");
    hidden.tags = {kTrackTagHidden};
    real.kind = eTrack_Real;
    disabled.tags = {kTrackTagDisabled, kTrackTagHidden};
    sequence.tracks = {&a, &hidden, &real, &disabled, &c};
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
    CSequenceKeyframe key;
    key.key = 20;
    key.length = 60;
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
        EXPECT_EQ(Track_GraphicFrame(&sprite, &key, c.node, c.head, c.head, &parent), c.want) << c.what;
    }
    // A parent speed of 0 keeps the sprite's own rate (frames per sequence frame).
    parent.playbackSpeed = 0;
    EXPECT_EQ(Track_GraphicFrame(&sprite, &key, nullptr, 20.5f, 20.5f, &parent), 5);
    // A single-frame sprite always shows frame 0.
    sprite.frameCount = 1;
    EXPECT_EQ(Track_GraphicFrame(&sprite, &key, nullptr, 35, 35, &parent), 0);
}

TEST(SequenceKeys, ActiveKeySpans) {
    CSequenceTrack t;
    CSequenceKeyframe a, b, c;
    a.key = 0;
    a.length = 5;
    b.key = 10;
    b.length = 1;
    b.stretch = true;
    c.key = 20;
    c.length = 10;
    t.keys = {a, b, c};
    struct Case {
        float head;
        int want;  // key index, -1 none
    } cases[] = {{-1, -1}, {0, 0}, {4.9f, 0}, {5, -1}, {10, 1}, {19.9f, 1}, {20, 2}, {29.9f, 2}, {30, 2}, {31, -1}};
    for (const Case& k : cases) {
        const CSequenceKeyframe* got = t.ActiveKey(k.head, 30);
        const int index = got == nullptr ? -1 : static_cast<int>(got - t.keys.data());
        EXPECT_EQ(index, k.want) << "head " << k.head;
    }
    // The end of the last key matches only when it is the sequence's end.
    EXPECT_EQ(t.ActiveKey(30, 40), nullptr);
}

TEST_F(SequenceDrawTest, NestedSequenceDrawsItsKeyAtTheMappedHead) {
    CSequence inner;
    inner.index = 8;
    inner.length = 20;
    inner.playbackSpeed = 30;
    inner.playbackMode = kSequencePlayLoop;
    CSequenceTrack innerText;
    innerText.kind = eTrack_Text;
    for (int k = 0; k < 2; ++k) {
        CSequenceKeyframe key;
        key.key = k * 10.0f;
        key.length = 10;
        SequenceKeyChannel ch;
        ch.id = 1;
        ch.text = k == 0 ? "first" : "second";
        key.channels.push_back(ch);
        innerText.keys.push_back(key);
    }
    inner.tracks = {&innerText};
    CSequenceManager::AddSequence(&inner);

    CSequenceTrack outer;
    outer.kind = eTrack_Sequence;
    CSequenceKeyframe key;
    key.key = 20;
    key.length = 50;
    SequenceKeyChannel ch;
    ch.id = 1;
    ch.value = 8;
    key.channels.push_back(ch);
    outer.keys.push_back(key);
    sequence.tracks = {&outer};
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
    CSequenceTrack outerMaskShape = TextTrack("outer mask"), outerSubjectText = TextTrack("outer subject");
    CSequenceTrack innerMaskShape = TextTrack("inner mask"), innerSubjectText = TextTrack("inner subject");
    CSequenceTrack innerMask, innerSubject, innerClip, outerMask, outerSubject, outerClip;
    innerMask.kind = eTrack_ClipMaskMask;
    innerMask.children = {&innerMaskShape};
    innerSubject.kind = eTrack_ClipMaskSubject;
    innerSubject.children = {&innerSubjectText};
    innerClip.kind = eTrack_ClipMask;
    innerClip.children = {&innerMask, &innerSubject};
    outerMask.kind = eTrack_ClipMaskMask;
    outerMask.children = {&outerMaskShape};
    outerSubject.kind = eTrack_ClipMaskSubject;
    outerSubject.children = {&innerClip, &outerSubjectText};
    outerClip.kind = eTrack_ClipMask;
    outerClip.children = {&outerMask, &outerSubject};
    sequence.tracks = {&outerClip};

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
    CSequenceTrack t = TextTrack("a");
    sequence.tracks = {&t};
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
    CSequenceTrack particles;
    particles.kind = eTrack_Particle;
    sequence.tracks = {&particles};
    TrackEvalNode node;
    instance.evalTree = &node;
    // The path: the sequence, the track (by the walk), the track (by the drawer).
    const void* path[] = {&sequence, &particles, &particles};
    instance.particleSystems[SequencePath_Key(path, 3)] = 12;
    Draw();
    EXPECT_EQ(drawn, std::vector<int32_t>{12});
    instance.particleSystems[SequencePath_Key(path, 3)] = -1;
    Draw();
    EXPECT_EQ(drawn.size(), 1u);
}

}  // namespace
