/*
 * Turns the runner's live state into debugger replies and stores edited values back into
 * containers. Debug_WriteValue is the common encoder beneath the page, instance, variable and
 * call-stack writers, and Debug_WritePausedUpdate and Debug_WriteRunningUpdate join those blocks
 * in a fixed order. The blocks carry no labels, so a block that is switched off still sends an
 * empty count or marker to keep the reader in step. Sections of unknown length reserve a count and
 * patch it once the entries are written. Objects and arrays travel as their addresses, and one
 * that comes back is looked up among the live objects before it is used.
 */
#include "runner/Debug/DebuggerData.h"

#include <cmath>
#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefString.h"
#include "runner/Debug/DebugBreakpoints.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Object/Collision.h"
#include "runner/Object/Instance.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Room/Room.h"
#include "runner/Script/Code.h"
#include "runner/Script/VMInternal.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableNames.h"

// Variable keys below this are sent as numbers, and those from it upwards can carry their names.
// At the initial 0, no non-negative key counts as already named.
int32_t g_DebugNameBoundary = 0;

// The physics rows' getters (the instance variable table's).
bool GV_PhyLinearVelocityX(CInstance* self, int32_t, RValue* result);
bool GV_PhyLinearVelocityY(CInstance* self, int32_t, RValue* result);
bool GV_PhySpeedX(CInstance* self, int32_t, RValue* result);
bool GV_PhySpeedY(CInstance* self, int32_t, RValue* result);
bool GV_PhyPositionX(CInstance* self, int32_t, RValue* result);
bool GV_PhyPositionY(CInstance* self, int32_t, RValue* result);
bool GV_PhyComX(CInstance* self, int32_t, RValue* result);
bool GV_PhyComY(CInstance* self, int32_t, RValue* result);

