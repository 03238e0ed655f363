// Nine-slice drawing: the vertices in the batch (positions, texture
// coordinates, colour, depth) for the direct and the cached path, the cache's
// reuse, and pixels on the offscreen target.
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/support/ObjectReset.h"

namespace {

using graphics_test::Pixel;
using graphics_test::Vertex24;

// Region colours of the 32 x 32 fixture (borders 8): corners red, top and
// bottom edges green, left and right edges blue, centre white, and a
// one-pixel black frame round the whole image.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu,
                   kBlack = 0xFF000000u;

uint32_t FixturePixel(int x, int y) {
    if (x == 0 || y == 0 || x == 31 || y == 31) return kBlack;
    const int i = x < 8 ? 0 : (x < 24 ? 1 : 2), j = y < 8 ? 0 : (y < 24 ? 1 : 2);
    if (i != 1 && j != 1) return kRed;
    if (i == 1 && j == 1) return kWhite;
    return j == 1 ? kBlue : kGreen;
}

class NineSliceDrawTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // Room pixels straight onto the 64 x 64 target: x right, y down.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
        Graphics::SetMatrices(identity, identity, pixels);
        Graphics::Flush();
        std::vector<uint8_t> raw(16 + 32 * 32 * 4);
        std::memcpy(raw.data(), "RAW ", 4);
        const uint32_t head[3] = {32, 32, 0};
        std::memcpy(raw.data() + 4, head, 12);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const uint32_t p = FixturePixel(x, y);
                std::memcpy(raw.data() + 16 + (size_t(y) * 32 + size_t(x)) * 4, &p, 4);
            }
        auto* block = static_cast<uint8_t*>(VN_ALLOC(raw.size(), false));
        std::memcpy(block, raw.data(), raw.size());
        page_ = GR_Texture_AddPage(block, raw.size(), true);
        entry_ = TPageEntry{0, 0, 32, 32, 0, 0, 32, 32, 32, 32, int16_t(page_)};
        CSprite s;
        s.width = s.height = 32;
        s.frameCount = 1;
        sprite_ = Sprite_Insert(0, s, "spr_nine");
        sprite_->pageEntries = new const TPageEntry*[1]{&entry_};
        nine_ = new CNineSliceData();
        nine_->left = nine_->top = nine_->right = nine_->bottom = 8;
        nine_->enabled = true;
        sprite_->SetNineSlice(nine_);
        g_GR_Depth = 0;
    }
    void TearDown() override {
        Graphics::Flush();
        Sprite_ResetTable();
        GR_Texture_FreeAll();
        g_GR_Depth = 0;
        Test_DeleteEveryObject();
        RendererTest::TearDown();
    }
    static std::vector<Vertex24> Batch() {
        const auto* v = reinterpret_cast<const Vertex24*>(g_Batch.memory);
        return std::vector<Vertex24>(v, v + g_Batch.count);
    }
    static void Drop() {
        Graphics::NextBatchFrame();
        g_Batch.count = 0;
    }
    // Draws and answers the vertices it put in the batch.
    std::vector<Vertex24> Draw(float x, float y, float w, float h, float angle = 0, bool ignoreOrigin = false) {
        Drop();
        nine_->Draw(x, y, w, h, angle, 0xFFFFFF, 1, 0, sprite_, ignoreOrigin);
        return Batch();
    }
    // Twice the signed area of a triangle (its facing).
    static float Facing(const Vertex24* t) {
        return (t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y);
    }

    int32_t page_ = -1;
    TPageEntry entry_{};
    CSprite* sprite_ = nullptr;
    CNineSliceData* nine_ = nullptr;
};

// The top-left and bottom-right corners of each of the nine cells of a
// direct draw, as x, y, u, v (u, v in source pixels).
struct Cell {
    float x0, y0, x1, y1, u0, v0, u1, v1;
};

