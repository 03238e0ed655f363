// Sprites made at run time: loading image bytes of every accepted form into
// frames (read back by drawing them), the game's path from surfaces to
// sprites, duplicates, merges, alpha from another sprite, and the refusals
// of the sprite builtins.
#include <deque>
#include <fstream>
#include <string>

#include "runner/Code/Arguments.h"
#include "runner/Support/Digest.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function_Sprite.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Sprite/SpriteRuntime.h"
#include "tests/runner/Graphics/ImageTestSupport.h"
#include "tests/runner/IO/FileAreaFixture.h"
#include "tests/runner/Sprite/SpriteTestSupport.h"
#include "tests/support/Values.h"

namespace sprite_runtime_test {
namespace {

using namespace sprite_test;
using image_test::Bytes;


class SpriteRuntimeTest : public SpriteTest {
protected:
    void SetUp() override {
        SpriteTest::SetUp();
        areas_.Begin();
        Function_FreeTable();
        Builtins_RegisterResource();
    }
    void TearDown() override {
        for (RValue& v : held_) RValue_FreeIfCounted(&v);
        held_.clear();
        Function_FreeTable();
        areas_.End();
        SpriteTest::TearDown();
    }
    void Write(const std::string& name, const Bytes& bytes) {
        std::ofstream(areas_.bundle + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // Through the row, as scripts call it (the row's name is the current
    // builtin's).
    const RValue& Call(const char* name, std::vector<RValue> args) {
        int32_t row = -1;
        EXPECT_TRUE(Function_Find(name, &row)) << name;
        std::vector<RValue*> pointers;
        for (RValue& v : args) pointers.push_back(&v);
        held_.push_back(Undefined());
        Function_CallBuiltin(nullptr, nullptr, held_.back(), int32_t(args.size()), row, pointers.data());
        for (RValue& v : args) RValue_FreeIfCounted(&v);
        return held_.back();
    }
    static int32_t RefIndex(const RValue& v) { return RValue_RefIndex(&v); }

    Areas areas_;
    std::deque<RValue> held_;
};

// RGBA samples of a w x h image from the pixel function.
Bytes Samples(int w, int h, const PixelFn& px) {
    Bytes s;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px(0, x, y);
            for (int k = 0; k < 4; ++k) s.push_back(uint8_t(p >> (8 * k)));
        }
    return s;
}

Bytes Png(int w, int h, const PixelFn& px) { return image_test::EncodePNG(w, h, PNG_COLOR_TYPE_RGBA, 8, Samples(w, h, px)); }

std::string Base64(const Bytes& b) {
    std::string text(b.size() * 2 + 8, '\0');
    base64_encode(b.data(), b.size(), text.data(), text.size());
    text.resize(std::strlen(text.c_str()));
    return text;
}

TEST_F(SpriteRuntimeTest, LoadingEveryFormDrawsItsPixels) {
    // 6 x 4: a red dot at (1, 1) with half alpha, the rest green; the
    // bottom-left pixel is white (the background to remove).
    const PixelFn art = [](int, int x, int y) {
        if (x == 1 && y == 1) return 0x800000FFu;
        if (x == 0 && y == 3) return kWhite;
        return kGreen;
    };
    Write("a.png", Png(6, 4, art));
    // A strip of three 4 x 2 frames, each with one blue pixel in its own
    // column.
    Write("strip.png", Png(12, 2, [](int, int x, int y) { return y == 1 && x % 4 == x / 4 ? kBlue : 0u; }));
    std::vector<GifColorType> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    Write("a.gif", image_test::EncodeGIF(2, 2, colours, {0, 0, 2, 2, {0, 1, 2, 3}}));
    Write("a.jpg", image_test::EncodeJPEG(8, 8, 3, Bytes(8 * 8 * 3, 200)));
    Write("a.dds", image_test::DDS(4, 4, 1, "DXT5", 0, 16));
    // The raw container: magic, then width 2 and height 2 in 24 bits at 7
    // and 10; its 16 bytes are the 2 x 2 pixel words.
    Bytes raw(16, 0xFF);
    const uint8_t head[13] = {0x13, 0xAB, 0xA1, 0x5C, 0, 0, 0, 2, 0, 0, 2, 0, 0};
    std::memcpy(raw.data(), head, 13);
    Write("a.raw", raw);
    const std::string uri = "data:image/png;base64," + Base64(Png(6, 4, art));

    struct Case {
        std::string name;
        int frames;
        bool removeBack;
        int count, width, height;
        float left, top, right, bottom;
    };
    const Case cases[] = {
        {"a.png", 1, false, 1, 6, 4, 0, 0, 5, 3},
        {"a.png", 1, true, 1, 6, 4, 0, 0, 5, 3},
        // Without background removal a sprite is not transparent: its box
        // is the whole frame.
        {"strip.png", 3, false, 3, 4, 2, 0, 0, 3, 1},
        {uri, 1, false, 1, 6, 4, 0, 0, 5, 3},
        {"a.gif", 1, false, 1, 2, 2, 0, 0, 1, 1},
        {"a.jpg", 1, false, 1, 8, 8, 0, 0, 7, 7},
        {"a.dds", 1, false, 1, 4, 4, 0, 0, 3, 3},
        {"a.raw", 1, false, 1, 2, 2, 0, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 30));
        const int32_t i = Sprite_Add(c.name.c_str(), c.frames, 0, c.removeBack, false, 0, 0, false);
        ASSERT_GE(i, 0);
        const CSprite* s = Sprite_Data(i);
        EXPECT_EQ(s->frameCount, c.count);
        EXPECT_EQ(s->width, c.width);
        EXPECT_EQ(s->height, c.height);
        EXPECT_EQ((std::vector<float>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
                  (std::vector<float>{c.left, c.top, c.right, c.bottom}));
        EXPECT_EQ(Sprite_Find(Sprite_GetName(i)), i);
    }
    // Pixels: the file's alpha is kept without background removal; with it
    // the bottom-left colour goes and everything else is opaque.
    EXPECT_EQ(Sprite_Data(0)->bitmaps[0]->GetData(nullptr)[1 * 6 + 1], 0x800000FFu);
    EXPECT_EQ(Sprite_Data(1)->bitmaps[0]->GetData(nullptr)[1 * 6 + 1], 0xFF0000FFu);
    std::vector<uint32_t> kept = DrawOnSurface(Sprite_Data(0), 0, 0, 0, 8, 8);
    EXPECT_EQ(kept[3 * 8 + 0], kWhite);
    EXPECT_EQ(kept[0], kGreen);
    std::vector<uint32_t> removed = DrawOnSurface(Sprite_Data(1), 0, 0, 0, 8, 8);
    EXPECT_EQ(removed[1 * 8 + 1], kRed);
    EXPECT_EQ(removed[3 * 8 + 0] >> 24, 0u);
    for (int f = 0; f < 3; ++f) {
        std::vector<uint32_t> px = DrawOnSurface(Sprite_Data(2), f, 0, 0, 4, 2);
        EXPECT_EQ(px[4 + f], kBlue) << "frame " << f;
    }
    std::vector<uint32_t> gif = DrawOnSurface(Sprite_Data(4), 0, 0, 0, 2, 2);
    EXPECT_EQ(gif[3], kWhite);
    std::vector<uint32_t> uriPixels = DrawOnSurface(Sprite_Data(3), 0, 0, 0, 8, 8);
    EXPECT_EQ(uriPixels[0], kGreen);
}

// Raw texture data (a DDS block, the raw container) are copied into the
// sprite's texture, never kept by it: the loader frees its block, so a kept
// one was freed twice when the sprite went.
TEST_F(SpriteRuntimeTest, RawTextureDataIsCopiedNotKept) {
    Bytes dds = image_test::DDS(4, 4, 1, "DXT5", 0, 16);
    for (size_t i = 128; i < dds.size(); ++i) dds[i] = uint8_t(i * 7);
    Bytes trailing = dds;
    trailing.insert(trailing.end(), 100, 0x5A);  // bytes past the one level
    Write("exact.dds", dds);
    Write("trailing.dds", trailing);
    Bytes raw(16, 0xFF);
    const uint8_t head[13] = {0x13, 0xAB, 0xA1, 0x5C, 0, 0, 0, 2, 0, 0, 2, 0, 0};
    std::memcpy(raw.data(), head, 13);
    raw.insert(raw.end(), 7, 0);  // a length that is no format's size
    Write("odd.raw", raw);
    for (const char* name : {"exact.dds", "trailing.dds", "odd.raw"}) {
        SCOPED_TRACE(name);
        const int32_t i = Sprite_Add(name, 1, 0, false, false, 0, 0, false);
        ASSERT_GE(i, 0);
        const DeviceTexture* t = GR_Texture_GetDeviceTexture(Sprite_Data(i)->textures[0]);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->source, nullptr);
        if (name[0] != 'o') {
            ASSERT_NE(t->pixels, nullptr);
            EXPECT_EQ(Bytes(t->pixels, t->pixels + 16), Bytes(dds.begin() + 128, dds.end()));
        }
        EXPECT_TRUE(Sprite_Delete(i));
    }
}

TEST_F(SpriteRuntimeTest, FailedLoadsGiveTheSlotBack) {
    Write("junk.png", Bytes{1, 2, 3, 4, 5});
    // A raw container whose size asks for more pixels than it holds, a DDS
    // whose header promises more data, and frames thinner than a pixel.
    Bytes raw(16, 0);
    const uint8_t head[13] = {0x13, 0xAB, 0xA1, 0x5C, 0, 0, 0, 9, 0, 0, 9, 0, 0};
    std::memcpy(raw.data(), head, 13);
    Write("big.raw", raw);
    Bytes dds = image_test::DDS(64, 64, 1, "DXT5", 0, 16);
    Write("short.dds", dds);
    Write("thin.png", Png(2, 2, [](int, int, int) { return kRed; }));
    const int32_t before = Sprite_SlotCount();
    for (const char* name : {"missing.png", "junk.png", "big.raw", "short.dds", "data:image/png;base64", "data:,AAAA"}) {
        EXPECT_EQ(Sprite_Add(name, 1, 0, false, false, 0, 0, false), -1) << name;
        EXPECT_EQ(Sprite_SlotCount(), before) << name;
    }
    EXPECT_EQ(Sprite_Add("thin.png", 3, 0, false, false, 0, 0, false), -1);
    EXPECT_EQ(Sprite_SlotCount(), before);
    EXPECT_EQ(RefIndex(Call("sprite_add", {Str("missing.png"), Num(1), Num(0), Num(0), Num(0), Num(0)})), -1);
    EXPECT_EQ(Sprite_SlotCount(), before);
}

// Four quadrant colours inside a one-pixel black border, on a 16 x 16
// surface.
uint32_t Quadrant(int, int x, int y) {
    if (x == 0 || y == 0 || x == 15 || y == 15) return kBlack;
    return y < 8 ? (x < 8 ? kRed : kGreen) : (x < 8 ? kBlue : kWhite);
}

TEST_F(SpriteRuntimeTest, TheGamesPathFromSurfaces) {
    const int32_t surface = Surface(16, 16, Quadrant);
    const RValue& made = Call("sprite_create_from_surface", {Ref(kRefTypeSurface, surface), Num(0), Num(0), Num(16),
                                                               Num(16), Bool(false), Bool(false), Num(8.7), Num(8.2)});
    ASSERT_EQ(RValue_Kind(&made), VALUE_REF);
    EXPECT_EQ(RValue_RefType(&made), 0x01000001u);
    const int32_t i = RefIndex(made);
    CSprite* s = Sprite_Data(i);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->xOrigin, 8);
    EXPECT_EQ(s->yOrigin, 8);
    EXPECT_EQ(s->bitmapCount, 1);
    GR_Surface_Free(surface, true);
    // Its own copy, the same pixels, no flip: drawn with the origin at
    // (8, 8) it covers the 16 x 16 target again.
    const std::vector<uint32_t> px = DrawOnSurface(s, 0, 8, 8, 16, 16);
    int same = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) same += px[size_t(y) * 16 + size_t(x)] == Quadrant(0, x, y);
    EXPECT_EQ(same, 256);

