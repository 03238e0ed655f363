// The Direct3D 11 device and its swap chain: creation with its fallbacks,
// the choice of output, resizing and re-creation, device loss, and the one
// check that reports failed device calls.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/win32/Window.h"
#include "runner/Debug/OverlayHooks.h"
#include "runner/Code/Console.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_Reset.h"
#include "runner/Graphics/VertexBuffer.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"
#include "runner/Win32/SharedRunnerBlock.h"

// Keeps the Direct3D device, its context and the swap chain in globals and carries them from start
// to shutdown. InitGraphics calls Init, which creates the device, then the swap chain, then the
// white texture and built-in shaders, before the default render state is set. CreateSwapChain
// remembers the window, size and flags it was given, then resizes the present chain or builds a
// new one; HandlePresentResult and RecreateDevice call it again with those remembered values.
// Failed calls are reported through CheckResult, which also marks the device as lost.
d3d11::Device* GR_D3D_Device = nullptr;
d3d11::DeviceContext* g_D3DContext = nullptr;
uint32_t g_FeatureLevel = 0;
// Set by CheckResult when the device is removed. While it is set, CheckResult ignores further
// failures, so one loss does not flood the console.
bool g_DeviceLost = false;
d3d11::SwapChain* g_SwapChain = nullptr;
d3d11::Texture2D* g_BackBuffer = nullptr;
d3d11::RenderTargetView* g_BackBufferView = nullptr;
// Monitor of the output picked by ChooseOutput, or 0 after the chain is released.
// SwapChainNeedsRecreate compares it with the monitor now under the window's centre.
d3d11::MonitorHandle g_OutputMonitor = 0;
// True when the chain came from CreateSwapChain, false when it came from CreateSwapChainForHwnd.
bool g_SwapChainLegacy = false;
uint32_t g_TearingSupported = 0;
// A one-time request: CreateSwapChain clears it when it next handles an existing chain.
bool g_ForceRecreateSwapChain = false;
// The vsync choice the present chain was built with, as opposed to g_VSyncOption, which is the
// choice wanted now. g_SwapChainFlags and g_ScreenFlags stand in the same relation.
bool g_SwapChainVSync = false;
uint32_t g_SwapChainFlags = 0;
// The last size asked for. It is stored even when CreateSwapChain turns back early, so a later
// retry uses the newest request.
uint32_t g_SwapChainWidth = 0, g_SwapChainHeight = 0;
uint32_t g_BackBufferWidth = 0, g_BackBufferHeight = 0;
uint32_t g_ScreenFlags = 0;
void* g_GraphicsWindow = nullptr;
d3d11::AdapterDesc g_AdapterDesc;
int32_t g_ActualDisplayWidth = 0, g_ActualDisplayHeight = 0;
// The mask uses the sample count itself as the bit, so support for 2 and 4 samples gives 6.
uint32_t g_AASupportMask = 0, g_AALevel = 0;
bool g_DeviceReady = false;
uint8_t g_VSyncOption = 1, g_AllowTearingOption = 1, g_PresentRestartOption = 1, g_PresentDoNotWaitOption = 1;
bool g_DebugActivation = false;
bool g_TextureInterpolationOption = false;
bool g_TexturePageOption = false;

