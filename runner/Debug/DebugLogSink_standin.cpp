// Stand-in for the log window's console sink until the log window is built:
// console lines are not kept for the overlay.
#include "runner/Debug/DebugOverlay.h"

void DebugOverlay_LogSink(const char* text) { (void)text; }
