// Drawing layer elements on the offscreen renderer: the background fill read
// back, stretched backgrounds, tilemap cells (culling, masks, mirror, flip,
// rotate, animation, out-of-range tiles) checked on the batch, single tiles,
// and framed text clipped with the stencil.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Font/Font_Class.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Object/Instance.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Background.h"
#include "runner/Graphics/TextureGroup.h"
#include "tools/datafile/DataFileWriter.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/support/Values.h"

namespace layer_draw_test {
namespace {

using graphics_test::Pixel;
using graphics_test::Vertex24;

// Builds an image block in memory: the four bytes "RAW ", three 32-bit words (width, height, 0),
// then the pixels from byte 16 on. The 32 x 8 page of the fixture thus takes 16 + 32 * 8 * 4 =
// 1040 bytes. rgba has to hold at least w * h entries, because the last copy takes its length from
// w and h and not from the vector.
std::vector<uint8_t> RawImage(int w, int h, const std::vector<uint32_t>& rgba) {
    std::vector<uint8_t> b(16 + size_t(w) * h * 4);
    std::memcpy(b.data(), "RAW ", 4);
    const uint32_t head[3] = {uint32_t(w), uint32_t(h), 0};
    std::memcpy(b.data() + 4, head, 12);
    std::memcpy(b.data() + 16, rgba.data(), size_t(w) * h * 4);
    return b;
}

// Fixture shared by the tests: a 64 x 64 target addressed in room pixels, a page of four grey
// tiles, and a tileset in slot 0 that shows them. Most tests call Drop, draw one element, then
// read the queued vertices through Batch, six per quad. The others read pixels back, which also
// covers blending, stencil and matrices. A test that changes tileset_ or layer_ affects only
// itself, since each test gets a new fixture object.
class LayerDrawTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // Room pixels straight onto the 64 x 64 target: x right, y down.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Row-vector projection with the translation in elements 12 to 14. x becomes x / 32 - 1,
        // so 0 maps to -1 and 64 to 1; y becomes 1 - y / 32, so 0 is the top edge and 64 the
        // bottom. Depth is squeezed around 0.5 by the factor 0.0001.
        const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
        Graphics::SetMatrices(identity, identity, pixels);
        Graphics::Flush();
        // A 32 x 8 page of four 8 x 8 tiles, grey levels 0x40, 0x80, 0xC0, 0xFF.
        std::vector<uint32_t> px(32 * 8);
        // The grey level is 0x40 times the tile number plus one. For the last tile that would be
        // 0x100, which no longer fits a byte and would carry into the next channel, so one is
        // subtracted to give 0xFF. Red, green and blue are equal, so channel order does not matter
        // when a tile is read back.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 32; ++x) px[size_t(y) * 32 + size_t(x)] = 0xFF000000u | 0x010101u * uint32_t(0x40 * (x / 8 + 1) - (x / 8 == 3));
        const std::vector<uint8_t> raw = RawImage(32, 8, px);
        // The page gets a block of its own because raw dies at the end of SetUp, while page_ is
        // drawn from in the test bodies. The fixture does not free this block itself.
        auto* block = static_cast<uint8_t*>(VN_ALLOC(raw.size(), false));
        std::memcpy(block, raw.data(), raw.size());
        page_ = GR_Texture_AddPage(block, raw.size(), true);
        // Tile i shows source tile i (animation frame 0); frame 1 of tile 2 is empty.
        tileset_.tileWidth = tileset_.tileHeight = 8;
        tileset_.tileColumns = 4;
        tileset_.frameCount = 2;
        tileset_.tileCount = 4;
        // The field is a byte pointer, but the table is made of 32-bit entries, frameCount of them
        // per tile. Frame f of tile t is entry t * 2 + f, so tile 2 in frame 1 reads
        // animation_[5], which is 0 and draws nothing.
        tileset_.frameTable = reinterpret_cast<const uint8_t*>(animation_);
        tileset_.texture = page_;
        Background_Set(0, &tileset_, "ts_test");  // the table owns it from here
        // With errors suppressed, a refused draw can be checked through
        // g_ErrorNotedWhileSuppressed, as the nine-slice case does.
        g_ErrorsSuppressed = 1;
        g_TileGlobalMask = 0x7FFFFFFFu;
    }
    void TearDown() override {
        Graphics::Flush();
        GR_Text_Shutdown();  // the built-in font's texture goes with the device
        Font_Init();
        Background_Clear();
        Sprite_ResetTable();
        GR_Texture_FreeAll();
        GR_SpriteCullDisabled = false;
        g_TileGlobalMask = 0x7FFFFFFFu;
        g_ErrorsSuppressed = 0;
        g_ErrorNotedWhileSuppressed = 0;
        g_RunRoom = nullptr;
        // The cells came from malloc in Map, so they are released with free, and the pointer is
        // cleared before the element goes back to the pool. An element that a room has taken over
        // must have been removed from maps_ beforehand, or it would be released twice.
        for (CLayerTilemapElement* m : maps_) {
            std::free(m->tiles);
            m->tiles = nullptr;
            LayerPool_GiveElement(m);
        }
        RendererTest::TearDown();
    }
    // Copies the queued vertices out, so the result stays valid after Drop or another draw reuses
    // the batch memory. The rotation test relies on this when it compares two draws. Nothing may
    // flush between the draw and this call, or the quads are no longer in the batch.
    static std::vector<Vertex24> Batch() {
        const auto* v = reinterpret_cast<const Vertex24*>(g_Batch.memory);
        return std::vector<Vertex24>(v, v + g_Batch.count);
    }
    // Throws away what is queued without drawing it. Called before the draw under test, it makes
    // vertex 0 of Batch the first vertex of that draw.
    static void Drop() {
        Graphics::NextBatchFrame();
        g_Batch.count = 0;
    }
    // Makes a tilemap on tileset slot 0 with its cells given row by row. cells must hold w * h
    // words; this is not checked. The element is remembered in maps_ so that TearDown can release
    // it.
    CLayerTilemapElement* Map(int32_t w, int32_t h, std::vector<uint32_t> cells) {
        auto* m = static_cast<CLayerTilemapElement*>(LayerPool_TakeElement(eLayerElement_Tilemap));
        m->tilesetIndex = 0;
        m->width = w;
        m->height = h;
        m->tiles = static_cast<uint32_t*>(std::malloc(cells.size() * 4));
        std::memcpy(m->tiles, cells.data(), cells.size() * 4);
        maps_.push_back(m);
        return m;
    }
    // Every back-buffer pixel's red, row by row.
    std::vector<int> ReadRed() {
        // Queued quads have not reached the back buffer yet, so they are flushed before the copy.
        // The back buffer is then copied to a staging texture, the kind of resource the CPU may
        // map for reading.
        Graphics::Flush();
        std::vector<int> red(64 * 64, -1);
        d3d11::Texture2DDesc d = g_BackBuffer->desc;
        d.Usage = d3d11::USAGE_STAGING;
        d.BindFlags = 0;
        d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
        d3d11::Texture2D* staging = nullptr;
        // On failure every entry stays -1, a value no pixel can have, so a test looking for lit
        // pixels finds none.
        if (!d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging)) || staging == nullptr) return red;
        g_D3DContext->CopyResource(staging, g_BackBuffer);
        d3d11::MappedSubresource m{};
        g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m);
        // Rows are stepped by RowPitch, not by 64 * 4, because a mapped texture may pad its rows.
        // Red is the third byte of each four-byte pixel.
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) red[size_t(y) * 64 + size_t(x)] = static_cast<const uint8_t*>(m.pData)[y * m.RowPitch + x * 4 + 2];
        g_D3DContext->Unmap(staging, 0);
        staging->Release();
        return red;
    }
    // The source column (0-3) a quad's corner shows, from its u.
    static int Column(float u) { return int(std::floor(u * 32 / 8 + 0.001f)); }

    int32_t page_ = -1;
    uint32_t animation_[8] = {0, 0, 1, 1, 2, 0, 3, 3};
    // A reference to a heap object rather than a plain member, because SetUp hands it to the
    // background table, which then owns it. It must not be used after the table has been cleared
    // or reloaded.
    CBackground& tileset_ = *new CBackground();
    std::vector<CLayerTilemapElement*> maps_;
    CLayer layer_;
    LayerDrawArea area_{0, 0, 64, 64};
};

