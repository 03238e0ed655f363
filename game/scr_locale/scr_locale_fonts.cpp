// scr_locale: the language fonts. English draws with the built-in fonts
// (font 0 and the runner's default font); every other language loads the
// font file of its script from the bundle and makes both UI fonts from it,
// sized until its line height and its capitals' ink height match those of
// the font it stands in for.
#include "game/scr_locale/scr_locale_fonts.h"

#include <cstring>
#include <string>

namespace scr_locale {
// Turns a language code into a font file and keeps the two fonts made from it in locale_font and
// locale_font_small. locale_font_load picks the file and drops the old fonts, then locale_font_fit
// adds the font at a trial size and adds it again until it matches a reference. For that it asks
// locale_font_ink_h, which draws sample text to a surface and counts the rows covered. ui_font and
// ui_font_small read the same globals and fall back to the built-in fonts.
extern ::vnl::UnitRecords vnl_unit;

namespace fonts {

VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(file_exists, "file_exists");
VNL_BUILTIN(font_add, "font_add");
VNL_BUILTIN(font_delete, "font_delete");
VNL_BUILTIN(font_exists, "font_exists");
VNL_BUILTIN(font_get_size, "font_get_size");
VNL_BUILTIN(draw_get_font, "draw_get_font");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_get_color, "draw_get_color");
VNL_BUILTIN(draw_set_color, "draw_set_color");
VNL_BUILTIN(draw_get_alpha, "draw_get_alpha");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(draw_get_halign, "draw_get_halign");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_get_valign, "draw_get_valign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string_height, "string_height");
VNL_BUILTIN(draw_text, "draw_text");
VNL_BUILTIN(draw_clear_alpha, "draw_clear_alpha");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_set_target, "surface_set_target");
VNL_BUILTIN(surface_reset_target, "surface_reset_target");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(buffer_create, "buffer_create");
VNL_BUILTIN(buffer_get_surface, "buffer_get_surface");
VNL_BUILTIN(buffer_peek, "buffer_peek");
VNL_BUILTIN(buffer_delete, "buffer_delete");
VNL_BUILTIN(ceil, "ceil");
VNL_BUILTIN(clamp, "clamp");
VNL_BUILTIN(round, "round");
VNL_BUILTIN(max, "max");
VNL_BUILTIN(abs, "abs");
VNL_VAR(locale_font);
VNL_VAR(locale_font_small);
VNL_VAR(locale_font_path);
VNL_STRING(empty, "");
VNL_STRING(Mg, "Mg");
VNL_STRING(HEXN, "HEXN");
VNL_STRING(name_locale_font, "locale_font");
VNL_STRING(name_locale_font_small, "locale_font_small");
VNL_STRING(name_locale_font_path, "locale_font_path");
VNL_STRING(ch_sim, "fonts/ch-sim.ttf");
VNL_STRING(korean, "fonts/korean.otf");
VNL_STRING(japan, "fonts/japan.ttf");
VNL_STRING(latin, "fonts/cyrillic-ger-spa-port.ttf");

namespace {

constexpr uint64_t kRefTypeFont = 0x01000006;
constexpr int kBufferFixed = 0;
constexpr int kBufferU8 = 1;
constexpr int kWhite = 16777215;

// Font asset n as a reference value of the font kind.
vnl::Local FontRef(int32_t n) {
    vnl::Local ref;
    ref.kind = VALUE_REF;
    // The kind fills the upper 32 bits and the asset number the lower 32, so n = 0 gives
    // 0x0100000600000000. The cast to uint32_t keeps a negative n from spreading its sign over the
    // kind.
    ref.v64 = int64_t(kRefTypeFont << 32 | uint32_t(n));
    return ref;
}

bool GlobalExists(CInstance* self, CInstance* other, const vnl::ConstString& name) {
    return vnl::Truth(VNL_CALL(variable_global_exists, name));
}

// font_add(path, size, not bold, not italic, 32, 127).
vnl::Local Add(CInstance* self, CInstance* other, const RValue& path, const RValue& size) {
    return VNL_CALL(font_add, path, size, false, false, 32, 127);
}

// max(4, round(size * want / have)).
vnl::Local Rescaled(CInstance* self, CInstance* other, const RValue& size, const RValue& want, const RValue& have) {
    // have is the divisor, so callers first test it to be above 0. Size 12 measuring 24 where 18
    // is wanted gives 9; very small results are lifted to 4.
    return VNL_CALL(max, 4, VNL_CALL(round, vnl::Div(vnl::Mul(size, want), have)));
}

}  // namespace

