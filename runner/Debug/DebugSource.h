// Source lines for the debugger: the debug-info table of a code object maps
// bytecode offsets to source positions (character indices of its source
// text); a source text's line table maps positions to line numbers, built
// once per text and kept in a cache for the whole run.
//
// Main thread, or the debugger thread while the main thread is blocked.
#pragma once

#include <cstdint>

class VMBuffer;

// One pair of a debug-info table.
struct DebugLineRecord {
    int32_t offset;  // bytecode offset
    int32_t source;  // character index in the source text
};

// One line of a source text: the character index where it starts (its
// newline for every line after the first), its number and the file named by
// the last "#line" directive (null when none).
struct SourceLineEntry {
    uint32_t start;
    uint32_t line;
    char* file;
};

struct SourceLineTable {
    SourceLineEntry* entries;  // count + 1: the lines, then the closing entry
    uint32_t count;
};

// The last pair whose offset is not above position; null when the buffer is
// missing, has no pairs or its first pair lies beyond the position.
const DebugLineRecord* Debug_FindLineRecord(const VMBuffer* debugInfo, int32_t position);

// Builds the line table of text (UTF-8). Freed with SourceLines_Free.
SourceLineTable* SourceLines_Build(const char* text);
void SourceLines_Free(SourceLineTable* table);

// The line of the record's source position in text (the table cached by the
// text's address); -1 without a record or for a position past the text.
// file (when given) receives a copy of the line's file name (a memory-manager
// block, VN_FREE) or null.
int32_t Debug_GetSourceLine(const DebugLineRecord* record, const char* text, char** file);
// The text of the line holding the record's position (at most 255 bytes),
// "<unknown source line>" without a record. Valid until the next call.
const char* Debug_GetSourceLineText(const DebugLineRecord* record, const char* text);

// The cache of line tables: emptied (tables freed), and one table added.
void SourceLineCache_Reset();
void SourceLineCache_Insert(const char* text, SourceLineTable* table);
// The cached table of text, or null.
SourceLineTable* SourceLineCache_Find(const char* text);
