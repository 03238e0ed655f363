/*
 * Reads the game's options chunk into global settings and keeps a few start-up settings.
 * Option_Load checks the whole chunk and its constant texts before it changes any setting, then
 * stores the bits, colours and constants, and lastly applies the constants whose names it
 * recognises. Options_Reset restores defaults. Both push the option bits into the runner's
 * switches through ApplyBits and then notify the installed hooks, so hooks should be set before
 * either runs.
 */
#include "runner/Option/Options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RValue.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/Timing.h"
#include "tools/datafile/DataFileLayout.h"

uint64_t g_OptionBits = kOptionBitsDefault;
uint8_t g_FileSandboxOff = 0;
bool g_OptionDeprecatedBuiltins = true;
uint32_t g_OptionWindowColour = 0xFFFFFFFFu;
uint32_t g_OptionDrawColour = 0;
bool g_OptionDrawColourSet = false;
int32_t g_OptionGameVersion[4] = {0, 0, 0, 0};
bool g_ShowRuntimeErrorDialog = true;
uint32_t g_OptionConstantCount = 0;
const char** g_OptionConstantNames = nullptr;
const char** g_OptionConstantValues = nullptr;

bool g_OrientationAllowed[4] = {false, false, false, false};
bool g_DebugMode = false;
uint32_t g_DebugOverlayFlags[2] = {0, 0};
bool g_ScriptTrace = false;

namespace {

const OptionsHooks* s_hooks = nullptr;
bool s_sleepMarginFromCommandLine = false;
std::string s_preGraphicsFile;
std::string s_preGraphicsArg;
bool s_hasPreGraphicsFile = false;

// Copies the bytes because a field in the chunk need not be aligned for a direct read; the value
// is taken in the machine's own byte order.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint64_t ReadU64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// A text reference of the image: 0 is no text; anything else must start
// inside the image and end with a zero byte before the image does.
bool ImageText(const uint8_t* image, size_t imageSize, uint32_t offset, const char** text) {
    *text = nullptr;
    if (offset == 0) return true;
    if (image == nullptr || offset >= imageSize) return false;
    // The search stops at the end of the image, so a text without a terminator is rejected instead
    // of being read past the end.
    if (std::memchr(image + offset, 0, imageSize - offset) == nullptr) return false;
    *text = reinterpret_cast<const char*>(image + offset);
    return true;
}

// Frees only the two pointer arrays. The texts belong to the image, and the count drops to 0 so
// nothing indexes the freed arrays.
void FreeConstantLists() {
    VN_FREE(g_OptionConstantNames);
    VN_FREE(g_OptionConstantValues);
    g_OptionConstantNames = nullptr;
    g_OptionConstantValues = nullptr;
    g_OptionConstantCount = 0;
}

// The modules above take their settings from the values.
void Applied(bool chunkRead) {
    if (s_hooks == nullptr) return;
    if (s_hooks->drawState != nullptr) s_hooks->drawState(chunkRead);
    if (s_hooks->audio != nullptr) s_hooks->audio(chunkRead);
}

// The runner's switches that follow option bits.
void ApplyBits() {
    g_FileSandboxOff = Option_IsSet(kOptionFilesOutsideSandbox) ? 1 : 0;
    g_ArrayCopyOnWrite = Option_IsSet(kOptionArrayCopyOnWrite);
    g_StrictNumberParsing = !Option_IsSet(kOptionLenientNumberParsing);
}

}  // namespace

// Reads leading decimal digits and ignores what follows, so "12abc" gives 12, and text without
// digits gives 0. Values outside 32 bits are clamped: "3000000000" gives 2147483647.
int32_t Options_DecimalValue(const char* text) {
    if (text == nullptr) return 0;
    const long v = std::strtol(text, nullptr, 10);
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}

// --- the options chunk -----------------------------------------------------------

void Options_Reset() {
    g_OptionBits = kOptionBitsDefault;
    g_OptionWindowColour = 0xFF000000u | 0xFFFFFFu;
    FreeConstantLists();
    g_ShowRuntimeErrorDialog = true;
    g_OptionDrawColourSet = false;
    ApplyBits();
    Applied(false);
}

// Keeps the pointer, not a copy, so the hooks must stay alive as long as they are installed.
void Options_SetHooks(const OptionsHooks* hooks) { s_hooks = hooks; }

