// Particle drawing on the offscreen renderer, read back by pixels: quad size
// and scale, the shape texture's truncated centre, blending switched per
// particle and restored, draw order, disabled and destroyed emitters, and a
// layer element drawing its system.
#include <vector>

#include "runner/Function/Random.h"
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleAsset.h"
#include "runner/Particle/ParticleDraw.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/RoomTransitions.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

using graphics_test::Pixel;

// Draws particles to a 64 x 64 offscreen target and reads pixels back. SetUp maps room coordinates
// straight to pixels, gives shape 2 a plain white texture and creates system_, so positions and
// colours in the tests can be worked out by hand. Type makes particles of that shape and Lit tells
// drawn pixels from the black background. The base fixture is set up first and torn down last,
// since the texture comes from its renderer.
class ParticleDrawTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // Room pixels straight onto the 64 x 64 target: x right, y down.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The offsets sit in the last row. x maps to x / 32 - 1, so 0 to 64 becomes -1 to 1; y
        // maps to 1 - y / 32, which puts 0 at the top.
        const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
        Graphics::SetMatrices(identity, identity, pixels);
        Graphics::Flush();
        std::vector<uint32_t> white(64 * 64, 0xFFFFFFFFu);
        // With a white texture, the pixel colour is the product of the particle's colour and the
        // draw's blend and alpha.
        Particle_SetShapeTexture(2, MakeTexture(64, 64, white.data()));
        savedRoom_ = g_RunRoom;
        g_RunRoom = &room_;
        Particle_ClearAll();
        Random_SeedShifted(99);
        system_ = ParticleSystem_CreateOnLayer(-1, false, -1);
        Particle_Install();
    }
    void TearDown() override {
        ParticleSystemAsset_FreeAll();
        Particle_ClearAll();
        // The hooks are globals that outlive the fixture. They are cleared so that later tests do
        // not call into particle code through them.
        g_LayerParticleHooks = LayerParticleHooks{};
        g_FrameStages.particlesUpdate = nullptr;
        g_FrameStages.applyParticleDepthChanges = nullptr;
        Run_SetTransitionServices(nullptr);
        // The shape table must let go of the texture before the base fixture takes the renderer
        // down.
        Particle_SetShapeTexture(2, nullptr);
        CLayerManager::FreeRoomLayers(&room_);
        g_RunRoom = savedRoom_;
        RendererTest::TearDown();
    }
    // A square-shape type of the given size and colour.
    int32_t Type(float size, uint32_t colour, float xscale = 1) {
        const int32_t t = ParticleType_Create();
        ParticleType_SetShape(t, 2);
        // Both axes get the same lower and upper size and no change over time. On the 64-pixel
        // texture, 0.25 makes a quad of 16 x 16 pixels.
        ParticleType_SetSize(t, size, size, 0, 0);
        ParticleType_SetScale(t, xscale, 1);
        ParticleType_SetColour1(t, colour);
        return t;
    }
    bool Lit(int x, int y) {
        const Pixel p = ReadPixel(x, y);
        // Black sums to 0 and one full channel to 255, so a particle of a single full colour still
        // counts as lit.
        return p.r + p.g + p.b > 128;
    }
    CRoom room_;
    CRoom* savedRoom_ = nullptr;
    int32_t system_ = -1;
};

TEST_F(ParticleDrawTest, SizeAndScaleSetTheQuadAroundATruncatedCentre) {
    // A quad of 16 pixels around 32 covers 24 to 39; with xscale 2 it is 32 wide and covers 16 to
    // 47. At x 10.7 the centre is cut to 10, giving columns 2 to 17. Without the cut, column 2
    // would be dark and column 18 lit.
    struct Case {
        float size, xscale, x, y;
        int left, right, top, bottom;  // first and last lit columns and rows
    } cases[] = {
        {0.25f, 1, 32, 32, 24, 39, 24, 39},
        {0.25f, 2, 32, 32, 16, 47, 24, 39},
        {0.25f, 1, 10.7f, 32, 2, 17, 24, 39},  // centred on 10, not 10.7
    };
    for (const Case& c : cases) {
        ClearBackBuffer(0, 0, 0, 1);
        ParticleSystem_ClearParticles(system_);
        ParticleSystem_CreateParticles(system_, c.x, c.y, Type(c.size, 0xFFFFFF, c.xscale), 1);
        ParticleSystem_Draw(system_, 0xFFFFFF, 1);
        // Two opposite corners are lit and their outer neighbours are dark, which pins the four
        // edges to the exact pixel.
        EXPECT_TRUE(Lit(c.left, c.top)) << c.x;
        EXPECT_TRUE(Lit(c.right, c.bottom)) << c.x;
        EXPECT_FALSE(Lit(c.left - 1, c.top)) << c.x;
        EXPECT_FALSE(Lit(c.right + 1, c.bottom)) << c.x;
        EXPECT_FALSE(Lit(c.left, c.top - 1)) << c.x;
        EXPECT_FALSE(Lit(c.right, c.bottom + 1)) << c.x;
    }
    // An angle below 0.0001 degrees leaves the quad unrotated.
    ClearBackBuffer(0, 0, 0, 1);
    ParticleSystem_ClearParticles(system_);
    const int32_t t = Type(0.25f, 0xFFFFFF);
    // The angle is 0.00005, below the limit, so the left edge must be at column 24 just as in the
    // first case.
    ParticleType_SetOrientation(t, 0.00005f, 0.00005f, 0, 0, false);
    ParticleSystem_CreateParticles(system_, 32, 32, t, 1);
    ParticleSystem_Draw(system_, 0xFFFFFF, 1);
    EXPECT_TRUE(Lit(24, 24));
    EXPECT_FALSE(Lit(23, 24));
}

