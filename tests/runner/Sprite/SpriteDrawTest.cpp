// Sprite drawing on the offscreen renderer: the frame chosen, culling, the
// drawers' messages and refusals, checked on the vertices in the batch and
// on pixels read back.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_GraphicsSprite.h"
#include "runner/Room/Room.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sprite/SpriteDraw.h"
#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/support/ObjectReset.h"
#include "tests/support/Values.h"

namespace sprite_draw_test {
namespace {

using graphics_test::Pixel;
using graphics_test::Vertex24;

// RGBA words of an image, row by row.
std::vector<uint8_t> RawImage(int w, int h, const std::vector<uint32_t>& rgba) {
    // The header takes 16 bytes: a 4-byte tag, then width, height and a zero as 32-bit words; the
    // pixels follow at byte 16. The rgba vector must hold at least w x h words, because the last
    // copy reads that many whatever its size.
    std::vector<uint8_t> b(16 + size_t(w) * h * 4);
    std::memcpy(b.data(), "RAW ", 4);
    const uint32_t head[3] = {uint32_t(w), uint32_t(h), 0};
    std::memcpy(b.data() + 4, head, 12);
    std::memcpy(b.data() + 16, rgba.data(), size_t(w) * h * 4);
    return b;
}

// Red is the lowest byte and alpha the highest. The colours passed to the drawers have the same
// order without the alpha byte, so 0x00FFFF there is red plus green.
constexpr uint32_t kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u, kBlue = 0xFFFF0000u, kWhite = 0xFFFFFFFFu;

// An 8 x 8 frame of four 4 x 4 quadrants: red top-left, green top-right,
// blue bottom-left, white bottom-right (each quadrant's border is its own
// colour, so point sampling at an edge keeps it). Four such frames lie side
// by side on a 32 x 8 page.
std::vector<uint32_t> Quadrants() {
    // For example frame 1, x 6, y 5 goes to index 5 x 32 + 14 = 174 and is white, as both x and y
    // are 4 or more.
    std::vector<uint32_t> px(32 * 8);
    for (int f = 0; f < 4; ++f)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                px[size_t(y) * 32 + size_t(f * 8 + x)] = y < 4 ? (x < 4 ? kRed : kGreen) : (x < 4 ? kBlue : kWhite);
    return px;
}

// Shared fixture: sprite 0 has four 8 x 8 frames on one texture page, drawn to a 64 x 64 target. A
// test either looks at the vertices waiting in g_Batch or reads pixels back after drawing.
class SpriteDrawTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // Room pixels straight onto the 64 x 64 target: x right, y down.
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The translation sits in elements 12 to 14, so x becomes x / 32 - 1 and y becomes 1 - y /
        // 32: (0, 0) lands on (-1, 1) and (64, 64) on (1, -1). The negative y factor is what makes
        // y run down.
        const float pixels[16] = {1.0f / 32, 0, 0, 0, 0, -1.0f / 32, 0, 0, 0, 0, 0.0001f, 0, -1, 1, 0.5f, 1};
        Graphics::SetMatrices(identity, identity, pixels);
        Graphics::Flush();
        const std::vector<uint8_t> raw = RawImage(32, 8, Quadrants());
        // The image is copied into a block of its own because raw ends with SetUp, while the page
        // is used until TearDown frees the textures.
        auto* block = static_cast<uint8_t*>(VN_ALLOC(raw.size(), false));
        std::memcpy(block, raw.data(), raw.size());
        page_ = GR_Texture_AddPage(block, raw.size(), true);
        // Frame f starts at x = 8f on the page, so frame 2 covers x 16 to 23. LastFrame depends on
        // this layout to turn a texture coordinate back into a frame number.
        for (int f = 0; f < 4; ++f) entries_[f] = TPageEntry{int16_t(f * 8), 0, 8, 8, 0, 0, 8, 8, 8, 8, int16_t(page_)};
        frames_[0] = &entries_[0], frames_[1] = &entries_[1], frames_[2] = &entries_[2], frames_[3] = &entries_[3];
        CSprite s;
        s.width = s.height = 8;
        s.frameCount = 4;
        // The culling test counts on a radius of 12 here: with the origin in one corner, the
        // opposite corner is about 11.3 away.
        s.boundingRadius = Sprite_BoundingRadius(8, 8, 0, 0);
        s.pageEntries = nullptr;
        sprite_ = Sprite_Insert(0, s, "spr_quads");
        // The array is attached to the sprite in the table, not to the local s. Its elements point
        // into entries_, so the sprite must not be drawn once the fixture is gone.
        sprite_->pageEntries = new const TPageEntry*[4]{frames_[0], frames_[1], frames_[2], frames_[3]};
        // Several tests raise errors on purpose and then read g_ErrorRaiseCount and
        // g_LastErrorMessage, so suppression stays on until TearDown.
        g_ErrorsSuppressed = 1;
        debugStart_ = DebugText().size();
    }
    // What the debug console got since the test began.
    std::string NewDebug() const { return DebugText().substr(debugStart_); }
    void TearDown() override {
        // Quads still waiting in the batch refer to the texture page, so they are flushed before
        // the sprites and then the pages are released.
        Graphics::Flush();
        Sprite_ResetTable();
        GR_Texture_FreeAll();
        // A failed ASSERT leaves a test body early, but TearDown still runs. Global switches are
        // therefore put back here as well, so that one failure doesn't spread to later tests.
        GR_SpriteCullDisabled = false;
        GR_Draw_Set_Alpha(1.0f);
        g_ErrorsSuppressed = 0;
        Test_DeleteEveryObject();
        RendererTest::TearDown();
    }
    // Returns a copy, so the vertices stay readable after Drop or further draws. A plain quad
    // takes six vertices.
    static std::vector<Vertex24> Batch() {
        const auto* v = reinterpret_cast<const Vertex24*>(g_Batch.memory);
        return std::vector<Vertex24>(v, v + g_Batch.count);
    }
    // The frame the batch's last quad shows (from its left u), -1 for none.
    static int LastFrame() {
        std::vector<Vertex24> v = Batch();
        if (v.size() < 6) return -1;
        // The page is 32 texels wide and a frame 8, so u = 0.5 gives 0.5 x 32 / 8 = frame 2.
        // Rounding absorbs small errors in u. The first of the six vertices must be on the quad's
        // left edge.
        return int(std::lround(v[v.size() - 6].u * 32 / 8));
    }
    // Empties the batch so that counts and vertices checked next come only from the draws that
    // follow.
    static void Drop() {
        Graphics::NextBatchFrame();
        g_Batch.count = 0;
    }
    Pixel At(int x, int y) { return ReadPixel(x, y); }

