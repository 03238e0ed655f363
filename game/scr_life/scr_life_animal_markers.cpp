// scr_life: the off-screen animal markers. animal_marker_list builds a
// fresh marker for every hedgehog, boar, squirrel and crow, and for every
// pending crow warning: the animal's sheet, its frame and mirror, and the
// centre and size of its drawn box.
#include <cmath>

#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_92.h"
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

namespace {
using namespace sq;
using namespace crow;

constexpr int kSprMarkerHedgehog = 63, kSprMarkerBoar = 7;

void MarkerPush(CInstance* self, CInstance* other, const RValue& list, const RValue& src, double sprite, double frames,
                const vnl::Local& frame, double mirror, double x, double y, double w, double h, bool warning) {
    vnl::Local mk = names::Struct(self, other);
    GCRootScope keep(mk.pObj);
    vnl::SetOn(mk, var_src, src);
    vnl::SetOn(mk, var_sprite, sprite);
    vnl::SetOn(mk, var_frames, frames);
    vnl::SetOn(mk, var_frame, frame);
    vnl::SetOn(mk, var_mirror, mirror);
    vnl::SetOn(mk, var_x, x);
    vnl::SetOn(mk, var_y, y);
    vnl::SetOn(mk, var_w, w);
    vnl::SetOn(mk, var_h, h);
    if (warning) vnl::SetOn(mk, var_warn, vnl::Bool(true));
    vnl::CallBuiltin(self, other, fn_array_push, list, mk);
}

double MarkerMirror(const RValue& animal) { return names::Ge(names::Num(animal, var_dir), 0) ? -1 : 1; }

}  // namespace

VNL_SCRIPT(animal_marker_list) {
    VNL_LINE(1);
    // The list, held by a rooted struct while it fills.
    vnl::Local box = names::Struct(self, other);
    GCRootScope keepBox(box.pObj);
    vnl::Local list = vnl::Array(self);
    vnl::SetOn(box, var_left, list);
    const vnl::Local animals = vnl::GetGlobal(var_animals);
    for (int32_t i = 0; i < names::Length(animals); ++i) {
        const vnl::Local a = vnl::Item(animals, i);
        const double h = vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_h));
        MarkerPush(self, other, list, a, kSprMarkerHedgehog, 8, vnl::GetOn(a, var_frame), MarkerMirror(a),
                   names::Num(a, var_x), names::Num(a, var_y) - h * 0.5, vnl::Real(VNL_CALL_SCRIPT(hedgehog_frame_w)),
                   h, false);
    }
    VNL_LINE(2);
    const vnl::Local boars = vnl::GetGlobal(var_boars);
    for (int32_t i = 0; i < names::Length(boars); ++i) {
        const vnl::Local b = vnl::Item(boars, i);
        const double h = vnl::Real(VNL_CALL(sprite_get_height, kSprMarkerBoar)) * names::VisN(self, other, "boar_scale");
        MarkerPush(self, other, list, b, kSprMarkerBoar, 6, vnl::GetOn(b, var_frame), MarkerMirror(b),
                   names::Num(b, var_x), names::Num(b, var_y) - h * 0.5, vnl::Real(VNL_CALL_SCRIPT(boar_frame_w)), h,
                   false);
    }
    VNL_LINE(3);
    const vnl::Local squirrels = vnl::GetGlobal(var_squirrels);
    for (int32_t i = 0; i < names::Length(squirrels); ++i) {
        const vnl::Local s = vnl::Item(squirrels, i);
        const double sc = names::VisN(self, other, "squirrel_scale");
        MarkerPush(self, other, list, s, kSprSquirrel, 9, vnl::GetOn(s, var_frame), names::Num(s, var_mirror),
                   names::Num(s, var_x), names::Num(s, var_y), vnl::Real(VNL_CALL_SCRIPT(squirrel_frame_w)) * sc,
                   vnl::Real(VNL_CALL(sprite_get_height, kSprSquirrel)) * sc, false);
    }
    VNL_LINE(4);
    const double sc = names::VisN(self, other, "crow_scale");
    const double ch = vnl::Real(VNL_CALL(sprite_get_height, kSprCrow)) * sc;
    const double cw = vnl::Real(VNL_CALL_SCRIPT(crow_frame_w)) * sc;
    const vnl::Local crows = vnl::GetGlobal(var_crows);
    for (int32_t i = 0; i < names::Length(crows); ++i) {
        const vnl::Local c = vnl::Item(crows, i);
        MarkerPush(self, other, list, c, kSprCrow, 9, vnl::GetOn(c, var_frame), -names::Num(c, var_dir),
                   names::Num(c, var_x), names::Num(c, var_y) - ch * 0.5, cw, ch, false);
    }
    VNL_LINE(5);
    const vnl::Local pending = vnl::GetGlobal(var_crow_pending);
    const double warnFrame = std::fmod(vnl::Real(vnl::GetBuiltin(self, var_current_time)) / 120, 9);
    for (int32_t k = 0; k < names::Length(pending); ++k) {
        const vnl::Local p = vnl::Item(pending, k);
        if (RValue_Kind(&p) == VALUE_UNDEFINED) continue;
        MarkerPush(self, other, list, p, kSprCrow, 9, warnFrame, -names::Num(p, var_dir), names::Num(p, var_x),
                   names::Num(p, var_y) - ch * 0.5, cw, ch, true);
    }
    VNL_RETURN(list);
}

}  // namespace scr_life
