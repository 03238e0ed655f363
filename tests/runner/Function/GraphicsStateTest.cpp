// The draw state, the colour builtins, the corner colours and the value
// functions of the graphics group.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/Function/Function_Graphics.h"
#include "tests/runner/Function/BuiltinCallSupport.h"

namespace {

// Draw settings live in globals that outlast a test, so the fixture sets the ones the tests read
// and puts them back afterwards. The graphics builtins are registered after the base SetUp, and
// the tests reach them by name through Call.
class GraphicsStateTest : public BuiltinTest {
protected:
    void SetUp() override {
        BuiltinTest::SetUp();
        Builtins_RegisterGraphic();
        // The default colour has to be in place before GR_Text_Reset, which copies it into the
        // current draw colour; with opaque white here each test starts at full alpha.
        g_DefaultDrawColour = 0xFFFFFFFFu;
        GR_Text_Reset();
    }
    void TearDown() override {
        // While corner ids are on, GR_Draw_QuadColours returns tagged colours, so the flag must
        // not leak into a later test.
        g_CornerIdEnabled = false;
        g_SWFAALevel = g_SVGAALevel = 1.0f;
        g_SWFAntiAlias = g_SVGAntiAlias = g_SkeletonBlendModes = false;
        g_SkeletonBlendOverride = true;
        GR_Draw_InitCircle();
        GR_Text_Reset();
        BuiltinTest::TearDown();
    }
    double Real(const char* name, std::initializer_list<RValue> args = {}) { return Call(name, args).val; }
};

TEST_F(GraphicsStateTest, DrawColourAndAlpha) {
    // Alpha is clamped to 0..1, scaled by 255 and cut down, not rounded: 0.5 gives 127.5 and so
    // 127, 0.999 gives 254.745 and so 254. NaN ends at 0.
    struct Case {
        double alpha;
        int32_t byte;
    } alphas[] = {{0.5, 127}, {2, 255}, {-1, 0}, {1, 255}, {0.999, 254}, {NAN, 0}};
    for (const Case& c : alphas) {
        Call("draw_set_alpha", {Num(c.alpha)});
        EXPECT_EQ(g_DrawAlpha, c.byte) << c.alpha;
        EXPECT_EQ(GR_Draw_Get_Colour() >> 24, uint32_t(c.byte)) << "the top byte follows";
        // The getter derives its answer from the stored byte, so 0.5 reads back as 127 / 255,
        // about 0.498.
        EXPECT_EQ(Real("draw_get_alpha"), double(float(c.byte) / 255.0f)) << c.alpha;
    }
    Call("draw_set_alpha", {Num(0.5)});
    Call("draw_set_colour", {Num(double(0x12345678))});
    EXPECT_EQ(Real("draw_get_colour"), double(0x345678)) << "only the low 24 bits";
    EXPECT_EQ(Real("draw_get_color"), double(0x345678));
    EXPECT_EQ(GR_Draw_Get_Colour(), 0x7F345678u) << "the whole word keeps the alpha byte";

    // Game start restores the default colour and full alpha.
    g_DefaultDrawColour = 0xFF00FF00u;
    GR_Text_Reset();
    EXPECT_EQ(GR_Draw_Get_Colour(), 0xFF00FF00u);
    EXPECT_EQ(g_DrawAlpha, 255);
}

TEST_F(GraphicsStateTest, CirclePrecision) {
    struct Case {
        // The count is held to 4..64 and rounded down to a multiple of 4: 63 gives 60, 30 gives 28
        // and 7 gives 4, while -5 is raised to 4.
        int32_t asked, got;
    } cases[] = {{3, 4}, {63, 60}, {1000, 64}, {30, 28}, {-5, 4}, {64, 64}, {65, 64}, {7, 4}};
    for (const Case& c : cases) {
        Call("draw_set_circle_precision", {Num(c.asked)});
        EXPECT_EQ(Real("draw_get_circle_precision"), c.got) << c.asked;
        // The tables carry one entry more than the precision, so index got closes the circle at
        // cosine 1. A multiple of 4 makes got / 4 an exact quarter turn, where the sine is 1.
        EXPECT_FLOAT_EQ(g_CircleCos[c.got], 1.0f) << "the last entry repeats the first";
        EXPECT_NEAR(g_CircleSin[c.got / 4], 1.0f, 1e-6) << "a quarter turn";
    }
    GR_Draw_InitCircle();
    EXPECT_EQ(g_CirclePrecision, 24);
    EXPECT_FLOAT_EQ(g_CircleCos[12], -1.0f);
}

TEST_F(GraphicsStateTest, ColourBuiltins) {
    // Colours hold red in the lowest byte, then green, then blue, and hue runs over 0..255, so 170
    // is two thirds of the way round, blue. Merging rounds to the nearest step: at 0.25 from
    // 0x0000FF to 0xFF0000, red is 191.25 and becomes 0xBF, blue is 63.75 and becomes 0x40.
    struct Case {
        const char* name;
        std::vector<double> args;
        double expected;
    } cases[] = {
        {"make_colour_rgb", {256, 0, 0}, 256},  // spills into green
        {"make_color_rgb", {1, 2, 3}, 1 + 2 * 256 + 3 * 65536},
        {"make_colour_hsv", {0, 255, 255}, 0x0000FF},
        {"make_colour_hsv", {170, 255, 255}, 0xFF0000},
        {"make_colour_hsv", {300, 0, 128}, 0x808080},  // clamped hue, grey
        {"make_colour_hsv", {NAN, 255, 255}, 0x0000FF},  // NaN hue clamps to 0
        {"colour_get_red", {double(0x123456)}, 0x56},
        {"color_get_green", {double(0x123456)}, 0x34},
        {"colour_get_blue", {double(0x123456)}, 0x12},
        {"colour_get_hue", {double(0xFF0000)}, 170},
        {"colour_get_saturation", {double(0x808080)}, 0},
        {"colour_get_value", {double(0x808080)}, 128},
        {"merge_colour", {0x000000, 0x0000FF, 0.5}, 0x80},
        {"merge_color", {0x0000FF, 0xFF0000, 0.25}, 0x4000BF},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Num(a));
        RValue& r = Call(c.name, {args.size() > 0 ? args[0] : Undefined(), args.size() > 1 ? args[1] : Undefined(),
                                  args.size() > 2 ? args[2] : Undefined()});
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << c.name;
        EXPECT_NEAR(r.val, c.expected, 1e-4) << c.name;
    }
    EXPECT_EQ(Colour_MakeRGB(300, 0, 0), 300);
}

