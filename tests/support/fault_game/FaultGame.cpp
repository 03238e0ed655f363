// The registration point of the fault fixture game: objects that fail or
// leave state behind, for the whole-program tests of the runner's start-up
// and shut-down (vantorine_fault_game). Each data file of the fixture places
// one of them in its one room.
#include "game/Game.h"

namespace obj_fail {
extern const vnl::Unit kUnit;
}
namespace obj_keep {
extern const vnl::Unit kUnit;
}
namespace obj_count {
extern const vnl::Unit kUnit;
}
namespace obj_catch {
extern const vnl::Unit kUnit;
}
namespace obj_wait {
extern const vnl::Unit kUnit;
}
namespace obj_stuck {
extern const vnl::Unit kUnit;
}

namespace fault_game_registration {

const vnl::Unit* const kUnits[] = {&obj_fail::kUnit, &obj_keep::kUnit, &obj_count::kUnit, &obj_catch::kUnit, &obj_wait::kUnit, &obj_stuck::kUnit};

}  // namespace fault_game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(
        fault_game_registration::kUnits,
        int32_t(sizeof fault_game_registration::kUnits / sizeof fault_game_registration::kUnits[0]));
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
