// Text and sprite fitting, and the tutorial's line break.
#include <cmath>
#include <string>
#include <vector>

#include "tests/game/Progression/ProgressionFixture.h"

namespace {

using namespace progression_test;

// A value of any other kind reads as empty text, so pRefString is touched only when the value does
// hold a string.
std::string TextOf(const RValue& v) {
    return RValue_Kind(&v) == VALUE_STRING ? RefCountedString_Text(v.pRefString) : "";
}

// The fixture font wrapped greedily at w pixels, 10 px a character, 20 a line.
std::pair<double, double> Wrapped(const std::string& text, double w) {
    std::vector<std::string> words;
    std::string word;
    // The appended space flushes the last word, which no space would otherwise end. A run of
    // spaces adds no empty words, because a word is stored only when it has characters.
    for (char c : text + " ") {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    double widest = 0, lines = 1, line = 0;
    for (const std::string& wd : words) {
        const double len = 10.0 * double(wd.size());
        // A line width of 0 means no word has been placed yet, so the first word goes in without
        // the 10 px space that joins later ones.
        const double next = line == 0 ? len : line + 10 + len;
        // The test on line keeps a word wider than w on the first line instead of leaving an empty
        // line above it. "aaaa bbbb cccc dddd" at 100 goes 40, 90, then 140 is too wide, so a
        // second line runs 40, 90.
        if (line > 0 && next > w) {
            ++lines;
            line = len;
        } else {
            line = next;
        }
        widest = std::max(widest, line);
    }
    // The count starts at 1, so empty text still measures 0 by 20.
    return {widest, 20 * lines};
}

class FitTest : public ProgressionTest {
protected:
    // sep is -1 where the tests below measure plain text and 0 where they expect wrapping through
    // the _ext builtins.
    double Fit(const char* text, double scale, double w, double h, double sep) {
        return N(Script(scr_game::vnl_Script_goal_fit, Text(text), scale, w, h, sep));
    }
};

TEST_F(FitTest, TextFitShrinksBy092UpToSixteenTimes) {
    Begin();
    const std::string wide(100, 'w');
    struct Case {
        const char* what;
        std::string text;
        double scale, w, h;
        // "ABCDE" is 50 px wide, so a limit of 49 is within the 1 px allowance and 48 is not.
        // "A\nB" is 40 px high against 30: three reductions leave 31.15, still above 31, and the
        // fourth gives 28.66. The 100 letters at scale 2 are 2000 px wide and still about 527
        // after 16 reductions, so there the count ends the loop, not the fit.
        double want;
    } cases[] = {
        {"fits", "ABCDE", 1, 60, 0, 1},
        {"1 px over fits", "ABCDE", 1, 49, 0, 1},
        {"2 px over shrinks", "ABCDE", 1, 48, 0, 0.92},
        {"height counts when above 0", "A\nB", 1, 100, 30, std::pow(0.92, 4)},
        {"height 0: width only", "A\nB\nC\nD", 1, 100, 0, 1},
        {"the floor after 16 reductions", wide, 2, 10, 0, 2 * std::pow(0.92, 16)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(Fit(c.text.c_str(), c.scale, c.w, c.h, -1), c.want, 1e-12) << c.what;
    }
    // A scale of 0.05 or less is returned without measuring; the loop also
    // stops once a reduction reaches it.
    int measured = 0;
    {
        // The handler only counts: it leaves the result alone and returns false, unlike the
        // handlers that set a value and return true.
        game_test::BuiltinScript count({"string_width", "string_height"},
                                       [&](const std::string&, int32_t, RValue*, RValue&) {
                                           ++measured;
                                           return false;
                                       });
        EXPECT_EQ(Fit(wide.c_str(), 0.05, 10, 0, -1), 0.05);
        EXPECT_EQ(measured, 0);
        // 0.06 goes to 0.0552, 0.0508 and 0.0467, where it passes 0.05 and stops, although the
        // text is still about 47 px wide in a box of 10.
        EXPECT_NEAR(Fit(wide.c_str(), 0.06, 10, 0, -1), 0.06 * 0.92 * 0.92 * 0.92, 1e-12);
    }
    // goal_text_scale: px over the height of "A", a 0 px "A" counting as 1.
    EXPECT_EQ(N(Script(scr_game::vnl_Script_goal_text_scale, 30)), 1.5);
    // This override lasts to the end of the test, so it has to come after the check that used the
    // real 20 px height (30 / 20 = 1.5).
    game_test::BuiltinScript flat({"string_height"}, [](const std::string&, int32_t, RValue*, RValue& r) {
        RValue_SetReal(&r, 0);
        return true;
    });
    EXPECT_EQ(N(Script(scr_game::vnl_Script_goal_text_scale, 30)), 30);
}

TEST_F(FitTest, WrappedFitAddsLinesBeforeShrinking) {
    Begin();
    std::vector<double> wraps;
    game_test::BuiltinScript ext({"string_width_ext", "string_height_ext"},
                                 [&](const std::string& name, int32_t argc, RValue* args, RValue& r) {
                                     const auto [w, h] = Wrapped(TextOf(args[0]), argc > 2 ? RValue_AsReal(&args[2]) : 0);
                                     // Only the width call is noted, so wraps gets one entry for
                                     // each round of measuring and not two.
                                     if (name == "string_width_ext") wraps.push_back(RValue_AsReal(&args[2]));
                                     RValue_SetReal(&r, name == "string_width_ext" ? w : h);
                                     return true;
                                 });
    // 190 px on one line: wrapped at 100 it takes two lines and fits as it is.
    EXPECT_EQ(Fit("aaaa bbbb cccc dddd", 1, 100, 50, 0), 1);
    // With room for less than two lines it shrinks, wrapping at max_w / scale.
    wraps.clear();
    // Two lines are 40 px high, so the limit of 30 takes four reductions, as in the unwrapped
    // case. The wrap width grows as the scale falls, up to 100 / 0.7164 = 139.6, just short of the
    // 140 px that would let a third word join the first line.
    EXPECT_NEAR(Fit("aaaa bbbb cccc dddd", 1, 100, 30, 0), std::pow(0.92, 4), 1e-12);
    // One round at scale 1 and one after each of the four reductions. It is an ASSERT because
    // wraps[1] is read next.
    ASSERT_EQ(wraps.size(), 5u);
    EXPECT_NEAR(wraps[1], 100 / 0.92, 1e-9);
}

TEST_F(FitTest, SpritesFitTheirBoxCentredOnThePointDrawStateUntouched) {
    Begin();
    struct Sprite {
        double w, h, xo, yo;
    };
    // The handler captures this by reference, so assigning a new sprite in the loop changes the
    // sizes and origin it reports.
    Sprite sprite{100, 50, 0, 0};
    std::vector<std::vector<double>> draws;
    game_test::BuiltinScript script(
        {"sprite_get_width", "sprite_get_height", "sprite_get_xoffset", "sprite_get_yoffset", "draw_sprite_ext",
         "draw_sprite_part_ext"},
        [&](const std::string& name, int32_t argc, RValue* args, RValue& r) {
            // Draw calls are recorded with their arguments in order and answered here; the other
            // four names are size and origin queries.
            if (name.rfind("draw_", 0) == 0) {
                std::vector<double> a;
                for (int i = 0; i < argc; ++i) a.push_back(RValue_AsReal(&args[i]));
                draws.push_back(a);
                return true;
            }
            const double v = name == "sprite_get_width" ? sprite.w
                             : name == "sprite_get_height" ? sprite.h
                             : name == "sprite_get_xoffset" ? sprite.xo
                                                            : sprite.yo;
            RValue_SetReal(&r, v);
            return true;
        });
    // Values other than white and 1 are set first, so the checks at the end can tell whether a fit
    // changed the draw state.
    Builtin("draw_set_colour", 255);
    Builtin("draw_set_alpha", 0.25);
    // Top-left and centre origins land the image on the same pixels.
    for (const Sprite s : {Sprite{100, 50, 0, 0}, Sprite{100, 50, 50, 25}}) {
        sprite = s;
        draws.clear();
        Script(scr_game::vnl_Script_goal_sprite_fit, 7, 200, 300, 80, 84);
        ASSERT_EQ(draws.size(), 1u);
        const std::vector<double>& d = draws[0];
        // The smaller ratio wins: 80 / 100 = 0.8 against 84 / 50 = 1.68. The image is then 80 by
        // 40, so centred on (200, 300) its corner is at (160, 280).
        EXPECT_EQ(d[4], 0.8);
        EXPECT_EQ(d[5], 0.8);
        EXPECT_EQ(d[2] - s.xo * d[4], 160);  // the image's left edge
        EXPECT_EQ(d[3] - s.yo * d[5], 280);  // and top
        EXPECT_EQ(d[7], 0xFFFFFF);
        EXPECT_EQ(d[8], 1);
    }
    draws.clear();
    Script(scr_game::vnl_Script_goal_sprite_part_fit, 7, 10, 20, 38, 49, 400, 500, 76, 88);
    ASSERT_EQ(draws.size(), 1u);
    // The 38 by 49 part could grow by 2 in width but only by 88 / 49 in height, so the height
    // decides.
    const double s = 88.0 / 49;
    EXPECT_NEAR(draws[0][8], s, 1e-12);
    EXPECT_NEAR(draws[0][8], 1.796, 1e-3);
    // For a part draw, arguments 6 and 7 are the position and 8 the horizontal scale. The position
    // is the part's top-left corner, half the scaled size away from the centre.
    EXPECT_NEAR(draws[0][6], 400 - 38 * s * 0.5, 1e-9);
    EXPECT_NEAR(draws[0][7], 500 - 49 * s * 0.5, 1e-9);
    EXPECT_EQ(N(Builtin("draw_get_colour")), 255);
    EXPECT_NEAR(N(Builtin("draw_get_alpha")), 0.25, 0.005);
    // The draw state outlives this test's calls, so it is set back to white and opaque.
    Builtin("draw_set_colour", 0xFFFFFF);
    Builtin("draw_set_alpha", 1);
}

TEST_F(FitTest, WrapBreaksOnceAtTheSpaceNearestTheMiddleCountingCharacters) {
    Begin();
    const std::string e = "\xC3\xA9";  // é, two bytes
    auto times = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* what;
        // In the equidistant case the text has 34 characters with spaces at 15 and 19, both 2 from
        // the middle, 17. In the last case 42 characters put the middle at 21, nearer the space at
        // 11 than the one at 32; counted in bytes the middle would be 26 and the second space
        // would win.
        std::string text, want;
    } cases[] = {
        {"32 characters", times("abc ", 8), times("abc ", 8)},
        {"33 without spaces", std::string(33, 'x'), std::string(33, 'x')},
        {"equidistant spaces: the earlier", times("a", 14) + " bbb " + times("c", 15),
         times("a", 14) + "\nbbb " + times("c", 15)},
        {"one break only", "aaaa bbbb cccc dddd eeee ffff gggg hhhh", "aaaa bbbb cccc dddd\neeee ffff gggg hhhh"},
        {"26 characters in 52 bytes", times(e, 20) + " " + times(e, 5), times(e, 20) + " " + times(e, 5)},
        {"characters, not bytes", times("x", 10) + " " + times("x", 20) + " " + times(e, 10),
         times("x", 10) + "\n" + times("x", 20) + " " + times(e, 10)},
    };
    for (const Case& c : cases) {
        const Text in(c.text.c_str());
        const vnl::Local out = Script(scr_game::vnl_Script_tutorial_wrap, in);
        EXPECT_EQ(TextOf(out), c.want) << c.what;
    }
}

// The wrap keeps its last answers: asked again it answers alike, more texts
// than it keeps push the oldest out without mixing answers, and a new width
// is a new question.
TEST_F(FitTest, WrapAnswersHoldWhenAskedAgainAndFollowTheWidth) {
    Begin();
    const std::string broken = "aaaa bbbb cccc dddd eeee ffff gggg hhhh";
    std::vector<std::string> texts;
    // Each text has its own letter and length, so an answer given to the wrong text cannot match.
    // They run from 37 to 48 characters, all above the limit of 32, and have one space to break
    // at.
    for (int i = 0; i < 12; ++i) texts.push_back(std::string(20 + i, 'a' + char(i)) + " " + std::string(16, 'z'));
    auto wrap = [&](const std::string& s) { return TextOf(Script(scr_game::vnl_Script_tutorial_wrap, Text(s.c_str()))); };
    std::vector<std::string> first;
    for (const std::string& t : texts) first.push_back(wrap(t));
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(wrap(texts[i]), first[i]) << i;
            // Without this check, texts that were never broken would pass the comparison as well.
            EXPECT_NE(first[i].find('\n'), std::string::npos) << i;
        }
    }
    EXPECT_EQ(wrap(broken), "aaaa bbbb cccc dddd\neeee ffff gggg hhhh");
    SetIn(Obj(Global("visual")), "tutorial_wrap_chars", vnl::Local(100.0));
    // The text has 39 characters, under the new limit of 100, so it must come back whole and not
    // as the broken answer given just before.
    EXPECT_EQ(wrap(broken), broken);
    SetIn(Obj(Global("visual")), "tutorial_wrap_chars", vnl::Local(32.0));
    EXPECT_EQ(wrap(broken), "aaaa bbbb cccc dddd\neeee ffff gggg hhhh");
}

}  // namespace
