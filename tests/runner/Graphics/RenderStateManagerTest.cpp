// The render-state manager against a brute-force model, its stack messages
// and key tables. Needs no device: the device-state block only records.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"

namespace {

// Drives the global render-state manager and checks its requested and applied values, dirty bits,
// state stack and console messages, then the device-state block that receives the applied values.
// The fixture starts a test with the defaults both requested and applied, so nothing is dirty, and
// catches console text in its own buffer. One test performs random operations on the manager and
// on a plain model in step, comparing them after each operation. The others use fixed values for
// the stack limits, blend modes, defaults and key tables, and for what reaches the block. The
// manager, the block and the console pointer are globals, so TearDown has to put them back.
class RenderStateManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = g_DebugConsole;
        g_DebugConsole = &text_;
        RenderStateManager::InitDefaults();
        // Applying makes the requested values the applied ones; the model below relies on this
        // when it copies one set for both.
        RenderStateManager::ApplyAll();
    }
    // The stack is emptied before the defaults are set, because a pop overwrites the requested
    // values with saved ones. The console pointer must go back too, since text_ dies with the
    // fixture.
    void TearDown() override {
        while (g_RenderStateManager.depth > 0) RenderStateManager::PopState(false);
        RenderStateManager::InitDefaults();
        std::memset(&g_D3DStateBlock, 0, sizeof g_D3DStateBlock);
        g_StateManager.pending = 0;
        g_DebugConsole = previous_;
    }
    tagIConsole* previous_ = nullptr;
    TErrStreamConsole text_;
};

// Holds no dirty flags: a state counts as dirty exactly when its requested and applied values
// differ, and the manager's bits are checked against that. Sampler states are stored flat as stage
// * 10 + state, giving 80 values for 8 stages.
struct RenderStateModel {
    uint32_t requestedRender[38], appliedRender[38];
    uint32_t requestedSampler[80], appliedSampler[80];
    void* textures[8];
    struct Entry {
        uint32_t render[38], sampler[80];
        void* textures[8];
    } stack[32];
    // Index of the next entry to write. It runs from 0 to 31, so a push at 31 writes the last
    // entry without moving on.
    int depth;
};

// The ASSERT macros return from this helper alone, so the caller has to look at HasFatalFailure()
// to stop as well. The text in `after` names the operation that broke the agreement.
void ExpectManagerMatchesModel(const RenderStateModel& m, const char* after) {
    const RenderStateManager& r = g_RenderStateManager;
    bool anyDirty = false;
    for (int id = 0; id < 38; ++id) {
        bool dirty = (r.renderDirty >> id & 1) != 0;
        ASSERT_EQ(dirty, m.requestedRender[id] != m.appliedRender[id]) << after << ": render " << id;
        ASSERT_EQ(RenderStateManager::GetRenderState(id), m.requestedRender[id]) << after;
        anyDirty = anyDirty || dirty;
    }
    // There are 38 render states, so a bit from 38 upwards would mean that an ignored id had been
    // recorded.
    ASSERT_EQ(r.renderDirty >> 38, 0u) << after;
    for (int b = 0; b < 80; ++b) {
        // The 80 sampler bits span two 64-bit words. Stage 7, state 3 is bit 73, which is bit 9 of
        // word 1.
        bool dirty = (r.samplerDirty[b / 64] >> (b % 64) & 1) != 0;
        ASSERT_EQ(dirty, m.requestedSampler[b] != m.appliedSampler[b]) << after << ": sampler bit " << b;
        ASSERT_EQ(RenderStateManager::GetSamplerState(b / 10, b % 10), m.requestedSampler[b]) << after;
        ASSERT_EQ(RenderStateManager::GetAppliedSamplerState(b / 10, b % 10), m.appliedSampler[b]) << after;
        anyDirty = anyDirty || dirty;
    }
    // The summary flag must be nonzero exactly when some render or sampler bit is set, so it has
    // to be cleared when the last difference goes away.
    ASSERT_EQ(r.anyDirty != 0, anyDirty) << after;
    ASSERT_EQ(r.depth, m.depth) << after;
    for (int s = 0; s < 8; ++s) ASSERT_EQ(r.stageTextures[s], m.textures[s]) << after << ": stage " << s;
}

