// The overlay's two back ends: the platform side reading the engine's input
// state into the UI library, and the renderer side drawing synthetic draw
// data through the vertex batch (recorded at the batch boundary, and read
// back from the offscreen back buffer where the pixels matter).
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win32/Messages.h"
#include "platform/xinput/PadDevices.h"
#include "runner/Debug/ImplVN.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/ImplVNGfx.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/GamepadBackends.h"
#include "runner/IO/GamepadMapping.h"
#include "runner/IO/IO_Main.h"
#include "runner/Runner/General.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Win32/Win32_Window.h"
#include "support/ImGuiFrame.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/IO/GamepadTestSupport.h"

namespace overlay_backends_test {
namespace {

// --- platform back end ----------------------------------------------------------------

TEST(ImplVNKeys, TheVirtualKeyTableAndTheLibrarysKeyMap) {
    const struct {
        int32_t vk;
        VNUIKey key;
    } mapped[] = {
        {8, kVNKeyBackspace},   {13, kVNKeyEnter},      {37, kVNKeyLeftArrow},   {38, kVNKeyUpArrow},
        {39, kVNKeyRightArrow}, {40, kVNKeyDownArrow},  {65, kVNKeyA},           {90, kVNKeyZ},
        {96, kVNKeyKeypad0},    {112, kVNKeyF1},        {123, kVNKeyF12},        {186, kVNKeySemicolon},
        {222, kVNKeyApostrophe}, {48, kVNKey0},         {57, kVNKey9},           {164, kVNKeyLeftAlt},
    };
    // The failing code is streamed with the check, because one loop covers the whole table and the
    // line number alone would not tell which entry broke.
    for (const auto& m : mapped) EXPECT_EQ(ImplVN_KeyFromVirtualKey(m.vk), m.key) << m.vk;
    // The generic Shift, Control and Alt codes (16, 17, 18) must give no key, although the left
    // Alt code 164 above has one. The values -1 and 1000 lie outside the byte range of virtual
    // keys and must give no key either.
    for (int32_t vk : {0, 7, 16, 17, 18, 20, 93, 124, 144, 145, 223, 255, -1, 1000})
        EXPECT_EQ(ImplVN_KeyFromVirtualKey(vk), kVNKeyNone) << vk;

    // ImGui::GetIO needs a current context, so the frame comes before the back end's
    // initialisation.
    ImGuiFrame frame;
    ImplVN_Init();
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_STREQ(io.BackendPlatformName, "imgui_impl_VN");
    EXPECT_NE(io.BackendFlags & ImGuiBackendFlags_HasMouseCursors, 0);
    const struct {
        int named, vk;
    } keyMap[] = {{ImGuiKey_Tab, 9},  {ImGuiKey_LeftArrow, 37}, {ImGuiKey_DownArrow, 40}, {ImGuiKey_Enter, 13},
                  {ImGuiKey_Escape, 27}, {ImGuiKey_Backspace, 8}, {ImGuiKey_A, 65}, {ImGuiKey_C, 67},
                  {ImGuiKey_V, 86}, {ImGuiKey_X, 88}, {ImGuiKey_Y, 89}, {ImGuiKey_Z, 90}};
    // KeyMap turns a named key into an index of KeysDown. Holding the virtual key codes here is
    // what lets the tests below look up the A key as KeysDown[65].
    for (const auto& k : keyMap) EXPECT_EQ(io.KeyMap[k.named], k.vk) << k.named;
}

// The input state fed through its message handlers and rolled over into a
// step; a headless UI context to receive it.
class ImplVNInput : public ::testing::Test {
protected:
    // The UI context already exists when this runs, since `frame` is a member built with the
    // fixture. The fallback client size gives the window functions a known 640 by 480 without a
    // real window.
    void SetUp() override {
        Window_ClearPointers();  // no mouse contact left by earlier tests
        IO_Init();
        IO_StartFrame();
        GR_Window_SetFallbackClientSize(640, 480);
        // The overlay's settings are globals shared by the whole process, so their values are kept
        // here and TearDown puts them back.
        savedScale = g_DebugOverlayScale;
        savedNav = g_DebugOverlayGamepadNavigation;
        savedIndex = g_DebugOverlayGamepadIndex;
        ImplVN_Init();
    }
    void TearDown() override {
        g_DebugOverlayScale = savedScale;
        g_DebugOverlayGamepadNavigation = savedNav;
        g_DebugOverlayGamepadIndex = savedIndex;
        GR_Window_SetFallbackClientSize(0, 0);
        IO_End();
        IO_Init();
        IO_End();
        Window_ClearPointers();
    }
    // The order matters: IO_StartFrame rolls the messages received so far into the step, and
    // ImplVN_NewFrame then copies that step to the library. The other way round, the library would
    // be given the state from before the messages.
    static void Step() {
        IO_StartFrame();
        ImplVN_NewFrame();
    }
    ImGuiFrame frame;
    float savedScale = 1;
    bool savedNav = true;
    int32_t savedIndex = -1;
};

TEST_F(ImplVNInput, ScaleDividesTheDisplayAndTheMouseAndTheWheelCountsNotches) {
    ASSERT_EQ(GR_Window_GetWidth(), 640);
    g_DebugOverlayScale = 2.0f;
    // With a scale of 2 the window point (200, 100) becomes (100, 50) for the library, just as 640
    // by 480 becomes 320 by 240.
    IO_OnMouseMove(200, 100);
    IO_OnButtonDown(1, 200, 100);
    // Button codes count from 1 and MouseDown counts from 0, so button 3 is expected at index 2
    // while index 1 stays up.
    IO_OnButtonDown(3, 200, 100);
    // The wheel distance sits in the high word of the message parameter. One notch is 120, so 240
    // gives 2 notches, and the scale of 2 must not halve that.
    Runner_HandleThreadMessage(win32::WM_MOUSEWHEEL, uint64_t(240) << 16, 0);
    Step();
    const ImGuiIO& io = ImGui::GetIO();
    EXPECT_EQ(io.DisplaySize.x, 320.0f);
    EXPECT_EQ(io.DisplaySize.y, 240.0f);
    EXPECT_EQ(io.MousePos.x, 100.0f);
    EXPECT_EQ(io.MousePos.y, 50.0f);
    EXPECT_TRUE(io.MouseDown[0]);
    EXPECT_FALSE(io.MouseDown[1]);
    EXPECT_TRUE(io.MouseDown[2]);
    EXPECT_EQ(io.MouseWheel, 2.0f);
    EXPECT_EQ(io.MouseWheelH, 0.0f);
    EXPECT_GT(io.DeltaTime, 0.0f);
}

TEST_F(ImplVNInput, ModifiersFollowTheHeldKeysEveryFrameAndGenericKeysSendNoKeyOfTheirOwn) {
    ImGuiIO& io = ImGui::GetIO();
    IO_OnKeyDown(16, 0, false);
    IO_OnKeyDown(17, 0, false);
    IO_OnKeyDown(65, 0, false);
    Step();
    EXPECT_TRUE(io.KeyShift);
    EXPECT_TRUE(io.KeyCtrl);
    EXPECT_FALSE(io.KeyAlt);
    EXPECT_TRUE(io.KeysDown[65]);
    EXPECT_FALSE(io.KeysDown[16]) << "shift reaches the library only as a modifier";
    EXPECT_FALSE(io.KeysDown[17]);
    // Everything released, nothing held: the modifiers still clear.
    IO_OnKeyUp(16, 0);
    IO_OnKeyUp(17, 0);
    IO_OnKeyUp(65, 0);
    Step();
    EXPECT_FALSE(io.KeyShift);
    EXPECT_FALSE(io.KeyCtrl);
    EXPECT_FALSE(io.KeysDown[65]);
    IO_OnKeyDown(92, 0, false);  // right Windows key
    Step();
    EXPECT_TRUE(io.KeySuper);
}

// One XInput controller on fake devices in slot 0, its values set directly
// in the slot.
class ImplVNGamepad : public ImplVNInput {
protected:
    // The fake devices are installed before XInput_Load, and the controller is added before the
    // device change and the poll, so that slot 0 is connected by the time it is fetched. The two
    // assertions stop a test from going on with a null or unconnected pad.
    void SetUp() override {
        ImplVNInput::SetUp();
        oldBits = g_General.builtinBits;
        g_General.builtinBits |= 4;
        GamepadMappings_Clear();
        pad::SetDevices(&fake);
        {
            gamepad_test::CapturedLog quiet;
            XInput_Load();
            fake.AddController(1);
            Gamepad_DeviceChange();
            Gamepad_Poll();
        }
        // The events raised by connecting the controller are taken and dropped here, so they do
        // not remain queued for whoever takes events next.
        gamepad_test::TakeEvents();
        pad0 = Gamepad_Get(0);
        ASSERT_NE(pad0, nullptr);
        ASSERT_TRUE(pad0->IsConnected());
        pad0->axisDeadZone = 0.0f;  // the overlay's own dead zone is under test
        // Press and Axis index these arrays without a bounds check, and Update receives bare
        // pointers with no length, so both must have exactly the pad's own button and axis counts.
        buttons.assign(size_t(pad0->GetButtonCount()), 0.0f);
        axes.assign(size_t(pad0->GetAxisCount()), 0.0f);
        g_DebugOverlayGamepadNavigation = true;
        g_DebugOverlayGamepadIndex = -1;
    }
    // The gamepads are shut down while the fake devices are still installed. The pointer to `fake`
    // is then withdrawn, because `fake` dies with the fixture. The back end's gamepad record is a
    // global and is zeroed so that no held key carries over to the next test.
    void TearDown() override {
        {
            gamepad_test::CapturedLog quiet;
            Gamepad_Shutdown();
        }
        pad::SetDevices(nullptr);
        g_General.builtinBits = oldBits;
        GamepadMappings_Clear();
        gamepad_test::TakeEvents();
        std::memset(&g_ImplVNGamepad, 0, sizeof g_ImplVNGamepad);
        ImplVNInput::TearDown();
    }
    // The code is translated through slot 0's mapping to a raw button index. The value stays in
    // the array across calls to Send until a test clears it. The code must exist on the pad, as a
    // negative index would turn into a huge one in the cast.
    void Press(int32_t code, float value = 1.0f) { buttons[size_t(Gamepad_TranslateButton(0, code))] = value; }
    void Axis(int32_t code, float value) {
        const int32_t c = Gamepad_TranslateAxis(0, code);
        // The translated code may carry an inversion flag beside the axis index. The flag is
        // masked off before indexing, and the raw value is negated so that the pad's own inversion
        // brings back the value the test asked for.
        const bool inverted = (c & kGamepadCodeInvert) != 0;
        axes[size_t(c & ~kGamepadCodeInvert)] = inverted ? -value : value;
    }
    // The raw arrays go straight into the pad instead of through a poll of the fake devices, and
    // the new frame then reads them. Nothing reaches the library until this is called.
    void Send() {
        pad0->Update(buttons.data(), axes.data());
        ImplVN_NewFrame();
    }
    gamepad_test::FakeDevices fake;
    uint64_t oldBits = 0;
    CGamepad* pad0 = nullptr;
    std::vector<float> buttons, axes;
};

TEST_F(ImplVNGamepad, ButtonsAndSticksPastTheDeadZoneReachTheLibrary) {
    ImGuiIO& io = ImGui::GetIO();
    Press(32769);           // face down
    Press(32780);           // right stick press
    Axis(kGpAxisLH, 0.1f);  // within the dead zone
    // This is just past the dead zone, where 0.1 above is still inside it. The library is expected
    // to get 0.11 as it stands; rescaling from the edge of the zone would give about 0.011. A
    // negative vertical value means up.
    Axis(kGpAxisLV, -0.11f);
    Axis(kGpAxisRH, 0.5f);
    Send();
    EXPECT_NE(io.BackendFlags & ImGuiBackendFlags_HasGamepad, 0);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 1.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Cancel], 0.0f);
    // The stick presses and the right stick are checked in the back end's own record of held keys,
    // while the face button and the left stick are checked in NavInputs.
    EXPECT_TRUE(g_ImplVNGamepad.down[kVNKeyGamepadR3]);
    EXPECT_FALSE(g_ImplVNGamepad.down[kVNKeyGamepadL3]);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickLeft], 0.0f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickRight], 0.0f) << "0.1 sends nothing";
    EXPECT_FLOAT_EQ(io.NavInputs[ImGuiNavInput_LStickUp], 0.11f);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_LStickDown], 0.0f);
    EXPECT_TRUE(g_ImplVNGamepad.down[kVNKeyGamepadRStickRight]);
    EXPECT_FALSE(g_ImplVNGamepad.down[kVNKeyGamepadRStickLeft]);

    // Without this the right stick press would still be held in the array and R3 would stay down.
    // The axes keep their values.
    std::fill(buttons.begin(), buttons.end(), 0.0f);
    Press(32779);  // left stick press
    Send();
    EXPECT_TRUE(g_ImplVNGamepad.down[kVNKeyGamepadL3]);
    EXPECT_FALSE(g_ImplVNGamepad.down[kVNKeyGamepadR3]);
}