TEST_F(LayerDrawTest, BackgroundWithoutSpriteFillsTheTargetWithItsColour) {
    RenderStateManager::SetRenderState(12, 0);  // no blending: the written alpha is the vertex alpha
    struct Case {
        float alpha;
        int expected;
    } cases[] = {{2.0f, 255}, {-1.0f, 0}, {0.5f, 127}, {NAN, 0}};
    // Alpha is clamped to 0..1 before it becomes a byte: 2 gives 255 and -1 gives 0. NaN must come
    // out as 0, and 0.5 gives 127.5, cut to 127. The comparison allows a difference of 1 per
    // channel.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alpha);
        CLayerBackgroundElement e;
        LayerBackground b;
        b.visible = 1;
        b.spriteIndex = -1;
        // The lowest byte of a blend colour is red, so 0x00FF8040 reads back as red 0x40, green
        // 0x80, blue 0xFF.
        b.blend = 0x00FF8040u;
        b.alpha = c.alpha;
        e.background = &b;
        Element_DrawBackground(area_, &layer_, &e);
        // b is a local that the element does not own, so the element lets go of it before either
        // of them is destroyed.
        e.background = nullptr;
        for (Pixel p : {ReadPixel(0, 0), ReadPixel(63, 63), ReadPixel(31, 17)})
            graphics_test::ExpectNear(p, {0x40, 0x80, 0xFF, c.expected}, 1, "fill");
    }
    // The matrices are back as they were.
    float projection[16];
    // The value set in SetUp has to be in place again; a projection left over from the fill would
    // misplace whatever is drawn next.
    Graphics::GetMatrix(Graphics::kMatrixProjection, projection);
    EXPECT_FLOAT_EQ(projection[0], 1.0f / 32);
}

TEST_F(LayerDrawTest, StretchedBackgroundCoversTheRoomAndNineSliceIsRefused) {
    TPageEntry entry{0, 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page_)};
    const TPageEntry* frames[1] = {&entry};
    CSprite s;
    s.width = 100;
    s.height = 50;
    s.frameCount = 1;
    // A non-zero origin makes the check on the left edge meaningful: at scale 10 it would shift
    // the quad by 70 pixels, to -65 instead of 5.
    s.xOrigin = 7;
    CSprite* sprite = Sprite_Insert(0, s, "spr_bg");
    // Only the pointer array is allocated; the entry it points at is a local of this test, so the
    // sprite may not be drawn after the test body ends.
    sprite->pageEntries = new const TPageEntry*[1]{frames[0]};
    CRoom room;
    room.width = 1000;
    room.height = 500;
    g_RunRoom = &room;
    LayerBackground b;
    b.visible = 1;
    b.spriteIndex = 0;
    b.stretch = 1;
    b.alpha = 1;
    b.blend = 0xFFFFFF;
    CLayerBackgroundElement e;
    e.background = &b;
    layer_.xOffset = 5;
    Drop();
    Element_DrawBackground(LayerDrawArea{0, 0, 1000, 500}, &layer_, &e);
    std::vector<Vertex24> v = Batch();
    ASSERT_GE(v.size(), 6u);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    // The extent is taken over all six vertices of the first quad, so the check does not depend on
    // the order of the corners.
    for (size_t k = 0; k < 6; ++k) {
        minX = std::min(minX, v[k].x), maxX = std::max(maxX, v[k].x);
        minY = std::min(minY, v[k].y), maxY = std::max(maxY, v[k].y);
    }
    EXPECT_FLOAT_EQ(minX, 5.0f);  // at the layer's offset, origin ignored
    EXPECT_FLOAT_EQ(minY, 0.0f);
    // Scale 1000 / 100 and 500 / 50: each 8 x 8 frame becomes 80 x 80.
    EXPECT_FLOAT_EQ(maxX - minX, 80.0f);
    EXPECT_FLOAT_EQ(maxY - minY, 80.0f);
    EXPECT_EQ(sprite->xOrigin, 7);  // restored

    CNineSliceData* nine = new CNineSliceData();
    nine->enabled = true;
    sprite->SetNineSlice(nine);
    Drop();
    // The same element drew a quad a moment ago, so the empty batch and the noted error can only
    // come from the nine-slice data just attached.
    Element_DrawBackground(LayerDrawArea{0, 0, 1000, 500}, &layer_, &e);
    EXPECT_EQ(g_Batch.count, 0);
    EXPECT_NE(g_ErrorNotedWhileSuppressed, 0);
    e.background = nullptr;
}

