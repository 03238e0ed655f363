/*
 * Connects runtime error reports to the desktop: Win32_InstallErrorHost passes Error_SetHost a set
 * of callbacks, which answer from the options and flags or act on the window and the dialog.
 * Error_ShowDialog loops over a message box until a button or a failed box settles the answer.
 */
#include "runner/Win32/ErrorDialog.h"

#include <cstring>
#include <string>

#include "platform/win32/Window.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Option/Options.h"
#include "runner/CommandLine.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Window.h"

namespace error_dialog {

bool AllErrorsFatal() { return Option_IsSet(kOptionAllErrorsFatal); }

bool DialogWanted() { return !g_RunnerHeadless && g_ShowRuntimeErrorDialog; }

void ClearInput() {
    const WindowInputSink* sink = Window_InputSink();
    if (sink != nullptr && sink->clearInput) sink->clearInput();
}

}  // namespace error_dialog

bool Error_ShowDialog(const char* text, bool canIgnore) {
    std::string shown = Error_FormatDialogText(text);
    const char* withIgnore[] = {"Abort", "Ignore", "Copy", "Clear"};
    const char* abortOnly[] = {"Abort", "Copy", "Clear"};
    for (;;) {
        const int pressed = canIgnore ? win32::ShowMessageBox(nullptr, "Code Error", shown.c_str(), withIgnore, 4)
                                      : win32::ShowMessageBox(nullptr, "Code Error", shown.c_str(), abortOnly, 3);
        if (pressed < 0) {
            g_ErrorConsole->Output("%s\n", shown.c_str());
            return !canIgnore;
        }
        // The index means different buttons in the two arrays: 1 is "Ignore" with ignoring allowed
        // and "Copy" without. So the label decides, and each array must keep the order given to
        // the box.
        const char* button = canIgnore ? withIgnore[pressed] : abortOnly[pressed];
        if (std::strcmp(button, "Abort") == 0) return true;
        if (std::strcmp(button, "Ignore") == 0) return false;
        if (std::strcmp(button, "Copy") == 0) {
            win32::SetClipboardText(shown.c_str());
        } else {
            // Only "Clear" gets here; a later "Copy" then copies the single space.
            shown.assign(1, ' ');
        }
    }
}

void Win32_InstallErrorHost(void (*endAfterUnhandled)(int32_t status)) {
    using namespace error_dialog;
    Error_SetHost(
        ErrorHost{AllErrorsFatal, DialogWanted, Error_ShowDialog, ClearInput, Runner_QuitNow, endAfterUnhandled});
}
