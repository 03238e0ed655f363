// Particle drawing with a 2 × 2 sprite on the offscreen renderer: which
// particles are drawn, the quads in the batch, batches split at a multiple of
// 6, the rotation threshold, pixels read back, a box of particles settled on
// a ground and drawn, and the particles' debug drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Object/Instance.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Sprite/PhysicsParticleDraw.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"

namespace physics_particle_draw_test {
namespace {

using graphics_test::Vertex24;

class ParticleDrawTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // Room pixels straight onto the 64 × 64 target.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
        Graphics::SetMatrices(identity, identity, pixels);
        Graphics::Flush();
        const std::vector<uint32_t> white(4, 0xFFFFFFFFu);
        page = GR_Texture_Create(2, 2, white.data(), white.size() * 4, kSurfaceRGBA8, 0);
        entry = TPageEntry{0, 0, 2, 2, 0, 0, 2, 2, 2, 2, int16_t(page)};
        CSprite s;
        s.width = s.height = 2;
        s.frameCount = 1;
        CSprite* sprite = Sprite_Insert(0, s, "spr_drop");
        sprite->pageEntries = new const TPageEntry*[1]{&entry};
        CSprite empty;
        Sprite_Insert(1, empty, "spr_none");
        world = new CPhysicsWorld(0.1f, 60);
        Drop();
    }
    void TearDown() override {
        Drop();
        g_PhysicsParticleBatchVerts = 0;
        delete world;
        Sprite_ResetTable();
        GR_Texture_FreeAll();
        RendererTest::TearDown();
    }
    static void Drop() {
        Graphics::NextBatchFrame();
        g_Batch.count = 0;
    }
    static std::vector<Vertex24> Batch() {
        const auto* v = reinterpret_cast<const Vertex24*>(g_Batch.memory);
        return std::vector<Vertex24>(v, v + g_Batch.count);
    }
    int32_t page = -1;
    TPageEntry entry{};
    CPhysicsWorld* world = nullptr;
};

TEST_F(ParticleDrawTest, WhichParticlesAreDrawn) {
    world->CreateParticle(0, 10, 10, 0, 0, 0x0000FF, 1, 0);    // flags 0: always
    world->CreateParticle(4, 20, 10, 0, 0, 0x00FF00, 1, 7);    // flag 4, category 7
    world->CreateParticle(8, 30, 10, 0, 0, 0xFF0000, 0.5, 7);  // flag 8, category 7
    struct Case {
        uint32_t mask;
        int32_t category;
        std::vector<float> lefts;
    } cases[] = {
        {0, 0, {10}},
        {4, 0, {10, 20}},
        {0xFFFFFFFFu, 0, {10, 20, 30}},
        {0xFFFFFFFFu, 7, {20, 30}},
        {8, 7, {30}},
        {0xFFFFFFFFu, 3, {}},
    };
    for (const Case& c : cases) {
        Drop();
        PhysicsParticles_Draw(*world, c.mask, c.category, 0, 0);
        const std::vector<Vertex24> v = Batch();
        ASSERT_EQ(v.size(), c.lefts.size() * 6) << c.mask << "/" << c.category;
        for (size_t q = 0; q < c.lefts.size(); ++q) EXPECT_FLOAT_EQ(v[q * 6].x, c.lefts[q]);
    }
    // The quad: TL, TR, BR, BR, BL, TL; colours with the particle's alpha byte.
    Drop();
    PhysicsParticles_Draw(*world, 8, 0, 0, 0);
    const std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 12u);
    const float xs[6] = {30, 32, 32, 32, 30, 30}, ys[6] = {10, 10, 12, 12, 12, 10};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(v[6 + size_t(k)].x, xs[k]) << k;
        EXPECT_FLOAT_EQ(v[6 + size_t(k)].y, ys[k]) << k;
    }
    EXPECT_EQ(v[6].colour, 0x7FFF0000u) << "alpha int(0.5 × 255) in the top byte";
    EXPECT_FLOAT_EQ(v[8].u, 1.0f);
    EXPECT_FLOAT_EQ(v[8].v, 1.0f);
    // A sprite without frames, or none at all, draws nothing.
    Drop();
    PhysicsParticles_Draw(*world, 0xFFFFFFFFu, 0, 1, 0);
    PhysicsParticles_Draw(*world, 0xFFFFFFFFu, 0, 99, 0);
    EXPECT_EQ(g_Batch.count, 0);
}

TEST_F(ParticleDrawTest, BatchesSplitAtMultiplesOfSix) {
    for (int32_t k = 0; k < 7; ++k) world->CreateParticle(0, float(4 * k + 2), 5, 0, 0, 0xFFFFFF, 1, 0);
    g_PhysicsParticleBatchVerts = 16;  // rounded down to 12: two quads a batch
    PhysicsParticles_Draw(*world, 0, 0, 0, 0);
    for (int32_t k = 0; k < 7; ++k) {
        graphics_test::ExpectNear(ReadPixel(4 * k + 3, 6), {255, 255, 255, 255}, 2, "every quad drawn");
        graphics_test::ExpectNear(ReadPixel(4 * k + 1, 6), {0, 0, 0, 255}, 2, "and only the quads");
    }
}

