// What the live-wallpaper link has received: the configuration holder and the
// subscription-data holder, each with its "value". Nothing fills them while
// the runner is not a live wallpaper ("-wallpaper" runs windowed here).
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

struct WallpaperHolder {
    bool present = false;  // a value was received
    // Whoever stores a struct here keeps it reachable for the collector.
    RValue value = {{0.0}, 0, VALUE_UNDEFINED};
};

extern WallpaperHolder g_WallpaperConfig;
extern WallpaperHolder g_WallpaperSubscriptionData;

// Releases both values and empties the holders (game end and tests).
void Wallpaper_ResetHolders();

// wallpaper_config and wallpaper_subscription_data (read-only): the holder's
// value; without one the read reports no value (false, result unset).
bool Wallpaper_GV_Config(CInstance* self, int32_t arrayIndex, RValue* result);
bool Wallpaper_GV_SubscriptionData(CInstance* self, int32_t arrayIndex, RValue* result);
// Registers wallpaper_config and wallpaper_subscription_data.
void Wallpaper_RegisterVariables();
