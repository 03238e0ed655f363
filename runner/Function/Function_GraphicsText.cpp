// The text builtins: the draw_text family and string measurement. Each reads
// its arguments and calls a text back end (runner/Font/GraphicsText.h).
#include <cmath>
#include <string>

#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/IO/HighScore.h"

namespace graphics_text_builtins {

// Turns script arguments into calls to the GR_Text back ends, for drawing and for measuring. Where
// a script gives no line separation or width, -1 is passed in its place. The transformed and
// coloured forms are templates: one body serves the plain and the ext builtin, with the later
// arguments shifted by two. Builtins_RegisterText binds the bodies to their names and lends the
// same back ends to the high score table.
#define VN_TEXT_BUILTIN(name) void name(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args)

// A real clamped to the 32-bit range and truncated (NaN: the lowest value).
int32_t ClampedInt(double v) {
    // NaN needs its own test because it fails both comparisons, and converting a double that does
    // not fit to int32_t is undefined in C++.
    if (std::isnan(v) || v <= -2147483648.0) return INT32_MIN;
    // So 3e9 gives 2147483647, while a value in range only loses its fraction: -2.9 gives -2.
    if (v >= 2147483647.0) return INT32_MAX;
    return int32_t(v);
}

// The text first, then the other arguments from the last to the first.
VN_TEXT_BUILTIN(F_DrawText) {
    (void)result;
    const char* s = Arg_GetString(argc, args, 2);
    const float y = Arg_GetFloat(argc, args, 1), x = Arg_GetFloat(argc, args, 0);
    // The two -1 values stand for the separation and width that draw_text does not take.
    GR_Text_Draw(x, y, s, -1, -1);
}
VN_TEXT_BUILTIN(F_DrawTextExt) {
    (void)result;
    const char* s = Arg_GetString(argc, args, 2);
    // The script gives sep before w, at 3 and 4, and the back end takes them in that order too;
    // only the reading runs backwards.
    const int32_t w = Arg_GetInt32(argc, args, 4), sep = Arg_GetInt32(argc, args, 3);
    const float y = Arg_GetFloat(argc, args, 1), x = Arg_GetFloat(argc, args, 0);
    GR_Text_Draw(x, y, s, sep, w);
}
// Transformed forms; ext: sep and w at 3 and 4, the scales and angle after.
template <bool Ext>
VN_TEXT_BUILTIN(F_DrawTextTransformed) {
    (void)result;
    const char* s = Arg_GetString(argc, args, 2);
    // Index of the first argument after the optional sep and w. The scales and angle sit at 3, 4
    // and 5 in the plain form and at 5, 6 and 7 in the ext form.
    const int32_t k = Ext ? 5 : 3;
    const float angle = Arg_GetFloat(argc, args, k + 2), ys = Arg_GetFloat(argc, args, k + 1),
                xs = Arg_GetFloat(argc, args, k);
    int32_t w = -1, sep = -1;
    // Only the ext form may read 3 and 4 as sep and w; in the plain form those places hold the
    // scales.
    if (Ext) {
        w = Arg_GetInt32(argc, args, 4);
        sep = Arg_GetInt32(argc, args, 3);
    }
    const float y = Arg_GetFloat(argc, args, 1), x = Arg_GetFloat(argc, args, 0);
    GR_Text_DrawTransformed(x, y, s, sep, w, xs, ys, angle);
}
template <bool Ext>
VN_TEXT_BUILTIN(F_DrawTextColour) {
    (void)result;
    const char* s = Arg_GetString(argc, args, 2);
    const int32_t k = Ext ? 5 : 3;
    // Alpha comes last, after the four colours: argument 7 in the plain form, 9 in the ext form.
    const float alpha = Arg_GetFloat(argc, args, k + 4);
    const int32_t c4 = Arg_GetInt32(argc, args, k + 3), c3 = Arg_GetInt32(argc, args, k + 2),
                  c2 = Arg_GetInt32(argc, args, k + 1), c1 = Arg_GetInt32(argc, args, k);
    // Stays at -1 in the plain form, where arguments 3 and 4 are the first two colours.
    int32_t w = -1, sep = -1;
    if (Ext) {
        w = Arg_GetInt32(argc, args, 4);
        sep = Arg_GetInt32(argc, args, 3);
    }
    const float y = Arg_GetFloat(argc, args, 1), x = Arg_GetFloat(argc, args, 0);
    GR_Text_DrawColour(x, y, s, sep, w, uint32_t(c1), uint32_t(c2), uint32_t(c3), uint32_t(c4), alpha);
}
template <bool Ext>
VN_TEXT_BUILTIN(F_DrawTextTransformedColour) {
    (void)result;
    const char* s = Arg_GetString(argc, args, 2);
    const int32_t k = Ext ? 5 : 3;
    // The longest layout: scales and angle at k, colours from k + 3, alpha at k + 7. That makes
    // alpha argument 10 of 11 in the plain form and 12 of 13 in the ext form.
    const float alpha = Arg_GetFloat(argc, args, k + 7);
    const int32_t c4 = Arg_GetInt32(argc, args, k + 6), c3 = Arg_GetInt32(argc, args, k + 5),
                  c2 = Arg_GetInt32(argc, args, k + 4), c1 = Arg_GetInt32(argc, args, k + 3);
    const float angle = Arg_GetFloat(argc, args, k + 2), ys = Arg_GetFloat(argc, args, k + 1),
                xs = Arg_GetFloat(argc, args, k);
    int32_t w = -1, sep = -1;
    if (Ext) {
        w = Arg_GetInt32(argc, args, 4);
        sep = Arg_GetInt32(argc, args, 3);
    }
    const float y = Arg_GetFloat(argc, args, 1), x = Arg_GetFloat(argc, args, 0);
    GR_Text_DrawTransformedColour(x, y, s, sep, w, xs, ys, angle, uint32_t(c1), uint32_t(c2), uint32_t(c3),
                                  uint32_t(c4), alpha);
}

VN_TEXT_BUILTIN(F_StringWidth) {
    const std::string s = Arg_GetString(argc, args, 0);
    // Measures with a width of -1, the value draw_text draws with, so the two agree on how the
    // text is laid out.
    RValue_SetReal(&result, GR_Text_Width(s.c_str(), -1, 0.0f));
}
VN_TEXT_BUILTIN(F_StringHeight) {
    const std::string s = Arg_GetString(argc, args, 0);
    RValue_SetReal(&result, GR_Text_Height(s.c_str(), -1, -1));
}
VN_TEXT_BUILTIN(F_StringWidthExt) {
    // Read as a real and clamped, so a huge width such as 1e10 becomes the largest int.
    const int32_t w = ClampedInt(Arg_GetReal(argc, args, 2));
    (void)ClampedInt(Arg_GetReal(argc, args, 1));  // read for its errors only
    RValue_SetReal(&result, GR_Text_Width(Arg_GetString(argc, args, 0), w, 0.0f));
}
VN_TEXT_BUILTIN(F_StringHeightExt) {
    const int32_t w = ClampedInt(Arg_GetReal(argc, args, 2));
    const int32_t sep = ClampedInt(Arg_GetReal(argc, args, 1));
    // Unlike the width, the height depends on the separation, so both values are passed, sep
    // first.
    RValue_SetReal(&result, GR_Text_Height(Arg_GetString(argc, args, 0), sep, w));
}

}  // namespace graphics_text_builtins

