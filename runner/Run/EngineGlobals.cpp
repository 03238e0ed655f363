#include "runner/Object/EngineGlobals.h"

namespace {
constexpr int32_t kIdMapBuckets = 512;

// Made on first use so that no static initialiser depends on the order in
// which translation units are initialised; the initialiser below makes sure
// both exist before the entry point runs.
struct MakeBeforeMain {
    MakeBeforeMain() {
        Instance_IdMap();
        Object_Map();
    }
} s_makeBeforeMain;
}  // namespace

CHashMap<CInstance>& Instance_IdMap() {
    static CHashMap<CInstance> map(kIdMapBuckets);
    return map;
}

CHashMap<CObject>& Object_Map() {
    static CHashMap<CObject> map(kIdMapBuckets);
    return map;
}

CInstance* Instance_FindById(int32_t id) {
    if (id < 0) return nullptr;
    return Instance_IdMap().Find(id);
}

CObject* Object_FindByIndex(int32_t index) {
    if (index < 0) return nullptr;
    return Object_Map().Find(index);
}
