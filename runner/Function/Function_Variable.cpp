/*
 * Resolves variable names to slots and, through those slots, tests, reads, writes, lists, removes
 * and clones members of structs, instances and the global object. A call by name goes through
 * FindName and the shared g_nameMemo to a slot; the "from hash" calls bring the slot themselves.
 * FirstTarget or Exists then turns the first argument into an object, and the Variable_* accessors
 * or the object's member map do the access. Deep copies run in two passes of one Cloner: Clone
 * builds the new containers, then Fixup rebinds the copied methods. Builtins_RegisterVariable ties
 * the handlers to their script names, often several names to one handler.
 */
#include "runner/Function/Function_Variable.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Object/Instance.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Platform/HashMap.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/NameRebindEpoch.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/MemberCache.h"

namespace variable_builtins {

// The slot that marks a function's statics as initialised; never listed.
constexpr int32_t kStaticsMarkerSlot = 99999;
// Instance flags that take an instance out of the existence tests:
// destroyed, deactivated, excluded from lookups.
constexpr uint32_t kSkippedInstanceFlags = (1u << 0) | (1u << 1) | (1u << 20);

// What a name means to the variable builtins: its builtin variable row (-1
// for none) and, for a name that is no builtin, Variable_FindSlot's answer.
struct NameSlots {
    int32_t builtin;
    // Stays -1 when builtin is set, so callers must look at builtin first; -1 in both means that
    // the name is not known yet.
    int32_t found;
};

// Compiled code passes the same string records as names frame after frame,
// so the two map lookups of a name are remembered by the address of its text
// in a small table of two-way sets (two names that meet in one set, as the
// game's texts often do, are both kept; a new name takes the place of the
// one of the set used less recently). An answer that found a row or a slot
// holds while the rebind epoch stays; one that found nothing also needs the
// names epoch, which every new name moves (the game adds names as it runs,
// which must not drop every answer). An answer is trusted only when the text
// at that address still reads the same (a freed text's address is reused).
// Each remembered name also keeps a member cache for the reads made by name
// (variable_struct_get (s, "name") usually meets the same struct again).
class NameMemo {
    struct Entry;

public:
    // The answer for name and the member cache of its entry (null when the
    // name is too long to remember).
    NameSlots Find(const char* name, MemberCache** cache) {
        // The set comes from the address and not from the characters, so equal texts at two
        // addresses have an entry each.
        const size_t set = Set(name);
        Entry* const ways = &m_entries[set * kWays];
        for (size_t w = 0; w < kWays; ++w) {
            Entry& e = ways[w];
            // The cheap tests run first and the text comparison last. An entry never filled has a
            // null name and cannot match, since FindName turns null away. The names epoch matters
            // only for {-1, -1}: such an answer stored at epoch 7 is looked up again at epoch 8,
            // while one that found slot 120 is still used.
            if (e.name == name && e.rebindEpoch == g_VariableNamesRebindEpoch &&
                (e.slots.builtin >= 0 || e.slots.found >= 0 || e.epoch == g_VariableNamesEpoch) &&
                std::strcmp(name, e.text) == 0) {
                // A hit also marks its way as the recent one, so the next miss in this set
                // replaces the other way.
                m_recent[set] = uint8_t(w);
                *cache = &e.cache;
                return e.slots;
            }
        }
        const NameSlots slots = LookUp(name);
        const size_t length = std::strlen(name);
        *cache = nullptr;
        // The text must fit with its terminating zero: 39 characters are remembered, 40 are not. A
        // longer name is looked up on every call and its reads go without a member cache.
        if (length < sizeof(Entry::text)) {
            // The entry that held this address before (now stale), else the
            // way not used last.
            const size_t w = ways[0].name == name ? 0 : ways[1].name == name ? 1 : 1u - m_recent[set];
            // When way 0 answered last, m_recent is 0 and 1 - 0 picks way 1. Reusing the way that
            // already has this address keeps one address from filling both ways with different
            // answers.
            Entry& e = ways[w];
            e.name = name;
            e.epoch = g_VariableNamesEpoch;
            // Both epochs are stored with the answer because Find judges it by them later; either
            // one left old would make a fresh answer look stale.
            e.rebindEpoch = g_VariableNamesRebindEpoch;
            e.slots = slots;
            std::memcpy(e.text, name, length + 1);
            m_recent[set] = uint8_t(w);
            *cache = &e.cache;
        }
        return slots;
    }

private:
    static constexpr size_t kWays = 2;
    // Must stay a power of two, because Set masks with kSets - 1. With two ways this gives 1024
    // entries.
    static constexpr size_t kSets = 512;
    static_assert(kWays == 2, "the replacement picks the other of two ways");
    // The answer and its check in the first cache line, the member cache
    // (used by the reads only) in the second.
    struct alignas(64) Entry {
        const char* name = nullptr;
        uint32_t epoch = 0;
        uint32_t rebindEpoch = 0;
        NameSlots slots{-1, -1};
        // With 8-byte pointers the fields up to here take 8 + 4 + 4 + 8 + 40 = 64 bytes, so cache
        // starts on the second line. A longer text would move it.
        char text[40] = {};
        MemberCache cache;
    };
    static size_t Set(const char* name) {
        const auto a = reinterpret_cast<uintptr_t>(name);
        // The low four bits are dropped and higher bits mixed in, to spread neighbouring texts
        // over the sets. For address 0x12340: 0x1234 ^ 0x9 = 0x123D, and masked with 0x1FF that is
        // 0x3D, set 61.
        return ((a >> 4) ^ (a >> 13)) & (kSets - 1);
    }
    // A builtin variable wins over a script name of the same text, and the script name table is
    // then not asked. Nothing is added here, so a mere test or read of an unknown name leaves the
    // table as it is.
    static NameSlots LookUp(const char* name) {
        const int32_t builtin = Variable_BuiltIn_Find(name);
        return {builtin, builtin >= 0 ? -1 : Variable_FindSlot(name)};
    }
    Entry m_entries[kSets * kWays];
    // The way of each set that answered or was filled last.
    uint8_t m_recent[kSets] = {};
};
// One memo for the whole program, without a lock: every path that resolves a name has to run on
// the same thread.
NameMemo g_nameMemo;

NameSlots FindName(const char* name, MemberCache** cache) {
    *cache = nullptr;
    // Find compares and measures the text, so null has to be answered before it gets there.
    if (name == nullptr) return {-1, -1};
    return g_nameMemo.Find(name, cache);
}

NameSlots FindName(const char* name) {
    MemberCache* unused;
    return FindName(name, &unused);
}

// A slot to read and the member cache that goes with its name (null: none).
struct SlotRead {
    int32_t slot;
    MemberCache* cache;
};

// The slot of a name for reading: a builtin variable's row, else the known
// script name's slot; -1 when the name has none.
SlotRead ReadSlotCached(const char* name) {
    MemberCache* cache;
    const NameSlots n = FindName(name, &cache);
    // Builtin rows and script slots share one number range, so a single number is enough for the
    // reads that follow; they tell the two apart by comparing it with g_InstanceBuiltinCount.
    return {n.builtin >= 0 ? n.builtin : n.found, cache};
}

int32_t ReadSlot(const char* name) { return ReadSlotCached(name).slot; }

// The slot of a name for writing (a new script name is added).
int32_t WriteSlot(const char* name) {
    const NameSlots n = FindName(name);
    if (n.builtin >= 0) return n.builtin;
    // Adding a name moves the names epoch, so the "not found" answer that FindName has just
    // remembered is not used the next time.
    return n.found >= 0 ? n.found : Variable_FindOrAddSlot(name);
}

// The object a target designates: a struct or method value's object, else
// the first instance the designator names; null when none.
QXObjectBase* FirstTarget(const RValue* target, CInstance* self, CInstance* other) {
    // The object pointer is handed on as it is and may be null, which is why the callers test the
    // result.
    if (RValue_Kind(target) == VALUE_OBJECT) return target->pObj;
    InstanceIterator it;
    // The target is passed as an argument list of length one, so that it converts to a number by
    // the same rules as a builtin's argument.
    InstanceIterator_Begin(&it, Arg_GetInt32(1, target, 0), self, other, false);
    // The cast keeps the address, so it relies on the QXObjectBase part lying at the very start of
    // an instance.
    return reinterpret_cast<QXObjectBase*>(InstanceIterator_Current(&it));
}

// A read of slot on object succeeds with a set value (the prototype chain
// and builtin getters included).
bool ExistsOn(QXObjectBase* object, int32_t slot) {
    if (object == nullptr || slot < 0) return false;
    RValue value;
    RValue_InitUnset(&value);
    if (object->kind == OBJECT_KIND_INSTANCE) {
        // Instances go through the general read because a builtin variable has no cell of its own
        // to look at; its getter has to supply the value.
        const bool ok = Variable_GetOnObject(object, slot, kArrayIndexWhole, &value, false, false) &&
                        !RValue_IsUnset(&value);
        // The read may have given value a counted string or array, so it is released whatever the
        // outcome.
        RValue_FreeIfCounted(&value);
        return ok;
    }
    for (QXObjectBase* o = object; o != nullptr; o = o->prototype) {
        // The first cell found settles the answer, even an unset one: an unset member on the
        // object hides a set member of the same slot on its prototype.
        if (const RValue* cell = o->FindVariableBySlot(slot)) return !RValue_IsUnset(cell);
    }
    return false;
}

// With a designator that names several instances, one that has the variable is enough: if only the
// third of three has it, the answer is true. Reads and writes, by contrast, go to FirstTarget's
// single instance.
bool Exists(const RValue* target, int32_t slot, CInstance* self, CInstance* other) {
    if (slot < 0) return false;
    if (RValue_Kind(target) == VALUE_OBJECT) return ExistsOn(target->pObj, slot);
    InstanceIterator it;
    InstanceIterator_Begin(&it, Arg_GetInt32(1, target, 0), self, other, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; InstanceIterator_Advance(&it),
                   i = InstanceIterator_Current(&it)) {
        // The iterator may still deliver instances that are destroyed, deactivated or excluded;
        // they must not make a variable exist.
        if ((i->instanceFlags & kSkippedInstanceFlags) != 0) continue;
        if (ExistsOn(reinterpret_cast<QXObjectBase*>(i), slot)) return true;
    }
    return false;
}

// result = object's member slot, read as a whole; result stays as it was
// when the read finds nothing. With a cache, the read goes through it (the
// same read, remembered).
void GetInto(RValue& result, QXObjectBase* object, SlotRead read) {
    if (object == nullptr || read.slot < 0) return;
    RValue value;
    RValue_InitUnset(&value);
    // The cache belongs to the name's memo entry, so it is there for reads by name; a read by hash
    // comes with null and takes the plain path.
    if (read.cache != nullptr) {
        Variable_GetOnObjectCached(read.cache, object, read.slot, &value);
    } else {
        Variable_GetOnObject(object, read.slot, kArrayIndexWhole, &value, false, false);
    }
    if (RValue_IsUnset(&value)) return;
    RValue_FreeIfCounted(&result);
    // The count that value holds moves into result, so value must not be freed here.
    result = value;
}

// The setters' name checks; false when the store must not go ahead.
bool NameAllowed(const char* name, const char* emptyMessage) {
    // name must not be null. Error_Raise can return; the store then goes ahead only while errors
    // are suppressed, and is dropped otherwise.
    if (name[0] == 0) {
        Error_Raise("%s", emptyMessage);
        return g_ErrorsSuppressed != 0;
    }
    // Only the double sign is refused: "@@x" raises, "@x" passes. Reading name[1] is fine because
    // name[0] is known not to be the terminator.
    if (name[0] == '@' && name[1] == '@') {
        Error_Raise("illegal to use internal names (names that start with @@)");
        return g_ErrorsSuppressed != 0;
    }
    return true;
}

// Removes the object's own member of slot.
void RemoveMember(QXObjectBase* object, int32_t slot) {
    // Works on the object's own map alone. A prototype's member of the same slot stays, and later
    // reads may find that one instead.
    if (object == nullptr || object->members == nullptr || slot < 0) return;
    RValue* cell = object->members->Find(slot);
    if (cell == nullptr) return;
    // The cell leaves the map before its value is released, so the map never points at a dead
    // cell. It is then reset to unset, so that it goes back to the object without a reference in
    // it.
    object->members->Remove(slot);
    RValue_FreeIfCounted(cell);
    RValue_InitUnset(cell);
    object->FreeMemberCell(cell);
}

// Own members that count: set, with a known name, and (for listing) not the
// statics marker.
bool Listed(const VariableMapEntry& e, bool hideMarker) {
    // An unset cell counts as absent here, as it does in the existence tests.
    if (e.value == nullptr || RValue_IsUnset(e.value)) return false;
    // The names list passes true and the count passes false, so the count can include the marker
    // slot where the list leaves it out.
    if (hideMarker && e.key == kStaticsMarkerSlot) return false;
    // Variable_GetName answers this text for a slot it has no name for, so such members are
    // recognised by comparing it.
    return std::strcmp(Variable_GetName(e.key), "<unknown variable>") != 0;
}

// --- deep copies ---------------------------------------------------------------

// One variable_clone (or member clone) run. Containers are copied with an
// explicit work list, so deep data cannot exhaust the native stack; every
// new container is stored into its parent before its own contents are
// copied, so the collector always reaches it from the result.
class Cloner {
public:
    // Copies src into *out (holding nothing). False when the kind is not
    // copied (out left alone).
    bool Clone(RValue* out, const RValue* src, int32_t depth) {
        // CloneOne makes the outermost container and queues its contents; Drain then works through
        // the queue. The maps outlive the call, so a second Clone on the same Cloner reuses the
        // containers copied by the first.
        if (!CloneOne(out, src, depth)) return false;
        Drain();
        return true;
    }

