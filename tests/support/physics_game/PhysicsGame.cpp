// The registration point of the physics fixture game: its one unit. The
// runner's entry point linked with this library runs the fixture
// (vantorine_physics_game).
#include "game/Game.h"

namespace obj_pool {
extern const vnl::Unit kUnit;
}

namespace physics_game_registration {

const vnl::Unit* const kUnits[] = {&obj_pool::kUnit};

}  // namespace physics_game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(
        physics_game_registration::kUnits,
        int32_t(sizeof physics_game_registration::kUnits / sizeof physics_game_registration::kUnits[0]));
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