VNL_SCRIPT(locale_font_file) {
    VNL_LINE(1);
    const RValue& lang = VNL_ARG(0);
    if (RValue_Kind(&lang) != VALUE_STRING || RValue_StringText(&lang) == nullptr) VNL_RETURN(str_empty);
    const char* code = RValue_StringText(&lang);
    // Codes are compared exactly and with case: "pt-BR" finds a file, "pt" does not.
    const auto is = [code](const char* c) { return std::strcmp(code, c) == 0; };
    if (is("zh-Hans") || is("zh-Hant")) VNL_RETURN(str_ch_sim);
    if (is("ko")) VNL_RETURN(str_korean);
    if (is("ja")) VNL_RETURN(str_japan);
    for (const char* c : {"de", "fr", "es", "it", "pt-BR", "ru", "uk"})
        if (is(c)) VNL_RETURN(str_latin);
    VNL_RETURN(str_empty);
}

VNL_SCRIPT(locale_font_load) {
    VNL_LINE(10);
    const vnl::Local path = VNL_CALL_SCRIPT(locale_font_file, VNL_ARG(0));
    VNL_LINE(11);
    // Languages that share a file, such as "de" and "fr", stop here and keep their fonts. The
    // existence test comes first because the global may not be set before the first load.
    if (GlobalExists(self, other, str_name_locale_font_path) && vnl::Equal(vnl::GetGlobal(var_locale_font_path), path))
        return result;
    const vnl::Local font0 = FontRef(0);
    VNL_LINE(12);
    if (GlobalExists(self, other, str_name_locale_font)) {
        const vnl::Local f = vnl::GetGlobal(var_locale_font);
        if (!vnl::Equal(f, font0) && vnl::Truth(VNL_CALL(font_exists, f))) VNL_CALL(font_delete, f);
    }
    VNL_LINE(13);
    if (GlobalExists(self, other, str_name_locale_font_small)) {
        const vnl::Local f = vnl::GetGlobal(var_locale_font_small);
        if (!vnl::Equal(f, -1) && vnl::Truth(VNL_CALL(font_exists, f))) VNL_CALL(font_delete, f);
    }
    VNL_LINE(14);
    // The fallbacks go in before anything can fail, so the early return below leaves no deleted
    // font in the globals. The path is stored even when its file is missing, so the same path is
    // not tried again until another one has been loaded.
    vnl::SetGlobal(var_locale_font, font0);
    vnl::SetGlobal(var_locale_font_small, -1);
    vnl::SetGlobal(var_locale_font_path, path);
    VNL_LINE(15);
    if (vnl::Equal(path, str_empty) || !vnl::Truth(VNL_CALL(file_exists, path))) return result;
    VNL_LINE(16);
    const vnl::Local f = VNL_CALL_SCRIPT(locale_font_fit, path, font0);
    // locale_font_fit reports failure as a negative number, which font 0 replaces here. The small
    // font may keep it, since ui_font_small tests the value before use.
    vnl::SetGlobal(var_locale_font, vnl::GreaterEqual(f, 0) ? vnl::Value(f) : vnl::Value(font0));
    VNL_LINE(17);
    vnl::SetGlobal(var_locale_font_small, VNL_CALL_SCRIPT(locale_font_fit, path, -1));
    return result;
}

VNL_SCRIPT(locale_font_fit) {
    VNL_LINE(20);
    const vnl::Local path(VNL_ARG(0));
    const vnl::Local ref(VNL_ARG(1));
    // The default font comes as -1, not as an asset, so its trial size is fixed at 12 and
    // corrected by the measuring below.
    vnl::Local size = vnl::Equal(ref, -1) ? vnl::Local(12) : VNL_CALL(font_get_size, ref);
    VNL_LINE(21);
    vnl::Local f = Add(self, other, path, size);
    if (vnl::Less(f, 0)) VNL_RETURN(-1);
    VNL_LINE(22);
    const vnl::Local was = VNL_CALL(draw_get_font);
    VNL_CALL(draw_set_font, ref);
    const vnl::Local href = VNL_CALL(string_height, str_Mg);
    VNL_CALL(draw_set_font, f);
    const vnl::Local hf = VNL_CALL(string_height, str_Mg);
    // The former font is selected again before f may be deleted, so that drawing is not left with
    // a deleted font.
    VNL_CALL(draw_set_font, was);
    VNL_LINE(23);
    // Line heights within 5% are accepted. With href 20 and hf 25 the gap of 5 exceeds 1, and size
    // 12 becomes round(12 * 20 / 25) = 10.
    if (vnl::Greater(hf, 0) && vnl::Greater(VNL_CALL(abs, vnl::Sub(hf, href)), vnl::Mul(0.05, href))) {
        VNL_CALL(font_delete, f);
        size = Rescaled(self, other, size, href, hf);
        f = Add(self, other, path, size);
    }
    VNL_LINE(24);
    const vnl::Local target = VNL_CALL_SCRIPT(locale_font_ink_h, ref, str_HEXN);
    VNL_LINE(25);
    // Fonts of equal line height can still have capitals of different height, so up to two rounds
    // match the ink. The limit keeps rounded sizes from swinging back and forth. A failed font_add
    // or a reference without ink ends the loop.
    for (int rounds = 0; rounds < 2 && vnl::GreaterEqual(f, 0) && vnl::Greater(target, 0); ++rounds) {
        const vnl::Local ink = VNL_CALL_SCRIPT(locale_font_ink_h, f, str_HEXN);
        if (vnl::LessEqual(ink, 0)) break;
        // The gap may be one row or 3% of the target, whichever is larger. With target 20 and ink
        // 25 the gap of 5 is too large, and size 10 becomes 8.
        if (vnl::LessEqual(VNL_CALL(abs, vnl::Sub(ink, target)), VNL_CALL(max, 1, vnl::Mul(target, 0.03)))) break;
        VNL_CALL(font_delete, f);
        size = Rescaled(self, other, size, target, ink);
        f = Add(self, other, path, size);
    }
    VNL_RETURN(f);
}