TEST_F(ParticleDrawTest, ExtScalesAndTurnsOnlyFromAThousandthOfARadian) {
    world->CreateParticle(0, 20, 20, 0, 0, 0, 1, 0);
    PhysicsParticles_Draw(*world, 0, 0, 0, 0);
    const std::vector<Vertex24> plain = Batch();
    Drop();
    PhysicsParticles_DrawExt(*world, 0, 0, 0, 0, 1, 1, 0.05f * 3.14159265f / 180.0f, 0xFFFFFF, 1);
    const std::vector<Vertex24> tiny = Batch();
    ASSERT_EQ(tiny.size(), 6u);
    for (size_t k = 0; k < 6; ++k) {
        EXPECT_EQ(tiny[k].x, plain[k].x);
        EXPECT_EQ(tiny[k].y, plain[k].y);
    }
    Drop();
    PhysicsParticles_DrawExt(*world, 0, 0, 0, 0, 3, 2, 3.14159265f / 2, 0x00FF00, 0.5f);
    const std::vector<Vertex24> turned = Batch();
    ASSERT_EQ(turned.size(), 6u);
    // Corner (dx, dy) = (6, 4) of the scaled quad turned a quarter: (px + 4, py - 6).
    EXPECT_NEAR(turned[2].x, 24, 1e-4);
    EXPECT_NEAR(turned[2].y, 14, 1e-4);
    EXPECT_EQ(turned[0].colour & 0xFFFFFFu, 0x00FF00u);
    EXPECT_EQ(turned[0].colour >> 24, 127u);
}

TEST_F(ParticleDrawTest, DebugDrawingGoesThroughTheRenderersPrimitives) {
    ASSERT_EQ(g_PhysicsDebugCanvas, nullptr);
    world->CreateParticle(0, 20, 20, 0, 0, 0x0000FF, 1, 0);
    const uint32_t drawColour = GR_Draw_Get_Colour();
    world->DrawDebugParticles();
    // The outlined circle in the particle's colour, the draw colour put back.
    ASSERT_GT(g_Batch.count, 0);
    ASSERT_EQ(g_Batch.stride, 16);
    const auto* v = reinterpret_cast<const graphics_test::Vertex16*>(g_Batch.memory);
    for (int32_t k = 0; k < g_Batch.count; ++k) ASSERT_EQ(v[k].colour & 0xFFFFFFu, 0x0000FFu) << k;
    EXPECT_EQ(GR_Draw_Get_Colour(), drawColour);
}

TEST_F(ParticleDrawTest, PixelsReadBack) {
    world->CreateParticle(0, 10, 10, 0, 0, 0x0000FF, 1, 0);
    world->CreateParticle(0, 40, 30, 0, 0, 0x00FF00, 1, 0);
    PhysicsParticles_Draw(*world, 0, 0, 0, 0);
    graphics_test::ExpectNear(ReadPixel(10, 10), {255, 0, 0, 255}, 2, "red particle");
    graphics_test::ExpectNear(ReadPixel(41, 31), {0, 255, 0, 255}, 2, "green particle");
    graphics_test::ExpectNear(ReadPixel(20, 20), {0, 0, 0, 255}, 2, "nothing between");
}

TEST_F(ParticleDrawTest, ABoxOfParticlesRestsOnTheGroundWhenDrawn) {
    // A static ground whose top is at y 50, a particle box above it.
    CInstance ground(32, 55, 300001, -1, false);
    CPhysicsFixture* f = PhysicsFixture_Create();
    f->SetBoxShape(10.0f, 0.5f);  // 200 x 10 pixels
    ASSERT_EQ(world->CreateBody(f, &ground, 0, 0, false), 0);
    PhysicsFixture_Delete(f->id);
    world->SetGravity(0, 10);
    world->SetParticleRadius(1.0f);  // stride 1.5 pixels
    // Powder (flag 64), which lands and stays where water would splash
    // off the ground's ends.
    world->BeginParticleGroup(64, 0, 32, 15, 0, 0, 0, 0, 0xFFFFFF, 1, 1, 0);
    world->SetParticleGroupBox(8, 6);
    ASSERT_GE(world->EndParticleGroup(), 0);
    for (int32_t k = 0; k < 120; ++k) PhysicsWorldUpdate(world, 60, false);
    PhysicsParticles_Draw(*world, 64, 0, 0, 0);
    auto lit = [&](int y) {
        int n = 0;
        for (int x = 0; x < graphics_test::kSize; ++x) n += ReadPixel(x, y).r > 128;
        return n;
    };
    // Each quad hangs 2 pixels below its particle (origin 0, 0); the
    // lowest particles rest half a stride above the ground.
    EXPECT_GT(lit(50), 10) << "the pile lies on the ground's top";
    EXPECT_EQ(lit(53), 0) << "nothing sinks into it";
    EXPECT_EQ(lit(10), 0) << "nothing stays up where the box began";
    Physics_FreeInstanceBody(&ground);
}

}  // namespace
}  // namespace physics_particle_draw_test
