// Instance activation and deactivation: all instances, those of an object or
// id, or those inside or outside a rectangle, on one layer kind. The
// deactivated bit changes at once; the room's lists follow after the step.
//
// The candidate lists are kept between calls for the kind they were built
// for and rebuilt when the kind differs, a callback is given, or the
// instance lists were marked dirty (creation, destruction, activation,
// layer-kind change).
#include <cstdlib>
#include <cstring>

#include "runner/Code/Arguments.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function_Game.h"
#include "runner/Object/Collision.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Room.h"
#include "runner/Run/Events.h"
#include "runner/Sprite/Sprite_Class.h"

namespace function_activation_cpp {

// An instance with either of these bits is neither Live nor Asleep, whatever its deactivated bit
// says, so the listing and filtering below pass over it.
constexpr uint32_t kDestroyedOrHeld = kInstanceDestroyed | kInstanceDestroyDeferred;
constexpr uint32_t kStateBits = kDestroyedOrHeld | kInstanceDeactivated;

bool Live(const CInstance* i) { return (i->instanceFlags & kStateBits) == 0; }
bool Asleep(const CInstance* i) { return (i->instanceFlags & kStateBits) == kInstanceDeactivated; }

// A growable array of instance pointers (room for 32 first, doubling).
struct Candidates {
    CInstance** items = nullptr;
    int32_t count = 0, capacity = 0;
    int32_t kind = -1;
    const CRoom* room = nullptr;
    bool valid = false;