TEST_F(ImplVNGamepad, AMissingGamepadOrNavigationOffTellsTheLibraryNothingOrNoGamepad) {
    ImGuiIO& io = ImGui::GetIO();
    Press(32769);
    Send();
    // The flag has to be seen set first; otherwise finding it clear after the index changes would
    // prove nothing.
    ASSERT_NE(io.BackendFlags & ImGuiBackendFlags_HasGamepad, 0);
    io.NavInputs[ImGuiNavInput_Activate] = 0.0f;  // the library clears them at each frame's end
    g_DebugOverlayGamepadIndex = 3;               // only slot 0 is connected
    Send();
    EXPECT_EQ(io.BackendFlags & ImGuiBackendFlags_HasGamepad, 0);
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 0.0f);
    // Slot 0 is connected and its button is still held, so only the navigation setting can account
    // for the zero that follows.
    g_DebugOverlayGamepadIndex = 0;
    g_DebugOverlayGamepadNavigation = false;
    Send();
    EXPECT_EQ(io.NavInputs[ImGuiNavInput_Activate], 0.0f) << "navigation off reads no gamepad";
}

// --- renderer back end ----------------------------------------------------------------

// What the drawing handed the batch, with the calls forwarded to the
// renderer.
struct BatchRecord {
    struct Alloc {
        // The texture is the resolved pointer given to the batch, not the id named by the draw
        // command.
        void* texture;
        int count;
        // This points into the renderer's batch memory, which the record does not own. It becomes
        // null once the vertices have been copied into `written`.
        ImplVNGfxVertex* vertices;
    };
    std::vector<Alloc> allocs;
    // A scissor change fills this too, since RecordScissor also calls CaptureWritten.
    std::vector<std::vector<ImplVNGfxVertex>> written;  // filled at each flush
    std::vector<std::array<int32_t, 4>> scissors;
    std::vector<std::string> order;  // "flush", "scissor", "alloc", callbacks
    int flushes = 0;
};
// The batch hooks are plain functions with no user argument, so they reach the running test's
// record through this pointer. SetUp sets it before installing the hooks, and TearDown clears it
// after the old ones are back.
BatchRecord* s_record = nullptr;

