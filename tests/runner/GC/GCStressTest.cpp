// A seeded random program that builds and rewires a graph of structs,
// arrays, methods, weak references and strings through the value operations
// and every compiled write form (pinned and plain item slots, item
// references, array writes into globals with an empty root stack, member
// writes through call-site caches kept across the steps, inline and slow,
// on objects and on targets, and the kit's Set and SetOn) while
// per-frame steps (under a tiny budget) and blocking collections run,
// with and without the collector thread and copy-on-write arrays. After every
// step an independent walk from the global object checks that everything
// reachable is still in the object table and that no weak reference points
// at a freed object; after a full collection exactly the reachable objects
// are left. Also: the default method prototype made while loading outlives
// full collections.
#include <memory>
#include <random>
#include <string>
#include <unordered_set>

#include "GCTestSupport.h"
#include "runner/Code/Array.h"
#include "runner/Code/RefString.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Variable/MemberCache.h"
#include "runner/Variable/VariableAccess.h"

namespace {

struct StressCase {
    uint32_t seed;
    bool thread;
    bool copyOnWrite;
};

class GCStressTest : public GCTest, public testing::WithParamInterface<StressCase> {
protected:
    void SetUp() override {
        GCTest::SetUp();
        g_FakeClockStep = 1;
        Timing_SetClockOverride(&FakeClock);
        g_GCTargetStepTime = 1;
        g_ArrayCopyOnWrite = GetParam().copyOnWrite;
        for (int k = 0; k < kMemberNames; ++k) {
            names[k] = "m" + std::to_string(k);
            ids[k] = Variable_FindOrAddSlot(names[k].c_str());
            // The kit's records of the members, with their slots fixed.
            records.emplace_back(std::make_unique<vnl::VariableRecord>(unit, names[k].c_str(), false, ids[k]));
            plain[k] = QXCVariableRef{names[k].c_str(), ids[k]};
        }
    }
    void TearDown() override {
        GCTest::TearDown();
        g_ArrayCopyOnWrite = false;
    }

    static constexpr int kMemberNames = 5;
    std::string names[kMemberNames];
    int32_t ids[kMemberNames] = {};
    vnl::UnitRecords unit;
    std::vector<std::unique_ptr<vnl::VariableRecord>> records;
    QXCVariableRef plain[kMemberNames] = {};

    // The objects in the object table.
    static std::unordered_set<const QXObjectBase*> TableObjects() {
        std::unordered_set<const QXObjectBase*> live;
        for (int32_t s = 0; s < g_ObjectTable.capacity; ++s) {
            QXObjectBase* o = g_ObjectTable.slots[s];
            if (o != nullptr) {
                live.insert(o);
                EXPECT_EQ(o->slot, s) << "an object does not know its slot";
            }
        }
        return live;
    }

    // Breadth-first walk from the global object over every reference the
    // collector is meant to follow; records a failure for each reference to
    // an object no longer in the table (and does not follow it).
    std::vector<QXObjectBase*> Reachable(const std::unordered_set<const QXObjectBase*>& live, int* lost) {
        std::vector<QXObjectBase*> order;
        std::unordered_set<const QXObjectBase*> seen;
        auto visit = [&](QXObjectBase* o) {
            if (o == nullptr || seen.count(o) != 0) return;
            if (live.count(o) == 0) {
                ++*lost;
                return;
            }
            seen.insert(o);
            order.push_back(o);
        };
        auto visitValue = [&](const RValue* v) {
            const uint32_t k = RValue_Kind(v);
            if (k == VALUE_OBJECT || k == VALUE_ACCESSOR) visit(v->pObj);
            if (k == VALUE_ARRAY && v->pRefArray != nullptr) visit(v->pRefArray->holder);
        };
        visit(global);
        for (size_t i = 0; i < order.size(); ++i) {
            QXObjectBase* o = order[i];
            visit(o->prototype);
            if (o->members != nullptr) {
                for (const VariableMapEntry& e : *o->members) visitValue(e.value);
            }
            for (uint32_t w = 0; w < o->weakRefCount; ++w) visit(o->weakRefs[w]);
            if (o->kind == OBJECT_KIND_ARRAY) {
                RefCountedArray* a = static_cast<GCArrayThing*>(o)->array;
                for (int32_t j = 0; a != nullptr && j < a->length; ++j) visitValue(&a->items[j]);
            } else if (o->kind == OBJECT_KIND_SCRIPTREF) {
                auto* m = static_cast<CScriptRef*>(o);
                visitValue(&m->functionValue);
                visitValue(&m->boundSelf);
                visit(m->staticStruct);
            } else if (o->kind == OBJECT_KIND_CONTAINER) {
                for (const PointerMap::Entry& e : *static_cast<GCObjectContainer*>(o)->set)
                    visit(static_cast<QXObjectBase*>(e.value));
            } else if (o->kind == OBJECT_KIND_WEAKREF) {
                const QXObjectBase* t = static_cast<CWeakRef*>(o)->target;
                if (t != nullptr && live.count(t) == 0) ++*lost;
            }
        }
        return order;
    }

