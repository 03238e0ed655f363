/*
 * Splits a command line into tokens, turns the options among them into global state, and keeps the
 * tokens for scripts to read. Runner_ParseCommandLine walks the text with CommandLine_NextToken,
 * which scans into the one shared buffer g_token and appends a copy to g_arguments; an option that
 * takes a value pulls the next token the same way, so values are listed too. After a game,
 * Runner_BuildRestartCommandLine may put a new line into g_CommandLine for a further parse. The
 * stored texts are owned copies, and a pointer is nulled or replaced as soon as its block is
 * freed.
 */
#include "runner/CommandLine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/DebuggerHooks.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/Win32_Process.h"

bool g_CodeExecutionSwitch = true;
bool g_VMInstructionTrace = false;
bool g_ExtensionTrace = false;
bool g_InputRecording = false;
bool g_InputPlayback = false;
bool g_AudioEnabled = true;
bool g_CrashHandlerOn = false;
bool g_FullMinidump = false;
bool g_StoreSwitch = false;
bool g_NetworkDebug = false;
bool g_NoDirectInput = false;
bool g_WallpaperMode = false;
bool g_HighPriority = true;
bool g_RunnerHeadless = false;
bool g_CommandLineInAWindow = false;
int32_t g_MonitorPlacement = 0;
int32_t g_MonitorNumber = 0;
int32_t g_ProfileDumpFrames = 0;
// These texts stay null until their option is met. An option that ends the line stores an empty
// text instead of null, so a reader has to test both, as the parse does for g_CaptureAudioFolder.
char* g_MinidumpDirectory = nullptr;
char* g_ExitGameFile = nullptr;
char* g_RecordFile = nullptr;
char* g_PlaybackFile = nullptr;
char* g_InputRecordFile = nullptr;
char* g_InputPlaybackFile = nullptr;
char* g_CaptureFrames = nullptr;
char* g_CaptureFolder = nullptr;
char* g_CaptureAudioFolder = nullptr;
bool g_FixedStep = false;
char* g_ProfileDumpFile = nullptr;
char* g_CommandLine = nullptr;
char* g_CommandLineCopy = nullptr;
bool g_RestartRequested = false;

