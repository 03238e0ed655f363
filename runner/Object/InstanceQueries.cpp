/*
 * Finds the instances that touch a shape, a point or a displaced self, and picks or counts
 * instances by target. Point, ellipse, position and distance queries walk the target's instances,
 * while rectangle, line and place queries can search the collision tree instead, with the walk as
 * the fallback. Collision hits from either route go through Hit, which appends to the caller's
 * list and continues, or keeps the first hit and stops. A command given a list therefore returns
 * null even when it has appended hits. Place queries really move self for the test and put it back
 * before they return.
 */
#include "runner/Object/InstanceQueries.h"

#include <cfloat>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Collision.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/RoomContents.h"
#include "runner/Support/DsListAccess.h"

namespace instance_queries_cpp {

// One of these flags is enough to make Counts reject an instance.
constexpr uint32_t kGone = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;
inline bool Counts(const CInstance* i) { return (i->instanceFlags & kGone) == 0; }

// The object's own index is compared first, then its ancestors, so a parent type matches instances
// of its descendants. An instance without an object matches no type.
inline bool IsOfType(const CInstance* i, int32_t type) {
    return i->object != nullptr && (i->object->objectIndex == type || Object_IsAncestor(i->object, type));
}

// Calls fn for each candidate of the target in list order until it answers
// false. The next instance is read before fn runs.
template <class Fn>
void ForEachCandidate(int32_t target, Fn&& fn) {
    if (g_RunRoom == nullptr) return;
    if (target == -3) {
        for (CInstance* i = g_RunRoom.Contents()->active.first; i != nullptr;) {
            CInstance* next = i->roomNext;
            if (!fn(i)) return;
            i = next;
        }
    } else if (target >= 100000) {
        // An id names at most one instance, so the answer of fn is not needed here.
        if (CInstance* i = Instance_FindById(target)) fn(i);
    } else if (CObject* o = Object_FindByIndex(target)) {
        // This list already includes the instances of descendant types, so no ancestor test is
        // needed during the walk.
        for (ObjectInstanceNode* n = o->instancesRecursive.head; n != nullptr;) {
            ObjectInstanceNode* next = n->next;
            if (!fn(n->instance)) return;
            n = next;
        }
    }
}

void AddHit(CDS_List* list, CInstance* i) {
    RValue v;
    v.ptr = i;
    v.flags = 0;
    v.kind = VALUE_PTR;
    DsList_Append(list, &v);
}

// Appends to the list and goes on, or keeps the first hit and stops.
inline bool Hit(CDS_List* list, CInstance** found, CInstance* i) {
    // The result doubles as the callback's answer: true asks for the next candidate, false ends
    // the search. With a list, found is left untouched.
    if (list != nullptr) {
        AddHit(list, i);
        return true;
    }
    *found = i;
    return false;
}

// Place and PlaceEmpty run the same test against a target; PlaceFree ignores the target and looks
// at solid instances only.
enum class Shape { Rectangle, Line, Place, PlaceEmpty, PlaceFree };

// The state of a tree search.
struct TreeQuery {
    Shape shape;
    int32_t target;
    CInstance* self;  // the excluded instance (not-me), or the tested one
    CDS_List* list;
    CInstance* found;
    // Cleared on a hit even when a list is in use, where found stays null and couldn't tell that
    // something was touched.
    bool stillFree;
    bool precise;
    // Used by the rectangle and line tests only; place tests leave them at 0 and work from the
    // bounds of self.
    float x1, y1, x2, y2;
};

// A tree search goes by area and not by target, so each instance it reports has to be matched
// here. A negative target other than -3 is logged and then still compared as an object index.
bool PassesTarget(const CInstance* i, int32_t target, const char* odd) {
    if (target == -3) return true;
    if (target >= 100000) return i->id == target;
    if (target < 0) g_ErrorConsole->Output("%s", odd);
    return IsOfType(i, target);
}

// Called by the tree for each item its search reports. True means carry on, so the rejected
// candidates return true as well.
bool TreeCallback(CInstance* i, void* context) {
    auto* q = static_cast<TreeQuery*>(context);
    // An abort ends the search early; hits gathered up to then stay in the query.
    if (CollisionQuery_Abort()) return false;
    if (i == nullptr || i->kind != OBJECT_KIND_INSTANCE || !Counts(i)) return true;
    switch (q->shape) {
        case Shape::Rectangle:
        case Shape::Line:
            if (!PassesTarget(i, q->target, "not sure if this should happen\n")) return true;
            // Here self may be null, when the caller didn't ask to be excluded, so pointers are
            // compared. The place shapes below read self->id and need a self that is set.
            if (i == q->self) return true;
            if (q->shape == Shape::Rectangle ? !i->Collision_Rectangle(q->x1, q->y1, q->x2, q->y2, q->precise)
                                             : !i->Collision_Line(q->x1, q->y1, q->x2, q->y2, q->precise))
                return true;
            return Hit(q->list, &q->found, i);
        case Shape::Place:
        case Shape::PlaceEmpty:
        case Shape::PlaceFree:
            if (i->id == q->self->id) return true;
            if (q->shape == Shape::PlaceFree) {
                // No target check for the free test: being solid is the whole condition.
                if ((i->instanceFlags & kInstanceSolid) == 0) return true;
            } else if (!PassesTarget(i, q->target, "Not sure if this should happen\n")) {
                return true;
            }
            if (!Collision_Instance(i, q->self, false)) return true;
            q->stillFree = false;
            return Hit(q->list, &q->found, i);
    }
    return true;
}

// Sorts the corners, since callers may give them in either order: (10, 0) and (2, 5) become min
// (2, 0) and max (10, 5).
RTreeRect OrderedRect(float x1, float y1, float x2, float y2) {
    return RTreeRect{{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2}, {x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1}};
}

// The tested instance moved to (x, y) for the test: the first hit (or every
// hit into the list) among the target's instances, or among the solid ones
// for the free test. *free tells whether nothing was touched.
CInstance* PlaceTest(CInstance* me, float x, float y, int32_t target, CDS_List* list, Shape shape, bool* free) {
    *free = true;
    // Without a room nothing can be touched, so the place counts as free.
    if (g_RunRoom == nullptr) return nullptr;
    // The free test always searches the tree, unless rollback multiplayer
    // keeps managed instances out of it.
    bool useTree = !(shape == Shape::PlaceFree && CollisionTree_ManagedExcluded());
    if (shape != Shape::PlaceFree) {
        // A negative answer means there is nothing to test, 1 selects the tree, and other values
        // select the walk over the target's instances.
        const int32_t prepared = CollisionTree_PrepareQuery(target, nullptr);
        if (prepared < 0) return nullptr;
        useTree = prepared == 1;
    }
    // The boxes are refreshed while the tested instance still stands at its real position.
    if (useTree) CollisionTree_RefreshBoxes();
    const float ox = me->x, oy = me->y;
    me->SetPosition(x, y);
    // The bounds have to follow the move, because the search box below is built from them.
    me->RefreshCollisionBounds(true);
    TreeQuery q{shape, target, me, list, nullptr, true, true, 0, 0, 0, 0};
    const int32_t space = Instance_GetLayerKind(me);
    if (useTree) {
        const RTreeRect box = OrderedRect(me->bboxLeft, me->bboxTop, me->bboxRight, me->bboxBottom);
        CollisionTree_Get(space)->Search(box.min, box.max, TreeCallback, &q);
    } else {
        // Repeats the filters of the tree route by hand. The layer kind needs its own check here,
        // since the tree route gets it from the choice of tree.
        ForEachCandidate(shape == Shape::PlaceFree ? -3 : target, [&](CInstance* c) {
            if (!Counts(c) || c == me || Instance_GetLayerKind(c) != space) return true;
            if (shape == Shape::PlaceFree && (c->instanceFlags & kInstanceSolid) == 0) return true;
            if (!Collision_Instance(c, me, true)) return true;
            q.stillFree = false;
            return Hit(list, &q.found, c);
        });
    }
    // Undoes the temporary move. A return added between the move and this line would leave the
    // instance displaced.
    me->SetPosition(ox, oy);
    me->RefreshCollisionBounds(true);
    *free = q.stillFree;
    return q.found;
}

// Callers still check for null after the error has been raised, and answer as if nothing was
// touched.
CInstance* SelfInstance(QXObjectBase* self) {
    CInstance* me = Instance_Of(self);
    if (me == nullptr) Error_Raise("current self is not an instance");
    return me;
}

}  // namespace instance_queries_cpp