TEST_F(RenderStateManagerTest, RandomOperationsAgreeWithAModel) {
    RenderStateModel m{};
    std::memcpy(m.requestedRender, g_RenderStateManager.requestedRender, sizeof m.requestedRender);
    std::memcpy(m.appliedRender, m.requestedRender, sizeof m.appliedRender);
    std::memcpy(m.requestedSampler, g_RenderStateManager.requestedSampler, sizeof m.requestedSampler);
    std::memcpy(m.appliedSampler, m.requestedSampler, sizeof m.appliedSampler);
    // The addresses of these ints serve as texture pointers; the comparisons look at nothing but
    // the pointer values.
    static int textures[3];
    std::mt19937 rng(26);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    for (int step = 0; step < 20000; ++step) {
        int op = pick(100);
        const char* what;
        if (op < 40) {
            what = "SetRenderState";
            uint32_t id = static_cast<uint32_t>(pick(42));  // ids past 37 are ignored
            // With just four values, a set often returns a state to its applied value, which must
            // clear the dirty bit again.
            uint32_t v = static_cast<uint32_t>(pick(4));
            RenderStateManager::SetRenderState(id, v);
            if (id < 38) m.requestedRender[id] = v;
        } else if (op < 70) {
            what = "SetSamplerState";
            // Stages 8 and 9 and states 10 and 11 must be ignored. Without the state check, stage
            // 0, state 10 would land on index 10, which belongs to stage 1, state 0.
            uint32_t stage = static_cast<uint32_t>(pick(10)), state = static_cast<uint32_t>(pick(12));
            uint32_t v = static_cast<uint32_t>(pick(3));
            RenderStateManager::SetSamplerState(stage, state, v);
            if (stage < 8 && state < 10) m.requestedSampler[stage * 10 + state] = v;
        } else if (op < 78) {
            what = "PushState";
            RenderStateManager::PushState();
            // The entry at depth is written before depth grows. At 31 the push still overwrites
            // entry 31, but depth stays.
            RenderStateModel::Entry& e = m.stack[m.depth];
            std::memcpy(e.render, m.requestedRender, sizeof e.render);
            std::memcpy(e.sampler, m.requestedSampler, sizeof e.sampler);
            std::memcpy(e.textures, m.textures, sizeof e.textures);
            if (m.depth < 31) ++m.depth;
        } else if (op < 86) {
            what = "PopState";
            RenderStateManager::PopState(false);
            // Depth drops first and the entry there is then read. At depth 0 it does not drop, so
            // entry 0 is restored again.
            if (m.depth > 0) --m.depth;
            const RenderStateModel::Entry& e = m.stack[m.depth];
            // Render and sampler values come back, but the current stage textures stay as they
            // are, although the push saved them.
            std::memcpy(m.requestedRender, e.render, sizeof e.render);
            std::memcpy(m.requestedSampler, e.sampler, sizeof e.sampler);
        } else if (op < 92) {
            what = "ApplyDirty";
            RenderStateManager::ApplyDirty();
            std::memcpy(m.appliedRender, m.requestedRender, sizeof m.appliedRender);
            std::memcpy(m.appliedSampler, m.requestedSampler, sizeof m.appliedSampler);
        } else if (op < 97) {
            what = "SetTexture";
            uint32_t stage = static_cast<uint32_t>(pick(10));
            int t = pick(4);
            void* tex = t == 3 ? nullptr : &textures[t];
            RenderStateManager::SetTexture(stage, tex);
            if (stage < 8) m.textures[stage] = tex;
        } else {
            what = "ForgetTexture";
            void* tex = &textures[pick(3)];
            RenderStateManager::ForgetTexture(tex);
            for (void*& t : m.textures)
                if (t == tex) t = nullptr;
            // A forgotten texture must also leave the saved entries below depth. Entries from
            // depth upwards are not compared, as a later push overwrites them before they count.
            for (int e = 0; e < m.depth; ++e)
                for (void*& t : m.stack[e].textures)
                    if (t == tex) t = nullptr;
        }
        ExpectManagerMatchesModel(m, what);
        if (HasFatalFailure()) return;
    }
    // The stack's textures agree with the model's too.
    for (int e = 0; e < m.depth; ++e)
        for (int s = 0; s < 8; ++s) EXPECT_EQ(g_RenderStateManager.stack[e].stageTextures[s], m.stack[e].textures[s]);
}

