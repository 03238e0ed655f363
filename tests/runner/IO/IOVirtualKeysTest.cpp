// Virtual keys: contacts of the pointer snapshot press, hold and release the
// keys of the first 32 entries; visible keys are drawn onto the letterboxed
// application surface; the table survives a save and a load, and a bad
// block is refused with nothing changed.
#include <gtest/gtest.h>

#include "runner/Buffer/Buffer.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/WindowDraw.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_VirtualKeys.h"
#include "runner/StartUp.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"

namespace io_virtual_keys_test {

class VirtualKeys : public ::testing::Test {
protected:
    void SetUp() override {
        Window_ClearPointers();
        GUI_Reset();
        IO_Init();
        IO_StartFrame();
    }
    void TearDown() override {
        IO_End();
        IO_VirtualKeys_Init();
        Window_ClearPointers();
        GUI_Reset();
    }
    // Contacts at window points for one frame (records 20 onwards: touch
    // contacts that own no device).
    static void Frame(std::initializer_list<std::pair<int32_t, int32_t>> contacts) {
        WindowPointerRecord* r = Window_PointerRecords();
        for (int32_t i = 20; i < 30; ++i) r[i] = WindowPointerRecord{0, 0, 0, -1};
        int32_t i = 20;
        for (auto [x, y] : contacts) r[i++] = WindowPointerRecord{static_cast<int32_t>(0x80000002u), x, y, 7};
        IO_SnapshotPointers();
        IO_StartFrame();
    }
    static std::string Flags(int32_t key) {
        return std::to_string(IO_Key_Down(key)) + std::to_string(IO_Key_Pressed(key)) +
               std::to_string(IO_Key_Released(key));
    }
};

// A contact entering a key presses it, resting inside holds it, leaving
// releases it; x2 and y2 are outside. The GUI transform maps window pixels
// (here GUI twice the window).
TEST_F(VirtualKeys, ContactsPressHoldAndRelease) {
    g_Gui.m[0][0] = 2.0f, g_Gui.m[1][1] = 2.0f;
    ASSERT_EQ(IO_VirtualKey_Add(20, 40, 20, 10, 65), 1);  // GUI [20, 40) x [40, 50)
    struct Step {
        int32_t x, y;  // window point, -1: no contact
        const char* flags;
    } steps[] = {
        {5, 25, "000"},   // GUI (10, 50): left of and below the key
        {10, 20, "110"},  // GUI (20, 40): the top-left corner is inside
        {19, 24, "100"},  // GUI (38, 48)
        {20, 22, "001"},  // GUI (40, 44): x2 is outside
        {15, 25, "000"},  // GUI (30, 50): y2 is outside
        {15, 21, "110"},
        {-1, -1, "001"},  // the contact ends
    };
    for (const Step& s : steps) {
        if (s.x < 0) Frame({});
        else Frame({{s.x, s.y}});
        EXPECT_EQ(Flags(65), s.flags) << s.x << "," << s.y;
    }
}

// Two contacts on one key hold it as one; the 33rd entry never responds; a
// hidden key responds; a key outside 1-255 changes nothing.
TEST_F(VirtualKeys, OneKeyTwoContactsThe33rdEntryAndHiddenKeys) {
    ASSERT_EQ(IO_VirtualKey_Add(0, 0, 10, 10, 65), 1);
    for (int32_t k = 2; k <= 32; ++k) IO_VirtualKey_Add(1000, 1000, 1, 1, 90);
    ASSERT_EQ(IO_VirtualKey_Add(100, 0, 10, 10, 66), 33);
    ASSERT_EQ(IO_VirtualKey_Add(0, 100, 10, 10, 300), 34);
    Frame({{2, 2}, {5, 5}});
    EXPECT_EQ(Flags(65), "110") << "a hidden key responds";
    Frame({{5, 5}});
    EXPECT_EQ(Flags(65), "100") << "one contact lifting leaves it held";
    Frame({{105, 5}, {5, 105}});
    EXPECT_EQ(Flags(65), "001");
    EXPECT_EQ(Flags(66), "000") << "the 33rd entry";
    IO_VirtualKey_Entry(0)->flags |= kVirtualKeyVisible;
    Frame({{2, 2}});
    EXPECT_EQ(Flags(65), "110") << "visible or not";
}

// The table round-trips through a save block: keys, visibility and the
// handles (entry indices) stay.
TEST_F(VirtualKeys, SaveAndLoadKeepTheTable) {
    ASSERT_EQ(IO_VirtualKey_Add(1, 2, 3, 4, 65), 1);
    ASSERT_EQ(IO_VirtualKey_Add(5, 6, 7, 8, 66), 2);
    IO_VirtualKey_Entry(1)->flags |= kVirtualKeyVisible;
    IO_VirtualKey_Delete(0);
    IBuffer b(16, buffer_grow, 1);
    IO_VirtualKeys_Save(&b);
    EXPECT_EQ(b.m_Position, 8u + 128u * 44u);
    IO_VirtualKeys_Init();
    b.Seek(0, 0);
    ASSERT_TRUE(IO_VirtualKeys_Load(&b));
    EXPECT_EQ(IO_VirtualKey_Entry(0)->flags, 0);
    const VirtualKeyEntry* e = IO_VirtualKey_Entry(1);
    EXPECT_EQ(e->flags, kVirtualKeyUsed | kVirtualKeyVisible);
    EXPECT_EQ(e->index, 1);
    EXPECT_EQ(e->x2, 12);
    EXPECT_EQ(e->y2, 14);
    EXPECT_EQ(e->key, 66);
    EXPECT_EQ(IO_VirtualKey_Add(0, 0, 1, 1, 67), 1) << "the deleted entry is free again";
}

// Version 853, counts 129 and -1 and a block cut short are refused; the live
// table is unchanged.
TEST_F(VirtualKeys, BadBlocksAreRefusedWithNothingChanged) {
    ASSERT_EQ(IO_VirtualKey_Add(1, 2, 3, 4, 65), 1);
    struct Row {
        int32_t version, count, entries;
    } rows[] = {{853, 128, 128}, {854, 129, 129}, {854, -1, 0}, {854, 3, 2}};
    for (const Row& r : rows) {
        IBuffer b(16, buffer_grow, 1);
        RValue v;
        auto put = [&](int32_t type, double d) {
            RValue_FromReal(&v, d);
            b.Write(type, &v);
        };
        put(eBuffer_S32, r.version);
        put(eBuffer_S32, r.count);
        for (int32_t i = 0; i < r.entries; ++i) {
            put(eBuffer_S16, 1);
            put(eBuffer_S16, i);
            for (int32_t k = 0; k < 10; ++k) put(eBuffer_S32, 70);
        }
        b.Seek(0, 0);
        EXPECT_FALSE(IO_VirtualKeys_Load(&b)) << r.version << " " << r.count;
        EXPECT_EQ(IO_VirtualKey_Count(), 128);
        EXPECT_EQ(IO_VirtualKey_Entry(0)->key, 65);
        EXPECT_EQ(IO_VirtualKey_Entry(1)->flags, 0);
    }
}

// A visible key is drawn in window pixels, scaled from the GUI size onto
// the application surface's rectangle with its letterbox.
class VirtualKeyDrawing : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        graphics_test::RendererTest::SetUp();
        saved[0] = g_ApplicationSurfaceWidth, saved[1] = g_ApplicationSurfaceHeight;
        savedBack[0] = g_BackBufferWidth, savedBack[1] = g_BackBufferHeight;
        g_ApplicationSurfaceWidth = 64, g_ApplicationSurfaceHeight = 32;
        g_BackBufferWidth = g_BackBufferHeight = 64;
        GR_Window_SetFallbackClientSize(64, 64);
        GUI_Reset();
        g_AppSurface.keepAspect = true;
        IO_VirtualKeys_Init();
    }
    void TearDown() override {
        IO_VirtualKeys_Init();
        GUI_Reset();
        GR_Window_SetFallbackClientSize(0, 0);
        g_ApplicationSurfaceWidth = saved[0], g_ApplicationSurfaceHeight = saved[1];
        g_BackBufferWidth = savedBack[0], g_BackBufferHeight = savedBack[1];
        graphics_test::RendererTest::TearDown();
    }
    int32_t saved[2];
    uint32_t savedBack[2];
};

