// Thread messages. The window side (device changes, input, activation, close
// and resize) takes them over once the window procedure exists; until then
// they are only logged.
#include "runner/Code/Console.h"
#include "runner/Win32/Win32_Support.h"

void Runner_HandleThreadMessage(uint32_t message, uint64_t wParam, int64_t lParam) {
    g_DebugConsole->Output("Runner_HandleThreadMessage: message %u (wParam %llu, lParam %lld) not handled\n", message,
                           static_cast<unsigned long long>(wParam), static_cast<long long>(lParam));
}
