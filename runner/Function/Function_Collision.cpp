// Argument handling of the collision builtins: the target argument (an
// instance, object or tilemap reference, a number, or an array of targets),
// first-hit answers as instance or tilemap references (noone when nothing
// is hit), boolean answers as reals, and list forms that append references
// to a ds_list, optionally ordered by distance from the query's centre. The
// motion builtins that move self live here too, since move_and_collide
// tests the same targets.
#include "runner/Function/Function_Collision.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Function/Function.h"
#include "runner/Function/Random.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueries.h"
#include "runner/Object/Motion.h"
#include "runner/Room/TilemapCollision.h"
#include "runner/Option/Options.h"
#include "runner/Path/Path.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/Asset.h"
#include "runner/Run/Commands.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsListAccess.h"

namespace function_collision_cpp {

// Targets checks reference types against this and kRefTypeInstance before it takes a reference's
// index as an instance target.
constexpr uint32_t kRefTypeObject = 0x01000000;
// The script's noone. SetHitRef and the nearest and furthest builtins wrap it in an instance
// reference when there is no hit, and move_and_collide recognises it as a plain number.
constexpr int32_t kNoone = -4;

// The reference type goes in the high 32 bits of v64 and the id in the low 32. The old value is
// released first because the write to v64 replaces its payload, so r must already hold a valid
// kind when this is called.
void SetInstanceRef(RValue& r, int32_t id) {
    RValue_FreeIfCounted(&r);
    // The cast to uint32_t stops a negative id from sign-extending into the type half: noone (-4)
    // becomes 0xFFFFFFFC in the low word and leaves the type bits intact.
    r.v64 = int64_t((uint64_t(kRefTypeInstance) << 32) | uint32_t(id));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// Same packing as SetInstanceRef with the tilemap type, so r needs a valid kind here too. The id
// is a layer element id, not an instance id.
void SetTilemapRef(RValue& r, int32_t id) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(kRefTypeTilemap) << 32) | uint32_t(id));
    r.flags = 0;
    r.kind = VALUE_REF;
}

// One target of a target argument: an instance target (-3, an object index
// or an instance id) or a tilemap element id.
struct Target {
    // Read as an element id when tilemap is true, otherwise as an instance target. The same number
    // can mean either, so the flag must travel with it.
    int32_t value;
    bool tilemap;
};

// The kind is tested first, so RValue_RefType is asked only about a value that is a reference.
inline bool IsTilemapRef(const RValue* v) {
    return RValue_Kind(v) == VALUE_REF && RValue_RefType(v) == kRefTypeTilemap;
}

// The targets one argument names. genericText picks the shared wording of
// the message for a reference of another type.
std::vector<Target> Targets(const char* builtin, bool genericText, int32_t argc, RValue* args, int32_t i) {
    std::vector<Target> out;
    if (i >= argc) {
        // A missing argument still goes through Arg_GetInt32 with the real argc, which leaves the
        // handling of the gap to that helper. This also keeps args[i] below from being read past
        // the end.
        out.push_back(Target{Arg_GetInt32(argc, args, i), false});
        return out;
    }
    const RValue* v = &args[i];
    if (RValue_Kind(v) == VALUE_ARRAY) {
        const RefCountedArray* a = v->pRefArray;
        // A null or empty array gives an empty vector. Every query then runs zero tests, so the
        // first-hit forms answer noone and the boolean forms see no hit.
        for (int32_t k = 0; a != nullptr && k < a->length; ++k) {
            const RValue* e = &a->items[k];
            // Elements keep their array order, which later decides which hit comes first. Elements
            // other than tilemap references are converted by Arg_GetInt32 one at a time, without
            // the type check and message used for a single reference below.
            if (IsTilemapRef(e)) out.push_back(Target{RValue_RefIndex(e), true});
            else out.push_back(Target{Arg_GetInt32(1, e, 0), false});
        }
        return out;
    }
    if (RValue_Kind(v) == VALUE_REF) {
        const uint32_t type = RValue_RefType(v);
        if (type == kRefTypeTilemap) {
            out.push_back(Target{RValue_RefIndex(v), true});
            return out;
        }
        // Tilemaps have returned by now, so only instance and object references pass without an
        // error. Both are reduced to their index, since an instance target may be either an object
        // index or an instance id.
        if (type != kRefTypeInstance && type != kRefTypeObject) {
            if (genericText) {
                Error_Raise("Collision test being called with handle that isn't a tilemap, instance or object %d\n",
                            int32_t(type));
            } else {
                Error_Raise("%s being called with handle that isn't a tilemap, instance or object %d\n", builtin,
                            int32_t(type));
            }
        }
        out.push_back(Target{RValue_RefIndex(v), false});
        return out;
    }
    // Plain numbers, and every kind that is neither an array nor a reference, are converted here.
    // The values -1 and -2 pass through unchanged; callers that give them a meaning use
    // SelfOrOther.
    out.push_back(Target{Arg_GetInt32(argc, args, i), false});
    return out;
}

// -1 and -2 as self's and other's ids, for the builtins that allow them.
int32_t SelfOrOther(int32_t t, CInstance* self, CInstance* other) {
    // When self or other is not an instance, the number stays -1 or -2 and goes on to the query as
    // it is.
    if (t == -1 && Instance_Of(self) != nullptr) return self->id;
    if (t == -2 && Instance_Of(other) != nullptr) return other->id;
    return t;
}