    void Push(CInstance* i) {
        if (count == capacity) {
            const int32_t grown = capacity == 0 ? 32 : capacity * 2;
            auto* more = static_cast<CInstance**>(std::realloc(items, sizeof(CInstance*) * size_t(grown)));
            if (more == nullptr) return;
            items = more;
            capacity = grown;
        }
        items[count++] = i;
    }
    // The kept list may be reused only for the same kind and room. TakeDirtyMark runs first in
    // both list functions, so a pending dirty mark has already been turned into valid == false by
    // then.
    bool Fresh(int32_t k) const { return valid && kind == k && room == g_RunRoom && !g_InstanceListsDirty; }
    // Empties the list but keeps its storage, so a rebuild reuses the capacity reached before.
    void Start(int32_t k) {
        count = 0;
        kind = k;
        room = g_RunRoom;
        valid = true;
    }
};

Candidates s_active, s_deactivated;

// Both lists stand for the lists as they are now: a dirty mark seen by one
// rebuild invalidates the other too.
void TakeDirtyMark() {
    if (!g_InstanceListsDirty) return;
    s_active.valid = s_deactivated.valid = false;
    g_InstanceListsDirty = false;
}

// The region of the call running now.
struct Region {
    // Kept at file level because Instance_ActivateInRegion is passed as a plain function pointer
    // and receives just the instance. ReadRegion must therefore run before the walk that uses it.
    float x1, y1, x2, y2;
    bool inside;
} s_region;

// The arguments are left, top, width, height and the inside flag. Left 10 with width 50 gives x1 =
// 10 and x2 = 60.
void ReadRegion(int32_t argc, RValue* args) {
    const float left = Arg_GetFloat(argc, args, 0), top = Arg_GetFloat(argc, args, 1);
    s_region.x1 = left;
    s_region.y1 = top;
    s_region.x2 = left + Arg_GetFloat(argc, args, 2);
    s_region.y2 = top + Arg_GetFloat(argc, args, 3);
    s_region.inside = Arg_GetBool(argc, args, 4);
}

// Touching edges count as inside.
bool BoxOutside(CInstance* i) {
    // A moved or changed instance may carry an outdated box, so it is computed again before the
    // comparison.
    if ((i->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(i, true);
    return i->bboxTop > s_region.y2 || s_region.y1 > i->bboxBottom || i->bboxLeft > s_region.x2 ||
           s_region.x1 > i->bboxRight;
}

// The optional layer kind: one argument more than registered; else self's,
// or for a struct self the kind of the instance whose event runs (0 when
// none does).
int32_t KindArg(CInstance* self, int32_t argc, RValue* args, int32_t registered) {
    // For example, the region deactivation registers 6 arguments, so a call with 7 takes its kind
    // from args[6].
    if (argc == registered + 1) return Arg_GetInt32(argc, args, registered);
    CInstance* i = self != nullptr ? Instance_Of(ScriptCall_Object(self)) : nullptr;
    if (i == nullptr) i = g_CurrentInstance;
    return i != nullptr ? Instance_GetLayerKind(i) : 0;
}

CInstance* SelfInstance(CInstance* self) { return self != nullptr ? Instance_Of(ScriptCall_Object(self)) : nullptr; }

}  // namespace function_activation_cpp

namespace fa = function_activation_cpp;

// Gives the live instances of a kind, from the kept list when it is still fresh. The array belongs
// to this file and may be moved or refilled by the next call, so callers must not keep it. Entries
// can change state while a caller walks them, which is why the callers test the state again.
CInstance** Instance_ListActiveOnLayerKind(int32_t kind, int32_t* count) {
    fa::TakeDirtyMark();
    fa::Candidates& c = fa::s_active;
    if (!c.Fresh(kind)) {
        c.Start(kind);
        if (g_RunRoom != nullptr) {
            for (CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext) {
                if (fa::Live(i) && Instance_IsOnLayerKind(i, kind)) c.Push(i);
            }
            // Instances activated this step still stand on the inactive list.
            if (g_ActivationChangeCount > 0) {
                for (CInstance* i = g_RunRoom->deactivated.first; i != nullptr; i = i->roomNext) {
                    if (fa::Live(i) && Instance_IsOnLayerKind(i, kind)) c.Push(i);
                }
            }
        }
    }
    *count = c.count;
    return c.items;
}

// Gives the sleeping instances of a kind and, if a callback is given, runs it on each one as it is
// found. A callback forces a rebuild even when the kept list is fresh, since otherwise it would
// not be run at all.
CInstance** Instance_ListDeactivatedOnLayerKind(int32_t kind, void (*callback)(CInstance*), int32_t* count) {
    fa::TakeDirtyMark();
    fa::Candidates& c = fa::s_deactivated;
    if (callback != nullptr || !c.Fresh(kind)) {
        c.Start(kind);
        auto take = [&](CInstance* i) {
            if (!fa::Asleep(i) || !Instance_IsOnLayerKind(i, kind)) return;
            // The callback may wake the instance, which is listed all the same. The walk can go on
            // from it, because waking clears the bit and leaves the room's lists as they are until
            // after the step.
            if (callback != nullptr) callback(i);
            c.Push(i);
        };
        if (g_RunRoom != nullptr) {
            // Instances deactivated this step still stand on the active list.
            if (g_ActivationChangeCount > 0) {
                for (CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext) take(i);
            }
            for (CInstance* i = g_RunRoom->deactivated.first; i != nullptr; i = i->roomNext) take(i);
        }
        // What the callback changed is already what the list was built from.
        if (callback != nullptr) c.valid = false;
    }
    *count = c.count;
    return c.items;
}

// Frees both arrays and resets the lists to empty, so arrays returned earlier are gone. The dirty
// mark makes the next listing start from the room again.
void Instance_FreeActivationLists() {
    for (fa::Candidates* c : {&fa::s_active, &fa::s_deactivated}) {
        std::free(c->items);
        *c = fa::Candidates{};
    }
    g_InstanceListsDirty = true;
}

// Tests one instance against the region read last and wakes it if it is on the wanted side. With
// neither a sprite nor a mask there is no box to use, so the position is tested as a point; a
// point on an edge is inside.
void Instance_ActivateInRegion(CInstance* i) {
    bool outside;
    if (Sprite_Exists(i->spriteIndex) || Sprite_Exists(i->maskIndex)) {
        outside = fa::BoxOutside(i);
    } else {
        outside = fa::s_region.y1 > i->y || i->x > fa::s_region.x2 || fa::s_region.x1 > i->x || i->y > fa::s_region.y2;
    }
    // Skips the unwanted side: with inside true, an instance outside gives true == true and is
    // left asleep; with inside false, one that is not outside gives false == false.
    if (outside == fa::s_region.inside) return;
    if (fa::Asleep(i)) i->Activate();
}

// Wakes what target names: -1 is self, -2 other, -3 everything asleep on the kind, 100000 and up
// an instance id, and the rest an object index that also takes in its descendants. The kind
// matters only for -3 and object indexes; self, other and ids are woken on whatever layer kind
// they stand.
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target, int32_t kind) {
    int32_t n = 0;
    if (target == -1 || target == -2) {
        CInstance* i = fa::SelfInstance(target == -1 ? self : other);
        if (i != nullptr && (i->instanceFlags & fa::kDestroyedOrHeld) == 0) i->Activate();
        return;
    }
    if (target >= 100000) {
        CInstance* i = Instance_FindById(target);
        if (i != nullptr && fa::Asleep(i)) i->Activate();
        return;
    }
    CInstance** list = Instance_ListDeactivatedOnLayerKind(kind, nullptr, &n);
    for (int32_t k = 0; k < n; ++k) {
        CInstance* i = list[k];
        // An entry may have been woken since the list was built, perhaps by an earlier turn of
        // this loop.
        if (!fa::Asleep(i)) continue;
        if (target == -3 || i->objectIndex == target || Object_IsAncestor(i->object, target)) i->Activate();
    }
}

// Puts every live instance of the kind to sleep, the caller included, and then wakes the caller
// again if the first argument asks for it. The caller is woken even if it stands on another kind.
void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    const int32_t kind = fa::KindArg(self, argc, args, 1);
    int32_t n = 0;
    CInstance** list = Instance_ListActiveOnLayerKind(kind, &n);
    for (int32_t k = 0; k < n; ++k) {
        if (fa::Live(list[k])) list[k]->Deactivate();
    }
    CInstance* me = fa::SelfInstance(self);
    if (me != nullptr && Arg_GetBool(argc, args, 0) && (me->instanceFlags & fa::kDestroyedOrHeld) == 0) me->Activate();
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    const int32_t kind = fa::KindArg(self, argc, args, 1);
    InstanceIterator it;
    InstanceIterator_Begin(&it, Arg_GetInt32(argc, args, 0), self, other, false);
    for (CInstance* i = InstanceIterator_Current(&it); i != nullptr; i = InstanceIterator_Current(&it)) {
        // The target can lead to a struct, which has no instance state, so that test comes before
        // the flags are read.
        if (Instance_Of(ScriptCall_Object(i)) != nullptr && fa::Live(i) && Instance_IsOnLayerKind(i, kind))
            i->Deactivate();
        InstanceIterator_Advance(&it);
    }
}

