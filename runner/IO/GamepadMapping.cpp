// The gamepad mapping database: parsing and writing the mapping text format,
// the lookup by GUID and the value of a standard control.
#include "runner/IO/GamepadMapping.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "runner/Code/Console.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/Win32_Process.h"

// Keeps controller mappings in one linked list and turns raw device input into standard controls
// with them. Text is split into lines, ParseLine makes a record of each, ParseValue fills its
// slots, and Link puts it at the head of the list. GamepadMappings_Find searches from the head, so
// a record loaded later wins over an earlier one with the same GUID. A found record then drives
// getMappedPadValueForMappingInput, and the marking functions tell which raw controls it uses.
// Records stay valid until GamepadMappings_Clear deletes the list.
GamepadMapping* g_GamepadMappings = nullptr;

// The position of a key is its slot number. Other code relies on the order: full axes are at 16,
// 19, 22 and 25, each followed by its positive and negative half, so entries cannot be moved
// freely.
const char* const GamepadMappingKeys[kGamepadMappingSlots] = {
    "a",      "b",      "x",       "y",      "leftshoulder", "rightshoulder", "lefttrigger", "righttrigger",
    "guide",  "start",  "leftstick", "rightstick", "dpup",   "dpdown",  "dpleft",  "dpright",
    "leftx",  "+leftx", "-leftx",  "lefty",  "+lefty",  "-lefty",  "rightx",  "+rightx",
    "-rightx", "righty", "+righty", "-righty", "back",   "misc1",   "misc2",   "misc3",
    "misc4",  "paddle1", "paddle2", "paddle3", "paddle4", "touchpad", "misc5",  "misc6",
};

// Our own list, in the mapping text format: the line for XInput devices and
// rows for a few common pads as the joystick back end sees them, keyed by
// the GUIDs it builds from their vendor and product ids.
const char* const g_GamepadBuiltinMappings[] = {
    "xinput,XInput Controller,a:b0,b:b1,back:b6,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,guide:b10,"
    "leftshoulder:b4,leftstick:b8,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,rightstick:b9,"
    "righttrigger:a5,rightx:a3,righty:a4,start:b7,x:b2,y:b3,",
    "030000004c050000c405000000000000,PS4 Controller,a:b0,b:b1,back:b8,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "dpup:h0.1,guide:b10,leftshoulder:b4,leftstick:b11,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b12,righttrigger:a5,rightx:a3,righty:a4,start:b9,x:b3,y:b2,touchpad:b13,platform:Windows,",
    "030000004c050000cc09000000000000,PS4 Controller,a:b0,b:b1,back:b8,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "dpup:h0.1,guide:b10,leftshoulder:b4,leftstick:b11,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b12,righttrigger:a5,rightx:a3,righty:a4,start:b9,x:b3,y:b2,touchpad:b13,platform:Windows,",
    "030000004c050000e60c000000000000,PS5 Controller,a:b0,b:b1,back:b8,dpdown:h0.4,dpleft:h0.8,dpright:h0.2,"
    "dpup:h0.1,guide:b10,leftshoulder:b4,leftstick:b11,lefttrigger:a2,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b12,righttrigger:a5,rightx:a3,righty:a4,start:b9,x:b3,y:b2,touchpad:b13,platform:Windows,",
    "030000007e0500000920000000000000,Nintendo Switch Pro Controller,a:b1,b:b0,back:b8,dpdown:h0.4,dpleft:h0.8,"
    "dpright:h0.2,dpup:h0.1,guide:b12,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,"
    "rightshoulder:b5,rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,start:b9,x:b3,y:b2,misc1:b13,"
    "platform:Windows,",
    "030000006d04000016c2000000000000,Logitech Dual Action,a:b1,b:b2,back:b8,dpdown:h0.4,dpleft:h0.8,"
    "dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b11,righttrigger:b7,rightx:a2,righty:a3,start:b9,x:b0,y:b3,platform:Windows,",
    "03000000c82d00000290000000000000,8BitDo N64,+rightx:b9,+righty:b3,-rightx:b4,-righty:b8,a:b0,b:b1,"
    "dpdown:h0.4,dpleft:h0.8,dpright:h0.2,dpup:h0.1,leftshoulder:b6,lefttrigger:b10,leftx:a0,lefty:a1,"
    "rightshoulder:b7,start:b11,platform:Windows,",
    "03000000790000000600000000000000,Generic USB Joystick,a:b2,b:b1,back:b8,dpdown:h0.4,dpleft:h0.8,"
    "dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b11,righttrigger:b7,rightx:a3,righty:a2,start:b9,x:b3,y:b0,platform:Windows,",
    "03000000790000000600000000000000,Generic USB Joystick,a:b2,b:b1,back:b8,dpdown:h0.4,dpleft:h0.8,"
    "dpright:h0.2,dpup:h0.1,leftshoulder:b4,leftstick:b10,lefttrigger:b6,leftx:a0,lefty:a1,rightshoulder:b5,"
    "rightstick:b11,righttrigger:b7,rightx:a3,righty:a4,start:b9,x:b3,y:b0,platform:Linux,",
    nullptr,
};

