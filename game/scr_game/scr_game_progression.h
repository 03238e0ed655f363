// scr_game's progression: the tutorial tips and their drawing, the evolution
// tasks with their panel, the goals, the text and sprite fitting they
// share, the goals popup and the migration cinematic. Each group lives in its own file; their rows stand in scr_game's
// list (scr_game.cpp) through SCR_GAME_PROGRESSION_ROWS.
#pragma once

#include <functional>
#include <string>

#include "runner/Script/CompiledGame.h"

#define SCR_GAME_DECLARE_(ns, name) \
    namespace ns {                  \
    extern QXCFunctionRef row_##name; \
    VNL_DECLARE_SCRIPT(name);       \
    }                               \
    using ns::row_##name;           \
    using ns::vnl_Script_##name;

namespace scr_game {
// Tutorial tips (scr_game_tutorial.cpp).
SCR_GAME_DECLARE_(tutorial, tutorial_init)
SCR_GAME_DECLARE_(tutorial, tutorial_event)
SCR_GAME_DECLARE_(tutorial, tutorial_show)
SCR_GAME_DECLARE_(tutorial, tutorial_hide)
SCR_GAME_DECLARE_(tutorial, tutorial_state)
SCR_GAME_DECLARE_(tutorial, tutorial_show_nearest)
SCR_GAME_DECLARE_(tutorial, tutorial_step)
// Goals (scr_game_goals.cpp).
SCR_GAME_DECLARE_(goals, goal_met)
SCR_GAME_DECLARE_(goals, goal_spore_count)
SCR_GAME_DECLARE_(goals, goal_number_text)
// Evolution tasks (scr_game_tasks.cpp).
SCR_GAME_DECLARE_(tasks, tasks_init)
SCR_GAME_DECLARE_(tasks, tasks_defs)
SCR_GAME_DECLARE_(tasks, tasks_stat_add)
SCR_GAME_DECLARE_(tasks, tasks_met)
SCR_GAME_DECLARE_(tasks, tasks_step)
SCR_GAME_DECLARE_(tasks, tasks_block_open)
SCR_GAME_DECLARE_(tasks, tasks_block_toggle)
// Text and sprite fitting (scr_game_fit.cpp).
SCR_GAME_DECLARE_(fit, goal_text_scale)
SCR_GAME_DECLARE_(fit, goal_fit)
SCR_GAME_DECLARE_(fit, goal_sprite_fit)
SCR_GAME_DECLARE_(fit, goal_sprite_part_fit)
// Tutorial drawing (scr_game_tutorial_draw.cpp).
SCR_GAME_DECLARE_(tutorial_draw, tutorial_draw)
SCR_GAME_DECLARE_(tutorial_draw, tutorial_wrap)
// Tasks panel items, layout and input, drawing (scr_game_tasks_items.cpp,
// scr_game_tasks_layout.cpp, scr_game_tasks_draw.cpp).
SCR_GAME_DECLARE_(tasks_items, tasks_block_items)
SCR_GAME_DECLARE_(tasks_layout, tasks_blocks)
SCR_GAME_DECLARE_(tasks_layout, tasks_header_rect)
SCR_GAME_DECLARE_(tasks_layout, tasks_visible)
SCR_GAME_DECLARE_(tasks_layout, tasks_mouse_step)
SCR_GAME_DECLARE_(tasks_draw, tasks_draw)
SCR_GAME_DECLARE_(tasks_draw, tasks_block_draw)
// The goals popup (scr_game_popup.cpp).
SCR_GAME_DECLARE_(popup, tasks_popup_open)
SCR_GAME_DECLARE_(popup, tasks_popup_close)
SCR_GAME_DECLARE_(popup, tasks_popup_rect)
SCR_GAME_DECLARE_(popup, tasks_popup_buttons)
SCR_GAME_DECLARE_(popup, tasks_popup_step)
SCR_GAME_DECLARE_(popup, tasks_popup_draw)
// The migration cinematic (scr_game_cine.cpp).
SCR_GAME_DECLARE_(cine, cine_active)
SCR_GAME_DECLARE_(cine, cine_blocking)
SCR_GAME_DECLARE_(cine, cine_showing)
SCR_GAME_DECLARE_(cine, cine_spore_spots)
SCR_GAME_DECLARE_(cine, cine_show_start)
SCR_GAME_DECLARE_(cine, cine_ball)
SCR_GAME_DECLARE_(cine, cine_planet_start)
SCR_GAME_DECLARE_(cine, cine_span)
SCR_GAME_DECLARE_(cine, cine_shake)
SCR_GAME_DECLARE_(cine, cine_step)
SCR_GAME_DECLARE_(cine, cine_draw)

// For tests only: called with every tutorial_event, also before the tutorial
// exists (x and y NaN when not given as numbers); none by default.
void SetTutorialEventHookForTests(std::function<void(const std::string&, double, double)> hook);
}  // namespace scr_game

