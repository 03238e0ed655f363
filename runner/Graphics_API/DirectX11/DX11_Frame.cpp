// Frame begin and end, the copy of the screen texture onto the back buffer,
// presentation by timing method, and frame pacing by sleeping or by counting
// vertical blanks.
#include <cmath>
#include <cstring>

#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/Debug/OverlayHooks.h"
#include "runner/Debug/ProfileScope.h"
#include "runner/Graphics/FrameTiming.h"
#include "runner/Graphics/Matrix.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics_API/DirectX11/DX11_Reset.h"
#include "runner/Graphics_API/DirectX11/DX11_StateBlock.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/SharedRunnerBlock.h"


namespace dx11_frame {

// The second argument to Timing_Sleep is passed as true here and in the fallback of Sleep below,
// so pacing waits the same way with or without the hook.
void PreciseSleep(int64_t microseconds) { Timing_Sleep(microseconds, true); }

// The -1 times mean "not measured yet", and the pacing code tests them with < 0. syncOverrides
// starts at 4094 so that the first overridden sync brings it to 4095 and is logged at once; after
// that, one in 4096 is logged.
FramePacing Defaults() {
    FramePacing p{};
    p.timingMethod = 1;
    p.sleepAllowed = true;
    p.targetFps = 60;
    p.allowSoftVSync = true;
    p.monitorRefreshRate = 60.0f;
    p.compositorRefreshRate = 60.0f;
    p.firstShow = true;
    p.previousFrameTime = -1;
    p.frameBeforeTime = -1;
    p.lastPresentCount = 0xFFFFFFFFu;
    p.lastSyncTime = -1;
    p.lastVBlankTime = -1;
    p.syncOverrides = 4094;
    p.sleep = PreciseSleep;
    return p;
}

// A rate of 0 (or less) never divides: 60 stands in.
double Rate(double r) { return r > 0.0 ? r : 60.0; }

int64_t Now() { return Timing_GetMicroseconds(); }

// The hook is looked up on each call, so a replacement stored in g_FramePacing.sleep takes effect
// at the next wait. A null hook falls back to Timing_Sleep.
void Sleep(int64_t us) {
    if (g_FramePacing.sleep != nullptr) g_FramePacing.sleep(us);
    else Timing_Sleep(us, true);
}

void VBlankSleep(int64_t us) { Sleep(us); }

// Ring contents, indices and badWaits must be cleared together: badWaits counts the long entries
// held in the ring, and WaitForVBlanks lowers it as those entries drop out.
void ClearVBlankStatistics() {
    FramePacing& p = g_FramePacing;
    std::memset(p.vblankRing, 0, sizeof p.vblankRing);
    p.ringWrite = p.ringRead = 0;
    p.badWaits = 0;
}

template <class T>
void ReleaseObject(T*& o) {
    if (o != nullptr) o->Release();
    o = nullptr;
}

// The fullscreen state is read from the shared runner block, which is created here on first use,
// so callers need not set it up beforehand.
bool FullscreenAchieved() {
    if (g_SharedRunnerBlock == nullptr) SharedRunnerBlock_Init();
    return g_SharedRunnerBlock->swapChainFullscreen != 0;
}

void Verbose(const char* text) {
    // The text goes in as an argument to "%s", so a percent sign inside it is not read as a
    // format.
    if (g_DebugActivation) g_DebugConsole->Output("%s", text);
}

}  // namespace dx11_frame

FramePacing g_FramePacing = dx11_frame::Defaults();

// resetPending is a countdown. With 3, two calls restore the window rectangle and bring it to 1,
// and the third resets the display and leaves 0. While it is exactly 1, Present returns early and
// the pacing methods do not wait.
void FrameTimer_HandleResetPending() {
    if (g_FramePacing.resetPending == 1) {
        // A window change is not a new game: every surface stays.
        Graphics::ResetDisplay();
        // Cleared after the reset, so a request raised while ResetDisplay runs is dropped with
        // this one.
        g_FramePacing.resetPending = 0;
    } else if (g_FramePacing.resetPending > 1) {
        Graphics::RestoreWindowRect();
        --g_FramePacing.resetPending;
    }
}

void FrameTimer_FollowWindowSize() { Graphics::FollowWindowSize(); }

