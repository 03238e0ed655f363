// scr_visual: the visual tuning table read by vis(key). A stand-in: it holds the keys
// the game reads so far, with their defaults; the visual issue fills it whole.
#include "game/scr_visual/scr_visual.h"

namespace scr_visual {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_VAR(visual);
VNL_VAR(wind_min_strength);
VNL_VAR(wind_max_strength);
VNL_VAR(wind_change_interval);
VNL_VAR(camera_reach_margin_px);
VNL_VAR(screen_width_px);
VNL_VAR(screen_height_px);
VNL_VAR(bw_gain);
VNL_VAR(bw_pivot);
VNL_VAR(bw_contrast);
VNL_VAR(bw_gamma);
VNL_VAR(bw_glow_threshold);
VNL_VAR(bw_glow_strength);
VNL_VAR(bw_glow_halo);
VNL_VAR(glow_downscale);
VNL_VAR(glow_wide);
VNL_VAR(volume_sfx);
VNL_VAR(volume_music);
VNL_VAR(rain_sound_volume);
VNL_VAR(forest_volume);
VNL_VAR(forest_rain_level);
VNL_VAR(forest_duck_frames);
VNL_VAR(ambience_pan);
VNL_VAR(ambience_bird_min_sec);
VNL_VAR(ambience_bird_max_sec);
VNL_VAR(ambience_bird_volume);
VNL_VAR(ambience_creak_min_sec);
VNL_VAR(ambience_creak_max_sec);
VNL_VAR(ambience_creak_volume);
VNL_VAR(ambience_woodpecker_min_sec);
VNL_VAR(ambience_woodpecker_max_sec);
VNL_VAR(ambience_woodpecker_volume);
VNL_VAR(ambience_leaves_min_sec);
VNL_VAR(ambience_leaves_max_sec);
VNL_VAR(ambience_leaves_volume);
VNL_VAR(water_touch_volume);
VNL_VAR(water_touch_cooldown_frames);
VNL_VAR(hyphae_len_tiny);
VNL_VAR(hyphae_len_mid);
VNL_VAR(hyphae_len_long);
VNL_VAR(hyphae_end_at);
VNL_VAR(hyphae_volume);
VNL_VAR(hyphae_middle_volume);
VNL_VAR(hyphae_taper_from);
VNL_VAR(hyphae_taper_to);
VNL_VAR(hyphae_middle_fade_frames);
VNL_VAR(hyphae_loop_start);
VNL_VAR(hyphae_loop_tail);
VNL_VAR(sound_camera_fade_views);
VNL_VAR(mush_grow_volume);
VNL_VAR(smallshroom_grow_volume);
VNL_VAR(sound_world_reach_views);
VNL_VAR(sound_pan_edge);
VNL_VAR(sound_pan_far);

VNL_SCRIPT(visual_init) {
    vnl::Local table = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(table.pObj);
    vnl::SetOn(table, var_wind_min_strength, 1);
    vnl::SetOn(table, var_wind_max_strength, 3);
    vnl::SetOn(table, var_wind_change_interval, 420);
    vnl::SetOn(table, var_camera_reach_margin_px, 640);
    vnl::SetOn(table, var_screen_width_px, 1920);
    vnl::SetOn(table, var_screen_height_px, 1080);
    vnl::SetOn(table, var_bw_gain, 1.15);
    vnl::SetOn(table, var_bw_pivot, 0.38);
    vnl::SetOn(table, var_bw_contrast, 1.45);
    vnl::SetOn(table, var_bw_gamma, 0.95);
    vnl::SetOn(table, var_bw_glow_threshold, 0.5);
    vnl::SetOn(table, var_bw_glow_strength, 0.45);
    vnl::SetOn(table, var_bw_glow_halo, 0.5);
    vnl::SetOn(table, var_glow_downscale, 6);
    vnl::SetOn(table, var_glow_wide, 3);
    vnl::SetOn(table, var_volume_sfx, 0.8);
    vnl::SetOn(table, var_volume_music, 0.55);
    vnl::SetOn(table, var_rain_sound_volume, 1);
    vnl::SetOn(table, var_forest_volume, 1);
    vnl::SetOn(table, var_forest_rain_level, 0.3);
    vnl::SetOn(table, var_forest_duck_frames, 300);
    vnl::SetOn(table, var_ambience_pan, 0.4);
    vnl::SetOn(table, var_ambience_bird_min_sec, 60);
    vnl::SetOn(table, var_ambience_bird_max_sec, 120);
    vnl::SetOn(table, var_ambience_bird_volume, 1);
    vnl::SetOn(table, var_ambience_creak_min_sec, 60);
    vnl::SetOn(table, var_ambience_creak_max_sec, 120);
    vnl::SetOn(table, var_ambience_creak_volume, 1);
    vnl::SetOn(table, var_ambience_woodpecker_min_sec, 60);
    vnl::SetOn(table, var_ambience_woodpecker_max_sec, 120);
    vnl::SetOn(table, var_ambience_woodpecker_volume, 1);
    vnl::SetOn(table, var_ambience_leaves_min_sec, 90);
    vnl::SetOn(table, var_ambience_leaves_max_sec, 150);
    vnl::SetOn(table, var_ambience_leaves_volume, 1);
    vnl::SetOn(table, var_water_touch_volume, 1);
    vnl::SetOn(table, var_water_touch_cooldown_frames, 30);
    vnl::SetOn(table, var_hyphae_len_tiny, 80);
    vnl::SetOn(table, var_hyphae_len_mid, 128);
    vnl::SetOn(table, var_hyphae_len_long, 224);
    vnl::SetOn(table, var_hyphae_end_at, 0.85);
    vnl::SetOn(table, var_hyphae_volume, 1);
    vnl::SetOn(table, var_hyphae_middle_volume, 0.6);
    vnl::SetOn(table, var_hyphae_taper_from, 0.6);
    vnl::SetOn(table, var_hyphae_taper_to, 0.5);
    vnl::SetOn(table, var_hyphae_middle_fade_frames, 21);
    vnl::SetOn(table, var_hyphae_loop_start, 0.2);
    vnl::SetOn(table, var_hyphae_loop_tail, 0.43);
    vnl::SetOn(table, var_sound_camera_fade_views, 0.5);
    vnl::SetOn(table, var_mush_grow_volume, 1);
    vnl::SetOn(table, var_smallshroom_grow_volume, 1);
    vnl::SetOn(table, var_sound_world_reach_views, 1);
    vnl::SetOn(table, var_sound_pan_edge, 0.4);
    vnl::SetOn(table, var_sound_pan_far, 0.85);
    vnl::SetGlobal(var_visual, table);
    return result;
}

VNL_SCRIPT(vis) { VNL_RETURN(VNL_CALL(variable_struct_get, vnl::GetGlobal(var_visual), VNL_ARG(0))); }

VNL_SCRIPT_ROWS(scr_visual,
                VNL_ROW_SCRIPT(visual_init),
                VNL_ROW_SCRIPT(vis));

}  // namespace scr_visual