    // Rebinds the methods inside value that are bound to a cloned object.
    void Fixup(const RValue* value, int32_t depth) {
        struct Visit {
            RValue value;
            int32_t depth;
        };
        // An explicit list again, for the same reason as in the copying: nesting costs heap memory
        // and not native stack.
        std::vector<Visit> work{{*value, depth}};
        // Containers already walked; without it a struct that contains itself would be walked
        // again until the depth ran out.
        std::unordered_set<const void*> seen;
        while (!work.empty()) {
            const Visit v = work.back();
            work.pop_back();
            // A container reached at depth 0 is itself new, but its contents were queued at -1 and
            // are shared with the source. Rebinding a method found there would change the source's
            // own method.
            if (v.depth < 1) continue;
            std::vector<RValue*> children;
            if (RValue_Kind(&v.value) == VALUE_ARRAY) {
                RefCountedArray* a = v.value.pRefArray;
                if (a == nullptr) {
                    Error_Raise("Fixup_Scriptrefs: NULL array pointer");
                    continue;
                }
                if (!seen.insert(a).second) continue;
                for (int32_t k = a->length - 1; k >= 0; --k) children.push_back(&a->items[k]);
            } else if (RValue_Kind(&v.value) == VALUE_OBJECT) {
                QXObjectBase* o = v.value.pObj;
                if (o == nullptr) {
                    Error_Raise("Fixup_Scriptrefs: NULL object pointer");
                    continue;
                }
                if (!seen.insert(o).second) continue;
                if (o->members != nullptr) {
                    for (VariableMapEntry& e : *o->members) children.push_back(e.value);
                }
            } else {
                continue;
            }
            for (RValue* child : children) {
                if (RValue_Kind(child) == VALUE_OBJECT && child->pObj != nullptr &&
                    child->pObj->kind == OBJECT_KIND_SCRIPTREF) {
                    // A copied method still has the self of its source. For s = {f: a method bound
                    // to s} cloned to c, the copy of f points at s until this step finds s in
                    // m_clones and puts c there. A method bound to an object outside the cloned
                    // data finds no entry and keeps its self.
                    auto* method = static_cast<CScriptRef*>(child->pObj);
                    seen.insert(method);
                    if (RValue_Kind(&method->boundSelf) == VALUE_OBJECT) {
                        auto found = m_clones.find(method->boundSelf.pObj);
                        if (found != m_clones.end()) {
                            method->boundSelf.pObj = found->second;
                            // The method now refers to another object, and the collector has to be
                            // told of that new reference.
                            GC_WriteBarrier(method, found->second);
                        }
                    }
                } else {
                    // Methods are not queued, so the walk does not go into their members.
                    work.push_back({*child, v.depth - 1});
                }
            }
        }
    }

