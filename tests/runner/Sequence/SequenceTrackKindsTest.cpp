// Nested-sequence, clip-mask and particle tracks of sequences built from the
// track classes, evaluated by the sequence update and drawn by the room draw:
// the nested sequence at the mapped head (and a cycle refused), the clip
// mask's stencil passes over its mask and subject sub-tracks, and particle
// systems made, driven and destroyed per key through recording hooks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/GC/GCTestSupport.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Room/Layers.h"
#include "runner/RoomDraw/SequenceDraw.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sequence/ParameterTrack.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"
#include "runner/Sequence/TrackKindWork.h"
#include "runner/Sequence/Tracks.h"
#include "tools/datafile/DataFileWriter.h"

namespace sequence_track_kinds_test {
namespace {

// What each text draw saw: the text, where its origin landed, and the
// stencil reference and pass operation in force.
struct TextDraw {
    std::string text;
    float x, y;
    uint32_t stencilRef, stencilPass;
};
std::vector<TextDraw> g_texts;
void RecordText(const char* text, int32_t, uint32_t, float, int32_t, int32_t, uint32_t, bool, int32_t, float, float,
                float, void*, uint8_t) {
    float m[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, m);
    g_texts.push_back({text, m[12], m[13], RenderStateManager::GetRenderState(30),
                       RenderStateManager::GetRenderState(28)});
}

// Recording particle hooks: ids from 100, the calls in order.
std::vector<std::string> g_calls;
std::vector<int32_t> g_live;
int32_t g_nextSystem = 100;
float g_lastMatrix[16];
int32_t Create(int32_t asset) {
    g_calls.push_back("create " + std::to_string(asset) + " -> " + std::to_string(g_nextSystem));
    g_live.push_back(g_nextSystem);
    return g_nextSystem++;
}
void Destroy(int32_t id) {
    g_calls.push_back("destroy " + std::to_string(id));
    for (size_t i = 0; i < g_live.size(); ++i)
        if (g_live[i] == id) g_live.erase(g_live.begin() + long(i));
}
bool Exists(int32_t id) {
    for (int32_t l : g_live)
        if (l == id) return true;
    return false;
}
void SetMatrix(int32_t, const float* m) {
    for (int i = 0; i < 16; ++i) g_lastMatrix[i] = m[i];
}
void Update(int32_t id) { g_calls.push_back("update " + std::to_string(id)); }
void Restart(int32_t id) { g_calls.push_back("restart " + std::to_string(id)); }
std::vector<int32_t> g_drawnSystems;
void DrawSystem(int32_t id, uint32_t, float) { g_drawnSystems.push_back(id); }

class SequenceTrackKinds : public GCTest {
protected:
    void SetUp() override {
        Struct_ForgetSharedPrototypes();
        GCTest::SetUp();
        savedFps = GameSpeed_GetFPS(&g_GameSpeed);
        GameSpeed_SetFPS(&g_GameSpeed, 60);
        g_texts.clear();
        g_calls.clear();
        g_live.clear();
        g_drawnSystems.clear();
        g_nextSystem = 100;
        g_SequenceDrawHooks = {};
        g_SequenceDrawHooks.drawFramedText = RecordText;
        g_SequenceDrawHooks.drawParticleSystem = DrawSystem;
        g_SequenceParticleHooks = {Create, Destroy, Exists, SetMatrix, Update, Restart};
        float identity[16];
        Matrix_Identity(identity);
        Graphics::SetMatrix(Graphics::kMatrixWorld, identity);
    }
    void TearDown() override {
        CSequenceManager::Clear();
        SequenceEvents_Clear();
        g_SequenceDrawHooks = kSequenceDrawDefaults;
        g_SequenceParticleHooks = kSequenceParticleDefaults;
        GameSpeed_SetFPS(&g_GameSpeed, savedFps);
        SequenceEvalStack_Reset();
        EXPECT_EQ(SequencePath_Depth(), 0);
        EXPECT_EQ(Sequence_MaskDepth(), 0);
        EXPECT_EQ(g_RenderStateManager.depth, 0);
        g_texts.clear();
        GCTest::TearDown();
    }
    CSequence* Sequence(float length, float speed) {
        CSequence* s = CSequenceManager::NewSequence();
        s->length = length;
        s->playbackSpeed = speed;
        return s;
    }
    void Play(CSequence* s) {
        instance = CSequenceManager::NewInstance();
        instance->sequenceIndex = s->index;
        element.instanceId = instance->id;
    }
    static CSequenceBaseTrack* Top(CSequence* s, int32_t kind) {
        CSequenceBaseTrack* t = SequenceTrack_Create(kind);
        AddGlobalObject(t);
        s->trackList.push_back(t);
        return t;
    }
    static CSequenceBaseTrack* Sub(CSequenceBaseTrack* parent, int32_t kind) {
        CSequenceBaseTrack* t = SequenceTrack_Create(kind);
        CSequenceBaseTrack::AddSubTrack(parent, t, true);
        return t;
    }
    static void Position(CSequenceBaseTrack* parent, float x, float y) {
        auto* t = static_cast<CSequenceRealTrack*>(Sub(parent, 3));
        t->subType = 14;
        auto* map = new ChannelMap<CRealTrackKey>();
        for (int32_t c = 0; c < 2; ++c) {
            auto* key = new CRealTrackKey();
            key->value = c == 0 ? x : y;
            map->Set(c, key);
        }
        EXPECT_TRUE(t->Store()->AddKeyframe(0, 1000, false, false, map));
    }
    static void Text(CSequenceBaseTrack* t, const char* value, float frame, float length) {
        auto* map = new ChannelMap<CTextTrackKey>();
        auto* key = new CTextTrackKey();
        key->SetText(value);
        map->Set(0, key);
        EXPECT_TRUE(
            static_cast<CSequenceTextTrack*>(t)->Store()->AddKeyframe(frame, length, false, false, map));
    }
    static void Nest(CSequenceBaseTrack* t, const CSequence* nested, float frame, float length) {
        auto* map = new ChannelMap<CSequenceTrackKey>();
        auto* key = new CSequenceTrackKey();
        key->sequence = nested->index;
        map->Set(0, key);
        EXPECT_TRUE(static_cast<CSequenceSequenceTrack*>(t)->Store()->AddKeyframe(frame, length, false,
                                                                                                 false, map));
    }
    static void Particles(CSequenceBaseTrack* t, int32_t asset, float frame, float length) {
        auto* map = new ChannelMap<CParticleTrackKey>();
        auto* key = new CParticleTrackKey();
        key->particleSystemIndex = asset;
        map->Set(0, key);
        EXPECT_TRUE(static_cast<CSequenceParticleTrack*>(t)->Store()->AddKeyframe(frame, length, false,
                                                                                                 false, map));
    }
    // The room draw at head: the element is marked changed so that the
    // draw's update evaluates it there without moving the head.
    void DrawAt(float head) {
        instance->head = head;
        element.overrideFlags = kSeqChangedHead;
        const float area[4] = {0, 0, 640, 480};
        Element_DrawSequence(area, nullptr, &element);
    }