// Without an instance as self there is nobody to exclude, so the answer is false and the argument
// is not read at all.
inline bool NotMe(CInstance* self, int32_t argc, RValue* args, int32_t i) {
    return Instance_Of(self) != nullptr && Arg_GetBool(argc, args, i);
}

// This value goes to the rectangle, line and position queries. The point, ellipse and place
// queries take no such parameter.
inline int32_t SpaceOf(CInstance* self) { return Instance_GetLayerKind(Instance_Of(self)); }

// What a test hit: nothing, an instance (by id) or a tilemap (by element id).
struct Hit {
    // The default is no hit, so a value-initialised Hit{} is the miss answer that FirstHitOf
    // returns.
    enum Kind { kNone, kInstance, kTilemap } kind = kNone;
    int32_t id = 0;
    // Both fields take part because an instance and a tilemap element may share a number.
    // move_and_collide relies on this through std::find to list each hit once.
    bool operator==(const Hit& o) const { return kind == o.kind && id == o.id; }
};

// A miss is still an instance reference, with noone as its id, so the script receives a reference
// in every case.
void SetHitRef(RValue& r, const Hit& h) {
    if (h.kind == Hit::kTilemap) SetTilemapRef(r, h.id);
    else SetInstanceRef(r, h.kind == Hit::kInstance ? h.id : kNoone);
}

// The first hit over the targets in order: instance(t) answers an instance
// target, tilemap(id) a tilemap.
template <class InstanceQuery, class TilemapQuery>
Hit FirstHitOf(const std::vector<Target>& targets, InstanceQuery&& instance, TilemapQuery&& tilemap) {
    // Target order decides the answer, not distance: with the array [a, b] a hit on a is returned
    // even if b lies nearer, and b is then never tested.
    for (const Target& t : targets) {
        if (t.tilemap) {
            if (tilemap(t.value)) return Hit{Hit::kTilemap, t.value};
        } else if (CInstance* i = instance(t.value)) {
            return Hit{Hit::kInstance, i->id};
        }
    }
    // Also reached when the target list is empty.
    return Hit{};
}

// For builtins that answer with a reference. Those that answer true or false call FirstHitOf,
// directly or through PlaceTarget, and look only at the kind of the hit.
template <class InstanceQuery, class TilemapQuery>
void FirstHit(RValue& result, const std::vector<Target>& targets, InstanceQuery&& instance, TilemapQuery&& tilemap) {
    SetHitRef(result, FirstHitOf(targets, instance, tilemap));
}

// The squared distance of a tilemap element's position (without its layer's
// offsets) from the centre; 0 when the element is gone.
float TilemapDistance(int32_t id, float cx, float cy) {
    CLayerElementBase* e = CLayerManager::GetElementFromID(CLayerManager::GetTargetRoom(), id);
    // The kind check must come before the static_cast below, which is valid only for a tilemap
    // element. An element that exists but has another kind also gives 0.
    if (e == nullptr || e->Kind() != eLayerElement_Tilemap) return 0;
    const auto* m = static_cast<const CLayerTilemapElement*>(e);
    const float dx = m->x - cx, dy = m->y - cy;
    // Left squared because it is only compared with other squared distances. An element at (3, 4)
    // seen from (0, 0) gives 25.
    return dx * dx + dy * dy;
}

}  // namespace function_collision_cpp

// Moves the hits of tmp into the script's list as references: instances
// (ptr values) as instance references, references as they are; ordered by
// squared distance from (cx, cy) when asked.
void Collision_AppendResults(CDS_List* tmp, CDS_List* list, float cx, float cy, bool ordered) {
    using namespace function_collision_cpp;
    struct Entry {
        RValue ref;
        float d;
    };
    // Hits are gathered here first so that they can be sorted by themselves. What the script's
    // list already held keeps its place, and the new references follow it.
    std::vector<Entry> entries;
    for (int32_t k = 0; k < DsList_Count(tmp); ++k) {
        const RValue* v = DsList_At(tmp, k);
        Entry e;
        // SetInstanceRef releases the old value before it writes, so the fresh RValue needs a kind
        // that owns nothing.
        e.ref.kind = VALUE_UNDEFINED;
        // Zero stays for every entry whose distance is not computed, so in an ordered result such
        // entries sort to the front.
        e.d = 0;
        if (RValue_Kind(v) == VALUE_PTR) {
            // The pointer case covers hits stored by the instance queries, which are taken to be
            // CInstance pointers. The id is read out here, so the script's list never receives the
            // raw pointer.
            const auto* i = static_cast<const CInstance*>(v->ptr);
            SetInstanceRef(e.ref, i != nullptr ? i->id : -1);
            if (ordered && i != nullptr) {
                const float dx = i->x - cx, dy = i->y - cy;
                e.d = dx * dx + dy * dy;
            }
        } else if (RValue_Kind(v) == VALUE_REF) {
            // The 64 bits hold both type and index, so copying them whole preserves the reference
            // without unpacking it.
            e.ref.v64 = v->v64;
            e.ref.flags = 0;
            e.ref.kind = VALUE_REF;
            if (ordered && RValue_RefType(v) == kRefTypeTilemap) e.d = TilemapDistance(RValue_RefIndex(v), cx, cy);
        } else {
            // Other kinds are dropped and never reach the script's list.
            continue;
        }
        entries.push_back(e);
    }
    // Squared distances sort the same way as real ones, so no root is needed. std::sort is not
    // stable, so hits at equal distance may come out in either order; unordered results keep the
    // order in which they were collected.
    if (ordered) std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.d < b.d; });
    for (const Entry& e : entries) DsList_Append(list, &e.ref);
}

