// Skeleton drawing on the offscreen renderer: vertices in the batch (order,
// rotation, mirroring, depth, colour products), blend states by slot mode and
// premultiplied page, clipping and missing pages read back as pixels, the
// drawer entries and the bounds lines.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Shader/Shader.h"
#include "tools/datafile/ShaderBlobWriter.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Animation/SkeletonFixture.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/Graphics/PictureCompare.h"

namespace skeleton_draw_test {
namespace {

using graphics_test::Pixel;
using graphics_test::Vertex24;
using skeleton_fixture::Skeleton;

constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

// 8 x 8 pages of four 4 x 4 quadrants (each quadrant's border is its own
// colour, so point sampling at an edge keeps it).
std::vector<uint32_t> Quadrants(uint32_t tl, uint32_t tr, uint32_t bl, uint32_t br) {
    std::vector<uint32_t> px(64);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) px[size_t(y * 8 + x)] = y < 4 ? (x < 4 ? tl : tr) : (x < 4 ? bl : br);
    return px;
}

class SkeletonDrawTest : public graphics_test::RendererTest {
  protected:
    void SetUp() override {
        RendererTest::SetUp();
        Sprite_ResetTable();
        // Room pixels straight onto the 64 x 64 target: x right, y down.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
        Graphics::SetMatrices(identity, identity, pixels);
        Graphics::Flush();
        g_SkeletonBlendModes = false;
        g_SkeletonBlendOverride = true;
        SkeletonDraw_ResetStats();
    }
    void TearDown() override {
        Graphics::Flush();
        GR_Texture_FreeAll();
        g_SkeletonBlendModes = false;
        g_SkeletonBlendOverride = true;
        g_GR_Depth = 0;
        GR_Draw_Set_Colour(0xFFFFFFu);
        Sprite_ResetTable();
        RendererTest::TearDown();
    }
    // Page a: red, green / blue, white; page b (premultiplied): the same
    // colours at half alpha, premultiplied. A page left out has a record
    // without a texture.
    void GivePages(Skeleton& fx, bool pageB = true) {
        spine::AtlasPage* a = fx.sprite.atlas->pages;
        const std::vector<uint32_t> pa = Quadrants(kRed, kGreen, kBlue, kWhite);
        const std::vector<uint32_t> pb = Quadrants(0x80000080u, 0x80008000u, 0x80800000u, 0x80808080u);
        auto* ra = new AtlasPageTexture();
        ra->texture = GR_Texture_Create(8, 8, pa.data(), pa.size() * 4, 6, 0);
        a->rendererObject = ra;
        if (a->next != nullptr) {
            auto* rb = new AtlasPageTexture();
            rb->texture = pageB ? GR_Texture_Create(8, 8, pb.data(), pb.size() * 4, 6, 0) : -1;
            a->next->rendererObject = rb;
        }
    }
    static std::vector<Vertex24> Batch() {
        const auto* v = reinterpret_cast<const Vertex24*>(g_Batch.memory);
        return std::vector<Vertex24>(v, v + g_Batch.count);
    }
    static void Drop() {
        Graphics::NextBatchFrame();
        g_Batch.count = 0;
    }
    static void SavePicture(const char* name) {
        if (const char* dir = std::getenv("VN_TEST_PICTURES"))
            graphics_test::ReadBackBuffer(64, 64).Save(std::string(dir) + "/" + name + ".png");
    }
    static bool Lit(Pixel p) { return p.r + p.g + p.b > 60; }
};

const char kOneRegion[] = R"({"bones": [{"name": "root"}],
  "slots": [{"name": "s", "bone": "root", "attachment": "r", "color": "80ffffff"}],
  "skins": [{"name": "default", "attachments": {"s": {"r": {"path": "ra", "x": 12, "width": 4, "height": 4,
                                                       "color": "ffff80ff"}}}}]})";