TEST_F(VirtualKeyDrawing, VisibleKeysLandOnTheLetterboxedSurface) {
    g_Gui.width = 32, g_Gui.height = 16;  // the surface 64 x 32 shows at y 16 .. 48
    const int32_t handle = IO_VirtualKey_Add(8, 4, 8, 4, 65);
    IO_VirtualKey_Add(0, 0, 4, 4, 66);  // never shown
    IO_DrawVirtualKeys();
    Graphics::Flush();
    graphics_test::ExpectNear(ReadPixel(20, 28), {0, 0, 0, 255}, 1, "a hidden key is not drawn");
    IO_VirtualKey_Entry(handle - 1)->flags |= kVirtualKeyVisible;
    IO_DrawVirtualKeys();
    Graphics::Flush();
    graphics_test::ExpectNear(ReadPixel(20, 28), {255, 255, 255, 255}, 1, "inside: x 16..32, y 24..32");
    graphics_test::ExpectNear(ReadPixel(31, 31), {255, 255, 255, 255}, 1, "the last pixel inside");
    graphics_test::ExpectNear(ReadPixel(20, 20), {0, 0, 0, 255}, 1, "above");
    graphics_test::ExpectNear(ReadPixel(33, 28), {0, 0, 0, 255}, 1, "right of it");
    graphics_test::ExpectNear(ReadPixel(2, 18), {0, 0, 0, 255}, 1, "the other key");
}

}  // namespace io_virtual_keys_test
