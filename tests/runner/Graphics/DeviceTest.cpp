// The device and swap chain: creation paths, the recreate rule, present
// results and device loss, the failure report, and the start-up step.
#include "GraphicsTestSupport.h"
#include "runner/Runner/GameFile.h"
#include "runner/Runner/General.h"

namespace graphics_test {
namespace {

// Tests the device and swap chain against a d3d11 layer whose calls can be made to fail with
// TestHook_FailCall. The base fixture has already opened a device, so tests look at the globals it
// filled or release it and open another. Much of the checking is done on the captured debug text,
// which is emptied by destroying and rebuilding debugText_ in place. Hooks and changed globals
// carry over from one case to the next, so the tables undo them at the end of each round.
class DeviceTest : public RendererTest {};

TEST_F(DeviceTest, DeviceIsWarpAtFeatureLevel11WithAModernSwapChain) {
    EXPECT_NE(DebugText().find("DirectX11: Using warp device\n"), std::string::npos);
    EXPECT_EQ(g_FeatureLevel, static_cast<uint32_t>(d3d11::FEATURE_LEVEL_11_0));
    EXPECT_TRUE(g_DeviceReady);
    ASSERT_NE(g_SwapChain, nullptr);
    EXPECT_FALSE(g_SwapChainLegacy);
    d3d11::SwapChainDesc d;
    g_SwapChain->GetDesc(&d);
    EXPECT_EQ(d.BufferCount, 2u);
    EXPECT_EQ(d.SwapEffect, d3d11::SWAP_EFFECT_FLIP_DISCARD);
    // vsync off and tearing supported: the swap chain may tear.
    EXPECT_NE(d.Flags & d3d11::SWAP_CHAIN_FLAG_ALLOW_TEARING, 0u);
    EXPECT_EQ(g_BackBufferWidth, static_cast<uint32_t>(kSize));
    EXPECT_GT(g_ActualDisplayWidth, 0);
    EXPECT_NE(g_OutputMonitor, 0u);
    ASSERT_NE(g_WhiteDeviceTexture, nullptr);
    EXPECT_NE(g_WhiteDeviceTexture->gpu, nullptr);
    // Opening the device must have applied its render states, leaving none waiting for the first
    // draw.
    EXPECT_EQ(g_RenderStateManager.anyDirty, 0u);
}

// One way of opening the device and the swap chain it should lead to. The legacy flag is separate
// from the swap effect: without IDXGIFactory2 the old creation call is used but still asks for a
// flip model with two buffers.
struct SwapChainCase {
    const char* name;
    uint32_t flags;
    const char* missingInterface;  // a layer call made to fail, or null
    bool legacy;
    uint32_t buffers;
    d3d11::SwapEffect effect;
    bool tearing;
    // Text that the debug output must contain, or null when the row expects none in particular.
    const char* message;
};

TEST_F(DeviceTest, SwapChainCreationPaths) {
    const SwapChainCase cases[] = {
        {"blit model", kScreenFlagBlitModel, nullptr, true, 1, d3d11::SWAP_EFFECT_DISCARD, false,
         "DXGI_FEATURE_PRESENT_ALLOW_TEARING is not supported when using DXGI_SWAP_EFFECT_DISCARD"},
        {"vsync never tears", kScreenFlagVSync, nullptr, false, 2, d3d11::SWAP_EFFECT_FLIP_DISCARD, false, nullptr},
        {"no IDXGIFactory2", 0, "QueryInterface(IDXGIFactory2)", true, 2, d3d11::SWAP_EFFECT_FLIP_DISCARD, false,
         nullptr},
        {"no IDXGIFactory5", 0, "QueryInterface(IDXGIFactory5)", false, 2, d3d11::SWAP_EFFECT_FLIP_DISCARD, false,
         "IDXGIFactory5 not available (Windows 10 1803+ required for tearing support)\n"},
        {"CreateSwapChainForHwnd fails", 0, "CreateSwapChainForHwnd", true, 2, d3d11::SWAP_EFFECT_FLIP_DISCARD, false,
         nullptr},
    };
    for (const SwapChainCase& c : cases) {
        // A swap chain that still existed could be kept or resized, so the device is released to
        // make InitGraphics go through creation with this row's flags.
        Graphics::ReleaseDevice();
        // The destructor and the placement new belong together: they empty the text while the
        // console stays at the same address. Otherwise a message from an earlier row could satisfy
        // this one.
        debugText_.~TErrStreamConsole();
        new (&debugText_) TErrStreamConsole();
        if (c.missingInterface != nullptr) d3d11::TestHook_FailCall(c.missingInterface, d3d11::E_NOINTERFACE);
        ASSERT_TRUE(Graphics::InitGraphics(window_, kSize, kSize, c.flags)) << c.name;
        ASSERT_NE(g_SwapChain, nullptr) << c.name;
        d3d11::SwapChainDesc d;
        g_SwapChain->GetDesc(&d);
        EXPECT_EQ(g_SwapChainLegacy, c.legacy) << c.name;
        EXPECT_EQ(g_SwapChain->IsLegacy(), c.legacy) << c.name;
        EXPECT_EQ(d.BufferCount, c.buffers) << c.name;
        EXPECT_EQ(d.SwapEffect, c.effect) << c.name;
        EXPECT_EQ((d.Flags & d3d11::SWAP_CHAIN_FLAG_ALLOW_TEARING) != 0, c.tearing) << c.name;
        if (c.message != nullptr) {
            EXPECT_NE(DebugText().find(c.message), std::string::npos) << c.name;
        }
        // A call that fails where a fallback exists is expected, so it must not come out as a
        // failure report.
        EXPECT_EQ(DebugText().find("Win32 function failed"), std::string::npos) << c.name << DebugText();
        // A legacy swap chain that only a fallback made is recreated at the
        // next check (the rule compares with what the flags need).
        bool needsLegacy = (c.flags & kScreenFlagBlitModel) != 0;
        // For the missing IDXGIFactory2 the chain is legacy but flags of 0 do not need that, so a
        // recreate is due. For the blit model both are true and the chain may stay.
        EXPECT_EQ(Graphics::SwapChainNeedsRecreate(c.flags), c.legacy != needsLegacy) << c.name;
        d3d11::TestHook_Reset();
    }
}

TEST_F(DeviceTest, SwapChainNeedsRecreateTable) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and make their changes through
        // globals and hooks.
        void (*change)();
        uint32_t flags;
        bool recreate;
        const char* message;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, 0, false, nullptr},
        {"vsync", [] { Graphics::SetVSync(true); }, 0, true,
         "VSync setting changed (was: 0, want: 1) - need to recreate swap chain\n"},
        {"screen flags", [] {}, kScreenFlagInterpolate, true,
         "Screen flags changed (was: 0x00000000, want: 0x00000008) - need to recreate swap chain\n"},
        {"exclusive fullscreen", [] { g_SharedRunnerBlock->isFullscreen = 1; }, 0, true,
         "Fullscreen state changed (was: 0, want: 1) - need to recreate swap chain\n"},
        {"blit model needs the legacy API", [] {}, kScreenFlagBlitModel, true,
         "Swapchain API type changed (was legacy: 0, need legacy: 1) - need to recreate swap chain\n"},
        {"output not available",
         [] { d3d11::TestHook_FailCall("GetContainingOutput", d3d11::DXGI_ERROR_NOT_CURRENTLY_AVAILABLE); }, 0, true,
         "Swap chain output not currently available (window spanning monitors?) - will recreate\n"},
        {"output query fails otherwise", [] { d3d11::TestHook_FailCall("GetContainingOutput", d3d11::E_FAIL); }, 0,
         false, "Warning: GetContainingOutput failed with HRESULT 0x80004005\n"},
        {"the window is on another monitor than the output", [] { g_OutputMonitor = 99; }, 0, true, nullptr},
    };
    uint8_t fullscreen = g_SharedRunnerBlock->isFullscreen;
    for (const Case& c : cases) {
        debugText_.~TErrStreamConsole();
        new (&debugText_) TErrStreamConsole();
        d3d11::MonitorHandle monitor = g_OutputMonitor;
        c.change();
        // The call just answers the question and leaves the swap chain alone, so all rows are
        // compared with the same one, made with flags 0 and no vsync.
        EXPECT_EQ(Graphics::SwapChainNeedsRecreate(c.flags), c.recreate) << c.name;
        if (c.message != nullptr) {
            EXPECT_NE(DebugText().find(c.message), std::string::npos) << c.name << DebugText();
        }
        // Each change is undone before the next row. If vsync stayed on, the later rows would ask
        // for a recreate on that ground and prove nothing about their own.
        Graphics::SetVSync(false);
        g_SharedRunnerBlock->isFullscreen = fullscreen;
        g_OutputMonitor = monitor;
        d3d11::TestHook_Reset();
    }
}

