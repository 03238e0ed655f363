// The dialogs scripts open: message, question, text-input and file dialogs
// (modal) and their asynchronous forms. They sit behind one replaceable table
// so that tests install answers and a later dialog layer swaps in its own.
//
// The default table shows dialogs through a helper program, zenity or else
// kdialog, found on PATH at first use when a display exists. Without one,
// messages and questions use the SDL message box, and text input, login and
// file dialogs answer as cancelled; headless, everything answers as
// cancelled (a question: No). A dialog that cannot be shown never counts as
// confirmed. Asynchronous dialogs wait in a queue and are shown one at a
// time, oldest first, polled once a frame; modal ones wait while the
// window's messages are pumped.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Support/AsyncRequests.h"

constexpr int32_t kDialogInput = 0;
constexpr int32_t kDialogQuestion = 1;
constexpr int32_t kDialogMessage = 2;
constexpr int32_t kDialogLogin = 3;
constexpr int32_t kDialogOpenFile = 4;
constexpr int32_t kDialogSaveFile = 5;
constexpr int32_t kDialogEventKind = 63;

// What a dialog shows.
struct DialogSpec {
    int32_t kind = kDialogMessage;
    std::string title, text, defaultText, password;
    std::string filter, name, directory;  // file dialogs
};
// Its answer: code 0 OK or Yes, 1 Cancel or No, 2 it could not be shown.
struct DialogAnswer {
    int32_t code = 2;
    std::string text, password;
};
// What shows dialogs; tests replace it.
struct DialogBackend {
    // Starts showing the dialog; false when it cannot be shown.
    bool (*start)(const DialogSpec& spec, int64_t* handle);
    // True once the dialog has been answered (then *answer is set).
    bool (*poll)(int64_t handle, DialogAnswer* answer);
    // Closes a dialog still shown (the end of a game).
    void (*cancel)(int64_t handle);
};
void Dialog_SetBackend(const DialogBackend* backend);  // null: the helper programs
const DialogBackend* Dialog_HelperBackend();
// Runs while a modal dialog waits (default: the window's message pump).
extern void (*g_DialogPump)();
// Forgets which helper was found, so the next dialog looks again.
void Dialog_ForgetHelper();

// The helper's argument vector (argv[0] its name) and the reading of its answer.
std::vector<std::string> Dialog_HelperArgs(bool zenity, const DialogSpec& spec);
DialogAnswer Dialog_ReadAnswer(const DialogSpec& spec, int32_t exitCode, const std::string& output);

// A filter's description / pattern pairs ("Images|*.png;*.jpg" gives one
// filter "Images" of "*.png" and "*.jpg"), the save dialog's default
// extension (after the first '.' after the first '|', up to ';' or '|'), and
// a default name cut below 260 bytes at a character boundary.
struct FileFilter {
    std::string description;
    std::vector<std::string> patterns;
};
std::vector<FileFilter> Dialog_ConvertFilter(const std::string& filter);
std::string Dialog_DefaultExtension(const std::string& filter);
std::string Dialog_CutName(const std::string& name);

// The file-name dialogs: the chosen path (whole) in *out, false on cancel.
// The current directory is left as it was.
bool Dialog_GetOpenFileName(const char* filter, const char* name, const char* directory, const char* title,
                            std::string* out);
bool Dialog_GetSaveFileName(const char* filter, const char* name, const char* directory, const char* title,
                            std::string* out);

// An asynchronous dialog request on the request list.
struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
    DIALOG_REQ_CONTEXT* nextDialog = nullptr;
    std::string text1, text2, text3;  // title, text, default; or user name, password
    int32_t kind = kDialogInput;
    int32_t httpStatus = 0;
    std::string data;
    int32_t dataLength = 0;
    int64_t handle = -1;  // the backend's dialog while shown
    bool shown = false;
};

int32_t InputQuery_GetStringAsync(const char* title, const char* prompt, const char* defaultText);
int32_t InputQuery_QuestionAsync(const char* title, const char* text);
int32_t InputQuery_MessageAsync(const char* title, const char* text);
int32_t InputQuery_LoginAsync(const char* userName, const char* password);
// Shows the oldest queued dialog; nothing when the queue is empty.
void InputQuery_ShowNext();
// Show the queued dialog of request id by its kind (nothing when no such
// dialog is queued); its answer is posted when it closes.
void InputQuery_ShowInputAsync(const char* title, const char* prompt, const char* defaultText, int32_t id);
void InputQuery_ShowQuestionAsync(const char* title, const char* text, int32_t id);
void InputQuery_ShowMessageAsync(const char* title, const char* text, int32_t id);
void InputQuery_ShowLoginAsync(const char* userName, const char* password, int32_t id);
// Hand a finished dialog's answer to its request (under "HttpMutex").
void InputQuery_PostResult(int32_t id, int32_t ok, const std::string& text);
// n: the user name's length; confirmed with an empty name gives status 1.
void InputQuery_PostLogin(int32_t id, int32_t n, const std::string& text, bool confirmed);
// The modal text input and question.
bool InputQuery_GetString(const char* title, const char* prompt, const char* defaultText, std::string* out);
bool InputQuery_Question(const char* title, const char* text);
// Dialogs queued (for tests).
int32_t InputQuery_QueueLength();

struct DialogTable {
    // Modal message box; its result (0 when only logged).
    int (*showMessage)(const char* text);
    // Modal question; 1 yes, 0 no.
    int (*showQuestion)(const char* caption, const char* text);
    // Modal text input; false when cancelled, else the entered text in *out.
    bool (*getString)(const char* caption, const char* prompt, const char* defaultText, std::string* out);
    // Modal file dialogs (save: false open); false when cancelled, else the
    // chosen path in *out. directory and title may be empty.
    bool (*fileDialog)(bool save, const char* filter, const char* name, const char* directory, const char* title,
                       std::string* out);
    // Asynchronous requests; the request id or -1 when none was queued.
    int32_t (*messageAsync)(const char* caption, const char* text, bool question);
    int32_t (*stringAsync)(const char* caption, const char* prompt, const char* defaultText, bool integer);
    int32_t (*loginAsync)(const char* caption, const char* name, const char* password);
};

// The table in use (never null).
const DialogTable* Dialog_Table();
// Installs a table; null puts the default back.
void Dialog_SetTable(const DialogTable* table);
const DialogTable* Dialog_DefaultTable();
