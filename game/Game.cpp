// The registration point of the compiled game: every unit, in the order of
// its rows (script assets first, then objects in object index order). A new
// unit is added here and in its folder; CMake picks its sources up.
#include "game/Game.h"

namespace scr_audio {
extern const vnl::Unit kUnit;
}
namespace scr_balance {
extern const vnl::Unit kUnit;
}
namespace scr_game {
extern const vnl::Unit kUnit;
}
namespace scr_life {
extern const vnl::Unit kUnit;
}
namespace scr_locale {
extern const vnl::Unit kUnit;
}
namespace scr_logo {
extern const vnl::Unit kUnit;
}
namespace scr_save {
extern const vnl::Unit kUnit;
}
namespace scr_skilltree {
extern const vnl::Unit kUnit;
}
namespace scr_stones {
extern const vnl::Unit kUnit;
}
namespace scr_upgrades {
extern const vnl::Unit kUnit;
}
namespace scr_visual {
extern const vnl::Unit kUnit;
}
namespace scr_weather {
extern const vnl::Unit kUnit;
}
namespace scr_world {
extern const vnl::Unit kUnit;
}
namespace scr_worldgen {
extern const vnl::Unit kUnit;
}
namespace obj_forest_controller {
extern const vnl::Unit kUnit;
}
namespace obj_game {
extern const vnl::Unit kUnit;
}
namespace obj_hud {
extern const vnl::Unit kUnit;
}
namespace obj_life {
extern const vnl::Unit kUnit;
}
namespace obj_mycelium_controller {
extern const vnl::Unit kUnit;
}

namespace game_registration {

const vnl::Unit* const kUnits[] = {
    &scr_audio::kUnit,
    &scr_balance::kUnit,
    &scr_game::kUnit,
    &scr_life::kUnit,
    &scr_locale::kUnit,
    &scr_logo::kUnit,
    &scr_save::kUnit,
    &scr_skilltree::kUnit,
    &scr_stones::kUnit,
    &scr_upgrades::kUnit,
    &scr_visual::kUnit,
    &scr_weather::kUnit,
    &scr_world::kUnit,
    &scr_worldgen::kUnit,
    &obj_forest_controller::kUnit,
    &obj_game::kUnit,
    &obj_hud::kUnit,
    &obj_life::kUnit,
    &obj_mycelium_controller::kUnit,
};
const int32_t kUnitCount = int32_t(sizeof kUnits / sizeof kUnits[0]);

}  // namespace game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(game_registration::kUnits, game_registration::kUnitCount);
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