void ExpectCells(const std::vector<Vertex24>& v, const Cell (&want)[9], const char* what) {
    ASSERT_EQ(v.size(), 54u) << what;
    for (int k = 0; k < 9; ++k) {
        const Vertex24* q = &v[size_t(k) * 6];  // TL, TR, BL, BL, TR, BR
        const Cell& c = want[k];
        EXPECT_FLOAT_EQ(q[0].x, c.x0) << what << " cell " << k;
        EXPECT_FLOAT_EQ(q[0].y, c.y0) << what << " cell " << k;
        EXPECT_FLOAT_EQ(q[5].x, c.x1) << what << " cell " << k;
        EXPECT_FLOAT_EQ(q[5].y, c.y1) << what << " cell " << k;
        EXPECT_FLOAT_EQ(q[0].u * 32, c.u0) << what << " cell " << k;
        EXPECT_FLOAT_EQ(q[0].v * 32, c.v0) << what << " cell " << k;
        EXPECT_FLOAT_EQ(q[5].u * 32, c.u1) << what << " cell " << k;
        EXPECT_FLOAT_EQ(q[5].v * 32, c.v1) << what << " cell " << k;
    }
}

TEST_F(NineSliceDrawTest, DirectGeometryTable) {
    // 64 x 48: corners 8 x 8, edges 48 x 8 and 8 x 32, centre 48 x 32.
    ExpectCells(Draw(0, 0, 64, 48),
                {{0, 0, 8, 8, 0, 0, 8, 8}, {8, 0, 56, 8, 8, 0, 24, 8}, {56, 0, 64, 8, 24, 0, 32, 8},
                 {0, 8, 8, 40, 0, 8, 8, 24}, {8, 8, 56, 40, 8, 8, 24, 24}, {56, 8, 64, 40, 24, 8, 32, 24},
                 {0, 40, 8, 48, 0, 24, 8, 32}, {8, 40, 56, 48, 8, 24, 24, 32}, {56, 40, 64, 48, 24, 24, 32, 32}},
                "64 x 48");
    // 12 wide: the right column shows the left 4 pixels of the right
    // border, the centre has no width.
    const std::vector<Vertex24> narrow = Draw(0, 0, 12, 32);
    ExpectCells(narrow,
                {{0, 0, 8, 8, 0, 0, 8, 8}, {8, 0, 8, 8, 8, 0, 24, 8}, {8, 0, 12, 8, 24, 0, 28, 8},
                 {0, 8, 8, 24, 0, 8, 8, 24}, {8, 8, 8, 24, 8, 8, 24, 24}, {8, 8, 12, 24, 24, 8, 28, 24},
                 {0, 24, 8, 32, 0, 24, 8, 32}, {8, 24, 8, 32, 8, 24, 24, 32}, {8, 24, 12, 32, 24, 24, 28, 32}},
                "12 x 32");
    // 6 wide with a left border of 8: the left column cut to 6, the right
    // border gone.
    ExpectCells(Draw(0, 0, 6, 32),
                {{0, 0, 6, 8, 0, 0, 6, 8}, {6, 0, 6, 8, 6, 0, 22, 8}, {6, 0, 6, 8, 22, 0, 22, 8},
                 {0, 8, 6, 24, 0, 8, 6, 24}, {6, 8, 6, 24, 6, 8, 22, 24}, {6, 8, 6, 24, 22, 8, 22, 24},
                 {0, 24, 6, 32, 0, 24, 6, 32}, {6, 24, 6, 32, 6, 24, 22, 32}, {6, 24, 6, 32, 22, 24, 22, 32}},
                "6 x 32");
    // Ignore origin puts the top-left on the draw point; otherwise the
    // origin, scaled by w / sw, does.
    sprite_->xOrigin = 16, sprite_->yOrigin = 8;
    std::vector<Vertex24> v = Draw(10, 20, 64, 48, 0, true);
    EXPECT_FLOAT_EQ(v[0].x, 10);
    EXPECT_FLOAT_EQ(v[0].y, 20);
    v = Draw(10, 20, 64, 48);
    EXPECT_FLOAT_EQ(v[0].x, 10 - 2 * 16);
    EXPECT_FLOAT_EQ(v[0].y, 20 - 1.5f * 8);
    sprite_->xOrigin = sprite_->yOrigin = 0;
    // A quarter turn: (p, q) goes to (q, -p) about the draw point.
    v = Draw(30, 30, 64, 48, 90);
    EXPECT_NEAR(v[53].x, 30 + 48, 1e-4);  // bottom-right (64, 48)
    EXPECT_NEAR(v[53].y, 30 - 64, 1e-4);
    // Colour, alpha (truncated) and depth on every vertex.
    Drop();
    g_GR_Depth = 3;
    nine_->Draw(0, 0, 64, 48, 0, 0xAB123456u, 0.5f, 0, sprite_, false);
    for (const Vertex24& q : Batch()) {
        EXPECT_EQ(q.colour, 0x7F123456u);
        EXPECT_EQ(q.z, 3.0f);
    }
}