    // Checks the graph; returns the reachable objects the program may use.
    std::vector<QXObjectBase*> Check(const char* when, bool exact) {
        const auto live = TableObjects();
        int lost = 0;
        std::vector<QXObjectBase*> reachable = Reachable(live, &lost);
        EXPECT_EQ(lost, 0) << when << ": reachable objects were freed (step " << steps << ")";
        if (exact) {
            EXPECT_EQ(live.size(), reachable.size()) << when << ": unreachable objects outlived a full collection";
        }
        if (lost != 0) failed = true;
        return reachable;
    }

    // A value the program stores: new or existing objects, arrays, methods,
    // weak references, strings or undefined. Counted values are released by
    // the caller.
    void MakeValue(RValue* v, const std::vector<QXObjectBase*>& pool) {
        QXObjectBase* some = pool[random() % pool.size()];
        // Only what the program made (the objects made while loading live
        // for the run and would collect weak references forever).
        const bool usable = some->generation < kGCGenerationCount - 1 &&
                            (some->kind == OBJECT_KIND_STRUCT || some->kind == OBJECT_KIND_SCRIPTREF ||
                             some->kind == OBJECT_KIND_WEAKREF || some->kind == OBJECT_KIND_ARRAY);
        switch (random() % 12) {
            case 0:
            case 1:
            case 8:
            case 9:
            case 10:
                RValue_NewStruct(v);
                break;
            case 2:
                if (usable && some != global) {
                    if (some->kind == OBJECT_KIND_ARRAY) {
                        RValue tmp;
                        tmp.pRefArray = static_cast<GCArrayThing*>(some)->array;
                        tmp.flags = 0;
                        tmp.kind = VALUE_ARRAY;
                        RValue_CopyInit(v, &tmp);
                    } else {
                        RValue_FromObject(v, some);
                    }
                } else {
                    RValue_NewStruct(v);
                }
                break;
            case 3: {
                v->pRefArray = Array_Create();
                v->flags = 0;
                v->kind = VALUE_ARRAY;
                RValue item;
                RValue_NewStruct(&item);
                Array_SetElement(v, &item, nullptr, int32_t(random() % 4));
                break;
            }
            case 4:
                RValue_NewMethod(v, nullptr, usable && (random() % 2) != 0 ? some : nullptr);
                break;
            case 5:
                // weak_ref_create takes struct-or-method values, not arrays.
                if (usable && some != global && some->kind != OBJECT_KIND_ARRAY) {
                    RValue_FromObject(v, WeakRefTo(some));
                } else {
                    RValue_NewStruct(v);
                }
                break;
            case 6:
                RValue_InitString(v, "text");
                break;
            default:
                v->v64 = 0;
                v->flags = 0;
                v->kind = VALUE_UNDEFINED;
                break;
        }
    }