TEST_F(DeviceTest, ResizeKeepsTheSwapChainAndRecreateMakesANewOne) {
    d3d11::SwapChain* before = g_SwapChain;
    Graphics::CreateSwapChain(window_, 32, 16, 0);
    // Flags and vsync are as before, so a new size is met by resizing the buffers and the pointer
    // stays the same.
    EXPECT_EQ(g_SwapChain, before);
    ASSERT_NE(g_BackBuffer, nullptr);
    EXPECT_EQ(g_BackBuffer->desc.Width, 32u);
    EXPECT_EQ(g_BackBuffer->desc.Height, 16u);
    Graphics::CreateSwapChain(window_, 0, 16, 0);
    EXPECT_NE(DebugText().find("Not recreating swapchain as requested dimensions (0) by (16) are invalid\n"),
              std::string::npos);
    // The refused call must leave the 32 x 16 buffers as they were.
    EXPECT_EQ(g_BackBuffer->desc.Width, 32u);
    // A vsync change recreates it (made with vsync, so no tearing flag).
    Graphics::SetVSync(true);
    Graphics::CreateSwapChain(window_, kSize, kSize, 0);
    ASSERT_NE(g_SwapChain, nullptr);
    d3d11::SwapChainDesc d;
    g_SwapChain->GetDesc(&d);
    // The new swap chain is recognised by what it was made with and not by its address, as a new
    // object may be placed where the old one was.
    EXPECT_EQ(d.Flags & d3d11::SWAP_CHAIN_FLAG_ALLOW_TEARING, 0u);
    EXPECT_TRUE(g_SwapChainVSync);
    EXPECT_EQ(g_BackBuffer->desc.Width, static_cast<uint32_t>(kSize));
    // A removed device during the resize rebuilds everything.
    d3d11::TestHook_FailCall("ResizeBuffers", d3d11::DXGI_ERROR_DEVICE_REMOVED, 2);
    // Vsync and flags match the current swap chain, so this call takes the resize path and meets
    // the failure set up above.
    Graphics::CreateSwapChain(window_, 48, 48, 0);
    EXPECT_NE(g_SwapChain, nullptr);
    // All bits set means that each piece of pipeline state has to be sent again, since a new
    // device knows nothing of the old one's.
    EXPECT_EQ(g_StateManager.pending, 0xFFFFFFFFu);
}