TEST_F(GraphicsStateTest, QuadColoursAndCornerIds) {
    const uint32_t* white = GR_Draw_QuadColours(0xFFFFFF, 1.0f);
    // The pointers are compared, not the colours: the 0x12 top byte is ignored and alpha 2.0 is
    // clamped to 1, so both calls hit the same table.
    EXPECT_EQ(GR_Draw_QuadColours(0x12FFFFFF, 2.0f), white) << "the shared opaque-white table";
    EXPECT_EQ(white[3], 0xFFFFFFFFu);
    const uint32_t* half = GR_Draw_QuadColours(0x0000FF, 0.5f);
    EXPECT_NE(half, white);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(half[i], 0x7F0000FFu);
    // NaN alpha counts as 0, and with black the whole word is 0.
    EXPECT_EQ(GR_Draw_QuadColours(0, NAN)[0], 0u);

    Call("shader_enable_corner_id", {Bool(true)});
    ASSERT_TRUE(g_CornerIdEnabled);
    const uint32_t* tagged = GR_Draw_QuadColours(0xFFFFFF, 1.0f);
    // Corner i is written into the lowest bits of two bytes: bit 0 takes i & 1 and bit 16 takes i
    // >> 1. Corner 2 of white therefore clears bit 0 and keeps bit 16, giving 0xFFFFFFFE; for red
    // it sets bit 16, giving 0xFF0100FE.
    const uint32_t wantWhite[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tagged[i], wantWhite[i]) << i;
    const uint32_t* red = GR_Draw_QuadColours(0x0000FF, 1.0f);
    const uint32_t wantRed[4] = {0xFF0000FEu, 0xFF0000FFu, 0xFF0100FEu, 0xFF0100FFu};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(red[i], wantRed[i]) << i;
}

TEST_F(GraphicsStateTest, FlagsLevelsAndTextState) {
    Call("draw_enable_skeleton_blendmodes", {Bool(true)});
    EXPECT_EQ(Call("draw_get_enable_skeleton_blendmodes", {}).val, 1.0);
    EXPECT_EQ(RValue_Kind(&Call("draw_get_enable_skeleton_blend_override", {})), uint32_t(VALUE_BOOL));
    struct Level {
        const char* set;
        const char* get;
        // Levels are clamped to 0..1: 2 reads back as 1, -3 as 0, and 0.25 passes unchanged.
        double in, out;
    } levels[] = {{"draw_set_swf_aa_level", "draw_get_swf_aa_level", 2, 1},
                  {"draw_set_swf_aa_level", "draw_get_swf_aa_level", -3, 0},
                  {"draw_set_svg_aa_level", "draw_get_svg_aa_level", 0.25, 0.25}};
    for (const Level& l : levels) {
        Call(l.set, {Num(l.in)});
        EXPECT_EQ(Real(l.get), l.out) << l.set << " " << l.in;
    }
    struct Align {
        // Alignments outside 0..2, such as 5 and -1, fall back to 0 on both axes.
        int32_t in, out;
    } aligns[] = {{5, 0}, {1, 1}, {2, 2}, {-1, 0}};
    for (const Align& a : aligns) {
        Call("draw_set_halign", {Num(a.in)});
        Call("draw_set_valign", {Num(a.in)});
        EXPECT_EQ(Real("draw_get_halign"), a.out) << a.in;
        EXPECT_EQ(Real("draw_get_valign"), a.out) << a.in;
    }
    RValue& font = Call("draw_get_font", {});
    EXPECT_EQ(RValue_Kind(&font), uint32_t(VALUE_REF));
    // A font handle carries its type, 0x01000006, in the upper 32 bits and the index in the lower;
    // index -1 shows as 0xFFFFFFFF.
    EXPECT_EQ(uint64_t(font.v64), 0x01000006FFFFFFFFull) << "the built-in font";
    // No font 3 exists: the built-in font stays current.
    Call("draw_set_font", {Num(3)});
    EXPECT_EQ(GR_Text_GetFont(), -1);
    EXPECT_EQ(Call("is_mouse_over_debug_overlay", {Num(1), Num(2)}).val, 0.0);
}