    // Enters a pair that CloneObject did not make itself. Fixup is the one reader of this map, so
    // the entry steers the rebinding and does not stop CloneOne from copying source.
    void RecordClone(QXObjectBase* source, QXObjectBase* clone) { m_clones[source] = clone; }

private:
    struct Task {
        // Points into the source container's own storage, so the source must not be resized or
        // lose the member while tasks are queued.
        const RValue* source;
        int32_t depth;
        RValue container;  // the new array or object (not counted here)
        int32_t where;     // element index or member slot
        bool member;
    };

    bool CloneOne(RValue* out, const RValue* src, int32_t depth) {
        const uint32_t kind = RValue_Kind(src);
        const void* identity = kind == VALUE_ARRAY    ? static_cast<const void*>(src->pRefArray)
                               : kind == VALUE_OBJECT ? static_cast<const void*>(src->pObj)
                                                      : nullptr;
        // Comes before the depth test on purpose: a container that was already copied gives its
        // clone even below the depth limit. With depth 0 and s.me = s, the member arrives at -1
        // and still becomes the clone, not s. It also keeps sharing: two references to one array
        // end as two references to one new array.
        if (identity != nullptr) {
            auto found = m_visited.find(identity);
            if (found != m_visited.end()) {
                RValue_CopyInit(out, &found->second);
                return true;
            }
        }
        // Below the limit the value is shared, not copied. Depth 0 therefore makes only the
        // outermost container new, and depth 1 also the containers directly inside it.
        if (depth < 0) {
            RValue_CopyInit(out, src);
            return true;
        }
        switch (kind) {
            case VALUE_UNSET:
                Error_Raise("variable_clone :: argument is unset");
                return false;
            case VALUE_NUMBER: case VALUE_STRING: case VALUE_PTR: case VALUE_UNDEFINED: case VALUE_INT32:
            case VALUE_INT64: case VALUE_BOOL: case VALUE_REF:
                RValue_CopyInit(out, src);
                return true;
            case VALUE_ARRAY: {
                RefCountedArray* source = src->pRefArray;
                if (source == nullptr) {
                    RValue_CopyInit(out, src);
                    return true;
                }
                out->pRefArray = Array_Create();
                out->pRefArray->ownerStamp = g_ArrayOwnerStamp;
                out->flags = 0;
                out->kind = VALUE_ARRAY;
                // Recorded before the elements are queued, so an array that contains itself finds
                // its clone. The map holds plain bits without a count; they stay valid only as
                // long as the clone itself is held elsewhere.
                m_visited[source] = *out;
                for (int32_t k = 0; k < source->length; ++k) {
                    // The work list is taken from the back, so the last element is stored first
                    // and that first store already has to give the new array its full length.
                    m_work.push_back(Task{&source->items[k], depth - 1, *out, k, false});
                }
                return true;
            }
            case VALUE_OBJECT:
                return CloneObject(out, src, depth);
            // Drain skips a value refused here and goes on with the rest; for the outermost value
            // Variable_CloneDeep answers undefined.
            default:
                return false;
        }
    }

