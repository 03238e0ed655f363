// obj_hud: the HUD object: its state, layout and input (the Create event,
// the Begin Step and their methods) and its screen-space drawing (Draw GUI
// End), one file for each of its parts; this one holds the record list and
// its list of rows.
#include "game/obj_hud/obj_hud.h"

namespace obj_hud {

// Builds the table that ties each script and event name of the HUD object to its C++ function and
// its row record. Three short-lived macros derive all of these from one namespace and one name, so
// a row cannot pair a name with another function's record. The functions live in sibling
// namespaces and are declared in obj_hud.h, which must declare a function before it can be listed
// here. Helpers that are called directly from C++, such as the vignette, have no row.
VNL_UNIT();

// A row of a function defined in one of the object's files.
#define HUD_ROW(ns, name) \
    ::vnl::ScriptRow<false, false>("vnl_Script_" #name, ns::vnl_Script_##name, ns::vnl_Script_##name, &ns::row_##name)
// Differs from HUD_ROW in its two template flags and in passing the function once instead of
// twice. It is for the record constructors such as HudRect, which other code creates through
// vnl::New with the same row record that is listed here.
#define HUD_CONSTRUCTOR_ROW(ns, name) \
    ::vnl::ScriptRow<true, true>("vnl_Script_" #name, ns::vnl_Script_##name, &ns::row_##name)
// The event word is used both as text and as part of identifiers. HUD_EVENT_ROW(input, Step, 1)
// gives the name "vnl_Object_obj_hud_Step_1", the function of that name in input, the record
// row_obj_hud_Step_1, and the pair kEvent_Step and 1.
#define HUD_EVENT_ROW(ns, event, sub)                                                                    \
    ::vnl::EventRow("vnl_Object_obj_hud_" #event "_" #sub, ns::vnl_Object_obj_hud_##event##_##sub,          \
                    &ns::row_obj_hud_##event##_##sub, ::vnl::kEvent_##event, sub)

// The first argument of a row must be the namespace that defines the function, since it is pasted
// in front of both the function and its record; a wrong one fails to compile. Subevent 1 of Step
// is Begin Step, and 75 of Draw is Draw GUI End.
VNL_OBJECT_ROWS(obj_hud,
                HUD_EVENT_ROW(create, Create, 0),
                HUD_CONSTRUCTOR_ROW(text, HudRect),
                HUD_CONSTRUCTOR_ROW(text, HudPoint),
                HUD_ROW(text, hud_text),
                HUD_ROW(text, hud_fit),
                HUD_ROW(text, hud_text_box),
                HUD_CONSTRUCTOR_ROW(layout, HudPlacement),
                HUD_CONSTRUCTOR_ROW(layout, HudLayout),
                HUD_ROW(layout, hud_layout_apply),
                HUD_ROW(layout, hud_points_tab_rect),
                HUD_ROW(layout, hud_wind_tab_rect),
                HUD_ROW(layout, hud_icon_number),
                HUD_ROW(layout, hud_draw_button),
                HUD_CONSTRUCTOR_ROW(build, HudBuildLayout),
                HUD_CONSTRUCTOR_ROW(build, HudCamNavLayout),
                HUD_ROW(build, hud_cam_sprite),
                HUD_ROW(build, hud_cam_x),
                HUD_ROW(build, hud_cam_pick),
                HUD_ROW(build, hud_cam_draw),
                HUD_ROW(build, hud_build_types),
                HUD_ROW(build, hud_build_slot_step),
                HUD_ROW(build, hud_build_slot_rect),
                HUD_ROW(build, hud_build_mouse_over),
                HUD_ROW(build, hud_build_close),
                HUD_ROW(build, hud_upgrades_button_rect),
                HUD_ROW(build, hud_upgrades_button_over),
                HUD_ROW(menus, hud_pause_cy),
                HUD_ROW(menus, hud_pause_item_disabled),
                HUD_ROW(menus, hud_credits_top),
                HUD_ROW(menus, hud_credits_back_rect),
                HUD_ROW(menus, hud_slot_open),
                HUD_ROW(menus, hud_slot_close),
                HUD_ROW(menus, hud_slot_button_rect),
                HUD_ROW(menus, hud_slot_label),
                HUD_ROW(menus, hud_title_item_disabled),
                HUD_ROW(menus, hud_title_button_rect),
                HUD_ROW(menus, hud_volume_slider_rect),
                HUD_ROW(menus, hud_pause_button_rect),
                HUD_ROW(menus, hud_close_button_rect),
                HUD_ROW(menus, hud_recentre_button_rect),
                HUD_ROW(menus, hud_logo_button_rect),
                HUD_ROW(menus, hud_logo_reroll_rect),
                HUD_ROW(menus, hud_logo_clear_rect),
                // The upgrade-tree view, bound in the Create event.
                HUD_ROW(tree, hud_tree_canvas),
                HUD_ROW(tree, hud_tree_world),
                HUD_ROW(tree, hud_tree_screen),
                HUD_ROW(tree, hud_tree_label_back),
                HUD_ROW(tree, hud_tree_radius),
                HUD_ROW(tree, hud_tree_fit),
                HUD_ROW(tree, hud_tree_text_scale),
                HUD_ROW(tree, hud_tree_clamp_view),
                HUD_ROW(tree, hud_tree_pick),
                HUD_EVENT_ROW(input, Step, 1),
                HUD_EVENT_ROW(draw, Draw, 75));

#undef HUD_ROW
#undef HUD_CONSTRUCTOR_ROW
#undef HUD_EVENT_ROW

}  // namespace obj_hud
