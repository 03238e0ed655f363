// Process-wide tables of the runner that other parts look things up in by id.
#pragma once

#include <cstdint>

#include "runner/Platform/CHashMap.h"

class CInstance;
class CObject;

// Instance id -> instance (512 buckets). Rooms enter their instances here.
CHashMap<CInstance>& Instance_IdMap();
// Object index -> object type (512 buckets), filled when object types load.
CHashMap<CObject>& Object_Map();

// The instance with this id, or null for a negative or unknown id.
CInstance* Instance_FindById(int32_t id);
// The object type registered under this index, or null.
CObject* Object_FindByIndex(int32_t index);