    bool CloneObject(RValue* out, const RValue* src, int32_t depth) {
        QXObjectBase* source = src->pObj;
        if (source == nullptr) {
            Error_Raise("variable_clone(): Trying to clone variable of object type but object pointer is null");
            return false;
        }
        QXObjectBase* copy = nullptr;
        // Error_Raise can return; the static struct is then cloned like a plain struct by the
        // branch below.
        if (source->kind == OBJECT_KIND_PROTOTYPE) {
            Error_Raise("variable_clone(): Unable to clone a static structure");
        }
        if (source->kind == OBJECT_KIND_STRUCT || source->kind == OBJECT_KIND_PROTOTYPE) {
            RValue_NewStruct(out);
            Struct_SetupPlainObject(out);
            copy = out->pObj;
        } else if (source->kind == OBJECT_KIND_SCRIPTREF) {
            const auto* from = static_cast<const CScriptRef*>(source);
            auto* method = new CScriptRef(0, kDefaultMemberKindUnset);
            method->interpretedCode = from->interpretedCode;
            method->builtinFunction = from->builtinFunction;
            method->compiledFunction = from->compiledFunction;
            RValue_CopyInit(&method->functionValue, &from->functionValue);
            // Still the source's self. It cannot be settled here, since the object it names may
            // not have been cloned yet; Fixup does it once everything is copied.
            RValue_CopyInit(&method->boundSelf, &from->boundSelf);
            // The statics are shared by pointer: source and clone see the same static values.
            method->staticStruct = from->staticStruct;
            method->callHandler = from->callHandler;
            method->constructHandler = from->constructHandler;
            method->extensionFunctionId = from->extensionFunctionId;
            method->flags = from->flags;
            RValue_FromObject(out, method);
            copy = method;
        } else {
            // An instance ends here, for example: the clone refers to the same instance. It gets
            // no entry in the maps, so methods bound to it keep it as their self.
            g_DebugConsole->Output(
                "variable_clone(): Trying to clone unsupported object type - object will only be shallow copied\n");
            RValue_CopyInit(out, src);
            return true;
        }
        copy->className = source->className;
        // The prototype is shared too, so inherited members are not copied and the clone stays of
        // the same kind as its source.
        copy->prototype = source->prototype;
        if (source->prototype != nullptr) GC_WriteBarrier(copy, source->prototype);
        // Both entries are made before the members are queued, so that a member leading back to
        // source resolves to this copy.
        m_visited[source] = *out;
        m_clones[source] = copy;
        if (source->members != nullptr) {
            for (const VariableMapEntry& e : *source->members) {
                // Unset members are left out, so the clone has no cell for them at all.
                if (e.value != nullptr && !RValue_IsUnset(e.value)) {
                    m_work.push_back(Task{e.value, depth - 1, *out, e.key, true});
                }
            }
        }
        return true;
    }