// The vertices cannot be copied at allocation, because the caller fills them in only afterwards.
// They are copied at the next flush or scissor change instead, and the null pointer keeps a later
// call from copying them twice. An allocation followed by neither appears in `allocs` but not in
// `written`.
void CaptureWritten() {
    for (BatchRecord::Alloc& a : s_record->allocs) {
        if (a.vertices == nullptr) continue;
        s_record->written.emplace_back(a.vertices, a.vertices + a.count);
        a.vertices = nullptr;
    }
}
void* RecordAlloc(int primitive, void* texture, uint32_t format, int count) {
    // Each allocation made through the hooks passes here, so these two checks hold the whole
    // drawing to one primitive type and one vertex format.
    EXPECT_EQ(primitive, 4);
    EXPECT_EQ(format, 24u);
    auto* v = static_cast<ImplVNGfxVertex*>(Graphics::AllocVerts(primitive, texture, format, count));
    s_record->allocs.push_back({texture, count, v});
    s_record->order.push_back("alloc");
    return v;
}
void RecordFlush() {
    // The copy must come before the real flush, after which the batch memory may be used again.
    CaptureWritten();
    ++s_record->flushes;
    s_record->order.push_back("flush");
    Graphics::Flush();
}
void RecordScissor(int32_t x, int32_t y, int32_t w, int32_t h) {
    CaptureWritten();
    s_record->scissors.push_back({x, y, w, h});
    s_record->order.push_back("scissor");
    Graphics::SetScissor(x, y, w, h);
}

