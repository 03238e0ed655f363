#include "runner/wallpaper/Wallpaper_State.h"

#include <cstring>
#include <iterator>

#include "runner/CommandLine.h"
#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefString.h"
#include "runner/Function/JsonHooks.h"
#include "runner/Run/Events.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Win32/Wallpaper.h"
#include "runner/wallpaper/NetworkManager.h"
#include "runner/Variable/JSObject.h"

WallpaperTexts g_WallpaperTexts;
bool g_WallpaperDesktopMouse = false;

namespace wallpaper_state {

// One member with a set value is enough. A struct with no member map, or with nothing but unset
// members, counts as empty, and Wallpaper_BuildValues skips it.
bool HasMembers(const QXObjectBase* object) {
    if (object->members == nullptr) return false;
    for (const VariableMapEntry& e : *object->members) {
        if (e.value != nullptr && !RValue_IsUnset(e.value)) return true;
    }
    return false;
}

// A member that exists and holds a value, else null.
const RValue* Member(const QXObjectBase* object, const char* name) {
    const RValue* v = object->FindVariable(name);
    return v != nullptr && !RValue_IsUnset(v) ? v : nullptr;
}

// The member's text when it is a string, else null.
const char* TextMember(const QXObjectBase* object, const char* name) {
    const RValue* v = Member(object, name);
    if (v == nullptr || RValue_Kind(v) != VALUE_STRING) return nullptr;
    const char* text = RValue_StringText(v);
    // A string without text becomes "", so null from here means that the member is missing, unset
    // or not a string.
    return text != nullptr ? text : "";
}

// Returns the object that out now refers to. Callers such as Message root it with GCRootScope
// while they add members.
QXObjectBase* NewStruct(RValue* out) {
    RValue_NewStruct(out);
    Struct_SetupPlainObject(out);
    return out->pObj;
}

// {"type": type, "value": value} as JSON text.
std::string Message(const char* type, const RValue* value) {
    RValue message{};
    QXObjectBase* m = NewStruct(&message);
    GCRootScope keep(m);
    m->AddString("type", type, 0);
    m->Add("value", value, 0);
    return JsonHook_Stringify(&message, false);
}

void Send(const std::string& text) {
    // Outside live-wallpaper mode, or without a link, the text is dropped without an error.
    // Nothing is queued: the handler of "connected" sends the current state again.
    if (!g_WallpaperMode) return;
    if (NetworkManager* link = NetworkManager_Get(); link != nullptr) link->Send(text.data(), int32_t(text.size()));
}

// Replaces the holder's "value" by a reference to value (a struct) and fires
// the event.
void Update(WallpaperHolder* holder, const RValue* value, int32_t subType) {
    QXObjectBase* object = Wallpaper_HolderObject(*holder);
    // With no holder object there is nothing to update, so a message that comes before the game's
    // first definition is dropped, with no error and no event.
    if (object == nullptr) return;
    if (value == nullptr || RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) {
        Error_Raise("Error in LiveWallpaper config update. Expected object as argument.");
        return;
    }
    {
        GCRootScope keep(object);
        RValue_Assign(object->FindOrAllocVariable("value"), value);
    }
    // Fired after the assignment, so that event code reads the new value.
    Instance_PerformEventAll(kEventOther, subType);
}

// A new holder {"type": type, "value": value}.
QXObjectBase* NewHolder(const char* type, const RValue* value) {
    RValue holder{};
    QXObjectBase* h = NewStruct(&holder);
    h->AddString("type", type, 0);
    h->Add("value", value, 0);
    return h;
}

}  // namespace wallpaper_state

