// scr_game: the tutorial on screen: the pointing hand and the camera tutor
// over the mycelium's origin, and every tip still visible, centred on its
// anchor with a drop shadow.
#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/scr_game/scr_game_progression.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_visual/scr_visual.h"

namespace scr_game {
extern ::vnl::UnitRecords vnl_unit;

namespace tutorial_draw {

VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(instance_exists, "instance_exists");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(display_get_gui_width, "display_get_gui_width");
VNL_BUILTIN(display_get_gui_height, "display_get_gui_height");
VNL_BUILTIN(sprite_exists, "sprite_exists");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(sprite_get_xoffset, "sprite_get_xoffset");
VNL_BUILTIN(sprite_get_yoffset, "sprite_get_yoffset");
VNL_BUILTIN(sprite_get_number, "sprite_get_number");
VNL_BUILTIN(draw_sprite_ext, "draw_sprite_ext");
VNL_BUILTIN(draw_text_transformed, "draw_text_transformed");
VNL_BUILTIN(draw_set_font, "draw_set_font");
VNL_BUILTIN(draw_set_halign, "draw_set_halign");
VNL_BUILTIN(draw_set_valign, "draw_set_valign");
VNL_BUILTIN(draw_set_colour, "draw_set_colour");
VNL_BUILTIN(draw_set_alpha, "draw_set_alpha");
VNL_BUILTIN(string_width, "string_width");
VNL_BUILTIN(string_height, "string_height");
VNL_VAR(tut);
VNL_VAR(order);
VNL_VAR(tips);
VNL_VAR(hand_frames);
VNL_VAR(hand_frame);
VNL_VAR(hand_alpha);
VNL_VAR(camera_sprite);
VNL_VAR(camera_alpha);
VNL_VAR(camera_frame);
VNL_VAR(alpha);
VNL_VAR(anchor);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(x1);
VNL_VAR(x2);
VNL_VAR(y2);
VNL_VAR(camera_view_x);
VNL_VAR(camera_view_y);
VNL_STRING(tut_name, "tut");
VNL_STRING(camera_sprite_name, "camera_sprite");
VNL_STRING(camera_alpha_name, "camera_alpha");
VNL_STRING(camera_frame_name, "camera_frame");
VNL_STRING(world_anchor, "world");
VNL_STRING(screen_anchor, "screen");
VNL_STRING(upgrades_anchor, "upgrades");
VNL_STRING(final, "final");
VNL_STRING(tut_prefix, "tut_");
VNL_STRING(tutorial_hand_scale, "tutorial_hand_scale");
VNL_STRING(tutorial_hand_offset_x, "tutorial_hand_offset_x");
VNL_STRING(tutorial_hand_offset_y, "tutorial_hand_offset_y");
VNL_STRING(tutorial_camera_scale, "tutorial_camera_scale");
VNL_STRING(tutorial_camera_offset_y, "tutorial_camera_offset_y");
VNL_STRING(tutorial_text_scale, "tutorial_text_scale");
VNL_STRING(tutorial_final_scale, "tutorial_final_scale");
VNL_STRING(tutorial_wrap_chars, "tutorial_wrap_chars");

namespace {

constexpr int kObjForestController = 0;
constexpr int kObjMyceliumController = 4;
// Margin in GUI pixels between a clamped tip and the screen edge. The tip width limit subtracts it
// twice, once for each side.
constexpr double kPad = 24;

// Looks up a visual setting by its name on each call, so a changed setting takes effect on the
// next draw.
double Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key));
}
double R(const RValue& v) { return vnl::Real(v); }

// A member that may be missing, undefined or a pointer, as a number.
vnl::Local OptionalValue(CInstance* self, CInstance* other, const RValue& s, const vnl::ConstString& name,
                         double fallback) {
    // The existence test comes first so that an absent member gives the fallback without being
    // read.
    if (!vnl::Truth(VNL_CALL(variable_struct_exists, s, name))) return vnl::Local(fallback);
    vnl::Local v = VNL_CALL(variable_struct_get, s, name);
    const auto kind = RValue_Kind(&v);
    if (kind == VALUE_UNDEFINED || kind == VALUE_PTR || kind == VALUE_NULL) return vnl::Local(fallback);
    return v;
}
double Optional(CInstance* self, CInstance* other, const RValue& s, const vnl::ConstString& name, double fallback) {
    return vnl::Real(OptionalValue(self, other, s, name, fallback));
}