    // One change of the graph: a value stored in a member of a struct, an
    // item of an array, or an item of a struct member made an array.
    void Mutate(const std::vector<QXObjectBase*>& pool) {
        QXObjectBase* into = global;
        for (int tries = 0; tries < 8 && into == global; ++tries) {
            QXObjectBase* o = pool[random() % pool.size()];
            if (o->kind == OBJECT_KIND_STRUCT || o->kind == OBJECT_KIND_ARRAY) into = o;
        }
        if (random() % 4 == 0 && Move(pool, into)) return;
        RValue v;
        MakeValue(&v, pool);
        const int member = int(random() % kMemberNames);
        const int32_t id = ids[member];
        if (random() % 8 == 0) {
            GlobalWrite(id, &v);
            RValue_FreeIfCounted(&v);
            return;
        }
        if (into->kind == OBJECT_KIND_ARRAY) {
            RValue a;
            a.pRefArray = static_cast<GCArrayThing*>(into)->array;
            a.flags = 0;
            a.kind = VALUE_ARRAY;
            Array_SetElement(&a, &v, nullptr, int32_t(random() % 6));
        } else {
            const int32_t index = int32_t(random() % 3);
            RValue target;
            RValue_FromObject(&target, into);
            switch (random() % 13) {
                case 0:
                    into->AddBySlot(id, &v, 0);
                    break;
                case 1: {
                    // What compiled code does: the holder on the root stack
                    // during the assignment.
                    GCRootScope root(into);
                    RValue_Assign(into->GetOrCreateVariableDirect(id), &v);
                    break;
                }
                case 2: {
                    GCRootScope root(into);
                    Variable_SetArrayElement(into->GetOrCreateVariableDirect(id), &v, into, index);
                    break;
                }
                case 3: {
                    // Compiled item writes: the owner stays the root, the
                    // item lives in the array's holder.
                    GCRootScope root(into);
                    RValue_Assign(Variable_ArrayWriteSlot(into->GetOrCreateVariableDirect(id), index), &v);
                    break;
                }
                case 4: {
                    GCRootScope root(into);
                    RValue_Assign(Variable_ArrayWriteSlotPinned(into->GetOrCreateVariableDirect(id), index), &v);
                    GC_PopRoots(1);
                    break;
                }
                // Whole-member writes as compiled code makes them: through
                // call-site caches that live across the steps (inline, or
                // straight to the slow path), on an object or on a target
                // value, and through the kit's Set and SetOn with the unit's
                // records (cached) and with plain references. No root: the
                // kit pushes none.
                case 6:
                    Variable_SetOnObjectCached(&writeSites[member], into, id, &v);
                    break;
                case 7:
                    MemberCache_SetOnObjectSlow(&writeSites[member], into, id, &v);
                    break;
                case 8:
                    Variable_SetOnTargetCached(&targetSites[member], &target, id, &v, true);
                    break;
                case 9:
                    vnl::Set(into, *records[size_t(member)], vnl::Arg(&v));
                    break;
                case 10:
                    vnl::SetOn(vnl::Arg(&target), *records[size_t(member)], vnl::Arg(&v));
                    break;
                case 11:
                    vnl::Set(into, plain[member], vnl::Arg(&v));
                    break;
                case 12:
                    vnl::SetOn(vnl::Arg(&target), plain[member], vnl::Arg(&v));
                    break;
                default: {
                    // An item reference, written with its holder as the root.
                    GCRootScope root(into);
                    RValue ref{};
                    Variable_GetArrayElement(&ref, into->GetOrCreateVariableDirect(id), into, index, true, true);
                    if (RValue_Kind(&ref) == VALUE_PTR) {
                        GCRootScope holder(g_CurrentArrayHolder);
                        RValue_Assign(static_cast<RValue*>(ref.ptr), &v);
                    }
                    break;
                }
            }
        }
        RValue_FreeIfCounted(&v);
    }

    // A write into an array held by a global variable with nothing on the
    // root stack and no self, in each of the forms that allow it.
    void GlobalWrite(int32_t id, const RValue* v) {
        EXPECT_EQ(g_GCRootStack.depth, 0);
        RValue* cell = global->GetOrCreateVariableDirect(id);
        const int32_t index = int32_t(random() % 3);
        switch (random() % 3) {
            case 0: RValue_Assign(Variable_ArrayWriteSlot(cell, index), v); break;
            case 1: Variable_SetArrayElement(cell, v, nullptr, index); break;
            default: {
                RValue ref{};
                Variable_GetArrayElement(&ref, cell, nullptr, index, true, true);
                if (RValue_Kind(&ref) == VALUE_PTR) {
                    GCRootScope holder(g_CurrentArrayHolder);
                    RValue_Assign(static_cast<RValue*>(ref.ptr), v);
                }
                break;
            }
        }
    }

    // Moves what a member of one struct refers to into another and clears
    // the member: the change that incremental marking must not miss.
    bool Move(const std::vector<QXObjectBase*>& pool, QXObjectBase* into) {
        QXObjectBase* from = nullptr;
        for (int tries = 0; tries < 8 && from == nullptr; ++tries) {
            QXObjectBase* o = pool[random() % pool.size()];
            if (o->kind == OBJECT_KIND_STRUCT && o->members != nullptr && o->members->count > 0) from = o;
        }
        if (from == nullptr || into->kind != OBJECT_KIND_STRUCT || from == into) return false;
        int32_t fromId = -1;
        RValue* cell = nullptr;
        for (int k = 0, first = int(random() % kMemberNames); k < kMemberNames && cell == nullptr; ++k) {
            fromId = ids[(first + k) % kMemberNames];
            cell = from->FindVariableBySlot(fromId);
            if (cell != nullptr && !RValue_IsCounted(cell)) cell = nullptr;
        }
        if (cell == nullptr) return false;
        into->AddBySlot(ids[random() % kMemberNames], cell, 0);
        RValue undefined;
        undefined.v64 = 0;
        undefined.flags = 0;
        undefined.kind = VALUE_UNDEFINED;
        from->AddBySlot(fromId, &undefined, 0);
        return true;
    }