namespace function_collision_cpp {

// Runs the queries over every target into a temporary list, then moves the
// hits into the script's list; the result is the hit count. A missing list
// leaves the result as it was.
template <class InstanceQuery, class TilemapQuery>
void ListForm(RValue& result, int32_t argc, RValue* args, int32_t listArg, const std::vector<Target>& targets,
              float cx, float cy, InstanceQuery&& instance, TilemapQuery&& tilemap) {
    // The list is looked up before any query runs, so a missing list costs no collision tests.
    CDS_List* list = DsList_Get(Arg_GetInt32(argc, args, listArg));
    if (list == nullptr) return;
    // The ordered flag is expected directly after the list argument in every list form, which is
    // why callers pass a single index.
    const bool ordered = Arg_GetBool(argc, args, listArg + 1);
    // Collecting apart from the script's list lets the count and the sort cover this call's hits
    // only. The temporary list must reach DsList_DeleteTemporary below, so an early return added
    // in between would have to release it as well.
    CDS_List* tmp = DsList_NewTemporary();
    for (const Target& t : targets) {
        if (t.tilemap) tilemap(t.value, tmp);
        else instance(t.value, tmp);
    }
    // Counted from the temporary list, before it is deleted. If the script's list held 5 entries
    // and this call finds 2, the result is 2, not 7.
    const int32_t n = DsList_Count(tmp);
    Collision_AppendResults(tmp, list, cx, cy, ordered);
    DsList_DeleteTemporary(tmp);
    RValue_SetReal(&result, double(n));
}

// Shared parameter list of the builtins. VN_F expands to uses of argc and args, so it works only
// where those exact names are in scope; both macros are undefined again at the end of the
// namespace.
#define VN_ARGS RValue &result, CInstance *self, CInstance *other, int32_t argc, RValue *args
#define VN_F(i) Arg_GetFloat(argc, args, i)

// Tilemap tests of the place builtins: self as it would stand at (x, y).
inline bool PlaceTilemap(CInstance* self, float x, float y, int32_t id, CDS_List* list) {
    // Without an instance as self nothing can be placed, so the test reports no hit instead of
    // calling Tilemap_InstancePlace.
    CInstance* me = Instance_Of(self);
    return me != nullptr && Tilemap_InstancePlace(me, x, y, id, list, true);
}

// Arguments are x, y, target, prec, notme. The null list selects the single-hit form of each
// query, whose return value FirstHitOf reads; the list builtins pass a list instead and ignore the
// return value.
void F_CollisionPoint(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    const bool prec = Arg_GetBool(argc, args, 3), notMe = NotMe(self, argc, args, 4);
    FirstHit(result, Targets("collision_point", false, argc, args, 2),
             [&](int32_t t) { return Command_CollisionPoint(self, x, y, t, prec, notMe, nullptr); },
             [&](int32_t id) { return Tilemap_PointPlace(x, y, id, nullptr); });
}

void F_CollisionPointList(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    const bool prec = Arg_GetBool(argc, args, 3), notMe = NotMe(self, argc, args, 4);
    // The list is argument 5 and the ordered flag 6. The tested point itself is the centre for
    // ordering.
    ListForm(result, argc, args, 5, Targets("collision_point_list", false, argc, args, 2), x, y,
             [&](int32_t t, CDS_List* l) { Command_CollisionPoint(self, x, y, t, prec, notMe, l); },
             [&](int32_t id, CDS_List* l) { Tilemap_PointPlace(x, y, id, l); });
}

void F_CollisionRectangle(VN_ARGS) {
    (void)other;
    // The two corners take arguments 0 to 3, so the target moves to 4, prec to 5 and notme to 6,
    // compared with 2, 3 and 4 in the point form.
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    FirstHit(
        result, Targets("collision_rectangle", false, argc, args, 4),
        [&](int32_t t) {
            return Command_CollisionRectangle(self, x1, y1, x2, y2, SpaceOf(self), t, prec, notMe, nullptr);
        },
        [&](int32_t id) { return Tilemap_CollisionRect(x1, y1, x2, y2, id, nullptr, prec); });
}

void F_CollisionRectangleList(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    // Ordering is measured from the middle of the rectangle: corners (10, 20) and (30, 60) give
    // the centre (20, 40).
    ListForm(
        result, argc, args, 7, Targets("collision_rectangle_list", false, argc, args, 4), (x1 + x2) * 0.5f,
        (y1 + y2) * 0.5f,
        [&](int32_t t, CDS_List* l) {
            Command_CollisionRectangle(self, x1, y1, x2, y2, SpaceOf(self), t, prec, notMe, l);
        },
        [&](int32_t id, CDS_List* l) { Tilemap_CollisionRect(x1, y1, x2, y2, id, l, prec); });
}

// The ellipse and circle forms share their walks (Collision_EllipseTarget).
void EllipseTarget(RValue& result, CInstance* self, const std::vector<Target>& targets, float x1, float y1,
                   float x2, float y2, bool prec, bool notMe) {
    // Ellipses are described by their bounding box, which lets a circle use the same queries with
    // a square box.
    FirstHit(
        result, targets,
        [&](int32_t t) { return Command_CollisionEllipse(self, x1, y1, x2, y2, t, prec, notMe, nullptr); },
        [&](int32_t id) { return Tilemap_CollisionEllipse(x1, y1, x2, y2, id, nullptr, prec); });
}

// The centre is passed separately from the box, so the circle form can hand over its exact x and y
// while the ellipse form hands over the midpoint of its corners.
void EllipseTargetList(RValue& result, CInstance* self, int32_t argc, RValue* args, int32_t listArg,
                       const std::vector<Target>& targets, float x1, float y1, float x2, float y2, float cx,
                       float cy, bool prec, bool notMe) {
    ListForm(
        result, argc, args, listArg, targets, cx, cy,
        [&](int32_t t, CDS_List* l) { Command_CollisionEllipse(self, x1, y1, x2, y2, t, prec, notMe, l); },
        [&](int32_t id, CDS_List* l) { Tilemap_CollisionEllipse(x1, y1, x2, y2, id, l, prec); });
}

void F_CollisionCircle(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1), r = VN_F(2);
    const bool prec = Arg_GetBool(argc, args, 4), notMe = NotMe(self, argc, args, 5);
    // A circle at (100, 50) with radius 10 becomes the box (90, 40) to (110, 60). The flag true in
    // Targets selects the error text that does not name the builtin.
    EllipseTarget(result, self, Targets("collision_circle", true, argc, args, 3), x - r, y - r, x + r, y + r, prec,
                  notMe);
}