bool Start_Frame() {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileStartFrame);
    if (GR_D3D_Device == nullptr) return false;
    Graphics::BeginFrame();
    Overlay_FrameBegin();
    return true;
}

// Expects Start_Frame before it. The overlay hook runs while the frame is still open, ahead of the
// flush in EndFrame. Without a device nothing is ended or paced, and the result is false.
bool End_Frame(bool present) {
    VN_PROFILE_SCOPE(kProfileCategoryEngine, kProfileEndFrame);
    if (GR_D3D_Device == nullptr) return false;
    Overlay_FrameEnd();
    Graphics::EndFrame();
    int64_t start = dx11_frame::Now();
    if (present) {
        Graphics::Flip();
        // Pacing time is taken out so that only the cost of presenting remains: a Flip of 16000 us
        // with 12000 us spent pacing gives 4000. The vertical blank wait of timing method 2 is not
        // recorded as pacing, so it stays in the figure.
        g_FramePacing.lastPresentTime = dx11_frame::Now() - start - g_FramePacing.pacingTimeInPresent;
    } else {
        // A frame that is not shown must still take its share of time, or the loop would run ahead
        // of the target rate.
        Graphics::PaceFrame();
        g_FramePacing.lastPresentTime = 0;
    }
    return true;
}

// inFrame makes a second call before EndFrame do nothing, so frameCount rises once per frame.
void Graphics::BeginFrame() {
    FramePacing& p = g_FramePacing;
    if (p.inFrame || GR_D3D_Device == nullptr) return;
    ++p.frameCount;
    // The stages are emptied before the screen texture is bound as a target, because Direct3D 11
    // does not allow one resource to be read by a shader and rendered to at the same time.
    for (uint32_t s = 0; s < 8; ++s) Graphics::SetStageTexture(s, nullptr, true);
    // Whatever the last frame left on the stack goes: entry 0 on the screen
    // texture, with itself as depth, is the only entry.
    if (Graphics_EnsureScreenTexture()) {
        g_ScreenDeviceTexture->gpu->flags |= kGPUResolvePending;
        Graphics::ResetRenderTargets();
        Graphics::ApplyRenderTargets();
    }
    p.inFrame = true;
}

void Graphics::EndFrame() {
    FramePacing& p = g_FramePacing;
    if (!p.inFrame) return;
    // Only the flush and the batch switch need a device. inFrame is cleared either way, otherwise
    // a lost device would block the next BeginFrame.
    if (GR_D3D_Device != nullptr) {
        Graphics::Flush();
        Graphics::NextBatchFrame();
    }
    p.inFrame = false;
}

