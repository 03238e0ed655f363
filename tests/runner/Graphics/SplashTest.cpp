// The splash: "splash.png" from the bundle, fitted into the window with equal
// margins on its wider side; pass -1 frees it.
#include <fstream>

#include "GraphicsTestSupport.h"
#include "ImageTestSupport.h"
#include "platform/win32/FileSystem.h"
#include "runner/Graphics/Splash.h"
#include "runner/IO/LoadSave.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"

namespace graphics_test {
namespace {

class SplashTest : public RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // mkdtemp replaces the X's in place, so the template must be a writable array, and it
        // holds the real directory name only after the call.
        char pattern[] = "/tmp/vn-splash-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = std::string(pattern) + "/";
        Win32_FreeCachedTexts();
        // The bundle is looked for beside the game file, so naming data.win inside the fresh
        // directory is enough; the test writes no such file.
        Win32_SetGameFilePath((dir_ + "data.win").c_str());
        File_ResetFolders();
    }
    void TearDown() override {
        // The splash goes first, while the renderer is still up; the base TearDown comes last.
        Splash_Draw(-1);
        Win32_SetGameFilePath(nullptr);
        Win32_FreeCachedTexts();
        File_ResetFolders();
        win32::DeleteDirectoryTree(dir_.c_str());
        RendererTest::TearDown();
    }
    std::string dir_;
};

// The 2 x 1 image scales by 32 to 64 x 32, which leaves (64 - 32) / 2 = 16 black rows above and
// below it.
TEST_F(SplashTest, AWideImageGetsMarginsAboveAndBelow) {
    EXPECT_FALSE(Splash_Exists());
    Splash_Draw(0);  // nothing to draw
    ExpectNear(ReadPixel(32, 32), {0, 0, 0, 255}, 0, "no splash");

    // 2 x 1: red then green.
    const image_test::Bytes samples = {255, 0, 0, 255, 0, 255, 0, 255};
    const image_test::Bytes png = image_test::EncodePNG(2, 1, PNG_COLOR_TYPE_RGBA, 8, samples);
    // The temporary stream closes at the end of this statement, so the file is complete when
    // Splash_Exists looks for it.
    std::ofstream(dir_ + "splash.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                              std::streamsize(png.size()));
    ASSERT_TRUE(Splash_Exists());
    Splash_Draw(0);
    ExpectNear(ReadPixel(8, 32), {255, 0, 0, 255}, 0, "left half");
    ExpectNear(ReadPixel(56, 32), {0, 255, 0, 255}, 0, "right half");
    ExpectNear(ReadPixel(32, 10), {0, 0, 0, 255}, 0, "top margin");
    ExpectNear(ReadPixel(32, 54), {0, 0, 0, 255}, 0, "bottom margin");
    ExpectNear(ReadPixel(44, 17), {0, 255, 0, 255}, 0, "image starts after a 16-pixel margin");
}

}  // namespace
}  // namespace graphics_test