void F_CollisionCircleList(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1), r = VN_F(2);
    const bool prec = Arg_GetBool(argc, args, 4), notMe = NotMe(self, argc, args, 5);
    // The circle takes one number fewer than the ellipse, so its list is argument 6 rather than 7.
    EllipseTargetList(result, self, argc, args, 6, Targets("collision_circle_list", true, argc, args, 3), x - r,
                      y - r, x + r, y + r, x, y, prec, notMe);
}

void F_CollisionEllipse(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    EllipseTarget(result, self, Targets("collision_ellipse", true, argc, args, 4), x1, y1, x2, y2, prec, notMe);
}

void F_CollisionEllipseList(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    // Corners may be given in either order as far as the centre is concerned, since the midpoint
    // is the same both ways.
    EllipseTargetList(result, self, argc, args, 7, Targets("collision_ellipse_list", true, argc, args, 4), x1, y1,
                      x2, y2, (x1 + x2) * 0.5f, (y1 + y2) * 0.5f, prec, notMe);
}

void F_CollisionLine(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    FirstHit(
        result, Targets("collision_line", false, argc, args, 4),
        [&](int32_t t) {
            return Command_CollisionLine(self, x1, y1, x2, y2, SpaceOf(self), t, prec, notMe, nullptr);
        },
        [&](int32_t id) { return Tilemap_CollisionLine(x1, y1, x2, y2, id, nullptr, prec); });
}

void F_CollisionLineList(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    // Ordering starts from the first end of the line, not its middle, so an ordered result begins
    // near (x1, y1), and swapping the ends changes the order.
    ListForm(
        result, argc, args, 7, Targets("collision_line_list", false, argc, args, 4), x1, y1,
        [&](int32_t t, CDS_List* l) { Command_CollisionLine(self, x1, y1, x2, y2, SpaceOf(self), t, prec, notMe, l); },
        [&](int32_t id, CDS_List* l) { Tilemap_CollisionLine(x1, y1, x2, y2, id, l, prec); });
}

// The first hit of self placed at (x, y) (Collision_PlaceTarget).
Hit PlaceTarget(CInstance* self, float x, float y, const std::vector<Target>& targets) {
    // Used by instance_place, place_meeting and each step of move_and_collide, so a change here
    // affects all three. Self is tested as if it stood at (x, y), which lets callers probe a spot
    // before moving there.
    return FirstHitOf(
        targets, [&](int32_t t) { return Command_InstancePlace(self, x, y, t, nullptr); },
        [&](int32_t id) { return PlaceTilemap(self, x, y, id, nullptr); });
}

void F_InstancePlace(VN_ARGS) {
    (void)other;
    SetHitRef(result, PlaceTarget(self, VN_F(0), VN_F(1), Targets("instance_place", true, argc, args, 2)));
}

void F_InstancePlaceList(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    // There are no prec or notme arguments here, so the list directly follows the target, at index
    // 3, with the ordered flag at 4.
    ListForm(
        result, argc, args, 3, Targets("instance_place_list", false, argc, args, 2), x, y,
        [&](int32_t t, CDS_List* l) { Command_InstancePlace(self, x, y, t, l); },
        [&](int32_t id, CDS_List* l) { PlaceTilemap(self, x, y, id, l); });
}

void F_InstancePosition(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    FirstHit(
        result, Targets("instance_position", false, argc, args, 2),
        [&](int32_t t) { return Command_InstancePosition(x, y, SpaceOf(self), t, nullptr); },
        [&](int32_t id) { return Tilemap_PointPlace(x, y, id, nullptr); });
}

void F_InstancePositionList(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    ListForm(
        result, argc, args, 3, Targets("instance_position_list", false, argc, args, 2), x, y,
        [&](int32_t t, CDS_List* l) { Command_InstancePosition(x, y, SpaceOf(self), t, l); },
        [&](int32_t id, CDS_List* l) { Tilemap_PointPlace(x, y, id, l); });
}