VNL_SCRIPT(locale_font_ink_h) {
    VNL_LINE(30);
    const vnl::Local font(VNL_ARG(0));
    const vnl::Local text(VNL_ARG(1));
    // Measuring changes the drawing state, so it is saved first and put back at the end, whether
    // or not a surface could be made.
    const vnl::Local was_font = VNL_CALL(draw_get_font);
    const vnl::Local was_colour = VNL_CALL(draw_get_color);
    const vnl::Local was_alpha = VNL_CALL(draw_get_alpha);
    const vnl::Local was_halign = VNL_CALL(draw_get_halign);
    const vnl::Local was_valign = VNL_CALL(draw_get_valign);
    VNL_LINE(31);
    VNL_CALL(draw_set_font, font);
    // Text drawn at (8, 8) with 16 added has 8 pixels to spare on both sides. The height is
    // doubled to catch ink below the reported height: text 40 wide and 20 high gets 56 by 56.
    const vnl::Local w = VNL_CALL(clamp, vnl::Add(VNL_CALL(ceil, VNL_CALL(string_width, text)), 16), 16, 1024);
    const vnl::Local h =
        VNL_CALL(clamp, vnl::Add(vnl::Mul(VNL_CALL(ceil, VNL_CALL(string_height, text)), 2), 16), 16, 1024);
    VNL_LINE(32);
    const vnl::Local surf = VNL_CALL(surface_create, w, h);
    vnl::Local measured = 0;
    if (vnl::Truth(VNL_CALL(surface_exists, surf))) {
        VNL_LINE(33);
        VNL_CALL(surface_set_target, surf);
        VNL_CALL(draw_clear_alpha, 0, 0);
        VNL_CALL(draw_set_color, kWhite);
        VNL_CALL(draw_set_alpha, 1);
        VNL_CALL(draw_set_halign, 0);
        VNL_CALL(draw_set_valign, 0);
        VNL_CALL(draw_text, 8, 8, text);
        VNL_CALL(surface_reset_target);
        VNL_LINE(34);
        const vnl::Local buf = VNL_CALL(buffer_create, vnl::Mul(vnl::Mul(w, h), 4), kBufferFixed, 1);
        VNL_CALL(buffer_get_surface, buf, surf, 0);
        // The rows are scanned until their first covered pixel: only the
        // first and the last covered row count.
        const int width = int(w.val), height = int(h.val);
        int top = -1, bottom = -1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Pixels take four bytes with alpha last: x = 2, y = 1 at width 56 is read at (56
                // + 2) * 4 + 3 = 235.
                const vnl::Local a = VNL_CALL(buffer_peek, buf, (y * width + x) * 4 + 3, kBufferU8);
                if (vnl::Greater(a, 110)) {
                    if (top < 0) top = y;
                    bottom = y;
                    break;
                }
            }
        }
        VNL_LINE(35);
        VNL_CALL(buffer_delete, buf);
        VNL_CALL(surface_free, surf);
        // Both end rows count, so top 12 and bottom 21 give 10. No covered row gives 0, as does a
        // missing surface, and locale_font_fit takes 0 as not measurable.
        measured = top >= 0 ? bottom - top + 1 : 0;
    }
    VNL_LINE(36);
    VNL_CALL(draw_set_font, was_font);
    VNL_CALL(draw_set_color, was_colour);
    VNL_CALL(draw_set_alpha, was_alpha);
    VNL_CALL(draw_set_halign, was_halign);
    VNL_CALL(draw_set_valign, was_valign);
    VNL_RETURN(measured);
}

VNL_SCRIPT(ui_font) {
    if (GlobalExists(self, other, str_name_locale_font)) {
        const vnl::Local f = vnl::GetGlobal(var_locale_font);
        if (vnl::Truth(VNL_CALL(font_exists, f))) VNL_RETURN(f);
    }
    VNL_RETURN(FontRef(0));
}

VNL_SCRIPT(ui_font_small) {
    if (GlobalExists(self, other, str_name_locale_font_small)) {
        const vnl::Local f = vnl::GetGlobal(var_locale_font_small);
        if (vnl::Truth(VNL_CALL(font_exists, f))) VNL_RETURN(f);
    }
    // Reached both before the first load and when the small font could not be made.
    VNL_RETURN(-1);
}

}  // namespace fonts
}  // namespace scr_locale