// Turns a definition array into a struct of name and value pairs, with a nested struct for a
// section. A section "look" whose children hold "size" = 3, followed by an item "on" = true, gives
// {"look": {"size": 3}, "on": 1}. definition must already be known to be an array. On false an
// error has been raised and out may hold the items before the bad one.
bool Wallpaper_BuildValues(const RValue* definition, QXObjectBase* out) {
    using namespace wallpaper_state;
    const RefCountedArray* array = definition->pRefArray;
    const int32_t count = array != nullptr ? array->length : 0;
    // Keeps out from being collected while the nested structs below are created.
    GCRootScope keep(out);
    for (int32_t i = 0; i < count; ++i) {
        const RValue* item = &array->items[i];
        if (RValue_Kind(item) != VALUE_OBJECT || item->pObj == nullptr) {
            Error_Raise("Error in LiveWallpaper config definition. Array members should be objects.");
            return false;
        }
        const QXObjectBase* element = item->pObj;
        if (!HasMembers(element)) continue;
        const char* type = TextMember(element, "type");
        const char* name = TextMember(element, "name");
        const RValue* value = Member(element, "value");
        const RValue* children = Member(element, "children");
        // A section whose children are missing or unset is not treated as one; it falls through to
        // the plain name and value rule.
        if (type != nullptr && std::strcmp(type, "section") == 0 && children != nullptr) {
            if (RValue_Kind(children) != VALUE_ARRAY) {
                Error_Raise("Error in LiveWallpaper config definition. Expected array in children property in section.");
                return false;
            }
            RValue nested{};
            QXObjectBase* n = NewStruct(&nested);
            // An unnamed section is still walked, so an error inside it fails the whole
            // definition, but its values are not added.
            if (!Wallpaper_BuildValues(children, n)) return false;
            if (name != nullptr) out->Add(name, &nested, 0);
            continue;
        }
        // An item lacking a name or a value, such as a mere label, is skipped and is not an error.
        if (name == nullptr || value == nullptr) continue;
        switch (RValue_Kind(value)) {
            case VALUE_NUMBER:
            case VALUE_STRING:
            case VALUE_INT32:
            case VALUE_INT64:
                out->Add(name, value, 0);
                break;
            case VALUE_BOOL:
                // Booleans are stored as the numbers 1 and 0, so the JSON built from these values
                // has numbers in their place.
                out->AddReal(name, RValue_ToBool(value) ? 1.0 : 0.0, 0);
                break;
            // Arrays and structs land here: nesting is possible through a section's children, not
            // through a value.
            default:
                Error_Raise("Error in LiveWallpaper config definition. Unsupported value of property '%s' of kind '%i'.",
                            name, int(RValue_Kind(value)));
                return false;
        }
    }
    return true;
}

void Wallpaper_UpdateConfig(const RValue* value) {
    wallpaper_state::Update(&g_WallpaperConfig, value, kWallpaperEventConfig);
}

void Wallpaper_UpdateSubscriptionData(const RValue* value) {
    wallpaper_state::Update(&g_WallpaperSubscriptionData, value, kWallpaperEventSubscriptionData);
}

void Wallpaper_ResetConfig() {
    if (!g_WallpaperTexts.hasDefinition) return;
    RValue defaults{};
    // The defaults are parsed anew from the saved text at each reset, so changes made to the live
    // struct since then cannot have altered them.
    if (!JsonHook_Parse(&defaults, g_WallpaperTexts.initialConfig.c_str())) {
        Error_Raise("JSON parse error of LiveWallpaper config update.");
        return;
    }
    Wallpaper_UpdateConfig(&defaults);
    RValue_FreeIfCounted(&defaults);
    // Tells the companion the values now in force, since the reset happened on this side.
    Wallpaper_SendConfig();
}

void Wallpaper_SendConfigDefinition() {
    if (g_WallpaperTexts.hasDefinition) wallpaper_state::Send(g_WallpaperTexts.definitionMessage);
}

void Wallpaper_SendConfig() {
    if (!g_WallpaperMode || !g_WallpaperConfig.present) return;
    // The holder made by wallpaper_set_config already has the message's shape, {"type": "config",
    // "value": ...}, so it is sent without a further wrapper.
    wallpaper_state::Send(JsonHook_Stringify(&g_WallpaperConfig.value, false));
}

void Wallpaper_SendSubscriptions() {
    if (g_WallpaperTexts.hasSubscriptions) wallpaper_state::Send(g_WallpaperTexts.subscriptionsMessage);
}