void Graphics::CopyScreenToBackBuffer() {
    if (g_D3DContext == nullptr || !Graphics_EnsureScreenTexture() || g_BackBufferView == nullptr) return;
    // Vertices queued so far belong to the current target and states, so they go out before either
    // changes.
    Graphics::Flush();
    // A screen texture over the back buffer's storage is there already: no
    // target is bound and nothing drawn, the states end as after a copy.
    const bool shared = g_ScreenOnBackBuffer != nullptr && g_ScreenOnBackBuffer == g_BackBuffer;
    // A pushed entry with no colour target binds the back buffer. With no
    // entry to push from (or a full stack) the back buffer is bound directly
    // and the top entry bound again afterwards.
    const bool pushed = !shared && Graphics::GetRenderTargetDepth() >= 0 && Graphics::PushRenderTarget();
    if (pushed) {
        for (int32_t stage = 3; stage >= 0; --stage) Graphics::SetRenderTarget(stage, nullptr, nullptr);
    } else if (!shared) {
        g_D3DContext->OMSetRenderTargets(1, &g_BackBufferView, nullptr);
    }
    // The quad is given directly in clip space, so all three matrices become identity for the copy
    // and the caller's are kept here to be put back.
    float saved[3][16];
    for (int i = 0; i < 3; ++i) Graphics::GetMatrix(i, saved[i]);
    float identity[16];
    Matrix_Identity(identity);
    for (int i = 0; i < 3; ++i) Graphics::SetMatrix(i, identity);
    // State 12 is changed ahead of the save, so the restore does not bring back its earlier value.
    // That is why it is set to 1 by hand after StateBlock_Restore.
    StateBlock_SetRenderState(12, 0);
    StateBlock_Save();
    StateBlock_SetRenderState(24, 15);
    StateBlock_SetRenderState(5, 0);
    StateBlock_SetRenderState(8, 0);
    StateBlock_SetRenderState(1, 0);
    Graphics::SetViewport(0, 0, static_cast<int>(g_SwapChainWidth), static_cast<int>(g_SwapChainHeight));
    struct CopyVertex {
        float u, v;
        uint32_t colour;
        float x, y, z;
    };
    // Clip space y points up while texture v points down, so the top left corner (-1, 1) takes
    // texel corner (0, 0) and the bottom left (-1, -1) takes (0, 1). Each vertex is 8 + 4 + 12 =
    // 24 bytes, the stride passed to AllocVerts.
    const CopyVertex quad[4] = {{0, 1, 0xFFFFFFFFu, -1, -1, 0},
                                {0, 0, 0xFFFFFFFFu, -1, 1, 0},
                                {1, 1, 0xFFFFFFFFu, 1, -1, 0},
                                {1, 0, 0xFFFFFFFFu, 1, 1, 0}};
    if (!shared) {
        auto* q = static_cast<CopyVertex*>(Graphics::AllocVerts(5, g_ScreenDeviceTexture, 24, 4));
        std::memcpy(q, quad, sizeof quad);
    }
    // The quad is only queued until this point. It has to be drawn before the matrices and states
    // are put back, or it would be drawn with the caller's.
    Graphics::Flush();
    Graphics::SetMatrices(saved[kMatrixWorld], saved[kMatrixView], saved[kMatrixProjection]);
    StateBlock_Restore();
    StateBlock_SetRenderState(12, 1);
    Graphics::SetViewport(0, 0, static_cast<int>(g_BackBufferWidth), static_cast<int>(g_BackBufferHeight));
    // The screen texture may be bound as a target again: take it off the stage.
    Graphics::SetTexture(g_BaseTextureStage, nullptr);
    if (pushed) Graphics::PopRenderTarget();
    else if (!shared) Graphics::ApplyRenderTargets();
}

// Copies, presents, then does the upkeep that depends on a present having been tried: the first
// showing of the window, the show counter, and the check of which monitor holds the window.
bool Graphics::Flip() {
    FramePacing& p = g_FramePacing;
    p.flipping = true;
    Graphics::CopyScreenToBackBuffer();
    Graphics::Present();
    if (p.firstShow) {
        int times = (g_ScreenFlags & kScreenFlagShowWindowOnce) != 0 ? 1 : 10;
        for (int i = 0; i < times; ++i) win32::ShowWindowAndPump(g_GraphicsWindow);
        p.firstShow = false;
    }
    // The counter is raised near the end of Present. Timing method 2 returns before that point and
    // so does not advance it.
    if (p.presentCounter == 1) {
        // There is no compositor cloak to lift here; the show counter counts.
        if (g_SharedRunnerBlock == nullptr) SharedRunnerBlock_Init();
        ++g_SharedRunnerBlock->presentCounter;
    }
    d3d11::Output* output = nullptr;
    if (g_SwapChain != nullptr && d3d11::Succeeded(g_SwapChain->GetContainingOutput(&output)) && output != nullptr) {
        d3d11::OutputDesc desc{};
        if (d3d11::Succeeded(output->GetDesc(&desc))) {
            // A lastMonitor of 0 means none is known yet, so the first one found is recorded
            // without a reset.
            if (p.lastMonitor == 0) {
                p.lastMonitor = desc.Monitor;
            } else if (desc.Monitor != p.lastMonitor) {
                p.lastMonitor = desc.Monitor;
                // Vertical blank waits that failed on the old monitor say nothing about the new
                // one, so the mark is lifted and the old wait times are thrown away. The reset
                // itself is left to FrameTimer_HandleResetPending.
                p.vblankBroken = false;
                dx11_frame::ClearVBlankStatistics();
                p.resetPending = 1;
                dx11_frame::Verbose("Flip() calling to reset in response to monitor change detection\n");
            }
        }
        int rate = output->RefreshRate();
        // A rate of 0 or less is ignored and the last good one stays in use for pacing.
        if (rate > 0) p.monitorRefreshRate = static_cast<float>(rate);
        output->Release();
    }
    p.flipping = false;
    return true;
}