TEST_F(SkeletonDrawTest, RegionVerticesTurnMirrorAndCarryDepthAndColour) {
    Skeleton fx;
    ASSERT_TRUE(fx.Build(kOneRegion)) << fx.error;
    GivePages(fx);
    CSkeletonInstance k(&fx.sprite);
    k.skeleton->color.g = 0.75f;
    g_GR_Depth = 0.25f;
    struct Case {
        float xscale, angle;
        float ax, ay, bx, by;  // where world (px, py) lands: x = X + ax px + ay py, y = Y + bx px + by py
    };
    // At angle 90 world (10, 0) lands at (X, Y - 10).
    const Case cases[] = {{1, 0, 1, 0, 0, 1}, {1, 90, 0, 1, -1, 0}, {-1, 0, 1, 0, 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "xscale " << c.xscale << " angle " << c.angle);
        Drop();
        k.Update(0, c.xscale, 1, c.angle, nullptr, nullptr);
        float w[8];
        const spine::Slot* slot = k.skeleton->slots[0];
        const auto* r = static_cast<const spine::RegionAttachment*>(slot->attachment);
        r->ComputeWorldVertices(*slot->bone, w, 0, 2);
        // The region is at +12 in x; mirrored it is at -12.
        EXPECT_NEAR((w[0] + w[4]) / 2, 12 * c.xscale, 1e-4);
        fx.sprite.DrawSkeleton(k.skeleton, 32, 30, 0x30C040u, 0.5f, c.angle);
        const std::vector<Vertex24> v = Batch();
        ASSERT_EQ(v.size(), 6u);
        static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
        for (int i = 0; i < 6; ++i) {
            const int n = kOrder[i];
            const float px = w[2 * n], py = w[2 * n + 1];
            EXPECT_NEAR(v[i].x, 32 + c.ax * px + c.ay * py, 1e-3) << i;
            EXPECT_NEAR(v[i].y, 30 + c.bx * px + c.by * py, 1e-3) << i;
            EXPECT_FLOAT_EQ(v[i].u, r->uvs[2 * n]);
            EXPECT_FLOAT_EQ(v[i].v, r->uvs[2 * n + 1]);
            EXPECT_FLOAT_EQ(v[i].z, 0.25f);
        }
        // skeleton x slot x attachment x draw colour; alpha x alpha.
        const uint32_t col = v[0].colour;
        EXPECT_NEAR(int(col & 255), int(0x40 * (128.0 / 255)), 1);           // slot red 0x80
        EXPECT_NEAR(int(col >> 8 & 255), int(0xC0 * 0.75), 1);              // skeleton green 0.75
        EXPECT_NEAR(int(col >> 16 & 255), int(0x30 * (128.0 / 255)), 1);    // attachment blue 0x80
        EXPECT_NEAR(int(col >> 24), 127, 1);
    }
}