    void Drain() {
        while (!m_work.empty()) {
            // Taken by value: CloneOne pushes onto m_work, which may move its storage and would
            // leave a reference dangling.
            Task task = m_work.back();
            m_work.pop_back();
            RValue child;
            RValue_InitUnset(&child);
            if (!CloneOne(&child, task.source, task.depth)) continue;
            // The child is stored while still empty, as its own contents are queued and come
            // later. The container takes its own hold on it, after which the local one is
            // released.
            if (task.member) {
                Variable_SetOnObject(task.container.pObj, task.where, kArrayIndexWhole, &child);
            } else {
                Array_SetElement(&task.container, &child, nullptr, task.where);
            }
            RValue_FreeIfCounted(&child);
        }
    }

    std::unordered_map<const void*, RValue> m_visited;  // source array or object -> its clone
    std::unordered_map<const QXObjectBase*, QXObjectBase*> m_clones;
    std::vector<Task> m_work;
};

// The object a value holds for the collector's root stack, or null.
QXObjectBase* RootOf(const RValue* v) {
    if (RValue_Kind(v) == VALUE_OBJECT) return v->pObj;
    // An array is not an object itself; the collector knows it through its holder. Null means that
    // the value needs neither a root nor a write barrier.
    if (RValue_Kind(v) == VALUE_ARRAY && v->pRefArray != nullptr)
        return reinterpret_cast<QXObjectBase*>(v->pRefArray->holder);
    return nullptr;
}

}  // namespace variable_builtins

using namespace variable_builtins;

void Variable_CloneDeep(RValue* result, const RValue* value, int32_t depth) {
    Cloner cloner;
    RValue copy;
    RValue_InitUndefined(&copy);
    // A failed clone leaves undefined, so the caller gets a usable value in every case.
    if (!cloner.Clone(&copy, value, depth)) RValue_InitUndefined(&copy);
    {
        // So far only this local holds the clone, so it is made a root for the length of the
        // second pass.
        GCRootScope root(RootOf(&copy));
        cloner.Fixup(&copy, depth);
    }
    // The old result is released only when the copy is finished, so value may point at the same
    // place as result.
    RValue_FreeIfCounted(result);
    *result = copy;
}

void Variable_CloneMembersInto(QXObjectBase* destination, QXObjectBase* source, int32_t depth,
                               RValue* (*allocateCell)()) {
    if (destination == nullptr || source == nullptr || source->members == nullptr) return;
    GCRootScope root(destination);
    // One Cloner serves all the members: two members that hold the same array still share one
    // array in destination.
    Cloner cloner;
    // Makes methods that were bound to source end up bound to destination.
    cloner.RecordClone(source, destination);
    // The members are listed first, so that no store below happens while source's map is being
    // walked.
    std::vector<std::pair<int32_t, const RValue*>> members;
    for (const VariableMapEntry& e : *source->members) {
        if (e.value != nullptr && !RValue_IsUnset(e.value)) members.emplace_back(e.key, e.value);
    }
    for (const auto& [slot, value] : members) {
        RValue copy;
        RValue_InitUnset(&copy);
        // A member that cannot be cloned is passed over, and destination keeps whatever it had
        // under that slot.
        if (!cloner.Clone(&copy, value, depth)) continue;
        // Builtin variables of an instance have to go through the normal store; a cell in the
        // member map would not be what their getters read.
        if (destination->kind == OBJECT_KIND_INSTANCE && slot >= 1 && slot < g_InstanceBuiltinCount) {
            Variable_SetOnObject(destination, slot, kArrayIndexWhole, &copy);
            RValue_FreeIfCounted(&copy);
            continue;
        }
        // The old cell goes first, so its value is released and the new cell does not meet an
        // entry under the same slot.
        RemoveMember(destination, slot);
        if (allocateCell != nullptr && destination->members != nullptr) {
            // The caller's allocator supplies the cell. The copy's count moves into it, hence no
            // release on this path, unlike the one further down.
            RValue* cell = allocateCell();
            *cell = copy;
            destination->members->Insert(slot, cell);
            RValue* stored = destination->members->Find(slot);
            // The map is asked again so that the barrier is raised only when it really took this
            // cell and the value is one the collector tracks.
            if (stored == cell && RValue_KindIsGCNoted(copy.kind) && RootOf(&copy) != nullptr)
                GC_WriteBarrier(destination, RootOf(&copy));
            continue;
        }
        RValue* cell = destination->GetOrCreateVariableDirect(slot);
        RValue_Assign(cell, &copy);
        RValue_FreeIfCounted(&copy);
    }
    RValue self;
    RValue_FromObject(&self, destination);
    // Walks all of destination, so a method it had before that was bound to source is rebound as
    // well.
    cloner.Fixup(&self, depth);
}

