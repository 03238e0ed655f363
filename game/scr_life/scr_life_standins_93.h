// scr_life stand-ins (scr_life_standins_93.cpp) of the leaves' faces and art
// that the backdrop leaves use, until the leaves issue lands and drops them:
// leaf_face_for_wind(wind) as the leaves define it (1 for a wind of 0 or
// more, swapped by "leaf_face_flip"), leaf_art_init() doing nothing, and
// leaf_art_frame(leaf) a {shape} whose shape is sprite 69 for face 0 and 64
// for face 1 (the face being left while a leaf turns).
#pragma once

#include "runner/Script/CompiledGame.h"

#define SCR_LIFE_STANDINS_93(X) \
    X(leaf_face_for_wind)       \
    X(leaf_art_init)            \
    X(leaf_art_frame)

namespace scr_life {
#define SCR_LIFE_DECLARE_STANDIN_93(name) \
    extern QXCFunctionRef row_##name;     \
    VNL_DECLARE_SCRIPT(name);
SCR_LIFE_STANDINS_93(SCR_LIFE_DECLARE_STANDIN_93)
#undef SCR_LIFE_DECLARE_STANDIN_93
}  // namespace scr_life