TEST_F(NineSliceDrawTest, NegativeWidthMirrorsAndKeepsTheFacing) {
    const std::vector<Vertex24> plain = Draw(100, 0, 64, 48);
    const std::vector<Vertex24> mirrored = Draw(100, 0, -64, 48);
    ASSERT_EQ(mirrored.size(), 54u);
    for (size_t t = 0; t < 18; ++t) {
        EXPECT_GT(Facing(&plain[t * 3]) * Facing(&mirrored[t * 3]), -1e-3f) << "triangle " << t;
    }
    // Every point mirrored about the draw point, with the same texture
    // coordinates.
    for (size_t k = 0; k < 54; k += 6) {
        float minX = 1e9f, maxX = -1e9f, pMin = 1e9f, pMax = -1e9f;
        for (size_t i = k; i < k + 6; ++i) {
            minX = std::min(minX, mirrored[i].x), maxX = std::max(maxX, mirrored[i].x);
            pMin = std::min(pMin, plain[i].x), pMax = std::max(pMax, plain[i].x);
        }
        EXPECT_FLOAT_EQ(minX, 200 - pMax) << k;
        EXPECT_FLOAT_EQ(maxX, 200 - pMin) << k;
    }
    EXPECT_FLOAT_EQ(mirrored[2].x, 100) << "the first cell's top-left, written third";
    EXPECT_FLOAT_EQ(mirrored[2].u, 0);
}

TEST_F(NineSliceDrawTest, CroppedPageEntry) {
    // The frame trimmed by 2 pixels on every side: a 28 x 28 crop at (2, 2).
    entry_ = TPageEntry{0, 0, 28, 28, 2, 2, 28, 28, 32, 32, int16_t(page_)};
    const std::vector<Vertex24> v = Draw(0, 0, 64, 48);
    ASSERT_EQ(v.size(), 54u);
    EXPECT_FLOAT_EQ(v[0].x, 2) << "the first column starts at the crop";
    EXPECT_FLOAT_EQ(v[0].u, 0);
    EXPECT_FLOAT_EQ(v[53].x, 62) << "the last ends 2 in";
    EXPECT_FLOAT_EQ(v[53].u * 32, 28);
}

