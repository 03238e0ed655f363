// The registration point of the input fixture game: its one unit. The
// runner's entry point linked with this library instead of the shipped
// game's runs the fixture (vantorine_input_game).
#include "game/Game.h"

namespace obj_probe {
extern const vnl::Unit kUnit;
}

namespace input_game_registration {

const vnl::Unit* const kUnits[] = {&obj_probe::kUnit};

}  // namespace input_game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(
        input_game_registration::kUnits,
        int32_t(sizeof input_game_registration::kUnits / sizeof input_game_registration::kUnits[0]));
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
