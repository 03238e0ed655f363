// The dialogs scripts open: message, question, text-input and file dialogs
// (modal) and their asynchronous forms. They sit behind one replaceable table
// so that tests install answers and a later dialog layer swaps in its own.
//
// The default table: the message box of Win32_ShowMessage; questions as a
// Yes/No message box; text-input and file dialogs cannot be shown here and
// answer "cancelled" with a debug-console line; asynchronous requests are
// not queued (-1). Headless, nothing is shown or waited for.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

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