// Centre cell vertices of a cached draw: the quads after the first four
// cells (top row and left edge), until the right edge's one.
TEST_F(NineSliceDrawTest, TiledCentreModes) {
    struct Case {
        const char* label;
        int32_t mode;
        int quads;                 // in the centre
        float x1[3], u0[3], u1[3];  // per centre quad: right edge, left and right u (source pixels)
    } cases[] = {
        {"repeat: three tiles, the last cut to 8 with half the u", kNineSliceRepeat, 3,
         {24, 40, 48}, {8, 8, 8}, {24, 24, 16}},
        {"mirror: the second tile flipped", kNineSliceMirror, 3, {24, 40, 48}, {8, 24, 8}, {24, 8, 16}},
        {"blank: one tile", kNineSliceBlank, 1, {24, 0, 0}, {8, 0, 0}, {24, 0, 0}},
        {"hide: nothing", kNineSliceHide, 0, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        nine_->tileMode[4] = c.mode;
        nine_->changed = true;
        const std::vector<Vertex24> v = Draw(0, 0, 56, 32);
        ASSERT_EQ(v.size(), size_t(8 + c.quads) * 6) << c.label;
        for (int q = 0; q < c.quads; ++q) {
            const Vertex24* t = &v[size_t(4 + q) * 6];  // TL, TR, BL, BL, TR, BR
            EXPECT_FLOAT_EQ(t[0].x, q == 0 ? 8 : c.x1[q - 1]) << c.label << " quad " << q;
            EXPECT_FLOAT_EQ(t[5].x, c.x1[q]) << c.label << " quad " << q;
            EXPECT_FLOAT_EQ(t[0].u * 32, c.u0[q]) << c.label << " quad " << q;
            EXPECT_FLOAT_EQ(t[5].u * 32, c.u1[q]) << c.label << " quad " << q;
            EXPECT_FLOAT_EQ(t[0].y, 8) << c.label;
            EXPECT_FLOAT_EQ(t[5].y, 24) << c.label;
        }
    }
}

TEST_F(NineSliceDrawTest, CacheIsReusedUntilSizeOrBordersChange) {
    nine_->tileMode[4] = kNineSliceRepeat;
    Draw(0, 0, 56, 32);
    ASSERT_GT(nine_->cacheCount, 0);
    // A mark in the cache shows whether the next draw rebuilt it.
    auto mark = [&] { nine_->cachePositions[0] = -999; };
    auto reused = [&](std::vector<Vertex24> v) { return v[0].x == -999; };
    mark();
    EXPECT_TRUE(reused(Draw(0, 0, 56, 32))) << "same size";
    nine_->enabled = true;  // what the "enabled" property does: nothing to the cache
    EXPECT_TRUE(reused(Draw(0, 0, 56, 32))) << "enabled written";
    nine_->left = 8, nine_->changed = true;  // what a border write does
    EXPECT_FALSE(reused(Draw(0, 0, 56, 32))) << "border written";
    for (float w : {40.0f, 56.0f, 40.0f, 56.0f}) {
        mark();
        EXPECT_FALSE(reused(Draw(0, 0, w, 32))) << "alternating sizes: " << w;
    }
    mark();
    EXPECT_FALSE(reused(Draw(0, 0, -40, 32))) << "the sign is part of the size";
}

TEST_F(NineSliceDrawTest, LargeCachesGoOutInBatchSizedChunks) {
    // Every part repeated over 976 x 976: 60 x 60 centre tiles, 60 on each
    // edge, 4 corners.
    for (int32_t& m : nine_->tileMode) m = kNineSliceRepeat;
    Drop();
    nine_->Draw(0, 0, 976, 976, 0, 0xFFFFFF, 1, 0, sprite_, false);
    ASSERT_EQ(nine_->cacheCount, (3600 + 240 + 4) * 6);
    const int chunk = Graphics::GetMaxBatchVerts() / 3 * 3;
    ASSERT_EQ(chunk, 5461 * 3);
    // The first chunk filled the batch and went out; the rest is what is left.
    EXPECT_EQ(int(g_Batch.count), nine_->cacheCount - chunk);
    const std::vector<Vertex24> v = Batch();
    EXPECT_FLOAT_EQ(v.back().x, 976);
    EXPECT_FLOAT_EQ(v.back().y, 976);
}

TEST_F(NineSliceDrawTest, PixelsOnTheTarget) {
    auto near = [](Pixel p, uint32_t c) {
        return std::abs(p.r - int(c & 0xFF)) <= 2 && std::abs(p.g - int((c >> 8) & 0xFF)) <= 2 &&
               std::abs(p.b - int((c >> 16) & 0xFF)) <= 2;
    };
    Drop();
    nine_->Draw(0, 0, 64, 48, 0, 0xFFFFFF, 1, 0, sprite_, false);
    struct Probe {
        int x, y;
        uint32_t want;
    } probes[] = {{4, 4, kRed},   {32, 4, kGreen}, {60, 4, kRed},  {4, 24, kBlue}, {32, 24, kWhite},
                  {60, 24, kBlue}, {4, 44, kRed},  {32, 44, kGreen}, {60, 44, kRed}, {0, 24, kBlack},
                  {63, 24, kBlack}, {32, 47, kBlack}, {6, 6, kRed},   {9, 24, kWhite}, {54, 24, kWhite}};
    for (const Probe& p : probes) EXPECT_TRUE(near(ReadPixel(p.x, p.y), p.want)) << p.x << ", " << p.y;
    // Hidden centre: transparent there, the border drawn.
    ClearBackBuffer(0, 0, 0, 1);
    nine_->tileMode[4] = kNineSliceHide;
    Drop();
    nine_->Draw(0, 0, 64, 48, 0, 0xFFFFFF, 1, 0, sprite_, false);
    EXPECT_TRUE(near(ReadPixel(32, 24), 0)) << "centre hidden";
    EXPECT_TRUE(near(ReadPixel(32, 4), kGreen));
    // 12 wide: the right column shows the right border's left pixels, not
    // the black frame at its far side.
    ClearBackBuffer(0, 0, 0, 1);
    nine_->tileMode[4] = kNineSliceStretch;
    Drop();
    nine_->Draw(0, 0, 12, 32, 0, 0xFFFFFF, 1, 0, sprite_, false);
    EXPECT_TRUE(near(ReadPixel(10, 16), kBlue));
    EXPECT_TRUE(near(ReadPixel(11, 16), kBlue));
}

}  // namespace