namespace dx11_device {

// The call text of the last report, so a failure that repeats every frame
// is reported once.
char g_lastReportedCall[128];

// Takes the pointer by reference and nulls it, so a second call on the same variable does nothing.
// The teardown code relies on this.
template <class T>
void ReleaseObject(T*& p) {
    if (p != nullptr) p->Release();
    p = nullptr;
}

SharedRunnerBlock* Record() {
    if (g_SharedRunnerBlock == nullptr) SharedRunnerBlock_Init();
    return g_SharedRunnerBlock;
}

// Borderless fullscreen counts as windowed for the swap chain; just the exclusive kind changes
// which creation call is used.
bool ExclusiveFullscreen() {
    SharedRunnerBlock* r = Record();
    return r->isFullscreen != 0 && r->borderlessFullscreen == 0;
}

void Verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Prints when g_DebugActivation is on, and cuts the text at 1023 characters. The finished text
// goes out through "%s" so that a percent sign in it is not read as a format.
void Verbose(const char* format, ...) {
    if (!g_DebugActivation) return;
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_DebugConsole->Output("%s", text);
}

// The targets are unbound first because the context holds a reference to a bound view, which would
// keep the back buffer alive. The remembered chain properties are reset as well, so they do not
// describe a chain that is gone.
void ReleaseSwapChain() {
    if (g_D3DContext != nullptr) g_D3DContext->OMSetRenderTargets(0, nullptr, nullptr);
    ReleaseObject(g_BackBufferView);
    ReleaseObject(g_BackBuffer);
    ReleaseObject(g_SwapChain);
    g_OutputMonitor = 0;
    g_SwapChainLegacy = false;
    g_SwapChainVSync = false;
    g_SwapChainFlags = 0;
}

void SetWholeTargetViewport(uint32_t w, uint32_t h) {
    if (g_D3DContext == nullptr) return;
    d3d11::Viewport vp{0, 0, static_cast<float>(w), static_cast<float>(h), 0, 1};
    g_D3DContext->RSSetViewports(1, &vp);
    // Until the transforms are kept, the scissor is the whole target.
    d3d11::Rect r{0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
    g_D3DContext->RSSetScissorRects(1, &r);
}

// Steps 6 of the swap-chain creation: the output the window is on, and the
// actual display size.
d3d11::Output* ChooseOutput(d3d11::Adapter* adapter, void* window) {
    // Tries the output whose monitor holds the window's centre, then falls back to the adapter's
    // first output. The caller owns the returned output and must release it; null means the
    // adapter offered none. The actual display size is set along the way.
    d3d11::Output* chosen = nullptr;
    win32::Rect wr;
    bool haveRect = win32::GetWindowRect(window, &wr);
    bool fallback = false;
    if (!haveRect) {
        g_DebugConsole->Output("GetWindowRect failed with %d - will use EnumDisplayDevices fallback\n", 1400);
        fallback = true;
    } else {
        // The centre decides for a window that spans two monitors: edges at 100 and 900 give 500,
        // so the monitor containing x = 500 wins.
        int32_t cx = (wr.left + wr.right) / 2, cy = (wr.top + wr.bottom) / 2;
        win32::MonitorHandle monitor = win32::MonitorFromPoint(cx, cy);
        Verbose("Window center at (%ld, %ld), MonitorFromPoint returned HMONITOR: 0x%p\n", static_cast<long>(cx),
                static_cast<long>(cy), reinterpret_cast<void*>(monitor));
        uint32_t i = 0;
        for (;; ++i) {
            d3d11::Output* o = nullptr;
            if (d3d11::Failed(adapter->EnumOutputs(i, &o))) break;
            d3d11::OutputDesc od;
            // A matching output leaves the loop with its reference kept, because it is handed to
            // the caller. Outputs that do not match are released before the next one is fetched.
            if (d3d11::Succeeded(o->GetDesc(&od)) && od.Monitor == monitor) {
                chosen = o;
                g_ActualDisplayWidth = od.DesktopCoordinates.right - od.DesktopCoordinates.left;
                g_ActualDisplayHeight = od.DesktopCoordinates.bottom - od.DesktopCoordinates.top;
                Verbose("Found matching DXGI output %u (%s) for HMONITOR 0x%p\n", i, od.DeviceName,
                        reinterpret_cast<void*>(monitor));
                break;
            }
            o->Release();
        }
        if (chosen == nullptr) {
            // The loop ends at the first index that fails, so i is the number of outputs seen, and
            // 0 means the adapter has none.
            if (i == 0) Verbose("EnumOutputs returned no outputs - will use EnumDisplayDevices fallback\n");
            else Verbose("Could not find DXGI output matching HMONITOR 0x%p - will use EnumDisplayDevices fallback\n",
                         reinterpret_cast<void*>(monitor));
            fallback = true;
        }
    }
    // This branch finds a display size but never sets chosen. The step after it still asks for the
    // adapter's first output, and if there is one, its size replaces the size found here.
    if (fallback) {
        if (!haveRect) Verbose("Using EnumDisplayDevices fallback to enumerate displays\n");
        win32::Rect r2;
        bool known = win32::GetWindowRect(window, &r2);
        if (!known) Verbose("GetWindowRect failed again in fallback - cannot determine overlap, will use primary display\n");
        int best = -1;
        // Starting below zero lets a display with no overlap be picked when nothing scores better.
        // The strict comparison further down keeps the earlier display on a tie.
        int64_t bestScore = -1;
        for (int d = 0; d < win32::GetDisplayCount(); ++d) {
            win32::Rect dr;
            if (!win32::GetDisplayRect(d, &dr)) continue;
            int64_t score;
            if (known) {
                // Overlap is the smaller right edge minus the larger left edge: a window from 100
                // to 900 on a display from 0 to 800 gives 700. With a shared height of 600 the
                // score is 420000.
                int64_t w = (r2.right < dr.right ? r2.right : dr.right) - (r2.left > dr.left ? r2.left : dr.left);
                int64_t h = (r2.bottom < dr.bottom ? r2.bottom : dr.bottom) - (r2.top > dr.top ? r2.top : dr.top);
                // Both sides are tested because two negative lengths, from a display that is apart
                // in both directions, would multiply to a positive area.
                score = w > 0 && h > 0 ? w * h : 0;
                Verbose("Fallback: Display %s at (%d,%d) size %dx%d has overlap %ld pixels\n", win32::GetDisplayName(d),
                        dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top, static_cast<long>(score));
            } else {
                // Without a window rectangle there is no overlap to measure, so display 0 is
                // treated as the primary and outscores the others.
                score = d == 0 ? 0x7FFFFFFF : 0;
                if (d == 0) g_DebugConsole->Output("Fallback: Display %s is primary display\n", win32::GetDisplayName(d));
            }
            if (score > bestScore) {
                bestScore = score;
                best = d;
            }
        }
        win32::Rect dr;
        if (best >= 0 && win32::GetDisplayRect(best, &dr)) {
            g_ActualDisplayWidth = dr.right - dr.left;
            g_ActualDisplayHeight = dr.bottom - dr.top;
            Verbose("Fallback: Selected display %s at (%d,%d) size %dx%d with overlap %ld pixels\n",
                    win32::GetDisplayName(best), dr.left, dr.top, dr.right - dr.left, dr.bottom - dr.top,
                    static_cast<long>(bestScore));
        } else {
            Verbose("EnumDisplayDevices fallback failed - using GetSystemMetrics\n");
            win32::GetPrimaryScreenSize(&g_ActualDisplayWidth, &g_ActualDisplayHeight);
        }
    }
    if (chosen == nullptr) {
        Verbose("Could not determine window output, trying first available DXGI output\n");
        d3d11::Output* o = nullptr;
        if (d3d11::Failed(adapter->EnumOutputs(0, &o))) {
            Verbose("No DXGI outputs available - g_ActualDisplayWidth/Height set via fallback methods\n");
        } else {
            d3d11::OutputDesc od;
            o->GetDesc(&od);
            g_ActualDisplayWidth = od.DesktopCoordinates.right - od.DesktopCoordinates.left;
            g_ActualDisplayHeight = od.DesktopCoordinates.bottom - od.DesktopCoordinates.top;
            Verbose("Fallback output HMONITOR: 0x%p\n", reinterpret_cast<void*>(od.Monitor));
            chosen = o;
        }
    }
    if (chosen != nullptr) {
        d3d11::OutputDesc od;
        chosen->GetDesc(&od);
        g_OutputMonitor = od.Monitor;
        Verbose("Restricting swap chain to output: %s (HMONITOR: 0x%p)\n", od.DeviceName,
                reinterpret_cast<void*>(od.Monitor));
    }
    return chosen;
}

// Expects g_BackBuffer and g_BackBufferView to be released already, since it writes new pointers
// over them. It binds the view and clears it to opaque black, so a new or resized buffer does not
// show undefined contents.
void MakeBackBufferView() {
    if (g_SwapChain == nullptr) return;
    GR_CHECK(g_SwapChain->GetBuffer(0, &g_BackBuffer), "g_SwapChain->GetBuffer");
    if (g_BackBuffer == nullptr) return;
    GR_CHECK(GR_D3D_Device->CreateRenderTargetView(g_BackBuffer, &g_BackBufferView),
             "GR_D3D_Device->CreateRenderTargetView");
    // The viewport follows the buffer's real size rather than the size that was asked for.
    uint32_t w = g_BackBuffer->desc.Width, h = g_BackBuffer->desc.Height;
    SetWholeTargetViewport(w, h);
    Verbose("Setting viewport to %d by %d\n\n", static_cast<int>(w), static_cast<int>(h));
    g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, nullptr);
    const float black[4] = {0, 0, 0, 1};
    g_D3DContext->ClearRenderTargetView(g_BackBufferView, black);
}

// Empty until set, and CallHook skips null entries, so device handling works with no hooks
// installed.
DeviceObjectHooks g_deviceObjectHooks = {};

void CallHook(void (*hook)()) {
    if (hook != nullptr) hook();
}

}  // namespace dx11_device