namespace gamepad_mapping {

// Case does not matter, and an unknown name counts as Windows, code 0.
int32_t PlatformOf(const char* value) {
    if (strcasecmp(value, "windows") == 0) return 0;
    if (strcasecmp(value, "mac os x") == 0) return 1;
    if (strcasecmp(value, "linux") == 0) return 6;
    if (strcasecmp(value, "android") == 0) return 4;
    return 0;
}

// Each name written here reads back through PlatformOf as the same code; other codes are written
// as Windows.
const char* PlatformName(int32_t code) {
    switch (code) {
        case 1: return "Mac OS X";
        case 4: return "android";
        case 6: return "linux";
        default: return "Windows";
    }
}

// A sign is part of the key, so +leftx and leftx are different slots. Returns -1 for an unknown
// key.
int32_t SlotOf(const char* key) {
    for (int32_t s = 0; s < kGamepadMappingSlots; ++s)
        if (strcasecmp(key, GamepadMappingKeys[s]) == 0) return s;
    return -1;
}

// The leading decimal digits at p (as atoi reads them); *end past them.
int32_t Digits(const char* p, const char** end) {
    int32_t n = 0;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    while (*p >= '0' && *p <= '9') {
        // Below the limit the result is at most 999999999, which fits. Later digits are still
        // stepped over, so that *end lands after the whole number.
        if (n < 100000000) n = n * 10 + (*p - '0');
        ++p;
    }
    *end = p;
    return negative ? -n : n;
}

// One "key:value" field into the record. The '~' after an axis index and
// the hat mask after its '.' are read wherever the index ends, so indices of
// any length round-trip; nothing is read past the value's end.
void ParseValue(GamepadMapping* record, const char* key, const char* value) {
    // Tested before the slot lookup because platform is not among the mapping keys.
    if (strcasecmp(key, "platform") == 0) {
        record->platform = PlatformOf(value);
        return;
    }
    const int32_t slot = SlotOf(key);
    // An unknown key or an empty value leaves the record as it was.
    if (slot < 0 || *value == '\0') return;
    GamepadMappingEntry& e = record->slots[slot];
    const char* p = value;
    // Cleared first, so a key that appears twice does not keep the flags of its earlier value.
    e.flags = 0;
    // A sign on the value picks half of the source axis, whereas a sign on the key picks half of
    // the target.
    if (*p == '+') {
        e.flags = kMappingPositiveHalf;
        ++p;
    } else if (*p == '-') {
        e.flags = kMappingNegativeHalf;
        ++p;
    }
    const char letter = *p;
    const char* end = p;
    if (letter == 'a') {
        e.kind = kMappingAxis;
        e.index = Digits(p + 1, &end);
        // With -a3~ the entry becomes axis 3 with both the negative half and the inverted flag.
        if (*end == '~') e.flags |= kMappingInverted;
    } else if (letter == 'b') {
        e.kind = kMappingButton;
        e.index = Digits(p + 1, &end);
    } else if (letter == 'h') {
        e.kind = kMappingHat;
        e.index = Digits(p + 1, &end);
        // Without a mask all bits are set, so a push in any direction counts. For h0.4 the index
        // is 0 and the mask 4.
        e.hatMask = -1;
        if (*end == '.') e.hatMask = Digits(end + 1, &end);
    } else {
        g_ReleaseConsole->Output("Unable to parse gamepad mapping value - %s", value);
    }
}

// One line (no line breaks in it) into a new record; null when the line is
// not a mapping (logged) or is empty or a comment (not logged).
GamepadMapping* ParseLine(const char* line, bool* skipped) {
    *skipped = false;
    if (line[0] == '\0' || line[0] == '#') {
        *skipped = true;
        return nullptr;
    }
    const char* c1 = std::strchr(line, ',');
    const char* c2 = c1 != nullptr ? std::strchr(c1 + 1, ',') : nullptr;
    // Two commas are the minimum, since the GUID and the name each end with one.
    if (c2 == nullptr) {
        g_ReleaseConsole->Output("Unable to parse mapping string - %s\n", line);
        return nullptr;
    }
    GamepadMapping* record = new GamepadMapping;
    record->guid.assign(line, size_t(c1 - line));
    record->name.assign(c1 + 1, size_t(c2 - c1 - 1));
    // A default for lines that name no platform; a platform field further on replaces it.
    record->platform = kGamepadRunningPlatform;
    std::string field;
    const char* p = c2 + 1;
    while (*p != '\0') {
        const char* comma = std::strchr(p, ',');
        const char* stop = comma != nullptr ? comma : p + std::strlen(p);
        field.assign(p, size_t(stop - p));
        const size_t colon = field.find(':');
        // A field without a colon ends the parsing, but the record is kept with the fields read so
        // far.
        if (colon == std::string::npos) break;
        // Splits the buffer into two C strings, the key and the value, without another copy.
        field[colon] = '\0';
        ParseValue(record, field.c_str(), field.c_str() + colon + 1);
        if (comma == nullptr) break;
        p = comma + 1;
    }
    return record;
}

// From here the list owns the record. Duplicates are not looked for; the newer one simply hides
// the older.
void Link(GamepadMapping* record) {
    record->inDatabase = true;
    record->next = g_GamepadMappings;
    g_GamepadMappings = record;
}

void Mark(const GamepadMapping* record, int32_t kind, uint8_t* flags, int32_t n) {
    if (flags == nullptr || n <= 0) return;
    // Cleared before the null test, so a missing record reports no control as used.
    std::memset(flags, 0, size_t(n));
    if (record == nullptr) return;
    // Indices beyond the device's own count are ignored, which keeps the writes inside flags.
    for (const GamepadMappingEntry& e : record->slots)
        if (e.kind == kind && e.index >= 0 && e.index < n) flags[e.index] = 1;
}

// The axis slots come in threes, such as lefty at 19 with its positive half at 20 and its negative
// half at 21.
bool IsFullAxis(int32_t s) { return s == 16 || s == 19 || s == 22 || s == 25; }
bool IsPositiveHalf(int32_t s) { return s == 17 || s == 20 || s == 23 || s == 26; }
bool IsNegativeHalf(int32_t s) { return s == 18 || s == 21 || s == 24 || s == 27; }

}  // namespace gamepad_mapping

