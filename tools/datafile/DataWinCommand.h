// The `datawin` command: "build <manifest> <output>" and "dump <file>".
#pragma once

#include <ostream>

namespace datafile {

// Runs the command with its arguments (argv[0] is the program name). Returns
// the exit code: 0 success, 1 a failed build or a dump that found errors,
// 2 bad usage or an unreadable file.
int DataWin_Run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace datafile
