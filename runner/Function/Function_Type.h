// The builtins that test what a value is, turn values into other kinds,
// make and take apart method values and manage weak references; with the
// function index of a method and the handle existence test they rest on.
//
// Main thread only: the method cache and the method prototype are global and
// unguarded.
#pragma once

#include <cstdint>

#include "runner/Code/HandleTables.h"
#include "runner/Code/RValue.h"

class CInstance;

// The is_* tests, typeof, instanceof, is_instanceof, real, bool, int64, ptr,
// handle_parse, chr, ansi_char, ord, method, method_call, method_get_index,
// method_get_self and the weak_ref_* builtins are rows of the maths group
// (Builtins_RegisterMath).

// The function a method value calls, as a function index: 100000 + its
// script's index, or the builtin row index; -1 when it names neither (or v
// is no method).
int32_t Method_GetFunctionIndex(const RValue* v);

// Whether the handle (ref type code, index) designates a live resource.
// Assets: the asset has a name. Containers, the runtime resource tables and
// time sources ask the table's hook; a table that has installed none has no
// live handle. Instances: -4, or an id from 100000 to the last one handed
// out. Negative indices and freed slots never exist. Codes of no table (the
// others, and codes outside the groups) always exist.
bool Handle_Exists(uint32_t typeCode, int32_t index);

// The index of the asset of that kind (the asset kinds of runner/Run/Asset.h)
// named name, -1 when none: the name lookup of handle_parse, also used when
// "@ref" texts are read back.
int32_t Handle_AssetIndexFromName(int32_t assetKind, const char* name);

// The container kinds ds_exists takes: ds_map 1, ds_list 2, ds_stack 3,
// ds_queue 4, ds_grid 5, ds_priority 6; 0 for a code that is no container.
int32_t Handle_ContainerKind(uint32_t typeCode);

// --- what other tables provide ---------------------------------------------------
//
// Each is null until its owner installs it; null answers "does not exist".

// ds_exists (container kind, index).
using HandleContainerExistsFn = bool (*)(int32_t containerKind, int32_t index);
extern HandleContainerExistsFn g_HandleContainerExists;
// The last instance id handed out; while null no instance id exists.
using HandleLastInstanceIdFn = int32_t (*)();
extern HandleLastInstanceIdFn g_HandleLastInstanceId;
// Whether index is a live slot of a table of its own: installed by the
// table's owner (Code/HandleTables.h).

// Forgets the method cache (with the shared prototypes, when every object
// is dropped).
void Method_ForgetCache();

void F_IsReal(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsArray(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsPtr(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsUndefined(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsInt32(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsInt64(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsBool(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsNumeric(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsHandle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsStruct(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsMethod(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsCallable(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsNaN(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsInfinity(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_IsInstanceOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TypeOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_InstanceOf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Real(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Bool(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Int64(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Ptr(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_HandleParse(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Chr(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_AnsiChar(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Ord(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Method(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MethodCall(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MethodGetIndex(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_MethodGetSelf(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_WeakRefCreate(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_WeakRefAlive(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_WeakRefAnyAlive(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