// The UTF-8 text split into its characters.
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        // The lead byte gives the length: 0xC0 and up means two bytes, 0xE0 three, 0xF0 four.
        // Anything lower, a stray continuation byte included, counts as one character, so the loop
        // always advances.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0xF0) n = 4;
        else if (c >= 0xE0) n = 3;
        else if (c >= 0xC0) n = 2;
        // A sequence cut off at the end of the text is shortened to the bytes that remain.
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace

namespace {
// The tips are wrapped every frame while they show, mostly the same few
// texts: the last answers are kept by text and width, so an unchanged tip
// gets the string it got before.
struct WrapMemo {
    static constexpr size_t kEntries = 8;
    struct Entry {
        std::string text;
        double width = 0;
        // Holds the wrapped string, or a value that is not a string when the text needs no change.
        // That way the negative answer is remembered too.
        vnl::Local wrapped;
    };
    Entry entries[kEntries];
    // The entries form a ring: next is the slot to overwrite, used is how many slots from the
    // start are filled.
    size_t used = 0, next = 0;

    // The returned pointer refers into the ring, so use it before another Keep can overwrite that
    // slot.
    const vnl::Local* Find(const char* text, double width) const {
        for (size_t i = 0; i < used; ++i) {
            if (entries[i].width == width && entries[i].text == text) return &entries[i].wrapped;
        }
        return nullptr;
    }
    // Overwrites the oldest entry once the ring is full. It does not look for duplicates, so call
    // it after Find has failed for the same text and width.
    void Keep(const char* text, double width, const RValue& wrapped) {
        Entry& e = entries[next];
        e.text = text;
        e.width = width;
        e.wrapped = wrapped;
        next = (next + 1) % kEntries;
        // After three calls next and used are both 3. The eighth call wraps next to 0, which sets
        // used to 8, and the max holds it there from then on.
        used = std::max(used, next == 0 ? kEntries : next);
    }
};
}  // namespace

namespace {
// The text key of a tip ("tut_" and its name), made once per name: the same
// string every frame, so the text lookup meets a name it knows.
vnl::Local TipTextKey(const RValue& name) {
    // A name that is not a string has no text to look up by, so its key is built anew each time.
    if (RValue_Kind(&name) != VALUE_STRING) return vnl::Add(str_tut_prefix, name);
    static std::unordered_map<std::string, vnl::Local> keys;
    const char* text = RefCountedString_Text(name.pRefString);
    auto found = keys.find(text);
    if (found != keys.end()) return found->second;
    vnl::Local key = vnl::Add(str_tut_prefix, name);
    // Bounds the map: at 256 names it is emptied and fills again. The new key is held in a local,
    // so clearing does not affect it.
    if (keys.size() >= 256) keys.clear();
    keys.emplace(text, key);
    return key;
}
}  // namespace

// Breaks a long text in two at the space nearest its middle. Only one break is made, so either
// half may still be longer than the width. Text that needs no break is returned as given.
VNL_SCRIPT(tutorial_wrap) {
    VNL_LINE(1);
    const RValue& text = VNL_ARG(0);
    if (RValue_Kind(&text) != VALUE_STRING) VNL_RETURN(text);
    static WrapMemo memo;
    const char* const source = RefCountedString_Text(text.pRefString);
    // The width is a number of characters, not pixels. It is read before the memo lookup because
    // it is part of the memo's key.
    const double width = Vis(self, other, str_tutorial_wrap_chars);
    if (const vnl::Local* known = memo.Find(source, width)) {
        // A text short enough or without a space comes back as it came.
        if (RValue_Kind(known) != VALUE_STRING) VNL_RETURN(text);
        VNL_RETURN(vnl::Local(*known));
    }
    const std::vector<std::string> chars = Characters(source);
    const double length = double(chars.size());
    if (length <= width) {
        memo.Keep(source, width, vnl::Local());
        VNL_RETURN(text);
    }
    // Positions count from 1. In "Tap the hand to grow" the length is 20 and the middle 10; the
    // spaces stand at 4, 8, 13 and 16, so 8 wins and the lines are "Tap the" and "hand to grow".
    const double mid = length * 0.5;
    long best = -1;
    for (size_t i = 1; i <= chars.size(); ++i) {
        if (chars[i - 1] != " ") continue;
        // The strict comparison keeps the earlier space when two are equally near the middle.
        if (best < 0 || std::fabs(double(i) - mid) < std::fabs(double(best) - mid)) best = long(i);
    }
    if (best < 0) {
        memo.Keep(source, width, vnl::Local());
        VNL_RETURN(text);
    }
    std::string out;
    // The newline replaces the chosen space, so the second line does not begin with a blank.
    for (size_t i = 1; i <= chars.size(); ++i) out += long(i) == best ? std::string("\n") : chars[i - 1];
    vnl::Local r;
    RValue_SetString(&r, out.c_str());
    memo.Keep(source, width, r);
    VNL_RETURN(r);
}