// --- globals -------------------------------------------------------------------

void F_VariableGlobalExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Arg_GetString(argc, args, 0);
    const NameSlots n = FindName(name);
    const int32_t builtin = n.builtin;
    bool exists = false;
    if (builtin >= 0) {
        RValue value;
        RValue_InitUnset(&value);
        // Rows below g_InstanceBuiltinCount belong to instances and are no globals. If the count
        // were 50, row 12 would answer false without running its getter, while row 60 asks it.
        exists = builtin >= g_InstanceBuiltinCount && Variable_BuiltIn_Get(nullptr, builtin, kArrayIndexWhole, &value) &&
                 !RValue_IsUnset(&value);
        RValue_FreeIfCounted(&value);
    } else {
        const int32_t slot = n.found;
        // A name without a slot, or a global object not yet created, simply means that the
        // variable does not exist.
        const RValue* cell = slot >= 0 && g_GlobalObject != nullptr ? g_GlobalObject->FindVariableBySlot(slot) : nullptr;
        exists = cell != nullptr && !RValue_IsUnset(cell);
    }
    RValue_SetBool(&result, exists);
}

void F_VariableGlobalGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Arg_GetString(argc, args, 0);
    const NameSlots n = FindName(name);
    const int32_t builtin = n.builtin;
    RValue value;
    RValue_InitUnset(&value);
    if (builtin >= 0) {
        if (builtin >= g_InstanceBuiltinCount) Variable_BuiltIn_Get(nullptr, builtin, kArrayIndexWhole, &value);
    } else {
        const int32_t slot = n.found;
        const RValue* cell = slot >= 0 && g_GlobalObject != nullptr ? g_GlobalObject->FindVariableBySlot(slot) : nullptr;
        // The global keeps its value, so the local takes a count of its own, which then moves into
        // result.
        if (cell != nullptr) RValue_CopyInit(&value, cell);
    }
    // Nothing found leaves result as the caller prepared it.
    if (RValue_IsUnset(&value)) return;
    RValue_FreeIfCounted(&result);
    result = value;
}

void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Arg_GetString(argc, args, 0);
    if (argc < 2) return;
    const NameSlots n = FindName(name);
    if (n.builtin >= 0) {
        // A store to an instance's builtin row is ignored without an error, as there is no
        // instance here to receive it.
        if (n.builtin >= g_InstanceBuiltinCount) Variable_BuiltIn_Set(nullptr, n.builtin, kArrayIndexWhole, &args[1]);
        return;
    }
    // Does the same as WriteSlot with the answer already at hand, which saves a second lookup.
    Variable_SetGlobal(n.found >= 0 ? n.found : Variable_FindOrAddSlot(name), kArrayIndexWhole, &args[1]);
}

// --- instances and structs -----------------------------------------------------

void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // ReadSlot and not WriteSlot: asking for a name must not add it to the names table.
    const int32_t slot = argc >= 2 ? ReadSlot(Arg_GetString(argc, args, 1)) : -1;
    RValue_SetBool(&result, argc >= 1 && Exists(&args[0], slot, self, other));
}

void F_StructExistsFromHash(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // The hash is the slot number itself, as variable_get_hash returns it, so no name lookup is
    // needed.
    const int32_t slot = Arg_GetInt32(argc, args, 1);
    RValue_SetBool(&result, argc >= 1 && slot >= 0 && Exists(&args[0], slot, self, other));
}

void F_VariableInstanceGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (argc < 2) return;
    GetInto(result, FirstTarget(&args[0], self, other), ReadSlotCached(Arg_GetString(argc, args, 1)));
}

void F_StructGetFromHash(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (argc < 2) return;
    // Without a name there is no memo entry and so no member cache; the read takes the uncached
    // path.
    GetInto(result, FirstTarget(&args[0], self, other), SlotRead{Arg_GetInt32(argc, args, 1), nullptr});
}

void F_VariableInstanceSet(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (argc < 3) return;
    Variable_Struct_Set(self, other, &args[0], Arg_GetString(argc, args, 1), &args[2]);
}

void F_StructSetFromHash(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (argc < 3) return;
    const int32_t slot = Arg_GetInt32(argc, args, 1);
    QXObjectBase* object = FirstTarget(&args[0], self, other);
    // No name check applies to a hash. Negative ones, such as the -1 that stands for a refused
    // name, are ignored.
    if (object != nullptr && slot >= 0) Variable_SetOnObject(object, slot, kArrayIndexWhole, &args[2]);
}

// The pre and post stores: result gets the stored value (pre) or the old one.
void SetPrePost(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args, bool post) {
    if (argc < 3) return;
    const char* name = Arg_GetString(argc, args, 1);
    if (!NameAllowed(name, post ? "variable_struct_set: illegal to use empty names" : "illegal to use empty names"))
        return;
    QXObjectBase* object = FirstTarget(&args[0], self, other);
    if (object == nullptr) return;
    // Resolved only once the target is known, so a call without a target does not add a new name.
    const int32_t slot = WriteSlot(name);
    RValue old;
    RValue_InitUnset(&old);
    // Script members of a struct or instance are read and written in one cell, which saves a
    // second lookup. Builtin rows and the global object need the general accessors.
    if (object != g_GlobalObject && slot > g_InstanceBuiltinCount) {
        GCRootScope root(object);
        RValue* cell = object->GetOrCreateVariableDirect(slot);
        // old takes its own count before the assignment releases the value in the cell; otherwise
        // the post form could return something already freed.
        RValue_CopyInit(&old, cell);
        RValue_Assign(cell, &args[2]);
        if (RootOf(&args[2]) != nullptr) GC_WriteBarrier(object, RootOf(&args[2]));
    } else {
        Variable_GetOnObject(object, slot, kArrayIndexWhole, &old, false, false);
        Variable_SetOnObject(object, slot, kArrayIndexWhole, &args[2]);
    }
    RValue_FreeIfCounted(&result);
    // With s.n at 4, storing 9 returns 4 in the post form and 9 in the pre form. The post form
    // moves old into result, while the pre form releases it and copies the new value.
    if (post) {
        result = old;
        // A member that did not exist before gives undefined, so that no unset value reaches the
        // script.
        if (RValue_IsUnset(&result)) RValue_InitUndefined(&result);
    } else {
        RValue_FreeIfCounted(&old);
        RValue_CopyInit(&result, &args[2]);
    }
}

