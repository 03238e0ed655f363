// The gamepad mapping database: records in the game-controller mapping text
// format ("GUID,name,key:value,..."), keyed by a controller GUID, that say
// which raw axis, button or hat of a device drives each standard control.
// The database is a singly linked list, newest record first; records are
// never removed. Main thread only.
#pragma once

#include <cstdint>
#include <string>

enum GamepadMappingKind : int32_t {
    kMappingNone = 0,
    kMappingAxis = 1,
    kMappingButton = 2,
    kMappingHat = 3,
};

// Flag bits of an entry.
constexpr int32_t kMappingPositiveHalf = 1;  // '+' input half
constexpr int32_t kMappingNegativeHalf = 2;  // '-' input half
constexpr int32_t kMappingInverted = 4;      // '~' inverted axis

struct GamepadMappingEntry {
    int32_t kind = kMappingNone;
    int32_t index = -1;    // raw axis, button or hat number
    int32_t hatMask = -1;  // hat direction bits
    int32_t flags = 0;
};

constexpr int32_t kGamepadMappingSlots = 40;
// The key of each slot, in slot order ("a" is slot 0, "misc6" slot 39).
extern const char* const GamepadMappingKeys[kGamepadMappingSlots];

struct GamepadMapping {
    GamepadMapping* next = nullptr;
    std::string guid;  // as read; compared without regard to case
    std::string name;
    int32_t platform = 0;  // 0 Windows, 1 Mac OS X, 4 Android, 6 Linux
    bool inDatabase = false;
    GamepadMappingEntry slots[kGamepadMappingSlots];
};

// The newest record of the database (null: empty).
extern GamepadMapping* g_GamepadMappings;

// The platform code records without a "platform" field get: this runner
// counts as the Windows platform (0). The lookup finds those and the lines
// of the system it is built for ("platform:Linux", 6, on Linux), newest
// first.
constexpr int32_t kGamepadRunningPlatform = 0;
#if defined(__linux__)
constexpr int32_t kGamepadHostPlatform = 6;
#else
constexpr int32_t kGamepadHostPlatform = kGamepadRunningPlatform;
#endif

// Parses a whole text of mapping lines and links every record into the
// database; the number of records added.
int32_t GamepadMappings_Parse(const char* text, size_t length);
// The same for a null-terminated array of lines.
int32_t GamepadMappings_ParseList(const char* const* lines);
// One mapping line into a record that is not linked (in database false);
// null when the line is not a mapping. The caller owns the record.
GamepadMapping* GamepadMappings_ParseOne(const char* line);
// Reads the named file from the save area when it is there, else from the
// game bundle, and parses it; 0 when it is in neither.
int32_t GamepadMappings_LoadFile(const char* name);
// The newest record for the 16 GUID bytes on the running platform, or null.
GamepadMapping* GamepadMappings_Find(const uint8_t guid[16]);
// The record in the text format (ends with a comma).
std::string GamepadMapping_ToString(const GamepadMapping* record);
// Clears n flag bytes and sets flags[index] for every axis (button) slot of
// the record whose index is below n.
void GamepadMapping_MarkAxes(const GamepadMapping* record, uint8_t* flags, int32_t n);
void GamepadMapping_MarkButtons(const GamepadMapping* record, uint8_t* flags, int32_t n);
// The value of one standard control (slot) from a device's raw state.
float getMappedPadValueForMappingInput(const GamepadMapping* record, int32_t slot, const float* axes,
                                       int32_t axisCount, const float* buttons, int32_t buttonCount,
                                       const int32_t* hats, int32_t hatCount);

// Start-up loading: the built-in list, "gamecontrollerdb.txt", then the
// environment variable SDL_GAMECONTROLLERCONFIG (every line of it).
void GamepadMappings_LoadStartup();
// The built-in list (null-terminated).
extern const char* const g_GamepadBuiltinMappings[];
// The 32 lowercase hexadecimal digits of 16 GUID bytes.
std::string GamepadGuid_ToText(const uint8_t guid[16]);
// Frees every record of the database (tests and shut-down of a test game).
void GamepadMappings_Clear();