    double savedFps = 60;
    CLayerSequenceElement element;
    CSequenceInstance* instance = nullptr;
};

// A nested key spanning frames 10-20 moved by (100, 0), the nested sequence
// (origin (4, 0)) showing "early" for its frames 0-5 and "late" for 5-15 at
// (1, 2). Its head is the outer head less 10, times the rate: 1 when the
// outer speed is 0, else nested speed / outer speed for frames a second.
// The nested origin joins the track's node origin, which its children undo
// unless the track's traits bit 0 is set. A head exactly on the key's start
// shows it too.
TEST_F(SequenceTrackKinds, NestedSequenceDrawsAtTheMappedHead) {
    struct Case {
        float outerSpeed, head;
        const char* drawn;  // null: nothing
        uint32_t traits = 0;
        float x = 101;
    };
    const Case cases[] = {
        {0, 15.7f, "late"},  {0, 12, "early"}, {0, 10, "early"}, {0, 9.9f, nullptr}, {0, 20, nullptr},
        {30, 12, "early"},   {30, 13, "late"},  // rate 60 / 30: 2 -> 4, 3 -> 6
        {0, 15, "late", 1, 97},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "speed " << c.outerSpeed << " head " << c.head);
        CSequence* nested = Sequence(30, 60);
        nested->xOrigin = 4;
        CSequenceBaseTrack* words = Top(nested, 17);
        Text(words, "early", 0, 5);
        Text(words, "late", 5, 10);
        Position(words, 1, 2);
        CSequence* outer = Sequence(100, c.outerSpeed);
        CSequenceBaseTrack* track = Top(outer, 7);
        Nest(track, nested, 10, 10);
        Position(track, 100, 0);
        track->traits = c.traits;
        Play(outer);
        g_texts.clear();
        DrawAt(c.head);
        ASSERT_NE(instance->evalTree, nullptr);
        if (c.drawn == nullptr) {
            EXPECT_TRUE(g_texts.empty());
            EXPECT_EQ(instance->evalTree->kindValue, -1);
        } else {
            ASSERT_EQ(g_texts.size(), 1u);
            EXPECT_EQ(g_texts[0].text, c.drawn);
            EXPECT_NEAR(g_texts[0].x, c.x, 1e-4);
            EXPECT_FLOAT_EQ(g_texts[0].y, 2);
            EXPECT_EQ(instance->evalTree->kindValue, nested->index);
        }
        CSequenceManager::Clear();
    }
}

// A nested sequence whose own sequence track names itself is evaluated and
// drawn once: the key leading back is not followed.
TEST_F(SequenceTrackKinds, ANestedSequenceThatContainsItselfIsFollowedOnce) {
    CSequence* nested = Sequence(30, 0);
    Text(Top(nested, 17), "inside", 0, 30);
    CSequenceBaseTrack* loop = Top(nested, 7);
    Nest(loop, nested, 0, 30);
    CSequence* outer = Sequence(30, 0);
    Nest(Top(outer, 7), nested, 0, 30);
    Play(outer);
    DrawAt(5);
    ASSERT_EQ(g_texts.size(), 1u);
    EXPECT_EQ(g_texts[0].text, "inside");
    const TrackEvalNode* inner = instance->evalTree->children;
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->next, nullptr);
    EXPECT_EQ(inner->next->track, loop);
    EXPECT_EQ(inner->next->kindValue, -1);
    EXPECT_EQ(inner->next->children, nullptr);
}