void F_VariableStructSetPre(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    SetPrePost(result, self, other, argc, args, false);
}
void F_VariableStructSetPost(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    SetPrePost(result, self, other, argc, args, true);
}

void F_VariableInstanceGetNames(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    // The array is made before the target is looked at: a target that names nothing gives an empty
    // array, not undefined.
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.pRefArray->ownerStamp = g_ArrayOwnerStamp;
    result.flags = 0;
    result.kind = VALUE_ARRAY;
    QXObjectBase* object = argc >= 1 ? FirstTarget(&args[0], self, other) : nullptr;
    if (object == nullptr || object->members == nullptr) return;
    std::vector<const char*> names;
    for (const VariableMapEntry& e : *object->members) {
        if (Listed(e, true)) names.push_back(Variable_GetName(e.key));
    }
    // Stored from the last to the first, so the first store already fixes the length; three names
    // are written at 2, 1, 0. The index is unsigned, hence the decrement inside the test.
    for (size_t k = names.size(); k-- > 0;) {
        RValue name;
        name.flags = 0;
        RValue_InitString(&name, names[k]);
        Array_SetElement(&result, &name, nullptr, int32_t(k));
        RValue_FreeIfCounted(&name);
    }
}

void F_VariableInstanceNamesCount(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    QXObjectBase* object = argc >= 1 ? FirstTarget(&args[0], self, other) : nullptr;
    if (object == nullptr) {
        // -1 tells "no such target" apart from an object without members, which gives 0.
        RValue_SetReal(&result, -1);
        return;
    }
    double count = 0;
    if (object->members != nullptr) {
        for (const VariableMapEntry& e : *object->members) count += Listed(e, false) ? 1 : 0;
    }
    RValue_SetReal(&result, count);
}

void F_VariableStructRemove(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (argc < 2) return;
    Variable_Struct_Remove(self, other, &args[0], Arg_GetString(argc, args, 1));
}

void F_StructRemoveFromHash(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (argc < 2) return;
    const int32_t slot = Arg_GetInt32(argc, args, 1);
    if (slot >= 0) RemoveMember(FirstTarget(&args[0], self, other), slot);
}

void F_StructForeach(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_OBJECT || args[0].pObj == nullptr) {
        Error_Raise("struct_foreach :: argument 0 should be of type struct");
        return;
    }
    // With no usable method the walk does not start.
    RValue* callee = Arg_GetMethod(argc, args, 1, self, other);
    if (callee == nullptr) return;
    QXObjectBase* object = args[0].pObj;
    // The callback may drop the last script reference to the struct; the root keeps it alive until
    // the walk ends.
    GCRootScope root(object);
    // The map is read again between calls: the callback may add or remove
    // members.
    for (int32_t bucket = 0; object->members != nullptr && bucket < object->members->capacity; ++bucket) {
        // Copied out by value, so no pointer into the map is kept across the callback; the bucket
        // number is the only position remembered. The order is that of the buckets, not that in
        // which members were added.
        const VariableMapEntry e = object->members->EntryAt(bucket);
        if (e.hash == 0 || e.value == nullptr) continue;
        RValue callArgs[2];
        callArgs[0].flags = 0;
        RValue_InitString(&callArgs[0], Variable_GetName(e.key));
        // The argument holds its own count, so the callback may overwrite or remove this member
        // while it still uses the value.
        RValue_CopyInit(&callArgs[1], e.value);
        RValue callResult;
        RValue_InitUndefined(&callResult);
        Method_CallWithOther(self, other, callResult, callee, 2, callArgs);
        RValue_FreeIfCounted(&callResult);
        RValue_FreeIfCounted(&callArgs[0]);
        RValue_FreeIfCounted(&callArgs[1]);
    }
}

void F_VariableGetHash(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const char* name = Arg_GetString(argc, args, 0);
    // This one name never gets a slot. The from-hash builtins treat the -1 as no member.
    if (std::strcmp(name, "@@Dispose@@") == 0) {
        RValue_SetReal(&result, -1);
        return;
    }
    // Adds an unknown name, so the hash can be used for a store before any member of that name
    // exists.
    RValue_SetReal(&result, WriteSlot(name));
}

void F_VariableClone(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1) return;
    int32_t depth = 128;
    if (argc >= 2) {
        const int32_t given = Arg_GetInt32(argc, args, 1);
        // Zero and negative depths, -5 for example, all become 0: the outermost container is still
        // copied, whereas a depth below 0 would share even that.
        depth = given >= 1 ? given : 0;
    }
    Variable_CloneDeep(&result, &args[0], depth);
}

