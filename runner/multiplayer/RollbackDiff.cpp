/*
 * Prints where two saved states differ, first as raw bytes and then as decoded instances.
 * Rollback_DiffStates finds the first unequal byte, has ReadBlock rebuild both instance lists, and
 * pairs instances by list position for CompareInstance. That compares plain fields through the
 * small print helpers, then hands the member maps to a Walker, which works through nested values.
 * The context is shared throughout: verbose makes the helpers print equal values too, and seen
 * carries over from one instance to the next. Decoded instances must outlive the comparisons,
 * because tasks hold plain pointers into them.
 */
#include "runner/multiplayer/RollbackDiff.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Platform/HashMap.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackFields.h"
#include "runner/multiplayer/RollbackSnapshot.h"

namespace rollback_diff {

using namespace rollback_fields;

// What a printed line needs to say which instance it is about. It is copied into the Walker, but c
// stays a reference to the caller's context and name is a borrowed pointer, so both must outlive
// the walk.
struct Where {
    RollbackDiff& c;
    int32_t i;
    const char* name;
};

// Takes 64-bit arguments so that int32 fields, list sizes and true/false tests can share one
// helper. The label is the only hint to the field, so callers pass a distinct one where they can.
void RollbackDiff_PrintInt(RollbackDiff& c, int32_t i, const char* objectName, const char* label, int64_t a,
                           int64_t b) {
    if (a != b || c.verbose)
        g_DebugConsole->Output("Instance %d (%s) diff in %s: %d %d\n", i, objectName, label, int32_t(a), int32_t(b));
}
// Separate from the signed helper so that values with the top bit set print as they are stored:
// 0xFFFFFFFF shows as 4294967295, not -1. Used for the flag word and the blend colour.
void PrintUnsigned(RollbackDiff& c, int32_t i, const char* objectName, const char* label, uint32_t a, uint32_t b) {
    if (a != b || c.verbose) g_DebugConsole->Output("Instance %d (%s) diff in %s: %u %u\n", i, objectName, label, a, b);
}
void RollbackDiff_PrintFloat(RollbackDiff& c, int32_t i, const char* objectName, const char* label, float a, float b) {
    // Written as !(a == b) so that a NaN on either side gives a line, even when both sides are
    // NaN. 0.0 and -0.0 compare equal and print nothing unless verbose is set. The match is exact,
    // with no tolerance.
    if (!(a == b) || c.verbose)
        g_DebugConsole->Output("Instance %d (%s) diff in %s: %f %f\n", i, objectName, label, double(a), double(b));
}
// strcmp needs two valid pointers, so the callers replace a null text before they call this.
void RollbackDiff_PrintText(RollbackDiff& c, int32_t i, const char* objectName, const char* label, const char* a,
                            const char* b) {
    if (std::strcmp(a, b) != 0 || c.verbose)
        g_DebugConsole->Output("Instance %d (%s) diff in %s: %s %s\n", i, objectName, label, a, b);
}
void RollbackDiff_PrintU64(RollbackDiff& c, int32_t i, const char* objectName, const char* label, uint64_t a,
                           uint64_t b) {
    if (a != b || c.verbose)
        g_DebugConsole->Output("Instance %d (%s) diff in %s: %lu %lu\n", i, objectName, label, (unsigned long)a,
                               (unsigned long)b);
}

// One pending step of the walk. base and roll point at cells inside the decoded instances and are
// not owned. A member pair also carries both variable ids, which are checked only when the task is
// popped, so its line comes out in its proper place among the others.
struct Task {
    // Has no default value, so code that builds a Task must set it before pushing.
    enum Type { kValue, kMemberPair, kLine } type;
    std::string path;
    const RValue* base = nullptr;
    const RValue* roll = nullptr;
    int32_t baseSlot = 0, rollSlot = 0;
    std::string line;  // kLine: printed as it is
};

// Lists the entries of a member map that hold a set value, in the map's own iteration order. A
// null object or a null map gives an empty list. Unset entries are left out, so a variable that is
// present but unset counts the same as one that is absent. The pointers aim into the map, which
// must not change while they are in use.
std::vector<std::pair<int32_t, const RValue*>> SetEntries(const QXObjectBase* o) {
    std::vector<std::pair<int32_t, const RValue*>> out;
    if (o == nullptr || o->members == nullptr) return out;
    for (const VariableMapEntry& e : *o->members) {
        if (e.value != nullptr && !RValue_IsUnset(e.value)) out.emplace_back(e.key, e.value);
    }
    return out;
}

class Walker {
public:
    explicit Walker(Where w) : m_w(w) {}