// A real obj argument of -1 or -2 is overwritten with self's or other's id.
void ReplaceSelfOther(CInstance* self, CInstance* other, int32_t argc, RValue* args, int32_t i) {
    // References and arrays are left alone, so a -1 inside an array is not replaced by this
    // function.
    if (i >= argc || RValue_Kind(&args[i]) != VALUE_NUMBER) return;
    const int32_t t = Arg_GetInt32(argc, args, i);
    const int32_t id = SelfOrOther(t, self, other);
    // The argument slot itself is rewritten, so this must run before Targets reads the same slot.
    // Other numbers keep their original value and are not rounded to an integer.
    if (id != t) RValue_SetReal(&args[i], double(id));
}

void F_PlaceMeeting(VN_ARGS) {
    // Must come before Targets, which would otherwise pick up the unreplaced -1 or -2.
    ReplaceSelfOther(self, other, argc, args, 2);
    const Hit h = PlaceTarget(self, VN_F(0), VN_F(1), Targets("place_meeting", true, argc, args, 2));
    RValue_SetReal(&result, h.kind != Hit::kNone ? 1.0 : 0.0);
}

void F_PlaceEmpty(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    bool empty = true;
    if (argc < 3) {
        // With no target argument the test covers -3, the script's all.
        empty = Command_PlaceEmpty(self, x, y, -3);
    } else {
        for (const Target& t : Targets("place_empty", true, argc, args, 2)) {
            // The two tests point opposite ways: PlaceTilemap is true when something is hit,
            // Command_PlaceEmpty when nothing is. The negation makes both mean occupied, and one
            // occupied target settles the answer.
            if (t.tilemap ? PlaceTilemap(self, x, y, t.value, nullptr) : !Command_PlaceEmpty(self, x, y, t.value)) {
                empty = false;
                break;
            }
        }
    }
    RValue_SetReal(&result, empty ? 1.0 : 0.0);
}

void F_PlaceFree(VN_ARGS) {
    (void)other;
    RValue_SetReal(&result, Command_PlaceFree(self, VN_F(0), VN_F(1)) ? 1.0 : 0.0);
}

void F_PositionMeeting(VN_ARGS) {
    const float x = VN_F(0), y = VN_F(1);
    std::vector<Target> targets = Targets("position_meeting", false, argc, args, 2);
    for (Target& t : targets)
        if (!t.tilemap) t.value = SelfOrOther(t.value, self, other);
    const Hit h = FirstHitOf(
        targets, [&](int32_t t) { return Command_CollisionPoint(self, x, y, t, true, false, nullptr); },
        [&](int32_t id) { return Tilemap_PointPlace(x, y, id, nullptr); });
    RValue_SetReal(&result, h.kind != Hit::kNone ? 1.0 : 0.0);
}

void F_PositionEmpty(VN_ARGS) {
    (void)other;
    // The target is fixed to -3, all instances; the builtin reads no target argument.
    RValue_SetReal(&result, Command_PositionEmpty(VN_F(0), VN_F(1), SpaceOf(self), -3) ? 1.0 : 0.0);
}

void F_PositionDestroy(VN_ARGS) {
    (void)result, (void)self, (void)other;
    Command_PositionDestroy(VN_F(0), VN_F(1));
}

void F_PositionChange(VN_ARGS) {
    (void)result, (void)self, (void)other;
    // This builtin works only while the option for deprecated builtins is on; otherwise it raises
    // an error and changes nothing.
    if (!g_OptionDeprecatedBuiltins) {
        Error_Raise("Calling position_change when it is marked as deprecated");
        return;
    }
    Command_PositionChange(VN_F(0), VN_F(1), Arg_GetInt32(argc, args, 2), Arg_GetBool(argc, args, 3));
}

// Whether v lies off the grid of step snap by 0.001 or more; the rounded
// quotient is held in 32 bits when it fits, else kept in double precision.
bool OffGrid(double v, double snap) {
    // With v 33 and snap 16 the quotient 2.0625 rounds to 2, the nearest grid line is 32, and the
    // distance 1 makes it off the grid.
    double q = std::nearbyint(v / snap);
    if (q >= -2147483648.0 && q <= 2147483647.0) q = double(int32_t(q));
    // Written as a negated less-than so that a NaN distance, for which every comparison is false,
    // counts as off the grid.
    return !(std::fabs(v - q * snap) < 0.001);
}

void F_PlaceSnapped(VN_ARGS) {
    (void)other;
    CInstance* me = Instance_Of(self);
    if (me == nullptr) {
        Error_Raise("place_snapped() can only be called from an instance\n");
        return;
    }
    const double hsnap = Arg_GetReal(argc, args, 0), vsnap = Arg_GetReal(argc, args, 1);
    // An axis whose snap is zero or negative is skipped, which also keeps the division in OffGrid
    // away from zero. With both skipped the answer is 1.
    const bool off = (hsnap > 0 && OffGrid(me->x, hsnap)) || (vsnap > 0 && OffGrid(me->y, vsnap));
    RValue_SetReal(&result, off ? 0.0 : 1.0);
}

void F_InstanceNearest(VN_ARGS) {
    (void)self, (void)other;
    const CInstance* i = Command_InstanceNearest(VN_F(0), VN_F(1), Arg_GetInt32(argc, args, 2));
    // The miss is checked here because these two builtins get a bare pointer, not a Hit. Their
    // target is a single number, without the array and tilemap handling of Targets.
    SetInstanceRef(result, i != nullptr ? i->id : kNoone);
}

