// Stand-in of save_game, which obj_game calls, until saving lands. Its row
// stands at the end of obj_game's list.
#include "game/obj_game/obj_game_standins.h"

namespace obj_game {

extern ::vnl::UnitRecords vnl_unit;

namespace standins {


int64_t g_saveCalls = 0;

// --- stand-in --- save_game(): nothing is written yet.
VNL_SCRIPT(save_game) {
    ++g_saveCalls;
    return result;
}

}  // namespace standins

int64_t SaveGameCallsForTests() { return standins::g_saveCalls; }
void ResetSaveGameCallsForTests() { standins::g_saveCalls = 0; }

}  // namespace obj_game