TEST_F(LayerDrawTest, TilemapCellsMasksAndFlags) {
    struct Case {
        const char* name;
        // A cell word holds the tile index in its low bits and flags above: 0x10000000 mirrors,
        // 0x20000000 flips, 0x40000000 rotates. The global mask is applied to it, so 0x7FFFF, the
        // low 19 bits, turns 0x10000003 into plain tile 3. An index of 0 stays empty even with a
        // flag set, and index 4 is out of range because tileCount is 4.
        uint32_t word;
        uint32_t globalMask;
        float frame;
        int quads;
        int leftColumn, rightColumn;  // source columns of the top-left and top-right corners
        bool vFlipped;
    } cases[] = {
        {"plain", 3, 0x7FFFFFFF, 0, 1, 3, 4, false},
        {"mirror", 3 | 0x10000000, 0x7FFFFFFF, 0, 1, 4, 3, false},
        {"mirror dropped by the global mask", 3 | 0x10000000, 0x7FFFF, 0, 1, 3, 4, false},
        {"flip", 1 | 0x20000000, 0x7FFFFFFF, 0, 1, 1, 2, true},
        {"bit 31 is removed by the tilemap mask", 3 | 0x80000000, 0xFFFFFFFF, 0, 1, 3, 4, false},
        {"index 0", 0x10000000, 0x7FFFFFFF, 0, 0, 0, 0, false},
        {"empty animation entry", 2, 0x7FFFFFFF, 1, 0, 0, 0, false},
        {"animation frame 1", 1, 0x7FFFFFFF, 1, 1, 1, 2, false},
        {"index past the tileset", 4, 0x7FFFFFFF, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_TileGlobalMask = c.globalMask;
        CLayerTilemapElement* m = Map(1, 1, {c.word});
        m->frame = c.frame;
        Drop();
        Element_DrawTilemap(area_, &layer_, m, 0, 0, 0);
        std::vector<Vertex24> v = Batch();
        ASSERT_EQ(v.size(), size_t(c.quads) * 6);
        if (c.quads == 0) continue;
        // Vertex 0 is top-left, 1 top-right, 2 bottom-left.
        EXPECT_EQ(Column(v[0].u), c.leftColumn);
        // The right edge of tile 3 lies at u = 1, which Column turns into 4. A plain tile 3
        // therefore reads 3 then 4, and a mirrored one 4 then 3, while the corner positions stay
        // the same.
        EXPECT_EQ(Column(v[1].u), c.rightColumn);
        EXPECT_EQ(v[0].v > v[2].v, c.vFlipped);
        EXPECT_FLOAT_EQ(v[0].x, 0.0f);
        EXPECT_FLOAT_EQ(v[1].x, 8.0f);
        EXPECT_FLOAT_EQ(v[2].y, 8.0f);
    }
}

TEST_F(LayerDrawTest, RotateIsAClockwiseQuarterTurn) {
    // The unturned map supplies the reference coordinates. Both maps hold tile 1, so the turned
    // quad must carry exactly the same four u, v pairs, only on other corners; that is why they
    // can be compared for equality.
    CLayerTilemapElement* plain = Map(1, 1, {1});
    CLayerTilemapElement* turned = Map(1, 1, {1 | 0x40000000});
    Drop();
    Element_DrawTilemap(area_, &layer_, plain, 0, 0, 0);
    const std::vector<Vertex24> p = Batch();
    Drop();
    Element_DrawTilemap(area_, &layer_, turned, 0, 0, 0);
    const std::vector<Vertex24> r = Batch();
    ASSERT_EQ(p.size(), 6u);
    ASSERT_EQ(r.size(), 6u);
    // Corners: 0 top-left, 1 top-right, 2 bottom-left, 5 bottom-right.
    auto same = [](const Vertex24& a, const Vertex24& b) { return a.u == b.u && a.v == b.v; };
    EXPECT_TRUE(same(r[0], p[2])) << "top-left shows what bottom-left had";
    EXPECT_TRUE(same(r[1], p[0])) << "top-right shows what top-left had";
    EXPECT_TRUE(same(r[2], p[5])) << "bottom-left shows what bottom-right had";
    EXPECT_TRUE(same(r[5], p[1])) << "bottom-right shows what top-right had";
}

TEST_F(LayerDrawTest, TilemapCullsToTheViewAndChunksItsQuads) {
    tileset_.tileWidth = 32;  // a 32-pixel tile column: the page holds one column
    tileset_.tileColumns = 1;
    std::vector<uint32_t> row(10, 1);
    CLayerTilemapElement* m = Map(10, 1, row);
    // Column c starts at -100 + 32 * c. Column 2 covers -36 to -4 and ends left of the view,
    // column 3 covers -4 to 28 and is partly visible, and column 6 starts at 92, beyond the right
    // edge at 64.
    layer_.xOffset = -100;
    Drop();
    Element_DrawTilemap(area_, &layer_, m, 0, 0, 0);
    std::vector<Vertex24> v = Batch();
    ASSERT_FALSE(v.empty());
    EXPECT_FLOAT_EQ(v[0].x, -100.0f + 3 * 32);  // column 3 is the first drawn
    // Columns 3, 4 and 5 (x -4 to 92) cover the view.
    EXPECT_EQ(v.size(), 3u * 6);
    // With culling off the same map must yield all ten columns, which shows that the missing seven
    // were dropped by the view test and not for another reason.
    GR_SpriteCullDisabled = true;
    Drop();
    Element_DrawTilemap(area_, &layer_, m, 0, 0, 0);
    EXPECT_EQ(Batch().size(), 10u * 6);
    // Without a layer the arguments place it; empty cells hand their space back.
    GR_SpriteCullDisabled = false;
    tileset_.tileWidth = 8;
    tileset_.tileColumns = 4;
    // Two rows of four: tiles 1 and 2 in columns 0 and 3 of the first row, tile 3 in column 3 of
    // the second. Three quads follow each other in the batch without gaps, so v[6] starts the tile
    // in column 3 and v[12] the one in the second row.
    CLayerTilemapElement* sparse = Map(4, 2, {1, 0, 0, 2, 0, 0, 0, 3});
    sparse->x = 500;  // ignored without a layer
    Drop();
    Element_DrawTilemap(area_, nullptr, sparse, 10, 20, 0.25f);
    v = Batch();
    ASSERT_EQ(v.size(), 3u * 6);
    EXPECT_FLOAT_EQ(v[0].x, 10.0f);
    EXPECT_FLOAT_EQ(v[6].x, 10.0f + 3 * 8);
    EXPECT_FLOAT_EQ(v[12].y, 20.0f + 8);
    EXPECT_FLOAT_EQ(v[12].z, 0.25f);
}

// Offsets, areas and frames that are NaN, infinite or too large for an
// integer clamp before they become cell ranges or frame numbers.
TEST_F(LayerDrawTest, TilemapWithNonFiniteOrHugeNumbersDrawsWithinTheMap) {
    const float nan = std::nanf("");
    struct Case {
        const char* name;
        // A NaN or infinite layer offset, or one too large to reach the view, draws no cell. The
        // area is treated edge by edge: a NaN left edge still lets all four cells through up to
        // 64, whereas a NaN bottom edge leaves no rows.
        float layerX;
        LayerDrawArea area;
        // Tile 2 is empty in frame 1, so four quads mean that the frame number ended up even. NaN
        // and plus or minus 1e30 must do so without an out-of-range read of the frame table.
        float frame;
        size_t quads;
    } cases[] = {
        {"plain", 0, {0, 0, 64, 64}, 0, 4},
        {"area left NaN, right 64", 0, {nan, 0, 64, 64}, 0, 4},
        {"area bottom NaN", 0, {0, 0, 64, nan}, 0, 0},
        {"whole area NaN", 0, {nan, nan, nan, nan}, 0, 0},
        {"layer x NaN", nan, {0, 0, 64, 64}, 0, 0},
        {"layer x infinite", INFINITY, {0, 0, 64, 64}, 0, 0},
        {"layer x minus infinity", -INFINITY, {0, 0, 64, 64}, 0, 0},
        {"layer x 1e30", 1e30f, {0, 0, 64, 64}, 0, 0},
        {"area 1e30 wide", 0, {-1e30f, 0, 1e30f, 64}, 0, 4},
        {"frame NaN", 0, {0, 0, 64, 64}, nan, 4},
        {"frame 1e30", 0, {0, 0, 64, 64}, 1e30f, 4},
        {"frame -1e30", 0, {0, 0, 64, 64}, -1e30f, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLayerTilemapElement* m = Map(4, 1, {2, 2, 2, 2});  // tile 2 shows only in even frames
        m->frame = c.frame;
        layer_.xOffset = c.layerX;
        Drop();
        Element_DrawTilemap(c.area, &layer_, m, 0, 0, 0);
        const std::vector<Vertex24> v = Batch();
        ASSERT_EQ(v.size(), c.quads * 6);
        if (c.quads > 0) {
            EXPECT_EQ(Column(v[0].u), 2);
        }
    }
    layer_.xOffset = 0;
}

TEST_F(LayerDrawTest, SingleTileUsesTheGlobalMaskAndWrapsItsFrame) {
    GR_Draw_Set_Colour(0x0000FF);
    // An alpha of 0.5 appears as 127 in the top byte of the vertex colour, with the draw colour
    // unchanged in the 24 bits below.
    GR_Draw_Set_Alpha(0.5f);
    struct Case {
        uint32_t word;
        // The frame wraps by the tileset's two frames, also below zero. Frame 3 becomes 1, where
        // tile 1 still shows source tile 1. Frame -1 becomes 1, where tile 2 is empty, and -2
        // becomes 0, where tile 2 is drawn.
        int32_t frame;
        uint32_t globalMask;
        int quads;
        int column;
    } cases[] = {{1, 0, 0x7FFFFFFF, 1, 1}, {1, 3, 0x7FFFFFFF, 1, 1}, {2, -1, 0x7FFFFFFF, 0, 0},
                 {2, -2, 0x7FFFFFFF, 1, 2}, {3 | 0x10000000, 0, 0x7FFFFFFF, 1, 4}, {3 | 0x10000000, 0, 0x7FFFF, 1, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        SCOPED_TRACE(c.frame);
        g_TileGlobalMask = c.globalMask;
        Drop();
        // The position (100, 200) lies outside the 64 x 64 area on purpose: a single tile is
        // queued even there.
        Tile_Draw(area_, &tileset_, c.word, c.frame, 100, 200, 0);  // no culling
        std::vector<Vertex24> v = Batch();
        ASSERT_EQ(v.size(), size_t(c.quads) * 6);
        if (c.quads == 0) continue;
        EXPECT_EQ(Column(v[0].u), c.column);
        EXPECT_FLOAT_EQ(v[0].x, 100.0f);
        EXPECT_EQ(v[0].colour >> 24, 127u);
        EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0x0000FFu);
    }
    // The draw colour and alpha are global and TearDown does not reset them, so they are put back
    // here for the tests that follow.
    GR_Draw_Set_Colour(0xFFFFFF);
    GR_Draw_Set_Alpha(1.0f);
}

TEST_F(LayerDrawTest, RenderStateBlocksLeaveKeptStatesAlone) {
    // States 30 and 24 start at values that differ from the block's, 9 against 3 and 15 against 0,
    // so the reads below show that the block really wrote them. The 0 for state 24 is a value to
    // be set, distinct from kRenderStateKeep, which leaves a state as it is.
    RenderStateManager::SetRenderState(30, 9);
    RenderStateManager::SetRenderState(24, 15);
    RenderStateBlock b{{3, kRenderStateKeep, 5, 3, 0, kRenderStateKeep, kRenderStateKeep, kRenderStateKeep,
                        kRenderStateKeep}};
    RenderStateBlock_Apply(b);
    EXPECT_EQ(RenderStateManager::GetRenderState(30), 3u);
    EXPECT_EQ(RenderStateManager::GetRenderState(29), 5u);
    EXPECT_EQ(RenderStateManager::GetRenderState(24), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(25), 0u);  // kept at its default
}

TEST_F(LayerDrawTest, FramedTextFitsWithoutTheStencilAndOverflowIsClipped) {
    // A depth-stencil buffer behind the back buffer, as the application surface has.
    d3d11::Texture2DDesc d{};
    d.Width = d.Height = 64;
    d.MipLevels = d.ArraySize = 1;
    d.Format = d3d11::FORMAT_D24_UNORM_S8_UINT;
    d.SampleDesc = {1, 0};
    d.BindFlags = d3d11::BIND_DEPTH_STENCIL;
    d3d11::Texture2D* depth = nullptr;
    d3d11::DepthStencilView* view = nullptr;
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &depth)));
    ASSERT_TRUE(d3d11::Succeeded(GR_D3D_Device->CreateDepthStencilView(depth, &view)));
    g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, view);
    g_D3DContext->ClearDepthStencilView(view, d3d11::CLEAR_DEPTH | d3d11::CLEAR_STENCIL, 1.0f, 0);
    RenderStateManager::SetRenderState(25, 0);
    // Clipping changes this state while it writes the stencil, so its value is taken beforehand
    // and compared after the draw.
    const uint32_t colourWrite = RenderStateManager::GetRenderState(24);
    // Fits: the stencil is never switched on.
    Text_DrawFramed("Hi", -1, 0xFFFFFF, 1, 60, 30, 0, true, 0, 0, 0, 0, nullptr, 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(25), 0u);
    EXPECT_EQ(Text_ClipDepth(), 0);
    Graphics::Flush();
    // A long wrapped text in a 20 x 10 frame: nothing is drawn below or right
    // of the frame (+1), and every state the clip changed is back.
    ClearBackBuffer(0, 0, 0, 1);
    Text_DrawFramed("WWWW WWWW WWWW WWWW WWWW WWWW", -1, 0xFFFFFF, 1, 20, 10, 0, true, 1, 0, 0, 0, nullptr, 0);
    const std::vector<int> red = ReadRed();
    // A lit pixel counts as inside up to x = 21 and y = 11, one pixel of slack around the 20 x 10
    // frame. The inside count matters as well: without it, a text that drew nothing would pass the
    // outside check.
    int inside = 0, outside = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool lit = red[size_t(y) * 64 + size_t(x)] > 64;
            if (x <= 21 && y <= 11) inside += lit; else outside += lit;
        }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
    EXPECT_EQ(RenderStateManager::GetRenderState(25), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(24), colourWrite);
    EXPECT_EQ(Text_ClipDepth(), 0);
    // The depth view is unbound before it is released. The context holds its own reference to a
    // bound view, so releasing alone would leave it in use for the next draw.
    g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, nullptr);
    view->Release();
    depth->Release();
}