using namespace instance_queries_cpp;

// Self matters only with notMe, so a self that isn't an instance raises no error here. Instances
// of every layer kind are considered, as there is no space argument.
CInstance* Command_CollisionPoint(QXObjectBase* self, float x, float y, int32_t target, bool precise, bool notMe,
                                  CDS_List* list) {
    CInstance* me = notMe ? Instance_Of(self) : nullptr;
    CInstance* found = nullptr;
    ForEachCandidate(target, [&](CInstance* c) {
        if (!Counts(c) || c == me || !c->Collision_Point(x, y, precise)) return true;
        return Hit(list, &found, c);
    });
    return found;
}

// Follows the point query, with the ellipse test in place of the point test.
CInstance* Command_CollisionEllipse(QXObjectBase* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, CDS_List* list) {
    CInstance* me = notMe ? Instance_Of(self) : nullptr;
    CInstance* found = nullptr;
    ForEachCandidate(target, [&](CInstance* c) {
        if (!Counts(c) || c == me || !c->Collision_Ellipse(x1, y1, x2, y2, precise)) return true;
        return Hit(list, &found, c);
    });
    return found;
}

namespace instance_queries_cpp {

// Shared by the rectangle and line commands. Self has to be an instance even when notMe is false,
// because the check comes before the flag is looked at.
CInstance* ShapeQuery(Shape shape, QXObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                      int32_t target, bool precise, bool notMe, CDS_List* list) {
    CInstance* me = SelfInstance(self);
    if (me == nullptr || g_RunRoom == nullptr) return nullptr;
    const int32_t prepared = CollisionTree_PrepareQuery(target, nullptr);
    if (prepared < 0) return nullptr;
    TreeQuery q{shape, target, notMe ? me : nullptr, list, nullptr, true, precise, x1, y1, x2, y2};
    if (prepared == 1) {
        CollisionTree_RefreshBoxes();
        RTree* tree = CollisionTree_Get(space);
        if (shape == Shape::Rectangle) {
            const RTreeRect r = OrderedRect(x1, y1, x2, y2);
            tree->Search(r.min, r.max, TreeCallback, &q);
        } else {
            // The segment runs from left to right.
            const RTreeSegment s = x2 > x1 ? RTreeSegment{x1, y1, x2 - x1, y2 - y1} : RTreeSegment{x2, y2, x1 - x2, y1 - y2};
            // The search needs a counter, but the answer is read from the query.
            int32_t hits = 0;
            // The previous state is put back instead of false, so a search running inside another
            // one doesn't clear the outer one's mark.
            const bool wasBusy = tree->busy;
            tree->busy = true;
            tree->SearchSegment(tree->root, s, &hits, TreeCallback, &q);
            tree->busy = wasBusy;
        }
        return q.found;
    }
    // Applies the same exact tests as the tree callback, with the corners in the order the caller
    // gave them.
    ForEachCandidate(target, [&](CInstance* c) {
        if (!Counts(c) || c == q.self || Instance_GetLayerKind(c) != space) return true;
        if (shape == Shape::Rectangle ? !c->Collision_Rectangle(x1, y1, x2, y2, precise)
                                      : !c->Collision_Line(x1, y1, x2, y2, precise))
            return true;
        return Hit(list, &q.found, c);
    });
    return q.found;
}

}  // namespace instance_queries_cpp

