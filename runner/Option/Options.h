// The game's run-time options: the options chunk of the game file (OPTN),
// the start-up options that "options.ini" beside the game file sets (read by
// runner/IO/OptionsIni.h), and the sleep margin that the command line,
// "options.ini" and the chunk each can set.
//
// Option bits are kept as read; the runner's own switches that exist already
// (array copy-on-write, strict number parsing, the sleep margin) are set from
// them here, the rest is read through Option_IsSet by the code it concerns.
//
// Main thread only, during start-up.
#pragma once

#include <cstddef>
#include <cstdint>

// --- option bits (bit 0 is the lowest of the chunk's u64) ---------------------

enum OptionBit : int32_t {
    kOptionFullScreen = 0,             // kept; the start mode comes from the general header
    kOptionShowCursor = 4,
    kOptionAltEnterFullScreen = 9,
    kOptionPauseWhileUnfocused = 15,
    kOptionAllErrorsFatal = 21,
    kOptionCollisionCompatibility = 27,
    kOptionFilesOutsideSandbox = 28,
    kOptionArrayCopyOnWrite = 29,
    kOptionJsonAllowTrailing = 30,     // clear: json_parse rejects trailing text
    kOptionLenientNumberParsing = 31,  // clear: the whole text must be the number
    kOptionMethodCallSwitchOff = 32,   // clear: the script call layer's method-call switch is on
    kOptionAudioErrorsQuiet = 33,      // clear: audio errors are raised as runtime errors
    kOptionDeprecatedBuiltins = 34,    // kept apart: see g_OptionDeprecatedBuiltins
    kOptionPrimitiveOffsets = 35,      // clear: primitive drawing's two pixel offsets are 0
    kOptionInputUpdate = 36,
};

// The bits that are read from the chunk; the others are dropped.
constexpr uint64_t kOptionBitsRead =
    (1ull << 0) | (1ull << 1) | (1ull << 3) | (1ull << 4) | (1ull << 5) | (1ull << 9) | (1ull << 15) |
    (1ull << 20) | (1ull << 21) | (1ull << 22) | (1ull << 27) | (1ull << 28) | (1ull << 29) | (1ull << 30) |
    (1ull << 31) | (1ull << 32) | (1ull << 33) | (1ull << 35) | (1ull << 36);
// The bits Options_Reset leaves set: show cursor and the Alt+Enter toggle.
constexpr uint64_t kOptionBitsDefault = (1ull << kOptionShowCursor) | (1ull << kOptionAltEnterFullScreen);

// The option bits in force (bit 34 excluded: it has its own switch).
extern uint64_t g_OptionBits;
inline bool Option_IsSet(int32_t bit) { return bit >= 0 && bit < 64 && ((g_OptionBits >> bit) & 1) != 0; }

// Bit 28, the file-system sandbox off, as the file area reads it (0 or 1).
extern uint8_t g_FileSandboxOff;

// Bit 34: deprecated builtins allowed. On when no options chunk is read;
// Options_Reset leaves it as it is.
extern bool g_OptionDeprecatedBuiltins;

// The window colour with an opaque alpha: 0xFF000000 | 0xBBGGRR.
extern uint32_t g_OptionWindowColour;
// "@@DrawColour": the draw colour, also the one restored at game start;
// set when the chunk read last has the constant.
extern uint32_t g_OptionDrawColour;
extern bool g_OptionDrawColourSet;
// "@@VersionMajor", "@@VersionMinor", "@@VersionBuild", "@@VersionRevision".
extern int32_t g_OptionGameVersion[4];
// Runtime errors are shown in the error dialog ("-noerrors" clears it; the
// reset before the options chunk is read sets it again).
extern bool g_ShowRuntimeErrorDialog;

// The chunk's constants: name and value texts inside the game file image
// (null for a missing text). Count 0 and no lists after Options_Reset.
extern uint32_t g_OptionConstantCount;
extern const char** g_OptionConstantNames;
extern const char** g_OptionConstantValues;

// --- the options chunk -----------------------------------------------------------

// The defaults that hold before the options chunk is read: start in full
// screen off, the option bits kOptionBitsDefault, window colour 0xFFFFFF,
// no constants, the error dialog on; bit 34 unchanged.
void Options_Reset();

// The options chunk reader. A chunk whose marker is 0 or more is not read
// (the defaults stay) and gives true. A wrong format version gives false. A
// chunk too short for its fields or constants, or a constant text outside
// the image, is refused with a message on the error console naming the
// chunk and the constant, and gives false; nothing is applied then.
bool Option_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* image, size_t imageSize);

// --- sleep margin ---------------------------------------------------------------

// "-sleepmargin": sets the sleep margin and marks it as set on the command
// line, so that "options.ini" does not replace it (the options chunk still
// does).
void Options_SetCommandLineSleepMargin(int32_t milliseconds);
// Forgets the command-line mark (a new pass of the command line).
void Options_ClearCommandLineSleepMargin();
// Whether the command line set the sleep margin.
bool Options_SleepMarginFromCommandLine();

// The leading decimal number of a text (C locale), clamped to 32 bits; 0
// when there is none.
int32_t Options_DecimalValue(const char* text);

// --- what the modules above take from the options ---------------------------------

// Called after Options_Reset (chunkRead false: the defaults) and after an
// options chunk was read (true): the draw state takes the "@@DrawColour"
// constant and option bit 35, the audio option bit 33. Installed at start-up
// (Runner_InstallCoreHooks); a hook not installed is skipped.
struct OptionsHooks {
    void (*drawState)(bool chunkRead);
    void (*audio)(bool chunkRead);
};
void Options_SetHooks(const OptionsHooks* hooks);

// --- start-up options ---------------------------------------------------------------

// The start-up values of "options.ini" (read by the INI module's
// Options_ReadPreGraphics and Options_ReadIni).
// The allowed-orientation switches in the order they go to the display:
// landscape, portrait, landscape flipped, portrait flipped. All off at start.
extern bool g_OrientationAllowed[4];
// Debug mode ("-debug" or "options.ini" Debug), and the debug overlay's two
// flag words that it sets to 0x40000002.
extern bool g_DebugMode;
extern uint32_t g_DebugOverlayFlags[2];
// Script tracing ("-trace" or "options.ini" Trace).
extern bool g_ScriptTrace;

// Notes the library "PreGraphicsInitFile" asks for and its argument (a null
// argument is empty). The library asked for last and its argument; null
// when none.
void Options_SetPreGraphicsInit(const char* file, const char* arg);
const char* Options_PreGraphicsInitFile();
const char* Options_PreGraphicsInitArg();

// The open-file dialog that lets the user pick a game file when none is
// known. This build has no file dialog: the answer is always null (the
// loader then ends the process with exit code 1).
char* Runner_AskGameFile();