    // Eight more frames: shifted dots on a clear surface widen the box.
    for (int k = 0; k < 8; ++k) {
        const int32_t dot = Surface(16, 16, [k](int, int x, int y) { return x == 15 - k && y == 15 ? kRed : 0u; });
        Call("sprite_add_from_surface", {Num(i), Ref(kRefTypeSurface, dot), Num(0), Num(0), Num(16), Num(16),
                                          Bool(false), Bool(false)});
        GR_Surface_Free(dot, true);
    }
    EXPECT_EQ(s->frameCount, 9);
    EXPECT_EQ(s->textureCount, 9);
    EXPECT_EQ((std::vector<float>{s->bboxLeft, s->bboxTop, s->bboxRight, s->bboxBottom}),
              (std::vector<float>{0, 0, 15, 15}));
    const std::vector<uint32_t> last = DrawOnSurface(s, 8, 8, 8, 16, 16);
    EXPECT_EQ(last[15 * 16 + 8], kRed);
    EXPECT_EQ(last[15 * 16 + 9] >> 24, 0u);

    // A size below 1 makes nothing; a rectangle off the surface makes the
    // sprite without frames.
    const int32_t count = Sprite_SlotCount();
    const int32_t other = Surface(4, 4, Quadrant);
    EXPECT_EQ(RefIndex(Call("sprite_create_from_surface", {Num(other), Num(0), Num(10), Num(0), Num(10), Num(0),
                                                             Num(0), Num(0), Num(0)})),
              -1);
    EXPECT_EQ(Sprite_SlotCount(), count);
    const int32_t off = RefIndex(Call("sprite_create_from_surface", {Num(other), Num(2), Num(2), Num(100000),
                                                                      Num(100000), Num(0), Num(0), Num(0), Num(0)}));
    ASSERT_EQ(off, count);
    EXPECT_EQ(Sprite_Data(off)->frameCount, 0);
}