CInstance* Command_CollisionRectangle(QXObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                      int32_t target, bool precise, bool notMe, CDS_List* list) {
    return ShapeQuery(Shape::Rectangle, self, x1, y1, x2, y2, space, target, precise, notMe, list);
}

CInstance* Command_CollisionLine(QXObjectBase* self, float x1, float y1, float x2, float y2, int32_t space,
                                 int32_t target, bool precise, bool notMe, CDS_List* list) {
    return ShapeQuery(Shape::Line, self, x1, y1, x2, y2, space, target, precise, notMe, list);
}

// Uses the precise point test without offering a choice, and has no self to leave out, so the
// calling instance can be its own hit.
CInstance* Command_InstancePosition(float x, float y, int32_t space, int32_t target, CDS_List* list) {
    CInstance* found = nullptr;
    ForEachCandidate(target, [&](CInstance* c) {
        if (!Counts(c) || Instance_GetLayerKind(c) != space || !c->Collision_Point(x, y, true)) return true;
        return Hit(list, &found, c);
    });
    return found;
}

bool Command_PositionEmpty(float x, float y, int32_t space, int32_t target) {
    return Command_InstancePosition(x, y, space, target, nullptr) == nullptr;
}

// The free result is dropped here; the hit itself, or the filled list, is what the caller wants.
CInstance* Command_InstancePlace(QXObjectBase* self, float x, float y, int32_t target, CDS_List* list) {
    CInstance* me = SelfInstance(self);
    if (me == nullptr) return nullptr;
    bool free;
    return PlaceTest(me, x, y, target, list, Shape::Place, &free);
}

