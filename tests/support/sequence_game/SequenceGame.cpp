// The registration point of the sequence fixture game: its one unit. The
// runner's entry point linked with this library runs the fixture
// (vantorine_sequence_game).
#include "game/Game.h"

namespace obj_watch {
extern const vnl::Unit kUnit;
}

namespace sequence_game_registration {

const vnl::Unit* const kUnits[] = {&obj_watch::kUnit};

}  // namespace sequence_game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(
        sequence_game_registration::kUnits,
        int32_t(sizeof sequence_game_registration::kUnits / sizeof sequence_game_registration::kUnits[0]));
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