TEST_F(DeviceTest, DeviceLossOnPresentRebuildsEverythingAndDrawsTheSamePixels) {
    const uint32_t texels[1] = {Rgba(0, 255, 0, 255)};
    // Draws three quads in three quarters of the target and reads the middle of each. The texture
    // is a parameter because it belongs to a device and must be made again after the loss.
    auto draw = [&](void* texture) {
        ClearBackBuffer(0, 0, 0, 1);
        RenderStateManager::SetRenderState(8, 1);  // cull clockwise: the first quad goes
        Quad16(0, 0, 32, 32, 0, Rgba(255, 0, 0, 255));
        RenderStateManager::SetRenderState(8, 0);
        Quad16(32, 0, 64, 32, 0, Rgba(255, 0, 0, 128));
        Quad24(texture, 0, 32, 64, 64, 1, 1, Rgba(255, 255, 255, 255));
        return std::vector<Pixel>{ReadPixel(16, 16), ReadPixel(48, 16), ReadPixel(16, 48)};
    };
    std::vector<Pixel> before = draw(MakeTexture(1, 1, texels));
    ExpectNear(before[0], {0, 0, 0, 255}, 0, "culled");
    // Red at alpha 128 over opaque black gives 255 * 128 / 255 = 128. The alpha channel is blended
    // by the same factors: 128 * 128 / 255 + 255 * 127 / 255 = 64.25 + 127, about 191.
    ExpectNear(before[1], {128, 0, 0, 191}, 2, "blended");
    ExpectNear(before[2], {0, 255, 0, 255}, 0, "textured");
    ReleaseTextures();

    d3d11::TestHook_FailCall("Present", d3d11::DXGI_ERROR_DEVICE_REMOVED);
    d3d11::HRESULT hr = g_SwapChain->Present(0, 0);
    EXPECT_EQ(hr, d3d11::DXGI_ERROR_DEVICE_REMOVED);
    // Present just returns the code; the rebuild happens in here.
    Graphics::HandlePresentResult(hr);
    EXPECT_EQ(g_StateManager.pending, 0xFFFFFFFFu);
    EXPECT_TRUE(g_DeviceReady);
    // Objects made by the lost device must be dropped and not bound again, so the blend state is
    // null until a draw needs one.
    EXPECT_EQ(g_StateManager.blend, nullptr);
    EXPECT_EQ(g_VertexRing.count, 0);

    std::vector<Pixel> after = draw(MakeTexture(1, 1, texels));
    // No tolerance is given: the rebuilt device has to repeat the first pictures exactly,
    // including the culled and the blended quad.
    for (size_t i = 0; i < before.size(); ++i) ExpectNear(after[i], before[i], 0, "same pixels after the loss");
    // Drawing has sent the waiting state and made a new blend state on the way.
    EXPECT_EQ(g_StateManager.pending, 0u);
    EXPECT_NE(g_StateManager.blend, nullptr);

    // An occluded swap chain is made again; a busy one drops the frame.
    Graphics::HandlePresentResult(d3d11::DXGI_STATUS_OCCLUDED);
    EXPECT_NE(g_BackBuffer, nullptr);
    Graphics::HandlePresentResult(d3d11::DXGI_ERROR_WAS_STILL_DRAWING);
    // Neither of the two results above counts as a failure, whereas the E_FAIL below is reported.
    EXPECT_EQ(DebugText().find("Win32 function failed"), std::string::npos);
    Graphics::HandlePresentResult(d3d11::E_FAIL);
    EXPECT_NE(DebugText().find("Call: g_SwapChain->Present"), std::string::npos);
}