TEST_F(GraphicsStateTest, FamiliesRegisterInOrder) {
    const char* order[] = {"draw_enable_drawevent",     "draw_set_color",
                           "merge_colour",              "draw_clear",
                           "draw_clear_ext",            "draw_point",
                           "draw_ellipse_colour",       "draw_get_circle_precision",
                           "draw_primitive_begin",      "draw_primitive_end",
                           "texture_global_scale",      "draw_get_font",
                           "draw_set_valign",           "shader_enable_corner_id",
                           "draw_enable_skeleton_blendmodes", "draw_enable_swf_aa",
                           "is_mouse_over_debug_overlay",     "is_keyboard_used_debug_overlay"};
    int32_t previous = -1;
    for (const char* name : order) {
        int32_t row = -1;
        ASSERT_TRUE(Function_Find(name, &row)) << name;
        EXPECT_GT(row, previous) << name;
        previous = row;
    }
    // The clears open the shape family; the primitive family is its 9 rows.
    int32_t merge = -1, clear = -1, begin = -1, end = -1;
    ASSERT_TRUE(Function_Find("merge_colour", &merge) && Function_Find("draw_clear", &clear) &&
                Function_Find("draw_primitive_begin", &begin) && Function_Find("draw_primitive_end", &end));
    EXPECT_EQ(clear, merge + 1);
    EXPECT_EQ(end - begin, 8);
}

TEST_F(GraphicsStateTest, ArrayValueFunctions) {
    RValue a = Keep(NumArr({1, 2}));
    RValue text = Str("shared");
    Keep(text);
    // Keep holds the string beyond this release, so text can still be pushed below.
    RValue_FreeIfCounted(&text);
    Array_Push(&a, &text);
    EXPECT_EQ(Array_LengthOf(&a), 3);
    EXPECT_EQ(a.pRefArray->capacity, 3) << "grows to exactly the new length";
    EXPECT_EQ(a.pRefArray->items[2].pRefString, text.pRefString) << "the same string record";
    RValue n = Num(7);
    Array_PushRecord(a.pRefArray, &n);
    EXPECT_EQ(a.pRefArray->items[3].val, 7.0);
    RValue notArray = Num(1);
    // Pushing to something that is not an array does nothing: the number keeps length -1 and the
    // undefined value is not turned into an array.
    Array_Push(&notArray, &n);
    EXPECT_EQ(Array_LengthOf(&notArray), -1);
    RValue undefinedValue = Undefined();
    Array_Push(&undefinedValue, &n);
    EXPECT_EQ(RValue_Kind(&undefinedValue), uint32_t(VALUE_UNDEFINED));

    RValue reals = Undefined();
    const double values[3] = {1.5, -2, 8};
    Array_CreateFromReals(&reals, 3, values);
    Keep(reals);
    EXPECT_EQ(Nums(reals), (std::vector<double>{1.5, -2, 8}));
    RValue_FreeIfCounted(&reals);
    RValue pairs = Undefined();
    double pi = 3.25;
    uint64_t bits;
    // Payloads are raw 64-bit words: a real travels as its bit pattern, hence the memcpy, and a
    // text as the address of its characters. The matching isText entry tells Array_CreateFromPairs
    // which one it has.
    std::memcpy(&bits, &pi, 8);
    const char* word = "word";
    const uint64_t payloads[2] = {bits, uint64_t(uintptr_t(word))};
    const int32_t isText[2] = {0, 1};
    Array_CreateFromPairs(&pairs, 2, payloads, isText);
    Keep(pairs);
    EXPECT_EQ(pairs.pRefArray->items[0].val, 3.25);
    EXPECT_STREQ(RValue_StringText(&pairs.pRefArray->items[1]), "word");
    RValue_FreeIfCounted(&pairs);
}

}  // namespace
