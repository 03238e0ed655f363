// The INI builtins: scripts work on one open INI file at a time. Opening
// another, closing, or the flush command writes the open file when it
// changed.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// Registers the eleven ini_* builtins.
void Builtins_RegisterIni();

// Entries for compiled code, behaving as their builtins.
void Ini_Open(const char* fileName);
void Ini_OpenFromString(const char* text);
double Ini_ReadReal(const char* section, const char* key, double defaultValue);
void Ini_WriteReal(const char* section, const char* key, double value);

// Flushes and forgets the open file (shut-down, tests).
void Ini_CloseOpenFile();

void F_IniOpen(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniOpenFromString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniClose(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniReadString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniReadReal(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniWriteString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniWriteReal(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniKeyExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniSectionExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniKeyDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IniSectionDelete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
