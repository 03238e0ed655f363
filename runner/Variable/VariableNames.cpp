#include "runner/Variable/VariableNames.h"

#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"

namespace {

// Made on first use: names are looked up during static initialisation too.
struct Registry {
    StringHashMap map{8};
    char** names = nullptr;  // entry k is the name of slot 100000 + k
    int32_t count = 0;
    int32_t capacity = 0;
};

Registry& TheRegistry() {
    // Kept until the process ends, like the registry's names.
    static Registry* registry = new Registry();
    return *registry;
}

int32_t g_InstanceCount = 0;

}  // namespace

int32_t Variable_FindUserSlot(const char* name) {
    if (name == nullptr) return -1;
    int32_t* slot = TheRegistry().map.Find(name);
    return slot != nullptr ? *slot : -1;
}

// Builtin variable names are not registered yet: only user slots answer.
int32_t Variable_FindSlot(const char* name) {
    const int32_t slot = Variable_FindUserSlot(name);
    return slot >= 0 ? slot : -1;
}

int32_t Variable_FindOrAddSlot(const char* name) {
    if (name == nullptr) return -1;
    Registry& r = TheRegistry();
    if (int32_t* slot = r.map.Find(name)) return *slot;
    if (r.count == r.capacity) {
        const int32_t grown = (r.capacity + (r.capacity + 1) * 2) / 2;
        r.names = static_cast<char**>(
            MemoryManager::ReAllocArray(r.names, size_t(grown), sizeof(char*), __FILE__, __LINE__));
        r.capacity = grown;
    }
    char* copy = Mem_StrDup(name);
    const int32_t slot = kVariableSlotUserBase + r.count;
    r.names[r.count++] = copy;
    r.map.Insert(copy, slot);
    return slot;
}

const char* Variable_GetName(int32_t slot) {
    const Registry& r = TheRegistry();
    const int32_t k = slot - kVariableSlotUserBase;
    if (k >= 0 && k < r.count) return r.names[k];
    return "<unknown variable>";
}

int32_t Variable_GetInstanceCount() { return g_InstanceCount; }
void Variable_SetInstanceCount(int32_t count) { g_InstanceCount = count; }