// A chain of sequences each nesting the next is followed 64 levels deep and
// no further.
TEST_F(SequenceTrackKinds, NestingStopsAfterSixtyFourLevels) {
    for (int32_t levels : {64, 65}) {
        SCOPED_TRACE(levels);
        CSequence* inner = Sequence(30, 0);
        Text(Top(inner, 17), "deepest", 0, 30);
        for (int32_t i = 1; i < levels; ++i) {
            CSequence* outer = Sequence(30, 0);
            Nest(Top(outer, 7), inner, 0, 30);
            inner = outer;
        }
        CSequence* playing = Sequence(30, 0);
        Nest(Top(playing, 7), inner, 0, 30);
        Play(playing);
        g_texts.clear();
        DrawAt(1);
        EXPECT_EQ(g_texts.size(), levels == 64 ? 1u : 0u);
        CSequenceManager::Clear();
    }
}

// A clip mask's mask draws with the stencil count raised from 0 (7) and again
// lowering it (8), its subject where the count is 1; each part under its own
// track's node; the states it changed are put back.
TEST_F(SequenceTrackKinds, ClipMaskDrawsMaskSubjectMaskThroughTheStencil) {
    CSequence* s = Sequence(30, 0);
    CSequenceBaseTrack* clip = Top(s, 8);
    CSequenceBaseTrack* mask = Sub(clip, 9);
    Position(mask, 10, 0);
    Text(Sub(mask, 17), "shape", 0, 30);
    CSequenceBaseTrack* subject = Sub(clip, 10);
    Position(subject, 0, 20);
    Text(Sub(subject, 17), "picture", 0, 30);
    Text(Top(s, 17), "after", 0, 30);
    Play(s);
    const uint32_t pass = RenderStateManager::GetRenderState(28), ref = RenderStateManager::GetRenderState(30);
    DrawAt(0);
    std::vector<std::string> order;
    for (const TextDraw& d : g_texts) order.push_back(d.text);
    ASSERT_EQ(order, (std::vector<std::string>{"shape", "picture", "shape", "after"}));
    EXPECT_EQ(g_texts[0].stencilRef, 0u);
    EXPECT_EQ(g_texts[0].stencilPass, 7u);
    EXPECT_FLOAT_EQ(g_texts[0].x, 10);
    EXPECT_EQ(g_texts[1].stencilRef, 1u);
    EXPECT_EQ(g_texts[1].stencilPass, 1u);
    EXPECT_FLOAT_EQ(g_texts[1].y, 20);
    EXPECT_EQ(g_texts[2].stencilRef, 1u);
    EXPECT_EQ(g_texts[2].stencilPass, 8u);
    EXPECT_EQ(g_texts[3].stencilPass, pass);
    EXPECT_EQ(g_texts[3].stencilRef, ref);
}