// Frames taken from cells of one surface, as the game takes a sheet drawn
// at once: the surface is read back once for the cells taken while it is
// unchanged, and each frame holds its own cell's pixels; drawing into the
// surface and uploading into it between two takes shows in the next.
TEST_F(SpriteRuntimeTest, FramesFromCellsOfOneSurfaceHoldTheSurfacesLatestPixels) {
    const PixelFn sheetPx = [](int, int x, int y) { return 0xFF000000u | uint32_t(x * 4 + 1) | uint32_t(y * 9 + 2) << 8; };
    // Targeted once before its pixels go in: a surface is cleared the first
    // time it is drawn into.
    const int32_t sheet = GR_Surface_Create(48, 16, -1, kSurfaceRGBA8);
    ASSERT_TRUE(GR_Surface_SetTarget(sheet, -1));
    GR_Surface_ResetTarget();
    std::vector<uint32_t> words(48 * 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 48; ++x) words[size_t(y) * 48 + size_t(x)] = sheetPx(0, x, y);
    ASSERT_TRUE(Graphics::WriteSurfaceRect(words.data(), GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(sheet)), 0, 0,
                                           48, 16));
    const uint64_t before = d3d11::Stats_Counters().readBacks;
    const int32_t i = RefIndex(Call("sprite_create_from_surface", {Ref(kRefTypeSurface, sheet), Num(0), Num(0), Num(16),
                                                                    Num(16), Bool(false), Bool(false), Num(0), Num(0)}));
    Call("sprite_add_from_surface", {Num(i), Ref(kRefTypeSurface, sheet), Num(16), Num(0), Num(16), Num(16), Bool(false),
                                     Bool(false)});
    EXPECT_EQ(d3d11::Stats_Counters().readBacks, before + 1);
    // A 2 x 2 upload at the second cell's corner, then a frame of the sprite
    // drawn over the third cell: the frame taken after each sees it, and
    // the first cell is still the sheet's.
    CSprite* s = Sprite_Data(i);
    ASSERT_NE(s, nullptr);
    const uint32_t patch[4] = {kRed, kRed, kRed, kRed};
    ASSERT_TRUE(Graphics::WriteSurfaceRect(patch, GR_Texture_GetDeviceTexture(GR_Surface_GetTexture(sheet)), 16, 0, 2, 2));
    Call("sprite_add_from_surface", {Num(i), Ref(kRefTypeSurface, sheet), Num(16), Num(0), Num(16), Num(16), Bool(false),
                                     Bool(false)});
    ASSERT_TRUE(GR_Surface_SetTarget(sheet, -1));
    s->Draw(0.0f, 32, 0, 1, 1, 0, 0xFFFFFF, 1);
    Graphics::Flush();
    GR_Surface_ResetTarget();
    Call("sprite_add_from_surface", {Num(i), Ref(kRefTypeSurface, sheet), Num(32), Num(0), Num(16), Num(16), Bool(false),
                                     Bool(false)});
    Call("sprite_add_from_surface", {Num(i), Ref(kRefTypeSurface, sheet), Num(0), Num(0), Num(16), Num(16), Bool(false),
                                     Bool(false)});
    GR_Surface_Free(sheet, true);
    ASSERT_EQ(s->frameCount, 5);
    // Frame f's pixel (x, y) is the sheet's at (cell + x, y): frame 2 cell 1
    // with the red corner, frame 3 a copy of cell 0.
    const int cells[5] = {0, 16, 16, 0, 0};
    for (int f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        const std::vector<uint32_t> px = DrawOnSurface(s, f, 0, 0, 16, 16);
        int same = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t want = f == 2 && x < 2 && y < 2 ? kRed : sheetPx(0, cells[f] + x, y);
                same += px[size_t(y) * 16 + size_t(x)] == want;
            }
        EXPECT_EQ(same, 256);
    }
}

