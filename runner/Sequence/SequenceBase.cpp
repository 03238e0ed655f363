/*
 * Numbers changes to sequence objects and tracks which objects are being evaluated. Construction
 * and MarkChanged both draw from one global counter, so a larger change stamp means a later
 * change, and a cache can keep a stamp and pass it to HasChangedSince. The evaluation stack is one
 * global array that grows on push and keeps its storage on pop. Class set-up records where each
 * shared prototype pointer lives, so that one callback can null them all.
 */
#include "runner/Sequence/SequenceBase.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "runner/Variable/ObjectTable.h"

namespace sequence_base_impl {
// Holds the addresses of the prototype pointers, not the prototypes, so that
// ForgetFamilyPrototypes can null the variables themselves.
std::vector<QXObjectBase**>& FamilyPrototypes() {
    static std::vector<QXObjectBase**> list;
    return list;
}
void ForgetFamilyPrototypes() {
    for (QXObjectBase** p : FamilyPrototypes()) *p = nullptr;
}
uint32_t g_SequenceChangeCounter = 1;
SequenceEvalStackData g_EvalStack;
}  // namespace sequence_base_impl
using namespace sequence_base_impl;

uint32_t SequenceChangeCounter_Get() { return g_SequenceChangeCounter; }
uint32_t SequenceChangeCounter_Take() { return g_SequenceChangeCounter++; }

CSequenceBaseClass::CSequenceBaseClass() : QXObjectBase(0, kDefaultMemberKindUnset) {
    EnterObjectTable(0);
    changeStamp = checkStamp = int32_t(SequenceChangeCounter_Take());
}

CSequenceBaseClass::~CSequenceBaseClass() { ObjectTable_Remove(this); }

void CSequenceBaseClass::Free(bool keepTable) {
    // The main thread's release: PreFree as the base's Free runs it (the
    // collector thread's release finds it already run by the sweep).
    PreFree();
    QXObjectBase::FreeMembersDeferred(this, keepTable, nullptr);
    delete this;
}

void CSequenceBaseClass::ThreadFree(bool keepTable, GCThreadContext* context) {
    QXObjectBase::FreeMembersDeferred(this, keepTable, context);
    delete this;
}

// The first object takes 1 for both stamps and leaves the counter at 2: HasChangedSince(1) is then
// false. MarkChanged sets changeStamp to 2, and the same question gives true. The comparison is
// strict, so an object's own stamp never counts as a change.
bool CSequenceBaseClass::HasChangedSince(int32_t stamp) {
    const uint32_t now = SequenceChangeCounter_Get();
    if (checkStamp < int32_t(now)) {
        UpdateChangeStamp();
        checkStamp = int32_t(now);
    }
    return stamp < changeStamp;
}

void CSequenceBaseClass::MarkChanged() { changeStamp = int32_t(SequenceChangeCounter_Take()); }

SequenceEvalStackData& SequenceEvalStack() { return g_EvalStack; }

void SequenceEvalStack_Push(QXObjectBase* object) {
    SequenceEvalStackData& s = g_EvalStack;
    if (s.count == s.capacity) {
        // Capacity runs 0, 1, 2, 4, 8; realloc of the initial null pointer allocates afresh.
        const int32_t grown = s.capacity == 0 ? 1 : s.capacity * 2;
        auto* items = static_cast<QXObjectBase**>(std::realloc(s.items, sizeof(QXObjectBase*) * size_t(grown)));
        if (items == nullptr) return;
        s.items = items;
        s.capacity = grown;
    }
    s.items[s.count++] = object;
}

void SequenceEvalStack_Pop() {
    if (g_EvalStack.count > 0) --g_EvalStack.count;
}

bool SequenceEvalStack_Contains(const QXObjectBase* object) {
    for (int32_t i = 0; i < g_EvalStack.count; ++i)
        if (g_EvalStack.items[i] == object) return true;
    return false;
}

void SequenceEvalStack_Reset() {
    std::free(g_EvalStack.items);
    // Clearing the pointer and both counts lets a later push start again from nothing.
    g_EvalStack = SequenceEvalStackData{};
}

void SequenceFamily_InitClass(QXObjectBase* object, QXObjectBase** sharedPrototype, const char* className,
                              const char* prototypeName, const NativeClassProperty* properties, int32_t rowCount) {
    // A pointer is null again after a forget and comes back through here, hence the search before
    // it is added.
    if (sharedPrototype != nullptr && *sharedPrototype == nullptr) {
        std::vector<QXObjectBase**>& list = FamilyPrototypes();
        if (std::find(list.begin(), list.end(), sharedPrototype) == list.end()) list.push_back(sharedPrototype);
        Struct_AddSharedPrototypeForgetter(ForgetFamilyPrototypes);
    }
    QXObjectBase::InitNativeClass(object, sharedPrototype, className, prototypeName, properties, rowCount);
}
