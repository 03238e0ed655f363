// The registration point of the overlay fixture game: its one unit. The
// runner's entry point linked with this library runs the fixture
// (vantorine_overlay_game).
#include "game/Game.h"

namespace obj_overlay {
extern const vnl::Unit kUnit;
}

namespace overlay_game_registration {

const vnl::Unit* const kUnits[] = {&obj_overlay::kUnit};

}  // namespace overlay_game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(
        overlay_game_registration::kUnits,
        int32_t(sizeof overlay_game_registration::kUnits / sizeof overlay_game_registration::kUnits[0]));
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