void Graphics::Present() {
    FramePacing& p = g_FramePacing;
    // Zeroed before any early return, so End_Frame never subtracts the pacing time of an earlier
    // frame.
    p.pacingTimeInPresent = 0;
    if (p.resetPending == 1 || g_SwapChain == nullptr) return;
    bool vsync = g_VSyncOption != 0;
    // DXGI refuses the tearing flag in exclusive fullscreen, and it also needs a sync interval of
    // 0, which is checked where the flags are built.
    bool tearingAllowed = g_AllowTearingOption != 0 && g_TearingSupported != 0 && !dx11_frame::FullscreenAchieved();
    uint32_t interval;
    if (p.timingMethod == 2) {
        if (vsync) {
            d3d11::Output* output = nullptr;
            if (d3d11::Succeeded(g_SwapChain->GetContainingOutput(&output)) && output != nullptr) {
                // Timing method 2 syncs by waiting for the blank itself and then presents with
                // interval 0. If no output is found, the frame is presented without waiting.
                output->WaitForVBlank();
                output->Release();
                Graphics::HandlePresentResult(g_SwapChain->Present(0, 0));
                return;
            }
            g_DebugConsole->Output("Failed to get containing output\n");
        }
        Graphics::HandlePresentResult(g_SwapChain->Present(0, tearingAllowed ? d3d11::PRESENT_ALLOW_TEARING : 0));
        return;
    }
    if ((p.timingMethod == 1 || p.timingMethod == 3) && !p.vblankBroken) {
        int64_t start = dx11_frame::Now();
        bool late;
        if (p.timingMethod == 3) {
            late = Graphics::PaceFrameVBlank();
        } else {
            late = Graphics::PaceFrame();
        }
        // Pacing happens before the swap chain call, and its length is handed to End_Frame through
        // this field.
        p.pacingTimeInPresent = dx11_frame::Now() - start;
        interval = vsync ? 1 : 0;
        // With vsync on, a late frame drops to interval 0 only when vblanksPerFrame is 0 or less,
        // so that it does not wait for yet another blank. With a positive vblanksPerFrame it keeps
        // interval 1. With vsync off the interval is 0 already.
        if (late && !(p.vblanksPerFrame > 0 && (!p.allowSoftVSync || vsync))) {
            interval = 0;
            if (vsync) {
                ++p.syncOverrides;
                if ((p.syncOverrides & 4095u) == 4095u)
                    g_DebugConsole->Output("Sync overridden g_SyncInterval %d overflow %d g_AllowSoftVSync %d g_Sync %d\n",
                                           p.vblanksPerFrame, late ? 1 : 0, p.allowSoftVSync ? 1 : 0, vsync ? 1 : 0);
            }
        }
    } else {
        interval = vsync ? 1 : 0;
    }
    uint32_t flags = 0;
    if (g_PresentRestartOption != 0) flags |= d3d11::PRESENT_RESTART;
    if (g_PresentDoNotWaitOption != 0) flags |= d3d11::PRESENT_DO_NOT_WAIT;
    if (interval == 0 && tearingAllowed) flags |= d3d11::PRESENT_ALLOW_TEARING;
    d3d11::HRESULT hr = g_SwapChain->Present(interval, flags);
    // Counted before the result is looked at, so a failed present counts too.
    ++p.presentCounter;
    Graphics::HandlePresentResult(hr);
}