// Keys at 0 (asset 3) and 10 (asset 5), none from 20: the first evaluation
// makes a system, later ones in the same key only drive it, the next key
// destroys it and makes its own, a keyless head destroys that; the draw
// shows the system of the node; destroying the instance frees what is left.
TEST_F(SequenceTrackKinds, ParticleSystemsFollowTheActiveKey) {
    CSequence* s = Sequence(60, 0);
    CSequenceBaseTrack* track = Top(s, 18);
    Particles(track, 3, 0, 10);
    Particles(track, 5, 10, 10);
    Play(s);
    element.x = 7;
    DrawAt(0);
    DrawAt(5);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"create 3 -> 100", "update 100", "update 100"}));
    EXPECT_FLOAT_EQ(g_lastMatrix[12], 7);
    EXPECT_EQ(g_drawnSystems, (std::vector<int32_t>{100, 100}));
    g_calls.clear();
    DrawAt(12);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"destroy 100", "create 5 -> 101", "update 101"}));
    EXPECT_EQ(instance->evalTree->kindValue, 101);
    g_calls.clear();
    g_drawnSystems.clear();
    DrawAt(25);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"destroy 101"}));
    EXPECT_TRUE(g_drawnSystems.empty());
    DrawAt(15);
    ASSERT_EQ(g_live, (std::vector<int32_t>{102}));
    CSequenceManager::DestroyInstance(instance);
    EXPECT_TRUE(g_live.empty());
}

// Two particle tracks whose paths hash alike keep one entry and one system
// each: the second evaluation only drives them.
TEST_F(SequenceTrackKinds, CollidingPathsKeepTheirOwnParticleEntries) {
    CSequence* s = Sequence(60, 0);
    Particles(Top(s, 18), 3, 0, 60);
    Particles(Top(s, 18), 5, 0, 60);
    Play(s);
    instance->particles.hashOf = [](const void* const*, size_t) { return 5u; };
    DrawAt(0);
    g_calls.clear();
    DrawAt(1);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"update 100", "update 101"}));
    EXPECT_EQ(instance->particles.Count(), 2);
    EXPECT_EQ(g_drawnSystems, (std::vector<int32_t>{100, 101, 100, 101}));
}

// With the particle module's own hooks the track's system comes from the
// asset free-standing (no layer element), drawn and updated only by the
// sequence, streams on each evaluation, and goes with the sequence instance.
TEST_F(SequenceTrackKinds, TheParticleModuleMakesAFreeStandingSystemForTheTrack) {
    datafile::ParticleEmitterAssetRecord stream;
    stream.name = std::string("spot");
    stream.number = 1;
    datafile::ParticleSystemAssetRecord asset;
    asset.name = std::string("ps_spot");
    asset.emitters = {0};
    datafile::DataFileWriter w;
    w.AddParticleEmitters({stream});
    w.AddParticleSystems({asset});
    w.AddStrings();
    datafile::FileLayout layout;
    const std::vector<uint8_t> image = w.Finish(&layout);
    const datafile::ChunkLayout* psem = layout.Find(datafile::TAG_PSEM);
    const datafile::ChunkLayout* psys = layout.Find(datafile::TAG_PSYS);
    ASSERT_TRUE(PSEM_Load(image.data() + psem->bodyOffset, psem->bodySize, image.data(), image.size()));
    ASSERT_TRUE(PSYS_Load(image.data() + psys->bodyOffset, psys->bodySize, image.data(), image.size()));
    g_SequenceParticleHooks = kSequenceParticleDefaults;

    CSequence* s = Sequence(60, 0);
    Particles(Top(s, 18), 0, 0, 60);
    Play(s);
    element.x = 7;
    DrawAt(0);
    DrawAt(1);
    const int32_t id = instance->evalTree->kindValue;
    ParticleSystemRecord* system = ParticleSystem_Get(id);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->originAsset, 0);
    EXPECT_EQ(system->layerElement, -1);
    EXPECT_FALSE(system->autoDraw);
    EXPECT_FALSE(system->autoUpdate);
    EXPECT_EQ(ParticleSystem_ParticleCount(id), 2);
    EXPECT_EQ(g_drawnSystems, (std::vector<int32_t>{id, id}));
    CSequenceManager::DestroyInstance(instance);
    EXPECT_FALSE(ParticleSystem_Exists(id));
    ParticleSystemAsset_FreeAll();
}

// A looping instance restarts its system's emitters on the step its head
// wraps (6 frames a step over a length of 10: the second step), and only then.
TEST_F(SequenceTrackKinds, AWrappingLoopRestartsTheParticleSystem) {
    CSequence* s = Sequence(10, 6);
    s->playbackSpeedType = 1;
    s->playbackMode = kSequencePlayLoop;
    Particles(Top(s, 18), 3, 0, 10);
    Play(s);
    std::vector<std::string> restarts;
    for (int step = 0; step < 3; ++step) {
        g_calls.clear();
        CSequenceManager::UpdateInstance(&element, false);
        for (const std::string& c : g_calls)
            if (c.rfind("restart", 0) == 0) restarts.push_back(std::to_string(step) + " " + c);
    }
    EXPECT_EQ(restarts, (std::vector<std::string>{"1 restart 100"}));
}

}  // namespace
}  // namespace sequence_track_kinds_test