TEST_F(RenderStateManagerTest, SetAndRestoreLeavesNothingDirty) {
    // The default here is 1. Dirty means different from the applied value, not merely set, so
    // going to 0 and back to 1 leaves nothing to apply.
    RenderStateManager::SetRenderState(12, 0);
    EXPECT_NE(g_RenderStateManager.anyDirty, 0u);
    RenderStateManager::SetRenderState(12, 1);
    EXPECT_EQ(g_RenderStateManager.anyDirty, 0u);
    // Stage 3, state 3 is bit 33; stage 0, state 1 is bit 1.
    RenderStateManager::SetSamplerState(0, 1, 0);
    RenderStateManager::SetSamplerState(3, 3, 0);
    EXPECT_EQ(g_RenderStateManager.samplerDirty[0], (uint64_t{1} << 33) | 2u);
    // Back at its default of 1, bit 33 clears while bit 1 stays, so the summary flag must stay set
    // too.
    RenderStateManager::SetSamplerState(3, 3, 1);
    EXPECT_EQ(g_RenderStateManager.samplerDirty[0], 2u);
    EXPECT_EQ(g_RenderStateManager.renderDirty, 0u);
    EXPECT_NE(g_RenderStateManager.anyDirty, 0u);
}

TEST_F(RenderStateManagerTest, StackOverflowUnderflowAndPeek) {
    EXPECT_EQ(RenderStateManager::PeekPrevState(6), 0u);
    EXPECT_NE(std::string(text_.Text()).find("PeekPrevState() - state stack is empty so nothing to read\n"),
              std::string::npos);
    // The 31 pushes save the values 0 to 30 in entries 0 to 30 and bring depth to its limit
    // without a message.
    for (int i = 0; i < 31; ++i) {
        RenderStateManager::SetRenderState(10, static_cast<uint32_t>(i));
        RenderStateManager::PushState();
    }
    EXPECT_EQ(g_RenderStateManager.depth, 31);
    EXPECT_EQ(std::string(text_.Text()).find("GPU state stack has run out of space"), std::string::npos);
    // Both pushes of 99 find the stack full: each one reports it, and neither moves depth.
    RenderStateManager::SetRenderState(10, 99);
    RenderStateManager::PushState();
    RenderStateManager::PushState();
    EXPECT_EQ(g_RenderStateManager.depth, 31);
    std::string t = text_.Text();
    size_t first = t.find("GPU state stack has run out of space\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(t.find("GPU state stack has run out of space\n", first + 1), std::string::npos);
    // Peeking reads entry depth - 1 = 30, which holds 30 and not the 99 pushed on the full stack.
    // Id 38 is out of range and gives 0.
    EXPECT_EQ(RenderStateManager::PeekPrevState(10), 30u);
    EXPECT_EQ(RenderStateManager::PeekPrevState(38), 0u);
    RenderStateManager::PopState(false);
    EXPECT_EQ(RenderStateManager::GetRenderState(10), 30u);  // saved by the 31st push
    while (g_RenderStateManager.depth > 0) RenderStateManager::PopState(false);
    EXPECT_EQ(RenderStateManager::GetRenderState(10), 0u);
    // The 5 shows that the pop at depth 0 does restore something, as it must turn back into the 0
    // saved in entry 0.
    RenderStateManager::SetRenderState(10, 5);
    RenderStateManager::PopState(false);
    EXPECT_NE(std::string(text_.Text()).find("Attempting to drop below bottom of GPU state stack\n"), std::string::npos);
    EXPECT_EQ(RenderStateManager::GetRenderState(10), 0u);  // entry 0 restored
}

// The game start pops before it pushes: a pop below the bottom right after
// the defaults were set gives the defaults back, not zeros (which would turn
// colour writes, blending and the blend factors off).
TEST_F(RenderStateManagerTest, APopBelowTheBottomAfterTheDefaultsKeepsThem) {
    // Zeroing entry 0 first proves that InitDefaults itself fills it; otherwise the entry could
    // hold values left by an earlier test.
    g_RenderStateManager.stack[0] = GPUStateStackEntry{};  // as at process start
    g_RenderStateManager.depth = 0;
    RenderStateManager::InitDefaults();
    RenderStateManager::SetRenderState(24, 0);
    RenderStateManager::PopState(false);
    for (uint32_t id : {6u, 7u, 24u, 34u, 35u})
        EXPECT_EQ(RenderStateManager::GetRenderState(id), g_RenderStateDefaults[id]) << "render state " << id;
    EXPECT_EQ(RenderStateManager::GetSamplerState(0, 2), g_SamplerStateDefaults[2]);
}

TEST_F(RenderStateManagerTest, BlendModesInterpolationAndDefaults) {
    struct {
        int mode;
        uint32_t src, dst;
    } cases[] = {{0, 5, 6}, {1, 5, 2}, {2, 5, 4}, {3, 1, 4}, {7, 5, 6}};
    for (auto c : cases) {
        RenderStateManager::SetBlendMode(c.mode);
        // States 34 and 35 are the alpha factors, which a blend mode sets to the same values as
        // the colour factors 6 and 7.
        EXPECT_EQ(RenderStateManager::GetRenderState(6), c.src) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(34), c.src) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(7), c.dst) << c.mode;
        EXPECT_EQ(RenderStateManager::GetRenderState(35), c.dst) << c.mode;
    }
    RenderStateManager::SetInterpolation(false);
    EXPECT_FALSE(RenderStateManager::IsInterpolating());
    for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(RenderStateManager::GetSamplerState(s, 1), 0u);
    RenderStateManager::SetInterpolation(true);
    EXPECT_TRUE(RenderStateManager::IsInterpolating());
    RenderStateManager::SetLighting(1);
    EXPECT_EQ(RenderStateManager::GetRenderState(21), 1u);
    RenderStateManager::InitDefaults();
    // States are raw 32-bit values, so float states are compared by their bit pattern: 0x3f800000
    // is 1.0.
    EXPECT_EQ(RenderStateManager::GetRenderState(18), 0x3f800000u);  // fog end 1.0
    EXPECT_EQ(RenderStateManager::GetRenderState(31), 0xFFFFFFFFu);
    EXPECT_EQ(RenderStateManager::GetSamplerState(7, 6), 0x41800000u);  // max mip 16.0
    EXPECT_EQ(RenderStateManager::GetSamplerState(2, 9), 2u);
    // Key tables: each render key names its state, sampler keys their state.
    EXPECT_STREQ(g_RenderStateKeys[0].key, "blendenable");
    // The position in the key table is not the state id: entry 25 names state 28, and sampler
    // entry 2 names state 4.
    EXPECT_EQ(g_RenderStateKeys[25].id, 28u);
    EXPECT_TRUE(g_RenderStateKeys[6].isFloat);
    EXPECT_EQ(g_SamplerStateKeys[2].id, 4u);  // mipfilter
    EXPECT_TRUE(g_SamplerStateKeys[7].isFloat);
}