// Draw data of one list built by hand.
struct SyntheticDrawData {
    // The draw list takes the shared data of the current UI context, so a context must exist.
    // `data` points at this object's own `lists` array, and that array at its own `list`, so a
    // copy would still refer to the original.
    SyntheticDrawData(float w, float h, float scale) : list(ImGui::GetDrawListSharedData()) {
        data.Valid = true;
        data.DisplayPos = ImVec2(0, 0);
        data.DisplaySize = ImVec2(w, h);
        data.FramebufferScale = ImVec2(scale, scale);
        lists[0] = &list;
        data.CmdLists = lists;
        data.CmdListsCount = 1;
    }
    // A solid white-texture rectangle as four vertices at the end of the list.
    void Rect(float x0, float y0, float x1, float y1, uint32_t colour) {
        // The corners run top left, top right, bottom right, bottom left, which is the order the
        // indices in Quad rely on. Only vertices are added; nothing is drawn until a command
        // refers to them.
        const ImVec2 c[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (const ImVec2& p : c) list.VtxBuffer.push_back(ImDrawVert{p, ImVec2(0, 0), colour});
    }
    // A command of the two triangles of the quad whose first vertex is at
    // `vertex`, through its vertex offset.
    ImDrawCmd& Quad(unsigned vertex, ImVec4 clip, void* texture) {
        ImDrawCmd cmd;
        cmd.ClipRect = clip;
        cmd.TextureId = texture;
        cmd.VtxOffset = vertex;
        // This is read before the indices are pushed, so the command starts at its own first
        // index: 0 for the first quad, 6 for the second.
        cmd.IdxOffset = unsigned(list.IdxBuffer.Size);
        cmd.ElemCount = 6;
        // The indices are 0 to 3 for any quad; the vertex offset alone selects which four vertices
        // they mean.
        for (ImDrawIdx i : {0, 1, 2, 0, 2, 3}) list.IdxBuffer.push_back(i);
        list.CmdBuffer.push_back(cmd);
        // The reference is good only until the next command is added, as the buffer may then move.
        return list.CmdBuffer.back();
    }
    void Callback(ImDrawCallback fn, void* user) {
        ImDrawCmd cmd;
        cmd.UserCallback = fn;
        cmd.UserCallbackData = user;
        list.CmdBuffer.push_back(cmd);
    }
    ImDrawData data;
    ImDrawList list;
    ImDrawList* lists[1];
};

class ImplVNGfxTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        graphics_test::RendererTest::SetUp();
        GR_Window_SetFallbackClientSize(graphics_test::kSize, graphics_test::kSize);
        ASSERT_EQ(GR_Window_GetWidth(), graphics_test::kSize);
        // The back end's data is the process's: a font texture the overlay
        // made in an earlier test goes (the overlay makes it again).
        ImplVNGfx_InvalidateFontsTexture();
        ImplVNGfx_Init();
        saved = g_ImplVNGfxBatch;
        s_record = &record;
        // The hooks forward to the renderer, so a test can inspect the record and also read back
        // real pixels.
        g_ImplVNGfxBatch = ImplVNGfxBatch{RecordAlloc, RecordFlush, RecordScissor};
    }
    void TearDown() override {
        g_ImplVNGfxBatch = saved;
        s_record = nullptr;
        ImplVNGfx_InvalidateFontsTexture();
        GR_Window_SetFallbackClientSize(0, 0);
        graphics_test::RendererTest::TearDown();
    }
    // Some non-default states and matrices for the drawing to leave alone.
    void SetGameState() {
        RenderStateManager::SetRenderState(8, 2);
        RenderStateManager::SetRenderState(1, 1);
        RenderStateManager::SetRenderState(13, 1);
        RenderStateManager::SetRenderState(21, 1);
        // The sixteen values all differ, so a transposed or partly restored matrix would show in
        // ExpectGameState.
        for (int i = 0; i < 16; ++i) view[i] = projection[i] = float(i + 1);
        Graphics::SetMatrix(Graphics::kMatrixView, view);
        Graphics::SetMatrix(Graphics::kMatrixProjection, projection);
    }
    // Call SetGameState first: it fills the `view` and `projection` arrays that are compared here.
    void ExpectGameState() {
        EXPECT_EQ(RenderStateManager::GetRenderState(8), 2u);
        EXPECT_EQ(RenderStateManager::GetRenderState(1), 1u);
        EXPECT_EQ(RenderStateManager::GetRenderState(13), 1u);
        EXPECT_EQ(RenderStateManager::GetRenderState(21), 1u);
        float v[16], p[16];
        Graphics::GetMatrix(Graphics::kMatrixView, v);
        Graphics::GetMatrix(Graphics::kMatrixProjection, p);
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(v[i], view[i]) << i;
            EXPECT_EQ(p[i], projection[i]) << i;
        }
    }
    ImGuiFrame ui{64, 64};
    ImplVNGfxBatch saved{};
    BatchRecord record;
    float view[16], projection[16];
};