#undef SCR_GAME_DECLARE_

#define SCR_GAME_ROW_(name) ::vnl::ScriptRow<false, false>("vnl_Script_" #name, vnl_Script_##name, &row_##name)
// The progression's rows, in the order of its functions above.
#define SCR_GAME_PROGRESSION_ROWS                                                                              \
    SCR_GAME_ROW_(tutorial_init), SCR_GAME_ROW_(tutorial_event), SCR_GAME_ROW_(tutorial_show),                 \
        SCR_GAME_ROW_(tutorial_hide), SCR_GAME_ROW_(tutorial_state), SCR_GAME_ROW_(tutorial_show_nearest),     \
        SCR_GAME_ROW_(tutorial_step), SCR_GAME_ROW_(goal_met), SCR_GAME_ROW_(goal_spore_count),                \
        SCR_GAME_ROW_(goal_number_text), SCR_GAME_ROW_(tasks_init), SCR_GAME_ROW_(tasks_defs),                 \
        SCR_GAME_ROW_(tasks_stat_add), SCR_GAME_ROW_(tasks_met), SCR_GAME_ROW_(tasks_step),                    \
        SCR_GAME_ROW_(tasks_block_open), SCR_GAME_ROW_(tasks_block_toggle), SCR_GAME_ROW_(goal_text_scale),    \
        SCR_GAME_ROW_(goal_fit), SCR_GAME_ROW_(goal_sprite_fit), SCR_GAME_ROW_(goal_sprite_part_fit),          \
        SCR_GAME_ROW_(tutorial_draw), SCR_GAME_ROW_(tutorial_wrap), SCR_GAME_ROW_(tasks_block_items),          \
        SCR_GAME_ROW_(tasks_blocks), SCR_GAME_ROW_(tasks_header_rect), SCR_GAME_ROW_(tasks_visible),           \
        SCR_GAME_ROW_(tasks_mouse_step), SCR_GAME_ROW_(tasks_draw), SCR_GAME_ROW_(tasks_block_draw),           \
        SCR_GAME_ROW_(tasks_popup_open), SCR_GAME_ROW_(tasks_popup_close), SCR_GAME_ROW_(tasks_popup_rect),   \
        SCR_GAME_ROW_(tasks_popup_buttons), SCR_GAME_ROW_(tasks_popup_step), SCR_GAME_ROW_(tasks_popup_draw),  \
        SCR_GAME_ROW_(cine_active), SCR_GAME_ROW_(cine_blocking), SCR_GAME_ROW_(cine_showing),                 \
        SCR_GAME_ROW_(cine_spore_spots), SCR_GAME_ROW_(cine_show_start), SCR_GAME_ROW_(cine_ball),             \
        SCR_GAME_ROW_(cine_planet_start), SCR_GAME_ROW_(cine_span), SCR_GAME_ROW_(cine_shake),                 \
        SCR_GAME_ROW_(cine_step), SCR_GAME_ROW_(cine_draw)
