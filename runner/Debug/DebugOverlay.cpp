#include "runner/Debug/DebugOverlay.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "runner/Code/Console.h"
#include "runner/Debug/DebugViews.h"
#include "runner/Debug/DebugWindow.h"
#include "runner/Debug/ImplVN.h"
#include "runner/Debug/ImplVNGfx.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/EmbeddedImages.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Support/Timing.h"

DebugOverlayState g_DebugOverlay{};

static_assert(sizeof(ImWchar) == sizeof(uint16_t), "glyph ranges of 16-bit characters");

namespace debug_overlay {

constexpr float kFrameTimeScale = 66666.664f;  // one fifteenth of a second

// Pops the innermost recorded block and ends it now.
void CloseInnermost() {
    DebugOverlayState& o = g_DebugOverlay;
    if (o.depth <= 0) return;
    o.blocks[o.openBlocks[--o.depth]].end = Timing_GetMicroseconds();
}

bool Shown() { return (g_DebugOverlayFlags[0] & 0x40000000u) != 0; }

// The UI side: one context and one window list for the process. They
// outlive the overlay state, which tests may reset.
ImGuiContext* s_context = nullptr;
VNDebugWindowBase* s_windows = nullptr;
DeviceTexture* s_screenTexture = nullptr;

// Makes the overlay's context current for a scope and puts back the one
// that was current before.
struct UseContext {
    UseContext() : previous(ImGui::GetCurrentContext()) { ImGui::SetCurrentContext(s_context); }
    ~UseContext() { ImGui::SetCurrentContext(previous); }
    UseContext(const UseContext&) = delete;
    UseContext& operator=(const UseContext&) = delete;
    ImGuiContext* previous;
};

bool UI_WantsKeyboard() {
    if (s_context == nullptr) return false;
    UseContext use;
    return ImGui::GetIO().WantCaptureKeyboard;
}
bool UI_WantsMouse() {
    if (s_context == nullptr) return false;
    UseContext use;
    return ImGui::GetIO().WantCaptureMouse;
}

void CreateUI() {
    if (s_context == nullptr) {
        IMGUI_CHECKVERSION();
        ImGuiContext* previous = ImGui::GetCurrentContext();
        s_context = ImGui::CreateContext();
        ImGui::SetCurrentContext(s_context);
        ImGui::StyleColorsDark();
        ImGuiIO& io = ImGui::GetIO();
        // FreeType builds the atlas: it is the reader that copes with the
        // font files scripts hand in.
        io.Fonts->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
        ImplVN_Init();
        ImplVNGfx_Init();
        ImGui::SetCurrentContext(previous);
        g_ConsoleLogHook = DebugOverlay_LogSink;
    }
    g_DebugOverlay.initialised = true;
}

void ApplyFontRequests() {
    uint8_t* bytes = nullptr;
    int32_t size = 0, pixelSize = 0, range = 0;
    std::string name;
    while (DebugOverlay_TakeNewestFont(&bytes, &size, &pixelSize, &range, &name)) {
        DebugOverlay_MergeFont(bytes, size, pixelSize, range, name.c_str());
        VN_FREE(bytes);
    }
}

// Begin step 3: a UI frame, when none is open.
void StartUIFrame() {
    UseContext use;
    DebugOverlayState& o = g_DebugOverlay;
    // The library's own view of the frame wins over a state that was reset.
    o.uiFrameOpen = s_context->WithinFrameScope;
    if (o.uiFrameOpen) return;
    ApplyFontRequests();
    ImplVN_NewFrame();
    if (!ImplVNGfx_HasFontsTexture()) ImplVNGfx_CreateFontsTexture();
    ImGui::NewFrame();
    o.uiFrameOpen = true;
}

// End step 4: the menu and the windows, drawn.
void DrawUI() {
    UseContext use;
    DebugOverlayState& o = g_DebugOverlay;
    if (!s_context->WithinFrameScope) return;
    const float scale = g_DebugOverlayScale > 0.0f ? g_DebugOverlayScale : 1.0f;
    ImGui::GetIO().DisplayFramebufferScale = ImVec2(scale, scale);
    for (VNDebugWindowBase* w = s_windows; w != nullptr; w = w->next) w->LoadVisibility();
    DebugOverlay_DrawMainMenu(s_windows);
    for (VNDebugWindowBase* w = s_windows; w != nullptr; w = w->next) {
        if (!w->visible) continue;
        w->PreDraw();
        w->Draw();
        w->PostDraw();
    }
    ImGui::Render();
    o.uiFrameOpen = false;
    ImplVNGfx_RenderDrawData(ImGui::GetDrawData());
    for (VNDebugWindowBase* w = s_windows; w != nullptr; w = w->next) w->SyncVisibility();
}

// What a screen drawing saves: cull mode, depth test, fog, lighting, then
// the view and projection matrices.
constexpr uint32_t kScreenDrawStates[4] = {8, 1, 13, 21};
struct ScreenDrawSave {
    uint32_t stage;  // the renderer's texture stage at the begin
    uint32_t states[4];
    float view[16], projection[16];
};
ScreenDrawSave s_screenDraw{};

// Greek and Coptic with Basic Latin and Latin-1.
const ImWchar kGreekRanges[] = {0x0020, 0x00FF, 0x0370, 0x03FF, 0};

// Upper bound of the atlas pixels a merge would add: every code point of the
// ranges as a glyph of the pixel size. Merges beyond it are refused.
constexpr uint64_t kMergePixelLimit = 64ull * 1024 * 1024;

uint64_t RangeGlyphs(const ImWchar* r) {
    uint64_t n = 0;
    for (; r[0] != 0; r += 2) n += uint64_t(r[1]) - r[0] + 1;
    return n;
}

// Whether every glyph of the ranges that the face maps loads and renders
// the way the atlas builder loads and renders it (Unicode map, the pixel
// size as the real height, outlines with normal hinting) into a bitmap that
// the atlas can pack. The builder stops the process on some faces that fail
// here, so none may reach it.
constexpr unsigned kGlyphSideLimit = 500;
// The pixels the glyphs' bitmaps (with a pixel of padding around each) may
// cover together: far below what one 4096-pixel-wide atlas packs, so every
// glyph finds its place however the builder lays them out. The ranges' size
// alone does not bound it: a face whose glyphs render far larger than the
// pixel size asks for (bad metrics or scale) would otherwise overfill it.
constexpr uint64_t kGlyphAreaLimit = 4096ull * 8192;
// The builder rasterises each glyph as 32-bit pixels into chunks of 256 KiB
// and does not check that a glyph fits one: a larger glyph would be written
// past its chunk.
constexpr uint64_t kGlyphPixelLimit = 256 * 1024 / 4;
bool GlyphsBuild(FT_Face face, int32_t pixelSize, const ImWchar* ranges) {
    uint64_t area = 0;
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) return false;
    FT_Size_RequestRec request{};
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.height = FT_Long(pixelSize) * 64;
    if (FT_Request_Size(face, &request) != 0) return false;
    for (const ImWchar* r = ranges; r[0] != 0; r += 2) {
        for (uint32_t c = r[0]; c <= r[1]; ++c) {
            const FT_UInt index = FT_Get_Char_Index(face, c);
            if (index == 0) continue;
            if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_NORMAL) != 0) return false;
            if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
            if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
            // The atlas is at least 512 pixels wide; a glyph that does not
            // fit its width cannot be packed, which the builder does not
            // survive either.
            const FT_Bitmap& bitmap = face->glyph->bitmap;
            if (bitmap.width > kGlyphSideLimit || bitmap.rows > kGlyphSideLimit) return false;
            if (uint64_t(bitmap.width) * bitmap.rows > kGlyphPixelLimit) return false;
            // The builder copies grey rows of the bitmap's pitch.
            if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.pitch < int(bitmap.width)) return false;
            if (bitmap.width > 0 && bitmap.rows > 0 && bitmap.buffer == nullptr) return false;
            area += uint64_t(bitmap.width + 2) * uint64_t(bitmap.rows + 2);
            if (area > kGlyphAreaLimit) return false;
        }
    }
    return true;
}