TEST_F(LayerDrawTest, TextWithOriginFourIsCentredOnItsPosition) {
    // The picture before the draw is kept so that only pixels that rose above the threshold are
    // counted as text.
    const std::vector<int> before = ReadRed();
    CLayerTextElement e;
    char text[] = "HHHH";
    e.text = text;
    e.x = 32;
    e.y = 32;
    e.origin = 4;  // middle centre
    e.blend = 0xFFFFFF;
    Element_DrawText(area_, &layer_, &e);
    const std::vector<int> red = ReadRed();
    // The bounds start inverted, so maxX is still -1 if no pixel changed, which the assertion
    // further down reports.
    int minX = 64, maxX = -1, minY = 64, maxY = -1;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (red[size_t(y) * 64 + size_t(x)] > 64 && before[size_t(y) * 64 + size_t(x)] <= 64) {
                minX = std::min(minX, x), maxX = std::max(maxX, x);
                minY = std::min(minY, y), maxY = std::max(maxY, y);
            }
    ASSERT_GE(maxX, 0) << "nothing drawn";
    float w = 0, h = 0;
    GR_Text_MeasureWithFont(text, -1, 0, 0, 0, &w, &h);
    // Pixels minX to maxX cover the span from minX to maxX + 1, and its middle is compared with x.
    // Pixels 20 to 43, for example, give (20 + 43 + 1) / 2 = 32.
    EXPECT_NEAR((minX + maxX + 1) / 2.0, 32.0, 2.0);
    EXPECT_LT(minX, 32 - w / 4);  // spread on both sides, not starting at x
    EXPECT_GT(minY, 32 - h / 2 - 1);
    EXPECT_LT(maxY, 32 + h / 2 + 1);
    EXPECT_LT(minY, 32);
    e.text = nullptr;
    // The world matrix is back.
    float world[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, world);
    EXPECT_FLOAT_EQ(world[12], 0.0f);
    EXPECT_FLOAT_EQ(world[0], 1.0f);
}