// Waits until one frame length after the previous frame's end, corrected by carry, and returns
// true if that moment had already passed or no sleep is allowed. Method 3 is handed on to
// PaceFrameVBlank; method 2 returns true without touching any timing state.
bool Graphics::PaceFrame() {
    FramePacing& p = g_FramePacing;
    if (p.timingMethod == 2) return true;
    if (p.timingMethod == 3) return Graphics::PaceFrameVBlank();
    // Read before the field is first filled in, so prev stays -1 on the first frame and the carry
    // correction at the end is skipped.
    int64_t prev = p.previousFrameTime;
    int64_t now = dx11_frame::Now();
    if (p.previousFrameTime < 0) p.previousFrameTime = now;
    double period = 1e6 / dx11_frame::Rate(p.monitorRefreshRate);
    double fps = dx11_frame::Rate(p.targetFps);
    // A target within 1 fps of the compositor's rate takes that rate. With a target of 60 and a
    // compositor at 59.94, the frame becomes 16683 us instead of 16666, which avoids slow drift
    // between the two.
    if (std::fabs(fps - p.compositorRefreshRate) < 1.0 && p.compositorRefreshRate > 0) fps = p.compositorRefreshRate;
    int64_t frame = static_cast<int64_t>(1e6 / fps);
    bool late = false;
    if (p.resetPending != 1) {
        if (p.sleepAllowed) {
            int64_t target = prev + p.carry + frame;
            if (now < target) dx11_frame::Sleep(target - now);
            else late = true;
            ++p.pacingCount;
        } else {
            late = true;
        }
    }
    // The part of a microsecond lost by truncation is saved up. At 60 fps each frame loses about
    // 0.667, so after two frames the sum is 1.333: carry gains 1 and 0.333 remains.
    p.fraction += 1e6 / fps - static_cast<double>(frame);
    if (p.fraction >= 1.0) {
        p.fraction -= 1.0;
        p.carry += 1;
    }
    int64_t after = dx11_frame::Now();
    p.frameBeforeTime = prev;
    p.previousFrameTime = after;
    if (prev >= 0) {
        // The error against the ideal end goes into the next target. With prev 100000, carry 0 and
        // frame 16666, finishing at 117000 gives -334, so the next target is 117000 - 334 + 16666
        // = 133332, exactly two frames after prev. The clamp to one refresh period keeps a long
        // stall from causing a run of hurried frames.
        int64_t c = prev + (p.carry - after) + frame;
        int64_t limit = static_cast<int64_t>(period);
        p.carry = c < -limit ? -limit : c > limit ? limit : c;
    }
    return late;
}

// Covers most of the wait with whole vertical blanks and sleeps the rest. Unlike PaceFrame, it
// fills in previousFrameTime before reading it, so the first frame is timed from now.
bool Graphics::PaceFrameVBlank() {
    FramePacing& p = g_FramePacing;
    int64_t period = static_cast<int64_t>(1e6 / dx11_frame::Rate(p.monitorRefreshRate));
    int64_t now = dx11_frame::Now();
    if (p.previousFrameTime < 0) p.previousFrameTime = now;
    int64_t prev = p.previousFrameTime;
    int64_t frame = static_cast<int64_t>(1e6 / dx11_frame::Rate(p.targetFps));
    int64_t target = p.carry + prev + frame;
    int64_t adjust = 0;
    int64_t aligned = -1;
    if (p.vblanksPerFrame > 0 && p.lastVBlankTime >= 0 && period > 0) {
        // Moves the target an eighth of the way towards the middle between two blanks, where small
        // timing errors do not cross a blank. With period 16000 and d 36000, whole is 32000, the
        // remainder is 4000 and adjust is (8000 - 4000) / 8 = 500.
        int64_t d = target - p.lastVBlankTime;
        int64_t whole = (d / period) * period;
        aligned = p.lastVBlankTime + whole;
        adjust = (period / 2 - (d - whole)) / 8;
        target += adjust;
    }
    bool late = false;
    if (p.resetPending != 1) {
        if (p.sleepAllowed) {
            int64_t margin = static_cast<int64_t>(static_cast<double>(period) * 0.1);
            // Counts the blanks that fit while leaving a tenth of a period spare. With period
            // 16000 and the target 34000 away, (34000 - 1600) / 16000 gives 2. A target already
            // past gives 0 or less, for which WaitForVBlanks returns at once.
            int64_t n = period > 0 ? (target - margin - now) / period : 0;
            // If no full period fits but the last blank before the target is still more than the
            // margin ahead, that one blank is waited for.
            if (n == 0 && aligned >= 0 && now < aligned - margin) n = 1;
            Graphics::WaitForVBlanks(static_cast<int>(n));
            // The blank waits took time, so the clock is read again before working out what is
            // left to sleep.
            now = dx11_frame::Now();
            if (now < target) {
                int64_t wait = target - now;
                // Caps a single sleep at one second, so a very low target rate or a bad time
                // cannot hold the thread longer.
                if (wait > 1000000) wait = 1000000;
                // No main-thread job queue runs here: the time is slept.
                dx11_frame::Sleep(wait);
            } else {
                late = true;
            }
            ++p.pacingCount;
        } else {
            late = true;
        }
    }
    int64_t after = dx11_frame::Now();
    p.frameBeforeTime = prev;
    p.previousFrameTime = after;
    // This is the target, adjust included, minus the actual end, so the shift between blanks is
    // not undone by the next frame. The limit here is one frame length, not one refresh period as
    // in PaceFrame.
    int64_t c = prev + (p.carry - after) + adjust + frame;
    p.carry = c < -frame ? -frame : c > frame ? frame : c;
    return late;
}