bool Command_PlaceMeeting(QXObjectBase* self, float x, float y, int32_t target) {
    // Passing no list is essential: with one the result would be null despite hits.
    return Command_InstancePlace(self, x, y, target, nullptr) != nullptr;
}

bool Command_PlaceEmpty(QXObjectBase* self, float x, float y, int32_t target) {
    CInstance* me = SelfInstance(self);
    // With no instance to test, the place is reported as empty.
    if (me == nullptr) return true;
    bool free;
    PlaceTest(me, x, y, target, nullptr, Shape::PlaceEmpty, &free);
    return free;
}

bool Command_PlaceFree(QXObjectBase* self, float x, float y) {
    CInstance* me = SelfInstance(self);
    if (me == nullptr) return true;
    bool free;
    // The target only fills the parameter, since the PlaceFree shape selects by the solid flag.
    PlaceTest(me, x, y, -3, nullptr, Shape::PlaceFree, &free);
    return free;
}

namespace instance_queries_cpp {

// Keeps the best candidate over a full walk, so the callback never stops it. The calling instance
// isn't excluded and can be its own nearest match. Instance ids are refused with null.
CInstance* Extreme(float x, float y, int32_t target, bool nearest) {
    if (g_RunRoom == nullptr || target >= 100000) return nullptr;
    // Both starting values lose to an ordinary first candidate: squared distances are never below
    // 0, so -1 is beaten even by an instance exactly at the point.
    float best = nearest ? FLT_MAX : -1.0f;
    CInstance* kept = nullptr;
    ForEachCandidate(target, [&](CInstance* c) {
        if (!Counts(c)) return true;
        const float dx = c->x - x, dy = c->y - y;
        // The squared distance orders candidates just as the real one would and saves the square
        // root: offsets 3 and 4 give 25.
        const float d = dx * dx + dy * dy;
        // The comparison is strict, so among equal distances the first in list order is kept.
        if (nearest ? d < best : d > best) {
            best = d;
            kept = c;
        }
        return true;
    });
    return kept;
}

}  // namespace instance_queries_cpp

CInstance* Command_InstanceNearest(float x, float y, int32_t target) { return Extreme(x, y, target, true); }
CInstance* Command_InstanceFurthest(float x, float y, int32_t target) { return Extreme(x, y, target, false); }

// Counts the target's instances, for object types also looking at changes that are still queued.
int32_t Command_InstanceNumber(int32_t target) {
    if (g_RunRoom == nullptr) return 0;
    int32_t n = 0;
    if (target == -3) {
        for (CInstance* i = g_RunRoom.Contents()->active.first; i != nullptr; i = i->roomNext)
            if (Counts(i)) ++n;
        return n;
    }
    if (target >= 100000) {
        const CInstance* i = Instance_FindById(target);
        return i != nullptr && Counts(i) ? 1 : 0;
    }
    CObject* o = Object_FindByIndex(target);
    if (o == nullptr) return 0;
    for (ObjectInstanceNode* node = o->instancesRecursive.head; node != nullptr; node = node->next) {
        const CInstance* i = node->instance;
        // Instances waiting for an object change are left to the next loop, which judges them by
        // their current object. With 5 in the list, 2 of them queued, and 1 queue entry of the
        // wanted type, the count is 3 + 1 = 4.
        if (Counts(i) && (i->instanceFlags & kInstanceObjectChangeQueued) == 0) ++n;
    }
    for (int32_t k = 0; k < g_ObjectChangeCount; ++k) {
        const CInstance* i = g_ObjectChangeQueue[k];
        if (i != nullptr && Counts(i) && IsOfType(i, target)) ++n;
    }
    for (int32_t k = 0; k < g_ActivationChangeCount; ++k) {
        const CInstance* i = g_ActivationChangeSet[k];
        // Adds instances still marked as being in the inactive list although their deactivated
        // flag is already clear. Null entries in either queue are skipped.
        if (i != nullptr && (i->instanceFlags & kInstanceInInactiveList) != 0 && Counts(i) && IsOfType(i, target)) ++n;
    }
    return n;
}
