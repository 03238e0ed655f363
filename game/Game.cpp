// The registration point of the compiled game: every unit, in the order of
// its rows (script assets first, then objects in object index order). A new
// unit is added here and in its folder; CMake picks its sources up.
#include "game/Game.h"

namespace scr_demo {
extern const vnl::Unit kUnit;
}
namespace scr_balance {
extern const vnl::Unit kUnit;
}
namespace obj_mover {
extern const vnl::Unit kUnit;
}

namespace game_registration {

const vnl::Unit* const kUnits[] = {
    &scr_demo::kUnit,
    &scr_balance::kUnit,
    &obj_mover::kUnit,
};

}  // namespace game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(
        game_registration::kUnits, int32_t(sizeof game_registration::kUnits / sizeof game_registration::kUnits[0]));
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
