// Argument handling of the collision builtins: the target argument (an
// instance or object reference, a number, or an array of targets), first-hit
// answers as instance references (noone when nothing is hit), boolean
// answers as reals, and list forms that append instance references to a
// ds_list, optionally ordered by distance from the query's centre.
//
// Tilemap targets come with the tilemaps: until then a tilemap reference is
// hit by nothing.
#include "runner/Function/Function_Collision.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueries.h"
#include "runner/Object/Motion.h"
#include "runner/Support/DsListAccess.h"

namespace function_collision_cpp {

constexpr uint32_t kRefTypeObject = 0x01000000;
constexpr uint32_t kRefTypeTilemap = 0x0100000C;
constexpr int32_t kNoone = -4;
constexpr int32_t kNoTarget = INT32_MIN;  // a tilemap: nothing to test yet

void SetInstanceRef(RValue& r, int32_t id) {
    RValue_FreeIfCounted(&r);
    r.v64 = int64_t((uint64_t(kRefTypeInstance) << 32) | uint32_t(id));
    r.flags = 0;
    r.kind = VALUE_REF;
}

inline void SetHit(RValue& r, const CInstance* i) { SetInstanceRef(r, i != nullptr ? i->id : -1); }

// The instance targets one argument names. wrongRefText is the message for
// a reference of another type (with %d for its type code).
std::vector<int32_t> Targets(const char* builtin, bool genericText, int32_t argc, RValue* args, int32_t i) {
    std::vector<int32_t> out;
    if (i >= argc) {
        out.push_back(Arg_GetInt32(argc, args, i));
        return out;
    }
    const RValue* v = &args[i];
    if (RValue_Kind(v) == VALUE_ARRAY) {
        const RefCountedArray* a = v->pRefArray;
        for (int32_t k = 0; a != nullptr && k < a->length; ++k) {
            const RValue* e = &a->items[k];
            if (RValue_Kind(e) == VALUE_REF && RValue_RefType(e) == kRefTypeTilemap) {
                out.push_back(kNoTarget);
            } else {
                out.push_back(Arg_GetInt32(1, e, 0));
            }
        }
        return out;
    }
    if (RValue_Kind(v) == VALUE_REF) {
        const uint32_t type = RValue_RefType(v);
        if (type == kRefTypeTilemap) {
            out.push_back(kNoTarget);
            return out;
        }
        if (type != kRefTypeInstance && type != kRefTypeObject) {
            if (genericText) {
                Error_Raise("Collision test being called with handle that isn't a tilemap, instance or object %d\n",
                            int32_t(type));
            } else {
                Error_Raise("%s being called with handle that isn't a tilemap, instance or object %d\n", builtin,
                            int32_t(type));
            }
        }
        out.push_back(RValue_RefIndex(v));
        return out;
    }
    out.push_back(Arg_GetInt32(argc, args, i));
    return out;
}

// -1 and -2 as self's and other's ids, for the builtins that allow them.
int32_t SelfOrOther(int32_t t, CInstance* self, CInstance* other) {
    if (t == -1 && Instance_Of(self) != nullptr) return self->id;
    if (t == -2 && Instance_Of(other) != nullptr) return other->id;
    return t;
}

inline bool NotMe(CInstance* self, int32_t argc, RValue* args, int32_t i) {
    return Instance_Of(self) != nullptr && Arg_GetBool(argc, args, i);
}

inline int32_t SpaceOf(CInstance* self) { return Instance_GetLayerKind(Instance_Of(self)); }

// Moves the hits of tmp into the script's list as instance references.
void AppendResults(CDS_List* tmp, CDS_List* list, float cx, float cy, bool ordered) {
    struct Entry {
        int32_t id;
        float d;
    };
    std::vector<Entry> entries;
    for (int32_t k = 0; k < DsList_Count(tmp); ++k) {
        const RValue* v = DsList_At(tmp, k);
        if (RValue_Kind(v) != VALUE_PTR) continue;
        const auto* i = static_cast<const CInstance*>(v->ptr);
        const float dx = i != nullptr ? i->x - cx : 0, dy = i != nullptr ? i->y - cy : 0;
        entries.push_back(Entry{i != nullptr ? i->id : -1, dx * dx + dy * dy});
    }
    if (ordered) std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.d < b.d; });
    for (const Entry& e : entries) {
        RValue r;
        r.kind = VALUE_UNDEFINED;
        SetInstanceRef(r, e.id);
        DsList_Append(list, &r);
    }
}