void F_InstanceFurthest(VN_ARGS) {
    (void)self, (void)other;
    const CInstance* i = Command_InstanceFurthest(VN_F(0), VN_F(1), Arg_GetInt32(argc, args, 2));
    SetInstanceRef(result, i != nullptr ? i->id : kNoone);
}

void F_InstanceNumber(VN_ARGS) {
    const int32_t target = Arg_GetInt32(argc, args, 0);
    // These two values are answered here and never reach Command_InstanceNumber.
    if (target == -1 || target == -2) {
        // Self or other: 1 when it is a live instance.
        CInstance* who = target == -1 ? self : other;
        const CInstance* i = who != nullptr ? Instance_Of(ScriptCall_Object(who)) : nullptr;
        // Any one of the three flags is enough to make the count 0, so an instance whose
        // destruction is only deferred already counts as gone.
        const uint32_t gone = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;
        RValue_SetReal(&result, i != nullptr && (i->instanceFlags & gone) == 0 ? 1.0 : 0.0);
        return;
    }
    RValue_SetReal(&result, double(Command_InstanceNumber(target)));
}

void F_MoveBounceAll(VN_ARGS) {
    (void)result, (void)other;
    // In the bounce, contact and outside pairs the last argument is the only difference between
    // the two builtins: true for the all form, false for the solid form.
    Command_MoveBounce(self, Arg_GetBool(argc, args, 0), true);
}
void F_MoveBounceSolid(VN_ARGS) {
    (void)result, (void)other;
    Command_MoveBounce(self, Arg_GetBool(argc, args, 0), false);
}
void F_MoveContactAll(VN_ARGS) {
    (void)result, (void)other;
    Command_MoveContact(self, VN_F(0), VN_F(1), true);
}
void F_MoveContactSolid(VN_ARGS) {
    (void)result, (void)other;
    Command_MoveContact(self, VN_F(0), VN_F(1), false);
}
void F_MoveOutsideAll(VN_ARGS) {
    (void)result, (void)other;
    Command_MoveOutside(self, VN_F(0), VN_F(1), true);
}
void F_MoveOutsideSolid(VN_ARGS) {
    (void)result, (void)other;
    Command_MoveOutside(self, VN_F(0), VN_F(1), false);
}
void F_MoveTowardsPoint(VN_ARGS) {
    (void)result, (void)other;
    Command_MoveTowardsPoint(self, VN_F(0), VN_F(1), VN_F(2));
}
void F_MoveSnap(VN_ARGS) {
    (void)result, (void)other;
    Command_MoveSnap(self, VN_F(0), VN_F(1));
}

// Self as an instance, or null after raising "<name>() can only be called
// from an instance".
CInstance* InstanceSelf(CInstance* self, const char* name) {
    CInstance* me = Instance_Of(self);
    if (me == nullptr) Error_Raise("%s() can only be called from an instance\n", name);
    return me;
}

void F_MotionAdd(VN_ARGS) {
    (void)result, (void)other;
    // The pointer declared in the condition doubles as the null check, so when InstanceSelf has
    // raised its error the call is skipped. The same pattern guards motion_set and the path
    // builtins.
    if (CInstance* me = InstanceSelf(self, "motion_add")) me->AddMotion(VN_F(0), VN_F(1));
}

void F_MotionSet(VN_ARGS) {
    (void)result, (void)other;
    if (CInstance* me = InstanceSelf(self, "motion_set")) {
        me->SetDirection(VN_F(0));
        me->SetSpeed(VN_F(1));
    }
}

// The lower end and span of one axis of move_random; false when the ends
// are not finite.
bool RandomAxis(double lo, double hi, int64_t* start, int64_t* span) {
    // Rounding comes first so that the limit check and the integer conversions see the same
    // values.
    lo = std::nearbyint(lo), hi = std::nearbyint(hi);
    constexpr double kLimit = 4611686018427387904.0;  // 2^62: spans stay in 63 bits
    // NaN fails both comparisons and so is rejected by the negated test, as are infinities and
    // finite ends of 2^62 or more. Only then are the conversions to int64_t defined.
    if (!(std::fabs(lo) < kLimit && std::fabs(hi) < kLimit)) return false;
    *start = int64_t(lo);
    *span = int64_t(hi) - int64_t(lo);
    return true;
}

int64_t RandomOn(int64_t start, int64_t span, int32_t snap) {
    const int64_t n = span >= INT32_MIN && span <= INT32_MAX ? int64_t(Random_Integer(int32_t(span)))
                                                              : Random_Integer64(span < 0 ? -span : span);
    // The draw is an offset from the low end of the range, so a start of 16 and a draw of 5 give
    // 21 before snapping.
    int64_t v = start + n;
    // Snapping rounds down to a multiple of snap, below zero as well: with snap 8, 21 becomes 16
    // and -3 becomes -8, where plain integer division would give 0. A snap of zero or less leaves
    // the position as drawn.
    if (snap > 0) v = int64_t(std::floor(double(v) / double(snap))) * snap;
    return v;
}