    int32_t page_ = -1;
    TPageEntry entries_[4];
    const TPageEntry* frames_[4];
    CSprite* sprite_ = nullptr;
    size_t debugStart_ = 0;
};

// The sub-image is floored and then wrapped into 0 to 3: 5.7 gives 5 and so frame 1, -0.5 gives -1
// and so frame 3, -9 gives frame 3. NaN and infinity fall back to frame 0. The full and the simple
// draw must agree on each case.
TEST_F(SpriteDrawTest, FrameSelection) {
    struct Case {
        float subimg;
        int frame;
    } cases[] = {{-1, 3}, {5.7f, 1}, {0, 0}, {-0.5f, 3}, {3.99f, 3}, {NAN, 0}, {INFINITY, 0}, {1e10f, 0}, {-9, 3}};
    for (const Case& c : cases) {
        Drop();
        sprite_->Draw(c.subimg, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
        EXPECT_EQ(LastFrame(), c.frame) << c.subimg;
        Drop();
        sprite_->DrawSimple(c.subimg, 20, 20);
        EXPECT_EQ(LastFrame(), c.frame) << "simple " << c.subimg;
    }
    // 1e10 = 4 x 2500000000: frame 0 of 4, which 32-bit arithmetic would miss.
    int sequence = 0;
    // Being non-null is all that matters about this pointer here. It refers to a local int, so it
    // must be cleared again before the test ends.
    sprite_->sequence = reinterpret_cast<CSequence*>(&sequence);
    Drop();
    sprite_->Draw(-1, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    sprite_->DrawStretched(-1, 20, 20, 8, 8, 0xFFFFFF, 1);
    EXPECT_EQ(g_Batch.count, 0) << "a sequence sprite draws nothing for a negative sub-image";
    sprite_->Draw(2, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(LastFrame(), 2);
    sprite_->sequence = nullptr;

    CInstance* inst = new CInstance(20, 20, 100001, 0, false);
    inst->x = inst->y = 20;
    // -0.5 tells the two forms apart: truncation gives 0, while flooring gives -1, which wraps to
    // frame 3.
    inst->imageIndex = -0.5f;
    Drop();
    sprite_->DrawInstanceSimple(inst);
    EXPECT_EQ(LastFrame(), 0) << "the simple instance form truncates";
    Drop();
    sprite_->DrawInstance(inst);
    EXPECT_EQ(LastFrame(), 3) << "the instance form floors";
}

TEST_F(SpriteDrawTest, CullingAndWorldScale) {
    Drop();
    // With radius 12 each of the three stays outside the 64 x 64 view: -20 + 12 = -8 at the left,
    // 90 - 12 = 78 at the right and 100 - 12 = 88 at the bottom.
    sprite_->Draw(0, -20, 20, 1, 1, 0, 0xFFFFFF, 1);
    sprite_->DrawSimple(0, 90, 20);
    sprite_->DrawGeneral(0, 0, 0, 8, 8, 20, 100, 1, 1, 0, kWhite, kWhite, kWhite, kWhite, 1);
    EXPECT_EQ(g_Batch.count, 0) << "wholly outside the view";
    // A culled sprite is skipped in silence, unlike one whose texture is missing.
    EXPECT_EQ(NewDebug(), "");
    // -10 + 12 = 2, so the circle passes although the quad itself spans x -10 to -2. Culling may
    // keep a sprite that shows no pixel; the vertex count tells that it was batched, not that it
    // is visible.
    sprite_->Draw(0, -10, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_Batch.count, 6) << "its circle (radius 12) reaches into the view";
    Drop();
    // The larger scale, 2, doubles the radius to 24, and -20 + 24 = 4 lies in the view. The same
    // position was culled above at scale 1.
    sprite_->Draw(0, -20, 20, 2, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_Batch.count, 6) << "the radius grows with the larger scale";
    Drop();
    GR_SpriteCullDisabled = true;
    sprite_->Draw(0, -200, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_Batch.count, 6) << "culling off";
    GR_SpriteCullDisabled = false;

    // A world matrix scaling by 3 and moving right by 4: the centre at -13
    // lands at -35, and the radius grows to 36, so it still reaches x >= 0.
    Drop();
    // Under the identity world matrix the circle ends at -13 + 12 = -1, just short of the view.
    EXPECT_FALSE(Sprite_SphereIsVisible(-13, 20, 0, 12, true));
    float world[16];
    Matrix_Identity(world);
    world[0] = world[5] = world[10] = 3;
    world[12] = 4;
    Graphics::SetMatrix(Graphics::kMatrixWorld, world);
    EXPECT_TRUE(Sprite_SphereIsVisible(-13, 20, 0, 12, true));
    // The last argument decides whether the world matrix is applied. Without it the circle again
    // ends at -1, even though the matrix is still set.
    EXPECT_FALSE(Sprite_SphereIsVisible(-13, 20, 0, 12, false)) << "the planes alone";
}

TEST_F(SpriteDrawTest, MessagesAndRefusals) {
    Drop();
    // Only the slot is nulled; the entry itself lives in the fixture, so the slot can be refilled
    // from frames_ afterwards.
    sprite_->pageEntries[1] = nullptr;
    sprite_->Draw(1, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    sprite_->DrawSimple(1, 20, 20);
    EXPECT_EQ(g_Batch.count, 0);
    const std::string notLoaded = "Error: Texture page for spr_quads is not loaded\n";
    EXPECT_EQ(NewDebug(), notLoaded + notLoaded) << "every time it is drawn";
    sprite_->pageEntries[1] = frames_[1];

    // Runtime-texture frames with no texture: the numbered failures.
    CSprite runtime;
    runtime.width = runtime.height = 8;
    runtime.frameCount = 1;
    // Drawn at (20, 20), a circle of radius 12 spans 8 to 32 and passes culling. A culled sprite
    // would print nothing, and the messages expected below would not come.
    runtime.boundingRadius = 12;
    CSprite* r = Sprite_Insert(1, runtime, "spr_runtime");
    // The debug text already holds the two messages from above, so a new mark is taken instead of
    // using NewDebug.
    const size_t before = DebugText().size();
    r->DrawSimple(0, 20, 20);
    r->DrawStretched(0, 20, 20, 8, 8, 0xFFFFFF, 1);
    r->DrawPart(0, 0, 0, 4, 4, 20, 20, 1, 1, 0xFFFFFF, 1);
    r->DrawPos(0, 0, 0, 8, 0, 8, 8, 0, 8, 0xFFFFFF, 1);  // runtime frames: nothing, silently
    r->Draw(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    // The order of the text follows the order of the calls: 6 comes from the simple draw, 11 from
    // the stretched one, 13 from the part draw, and the full draw gives no number.
    EXPECT_EQ(DebugText().substr(before),
              "Error attempting to draw sprite (6) spr_runtime\nError attempting to draw sprite (11) spr_runtime\n"
              "Error attempting to draw sprite (13) spr_runtime\nError attempting to draw sprite spr_runtime\n");

    // Nine-slice sprites: refused by the part, general, pos and tiled drawers.
    auto* nine = new CNineSliceData();
    nine->enabled = true;
    sprite_->SetNineSlice(nine);
    Drop();
    // Lambdas without captures convert to plain function pointers, which is why the sprite is
    // passed in as a parameter.
    struct Refusal {
        const char* label;
        void (*draw)(const CSprite*);
    } refusals[] = {
        {"part", [](const CSprite* s) { s->DrawPart(0, 0, 0, 4, 4, 20, 20, 1, 1, 0xFFFFFF, 1); }},
        {"general", [](const CSprite* s) { s->DrawGeneral(0, 0, 0, 4, 4, 20, 20, 1, 1, 0, 0, 0, 0, 0, 1); }},
        {"pos", [](const CSprite* s) { s->DrawPos(0, 0, 0, 8, 0, 8, 8, 0, 8, 0xFFFFFF, 1); }},
        {"tiled", [](const CSprite* s) { s->DrawTiled(0, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1); }},
    };
    for (const Refusal& c : refusals) {
        // All four refusals give the same text, so the message alone could be left over from the
        // case before. The count, read afresh each round, proves that this drawer raised it.
        const int raised = g_ErrorRaiseCount;
        c.draw(sprite_);
        EXPECT_EQ(g_ErrorRaiseCount, raised + 1) << c.label;
        EXPECT_STREQ(g_LastErrorMessage,
                     "This function can't be used to draw sprites that have nine-slice drawing enabled")
            << c.label;
    }
    const int raised = g_ErrorRaiseCount;
    sprite_->Draw(0, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(g_ErrorRaiseCount, raised) << "the full draw hands it to nine-slice drawing";
    // Nine cells of six vertices make 54. The batch was last emptied before the refusals, so the
    // exact count also shows that the four refused draws added nothing.
    EXPECT_EQ(g_Batch.count, 54) << "nine cells, all stretched";
    Drop();

    // Nine-slice goes first, otherwise these drawers would raise the refusal tested above. The
    // frames stay in place, so it is the kind alone that stops them.
    sprite_->SetNineSlice(nullptr);
    sprite_->kind = kSpriteKindSWF;
    sprite_->DrawPart(0, 0, 0, 4, 4, 20, 20, 1, 1, 0xFFFFFF, 1);
    sprite_->DrawGeneral(0, 0, 0, 4, 4, 20, 20, 1, 1, 0, 0, 0, 0, 0, 1);
    EXPECT_EQ(g_Batch.count, 0) << "part drawers draw only bitmap sprites";
    sprite_->kind = kSpriteKindBitmap;
}

TEST_F(SpriteDrawTest, StretchedAndSimpleAlpha) {
    // An origin other than 0 is needed to tell the two drawers apart: the stretched draw ignores
    // it, while the simple draw places the corner at 20 - 4 = 16.
    sprite_->xOrigin = sprite_->yOrigin = 4;
    Drop();
    sprite_->DrawStretched(0, 10, 12, 0, 8, 0xFFFFFF, 1);
    EXPECT_EQ(g_Batch.count, 0) << "width 0";
    sprite_->DrawStretched(0, 10, 12, 16, 8, 0xFFFFFF, 1);
    std::vector<Vertex24> v = Batch();
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[0].x, 10) << "the top-left lands on (x, y) whatever the origin";
    EXPECT_FLOAT_EQ(v[0].y, 12);
    // Vertex 2 is the corner opposite vertex 0: 10 + 16 = 26 across and 12 + 8 = 20 down.
    EXPECT_FLOAT_EQ(v[2].x, 26) << "twice as wide";
    EXPECT_FLOAT_EQ(v[2].y, 20);

    Drop();
    GR_Draw_Set_Alpha(0.5f);
    sprite_->DrawSimple(0, 20, 20);
    v = Batch();
    ASSERT_EQ(v.size(), 6u);
    // The simple draw has no alpha parameter, so the global value applies. 0.5 x 255 = 127.5 is
    // cut to 127, not rounded up to 128.
    EXPECT_EQ(v[0].colour >> 24, 127u) << "simple bitmap draws take the draw alpha";
    EXPECT_FLOAT_EQ(v[0].x, 16) << "at x - x origin";
}

// Tile positions of the vector tile grid.
std::vector<std::pair<float, float>> Tiles(const CSprite* s, float x, float y, float xs, float ys, bool across,
                                           bool down, float aw, float ah) {
    // The grid reports each tile through a callback with an untyped user pointer. The vector
    // travels through that pointer, so the type in the callback's cast must match what is passed
    // as the last argument.
    std::vector<std::pair<float, float>> out;
    Sprite_VectorTileGrid(s, x, y, xs, ys, across, down, 0, 0, aw, ah,
                          [](void* user, float tx, float ty) {
                              static_cast<std::vector<std::pair<float, float>>*>(user)->push_back({tx, ty});
                          },
                          &out);
    return out;
}

TEST_F(SpriteDrawTest, VectorTileGrid) {
    // This sprite is neither in the table nor given any frames: the grid is worked out from its
    // width, height and scales without drawing.
    CSprite s;
    s.width = 10;
    s.height = 10;
    // Vertically only: one column at the given x.
    auto down = Tiles(&s, 13, 7, 1, 1, false, true, 30, 30);
    // The tiles step by 10 through y = 7. The first is pulled back to -3 so that it covers the
    // area's edge at 0, then come 7, 17 and 27; the next, 37, would start beyond 30.
    ASSERT_EQ(down.size(), 4u);
    for (auto& t : down) EXPECT_EQ(t.first, 13.0f);
    EXPECT_EQ(down[0].second, -3.0f);
    EXPECT_EQ(down[3].second, 27.0f);
    // A negative x scale still covers [0, 30) without gaps: each mirrored tile
    // spans [x - 10, x).
    auto mirrored = Tiles(&s, 13, 0, -1, 1, true, false, 30, 30);
    // The four positions are 3, 13, 23 and 33, which cover -7 to 33.
    ASSERT_EQ(mirrored.size(), 4u);
    // Holds the right edge reached so far. Each tile must begin at or before it, so the check also
    // needs the tiles to arrive from left to right.
    float covered = 0;
    for (auto& t : mirrored) {
        EXPECT_LE(t.first - 10, covered) << "no gap before " << t.first;
        covered = std::fmax(covered, t.first);
    }
    EXPECT_GE(covered, 30.0f);
    EXPECT_TRUE(Tiles(&s, 0, 0, 0, 1, true, true, 30, 30).empty()) << "a scale of 0 draws nothing";
    // The step would be 1e-29, so filling 30 would take some 3e30 tiles, and adding such a step to
    // a float near 30 wouldn't even change it. A cap on the number of tiles has to end the loop.
    EXPECT_LE(Tiles(&s, 0, 0, 1e-30f, 1, true, false, 30, 30).size(), 65536u) << "a tiny scale still ends";
}

TEST_F(SpriteDrawTest, ExtendedDrawReadBack) {
    // Over dark grey, the 8 x 8 frame rotated 90 degrees, mirrored, scaled by
    // 2, tinted to keep red and green only, at alpha 0.5.
    ClearBackBuffer(0.2f, 0.2f, 0.2f, 1);
    sprite_->xOrigin = sprite_->yOrigin = 0;
    sprite_->Draw(0, 32, 32, -2, 2, 90, 0x00FFFF, 0.5f);
    Graphics::Flush();
    // A source pixel (u, v) of the frame sits at (-2u, 2v) about the origin
    // after the scales; turned 90 degrees counter-clockwise on the y-down
    // screen, (px, py) goes to (x + py, y - px): (32 + 2v, 32 + 2u).
    //   red (u, v < 4)  -> x [32, 40), y [32, 40)    green (u >= 4) -> y [40, 48)
    //   blue (v >= 4)   -> x [40, 48), y [32, 40)    white -> x [40, 48), y [40, 48)
    // Each: half the tinted source (blue dropped) over the grey; the target's
    // alpha blends the same way (alpha byte 127 over 255).
    auto blend = [](int source) { return int(std::lround(source * 0.5 + 51 * 0.5)); };
    // 127 x 127 / 255 is about 63.25, and the opaque target adds 128, which gives 191.
    const int alpha = int(std::lround(127.0 * 127 / 255 + 255.0 * 128 / 255));
    const struct {
        int x, y;
        int r, g, b;
        const char* what;
    } probes[] = {
        {36, 36, 255, 0, 0, "red"},   {36, 44, 0, 255, 0, "green"}, {44, 36, 0, 0, 0, "blue tinted away"},
        {44, 44, 255, 255, 0, "white tinted yellow"}, {33, 47, 0, 255, 0, "green's far corner"},
        {20, 20, -1, -1, -1, "untouched"},            {31, 36, -1, -1, -1, "left of the frame"},
        {36, 48, -1, -1, -1, "below the frame"},
    };
    for (const auto& p : probes) {
        // A red of -1 marks a pixel the sprite must leave alone, so the grey 51 = 0.2 x 255 is
        // expected there. The tolerance of 1 is needed because blend uses exactly 0.5, while the
        // alpha byte weighs 127 / 255.
        const Pixel want = p.r < 0 ? Pixel{51, 51, 51, 255} : Pixel{blend(p.r), blend(p.g), blend(p.b), alpha};
        graphics_test::ExpectNear(At(p.x, p.y), want, 1, p.what);
    }
}


// The builtins, called through the builtin table.
class SpriteBuiltinsTest : public SpriteDrawTest {
protected:
    void SetUp() override {
        SpriteDrawTest::SetUp();
        // The table is emptied before registering, so that names are looked up among the builtins
        // registered here; a test needing others adds them itself.
        Function_FreeTable();
        Builtins_RegisterGraphic();
        inst_ = new CInstance(0, 0, 100001, 0, false);
        inst_->x = inst_->y = 20;
        structValue_ = Struct();
        Drop();
    }
    void TearDown() override {
        // These steps come before the base TearDown. The two globals may still hold the address of
        // a test's local room or of inst_, and must not outlive them.
        RValue_FreeIfCounted(&structValue_);
        g_RunRoom = nullptr;
        CurrentSkeletonInstance = nullptr;
        Function_FreeTable();
        SpriteDrawTest::TearDown();
    }
    // Runs a builtin as a script would, by name and with pointers to its arguments. It takes over
    // the arguments and frees them after the call, so callers can pass fresh values. A failed
    // lookup returns from Call only, not from the test.
    void Call(const char* name, QXObjectBase* self, std::vector<RValue> args) {
        int32_t row = -1;
        ASSERT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        RValue result = Undefined();
        Function_CallBuiltin(ScriptCall_Instance(self), nullptr, result, int32_t(args.size()), row,
                             pointers.data());
        EXPECT_EQ(RValue_Kind(&result), uint32_t(VALUE_UNDEFINED)) << name << " sets no result";
        for (RValue& v : args) RValue_FreeIfCounted(&v);
    }
    QXObjectBase* StructSelf() { return structValue_.pObj; }
    static RValue Sprite(int32_t index) {
        RValue v{};
        // The upper 32 bits are a fixed tag and the lower 32 hold the index. Casting the index to
        // unsigned first keeps a negative one from spreading its sign bits into the tag.
        v.v64 = int64_t(uint64_t(0x01000001) << 32 | uint32_t(index));
        v.kind = VALUE_REF;
        return v;
    }
    CInstance* inst_ = nullptr;
    RValue structValue_{};
};

TEST_F(SpriteBuiltinsTest, NegativeSubImagesAndDrawSelf) {
    // Frame 2 is chosen because -1 wraps to frame 3, so the result shows whether image_index or
    // the -1 itself was used.
    inst_->imageIndex = 2;
    Call("draw_sprite", inst_, {Sprite(0), Num(-1), Num(20), Num(20)});
    EXPECT_EQ(LastFrame(), 2) << "an instance draws its image_index";
    Drop();
    Call("draw_sprite", StructSelf(), {Sprite(0), Num(-1), Num(20), Num(20)});
    EXPECT_EQ(LastFrame(), 3) << "a struct hands -1 on";
    Drop();
    Errors errors;
    // Called directly, these functions raise an error for a negative sub-image from a struct,
    // whereas the same call through the table above drew frame 3.
    GR_Draw_Sprite(StructSelf(), 0, -1, 20, 20);
    EXPECT_EQ(errors.Last(), "draw_sprite() can only be called with a negative index from an instance\n");
    GR_Draw_Sprite_Ext(StructSelf(), 0, -1, 20, 20, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(errors.Last(), "draw_sprite_ext() can only be called with a negative index from an instance\n");
    GR_Draw_Sprite_Part(StructSelf(), 0, -1, 0, 0, 4, 4, 20, 20);
    EXPECT_EQ(errors.Last(), "draw_sprite_part() can only be called with a negative index from an instance\n");
    EXPECT_EQ(g_Batch.count, 0);
    GR_Draw_Sprite(inst_, 0, -1, 20, 20);
    EXPECT_EQ(LastFrame(), 2);
    GR_Draw_Sprite(StructSelf(), 9, 0, 20, 20);
    EXPECT_EQ(errors.Last(), "Unable to render sprite 9\n");

    // draw_self after a wrap: once with the pending advance, then plain.
    inst_->spriteIndex = 0;
    inst_->imageIndex = 1;
    // The first draw_self shows 1 + 1 = frame 2 and uses up the pending advance, so the second
    // shows frame 1.
    inst_->wrappedFrames = 1;
    Drop();
    Call("draw_self", inst_, {});
    EXPECT_EQ(LastFrame(), 2);
    Call("draw_self", inst_, {});
    EXPECT_EQ(LastFrame(), 1);
    EXPECT_EQ(CurrentSkeletonInstance, nullptr);
    const int before = errors.Count();
    Call("draw_self", StructSelf(), {});
    EXPECT_EQ(errors.Count(), before + 1);
    EXPECT_EQ(errors.Last(), "draw_self() can only be called from an instance\n");
}

// A world matrix set by script moves and scales what draw_sprite draws.
TEST_F(SpriteBuiltinsTest, MatrixSetWorldPlacesADrawnSprite) {
    Builtins_Register3D();
    // Unlike Call, this returns the builtin's result, which the caller then has to release. ASSERT
    // needs a function returning void, so a failed lookup is only recorded, and the row check
    // below keeps the call from running with -1.
    auto value = [](const char* name, std::vector<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        RValue result = Undefined();
        if (row >= 0)
            Function_CallBuiltin(nullptr, nullptr, result, int32_t(args.size()), row, pointers.data());
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        return result;
    };
    // Scale 2, then move by (16, 8): the 8 x 8 frame drawn at (4, 4) covers
    // x [24, 40), y [16, 32) instead of x, y [4, 12).
    RValue world = value("matrix_build", {Num(16), Num(8), Num(0), Num(0), Num(0), Num(0), Num(2), Num(2), Num(1)});
    ASSERT_EQ(RValue_Kind(&world), uint32_t(VALUE_ARRAY));
    RValue set = value("matrix_set", {Num(2), world});
    RValue_FreeIfCounted(&set);
    ClearBackBuffer(0, 0, 0, 1);
    sprite_->xOrigin = sprite_->yOrigin = 0;
    Call("draw_sprite", inst_, {Sprite(0), Num(0), Num(4), Num(4)});
    Graphics::Flush();
    // (4, 4) goes to (4 x 2 + 16, 4 x 2 + 8) = (24, 16). Each quadrant is now 8 pixels wide, so
    // the colours change at x = 32 and y = 24, which the probes at (31, 23) and (32, 24) pin down.
    const struct {
        int x, y;
        Pixel want;
        const char* what;
    } probes[] = {
        {25, 17, {255, 0, 0, 255}, "red, top left"},       {38, 17, {0, 255, 0, 255}, "green, top right"},
        {25, 30, {0, 0, 255, 255}, "blue, bottom left"},   {38, 30, {255, 255, 255, 255}, "white, bottom right"},
        {31, 23, {255, 0, 0, 255}, "red's last pixel"},    {32, 24, {255, 255, 255, 255}, "white's first pixel"},
        {6, 6, {0, 0, 0, 255}, "where it would be without the matrix"},
        {23, 20, {0, 0, 0, 255}, "left of it"},            {30, 32, {0, 0, 0, 255}, "below it"},
    };
    for (const auto& p : probes) graphics_test::ExpectNear(At(p.x, p.y), p.want, 1, p.what);
}

TEST_F(SpriteBuiltinsTest, RefusalsInOrder) {
    CSprite skeleton;
    skeleton.kind = kSpriteKindSkeleton;
    skeleton.frameCount = kSpriteSkeletonFrameCount;
    Sprite_Insert(1, skeleton, "spr_spine");
    CSprite vector;
    vector.kind = kSpriteKindSVG;
    vector.frameCount = 1;
    Sprite_Insert(2, vector, "spr_svg");
    const std::vector<RValue> none;
    // Sprite 7 doesn't exist, 1 is a skeleton and 2 a vector sprite. The number of errors matters
    // as well as the last text: for a missing sprite draw_sprite raises two, draw_sprite_part one
    // and the tiled forms none.
    struct Case {
        const char* name;
        int32_t sprite;
        int raised;
        const char* last;  // null: any
    } cases[] = {
        {"draw_sprite", 7, 2, "Unable to render sprite 7\n"},
        {"draw_sprite_ext", 7, 2, "Unable to render sprite 7\n"},
        {"draw_sprite_stretched", 7, 2, "Unable to render sprite 7\n"},
        {"draw_sprite_pos", 7, 2, "Trying to draw non-existing sprite."},
        {"draw_sprite_part", 7, 1, nullptr},
        {"draw_sprite_general", 7, 1, nullptr},
        {"draw_sprite_general", 1, 1, "draw_sprite_general: not supported for skeleton based sprites"},
        {"draw_sprite_general", 2, 1, "draw_sprite_general: not supported for vector sprites"},
        {"draw_sprite_part", 1, 1, "draw_sprite_part: not supported for skeleton based sprites"},
        {"draw_sprite_part_ext", 2, 1, "draw_sprite_part_ext: not supported for vector sprites"},
        {"draw_sprite_pos", 2, 1, "draw_sprite_pos: not supported for vector sprites"},
        {"draw_sprite_stretched", 1, 1, "draw_sprite_stretched: not supported for skeleton based sprites"},
        {"draw_sprite_stretched_ext", 1, 1, "draw_sprite_stretched_ext: not supported for skeleton based sprites"},
        {"draw_sprite_stretched", 2, 0, nullptr},  // vector sprites are stretched
        {"draw_sprite_tiled", 7, 0, nullptr},      // no room: nothing at all
        {"draw_sprite_tiled_ext", 7, 0, nullptr},
    };
    for (const Case& c : cases) {
        Errors errors;
        // Sixteen is what draw_sprite_general takes, the longest list here, so one set of
        // arguments serves every case.
        std::vector<RValue> args(16, Num(1));
        args[0] = Sprite(c.sprite);
        args[1] = Num(0);
        Call(c.name, StructSelf(), args);
        EXPECT_EQ(errors.Count(), c.raised) << c.name << " " << c.sprite;
        if (c.last != nullptr) {
            EXPECT_EQ(errors.Last(), c.last) << c.name << " " << c.sprite;
        }
    }
    // Part drawers refuse before reading the other arguments.
    EXPECT_EQ(g_Batch.count, 0);
    // The compiled part entry checks no kind: nothing drawn, nothing raised.
    Errors quiet;
    // The same skeleton sprite is refused with an error when draw_sprite_part is called through
    // the table.
    GR_Draw_Sprite_Part(StructSelf(), 1, 0, 0, 0, 4, 4, 20, 20);
    EXPECT_EQ(quiet.Count(), 0);
}

TEST_F(SpriteBuiltinsTest, ArgumentsReadLastToFirstAndTiling) {
    Errors errors;
    std::vector<RValue> args(9, Num(1));
    args[0] = Sprite(0);
    args[3] = Struct();
    args[8] = Struct();
    Call("draw_sprite_ext", StructSelf(), args);
    // Arguments 8 and 3, counted from 0, are structs where numbers are wanted. Reading from the
    // last to the first reports 8 and then 3, and the message counts from 1, hence "argument 4".
    ASSERT_EQ(errors.Count(), 2);
    EXPECT_NE(errors.Last().find("argument 4"), std::string::npos) << "the lowest is reported last: " << errors.Last();

    // In a 64 x 64 room the tiled draw covers it: a 2 x 2 grid of cells or more.
    CRoom room;
    room.width = room.height = 64;
    // Without a current room the tiled builtins draw nothing. The room is a local, so the global
    // is cleared below before it goes out of scope.
    g_RunRoom = &room;
    Drop();
    Call("draw_sprite_tiled", StructSelf(), {Sprite(0), Num(0), Num(3), Num(5)});
    // 64 quads is the least that can cover the room. Starting from (3, 5) the grid needs further
    // tiles cut off at the edges, so the check allows more.
    EXPECT_GE(g_Batch.count, 6 * 64) << "8 x 8 tiles over 64 x 64";
    ClearBackBuffer(0, 0, 0, 1);
    Drop();
    Call("draw_sprite_tiled", StructSelf(), {Sprite(0), Num(0), Num(3), Num(5)});
    // Tile corners repeat every 8 pixels from (3, 5): red at the tile start.
    graphics_test::ExpectNear(At(3 + 16 + 1, 5 + 24 + 1), {255, 0, 0, 255}, 1, "red of a tile");
    graphics_test::ExpectNear(At(3 + 16 + 5, 5 + 24 + 5), {255, 255, 255, 255}, 1, "white of a tile");
    // The tile over this corner starts at (3 - 8, 5 - 8) = (-5, -3), so (1, 1) shows its pixel (6,
    // 4), which is in the white quadrant.
    graphics_test::ExpectNear(At(1, 1), {255, 255, 255, 255}, 1, "white of the tile cut at the corner");
    g_RunRoom = nullptr;

    // The saved skeleton instance comes back after draw_sprite_ext.
    CurrentSkeletonInstance = inst_;
    Call("draw_sprite_ext", StructSelf(), {Sprite(0), Num(0), Num(20), Num(20), Num(1), Num(1), Num(0),
                                           Num(0xFFFFFF), Num(1)});
    EXPECT_EQ(CurrentSkeletonInstance, inst_);
}

TEST_F(SpriteBuiltinsTest, PartStretchedPosAndGeneralReadBack) {
    // The four draws cover separate areas (x 0 to 4, 8 to 24 and 30 to 46 at the top, and y 20 to
    // 28 below), so each probe tests one drawer.
    ClearBackBuffer(0, 0, 0, 1);
    // The green quadrant alone at (0, 0).
    Call("draw_sprite_part", StructSelf(), {Sprite(0), Num(0), Num(4), Num(0), Num(4), Num(4), Num(0), Num(0)});
    // The frame stretched to 16 x 8 at (8, 0).
    Call("draw_sprite_stretched", StructSelf(), {Sprite(0), Num(0), Num(8), Num(0), Num(16), Num(8)});
    // Onto the corners of a 16 x 16 square at (30, 0).
    Call("draw_sprite_pos", StructSelf(),
         {Sprite(0), Num(0), Num(30), Num(0), Num(46), Num(0), Num(46), Num(16), Num(30), Num(16), Num(1)});
    // Tinted green at every corner at (0, 20): red turns black, white green.
    const double green = double(0x00FF00);
    Call("draw_sprite_general", StructSelf(),
         {Sprite(0), Num(0), Num(0), Num(0), Num(8), Num(8), Num(0), Num(20), Num(1), Num(1), Num(0), Num(green),
          Num(green), Num(green), Num(green), Num(1)});
    // The probes convert back to frame pixels: the stretched draw doubles x only, so (10, 6) shows
    // (1, 6), blue; the pos draw doubles both, so (43, 3) shows (6, 1), green.
    const struct {
        int x, y;
        Pixel want;
        const char* what;
    } probes[] = {
        {2, 2, {0, 255, 0, 255}, "part: green"},        {5, 2, {0, 0, 0, 255}, "part: nothing beyond it"},
        {2, 6, {0, 0, 0, 255}, "part: 4 rows only"},    {10, 2, {255, 0, 0, 255}, "stretched: red"},
        {22, 2, {0, 255, 0, 255}, "stretched: green"},  {10, 6, {0, 0, 255, 255}, "stretched: blue"},
        {22, 6, {255, 255, 255, 255}, "stretched: white"}, {25, 2, {0, 0, 0, 255}, "stretched: ends at 24"},
        {33, 3, {255, 0, 0, 255}, "pos: red"},          {43, 13, {255, 255, 255, 255}, "pos: white"},
        {43, 3, {0, 255, 0, 255}, "pos: green"},        {2, 22, {0, 0, 0, 255}, "general: red tinted away"},
        {6, 22, {0, 255, 0, 255}, "general: green"},    {6, 26, {0, 255, 0, 255}, "general: white tinted green"},
    };
    for (const auto& p : probes) graphics_test::ExpectNear(At(p.x, p.y), p.want, 1, p.what);
}

}  // namespace
}  // namespace sprite_draw_test
