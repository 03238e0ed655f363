// Stand-in of the game sound's sfx_play (see scr_weather_standins_93.h).
#include "game/scr_weather/scr_weather_standins_93.h"

namespace scr_weather {
extern ::vnl::UnitRecords vnl_unit;

std::vector<double>& SfxPlayedForTests() {
    static std::vector<double> played;
    return played;
}

// Stand-in (the game sound's part): notes the sound, plays nothing.
VNL_SCRIPT(sfx_play) {
    SfxPlayedForTests().push_back(vnl::Real(VNL_ARG(0)));
    VNL_RETURN(-1);
}

}  // namespace scr_weather
