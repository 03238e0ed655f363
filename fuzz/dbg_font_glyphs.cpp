// Coverage-guided fuzz target of the fonts scripts add to the debug overlay
// (dbg_add_font_glyphs): the input is taken as a font file's bytes, checked
// with FreeType and merged into the overlay's font atlas, which is built and
// turned into the font texture; the atlas then starts again from its default
// font. The first byte picks the glyph ranges among the small sets.
#include <imgui.h>

#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzInit.h"
#include "runner/Debug/DebugOverlay.h"
#include "runner/Debug/ImplVNGfx.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 21)) return 0;
    // Greek, Cyrillic or the default Latin ranges: the large sets would only
    // make each run slow.
    static const int32_t kRanges[] = {0, 5, -1};
    const int32_t range = size > 0 ? kRanges[data[0] % 3] : -1;
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    DebugOverlay_MergeFont(data, int32_t(size), 10, range, "fuzz.ttf");
    ImplVNGfx_InvalidateFontsTexture();
    return 0;
}