// Waits for n blanks and records how long each took. Trouble is reported through vblankBroken, not
// the return value, which is 1 on every path.
int Graphics::WaitForVBlanks(int n) {
    FramePacing& p = g_FramePacing;
    if (n < 1) return 1;
    // A wait longer than 1.1 refresh periods counts as bad; at 60 Hz that is about 18333 us.
    double threshold = 1.1 * 1e6 / dx11_frame::Rate(p.monitorRefreshRate);
    d3d11::Output* output = nullptr;
    if (g_SwapChain == nullptr || d3d11::Failed(g_SwapChain->GetContainingOutput(&output)) || output == nullptr) {
        g_DebugConsole->Output(
            "Vsync timing not supported in this output configuration - reverting to sleep-based timing\n");
        dx11_frame::ClearVBlankStatistics();
        p.vblankBroken = true;
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        int64_t start = dx11_frame::Now();
        d3d11::HRESULT hr = output->WaitForVBlank();
        int64_t duration = dx11_frame::Now() - start;
        bool bad = static_cast<double>(duration) > threshold;
        if (d3d11::Failed(hr)) {
            g_DebugConsole->Output("Error 0x%08x waiting for vblank\n", static_cast<unsigned>(hr));
            bad = true;
        }
        // The ring holds the last 60 waits. When the write index catches up with the read index,
        // the oldest entry is dropped, and if it was a long one it leaves badWaits as well, so old
        // trouble is forgotten.
        p.ringWrite = (p.ringWrite + 1) % 60;
        if (p.ringWrite == p.ringRead) {
            if (static_cast<double>(p.vblankRing[p.ringRead]) > threshold && p.badWaits > 0) --p.badWaits;
            p.ringRead = (p.ringRead + 1) % 60;
        }
        // A failed wait is kept as a long one, so it leaves the window as bad.
        p.vblankRing[p.ringWrite] = bad && !(static_cast<double>(duration) > threshold)
                                        ? static_cast<int64_t>(threshold) + 1
                                        : duration;
        if (bad) ++p.badWaits;
        // The tenth bad wait within the window gives up on vertical blank timing. The break still
        // leads to the Release of the output below.
        if (p.badWaits > 9) {
            g_DebugConsole->Output("Vsync wait times out of bounds - reverting to sleep based timing\n");
            p.vblankBroken = true;
            dx11_frame::ClearVBlankStatistics();
            break;
        }
    }
    output->Release();
    return 1;
}