// The struct is copied, so the caller's one need not outlive the call. Null puts the empty set
// back.
void Graphics_SetDeviceObjectHooks(const DeviceObjectHooks* hooks) {
    dx11_device::g_deviceObjectHooks = hooks != nullptr ? *hooks : DeviceObjectHooks{};
}

// Acts on negative results alone. Success codes with a meaning, such as DXGI_STATUS_OCCLUDED, pass
// silently and have to be tested by the caller.
void Graphics::CheckResult(int32_t hr, const char* call, const char* file, int line) {
    if (hr >= 0 || g_DeviceLost) return;
    const char* name = file != nullptr ? file : "";
    // Moves name past each slash or backslash, so "runner/x/File.cpp" is reported as "File.cpp".
    for (const char* p = name; *p != 0; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    if (call == nullptr) call = "";
    char text[2048];
    const char* system = d3d11::ResultText(hr);
    int n = system != nullptr
                ? snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x - %s\n\nCall: %s at line %d in file %s",
                           static_cast<unsigned>(hr), system, call, line, name)
                : snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                           static_cast<unsigned>(hr), call, line, name);
    if (hr == d3d11::DXGI_ERROR_DEVICE_REMOVED) {
        g_DeviceLost = true;
        d3d11::HRESULT reason = GR_D3D_Device != nullptr ? GR_D3D_Device->GetDeviceRemovedReason() : 0;
        // snprintf returns the length it wanted to write, so a value at or above the buffer size
        // means the text was cut and there is no room for the reason.
        if (n >= 0 && static_cast<size_t>(n) < sizeof text)
            snprintf(text + n, sizeof text - static_cast<size_t>(n), "\nDevice lost - reason: 0x%x\n",
                     static_cast<unsigned>(reason));
        g_DebugConsole->Output("%s", text);
        // Forgets the last reported call, so the same call can be reported again if it fails
        // later.
        dx11_device::g_lastReportedCall[0] = 0;
        return;
    }
    // Never a modal box: the debug console, once while the same call keeps
    // failing.
    if (std::strncmp(dx11_device::g_lastReportedCall, call, sizeof dx11_device::g_lastReportedCall - 1) == 0) return;
    // Keeps up to 127 characters, the same length the comparison above uses, so a longer call text
    // still matches its own stored copy.
    snprintf(dx11_device::g_lastReportedCall, sizeof dx11_device::g_lastReportedCall, "%s", call);
    g_DebugConsole->Output("%s\n", text);
}

// Tries a hardware device and then WARP, the software rasteriser, stopping at the first success.
// If both fail, GR_D3D_Device is what callers have to test, as nothing is returned.
void Graphics::CreateDevice() {
    static const d3d11::FeatureLevel kLevels[7] = {
        d3d11::FEATURE_LEVEL_11_1, d3d11::FEATURE_LEVEL_11_0, d3d11::FEATURE_LEVEL_10_1, d3d11::FEATURE_LEVEL_10_0,
        d3d11::FEATURE_LEVEL_9_3,  d3d11::FEATURE_LEVEL_9_2,  d3d11::FEATURE_LEVEL_9_1};
    static const d3d11::DriverType kTypes[2] = {d3d11::DRIVER_TYPE_HARDWARE, d3d11::DRIVER_TYPE_WARP};
    // A new device's failures are reported afresh.
    dx11_device::g_lastReportedCall[0] = 0;
    d3d11::HRESULT hr = d3d11::E_FAIL;
    int used = -1;
    for (int t = 0; t < 2 && d3d11::Failed(hr); ++t) {
        d3d11::FeatureLevel obtained{};
        uint32_t flags = d3d11::CREATE_DEVICE_BGRA_SUPPORT | d3d11::CREATE_DEVICE_VIDEO_SUPPORT;
        hr = d3d11::CreateDevice(kTypes[t], flags, kLevels, 7, &GR_D3D_Device, &obtained, &g_D3DContext);
        // A runtime that does not know level 11.1 rejects the whole list with E_INVALIDARG, so the
        // call is repeated from the second entry with the remaining six levels.
        if (hr == d3d11::E_INVALIDARG)
            hr = d3d11::CreateDevice(kTypes[t], flags, kLevels + 1, 6, &GR_D3D_Device, &obtained, &g_D3DContext);
        if (d3d11::Succeeded(hr)) {
            used = t;
            g_FeatureLevel = obtained;
        }
    }
    GR_CHECK(hr, "D3D11CreateDevice");
    if (used >= 0) {
        // Device textures of an older generation rebuild on their next use.
        ++g_DeviceGeneration;
        Graphics::SetMaxTextureSize();
    }
    if (used == 0) g_DebugConsole->Output("DirectX11: Using hardware device\n");
    else if (used == 1) g_DebugConsole->Output("DirectX11: Using warp device\n");
}

