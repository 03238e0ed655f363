// obj_mycelium_controller: the mycelium controller: strands, growth, knots and their drawing.
//
// A stand-in until its own issue lands: every event of the object is here,
// so the data file ties each event row to compiled code, and each does
// nothing yet.
#include "runner/Script/CompiledGame.h"

namespace obj_mycelium_controller {

VNL_UNIT();

VNL_EVENT(obj_mycelium_controller, Create, 0) {}
VNL_EVENT(obj_mycelium_controller, Step, 0) {}
VNL_EVENT(obj_mycelium_controller, Draw, 0) {}
VNL_EVENT(obj_mycelium_controller, Draw, 64) {}
VNL_EVENT(obj_mycelium_controller, CleanUp, 0) {}

VNL_OBJECT_ROWS(obj_mycelium_controller,
                VNL_ROW_EVENT(obj_mycelium_controller, Create, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Step, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Draw, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Draw, 64),
                VNL_ROW_EVENT(obj_mycelium_controller, CleanUp, 0));

}  // namespace obj_mycelium_controller
