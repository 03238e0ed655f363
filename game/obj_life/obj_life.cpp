// obj_life: the living things: animals, mushrooms, birds and their spawning.
//
// A stand-in until its own issue lands: every event of the object is here,
// so the data file ties each event row to compiled code, and each does
// nothing yet.
#include "runner/Script/CompiledGame.h"

namespace obj_life {

VNL_UNIT();

VNL_EVENT(obj_life, Create, 0) {}
VNL_EVENT(obj_life, Step, 0) {}
VNL_EVENT(obj_life, Draw, 0) {}

VNL_OBJECT_ROWS(obj_life,
                VNL_ROW_EVENT(obj_life, Create, 0),
                VNL_ROW_EVENT(obj_life, Step, 0),
                VNL_ROW_EVENT(obj_life, Draw, 0));

}  // namespace obj_life