// Walks the room's lists directly instead of the kept ones. Instances woken this step still stand
// on the deactivated list, so that list is walked too while changes are pending.
void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    const int32_t kind = fa::KindArg(self, argc, args, 6);
    fa::ReadRegion(argc, args);
    const bool notme = Arg_GetBool(argc, args, 5);
    if (g_RunRoom != nullptr) {
        auto visit = [&](CInstance* i) {
            // Selects the wanted side: with inside true an instance that is not outside qualifies,
            // with inside false one that is.
            if (fa::Live(i) && Instance_IsOnLayerKind(i, kind) && fa::BoxOutside(i) != fa::s_region.inside)
                i->Deactivate();
        };
        for (CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext) visit(i);
        if (g_ActivationChangeCount > 0) {
            for (CInstance* i = g_RunRoom->deactivated.first; i != nullptr; i = i->roomNext) visit(i);
        }
    }
    CInstance* me = fa::SelfInstance(self);
    // Undone after the walk, so the caller is awake at the end even if the region covered it.
    if (me != nullptr && notme && fa::Asleep(me)) me->Activate();
}

void F_InstanceActivateAll(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    const int32_t kind = fa::KindArg(self, argc, args, 0);
    int32_t n = 0;
    CInstance** list = Instance_ListDeactivatedOnLayerKind(kind, nullptr, &n);
    for (int32_t k = 0; k < n; ++k) {
        CInstance* i = list[k];
        if (!fa::Asleep(i)) continue;
        // Queues the change for the room's lists and clears the bit directly, where the other
        // functions here go through Activate.
        Run_AddActivationChange(i);
        i->SetDeactivated(false);
    }
}

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    const int32_t kind = fa::KindArg(self, argc, args, 1);
    Instance_ActivateObject(self, other, Arg_GetInt32(argc, args, 0), kind);
}

void F_InstanceActivateRegion(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    const int32_t kind = fa::KindArg(self, argc, args, 5);
    fa::ReadRegion(argc, args);
    int32_t n = 0;
    // The callback does the work during the listing; the returned array and count are not used.
    Instance_ListDeactivatedOnLayerKind(kind, Instance_ActivateInRegion, &n);
}