void F_MoveRandom(VN_ARGS) {
    (void)result, (void)other;
    CInstance* me = InstanceSelf(self, "move_random");
    if (me == nullptr || g_RunRoom == nullptr) return;
    const int32_t hsnap = Arg_GetInt32(argc, args, 0), vsnap = Arg_GetInt32(argc, args, 1);
    const double w = g_RunRoom->width, h = g_RunRoom->height;
    // Without a sprite or mask there is no box to keep inside, so self's own position ranges over
    // the whole room.
    double x0 = 0, x1 = w, y0 = 0, y1 = h;
    if (Sprite_Exists(me->spriteIndex) || Sprite_Exists(me->maskIndex)) {
        // The refresh must precede the reads of the four bbox fields below, which would otherwise
        // describe an earlier state of self.
        me->RefreshCollisionBounds(true);
        // Shifts the range by the distance from self's position to its box edges so the box stays
        // in the room. In a room 640 wide, x 100 with a box from 84 to 116 gives 16 to 624.
        x0 = double(me->x) - me->bboxLeft, x1 = w + me->x - me->bboxRight;
        y0 = double(me->y) - me->bboxTop, y1 = h + me->y - me->bboxBottom;
    }
    int64_t xs, xn, ys, yn;
    // An empty range has no place to draw: self stays.
    if (!RandomAxis(x0, x1, &xs, &xn) || !RandomAxis(y0, y1, &ys, &yn) || xn == 0 || yn == 0) return;
    // At most 100 random places are tried. If none is free, self stays where it was and nothing is
    // raised.
    for (int32_t k = 0; k < 100; ++k) {
        const float nx = float(RandomOn(xs, xn, hsnap));
        const float ny = float(RandomOn(ys, yn, vsnap));
        if (Command_PlaceFree(me, nx, ny)) {
            me->SetPosition(nx, ny);
            return;
        }
    }
}

void F_MoveWrap(VN_ARGS) {
    (void)result, (void)other;
    CInstance* me = Instance_Of(self);
    if (me == nullptr || g_RunRoom == nullptr) return;
    const bool hor = Arg_GetBool(argc, args, 0), vert = Arg_GetBool(argc, args, 1);
    const float margin = VN_F(2);
    const float w = float(g_RunRoom->width), h = float(g_RunRoom->height);
    if (hor) {
        // The shift is the room width plus the margin on both sides: with width 640 and margin 16,
        // x -17 becomes 655. That is still below the upper limit of 656, so the next test does not
        // send it straight back. A position exactly on a limit is not moved.
        if (me->x < -margin) me->SetPosition(me->x + w + 2 * margin, me->y);
        if (me->x > w + margin) me->SetPosition(me->x - w - 2 * margin, me->y);
    }
    if (vert) {
        // Reads me->x afresh, so a horizontal wrap made just above is kept.
        if (me->y < -margin) me->SetPosition(me->x, me->y + h + 2 * margin);
        if (me->y > h + margin) me->SetPosition(me->x, me->y - h - 2 * margin);
    }
}

// An explicit undefined counts as not given, which lets a script skip an optional argument and
// still pass later ones.
inline bool GivenAt(int32_t argc, const RValue* args, int32_t i) {
    return i < argc && RValue_Kind(&args[i]) != VALUE_UNDEFINED;
}