// Clears the texts, the mouse flag and the holders together. Until the game sets them again, the
// three send functions have nothing to send; the link itself is not touched.
void Wallpaper_ResetState() {
    g_WallpaperTexts = WallpaperTexts{};
    g_WallpaperDesktopMouse = false;
    Wallpaper_ResetHolders();
}

void F_WallpaperSetConfig(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace wallpaper_state;
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_ARRAY) {
        Error_Raise("Error in LiveWallpaper config definition. Expected array.");
        return;
    }
    RValue values{};
    QXObjectBase* v = NewStruct(&values);
    GCRootScope keep(v);
    // Built before anything is stored, so a faulty definition leaves the previous texts and holder
    // in force. Two errors are raised then: the detailed one from the builder and the general one
    // here.
    if (!Wallpaper_BuildValues(&args[0], v)) {
        // The part built is left to the collector.
        Error_Raise("Error parsing LiveWallpaper initial config.");
        return;
    }
    g_WallpaperTexts.definitionMessage = Message("config_definition", &args[0]);
    // Taken before the event below, whose code could change the struct; this text is what
    // Wallpaper_ResetConfig returns to.
    g_WallpaperTexts.initialConfig = JsonHook_Stringify(&values, false);
    g_WallpaperTexts.hasDefinition = true;
    Wallpaper_SetHolder(&g_WallpaperConfig, NewHolder("config", &values));
    // Fires in either mode, so a game run normally also gets its initial config. Coming before the
    // sends, it lets event code adjust the values that Wallpaper_SendConfig then reports.
    Instance_PerformEventAll(kEventOther, kWallpaperEventConfig);
    if (g_WallpaperMode) {
        Wallpaper_SendConfigDefinition();
        Wallpaper_SendConfig();
    }
}

void F_WallpaperSetSubscriptions(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace wallpaper_state;
    if (!g_WallpaperMode) return;
    const RefCountedArray* source =
        argc >= 1 && RValue_Kind(&args[0]) == VALUE_ARRAY ? args[0].pRefArray : nullptr;
    // A missing or non-array argument counts as an empty list, which replaces the earlier
    // subscriptions.
    const int32_t count = source != nullptr ? source->length : 0;
    RValue names{};
    names.kind = VALUE_ARRAY;
    names.pRefArray = Array_Create();
    bool mouse = false;
    for (int32_t i = 0; i < count; ++i) {
        const RValue* item = &source->items[i];
        if (RValue_Kind(item) != VALUE_STRING) {
            RValue_FreeIfCounted(&names);
            Error_Raise("Error in LiveWallpaper subscriptions definition. Array members should be strings.");
            return;
        }
        const char* text = RValue_StringText(item);
        if (text != nullptr && std::strcmp(text, "desktop_mouse") == 0) {
            mouse = true;
            g_WallpaperDesktopMouse = true;
        }
        Variable_SetArrayElement(&names, item, nullptr, i);
    }
    // The last list decides: calling with "desktop_mouse" and later with a list that lacks it
    // turns the flag off again.
    g_WallpaperDesktopMouse = mouse;
    RValue body{};
    QXObjectBase* b = NewStruct(&body);
    {
        GCRootScope keep(b);
        b->AddString("subscriber", "win_runner", 0);
        b->Add("subscriptions", &names, 0);
        RValue_FreeIfCounted(&names);
        g_WallpaperTexts.subscriptionsMessage = Message("subscriptions", &body);
    }
    g_WallpaperTexts.hasSubscriptions = true;
    RValue empty{};
    NewStruct(&empty);
    // The holder starts with an empty struct, so that Wallpaper_UpdateSubscriptionData has an
    // object to write to when data arrives. Unlike the config, no event is fired at this point.
    Wallpaper_SetHolder(&g_WallpaperSubscriptionData, NewHolder("subscription_data", &empty));
    Wallpaper_SendSubscriptions();
}

