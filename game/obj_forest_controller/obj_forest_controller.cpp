// obj_forest_controller: the forest controller: it makes, keeps and draws the surface forest chunk by chunk.
//
// A stand-in until its own issue lands: every event of the object is here,
// so the data file ties each event row to compiled code, and each does
// nothing yet.
#include "runner/Script/CompiledGame.h"

#include "game/scr_world/scr_world_standins.h"

namespace obj_forest_controller {

VNL_UNIT();

VNL_EVENT(obj_forest_controller, Create, 0) {}
VNL_EVENT(obj_forest_controller, Step, 0) {}
// Stand-in: the underground in view 0's camera rectangle.
VNL_EVENT(obj_forest_controller, Draw, 0) { scr_world::standins::ForestControllerDraw(self, other); }
VNL_EVENT(obj_forest_controller, Draw, 73) {}
VNL_EVENT(obj_forest_controller, CleanUp, 0) {}

VNL_OBJECT_ROWS(obj_forest_controller,
                VNL_ROW_EVENT(obj_forest_controller, Create, 0),
                VNL_ROW_EVENT(obj_forest_controller, Step, 0),
                VNL_ROW_EVENT(obj_forest_controller, Draw, 0),
                VNL_ROW_EVENT(obj_forest_controller, Draw, 73),
                VNL_ROW_EVENT(obj_forest_controller, CleanUp, 0));

}  // namespace obj_forest_controller