TEST_F(LayerDrawTest, TilesAreCulledByTheirBoxesAndDrawnAtTheLayerOffset) {
    TPageEntry entry{0, 0, 32, 8, 0, 0, 32, 8, 32, 8, int16_t(page_)};
    CSprite s;
    s.width = 32;
    s.height = 8;
    s.frameCount = 1;
    CSprite* sprite = Sprite_Insert(0, s, "spr_tiles");
    sprite->pageEntries = new const TPageEntry*[1]{&entry};
    struct Case {
        const char* name;
        // The tile is 8 wide, and its box is taken after the layer offset and scale. At x 70 it is
        // outside; a layer offset of -20 moves it to 50..58, and a scale of -2 stretches it
        // leftwards to 54..70, so both are drawn. At -20 it ends at -12 and is culled.
        float x, xScale, layerX;
        bool drawn;
    } cases[] = {
        {"inside", 10, 1, 0, true},
        {"right of the view", 70, 1, 0, false},
        {"moved in by the layer", 70, 1, -20, true},
        {"negative scale reaching back in", 70, -2, 0, true},
        {"left of the view", -20, 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLayerTileElement t;
        t.visible = 1;
        t.spriteIndex = 0;
        t.x = c.x;
        t.y = 4;
        t.left = 8;
        t.width = 8;
        t.height = 8;
        t.xScale = c.xScale;
        t.blend = 0xFFFFFF;
        layer_.xOffset = c.layerX;
        Drop();
        Element_DrawTile(area_, &layer_, &t);
        std::vector<Vertex24> v = Batch();
        ASSERT_EQ(v.size(), c.drawn ? 6u : 0u);
        if (!c.drawn) continue;
        float minX = 1e9f;
        for (const Vertex24& q : v) minX = std::min(minX, q.x);
        // With a negative scale the far edge is the smaller one, so the left edge is the minimum
        // of both: min(70, 70 - 16) = 54. The u values swap in the same way, hence the minimum in
        // the next check.
        EXPECT_FLOAT_EQ(minX, std::min(c.x + c.layerX, c.x + c.layerX + 8 * c.xScale));
        EXPECT_EQ(Column(std::min(v[0].u, v[1].u)), 1);  // source left 8: the second tile
    }
}

// Element_DrawInstance returns whether the walk over the layer's elements goes on. Only a
// deactivated instance on a room layer gives false here; on a UI layer the same instance gives
// true, as do an instance without an object and an element without an instance.
TEST_F(LayerDrawTest, InstancesStopTheWalkOfARoomLayerWhenDeactivated) {
    CInstance* i = new CInstance(0, 0, 1, 0, false);
    CLayerInstanceElement e;
    e.instance = i;
    CLayer ui;
    ui.kind = kLayerKindUiGui;
    i->instanceFlags = kInstanceDeactivated | kInstanceVisible;
    EXPECT_FALSE(Element_DrawInstance(area_, &layer_, &e));
    EXPECT_TRUE(Element_DrawInstance(area_, &ui, &e));
    i->instanceFlags = kInstanceVisible;  // no object: nothing drawn, the walk goes on
    EXPECT_TRUE(Element_DrawInstance(area_, &layer_, &e));
    e.instance = nullptr;
    EXPECT_TRUE(Element_DrawInstance(area_, &layer_, &e));
    delete i;
}

// What the draw hook saw. The hook is a lambda without captures, so it reports through the
// namespace-level g_particles, which the test resets before use.
struct ParticleRecord {
    int draws = 0;
    uint32_t blend = 0;
    float alpha = 0;
    float worldX = 0;
};
ParticleRecord g_particles;
// Identity with a translation of 25 in x, held in element 12. Finding 25 there during the draw
// shows that the system's own matrix was in force.
float g_particleMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 25, 0, 0, 1};