TEST_F(ParticleDrawTest, BlendingSwitchesPerParticleAndOrderPutsTheNewestOnTop) {
    // Read before drawing: the draw changes blending as it goes and must leave these four states
    // as it found them.
    const uint32_t before[4] = {RenderStateManager::GetRenderState(6), RenderStateManager::GetRenderState(7),
                                RenderStateManager::GetRenderState(34), RenderStateManager::GetRenderState(35)};
    const int32_t red = Type(0.25f, 0x0000FF), green = Type(0.25f, 0x00FF00), blue = Type(0.25f, 0xFF0000);
    ParticleType_SetBlend(green, true);
    ParticleSystem_CreateParticles(system_, 32, 32, red, 1);
    ParticleSystem_CreateParticles(system_, 32, 32, green, 1);  // added onto red: yellow
    // The third particle blends normally again after the additive green one, so a single draw has
    // to switch blending on and back off.
    ParticleSystem_CreateParticles(system_, 8, 8, red, 1);
    ParticleSystem_Draw(system_, 0xFFFFFF, 1);
    const Pixel y = ReadPixel(32, 32);
    // Adding keeps the red beneath the green, so both channels are high. With normal blending the
    // green would have covered the red.
    EXPECT_GT(y.r, 200);
    EXPECT_GT(y.g, 200);
    EXPECT_LT(y.b, 50);
    EXPECT_EQ(RenderStateManager::GetRenderState(6), before[0]);
    EXPECT_EQ(RenderStateManager::GetRenderState(7), before[1]);
    EXPECT_EQ(RenderStateManager::GetRenderState(34), before[2]);
    EXPECT_EQ(RenderStateManager::GetRenderState(35), before[3]);

    // Colours have red in the low byte, so 0xFF0000 is blue. Blue is created last: drawn old to
    // new it ends on top and reads 255, and in the reverse order red covers it and blue reads 0.
    struct Case {
        bool oldToNew;
        int wantBlue;
    } cases[] = {{true, 255}, {false, 0}};
    for (const Case& c : cases) {
        ClearBackBuffer(0, 0, 0, 1);
        ParticleSystem_ClearParticles(system_);
        ParticleSystem_SetDrawOrder(system_, c.oldToNew);
        ParticleSystem_CreateParticles(system_, 32, 32, red, 1);
        ParticleSystem_CreateParticles(system_, 32, 32, blue, 1);
        ParticleSystem_Draw(system_, 0xFFFFFF, 1);
        EXPECT_NEAR(ReadPixel(32, 32).b, c.wantBlue, 2) << c.oldToNew;
    }
}

TEST_F(ParticleDrawTest, DisabledEmittersHideAndDestroyedOnesStillDraw) {
    const int32_t t = Type(0.25f, 0xFFFFFF);
    const int32_t a = ParticleEmitter_Create(system_), b = ParticleEmitter_Create(system_);
    // Particles are placed straight into the two emitters, far enough apart that their 16-pixel
    // quads (8 to 23 and 40 to 55) do not overlap.
    Particle_Spawn(ParticleSystem_Get(system_), a, 16, 16, t, 1, false, 0);
    Particle_Spawn(ParticleSystem_Get(system_), b, 48, 48, t, 1, false, 0);
    ParticleEmitter_Enable(system_, a, false);
    // The emitter is destroyed while it still holds a particle. That particle must go on being
    // drawn, unlike those of a disabled emitter.
    ParticleEmitter_Destroy(system_, b);
    ParticleSystem_Draw(system_, 0xFFFFFF, 1);
    EXPECT_FALSE(Lit(16, 16));
    EXPECT_TRUE(Lit(48, 48));
}

