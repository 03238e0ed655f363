/*
 * Keeps two optional script structs alive as collector globals and answers two read-only variables
 * from their "value" member. Wallpaper_SetHolder is the one place that changes a holder, pairing
 * AddGlobalObject with RemoveGlobalObject, and the getters go through wallpaper::ReadHolder.
 */
#include "runner/Win32/Wallpaper.h"

#include <initializer_list>
#include <iterator>

#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/QXObjectBase.h"

WallpaperHolder g_WallpaperConfig;
WallpaperHolder g_WallpaperSubscriptionData;

QXObjectBase* Wallpaper_HolderObject(const WallpaperHolder& holder) {
    if (!holder.present || RValue_Kind(&holder.value) != VALUE_OBJECT) return nullptr;
    return holder.value.pObj;
}

void Wallpaper_SetHolder(WallpaperHolder* holder, QXObjectBase* object) {
    // Wallpaper_HolderObject gives null for an empty holder, so a first set or a repeated clear
    // has nothing to release.
    if (QXObjectBase* old = Wallpaper_HolderObject(*holder); old != nullptr && old != object) RemoveGlobalObject(old);
    holder->present = object != nullptr;
    // Back to undefined first, so a cleared holder keeps no pointer to an object the collector may
    // free.
    holder->value = RValue{{0.0}, 0, VALUE_UNDEFINED};
    if (object == nullptr) return;
    AddGlobalObject(object);
    holder->value.pObj = object;
    holder->value.kind = VALUE_OBJECT;
}

namespace wallpaper {

bool ReadHolder(const WallpaperHolder& holder, RValue* result) {
    QXObjectBase* object = Wallpaper_HolderObject(holder);
    if (object == nullptr) return false;
    const RValue* value = object->FindVariable("value");
    // A struct without "value", or with it unset, reads like no holder at all: false, with result
    // untouched.
    if (value == nullptr || RValue_IsUnset(value)) return false;
    RValue_CopyInit(result, value);
    return true;
}

}  // namespace wallpaper

void Wallpaper_ResetHolders() {
    for (WallpaperHolder* holder : {&g_WallpaperConfig, &g_WallpaperSubscriptionData}) {
        Wallpaper_SetHolder(holder, nullptr);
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