VNL_SCRIPT(tutorial_draw) {
    VNL_LINE(10);
    // Without the tutorial state the function leaves before it changes any drawing setting.
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_tut_name))) return result;
    const vnl::Local t = vnl::GetGlobal(var_tut);
    const vnl::Local rect(VNL_ARG(0));
    const RValue& ink = VNL_ARG(1);
    const double gw = R(VNL_CALL(display_get_gui_width));
    const double gh = R(VNL_CALL(display_get_gui_height));
    // With no forest controller the camera stays at 0, 0, and world positions are then used as GUI
    // positions.
    double camX = 0, camY = 0;
    if (vnl::Truth(VNL_CALL(instance_exists, kObjForestController))) {
        camX = R(vnl::GetOn(kObjForestController, var_camera_view_x));
        camY = R(vnl::GetOn(kObjForestController, var_camera_view_y));
    }
    // The hand and the camera tutor need the mycelium's position. The tips do not, and are drawn
    // without it.
    const bool hasMycelium = vnl::Truth(VNL_CALL(instance_exists, kObjMyceliumController));
    double ox = 0, oy = 0;
    if (hasMycelium) {
        ox = R(vnl::GetOn(kObjMyceliumController, var_x));
        oy = R(vnl::GetOn(kObjMyceliumController, var_y));
    }
    VNL_LINE(11);
    // 1. The hand.
    const vnl::Local frames = vnl::GetOn(t, var_hand_frames);
    // Anything but an array counts as no frames, which also keeps the modulo below from dividing
    // by zero.
    const int n = RValue_Kind(&frames) == VALUE_ARRAY ? int(R(VNL_CALL(array_length, frames))) : 0;
    const double handAlpha = R(vnl::GetOn(t, var_hand_alpha));
    if (n > 0 && vnl::Greater(handAlpha, 0) && hasMycelium) {
        // The frame counter may be fractional or run past the end: with 4 frames, 5.7 gives frame
        // 1. A negative remainder is lifted by n when the item is read, so -0.5 floors to -1 and
        // gives frame 3.
        const long i = long(std::floor(R(vnl::GetOn(t, var_hand_frame)))) % n;
        const double s = Vis(self, other, str_tutorial_hand_scale);
        VNL_CALL(draw_sprite_ext, vnl::Item(frames, int(i < 0 ? i + n : i)), 0,
                 ox - camX + Vis(self, other, str_tutorial_hand_offset_x),
                 oy - camY + Vis(self, other, str_tutorial_hand_offset_y), s, s, 0, 0xFFFFFF, handAlpha);
    }
    VNL_LINE(12);
    // 2. The camera tutor, its bottom centre above the origin.
    const vnl::Local cs = OptionalValue(self, other, t, str_camera_sprite_name, -1);
    const double ca = Optional(self, other, t, str_camera_alpha_name, 0);
    if (vnl::GreaterEqual(cs, 0) && vnl::Truth(VNL_CALL(sprite_exists, cs)) && vnl::Greater(ca, 0) && hasMycelium) {
        const double s = Vis(self, other, str_tutorial_camera_scale);
        const double w = R(VNL_CALL(sprite_get_width, cs)), h = R(VNL_CALL(sprite_get_height, cs));
        // At least 1, so the modulo on the next line has a valid divisor.
        const long count = std::max(1L, long(R(VNL_CALL(sprite_get_number, cs))));
        long sub = long(std::floor(Optional(self, other, t, str_camera_frame_name, 0))) % count;
        if (sub < 0) sub += count;
        // Drawing places the sprite's own origin, so the offsets turn the wanted bottom centre
        // into an origin position. With width 100, x origin 0 and scale 2, the sprite is 200 wide
        // and is shifted left by 100.
        VNL_CALL(draw_sprite_ext, cs, double(sub), ox - camX - (w * 0.5 - R(VNL_CALL(sprite_get_xoffset, cs))) * s,
                 oy - camY - Vis(self, other, str_tutorial_camera_offset_y) -
                     (h - R(VNL_CALL(sprite_get_yoffset, cs))) * s,
                 s, s, 0, 0xFFFFFF, ca);
    }
    VNL_LINE(13);
    // 3, 4. The tips, in order.
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font));
    // Centred both ways, so px and py below are the middle of the text and the clamp works with
    // half sizes.
    VNL_CALL(draw_set_halign, 1);
    VNL_CALL(draw_set_valign, 1);
    const vnl::Local order = vnl::GetOn(t, var_order);
    const vnl::Local tips = vnl::GetOn(t, var_tips);
    // The order array decides which tips are visited and in what sequence; a later tip is painted
    // over an earlier one.
    const int count = RValue_Kind(&order) == VALUE_ARRAY ? int(R(VNL_CALL(array_length, order))) : 0;
    for (int k = 0; k < count; ++k) {
        const vnl::Local key = vnl::Item(order, k);
        const vnl::Local tip = VNL_CALL(variable_struct_get, tips, key);
        const double alpha = R(vnl::GetOn(tip, var_alpha));
        // Hidden tips are skipped before the costlier translation, wrapping and measuring.
        if (!vnl::Greater(alpha, 0)) continue;
        // Translation comes before wrapping, because the break depends on the characters of the
        // translated text.
        const vnl::Local text = VNL_CALL_SCRIPT(
            tutorial_wrap, vnl::CallScript(self, other, scr_locale::vnl_Script_loc, TipTextKey(key)));
        double scale = vnl::Equal(key, str_final) ? Vis(self, other, str_tutorial_final_scale)
                                                  : Vis(self, other, str_tutorial_text_scale);
        const vnl::Local anchor = vnl::GetOn(tip, var_anchor);
        // An anchor that matches none of the names below leaves x and y unchanged, as plain GUI
        // pixels.
        double px = R(vnl::GetOn(tip, var_x)), py = R(vnl::GetOn(tip, var_y));
        const bool world = vnl::Equal(anchor, str_world_anchor);
        if (world) {
            px -= camX;
            py -= camY;
        } else if (vnl::Equal(anchor, str_screen_anchor)) {
            // Screen tips store fractions of the GUI size: x 0.5 on a GUI 1280 wide becomes 640.
            px *= gw;
            py *= gh;
        } else if (vnl::Equal(anchor, str_upgrades_anchor)) {
            // Upgrades tips ignore their own x and y and hang 40 pixels below the middle of the
            // given rectangle's bottom edge.
            px = (R(vnl::GetOn(rect, var_x1)) + R(vnl::GetOn(rect, var_x2))) * 0.5;
            py = R(vnl::GetOn(rect, var_y2)) + 40;
        }
        // The scale must be settled before the clamp, since the half sizes there are multiplied by
        // it.
        scale = R(VNL_CALL_SCRIPT(goal_fit, text, scale, gw - 2 * kPad, 0, -1));
        // World tips are not clamped, so they scroll off the screen together with the place they
        // mark.
        if (!world) {
            const double hw = R(VNL_CALL(string_width, text)) * scale * 0.5;
            const double hh = R(VNL_CALL(string_height, text)) * scale * 0.5;
            // With gw 1280 and hw 200 the centre is held between 224 and 1056, so 1200 becomes
            // 1056. If a text is too large for both margins, the outer min wins and the right or
            // bottom margin is the one kept.
            px = std::min(gw - kPad - hw, std::max(kPad + hw, px));
            py = std::min(gh - kPad - hh, std::max(kPad + hh, py));
        }
        // The shadow goes first so that the text covers it. Its alpha is a share of the tip's own,
        // so both fade together.
        VNL_CALL(draw_set_colour, 0);
        VNL_CALL(draw_set_alpha, alpha * 0.6);
        VNL_CALL(draw_text_transformed, px + 3, py + 3, text, scale, scale, 0);
        VNL_CALL(draw_set_colour, ink);
        VNL_CALL(draw_set_alpha, alpha);
        VNL_CALL(draw_text_transformed, px, py, text, scale, scale, 0);
    }
    VNL_LINE(14);
    // Font, alignment and alpha are shared drawing state; they are set back here so that the tips'
    // values do not carry over into later drawing. The colour stays as last set.
    VNL_CALL(draw_set_alpha, 1);
    VNL_CALL(draw_set_font, vnl::CallScript(self, other, scr_locale::vnl_Script_ui_font_small));
    VNL_CALL(draw_set_halign, 0);
    VNL_CALL(draw_set_valign, 0);
    return result;
}

}  // namespace tutorial_draw
}  // namespace scr_game
