// The file builtins: binary and text files in numbered slots, file and
// folder management, wildcard searches, file-name parts, command-line
// parameters and environment variables. Every name goes through the file
// areas (bundle for reading, save area for writing); open files are buffered
// streams that reach the disk at close.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;

// Registers the "File.." group in its order: the file builtins, the INI,
// HTTP, JSON and ZIP rows and load_csv. Clears both slot tables.
void Builtins_RegisterFile();

// The game's end: every open binary and text slot is closed (written files
// saved) and freed, and the HTTP hook runs.
void File_ResetAtGameEnd();
// Set by the HTTP layer to drop its pending requests at the game's end; null
// while there is none.
extern void (*g_FileResetHttpHook)();

// The command-line parameters for native callers: the count, and a new copy
// (VN_FREE) of parameter n, or null when n is out of range.
int32_t Param_GetCount();
char* Param_GetString(int32_t n);

// Whether name matches a wildcard pattern: '*' any run, '?' one code point,
// ASCII letters without case, "*.*" every name.
bool File_WildcardMatch(const char* pattern, const char* name);

#define VN_FILE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
VN_FILE_BUILTIN(F_FileBinOpen);
VN_FILE_BUILTIN(F_FileBinRewrite);
VN_FILE_BUILTIN(F_FileBinClose);
VN_FILE_BUILTIN(F_FileBinPosition);
VN_FILE_BUILTIN(F_FileBinSize);
VN_FILE_BUILTIN(F_FileBinSeek);
VN_FILE_BUILTIN(F_FileBinReadByte);
VN_FILE_BUILTIN(F_FileBinWriteByte);
VN_FILE_BUILTIN(F_FileTextOpenRead);
VN_FILE_BUILTIN(F_FileTextOpenWrite);
VN_FILE_BUILTIN(F_FileTextOpenAppend);
VN_FILE_BUILTIN(F_FileTextOpenFromString);
VN_FILE_BUILTIN(F_FileTextClose);
VN_FILE_BUILTIN(F_FileTextReadString);
VN_FILE_BUILTIN(F_FileTextReadReal);
VN_FILE_BUILTIN(F_FileTextReadln);
VN_FILE_BUILTIN(F_FileTextEof);
VN_FILE_BUILTIN(F_FileTextEoln);
VN_FILE_BUILTIN(F_FileTextWriteString);
VN_FILE_BUILTIN(F_FileTextWriteReal);
VN_FILE_BUILTIN(F_FileTextWriteln);
VN_FILE_BUILTIN(F_FileExists);
VN_FILE_BUILTIN(F_FileDelete);
VN_FILE_BUILTIN(F_FileRename);
VN_FILE_BUILTIN(F_FileCopy);
VN_FILE_BUILTIN(F_DirectoryExists);
VN_FILE_BUILTIN(F_DirectoryCreate);
VN_FILE_BUILTIN(F_DirectoryDestroy);
VN_FILE_BUILTIN(F_FileFindFirst);
VN_FILE_BUILTIN(F_FileFindNext);
VN_FILE_BUILTIN(F_FileFindClose);
VN_FILE_BUILTIN(F_FileAttributes);
VN_FILE_BUILTIN(F_FilenameName);
VN_FILE_BUILTIN(F_FilenamePath);
VN_FILE_BUILTIN(F_FilenameDir);
VN_FILE_BUILTIN(F_FilenameDrive);
VN_FILE_BUILTIN(F_FilenameExt);
VN_FILE_BUILTIN(F_FilenameChangeExt);
VN_FILE_BUILTIN(F_EnvironmentGetVariable);
#undef VN_FILE_BUILTIN
