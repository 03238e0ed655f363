// Buffered whole-file streams: opening reads the whole file into a grow
// buffer, reads and writes work on the buffer, and closing a stream opened
// for writing saves the buffer's used bytes to the file in one piece (the
// save area; nothing reaches the disk before the close).
//
// Modes: "r" read (the bundle, then the save area), "w" write (starts
// empty), "a" read, write and append, "+" write, "t" text (a UTF-8
// byte-order mark is skipped on reading; "\n" is written as "\r\n").
#pragma once

#include <cstddef>
#include <cstdint>

class IBuffer;

struct LoadSave_FILE {
    IBuffer* buffer;  // grow kind, alignment 1; its position is the stream's
    uint8_t text;
    char* path;       // write streams only
    int32_t write;    // 1: closing saves the buffer
};

// Null only when reading was asked, no file was found and writing was not.
LoadSave_FILE* LoadSave_fopen(const char* path, const char* mode);
// True when a write stream was saved; false for read streams and failed
// saves (the file is then left as it was). Frees the stream.
bool LoadSave_fclose(LoadSave_FILE* stream);
// Elements read; bytes written.
size_t LoadSave_fread(void* destination, size_t elementSize, size_t count, LoadSave_FILE* stream);
int64_t LoadSave_fwrite(const void* source, size_t elementSize, size_t count, LoadSave_FILE* stream);
// Bytes written after the line-ending conversion.
int64_t LoadSave_fputs(LoadSave_FILE* stream, const char* text);
// The next byte, or 255 at the end (the position still advances).
int32_t LoadSave_fgetc(LoadSave_FILE* stream);
// Skips white space and reads a C-syntax decimal number from the data (never
// past the used size); the characters consumed by the number (0 and value 0
// when there is none). Parsed in the C locale.
int32_t LoadSave_fscanf_real(LoadSave_FILE* stream, double* value);
// Origin 0 start, 1 current, 2 end; the position afterwards.
int64_t LoadSave_fseek(LoadSave_FILE* stream, int64_t offset, int32_t origin);
int64_t LoadSave_ftell(LoadSave_FILE* stream);
bool LoadSave_feof(LoadSave_FILE* stream);
// At the end, or at "\r" or "\n".
bool LoadSave_feoln(LoadSave_FILE* stream);
