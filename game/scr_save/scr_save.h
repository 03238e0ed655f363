// scr_save: what the other units of the game call directly.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_save {
// save_init(): no save slot chosen.
VNL_DECLARE_SCRIPT(save_init);
// save_path(slot), save_meta_path(slot): the slot's file names.
VNL_DECLARE_SCRIPT(save_path);
VNL_DECLARE_SCRIPT(save_meta_path);
// save_write_text(path, text): true when the file now holds the text; on
// failure the old file stays whole.
VNL_DECLARE_SCRIPT(save_write_text);
// save_read_text(path): the file's text, undefined without a readable file.
VNL_DECLARE_SCRIPT(save_read_text);
// save_slot_meta(slot): the slot's meta record, undefined for an empty slot.
VNL_DECLARE_SCRIPT(save_slot_meta);
// save_any_exists(): some slot holds a saved game.
VNL_DECLARE_SCRIPT(save_any_exists);
// save_start_new(slot, name): a new game in the slot.
VNL_DECLARE_SCRIPT(save_start_new);
// save_step(): the autosave countdown, once a frame.
VNL_DECLARE_SCRIPT(save_step);
// save_copy_struct(s): a shallow copy.
VNL_DECLARE_SCRIPT(save_copy_struct);
// save_game(): the running game written into its slot.
VNL_DECLARE_SCRIPT(save_game);
// load_game(slot): the slot's game made the running one.
VNL_DECLARE_SCRIPT(load_game);
extern const vnl::Unit kUnit;
}  // namespace scr_save