TEST_F(LayerDrawTest, ParticleSystemsDrawInTheirOwnMatrix) {
    g_particles = ParticleRecord{};
    // Serves only as a non-null address for the lookup to return; its value is not read.
    static int system = 0;
    g_LayerParticleHooks.get = [](int32_t id) -> void* { return id == 3 ? &system : nullptr; };
    g_LayerParticleHooks.autoDraw = [](void*) { return true; };
    g_LayerParticleHooks.matrix = [](void*) -> const float* { return g_particleMatrix; };
    g_LayerParticleHooks.draw = [](void*, uint32_t blend, float alpha) {
        ++g_particles.draws;
        g_particles.blend = blend;
        g_particles.alpha = alpha;
        float world[16];
        // The matrix has to be read inside the hook, because the draw function puts the previous
        // one back before it returns, as the last check of the test confirms.
        Graphics::GetMatrix(Graphics::kMatrixWorld, world);
        g_particles.worldX = world[12];
    };
    CLayerParticleElement e;
    e.systemId = 3;
    e.blend = 0x123456;
    e.alpha = 0.25f;
    Element_DrawParticleSystem(area_, &layer_, &e);
    e.systemId = 4;  // missing: nothing
    Element_DrawParticleSystem(area_, &layer_, &e);
    // The hooks are global, so they are cleared before the checks and no later draw calls these
    // lambdas.
    g_LayerParticleHooks = LayerParticleHooks{};
    EXPECT_EQ(g_particles.draws, 1);
    EXPECT_EQ(g_particles.blend, 0x123456u);
    EXPECT_FLOAT_EQ(g_particles.alpha, 0.25f);
    EXPECT_FLOAT_EQ(g_particles.worldX, 25.0f);
    float world[16];
    Graphics::GetMatrix(Graphics::kMatrixWorld, world);
    EXPECT_FLOAT_EQ(world[12], 0.0f);
}

