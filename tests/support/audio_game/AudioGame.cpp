// The registration point of the audio fixture game: its one unit. The
// runner's entry point linked with this library instead of the shipped
// game's runs the fixture (vantorine_audio_game).
#include "game/Game.h"

namespace obj_audio {
extern const vnl::Unit kUnit;
}

namespace audio_game_registration {

const vnl::Unit* const kUnits[] = {&obj_audio::kUnit};

}  // namespace audio_game_registration

vnl::GameTables& Game_Tables() {
    static vnl::GameTables tables;
    static const bool built = tables.BuildOrReport(
        audio_game_registration::kUnits,
        int32_t(sizeof audio_game_registration::kUnits / sizeof audio_game_registration::kUnits[0]));
    (void)built;
    return tables;
}

void QXC_GetDescriptor(QXCDescriptor* descriptor) { Game_Tables().Fill(descriptor); }