TEST_F(ImplVNGfxTest, ClipRectanglesAreOffsetAndScaledAndEverythingIsPutBack) {
    SetGameState();
    // The depth counts saved states that have not been restored yet. An equal value afterwards
    // shows that each save made by the drawing had its restore.
    const int32_t depth = g_RenderStateManager.depth;
    SyntheticDrawData d(32, 32, 2.0f);
    d.data.DisplayPos = ImVec2(10, 20);
    d.Rect(10, 20, 30, 40, 0xFF0000FFu);  // red, over the whole display
    // The clip rectangle less the display position (10, 20) is (2, 4) to (12, 10). Times the scale
    // of 2 it is (4, 8) to (24, 20), which gives the scissor at (4, 8) of size 20 by 12.
    d.Quad(0, ImVec4(12, 24, 22, 30), g_WhiteDeviceTexture);
    ImplVNGfx_RenderDrawData(&d.data);

    ASSERT_EQ(record.scissors.size(), 2u);
    EXPECT_EQ(record.scissors[0], (std::array<int32_t, 4>{4, 8, 20, 12}));
    EXPECT_EQ(record.scissors[1], (std::array<int32_t, 4>{0, 0, 64, 64})) << "back to the whole window";
    ASSERT_EQ(record.written.size(), 1u);
    ASSERT_EQ(record.written[0].size(), 6u);
    // Vertex 2 is the corner (30, 40), which is only scaled, giving (60, 80). The display position
    // is not taken off the vertices; that would give (40, 40).
    EXPECT_EQ(record.written[0][2].x, 60.0f);
    EXPECT_EQ(record.written[0][2].y, 80.0f);
    EXPECT_EQ(record.written[0][2].colour, 0xFF0000FFu);
    ExpectGameState();
    EXPECT_EQ(g_RenderStateManager.depth, depth);
}

