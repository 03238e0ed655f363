// Vector sprite payloads: SWF and SVG readers, totals, gradient ramps,
// embedded bitmaps, run-length masks and hostile payloads.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/LoadSave.h"
#include "runner/IO/PngWriter.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorData.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"
#include "tests/runner/Sprite/VectorPayload.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataFileWriter.h"

namespace vector_data_test {
namespace {

using namespace vector_payload;
using sprite_test::SpriteTest;

// Builds vector payloads word by word, hands them to the CSprite loaders and checks the fields,
// totals and textures that come out. A few tests skip the loaders and call the gradient, run-mask
// and bitmap decoders directly on small arrays. Payloads with a version word start with their
// table length and version, then come characters (shapes and bitmaps) and a timeline whose objects
// name characters by index. Failing input is made from a good payload by cutting it short or
// replacing one word. The last tests take the same payloads through a data-file image and through
// the save area. Colours are 32-bit words with red in the low byte and alpha in the high byte.
constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u;

class VectorDataTest : public SpriteTest {};

TEST_F(VectorDataTest, HeaderVersionDecidesTablesAndMeshHeaderWords) {
    struct Case {
        uint32_t w0;
        int32_t version;
        size_t tableBytes;
        int headerWords;
        int32_t fillEdges;  // what the reader must see in h9
    };
    const Case cases[] = {
        {0, 4, 0, 9, 0},               // no version word, version 4
        {0x8000000Cu, 5, 12, 11, 4},   // version word, 12 bytes of tables, h9 and h10
        {0x80000000u, 6, 0, 13, 4},    // all 13 header words
        {0x80000003u, 8, 3, 13, 4},    // a table length padded to a word
    };
    for (const Case& c : cases) {
        Words w;
        w.U(c.w0);
        // The top bit of the first word says that a version word follows, and the low bits give
        // the table length: 0x8000000C means a version and 12 bytes of tables. With 0 the next
        // word is already the character count.
        if (c.w0 & 0x80000000u) w.I(c.version);
        w.Bytes(std::vector<uint8_t>(c.tableBytes, 0xAB));
        w.I(1);
        w.I(1).I(7).F(0).F(20).F(0).F(20).I(1);
        // A nine-word header has no h9 to hold an edge count, so the fringe is asked for just in
        // the longer layouts.
        SolidSubShape(w, c.headerWords, kRed, 0, 0, 20, 20, c.headerWords > 9);
        Timeline(w, 0, 20, 0, 20, {{Object{}}});
        CSprite s;
        s.fromGameFile = 0;
        ASSERT_TRUE(s.LoadSWF(w.data(), w.size(), 0, 0)) << c.version << ": " << Vector_LastError();
        ASSERT_EQ(s.swfCharacterCount, 1);
        const VectorMesh& m = s.swfCharacters[0]->shape->subshapes[0].meshes[0];
        EXPECT_EQ(m.FillVertexCount(), 4) << c.version;
        EXPECT_EQ(m.FillTriangleCount(), 2) << c.version;
        EXPECT_EQ(m.FillEdgeCount(), c.fillEdges) << c.version;
        // The last index of the second triangle (0, 2, 3). A header read one word too short or too
        // long would shift the lists and put another value here.
        EXPECT_EQ(m.fillTris[5], 3) << c.version;
        EXPECT_EQ(s.swfCharacters[0]->shape->totalFillVertices, 6) << c.version;
        // Two fill triangles, plus two more for each fringe edge, at three vertices a triangle:
        // with 4 edges 3 * (2 + 8) = 30, with none 6.
        EXPECT_EQ(s.swfCharacters[0]->shape->totalVerticesAA, 3 * (2 + 2 * c.fillEdges)) << c.version;
        EXPECT_EQ(s.swfTimeline->frameCount, 1);
    }
}

TEST_F(VectorDataTest, DisplayObjectColoursSwapFirstAndThirdAndBoundsScaleByTwips) {
    Words w;
    SWFHeader(w, 8);
    w.I(1);
    SolidShapeCharacter(w, 8, 1, kRed, 0, 0, 200, 200);
    Object o;
    // Four different values, so that a wrong channel order shows: 10, 20, 30, 40 in the file must
    // come out as 30, 20, 10, 40.
    o.fileMul[0] = 10, o.fileMul[1] = 20, o.fileMul[2] = 30, o.fileMul[3] = 40;
    o.fileAdd[0] = 1, o.fileAdd[1] = 2, o.fileAdd[2] = 3, o.fileAdd[3] = 4;
    o.tx = 100, o.ty = 60;
    o.depth = 3, o.clipDepth = 5;
    // The bounds go in as least x, greatest x, least y, greatest y, in twips. At 20 twips a pixel,
    // -20, 400, -40, 600 become -1, 20, -2, 30. The second frame has no objects but still counts
    // as a frame.
    Timeline(w, -20, 400, -40, 600, {{o}, {}});
    CSprite s;
    s.fromGameFile = 0;
    ASSERT_TRUE(s.LoadSWF(w.data(), w.size(), 3, 4));
    const SWFDisplayObject& d = s.swfTimeline->frames[0].objects[0];
    EXPECT_EQ(std::vector<int32_t>(d.colourMul, d.colourMul + 4), (std::vector<int32_t>{30, 20, 10, 40}));
    EXPECT_EQ(std::vector<int32_t>(d.colourAdd, d.colourAdd + 4), (std::vector<int32_t>{3, 2, 1, 4}));
    EXPECT_EQ(d.depth, 3);
    EXPECT_EQ(d.clipDepth, 5);
    EXPECT_FLOAT_EQ(d.matrix[12], 100);  // translation stays in file units
    EXPECT_FLOAT_EQ(d.matrix[13], 60);
    EXPECT_FLOAT_EQ(d.matrix[0], 1);
    EXPECT_FLOAT_EQ(d.matrix[15], 1);
    EXPECT_FLOAT_EQ(s.swfTimeline->bounds[1], 20.0f);
    EXPECT_FLOAT_EQ(s.swfTimeline->bounds[3], 30.0f);
    EXPECT_EQ(s.swfTimeline->frames[1].objectCount, 0);
    EXPECT_EQ(s.frameCount, 2);
    // A sprite not from the game file takes the timeline box, the origin,
    // box mode 0 and the radius to the farthest corner (-1, -2)..(20, 30).
    EXPECT_FLOAT_EQ(s.bboxLeft, -1.0f);
    EXPECT_FLOAT_EQ(s.bboxTop, -2.0f);
    EXPECT_FLOAT_EQ(s.bboxRight, 20.0f);
    EXPECT_FLOAT_EQ(s.bboxBottom, 30.0f);
    EXPECT_EQ(s.bboxMode, 0);
    EXPECT_EQ(s.collisionKind, kSpriteCollisionBox);
    // The size is the greatest bound, not the span: the box runs from -1 to 20, yet the width is
    // 20 and not 21.
    EXPECT_EQ(s.width, 20);
    EXPECT_EQ(s.height, 30);
    EXPECT_EQ(s.xOrigin, 3);
    EXPECT_EQ(s.boundingRadius, 31);  // from (3, 4) to (20, 30): 31.06
}

TEST_F(VectorDataTest, SVGVersionsBelowAndFromFour) {
    {
        // Version 3: no frame list, one shape, no shape count.
        Words w;
        // With no frame list and no shape count, the payload opens with the shape itself: a zero
        // word, its bounds in pixels as x 2..12 and y 3..9, then one subshape.
        w.U(0).F(2).F(12).F(3).F(9).I(1);
        SolidSubShape(w, 13, kRed, 2, 3, 12, 9);
        w.I(0).I(0).I(0);
        CSprite s;
        s.fromGameFile = 0;
        ASSERT_TRUE(s.LoadSVG(w.data(), w.size(), 0, 0, 3)) << Vector_LastError();
        EXPECT_EQ(s.svgShapeCount, 1);
        // The reader has to supply the missing frame list itself, as one frame that names shape 0,
        // so later code can treat old and new versions alike.
        EXPECT_EQ(s.svgFrameCount, 1);
        EXPECT_EQ(s.svgFrameShapes[0], 0);
        // Unlike the SWF case, the width is the span of the bounds: 12 - 2 = 10, and for the
        // height 9 - 3 = 6.
        EXPECT_EQ(s.width, 10);
        EXPECT_EQ(s.height, 6);
        EXPECT_EQ(s.boundingRadius, 15);  // ceil(sqrt(12^2 + 9^2))
    }
    {
        // Frames are indices into the shape list, so three frames share two shapes here and shape
        // 1 shows twice.
        Words w = SVGPayload({1, 0, 1}, {{kRed, 0, 0, 4, 4}, {kBlue, -2, 1, 10, 30}});
        CSprite s;
        s.fromGameFile = 0;
        ASSERT_TRUE(s.LoadSVG(w.data(), w.size(), 1, 1, 4)) << Vector_LastError();
        EXPECT_EQ(s.svgShapeCount, 2);
        EXPECT_EQ(s.frameCount, 3);
        EXPECT_EQ(std::vector<int32_t>(s.svgFrameShapes, s.svgFrameShapes + 3), (std::vector<int32_t>{1, 0, 1}));
        // The box is the union of the shapes' bounds.
        EXPECT_FLOAT_EQ(s.bboxLeft, -2);
        EXPECT_FLOAT_EQ(s.bboxTop, 0);
        EXPECT_FLOAT_EQ(s.bboxRight, 10);
        EXPECT_FLOAT_EQ(s.bboxBottom, 30);
        EXPECT_EQ(s.width, 12);
        // The size does not follow the box, which is 30 high. It is the second shape's own extent,
        // 30 - 1 = 29, and that shape is also the one frame 0 names.
        EXPECT_EQ(s.height, 29);
        s.Clear();
        EXPECT_EQ(s.svgShapes, nullptr);
        EXPECT_EQ(s.svgShapeCount, 0);
    }
}

// A shape of one subshape holding the given fill styles (written by
// `fills`) and one square mesh per fill, with colours when asked.
Words FillShape(const std::function<void(Words&)>& fills, int32_t fillCount, bool perVertexColours) {
    Words w;
    // No table bytes, version 8, two characters. The bitmap comes first, so the shape is character
    // 1, which is why callers look at swfCharacters[1].
    w.U(0x80000000u).I(8).I(2);
    w.I(2).I(5).I(0).I(16).I(16).I(0);  // a bitmap character first (version 8: page entry)
    w.I(1).I(9).F(0).F(10).F(0).F(10).I(1);
    // Counts of fill styles, line styles and meshes, in that order. Mesh i below names fill i, so
    // the first and last counts must agree.
    w.I(fillCount).I(0).I(fillCount);
    fills(w);
    for (int32_t i = 0; i < fillCount; ++i)
        SquareMesh(w, 13, i, 0, 0, 10, 10, false,
                   perVertexColours ? std::vector<uint32_t>{1, 2, 3, 4} : std::vector<uint32_t>{});
    // The object names its character by position in the list, 1, and not by the shape's id, 9.
    Timeline(w, 0, 10, 0, 10, {{Object{1}}});
    return w;
}

void Gradient(Words& w, uint32_t kind, std::vector<std::pair<uint32_t, uint32_t>> stops) {
    // Fill type 2 is a gradient. Its kind is 0 for a linear ramp and 1 for a radial one, and each
    // stop below is written as its ratio, then its colour.
    w.I(2).U(kind).I(-1);
    Identity(w);
    w.U(0).U(0).U(0).I(int32_t(stops.size()));
    for (auto [r, c] : stops) w.U(r).U(c);
}

TEST_F(VectorDataTest, TotalsAndNoCacheFlag) {
    struct Case {
        const char* what;
        std::function<void(Words&)> fills;
        bool colours;
        bool noCache;
    };
    // The flag is expected for fills that need a texture: a bitmap, or a gradient whose mesh has
    // no colours of its own. A solid fill or a mesh with a colour per vertex leaves it off.
    const Case cases[] = {
        {"solid", [](Words& w) { w.I(1).U(kRed); }, false, false},
        {"bitmap", [](Words& w) {
             w.I(3).U(0).I(5);
             Identity(w);
             w.U(0).U(0).U(0);
         }, false, true},
        {"gradient without colours", [](Words& w) { Gradient(w, 0, {{0, kRed}, {255, kBlue}}); }, false, true},
        {"pre-coloured gradient", [](Words& w) { Gradient(w, 0, {{0, kRed}}); }, true, false},
    };
    for (const Case& c : cases) {
        Words w = FillShape(c.fills, 1, c.colours);
        CSprite s;
        ASSERT_TRUE(s.LoadSWF(w.data(), w.size(), 0, 0)) << c.what << ": " << Vector_LastError();
        const VectorShape* shape = s.swfCharacters[1]->shape;
        // The fill total stays 6, two triangles of three vertices, whatever the fill type, so only
        // the flag tells the cases apart.
        EXPECT_EQ(shape->noCache, c.noCache) << c.what;
        EXPECT_EQ(shape->totalFillVertices, 6) << c.what;
    }
    // The bitmap fill finds the earlier character of its id.
    Words w = FillShape(cases[1].fills, 1, false);
    CSprite s;
    ASSERT_TRUE(s.LoadSWF(w.data(), w.size(), 0, 0));
    // The fill was written with the bitmap's id, 5, and the reader has turned it into the
    // character's index, 0.
    EXPECT_EQ(s.swfCharacters[1]->shape->subshapes[0].fillStyles[0]->characterIndex, 0);
    EXPECT_EQ(s.swfCharacters[0]->entryIndex, 0);
    // A fill style index past the list draws nothing and adds nothing.
    VectorShape* shape = s.swfCharacters[1]->shape;
    // header[1] is the mesh's fill style index. Changing it in place and counting again takes the
    // total from 6 to 0, so ComputeTotals starts afresh and does not add to the old sum.
    shape->subshapes[0].meshes[0].header[1] = 7;
    VectorShape_ComputeTotals(shape);
    EXPECT_EQ(shape->totalFillVertices, 0);
}

TEST_F(VectorDataTest, GradientColourAndRamps) {
    VectorFillStyle g;
    g.type = kVectorFillGradient;
    VectorGradientStop stops[3] = {{0, 0xFF0000FFu}, {255, 0xFFFF0000u}, {255, 0xFF00FF00u}};
    g.stops = stops;
    g.stopCount = 2;
    // 255 * 128 / 256 = 127 per term; alpha 127 + 127.
    EXPECT_EQ(SWF_GradientColour(&g, 128), 0xFE7F007Fu);
    // Positions outside 0..255 are clamped first: -5 acts as 0 and 999 as 255, which give the end
    // colours unblended.
    EXPECT_EQ(SWF_GradientColour(&g, -5), 0xFF0000FFu);
    EXPECT_EQ(SWF_GradientColour(&g, 999), 0xFFFF0000u);
    g.stopCount = 3;
    // Equal ratios give the earlier colour.
    stops[1].ratio = 0, stops[2].ratio = 100;
    EXPECT_EQ(SWF_GradientColour(&g, 0), 0xFF0000FFu);
    EXPECT_EQ(SWF_GradientColour(&g, 200), 0xFF00FF00u);  // past every stop: the last
    stops[0].ratio = 50, stops[1].ratio = 50;
    EXPECT_EQ(SWF_GradientColour(&g, 10), 0xFF0000FFu);  // before the first stop
    // Without stops there is nothing to blend, and the answer is 0, transparent black. A null fill
    // gives the same.
    g.stopCount = 0;
    EXPECT_EQ(SWF_GradientColour(&g, 10), 0u);
    EXPECT_EQ(SWF_GradientColour(nullptr, 10), 0u);

    g.stopCount = 2;
    stops[0] = {0, 0xFF000000u};
    stops[1] = {255, 0xFFFFFFFFu};
    // Room for the largest ramp built here, the 64 x 64 radial one; the 256 x 1 linear ramp fits
    // in the same block.
    std::vector<uint32_t> px(64 * 64);
    int32_t w = 0, h = 0;
    g.gradientKind = 1;
    SWF_BuildRampPixels(&g, px.data(), &w, &h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    // Pixel (31, 31) lies next to the centre of the square, so it takes the colour of position 0.
    EXPECT_EQ(px[31 * 64 + 31], SWF_GradientColour(&g, 0));
    EXPECT_EQ(px[0], SWF_GradientColour(&g, 255));  // 360 clamps to 255
    g.gradientKind = 0;
    SWF_BuildRampPixels(&g, px.data(), &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 1);
    // In the linear ramp the column is the gradient position, so pixel 128 must equal the colour
    // computed for 128.
    EXPECT_EQ(px[128], SWF_GradientColour(&g, 128));
    // A kind that is neither linear nor radial builds no ramp, and the caller learns this from a
    // width of 0.
    g.gradientKind = 2;
    SWF_BuildRampPixels(&g, px.data(), &w, &h);
    EXPECT_EQ(w, 0);
    // The stops lie in a local array that g does not own, so the pointer is dropped before g is
    // destroyed.
    g.stops = nullptr;

    // Loaded gradients get their ramp texture, freed with the sprite.
    Words payload = FillShape([](Words& wd) { Gradient(wd, 1, {{0, kRed}, {255, kBlue}}); }, 1, false);
    CSprite s;
    ASSERT_TRUE(s.LoadSWF(payload.data(), payload.size(), 0, 0));
    // The index has to be read before Clear, because the fill style that holds it goes away with
    // the sprite. It is then used to show that the texture left the table too.
    const int32_t ramp = s.swfCharacters[1]->shape->subshapes[0].fillStyles[0]->rampTexture;
    ASSERT_GE(ramp, 0);
    CTexture* t = GR_Texture_Exists(ramp);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 64);
    s.Clear();
    EXPECT_EQ(GR_Texture_Exists(ramp), nullptr);
}

TEST_F(VectorDataTest, RunLengthMasks) {
    // 0x85 sets 6 bits, 0x05 clears 6; runs go on across rows (two bytes a row).
    std::vector<uint8_t> out(4);
    // The top bit of a run byte is the value and the low seven bits are the length less one: 0x89
    // sets 9 + 1 = 10 bits. Bits fill each byte from the high end, so the first six set bits make
    // 0xFC.
    const uint8_t runs[] = {0x85, 0x05, 0x89, 0xFF};
    Vector_DecodeRunMask(runs, 4, out.data(), out.size());
    // bits: 111111 000000 1111111111 then 128 set bits cut at the mask end
    EXPECT_EQ(out[0], 0xFC);
    EXPECT_EQ(out[1], 0x0F);
    EXPECT_EQ(out[2], 0xFF);
    EXPECT_EQ(out[3], 0xFF);
    const uint8_t clear[] = {0x05};
    // The buffer still holds the set bits from above and this run covers just 6 of 32. All four
    // bytes must end at 0, so the decoder also clears what its runs do not reach.
    Vector_DecodeRunMask(clear, 1, out.data(), out.size());
    EXPECT_EQ(out, std::vector<uint8_t>(4, 0));

    // A .qxs-style sprite with a mask: 16 x 2 box, the left half set.
    Words w;
    SWFHeader(w, 8);
    w.I(1);
    SolidShapeCharacter(w, 8, 1, kRed, 0, 0, 320, 40);
    // Each 16-pixel row is 8 set bits (0x87) and 8 clear ones (0x07), written for two rows. The
    // bounds are only 15 x 1 pixels, so the size checked below comes from the 16 x 2 mask.
    Timeline(w, 0, 300, 0, 20, {{Object{}}}, {{0x87, 0x07, 0x87, 0x07}}, 16, 2);
    CSprite s;
    s.fromGameFile = 0;
    ASSERT_TRUE(s.LoadSWF(w.data(), w.size(), 0, 0)) << Vector_LastError();
    EXPECT_EQ(s.collisionKind, kSpriteCollisionPrecise);
    EXPECT_EQ(s.width, 16);
    EXPECT_EQ(s.height, 2);
    ASSERT_EQ(s.maskCount, 1);
    SpriteCollider c;
    c.sprite = &s;
    // Right and bottom are the last pixels inside: 0..15 is 16 columns and 0..1 is two rows.
    c.left = 0, c.top = 0, c.right = 15, c.bottom = 1;
    EXPECT_TRUE(CSprite::CollidePoint(c, 3.5f, 1.5f));
    EXPECT_FALSE(CSprite::CollidePoint(c, 12.5f, 0.5f));
}

TEST_F(VectorDataTest, EmbeddedBitmaps) {
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0;
    // Kind 5: rows of indices padded to 4 bytes; index 2 lies past a
    // two-entry palette and reads as transparent.
    const uint8_t image[] = {0, 1, 2, 9, 1, 0, 0, 9};
    const uint8_t palette[] = {10, 20, 30, 255, 40, 50, 60, 128};
    ASSERT_TRUE(SWF_DecodeBitmapPixels(5, 3, 2, 8, 0, 8, image, nullptr, palette, nullptr, 0, &px, &w, &h));
    // Six pixels of four bytes. The 9 that ends each input row is padding and must leave no pixel
    // behind.
    const std::vector<uint8_t> got(px, px + 24);
    delete[] px;
    EXPECT_EQ(got, (std::vector<uint8_t>{10, 20, 30, 255, 40, 50, 60, 128, 0, 0, 0, 0,
                                         40, 50, 60, 128, 10, 20, 30, 255, 10, 20, 30, 255}));
    // Kind 6 needs width x height x 4 bytes.
    const uint8_t rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(SWF_DecodeBitmapPixels(6, 2, 1, 8, 0, 0, rgba, nullptr, nullptr, nullptr, 0, &px, &w, &h));
    EXPECT_EQ(px[7], 8);
    delete[] px;
    struct Bad {
        int32_t kind, w, h;
        uint32_t length;
    };
    // In turn: 2 x 2 pixels need 16 bytes and have 8; a zero and a negative width; two padded
    // index rows need 8 bytes and have 7; a pixel count of 10^10, too large for 32 bits; a kind
    // that must be refused; and bytes that are no PNG.
    for (const Bad& b : {Bad{6, 2, 2, 8}, Bad{6, 0, 1, 8}, Bad{6, -1, 1, 8}, Bad{5, 3, 2, 7},
                         Bad{7, 100000, 100000, 8}, Bad{10, 2, 1, 8}, Bad{3, 2, 1, 8}})
        EXPECT_FALSE(SWF_DecodeBitmapPixels(b.kind, b.w, b.h, b.length, 0, 8, rgba, nullptr, palette, nullptr, 0,
                                            &px, &w, &h))
            << b.kind << " " << b.w << "x" << b.h;

}

// PNG bitmaps (kind 3) decode into blocks of their own: two in a row each
// give their own pixels.
TEST_F(VectorDataTest, PngBitmapsDecodeEachTime) {
    for (uint32_t colour : {kRed, kBlue}) {
        const uint32_t pixels[2] = {colour, 0x80FFFFFFu};
        uint8_t* png = nullptr;
        size_t size = 0;
        ASSERT_TRUE(PNG_EncodeRGBA(reinterpret_cast<const uint8_t*>(pixels), 2, 1, &png, &size));
        uint8_t* px = nullptr;
        int32_t w = 0, h = 0;
        // Width and height go in as 0 because a PNG carries its own size, which comes back through
        // w and h.
        ASSERT_TRUE(SWF_DecodeBitmapPixels(3, 0, 0, uint32_t(size), 0, 0, png, nullptr, nullptr, nullptr, 0, &px, &w,
                                           &h));
        // The encoder's block is released with free and the decoder's with delete[]. They come
        // from different allocators, so the two must not be swapped.
        std::free(png);
        EXPECT_EQ(w, 2);
        EXPECT_EQ(h, 1);
        uint32_t first;
        std::memcpy(&first, px, 4);
        EXPECT_EQ(first, colour);
        EXPECT_EQ(px[7], 0x80);
        delete[] px;
    }
}

// Every prefix of a good payload fails cleanly (nothing kept), and so do
// payloads with bad counts and indices.
TEST_F(VectorDataTest, HostilePayloadsFailAndKeepNothing) {
    Words good = OneSquareSWF(8, kRed, 0, 0, 20, 20, true);
    {
        CSprite s;
        // The whole payload must load first; otherwise the failures below would say nothing about
        // where it was cut.
        ASSERT_TRUE(s.LoadSWF(good.data(), good.size(), 0, 0));
    }
    for (size_t n = 0; n < good.size(); ++n) {
        CSprite s;
        EXPECT_FALSE(s.LoadSWF(good.data(), n, 0, 0)) << n;
        EXPECT_EQ(s.swfCharacters, nullptr);
        EXPECT_EQ(s.swfTimeline, nullptr);
    }
    // Word positions in OneSquareSWF(8): header 2, count 1, character 2 +
    // bounds 4 + subshape count 1, subshape counts 3, solid fill 2, mesh
    // header 13 at word 15, vertices 8, triangles 6 at word 36.
    constexpr size_t kMesh = 15, kTris = kMesh + 13 + 8;
    struct Case {
        const char* what;
        size_t word;
        uint32_t value;
    };
    // Some counts are chosen to wrap when multiplied in 32 bits: 0x20000000 vertices of 8 bytes
    // are 2^32 bytes, which would pass a size check as 0. Index 4 is the first one past a square's
    // vertices 0..3.
    const Case cases[] = {
        {"huge character count", 2, 0x7FFFFFFF},
        {"negative character count", 2, 0xFFFFFFFF},
        {"huge subshape count", 9, 0x40000000},
        {"huge mesh count", 12, 0x10000000},
        {"huge vertex count", kMesh + 3, 0x20000000},
        {"negative triangle count", kMesh + 6, 0xFFFFFFFF},
        {"colours not matching vertices", kMesh + 4, 3},
        {"offsets not matching vertices", kMesh + 10, 3},
        {"triangle index past the vertices", kTris + 2, 4},
        {"edge index past the vertices", kTris + 6 + 1, 9},
        {"tables longer than the data", 0, 0x8FFFFFFF},
    };
    for (const Case& c : cases) {
        Words bad = good;
        bad.w[c.word] = c.value;
        CSprite s;
        EXPECT_FALSE(s.LoadSWF(bad.data(), bad.size(), 0, 0)) << c.what;
        EXPECT_EQ(s.swfCharacters, nullptr) << c.what;
        EXPECT_NE(std::string(Vector_LastError()), "") << c.what;
    }
    // Indices into lists are kept: the drawer skips what they name.
    Words odd = good;
    odd.w[kMesh + 1] = 5;  // fill style past the list
    CSprite s;
    // A vertex index out of range fails the load, but a style index out of range does not. The
    // mesh stays in the list and adds no fill vertices.
    EXPECT_TRUE(s.LoadSWF(odd.data(), odd.size(), 0, 0));
    EXPECT_EQ(s.swfCharacters[0]->shape->totalFillVertices, 0);

    Words svg = SVGPayload({0}, {{kRed, 0, 0, 4, 4}});
    for (size_t n = 0; n < svg.size(); ++n) {
        CSprite v;
        EXPECT_FALSE(v.LoadSVG(svg.data(), n, 0, 0, 4)) << n;
        EXPECT_EQ(v.svgShapes, nullptr);
        EXPECT_EQ(v.svgFrameShapes, nullptr);
    }
}

// The data-file path: a game-file sprite keeps its record's box and origin;
// a bad payload fails the chunk with a message naming the sprite.
std::vector<uint8_t> BuildGame(int32_t kind, int32_t format, std::vector<uint8_t> payload) {
    datafile::DataFileWriter w;
    datafile::SpriteRecord r;
    r.name = std::string("spr_vector");
    r.version = 1;
    r.kind = kind;
    r.formatVersion = format;
    // A box and origin unlike anything the payload gives, so the tests can tell whether the record
    // or the drawing supplied a value.
    r.bboxLeft = 1, r.bboxTop = 2, r.bboxRight = 5, r.bboxBottom = 6;
    r.xOrigin = 2, r.yOrigin = 3;
    r.collisionKind = 0;
    r.payload = std::move(payload);
    w.AddSprites({r});
    w.AddStrings();
    return w.Finish();
}

bool LoadSprites(const std::vector<uint8_t>& image) {
    using namespace datafile;
    // Walks the chunks by tag and size until it finds the sprites. The condition keeps each header
    // read inside the image, and an image without a sprite chunk gives false.
    for (size_t at = FORM_HEADER_SIZE; at + CHUNK_HEADER_SIZE <= image.size();) {
        uint32_t tag, size;
        std::memcpy(&tag, image.data() + at, 4);
        std::memcpy(&size, image.data() + at + 4, 4);
        if (tag == TAG_SPRT) return Sprite_Load(image.data() + at + CHUNK_HEADER_SIZE, size, image.data(), image.size());
        at += CHUNK_HEADER_SIZE + size;
    }
    return false;
}

TEST_F(VectorDataTest, GameFileSpritesKeepTheirRecordAndCopyThePayload) {
    {
        std::vector<uint8_t> image =
            BuildGame(datafile::sprt::KIND_SWF, 8, OneSquareSWF(8, kRed, 0, 0, 400, 200).bytes());
        ASSERT_TRUE(LoadSprites(image));
        // The records hold copies: the image may go.
        std::fill(image.begin(), image.end(), 0xEE);
        image.clear();
        image.shrink_to_fit();
        const CSprite* s = Sprite_Data(0);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->kind, kSpriteKindSWF);
        EXPECT_FLOAT_EQ(s->bboxLeft, 1);
        EXPECT_FLOAT_EQ(s->bboxBottom, 6);
        EXPECT_EQ(s->xOrigin, 2);
        EXPECT_EQ(s->collisionKind, 0);
        // The box comes from the record, but the size still comes from the payload: 400 x 200
        // twips are 20 x 10 pixels.
        EXPECT_EQ(s->width, 20);
        EXPECT_EQ(s->height, 10);
        ASSERT_EQ(s->swfCharacterCount, 1);
        EXPECT_EQ(s->swfCharacters[0]->shape->subshapes[0].fillStyles[0]->colour, kRed);
        // The table is emptied so that Sprite_Data(0) below is the sprite from the next image and
        // not this one.
        Sprite_ResetTable();
    }
    {
        Words svg = SVGPayload({0}, {{kRed, 0, 0, 4, 4}});
        std::vector<uint8_t> image = BuildGame(datafile::sprt::KIND_SVG, 4, svg.bytes());
        ASSERT_TRUE(LoadSprites(image));
        EXPECT_EQ(Sprite_Data(0)->svgShapeCount, 1);
        Sprite_ResetTable();
    }
    Words bad = OneSquareSWF(8, kRed, 0, 0, 400, 200);
    // Word 15 starts the mesh header and its fourth word is the vertex count, so this is the huge
    // vertex count again, now arriving through a data file.
    bad.w[15 + 3] = 0x20000000;
    std::vector<uint8_t> image = BuildGame(datafile::sprt::KIND_SWF, 8, bad.bytes());
    g_ErrorsSuppressed = 0;
    EXPECT_FALSE(LoadSprites(image));
}

TEST_F(VectorDataTest, VectorFileLoadsFromTheSaveArea) {
    sprite_test::Areas areas;
    areas.Begin();
    Words w = OneSquareSWF(8, kRed, 0, 0, 400, 200);
    const std::vector<uint8_t> bytes = w.bytes();
    ASSERT_TRUE(LoadSave_WriteSaveFile("shape.qxs", bytes.data(), int32_t(bytes.size())));
    CSprite s;
    // Starts as a bitmap, so the kind checked below can only have been set by the load.
    s.kind = kSpriteKindBitmap;
    ASSERT_TRUE(s.LoadVectorFile("shape.qxs", 5, 6));
    EXPECT_EQ(s.kind, kSpriteKindSWF);
    EXPECT_EQ(s.fromGameFile, 0);
    EXPECT_FLOAT_EQ(s.bboxRight, 20);
    EXPECT_EQ(s.xOrigin, 5);
    EXPECT_EQ(s.bboxMode, 0);
    EXPECT_EQ(s.boundingRadius, 16);  // from (5, 6) to (20, 0): 16.16
    const std::vector<uint8_t> junk = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(LoadSave_WriteSaveFile("junk.qxs", junk.data(), int32_t(junk.size())));
    // The sprite still holds the drawing loaded above. The null list afterwards shows that a
    // failed load drops the old data too and does not keep it.
    EXPECT_FALSE(s.LoadVectorFile("junk.qxs", 0, 0));
    EXPECT_EQ(s.swfCharacters, nullptr);
    EXPECT_FALSE(s.LoadVectorFile("missing.qxs", 0, 0));
    areas.End();
}

}  // namespace
}  // namespace vector_data_test