    // Reads through call-site member caches that live across the steps, as
    // compiled code's do, must answer as the uncached read: a cache kept
    // over a collection must never hand out the cell of a freed or recycled
    // object. Its own generator, so the program stays the same.
    void CheckCachedReads(const std::vector<QXObjectBase*>& pool) {
        for (int n = 0; n < 8; ++n) {
            QXObjectBase* o = pool[cacheRandom() % pool.size()];
            if (o->kind != OBJECT_KIND_STRUCT) continue;
            const int k = int(cacheRandom() % kMemberNames);
            RValue full{}, cached{};
            const bool a = Variable_GetOnObject(o, ids[k], kArrayIndexWhole, &full, false, false);
            const bool b = Variable_GetOnObjectCached(&sites[k], o, ids[k], &cached);
            EXPECT_EQ(a, b) << "step " << steps;
            EXPECT_EQ(RValue_Kind(&full), RValue_Kind(&cached)) << "step " << steps;
            EXPECT_EQ(full.v64, cached.v64) << "step " << steps;
            if (a != b || RValue_Kind(&full) != RValue_Kind(&cached) || full.v64 != cached.v64) failed = true;
            RValue_FreeIfCounted(&full);
            RValue_FreeIfCounted(&cached);
        }
    }

    std::mt19937 random{1};
    std::mt19937 cacheRandom{1};
    MemberCache sites[kMemberNames];
    MemberCache writeSites[kMemberNames];
    MemberCache targetSites[kMemberNames];
    int steps = 0;
    bool failed = false;
};

TEST_P(GCStressTest, ReachableObjectsSurviveEveryStepAndFullCollectionsFreeTheRest) {
    const StressCase c = GetParam();
    random.seed(c.seed);
    if (c.thread) GC_StartThread();
    ASSERT_EQ(GC_ThreadRunning(), c.thread);

    std::vector<QXObjectBase*> pool = Check("start", false);
    for (int op = 0; op < 4000 && !failed; ++op) {
        // Some objects are made old, so that old holders of young ones exist.
        g_GCCurrentGeneration = (random() % 8) == 0 ? int32_t(random() % 4) : 0;
        for (uint32_t n = 1 + random() % 4; n > 0; --n) Mutate(pool);
        g_GCCurrentGeneration = 0;

        const uint32_t what = random() % 100;
        if (what < 60) {
            g_GCUseNotedGeneration = (random() % 2) != 0;
            GC_Collect(-1);
            ++steps;
            pool = Check("after a step", false);
        } else if (what < 64) {
            GC_Collect(int32_t(random() % 5));
            ++steps;
            pool = Check("after a blocking collection", false);
        } else if (what < 65) {
            GC_CollectAll();
            ++steps;
            pool = Check("after a full collection", true);
        } else {
            pool = Check("after a change", false);
        }
        CheckCachedReads(pool);
    }
    GC_CollectAll();
    Check("at the end", true);
}

// Loading makes the default method prototype (through the struct
// prototype's "toString") before the keep-alive container exists, and no
// object refers to it: it must still outlive a full collection, or every
// later method gets a released prototype.
TEST_F(GCTest, TheDefaultMethodPrototypeMadeWhileLoadingOutlivesFullCollections) {
    QXObjectBase* prototype = Method_GetDefaultPrototype();
    GC_Collect(kGCGenerationCount - 1);
    ASSERT_TRUE(IsLive(prototype));
    RValue method;
    RValue_NewMethod(&method, nullptr, nullptr);
    EXPECT_EQ(method.pObj->prototype, prototype);
    // A prototype of another class made now must not reuse it.
    QXObjectBase* other = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_PROTOTYPE);
    EXPECT_NE(other, prototype);
    GC_Collect(kGCGenerationCount - 1);
    EXPECT_TRUE(IsLive(prototype));
}

INSTANTIATE_TEST_SUITE_P(Programs, GCStressTest,
                         testing::Values(StressCase{1, false, false}, StressCase{2, true, false},
                                         StressCase{3, false, true}, StressCase{4, true, true},
                                         StressCase{5, true, false}, StressCase{6, false, false}),
                         [](const testing::TestParamInfo<StressCase>& info) {
                             return "Seed" + std::to_string(info.param.seed) + (info.param.thread ? "Thread" : "") +
                                    (info.param.copyOnWrite ? "CopyOnWrite" : "");
                         });

}  // namespace