bool Option_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* image, size_t imageSize) {
    namespace optn = datafile::optn;
    if (chunk == nullptr || chunkSize < optn::MARKER + 4) {
        g_ErrorConsole->Output("OPTN: the chunk is %u bytes, too short for its format marker\n", chunkSize);
        return false;
    }
    const int32_t marker = int32_t(ReadU32(chunk + optn::MARKER));
    // A marker that is not negative counts as success, but nothing is applied and the hooks are
    // not called.
    if (marker >= 0) return true;
    if (chunkSize < optn::VERSION + 4) {
        g_ErrorConsole->Output("OPTN: the chunk is %u bytes, too short for its format version\n", chunkSize);
        return false;
    }
    const int32_t version = int32_t(ReadU32(chunk + optn::VERSION));
    if (version != optn::FORMAT_VERSION) {
        g_ErrorConsole->Output("OPTN: format version %d is not supported\n", version);
        return false;
    }
    if (chunkSize < optn::CONSTANTS) {
        g_ErrorConsole->Output("OPTN: the chunk is %u bytes, fewer than the %u its fields need\n", chunkSize,
                               optn::CONSTANTS);
        return false;
    }
    const uint32_t count = ReadU32(chunk + optn::CONSTANT_COUNT);
    // Dividing the remaining space avoids the overflow that multiplying a huge count could cause.
    // The subtraction cannot wrap, because the size was checked just above.
    if (count > (chunkSize - optn::CONSTANTS) / optn::CONSTANT_SIZE) {
        g_ErrorConsole->Output("OPTN: %u constants do not fit in the chunk (%u bytes)\n", count, chunkSize);
        return false;
    }
    // Every text is checked before anything is applied.
    std::vector<const char*> names(count), values(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* pair = chunk + optn::CONSTANTS + size_t(i) * optn::CONSTANT_SIZE;
        const uint32_t nameAt = ReadU32(pair), valueAt = ReadU32(pair + 4);
        if (!ImageText(image, imageSize, nameAt, &names[i])) {
            g_ErrorConsole->Output("OPTN: constant %u: name text at offset %u lies outside the file\n", i, nameAt);
            return false;
        }
        if (!ImageText(image, imageSize, valueAt, &values[i])) {
            g_ErrorConsole->Output("OPTN: constant %u: value text at offset %u lies outside the file\n", i, valueAt);
            return false;
        }
    }

    const uint64_t bits = ReadU64(chunk + optn::BITS);
    g_OptionBits = bits & kOptionBitsRead;
    // Taken from the raw bits rather than from g_OptionBits, which keeps only the bits in the read
    // mask.
    g_OptionDeprecatedBuiltins = ((bits >> kOptionDeprecatedBuiltins) & 1) != 0;
    ApplyBits();
    // The upper byte of the stored colour is replaced by 0xFF: 0x00123456 becomes 0xFF123456.
    g_OptionWindowColour = 0xFF000000u | (ReadU32(chunk + optn::WINDOW_COLOUR) & 0xFFFFFFu);
    g_OptionDrawColourSet = false;

    FreeConstantLists();
    if (count > 0) {
        g_OptionConstantNames = static_cast<const char**>(VN_ALLOC(sizeof(char*) * count, true));
        g_OptionConstantValues = static_cast<const char**>(VN_ALLOC(sizeof(char*) * count, true));
        if (g_OptionConstantNames == nullptr || g_OptionConstantValues == nullptr) {
            FreeConstantLists();
            // The bits hold; the constants are lost.
            Applied(true);
            return false;
        }
        // Only pointers are copied, so the image must outlive the constant lists.
        std::memcpy(g_OptionConstantNames, names.data(), sizeof(char*) * count);
        std::memcpy(g_OptionConstantValues, values.data(), sizeof(char*) * count);
        g_OptionConstantCount = count;
    }

    // Two walks, as the runner applies them: the run-time settings first,
    // then the version numbers.
    for (uint32_t i = 0; i < count; ++i) {
        if (names[i] == nullptr) continue;
        if (std::strcmp(names[i], "@@SleepMargin") == 0) {
            g_SleepMargin = Options_DecimalValue(values[i]);
        } else if (std::strcmp(names[i], "@@DrawColour") == 0) {
            // Base 0 lets the text choose its notation: "0x10" is 16 and "010" is octal 8, unlike
            // the other numbers here, which are always decimal.
            g_OptionDrawColour = values[i] != nullptr ? uint32_t(std::strtoul(values[i], nullptr, 0)) : 0;
            g_OptionDrawColourSet = true;
        }
    }
    // The position of a name is also its slot in g_OptionGameVersion, so the order matters.
    static const char* const kVersionNames[4] = {"@@VersionMajor", "@@VersionMinor", "@@VersionBuild",
                                                 "@@VersionRevision"};
    for (uint32_t i = 0; i < count; ++i) {
        if (names[i] == nullptr) continue;
        for (int k = 0; k < 4; ++k)
            if (std::strcmp(names[i], kVersionNames[k]) == 0) g_OptionGameVersion[k] = Options_DecimalValue(values[i]);
    }
    Applied(true);
    return true;
}

// --- sleep margin ---------------------------------------------------------------

void Options_SetCommandLineSleepMargin(int32_t milliseconds) {
    g_SleepMargin = milliseconds;
    s_sleepMarginFromCommandLine = true;
}

// Clears only the mark; g_SleepMargin keeps its value.
void Options_ClearCommandLineSleepMargin() { s_sleepMarginFromCommandLine = false; }
bool Options_SleepMarginFromCommandLine() { return s_sleepMarginFromCommandLine; }

// --- start-up options ---------------------------------------------------------------

void Options_SetPreGraphicsInit(const char* file, const char* arg) {
    s_preGraphicsFile = file != nullptr ? file : "";
    s_preGraphicsArg = arg != nullptr ? arg : "";
    s_hasPreGraphicsFile = file != nullptr;
}

// The pointer refers to the stored string and holds only until the next
// Options_SetPreGraphicsInit.
const char* Options_PreGraphicsInitFile() { return s_hasPreGraphicsFile ? s_preGraphicsFile.c_str() : nullptr; }
// Null without a file, even if an argument was given.
const char* Options_PreGraphicsInitArg() { return s_hasPreGraphicsFile ? s_preGraphicsArg.c_str() : nullptr; }

char* Runner_AskGameFile() { return nullptr; }
