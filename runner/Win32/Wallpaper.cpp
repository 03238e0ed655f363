#include "runner/Win32/Wallpaper.h"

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
