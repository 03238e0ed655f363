// texture_global_scale: only positive powers of two are taken, and later PNG
// pages are built shrunk by the scale.
#include "GraphicsTestSupport.h"
#include "ImageTestSupport.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics/TextureBuiltins.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Graphics/Bitmap.h"
#include "runner/Room/Background.h"
#include "runner/Room/TilesetBuiltins.h"

namespace graphics_test {
namespace {

// The scale is a global that outlives a test, so TearDown puts it back to 1. Without that, a test
// ending at 8 would change how pages are built in whichever test runs next.
class TextureGlobalScaleTest : public RendererTest {
protected:
    void TearDown() override {
        g_TextureGlobalScale = 1;
        GR_Texture_FreeAll();
        RendererTest::TearDown();
    }
    // Calls the builtin as a script would, with one real argument. The result is dropped because
    // the tests read the effect from g_TextureGlobalScale and from the last error message.
    static void Call(double scale) {
        RValue arg, result;
        RValue_FromReal(&arg, scale);
        RValue_FromReal(&result, 0);
        F_TextureGlobalScale(result, nullptr, nullptr, 1, &arg);
    }
};

TEST_F(TextureGlobalScaleTest, RefusesWhatIsNotAPowerOfTwo) {
    for (double bad : {3.0, 0.0, -2.0, 6.0}) {
        // Setting 2 first gives each bad value something to fail against: a refusal has to keep
        // the earlier scale, and falling back to 1 would show as a mismatch.
        Call(2);
        Call(bad);
        EXPECT_EQ(g_TextureGlobalScale, 2) << bad;
        char last[256];
        Error_CopyLastMessage(last, sizeof last);
        EXPECT_STREQ(last, "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    }
    Call(8);
    EXPECT_EQ(g_TextureGlobalScale, 8);
}

TEST_F(TextureGlobalScaleTest, LaterPagesAreBuiltShrunk) {
    const image_test::Bytes png = image_test::EncodeRGBA(256, 100);
    Call(4);
    // Textures made at run time own their source blocks.
    auto block = [&] {
        // Each call copies the PNG into a new block, so the two textures below do not both hold,
        // and later free, the same memory.
        void* b = VN_ALLOC(png.size(), false);
        std::memcpy(b, png.data(), png.size());
        return b;
    };
    const int32_t page = GR_Texture_AddPage(block(), png.size(), true);
    // This is the control: the same bytes taken in as a plain image while the scale is still 4.
    const int32_t unscaled = GR_Texture_CreateFromImage(block(), png.size());
    DeviceTexture* shrunk = GR_Texture_Exists(page)->texture;
    DeviceTexture* whole = GR_Texture_Exists(unscaled)->texture;
    Graphics::MakeTextureResident(shrunk, false, -1);
    Graphics::MakeTextureResident(whole, false, -1);
    ASSERT_NE(shrunk->gpu, nullptr);
    ASSERT_NE(whole->gpu, nullptr);
    // With scale 4, 256 / 4 = 64 and 100 / 4 = 25. The image made by GR_Texture_CreateFromImage
    // keeps its 256.
    EXPECT_EQ(shrunk->gpu->texture->desc.Width, 64u);
    EXPECT_EQ(shrunk->gpu->texture->desc.Height, 25u);
    EXPECT_EQ(whole->gpu->texture->desc.Width, 256u);
}

// The size, texel and uv queries as a table over the handles scripts hold:
// -1, texture ids, page entries the engine knows, and other numbers.
class TextureQueryTest : public RendererTest {
protected:
    void TearDown() override {
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        // The entry is a member of this fixture, so the engine must forget its address before the
        // fixture is destroyed.
        if (entryRegistered) GR_Texture_ForgetEntry(&entry);
        Background_Clear();
        GR_Texture_FreeAll();
        RendererTest::TearDown();
    }
    // The result starts as -7, which lets a test tell a builtin that wrote nothing from one that
    // answered. Results are kept in held so that arrays live until TearDown frees them; callers
    // must not free what they get back.
    RValue Call(void (*f)(RValue&, CInstance*, CInstance*, int32_t, RValue*), RValue arg) {
        RValue r;
        RValue_FromReal(&r, -7);
        f(r, nullptr, nullptr, 1, &arg);
        held.push_back(r);
        return r;
    }
    // Builds a pointer value by hand: RValue_FromReal first gives the whole value a defined state,
    // then pointer, flags and kind are overwritten.
    static RValue Handle(intptr_t h) {
        RValue v;
        RValue_FromReal(&v, 0);
        v.ptr = reinterpret_cast<void*>(h);
        v.flags = 0;
        v.kind = VALUE_PTR;
        return v;
    }
    static RValue Number(double d) {
        RValue v;
        RValue_FromReal(&v, d);
        return v;
    }
    // A value that is no array gives an empty list, so a wrong kind shows up as a failed
    // comparison and not as a bad read.
    static std::vector<double> Reals(const RValue& a) {
        std::vector<double> out;
        if (RValue_Kind(&a) != VALUE_ARRAY || a.pRefArray == nullptr) return out;
        for (int32_t i = 0; i < a.pRefArray->length; ++i) out.push_back(a.pRefArray->items[i].val);
        return out;
    }
    std::vector<RValue> held;
    TPageEntry entry{64, 0, 32, 16, 2, 3, 30, 12, 40, 16, 0};
    bool entryRegistered = false;
};

TEST_F(TextureQueryTest, HandlesEntriesAndNumbersThatNameNothing) {
    const int32_t page = GR_Texture_CreateEmpty(256, 128, false, false, kSurfaceRGBA8);
    ASSERT_GE(page, 0);
    entry.page = int16_t(page);
    const std::vector<double> neutral = {0, 0, 1, 1, 0, 0, 1, 1};
    // For the entry at 64,0 sized 32 x 16 on a 256 x 128 page: 64/256 = 0.25, 0/128 = 0, 96/256 =
    // 0.375, 16/128 = 0.125. Then come the offsets 2 and 3 and the cropped shares 30/40 and 12/16.
    const std::vector<double> uvs = {0.25, 0, 0.375, 0.125, 2, 3, 30.0 / 40.0, 12.0 / 16.0};
    const CTexture* t = GR_Texture_Exists(page);
    // The checks compare exactly, so the product is formed in float and widened afterwards; a
    // product formed in double could differ in the last bits.
    const double texelW = double(t->texelWidth), shareW = double(float(t->width) * t->texelWidth);

    // Before the entry is known to the engine its address names nothing:
    // never read, the neutral answers come back.
    const intptr_t address = reinterpret_cast<intptr_t>(&entry);
    struct Case {
        const char* name;
        RValue handle;
        double width, texel;
        std::vector<double> uvs;
    };
    // A bare texture id has a real width and texel size but still the neutral uvs, since the
    // rectangle comes from a page entry and an id has none.
    const Case unknown[] = {
        {"-1", Number(-1), 1, 1, neutral},
        {"texture id", Number(page), shareW, texelW, neutral},
        {"unknown address", Handle(address), 1, 1, neutral},
        {"stray number", Number(double(address)), 1, 1, neutral},
        {"id of no texture", Number(page + 50), 1, 1, neutral},
    };
    for (const Case& c : unknown) {
        EXPECT_EQ(Call(F_TextureGetWidth, c.handle).val, c.width) << c.name;
        EXPECT_EQ(Call(F_TextureGetTexelWidth, c.handle).val, c.texel) << c.name;
        EXPECT_EQ(Reals(Call(F_TextureGetUVs, c.handle)), c.uvs) << c.name;
    }
    GR_Texture_RegisterEntry(&entry);
    entryRegistered = true;
    // Scripts may hold the handle as a pointer or as a plain number. Integers up to 2^53 pass
    // through a double unchanged, so both forms can reach the same entry.
    for (RValue h : {Handle(address), Number(double(address))}) {
        EXPECT_EQ(Call(F_TextureGetWidth, h).val, shareW);
        EXPECT_EQ(Call(F_TextureGetTexelHeight, h).val, double(t->texelHeight));
        EXPECT_EQ(Reals(Call(F_TextureGetUVs, h)), uvs);
    }
    // Preload and priority take any handle without reading stray ones.
    Call(F_TexturePreload, Number(double(address) + 8));
    Call(F_TexturePreload, Handle(address));

    // The tileset on the same entry answers the same uvs; a missing one raises.
    auto* ts = new CBackground();
    ts->pageEntry = &entry;
    Background_Set(0, ts, "ts_uv");
    EXPECT_EQ(Reals(Call(F_TilesetGetUVs, Number(0))), uvs);
    const RValue texture = Call(F_TilesetGetTexture, Number(0));
    EXPECT_EQ(RValue_Kind(&texture), VALUE_PTR);
    EXPECT_EQ(texture.ptr, static_cast<void*>(&entry));
    for (auto f : {F_TilesetGetTexture, F_TilesetGetUVs}) {
        const int before = g_ErrorRaiseCount;
        const RValue r = Call(f, Number(5));
        EXPECT_EQ(g_ErrorRaiseCount, before + 1);
        char last[256];
        Error_CopyLastMessage(last, sizeof last);
        EXPECT_STREQ(last, "Trying to get texture from non-existing tileset.");
        // The -7 put in by Call is still there: for a missing tileset the builtin raises once and
        // leaves the result alone.
        EXPECT_EQ(r.val, -7.0);
    }
}

// A tileset made from a bitmap gets a run-time texture and an owned entry
// covering it, which scripts may hand back as a texture handle.
TEST_F(TextureQueryTest, ABitmapTilesetGetsItsTextureAndAnOwnedEntry) {
    auto* ts = new CBackground();
    ts->bitmap = new CBitmap32(24, 10, 0xFF336699u);
    Background_Set(0, ts, "ts_bitmap");
    Background_PrepareTextures();
    ASSERT_GE(ts->texture, 0);
    ASSERT_NE(ts->pageEntry, nullptr);
    EXPECT_EQ(ts->ownsPageEntry, 1);
    const TPageEntry& e = *ts->pageEntry;
    EXPECT_EQ(std::vector<int>({e.x, e.y, e.w, e.h, e.cropWidth, e.originalHeight, e.page}),
              std::vector<int>({0, 0, 24, 10, 24, 10, ts->texture}));
    EXPECT_EQ(ts->GetTexture(), reinterpret_cast<intptr_t>(ts->pageEntry));
    EXPECT_EQ(GR_Texture_HandleEntry(ts->GetTexture()), ts->pageEntry);
    // Handle and texture id are copied out now because ts must not be read once Background_Delete
    // has run.
    const intptr_t handle = ts->GetTexture();
    // Deleting the tileset frees its texture and forgets the entry.
    const int32_t texture = ts->texture;
    EXPECT_TRUE(Background_Delete(0));
    EXPECT_EQ(GR_Texture_Exists(texture), nullptr);
    EXPECT_EQ(GR_Texture_HandleEntry(handle), nullptr);
}

}  // namespace
}  // namespace graphics_test
