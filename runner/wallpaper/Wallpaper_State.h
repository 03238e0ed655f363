// Live-wallpaper state: the configuration the game offers (its definition
// and defaults), the subscriptions it asks for, the two holders scripts read
// through wallpaper_config and wallpaper_subscription_data, the updates the
// companion sends, and the Windows 8 / UWP names this runner answers with a
// not-supported line.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "runner/Code/RValue.h"

class CInstance;
class QXObjectBase;

// Other-event sub-types fired on every active instance.
constexpr int32_t kWallpaperEventConfig = 79;
constexpr int32_t kWallpaperEventSubscriptionData = 81;

// The texts kept for the link; empty (and the flag false) until declared.
struct WallpaperTexts {
    bool hasDefinition = false;
    std::string definitionMessage;  // {"type": "config_definition", "value": [...]}
    std::string initialConfig;      // the defaults' values struct
    bool hasSubscriptions = false;
    std::string subscriptionsMessage;
};
extern WallpaperTexts g_WallpaperTexts;

// The desktop mouse was asked for by the last subscriptions. Nothing hooks
// the desktop's mouse on this platform: the request is kept and changes
// nothing else.
extern bool g_WallpaperDesktopMouse;

// Builds the values struct of a definition array into out (a struct). False
// after raising the error that stopped it; out may then hold a part.
bool Wallpaper_BuildValues(const RValue* definition, QXObjectBase* out);

// Updates from the link: a struct replaces the holder's "value" (by
// reference) and fires the event; anything else raises and fires nothing.
// Without a holder nothing happens.
void Wallpaper_UpdateConfig(const RValue* value);
void Wallpaper_UpdateSubscriptionData(const RValue* value);
// Back to the defaults of the last definition, then sends the configuration.
void Wallpaper_ResetConfig();

// Each sends only in the live-wallpaper mode, only when its text or holder
// exists, and only while a link exists.
void Wallpaper_SendConfigDefinition();
void Wallpaper_SendConfig();
void Wallpaper_SendSubscriptions();

// Empties the texts and the holders (game end and tests).
void Wallpaper_ResetState();

void F_WallpaperSetConfig(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_WallpaperSetSubscriptions(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The two builtins and the not-supported names; how many names each stub
// answers to.
constexpr int32_t kWindows8StubNames = 33;
constexpr int32_t kWindowsUWPStubNames = 21;
void Builtins_RegisterWallpaper();