TEST_F(RenderStateManagerTest, ApplySendsChangedStatesToTheDeviceBlock) {
    g_StateManager.pending = 0;
    RenderStateManager::SetRenderState(8, 2);
    RenderStateManager::SetRenderState(17, 0x40000000u);  // fog start 2.0
    RenderStateManager::SetRenderState(3, 7);             // no device effect
    RenderStateManager::ApplyDirty();
    EXPECT_EQ(g_D3DStateBlock.cullMode, 2u);
    EXPECT_FLOAT_EQ(g_D3DStateBlock.fogStart, 2.0f);
    // The exact comparison shows that the cull mode marks the rasterizer, fog start marks the
    // vertex material, and state 3 marks nothing.
    EXPECT_EQ(g_StateManager.pending, kPendingRasterizer | kPendingVertexMaterial);
    EXPECT_EQ(g_RenderStateManager.anyDirty, 0u);
}

TEST_F(RenderStateManagerTest, StateBlockResetSaveAndRestore) {
    g_StateManager.pending = 0;
    StateBlock_Reset();
    // 0x3ffe has bits 1 to 13 set and bit 0 clear.
    EXPECT_EQ(g_StateManager.pending, 0x3ffeu);
    EXPECT_EQ(g_D3DStateBlock.colourSrc, 2u);
    EXPECT_EQ(g_D3DStateBlock.alphaDst, 1u);
    EXPECT_EQ(g_D3DStateBlock.fillMode, 3u);
    EXPECT_EQ(g_D3DStateBlock.depthTestEnable, 1);
    EXPECT_EQ(g_D3DStateBlock.blendEnable, 0);
    EXPECT_TRUE(g_LastLightingEnabled);
    StateBlock_SetRenderState(21, 0);
    StateBlock_SetRenderState(8, 1);
    StateBlock_Save();
    StateBlock_SetRenderState(21, 1);
    StateBlock_SetRenderState(8, 2);
    StateBlock_SetRenderState(99, 5);  // no such state: nothing
    // Cleared so that the bits checked below can come from the restore alone, which marks the same
    // groups as a reset.
    g_StateManager.pending = 0;
    StateBlock_Restore();
    EXPECT_EQ(g_D3DStateBlock.cullMode, 1u);
    EXPECT_EQ(g_D3DStateBlock.lightingEnable, 0);
    // This flag is kept apart from the block and has to follow the restored lighting state; the
    // reset had set it to true.
    EXPECT_FALSE(g_LastLightingEnabled);
    EXPECT_EQ(g_StateManager.pending, 0x3ffeu);
}

