// obj_mycelium_controller: the mycelium controller: strands, growth, knots and their drawing.
//
// A stand-in until its own issue lands: the events the later issues build
// do nothing yet. The shot hyphae (myc_strands.cpp, myc_growth.cpp) and the
// Step (myc_step.cpp) are built; the Create binds their methods after the
// stand-in variables and methods (obj_mycelium_controller_standins.cpp).
#include "runner/Script/CompiledGame.h"

#include "game/obj_mycelium_controller/myc_growth.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_standins.h"

namespace obj_mycelium_controller {

VNL_UNIT();

VNL_EVENT(obj_mycelium_controller, Create, 0) {
    standins::CreateVariables(self, other);
    // Last, so that the shot hyphae's methods are the ones bound.
    growth::BindMethods(self);
}
VNL_EVENT(obj_mycelium_controller, Step, 0) { stepping::Step(frame, self, other); }
VNL_EVENT(obj_mycelium_controller, Draw, 0) {}
VNL_EVENT(obj_mycelium_controller, Draw, 64) {}
VNL_EVENT(obj_mycelium_controller, CleanUp, 0) {}

VNL_OBJECT_ROWS(obj_mycelium_controller,
                VNL_ROW_EVENT(obj_mycelium_controller, Create, 0),
                MYC_STANDIN_ROWS
                MYC_GROWTH_ROWS,
                VNL_ROW_EVENT(obj_mycelium_controller, Step, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Draw, 0),
                VNL_ROW_EVENT(obj_mycelium_controller, Draw, 64),
                VNL_ROW_EVENT(obj_mycelium_controller, CleanUp, 0));

}  // namespace obj_mycelium_controller
