// The extension query builtins, the external-library builtins and the three
// query routines handed to native extensions.
#pragma once

#include <cstdint>

// The routines of the runner interface: the version text of a package ("undefined"
// when there is none), an option's value as a real (0 when absent) and as
// text. The texts stay valid until the calling thread's next call.
const char* Extension_GetVersionText(const char* extension);
double Extension_GetOptionReal(const char* extension, const char* option);
const char* Extension_GetOptionText(const char* extension, const char* option);

// Registers the extension_* rows and, unless the store switch is on (the
// game file's flag 0x1000 or "-steam"), external_define, external_call and
// external_free.
void Builtins_RegisterExtension();