TEST_F(ImplVNGfxTest, LongListsDrawThroughVertexOffsetsInsideTheirScissor) {
    // 70,000 vertices: the last quad is reached with 16-bit indices only
    // through the command's vertex offset. Positions in window pixels.
    SyntheticDrawData d(64, 64, 1.0f);
    d.list.VtxBuffer.reserve(70000);
    while (d.list.VtxBuffer.Size < 69996) d.Rect(0, 0, 1, 1, 0xFF00FF00u);
    // This one covers the whole window in white, while the filler quads are green and one pixel in
    // size, so reading the wrong vertices would show in both position and colour.
    d.Rect(0, 0, 64, 64, 0xFFFFFFFFu);  // vertices 69996..69999, white
    ASSERT_EQ(d.list.VtxBuffer.Size, 70000);
    d.Quad(69996, ImVec4(16, 16, 48, 32), g_WhiteDeviceTexture);
    // The projection maps window pixels, as the overlay's set-up makes it.
    ImplVNGfx_RenderDrawData(&d.data);
    ASSERT_EQ(record.written.size(), 1u);
    // Index 1 plus the offset is vertex 69997, the top right corner at x = 64. A filler quad would
    // give 1 there.
    EXPECT_EQ(record.written[0][1].x, 64.0f);
    EXPECT_EQ(record.written[0][1].colour, 0xFFFFFFFFu);
    graphics_test::ExpectNear(ReadPixel(20, 20), {255, 255, 255, 255}, 2, "inside the clip rectangle");
    // The far edges of the clip rectangle, 48 and 32, are exclusive, so (47, 31) is the last pixel
    // inside. The quad covers the window, so the black pixels below come from the scissor alone.
    graphics_test::ExpectNear(ReadPixel(47, 31), {255, 255, 255, 255}, 2, "its far corner");
    graphics_test::ExpectNear(ReadPixel(20, 40), {0, 0, 0, 255}, 2, "below it");
    graphics_test::ExpectNear(ReadPixel(5, 20), {0, 0, 0, 255}, 2, "left of it");
}

