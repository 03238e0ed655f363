// The machine's identity, standing in for the registry value "MachineGuid"
// under "SOFTWARE\\Microsoft\\Cryptography": the first line of
// /etc/machine-id, else of /var/lib/dbus/machine-id.
#pragma once

#include <string>

namespace win32 {

// The id text; false (and an empty text) when neither file gives one.
bool ReadMachineGuid(std::string* guid);

}  // namespace win32
