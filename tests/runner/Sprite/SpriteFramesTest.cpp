// A sprite's frames, boxes and masks: the mask building modes and shapes,
// the mask test with nine-slice mapping, scaled boxes, frame textures,
// bitmaps read back from pages, and the small geometric routines.
#include <cmath>

#include "runner/Sprite/Sprite_Class.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"

namespace sprite_frames_test {
namespace {

using namespace sprite_test;

// Runs a sprite's collision, texture and bitmap routines on small images whose pixels come from a
// function of frame, x and y. SetCollisionMask, or a hand-set box followed by CreateMasks, gives
// the box and the mask bits; GetFrameMask then hands out one frame's bits for Bit and PointInMask
// to read. Box edges are inclusive pixel positions, so a box of one pixel has equal left and
// right. The option bits and the draw depth are globals, and the tests that change them put them
// back.
class SpriteFramesTest : public SpriteTest {};

// Goes with mode 0, where the box is worked out from the pixels, so these zeros never show up in
// the result.
const float kNoBox[4] = {0, 0, 0, 0};

TEST_F(SpriteFramesTest, AutomaticMaskOfOneVisiblePixelTrimsTheEntry) {
    CSprite* s = Runtime(16, 16, 1, [](int, int x, int y) { return x == 3 && y == 5 ? kRed : 0u; });
    // The arguments are separate masks per frame, box mode (0 automatic, 1 full image, 2 manual),
    // the manual box, the shape and the alpha tolerance.
    s->SetCollisionMask(true, 0, kNoBox, 0, 0);
    EXPECT_EQ(s->bboxLeft, 3.0f);
    EXPECT_EQ(s->bboxTop, 5.0f);
    EXPECT_EQ(s->bboxRight, 3.0f);
    EXPECT_EQ(s->bboxBottom, 5.0f);
    ASSERT_EQ(s->maskCount, 1);
    // The mask covers the box, not the frame: one pixel takes one byte, where 16 x 16 would take
    // 32. The leftmost pixel is the highest bit, hence 0x80.
    EXPECT_EQ(s->masks[0].size, 1u);
    EXPECT_EQ(s->masks[0].bits[0], 0x80);
    const TPageEntry* e = s->pageEntries[0];
    // Trimming moves the place on the page and the offset in the frame by the same (3, 5), so the
    // pixel keeps its position when drawn.
    EXPECT_EQ(e->x, 3);
    EXPECT_EQ(e->y, 5);
    EXPECT_EQ(e->xOffset, 3);
    EXPECT_EQ(e->yOffset, 5);
    EXPECT_EQ(e->w, 1);
    EXPECT_EQ(e->cropWidth, 1);
    EXPECT_EQ(e->cropHeight, 1);
    // A frame with nothing visible gets the one-pixel entry.
    CSprite* empty = Runtime(8, 8, 1, [](int, int, int) { return 0u; });
    empty->SetCollisionMask(true, 0, kNoBox, 0, 0);
    EXPECT_EQ(empty->pageEntries[0]->cropWidth, 1);
    EXPECT_EQ(empty->pageEntries[0]->xOffset, 0);
    // With no visible pixel the box falls back to pixel (0, 0) and is not left inverted.
    EXPECT_EQ(empty->bboxRight, 0.0f);
}

TEST_F(SpriteFramesTest, ToleranceComparesTheAlphaByte) {
    // Alpha 128 at (1, 1), 129 at (4, 2).
    CSprite* s = Runtime(8, 4, 1, [](int, int x, int y) {
        return x == 1 && y == 1 ? 0x800000FFu : (x == 4 && y == 2 ? 0x810000FFu : 0u);
    });
    // The tolerance is given in the position of the alpha byte and the comparison is strict: 128
    // is not above 128, so only the pixel with 129 counts.
    s->SetCollisionMask(true, 0, kNoBox, 0, 128u << 24);
    EXPECT_EQ(s->bboxLeft, 4.0f);
    EXPECT_EQ(s->bboxTop, 2.0f);
    EXPECT_EQ(s->bboxRight, 4.0f);
    EXPECT_EQ(BitCount(s, 0), 1);
    // Pixel (1, 1) lies outside the box the first call left, so this call has to search the whole
    // frame again and not just the trimmed part.
    s->SetCollisionMask(true, 0, kNoBox, 0, 127u << 24);
    EXPECT_EQ(s->bboxLeft, 1.0f);
    EXPECT_TRUE(Bit(s, s->GetFrameMask(0), 1, 1));
    EXPECT_TRUE(Bit(s, s->GetFrameMask(0), 4, 2));
}

TEST_F(SpriteFramesTest, EllipseAndDiamondMasksCoverTheManualBox) {
    CSprite* s = Runtime(10, 10, 1, [](int, int, int) { return kRed; });
    const float box[4] = {0, 0, 9, 9};
    for (int shape : {2, 3}) {
        s->SetCollisionMask(true, 2, box, shape, 0);
        int n = 0, want = 0;
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 10; ++x) {
                // Edges 0 to 9 span ten pixels, which puts the centre at 4.5 and the radius at 5.
                const double dx = (x - 4.5) / 5, dy = (y - 4.5) / 5;
                const bool in = shape == 2 ? dx * dx + dy * dy < 1 : std::fabs(dx) + std::fabs(dy) < 1;
                want += in;
                // Counts the pixels that agree with the formula, set or clear, so a full match is
                // all 100 pixels of the frame.
                n += Bit(s, s->GetFrameMask(0), x, y) == in;
            }
        EXPECT_EQ(n, 100) << "shape " << shape;
        EXPECT_FALSE(Bit(s, s->GetFrameMask(0), 0, 0));
        // At (0, 4) the distances are 0.9 and 0.1: the ellipse gets 0.81 + 0.01 = 0.82 and
        // includes it, the diamond gets exactly 1 and does not.
        EXPECT_TRUE(Bit(s, s->GetFrameMask(0), 0, 4) == (shape == 2));
        EXPECT_GT(want, 0);
    }
}

TEST_F(SpriteFramesTest, SeparateMasksOffOrsFrameZeroIntoTheOthers) {
    CSprite* s = Runtime(8, 8, 3, [](int f, int x, int y) {
        return (f == 0 && x == 1 && y == 1) || (f == 2 && x == 6 && y == 6) || (f == 1 && x == 3 && y == 3) ? kRed
                                                                                                           : 0u;
    });
    const float full[4] = {0, 0, 7, 7};
    s->SetCollisionMask(false, 2, full, 0, 0);
    EXPECT_TRUE(Bit(s, s->GetFrameMask(2), 6, 6));
    EXPECT_TRUE(Bit(s, s->GetFrameMask(2), 1, 1));
    // Only frame 0 is merged in; frame 1's pixel must not travel on to frame 2.
    EXPECT_FALSE(Bit(s, s->GetFrameMask(2), 3, 3));
    EXPECT_EQ(BitCount(s, 0), 1);
    // Building again with separate masks starts afresh, so the bit taken from frame 0 disappears.
    s->SetCollisionMask(true, 2, full, 0, 0);
    EXPECT_FALSE(Bit(s, s->GetFrameMask(2), 1, 1));
}

TEST_F(SpriteFramesTest, ManualBoxesAreClampedExceptEllipseAndDiamond) {
    CSprite* s = Runtime(16, 8, 1, [](int, int, int) { return kRed; });
    const float wide[4] = {-5, -3, 40, 30};
    struct Case {
        int shape;
        float l, t, r, b;
    };
    // Shapes 0 and 1 are cut to the 16 x 8 image, last column 15 and last row 7. Shapes 2 and 3
    // keep the box as given, since cutting it would move their centre and change their radii.
    for (const Case& c : {Case{0, 0, 0, 15, 7}, Case{1, 0, 0, 15, 7}, Case{2, -5, -3, 40, 30}, Case{3, -5, -3, 40, 30}}) {
        s->SetCollisionMask(true, 2, wide, c.shape, 0);
        EXPECT_EQ(s->bboxLeft, c.l) << c.shape;
        EXPECT_EQ(s->bboxTop, c.t) << c.shape;
        EXPECT_EQ(s->bboxRight, c.r) << c.shape;
        EXPECT_EQ(s->bboxBottom, c.b) << c.shape;
        // Shape 1 is tested by its box alone, so the mask left by the shape 0 pass must be gone.
        EXPECT_EQ(s->maskCount, c.shape == 1 ? 0 : 1) << c.shape;
    }
    s->SetCollisionMask(true, 1, wide, 0, 0);
    EXPECT_EQ(s->bboxRight, 15.0f);
}

TEST_F(SpriteFramesTest, FrameTexturesWrapAndVectorSpritesHaveNone) {
    CSprite* s = Runtime(2, 2, 4, [](int, int, int) { return kRed; });
    // A frame's handle is the address of its page entry. Over four frames, -1 wraps to 3 and 5
    // wraps to 1.
    EXPECT_EQ(s->GetTexture(-1), reinterpret_cast<intptr_t>(s->pageEntries[3]));
    EXPECT_EQ(s->GetTexture(5), reinterpret_cast<intptr_t>(s->pageEntries[1]));
    EXPECT_EQ(s->pageEntries[3]->page, s->textures[3]);
    EXPECT_NE(GR_Texture_HandleEntry(s->GetTexture(2)), nullptr) << "runtime entries are live handles";
    s->kind = kSpriteKindSVG;
    EXPECT_EQ(s->GetTexture(0), -1);
    s->kind = kSpriteKindBitmap;
    // The address is taken before Clear releases the entry; afterwards it serves only as a stale
    // handle to look up.
    const TPageEntry* e = s->pageEntries[0];
    s->Clear();
    EXPECT_EQ(GR_Texture_HandleEntry(reinterpret_cast<intptr_t>(e)), nullptr) << "forgotten when freed";
    EXPECT_EQ(s->GetTexture(0), -1);
}

TEST_F(SpriteFramesTest, NineSliceMapsStretchedPointsBackIntoTheImage) {
    // Only image column 14 is solid; 4-pixel borders on every side.
    CSprite* s = Runtime(16, 16, 1, [](int, int x, int) { return x == 14 ? kRed : 0u; });
    // The box is set before CreateMasks because the mask is laid out over it; with the full image,
    // mask columns equal image columns.
    s->bboxLeft = 0, s->bboxTop = 0, s->bboxRight = 15, s->bboxBottom = 15;
    s->CreateMasks();
    auto* n = new CNineSliceData();
    n->left = n->top = n->right = n->bottom = 4;
    n->enabled = true;
    s->SetNineSlice(n);
    const uint8_t* m = s->GetFrameMask(0);
    // Right border column at xscale 2: W - (W - x) * 2.
    EXPECT_TRUE(s->PointInMask(15.0f, 8, m, 2, 1, false));   // 16 - 2 = 14
    EXPECT_TRUE(s->PointInMask(15.4f, 8, m, 2, 1, false));   // 14.8
    EXPECT_FALSE(s->PointInMask(15.6f, 8, m, 2, 1, false));  // 15.2
    // A hidden centre never hits, whatever the mask says.
    CSprite* full = Runtime(16, 16, 1, [](int, int, int) { return kRed; });
    full->bboxRight = full->bboxBottom = 15;
    full->CreateMasks();
    auto* h = new CNineSliceData();
    h->left = h->top = h->right = h->bottom = 4;
    h->enabled = true;
    // Entry 4 is the centre cell's mode. With 4-pixel borders, (8, 8) falls in the centre and (1,
    // 1) in a corner.
    h->tileMode[4] = kNineSliceHide;
    full->SetNineSlice(h);
    EXPECT_FALSE(full->PointInMask(8, 8, full->GetFrameMask(0), 1, 1, false));
    EXPECT_TRUE(full->PointInMask(1, 1, full->GetFrameMask(0), 1, 1, false)) << "corners have no mode";
    EXPECT_TRUE(full->PointInMask(3, 3, nullptr, 1, 1, false)) << "no mask hits";
}

TEST_F(SpriteFramesTest, ScaledBoundingBoxWithAndWithoutNineSlice) {
    CSprite s;
    s.width = 16, s.height = 16, s.frameCount = 1;
    s.xOrigin = 4, s.yOrigin = 4;
    s.bboxLeft = 2, s.bboxTop = 3, s.bboxRight = 10, s.bboxBottom = 12;
    float b[4];
    s.GetScaledBoundingBox(b, 2, -1);
    // Right is (10 + 1 - 4) * 2 = 14, the added one covering the last pixel. The negative y scale
    // turns 3 and 13 into 1 and -9, which are then put in ascending order.
    EXPECT_EQ((std::vector<float>{b[0], b[1], b[2], b[3]}), (std::vector<float>{-4, -9, 14, 1}));
    g_OptionBits |= 1ull << kOptionCollisionCompatibility;
    s.GetScaledBoundingBox(b, 2, -1);
    // The compatibility option takes one off the right and bottom after scaling: 14 becomes 13 and
    // 1 becomes 0.
    EXPECT_EQ((std::vector<float>{b[0], b[1], b[2], b[3]}), (std::vector<float>{-4, -9, 13, 0}));
    g_OptionBits &= ~(1ull << kOptionCollisionCompatibility);
    // Nine-slice: borders keep their size, the centre takes the stretch.
    // 16 wide at xscale 3 is 48: an edge at 10 (between the 4-pixel
    // borders) maps to 4 + (10 - 4) / 8 * 40 = 34; 11 to 39.
    auto* n = new CNineSliceData();
    n->left = n->top = n->right = n->bottom = 4;
    n->enabled = true;
    s.SetNineSlice(n);
    s.GetScaledBoundingBox(b, 3, 1);
    // Left edge 2 lies in the fixed border and stays 2, but the origin still scales in full: 4 * 3
    // = 12.
    EXPECT_FLOAT_EQ(b[0], 2 - 12);
    EXPECT_FLOAT_EQ(b[2], 39 - 12);
    EXPECT_FLOAT_EQ(b[1], 3 - 4);
    EXPECT_FLOAT_EQ(b[3], 13 - 4);
    s.SetNineSlice(nullptr);
}

TEST_F(SpriteFramesTest, SmallRoutines) {
    EXPECT_EQ(WrapFloat(-1, 4), 3.0f);
    // A range of zero returns the value unchanged.
    EXPECT_EQ(WrapFloat(5, 0), 5.0f);
    EXPECT_EQ(WrapFloat(9, 4), 1.0f);
    EXPECT_EQ(ClampDepth(-20000), -16000.0f);
    SetDrawDepth(99999);
    EXPECT_EQ(g_GR_Depth, 16000.0f);
    SetDrawDepth(0);
    const float box[4] = {0, 0, 10, 10};
    EXPECT_TRUE(LineOverlapsBox(box, 20, 5, -5, 6)) << "right to left, mostly horizontal";
    EXPECT_TRUE(LineOverlapsBox(box, 5, 30, 6, -2)) << "bottom to top, steep";
    EXPECT_FALSE(LineOverlapsBox(box, 20, 5, 12, 6));
    EXPECT_TRUE(LineOverlapsBox(box, 3, 3, 3, 3));
    EXPECT_FALSE(LineOverlapsBox(box, 10, 3, 10, 3)) << "a point on the right edge is outside";
    // The ellipse has centre 14 and radius 6, so the box corner (10, 10) gives 0.44 + 0.44,
    // inside. In the next case centre 19.75 and radius 10.25 give about 1.81, outside.
    EXPECT_TRUE(EllipseOverlapsBox(box, 8, 8, 20, 20));
    EXPECT_FALSE(EllipseOverlapsBox(box, 9.5f, 9.5f, 30, 30)) << "only the ellipse's empty corner";
}

TEST_F(SpriteFramesTest, BitmapsReadBackFromPages) {
    // A page of two 4 x 2 frames side by side; the second is red on blue.
    CSprite* src = Runtime(8, 2, 1, [](int, int x, int y) { return x < 4 ? kGreen : (y == 0 ? kRed : kBlue); });
    CSprite* s = Runtime(1, 1, 1, [](int, int, int) { return 0u; });
    s->Clear();
    s->width = 4, s->height = 2, s->frameCount = 2;
    // The sprite keeps pointers to these entries, so they need storage that outlasts the test
    // body.
    static TPageEntry entries[2];
    // The fields run: place and size on the page, offset in the frame, cropped size, full frame
    // size, page.
    entries[0] = TPageEntry{0, 0, 4, 2, 0, 0, 4, 2, 4, 2, int16_t(src->textures[0])};
    entries[1] = TPageEntry{4, 0, 4, 2, 0, 0, 4, 2, 4, 2, int16_t(src->textures[0])};
    s->pageEntries = new const TPageEntry*[2]{&entries[0], &entries[1]};
    CBitmap32* b = s->GenerateBitmapDataForFrame(1);
    ASSERT_NE(b, nullptr);
    int n = 0;
    const uint32_t* px = b->GetData(&n);
    EXPECT_EQ(px[0], kRed);
    // Index 4 is the start of the second row of a bitmap four pixels wide.
    EXPECT_EQ(px[4], kBlue);
    delete b;
    EXPECT_EQ(s->GenerateBitmapDataForFrame(2), nullptr);
    // Runtime textures are never given to a sprite whose frames are pages.
    s->CreateTextures(false);
    EXPECT_EQ(s->textureCount, 0);
    s->SetCollisionMask(true, 0, kNoBox, 0, 0);
    EXPECT_EQ(s->maskCount, 0);
    EXPECT_TRUE(s->GenerateBitmaps());
    EXPECT_EQ(s->bitmapCount, 2);
    // Only format 6 pages can be read.
    const int32_t other = GR_Texture_CreateEmpty(4, 4, false, false, kSurfaceR8);
    // The sprite points at this entry, so changing its page here changes what frame 0 reads.
    entries[0].page = int16_t(other);
    ClearError();
    EXPECT_EQ(s->GenerateBitmapDataForFrame(0), nullptr);
    EXPECT_EQ(LastError(), "GenerateBitmapDataForFrame() - can't use texture with format surface_r8unorm, must be "
                           "surface_rgba8unorm");
    delete[] s->pageEntries;
    // The array was allocated by the test and is freed by it; the null keeps the sprite from using
    // it afterwards.
    s->pageEntries = nullptr;
}

TEST_F(SpriteFramesTest, BoxModesAndManualBoxes) {
    CSprite* s = Runtime(8, 8, 1, [](int, int x, int y) { return x >= 2 && x <= 5 && y == 3 ? kRed : 0u; });
    s->ComputeBoundingBox();
    EXPECT_EQ((std::vector<float>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              (std::vector<float>{2, 3, 5, 3}));
    s->SetBBoxMode(1);
    EXPECT_EQ(s->bboxRight, 7.0f);
    const float manual[4] = {1, 1, 2, 2};
    s->SetBBox(manual);
    EXPECT_EQ(s->bboxRight, 7.0f) << "only in manual mode";
    s->SetBBoxMode(2);
    s->SetBBox(manual);
    EXPECT_EQ(s->bboxRight, 2.0f);
    // Rows 1 and 2 are both included: 2 - 1 + 1 = 2.
    EXPECT_EQ(s->MaskRows(), 2);
}

}  // namespace
}  // namespace sprite_frames_test