TEST(StateBlockMaps, Direct3D9ValuesBecomeDirect3D11Values) {
    struct {
        uint32_t in, colour, alpha;
    } factors[] = {{1, 1, 1},   {2, 2, 2},   {3, 3, 5},   {4, 4, 6},   {5, 5, 5},   {9, 9, 7},  {10, 10, 8},
                   {11, 11, 11}, {12, 1, 1}, {13, 1, 1}, {14, 14, 14}, {15, 15, 15}, {16, 1, 1}, {17, 1, 1},
                   {0, 1, 1}};
    // Direct3D 11 takes no colour factors for alpha, so 3, 4, 9 and 10 turn into the matching
    // alpha factors 5, 6, 7 and 8 there. Inputs without a counterpart, here 0, 12, 13, 16 and 17,
    // become 1, which is zero.
    for (auto f : factors) {
        EXPECT_EQ(StateBlock_ColourFactor(f.in), f.colour) << f.in;
        EXPECT_EQ(StateBlock_AlphaFactor(f.in), f.alpha) << f.in;
    }
    const uint32_t ops[] = {1, 3, 2, 4, 5, 1};  // 0 add, 1 rev-subtract, 2 subtract, 3 min, 4 max, other add
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(StateBlock_BlendOperation(i), ops[i]) << i;
    // Comparisons outside the range, 0 and 9 here, fall back to 8, always; the stencil operation 9
    // falls back to 1, keep.
    EXPECT_EQ(StateBlock_Comparison(0), 8u);
    EXPECT_EQ(StateBlock_Comparison(3), 3u);
    EXPECT_EQ(StateBlock_Comparison(9), 8u);
    EXPECT_EQ(StateBlock_StencilOperation(1), 1u);
    EXPECT_EQ(StateBlock_StencilOperation(8), 8u);
    EXPECT_EQ(StateBlock_StencilOperation(9), 1u);
}

}  // namespace
