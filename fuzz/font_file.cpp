// Coverage-guided fuzz target of font files: the input is taken as a font
// file's bytes by the loader (face, charmap, glyph table, kerning from the
// raw 'kern' table), the table is measured, a few glyphs are rendered into a
// small glyph cache as coverage and as distance fields, and the font is
// freed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "runner/Font/Font_Class.h"
#include "runner/Graphics/TextureTable.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    Font_InitFreeType();
    Font_TexturePageSize = 64;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    auto* bytes = static_cast<uint8_t*>(VN_ALLOC(size + 1, false));
    if (size > 0) std::memcpy(bytes, data, size);
    bytes[size] = 0;
    {
        CFontVN font;
        font.size = 12.0f;
        font.LoadFontBytes(bytes, int32_t(size));
        if (font.valid) {
            const uint32_t text[] = {'A', 'V', 'g', 0x25AF, 0x416, ' ', 0};
            (void)font.TextWidth(text, 1.0f);
            (void)font.RunWidth(text, 6, 0.0f);
            for (int pass = 0; pass < 2; ++pass) {
                font.SetSDF(pass == 1);
                for (int i = 0; text[i] != 0; ++i) font.GetGlyph(int32_t(text[i]), true);
                for (int32_t i = 0; i < font.glyphCount && i < 8; ++i) font.GetGlyph(font.glyphs[i]->ch, true);
            }
        }
    }
    GR_Texture_FreeAll();
    return 0;
}
