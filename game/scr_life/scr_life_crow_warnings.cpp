// scr_life: the crow warnings. A few seconds before a crow slot's timer runs
// out, the slot picks the crow's mushroom and side and keeps them as a
// pending warning (shown by a marker); when the timer runs out the crow
// comes at the warned mushroom, or at a fresh pick when that mushroom was
// taken meanwhile. Also crow_summon, which launches a crow at once.
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_crows.h"
#include "game/scr_life/scr_life_names.h"
#include "game/scr_life/scr_life_squirrels.h"

namespace scr_life {

namespace {
using namespace sq;
using namespace crow;

bool CrowPendingExists() {
    const vnl::Local p = vnl::GetGlobal(var_crow_pending);
    return RValue_Kind(&p) == VALUE_ARRAY;
}

bool CrowInMushrooms(const RValue& m) {
    const vnl::Local list = vnl::GetGlobal(var_mushrooms);
    for (int32_t i = 0; i < names::Length(list); ++i) {
        if (Same(vnl::Item(list, i), m)) return true;
    }
    return false;
}

}  // namespace

VNL_SCRIPT(crow_warn_check) {
    VNL_LINE(1);
    const int32_t slot = int32_t(vnl::Real(VNL_ARG(0)));
    const double timer = vnl::Real(VNL_ARG(1));
    const vnl::Local view(VNL_ARG(2)), type(VNL_ARG(3));
    if (slot < 0 || slot > 2) return result;
    if (!CrowPendingExists()) vnl::SetGlobal(var_crow_pending, vnl::Array(self, vnl::Local(), vnl::Local(), vnl::Local()));
    VNL_LINE(2);
    const vnl::Local w = vnl::Item(vnl::GetGlobal(var_crow_pending), slot);
    if (RValue_Kind(&w) != VALUE_UNDEFINED) return result;
    const double pace = vnl::Real(VNL_CALL_SCRIPT(animal_timer_step));
    if (names::Gt(timer / pace, names::VisN(self, other, "crow_warning_seconds") * names::Fps())) return result;
    VNL_LINE(3);
    const vnl::Local m = VNL_CALL_SCRIPT(crow_pick, view, type);
    if (RValue_Kind(&m) == VALUE_UNDEFINED) return result;
    const double dir = vnl::Real(VNL_CALL(choose, -1, 1));
    vnl::Local warning = names::Struct(self, other);
    vnl::RootScope keep(warning);
    vnl::SetOn(warning, var_mushroom, m);
    vnl::SetOn(warning, var_dir, dir);
    vnl::SetOn(warning, var_x, names::Num(m, var_x) - dir * names::VisN(self, other, "crow_dive_dx_px"));
    vnl::SetOn(warning, var_y, VNL_CALL_SCRIPT(crow_sky_y, view, VNL_CALL_SCRIPT(crow_below_claws)));
    vnl::SetGlobal(var_crow_pending, warning, slot);
    return result;
}

VNL_SCRIPT(crow_due) {
    VNL_LINE(10);
    const int32_t slot = int32_t(vnl::Real(VNL_ARG(0)));
    const vnl::Local view(VNL_ARG(1)), type(VNL_ARG(2));
    if (slot < 0 || slot > 2) return result;
    // The warning, held by a rooted struct once crow_pending lets it go.
    vnl::Local box = names::Struct(self, other);
    vnl::RootScope keepBox(box);
    vnl::Local w;
    if (CrowPendingExists()) {
        w = vnl::Item(vnl::GetGlobal(var_crow_pending), slot);
        vnl::SetOn(box, var_mushroom, w);
        vnl::SetGlobal(var_crow_pending, vnl::Local(), slot);
    }
    VNL_LINE(11);
    if (IsStruct(w)) {
        const vnl::Local m = vnl::GetOn(w, var_mushroom);
        if (CrowInMushrooms(m) && vnl::Truth(VNL_CALL_SCRIPT(crow_can_take, m))) {
            VNL_CALL_SCRIPT(crow_spawn, m, view, vnl::GetOn(w, var_dir));
            VNL_LINE(12);
            const vnl::Local crows = vnl::GetGlobal(var_crows);
            const vnl::Local crowNew = vnl::Item(crows, names::Length(crows) - 1);
            const vnl::Local markers = vnl::GetGlobal(var_animal_markers);
            for (int32_t i = 0; i < names::Length(markers); ++i) {
                const vnl::Local mk = vnl::Item(markers, i);
                if (!IsStruct(mk) || !Same(names::Opt(self, other, mk, var_src), w)) continue;
                vnl::SetOn(mk, var_src, crowNew);
                vnl::SetOn(mk, var_warn, vnl::Bool(false));
            }
            return result;
        }
    }
    VNL_LINE(13);
    const vnl::Local m = VNL_CALL_SCRIPT(crow_pick, view, type);
    if (RValue_Kind(&m) != VALUE_UNDEFINED) VNL_CALL_SCRIPT(crow_spawn, m, view, vnl::Local());
    return result;
}

VNL_SCRIPT(crow_summon) {
    VNL_LINE(20);
    const vnl::Local view = VNL_CALL_SCRIPT(squirrel_view);
    vnl::RootScope keep(view);
    const vnl::Local m = VNL_CALL_SCRIPT(crow_pick, view, vnl::Local());
    if (RValue_Kind(&m) == VALUE_UNDEFINED) VNL_RETURN(names::Word("crow: no free mushroom"));
    VNL_CALL_SCRIPT(crow_spawn, m, view, vnl::Local());
    VNL_RETURN(names::Word("crow"));
}

}  // namespace scr_life
