// The registration point of the demonstration game: a script asset and an
// object that use most of the compiled-code kit (global code, constructors
// with statics, methods, instance variables, frames). The runner's entry
// point linked with this library instead of the shipped game's runs it
// (vantorine_demo_game); the demonstration game's tests load its data file.
#include "game/Game.h"

namespace scr_demo {
extern const vnl::Unit kUnit;
}
namespace obj_mover {
extern const vnl::Unit kUnit;
}

namespace game_registration {

const vnl::Unit* const kUnits[] = {&scr_demo::kUnit, &obj_mover::kUnit};
const int32_t kUnitCount = int32_t(sizeof kUnits / sizeof kUnits[0]);

}  // namespace game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(game_registration::kUnits, game_registration::kUnitCount);
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