// Runs query over every target into a temporary list, then moves the hits
// into the script's list; the result is the hit count.
template <class Query>
void ListForm(RValue& result, int32_t argc, RValue* args, int32_t listArg, const std::vector<int32_t>& targets,
              float cx, float cy, Query&& query) {
    CDS_List* list = DsList_Get(Arg_GetInt32(argc, args, listArg));
    if (list == nullptr) return;
    const bool ordered = Arg_GetBool(argc, args, listArg + 1);
    CDS_List* tmp = DsList_NewTemporary();
    for (int32_t t : targets)
        if (t != kNoTarget) query(t, tmp);
    const int32_t n = DsList_Count(tmp);
    AppendResults(tmp, list, cx, cy, ordered);
    DsList_DeleteTemporary(tmp);
    RValue_SetReal(&result, double(n));
}

// The first hit over the targets in order.
template <class Query>
void FirstHit(RValue& result, const std::vector<int32_t>& targets, Query&& query) {
    CInstance* hit = nullptr;
    for (int32_t t : targets) {
        if (t == kNoTarget) continue;
        hit = query(t);
        if (hit != nullptr) break;
    }
    SetHit(result, hit);
}

#define VN_ARGS RValue &result, CInstance *self, CInstance *other, int32_t argc, RValue *args
#define VN_F(i) Arg_GetFloat(argc, args, i)

void F_CollisionPoint(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    const bool prec = Arg_GetBool(argc, args, 3), notMe = NotMe(self, argc, args, 4);
    FirstHit(result, Targets("collision_point", false, argc, args, 2),
             [&](int32_t t) { return Command_CollisionPoint(self, x, y, t, prec, notMe, nullptr); });
}

void F_CollisionPointList(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    const bool prec = Arg_GetBool(argc, args, 3), notMe = NotMe(self, argc, args, 4);
    ListForm(result, argc, args, 5, Targets("collision_point_list", false, argc, args, 2), x, y,
             [&](int32_t t, CDS_List* l) { Command_CollisionPoint(self, x, y, t, prec, notMe, l); });
}

void F_CollisionRectangle(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    FirstHit(result, Targets("collision_rectangle", false, argc, args, 4), [&](int32_t t) {
        return Command_CollisionRectangle(self, x1, y1, x2, y2, SpaceOf(self), t, prec, notMe, nullptr);
    });
}

void F_CollisionRectangleList(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    ListForm(result, argc, args, 7, Targets("collision_rectangle_list", false, argc, args, 4), (x1 + x2) * 0.5f,
             (y1 + y2) * 0.5f, [&](int32_t t, CDS_List* l) {
                 Command_CollisionRectangle(self, x1, y1, x2, y2, SpaceOf(self), t, prec, notMe, l);
             });
}

void F_CollisionCircle(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1), r = VN_F(2);
    const bool prec = Arg_GetBool(argc, args, 4), notMe = NotMe(self, argc, args, 5);
    FirstHit(result, Targets("collision_circle", true, argc, args, 3), [&](int32_t t) {
        return Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, t, prec, notMe, nullptr);
    });
}

void F_CollisionCircleList(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1), r = VN_F(2);
    const bool prec = Arg_GetBool(argc, args, 4), notMe = NotMe(self, argc, args, 5);
    ListForm(result, argc, args, 6, Targets("collision_circle_list", true, argc, args, 3), x, y,
             [&](int32_t t, CDS_List* l) { Command_CollisionEllipse(self, x - r, y - r, x + r, y + r, t, prec, notMe, l); });
}

void F_CollisionEllipse(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    FirstHit(result, Targets("collision_ellipse", true, argc, args, 4),
             [&](int32_t t) { return Command_CollisionEllipse(self, x1, y1, x2, y2, t, prec, notMe, nullptr); });
}

void F_CollisionEllipseList(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    ListForm(result, argc, args, 7, Targets("collision_ellipse_list", true, argc, args, 4), (x1 + x2) * 0.5f,
             (y1 + y2) * 0.5f,
             [&](int32_t t, CDS_List* l) { Command_CollisionEllipse(self, x1, y1, x2, y2, t, prec, notMe, l); });
}

void F_CollisionLine(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    FirstHit(result, Targets("collision_line", false, argc, args, 4), [&](int32_t t) {
        return Command_CollisionLine(self, x1, y1, x2, y2, SpaceOf(self), t, prec, notMe, nullptr);
    });
}

void F_CollisionLineList(VN_ARGS) {
    (void)other;
    const float x1 = VN_F(0), y1 = VN_F(1), x2 = VN_F(2), y2 = VN_F(3);
    const bool prec = Arg_GetBool(argc, args, 5), notMe = NotMe(self, argc, args, 6);
    ListForm(result, argc, args, 7, Targets("collision_line_list", false, argc, args, 4), x1, y1,
             [&](int32_t t, CDS_List* l) {
                 Command_CollisionLine(self, x1, y1, x2, y2, SpaceOf(self), t, prec, notMe, l);
             });
}

void F_InstancePlace(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    FirstHit(result, Targets("instance_place", true, argc, args, 2),
             [&](int32_t t) { return Command_InstancePlace(self, x, y, t, nullptr); });
}