// Returns the measured length of one refresh, or -1 when there is none to use: another timing
// method, waits marked broken, no statistics, or vblanksPerFrame below 1.
int64_t Graphics::GetRefreshPeriod() {
    FramePacing& p = g_FramePacing;
    if (p.timingMethod != 3 || p.vblankBroken || g_SwapChain == nullptr) return -1;
    uint32_t count = 0;
    int64_t sync = 0;
    // This layer's swap chain keeps no frame statistics: the call fails and
    // the frame timer paces without a measured period.
    if (d3d11::Failed(g_SwapChain->GetFrameStatistics(&count, &sync))) return -1;
    // An unchanged count means nothing new was shown, and it would also make the divisor below
    // zero.
    if (count != p.lastPresentCount) {
        if (sync > p.lastSyncTime && p.lastSyncTime >= 0) {
            if (sync <= 0) return -1;
            if (p.lastSyncTime > 0 && count != p.lastPresentCount) {
                // The time between two samples is shared out over the presents between them: a
                // sync time 50001 later with the count up by 3 gives 16667. The same sync time
                // becomes the reference for PaceFrameVBlank.
                p.refreshPeriod = (sync - p.lastSyncTime) / static_cast<int64_t>(count - p.lastPresentCount);
                p.lastVBlankTime = sync;
            }
        } else if (p.lastSyncTime < 0) {
            // The first sample has nothing to be compared with, so the target frame length serves
            // until a second one arrives.
            p.refreshPeriod = static_cast<int64_t>(1e6 / dx11_frame::Rate(p.targetFps));
        }
        p.lastSyncTime = sync;
        p.lastPresentCount = count;
    }
    return p.vblanksPerFrame >= 1 ? p.refreshPeriod : -1;
}

// Replaces the whole pacing state, including a pending reset, the counters and a custom sleep
// hook, so a hook has to be installed after this call.
void Graphics::InitFrameTiming() {
    g_FramePacing = dx11_frame::Defaults();
    d3d11::SetVBlankClock(dx11_frame::Now, dx11_frame::VBlankSleep);
}

// Only marks the request; the work is done by the next FrameTimer_HandleResetPending. A longer
// countdown already running is cut short to 1.
void FrameTimer_RequestReset() { g_FramePacing.resetPending = 1; }

void Graphics::GetPresentation(int32_t* timingMethod, bool* vsync) {
    *timingMethod = g_FramePacing.timingMethod;
    *vsync = g_VSyncOption != 0;
}

// Takes effect at the next Present. The method is stored unchecked, and a value other than 1, 2 or
// 3 makes Present skip pacing. An earlier vblankBroken mark is left as it is.
void Graphics::SetPresentation(int32_t timingMethod, bool vsync) {
    g_FramePacing.timingMethod = timingMethod;
    g_VSyncOption = vsync ? 1 : 0;
}

// Returns tightly packed RGBA rows, top row first. On failure the vector is empty and both sizes
// stay 0.
std::vector<uint8_t> Graphics::ReadBackBuffer(int32_t* width, int32_t* height) {
    *width = *height = 0;
    Graphics::Flush();
    if (g_BackBuffer == nullptr || GR_D3D_Device == nullptr) return {};
    // The back buffer cannot be mapped for reading, so it is copied to a staging texture first.
    // CopyResource needs matching size and format, hence the copied description; a staging texture
    // must have no bind flags.
    d3d11::Texture2DDesc d = g_BackBuffer->desc;
    d.Usage = d3d11::USAGE_STAGING;
    d.BindFlags = 0;
    d.CPUAccessFlags = d3d11::CPU_ACCESS_READ;
    d3d11::Texture2D* staging = nullptr;
    if (!d3d11::Succeeded(GR_D3D_Device->CreateTexture2D(&d, nullptr, &staging)) || staging == nullptr) return {};
    g_D3DContext->CopyResource(staging, g_BackBuffer);
    d3d11::MappedSubresource m{};
    std::vector<uint8_t> rgba;
    if (d3d11::Succeeded(g_D3DContext->Map(staging, 0, d3d11::MAP_READ, 0, &m)) && m.pData != nullptr) {
        rgba.resize(size_t(d.Width) * d.Height * 4);
        for (uint32_t y = 0; y < d.Height; ++y) {
            // Rows in mapped memory are RowPitch bytes apart, which can be more than Width * 4, so
            // the source steps by the pitch while the output has no gaps.
            const uint8_t* row = static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch;
            for (uint32_t x = 0; x < d.Width; ++x) {
                uint8_t* out = &rgba[(size_t(y) * d.Width + x) * 4];
                // B8G8R8A8 in the buffer.
                out[0] = row[x * 4 + 2], out[1] = row[x * 4 + 1], out[2] = row[x * 4], out[3] = 255;
            }
        }
        g_D3DContext->Unmap(staging, 0);
        *width = int32_t(d.Width);
        *height = int32_t(d.Height);
    }
    // Reached whether or not the map succeeded, so the staging texture is released in both cases.
    staging->Release();
    return rgba;
}
