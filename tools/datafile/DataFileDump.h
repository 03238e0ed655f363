// Prints a game data file's chunks and records in readable form. Meant for
// files that do not load: every read is bounds-checked, and whatever is wrong
// (sizes, offsets, counts, texts, versions the loader refuses) is printed as
// an "error:" or "warning:" line while the dump goes on where it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace datafile {

struct DumpSummary {
    int chunks = 0;
    int errors = 0;
    int warnings = 0;
};

DumpSummary DumpDataFile(const uint8_t* data, size_t size, std::ostream& out);

}  // namespace datafile