TEST_F(DeviceTest, CheckResultReportsOnceAndFallsSilentOnceTheDeviceIsLost) {
    auto fresh = [&] {
        debugText_.~TErrStreamConsole();
        new (&debugText_) TErrStreamConsole();
    };
    fresh();
    Graphics::CheckResult(d3d11::S_OK, "GR_D3D_Device->CreateBuffer", "a/b/File.cpp", 10);
    // DXGI_STATUS_OCCLUDED is a success code, as its sign bit is clear, so it passes as quietly as
    // S_OK.
    Graphics::CheckResult(d3d11::DXGI_STATUS_OCCLUDED, "GR_D3D_Device->CreateBuffer", "a/b/File.cpp", 10);
    EXPECT_EQ(DebugText(), "");
    // The path is cut to its last part, here at a backslash and in the Other.cpp call below at a
    // slash.
    Graphics::CheckResult(d3d11::E_INVALIDARG, "GR_D3D_Device->CreateBuffer", "c:\\src\\File.cpp", 12);
    EXPECT_EQ(DebugText(),
              "Win32 function failed: HRESULT: 0x80070057 - The parameter is incorrect.\n\nCall: "
              "GR_D3D_Device->CreateBuffer at line 12 in file File.cpp\n");
    Graphics::CheckResult(d3d11::E_INVALIDARG, "GR_D3D_Device->CreateBuffer", "File.cpp", 12);
    Graphics::CheckResult(d3d11::E_INVALIDARG, "GR_D3D_Device->CreateBuffer", "File.cpp", 12);
    std::string repeated = DebugText();
    // One report has three line breaks, two after the error text and one at its end. Three calls
    // with the same failure would otherwise give nine.
    EXPECT_EQ(std::count(repeated.begin(), repeated.end(), '\n'), 3) << "repeats stay silent";
    fresh();
    // The system has no text for this code, so the report goes straight from the number to the
    // call.
    Graphics::CheckResult(static_cast<d3d11::HRESULT>(0x80001234u), "g_SwapChain->GetBuffer", "x/Other.cpp", 7);
    EXPECT_EQ(DebugText(), "Win32 function failed: HRESULT: 0x80001234\n\nCall: g_SwapChain->GetBuffer at line 7 in "
                           "file Other.cpp\n");

    fresh();
    // The reason printed is the one the device gives, 0x887a0006, and not the removed code that
    // was passed to CheckResult.
    d3d11::TestHook_SetRemovedReason(d3d11::DXGI_ERROR_DEVICE_HUNG);
    Graphics::CheckResult(d3d11::DXGI_ERROR_DEVICE_REMOVED, "GR_D3D_Device->CreateBlendState", "File.cpp", 3);
    EXPECT_TRUE(g_DeviceLost);
    EXPECT_NE(DebugText().find("Call: GR_D3D_Device->CreateBlendState at line 3 in file File.cpp"
                               "\nDevice lost - reason: 0x887a0006\n"),
              std::string::npos)
        << DebugText();
    fresh();
    // These failures differ from the ones reported before, so the silence comes from the lost
    // device and not from the rule about repeats.
    Graphics::CheckResult(d3d11::E_FAIL, "GR_D3D_Device->CreateBuffer", "File.cpp", 1);
    Graphics::CheckResult(d3d11::DXGI_ERROR_DEVICE_REMOVED, "GR_D3D_Device->CreateBuffer", "File.cpp", 1);
    EXPECT_EQ(DebugText(), "") << "silent once lost";
}

