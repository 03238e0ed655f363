// Process environment, executable path and known folders, standing in for the
// Win32 environment calls, GetModuleFileName and the shell's known folders.
//
// Known folders map to the XDG base directories:
//   local application data   -> $XDG_DATA_HOME, else ~/.local/share
//   roaming application data -> $XDG_CONFIG_HOME, else ~/.config
// An XDG variable counts only when it holds an absolute path (as the XDG rules
// say); the home folder is $HOME, else the user database's entry.
#pragma once

#include <string>

namespace win32 {

// The value of an environment variable (names are case-sensitive here).
// False when it is not set.
bool GetEnvironmentVariableUTF8(const char* name, std::string* value);
// Sets a variable, or removes it when value is null. False on a bad name
// (empty or holding '=') or when the environment cannot be changed.
bool SetEnvironmentVariableUTF8(const char* name, const char* value);

// Replaces every "%NAME%" whose variable is set by its value; a '%' that
// starts no such reference is kept as it stands.
std::string ExpandEnvironmentStrings(const char* text);

enum class KnownFolder { LocalAppData, RoamingAppData };
// The folder's path without a trailing separator. False when it cannot be
// found (no usable XDG variable and no home folder).
bool GetKnownFolderPath(KnownFolder folder, std::string* path);

// The running executable's full path; empty when it cannot be read.
std::string GetModuleFileName();

}  // namespace win32
