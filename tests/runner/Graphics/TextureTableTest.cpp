// The texture table and page-entry draws: exact batch vertices of each draw
// (placement, thresholds, UVs, colours and corner ids), trimmed and tiled
// draws, fallback lending, texture handles, the EMBI reader, and a page of a
// written data file drawn and read back.
#include <chrono>
#include <cmath>
#include <thread>

#include "GraphicsTestSupport.h"
#include "ImageTestSupport.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/EmbeddedImages.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Platform/JobManager.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Runner/GameFile.h"
#include "runner/Runner/General.h"
#include "tools/datafile/DataFileWriter.h"

namespace graphics_test {
namespace {

struct V {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

// Textures made at run time own their source bytes: a memory-manager block.
uint8_t* Block(const std::vector<uint8_t>& bytes) {
    auto* b = static_cast<uint8_t*>(VN_ALLOC(bytes.size(), false));
    std::memcpy(b, bytes.data(), bytes.size());
    return b;
}

std::vector<uint8_t> RawImage(int w, int h, uint32_t rgba) {
    std::vector<uint8_t> b(16 + size_t(w) * h * 4);
    std::memcpy(b.data(), "RAW ", 4);
    const uint32_t head[3] = {uint32_t(w), uint32_t(h), 0};
    std::memcpy(b.data() + 4, head, 12);
    for (size_t i = 0; i < size_t(w) * h; ++i) std::memcpy(b.data() + 16 + i * 4, &rgba, 4);
    return b;
}

int32_t s_fallbackId = -1;

}  // namespace
namespace image_test_bytes {
std::vector<uint8_t> Png() { return image_test::EncodeRGBA(8, 8); }
}  // namespace image_test_bytes
namespace {

class TextureTableTest : public RendererTest {
protected:
    uint8_t savedAsync = 1;
    void SetUp() override {
        RendererTest::SetUp();
        Graphics::Flush();
        // Draws here load at once (the manager's synchronous mode).
        savedAsync = g_TextureLoadManager.m_asynchronous;
        g_TextureLoadManager.m_asynchronous = 0;
    }
    void TearDown() override {
        g_TextureLoadManager.m_asynchronous = savedAsync;
        Graphics::Flush();
        GR_Texture_FreeAll();
        EmbeddedImage_Free();
        Texture_ResetChunkState();
        Texture_SetPageCreator(nullptr);
        g_CornerIdEnabled = false;
        g_GR_CameraPerspective = false;
        GR_Draw_Set_Alpha(1.0f);
        g_GR_Depth = 0.0f;
        g_FallbackSpriteTextureHook = [] { return int32_t(-1); };
        s_fallbackId = -1;
        RendererTest::TearDown();
    }
    // A 64 x 64 page made from raw bytes kept by the test.
    int32_t Page(int w = 64, int h = 64, uint32_t rgba = 0xFF0000FFu) {
        const std::vector<uint8_t> raw = RawImage(w, h, rgba);
        return GR_Texture_AddPage(Block(raw), raw.size(), true);
    }
    static std::vector<V> Batch() {
        const V* v = reinterpret_cast<const V*>(g_Batch.memory);
        return std::vector<V>(v, v + g_Batch.count);
    }
    static void Drop() {
        g_Batch.count = 0;
        g_Batch.primitive = -1;
    }
};

void ExpectVertex(const V& v, float x, float y, float u, float vv, const char* what) {
    EXPECT_NEAR(v.x, x, 1e-4) << what;
    EXPECT_NEAR(v.y, y, 1e-4) << what;
    EXPECT_NEAR(v.u, u, 1e-6) << what;
    EXPECT_NEAR(v.v, vv, 1e-6) << what;
}

TEST_F(TextureTableTest, PageEntryQuadsPlaceCornersAndUVsExactly) {
    const int32_t id = Page();
    TPageEntry e{10, 20, 30, 40, 2, 3, 15, 20, 40, 50, int16_t(id)};
    const float tu = 1.0f / 64;
    struct Case {
        float angle;
        bool rotated;
    };
    for (const Case c : {Case{0.0005f, false}, Case{0.002f, true}, Case{-0.7f, true}}) {
        SCOPED_TRACE(c.angle);
        ASSERT_TRUE(GR_Texture_DrawTPE(&e, 4, 5, 100, 200, 2, 3, c.angle, 0xFFFFFF, 1));
        std::vector<V> v = Batch();
        ASSERT_EQ(v.size(), 6u);
        // Offsets of TL and BR from the anchor: ((xoff - xo) xs, (yoff - yo) ys)
        // and that + crop x scale.
        const float px[4] = {-4, 26, 26, -4}, py[4] = {-6, -6, 54, 54};
        const float us[4] = {10 * tu, 40 * tu, 40 * tu, 10 * tu}, vs[4] = {20 * tu, 20 * tu, 60 * tu, 60 * tu};
        const int order[6] = {0, 1, 2, 2, 3, 0};
        const float s = c.rotated ? std::sin(c.angle) : 0, co = c.rotated ? std::cos(c.angle) : 1;
        for (int i = 0; i < 6; ++i) {
            const int k = order[i];
            ExpectVertex(v[size_t(i)], 100 + co * px[k] + s * py[k], 200 - s * px[k] + co * py[k], us[k], vs[k],
                         "vertex");
            EXPECT_EQ(v[size_t(i)].colour, 0xFFFFFFFFu);
        }
        Drop();
    }
    // A crop of 0 is written back as 1.
    TPageEntry zero{0, 0, 4, 4, 0, 0, 0, 0, 4, 4, int16_t(id)};
    ASSERT_TRUE(GR_Texture_DrawSimpleTPE(&zero, 0, 0));
    EXPECT_EQ(zero.cropWidth, 1);
    EXPECT_EQ(zero.cropHeight, 1);
    Drop();
    // No entry, or an entry on a free slot, draws nothing.
    EXPECT_FALSE(GR_Texture_DrawTPE(nullptr, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    TPageEntry none{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 999};
    EXPECT_FALSE(GR_Texture_DrawTPE(&none, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(g_Batch.count, 0);
}

TEST_F(TextureTableTest, IdDrawsThresholdsAndRepairs) {
    const int32_t id = Page(32, 16);
    // General rotates from 0.0001, part only from 0.001.
    ASSERT_TRUE(GR_Texture_DrawPart(id, 4, 2, 8, 4, 10, 10, 1, 1, 0.0002f, 0xFFFFFF, 1));
    std::vector<V> part = Batch();
    ExpectVertex(part[1], 18, 10, 12.0f / 32, 2.0f / 16, "part TR unrotated");
    Drop();
    ASSERT_TRUE(GR_Texture_DrawGeneral(id, 4, 2, 8, 4, 10, 10, 1, 1, 0.0002f, 0xFF, 0xFF00, 0xFF0000, 0xFFFFFF, 1));
    std::vector<V> general = Batch();
    EXPECT_NEAR(general[1].y, 10 - std::sin(0.0002f) * 8, 1e-6);
    EXPECT_NE(general[1].y, 10.0f);
    EXPECT_EQ(general[0].colour, 0xFF0000FFu);
    EXPECT_EQ(general[1].colour, 0xFF00FF00u);
    EXPECT_EQ(general[2].colour, 0xFFFF0000u);
    EXPECT_EQ(general[4].colour, 0xFFFFFFFFu);  // BL
    Drop();

    // A record with a zero nominal size is drawn as 8 x 8.
    CTexture* t = GR_Texture_Exists(id);
    t->width = 0;
    ASSERT_TRUE(GR_Texture_Draw(id, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(t->width, 8);
    EXPECT_EQ(t->height, 8);
    ExpectVertex(Batch()[2], 8, 8, 1, 1, "BR of the repaired 8 x 8");
    Drop();

    // The simple draw uses the current draw alpha.
    GR_Draw_Set_Alpha(0.5f);
    ASSERT_TRUE(GR_Texture_DrawSimple(id, 1, 2));
    EXPECT_EQ(Batch()[0].colour, 0x7FFFFFFFu);
    Drop();
    EXPECT_FALSE(GR_Texture_Draw(-1, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_FALSE(GR_Texture_DrawSimple(12345, 0, 0));
}

TEST_F(TextureTableTest, AlphaBytesAndCornerIds) {
    const int32_t id = Page();
    TPageEntry e{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(id)};
    ASSERT_TRUE(GR_Texture_DrawTPE(&e, 0, 0, 0, 0, 1, 1, 0, 0x123456, 0.999f));
    EXPECT_EQ(Batch()[0].colour, 0xFE123456u);  // truncated
    Drop();
    ASSERT_TRUE(GR_Texture_DrawGeneralTPE(&e, 0, 0, 8, 8, 0, 0, 1, 1, 0, 0x123456, 0x123456, 0x123456, 0x123456,
                                          0.999f));
    EXPECT_EQ(Batch()[0].colour, 0xFF123456u);  // rounded
    Drop();
    const uint32_t* clamp = GR_Draw_QuadColours(0, 7.0f);
    EXPECT_EQ(clamp[0], 0xFF000000u);
    EXPECT_EQ(GR_Draw_QuadColours(0, -1.0f)[0], 0u);

    g_CornerIdEnabled = true;
    ASSERT_TRUE(GR_Texture_DrawTPE(&e, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1));
    std::vector<V> v = Batch();
    // TL, TR, BR, BR, BL, TL: red is the low byte, blue the third.
    const uint32_t want[6] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFEFFFEu};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[size_t(i)].colour, want[i]) << i;
}

TEST_F(TextureTableTest, PartsOfTrimmedEntries) {
    const int32_t id = Page();
    // Original 20 x 20, the stored region 10 x 10 at (4, 6) of the original.
    TPageEntry e{30, 40, 10, 10, 4, 6, 10, 10, 20, 20, int16_t(id)};
    const float tu = 1.0f / 64;
    // Wholly in the trimmed left margin: nothing, but true.
    EXPECT_TRUE(GR_Texture_DrawPartTPE(&e, 0, 0, 3, 20, 50, 50, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(g_Batch.count, 0);
    // Starting in the margin: shifted right by the margin, cut to the crop.
    ASSERT_TRUE(GR_Texture_DrawPartTPE(&e, 2, 6, 8, 20, 50, 50, 1, 1, 0, 0xFFFFFF, 1));
    std::vector<V> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    ExpectVertex(v[0], 52, 50, 30 * tu, 40 * tu, "TL");
    ExpectVertex(v[2], 58, 60, 36 * tu, 50 * tu, "BR");
    Drop();
    // Rotated: each UV stays on its corner.
    ASSERT_TRUE(GR_Texture_DrawPartTPE(&e, 4, 6, 10, 10, 0, 0, 1, 1, 1.0f, 0xFFFFFF, 1));
    v = Batch();
    const float ul = 30 * tu, ur = 40 * tu, vt = 40 * tu, vb = 50 * tu;
    const float us[6] = {ul, ur, ur, ur, ul, ul}, vs[6] = {vt, vt, vb, vb, vb, vt};
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(v[size_t(i)].u, us[i]) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].v, vs[i]) << i;
    }
    EXPECT_NEAR(v[1].x, std::cos(1.0f) * 10, 1e-4);
    EXPECT_NEAR(v[1].y, -std::sin(1.0f) * 10, 1e-4);
}

TEST_F(TextureTableTest, TiledDraws) {
    const int32_t id = Page(16, 16);
    // A step that truncates below one pixel draws nothing and fails.
    EXPECT_FALSE(GR_Texture_DrawTiled(id, 0, 0, 0, 0, 0.05f, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1));
    EXPECT_EQ(g_Batch.count, 0);
    d3d11::TestHook_ClearRecords();
    ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 5, 5, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1));
    Graphics::Flush();
    // Columns start at 5 - 16 and step 16 until past 64: 5 x 5 fans of 2 triangles.
    EXPECT_EQ(d3d11::TestHook_DrawCount(), 25u);

    TPageEntry e{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(id)};
    g_GR_CameraPerspective = true;
    ASSERT_TRUE(GR_Texture_DrawTiledTPE(&e, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    EXPECT_EQ(g_Batch.count, 6);
    Drop();
    g_GR_CameraPerspective = false;
    EXPECT_TRUE(GR_Texture_DrawTiledTPE(&e, 0, 0, 0, 0, 0.00001f, 1, true, true, 0xFFFFFF, 1));
    EXPECT_EQ(g_Batch.count, 0);

    // A large area: chunks of whole quads, none above the batch maximum
    // (62 x 62 tiles, within the 64 x 64 target's pixel count).
    Graphics::SetCullRect(0, 0, 960, 960, 0);
    d3d11::TestHook_ClearRecords();
    ASSERT_TRUE(GR_Texture_DrawTiledTPE(&e, 0, 0, 0, 0, 1, 1, true, true, 0xFFFFFF, 1));
    Graphics::Flush();
    float cull[4];
    Graphics::GetCullRect(cull);
    const uint32_t columns = uint32_t(((cull[2] - cull[0]) + 15) / 16 + 2);
    const uint32_t rows = uint32_t(((cull[3] - cull[1]) + 15) / 16 + 2);
    uint64_t total = 0;
    for (uint32_t i = 0; i < d3d11::TestHook_DrawCount(); ++i) {
        const uint32_t n = d3d11::TestHook_Draw(i).vertexCount;
        EXPECT_EQ(n % 6, 0u);
        total += n;
    }
    EXPECT_GT(d3d11::TestHook_DrawCount(), 1u);
    EXPECT_EQ(total, uint64_t(columns) * rows * 6);
    Graphics::SetCullRect(0, 0, float(kSize), float(kSize), 0);
}

TEST_F(TextureTableTest, TiledDrawsStayWithinTheTargetsPixels) {
    const int32_t id = Page(16, 16);
    TPageEntry e{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, int16_t(id)};
    // The culling area (64 pixels and a 0.999 margin each side) in steps of
    // W = 16 * scale: 64.998 / W + 3 columns and rows. At 0.066 that is 64 x
    // 64 tiles, exactly the target's pixels; at 0.0655 it is 65 x 65 and
    // nothing is drawn; at 0.01 the count (about 400 x 400) would once have
    // filled ten batches.
    struct Case {
        float scale;
        uint64_t vertices;
    };
    const Case cases[] = {{0.066f, 64 * 64 * 6}, {0.0655f, 0}, {0.01f, 0}, {0.0002f, 0}};
    for (const Case& c : cases) {
        d3d11::TestHook_ClearRecords();
        EXPECT_TRUE(GR_Texture_DrawTiledTPE(&e, 0, 0, 3, 3, c.scale, c.scale, true, true, 0xFFFFFF, 1));
        Graphics::Flush();
        uint64_t total = 0;
        for (uint32_t i = 0; i < d3d11::TestHook_DrawCount(); ++i) total += d3d11::TestHook_Draw(i).vertexCount;
        EXPECT_EQ(total, c.vertices) << c.scale;
    }

    // Whole-texture tiling: a far area start is reached in whole steps from
    // x = 5 (an area start past the 32-bit range once never ended), and the
    // tiles are counted against the pixels the same way.
    struct AreaCase {
        float left, width, height;
        double firstX;  // left edge of the first column
        uint32_t columns, rows;
    };
    const AreaCase areas[] = {
        {1e7f, 64, 16, 9999989, 5, 2},          // -11 + 16n just before 1e7
        {4e9f, 256, 16, 3999999989.0, 17, 2},   // the area's end rounds to 4e9 + 256
        {0, 64, 4096, -11, 5, 257},             // 1,285 tiles: within 4,096 pixels
        {0, 2048, 2048, 0, 0, 0},               // 129 x 129 tiles: not drawn
    };
    for (const AreaCase& a : areas) {
        d3d11::TestHook_ClearRecords();
        ASSERT_TRUE(GR_Texture_DrawTiled(id, 0, 0, 5, 5, 1, 1, true, true, a.left, 0, a.width, a.height, 0xFFFFFF, 1));
        // Fans are never joined, so the batch holds the last tile: the last
        // column's, columns being the outer loop.
        std::vector<V> v = Batch();
        if (a.columns == 0) {
            EXPECT_TRUE(v.empty()) << a.width;
        } else {
            ASSERT_EQ(v.size(), 4u) << a.left;
            EXPECT_EQ(v[0].x, float(a.firstX + 16.0 * (a.columns - 1))) << a.left;
        }
        Graphics::Flush();
        EXPECT_EQ(d3d11::TestHook_DrawCount(), a.columns * a.rows) << a.left;
    }
}

TEST_F(TextureTableTest, ATextureThatCannotLoadBorrowsTheFallbackUntilItsOwnArrives) {
    const int32_t owner = Page(8, 8);
    // A game-file page kept in an external file: no bytes to build from.
    const int32_t waiting = GR_Texture_AddPage(nullptr, 0, true);
    GR_Texture_Exists(waiting)->sourceIndex = 1;
    EXPECT_EQ(GR_Texture_Get(waiting, false, false, false, true), nullptr);
    EXPECT_EQ(GR_Texture_Exists(waiting)->loadError, -1);

    s_fallbackId = owner;
    g_FallbackSpriteTextureHook = [] { return s_fallbackId; };
    CTexture* w = GR_Texture_Get(waiting, false, false, false, true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->borrowed, 1);
    EXPECT_EQ(w->texture, GR_Texture_Exists(owner)->texture);
    EXPECT_EQ(GR_Texture_GetDeviceTexture(waiting), nullptr);  // borrowed is not its own
    // Page-entry draws take the lent texture; id draws wait for the load.
    TPageEntry e{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(waiting)};
    EXPECT_FALSE(GR_Texture_DrawSimple(waiting, 0, 0));
    ASSERT_TRUE(GR_Texture_DrawSimpleTPE(&e, 0, 0));
    EXPECT_EQ(g_Batch.texture, GR_Texture_Exists(owner)->texture);
    Drop();

    // Flushing the owner clears the borrower, which borrows again when drawn.
    GR_Texture_FlushAll(true);
    EXPECT_EQ(w->texture, nullptr);
    EXPECT_EQ(w->borrowed, 0);
    ASSERT_NE(GR_Texture_Get(waiting, false, false, false, true), nullptr);
    EXPECT_EQ(w->borrowed, 1);
    // Freeing the owner leaves no borrower pointing at what it freed.
    ASSERT_TRUE(GR_Texture_Free(owner));
    EXPECT_EQ(w->texture, nullptr);
    EXPECT_EQ(w->borrowed, 0);

    // Once the page's bytes are there, the same record draws its own.
    const std::vector<uint8_t> raw = RawImage(4, 4, 0xFF00FF00u);
    w->pageData = Block(raw);
    w->pageDataSize = uint32_t(raw.size());
    ASSERT_TRUE(GR_Texture_DrawSimpleTPE(&e, 0, 0));
    EXPECT_EQ(w->borrowed, 0);
    EXPECT_NE(w->texture, nullptr);
    EXPECT_EQ(g_Batch.texture, w->texture);
}

TEST_F(TextureTableTest, SlotsAndTextureHandles) {
    const int32_t a = Page(64, 32);
    const int32_t b = GR_Texture_Create(10, 6, nullptr, 0, kSurfaceRGBA8, 0);
    CTexture* rb = GR_Texture_Exists(b);
    ASSERT_NE(rb, nullptr);
    EXPECT_EQ(rb->sourceIndex, -1);
    ASSERT_TRUE(GR_Texture_Free(b));
    EXPECT_EQ(GR_Texture_Exists(b), nullptr);
    EXPECT_EQ(GR_Texture_NewSlot(), b);  // a freed slot is reused first

    EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(-1), 1.0f);
    EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(a), 1.0f);
    // A page entry the engine made names its page; any other number is no texture.
    static TPageEntry entry{0, 0, 4, 4, 0, 0, 4, 4, 4, 4, 0};
    entry.page = int16_t(a);
    GR_Texture_Exists(a)->width = 32;  // half of the device texture in use
    EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(reinterpret_cast<intptr_t>(&entry)), 1.0f);
    GR_Texture_RegisterEntry(&entry);
    EXPECT_FLOAT_EQ(GR_Texture_GetUVWidth(reinterpret_cast<intptr_t>(&entry)), 0.5f);
    EXPECT_FLOAT_EQ(GR_Texture_GetUVHeight(reinterpret_cast<intptr_t>(&entry)), 1.0f);
    EXPECT_EQ(GR_Texture_HandleEntry(GR_Texture_Count() + 7), nullptr);
    GR_Texture_ForgetEntry(&entry);
}

TEST_F(TextureTableTest, EmbeddedImageChunkIsCheckedBeforeItIsKept) {
    // image: [0..8) padding, "fallbacktexture_a\0" at 8, an entry at 32, the chunk at 64.
    std::vector<uint8_t> image(96, 0);
    std::memcpy(image.data() + 8, "fallbacktexture_a", 18);
    auto put = [&](size_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); };
    put(64, 1);
    put(68, 2);
    put(72, 8);
    put(76, 32);
    put(80, 0);
    put(84, 0);
    const uint8_t* body = image.data() + 64;
    ASSERT_TRUE(EmbeddedImage_LoadChunk(body, 24, image.data(), image.size()));
    ASSERT_EQ(EmbeddedImage_Count(), 2);
    ASSERT_NE(EmbeddedImage_Find("fallbacktexture_a", false), nullptr);
    EXPECT_EQ(EmbeddedImage_Find("fallbacktexture", false), nullptr);
    const EmbeddedImage* fallback = EmbeddedImage_FindFallback();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(fallback->entry), image.data() + 32);

    struct Bad {
        const char* what;
        size_t at;
        uint32_t value;
        uint32_t size;
    };
    const Bad bad[] = {
        {"version 2", 64, 2, 24},        {"count past the chunk", 68, 3, 24}, {"huge count", 68, 0x20000000, 24},
        {"name outside", 72, 200, 24},   {"entry outside", 76, 90, 24},      {"short chunk", 64, 1, 7},
    };
    for (const Bad& c : bad) {
        std::vector<uint8_t> copy = image;
        std::memcpy(copy.data() + c.at, &c.value, 4);
        EXPECT_FALSE(EmbeddedImage_LoadChunk(copy.data() + 64, c.size, copy.data(), copy.size())) << c.what;
        EXPECT_EQ(EmbeddedImage_Count(), 2) << c.what << ": the table stays";
    }
    // An unterminated name is refused too.
    std::vector<uint8_t> open = image;
    std::memset(open.data() + 8, 'x', open.size() - 8);
    EXPECT_FALSE(EmbeddedImage_LoadChunk(body, 24, open.data(), 40));
}

TEST_F(TextureTableTest, APageOfAWrittenDataFileDrawsItsColours) {
    // A 4 x 2 page: left half red, right half green; the entry is its right half.
    std::vector<uint8_t> raw = RawImage(4, 2, 0xFF0000FFu);
    for (int y = 0; y < 2; ++y)
        for (int x = 2; x < 4; ++x) {
            const uint32_t green = 0xFF00FF00u;
            std::memcpy(raw.data() + 16 + (y * 4 + x) * 4, &green, 4);
        }
    datafile::DataFileWriter w;
    datafile::TexturePageEntry e;
    e.x = 2;
    e.width = 2;
    e.height = 2;
    e.cropWidth = 2;
    e.cropHeight = 2;
    e.originalWidth = e.originalHeight = 2;
    e.page = 0;
    w.AddTexturePages({e});
    datafile::TextureRecord r;
    r.width = 4;
    r.height = 2;
    r.data = raw;
    w.AddTextures({r});
    datafile::FileLayout layout;
    std::vector<uint8_t> file = w.Finish(&layout);
    // The pages lie in the loaded game file: their bytes are never freed.
    Wad_FirstPass(file.data(), file.size());
    Texture_SetPageCreator(GR_Texture_CreatePage);
    const datafile::ChunkLayout& tpag = layout.chunks[0];
    const datafile::ChunkLayout& txtr = layout.chunks[1];
    ASSERT_TRUE(TexturePages_Load(file.data() + tpag.bodyOffset, tpag.bodySize, file.data(), file.size()));
    ASSERT_TRUE(Texture_Load(file.data() + txtr.bodyOffset, txtr.bodySize, file.data(), file.size()));
    const auto* entry = reinterpret_cast<const TPageEntry*>(file.data() + tpag.records[0]);
    ASSERT_EQ(entry->page, Texture_Ids()[0]);
    EXPECT_NE(GR_Texture_HandleEntry(reinterpret_cast<intptr_t>(entry)), nullptr);

    // Clip space: the entry's 2 x 2 pixels scaled to cover the left half.
    ASSERT_TRUE(GR_Texture_DrawTPE(entry, 0, 0, -1, 1, 0.5f, -1.0f, 0, 0xFFFFFF, 1));
    ExpectNear(ReadPixel(8, 8), {0, 255, 0, 255}, 0, "the entry's own half");
    ExpectNear(ReadPixel(8, 56), {0, 255, 0, 255}, 0, "its bottom row");
    ExpectNear(ReadPixel(48, 8), {0, 0, 0, 255}, 0, "nothing drawn beside it");
    // Flipped in x it covers the right half and still shows only green.
    ASSERT_TRUE(GR_Texture_DrawTPE(entry, 0, 0, 1, 1, -0.5f, -1.0f, 0, 0xFFFFFF, 1));
    ExpectNear(ReadPixel(48, 8), {0, 255, 0, 255}, 0, "flipped copy");
    GR_Texture_FreeAll();
    RunnerFreeGame();
}

TEST_F(TextureTableTest, PositionedQuadsAndMadeTextures) {
    const int32_t id = Page(16, 16);
    TPageEntry e{4, 8, 4, 4, 0, 0, 4, 4, 4, 4, int16_t(id)};
    ASSERT_TRUE(GR_Texture_DrawPosTPE(&e, 1, 2, 10, 3, 11, 12, 0, 9, 0xFFFFFF, 1));
    std::vector<V> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    ExpectVertex(v[0], 1, 2, 4.0f / 16, 8.0f / 16, "TL");
    ExpectVertex(v[1], 10, 3, 8.0f / 16, 8.0f / 16, "TR");
    ExpectVertex(v[2], 11, 12, 8.0f / 16, 12.0f / 16, "BR");
    ExpectVertex(v[4], 0, 9, 4.0f / 16, 12.0f / 16, "BL");
    Drop();

    // Glyph pages: white pixels with the map as alpha.
    const uint8_t alpha[2] = {0, 255};
    const int32_t glyphs = GR_Texture_CreateFromAlpha(2, 1, alpha);
    ASSERT_GE(glyphs, 0);
    const uint32_t* px = reinterpret_cast<const uint32_t*>(GR_Texture_Exists(glyphs)->texture->pixels);
    EXPECT_EQ(px[0], 0x00FFFFFFu);
    EXPECT_EQ(px[1], 0xFFFFFFFFu);
    // Surfaces: a render target, with its depth format a depth texture.
    const int32_t target = GR_Texture_CreateEmpty(8, 8, true, false, kSurfaceRGBA8);
    EXPECT_TRUE(GR_Texture_Exists(target)->texture->renderTarget);
    EXPECT_EQ(GR_Texture_Exists(target)->texture->pixels, nullptr);
    const int32_t depth = GR_Texture_CreateEmpty(8, 8, true, true, kSurfaceDepth);
    EXPECT_NE(GR_Texture_Exists(depth)->texture->flags & kTexDepth, 0u);

    // draw_texture_flush keeps textures made with the keep flag unless asked.
    std::vector<uint32_t> pixels(4, 0xFFFFFFFFu);
    const int32_t kept = GR_Texture_Create(2, 2, pixels.data(), 16, kSurfaceRGBA8, 64);
    const int32_t plain = GR_Texture_Create(2, 2, pixels.data(), 16, kSurfaceRGBA8, 0);
    for (int32_t t : {kept, plain}) Graphics::PrefetchTexture(GR_Texture_Exists(t)->texture);
    GR_Texture_FlushAll(false);
    EXPECT_NE(GR_Texture_Exists(kept)->texture->gpu, nullptr);
    EXPECT_EQ(GR_Texture_Exists(plain)->texture->gpu, nullptr);
    GR_Texture_FlushAll(true);
    EXPECT_EQ(GR_Texture_Exists(kept)->texture->gpu, nullptr);
}

TEST_F(TextureTableTest, HostilePageBytesMakeNoTextureOrAnEmptyOne) {
    std::vector<uint8_t> lyingRaw = RawImage(2, 2, 0);
    const uint32_t huge[2] = {100000, 100000};
    std::memcpy(lyingRaw.data() + 4, huge, 8);
    std::vector<uint8_t> wideDelta = {'f', 'i', 'o', 'q', 0x01, 0x40, 0x01, 0x00, 0, 0, 0, 0, 0x45};  // 16385 x 1
    std::vector<uint8_t> shortDelta = {'f', 'i', 'o', 'q', 0x10, 0x00, 0x10, 0x00, 0, 0, 0, 0, 0x45};  // 16 x 16, 6 pixels
    std::vector<uint8_t> png = image_test_bytes::Png();
    std::vector<uint8_t> cutPng(png.begin(), png.end() - 20);
    std::vector<uint8_t> garbage(64, 0xAB);
    struct Case {
        const char* name;
        const std::vector<uint8_t>* bytes;
        bool texture;  // a device texture is made from the header
    };
    const Case cases[] = {{"raw larger than its data", &lyingRaw, false},
                          {"DeltaImage wider than any texture", &wideDelta, true},
                          {"DeltaImage that stops early", &shortDelta, true},
                          {"PNG cut in its data", &cutPng, true},
                          {"no known form", &garbage, false}};
    for (const Case& c : cases) {
        const int32_t id = GR_Texture_AddPage(Block(*c.bytes), c.bytes->size(), true);
        CTexture* t = GR_Texture_Exists(id);
        ASSERT_NE(t, nullptr) << c.name;
        EXPECT_EQ(t->texture != nullptr, c.texture) << c.name;
        if (t->texture == nullptr) {
            EXPECT_EQ(t->width, 1) << c.name;
            continue;
        }
        Graphics::SetStageTexture(0, t->texture, false);
        Graphics::SetStageTexture(0, nullptr, true);
        if (t->texture->gpu != nullptr) {
            EXPECT_EQ(t->texture->gpu->texture->desc.Width, t->texture->width) << c.name;
        }
    }
    EXPECT_NE(DebugText().find("Attempting to create a texture of size 16385 x 1"), std::string::npos);
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

TEST_F(TextureTableTest, BuiltInImagesAreSeventeenAndTheirBytesStay) {
    const uint8_t* blob = EmbeddedImages_BuiltIn();
    EmbeddedImages_Init(blob);
    ASSERT_EQ(EmbeddedImages_Count(), 17);
    struct Case {
        int32_t index;
        uint32_t width, height;
    };
    for (const Case c : {Case{0, 64, 64}, Case{14, 64, 64}, Case{15, 256, 128}, Case{16, 64, 64}}) {
        DeviceTexture* t = EmbeddedImages_CreateTexture(c.index);
        ASSERT_NE(t, nullptr) << c.index;
        EXPECT_EQ(t->width, c.width) << c.index;
        EXPECT_EQ(t->height, c.height) << c.index;
        EXPECT_TRUE(EmbeddedImages_Contains(t->source));
        Graphics::MakeTextureResident(t, false, -1);
        EXPECT_NE(t->gpu, nullptr) << c.index;
        Graphics::FreeTexture(t);  // the blob's bytes are not freed with it
    }
    EXPECT_EQ(EmbeddedImages_CreateTexture(17), nullptr);
    EXPECT_EQ(EmbeddedImages_CreateTexture(-1), nullptr);
    EXPECT_EQ(reinterpret_cast<const uint32_t*>(blob)[0], 17u);  // still readable
    EXPECT_FALSE(EmbeddedImages_Contains(blob - 1));
}

}  // namespace
}  // namespace graphics_test

namespace graphics_test {
namespace {

// A dynamic group of one PNG page, the page's bytes held in memory.
int32_t OnePageGroup(const char* name, const std::vector<uint8_t>& png, int32_t* page) {
    *page = GR_Texture_AddPage(nullptr, 0, false);
    CTexture* t = GR_Texture_Exists(*page);
    t->pageData = Block(png);
    t->pageDataSize = uint32_t(png.size());
    const int32_t g = TextureGroup_New();
    TextureGroup* group = TextureGroup_Get(g);
    group->name = Mem_StrDup(name);
    group->kind = kTextureGroupDynamic;
    group->textureCount = 1;
    group->textures = new int32_t[1]{*page};
    t->group = g;
    return g;
}

// The same page loaded over frames (decoded on a worker, built from its
// pixels) and loaded at once draws the same pixels, and both groups end on
// the GPU (status 3).
TEST_F(TextureTableTest, AsynchronousAndSynchronousGroupLoadsDrawTheSamePixels) {
    const std::vector<uint8_t> samples = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::vector<uint8_t> png = image_test::EncodePNG(2, 2, PNG_COLOR_TYPE_RGBA, 8, samples);
    int32_t pageA = -1, pageB = -1;
    const int32_t a = OnePageGroup("A", png, &pageA);
    const int32_t b = OnePageGroup("B", png, &pageB);
    JobManager_Init();
    g_TextureLoadManager.Init();

    g_TextureLoadManager.m_asynchronous = 1;
    ASSERT_TRUE(g_TextureLoadManager.LoadGroup(a, true, true));
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(a), 1);
    bool sawOne = false;
    for (int i = 0; i < 4000 && g_TextureLoadManager.GetGroupStatus(a) != 3; ++i) {
        sawOne = sawOne || g_TextureLoadManager.GetGroupStatus(a) == 1;
        g_TextureLoadManager.Update();
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    EXPECT_TRUE(sawOne);
    ASSERT_EQ(g_TextureLoadManager.GetGroupStatus(a), 3) << DebugText();
    // The group request sees it at its next step and ends.
    g_TextureLoadManager.Update();
    g_TextureLoadManager.Update();
    EXPECT_EQ(g_TextureLoadManager.m_groupRequests.count, 0);

    g_TextureLoadManager.m_asynchronous = 0;
    ASSERT_TRUE(g_TextureLoadManager.LoadGroup(b, true, false));
    EXPECT_EQ(g_TextureLoadManager.GetGroupStatus(b), 3);

    // A on the left half, B on the right half of the target.
    ASSERT_TRUE(GR_Texture_Draw(pageA, 0, 0, -1, 1, 0.5f, -1.0f, 0, 0xFFFFFF, 1));
    ASSERT_TRUE(GR_Texture_Draw(pageB, 0, 0, 0, 1, 0.5f, -1.0f, 0, 0xFFFFFF, 1));
    const int half = kSize / 2, q = kSize / 8;
    for (int x : {q, 3 * q})
        for (int y : {q, 7 * q}) {
            const Pixel left = ReadPixel(x, y), right = ReadPixel(x + half, y);
            ExpectNear(left, right, 0, "the same page both ways");
            EXPECT_NE(left.a, 0);
        }
    ExpectNear(ReadPixel(q, q), {255, 0, 0, 255}, 0, "the top left texel");
    g_TextureLoadManager.FreeAll();
    TextureGroup_FreeAll();
}

}  // namespace
}  // namespace graphics_test