// Slot blend modes x page kinds x settings: the states the vertices are
// written under, whether their colours are premultiplied, and the states
// left afterwards.
TEST_F(SkeletonDrawTest, BlendStatesBySlotModePageAndSettings) {
    enum Setting { kModesOn, kOverrideNormal, kOverrideAdditive, kBothOff };
    struct Case {
        int mode;
        bool pma;
        Setting setting;
        uint32_t src, dst;
        bool premultiplied;
    };
    const Case cases[] = {
        {0, false, kModesOn, 5, 6, false}, {0, true, kModesOn, 2, 6, true},   {1, false, kModesOn, 5, 2, false},
        {1, true, kModesOn, 2, 2, true},   {2, false, kModesOn, 9, 6, false}, {2, true, kModesOn, 9, 6, true},
        {3, false, kModesOn, 2, 4, false}, {3, true, kModesOn, 2, 4, true},   {7, false, kModesOn, 5, 6, false},
        {7, true, kModesOn, 5, 6, true},
        // Blend modes off, override on, normal blend current: the page decides.
        {1, false, kOverrideNormal, 5, 6, false}, {1, true, kOverrideNormal, 2, 6, true},
        {3, true, kOverrideNormal, 2, 6, true},
        // Additive current: left alone, nothing premultiplied.
        {0, true, kOverrideAdditive, 5, 2, false}, {0, false, kOverrideAdditive, 5, 2, false},
        // Both off: left alone.
        {3, true, kBothOff, 5, 6, false}, {0, false, kBothOff, 5, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " pma " << c.pma << " setting " << c.setting);
        const std::string json = std::string(R"({"bones": [{"name": "root"}],
          "slots": [{"name": "s", "bone": "root", "attachment": "r"}],
          "skins": [{"name": "default", "attachments": {"s": {"r": {"path": ")") +
                                 (c.pma ? "rb" : "ra") + R"(", "width": 8, "height": 8}}}}]})";
        Skeleton fx;
        ASSERT_TRUE(fx.Build(json.c_str())) << fx.error;
        GivePages(fx);
        fx.sprite.skeletonData->slots[0]->blendMode = spine::BlendMode(c.mode);
        CSkeletonInstance k(&fx.sprite);
        k.Update(0, 1, 1, 0, nullptr, nullptr);
        g_SkeletonBlendModes = c.setting == kModesOn;
        g_SkeletonBlendOverride = c.setting != kBothOff;
        const uint32_t before[4] = {5, c.setting == kOverrideAdditive ? 2u : 6u, 5,
                                    c.setting == kOverrideAdditive ? 2u : 6u};
        RenderStateManager::SetRenderState(6, before[0]);
        RenderStateManager::SetRenderState(7, before[1]);
        RenderStateManager::SetRenderState(34, before[2]);
        RenderStateManager::SetRenderState(35, before[3]);
        SkeletonDraw_ResetStats();
        fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0xFFFFFFu, 0.5f, 0);
        const SkeletonDrawStats& st = SkeletonDraw_Stats();
        ASSERT_EQ(st.vertices, 6u);
        EXPECT_EQ(st.lastStates[0], c.src);
        EXPECT_EQ(st.lastStates[1], c.dst);
        EXPECT_EQ(st.lastStates[2], c.src);
        EXPECT_EQ(st.lastStates[3], c.dst);
        EXPECT_NEAR(int(st.lastColour & 255), c.premultiplied ? 127 : 255, 1);
        EXPECT_NEAR(int(st.lastColour >> 24), 127, 1);
        EXPECT_EQ(RenderStateManager::GetRenderState(6), before[0]);
        EXPECT_EQ(RenderStateManager::GetRenderState(7), before[1]);
        EXPECT_EQ(RenderStateManager::GetRenderState(34), before[2]);
        EXPECT_EQ(RenderStateManager::GetRenderState(35), before[3]);
        Graphics::Flush();
        Drop();
    }
}

// Screen on a premultiplied page over a known destination: (2, 4) gives
// src + dst x (1 - src) per channel.
TEST_F(SkeletonDrawTest, ScreenBlendOnAPremultipliedPageReadBack) {
    Skeleton fx;
    ASSERT_TRUE(fx.Build(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "r", "blend": 3}],
      "skins": [{"name": "default", "attachments": {"s": {"r": {"path": "rb", "width": 8, "height": 8}}}}]})"))
        << fx.error;
    GivePages(fx);
    CSkeletonInstance k(&fx.sprite);
    k.Update(0, 4, 4, 0, nullptr, nullptr);  // 32 x 32 on screen
    g_SkeletonBlendModes = true;
    ClearBackBuffer(0.5f, 0.5f, 0.5f, 1);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0xFFFFFFu, 1, 0);
    SavePicture("skeleton_screen");
    // Page b's top-left quadrant: red 0x80 at alpha 0x80 (premultiplied).
    // With y down the region's top-left texel shows at the bottom-left.
    const Pixel p = ReadPixel(22, 42);
    const Pixel q = ReadPixel(22, 22);
    // One of the two quadrants shows red 128 over grey 128: 128 + 128 x 127/255.
    const Pixel want{128 + 64, 128, 128, 255};
    const Pixel got = p.r > q.r ? p : q;
    graphics_test::ExpectNear({got.r, got.g, got.b, 255}, want, 2, "screen");
}