    // Entry point of the walk: queues the top-level members, then runs the stack until it is
    // empty. The other methods only print or push further work, so nesting in the game's data does
    // not deepen the C++ call stack.
    void Members(const std::string& path, const QXObjectBase* base, const QXObjectBase* roll) {
        RollbackDiff_CompareMembers(path, base, roll);
        Drain();
    }

private:
    // Pairs the set entries of both maps by position, not by id. With ids 3, 5, 8 against 3, 8 the
    // walk compares 3 with 3, reports 5 against 8 as differing ids, and then prints the count
    // line. This relies on both maps iterating in the same order when they hold the same
    // variables.
    void RollbackDiff_CompareMembers(const std::string& path, const QXObjectBase* base, const QXObjectBase* roll) {
        const auto b = SetEntries(base), r = SetEntries(roll);
        std::vector<Task> tasks;
        size_t k = 0;
        for (; k < b.size(); ++k) {
            if (k >= r.size()) {
                // The base has an entry left and the rollback side has none: the flags 1 and 0 say
                // which side could still go on. One line stands for the whole surplus, hence the
                // break.
                tasks.push_back(Line(Format("Diff in number of hashmap elements [%d]: orig iter state: %u rollback "
                                            "iter state: %u\n",
                                            m_w.i, 1u, 0u)));
                break;
            }
            Task t;
            t.type = Task::kMemberPair;
            // Paths grow as the walk descends and take the base side's variable name. A member x
            // of a struct held in pos reads varMap.pos.varMap.x, and the third item of an array in
            // list reads varMap.list[2].
            t.path = path + "." + Variable_GetName(b[k].first);
            t.base = b[k].second;
            t.roll = r[k].second;
            t.baseSlot = b[k].first;
            t.rollSlot = r[k].first;
            tasks.push_back(std::move(t));
        }
        // The opposite case: the rollback side has entries left after the base ran out, so the
        // flags are 0 and 1. It cannot occur together with the line above, which needs the base to
        // be the longer one.
        if (!b.empty() && b.size() < r.size()) {
            tasks.push_back(Line(Format(
                "Diff in number of hashmap elements [%d]: orig iter state: %u rollback iter state: %u\n", m_w.i, 0u,
                1u)));
        }
        // The stack is popped from its back, so pushing in reverse makes the first member come out
        // first. What a member pushes in turn lands above its siblings, so each value is finished
        // before the next sibling starts.
        for (auto it = tasks.rbegin(); it != tasks.rend(); ++it) m_stack.push_back(std::move(*it));
    }