using namespace gamepad_mapping;

// Returns the number of records added; lines that are empty, comments or malformed do not count.
int32_t GamepadMappings_Parse(const char* text, size_t length) {
    if (text == nullptr) return 0;
    // A private copy is needed because line breaks are overwritten with terminators below.
    std::string copy(text, length);
    // Ends the last line even when the text has no final line break.
    copy.push_back('\n');
    int32_t added = 0;
    size_t start = 0;
    for (size_t i = 0; i < copy.size(); ++i) {
        // Either character ends a line, so a CR LF pair makes one extra empty line, which
        // ParseLine skips silently.
        if (copy[i] != '\n' && copy[i] != '\r') continue;
        copy[i] = '\0';
        bool skipped = false;
        if (GamepadMapping* r = ParseLine(copy.c_str() + start, &skipped)) {
            Link(r);
            ++added;
        }
        start = i + 1;
    }
    return added;
}

// The list must end with a null pointer; a null list adds nothing.
int32_t GamepadMappings_ParseList(const char* const* lines) {
    int32_t added = 0;
    for (; lines != nullptr && *lines != nullptr; ++lines) added += GamepadMappings_Parse(*lines, std::strlen(*lines));
    return added;
}

// The record is not linked, so the caller owns it. Null comes back for a null, empty, comment or
// malformed line.
GamepadMapping* GamepadMappings_ParseOne(const char* line) {
    if (line == nullptr) return nullptr;
    // Only the first line counts.
    const std::string first(line, std::strcspn(line, "\r\n"));
    bool skipped = false;
    return ParseLine(first.c_str(), &skipped);
}