TEST_F(SkeletonDrawTest, ClippingKeepsSlots3To5InsideAndAMissingPageDrawsNothing) {
    Skeleton fx;
    ASSERT_TRUE(fx.Build()) << fx.error;
    GivePages(fx, false);  // page b (slot s5) has no texture
    CSkeletonInstance k(&fx.sprite);
    k.Update(0, 2, 2, 0, nullptr, nullptr);  // clip square 8 x 8 on screen, regions 16 x 16
    g_SkeletonBlendOverride = false;
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0xFFFFFFu, 1, 0);
    SavePicture("skeleton_clip");
    // s1 and s6 whole at x 32 -/+ 40 .. ; with scale 2 they sit at 32 -/+ 40:
    // outside the target, so they are checked in the batch below. The middle
    // slots show inside the clip square (32 -/+ 4) only.
    EXPECT_TRUE(Lit(ReadPixel(30, 30)));
    EXPECT_TRUE(Lit(ReadPixel(33, 33)));
    EXPECT_FALSE(Lit(ReadPixel(26, 32)));  // inside s3's 16 x 16, outside the clip
    EXPECT_FALSE(Lit(ReadPixel(38, 27)));
    // At scale 1: the hand (after the clip's end slot) is drawn whole at x + 28.
    Drop();
    k.Update(0, 1, 1, 0, nullptr, nullptr);
    ClearBackBuffer(0, 0, 0, 1);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0xFFFFFFu, 1, 0);
    const std::vector<Vertex24> v = Batch();
    int middle = 0, left = 0, right = 0, hand = 0;
    for (const Vertex24& p : v) {
        const float dx = p.x - 32, dy = p.y - 32;
        if (std::fabs(dx) < 10) {
            ++middle;
            EXPECT_LE(std::fabs(dx), 2.0001f);
            EXPECT_LE(std::fabs(dy), 2.0001f);
        } else if (dx < -15 && dx > -25) {
            ++left;
        } else if (dx > 15 && dx < 24.5f) {
            ++right;
        } else {
            ++hand;
        }
    }
    EXPECT_EQ(left, 6);   // s1 whole
    EXPECT_EQ(right, 6);  // s6 whole
    EXPECT_EQ(hand, 6);
    EXPECT_GT(middle, 0);  // s3 and s4 clipped; s5 (no texture) adds none
    // Without any clip the middle slots are whole quads: s3, s4 and s5 minus
    // the page without a texture.
    Drop();
    spine::Slot* clip = k.skeleton->FindSlot("s2");
    spine::Attachment* saved = clip->attachment;
    clip->attachment = nullptr;
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0xFFFFFFu, 1, 0);
    EXPECT_EQ(Batch().size(), 6u * 5);  // s1, s3, s4, s6, hand
    clip->attachment = saved;
}

TEST_F(SkeletonDrawTest, EntriesPoseByFrameTimeAndInstanceCopy) {
    Skeleton fx;
    ASSERT_TRUE(fx.Build()) << fx.error;
    GivePages(fx);
    g_SkeletonBlendOverride = false;
    CSprite sprite;
    sprite.kind = kSpriteKindSkeleton;
    sprite.frameCount = kSpriteSkeletonFrameCount;
    sprite.skeleton = &fx.sprite;
    sprite.playbackSpeedType = 1;
    sprite.playbackSpeed = 1;
    // The hand sits on the arm at x + 28 at frame 0; a quarter turn
    // at frame 10 of 40 takes it to the vertical through x.
    auto handAt = [&](void (*draw)(CSprite&, CSkeletonSprite&)) {
        ClearBackBuffer(0, 0, 0, 1);
        Drop();
        draw(sprite, fx.sprite);
        Graphics::Flush();
        const bool right = Lit(ReadPixel(32 + 28, 32));
        const bool up = Lit(ReadPixel(32, 32 - 28)), down = Lit(ReadPixel(32, 32 + 28));
        return right ? 0 : (up || down) ? 10 : -1;
    };
    EXPECT_EQ(handAt([](CSprite& s, CSkeletonSprite&) { s.Draw(0, 32, 32, 1, 1, 0, 0xFFFFFFu, 1); }), 0);
    EXPECT_EQ(handAt([](CSprite& s, CSkeletonSprite&) { s.Draw(10, 32, 32, 1, 1, 0, 0xFFFFFFu, 1); }), 10);
    SavePicture("skeleton_frame10");
    // 1/6 s of the 2/3 s animation is frame 10 of its 40.
    EXPECT_EQ(handAt([](CSprite&, CSkeletonSprite& k) {
                  k.DrawAtTime("spin", nullptr, 1.0f / 6, 32, 32, 1, 1, 0, 0xFFFFFFu, 1);
              }),
              10);
    EXPECT_EQ(handAt([](CSprite&, CSkeletonSprite& k) {
                  k.DrawAtTime(nullptr, nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFFu, 1);
              }),
              0);

    // The instance copy draws the source's pose settings and leaves the source alone.
    CSkeletonInstance source(&fx.sprite);
    source.Update(10, 1, 1, 0, nullptr, nullptr);
    source.skeleton->FindSlot("s1")->attachment = nullptr;
    const float before = source.state->GetCurrent(0)->trackTime;
    ClearBackBuffer(0, 0, 0, 1);
    Drop();
    fx.sprite.DrawInstance(&source, "spin", nullptr, 0, 32, 32, 1, 1, 0, 0xFFFFFFu, 1);
    Graphics::Flush();
    EXPECT_FALSE(Lit(ReadPixel(32 - 20, 32)));  // s1 cleared as on the source
    EXPECT_TRUE(Lit(ReadPixel(32 + 20, 32)));
    EXPECT_EQ(source.skeleton->FindSlot("s1")->attachment, nullptr);
    EXPECT_EQ(source.state->GetCurrent(0)->trackTime, before);
    EXPECT_EQ(source.GetAnimationName(0), "spin");
    sprite.skeleton = nullptr;  // the fixture owns it
}

