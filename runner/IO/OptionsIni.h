// "options.ini" beside the game file, read with the engine's INI reader at
// start-up; what it sets is kept with the game's options (Options.h).
//
// Main thread only, during start-up.
#pragma once

#include <cstddef>
#include <cstdint>

// "options.ini" is read with the engine's INI reader, for reading only.
class IniFile;
using OptionsIni = IniFile;

// Reads and parses the file at path from the bundle; null when it is not there.
OptionsIni* OptionsIni_Load(const char* path);
// Parses a text (length bytes, need not end in a zero byte).
OptionsIni* OptionsIni_Parse(const char* text, size_t length);
void OptionsIni_Free(OptionsIni* ini);
// The value of key in section, or null.
const char* OptionsIni_GetKey(const OptionsIni* ini, const char* section, const char* key);
int32_t OptionsIni_SectionCount(const OptionsIni* ini);
// The section created index-th (in the file's order).
const char* OptionsIni_SectionName(const OptionsIni* ini, int32_t index);

// Pre-graphics settings: in every section that names a "PreGraphicsInitFile"
// the native library and its "PreGraphicsInitArg" are noted (no native
// library is loaded by this build: logged on the error console); the sleep
// margin becomes max(Windows/SleepMargin, 0) unless the command line set it.
// Nothing without an INI.
void Options_ReadPreGraphics(const OptionsIni* ini);

// The start-up options of section "DEFAULT": the four allowed orientations,
// "Debug", "Trace" and the secure maps' "SecureMapKey". Nothing without an
// INI.
void Options_ReadIni(const OptionsIni* ini);
