// The dump's decoding of the animation-curve (ACRV) and sequence (SEQN)
// chunks: one call per chunk, printing through the dumper's callbacks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace datafile {

struct SequenceDumpOutput {
    // A line at an indent level (0 for the chunk's records).
    std::function<void(int indent, const std::string& line)> line;
    std::function<void(const std::string& message)> error;
    std::function<void(const std::string& message)> warn;
    // A text reference as the dump prints it (reports bad ones itself).
    std::function<std::string(uint32_t offset, const char* what)> text;
};

// body and end are image offsets of the chunk body and its end.
void DumpAnimCurveChunk(const uint8_t* image, uint64_t size, uint64_t body, uint64_t end, const SequenceDumpOutput& out);
void DumpSequenceChunk(const uint8_t* image, uint64_t size, uint64_t body, uint64_t end, const SequenceDumpOutput& out);

}  // namespace datafile