void ReportUnusable(const char* name) {
    g_DebugConsole->Output("dbg_add_font_glyphs: %s is not a usable font\n", name != nullptr ? name : "(font)");
}

}  // namespace debug_overlay

const uint16_t* DebugOverlay_GlyphRanges(int32_t range) {
    ImFontAtlas* a = ImGui::GetIO().Fonts;
    switch (range) {
        case 0: return debug_overlay::kGreekRanges;
        case 1: return a->GetGlyphRangesKorean();
        case 2: return a->GetGlyphRangesJapanese();
        case 3: return a->GetGlyphRangesChineseFull();
        case 4: return a->GetGlyphRangesChineseSimplifiedCommon();
        case 5: return a->GetGlyphRangesCyrillic();
        case 6: return a->GetGlyphRangesThai();
        case 7: return a->GetGlyphRangesVietnamese();
        default: return a->GetGlyphRangesDefault();
    }
}

bool DebugOverlay_MergeFont(const uint8_t* bytes, int32_t size, int32_t pixelSize, int32_t range, const char* name) {
    using namespace debug_overlay;
    if (bytes == nullptr || size <= 0 || pixelSize <= 0 || pixelSize > 1024) {
        ReportUnusable(name);
        return false;
    }
    // FreeType reads the file first: what it refuses never reaches the atlas.
    static FT_Library library = nullptr;
    if (library == nullptr && FT_Init_FreeType(&library) != 0) library = nullptr;
    if (library == nullptr) {
        ReportUnusable(name);
        return false;
    }
    const ImWchar* ranges = DebugOverlay_GlyphRanges(range);
    if (RangeGlyphs(ranges) * uint64_t(pixelSize + 2) * uint64_t(pixelSize + 2) > kMergePixelLimit) {
        ReportUnusable(name);
        return false;
    }
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(library, bytes, FT_Long(size), 0, &face) != 0 || face == nullptr) {
        ReportUnusable(name);
        return false;
    }
    const bool usable = GlyphsBuild(face, pixelSize, ranges);
    FT_Done_Face(face);
    if (!usable) {
        ReportUnusable(name);
        return false;
    }

    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
    if (atlas->Fonts.empty()) atlas->AddFontDefault();
    // The atlas rebuilds from every font's bytes at each later merge, so it
    // keeps a copy of its own; the request's bytes go with the request.
    void* copy = IM_ALLOC(size_t(size));
    std::memcpy(copy, bytes, size_t(size));
    ImFontConfig config;
    config.MergeMode = true;
    config.FontDataOwnedByAtlas = true;
    if (atlas->AddFontFromMemoryTTF(copy, size, float(pixelSize), &config, ranges) == nullptr) {
        IM_FREE(copy);
        ReportUnusable(name);
        return false;
    }
    if (!atlas->Build()) {
        atlas->ConfigData.pop_back();
        IM_FREE(copy);
        atlas->Build();
        ImplVNGfx_CreateFontsTexture();
        ReportUnusable(name);
        return false;
    }
    ImplVNGfx_CreateFontsTexture();
    return true;
}