namespace {

uint64_t HandleOf(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

// A value whose counted payload stays alive while it is written.
void WriteMember(DebugReply& reply, QXObjectBase* owner, const RValue* v) {
    // An accessor is read through its property with the owner as self, which may run a getter. The
    // temporary result is written and then released, so nothing leaks.
    if (RValue_Kind(v) == VALUE_ACCESSOR && v->pObj != nullptr) {
        RValue read;
        RValue_InitUndefined(&read);
        Property_ReadWhole(v->pObj, owner, &read);
        Debug_WriteValue(reply, &read);
        RValue_FreeIfCounted(&read);
        return;
    }
    Debug_WriteValue(reply, v);
}

// A game instance is sent as its id alone, in 4 bytes. Anything else is 0xFFFFFFFF followed by a
// full value: a struct takes 4 + 4 + 8 + 4 = 20 bytes, and a null self is written as an unset
// value.
void WriteSelfBlock(DebugReply& reply, CInstance* self) {
    if (self != nullptr && self->kind == OBJECT_KIND_INSTANCE) {
        reply.U32(uint32_t(self->id));
        return;
    }
    reply.U32(0xFFFFFFFFu);
    RValue v;
    if (self != nullptr) RValue_FromObject(&v, self);
    else RValue_InitUnset(&v);
    Debug_WriteValue(reply, &v);
}

// The arguments lie on the interpreter's stack, at any 4-byte position.
void WriteArgs(DebugReply& reply, const uint8_t* args, int32_t argc) {
    // Missing or nonsensical arguments become an empty list, so the count is still present for the
    // reader.
    if (args == nullptr || argc < 0) argc = 0;
    reply.U32(uint32_t(argc));
    for (int32_t i = 0; i < argc; ++i) {
        // Values are 16 bytes apart, so the third argument is read at offset 32. Loading a copy
        // avoids using an RValue pointer at an unaligned address.
        const RValue arg = VmLoadVar(args + 16 * i);
        Debug_WriteValue(reply, &arg);
    }
}

// The nth entry (in iteration order) of a map.
DsMapPair* MapEntry(CDS_Map* map, int32_t n) {
    // The walk goes on after the match, and an n outside the map yields null. Debug_WriteMapPage
    // counts entries in the same order, so its positions are valid here while the map is
    // unchanged.
    DsMapPair* found = nullptr;
    int32_t i = 0;
    map->ForEach([&](DsMapPair* p) {
        if (i++ == n) found = p;
    });
    return found;
}

// The store of a setter: old value released, the new one stored under the
// container's collector proxy.
void StoreCell(RValue* cell, const RValue* value, DS_GCProxy* proxy) {
    // The proxy is held as a collector root just for the assignment. A container without a proxy
    // skips both the push and the pop.
    if (proxy != nullptr) GC_PushRoot(proxy);
    RValue_Assign(cell, value);
    if (proxy != nullptr && g_GCRootStack.depth > 0) GC_PopRoots(1);
}

float GetterValue(bool (*getter)(CInstance*, int32_t, RValue*), CInstance* in) {
    RValue v;
    RValue_InitUndefined(&v);
    const bool ok = getter(in, 0, &v);
    // A getter that fails or returns something other than a number or bool counts as 0, so the
    // field keeps its width.
    const float f = ok && (RValue_Kind(&v) == VALUE_NUMBER || RValue_Kind(&v) == VALUE_BOOL) ? float(v.val) : 0.0f;
    RValue_FreeIfCounted(&v);
    return f;
}

// The 18 physics fields: from the body when the instance has one, else
// zeros of the same widths.
void WritePhysicsBlock(DebugReply& reply, CInstance* in) {
    // Both branches must write 18 fields of 4 bytes, 72 bytes in all, or everything after this
    // block would shift for the reader.
    if (in->physicsBody == nullptr) {
        reply.U32(0);
        reply.U32(0);
        for (int i = 0; i < 8; ++i) reply.F32(0.0f);
        reply.U32(0);
        reply.F32(0.0f);
        reply.F32(0.0f);
        reply.U32(0);
        reply.U32(0);
        reply.F32(0.0f);
        reply.F32(0.0f);
        reply.U32(0);
        return;
    }
    const PhysicsBodyState st = Physics_ReadState(PhysicsBody_Of(in->physicsBody));
    // The body state holds radians and the reply carries degrees: 1.5707964 becomes 90.
    constexpr float kDegrees = 180.0f / 3.1415927f;
    reply.U32(st.active ? 1u : 0u);
    reply.U32(st.fixedRotation ? 1u : 0u);
    reply.F32(st.angularVelocity * kDegrees);
    for (auto getter : {GV_PhyLinearVelocityX, GV_PhyLinearVelocityY, GV_PhySpeedX, GV_PhySpeedY, GV_PhyPositionX,
                        GV_PhyPositionY})
        reply.F32(GetterValue(getter, in));
    reply.F32(st.angle * kDegrees);
    reply.U32(st.bullet ? 1u : 0u);
    reply.F32(GetterValue(GV_PhyComX, in));
    reply.F32(GetterValue(GV_PhyComY, in));
    reply.U32(st.type == kPhysicsBodyDynamic ? 1u : 0u);
    reply.U32(st.type == kPhysicsBodyKinematic ? 1u : 0u);
    // Moves the inertia from the centre of mass to the body's origin by the parallel-axis theorem.
    // Mass 2, centre (3, 4) and inertia 5 give 2 * 25 + 5 = 55.
    reply.F32(st.mass * (st.localCentreX * st.localCentreX + st.localCentreY * st.localCentreY) + st.inertia);
    reply.F32(st.mass);
    // Inverted on purpose of the format: the field is 1 for a sleeping body.
    reply.U32(st.awake ? 0u : 1u);
}

}  // namespace

// Sends the kind word and then a payload whose size depends on it: a number takes 4 + 8 = 12
// bytes. Kinds without a case send the kind word alone.
void Debug_WriteValue(DebugReply& reply, const RValue* v) {
    reply.U32(v->kind);
    // The top four bits are left out when choosing the payload, although the kind word above was
    // sent with them.
    switch (v->kind & 0x0FFFFFFFu) {
        case VALUE_NUMBER:
        case VALUE_BOOL: reply.F64(v->val); break;
        case VALUE_STRING: Debug_WriteString(reply, RValue_StringText(v)); break;
        case VALUE_ARRAY: reply.U64(HandleOf(v->pRefArray)); break;
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF: reply.U64(uint64_t(v->v64)); break;
        case VALUE_OBJECT:
            reply.U64(HandleOf(v->pObj));
            // The object's own kind follows its handle, so the reader can tell object types apart
            // without another request. A null object sends 0.
            reply.S32(v->pObj != nullptr ? v->pObj->kind : 0);
            break;
        case VALUE_INT32: reply.S32(v->v32); break;
        default: break;
    }
}

// --- handles ----------------------------------------------------------------------

QXObjectBase* Debug_LiveObject(uint64_t handle) {
    // The handle comes from outside and is only compared, never dereferenced. An address that
    // matches no live table entry gives null, so a handle to a collected object is refused. The
    // search is linear over the whole table.
    if (handle == 0 || g_ObjectTable.slots == nullptr) return nullptr;
    for (int32_t i = 0; i < g_ObjectTable.capacity; ++i) {
        if (!ObjectTable_IsLive(i)) continue;
        QXObjectBase* o = g_ObjectTable.slots[i];
        if (o != nullptr && HandleOf(o) == handle) return o->kind >= 0 && o->kind < kObjectKindCount ? o : nullptr;
    }
    return nullptr;
}

RefCountedArray* Debug_LiveArray(uint64_t handle) {
    if (handle == 0 || g_ObjectTable.slots == nullptr) return nullptr;
    for (int32_t i = 0; i < g_ObjectTable.capacity; ++i) {
        if (!ObjectTable_IsLive(i)) continue;
        QXObjectBase* o = g_ObjectTable.slots[i];
        if (o == nullptr || o->kind != OBJECT_KIND_ARRAY) continue;
        // The table holds the collector's wrapper, while the handle sent for an array is the
        // address of the inner RefCountedArray. The comparison must therefore use the inner
        // pointer.
        RefCountedArray* a = static_cast<GCArrayThing*>(o)->array;
        if (a != nullptr && HandleOf(a) == handle) return a;
    }
    return nullptr;
}

// --- containers ---------------------------------------------------------------------

int32_t Debug_WritePageHeader(DebugReply& reply, uint32_t size, int32_t* start) {
    reply.U32(size);
    int32_t count;
    // A negative start asks for the whole container. It is sent if it fits in one page; otherwise
    // the count is 0 and the size tells the reader to ask page by page. Start is changed to 0
    // through the pointer because the callers index with it.
    if (*start < 0) {
        *start = 0;
        count = size <= uint32_t(kDebugPageItems) ? int32_t(size) : 0;
    } else if (int64_t(*start) >= int64_t(size)) {
        count = 0;
    } else {
        // The last page is cut to what is left. If a page held 100 items, size 250 and start 200
        // would give 50.
        const int64_t left = int64_t(size) - *start;
        count = int32_t(left < kDebugPageItems ? left : kDebugPageItems);
    }
    reply.U32(uint32_t(count));
    return count;
}

// Each page writer sends u32 0xFFFFFFFF alone when the id names no container.
void Debug_WriteListPage(DebugReply& reply, int32_t id, int32_t start) {
    auto* list = static_cast<CDS_List*>(DsRegistry_Get(&g_DsLists, id));
    if (list == nullptr) return reply.U32(0xFFFFFFFFu);
    const int32_t n = Debug_WritePageHeader(reply, uint32_t(list->count), &start);
    for (int32_t i = 0; i < n; ++i) Debug_WriteValue(reply, &list->items[start + i]);
}

void Debug_WriteMapPage(DebugReply& reply, int32_t id, int32_t start) {
    // Held for the lookup and the whole walk, so that the map cannot change between the size sent
    // and the entries written by code that takes the same lock.
    DsMutexHold hold;
    auto* map = static_cast<CDS_Map*>(DsRegistry_Get(&g_DsMaps, id));
    if (map == nullptr) return reply.U32(0xFFFFFFFFu);
    const int32_t size = map->Size();
    const int32_t n = Debug_WritePageHeader(reply, uint32_t(size), &start);
    int32_t index = 0, written = 0;
    map->ForEach([&](DsMapPair* p) {
        // The index advances for skipped entries too. With start 2 and n 3, the entries at
        // positions 2, 3 and 4 are written and the rest are passed over.
        if (index++ < start || written >= n) return;
        Debug_WriteValue(reply, &p->key);
        Debug_WriteValue(reply, &p->value);
        ++written;
    });
    // Logs once for each announced pair that the walk did not deliver.
    for (; written < n; ++written)
        g_DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", size, start, n);
}

void Debug_WriteStackPage(DebugReply& reply, int32_t id, int32_t start) {
    auto* stack = static_cast<CDS_Stack*>(DsRegistry_Get(&g_DsStacks, id));
    if (stack == nullptr) return reply.U32(0xFFFFFFFFu);
    const int32_t n = Debug_WritePageHeader(reply, uint32_t(stack->count), &start);
    // Position 0 is the top of the stack. With 5 items and start 2, the second value written (i =
    // 1) is items[5 - 1 - 2 - 1], which is items[1].
    for (int32_t i = 0; i < n; ++i) Debug_WriteValue(reply, &stack->items[stack->count - 1 - start - i]);
}

void Debug_WriteQueuePage(DebugReply& reply, int32_t id, int32_t start) {
    auto* queue = static_cast<CDS_Queue*>(DsRegistry_Get(&g_DsQueues, id));
    if (queue == nullptr) return reply.U32(0xFFFFFFFFu);
    // Only the part between head and tail is live: head 3 and tail 7 give a size of 4, and
    // position 1 is items[4].
    const int32_t n = Debug_WritePageHeader(reply, uint32_t(queue->tail - queue->head), &start);
    for (int32_t i = 0; i < n; ++i) Debug_WriteValue(reply, &queue->items[queue->head + start + i]);
}

void Debug_WritePriorityPage(DebugReply& reply, int32_t id, int32_t start) {
    auto* pq = static_cast<CDS_Priority*>(DsRegistry_Get(&g_DsPriorities, id));
    if (pq == nullptr) return reply.U32(0xFFFFFFFFu);
    const int32_t n = Debug_WritePageHeader(reply, uint32_t(pq->count), &start);
    // Entries go out in storage order, without sorting by priority. The value carries its kind,
    // while the priority is a bare double.
    for (int32_t i = 0; i < n; ++i) {
        Debug_WriteValue(reply, &pq->values[start + i]);
        reply.F64(pq->priorities[start + i].val);
    }
}

// Pages of a grid are columns, not items, so this does not use Debug_WritePageHeader. The reply
// has width, height, the number of columns that follow, and then those columns.
void Debug_WriteGridColumns(DebugReply& reply, int32_t id, int32_t start) {
    auto* grid = static_cast<CDS_Grid*>(DsRegistry_Get(&g_DsGrids, id));
    if (grid == nullptr) return reply.U32(0xFFFFFFFFu);
    reply.U32(uint32_t(grid->width));
    reply.U32(uint32_t(grid->height));
    int32_t count;
    if (start < 0) {
        start = 0;
        // A negative start sends the whole grid up to 400 cells: 20 by 20 goes out, 21 by 20 does
        // not. The product is computed in 64 bits so large sizes cannot overflow.
        count = int64_t(grid->width) * grid->height < 401 ? grid->width : 0;
    } else {
        // From 0 upwards, start names a single column, and one past the width sends none.
        count = start < grid->width ? 1 : 0;
    }
    // A cleared grid keeps its sizes but has no cells to send.
    if (grid->cells == nullptr || grid->height <= 0) count = 0;
    reply.U32(uint32_t(count));
    // All cells of one column are written before the next column begins.
    for (int32_t x = start; x < start + count; ++x)
        for (int32_t y = 0; y < grid->height; ++y) Debug_WriteValue(reply, grid->Cell(x, y));
}

bool Debug_SetListItem(int32_t id, int32_t index, const RValue* value) {
    auto* list = static_cast<CDS_List*>(DsRegistry_Get(&g_DsLists, id));
    // The setters share this pattern: a missing container or an index out of range returns false
    // and changes nothing.
    if (list == nullptr || index < 0 || index >= list->count) return false;
    // A proxy is made only when the new value needs one. Otherwise the existing proxy, possibly
    // null, is passed along.
    StoreCell(&list->items[index], value,
              Ds_ValueNeedsProxy(value) ? Ds_EnsureProxy(&list->proxy, DS_KIND_LIST, list) : list->proxy);
    return true;
}

bool Debug_SetMapValue(int32_t id, int32_t index, const RValue* value) {
    DsMutexHold hold;
    auto* map = static_cast<CDS_Map*>(DsRegistry_Get(&g_DsMaps, id));
    if (map == nullptr || index < 0 || index >= map->Size()) return false;
    // The index is the entry's position in iteration order, not its key. The key is left as it is,
    // so the entry keeps its place.
    DsMapPair* p = MapEntry(map, index);
    if (p == nullptr) return false;
    StoreCell(&p->value, value, Ds_ValueNeedsProxy(value) ? Ds_EnsureProxy(&map->proxy, DS_KIND_MAP, map) : map->proxy);
    return true;
}

bool Debug_SetStackItem(int32_t id, int32_t index, const RValue* value) {
    auto* stack = static_cast<CDS_Stack*>(DsRegistry_Get(&g_DsStacks, id));
    if (stack == nullptr || index < 0 || index >= stack->count) return false;
    // Counts from the top, matching Debug_WriteStackPage, so the position shown there can be sent
    // back unchanged.
    StoreCell(&stack->items[stack->count - 1 - index], value,
              Ds_ValueNeedsProxy(value) ? Ds_EnsureProxy(&stack->proxy, DS_KIND_STACK, stack) : stack->proxy);
    return true;
}

bool Debug_SetQueueItem(int32_t id, int32_t index, const RValue* value) {
    auto* queue = static_cast<CDS_Queue*>(DsRegistry_Get(&g_DsQueues, id));
    if (queue == nullptr || index < 0 || index >= queue->tail - queue->head) return false;
    // Counts from the head, like Debug_WriteQueuePage.
    StoreCell(&queue->items[queue->head + index], value,
              Ds_ValueNeedsProxy(value) ? Ds_EnsureProxy(&queue->proxy, DS_KIND_QUEUE, queue) : queue->proxy);
    return true;
}

bool Debug_SetPriorityValue(int32_t id, int32_t index, const RValue* value) {
    auto* pq = static_cast<CDS_Priority*>(DsRegistry_Get(&g_DsPriorities, id));
    if (pq == nullptr || index < 0 || index >= pq->count) return false;
    // Only the value is replaced. Its priority stays, so the order of the queue is not disturbed.
    StoreCell(&pq->values[index], value,
              Ds_ValueNeedsProxy(value) ? Ds_EnsureProxy(&pq->proxy, DS_KIND_PRIORITY, pq) : pq->proxy);
    return true;
}

bool Debug_SetGridCell(int32_t id, int32_t x, int32_t y, const RValue* value) {
    auto* grid = static_cast<CDS_Grid*>(DsRegistry_Get(&g_DsGrids, id));
    // The cells pointer is tested separately, because a cleared grid keeps its width and height
    // and a position could still lie inside them.
    if (grid == nullptr || grid->cells == nullptr || !grid->Inside(x, y)) return false;
    StoreCell(grid->Cell(x, y), value,
              Ds_ValueNeedsProxy(value) ? Ds_EnsureProxy(&grid->proxy, DS_KIND_GRID, grid) : grid->proxy);
    return true;
}

void Debug_WriteContainerCounts(DebugReply& reply) {
    // Six counts, 24 bytes in all. The reader tells them apart by position alone, so this order is
    // part of the format.
    for (const DsRegistry* r : {&g_DsLists, &g_DsStacks, &g_DsMaps, &g_DsQueues, &g_DsPriorities, &g_DsGrids})
        reply.U32(uint32_t(r->count));
}

// --- objects and instances ------------------------------------------------------------

void Debug_WriteStructMembers(DebugReply& reply, QXObjectBase* object, bool on) {
    // Remembers where the count belongs. The 0 written there is already the right answer for the
    // early return.
    const size_t at = reply.Tell();
    reply.U32(0);
    if (object == nullptr || !on) return;
    uint32_t count = 0;
    QXObjectBase* shared = Struct_GetSharedPrototype();
    int32_t guard = 0;
    // Members of the object come first, then those of its prototypes. The guard ends the walk
    // after 1024 levels, so a chain that loops cannot hang the reply.
    for (QXObjectBase* o = object; o != nullptr && guard < 1024; o = o->prototype, ++guard) {
        if (o->members == nullptr || o == shared) continue;
        // Only this level's members are left out; the walk continues with its prototype.
        if (o->className != nullptr && std::strcmp(o->className, "[[Method]]") == 0) continue;
        for (const auto& e : *o->members) {
            // Hash 0 marks an unused slot of the member table.
            if (e.hash == 0 || e.value == nullptr || RValue_IsUnset(e.value)) continue;
            Debug_WriteString(reply, Variable_GetName(e.key));
            // The inspected object, not the level o where the member was found, is passed as
            // owner, so an inherited getter reads from the right object.
            if (RValue_Kind(e.value) == VALUE_UNDEFINED) Debug_WriteValue(reply, e.value);
            else WriteMember(reply, object, e.value);
            ++count;
        }
    }
    reply.PatchU32(at, count);
}

// Takes only the instance's own members, without following prototypes.
void Debug_WriteInstanceVariables(DebugReply& reply, CInstance* instance, bool on) {
    const size_t at = reply.Tell();
    reply.U32(0);
    if (instance == nullptr || !on || instance->members == nullptr) return;
    uint32_t count = 0;
    for (const auto& e : *instance->members) {
        if (e.hash == 0 || e.value == nullptr || RValue_IsUnset(e.value)) continue;
        // With a boundary of 500, key 120 is sent as just 120, while key 730 is sent as -1
        // followed by its name.
        if (e.key < g_DebugNameBoundary) {
            reply.S32(e.key);
        } else {
            reply.S32(-1);
            Debug_WriteString(reply, Variable_GetName(e.key));
        }
        WriteMember(reply, instance, e.value);
        ++count;
    }
    reply.PatchU32(at, count);
}

// Fields have no tags, so their order and widths are the format. Parts an instance lacks are
// replaced by defaults of the same width rather than left out.
void Debug_WriteInstance(DebugReply& reply, CInstance* in) {
    // The bounding box is recomputed only when marked dirty, so it must be refreshed before its
    // edges are sent further down.
    if ((in->instanceFlags & kInstanceBBoxDirty) != 0) Compute_BoundingBox(in, true);
    reply.U32(uint32_t(in->id));
    reply.U32(uint32_t(in->objectIndex));
    for (float f : {in->x, in->y, in->direction, in->friction, in->gravity, in->gravityDirection, in->hspeed,
                    in->vspeed, in->speed, in->xprevious, in->yprevious})
        reply.F32(f);
    reply.U32(uint32_t(in->spriteIndex));
    reply.F32(in->imageAlpha);
    reply.F32(in->imageAngle);
    reply.U32(in->imageBlend);
    reply.F32(in->GetImageIndex());
    reply.U32(uint32_t(int32_t(in->GetImageNumber())));
    reply.F32(in->imageSpeed);
    reply.F32(in->imageXScale);
    reply.F32(in->imageYScale);
    for (int32_t i = 0; i < kInstanceAlarmCount; ++i) reply.U32(uint32_t(in->GetAlarm(i)));
    // Path and timeline data share this optional record. Without it the path index is 0xFFFFFFFF,
    // the scale is 1 and the other path fields are 0.
    const InstancePathRecord* p = in->path;
    reply.U32(p != nullptr ? uint32_t(p->pathIndex) : 0xFFFFFFFFu);
    reply.F32(p != nullptr ? p->pathPosition : 0.0f);
    reply.F32(p != nullptr ? p->pathPositionPrevious : 0.0f);
    reply.U32(p != nullptr ? uint32_t(p->pathEndAction) : 0u);
    reply.F32(p != nullptr ? p->pathScale : 1.0f);
    reply.F32(p != nullptr ? p->pathSpeed : 0.0f);
    reply.F32(p != nullptr ? p->pathOrientation : 0.0f);
    reply.F32(in->xstart);
    reply.F32(in->ystart);
    reply.U32((in->instanceFlags & kInstancePersistent) != 0 ? 1u : 0u);
    reply.F32(in->depth);
    reply.U32((in->instanceFlags & kInstanceVisible) != 0 ? 1u : 0u);
    reply.S32(in->maskIndex);
    reply.U32((in->instanceFlags & kInstanceSolid) != 0 ? 1u : 0u);
    reply.F32(in->bboxTop);
    reply.F32(in->bboxBottom);
    reply.F32(in->bboxLeft);
    reply.F32(in->bboxRight);
    // The index may name no sprite, in which case the size and origin are sent as 0. Otherwise
    // they are scaled with their sign kept: a width of 32 at scale -2 is sent as -64.
    const CSprite* sprite = Sprite_Exists(in->spriteIndex) ? Sprite_Data(in->spriteIndex) : nullptr;
    reply.F32(sprite != nullptr ? float(sprite->width) * in->imageXScale : 0.0f);
    reply.F32(sprite != nullptr ? float(sprite->height) * in->imageYScale : 0.0f);
    reply.F32(sprite != nullptr ? float(sprite->xOrigin) * in->imageXScale : 0.0f);
    reply.F32(sprite != nullptr ? float(sprite->yOrigin) * in->imageYScale : 0.0f);
    WritePhysicsBlock(reply, in);
    // Read from the same record as the path; without one, the index is 0xFFFFFFFF and the speed
    // and position are -1.
    reply.U32(p != nullptr ? uint32_t(p->timelineIndex) : 0xFFFFFFFFu);
    reply.U32((in->instanceFlags & kInstanceTimelineRunning) != 0 ? 1u : 0u);
    reply.F32(p != nullptr ? p->timelineSpeed : -1.0f);
    reply.F32(p != nullptr ? p->timelinePosition : -1.0f);
    reply.U32((in->instanceFlags & kInstanceTimelineLoops) != 0 ? 1u : 0u);
    RValue v;
    RValue_FromReal(&v, double(in->layer));
    Debug_WriteValue(reply, &v);
    // Sent as a tagged value, so the reader can tell a sequence object from the number -1 that
    // means none.
    if (in->sequenceInstance != nullptr) RValue_FromObject(&v, static_cast<QXObjectBase*>(in->sequenceInstance));
    else RValue_FromReal(&v, -1.0);
    Debug_WriteValue(reply, &v);
    reply.U32((in->instanceFlags & kInstanceCollisionSpace1) != 0 ? 1u : 0u);
    // The second flag takes precedence: with both flags set this sends 2, while the field before
    // it sends 1.
    reply.U32((in->instanceFlags & kInstanceCollisionSpace2) != 0   ? 2u
              : (in->instanceFlags & kInstanceCollisionSpace1) != 0 ? 1u
                                                                     : 0u);
    Debug_WriteInstanceVariables(reply, in, true);
}

void Debug_WriteLocals(DebugReply& reply, QXObjectBase* locals, bool on) {
    if (locals == nullptr || locals->members == nullptr || !on) {
        reply.U32(0);
        return;
    }
    uint32_t count = 0;
    for (const auto& e : *locals->members)
        if (e.hash != 0 && e.value != nullptr) ++count;
    reply.U32(count);
    for (const auto& e : *locals->members) {
        if (e.hash == 0 || e.value == nullptr || e.key < 0) continue;
        // Locals are identified by number only; no names are sent with them.
        reply.S32(e.key);
        Debug_WriteValue(reply, e.value);
    }
}

void Debug_WriteGlobals(DebugReply& reply, bool on) {
    const size_t at = reply.Tell();
    reply.U32(0);
    if (!on || g_GlobalObject == nullptr || g_GlobalObject->members == nullptr) return;
    uint32_t count = 0;
    const int32_t names = Variable_GetGlobalNameCount();
    const int32_t globals = Variable_GetGlobalCount();
    for (const auto& e : *g_GlobalObject->members) {
        // Global variable keys start at 100000, so a lower key is not reported as a global.
        if (e.hash == 0 || e.value == nullptr || RValue_IsUnset(e.value) || e.key < 100000) continue;
        // Null objects, script references and container objects are left out; other structs are
        // sent.
        if (RValue_Kind(e.value) == VALUE_OBJECT &&
            (e.value->pObj == nullptr || e.value->pObj->kind == OBJECT_KIND_SCRIPTREF ||
             e.value->pObj->kind == OBJECT_KIND_CONTAINER))
            continue;
        const int32_t id = e.key - 100000;
        // A variable the game-data packet has not named travels with its name.
        const char* name = Variable_GetName(e.key);
        // The boundary is compared with the full key, while the number sent is the key less
        // 100000. With a boundary of 100050, key 100049 is sent as 49, and key 100060 as -1 with
        // its name. A key outside the known ranges, or without a real name, falls back to its
        // number.
        if (e.key >= g_DebugNameBoundary && id < globals && id < names &&
            std::strcmp(name, "<unknown variable>") != 0) {
            reply.S32(-1);
            Debug_WriteString(reply, name);
        } else {
            reply.S32(id);
        }
        Debug_WriteValue(reply, e.value);
        ++count;
    }
    reply.PatchU32(at, count);
}

// Writes the current frame's arguments, a patched count and then the callers, innermost first. The
// current code position is not repeated, since Debug_WritePausedUpdate sends it before this block.
// When switched off, 0xFFFFFFFF replaces everything.
void Debug_WriteCallStack(DebugReply& reply, const VMFrame* current, bool on) {
    if (!on || current == nullptr) {
        reply.U32(0xFFFFFFFFu);
        return;
    }
    WriteArgs(reply, current->args, current->argc);
    const size_t at = reply.Tell();
    reply.U32(0);
    uint32_t entries = 0;
    for (const VMFrame* f = current; f != nullptr; f = f->older) {
        // An older frame was suspended when a newer one started, so its own position is a caller
        // entry. The calls made inside it follow from its markers.
        if (f != current) {
            reply.U64(HandleOf(f->codeBytes));
            reply.U32(uint32_t(f->pc));
            WriteSelfBlock(reply, f->self);
            WriteSelfBlock(reply, f->other);
            WriteArgs(reply, f->args, f->argc);
            Debug_WriteLocals(reply, f->locals, true);
            ++entries;
        }
        // Positions stored in markers are distances back from this end of the stack block.
        const uint8_t* top = f->block + f->stackSize;
        const uint8_t* markerAt = f->marker;
        // At most 100 calls are followed in one frame, however deep it really is.
        const int32_t limit = f->callDepth < 100 ? f->callDepth : 100;
        for (int32_t n = 0; n < limit; ++n) {
            // The whole marker must lie inside the block before it is read.
            if (markerAt == nullptr || markerAt < f->block || markerAt + kVMMarkerBytes > top) break;
            const VMMarker m = VM_ReadMarker(markerAt);
            // A wrong magic or missing bytecode ends this frame's walk, and the entries already
            // written stay valid.
            if (m.magic != kVMMarkerMagic || m.code == nullptr || m.code->bytecode == nullptr) break;
            reply.U64(HandleOf(m.code->bytecode->code));
            reply.U32(m.callerPc);
            WriteSelfBlock(reply, m.self);
            WriteSelfBlock(reply, m.other);
            const uint8_t* args = m.callerArgsPos <= uint32_t(f->stackSize) ? top - m.callerArgsPos : nullptr;
            // With a stack size of 4096 and a position of 64, the arguments start at offset 4032.
            // Three need 48 bytes and fit, while five would need 80 and are sent as an empty list.
            // The product is formed in 64 bits so a corrupt count cannot wrap.
            const bool argsInside = args != nullptr && int64_t(m.argc) * 16 <= top - args;
            WriteArgs(reply, argsInside ? args : nullptr,
                      argsInside ? int32_t(m.argc) : 0);
            // Callers' locals go out with the stack even when the current frame's locals are
            // switched off.
            Debug_WriteLocals(reply, m.locals, true);
            ++entries;
            // Checked after the entry is written, so that entry still counts; only the step to the
            // next marker is given up.
            if (m.callerMarkerPos > uint32_t(f->stackSize)) break;
            markerAt = top - m.callerMarkerPos;
        }
    }
    reply.PatchU32(at, entries);
}

void Debug_WriteInstanceList(DebugReply& reply, bool on) {
    const size_t at = reply.Tell();
    reply.U32(0);
    if (!on || g_RunRoom == nullptr) return;
    uint32_t count = 0;
    // Walks the active list without looking at instance flags, unlike
    // Debug_PickInstanceUnderMouse.
    for (CInstance* in = g_RunRoom->active.first; in != nullptr; in = in->roomNext) {
        reply.U32(uint32_t(in->id));
        reply.U32(uint32_t(in->objectIndex));
        ++count;
    }
    reply.PatchU32(at, count);
}

void Debug_WriteRoomInstances(IBuffer* stream, bool withInstances) {
    if (stream == nullptr) return;
    RValue v;
    RValue_FromReal(&v, 0);
    if (stream->Write(eBuffer_F64, &v) != 0) return;
    // Taking the position after the write finds where the placeholder really landed: at position
    // 24, it lies at 16.
    const int64_t at = stream->Seek(1, 0) - 8;  // after any alignment the write made
    uint32_t count = 0;
    for (CInstance* in = withInstances && g_RunRoom != nullptr ? g_RunRoom->active.first : nullptr; in != nullptr;
         in = in->roomNext) {
        RValue_FromReal(&v, in->id);
        // A failed write ends the list. The count grows only after both numbers of a pair are in,
        // so it covers complete pairs only.
        if (stream->Write(eBuffer_F64, &v) != 0) break;
        RValue_FromReal(&v, in->objectIndex);
        if (stream->Write(eBuffer_F64, &v) != 0) break;
        ++count;
    }
    RValue_FromReal(&v, count);
    stream->Poke(at, eBuffer_F64, &v);
}

void Debug_WriteGraphicsResources(DebugReply& reply, bool on) {
    // Two counts stand side by side ahead of both lists, the second at offset 4. Textures take 4
    // bytes each and surfaces 8, so 3 textures and 2 surfaces make 8 + 12 + 16 = 36 bytes.
    const size_t at = reply.Tell();
    reply.U32(0);
    reply.U32(0);
    if (!on) return;
    uint32_t textures = 0, surfaces = 0;
    const int32_t textureSlots = GR_Texture_Count();
    for (int32_t i = 0; i < textureSlots; ++i) {
        const CTexture* t = GR_Texture_Exists(i);
        // Textures with a source index are left out; only those without one are listed.
        if (t == nullptr || t->sourceIndex >= 0) continue;
        reply.S32(i);
        ++textures;
    }
    const int32_t surfaceSlots = GR_Surface_Count();
    for (int32_t i = 0; i < surfaceSlots; ++i) {
        if (!GR_Surface_Exists(i)) continue;
        const SurfaceRecord* s = GR_Surface_Get(i);
        if (s == nullptr) continue;
        reply.S32(s->id);
        reply.S32(s->colourTexture);
        ++surfaces;
    }
    reply.PatchU32(at, textures);
    reply.PatchU32(at + 4, surfaces);
}

void Debug_WriteLogText(DebugReply& reply) {
    const std::string text = Debug_TakeLogText();
    Debug_WriteString(reply, text.c_str());
}

// The flag bits choose the optional parts: 1 the instance list, 2 the render states, 4 textures
// and surfaces, 8 globals, 16 the current frame's locals, 32 the full self instance and 64 the
// call stack. The log text, container counts and error text are written whatever the flags.
void Debug_WritePausedUpdate(DebugReply& reply, int32_t flags) {
    const bool quiet = g_VMQuietErrors;
    // Reading members can run getters, so the quiet setting covers the whole update. The previous
    // value is put back at the end.
    g_VMQuietErrors = true;
    const VMFrame* frame = VM_DebuggerFrame();
    if (frame != nullptr) {
        reply.U64(HandleOf(frame->codeBytes));
        reply.U32(uint32_t(frame->pc));
        WriteSelfBlock(reply, frame->self);
        WriteSelfBlock(reply, frame->other);
        Debug_WriteLocals(reply, frame->locals, (flags & 16) != 0);
        // Self may be a struct or null, so a leading 1 or 0 tells the reader whether an instance
        // record follows.
        if ((flags & 32) != 0 && frame->self != nullptr && frame->self->kind == OBJECT_KIND_INSTANCE) {
            reply.U32(1);
            Debug_WriteInstance(reply, frame->self);
        } else {
            reply.U32(0);
        }
        Debug_WriteCallStack(reply, frame, (flags & 64) != 0);
    } else {
        // Without a frame, this value stands in place of the code handle and the whole frame part
        // is absent. The globals come next.
        reply.U64(0xFFFFFFFFFFFFFFFFull);
    }
    Debug_WriteGlobals(reply, (flags & 8) != 0);
    Debug_WriteLogText(reply);
    Debug_WriteContainerCounts(reply);
    Debug_WriteInstanceList(reply, (flags & 1) != 0);
    if ((flags & 2) != 0) {
        // The number of words that follow: 37 render states, the draw colour, the draw alpha and a
        // closing 0. Adding a state means changing this count too.
        reply.U32(40);
        for (uint32_t state = 1; state <= 37; ++state) reply.U32(RenderStateManager::GetRenderState(state));
        reply.U32(g_DrawColour & 0xFFFFFFu);
        reply.U32(uint32_t(g_DrawAlpha));
        reply.U32(0);
    } else {
        reply.U32(0);
    }
    Debug_WriteGraphicsResources(reply, (flags & 4) != 0);
    Debug_WriteString(reply, g_DebugLink.hasPendingError ? g_DebugLink.pendingError.c_str() : "");
    // Cleared once written, so an error is delivered in a single update and later ones send an
    // empty text.
    g_DebugLink.hasPendingError = false;
    g_DebugLink.pendingError.clear();
    g_VMQuietErrors = quiet;
}

// A shorter layout for a game that is not stopped, using the same flag bits for globals and
// instances. It has no frame part and does not take the log text, which stays for another request.
void Debug_WriteRunningUpdate(DebugReply& reply, int32_t flags) {
    Debug_WriteGlobals(reply, (flags & 8) != 0);
    Debug_WriteContainerCounts(reply);
    Debug_WriteInstanceList(reply, (flags & 1) != 0);
}