TEST_F(SpriteRuntimeTest, AddFromSurfaceRefusesByKindAndSharedFrames) {
    const int32_t surface = Surface(4, 4, Quadrant);
    // A sprite whose frames are shared pages (as the data file's are).
    CSprite* page = Runtime(4, 4, 1, Quadrant);
    const int32_t fileLike = Sprite_AddEmpty("spr_file");
    CSprite* f = Sprite_Data(fileLike);
    f->width = f->height = 4;
    f->frameCount = 1;
    f->fromGameFile = 1;
    f->pageEntries = new const TPageEntry*[1]{page->pageEntries[0]};
    Call("sprite_add_from_surface", {Num(fileLike), Num(surface), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)});
    EXPECT_EQ(LastError(), "sprite_add_from_surface() requires the destination sprite to have been duplicated");
    const int32_t vector = Sprite_AddEmpty("spr_vector");
    Sprite_Data(vector)->kind = kSpriteKindSWF;
    Call("sprite_add_from_surface", {Num(vector), Num(surface), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)});
    EXPECT_EQ(LastError(), "sprite_add_from_surface: not supported with vector sprites");
    EXPECT_EQ(f->frameCount, 1);

    // A duplicate of it draws the same pixels and takes frames.
    const int32_t copy = RefIndex(Call("sprite_duplicate", {Num(fileLike)}));
    ASSERT_GE(copy, 0);
    const CSprite* d = Sprite_Data(copy);
    EXPECT_TRUE(d->ownsPageEntries);
    EXPECT_EQ(d->bitmapCount, 1);
    const std::vector<uint32_t> px = DrawOnSurface(d, 0, 0, 0, 4, 4);
    EXPECT_EQ(px[0], kBlack);
    EXPECT_EQ(px[5], kRed);
    ClearError();
    Call("sprite_add_from_surface", {Num(copy), Num(surface), Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)});
    EXPECT_EQ(LastError(), "");
    EXPECT_EQ(d->frameCount, 2);

    // Merging into the file's sprite raises; a merge into the copy resizes
    // the merged frames to the copy's size.
    const int32_t big = Sprite_AddEmpty(nullptr);
    CSprite* b = Runtime(8, 8, 1, [](int, int, int) { return kGreen; });
    (void)big;
    Call("sprite_merge", {Num(fileLike), Num(b->index)});
    EXPECT_EQ(LastError(),
              "sprite_merge() requires the destination sprite to have been either duplicated or loaded dynamically");
    EXPECT_EQ(f->frameCount, 1);
    Call("sprite_merge", {Num(copy), Num(b->index)});
    EXPECT_EQ(d->frameCount, 3);
    EXPECT_EQ(d->bitmaps[2]->GetWidth(), 4);
    EXPECT_EQ(DrawOnSurface(d, 2, 0, 0, 4, 4)[15], kGreen);

    // Alpha from a sprite whose frames are shared raises.
    Call("sprite_set_alpha_from_sprite", {Num(copy), Num(fileLike)});
    EXPECT_EQ(LastError(), "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
    Call("sprite_set_alpha_from_sprite", {Num(fileLike), Num(copy)});
    EXPECT_EQ(LastError(), "sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
    // Against a black-and-white source: black makes the frame transparent.
    CSprite* mask = Runtime(4, 4, 1, [](int, int x, int) { return x < 2 ? kBlack : kWhite; });
    Call("sprite_set_alpha_from_sprite", {Num(copy), Num(mask->index)});
    EXPECT_EQ(d->bitmaps[0]->GetData(nullptr)[1] >> 24, 0u);
    EXPECT_EQ(d->bitmaps[0]->GetData(nullptr)[2] >> 24, 0xFFu);
    delete[] f->pageEntries;
    f->pageEntries = nullptr;
}

TEST_F(SpriteRuntimeTest, RefusalsOfTheTwoSpriteBuiltinsComeInColumnOrder) {
    const int32_t bitmap = Runtime(2, 2, 1, Quadrant)->index;
    const int32_t vector = Sprite_AddEmpty(nullptr), skeleton = Sprite_AddEmpty(nullptr);
    Sprite_Data(vector)->kind = kSpriteKindSVG;
    Sprite_Data(skeleton)->kind = kSpriteKindSkeleton;
    struct Case {
        const char* name;
        int32_t dst, src;
        const char* message;
    };
    const Case cases[] = {
        {"sprite_assign", vector, skeleton,
         "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite"},
        {"sprite_assign", skeleton, vector,
         "sprite_assign: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_assign", skeleton, bitmap,
         "sprite_assign: not supported for skeleton based sprites - destination sprite is a skeleton sprite"},
        {"sprite_merge", bitmap, skeleton,
         "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"},
        {"sprite_merge", bitmap, vector,
         "sprite_merge: not supported for vector sprites - source sprite is a vector sprite"},
        {"sprite_set_alpha_from_sprite", skeleton, vector,
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a vector sprite"},
        {"sprite_set_alpha_from_sprite", bitmap, skeleton,
         "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive transparency from is a "
         "vector sprite"},
    };
    for (const Case& c : cases) {
        ClearError();
        Call(c.name, {Num(c.dst), Num(c.src)});
        EXPECT_EQ(LastError(), c.message) << c.name;
    }
    Sprite_Delete(vector);
    ClearError();
    Call("sprite_assign", {Num(bitmap), Num(vector)});
    EXPECT_EQ(LastError(), "Cannot assign to or from non-existing sprite");
    struct One {
        const char* name;
        int32_t sprite;
        const char* message;
    };
    for (const One& c : {One{"sprite_duplicate", skeleton, "sprite_duplicate: not supported for skeleton based sprites"},
                         One{"sprite_save", skeleton, "sprite_save: not supported for vector sprites"}}) {
        ClearError();
        Call(c.name, {Num(c.sprite), Num(0), Str("x.png")});
        EXPECT_EQ(LastError(), c.message);
    }
    ClearError();
    Call("sprite_set_bbox_mode", {Num(skeleton), Num(0)});
    EXPECT_EQ(LastError(),
              "sprite_set_bbox_mode: bboxmode_automatic cannot be set on Spine sprites (except via the IDE)");
    Call("sprite_collision_mask", {Num(bitmap), Num(0), Num(0), Num(0), Num(0), Num(0), Num(0), Num(4), Num(0)});
    EXPECT_EQ(LastError(), "sprite_collision_mask: kind cannot be bboxkind_spine for bitmap sprites");
}

TEST_F(SpriteRuntimeTest, AssignCopiesAndDeleteKeepsDataFileSprites) {
    CSprite* src = Runtime(3, 3, 2, Quadrant);
    auto* n = new CNineSliceData();
    n->left = 1;
    n->enabled = true;
    src->SetNineSlice(n);
    const int32_t dst = Sprite_AddEmpty("spr_dst");
    EXPECT_TRUE(Sprite_Assign(dst, src->index));
    const CSprite* d = Sprite_Data(dst);
    EXPECT_EQ(d->frameCount, 2);
    EXPECT_STREQ(d->name, "spr_dst");
    ASSERT_NE(d->nineSlice, nullptr);
    EXPECT_NE(d->nineSlice, src->nineSlice);
    EXPECT_EQ(d->nineSlice->left, 1);
    EXPECT_NE(d->textures[0], src->textures[0]) << "its own textures";
    EXPECT_EQ(RValue_AsReal(&Call("sprite_delete", {Num(dst)})), 1);
    EXPECT_FALSE(Sprite_Exists(dst));
}

TEST_F(SpriteRuntimeTest, AUrlLoadMakesANamedEmptySpriteAtOnce) {
    // The fetch's outcome comes later, as an event (the asynchronous tests
    // check its statuses against a server).
    const int32_t i = Sprite_Add("http://127.0.0.1:1/none.png", 1, 0, false, false, 0, 0, false);
    ASSERT_GE(i, 0);
    EXPECT_EQ(Sprite_Data(i)->frameCount, 0);
    EXPECT_EQ(Sprite_Find(Sprite_GetName(i)), i);
}

}  // namespace
}  // namespace sprite_runtime_test