VNDebugWindowBase* DebugOverlay_Windows() { return debug_overlay::s_windows; }
ImGuiContext* DebugOverlay_Context() { return debug_overlay::s_context; }

void DebugOverlay_Init() {
    DebugOverlayState& o = g_DebugOverlay;
    o.frameTimeScale = debug_overlay::kFrameTimeScale;
    o.depth = 0;
    o.unrecordedOpen = 0;
    DebugOverlay_GetTexture();
    o.frameStarted = false;
}

DeviceTexture* DebugOverlay_GetTexture() {
    using debug_overlay::s_screenTexture;
    bool live = false;
    for (const DeviceTexture* d = g_DeviceTextures; d != nullptr && !live; d = d->next) live = d == s_screenTexture;
    if (!live) s_screenTexture = EmbeddedImages_CreateTexture(15);
    return s_screenTexture;
}

void DebugOverlay_BeginFrame() {
    DebugOverlayState& o = g_DebugOverlay;
    o.frameStarted = true;
    o.frameStartTime = Timing_GetMicroseconds();
    o.depth = 0;
    o.blockCount = 0;
    o.unrecordedOpen = 0;
    // Initialised is never cleared: the context outlives a state that was reset.
    if (debug_overlay::s_context != nullptr) o.initialised = true;
    if (debug_overlay::s_windows == nullptr) {
        if (!o.initialised) debug_overlay::CreateUI();
        debug_overlay::UseContext use;
        debug_overlay::s_windows = DebugWindow_CreateList();
    }
    if (o.initialised) debug_overlay::StartUIFrame();
    DebugOverlay_TimingBegin(kTimingColourTotal, "Total");
}

