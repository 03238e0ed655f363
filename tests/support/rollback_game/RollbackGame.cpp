// The registration point of the rollback fixture game: its two units. The
// runner's entry point linked with this library runs the fixture
// (vantorine_rollback_game).
#include "game/Game.h"

namespace obj_player {
extern const vnl::Unit kUnit;
}
namespace obj_game {
extern const vnl::Unit kUnit;
}

namespace rollback_game_registration {

const vnl::Unit* const kUnits[] = {&obj_player::kUnit, &obj_game::kUnit};

}  // namespace rollback_game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(
        rollback_game_registration::kUnits,
        int32_t(sizeof rollback_game_registration::kUnits / sizeof rollback_game_registration::kUnits[0]));
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