namespace command_line {

// Overwritten by every CommandLine_NextToken call. A pointer to it is good until the next token is
// read; whatever must last longer has to be copied.
char g_token[kCommandLineTokenBytes + 1];
char* g_arguments[kCommandLineMaxArguments];
int32_t g_argumentCount = 0;

// Copies before it frees, so text may point into the block that *slot already holds. Null text
// leaves the slot null.
void ReplaceText(char** slot, const char* text) {
    char* copy = text != nullptr ? String_Duplicate(text) : nullptr;
    VN_FREE(*slot);
    *slot = copy;
}

void FreeArguments() {
    for (int32_t i = 0; i < g_argumentCount; ++i) {
        VN_FREE(g_arguments[i]);
        g_arguments[i] = nullptr;
    }
    g_argumentCount = 0;
}

// Bytes up to 32 are blanks. The bytes of multi-byte UTF-8 characters are
// not: an unquoted non-ASCII argument stays one token.
inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// The decimal number at the start of text (its leading digits; 0 for none).
int32_t LeadingNumber(const char* text) {
    // 64 bits wide, so that one more digit cannot overflow before the range test: "3000000000"
    // passes INT32_MAX at its last digit and gives 2147483647. "12abc" gives 12, and "-5" gives 0
    // because the sign is not a digit.
    int64_t n = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        n = n * 10 + (*p - '0');
        if (n > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(n);
}

}  // namespace command_line

void CommandLine_Set(const char* text) {
    command_line::ReplaceText(&g_CommandLine, text);
    // The copy is taken while none exists, so later calls leave the first line in place. After
    // CommandLine_FreeAll the next non-null text becomes the copy.
    if (g_CommandLineCopy == nullptr && text != nullptr) g_CommandLineCopy = String_Duplicate(text);
}

const char* CommandLine_Token() { return command_line::g_token; }

int32_t CommandLine_ScanToken(int32_t position, const char* text, char* out, bool* tooLong) {
    using namespace command_line;
    *tooLong = false;
    // Ended first, so that the early returns below leave an empty token in out.
    out[0] = 0;
    if (text == nullptr || text[position] == 0) return position;
    while (text[position] != 0 && IsBlank(text[position])) ++position;
    if (text[position] == 0) return position;

    bool inQuotes = false;
    int32_t length = 0;
    for (; text[position] != 0; ++position) {
        const char c = text[position];
        // Tested before the length, as are the quotes, so a token of exactly 4095 bytes followed
        // by a blank or a closing quote still fits.
        if (IsBlank(c) && !inQuotes) break;
        // Quotes are dropped and switch blank handling wherever they stand: a"b c"d is the single
        // token ab cd. There is no escape for a quote, and an unclosed one runs to the end of the
        // text.
        if (c == '"') {
            inQuotes = !inQuotes;
            continue;
        }
        if (length == kCommandLineTokenBytes) {
            *tooLong = true;
            break;
        }
        out[length++] = c;
    }
    out[length] = 0;
    return position;
}

int32_t CommandLine_NextToken(int32_t position, const char* text, bool* refused) {
    using namespace command_line;
    if (refused) *refused = false;
    g_token[0] = 0;
    if (text == nullptr || text[position] == 0) return position;
    bool tooLong = false;
    const int32_t start = position;
    position = CommandLine_ScanToken(position, text, g_token, &tooLong);
    if (g_token[0] == 0 && !tooLong) {
        // Only blanks were left, or an empty quoted token: the latter is
        // still a token.
        int32_t p = start;
        while (text[p] != 0 && IsBlank(text[p])) ++p;
        // Returning here, ahead of the full-list test, means that trailing blanks after the
        // hundredth token do not refuse the line.
        if (text[p] == 0) return p;
    }
    // The copy below needs a free slot, so the 101st token is refused before anything is written
    // to the list.
    if (tooLong || g_argumentCount == kCommandLineMaxArguments) {
        if (refused) *refused = true;
        g_token[0] = 0;
        // Jumping to the terminator ends a caller's loop that runs until the end of the text, even
        // if it does not look at *refused.
        return static_cast<int32_t>(std::strlen(text));
    }
    g_arguments[g_argumentCount++] = String_Duplicate(g_token);
    return position;
}

bool Runner_ParseCommandLine(const char* text) {
    using namespace command_line;
    g_ReleaseConsole->Output(
        "\n***************************************\n *     Vantorine v%d.%d.%d.%d    *\n"
        "***************************************\n",
        2026, 0, 0, 23);
    // Options not reset here, such as g_VMInstructionTrace, g_FixedStep and the file texts, are
    // left as they were. One given on the first line therefore still holds when a restart line is
    // parsed.
    g_CodeExecutionSwitch = true;
    g_DebugMode = false;
    g_ExtensionTrace = false;
    g_InputRecording = false;
    g_InputPlayback = false;
    g_AudioEnabled = true;
    g_CommandLineInAWindow = false;
    // Belongs to this parse, whereas g_InputPlaybackFile may hold a text from an earlier one. It
    // is evaluated after the loop, so "-headless" and "-inputplayback" work in either order.
    bool replaysInput = false;
    g_DebugOverlayFlags[0] = 0;

    if (text == nullptr) return true;
    // Texts handed out by CommandLine_Argument and CommandLine_GetValue end here. A null line has
    // returned before this and keeps the old list; an empty line drops it.
    FreeArguments();
    if (text[0] == 0) return true;

    int32_t position = 0;
    bool refused = false;
    // An option's argument: the next token (empty at the end of the line).
    auto argument = [&]() -> const char* {
        // Takes whatever comes next, even another option: "-exit -debug" names a file "-debug" and
        // does not switch debugging on. The debugger hook below receives this lambda by address
        // and calls it through a captureless wrapper, so both advance the same position.
        position = CommandLine_NextToken(position, text, &refused);
        return g_token;
    };
    // The first token is matched like the others. A restart line needs this, because it starts
    // directly with "-game" and has no program name in front.
    while (text[position] != 0 && !refused) {
        position = CommandLine_NextToken(position, text, &refused);
        if (refused) break;
        // Points into g_token, so its text changes once argument() runs. The comparisons come
        // first, and no branch here uses t after reading its argument.
        const char* t = g_token;
        if (std::strcmp(t, "-debug") == 0) {
            // Tested at this point of the walk: "-debug" has no effect while a game file path is
            // set.
            if (g_GameFilePath == nullptr) {
                g_DebugMode = true;
                g_DebugOverlayFlags[0] = 0x40000002;
                g_DebugOverlayFlags[1] = 0x40000002;
            }
        } else if (std::strcmp(t, "-trace") == 0) {
            g_ScriptTrace = true;
        } else if (Debugger_HookCommandLineSwitch(
                       t, [](void* c) -> const char* { return (*static_cast<decltype(argument)*>(c))(); }, &argument)) {
        } else if (std::strcmp(t, "-vmtrace") == 0) {
            g_VMInstructionTrace = true;
        } else if (std::strcmp(t, "-ext") == 0) {
            g_ExtensionTrace = true;
        } else if (std::strcmp(t, "-noerrors") == 0) {
            g_ShowRuntimeErrorDialog = false;
        } else if (std::strcmp(t, "-oldexec") == 0) {
            g_CodeExecutionSwitch = false;
        } else if (std::strcmp(t, "-noaudio") == 0) {
            g_AudioEnabled = false;
        } else if (std::strcmp(t, "-inawindow") == 0) {
            g_CommandLineInAWindow = true;
        } else if (std::strcmp(t, "-minidump") == 0) {
            g_CrashHandlerOn = true;
            g_FullMinidump = false;
        } else if (std::strcmp(t, "-fullminidump") == 0) {
            g_CrashHandlerOn = true;
            g_FullMinidump = true;
        } else if (std::strcmp(t, "-outputdebugstring") == 0) {
            g_OutputDebugString = true;
        } else if (std::strcmp(t, "-minidumpdir") == 0) {
            ReplaceText(&g_MinidumpDirectory, argument());
        } else if (std::strcmp(t, "-game") == 0) {
            // "-game" as the last token (or with an empty path) names no file.
            const char* path = argument();
            Win32_SetGameFilePath(path != nullptr && path[0] != '\0' ? path : nullptr);
        } else if (std::strcmp(t, "-exit") == 0) {
            ReplaceText(&g_ExitGameFile, argument());
        } else if (std::strcmp(t, "-dir") == 0 || std::strcmp(t, "-qxdebugpath") == 0) {
            // The value is read and dropped, so that the path is not matched as an option itself.
            argument();
        } else if (std::strcmp(t, "-record") == 0) {
            g_InputRecording = true;
            ReplaceText(&g_RecordFile, argument());
        } else if (std::strcmp(t, "-steam") == 0) {
            g_StoreSwitch = true;
        } else if (std::strcmp(t, "-audiodebug") == 0) {
            g_DebugOverlayFlags[0] |= 0x40000010;
        } else if (std::strcmp(t, "-networkdebug") == 0) {
            g_NetworkDebug = true;
        } else if (std::strcmp(t, "-playback") == 0) {
            g_InputPlayback = true;
            ReplaceText(&g_PlaybackFile, argument());
        } else if (std::strcmp(t, "-inputrecord") == 0) {
            ReplaceText(&g_InputRecordFile, argument());
        } else if (std::strcmp(t, "-inputplayback") == 0) {
            ReplaceText(&g_InputPlaybackFile, argument());
            replaysInput = g_InputPlaybackFile != nullptr && g_InputPlaybackFile[0] != 0;
        } else if (std::strcmp(t, "-captureframes") == 0) {
            // Both values pass through g_token, so the first must be copied before the second is
            // read.
            ReplaceText(&g_CaptureFrames, argument());
            ReplaceText(&g_CaptureFolder, argument());
        } else if (std::strcmp(t, "-captureaudio") == 0) {
            ReplaceText(&g_CaptureAudioFolder, argument());
        } else if (std::strcmp(t, "-fixedstep") == 0) {
            g_FixedStep = true;
        } else if (std::strcmp(t, "-output") == 0) {
            Console_SetOutputFile(argument());
        } else if (std::strcmp(t, "-debugoutput") == 0) {
            Console_SetDebugOutputFile(argument());
        } else if (std::strcmp(t, "-headless") == 0) {
            g_RunnerHeadless = true;
            g_CrashHandlerOn = true;
            // The minidump options overwrite each other and the last one wins: "-headless
            // -fullminidump" asks for a full dump, the reverse order does not.
            g_FullMinidump = false;
            g_GCAutomatic = false;
            g_GCHeadless = true;
        } else if (std::strcmp(t, "-profiledump") == 0) {
            ReplaceText(&g_ProfileDumpFile, argument());
            g_ProfileDumpFrames = LeadingNumber(argument());
        } else if (std::strcmp(t, "-sleepmargin") == 0) {
            Options_SetCommandLineSleepMargin(LeadingNumber(argument()));
        } else if (std::strcmp(t, "-nodirectinput") == 0) {
            g_NoDirectInput = true;
        } else if (std::strcmp(t, "-wallpaper") == 0) {
            g_WallpaperMode = true;
        } else if (std::strcmp(t, "-jsonErrors") == 0) {
            g_JsonErrors = true;
        } else if (std::strcmp(t, "-monitor") == 0) {
            const char* a = argument();
            if (std::strcmp(a, "span") == 0) {
                g_MonitorPlacement = 2;
            } else if (std::strcmp(a, "main") == 0) {
                g_MonitorPlacement = 0;
            } else {
                // Any other word lands here: "2" selects monitor 2, while "left" or a missing
                // value gives number 0.
                g_MonitorPlacement = 1;
                g_MonitorNumber = LeadingNumber(a);
            }
        } else if (std::strcmp(t, "-normalprocesspriority") == 0) {
            g_HighPriority = false;
        }
    }
    // A headless replay runs the frame loop for as long as its recording
    // lasts: without the per-frame collection every frame's garbage would
    // stay, so the collector runs there as it does with a window.
    if (g_RunnerHeadless && replaysInput) g_GCAutomatic = true;
    // A recording of the mix runs the library without an output device, so
    // that "-noaudio" still plays (and records) the game's sounds.
    if (g_CaptureAudioFolder != nullptr && g_CaptureAudioFolder[0] != 0) g_AudioEnabled = true;
    // Options read before the refusal keep their effect; the caller learns of it from the result.
    if (refused) {
        g_ErrorConsole->Output("Command line refused after %d arguments: a token is longer than %d bytes or there "
                               "are more than %d\n",
                               g_argumentCount, kCommandLineTokenBytes, kCommandLineMaxArguments);
    }
    return !refused;
}

void Runner_BuildRestartCommandLine() {
    if (g_ExitGameFile == nullptr) return;
    g_Aborting = 0;
    char line[4096];
    // The quotes keep a path with blanks in one token when the line is parsed. They and "-game "
    // take 8 bytes, so a path of up to 4087 bytes fits, while a token may hold 4095; hence the
    // length test.
    const int n = std::snprintf(line, sizeof line, "-game \"%s\"", g_ExitGameFile);
    if (n < 0 || n >= static_cast<int>(sizeof line)) {
        // A name that does not fit the line would start a different game.
        g_ErrorConsole->Output("The game file to run next is too long: %s\n", g_ExitGameFile);
    } else {
        command_line::ReplaceText(&g_CommandLine, line);
        g_RestartRequested = true;
    }
    // Done whether or not the line fitted. With the slot empty, the next game's end returns at the
    // top unless its own line brought another "-exit".
    VN_FREE(g_ExitGameFile);
    g_ExitGameFile = nullptr;
    Win32_SetSaveArea("", false);
    Win32_FreeCachedTexts();
}

int32_t CommandLine_ArgumentCount() { return command_line::g_argumentCount; }

const char* CommandLine_Argument(int32_t n) {
    return n >= 0 && n < command_line::g_argumentCount ? command_line::g_arguments[n] : nullptr;
}

// Matches by prefix: "level" finds "3" in "level=3" and would also accept "levels=3". An argument
// without '=' is passed over, and "k=a=b" yields "a=b". A null or empty name skips the loop.
const char* CommandLine_GetValue(const char* name) {
    using namespace command_line;
    const size_t length = name != nullptr ? std::strlen(name) : 0;
    for (int32_t i = 1; i < g_argumentCount && length > 0; ++i) {
        const char* argument = g_arguments[i];
        if (argument == nullptr || std::strncmp(argument, name, length) != 0) continue;
        if (const char* equals = std::strchr(argument, '=')) return equals + 1;
    }
    return "";
}

void CommandLine_FreeAll() {
    using namespace command_line;
    FreeArguments();
    // A new option text needs its slot in this list, or its block outlives the call. Nulling the
    // slots lets later code see them as unset.
    for (char** slot : {&g_MinidumpDirectory, &g_ExitGameFile, &g_RecordFile, &g_PlaybackFile, &g_InputRecordFile,
                        &g_InputPlaybackFile, &g_CaptureFrames, &g_CaptureFolder, &g_CaptureAudioFolder, &g_ProfileDumpFile,
                        &g_CommandLine, &g_CommandLineCopy}) {
        VN_FREE(*slot);
        *slot = nullptr;
    }
}

namespace command_line {

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // Counts token 0 as well, so the last index parameter_string can read is one less than this.
    RValue_SetReal(&result, g_argumentCount);
}

void F_ParameterString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // An index outside the list gives a script the empty string, the same result as a token
    // written as "".
    const char* text = CommandLine_Argument(Arg_GetInt32(argc, args, 0));
    RValue_SetString(&result, text != nullptr ? text : "");
}

}  // namespace command_line

void Builtins_RegisterCommandLine() {
    Function_Add("parameter_count", command_line::F_ParameterCount, 0, 1);
    Function_Add("parameter_string", command_line::F_ParameterString, 1, 1);
}