TEST_F(ImplVNGfxTest, ACommandLongerThanTheBatchGoesInSlicesOfWholeTriangles) {
    SyntheticDrawData d(64, 64, 1.0f);
    d.Rect(0, 0, 64, 64, 0xFFFFFFFFu);
    ImDrawCmd cmd;
    cmd.ClipRect = ImVec4(0, 0, 64, 64);
    cmd.TextureId = g_WhiteDeviceTexture;
    // This is 5000 repeats of the same six indices. The command is built by hand because Quad
    // makes commands of six.
    cmd.ElemCount = 30000;
    for (int i = 0; i < 5000; ++i)
        for (ImDrawIdx k : {0, 1, 2, 0, 2, 3}) d.list.IdxBuffer.push_back(k);
    d.list.CmdBuffer.push_back(cmd);
    ImplVNGfx_RenderDrawData(&d.data);
    int total = 0;
    for (const BatchRecord::Alloc& a : record.allocs) {
        // A slice that is not a multiple of three would split a triangle between two allocations.
        EXPECT_EQ(a.count % 3, 0);
        EXPECT_LE(a.count, Graphics::GetMaxBatchVerts());
        total += a.count;
    }
    // More than one allocation shows that the command really exceeded the batch, so the slicing
    // was exercised.
    EXPECT_GT(record.allocs.size(), 1u);
    EXPECT_EQ(total, 30000) << "every index drawn";
    graphics_test::ExpectNear(ReadPixel(60, 60), {255, 255, 255, 255}, 2, "drawn");
}

TEST_F(ImplVNGfxTest, AZeroSizedDisplayDrawsNothingAndChangesNothing) {
    SetGameState();
    const int32_t depth = g_RenderStateManager.depth;
    // One size has no width; the other is half a pixel high, which is less than one whole pixel
    // and must count as empty too.
    for (const ImVec2 size : {ImVec2(0, 64), ImVec2(64, 0.5f)}) {
        SyntheticDrawData d(size.x, size.y, 1.0f);
        d.Rect(0, 0, 64, 64, 0xFFFFFFFFu);
        d.Quad(0, ImVec4(0, 0, 64, 64), g_WhiteDeviceTexture);
        ImplVNGfx_RenderDrawData(&d.data);
    }
    // All three hooks add to this list, so an empty one means no allocation, no flush and no
    // scissor change.
    EXPECT_TRUE(record.order.empty());
    ExpectGameState();
    EXPECT_EQ(g_RenderStateManager.depth, depth);
}

TEST_F(ImplVNGfxTest, CallbacksAndTheResetMarkerRunInOrder) {
    SyntheticDrawData d(64, 64, 1.0f);
    // A draw callback is a plain function pointer, so the lambdas cannot capture. They reach the
    // local list through this static pointer.
    static std::vector<std::string>* s_calls;
    std::vector<std::string> calls;
    s_calls = &calls;
    auto first = [](const ImDrawList*, const ImDrawCmd* c) {
        s_calls->push_back(static_cast<const char*>(c->UserCallbackData));
        // The matrix is all zeros, so element 14 of the view is 0 after this callback. The second
        // callback can find 16000 there only if the set-up was applied again in between.
        const float garbage[16] = {};
        Graphics::SetMatrix(Graphics::kMatrixView, garbage);  // a callback's own drawing state
    };
    auto second = [](const ImDrawList*, const ImDrawCmd* c) {
        float v[16];
        Graphics::GetMatrix(Graphics::kMatrixView, v);
        s_calls->push_back(std::string(static_cast<const char*>(c->UserCallbackData)) +
                           (v[14] == 16000.0f ? " after reset" : " without reset"));
    };
    d.Callback(first, const_cast<char*>("first"));
    // The marker is a special value and not a function to call, so the renderer has to recognise
    // it. It adds no entry to `calls`.
    d.Callback(ImDrawCallback_ResetRenderState, nullptr);
    d.Callback(second, const_cast<char*>("second"));
    ImplVNGfx_RenderDrawData(&d.data);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second after reset"}));
}