void DebugOverlay_EndFrame() {
    DebugOverlayState& o = g_DebugOverlay;
    if (!o.frameStarted) DebugOverlay_BeginFrame();
    debug_overlay::CloseInnermost();
    // A "Total" that was not closed, or took no measurable time, leaves the
    // last rate in place.
    const int64_t length = o.blocks[0].end - o.blocks[0].start;
    if (length > 0) o.realFrameRate = 1000000.0f / static_cast<float>(length);
    ++o.frameCounter;
    o.depth = 0;
    o.unrecordedOpen = 0;
    if (o.initialised && debug_overlay::Shown() && g_DrawEventEnabled) debug_overlay::DrawUI();
    o.frameStarted = false;
}

void DebugOverlay_TimingBegin(uint32_t colour, const char* name) {
    DebugOverlayState& o = g_DebugOverlay;
    if (!o.frameStarted) DebugOverlay_BeginFrame();
    if (o.blockCount >= kDebugTimingBlockCapacity) {
        ++o.unrecordedOpen;
        return;
    }
    const int32_t index = o.blockCount++;
    o.blocks[index] = DebugTimingBlock{Timing_GetMicroseconds(), 0, colour, name};
    o.openBlocks[o.depth++] = index;
}

void DebugOverlay_TimingEnd() {
    DebugOverlayState& o = g_DebugOverlay;
    // The end of a block that was not recorded closes nothing, so the outer
    // blocks ("Total" among them) keep their true lengths.
    if (o.unrecordedOpen > 0) {
        --o.unrecordedOpen;
        return;
    }
    debug_overlay::CloseInnermost();
}

bool DebugOverlay_WantsKeyboard() {
    return g_DebugOverlay.initialised && debug_overlay::Shown() && debug_overlay::UI_WantsKeyboard();
}

bool DebugOverlay_WantsMouse() {
    return g_DebugOverlay.initialised && debug_overlay::Shown() && debug_overlay::UI_WantsMouse();
}

void DebugOverlay_AddInputCharacter(uint32_t character) {
    if (!g_DebugOverlay.initialised || debug_overlay::s_context == nullptr) return;
    debug_overlay::UseContext use;
    // Character messages come as UTF-16 units: a surrogate pair makes one
    // character.
    if (character <= 0xFFFFu) ImGui::GetIO().AddInputCharacterUTF16(ImWchar16(character));
    else ImGui::GetIO().AddInputCharacter(character);
}

void DebugOverlay_BeginScreenDraw() {
    RenderStateManager::PushState();
    debug_overlay::ScreenDrawSave& s = debug_overlay::s_screenDraw;
    for (int i = 0; i < 4; ++i) s.states[i] = RenderStateManager::GetRenderState(debug_overlay::kScreenDrawStates[i]);
    Graphics::GetMatrix(Graphics::kMatrixView, s.view);
    Graphics::GetMatrix(Graphics::kMatrixProjection, s.projection);
    ImplVNGfx_SetupRenderState();
    s.stage = g_BaseTextureStage;
    Graphics::SetTexture(s.stage, DebugOverlay_GetTexture());
}

void DebugOverlay_EndScreenDraw() {
    const debug_overlay::ScreenDrawSave& s = debug_overlay::s_screenDraw;
    Graphics::SetTexture(s.stage, nullptr);
    for (int i = 0; i < 4; ++i) RenderStateManager::SetRenderState(debug_overlay::kScreenDrawStates[i], s.states[i]);
    RenderStateManager::SetRenderState(12, 1);
    Graphics::SetMatrices(nullptr, s.view, s.projection);
    RenderStateManager::PopState(true);
}

void ShutdownHook_Empty() {}

float DebugOverlay_RealFrameRate() { return g_DebugOverlay.realFrameRate; }
uint32_t DebugOverlay_FrameCounter() { return g_DebugOverlay.frameCounter; }
