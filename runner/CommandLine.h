// The runner's command line: the tokeniser, the option table read once per
// pass of the restart loop, the argument list scripts read with
// parameter_count / parameter_string, and the command line of the next pass
// when a game was started with "-exit".
#pragma once

#include <cstdint>

// Longest token (bytes, without the terminator) and most tokens kept. A
// longer token or a token past the last slot refuses the whole command line:
// the parse stops there and keeps what it read before.
constexpr int32_t kCommandLineTokenBytes = 4095;
constexpr int32_t kCommandLineMaxArguments = 100;

// --- option state (reset at the start of every parse where noted) ------------
extern bool g_CodeExecutionSwitch;   // on; "-oldexec" clears it (reset)
extern bool g_VMInstructionTrace;    // "-vmtrace"
extern bool g_ExtensionTrace;        // "-ext" (reset)
extern bool g_InputRecording;        // "-record" (reset)
extern bool g_InputPlayback;         // "-playback" (reset)
extern bool g_AudioEnabled;          // on; "-noaudio" clears it (reset)
extern bool g_CrashHandlerOn;        // "-minidump", "-fullminidump", "-headless"
extern bool g_FullMinidump;          // "-fullminidump"; "-minidump"/"-headless" clear it
extern bool g_OutputDebugString;     // "-outputdebugstring" (kept with the consoles, Console.h)
extern bool g_StoreSwitch;           // "-steam"
extern bool g_NetworkDebug;          // "-networkdebug"
extern bool g_NoDirectInput;         // "-nodirectinput"
extern bool g_WallpaperMode;         // "-wallpaper"
extern bool g_HighPriority;          // on; "-normalprocesspriority" clears it
extern bool g_RunnerHeadless;        // "-headless": no window, no dialogs; a missing game file ends the process
extern bool g_CommandLineInAWindow;  // "-inawindow" (reset): the game starts in a window whatever info bit 0 says
extern int32_t g_MonitorPlacement;   // "-monitor": 0 main, 1 a number, 2 span
extern int32_t g_MonitorNumber;      // the number given with placement 1
extern int32_t g_ProfileDumpFrames;  // "-profiledump" frame count
// Memory-manager texts or null: "-minidumpdir", "-exit", "-record",
// "-playback", "-profiledump".
extern char* g_MinidumpDirectory;
extern char* g_ExitGameFile;
extern char* g_RecordFile;
extern char* g_PlaybackFile;
extern char* g_ProfileDumpFile;
// Deterministic sessions: "-inputrecord <file>", "-inputplayback <file>"
// (memory-manager texts or null) and "-fixedstep".
extern char* g_InputRecordFile;
extern char* g_InputPlaybackFile;
extern bool g_FixedStep;
// "-captureframes <n,n,...> <folder>": the frames of a playback whose window
// picture is written as "<folder>/frame_<n>.png" (memory-manager texts or
// null).
extern char* g_CaptureFrames;
extern char* g_CaptureFolder;
// "-captureaudio <folder>": the final mix of a playback, mixed frame by frame
// in game time without an output device, written as "<folder>/mix.wav",
// and the sounds each frame mixed as "<folder>/mixed_sounds.txt".
extern char* g_CaptureAudioFolder;

// The process command line (UTF-8, memory-manager block) that the next parse
// reads; replaced by the restart command line. A copy of the first one is
// kept for the life of the process.
extern char* g_CommandLine;
extern char* g_CommandLineCopy;
// Set by Runner_BuildRestartCommandLine; the restart loop clears it at the
// top of every pass.
extern bool g_RestartRequested;

// Replaces g_CommandLine (and, the first time, g_CommandLineCopy) by a copy.
void CommandLine_Set(const char* text);

// Reads the token at or after position into the token buffer, keeps a copy in
// the argument list and returns the position after it. Null text or an ended
// text gives an empty token and records nothing; only blanks left: the
// terminator's position, nothing recorded. *refused (when given) is set when
// the token is longer than the buffer or the list is full: nothing is
// recorded and the position returned is the terminator's.
int32_t CommandLine_NextToken(int32_t position, const char* text, bool* refused = nullptr);
// The token buffer's current text.
const char* CommandLine_Token();
// The same scan without recording anything: the token at or after position
// into out (kCommandLineTokenBytes + 1 bytes), the position after it.
// *tooLong is set (and out cut) for a token longer than the buffer.
int32_t CommandLine_ScanToken(int32_t position, const char* text, char* out, bool* tooLong);

// Prints the banner, resets the option flags and walks the tokens. False
// when the line was refused (a token too long, too many tokens): its message
// is on the error console and the rest of the line was not read.
bool Runner_ParseCommandLine(const char* text);
// After a game ends: when an "-exit" file is set, the next pass's command
// line becomes -game "<file>" and the restart request is set (the restart
// loop then resets the file area's temporary and cache folders).
void Runner_BuildRestartCommandLine();

// The argument list.
int32_t CommandLine_ArgumentCount();
// Token n, or null outside 0..count-1.
const char* CommandLine_Argument(int32_t n);
// The value of a "name=value" parameter: for the first argument from the
// second on that begins with name and contains '=', the text after its first
// '='; otherwise the empty text. The text stays valid until the argument
// list is freed.
const char* CommandLine_GetValue(const char* name);
// Frees the argument list, the option texts and the command lines (process
// exit and tests).
void CommandLine_FreeAll();

// Registers parameter_count and parameter_string.
void Builtins_RegisterCommandLine();