TEST_F(ParticleDrawTest, ALayerElementDrawsItsSystemWithBlendAndAlpha) {
    const int32_t t = Type(0.25f, 0xFFFFFF);
    ParticleSystem_CreateParticles(system_, 32, 32, t, 1);
    ParticleSystem_Update(system_);  // the transform from the element
    const int32_t elementId = ParticleSystem_Get(system_)->layerElement;
    CLayer* layer = nullptr;
    // The cast is not checked against the element's type. It holds because the id comes from the
    // system's own layerElement.
    auto* e = static_cast<CLayerParticleElement*>(CLayerManager::GetElementFromID(&room_, elementId, &layer));
    ASSERT_NE(e, nullptr);
    e->blend = 0x0000FF;
    e->alpha = 0.5f;
    Element_DrawParticleSystem(LayerDrawArea{0, 0, 64, 64}, layer, e);
    const Pixel p = ReadPixel(32, 32);
    // A white particle times the element's red blend at alpha 0.5 over black gives about 128 in
    // red and nothing in green.
    EXPECT_NEAR(p.r, 128, 3);
    EXPECT_LT(p.g, 3);
    // With automatic drawing off, the element must draw nothing, although the particle is still
    // there.
    ParticleSystem_SetAutoDraw(system_, false);
    ClearBackBuffer(0, 0, 0, 1);
    Element_DrawParticleSystem(LayerDrawArea{0, 0, 64, 64}, layer, e);
    EXPECT_FALSE(Lit(32, 32));
}

TEST_F(ParticleDrawTest, ARoomElementNamingAnAssetShowsTheAssetsParticles) {
    datafile::ParticleEmitterAssetRecord stream;
    stream.name = std::string("glow");
    stream.mode = 0;
    stream.number = 1;
    // Width and height are left at their defaults, which make a region without extent, so
    // particles start exactly at 32, 32.
    stream.x = stream.y = 32;  // a point region at the centre
    stream.shape = 2;
    stream.sizeXMin = stream.sizeXMax = stream.sizeYMin = stream.sizeYMax = 0.25f;
    datafile::ParticleSystemAssetRecord asset;
    asset.name = std::string("ps_glow");
    asset.emitters = {0};
    datafile::DataFileWriter w;
    w.AddParticleEmitters({stream});
    w.AddParticleSystems({asset});
    w.AddStrings();
    datafile::FileLayout layout;
    std::vector<uint8_t> image = w.Finish(&layout);
    const datafile::ChunkLayout* psem = layout.Find(datafile::TAG_PSEM);
    const datafile::ChunkLayout* psys = layout.Find(datafile::TAG_PSYS);
    // Emitters are loaded before systems, because the system record refers to emitter 0 by index.
    ASSERT_TRUE(PSEM_Load(image.data() + psem->bodyOffset, psem->bodySize, image.data(), image.size()));
    ASSERT_TRUE(PSYS_Load(image.data() + psys->bodyOffset, psys->bodySize, image.data(), image.size()));

    CLayer* layer = CLayerManager::AddLayer(&room_, 100, "Glow", kLayerKindRoom);
    // The element's id from the room data: one of the caller-given range is
    // kept, a low one that no system holds is replaced by a fresh id.
    for (int32_t dataId : {kParticleSystemHighIdBase + 3, 7}) {
        CLayerParticleElement* other = CLayerManager::NewParticleElement();
        // The asset and the wanted id are set before AddElement, since adding the element is what
        // makes its system.
        other->systemAsset = 0;
        other->systemId = dataId;
        ASSERT_GE(CLayerManager::AddElement(&room_, layer, other, true), 0);
        ParticleSystemRecord* made = ParticleSystem_Get(other->systemId);
        ASSERT_NE(made, nullptr) << dataId;
        // The link runs both ways: the element holds the system's id and the system holds the
        // element's.
        EXPECT_EQ(made->layerElement, other->id);
        // An id at or above kParticleSystemHighIdBase is kept as it is. The 7 must be replaced by
        // a fresh id, which is lower here because few systems have been made.
        if (dataId >= kParticleSystemHighIdBase) EXPECT_EQ(other->systemId, dataId);
        else EXPECT_LT(other->systemId, 7);
        ParticleSystem_Destroy(other->systemId);
    }
    CLayerParticleElement* e = CLayerManager::NewParticleElement();
    // The system id is left at its default here, the ordinary case of an element that brings an
    // asset but no id.
    e->systemAsset = 0;
    ASSERT_GE(CLayerManager::AddElement(&room_, layer, e, true), 0);
    ParticleSystemRecord* s = ParticleSystem_Get(e->systemId);
    ASSERT_NE(s, nullptr) << "the element's system is made from its asset";
    EXPECT_EQ(s->originAsset, 0);
    EXPECT_EQ(s->layerElement, e->id);
    // The emitter streams one particle per update, so ten updates give ten, all still alive when
    // they are counted.
    for (int i = 0; i < 10; ++i) ParticleSystem_UpdateAll();
    EXPECT_EQ(ParticleSystem_ParticleCount(e->systemId), 10);
    ClearBackBuffer(0, 0, 0, 1);
    Element_DrawParticleSystem(LayerDrawArea{0, 0, 64, 64}, layer, e);
    // The quad covers 24 to 39 around the centre, so 32, 32 is lit and 4, 4 stays black.
    EXPECT_TRUE(Lit(32, 32));
    EXPECT_FALSE(Lit(4, 4));
}

}  // namespace