    // The attribute lets the compiler check the arguments against the format string. Text beyond
    // 511 characters is cut off, which can shorten a line that holds a very long path.
    static std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2))) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        return text;
    }
    static Task Line(std::string text) {
        Task t;
        t.type = Task::kLine;
        t.line = std::move(text);
        return t;
    }

    void Drain() {
        while (!m_stack.empty()) {
            // Moved into a local before the pop, because the compare methods get t.path by
            // reference and may push to m_stack. A reference into the vector would dangle once it
            // popped or reallocated.
            Task t = std::move(m_stack.back());
            m_stack.pop_back();
            switch (t.type) {
                // Printed through "%s" because the text is already formatted and may contain
                // variable names; a percent sign in it must not be read as a format.
                case Task::kLine: g_DebugConsole->Output("%s", t.line.c_str()); break;
                case Task::kMemberPair:
                    if (t.baseSlot == t.rollSlot) {
                        RollbackDiff_CompareValue(t.path, t.base, t.roll);
                    } else {
                        // The two entries belong to different variables, so their values are not
                        // compared. The path shows the base's name, and the numbers are the two
                        // ids.
                        g_DebugConsole->Output("Instance %d (%s) diff in variable ids %s: %d %d\n", m_w.i, m_w.name,
                                               t.path.c_str(), t.baseSlot, t.rollSlot);
                    }
                    break;
                case Task::kValue: RollbackDiff_CompareValue(t.path, t.base, t.roll); break;
            }
        }
    }

    // Compares one pair of cells. Scalars and strings are reported on the spot, while array items
    // and struct members are pushed for later. Neither pointer may be null: SetEntries drops null
    // values, and the other callers pass addresses of existing cells.
    void RollbackDiff_CompareValue(const std::string& path, const RValue* b, const RValue* r) {
        const char* label = path.c_str();
        // A mismatch is reported but does not end the comparison, so a second line about the
        // contents can follow.
        if (b->kind != r->kind) {
            g_DebugConsole->Output("Instance %d (%s) diff in kind of rvalues of %s: %d %d\n", m_w.i, m_w.name, label,
                                   int32_t(b->kind), int32_t(r->kind));
        }
        // insert reports whether the cell was new. Both seen means a shared or cyclic path already
        // walked, so the walk ends there. If two base variables hold the same array but the
        // rollback state has two separate copies, the items are met again on the base side only,
        // and the line shows 1 and 0.
        const bool seenB = !m_w.c.seen.insert(b).second;
        const bool seenR = !m_w.c.seen.insert(r).second;
        if (seenB && seenR) return;
        if (seenB != seenR) {
            g_DebugConsole->Output(
                "Instance %d (%s) diff in graph structure: orig instance seen: %u rollback instance seens: %u\n",
                m_w.i, m_w.name, seenB ? 1u : 0u, seenR ? 1u : 0u);
            return;
        }
        // The base's kind picks the case. same guards the string, array and object cases, so that
        // the rollback cell's payload is not read as a pointer of the wrong type. A base array
        // against a rollback number gives the kind line, then an arrays line with 1 and 0.
        const uint32_t kind = RValue_Kind(b);
        const bool same = RValue_Kind(r) == kind;
        switch (kind) {
            case VALUE_NUMBER:
                // Reals are narrowed to float first, so doubles that round to the same float count
                // as equal: 1.0 and 1.0 + 1e-12 print nothing unless verbose is set.
                RollbackDiff_PrintFloat(m_w.c, m_w.i, m_w.name, label, float(b->val), float(r->val));
                break;
            case VALUE_STRING: {
                const char* tb = RValue_StringText(b);
                const char* tr = same ? RValue_StringText(r) : nullptr;
                RollbackDiff_PrintText(m_w.c, m_w.i, m_w.name, label, tb != nullptr ? tb : "", tr != nullptr ? tr : "");
                break;
            }
            case VALUE_ARRAY: RollbackDiff_CompareArray(path, b->pRefArray, same ? r->pRefArray : nullptr); break;
            // Compared as raw 64-bit payloads. What a pointer or reference leads to is not
            // followed.
            case VALUE_PTR: case VALUE_INT64: case VALUE_REF:
                RollbackDiff_PrintU64(m_w.c, m_w.i, m_w.name, label, uint64_t(b->v64), uint64_t(r->v64));
                break;
            // These kinds have no payload to compare. If only the base is undefined, the kind line
            // above has already reported it.
            case VALUE_UNDEFINED: case VALUE_NULL: break;
            case VALUE_OBJECT: RollbackDiff_CompareObject(path, b->pObj, same ? r->pObj : nullptr); break;
            case VALUE_INT32: RollbackDiff_PrintInt(m_w.c, m_w.i, m_w.name, label, b->v32, r->v32); break;
            case VALUE_BOOL:
                RollbackDiff_PrintInt(m_w.c, m_w.i, m_w.name, label, int64_t(b->val), int64_t(r->val));
                break;
            default: Error_Raise("Type unknown\n"); break;
        }
    }

    // Checks presence, then length, then queues the items. Two null arrays match silently, and an
    // array without item storage counts as length 0.
    void RollbackDiff_CompareArray(const std::string& path, const RefCountedArray* b, const RefCountedArray* r) {
        if ((b == nullptr) != (r == nullptr)) {
            g_DebugConsole->Output("Instance %d (%s) diff in %s arrays: %d %d\n", m_w.i, m_w.name, path.c_str(),
                                   b != nullptr ? 1 : 0, r != nullptr ? 1 : 0);
            return;
        }
        if (b == nullptr) return;
        const int32_t nb = b->items != nullptr ? b->length : 0, nr = r->items != nullptr ? r->length : 0;
        // Arrays of different lengths are not compared item by item, so the indexing below stays
        // within both.
        if (nb != nr) {
            g_DebugConsole->Output("Instance %d (%s) diff in %s array lengths: %d %d\n", m_w.i, m_w.name,
                                   path.c_str(), nb, nr);
            return;
        }
        // Pushed from the last index down so that item 0 is popped first.
        for (int32_t k = nb - 1; k >= 0; --k) {
            Task t;
            t.type = Task::kValue;
            t.path = path + "[" + std::to_string(k) + "]";
            t.base = &b->items[k];
            t.roll = &r->items[k];
            m_stack.push_back(std::move(t));
        }
    }

    // Compares two objects of any kind. The order in here sets the order of the output: curve data
    // prints at once, a method's bound self is pushed last and so popped next, and the member map
    // comes after both.
    void RollbackDiff_CompareObject(const std::string& path, const QXObjectBase* b, const QXObjectBase* r) {
        if ((b == nullptr) != (r == nullptr)) {
            g_DebugConsole->Output("Instance %d (%s) diff in %s ojbs: %d %d\n", m_w.i, m_w.name, path.c_str(),
                                   b != nullptr ? 1 : 0, r != nullptr ? 1 : 0);
            return;
        }
        if (b == nullptr) return;
        // Must come before the casts below, which pick the type from the base's kind alone and
        // apply it to both sides.
        if (b->kind != r->kind) {
            g_DebugConsole->Output("Instance %d (%s) diff in %s kind: %u %u\n", m_w.i, m_w.name, path.c_str(),
                                   uint32_t(b->kind), uint32_t(r->kind));
            return;
        }
        // Member maps last: pushed first.
        if ((b->members == nullptr) != (r->members == nullptr)) {
            // Queued rather than printed, so that it takes the place the members' own lines would
            // have had.
            m_stack.push_back(Line(Format("Instance %d (%s) diff in %s obj varmaps: 0x%x 0x%x\n", m_w.i, m_w.name,
                                          path.c_str(), b->members != nullptr ? 1u : 0u,
                                          r->members != nullptr ? 1u : 0u)));
        } else if (b->members != nullptr) {
            RollbackDiff_CompareMembers(path + ".varMap", b, r);
        }
        switch (b->kind) {
            case OBJECT_KIND_ANIMCURVE:
                RollbackDiff_CompareCurve(path, static_cast<const CAnimCurve*>(b), static_cast<const CAnimCurve*>(r));
                break;
            case OBJECT_KIND_ANIMCURVE_CHANNEL:
                RollbackDiff_CompareChannel(path, static_cast<const CAnimCurveChannel*>(b),
                                            static_cast<const CAnimCurveChannel*>(r));
                break;
            case OBJECT_KIND_CURVE_POINT:
                RollbackDiff_ComparePoint(path, static_cast<const CCurvePoint*>(b), static_cast<const CCurvePoint*>(r));
                break;
            default: break;
        }
        // The bound self is a value cell of its own, so it goes through CompareValue and its seen
        // check. That matters when a struct holds a method bound to that same struct. It is
        // reported under the method's path.
        if (b->kind == OBJECT_KIND_SCRIPTREF) {
            Task t;
            t.type = Task::kValue;
            t.path = path;
            t.base = &static_cast<const CScriptRef*>(b)->boundSelf;
            t.roll = &static_cast<const CScriptRef*>(r)->boundSelf;
            m_stack.push_back(std::move(t));
        }
    }

    // Curves, their channels and points: a fixed depth, compared at once,
    // every line under the path given.
    template <typename T>
    static std::vector<const T*> Present(const std::vector<T*>& list) {
        std::vector<const T*> out;
        for (const T* x : list)
            if (x != nullptr) out.push_back(x);
        return out;
    }
    static const char* NameOf(const char* name) { return name != nullptr ? name : ""; }

    // Name, channel count and editor flag are printed in that order under the same label. Curve
    // parts do not go through the seen set, so a curve reached by two paths is compared on each.
    void RollbackDiff_CompareCurve(const std::string& path, const CAnimCurve* b, const CAnimCurve* r) {
        const char* label = path.c_str();
        const auto cb = Present(b->channels), cr = Present(r->channels);
        RollbackDiff_PrintText(m_w.c, m_w.i, m_w.name, label, NameOf(b->name), NameOf(r->name));
        RollbackDiff_PrintInt(m_w.c, m_w.i, m_w.name, label, int64_t(cb.size()), int64_t(cr.size()));
        RollbackDiff_PrintInt(m_w.c, m_w.i, m_w.name, label, b->editorFlag != 0, r->editorFlag != 0);
        // The count line above already tells of the mismatch, and cr[j] could run past its end if
        // the loop went on.
        if (cb.size() != cr.size()) return;
        for (size_t j = 0; j < cb.size(); ++j)
            RollbackDiff_CompareChannel(path + ".channels[" + std::to_string(j) + "]", cb[j], cr[j]);
    }

    void RollbackDiff_CompareChannel(const std::string& path, const CAnimCurveChannel* b, const CAnimCurveChannel* r) {
        const char* label = path.c_str();
        const auto pb = Present(b->points), pr = Present(r->points);
        RollbackDiff_PrintText(m_w.c, m_w.i, m_w.name, label, NameOf(b->name), NameOf(r->name));
        RollbackDiff_PrintInt(m_w.c, m_w.i, m_w.name, label, b->type, r->type);
        RollbackDiff_PrintInt(m_w.c, m_w.i, m_w.name, label, b->iterations, r->iterations);
        RollbackDiff_PrintInt(m_w.c, m_w.i, m_w.name, label, int64_t(pb.size()), int64_t(pr.size()));
        if (pb.size() != pr.size()) return;
        for (size_t j = 0; j < pb.size(); ++j)
            RollbackDiff_ComparePoint(path + ".points[" + std::to_string(j) + "]", pb[j], pr[j]);
    }

    // Each coordinate prints under the point's path with no name of its own. With verbose set, six
    // lines come out in the order of the arrays, which must match each other.
    void RollbackDiff_ComparePoint(const std::string& path, const CCurvePoint* b, const CCurvePoint* r) {
        const float fb[] = {b->posx, b->value, b->inHandleX, b->inHandleY, b->outHandleX, b->outHandleY};
        const float fr[] = {r->posx, r->value, r->inHandleX, r->inHandleY, r->outHandleX, r->outHandleY};
        for (int k = 0; k < 6; ++k) RollbackDiff_PrintFloat(m_w.c, m_w.i, m_w.name, path.c_str(), fb[k], fr[k]);
    }

    Where m_w;
    std::vector<Task> m_stack;
};

