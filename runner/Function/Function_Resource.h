// The resource builtins built here: asset lookups (asset_get_index,
// asset_get_type, asset_get_ids), run-time script calls (script_execute and
// its array form, script_exists, script_get_name), the object-type queries
// and setters and the room asset builtins (Function_Room.cpp); and the
// "Resource.." registration table.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

#define VN_RESOURCE_BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)
VN_RESOURCE_BUILTIN(F_AssetGetIds);
VN_RESOURCE_BUILTIN(F_AssetGetIndex);
VN_RESOURCE_BUILTIN(F_AssetGetType);
VN_RESOURCE_BUILTIN(F_ObjectExists);
VN_RESOURCE_BUILTIN(F_ObjectGetMask);
VN_RESOURCE_BUILTIN(F_ObjectGetName);
VN_RESOURCE_BUILTIN(F_ObjectGetParent);
VN_RESOURCE_BUILTIN(F_ObjectGetPersistent);
VN_RESOURCE_BUILTIN(F_ObjectGetPhysics);
VN_RESOURCE_BUILTIN(F_ObjectGetSolid);
VN_RESOURCE_BUILTIN(F_ObjectGetSprite);
VN_RESOURCE_BUILTIN(F_ObjectGetVisible);
VN_RESOURCE_BUILTIN(F_ObjectIsAncestor);
VN_RESOURCE_BUILTIN(F_ObjectSetMask);
VN_RESOURCE_BUILTIN(F_ObjectSetPersistent);
VN_RESOURCE_BUILTIN(F_ObjectSetSolid);
VN_RESOURCE_BUILTIN(F_ObjectSetSprite);
VN_RESOURCE_BUILTIN(F_ObjectSetVisible);
VN_RESOURCE_BUILTIN(F_RoomAdd);
VN_RESOURCE_BUILTIN(F_RoomAssign);
VN_RESOURCE_BUILTIN(F_RoomDuplicate);
VN_RESOURCE_BUILTIN(F_RoomExists);
VN_RESOURCE_BUILTIN(F_RoomGetCamera);
VN_RESOURCE_BUILTIN(F_RoomGetInfo);
VN_RESOURCE_BUILTIN(F_RoomGetName);
VN_RESOURCE_BUILTIN(F_RoomGetViewport);
VN_RESOURCE_BUILTIN(F_RoomInstanceAdd);
VN_RESOURCE_BUILTIN(F_RoomInstanceClear);
VN_RESOURCE_BUILTIN(F_RoomSetCamera);
VN_RESOURCE_BUILTIN(F_RoomSetHeight);
VN_RESOURCE_BUILTIN(F_RoomSetPersistent);
VN_RESOURCE_BUILTIN(F_RoomSetViewEnabled);
VN_RESOURCE_BUILTIN(F_RoomSetViewport);
VN_RESOURCE_BUILTIN(F_RoomSetWidth);
VN_RESOURCE_BUILTIN(F_ScriptExecute);
VN_RESOURCE_BUILTIN(F_ScriptExecuteExt);
VN_RESOURCE_BUILTIN(F_ScriptExists);
VN_RESOURCE_BUILTIN(F_ScriptGetName);
#undef VN_RESOURCE_BUILTIN

// Registers the 193 rows of the resource group in their order; a row no
// module gives a body gets the guard body (F_NotBuiltYet).
void Builtins_RegisterResource();
