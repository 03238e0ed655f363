// obj_mycelium_controller: spores. The player's paid release at a spore
// mushroom, the cinematic's show bursts and ray bursts, and the frame update
// that drifts them on the wind and lets a plain spore root where it lands
// on the surface line.
#include <algorithm>
#include <cmath>

#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_upgrades/scr_upgrades.h"

namespace obj_mycelium_controller {
// Creates spores in three ways and moves them all in one frame update. Each spawner ends in
// Append, which adds a record to the controller's myc_spores list, and myc_update_spores ages and
// moves those records and replaces the list with the survivors. The show and ray flags on a record
// decide its motion and whether it may root. Only the release in myc_spawn_spores_from costs food,
// and only its spores can root.
extern ::vnl::UnitRecords vnl_unit;

namespace spores {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(is_array, "is_array");
VNL_BUILTIN(is_struct, "is_struct");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(random, "random");
VNL_BUILTIN(random_range, "random_range");
VNL_BUILTIN(irandom, "irandom");
VNL_BUILTIN(irandom_range, "irandom_range");
VNL_BUILTIN(lengthdir_x, "lengthdir_x");
VNL_BUILTIN(lengthdir_y, "lengthdir_y");
VNL_BUILTIN(round, "round");
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(vx);
VNL_VAR(vy);
VNL_VAR(weight);
VNL_VAR(age);
VNL_VAR(life);
VNL_VAR(phase);
VNL_VAR(show);
VNL_VAR(ray);
VNL_VAR(a);
VNL_VAR(power);
VNL_VAR(myc_spores);
VNL_VAR(myc_surface_y);
VNL_VAR(myc_tile);
VNL_VAR(myc_add_spore_knot);
VNL_VAR(myc_spore_root_chance);
VNL_GLOBALVAR(wind_dir);
VNL_GLOBALVAR(wind_speed);
VNL_STRING(spore_release_cost, "spore_release_cost");
VNL_STRING(spore_base_count, "spore_base_count");
VNL_STRING(spore_base_weight, "spore_base_weight");
VNL_STRING(spore_count, "spore_count");
VNL_STRING(spore_lightness, "spore_lightness");
VNL_STRING(spores, "spores");
VNL_STRING(show_name, "show");
VNL_STRING(ray_name, "ray");

namespace {
// NaN and infinity become 0, so one bad field cannot spread through a spore's speed and position
// frame after frame.
double Num(const RValue& v) {
    const double d = vnl::Real(v);
    return std::isfinite(d) ? d : 0.0;
}
int Length(CInstance* self, CInstance* other, const RValue& a) {
    if (!vnl::Truth(VNL_CALL(is_array, a))) return 0;
    return int(vnl::Real(VNL_CALL(array_length, a)));
}
vnl::Local Bal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_balance::vnl_Script_bal, key);
}
double Bonus(CInstance* self, CInstance* other, const vnl::ConstString& id) {
    return Num(vnl::CallScript(self, other, scr_upgrades::vnl_Script_upg_bonus, id));
}
// The direction is a signed factor, not an angle: direction -1 at speed 2 gives -2, a push to the
// left.
double Wind(CInstance*, CInstance*) { return Num(vnl::GetGlobal(var_wind_dir)) * Num(vnl::GetGlobal(var_wind_speed)); }
double Rand(CInstance* self, CInstance* other, double a, double b) { return Num(VNL_CALL(random_range, a, b)); }
// A flag field, false where the record lacks it.
bool Flag(CInstance* self, CInstance* other, const vnl::Local& s, const vnl::ConstString& name, const ::vnl::VariableRecord& var) {
    if (!vnl::Truth(VNL_CALL(variable_struct_exists, s, name))) return false;
    return vnl::Truth(vnl::GetOn(s, var));
}
// The weight of plain and show spores: the base, lightened by the upgrade
// down to 0.15 of it.
double SporeWeight(CInstance* self, CInstance* other) {
    // A bonus of 0.3 leaves 0.7 of the base, and 1.2 would give -0.2 and is held at 0.15. Without
    // that floor the weight could reach zero or below, and the spore would never sink.
    return Num(Bal(self, other, str_spore_base_weight)) * std::max(0.15, 1 - Bonus(self, other, str_spore_lightness));
}
void Append(CInstance* self, CInstance* other, double x, double y, double vx, double vy, double weight, double life,
            bool show, bool ray) {
    vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope root(s);
    vnl::SetOn(s, var_x, x);
    vnl::SetOn(s, var_y, y);
    vnl::SetOn(s, var_vx, vx);
    vnl::SetOn(s, var_vy, vy);
    vnl::SetOn(s, var_weight, weight);
    vnl::SetOn(s, var_age, 0);
    vnl::SetOn(s, var_life, life);
    // The random phase starts each spore at a different point of its sway, so a burst does not
    // swing in step.
    vnl::SetOn(s, var_phase, VNL_CALL(random, 360));
    // The flags are written only when true; Flag reads a missing field as false.
    if (show) vnl::SetOn(s, var_show, true);
    if (ray) vnl::SetOn(s, var_ray, true);
    VNL_CALL(array_push, vnl::Get(self, var_myc_spores), s);
}
}  // namespace

