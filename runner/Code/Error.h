// Runtime errors. Until scripts exist an error is printed on the error console
// and the caller carries on with the neutral result it documents.
#pragma once

// Formats the message into 1,024 bytes and raises it as a runtime error.
int Error_Raise(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Number of runtime errors raised so far (tests read it).
extern int g_ErrorRaiseCount;
// The last message raised, NUL-terminated.
extern char g_LastErrorMessage[1024];
