// Runtime errors and the error state builtins can read.
//
// Every runtime error of the engine is raised with Error_Raise. While scripts
// are loaded, on the main thread, the report becomes a script exception
// (QXVNLException, Exception.h) and Error_Raise does not return; otherwise
// the error is shown and logged and Error_Raise returns 0, and the caller
// carries on with the neutral result it documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct RefCountedString;

// --- error state -------------------------------------------------------------

// While set, Error_Raise only notes that an error happened.
extern uint8_t g_ErrorsSuppressed;
// Set by Error_Raise while errors are suppressed; code execution and event
// dispatch test and clear it.
extern uint8_t g_ErrorNotedWhileSuppressed;
// Set by every report that is shown rather than thrown.
extern uint8_t g_ErrorOccurred;
// The text of the last shown report (reference count 1 while held here), or
// null.
extern RefCountedString* g_LastError;
// Set when a report ends the game; later reports are neither shown nor
// counted.
extern uint8_t g_Aborting;
// Warnings are raised as errors ("ErrorOnWarning").
extern uint8_t g_WarningsAreErrors;
// The game's variables are loaded (the variable-name map exists): reports
// made on the main thread are thrown as script exceptions. Set when a game
// file's variables are bound (Variable_Init), cleared when the game is shut
// down.
extern bool g_ScriptsLoaded;

// --- raising -----------------------------------------------------------------

// Formats the message into 1,024 bytes (longer texts are cut to 1,023) and
// raises it as a runtime error. Returns 0 when the error is not thrown.
int Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Error_Raise that never throws: the report is shown as when scripts are not
// loaded. For callers that must not be left by an exception.
int Error_RaiseNoThrow(const char* format, ...) __attribute__((format(printf, 1, 2)));

// What was running when an error was raised: the event (type -2 a room's
// creation code, -1 a shader compilation, 100000 a timeline moment, any
// other an object event), its number, and the names the header shows.
struct ErrorContext {
    int32_t eventType;
    int32_t eventNumber;
    const char* eventName;     // object events: "Create Event" and so on
    const char* objectName;    // object events
    const char* roomName;      // room creation code; null reads "<undefined>"
    const char* timelineName;  // timeline moments
    const char* shaderName;    // shader compilation
    bool fragmentStage;        // shader compilation: the fragment stage failed
};
// Fills the context of the code running now; false when nothing runs (the
// report then has no header). Event dispatch installs it.
using ErrorContextSourceFn = bool (*)(ErrorContext* context);
extern ErrorContextSourceFn g_ErrorContextSource;

// The report's header for the context, the action number (1 for compiled
// code) and message, at most 32,767 characters.
std::string Error_FormatHeader(const ErrorContext& context, int32_t action, const char* message);

// Builds the report of message (null reads as empty) and throws it as a
// script exception when noThrow is 0, scripts are loaded and this is the main
// thread; otherwise shows it with Error_Show. The long message is the header
// (the message alone when nothing runs) and a line break.
void Error_ReportRuntime(const char* message, int abort, int noThrow);

// Shows a report text: does nothing while aborting; the game option that
// makes all errors fatal turns abort on; unless headless, opens the error
// dialog (Abort only when abort is 1, unless "-noerrors"); clears the input;
// records it as the last error, prints "ERROR!!! :: %s\n" on the release
// console unless errors are suppressed, sets error occurred and, when abort
// is 1, sets aborting and asks the game to quit. The option, the dialog, the
// input and the quit request are the host's (below).
void Error_Show(const char* text, int abort);

// What the window side does for Error_Show; the window module fills it at
// start-up (Win32_InstallErrorHost, runner/Win32/ErrorDialog.h). A null
// member answers false or does nothing.
struct ErrorHost {
    bool (*allErrorsFatal)();  // the game option that makes every error fatal
    bool (*dialogWanted)();    // not headless, and the dialog not turned off
    // The error dialog; true means Abort.
    bool (*showDialog)(const char* text, bool canIgnore);
    void (*clearInput)();      // forgets the keys and buttons held
    void (*quit)();            // asks the game to quit
    // Ends the run after an unhandled exception with the given status. The
    // program shuts down and exits; a test host records the status and
    // unwinds to its harness. Null: the process exits with the status.
    void (*endAfterUnhandled)(int32_t status);
};
void Error_SetHost(const ErrorHost& host);
const ErrorHost& Error_GetHost();
// The last step of the unhandled path: the host's end, or the process's
// exit with status when the host has none (or its end returns).
[[noreturn]] void Error_EndAfterUnhandled(int32_t status);
// Set while a remote debugger is connected: a report it takes (true) goes to
// it instead of the dialog (the game stops in the debugger until it
// continues).
extern bool (*g_ErrorDebuggerHook)(const char* text);

// The dialog's text: a line of 43 underscores, then the text with every
// line break (CR, LF, or a CR LF / LF CR pair) as CR LF and every tab as
// seven spaces.
std::string Error_FormatDialogText(const char* text);

// --- test probes -------------------------------------------------------------

// Number of Error_Raise calls so far, suppressed ones included.
extern int g_ErrorRaiseCount;
// The message of the last Error_Raise call, NUL-terminated. Both probes are
// written under a lock; read them directly only while no other thread raises.
extern char g_LastErrorMessage[1024];
// Copies the last message into out (size bytes, NUL-terminated) under the
// probes' lock: safe while other threads raise.
void Error_CopyLastMessage(char* out, size_t size);