TEST_F(LayerDrawTest, TrimmedPageEntriesDrawEveryCellOnItsOwnWithinItsCell) {
    // The tileset on a page entry trimmed by one pixel on the left.
    TPageEntry entry{1, 0, 31, 8, 1, 0, 31, 8, 32, 8, int16_t(page_)};
    // Without a page of its own, the tileset is drawn through its page entry, which is the path
    // under test.
    tileset_.texture = -1;
    tileset_.pageEntry = &entry;
    CLayerTilemapElement* m = Map(3, 1, {2, 0, 3 | 0x10000000});
    layer_.xOffset = 4;
    Element_DrawTilemap(area_, &layer_, m, 0, 0, 0);  // the page is made ready (and the batch flushed) once
    Drop();
    Element_DrawTilemap(area_, &layer_, m, 0, 0, 0);
    const std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 2u * 6);
    for (int q = 0; q < 2; ++q) {
        SCOPED_TRACE(q);
        // The empty middle cell makes no quad, so quad 0 belongs to cell 0 at x 4 and quad 1 to
        // cell 2 at 4 + 16 = 20. Tiles 2 and 3 do not touch the trimmed column, so both must fill
        // their whole cell.
        const float cell = 4.0f + float(q == 0 ? 0 : 2) * 8;
        float minX = 1e9f, maxX = -1e9f;
        for (int k = 0; k < 6; ++k) minX = std::min(minX, v[size_t(q * 6 + k)].x), maxX = std::max(maxX, v[size_t(q * 6 + k)].x);
        EXPECT_NEAR(minX, cell, 0.01);
        EXPECT_NEAR(maxX, cell + 8, 0.01);
    }
    // A rotated trimmed tile turns a quarter (the angle is in degrees) and
    // stays square in its cell.
    CLayerTilemapElement* turned = Map(1, 1, {2 | 0x40000000});
    Drop();
    Element_DrawTilemap(area_, &layer_, turned, 0, 0, 0);
    const std::vector<Vertex24> r = Batch();
    ASSERT_EQ(r.size(), 6u);
    // With the layer offset of 4 the cell spans 4 to 12 in x and 0 to 8 in y. A quarter turn keeps
    // all corners inside. An angle of 90 taken as radians would amount to about 117 degrees and
    // push corners out of the cell.
    for (const Vertex24& p : r) {
        EXPECT_GE(p.x, 4.0f - 0.01f);
        EXPECT_LE(p.x, 12.0f + 0.01f);
        EXPECT_GE(p.y, -0.01f);
        EXPECT_LE(p.y, 8.0f + 0.01f);
    }
}

// Tilesets read from a BGND chunk draw through their page entry, animate by
// their frame table, and a texture group that put its own tileset into a
// loaded slot gives the slot's original back when it is deleted.
TEST_F(LayerDrawTest, TilesetsFromTheChunkDrawAndAGroupDeleteRestoresTheOriginal) {
    datafile::DataFileWriter w;
    datafile::TexturePageEntry entry;
    entry.width = entry.cropWidth = entry.originalWidth = 32;
    entry.height = entry.cropHeight = entry.originalHeight = 8;
    entry.page = int16_t(page_);
    w.AddTexturePages({entry});
    datafile::TilesetRecord r;
    r.name = "ts_grey";
    r.entry = 0;
    r.tileWidth = r.tileHeight = 8;
    r.columns = 4;
    r.frames = 2;
    r.tiles = 4;
    // Tile 1 shows 1 then 2; tile 2 shows 3 then nothing; tile 3 shows 0.
    r.frameTable = {0, 0, 1, 2, 3, 0, 0, 0};
    w.AddTilesets({r});
    w.AddStrings();
    datafile::FileLayout layout;
    // The tilesets loaded below use page entries that lie in this buffer, so it has to stay alive
    // while they are drawn.
    const std::vector<uint8_t> file = w.Finish(&layout);
    const datafile::ChunkLayout* bgnd = layout.Find(datafile::TAG_BGND);
    tileset_.texture = -1;  // the fixture's tileset goes with the load: the page stays
    ASSERT_TRUE(Background_Load(file.data() + bgnd->bodyOffset, bgnd->bodySize, file.data(), file.size()));

    // Cells: tile 1, the empty tile 0, tile 2, tile 3 (frame entry 0).
    CLayerTilemapElement* m = Map(4, 1, {1, 0, 2, 3});
    // Draws the map at the given frame on a cleared target and returns the red at the middle of
    // each of the four cells, x = 4, 12, 20 and 28 at y = 4. A cell that is not drawn reads 0.
    auto row = [&](float frame) {
        m->frame = frame;
        Graphics::Clear(0xFF000000u, 1, 0, 1);
        Element_DrawTilemap(area_, &layer_, m, 0, 0, 0);
        const std::vector<int> red = ReadRed();
        return std::vector<int>{red[4 * 64 + 4], red[4 * 64 + 12], red[4 * 64 + 20], red[4 * 64 + 28]};
    };
    // In frame 0, tile 1 shows source tile 1 (0x80) and tile 2 shows source tile 3 (0xFF). Tile 3
    // has the entry 0 and is skipped; drawing source tile 0 would have given 0x40. In frame 1,
    // tile 1 moves on to source tile 2 (0xC0), and tile 2 has no entry.
    EXPECT_EQ(row(0), (std::vector<int>{0x80, 0, 0xFF, 0}));
    EXPECT_EQ(row(1), (std::vector<int>{0xC0, 0, 0, 0}));

    // A group's tileset in slot 0 shows tile 3 for tile 1.
    auto* replacement = new CBackground();
    replacement->tileWidth = replacement->tileHeight = 8;
    replacement->tileColumns = 4;
    replacement->frameCount = 1;
    // Only indices 0 and 1 exist in this tileset, so the cells holding 2 and 3 go blank while it
    // is in the slot, and tile 1 shows 0xFF through kTable[1].
    replacement->tileCount = 2;
    static const uint32_t kTable[2] = {0, 3};
    replacement->frameTable = reinterpret_cast<const uint8_t*>(kTable);
    // Read before Background_Set replaces slot 0, while the slot still holds the tileset from the
    // file.
    replacement->pageEntry = Background_Data(0)->pageEntry;  // the file's entry, not owned
    Background_Set(0, replacement, "ts_group");
    const int32_t group = TextureGroup_New();
    TextureGroup* g = TextureGroup_Get(group);
    g->kind = kTextureGroupAdded;
    // Static, because the group keeps a pointer to the list and does not copy it here.
    static const int32_t kTilesets[1] = {0};
    g->tilesets = kTilesets;
    g->tilesetCount = 1;
    EXPECT_EQ(row(0), (std::vector<int>{0xFF, 0, 0, 0}));
    ASSERT_TRUE(TextureGroup_Delete(group));
    EXPECT_STREQ(Background_GetName(0), "ts_grey");
    EXPECT_EQ(row(0), (std::vector<int>{0x80, 0, 0xFF, 0})) << "the original is drawn again";
}

}  // namespace
}  // namespace layer_draw_test

