#include "runner/IO/Dialogs.h"

#include <SDL.h>

#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/IO/LoadSave.h"
#include "runner/Runner/GameFile.h"
#include "runner/Win32/Win32_Window.h"

namespace dialogs {

int ShowQuestion(const char* caption, const char* text) {
    if (g_RunnerHeadless || SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        g_DebugConsole->Output("show_question cannot be shown: %s\n", text != nullptr ? text : "");
        return 0;
    }
    static const char* const kButtons[2] = {"Yes", "No"};
    const int pressed = win32::ShowMessageBox(Window_Handle(), caption != nullptr ? caption : "",
                                              text != nullptr ? text : "", kButtons, 2);
    return pressed == 0 ? 1 : 0;
}

bool GetString(const char*, const char*, const char*, std::string*) {
    g_DebugConsole->Output("The text-input dialog cannot be shown on this platform\n");
    return false;
}

bool FileDialog(bool save, const char*, const char*, const char*, const char*, std::string*) {
    g_DebugConsole->Output("The %s dialog cannot be shown on this platform\n", save ? "save-file" : "open-file");
    return false;
}

int32_t MessageAsync(const char*, const char*, bool) { return -1; }
int32_t StringAsync(const char*, const char*, const char*, bool) { return -1; }
int32_t LoginAsync(const char*, const char*, const char*) { return -1; }

const DialogTable kDefault = {Win32_ShowMessage, ShowQuestion, GetString, FileDialog,
                              MessageAsync,      StringAsync,  LoginAsync};
const DialogTable* g_table = &kDefault;

}  // namespace dialogs

const DialogTable* Dialog_Table() { return dialogs::g_table; }
void Dialog_SetTable(const DialogTable* table) { dialogs::g_table = table != nullptr ? table : &dialogs::kDefault; }
const DialogTable* Dialog_DefaultTable() { return &dialogs::kDefault; }
