#include "runner/multiplayer/RollbackRefCheck.h"

#include "runner/Code/Console.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/HashMap.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackSnapshot.h"

RollbackRefCheck::RollbackRefCheck(const std::vector<CInstance*>& instances) {
    for (CInstance* i : instances) {
        if (i != nullptr) roomInstances.insert(i->id);
    }
}

namespace rollback_refcheck {

struct Visit {
    const RValue* value;
    int32_t slot;  // the variable or member reported
};

void PushMembers(std::vector<Visit>& work, QXObjectBase* object) {
    if (object->members == nullptr) return;
    // Pushed in reverse, so that members are visited in table order.
    std::vector<Visit> members;
    for (const VariableMapEntry& e : *object->members) {
        if (e.value != nullptr && !RValue_IsUnset(e.value)) members.push_back({e.value, e.key});
    }
    for (auto it = members.rbegin(); it != members.rend(); ++it) work.push_back(*it);
}

}  // namespace rollback_refcheck

void RollbackRefCheck_CheckInstance(RollbackRefCheck& c, CInstance* root) {
    using namespace rollback_refcheck;
    std::vector<Visit> work;
    PushMembers(work, root);
    while (!work.empty()) {
        const Visit v = work.back();
        work.pop_back();
        switch (RValue_Kind(v.value)) {
            case VALUE_ARRAY: {
                RefCountedArray* a = v.value->pRefArray;
                if (a == nullptr || !c.visited.insert(a).second) break;
                if (a->items == nullptr) break;
                for (int32_t k = a->length - 1; k >= 0; --k) work.push_back({&a->items[k], v.slot});
                break;
            }
            case VALUE_OBJECT: {
                QXObjectBase* o = v.value->pObj;
                if (o == nullptr || o->kind == OBJECT_KIND_INSTANCE || o == root) break;
                if (!c.visited.insert(o).second) break;
                PushMembers(work, o);
                break;
            }
            case VALUE_REF:
                if (c.roomInstances.count(RValue_RefIndex(v.value)) == 0) {
                    g_DebugConsole->Output(
                        "Warning! Object referenced in variable '%s' does not exist in the current room. Likely "
                        "caused by creating the object in a different room. This reference will be replaced with "
                        "'undefined' in Rollback state.\n",
                        Variable_GetName(v.slot));
                }
                break;
            default:
                break;
        }
    }
}

void Rollback_CheckManagedReferences() {
    const std::vector<CInstance*> managed = Rollback_InstancesToSave();
    RollbackRefCheck context(managed);
    for (CInstance* i : managed) {
        if ((i->instanceFlags & kInstancePersistent) != 0) RollbackRefCheck_CheckInstance(context, i);
    }
}
