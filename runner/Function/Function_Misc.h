// The "Misc.." builtin group: variables and structs, dates, debug output and
// commands, the GIF writer, extensions and external libraries.
#pragma once

// Registers the group. The external-library builtins are left out when the
// store switch is on (the game file's flag 0x1000 or "-steam").
void Builtins_RegisterMisc();