TEST_F(SkeletonDrawTest, InstanceDrawPosesTheInstancesOwnSkeletonAndClearsThePendingAdvance) {
    const int32_t index = Sprite_AddEmpty("spr_skeleton");
    CSprite* s = Sprite_Data(index);
    s->kind = kSpriteKindSkeleton;
    s->frameCount = kSpriteSkeletonFrameCount;
    s->playbackSpeedType = 1;
    s->playbackSpeed = 1;
    s->skeleton = new CSkeletonSprite();
    Skeleton speed;  // resets the game speed set here
    GameSpeed_SetFPS(&g_GameSpeed, 60);
    spine::SetAtlasPageHooks(nullptr, nullptr);
    s->skeleton->atlas =
        spine::Atlas_Create(skeleton_fixture::kAtlas, std::strlen(skeleton_fixture::kAtlas), "", nullptr);
    s->skeleton->json = new spine::SkeletonJson(s->skeleton->atlas);
    s->skeleton->skeletonData =
        s->skeleton->json->ReadSkeletonData(skeleton_fixture::kJson, std::strlen(skeleton_fixture::kJson));
    ASSERT_TRUE(s->skeleton->IsLoaded());
    const std::vector<uint32_t> pa = Quadrants(kRed, kGreen, kBlue, kWhite);
    for (spine::AtlasPage* p = s->skeleton->atlas->pages; p != nullptr; p = p->next) {
        auto* rec = new AtlasPageTexture();
        rec->texture = GR_Texture_Create(8, 8, pa.data(), pa.size() * 4, 6, 0);
        p->rendererObject = rec;
    }
    g_SkeletonBlendOverride = false;
    CInstance inst(32, 32, 777, 0, false);
    inst.SetSpriteIndex(index);
    inst.x = inst.y = 32;
    // Frame 9 plus a pending advance of 1: the quarter turn of frame 10.
    inst.imageIndex = 9;
    inst.wrappedFrames = 1;
    SkeletonDraw_ResetStats();
    s->DrawInstance(&inst);
    Graphics::Flush();
    EXPECT_GT(SkeletonDraw_Stats().vertices, 0u);
    EXPECT_EQ(inst.wrappedFrames, 0);
    EXPECT_EQ(CurrentSkeletonInstance, nullptr);
    EXPECT_FALSE(Lit(ReadPixel(32 + 28, 32)));
    EXPECT_TRUE(Lit(ReadPixel(32, 32 - 28)) || Lit(ReadPixel(32, 32 + 28)));
    CSkeletonInstance* k = inst.GetSkeletonInstance();
    ASSERT_NE(k, nullptr);
    EXPECT_NEAR(k->frame, 10, 1e-4);  // the instance's own state was posed
    // The next frame's draw follows image_index back to 0.
    ClearBackBuffer(0, 0, 0, 1);
    inst.imageIndex = 0;
    s->DrawInstance(&inst);
    Graphics::Flush();
    EXPECT_TRUE(Lit(ReadPixel(32 + 28, 32)));
    for (spine::AtlasPage* p = s->skeleton->atlas->pages; p != nullptr; p = p->next) {
        delete static_cast<AtlasPageTexture*>(p->rendererObject);
        p->rendererObject = nullptr;
    }
    inst.SetSpriteIndex(-1);
}