VNL_SCRIPT(myc_spawn_spores_from) {
    VNL_LINE(10);
    // Payment comes first. If it fails, no release is counted and no spore appears.
    if (!vnl::Truth(vnl::CallScript(self, other, scr_game::vnl_Script_food_spend, Bal(self, other, str_spore_release_cost))))
        VNL_RETURN(false);
    vnl::CallScript(self, other, scr_game::tasks::vnl_Script_tasks_stat_add, str_spores);
    VNL_LINE(12);
    // The bonus is a share of the base count: 8 with a bonus of 0.25 gives 10 spores.
    const double n =
        Num(VNL_CALL(round, Num(Bal(self, other, str_spore_base_count)) * (1 + Bonus(self, other, str_spore_count))));
    const double w = SporeWeight(self, other);
    const double x = Num(VNL_ARG(0)), y = Num(VNL_ARG(1));
    for (double i = 0; i < n; i += 1) {
        const double sx = x + Rand(self, other, -9, 9);
        // Spores begin 42 to 64 px above the given point, since y grows downward. Landing needs a
        // crossing from above, so a start above the surface matters.
        const double sy = y - Rand(self, other, 42, 64);
        const double vx = Wind(self, other) * 0.09 + Rand(self, other, -0.42, 0.42);
        const double vy = Rand(self, other, -1.55, -0.35);
        const double life = Num(VNL_CALL(irandom_range, 620, 920));
        Append(self, other, sx, sy, vx, vy, w, life, false, false);
    }
    VNL_RETURN(true);
}

// A free burst that can never root, because its records carry the show flag. Spread scales the
// sideways offset and the random speeds, but not the vertical offset or the wind's share. At
// spread 2 the random sideways speed reaches 0.42 * 2 * 1.6 = 1.344.
VNL_SCRIPT(myc_spawn_spores_show) {
    VNL_LINE(20);
    const double x = Num(VNL_ARG(0)), y = Num(VNL_ARG(1)), count = Num(VNL_ARG(2)), spread = Num(VNL_ARG(3));
    const double w = SporeWeight(self, other);
    for (double i = 0; i < count; i += 1) {
        const double sx = x + Rand(self, other, -9, 9) * spread;
        const double sy = y + Rand(self, other, -6, 6);
        const double vx = Rand(self, other, -0.42, 0.42) * spread * 1.6 + Wind(self, other) * 0.09;
        const double vy = Rand(self, other, -1.55, -0.35) * spread;
        const double life = Num(VNL_CALL(irandom_range, 620, 920));
        Append(self, other, sx, sy, vx, vy, w, life, true, false);
    }
    return result;
}

// An empty or missing rays list releases nothing; a ray that is not a
// record reads as direction 0 and power 0.
VNL_SCRIPT(myc_spawn_spores_rays) {
    VNL_LINE(30);
    const double x = Num(VNL_ARG(0)), y = Num(VNL_ARG(1)), count = Num(VNL_ARG(2)), speed = Num(VNL_ARG(4));
    const vnl::Local rays = vnl::Value(VNL_ARG(3));
    const int n = Length(self, other, rays);
    // Past this point n is at least 1, which both the random index and the clamp's range 0 to n -
    // 1 need.
    if (n <= 0) return result;
    for (double i = 0; i < count; i += 1) {
        // irandom includes its upper bound, hence n - 1.
        const int k = std::clamp(int(Num(VNL_CALL(irandom, n - 1))), 0, n - 1);
        const vnl::Local r = vnl::Item(rays, k);
        const bool rec = vnl::Truth(VNL_CALL(is_struct, r));
        const double a = (rec ? Num(vnl::GetOn(r, var_a)) : 0) + Rand(self, other, -2.5, 2.5);
        // The random factor strings spores out along the ray: speed 10 and power 0.5 give between
        // 0.75 and 5.
        const double s = speed * (rec ? Num(vnl::GetOn(r, var_power)) : 0) * Rand(self, other, 0.15, 1.0);
        const double sx = x + Rand(self, other, -4, 4);
        const double sy = y + Rand(self, other, -4, 4);
        const double vx = Num(VNL_CALL(lengthdir_x, s, a)), vy = Num(VNL_CALL(lengthdir_y, s, a));
        const double life = Num(VNL_CALL(irandom_range, 420, 700));
        // The weight of 1 has no effect on a ray spore, whose branch in myc_update_spores does not
        // read it.
        Append(self, other, sx, sy, vx, vy, 1, life, true, true);
    }
    return result;
}

