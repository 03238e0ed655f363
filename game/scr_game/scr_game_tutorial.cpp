// scr_game: the tutorial tips. The record `tut` holds ten tips that move only
// forward (0 not shown, 1 showing, 2 done), the events other code reports
// since the last active frame, and the pointing hand and camera tutor.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "game/scr_game/scr_game_progression.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_weather/scr_weather.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_worldgen/scr_worldgen.h"

namespace scr_game {
// Runs the tutorial tips as a small state machine held in the global tut. tutorial_init must build
// that record before the other scripts use it; tutorial_event, which checks for it, then files
// what happens by name. Once a frame tutorial_step takes the filed events, starts and ends tips
// through tutorial_show and tutorial_hide, and finishes with timers and fades. Since show acts
// only on state 0 and hide only on state 1, the step can repeat its calls every frame without
// restarting a tip.
extern ::vnl::UnitRecords vnl_unit;
VNL_DECLARE_SCRIPT(mycelium_cm);

namespace tutorial {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_global_exists, "variable_global_exists");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(variable_struct_exists, "variable_struct_exists");
VNL_BUILTIN(asset_get_index, "asset_get_index");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(game_get_speed, "game_get_speed");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(floor, "floor");
VNL_VAR(tut);
VNL_VAR(order);
VNL_VAR(tips);
VNL_VAR(events);
VNL_VAR(ate);
VNL_VAR(drank);
VNL_VAR(hand_frames);
VNL_VAR(hand_frame);
VNL_VAR(hand_alpha);
VNL_VAR(hand_done);
VNL_VAR(camera_sprite);
VNL_VAR(camera_alpha);
VNL_VAR(camera_frame);
VNL_VAR(state);
VNL_VAR(alpha);
VNL_VAR(timer);
VNL_VAR(anchor);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(title_open);
VNL_VAR(intro_active);
VNL_VAR(pause_open);
VNL_VAR(debug_open);
VNL_VAR(logo_open);
VNL_VAR(menu_open);
VNL_VAR(start_x);
VNL_VAR(world);
VNL_VAR(chunk_w);
VNL_VAR(foods);
VNL_VAR(collected);
VNL_VAR(lakes);
VNL_VAR(connected);
VNL_VAR(body_x);
VNL_VAR(body_y);
VNL_VAR(body_w);
VNL_VAR(body_h);
VNL_STRING(tut_name, "tut");
VNL_STRING(world_anchor, "world");
VNL_STRING(screen_anchor, "screen");
VNL_STRING(upgrades_anchor, "upgrades");
VNL_STRING(camera_tutor, "CAMERA_TUTOR");
VNL_STRING(shoot, "shoot");
VNL_STRING(node, "node");
VNL_STRING(salt, "salt");
VNL_STRING(water, "water");
VNL_STRING(xp, "xp");
VNL_STRING(upgrade, "upgrade");
VNL_STRING(mushrooms, "mushrooms");
VNL_STRING(rain, "rain");
VNL_STRING(clay, "clay");
VNL_STRING(final, "final");
VNL_STRING(aim, "aim");
VNL_STRING(shot, "shot");
VNL_STRING(food, "food");
VNL_STRING(mushroom, "mushroom");
VNL_STRING(tutorial_tip_frames, "tutorial_tip_frames");
VNL_STRING(tutorial_short_frames, "tutorial_short_frames");
VNL_STRING(tutorial_final_frames, "tutorial_final_frames");
VNL_STRING(tutorial_fade_frames, "tutorial_fade_frames");
VNL_STRING(tutorial_shoot_offset_y, "tutorial_shoot_offset_y");
VNL_STRING(tutorial_world_offset_y, "tutorial_world_offset_y");
VNL_STRING(tutorial_xp_cm, "tutorial_xp_cm");
VNL_STRING(tutorial_clay_seconds, "tutorial_clay_seconds");
VNL_STRING(tutorial_hand_fade_frames, "tutorial_hand_fade_frames");
VNL_STRING(tutorial_hand_fps, "tutorial_hand_fps");
VNL_STRING(tutorial_camera_fps, "tutorial_camera_fps");
VNL_STRING(surface_height_px, "surface_height_px");

namespace {

// The list creates the tips and drives both the fade loop and the check for the final tip. A key
// added here therefore also holds back the final tip until it is done, unless that check skips it.
const vnl::ConstString* const kOrder[] = {&str_shoot, &str_node,      &str_salt, &str_water, &str_xp,
                                          &str_upgrade, &str_mushrooms, &str_rain, &str_clay,  &str_final};

vnl::Local Vis(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::CallScript(self, other, scr_visual::vnl_Script_vis, key);
}
double VisReal(CInstance* self, CInstance* other, const vnl::ConstString& key) {
    return vnl::Real(Vis(self, other, key));
}
bool Flag(const vnl::VariableRecord& v) { return vnl::Truth(vnl::GetGlobal(v)); }
double GameSpeed(CInstance* self, CInstance* other) { return vnl::Real(VNL_CALL(game_get_speed, 0)); }

// Structs are held by reference, so writes through the returned value change the tip in the record
// itself.
vnl::Local Tip(CInstance* self, CInstance* other, const RValue& key) {
    return VNL_CALL(variable_struct_get, vnl::GetOn(vnl::GetGlobal(var_tut), var_tips), key);
}
double State(CInstance* self, CInstance* other, const RValue& key) {
    return vnl::Real(vnl::GetOn(Tip(self, other, key), var_state));
}
// The member of a struct as a number, 0 when it is missing or not a number.
double RealOr0(CInstance* self, CInstance* other, const RValue& s, const vnl::ConstString& name,
               const vnl::VariableRecord& v) {
    if (!vnl::Truth(VNL_CALL(variable_struct_exists, s, name))) return 0;
    const vnl::Local value = vnl::GetOn(s, v);
    return RValue_Kind(&value) == VALUE_NUMBER || RValue_Kind(&value) == VALUE_BOOL ? vnl::Real(value) : 0;
}
VNL_STRING(camera_alpha_name, "camera_alpha");
VNL_STRING(camera_frame_name, "camera_frame");

// The timer of -1 means no time limit: tutorial_step counts down only timers above 0.
vnl::Local NewTip(CInstance* self, CInstance* other) {
    vnl::Local t = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(t, var_state, 0);
    vnl::SetOn(t, var_alpha, 0);
    vnl::SetOn(t, var_timer, -1);
    vnl::SetOn(t, var_anchor, str_world_anchor);
    vnl::SetOn(t, var_x, 0);
    vnl::SetOn(t, var_y, 0);
    return t;
}

void Show(CInstance* self, CInstance* other, const RValue& key, const RValue& anchor, const vnl::Arg& x,
          const vnl::Arg& y, const vnl::Arg& timer) {
    vnl::CallScript(self, other, vnl_Script_tutorial_show, key, anchor, *x.Get(), *y.Get(), *timer.Get());
}
void Hide(CInstance* self, CInstance* other, const RValue& key) {
    vnl::CallScript(self, other, vnl_Script_tutorial_hide, key);
}

}  // namespace

// Replaces the whole record, so a second call starts every tip from state 0 and forgets ate, drank
// and any waiting events.
VNL_SCRIPT(tutorial_init) {
    VNL_LINE(1);
    vnl::Local t = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetGlobal(var_tut, t);
    vnl::Local order = vnl::Array(self);
    for (const vnl::ConstString* key : kOrder) VNL_CALL(array_push, order, *key);
    vnl::SetOn(t, var_order, order);
    vnl::SetOn(t, var_tips, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetOn(t, var_events, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::SetOn(t, var_ate, false);
    vnl::SetOn(t, var_drank, false);
    vnl::SetOn(t, var_hand_frames, vnl::Array(self));
    vnl::SetOn(t, var_hand_frame, 0);
    vnl::SetOn(t, var_hand_alpha, 0);
    vnl::SetOn(t, var_hand_done, false);
    vnl::SetOn(t, var_camera_sprite, VNL_CALL(asset_get_index, str_camera_tutor));
    vnl::SetOn(t, var_camera_alpha, 0);
    vnl::SetOn(t, var_camera_frame, 0);
    VNL_LINE(2);
    vnl::Local frames = vnl::GetOn(t, var_hand_frames);
    for (int i = 1; i <= 28; ++i) {
        char name[32];
        // The number is padded to five digits, giving names from tutor_gribi_1_00001 to
        // tutor_gribi_1_00028: 19 characters, well within the buffer.
        std::snprintf(name, sizeof name, "tutor_gribi_1_%05d", i);
        vnl::Local text;
        RValue_SetString(&text, name);
        vnl::Local index = VNL_CALL(asset_get_index, text);
        // asset_get_index gives -1 for an unknown name. Such frames are left out, so hand_frames
        // may hold fewer than 28 entries, or none.
        if (vnl::GreaterEqual(index, 0)) VNL_CALL(array_push, frames, index);
    }
    VNL_LINE(3);
    vnl::Local tips = vnl::GetOn(t, var_tips);
    // Every key gets a struct of its own; a shared one would make all tips change state together.
    for (const vnl::ConstString* key : kOrder) VNL_CALL(variable_struct_set, tips, *key, NewTip(self, other));
    return result;
}

// The function-local static is returned by reference, so the setter at the end and tutorial_event
// work on the same hook. It starts empty, which tests as false.
std::function<void(const std::string&, double, double)>& TutorialEventHook() {
    static std::function<void(const std::string&, double, double)> hook;
    return hook;
}
// NaN lets the hook tell an absent coordinate from a real 0; the event record below stores 0 for
// an undefined one.
double NumberOrNaN(const RValue& v) { return RValue_Kind(&v) == VALUE_NUMBER ? v.val : std::nan(""); }

VNL_SCRIPT(tutorial_event) {
    VNL_LINE(10);
    // The hook runs before the check for tut, so it receives events even when no tutorial record
    // exists. A name that is not a string reaches it as empty text.
    if (TutorialEventHook()) {
        const RValue& name = VNL_ARG(0);
        TutorialEventHook()(RValue_Kind(&name) == VALUE_STRING ? RefCountedString_Text(name.pRefString) : "",
                            NumberOrNaN(VNL_ARG(1)), NumberOrNaN(VNL_ARG(2)));
    }
    if (!vnl::Truth(VNL_CALL(variable_global_exists, str_tut_name))) return result;
    vnl::Local ev = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::RootScope keep(ev);
    const RValue& x = VNL_ARG(1);
    const RValue& y = VNL_ARG(2);
    vnl::SetOn(ev, var_x, RValue_Kind(&x) == VALUE_UNDEFINED ? vnl::Local(0) : vnl::Local(x));
    vnl::SetOn(ev, var_y, RValue_Kind(&y) == VALUE_UNDEFINED ? vnl::Local(0) : vnl::Local(y));
    // Events are filed by name, so a second one of the same name before the next active step
    // replaces the first, and the order between different names is lost.
    VNL_CALL(variable_struct_set, vnl::GetOn(vnl::GetGlobal(var_tut), var_events), VNL_ARG(0), ev);
    return result;
}

VNL_SCRIPT(tutorial_show) {
    VNL_LINE(20);
    vnl::Local tip = Tip(self, other, VNL_ARG(0));
    // Makes repeated calls harmless: the first call fixes anchor, position and timer, and later
    // ones change nothing, even after the tip is done.
    if (!vnl::Equal(vnl::GetOn(tip, var_state), 0)) return result;
    vnl::SetOn(tip, var_state, 1);
    vnl::SetOn(tip, var_anchor, VNL_ARG(1));
    vnl::SetOn(tip, var_x, VNL_ARG(2));
    vnl::SetOn(tip, var_y, VNL_ARG(3));
    vnl::SetOn(tip, var_timer, VNL_ARG(4));
    return result;
}

VNL_SCRIPT(tutorial_hide) {
    VNL_LINE(25);
    vnl::Local tip = Tip(self, other, VNL_ARG(0));
    // A tip not shown yet stays at 0 and can still appear later. The opacity is left alone, so
    // tutorial_step fades the tip out instead of cutting it off.
    if (vnl::Equal(vnl::GetOn(tip, var_state), 1)) vnl::SetOn(tip, var_state, 2);
    return result;
}

VNL_SCRIPT(tutorial_state) {
    VNL_LINE(28);
    VNL_RETURN(vnl::GetOn(Tip(self, other, VNL_ARG(0)), var_state));
}

VNL_SCRIPT(tutorial_show_nearest) {
    VNL_LINE(30);
    const RValue& x = VNL_ARG(0);
    const RValue& y = VNL_ARG(1);
    // floor rounds downwards, which matters left of the origin: x = -10 with chunks 1000 wide
    // belongs to chunk -1, where truncation would give 0.
    const vnl::Local cx = VNL_CALL(floor, vnl::Div(x, vnl::GetOn(vnl::GetGlobal(var_world), var_chunk_w)));
    vnl::Local bestSalt, bestLake;
    // Starting at infinity lets the first candidate win. The strict comparisons below then keep
    // the earlier find on a tie, from the leftmost chunk onwards.
    double saltD = HUGE_VAL, lakeD = HUGE_VAL;
    VNL_LINE(31);
    // Looks at the chunk under the point and two on either side; anything farther away is not
    // found, and the fallback positions apply.
    for (int d = -2; d <= 2; ++d) {
        vnl::Local chunk = vnl::CallScript(self, other, scr_world::vnl_Script_world_get_chunk, vnl::Add(cx, d));
        vnl::Local foods = vnl::GetOn(chunk, var_foods);
        const int nf = RValue_Kind(&foods) == VALUE_ARRAY ? int(vnl::Real(VNL_CALL(array_length, foods))) : 0;
        for (int i = 0; i < nf; ++i) {
            vnl::Local item = vnl::Item(foods, i);
            if (vnl::Truth(vnl::GetOn(item, var_collected))) continue;
            const double dist =
                vnl::Real(VNL_CALL(point_distance, x, y, vnl::GetOn(item, var_x), vnl::GetOn(item, var_y)));
            if (dist < saltD) {
                saltD = dist;
                bestSalt = item;
            }
        }
        vnl::Local lakes = vnl::GetOn(chunk, var_lakes);
        const int nl = RValue_Kind(&lakes) == VALUE_ARRAY ? int(vnl::Real(VNL_CALL(array_length, lakes))) : 0;
        for (int i = 0; i < nl; ++i) {
            vnl::Local lake = vnl::Item(lakes, i);
            if (vnl::Truth(vnl::GetOn(lake, var_connected))) continue;
            // Distance is measured to the middle of the lake's body, though the tip is later
            // placed over its top edge.
            const vnl::Local lx = vnl::Add(vnl::GetOn(lake, var_body_x), vnl::Mul(vnl::GetOn(lake, var_body_w), 0.5));
            const vnl::Local ly = vnl::Add(vnl::GetOn(lake, var_body_y), vnl::Mul(vnl::GetOn(lake, var_body_h), 0.5));
            const double dist = vnl::Real(VNL_CALL(point_distance, x, y, lx, ly));
            if (dist < lakeD) {
                lakeD = dist;
                bestLake = lake;
            }
        }
    }
    VNL_LINE(32);
    const vnl::Local off = Vis(self, other, str_tutorial_world_offset_y);
    vnl::Local t = vnl::GetGlobal(var_tut);
    if (!vnl::Truth(vnl::GetOn(t, var_ate))) {
        const bool found = RValue_Kind(&bestSalt) != VALUE_UNDEFINED;
        // With no uncollected food in range the tip uses the given point. The offset is
        // subtracted, which puts it above, as y grows downwards.
        Show(self, other, str_salt, str_world_anchor, found ? vnl::GetOn(bestSalt, var_x) : vnl::Local(x),
             vnl::Sub(found ? vnl::GetOn(bestSalt, var_y) : vnl::Local(y), off), -1);
    }
    if (!vnl::Truth(vnl::GetOn(t, var_drank))) {
        if (RValue_Kind(&bestLake) != VALUE_UNDEFINED) {
            Show(self, other, str_water, str_world_anchor,
                 vnl::Add(vnl::GetOn(bestLake, var_body_x), vnl::Mul(vnl::GetOn(bestLake, var_body_w), 0.5)),
                 vnl::Sub(vnl::GetOn(bestLake, var_body_y), off), -1);
        } else {
            // The fallback for water goes below the point while the one for salt goes above, so
            // they do not overlap: at y = 500 with an offset of 40 they stand at 540 and 460.
            Show(self, other, str_water, str_world_anchor, x, vnl::Add(y, off), -1);
        }
    }
    return result;
}

VNL_SCRIPT(tutorial_step) {
    VNL_LINE(40);
    vnl::Local t = vnl::GetGlobal(var_tut);
    // 1, 2. The title and the intro drop the events; menus that stop play
    // keep them for the first frame after.
    if (Flag(var_title_open) || Flag(var_intro_active)) {
        vnl::SetOn(t, var_events, vnl::EmptyStruct(self, other, fn_NewVNLObject));
        return result;
    }
    // Returning here also holds timers and fades, so a tip's time does not run out behind a menu.
    if (Flag(var_pause_open) || Flag(var_debug_open) || Flag(var_logo_open)) return result;
    VNL_LINE(41);
    const vnl::Local ev = vnl::GetOn(t, var_events);
    vnl::RootScope keep(ev);
    const vnl::Local tipFrames = Vis(self, other, str_tutorial_tip_frames);
    // The record is swapped before any event is handled. Whatever is reported from here on lands
    // in the new one and waits for the next active frame, while ev keeps this frame's set.
    vnl::SetOn(t, var_events, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    // Opacity change per frame for the tips and the camera tutor: a setting of 20 gives 0.05. The
    // lower bound of 1 prevents division by zero.
    const double f = 1.0 / std::max(1.0, VisReal(self, other, str_tutorial_fade_frames));
    auto has = [&](const vnl::ConstString& name) { return vnl::Truth(VNL_CALL(variable_struct_exists, ev, name)); };
    auto event = [&](const vnl::ConstString& name) { return VNL_CALL(variable_struct_get, ev, name); };
    const double fps = GameSpeed(self, other);
    VNL_LINE(42);
    // 4. The first tip, over the mycelium's origin.
    Show(self, other, str_shoot, str_world_anchor, vnl::GetGlobal(var_start_x),
         vnl::Sub(vnl::CallScript(self, other, scr_worldgen::vnl_Script_wld, str_surface_height_px),
                  Vis(self, other, str_tutorial_shoot_offset_y)),
         -1);
    // 5-7. The hand follows the first tip until the player aims.
    if (has(str_aim)) vnl::SetOn(t, var_hand_done, true);
    if (vnl::Truth(vnl::GetOn(t, var_hand_done))) {
        const double a = vnl::Real(vnl::GetOn(t, var_hand_alpha)) -
                         1.0 / std::max(1.0, VisReal(self, other, str_tutorial_hand_fade_frames));
        vnl::SetOn(t, var_hand_alpha, std::max(0.0, a));
    } else {
        // Tips fade at the end of the step, so this copies the opacity the tip reached in the
        // previous frame.
        vnl::SetOn(t, var_hand_alpha, vnl::GetOn(Tip(self, other, str_shoot), var_alpha));
    }
    if (vnl::Greater(vnl::GetOn(t, var_hand_alpha), 0)) {
        // Dividing by the game speed keeps the animation rate independent of it: 12 hand frames a
        // second at speed 60 advance the counter by 0.2. The counter is not wrapped here.
        vnl::SetOn(t, var_hand_frame,
                   vnl::Add(vnl::GetOn(t, var_hand_frame), VisReal(self, other, str_tutorial_hand_fps) / fps));
    }
    VNL_LINE(43);
    // 8-11. Shot, node, food and water.
    if (has(str_shot)) {
        const vnl::Local e = event(str_shot);
        Hide(self, other, str_shoot);
        Show(self, other, str_node, str_world_anchor, vnl::GetOn(e, var_x),
             vnl::Add(vnl::GetOn(e, var_y), Vis(self, other, str_tutorial_world_offset_y)), -1);
    }
    if (has(str_node)) {
        const vnl::Local e = event(str_node);
        Hide(self, other, str_node);
        // Runs before ate and drank are updated below. Food or water reported in the same frame as
        // the node therefore still starts its tip, which is then hidden within this step and ends
        // as done.
        vnl::CallScript(self, other, vnl_Script_tutorial_show_nearest, vnl::GetOn(e, var_x), vnl::GetOn(e, var_y));
    }
    if (has(str_food)) vnl::SetOn(t, var_ate, true);
    if (has(str_water)) vnl::SetOn(t, var_drank, true);
    const bool ate = vnl::Truth(vnl::GetOn(t, var_ate));
    if (ate) Hide(self, other, str_salt);
    VNL_LINE(44);
    // 12. The camera tutor while salt or water remains to be found.
    {
        const bool drank = vnl::Truth(vnl::GetOn(t, var_drank));
        // The camera tutor starts once either tip has left state 0 and lasts until the player has
        // both eaten and drunk. Finished tips still count, so having eaten but not drunk keeps it
        // up.
        const bool wanted =
            (State(self, other, str_salt) != 0 || State(self, other, str_water) != 0) && !(ate && drank);
        const double a = RealOr0(self, other, t, str_camera_alpha_name, var_camera_alpha) + (wanted ? f : -f);
        // Clamping lets the fade reverse at any point and come to rest exactly at 0 or 1.
        vnl::SetOn(t, var_camera_alpha, std::min(1.0, std::max(0.0, a)));
        vnl::SetOn(t, var_camera_frame, RealOr0(self, other, t, str_camera_frame_name, var_camera_frame) +
                                            VisReal(self, other, str_tutorial_camera_fps) / fps);
    }
    if (vnl::Truth(vnl::GetOn(t, var_drank))) Hide(self, other, str_water);
    VNL_LINE(45);
    // 14-20. Length, upgrades, mushrooms, clay and rain.
    if (vnl::GreaterEqual(vnl::CallScript(self, other, scr_game::vnl_Script_mycelium_cm),
                          Vis(self, other, str_tutorial_xp_cm))) {
        Show(self, other, str_xp, str_screen_anchor, 0.5, 0.22, Vis(self, other, str_tutorial_short_frames));
    }
    {
        const vnl::Local xpTip = Tip(self, other, str_xp);
        // Done is not enough: the length tip must also have faded to 0, so the two are not on
        // screen together.
        if (vnl::Equal(vnl::GetOn(xpTip, var_state), 2) && vnl::LessEqual(vnl::GetOn(xpTip, var_alpha), 0)) {
            Show(self, other, str_upgrade, str_upgrades_anchor, 0, 0, tipFrames);
        }
    }
    const bool menu = Flag(var_menu_open);
    // Comes after the show above, so if the length tip has gone while the menu is open, the
    // upgrade tip starts and ends in the same step and counts as done without becoming visible.
    if (menu) Hide(self, other, str_upgrade);
    if (!menu) {
        for (int type = 0; type < 8; ++type) {
            // One unlocked type among the eight is enough, so the search ends at the first.
            if (vnl::Truth(vnl::CallScript(self, other, scr_life::vnl_Script_mushroom_type_unlocked, type))) {
                Show(self, other, str_mushrooms, str_screen_anchor, 0.5, 0.22, tipFrames);
                break;
            }
        }
    }
    if (has(str_mushroom)) Hide(self, other, str_mushrooms);
    if (has(str_clay)) {
        const vnl::Local e = event(str_clay);
        Show(self, other, str_clay, str_world_anchor, vnl::GetOn(e, var_x),
             vnl::Add(vnl::GetOn(e, var_y), Vis(self, other, str_tutorial_world_offset_y)),
             VisReal(self, other, str_tutorial_clay_seconds) * fps);
    }
    // The tip has no timer and lasts as long as the rain does. Once the first rain is over it is
    // done, and later rain does not bring it back.
    if (vnl::Truth(vnl::CallScript(self, other, scr_weather::vnl_Script_weather_is_raining))) {
        Show(self, other, str_rain, str_screen_anchor, 0.5, 0.3, -1);
    } else {
        Hide(self, other, str_rain);
    }
    VNL_LINE(46);
    // 21. The last tip once every other (clay aside) is done and gone. A
    // salt or water tip never shown counts as done once the player has eaten
    // or drunk: a first shot that reaches either never shows it.
    {
        const bool drank = vnl::Truth(vnl::GetOn(t, var_drank));
        bool allDone = true;
        for (const vnl::ConstString* key : kOrder) {
            // The final tip is skipped because it would otherwise wait for itself. Clay is
            // skipped, so the ending does not depend on a clay event ever being reported.
            if (key == &str_final || key == &str_clay) continue;
            const vnl::Local tip = Tip(self, other, *key);
            const double state = vnl::Real(vnl::GetOn(tip, var_state));
            // After the player has eaten, tutorial_show_nearest leaves out the salt tip, which
            // then stays at state 0 for good; the same goes for water after drinking. Without this
            // exception the final tip would never come.
            const bool skipped = state == 0 && ((key == &str_salt && ate) || (key == &str_water && drank));
            // The opacity test makes the final tip wait until the others have faded out as well.
            // Rain has no exception, so it must have rained and stopped once.
            if ((state != 2 && !skipped) || vnl::Greater(vnl::GetOn(tip, var_alpha), 0)) {
                allDone = false;
                break;
            }
        }
        if (allDone) {
            Show(self, other, str_final, str_screen_anchor, 0.5, 0.4, Vis(self, other, str_tutorial_final_frames));
        }
    }
    VNL_LINE(47);
    // 22. Timers and fades.
    for (const vnl::ConstString* key : kOrder) {
        const vnl::Local tip = Tip(self, other, *key);
        const double alpha = vnl::Real(vnl::GetOn(tip, var_alpha));
        if (vnl::Equal(vnl::GetOn(tip, var_state), 1)) {
            // A timer of 3 goes to 2, 1 and 0 and ends the tip on the third step. A tip shown with
            // 0 or less is never counted down and stays until it is hidden.
            if (vnl::Greater(vnl::GetOn(tip, var_timer), 0)) {
                const vnl::Local left = vnl::Sub(vnl::GetOn(tip, var_timer), 1);
                vnl::SetOn(tip, var_timer, left);
                if (vnl::LessEqual(left, 0)) vnl::SetOn(tip, var_state, 2);
            }
            // This also runs in the frame the timer expires, so the fade-out begins one frame
            // later.
            vnl::SetOn(tip, var_alpha, std::min(1.0, alpha + f));
        } else {
            // Covers tips not shown yet as well as finished ones; the former are already at 0 and
            // the clamp keeps them there.
            vnl::SetOn(tip, var_alpha, std::max(0.0, alpha - f));
        }
    }
    return result;
}

}  // namespace tutorial

// Replaces any earlier hook, and an empty function turns it off. The hook is static and outlives
// tutorial_init, so it stays in place until it is set again.
void SetTutorialEventHookForTests(std::function<void(const std::string&, double, double)> hook) {
    tutorial::TutorialEventHook() = std::move(hook);
}
}  // namespace scr_game