int32_t GamepadMappings_LoadFile(const char* name) {
    if (name == nullptr) return 0;
    int32_t size = 0;
    uint8_t* data = nullptr;
    if (LoadSave_SaveFileExists(name)) data = LoadSave_ReadSaveFile(name, &size);
    // The bundle is tried when there is no save file of that name or it could not be read, so a
    // save file replaces the bundled one and is not merged with it.
    if (data == nullptr && LoadSave_BundleFileExists(name)) data = LoadSave_ReadBundleFile(name, &size);
    if (data == nullptr) return 0;
    const int32_t added = size > 0 ? GamepadMappings_Parse(reinterpret_cast<const char*>(data), size_t(size)) : 0;
    // Reached for an empty file too, so the buffer is released on each path that got one.
    MemoryManager::Free(data);
    return added;
}

std::string GamepadGuid_ToText(const uint8_t guid[16]) {
    char text[33];
    // Each call writes two digits and a terminator, which the next call overwrites; the last
    // terminator lands at text[32].
    for (int i = 0; i < 16; ++i) std::snprintf(text + 2 * i, 3, "%02x", guid[i]);
    return std::string(text, 32);
}

GamepadMapping* GamepadMappings_Find(const uint8_t guid[16]) {
    const std::string text = GamepadGuid_ToText(guid);
    // Two platform codes are accepted. The first match from the head is returned, even if an older
    // record fits the running platform better.
    for (GamepadMapping* r = g_GamepadMappings; r != nullptr; r = r->next)
        if ((r->platform == kGamepadRunningPlatform || r->platform == kGamepadHostPlatform) &&
            strcasecmp(r->guid.c_str(), text.c_str()) == 0)
            return r;
    return nullptr;
}

std::string GamepadMapping_ToString(const GamepadMapping* record) {
    if (record == nullptr) return std::string();
    std::string out = record->guid + "," + record->name + ",platform:" + PlatformName(record->platform) + ",";
    char number[32];
    for (int32_t s = 0; s < kGamepadMappingSlots; ++s) {
        const GamepadMappingEntry& e = record->slots[s];
        // Unmapped slots are left out, so the text holds just the controls that were set.
        if (e.kind == kMappingNone) continue;
        out += GamepadMappingKeys[s];
        out += ':';
        if (e.flags & kMappingPositiveHalf)
            out += '+';
        else if (e.flags & kMappingNegativeHalf)
            out += '-';
        out += e.kind == kMappingAxis ? 'a' : e.kind == kMappingButton ? 'b' : 'h';
        std::snprintf(number, sizeof number, "%d", e.index);
        out += number;
        if (e.kind == kMappingHat) {
            // A mask of -1 is written as .-1, which reads back unchanged because Digits accepts a
            // sign.
            std::snprintf(number, sizeof number, ".%d", e.hatMask);
            out += number;
        }
        if (e.kind == kMappingAxis && (e.flags & kMappingInverted)) out += '~';
        out += ',';
    }
    return out;
}

void GamepadMapping_MarkAxes(const GamepadMapping* record, uint8_t* flags, int32_t n) {
    Mark(record, kMappingAxis, flags, n);
}
void GamepadMapping_MarkButtons(const GamepadMapping* record, uint8_t* flags, int32_t n) {
    Mark(record, kMappingButton, flags, n);
}

