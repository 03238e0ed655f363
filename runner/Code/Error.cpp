#include "runner/Code/Error.h"

#include <cstdarg>
#include <cstdio>

#include "runner/Code/Console.h"

int g_ErrorRaiseCount = 0;
char g_LastErrorMessage[1024];

int Error_Raise(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_LastErrorMessage, sizeof g_LastErrorMessage, format, args);
    va_end(args);
    ++g_ErrorRaiseCount;
    g_ErrorConsole->Output("%s", g_LastErrorMessage);
    return 0;
}
