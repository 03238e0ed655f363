// The path builtins of the resource table: path_add and its copies, point
// edits, transformations, settings and the readers.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

// The signatures use instances through pointers alone, so this declaration is enough and the full
// instance header stays out of whatever includes this one.
class CInstance;

namespace function_path_cpp {

// Gives each declaration the common builtin signature. The definitions in Function_Path.cpp spell
// the same parameters through VN_ARGS, so a change to one list must be made in the other. The
// macro is undefined at the end to keep it from leaking into including files.
#define VN_PATH_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

VN_PATH_BUILTIN(F_PathExists);
VN_PATH_BUILTIN(F_PathGetName);
VN_PATH_BUILTIN(F_PathGetLength);
VN_PATH_BUILTIN(F_PathGetKind);
VN_PATH_BUILTIN(F_PathGetClosed);
VN_PATH_BUILTIN(F_PathGetPrecision);
VN_PATH_BUILTIN(F_PathGetNumber);
VN_PATH_BUILTIN(F_PathGetPointX);
VN_PATH_BUILTIN(F_PathGetPointY);
VN_PATH_BUILTIN(F_PathGetPointSpeed);
VN_PATH_BUILTIN(F_PathGetX);
VN_PATH_BUILTIN(F_PathGetY);
VN_PATH_BUILTIN(F_PathGetSpeed);
VN_PATH_BUILTIN(F_PathSetKind);
VN_PATH_BUILTIN(F_PathSetClosed);
VN_PATH_BUILTIN(F_PathSetPrecision);
VN_PATH_BUILTIN(F_PathAdd);
VN_PATH_BUILTIN(F_PathDuplicate);
VN_PATH_BUILTIN(F_PathAssign);
VN_PATH_BUILTIN(F_PathAppend);
VN_PATH_BUILTIN(F_PathDelete);
VN_PATH_BUILTIN(F_PathAddPoint);
VN_PATH_BUILTIN(F_PathInsertPoint);
VN_PATH_BUILTIN(F_PathChangePoint);
VN_PATH_BUILTIN(F_PathDeletePoint);
VN_PATH_BUILTIN(F_PathClearPoints);
VN_PATH_BUILTIN(F_PathReverse);
VN_PATH_BUILTIN(F_PathMirror);
VN_PATH_BUILTIN(F_PathFlip);
VN_PATH_BUILTIN(F_PathRotate);
VN_PATH_BUILTIN(F_PathRescale);
VN_PATH_BUILTIN(F_PathShift);

#undef VN_PATH_BUILTIN

}  // namespace function_path_cpp