void F_StaticGet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (argc < 1) return;
    QXObjectBase* statics = nullptr;
    if (RValue_Kind(&args[0]) == VALUE_OBJECT) {
        QXObjectBase* o = args[0].pObj;
        // An instance has no statics to give, so result is left alone.
        if (o == nullptr || o->kind == OBJECT_KIND_INSTANCE) return;
        if (o->kind == OBJECT_KIND_SCRIPTREF) {
            statics = static_cast<CScriptRef*>(o)->staticStruct;
        } else {
            // For a struct the statics are its prototype; calling static_get on the answer goes
            // one step further up the chain.
            statics = o->prototype;
        }
    } else {
        // A value that is not an object is taken as the index of a script.
        statics = Script_GetStaticObject(Arg_GetInt32(argc, args, 0));
    }
    if (statics != nullptr) {
        RValue_FreeIfCounted(&result);
        RValue_FromObject(&result, statics);
    }
}

void F_StaticSet(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    QXObjectBase* object = Arg_GetStruct(argc, args, 0);
    QXObjectBase* statics = Arg_GetStruct(argc, args, 1);
    if (object == nullptr || statics == nullptr) return;
    // Starts at statics itself, so static_set(a, a) is refused too. With b already below a (b's
    // prototype is a), static_set(a, b) meets a on the second step and raises. A closed chain
    // would keep the loop in ExistsOn from ending.
    for (QXObjectBase* p = statics; p != nullptr; p = p->prototype) {
        if (p == object) {
            Error_Raise("static_set :: infinite loop detected, unable to set");
            return;
        }
    }
    object->prototype = statics;
    GC_WriteBarrier(object, statics);
}

// --- entry points --------------------------------------------------------------

void Variable_Struct_Set(CInstance* self, CInstance* other, const RValue* target, const char* name,
                         const RValue* value) {
    // The target is resolved only after the name has passed, and a new name is added only when
    // there is an object to store into.
    if (name == nullptr || !NameAllowed(name, "variable_struct_set: illegal to use empty names")) return;
    QXObjectBase* object = FirstTarget(target, self, other);
    if (object != nullptr) Variable_SetOnObject(object, WriteSlot(name), kArrayIndexWhole, value);
}

void Variable_Struct_Remove(CInstance* self, CInstance* other, const RValue* target, const char* name) {
    if (name == nullptr) return;
    const int32_t slot = ReadSlot(name);
    // A name without a slot cannot be a member of anything, so the target is not even resolved.
    if (slot >= 0) RemoveMember(FirstTarget(target, self, other), slot);
}

void Builtins_RegisterVariable() {
    // The third value is the number of arguments. The handlers still test argc themselves before
    // they read an argument that matters to them.
    Function_Add("variable_global_exists", F_VariableGlobalExists, 1, 1);
    Function_Add("variable_global_get", F_VariableGlobalGet, 1, 1);
    Function_Add("variable_global_set", F_VariableGlobalSet, 2, 1);
    Function_Add("variable_instance_exists", F_VariableInstanceExists, 2, 1);
    Function_Add("variable_instance_get", F_VariableInstanceGet, 2, 1);
    Function_Add("variable_instance_set", F_VariableInstanceSet, 3, 1);
    Function_Add("variable_instance_get_names", F_VariableInstanceGetNames, 1, 1);
    Function_Add("variable_instance_names_count", F_VariableInstanceNamesCount, 1, 1);
    Function_Add("variable_struct_exists", F_VariableInstanceExists, 2, 1);
    Function_Add("variable_struct_get", F_VariableInstanceGet, 2, 1);
    Function_Add("variable_struct_set", F_VariableInstanceSet, 3, 1);
    Function_Add("variable_struct_set_pre", F_VariableStructSetPre, 3, 1);
    Function_Add("variable_struct_set_post", F_VariableStructSetPost, 3, 1);
    Function_Add("variable_struct_get_names", F_VariableInstanceGetNames, 1, 1);
    Function_Add("variable_struct_names_count", F_VariableInstanceNamesCount, 1, 1);
    Function_Add("variable_struct_remove", F_VariableStructRemove, 2, 1);
    Function_Add("struct_exists", F_VariableInstanceExists, 2, 1);
    Function_Add("struct_exists_from_hash", F_StructExistsFromHash, 2, 1);
    Function_Add("struct_get", F_VariableInstanceGet, 2, 1);
    Function_Add("struct_get_from_hash", F_StructGetFromHash, 2, 1);
    Function_Add("struct_set", F_VariableInstanceSet, 3, 1);
    Function_Add("struct_set_from_hash", F_StructSetFromHash, 3, 1);
    Function_Add("struct_get_names", F_VariableInstanceGetNames, 1, 1);
    Function_Add("struct_names_count", F_VariableInstanceNamesCount, 1, 1);
    Function_Add("struct_remove", F_VariableStructRemove, 2, 1);
    Function_Add("struct_remove_from_hash", F_StructRemoveFromHash, 2, 1);
    Function_Add("struct_foreach", F_StructForeach, 2, 1);
    Function_Add("variable_get_hash", F_VariableGetHash, 1, 1);
    // -1 stands for a varying number of arguments: the depth may be left out, and the handler then
    // uses 128.
    Function_Add("variable_clone", F_VariableClone, -1, 1);
    Function_Add("static_get", F_StaticGet, 1, 1);
    Function_Add("static_set", F_StaticSet, 2, 1);
}