// Compares one pair of instances. The object name in the lines comes from the base side, even if
// the object indexes differ. Neither pointer may be null.
void CompareInstance(RollbackDiff& c, int32_t i, CInstance* B, CInstance* R) {
    const char* name = Object_FindByIndex(B->objectIndex) != nullptr ? Object_Name(B->objectIndex) : "<undefined>";
    Where w{c, i, name};
    PrintUnsigned(w.c, w.i, w.name, "m_Instflags", B->instanceFlags, R->instanceFlags);
    RollbackDiff_PrintInt(w.c, w.i, w.name, "i_objectindex", B->objectIndex, R->objectIndex);
    RollbackDiff_PrintInt(w.c, w.i, w.name, "i_spriteindex", B->spriteIndex, R->spriteIndex);
    // Labels and both value arrays are matched by index, so a new field must go at the same place
    // in all three and the loop bound must follow. Labels do not always echo the member:
    // i_sequenceDir reports sequenceSpeedFactor.
    const char* f1[] = {"i_sequencePos", "i_lastSequencePos", "i_sequenceDir", "i_imageindex", "i_imagespeed",
                        "i_imagescalex", "i_imagescaley",     "i_imageangle",  "i_imagealpha"};
    const float b1[] = {B->sequencePlayhead, B->sequencePlayheadPrevious, B->sequenceSpeedFactor, B->imageIndex,
                        B->imageSpeed,       B->imageXScale,              B->imageYScale,         B->imageAngle,
                        B->imageAlpha};
    const float r1[] = {R->sequencePlayhead, R->sequencePlayheadPrevious, R->sequenceSpeedFactor, R->imageIndex,
                        R->imageSpeed,       R->imageXScale,              R->imageYScale,         R->imageAngle,
                        R->imageAlpha};
    for (int k = 0; k < 9; ++k) RollbackDiff_PrintFloat(w.c, w.i, w.name, f1[k], b1[k], r1[k]);
    PrintUnsigned(w.c, w.i, w.name, "i_imageblend", B->imageBlend, R->imageBlend);
    RollbackDiff_PrintInt(w.c, w.i, w.name, "i_maskindex", B->maskIndex, R->maskIndex);
    RollbackDiff_PrintFloat(w.c, w.i, w.name, "i_depth", B->depth, R->depth);
    // The same scheme as above with 17 entries; note that the box goes left, right, top, bottom in
    // all three arrays.
    const char* f2[] = {"i_x",        "i_y",     "i_xstart",   "i_ystart",    "i_xprevious",
                        "i_yprevious", "i_direction", "i_speed", "i_friction", "i_gravitydir",
                        "i_gravity",  "i_hspeed", "i_vspeed",  "i_bbox.left", "i_bbox.right",
                        "i_bbox.top", "i_bbox.bottom"};
    const float b2[] = {B->x,        B->y,     B->xstart,   B->ystart,         B->xprevious, B->yprevious,
                        B->direction, B->speed, B->friction, B->gravityDirection, B->gravity, B->hspeed,
                        B->vspeed,   B->bboxLeft, B->bboxRight, B->bboxTop,    B->bboxBottom};
    const float r2[] = {R->x,        R->y,     R->xstart,   R->ystart,         R->xprevious, R->yprevious,
                        R->direction, R->speed, R->friction, R->gravityDirection, R->gravity, R->hspeed,
                        R->vspeed,   R->bboxLeft, R->bboxRight, R->bboxTop,    R->bboxBottom};
    for (int k = 0; k < 17; ++k) RollbackDiff_PrintFloat(w.c, w.i, w.name, f2[k], b2[k], r2[k]);
    // This bit is also part of the flag word compared first, so a change in it gives two lines:
    // m_Instflags and persistent.
    RollbackDiff_PrintInt(w.c, w.i, w.name, "persistent", (B->instanceFlags & kInstancePersistent) != 0,
                          (R->instanceFlags & kInstancePersistent) != 0);
    // The label carries no index, so a line does not tell which alarm differs. With verbose set,
    // the alarms print in index order.
    for (int k = 0; k < kInstanceAlarmCount; ++k)
        RollbackDiff_PrintInt(w.c, w.i, w.name, "timer[]", B->alarms[k], R->alarms[k]);
    const InstancePathRecord* pb = B->path;
    const InstancePathRecord* pr = R->path;
    // The path record is optional. Fields are compared when both sides have one, a single line
    // reports a record on one side only, and two missing records print nothing.
    if (pb != nullptr && pr != nullptr) {
        RollbackDiff_PrintInt(w.c, w.i, w.name, "pPath->i_pathindex", pb->pathIndex, pr->pathIndex);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_pathposition", pb->pathPosition, pr->pathPosition);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_pathpositionprevious", pb->pathPositionPrevious,
                                pr->pathPositionPrevious);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_pathspeed", pb->pathSpeed, pr->pathSpeed);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_pathscale", pb->pathScale, pr->pathScale);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_pathorientation", pb->pathOrientation, pr->pathOrientation);
        RollbackDiff_PrintInt(w.c, w.i, w.name, "pPath->i_pathend", pb->pathEndAction, pr->pathEndAction);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_pathxstart", pb->pathXStart, pr->pathXStart);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_pathystart", pb->pathYStart, pr->pathYStart);
        RollbackDiff_PrintInt(w.c, w.i, w.name, "pPath->i_timelineindex", pb->timelineIndex, pr->timelineIndex);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_timelineprevposition", pb->timelinePositionPrevious,
                                pr->timelinePositionPrevious);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_timelineposition", pb->timelinePosition,
                                pr->timelinePosition);
        RollbackDiff_PrintFloat(w.c, w.i, w.name, "pPath->i_timelinespeed", pb->timelineSpeed, pr->timelineSpeed);
    } else if ((pb == nullptr) != (pr == nullptr)) {
        g_DebugConsole->Output("Diff in paths %d: orig path exists: %d rollback path exists: %d\n", i,
                               pb != nullptr ? 1 : 0, pr != nullptr ? 1 : 0);
    }
    // Both sides are cast to 16 bits before the comparison.
    RollbackDiff_PrintInt(w.c, w.i, w.name, "m_nMouseOver", int16_t(B->mouseOverState), int16_t(R->mouseOverState));
    RollbackDiff_PrintFloat(w.c, w.i, w.name, "i_lastImageNumber", B->skeletonFrameCache, R->skeletonFrameCache);
    if (B->members != nullptr && R->members != nullptr) {
        // A new Walker, and so an empty stack, for each instance, but the seen set behind w.c
        // stays the same.
        Walker(w).Members("varMap", B, R);
    } else if ((B->members == nullptr) != (R->members == nullptr)) {
        g_DebugConsole->Output("Diff in varMaps [%d]: orig varMap exists: %u rollback varMap exists: %u\n", i,
                               B->members != nullptr ? 1u : 0u, R->members != nullptr ? 1u : 0u);
    }
}

