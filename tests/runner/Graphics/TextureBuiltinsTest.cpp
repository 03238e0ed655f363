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

namespace graphics_test {
namespace {

class TextureGlobalScaleTest : public RendererTest {
protected:
    void TearDown() override {
        g_TextureGlobalScale = 1;
        GR_Texture_FreeAll();
        RendererTest::TearDown();
    }
    static void Call(double scale) {
        RValue arg, result;
        RValue_FromReal(&arg, scale);
        RValue_FromReal(&result, 0);
        F_TextureGlobalScale(result, nullptr, nullptr, 1, &arg);
    }
};

TEST_F(TextureGlobalScaleTest, RefusesWhatIsNotAPowerOfTwo) {
    for (double bad : {3.0, 0.0, -2.0, 6.0}) {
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
        void* b = VN_ALLOC(png.size(), false);
        std::memcpy(b, png.data(), png.size());
        return b;
    };
    const int32_t page = GR_Texture_AddPage(block(), png.size(), true);
    const int32_t unscaled = GR_Texture_CreateFromImage(block(), png.size());
    DeviceTexture* shrunk = GR_Texture_Exists(page)->texture;
    DeviceTexture* whole = GR_Texture_Exists(unscaled)->texture;
    Graphics::MakeTextureResident(shrunk, false, -1);
    Graphics::MakeTextureResident(whole, false, -1);
    ASSERT_NE(shrunk->gpu, nullptr);
    ASSERT_NE(whole->gpu, nullptr);
    EXPECT_EQ(shrunk->gpu->texture->desc.Width, 64u);
    EXPECT_EQ(shrunk->gpu->texture->desc.Height, 25u);
    EXPECT_EQ(whole->gpu->texture->desc.Width, 256u);
}

}  // namespace
}  // namespace graphics_test