TEST_F(SkeletonDrawTest, CollisionLinesUseTheDrawColour) {
    Skeleton fx;
    ASSERT_TRUE(fx.Build()) << fx.error;
    GivePages(fx);
    GR_Draw_Set_Colour(0x00FFFFu);  // yellow
    fx.sprite.DrawCollision(nullptr, 0, 32, 32, 1, 1, 0, 0xFF0000u, nullptr);
    Graphics::Flush();
    SavePicture("skeleton_collision");
    // The square's left edge at x 22 (rows 22 .. 42), top edge at y 22
    // (within a pixel of the line rule).
    auto yellow = [](Pixel p) { return p.r > 200 && p.g > 200 && p.b < 50; };
    bool left = false, top = false;
    for (int d = -1; d <= 1; ++d) {
        left = left || yellow(ReadPixel(22 + d, 32));
        top = top || yellow(ReadPixel(32, 22 + d));
    }
    EXPECT_TRUE(left);
    EXPECT_TRUE(top);
    EXPECT_FALSE(yellow(ReadPixel(32, 32)));  // nothing filled
}

TEST_F(SkeletonDrawTest, VertexScratchGrowsByPowersOfTwoAndNeverShrinks) {
    const uint32_t start = SkeletonVertexScratchCapacity();
    float* p = GetSkeletonVertexScratch(start + 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 128, 0u);
    const uint32_t grown = SkeletonVertexScratchCapacity();
    EXPECT_GE(grown, start + 5);
    EXPECT_EQ(grown & (grown - 1), 0u);  // a power of two
    EXPECT_EQ(GetSkeletonVertexScratch(3), p);
    EXPECT_EQ(SkeletonVertexScratchCapacity(), grown);
}

const char kDarkVS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "layout(location = 0) in vec3 in_Position;\n"
    "layout(location = 1) in vec4 in_Colour;\n"
    "out gl_PerVertex { vec4 gl_Position; };\n"
    "void main() { gl_Position = vec4(in_Position, 1.0) + 0.0 * in_Colour; }\n";
const char kDarkPS[] =
    "#version 330 core\n"
    "#extension GL_ARB_separate_shader_objects : require\n"
    "layout(std140) uniform PSConsts { vec4 u_Tint; };\n"
    "layout(location = 0) out vec4 o_Colour;\n"
    "void main() { o_Colour = u_Tint; }\n";

// Shader assets whose pixel stage holds one float4 named `uniform`.
struct DarkShaders {
    std::vector<std::vector<uint8_t>> blobs;
    std::vector<ShaderAsset> assets;
    DarkShaders() { assets.reserve(4); }
    ShaderAsset* Make(const char* uniform) {
        datafile::ShaderBlobSpec vs;
        vs.inputs = {{"POSITION", 0}, {"COLOR", 0}};
        vs.code = kDarkVS;
        datafile::ShaderBlobSpec ps;
        ps.constantBuffers = {{"PSConsts", 0, 16}};
        ps.uniforms = {{uniform, 0, 0, 16, 3, 4, 1, 0}};
        ps.code = kDarkPS;
        blobs.push_back(datafile::WriteShaderBlob(vs));
        blobs.push_back(datafile::WriteShaderBlob(ps));
        assets.emplace_back();
        ShaderAsset* a = &assets.back();
        ShaderAsset_Init(a);
        a->name = "sh_dark";
        a->vertexBlob = blobs[blobs.size() - 2].data();
        a->vertexLength = blobs[blobs.size() - 2].size();
        a->pixelBlob = blobs.back().data();
        a->pixelLength = blobs.back().size();
        return Shader_Prepare(a) ? a : nullptr;
    }
    ~DarkShaders() {
        Shader_SetCurrent(nullptr);
        Shader_Apply();
        for (ShaderAsset& a : assets) ShaderAsset_Release(&a);
        Shader_FreeAll();
    }
};