namespace wallpaper_state {

// Ignores its arguments, returns 0 and writes a console line, so a game that calls one of these
// names carries on.
void NotSupported8(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_SetReal(&result, 0.0);
    g_DebugConsole->Output("Windows8 functionality not supported\n");
}

void NotSupportedUWP(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_SetReal(&result, 0.0);
    g_DebugConsole->Output("Windows UWP functionality not supported\n");
}

// One name to register and the number handed to Function_Add as its third argument, where the two
// wallpaper functions pass 1.
struct StubRow {
    const char* name;
    int32_t count;
};

constexpr StubRow kWindows8[] = {
    {"win8_livetile_tile_notification", 4},
    {"win8_livetile_tile_clear", 0},
    {"win8_livetile_badge_notification", 1},
    {"win8_livetile_badge_clear", 0},
    {"win8_livetile_queue_enable", 1},
    {"win8_appbar_enable", 1},
    {"win8_appbar_add_element", 6},
    {"win8_appbar_remove_element", 1},
    {"win8_share_image", 3},
    {"win8_share_screenshot", 2},
    {"win8_share_file", 3},
    {"win8_share_url", 3},
    {"win8_share_text", 3},
    {"win8_settingscharm_add_entry", 2},
    {"win8_settingscharm_add_html_entry", 3},
    {"win8_settingscharm_add_xaml_entry", 4},
    {"win8_settingscharm_set_xaml_property", 4},
    {"win8_settingscharm_get_xaml_property", 3},
    {"win8_settingscharm_remove_entry", 1},
    {"win8_search_enable", 1},
    {"win8_search_disable", 0},
    {"win8_search_add_suggestions", 1},
    {"win8_device_touchscreen_available", 0},
    {"win8_secondarytile_pin", 8},
    {"win8_secondarytile_delete", 1},
    {"win8_secondarytile_badge_notification", 2},
    {"win8_livetile_notification_begin", 1},
    {"win8_livetile_notification_secondary_begin", 2},
    {"win8_livetile_notification_expiry", 1},
    {"win8_livetile_notification_tag", 1},
    {"win8_livetile_notification_text_add", 1},
    {"win8_livetile_notification_image_add", 1},
    {"win8_livetile_notification_end", 0},
};

// Not a copy of the table above with another prefix: the sets of names differ, and
// uwp_appbar_add_element has 7 where the win8 one has 6.
constexpr StubRow kWindowsUWP[] = {
    {"uwp_livetile_tile_clear", 0},
    {"uwp_livetile_badge_notification", 1},
    {"uwp_livetile_badge_clear", 0},
    {"uwp_livetile_queue_enable", 1},
    {"uwp_secondarytile_pin", 8},
    {"uwp_secondarytile_delete", 1},
    {"uwp_secondarytile_badge_notification", 2},
    {"uwp_secondarytile_tile_clear", 1},
    {"uwp_secondarytile_badge_clear", 1},
    {"uwp_livetile_notification_begin", 1},
    {"uwp_livetile_notification_secondary_begin", 2},
    {"uwp_livetile_notification_expiry", 1},
    {"uwp_livetile_notification_tag", 1},
    {"uwp_livetile_notification_text_add", 1},
    {"uwp_livetile_notification_image_add", 1},
    {"uwp_livetile_notification_end", 0},
    {"uwp_livetile_notification_template_add", 1},
    {"uwp_appbar_enable", 1},
    {"uwp_appbar_add_element", 7},
    {"uwp_appbar_remove_element", 1},
    {"uwp_device_touchscreen_available", 0},
};

// Ties each table to its expected row count, so a row added or lost stops the build until the
// constant is changed too.
static_assert(std::size(kWindows8) == kWindows8StubNames);
static_assert(std::size(kWindowsUWP) == kWindowsUWPStubNames);

}  // namespace wallpaper_state

void Builtins_RegisterWallpaper() {
    using namespace wallpaper_state;
    // Installed together with the functions; without it no frame would run the link's Process, and
    // messages would stay unread.
    NetworkManager_InstallFrameStage();
    Function_Add("wallpaper_set_config", F_WallpaperSetConfig, 1, 1);
    Function_Add("wallpaper_set_subscriptions", F_WallpaperSetSubscriptions, 1, 1);
    for (const StubRow& row : kWindows8) Function_Add(row.name, NotSupported8, row.count, 1);
    for (const StubRow& row : kWindowsUWP) Function_Add(row.name, NotSupportedUWP, row.count, 1);
}
