// obj_mycelium_controller: the mycelium controller: strands, growth, knots and their drawing.
//
// Every event of the object is here, so the data file ties each event row to
// compiled code. Until their own issues land the events are stand-ins
// (obj_mycelium_controller_standins.cpp): enough of the controller for the
// strand tiles and the strand drawing (obj_mycelium_controller_strands.cpp).
#include "runner/Script/CompiledGame.h"

#include "game/obj_mycelium_controller/obj_mycelium_controller_standins.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"

namespace obj_mycelium_controller {

VNL_UNIT();

VNL_EVENT(obj_mycelium_controller, Create, 0) { standins::Create(self, other); }
VNL_EVENT(obj_mycelium_controller, Step, 0) { standins::Step(self, other); }
VNL_EVENT(obj_mycelium_controller, Draw, 0) {}
VNL_EVENT(obj_mycelium_controller, Draw, 64) { standins::DrawGui(self, other); }
VNL_EVENT(obj_mycelium_controller, CleanUp, 0) { standins::CleanUp(self, other); }

VNL_OBJECT_ROWS(obj_mycelium_controller,
                VNL_ROW_EVENT(obj_mycelium_controller, Create, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Step, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Draw, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Draw, 64),
                VNL_ROW_EVENT(obj_mycelium_controller, CleanUp, 0),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_growth_bake", strands::vnl_Script_myc_growth_bake, &strands::row_myc_growth_bake),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_tile_add", strands::vnl_Script_myc_tile_add, &strands::row_myc_tile_add),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_tile_merge", strands::vnl_Script_myc_tile_merge, &strands::row_myc_tile_merge),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_tiles_step", strands::vnl_Script_myc_tiles_step, &strands::row_myc_tiles_step),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_tiles_clear", strands::vnl_Script_myc_tiles_clear, &strands::row_myc_tiles_clear),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_bake_queue_all", strands::vnl_Script_myc_bake_queue_all, &strands::row_myc_bake_queue_all),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_bake_compare", strands::vnl_Script_myc_bake_compare, &strands::row_myc_bake_compare),
                ::vnl::ScriptRow<false, false>("vnl_Script_myc_draw_strands", strands::vnl_Script_myc_draw_strands, &strands::row_myc_draw_strands));

}  // namespace obj_mycelium_controller