void Builtins_RegisterText() {
    using namespace graphics_text_builtins;
    // draw_highscore writes its table with the current font.
    static const HighScoreTextService kHighScoreText = {
        [](float x, float y, const char* text) { GR_Text_Draw(x, y, text, -1, -1); },
        [](const char* text) { return float(GR_Text_Width(text, -1, 0.0f)); },
    };
    // The service is static, so the pointer handed over stays valid after this function returns.
    HighScore_SetTextService(&kHighScoreText);
    Function_Add("draw_text", F_DrawText, 3, 1);
    Function_Add("draw_text_ext", F_DrawTextExt, 5, 1);
    Function_Add("draw_text_transformed", F_DrawTextTransformed<false>, 6, 1);
    Function_Add("draw_text_ext_transformed", F_DrawTextTransformed<true>, 8, 1);
    // The color and colour spellings share one body, so a change to it reaches both names.
    Function_Add("draw_text_color", F_DrawTextColour<false>, 8, 1);
    Function_Add("draw_text_colour", F_DrawTextColour<false>, 8, 1);
    Function_Add("draw_text_ext_color", F_DrawTextColour<true>, 10, 1);
    Function_Add("draw_text_ext_colour", F_DrawTextColour<true>, 10, 1);
    Function_Add("draw_text_transformed_color", F_DrawTextTransformedColour<false>, 11, 1);
    Function_Add("draw_text_transformed_colour", F_DrawTextTransformedColour<false>, 11, 1);
    // Each count must match the layout its template flag selects: the ext rows have two arguments
    // more than the plain ones, 13 against 11 here.
    Function_Add("draw_text_ext_transformed_color", F_DrawTextTransformedColour<true>, 13, 1);
    Function_Add("draw_text_ext_transformed_colour", F_DrawTextTransformedColour<true>, 13, 1);
    Function_Add("string_width", F_StringWidth, 1, 1);
    Function_Add("string_height", F_StringHeight, 1, 1);
    Function_Add("string_width_ext", F_StringWidthExt, 3, 1);
    Function_Add("string_height_ext", F_StringHeightExt, 3, 1);
}