void Use(ShaderAsset* a) {
    Shader_SetCurrent(a);
    Shader_Apply();
}

TEST_F(SkeletonDrawTest, DarkColourUploadsOnlyOnChangeOrShaderChange) {
    Skeleton fx;
    ASSERT_TRUE(fx.Build(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "r", "dark": "ff8000"},
                {"name": "t", "bone": "root", "attachment": "r", "dark": "ff8000"},
                {"name": "u", "bone": "root", "attachment": "r"}],
      "skins": [{"name": "default", "attachments": {"s": {"r": {"path": "ra", "width": 8, "height": 8}},
                                                    "t": {"r": {"path": "ra", "width": 8, "height": 8}},
                                                    "u": {"r": {"path": "ra", "width": 8, "height": 8}}}}]})"))
        << fx.error;
    GivePages(fx);
    CSkeletonInstance k(&fx.sprite);
    k.Update(0, 1, 1, 0, nullptr, nullptr);
    spine::Slot* u = k.skeleton->slots[2];
    spine::Attachment* uAttachment = u->attachment;
    u->attachment = nullptr;  // first only the two slots with the same dark colour
    DarkShaders shaders;
    ShaderAsset* a = shaders.Make("vn_SpineTintBlackColour");
    ShaderAsset* b = shaders.Make("vn_SpineTintBlackColour");
    ShaderAsset* plain = shaders.Make("u_Other");
    ASSERT_TRUE(a != nullptr && b != nullptr && plain != nullptr) << DebugText();
    auto uploads = [&] { return SkeletonDraw_Stats().darkUploads; };

    Use(a);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    EXPECT_EQ(uploads(), 1u);  // the shader change forces one; the second slot is the same
    // (draw red x dark red, green x dark green, blue x dark blue, alpha)
    EXPECT_FLOAT_EQ(SkeletonDraw_Stats().lastDark[0], 128.0f / 255);
    EXPECT_NEAR(SkeletonDraw_Stats().lastDark[1], 128.0f / 255, 1e-6);
    EXPECT_FLOAT_EQ(SkeletonDraw_Stats().lastDark[2], 0);
    EXPECT_FLOAT_EQ(SkeletonDraw_Stats().lastDark[3], 0.5f);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    EXPECT_EQ(uploads(), 1u);  // nothing changed
    Use(b);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    EXPECT_EQ(uploads(), 2u);
    // A slot without a dark colour takes the default (0, 0, 0, 0) tint.
    u->attachment = uAttachment;
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    EXPECT_EQ(uploads(), 3u);  // u (after s and t) changes to the default
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    EXPECT_EQ(uploads(), 5u);  // s back to the dark colour, u to the default
    Use(plain);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    EXPECT_EQ(uploads(), 5u);
    Use(nullptr);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    EXPECT_EQ(uploads(), 5u);
    // Freeing the shader table forgets the looked-up shader: one at the same
    // address is looked up (and uploaded to) again.
    Use(a);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    const uint64_t before = uploads();
    Use(nullptr);
    Shader_FreeAll();
    ASSERT_TRUE(Shader_Prepare(a));
    Use(a);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0x00FF80u, 0.5f, 0);
    EXPECT_GT(uploads(), before);
    Graphics::Flush();
}

TEST_F(SkeletonDrawTest, NoShaderUploadsNoDarkColour) {
    Skeleton fx;
    ASSERT_TRUE(fx.Build(R"({"bones": [{"name": "root"}],
      "slots": [{"name": "s", "bone": "root", "attachment": "r", "dark": "ff0000"}],
      "skins": [{"name": "default", "attachments": {"s": {"r": {"path": "ra", "width": 8, "height": 8}}}}]})"))
        << fx.error;
    GivePages(fx);
    CSkeletonInstance k(&fx.sprite);
    k.Update(0, 1, 1, 0, nullptr, nullptr);
    fx.sprite.DrawSkeleton(k.skeleton, 32, 32, 0xFFFFFFu, 1, 0);
    EXPECT_EQ(SkeletonDraw_Stats().darkUploads, 0u);
    EXPECT_EQ(SkeletonDraw_Stats().vertices, 6u);
}

}  // namespace
}  // namespace skeleton_draw_test
