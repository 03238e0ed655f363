#include "runner/Win32/Wallpaper.h"

#include <iterator>

#include "runner/Variable/BuiltinVariables.h"

#include <initializer_list>

WallpaperHolder g_WallpaperConfig;
WallpaperHolder g_WallpaperSubscriptionData;

namespace wallpaper {

bool ReadHolder(const WallpaperHolder& holder, RValue* result) {
    if (!holder.present) return false;
    RValue_CopyInit(result, &holder.value);
    return true;
}

}  // namespace wallpaper

void Wallpaper_ResetHolders() {
    for (WallpaperHolder* holder : {&g_WallpaperConfig, &g_WallpaperSubscriptionData}) {
        RValue_Free(&holder->value);
        *holder = WallpaperHolder{};
    }
}

bool Wallpaper_GV_Config(CInstance*, int32_t, RValue* result) {
    return wallpaper::ReadHolder(g_WallpaperConfig, result);
}

bool Wallpaper_GV_SubscriptionData(CInstance*, int32_t, RValue* result) {
    return wallpaper::ReadHolder(g_WallpaperSubscriptionData, result);
}

// The wallpaper rows of the builtin-variable registry.
void Wallpaper_RegisterVariables() {
    static constexpr BuiltinVariableRow kRows[] = {
        {"wallpaper_config", false, Wallpaper_GV_Config},
        {"wallpaper_subscription_data", false, Wallpaper_GV_SubscriptionData},
    };
    Variable_BuiltIn_AddRows(kRows, std::size(kRows));
}
