// The window side of runtime error reports: the "Code Error" dialog and the
// host Error_Show calls for the option, the dialog, the input and the quit
// request.
#pragma once

#include <cstdint>

// The error dialog "Code Error" with Abort, Ignore (when it can be ignored),
// Copy (the text to the clipboard, the dialog stays) and Clear (the text
// becomes a single space). Where no dialog can be shown, the text goes to
// the error console and the answer is Abort when the error cannot be
// ignored, else Ignore. True means Abort.
bool Error_ShowDialog(const char* text, bool canIgnore);

// Fills Error_Show's host: the "all errors fatal" game option, the dialog
// unless headless or "-noerrors", the window's input reset, Runner_QuitNow,
// and the start-up's end after an unhandled error (Runner_EndAfterUnhandled).
void Win32_InstallErrorHost(void (*endAfterUnhandled)(int32_t status));
