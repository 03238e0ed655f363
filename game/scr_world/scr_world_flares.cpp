// scr_world: the lakes' flares, short glints that fade in, hold and fade out
// at spots on a lake's water and then move on. The lake drawing creates a
// lake's flares with lake_init_flares, renews each with lake_flare_spot and
// draws it with the alpha of lake_flare_alpha.
//
//   function LakeFlare(_born) constructor { x = 0; y = 0; born = _born; placed = false; }
//   function lake_flare_count(kind) {
//       switch (kind) { case 0: return vis("water_flares_big"); case 1: return vis("water_flares_medium"); }
//       return vis("water_flares_small");
//   }
//   function lake_flare_life_ms() {
//       return max(1, (max(0, vis("water_flare_fade_in_seconds")) + max(0, vis("water_flare_hold_seconds"))
//                      + max(0, vis("water_flare_fade_out_seconds"))) * 1000);
//   }
//
// Spots: the flare sprite (155) holds three frames side by side; the core of
// a frame (columns 10 .. 90 %, rows 20 .. 80 %) must lie on water with its
// four corners, and a spot keeps a box of 0.75 x 0.5 frames off the lake's
// other placed flares.
#include <algorithm>
#include <cmath>

#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"

namespace scr_world {

extern ::vnl::UnitRecords vnl_unit;

namespace flares {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(sprite_get_width, "sprite_get_width");
VNL_BUILTIN(sprite_get_height, "sprite_get_height");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(born);
VNL_VAR(placed);
VNL_VAR(cx);
VNL_VAR(seed);
VNL_VAR(kind);
VNL_VAR(width);
VNL_VAR(top);
VNL_VAR(bottom);
VNL_VAR(flares);
VNL_VAR(flare_seq);
VNL_VAR(current_time);
VNL_STRING(water_flares_big, "water_flares_big");
VNL_STRING(water_flares_medium, "water_flares_medium");
VNL_STRING(water_flares_small, "water_flares_small");
VNL_STRING(water_flare_fade_in_seconds, "water_flare_fade_in_seconds");
VNL_STRING(water_flare_hold_seconds, "water_flare_hold_seconds");
VNL_STRING(water_flare_fade_out_seconds, "water_flare_fade_out_seconds");

namespace {

constexpr int kFlareSprite = 155;
int g_flareSprite = kFlareSprite;

vnl::Local VisOf(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
// A phase length in ms: the key's seconds, at least 0.
double PhaseMs(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return std::max(0.0, vnl::Real(VisOf(self, other, key))) * 1000;
}
vnl::Local FlareSprite() {
    vnl::Local r;
    RValue_FromAssetRef(&r, (1 << 24) | g_flareSprite);
    return r;
}
double Now(CInstance* self) { return vnl::Real(vnl::GetBuiltin(self, var_current_time)); }
double Hash(CInstance* self, CInstance* other, double a, double b, double c) {
    return vnl::Real(vnl::CallScript(self, other, vnl_Script_world_hash01, a, b, c));
}

}  // namespace

VNL_CONSTRUCTOR(LakeFlare) {
    VNL_LINE(1);
    vnl::Set(self, var_x, 0);
    vnl::Set(self, var_y, 0);
    vnl::Set(self, var_born, VNL_ARG(0));
    vnl::Set(self, var_placed, vnl::Bool(false));
    return result;
}

VNL_SCRIPT(lake_flare_count) {
    VNL_LINE(10);
    switch (vnl::Match(VNL_ARG(0), 0, 1)) {
        case 0: VNL_RETURN(VisOf(self, other, str_water_flares_big));
        case 1: VNL_RETURN(VisOf(self, other, str_water_flares_medium));
        default: VNL_RETURN(VisOf(self, other, str_water_flares_small));
    }
}

VNL_SCRIPT(lake_flare_life_ms) {
    VNL_LINE(20);
    const double life = PhaseMs(self, other, str_water_flare_fade_in_seconds) +
                        PhaseMs(self, other, str_water_flare_hold_seconds) +
                        PhaseMs(self, other, str_water_flare_fade_out_seconds);
    VNL_RETURN(std::max(1.0, life));
}

// The first test that holds decides; a phase of length 0 never holds, so it
// is skipped without a division by zero.
VNL_SCRIPT(lake_flare_alpha) {
    VNL_LINE(30);
    const double fi = PhaseMs(self, other, str_water_flare_fade_in_seconds);
    const double ho = PhaseMs(self, other, str_water_flare_hold_seconds);
    const double fo = PhaseMs(self, other, str_water_flare_fade_out_seconds);
    const vnl::Local age(VNL_ARG(0));
    if (vnl::Less(age, 0)) VNL_RETURN(0);
    if (vnl::Less(age, fi)) VNL_RETURN(vnl::Div(age, fi));
    if (vnl::Less(age, fi + ho)) VNL_RETURN(1);
    if (vnl::Less(age, fi + ho + fo)) VNL_RETURN(vnl::Sub(1, vnl::Div(vnl::Sub(vnl::Sub(age, fi), ho), fo)));
    VNL_RETURN(0);
}

VNL_SCRIPT(lake_flare_spot) {
    VNL_LINE(40);
    const vnl::Local lake(VNL_ARG(0));
    const vnl::Local kind(VNL_ARG(1));
    const double skip = vnl::Real(VNL_ARG(2));
    const vnl::Local sprite = FlareSprite();
    const double w = std::floor(std::trunc(vnl::Real(VNL_CALL(sprite_get_width, sprite))) / 3);
    const double h = vnl::Real(VNL_CALL(sprite_get_height, sprite));
    // No flare sprite (or one too narrow for three frames): no spot.
    if (!(w >= 1) || !(h >= 1)) return result;
    const double c0 = std::floor(0.1 * w), c1 = std::ceil(0.9 * w) - 1;
    const double r0 = std::floor(0.2 * h), r1 = std::ceil(0.8 * h) - 1;
    const vnl::Local xlo = -c0;
    const vnl::Local xhi = vnl::Sub(vnl::Sub(vnl::GetOn(kind, var_width), 1), c1);
    const vnl::Local ylo = vnl::Sub(std::max(vnl::Real(VNL_ARG(3)), vnl::Real(vnl::GetOn(kind, var_top))), r0);
    const vnl::Local yhi = vnl::Sub(vnl::GetOn(kind, var_bottom), r1);
    if (vnl::Less(xhi, xlo) || vnl::Less(yhi, ylo)) return result;
    VNL_LINE(41);
    const double base = vnl::Real(vnl::GetOn(lake, var_cx)) * 64 + vnl::Real(vnl::GetOn(lake, var_seed));
    const double xSpan = vnl::Real(xhi) - vnl::Real(xlo) + 1;
    const double ySpan = vnl::Real(yhi) - vnl::Real(ylo) + 1;
    vnl::Local list = vnl::GetOn(lake, var_flares);
    const double count = RValue_Kind(&list) == VALUE_ARRAY ? vnl::Real(VNL_CALL(array_length, list)) : 0;
    for (int t = 0; t < 12; ++t) {
        VNL_LINE(42);
        vnl::Local s = vnl::Add(vnl::GetOn(lake, var_flare_seq), 1);
        vnl::SetOn(lake, var_flare_seq, s);
        const double x = vnl::Real(xlo) + std::floor(Hash(self, other, base, vnl::Real(s), 91) * xSpan);
        const double y = vnl::Real(ylo) + std::floor(Hash(self, other, base, vnl::Real(s), 92) * ySpan);
        const double corners[4][2] = {{x + c0, y + r0}, {x + c1, y + r0}, {x + c0, y + r1}, {x + c1, y + r1}};
        bool ok = true;
        for (const auto& c : corners) {
            if (!vnl::Truth(vnl::CallScript(self, other, vnl_Script_lake_solid_at, kind, c[0], c[1]))) {
                ok = false;
                break;
            }
        }
        VNL_LINE(43);
        for (double i = 0; ok && i < count; ++i) {
            if (i == skip) continue;
            vnl::Local f = vnl::Item(list, i);
            if (!vnl::Truth(vnl::GetOn(f, var_placed))) continue;
            if (vnl::Less(std::fabs(vnl::Real(vnl::GetOn(f, var_x)) - x), 0.75 * w) &&
                vnl::Less(std::fabs(vnl::Real(vnl::GetOn(f, var_y)) - y), 0.5 * h)) {
                ok = false;
            }
        }
        if (!ok) continue;
        vnl::Local spot = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        vnl::SetOn(spot, var_x, x);
        vnl::SetOn(spot, var_y, y);
        VNL_RETURN(spot);
    }
    return result;
}

VNL_SCRIPT(lake_init_flares) {
    VNL_LINE(50);
    const vnl::Local lake(VNL_ARG(0));
    const vnl::Local kind(VNL_ARG(1));
    const double n = vnl::Real(VNL_CALL_SCRIPT(lake_flare_count, vnl::GetOn(lake, var_kind)));
    const double life = vnl::Real(VNL_CALL_SCRIPT(lake_flare_life_ms));
    vnl::Local list = vnl::Array(self);
    vnl::SetOn(lake, var_flares, list);
    vnl::SetOn(lake, var_flare_seq, 0);
    for (double i = 0; i < n; ++i) {
        VNL_LINE(51);
        VNL_CALL(array_push, list, VNL_NEW(row_LakeFlare, Now(self)));
    }
    const double base = vnl::Real(vnl::GetOn(lake, var_cx)) * 64 + vnl::Real(vnl::GetOn(lake, var_seed));
    for (double i = 0; i < n; ++i) {
        VNL_LINE(52);
        vnl::Local spot = VNL_CALL_SCRIPT(lake_flare_spot, lake, kind, i, VNL_ARG(2));
        if (RValue_Kind(&spot) == VALUE_UNDEFINED) continue;
        vnl::Local f = vnl::Item(list, i);
        vnl::SetOn(f, var_x, vnl::GetOn(spot, var_x));
        vnl::SetOn(f, var_y, vnl::GetOn(spot, var_y));
        vnl::SetOn(f, var_placed, vnl::Bool(true));
        vnl::SetOn(f, var_born, Now(self) + std::floor(Hash(self, other, base, i, 93) * life * 0.5));
    }
    return result;
}

}  // namespace flares

void SetFlareSpriteForTests(int sprite) { flares::g_flareSprite = sprite < 0 ? flares::kFlareSprite : sprite; }

}  // namespace scr_world
