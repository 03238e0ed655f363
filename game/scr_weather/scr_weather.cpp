// scr_weather: the weather. A stand-in: the record holds only whether it rains,
// false from the start.
#include "game/scr_weather/scr_weather.h"

namespace scr_weather {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_VAR(weather);
VNL_VAR(raining);

VNL_SCRIPT(weather_init) {
    vnl::Local w = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    GCRootScope root(w.pObj);
    vnl::SetOn(w, var_raining, false);
    vnl::SetGlobal(var_weather, w);
    return result;
}

VNL_SCRIPT(weather_is_raining) { VNL_RETURN(vnl::Bool(vnl::Truth(vnl::GetOn(vnl::GetGlobal(var_weather), var_raining)))); }

VNL_SCRIPT_ROWS(scr_weather,
                VNL_ROW_SCRIPT(weather_init),
                VNL_ROW_SCRIPT(weather_is_raining));

}  // namespace scr_weather