// move_and_collide(dx, dy, obj [, num_iterations, xoff, yoff, max_x_move,
// max_y_move]): moves self in steps, sliding around what it meets; the
// answer lists every instance and tilemap hit, once each, first hit first.
void F_MoveAndCollide(VN_ARGS) {
    CInstance* me = Instance_Of(self);
    if (me == nullptr) {
        Error_Raise("Error:: move_and_collide::current self is not an instance");
        return;
    }
    // The array is created before any argument is examined, so each return further down leaves the
    // hits noted so far, or an empty array if there are none.
    RefCountedArray* out = array_support::NewResultArray(result);
    std::vector<Hit> hits;
    // Misses and hits already seen are ignored. The hit is pushed before it is stored, so its
    // array index is the new size minus one; hits and the array therefore stay in step.
    auto note = [&](const Hit& h) {
        if (h.kind == Hit::kNone || std::find(hits.begin(), hits.end(), h) != hits.end()) return;
        hits.push_back(h);
        RValue r;
        r.kind = VALUE_UNDEFINED;
        SetHitRef(r, h);
        array_support::Store(out, int64_t(hits.size()) - 1, &r);
    };
    const float dx = VN_F(0), dy = VN_F(1);
    const int32_t iterations = GivenAt(argc, args, 3) ? Arg_GetInt32(argc, args, 3) : 4;
    // A negative limit means no limit on that axis, so -1 is the default and a limit of 0 pins the
    // axis to its starting position.
    float xoff = 0, yoff = 0, maxX = -1, maxY = -1;
    // The offsets are read only when both slots exist, and the limits below only when there are
    // eight arguments.
    if (argc >= 6) {
        if (GivenAt(argc, args, 4)) xoff = VN_F(4);
        if (GivenAt(argc, args, 5)) yoff = VN_F(5);
    }
    if (argc >= 8) {
        if (GivenAt(argc, args, 6)) maxX = VN_F(6);
        if (GivenAt(argc, args, 7)) maxY = VN_F(7);
    }
    if (argc >= 3 && RValue_Kind(&args[2]) == VALUE_NUMBER) {
        // A plain noone returns an empty list before any test, and self does not move.
        if (Arg_GetInt32(argc, args, 2) == kNoone) return;
        ReplaceSelfOther(self, other, argc, args, 2);
    }
    const std::vector<Target> targets = Targets("move_and_collide", true, argc, args, 2);
    // The targets are resolved once and reused for every probe, while the hit tests run afresh at
    // each candidate position.
    auto test = [&](float px, float py) { return PlaceTarget(me, px, py, targets); };
    const Hit start = test(me->x, me->y);
    // If self already overlaps a target it does not move, and the answer holds that one hit. This
    // comes before the checks on distance and iterations, so the overlap is reported even for a
    // zero move.
    if (start.kind != Hit::kNone) {
        note(start);
        return;
    }
    // The limits are measured from the position at the start of the call, not from each step, so
    // they bound the whole movement.
    const float x0 = me->x, y0 = me->y;
    auto clamp = [&](float& px, float& py) {
        if (maxX >= 0) px = std::min(std::max(px, x0 - maxX), x0 + maxX);
        if (maxY >= 0) py = std::min(std::max(py, y0 - maxY), y0 + maxY);
    };
    // A move this short has no usable direction, and a zero length would make the divisions by len
    // below fail to give one.
    if (std::fabs(dx) < 0.00001f && std::fabs(dy) < 0.00001f) return;
    // Without an offset the loop tries both sides of the motion; with one it tries only the given
    // direction. The zero case must stay out of the normalisation below, which divides by the
    // length.
    const bool slide = !(xoff == 0 && yoff == 0);
    float sx = 0, sy = 0;
    if (slide) {
        const float l = std::sqrt(xoff * xoff + yoff * yoff);
        sx = xoff / l, sy = yoff / l;
    }
    // Must stay above the division of the length by iterations.
    if (iterations <= 0) return;
    const float len = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / len, uy = dy / len;
    const float step = len / float(iterations);
    float remaining = len;
    // Bounds the sideways attempts and falls by one with every pass, free steps included. With 4
    // iterations the first pass may try j from 1 to 4 and the last only j = 1. The 64-bit type
    // keeps the + 1 from overflowing.
    int64_t budget = int64_t(iterations) + 1;
    // Moves self to the candidate when nothing is there; else notes the hit.
    auto tryAt = [&](float px, float py) {
        clamp(px, py);
        const Hit h = test(px, py);
        if (h.kind == Hit::kNone) {
            me->SetPosition(px, py);
            return true;
        }
        note(h);
        return false;
    };
    // One over the square root of two. It scales the sum of two perpendicular unit vectors back to
    // length 1, so the first sideways attempt covers the same distance as the blocked step.
    constexpr float kDiagonal = 0.70710677f;
    for (int32_t it = 0; it < iterations; ++it, --budget) {
        if (remaining <= 0) return;
        // The last step is cut to what is left, so self does not overshoot the requested distance.
        const float cur = step > remaining ? remaining : step;
        float px = me->x + cur * ux, py = me->y + cur * uy;
        clamp(px, py);
        const Hit h = test(px, py);
        if (h.kind == Hit::kNone) {
            me->SetPosition(px, py);
            remaining -= cur;
            continue;
        }
        note(h);
        bool moved = false;
        // The attempts turn further sideways as j grows, until one is free. Each failed attempt
        // notes what it met, so the answer can include things touched only while probing.
        for (int64_t j = 1; j < budget && !moved; ++j) {
            const float fj = float(j), k = cur * kDiagonal;
            const float bx = me->x, by = me->y;
            if (!slide) {
                // (uy, -ux) and its opposite are the two perpendiculars of the motion. Moving
                // right with cur 2, j = 1 tries (+1.41, -1.41) and then (+1.41, +1.41); j = 2
                // tries (+1.41, -2.83) and then its mirror. The || stops at the first free one, so
                // the first side wins when both are open.
                moved = tryAt(bx + k * (ux + fj * uy), by + k * (uy - fj * ux)) ||
                        tryAt(bx + k * (ux - fj * uy), by + k * (uy + fj * ux));
            } else {
                // Only the side given by the offset is tried. Moving right with offset (0, -1) and
                // cur 2, the first attempt is (+1.41, -1.41).
                moved = tryAt(bx + k * (ux + fj * sx), by + k * (uy + fj * sy));
            }
            // A wider detour uses up more of the distance: with cur 2, success at j = 2 takes 4
            // off remaining. That can reach zero or less, which ends the loop at its next check.
            if (moved) remaining -= fj * cur;
        }
        // When every attempt is blocked, the rest of the distance is given up and self keeps the
        // last free position.
        if (!moved) return;
    }
}

// Self as an instance, or null after raising "<name> :: function cannot be
// called from outside the scope of an instance".
CInstance* PathSelf(CInstance* self, const char* name) {
    CInstance* me = Instance_Of(self);
    if (me == nullptr) Error_Raise("%s :: function cannot be called from outside the scope of an instance", name);
    return me;
}

// path_start(path, speed, endaction, absolute)
void F_PathStart(VN_ARGS) {
    (void)result, (void)other;
    if (CInstance* me = PathSelf(self, "path_start"))
        me->StartPath(Arg_GetRef(argc, args, 0, kRefTypeAssetBase + ASSET_PATH, Path_Number(), nullptr, false, false),
                      VN_F(1), 1.0f, 0.0f, !Arg_GetBool(argc, args, 3), Arg_GetInt32(argc, args, 2));
}

void F_PathEnd(VN_ARGS) {
    (void)result, (void)other, (void)argc, (void)args;
    // Ending a path is a call to StartPath with path index -1 and zero speed.
    if (CInstance* me = PathSelf(self, "path_end")) me->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

#undef VN_ARGS
#undef VN_F

}  // namespace function_collision_cpp
