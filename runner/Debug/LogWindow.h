// The overlay's log text and the "Log" window with its command console.
//
// Every line a printing console writes reaches DebugOverlay_LogSink (the
// console log hook), which keeps the newest 10,240 bytes or so in the log
// text, trimmed by whole lines. The window shows that text and has a command
// line: its first word names a builtin, a script or an extension function
// (called with the other words as arguments) or a builtin variable (shown),
// and the result goes back to the console, so it shows in the log. Up and
// Down walk the history; Tab opens a list of known names that contain the
// word before the cursor.
//
// The log text may be written from any thread (under g_ImGuiTextMutex); the
// window and the console functions run on the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runner/Debug/DebugViews.h"
#include "runner/Debug/DebugWindow.h"
#include "runner/Platform/Mutex.h"

struct ImGuiInputTextCallbackData;

// Above this many bytes the log text loses whole lines from its start.
constexpr size_t kDebugLogLimit = 10240;
constexpr int32_t kConsoleInputBytes = 1024;

// The log lock (re-entrant on one thread).
extern Mutex g_ImGuiTextMutex;

// The console log hook: appends text to the log text, then, when the text is
// longer than the limit, removes everything up to and including the first
// line break that ends past the excess ("\r\n" and "\n\r" are one break, a
// lone "\r" or "\n" one each). Without such a break nothing is removed.
void DebugOverlay_LogSink(const char* text);
// A copy of the log text, and emptying it (both under the lock).
std::string DebugLog_Text();
void DebugLog_Clear();

// One history entry: the entered line is its label. It draws, saves and
// loads nothing.
struct LogText : DBGControl {
    explicit LogText(const char* line) { label = line != nullptr ? line : ""; }
};

class VNLogWindow final : public VNDebugWindowBase {
public:
    VNLogWindow();
    ~VNLogWindow() override;

    // The "console" UI window, then the candidate list under its text field
    // while the list is open.
    void Draw() override;

    // Closes the candidate list: nothing chosen or highlighted.
    void CloseCandidates();
    // Appends an entered line to the history.
    void AddHistory(LogText* entry);

    bool scrollToBottom = true;  // never cleared: the view follows the newest line
    bool refocus = true;
    char inputLine[kConsoleInputBytes] = {};
    bool candidateListOpen = false;
    bool scrollRequest = false;
    int32_t chosen = -1;
    int32_t highlighted = -1;
    int32_t previousWordLength = -1;
    // Copies of the names, so that a table freed meanwhile (a new game
    // loaded) leaves nothing dangling.
    std::vector<std::string> candidates;
    LogText* historyFirst = nullptr;
    LogText* historyLast = nullptr;
    LogText* historyCursor = nullptr;
    bool focused = false;  // the window or a child of it had focus when drawn

private:
    void DrawExpanded();
    void DrawCandidateList();
    // The text field's place, for the candidate list under it.
    float m_fieldX = 0, m_fieldBottom = 0, m_fieldWidth = 0;
};

// Cuts line into words in place (a zero byte after each) and appends
// pointers to them: whitespace separates words, except inside double quotes,
// which stay part of the word. The word count.
int32_t DebugConsole_SplitWords(char* line, std::vector<char*>* words);

// Runs a command: words[0] names the callable (Function_Find, then a script
// by its name) or else a builtin variable; the other words are its
// arguments ("text" without its quotes, global, asset names, true, false,
// numbers, else text). Unless silent the result's text, the error text or
// the variable's value is written to the console with "%s\n"; an unknown
// name writes 'ERROR : unknown command "%s"\n'. Script exceptions never
// leave it.
void DebugConsole_Execute(int32_t count, char** words, bool silent);

// The text field's callback (user data: the VNLogWindow): Tab completion,
// history on Up and Down (candidate highlight while the list is open) and,
// every frame, putting a chosen candidate in place of the word before the
// cursor.
int DebugConsole_InputCallback(ImGuiInputTextCallbackData* data);

// Refills the window's candidates with every known name containing the
// word's first length bytes: builtin functions (not "@" names), builtin
// variables, object names, then the game's string-table texts without
// spaces, line breaks or "@" that are not in the list yet; then sorts them
// (names starting with the word first, shorter first, then byte order).
void DebugConsole_BuildCandidates(VNLogWindow* window, const char* word, int32_t length);