// Reads the frame, room and instance section of a block.
bool ReadBlock(const uint8_t* block, uint32_t length, uint64_t* frame, std::vector<CInstance*>* list) {
    // The buffer works on a copy, so the caller's block is left alone. copy is declared before
    // buffer and is therefore destroyed after it.
    std::vector<uint8_t> copy(block, block + length);
    IBuffer buffer(copy.empty() ? nullptr : copy.data(), int32_t(copy.size()), buffer_fixed, 1, false);
    int64_t f = 0;
    int32_t room = 0;
    *frame = 0;
    // The reads must follow the block's layout: frame, room, then the instance list. The room is
    // read to move past it and is not reported. If either read fails, *frame stays 0; if only the
    // list fails, the frame number is still passed back.
    if (!GetU64(&buffer, &f) || !GetS32(&buffer, &room)) return false;
    *frame = uint64_t(f);
    return Rollback_ReadInstanceList(&buffer, list);
}

}  // namespace rollback_diff

// Prints the whole report between two banner lines. A failed decode does not stop it: the failure
// gets its own line and the lists are compared with what they hold.
void Rollback_DiffStates(RollbackDiff& c, const uint8_t* base, uint32_t baseLength, const uint8_t* rollback,
                         uint32_t rollbackLength) {
    using namespace rollback_diff;
    g_DebugConsole->Output("============= Diff =============\n");
    const uint32_t shorter = baseLength < rollbackLength ? baseLength : rollbackLength;
    // Ends as the index of the first unequal byte, or as the shorter length if no such byte
    // exists. Bytes 1 2 3 against 1 2 4 give 2; two identical 3-byte blocks give 3, so the line
    // appears even when nothing differs.
    uint32_t at = 0;
    while (at < shorter && base[at] == rollback[at]) ++at;
    g_DebugConsole->Output("Diff at byte position %d\n", int32_t(at));
    uint64_t frameB = 0, frameR = 0;
    std::vector<CInstance*> listB, listR;
    const bool okB = ReadBlock(base, baseLength, &frameB, &listB);
    const bool okR = ReadBlock(rollback, rollbackLength, &frameR, &listR);
    if (frameB != frameR) {
        g_DebugConsole->Output("Diff in current frame: base: %llu rollback: %llu\n", (unsigned long long)frameB,
                               (unsigned long long)frameR);
    }
    if (baseLength != rollbackLength) {
        g_DebugConsole->Output("Diff in state len: base: %d rollback: %d\n", int32_t(baseLength),
                               int32_t(rollbackLength));
    }
    if (!okB) g_DebugConsole->Output("Couldn't deserialize orig instances\n");
    if (!okR) g_DebugConsole->Output("Couldn't deserialize rollback instances\n");
    // Instances are paired by list position, which means little once the counts differ, so in that
    // case the count line replaces the field comparison.
    if (listB.size() != listR.size()) {
        g_DebugConsole->Output("Diff in number of instances: %d != %d\n", int32_t(listB.size()),
                               int32_t(listR.size()));
    } else {
        for (size_t i = 0; i < listB.size(); ++i) CompareInstance(c, int32_t(i), listB[i], listR[i]);
    }
    // Both lists are owned here and freed whatever ReadBlock returned. This must stay after the
    // comparisons, which work on pointers into these instances.
    for (CInstance* i : listB) delete i;
    for (CInstance* i : listR) delete i;
    g_DebugConsole->Output("=========== End Diff ===========\n");
}
