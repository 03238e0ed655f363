// Variables by name and by slot ("hash"): globals, instance variables and
// struct members; member names, counts and removal; static structs; deep
// copies of values with variable_clone.
#pragma once

#include <cstdint>

struct RValue;
class CInstance;
class QXObjectBase;

// Registers the variable and struct builtins.
void Builtins_RegisterVariable();

// Entry points of compiled code, as variable_struct_set and
// variable_struct_remove.
void Variable_Struct_Set(CInstance* self, CInstance* other, const RValue* target, const char* name,
                         const RValue* value);
void Variable_Struct_Remove(CInstance* self, CInstance* other, const RValue* target, const char* name);

// Clones every set member of source into destination with depth - 1 (an
// instance's builtin variables through their setters), then rebinds methods
// bound to source inside the copies to destination. allocateCell gives the
// fresh value cells (null: the common cell pool).
void Variable_CloneMembersInto(QXObjectBase* destination, QXObjectBase* source, int32_t depth,
                               RValue* (*allocateCell)());

// The deep copy of variable_clone: result (holding nothing) becomes the copy
// of value with a depth budget (a negative depth copies shallowly).
void Variable_CloneDeep(RValue* result, const RValue* value, int32_t depth);

#define VN_VARIABLE_BUILTIN(name) \
    void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
VN_VARIABLE_BUILTIN(F_VariableGlobalExists);
VN_VARIABLE_BUILTIN(F_VariableGlobalGet);
VN_VARIABLE_BUILTIN(F_VariableGlobalSet);
VN_VARIABLE_BUILTIN(F_VariableInstanceExists);
VN_VARIABLE_BUILTIN(F_StructExistsFromHash);
VN_VARIABLE_BUILTIN(F_VariableInstanceGet);
VN_VARIABLE_BUILTIN(F_StructGetFromHash);
VN_VARIABLE_BUILTIN(F_VariableInstanceSet);
VN_VARIABLE_BUILTIN(F_StructSetFromHash);
VN_VARIABLE_BUILTIN(F_VariableStructSetPre);
VN_VARIABLE_BUILTIN(F_VariableStructSetPost);
VN_VARIABLE_BUILTIN(F_VariableInstanceGetNames);
VN_VARIABLE_BUILTIN(F_VariableInstanceNamesCount);
VN_VARIABLE_BUILTIN(F_VariableStructRemove);
VN_VARIABLE_BUILTIN(F_StructRemoveFromHash);
VN_VARIABLE_BUILTIN(F_StructForeach);
VN_VARIABLE_BUILTIN(F_VariableGetHash);
VN_VARIABLE_BUILTIN(F_VariableClone);
VN_VARIABLE_BUILTIN(F_StaticGet);
VN_VARIABLE_BUILTIN(F_StaticSet);
#undef VN_VARIABLE_BUILTIN