TEST_F(DeviceTest, AntiAliasingNeedsASupportedSampleCount) {
    // Each supported sample count is a bit of its own value, so 4 | 8 allows 4 and 8. A count
    // outside the mask turns anti-aliasing off and does not fall back to the nearest one.
    g_AASupportMask = 4 | 8;
    Graphics::SetAntiAliasing(4);
    EXPECT_EQ(g_AALevel, 4u);
    Graphics::SetAntiAliasing(2);
    EXPECT_EQ(g_AALevel, 0u);
    // Set to 8 first so that the following 0 has something to switch off.
    Graphics::SetAntiAliasing(8);
    Graphics::SetAntiAliasing(0);
    EXPECT_EQ(g_AALevel, 0u);
    Graphics::SetAntiAliasing(0x80000000u);
    EXPECT_EQ(g_AALevel, 0u);
}

TEST_F(DeviceTest, RunnerInitGraphicsOpensTheDeviceOnTheGameWindow) {
    Graphics::ReleaseDevice();
    EXPECT_FALSE(g_DeviceReady);
    debugText_.~TErrStreamConsole();
    new (&debugText_) TErrStreamConsole();
    GeneralHeader saved = g_General;
    g_General.windowWidth = 40;
    g_General.windowHeight = 30;
    g_General.infoFlags = kScreenFlagInterpolate;
    bool ok = Runner_InitGraphics(window_);
    // Restored before the assertion, which would leave the test on failure and let the changed
    // header reach later tests.
    g_General = saved;
    ASSERT_TRUE(ok);
    EXPECT_TRUE(g_DeviceReady);
    EXPECT_EQ(g_BackBufferWidth, 40u);
    EXPECT_EQ(g_BackBufferHeight, 30u);
    EXPECT_TRUE(RenderStateManager::IsInterpolating());
    std::string t = DebugText();
    size_t a = t.find("GR_D3D_Init()\n"), b = t.find("Tileset_InitTextures()\n"), c = t.find("Sprite_InitTextures()\n");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    // The positions in the log prove the order: the device must exist before tileset textures are
    // prepared, and those come before the sprites.
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    // Without a device the step fails.
    Graphics::ReleaseDevice();
    d3d11::TestHook_FailCall("D3D11CreateDevice", d3d11::DXGI_ERROR_UNSUPPORTED, -1);
    EXPECT_FALSE(Runner_InitGraphics(window_));
    d3d11::TestHook_Reset();
}

// The game start pops the state stack before its first push: the game's
// interpolation setting, applied when the device opened, must survive that pop
// either way round.
TEST_F(DeviceTest, TheGameStartsPopKeepsTheInterpolationTheDeviceOpenedWith) {
    for (bool interpolate : {false, true}) {
        Graphics::ReleaseDevice();
        while (g_RenderStateManager.depth > 0) RenderStateManager::PopState(false);
        ASSERT_TRUE(Graphics::InitGraphics(window_, kSize, kSize, interpolate ? kScreenFlagInterpolate : 0));
        // The stack was emptied before the device was opened, so this pop has no pushed entry to
        // return to. Opening must have left its settings where such a pop finds them, or
        // interpolation would fall back to a default and one of the two rounds would fail.
        RenderStateManager::PopState(false);
        EXPECT_EQ(RenderStateManager::IsInterpolating(), interpolate) << "interpolate " << interpolate;
        EXPECT_EQ(RenderStateManager::GetRenderState(12), 1u) << "blending on, interpolate " << interpolate;
    }
}

}  // namespace
}  // namespace graphics_test