namespace layer_draw_test {
namespace {

// draw_tile and draw_tilemap through their builtins: the position, the
// refusals, and the depth (the caller's for draw_tile from an instance, else
// the drawing depth; the forced depth over both).
TEST_F(LayerDrawTest, DrawTileAndDrawTilemapBuiltinsPlaceAndDepthTheirQuads) {
    BuiltinScriptFn drawTile = LayerTilemaps_Find("draw_tile");
    BuiltinScriptFn drawTilemap = LayerTilemaps_Find("draw_tilemap");
    ASSERT_NE(drawTile, nullptr);
    ASSERT_NE(drawTilemap, nullptr);
    CRoom room;
    g_RunRoom = &room;
    CLayer* l = CLayerManager::AddLayer(&room, 0, "tiles", kLayerKindRoom);
    l->xOffset = 5;  // ignored by draw_tilemap
    CLayerTilemapElement* m = Map(2, 1, {1, 3 | 0x10000000});
    maps_.pop_back();  // the room frees it now
    m->x = 7;
    CLayerManager::AddElement(&room, l, m, true);
    CInstance caller(0, 0, 100001, 0, false);
    caller.depth = 300;
    g_GR_Depth = -20;
    // Calls a builtin the way a script would and returns its numeric result. The result starts at
    // 0, so the -1 expected below must have been written by the builtin.
    auto call = [](BuiltinScriptFn fn, CInstance* self, std::vector<RValue> args) {
        RValue result = Num(0);
        fn(result, self, nullptr, int32_t(args.size()), args.data());
        return result.val;
    };
    struct Case {
        const char* name;
        bool tilemap;
        CInstance* self;
        bool forced;
        float depth;
    } cases[] = {
        {"draw_tile from an instance", false, &caller, false, 300},
        {"draw_tile from a struct", false, nullptr, false, -20},
        {"draw_tile forced", false, &caller, true, 16000},
        {"draw_tilemap from an instance", true, &caller, false, -20},
        {"draw_tilemap forced", true, nullptr, true, 16000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_LayerForceDrawDepth = c.forced ? 1 : 0;
        g_LayerForcedDrawDepth = 16000;
        Drop();
        if (c.tilemap) {
            EXPECT_EQ(call(drawTilemap, c.self, {Num(m->id), Num(16), Num(24)}), -1);
        } else {
            // The arguments are the tileset, the cell word, the frame and then the position;
            // draw_tilemap takes the element id and the position.
            EXPECT_EQ(call(drawTile, c.self, {Num(0), Num(1), Num(0), Num(16), Num(24)}), -1);
        }
        std::vector<Vertex24> v = Batch();
        ASSERT_EQ(v.size(), size_t(c.tilemap ? 2 : 1) * 6);
        EXPECT_FLOAT_EQ(v[0].x, 16.0f) << "at the given corner, without the map's x or the layer's offset";
        EXPECT_FLOAT_EQ(v[0].y, 24.0f);
        EXPECT_FLOAT_EQ(v[0].z, c.depth);
        if (c.tilemap) {
            EXPECT_EQ(Column(v[6].u), 4) << "the second cell is mirrored";
        }
    }
    g_LayerForceDrawDepth = 0;
    // A tile index past the tileset and a missing tileset draw nothing.
    Drop();
    EXPECT_EQ(call(drawTile, nullptr, {Num(0), Num(4), Num(0), Num(0), Num(0)}), -1);
    EXPECT_EQ(call(drawTile, nullptr, {Num(9), Num(1), Num(0), Num(0), Num(0)}), -1);
    EXPECT_EQ(call(drawTilemap, nullptr, {Num(999), Num(0), Num(0)}), -1);
    // A refused call returns -1 just as a successful one does, so the empty batch is what tells
    // them apart.
    EXPECT_EQ(g_Batch.count, 0u);
    g_GR_Depth = 0;
    // The room is a local, so its layers, and with them the tilemap, are freed while it still
    // exists, and g_RunRoom is cleared so that it does not point at a dead object.
    CLayerManager::FreeRoomLayers(&room);
    g_RunRoom = nullptr;
}

}  // namespace
}  // namespace layer_draw_test