// Decides whether resizing is enough. It changes nothing and answers false when there is no chain.
// The first four differences are all checked before returning, so the console lists each reason
// and not just the first.
bool Graphics::SwapChainNeedsRecreate(uint32_t flags) {
    if (g_SwapChain == nullptr) return false;
    bool recreate = false;
    bool vsync = g_VSyncOption != 0;
    // Vsync matters here because it decides whether the chain is created with the tearing flag.
    if (vsync != g_SwapChainVSync) {
        g_DebugConsole->Output("VSync setting changed (was: %d, want: %d) - need to recreate swap chain\n",
                               g_SwapChainVSync ? 1 : 0, vsync ? 1 : 0);
        recreate = true;
    }
    if (flags != g_SwapChainFlags) {
        g_DebugConsole->Output("Screen flags changed (was: 0x%08X, want: 0x%08X) - need to recreate swap chain\n",
                               g_SwapChainFlags, flags);
        recreate = true;
    }
    bool fullscreen = false;
    // The state is asked of the chain itself, since Windows can take it out of fullscreen without
    // a call from this code.
    g_SwapChain->GetFullscreenState(&fullscreen, nullptr);
    bool exclusive = dx11_device::ExclusiveFullscreen();
    if (fullscreen != exclusive) {
        g_DebugConsole->Output("Fullscreen state changed (was: %d, want: %d) - need to recreate swap chain\n",
                               fullscreen ? 1 : 0, exclusive ? 1 : 0);
        recreate = true;
    }
    // Exclusive fullscreen and the blit model both use the older creation call, so moving into or
    // out of either needs a new chain.
    bool legacyNeeded = exclusive || (flags & kScreenFlagBlitModel) != 0;
    if (legacyNeeded != g_SwapChainLegacy) {
        g_DebugConsole->Output(
            "Swapchain API type changed (was legacy: %d, need legacy: %d) - need to recreate swap chain\n",
            g_SwapChainLegacy ? 1 : 0, legacyNeeded ? 1 : 0);
        recreate = true;
    }
    if (recreate) return true;
    d3d11::Output* output = nullptr;
    d3d11::HRESULT hr = g_SwapChain->GetContainingOutput(&output);
    if (hr == d3d11::DXGI_ERROR_NOT_CURRENTLY_AVAILABLE) {
        g_DebugConsole->Output(
            "Swap chain output not currently available (window spanning monitors?) - will recreate\n");
        return true;
    }
    // Other failures are logged and the chain is kept, because they do not show that it is on the
    // wrong output.
    if (d3d11::Failed(hr)) {
        g_DebugConsole->Output("Warning: GetContainingOutput failed with HRESULT 0x%08X\n", static_cast<unsigned>(hr));
        return false;
    }
    output->Release();
    win32::Rect wr;
    if (!win32::GetWindowRect(g_GraphicsWindow, &wr)) return false;
    // True when the window's centre has moved to another monitor than the one the chain was
    // created for.
    return win32::MonitorFromPoint((wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2) != g_OutputMonitor;
}

// The request is stored before the early returns below, so a minimised window or an invalid size
// leaves the present chain untouched while the new values wait for the next call.
void Graphics::CreateSwapChain(void* window, int width, int height, uint32_t flags) {
    g_BackBufferWidth = g_SwapChainWidth = static_cast<uint32_t>(width);
    g_BackBufferHeight = g_SwapChainHeight = static_cast<uint32_t>(height);
    g_ScreenFlags = flags;
    g_GraphicsWindow = window;
    if (win32::IsIconic(window)) {
        dx11_device::Verbose("Not recreating swapchain as current window is minimised\n");
        return;
    }
    if (width < 1 || height < 1) {
        g_DebugConsole->Output("Not recreating swapchain as requested dimensions (%d) by (%d) are invalid\n", width,
                               height);
        return;
    }
    if (GR_D3D_Device == nullptr) return;
    bool exclusive = dx11_device::ExclusiveFullscreen();
    bool blit = (flags & kScreenFlagBlitModel) != 0;
    bool vsync = g_VSyncOption != 0;
    if (g_SwapChain != nullptr) {
        bool force = g_ForceRecreateSwapChain;
        g_ForceRecreateSwapChain = false;
        // SwapChainNeedsRecreate stands first so that its reasons are logged even when recreation
        // is forced anyway.
        if (Graphics::SwapChainNeedsRecreate(flags) || force) {
            dx11_device::Verbose("Destroying swap chain for recreation\n");
            bool fs = false;
            g_SwapChain->GetFullscreenState(&fs, nullptr);
            if (fs) {
                g_DebugConsole->Output("Exiting fullscreen before destroying swap chain\n");
                // DXGI does not allow a swap chain to be released while it is in fullscreen, so it
                // is switched to windowed first.
                g_SwapChain->SetFullscreenState(false, nullptr);
            }
            g_D3DContext->Flush();
            dx11_device::ReleaseSwapChain();
        } else {
            // ResizeBuffers fails while references to the old back buffer remain, so the binding,
            // the view and the buffer all have to go first.
            g_D3DContext->OMSetRenderTargets(0, nullptr, nullptr);
            dx11_device::ReleaseObject(g_BackBufferView);
            dx11_device::ReleaseObject(g_BackBuffer);
            dx11_device::Verbose("Resizing swap chain to %d by %d...\n", width, height);
            bool fs = false;
            g_SwapChain->GetFullscreenState(&fs, nullptr);
            uint32_t bufferFlags = d3d11::SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
            // Tearing needs a windowed flip-model chain, the option switched on, support from the
            // system, and vsync off.
            if (!fs && !blit && g_AllowTearingOption != 0 && g_TearingSupported != 0 && !vsync)
                bufferFlags |= d3d11::SWAP_CHAIN_FLAG_ALLOW_TEARING;
            uint32_t count = blit ? 1 : 2;
            uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
            g_SwapChain->ResizeBuffers(count, w, h, d3d11::FORMAT_B8G8R8A8_UNORM, bufferFlags);
            SharedRunnerBlock* rec = dx11_device::Record();
            if (exclusive) {
                d3d11::HRESULT fhr = g_SwapChain->SetFullscreenState(true, nullptr);
                // DXGI_STATUS_OCCLUDED is a success code, so Failed alone would miss it. The
                // record then says the chain is not fullscreen, and a later call to
                // CreateSwapChain can try again.
                if (d3d11::Failed(fhr) || fhr == d3d11::DXGI_STATUS_OCCLUDED) {
                    g_DebugConsole->Output("Couldn't set app to fullscreen (HRESULT: 0x%08X). Will try again later...\n",
                                           static_cast<unsigned>(fhr));
                    rec->swapChainFullscreen = 0;
                } else {
                    g_DebugConsole->Output("Successfully set fullscreen state during resize\n");
                    rec->swapChainFullscreen = 1;
                }
            } else {
                g_SwapChain->SetFullscreenState(false, nullptr);
                rec->swapChainFullscreen = 0;
            }
            // A flip-model chain needs its buffers resized again after a change of fullscreen
            // state before it can present, which is why this call follows SetFullscreenState.
            d3d11::HRESULT hr = g_SwapChain->ResizeBuffers(count, w, h, d3d11::FORMAT_B8G8R8A8_UNORM, bufferFlags);
            if (hr == d3d11::DXGI_ERROR_DEVICE_REMOVED) {
                // RecreateDevice calls back into CreateSwapChain with the stored size. By then
                // g_SwapChain is null, so the inner call takes the creation path, and nothing is
                // left to do here.
                Graphics::RecreateDevice();
                return;
            }
            GR_CHECK(hr, "g_SwapChain->ResizeBuffers");
            dx11_device::MakeBackBufferView();
            return;
        }
    }
    // Create.
    g_D3DContext->OMSetRenderTargets(0, nullptr, nullptr);
    // Direct3D 11 puts off destroying released objects until the context is flushed, and a window
    // cannot get a second flip-model chain while the old one lingers.
    g_D3DContext->Flush();
    d3d11::Adapter* adapter = nullptr;
    d3d11::Factory* factory = nullptr;
    // The factory is reached through the device's own adapter, because a swap chain must come from
    // the factory that belongs to the device.
    d3d11::HRESULT hr = GR_D3D_Device->GetAdapter(&adapter);
    GR_CHECK(hr, "pDXGIDevice->GetAdapter");
    if (adapter != nullptr) {
        GR_CHECK(adapter->GetParent(&factory), "pDXGIAdapter->GetParent");
        GR_CHECK(adapter->GetDesc(&g_AdapterDesc), "pDXGIAdapter->GetDesc");
    }
    if (factory == nullptr) {
        dx11_device::ReleaseObject(adapter);
        return;
    }
    // Tearing is a flip-model feature, so for the blit model support is recorded as 0 without
    // asking.
    if (blit) {
        g_DebugConsole->Output(
            "DXGI_FEATURE_PRESENT_ALLOW_TEARING is not supported when using DXGI_SWAP_EFFECT_DISCARD - frame rate may "
            "be capped to monitor refresh rate\n");
        g_TearingSupported = 0;
    } else if (!factory->HasFactory5()) {
        g_DebugConsole->Output("IDXGIFactory5 not available (Windows 10 1803+ required for tearing support)\n");
        g_TearingSupported = 0;
    } else {
        uint32_t tearing = 0;
        if (d3d11::Failed(factory->CheckFeatureSupport(d3d11::FEATURE_PRESENT_ALLOW_TEARING, &tearing, sizeof tearing)))
            tearing = 0;
        g_TearingSupported = tearing;
        if (tearing != 0)
            dx11_device::Verbose("DXGI_FEATURE_PRESENT_ALLOW_TEARING is supported - variable refresh rate displays "
                                 "will work correctly\n");
        else
            dx11_device::Verbose("DXGI_FEATURE_PRESENT_ALLOW_TEARING is not supported - frame rate may be capped to "
                                 "monitor refresh rate\n");
    }
    d3d11::Output* output = dx11_device::ChooseOutput(adapter, window);
    dx11_device::Verbose("Creating swap chain at %d by %d\n", width, height);
    SharedRunnerBlock* rec = dx11_device::Record();
    d3d11::SwapChainDesc desc{};
    desc.Width = static_cast<uint32_t>(width);
    desc.Height = static_cast<uint32_t>(height);
    desc.Format = d3d11::FORMAT_B8G8R8A8_UNORM;
    // The flip model does not accept multisampled back buffers, so the chain itself has one sample
    // in both models.
    desc.SampleCount = 1;
    // The flip model needs at least two buffers; the blit model manages with one.
    desc.BufferCount = blit ? 1 : 2;
    desc.OutputWindow = window;
    desc.SwapEffect = blit ? d3d11::SWAP_EFFECT_DISCARD : d3d11::SWAP_EFFECT_FLIP_DISCARD;
    bool hasFactory2 = factory->HasFactory2();
    // CreateSwapChainForHwnd is kept for windowed and borderless chains with the flip model.
    // Exclusive fullscreen, the blit model or a missing IDXGIFactory2 take this older call.
    if (!hasFactory2 || exclusive || blit) {
        if (!hasFactory2) dx11_device::Verbose("IDXGIFactory2 not available, falling back to legacy CreateSwapChain API\n");
        else if (exclusive) dx11_device::Verbose("Using legacy CreateSwapChain API for exclusive fullscreen mode\n");
        desc.Windowed = !exclusive;
        desc.Flags = d3d11::SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        hr = factory->CreateSwapChain(GR_D3D_Device, &desc, &g_SwapChain);
        // The occluded status is left to the branch below, which tries to enter fullscreen by a
        // separate call.
        if (hr != d3d11::DXGI_STATUS_OCCLUDED) GR_CHECK(hr, "pDXGIFactory->CreateSwapChain (legacy fallback)");
        if (g_SwapChain != nullptr && !g_SwapChain->HasSwapChain1())
            dx11_device::Verbose("Warning: Could not query IDXGISwapChain1 interface\n");
        g_SwapChainLegacy = true;
        if (!exclusive) {
            rec->swapChainFullscreen = 0;
        } else if (hr == d3d11::DXGI_STATUS_OCCLUDED) {
            dx11_device::Verbose(
                "CreateSwapChain returned DXGI_STATUS_OCCLUDED. Attempting SetFullscreenState as fallback...\n");
            bool ok = false;
            if (g_SwapChain == nullptr) {
                dx11_device::Verbose("Failed to obtain swap chain interface. Minimizing window...\n");
            } else {
                d3d11::HRESULT fhr = g_SwapChain->SetFullscreenState(true, output);
                if (d3d11::Succeeded(fhr) && fhr != d3d11::DXGI_STATUS_OCCLUDED) {
                    dx11_device::Verbose("Successfully entered fullscreen via SetFullscreenState\n");
                    ok = true;
                } else {
                    dx11_device::Verbose(
                        "SetFullscreenState also failed (0x%08X). Minimizing window to force user activation...\n",
                        static_cast<unsigned>(fhr));
                }
            }
            rec->swapChainFullscreen = ok ? 1 : 0;
            // Minimising makes the user bring the window back, which gives it the focus that
            // exclusive fullscreen needs.
            if (!ok) win32::ShowWindowMinimized(window);
        } else {
            rec->swapChainFullscreen = 1;
        }
        // Stops DXGI from switching fullscreen by itself on Alt+Enter, which would change the
        // state without the shared record being updated. It has to be called on the factory that
        // created the chain.
        factory->MakeWindowAssociation(window, d3d11::MWA_NO_ALT_ENTER);
    } else {
        dx11_device::Verbose("Using IDXGIFactory2::CreateSwapChainForHwnd (modern API for windowed mode)\n");
        desc.BufferCount = 2;
        desc.Windowed = true;
        desc.Flags = d3d11::SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
        if (g_AllowTearingOption != 0 && g_TearingSupported != 0 && !vsync) {
            dx11_device::Verbose("Adding DXGI_SWAP_CHAIN_FLAG_ALLOW_TEARING to swap chain flags\n");
            desc.Flags |= d3d11::SWAP_CHAIN_FLAG_ALLOW_TEARING;
        }
        hr = factory->CreateSwapChainForHwnd(GR_D3D_Device, window, &desc, output, &g_SwapChain);
        if (d3d11::Failed(hr)) {
            dx11_device::Verbose(
                "CreateSwapChainForHwnd failed with HRESULT 0x%08X, falling back to legacy CreateSwapChain API\n",
                static_cast<unsigned>(hr));
            // The retry drops the tearing flag but keeps the flip model and the two buffers.
            desc.Flags = d3d11::SWAP_CHAIN_FLAG_ALLOW_MODE_SWITCH;
            hr = factory->CreateSwapChain(GR_D3D_Device, &desc, &g_SwapChain);
            GR_CHECK(hr, "pDXGIFactory1->CreateSwapChain (fallback after CreateSwapChainForHwnd failure)");
            g_SwapChainLegacy = true;
            if (d3d11::Succeeded(hr)) dx11_device::Verbose("Successfully created swap chain using legacy API fallback\n");
        } else {
            g_SwapChainLegacy = false;
        }
        rec->swapChainFullscreen = 0;
        factory->MakeWindowAssociation(window, d3d11::MWA_NO_ALT_ENTER);
    }
    // These three references were obtained for this call alone and must be given back; the early
    // return for a missing factory releases the adapter for the same reason.
    dx11_device::ReleaseObject(output);
    dx11_device::ReleaseObject(factory);
    dx11_device::ReleaseObject(adapter);
    // From here on SwapChainNeedsRecreate measures new requests against these two values, so they
    // are stored once the chain has been built with them.
    g_SwapChainVSync = vsync;
    g_SwapChainFlags = flags;
    dx11_device::MakeBackBufferView();
}

// A removed or reset device leads to a full rebuild, while an occluded window leads to another
// CreateSwapChain with the stored values. Occlusion must be picked out before the last branch,
// because CheckResult lets success codes pass without acting.
void Graphics::HandlePresentResult(int32_t hr) {
    if (hr == d3d11::DXGI_ERROR_DEVICE_REMOVED || hr == d3d11::DXGI_ERROR_DEVICE_RESET) {
        Graphics::RecreateDevice();
    } else if (hr == d3d11::DXGI_STATUS_OCCLUDED) {
        dx11_device::Verbose("HandleDeviceLost calling to CreateSwapChain at size %d %d focus %d\n",
                             static_cast<int>(g_SwapChainWidth), static_cast<int>(g_SwapChainHeight),
                             dx11_device::Record()->hasFocus);
        Graphics::CreateSwapChain(g_GraphicsWindow, static_cast<int>(g_SwapChainWidth),
                                  static_cast<int>(g_SwapChainHeight), g_ScreenFlags);
    } else if (hr == d3d11::DXGI_ERROR_WAS_STILL_DRAWING) {
        // The frame was not queued.
    } else {
        Graphics::CheckResult(hr, "g_SwapChain->Present", __FILE__, __LINE__);
    }
}

bool Graphics::HasDevice() { return GR_D3D_Device != nullptr; }

void Graphics::GetBackBufferSize(uint32_t* width, uint32_t* height) {
    *width = g_BackBufferWidth;
    *height = g_BackBufferHeight;
}

// Objects made by the device go before the context and the device, and come back in the opposite
// direction: device, swap chain, textures, shaders. If no new device can be created, it returns
// with g_DeviceReady false and the objects still missing.
void Graphics::RecreateDevice() {
    dx11_device::CallHook(dx11_device::g_deviceObjectHooks.freeShaderObjects);
    dx11_device::ReleaseSwapChain();
    if (g_D3DContext != nullptr) {
        g_D3DContext->OMSetRenderTargets(0, nullptr, nullptr);
        g_D3DContext->Flush();
    }
    Graphics::FreeDefaultTextures();
    Graphics::ReleaseBatchResources();
    // Frozen vertex buffers rebuild theirs from their kept bytes on the next draw.
    VertexBuffer_ReleaseDeviceBuffers();
    // No cached vector shape may draw a buffer of the old device.
    dx11_device::CallHook(dx11_device::g_deviceObjectHooks.freeVectorShapes);
    StateManager_Release(&g_StateManager);
    dx11_device::ReleaseObject(g_D3DContext);
    dx11_device::ReleaseObject(GR_D3D_Device);
    // Cleared for the length of the rebuild, and set again as the last step once the objects are
    // back.
    g_DeviceReady = false;
    Graphics::CreateDevice();
    if (GR_D3D_Device == nullptr) return;
    Graphics::CreateSwapChain(g_GraphicsWindow, static_cast<int>(g_SwapChainWidth),
                              static_cast<int>(g_SwapChainHeight), g_ScreenFlags);
    Graphics::RecreateDefaultTextures();
    Graphics::CreateBuiltinShaders();
    dx11_device::CallHook(dx11_device::g_deviceObjectHooks.recreateShaderObjects);
    // All bits are set so that the state manager treats every state as unsent, since the new
    // context knows nothing of the old settings.
    g_StateManager.pending = 0xFFFFFFFFu;
    g_DeviceReady = true;
}

// Frees the objects made by the device first, then the chain, then the context and device. It can
// be called with nothing created, as null pointers are skipped.
void Graphics::ReleaseDevice() {
    dx11_device::CallHook(dx11_device::g_deviceObjectHooks.freeShaderObjects);
    Graphics::FreeDefaultTextures();
    Graphics::ReleaseBatchResources();
    VertexBuffer_ReleaseDeviceBuffers();
    StateManager_Release(&g_StateManager);
    dx11_device::ReleaseSwapChain();
    if (g_D3DContext != nullptr && GR_D3D_Device != nullptr) {
        g_D3DContext->OMSetRenderTargets(0, nullptr, nullptr);
        g_D3DContext->Flush();
        dx11_device::ReleaseObject(g_D3DContext);
        dx11_device::ReleaseObject(GR_D3D_Device);
    }
    // Covers the case where just one of the two exists. After the block above both are null, so
    // nothing is released twice.
    dx11_device::ReleaseObject(g_D3DContext);
    dx11_device::ReleaseObject(GR_D3D_Device);
    g_DeviceReady = false;
}

void Graphics::Shutdown() {
    Graphics::ReleaseDevice();
    // No device, nothing to draw into: the next device starts on the back buffer.
    Graphics_EmptyRenderTargets();
}

// A count that is 0, 32 or more, or not in the mask turns anti-aliasing off instead of picking the
// nearest level. With a mask of 6, asking for 4 is kept and asking for 8 gives 0.
void Graphics::SetAntiAliasing(uint32_t samples) {
    g_AALevel = samples != 0 && samples < 32 && (g_AASupportMask & samples) != 0 ? samples : 0;
}

// Stores the wish alone. The chain follows at the next CreateSwapChain, where
// SwapChainNeedsRecreate sees the difference.
void Graphics::SetVSync(bool on) { g_VSyncOption = on ? 1 : 0; }

// Gives the rectangle of the monitor under the window's centre, or one of primary-screen size at
// the origin when the window or its monitor cannot be found.
Graphics::MonitorRect Graphics::GetMonitorRect() {
    win32::Rect wr;
    if (win32::GetWindowRect(g_GraphicsWindow, &wr)) {
        win32::MonitorHandle m = win32::MonitorFromPoint((wr.left + wr.right) / 2, (wr.top + wr.bottom) / 2);
        win32::Rect dr;
        // Monitor handles here are the display index plus one, so 0 can mean no monitor and handle
        // 1 is display 0.
        if (m != 0 && win32::GetDisplayRect(static_cast<int>(m) - 1, &dr)) return {dr.left, dr.top, dr.right, dr.bottom};
    }
    int32_t w = 0, h = 0;
    win32::GetPrimaryScreenSize(&w, &h);
    return {0, 0, w, h};
}

void Graphics::GetMonitorSize(int32_t* width, int32_t* height) {
    MonitorRect r = GetMonitorRect();
    *width = r.right - r.left;
    *height = r.bottom - r.top;
}

int Graphics::Init(void* window, int width, int height, uint32_t flags) {
    // There is no desktop window manager here: nothing to enable.
    SharedRunnerBlock* rec = dx11_device::Record();
    // An inherited shared record takes precedence over the flags, so the fullscreen state carries
    // over from the process that set it up.
    bool fullscreen = g_SharedRunnerBlockInherited ? rec->isFullscreen != 0 : (flags & kScreenFlagFullscreen) != 0;
    if (fullscreen) {
        rec->isFullscreen = 1;
        rec->swapChainFullscreen = rec->borderlessFullscreen != 0 ? 0 : 1;
        // An inherited record keeps the client size it came with; a fresh one takes the size asked
        // for.
        if (!g_SharedRunnerBlockInherited) {
            rec->clientWidth = width;
            rec->clientHeight = height;
        }
        // The requested size is saved before the monitor's size replaces it: 640 by 480 on a 1920
        // by 1080 monitor stores 640 by 480 and creates the chain at 1920 by 1080.
        g_StartFullscreenWidth = width;
        g_StartFullscreenHeight = height;
        g_FullscreenAchieved = true;
        int32_t mw = 0, mh = 0;
        Graphics::GetMonitorSize(&mw, &mh);
        if (mw > 0 && mh > 0) {
            width = mw;
            height = mh;
        }
    } else {
        rec->isFullscreen = 0;
        rec->swapChainFullscreen = 0;
        g_StartFullscreenWidth = g_StartFullscreenHeight = -1;
        g_FullscreenAchieved = false;
    }
    g_AALevel = 0;
    // Must be set before CreateSwapChain, which reads it to decide on tearing.
    g_VSyncOption = (flags & kScreenFlagVSync) != 0 ? 1 : 0;
    Graphics::CreateDevice();
    Graphics::CreateSwapChain(window, width, height, flags);
    Graphics::CreateWhiteTexture();
    Graphics::CreateBuiltinShaders();
    g_StateManager.pending = 0xFFFFFFFFu;
    // Init returns 1 even without a device, so this flag and the null test in InitGraphics are
    // what tell whether one exists.
    g_DeviceReady = GR_D3D_Device != nullptr;
    g_TextureInterpolationOption = (flags & kScreenFlagInterpolate) != 0;
    g_TexturePageOption = (flags & kScreenFlagTexturePageOption) != 0;
    g_AASupportMask = 0;
    if (GR_D3D_Device != nullptr) {
        for (uint32_t s = 2; s <= 16; s <<= 1) {
            uint32_t levels = 0;
            GR_CHECK(GR_D3D_Device->CheckMultisampleQualityLevels(d3d11::FORMAT_R8G8B8A8_UNORM, s, &levels),
                     "GR_D3D_Device->CheckMultisampleQualityLevels");
            if (levels != 0) g_AASupportMask |= s;
        }
        // The second pass clears counts the depth format cannot do, because colour and depth
        // surfaces are used together with equal sample counts. If colour supports 2, 4 and 8 (mask
        // 14) and depth 2 and 4, the mask ends as 6.
        for (uint32_t s = 2; s <= 16; s <<= 1) {
            uint32_t levels = 0;
            GR_CHECK(GR_D3D_Device->CheckMultisampleQualityLevels(d3d11::FORMAT_D24_UNORM_S8_UINT, s, &levels),
                     "GR_D3D_Device->CheckMultisampleQualityLevels");
            if (levels == 0) g_AASupportMask &= ~s;
        }
    }
    return 1;
}

// Runs Init and then brings render state, transforms and timing to their starting values. The
// result says whether a device exists; the steps outside the device test run either way.
bool Graphics::InitGraphics(void* window, int width, int height, uint32_t flags) {
    Graphics::Init(window, width, height, flags);
    // The world matrix and the texture table's records are not kept yet.
    RenderStateManager::InitDefaults();
    if (GR_D3D_Device != nullptr) {
        g_BaseTextureStage = 0;
        StateBlock_Reset();
        RenderStateManager::SetRenderState(12, 1);
        Graphics::SetTexture(0, nullptr);
        RenderStateManager::SetInterpolation((flags & kScreenFlagInterpolate) != 0);
        Graphics::Flush();
        RenderStateManager::ApplyAll();
    }
    RenderStateManager::SaveBottomEntry();
    // Uses the stored back-buffer size, since Init may have replaced the requested size with the
    // monitor's. SetRenderSize below still gets the size the caller asked for.
    dx11_device::SetWholeTargetViewport(g_BackBufferWidth, g_BackBufferHeight);
    Graphics::CreateWhiteTexture();
    Graphics::SetRenderSize(width, height);
    Graphics::InitTransforms();
    Graphics::InitFrameTiming();
    Overlay_DeviceStart();
    return GR_D3D_Device != nullptr;
}