VNL_SCRIPT(myc_update_spores) {
    VNL_LINE(40);
    vnl::Local kept = vnl::Array(self);
    // The rooting chance is read once and holds for every spore that lands in this frame.
    const double c = Num(vnl::CallMethod(self, other, vnl::Get(self, var_myc_spore_root_chance)));
    const double surface = Num(vnl::Get(self, var_myc_surface_y));
    const double tile = Num(vnl::Get(self, var_myc_tile));
    const double wind = Wind(self, other);
    const vnl::Local list = vnl::Get(self, var_myc_spores);
    for (int i = 0, n = Length(self, other, list); i < n; ++i) {
        const vnl::Local s = vnl::Item(list, i);
        // An entry that is not a record is skipped before the push, so it drops out of the list.
        if (!vnl::Truth(VNL_CALL(is_struct, s))) continue;
        const double prevY = Num(vnl::GetOn(s, var_y));
        const double age = Num(vnl::GetOn(s, var_age)) + 1;
        const double life = Num(vnl::GetOn(s, var_life)) - 1;
        const double phase = Num(vnl::GetOn(s, var_phase));
        double vx = Num(vnl::GetOn(s, var_vx)), vy = Num(vnl::GetOn(s, var_vy));
        double x = Num(vnl::GetOn(s, var_x)), y = prevY;
        vnl::SetOn(s, var_age, age);
        vnl::SetOn(s, var_life, life);
        bool keep;
        if (Flag(self, other, s, str_ray_name, var_ray)) {
            // Drag leaves 0.972 of the speed each frame, which halves it in about 25 frames. Ray
            // spores ignore the wind and vanish at the surface without rooting.
            vx *= 0.972;
            vy = vy * 0.972 + 0.004;
            // The sway turns 5 degrees a frame, a full swing in 72 frames. It is added to the
            // position and not to vx, so it never builds up as speed.
            x += vx + Num(VNL_CALL(lengthdir_x, 0.2, phase + age * 5));
            y += vy;
            keep = life > 0 && y < surface;
        } else {
            const double weight = Num(vnl::GetOn(s, var_weight));
            vx = std::clamp(vx + wind * 0.009, -2.2, 2.2);
            // Weight sets both the pull and the top falling speed, so from rest each spore needs
            // 75 frames to reach its limit: at weight 0.5 it gains 0.007 a frame up to 0.525. The
            // limit leaves rising speeds, which are negative, alone.
            vy = std::min(vy + 0.014 * weight, 1.05 * weight);
            x += vx + Num(VNL_CALL(lengthdir_x, 0.36, phase + age * 5));
            y += vy;
            // Landing is a crossing within one frame: with the surface at 400, a move from 399.5
            // to 400.3 lands. Life is not asked here, so a spore may still root on its last frame.
            if (prevY < surface && y >= surface) {
                // Landed: dropped this frame, rooted first by chance.
                keep = false;
                // The show flag is tested first, so show spores draw no random number. A chance of
                // 0 never roots.
                if (!Flag(self, other, s, str_show_name, var_show) && Num(VNL_CALL(random, 1)) < c)
                    vnl::CallMethod(self, other, vnl::Get(self, var_myc_add_spore_knot), x);
            } else {
                // A spore that began the frame at or below the surface cannot land; it lasts until
                // its life ends or it is a full tile below the line.
                keep = life > 0 && y < surface + tile;
            }
        }
        vnl::SetOn(s, var_vx, vx);
        vnl::SetOn(s, var_vy, vy);
        vnl::SetOn(s, var_x, x);
        vnl::SetOn(s, var_y, y);
        if (keep) VNL_CALL(array_push, kept, s);
    }
    vnl::Set(self, var_myc_spores, kept);
    return result;
}

}  // namespace spores
}  // namespace obj_mycelium_controller