void F_InstancePlaceList(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    ListForm(result, argc, args, 3, Targets("instance_place_list", false, argc, args, 2), x, y,
             [&](int32_t t, CDS_List* l) { Command_InstancePlace(self, x, y, t, l); });
}

void F_InstancePosition(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    FirstHit(result, Targets("instance_position", false, argc, args, 2),
             [&](int32_t t) { return Command_InstancePosition(x, y, SpaceOf(self), t, nullptr); });
}

void F_InstancePositionList(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    ListForm(result, argc, args, 3, Targets("instance_position_list", false, argc, args, 2), x, y,
             [&](int32_t t, CDS_List* l) { Command_InstancePosition(x, y, SpaceOf(self), t, l); });
}

void F_PlaceMeeting(VN_ARGS) {
    const float x = VN_F(0), y = VN_F(1);
    bool hit = false;
    for (int32_t t : Targets("place_meeting", true, argc, args, 2)) {
        if (t == kNoTarget) continue;
        if (Command_PlaceMeeting(self, x, y, SelfOrOther(t, self, other))) {
            hit = true;
            break;
        }
    }
    RValue_SetReal(&result, hit ? 1.0 : 0.0);
}

void F_PlaceEmpty(VN_ARGS) {
    (void)other;
    const float x = VN_F(0), y = VN_F(1);
    bool empty = true;
    if (argc < 3) {
        empty = Command_PlaceEmpty(self, x, y, -3);
    } else {
        for (int32_t t : Targets("place_empty", true, argc, args, 2))
            if (t != kNoTarget && !Command_PlaceEmpty(self, x, y, t)) {
                empty = false;
                break;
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
    bool hit = false;
    for (int32_t t : Targets("position_meeting", false, argc, args, 2)) {
        if (t == kNoTarget) continue;
        if (Command_CollisionPoint(self, x, y, SelfOrOther(t, self, other), true, false, nullptr) != nullptr) {
            hit = true;
            break;
        }
    }
    RValue_SetReal(&result, hit ? 1.0 : 0.0);
}

void F_PositionEmpty(VN_ARGS) {
    (void)other;
    RValue_SetReal(&result, Command_PositionEmpty(VN_F(0), VN_F(1), SpaceOf(self), -3) ? 1.0 : 0.0);
}

void F_InstanceNearest(VN_ARGS) {
    (void)self, (void)other;
    const CInstance* i = Command_InstanceNearest(VN_F(0), VN_F(1), Arg_GetInt32(argc, args, 2));
    SetInstanceRef(result, i != nullptr ? i->id : kNoone);
}

void F_InstanceFurthest(VN_ARGS) {
    (void)self, (void)other;
    const CInstance* i = Command_InstanceFurthest(VN_F(0), VN_F(1), Arg_GetInt32(argc, args, 2));
    SetInstanceRef(result, i != nullptr ? i->id : kNoone);
}

void F_InstanceNumber(VN_ARGS) {
    const int32_t target = Arg_GetInt32(argc, args, 0);
    if (target == -1 || target == -2) {
        // Self or other: 1 when it is a live instance.
        CInstance* who = target == -1 ? self : other;
        const CInstance* i = who != nullptr ? Instance_Of(ScriptCall_Object(who)) : nullptr;
        const uint32_t gone = kInstanceDestroyed | kInstanceDeactivated | kInstanceDestroyDeferred;
        RValue_SetReal(&result, i != nullptr && (i->instanceFlags & gone) == 0 ? 1.0 : 0.0);
        return;
    }
    RValue_SetReal(&result, double(Command_InstanceNumber(target)));
}

void F_MoveBounceAll(VN_ARGS) {
    (void)result, (void)other;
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

CInstance* MotionSelf(CInstance* self, const char* name) {
    CInstance* me = Instance_Of(self);
    if (me == nullptr) Error_Raise("%s() must be called in an instance context", name);
    return me;
}

void F_MotionAdd(VN_ARGS) {
    (void)result, (void)other;
    if (CInstance* me = MotionSelf(self, "motion_add")) me->AddMotion(VN_F(0), VN_F(1));
}

// path_start(path, speed, endaction, absolute)
void F_PathStart(VN_ARGS) {
    (void)result, (void)other;
    if (CInstance* me = MotionSelf(self, "path_start"))
        me->StartPath(Arg_GetInt32(argc, args, 0), VN_F(1), 1.0f, 0.0f, !Arg_GetBool(argc, args, 3),
                      Arg_GetInt32(argc, args, 2));
}

void F_PathEnd(VN_ARGS) {
    (void)result, (void)other, (void)argc, (void)args;
    if (CInstance* me = MotionSelf(self, "path_end")) me->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

#undef VN_ARGS
#undef VN_F

}  // namespace function_collision_cpp