TEST_F(ImplVNGfxTest, TheFontTextureRebuiltThreeTimesLeavesOneLiveTextureAndAFreedOneIsMadeAgain) {
    // This walks the global list of device textures. Other textures may be in it already, so the
    // checks compare against a count taken beforehand.
    auto live = [] {
        int n = 0;
        for (DeviceTexture* t = g_DeviceTextures; t != nullptr; t = t->next) ++n;
        return n;
    };
    const int before = live();
    for (int i = 0; i < 3; ++i) ImplVNGfx_CreateFontsTexture();
    // Three builds add one texture in total, so each rebuild must have freed the one before it.
    EXPECT_EQ(live(), before + 1);
    ASSERT_TRUE(ImplVNGfx_HasFontsTexture());
    EXPECT_EQ(ImGui::GetIO().Fonts->TexID, ImplVNGfx_FontTextureId());
    int w = 0, h = 0;
    unsigned char* px = nullptr;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    EXPECT_EQ(int(g_ImplVNGfx.fontTexture->width), w);
    EXPECT_EQ(int(g_ImplVNGfx.fontTexture->height), h);
    // Freed elsewhere (the renderer's textures all going): the back end
    // notices instead of drawing with it.
    Graphics::FreeTexture(g_ImplVNGfx.fontTexture);
    EXPECT_FALSE(ImplVNGfx_HasFontsTexture());
    EXPECT_EQ(live(), before);
    // Draw data made before names the font by its id: the drawing makes the
    // texture again and draws with it.
    SyntheticDrawData d(64, 64, 1.0f);
    d.Rect(0, 0, 64, 64, 0xFFFFFFFFu);
    d.Quad(0, ImVec4(0, 0, 64, 64), ImplVNGfx_FontTextureId());
    ImplVNGfx_RenderDrawData(&d.data);
    ASSERT_TRUE(ImplVNGfx_HasFontsTexture());
    ASSERT_EQ(record.allocs.size(), 1u);
    // The command carried the font's id, while the batch received the pointer of the new texture:
    // the id is resolved when drawing, which is why older draw data still works.
    EXPECT_EQ(record.allocs[0].texture, g_ImplVNGfx.fontTexture);
    EXPECT_EQ(live(), before + 1);
}

TEST_F(ImplVNGfxTest, TheSetUpMapsWindowPixels) {
    SyntheticDrawData d(64, 64, 1.0f);
    d.Rect(10, 10, 20, 20, 0xFFFFFFFFu);
    // The clip rectangle is the whole window, so the edges tested below come from the vertex
    // positions and not from the scissor.
    d.Quad(0, ImVec4(0, 0, 64, 64), g_WhiteDeviceTexture);
    ImplVNGfx_RenderDrawData(&d.data);
    graphics_test::ExpectNear(ReadPixel(10, 10), {255, 255, 255, 255}, 2, "top left pixel");
    graphics_test::ExpectNear(ReadPixel(19, 19), {255, 255, 255, 255}, 2, "bottom right pixel");
    // These are the pixels just left, right, above and below. The rectangle from 10 to 20 fills
    // pixels 10 to 19, so 9 and 20 must stay black.
    for (const auto& p : {std::array<int, 2>{9, 15}, {20, 15}, {15, 9}, {15, 20}})
        graphics_test::ExpectNear(ReadPixel(p[0], p[1]), {0, 0, 0, 255}, 2, "outside");
}

TEST_F(ImplVNGfxTest, ScreenDrawingBindsTheScreenTextureAndPutsEverythingBack) {
    SetGameState();
    const int32_t depth = g_RenderStateManager.depth;
    DebugOverlay_BeginScreenDraw();
    ASSERT_NE(DebugOverlay_GetTexture(), nullptr);
    // These checks must run between the begin and end calls, while one extra saved state is open
    // and the overlay's own states are in force.
    EXPECT_EQ(g_RenderStateManager.stageTextures[0], DebugOverlay_GetTexture());
    EXPECT_EQ(g_RenderStateManager.depth, depth + 1);
    // SetGameState left 2 and 1 in these two states, so the zeros show that the overlay set its
    // own values.
    EXPECT_EQ(RenderStateManager::GetRenderState(8), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(1), 0u);
    EXPECT_EQ(RenderStateManager::GetRenderState(12), 1u);
    // Window pixels: (16, 8) lands at clip (-0.5, 0.75).
    float v[16], p[16], x[16];
    Graphics::GetMatrix(Graphics::kMatrixView, v);
    Graphics::GetMatrix(Graphics::kMatrixProjection, p);
    Matrix_Multiply(x, v, p);
    // The point is a row vector with z = 0 and w = 1, so elements 12 and 13 are the translation.
    // In a 64 pixel window, 16 / 64 * 2 - 1 is -0.5, and 1 - 8 / 64 * 2 is 0.75, as y points up in
    // clip space.
    const float cx = 16 * x[0] + 8 * x[4] + x[12], cy = 16 * x[1] + 8 * x[5] + x[13];
    EXPECT_NEAR(cx, -0.5f, 0.01f);
    EXPECT_NEAR(cy, 0.75f, 0.01f);
    DebugOverlay_EndScreenDraw();
    EXPECT_EQ(g_RenderStateManager.depth, depth);
    EXPECT_EQ(g_RenderStateManager.stageTextures[0], nullptr);
    ExpectGameState();
}

}  // namespace
}  // namespace overlay_backends_test
