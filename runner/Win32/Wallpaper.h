// The live-wallpaper holders: the configuration holder {"type": "config",
// "value": <values>} and the subscription-data holder {"type":
// "subscription_data", "value": <data>}, each a plain struct kept alive for
// the collector while held here. wallpaper_config and
// wallpaper_subscription_data read the holder's "value".
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

class QXObjectBase;

struct WallpaperHolder {
    bool present = false;  // a holder exists
    // The holder struct (kind object) while present.
    RValue value = {{0.0}, 0, VALUE_UNDEFINED};
};

extern WallpaperHolder g_WallpaperConfig;
extern WallpaperHolder g_WallpaperSubscriptionData;

// Makes object (a struct, or null for none) the holder. The previous holder
// is handed back to the collector: a script still holding its value keeps
// that value.
void Wallpaper_SetHolder(WallpaperHolder* holder, QXObjectBase* object);
// The holder struct, or null.
QXObjectBase* Wallpaper_HolderObject(const WallpaperHolder& holder);

// Releases both holders (game end and tests).
void Wallpaper_ResetHolders();

// wallpaper_config and wallpaper_subscription_data (read-only): the holder's
// "value"; without a holder the read reports no value (false, result unset).
bool Wallpaper_GV_Config(CInstance* self, int32_t arrayIndex, RValue* result);
bool Wallpaper_GV_SubscriptionData(CInstance* self, int32_t arrayIndex, RValue* result);
// Registers wallpaper_config and wallpaper_subscription_data.
void Wallpaper_RegisterVariables();