float getMappedPadValueForMappingInput(const GamepadMapping* record, int32_t slot, const float* axes,
                                       int32_t axisCount, const float* buttons, int32_t buttonCount,
                                       const int32_t* hats, int32_t hatCount) {
    // A control that cannot be looked up reads as 0, the same as a control at rest.
    if (record == nullptr || slot < 0 || slot >= kGamepadMappingSlots) return 0.0f;
    int32_t inputs[3] = {slot, -1, -1};
    int32_t n = 1;
    // A full axis adds up its two halves and its own entry. With +rightx:b9 and -rightx:b4,
    // pressing b9 gives 1 + 0 = 1, pressing b4 gives 0 - 1 = -1, and pressing both gives 0.
    if (IsFullAxis(slot)) {
        inputs[0] = slot + 1;
        inputs[1] = slot + 2;
        inputs[2] = slot;
        n = 3;
    }
    const float lower = IsFullAxis(slot) ? -1.0f : 0.0f;
    float sum = 0.0f;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t s = inputs[k];
        // The range this input contributes: -1 to 1 for a full axis, -1 to 0 for a negative half,
        // 0 to 1 for the rest.
        const float lo = IsFullAxis(s) || IsNegativeHalf(s) ? -1.0f : 0.0f;
        const float hi = IsNegativeHalf(s) ? 0.0f : 1.0f;
        const GamepadMappingEntry& e = record->slots[s];
        float t = 0.0f;
        switch (e.kind) {
            case kMappingNone:
                // Goes on with the next input and adds nothing. Falling through with t at 0 would
                // add lo, which is -1 for a full axis.
                continue;
            case kMappingAxis: {
                if (axes == nullptr || e.index < 0 || e.index >= axisCount) continue;
                float v = axes[e.index];
                // Inversion comes before the half test, so an entry +a2~ accepts a raw -0.5 as
                // 0.5.
                if (e.flags & kMappingInverted) v = -v;
                bool accepted;
                if (e.flags & kMappingPositiveHalf)
                    accepted = v >= 0.0f;
                else if (e.flags & kMappingNegativeHalf)
                    accepted = v <= 0.0f;
                else
                    accepted = v >= -1.0f && v <= 1.0f;
                // A value outside the accepted part adds nothing to the sum; it is not clamped.
                if (!accepted) continue;
                // Moves -1..1 to 0..1 for the scaling below. For leftx:a0 at 0.5, t is 0.75 and
                // the result -1 + 2 * 0.75 = 0.5; a trigger axis resting at -1 gives 0.
                t = (v + 1.0f) * 0.5f;
                break;
            }
            case kMappingButton: {
                if (buttons == nullptr || e.index < 0 || e.index >= buttonCount) continue;
                const float b = buttons[e.index];
                // On a negative half, t = 1 means 0 and t = 0 means -1, so a released button has
                // to give 1.
                t = IsNegativeHalf(s) ? 1.0f - b : b;
                break;
            }
            case kMappingHat: {
                if (hats == nullptr || e.index < 0 || e.index >= hatCount) continue;
                // One shared bit is enough: a hat at 6, down and right, presses both h0.4 and
                // h0.2.
                const bool pressed = (hats[e.index] & e.hatMask) != 0;
                t = IsNegativeHalf(s) ? (pressed ? 0.0f : 1.0f) : (pressed ? 1.0f : 0.0f);
                break;
            }
            default:
                g_ReleaseConsole->Output("Unhandled pEntry->type (%d) in getMappedPadValueForMappingInput()\n",
                                         e.kind);
                continue;
        }
        sum += lo + (hi - lo) * t;
    }
    // Several inputs can push the sum past the range, such as leftx and +leftx both at 1, which
    // add up to 2.
    if (sum < lower) sum = lower;
    if (sum > 1.0f) sum = 1.0f;
    return sum;
}

namespace gamepad_mapping {
bool g_startupLoaded = false;
}

// The order sets the priority: the file's mappings win over the built-in ones, and those of the
// environment variable win over both.
void GamepadMappings_LoadStartup() {
    // Once per process: a restarted game keeps the database.
    if (g_startupLoaded) return;
    g_startupLoaded = true;
    GamepadMappings_ParseList(g_GamepadBuiltinMappings);
    GamepadMappings_LoadFile("gamecontrollerdb.txt");
    // Every line of the variable is a mapping.
    if (char* config = Support_GetEnvUTF8("SDL_GAMECONTROLLERCONFIG")) {
        GamepadMappings_Parse(config, std::strlen(config));
        // GamepadMappings_Parse worked on its own copy, so no record points into this buffer.
        MemoryManager::Free(config);
    }
}

// GamepadMappings_Find hands out pointers into the list, so no such pointer may be used after this
// call.
void GamepadMappings_Clear() {
    // Lets the next GamepadMappings_LoadStartup fill the database again.
    g_startupLoaded = false;
    while (GamepadMapping* r = g_GamepadMappings) {
        // The head moves on before the delete, since next cannot be read afterwards.
        g_GamepadMappings = r->next;
        delete r;
    }
}
