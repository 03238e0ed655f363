// The layer manager: layer order, element order, instances on layers, depth
// changes and removal; and the room services and list-update hooks it
// installs.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/FrameCalls.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Room/LayerDraw.h"
#include "runner/Room/LayerSequenceHooks.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameStages.h"
#include "runner/Runner/GameImage.h"
#include "runner/Variable/QXObjectBase.h"

// Keeps each room's layers and their elements in doubly linked lists, with id maps beside them for
// look-up. Layers and elements come from pools and go back there, so a removal first clears the
// lists, the maps and the room's last-element cache. InsertElement links and files an element,
// SetUpElement binds it to its runtime object and TearDownElement undoes that. Instances whose
// depth changed are queued and moved by Layers_ApplyDepthChanges, and marked elements are dropped
// by LayerPending_Apply. Layers_InstallServices connects all this to the room services and the
// frame stages.
int32_t g_LayerTargetRoom = -1;

namespace layer_manager_cpp {

// The two flags SetInstanceOnLayer derives from the layer's kind: neither for a room layer, the
// first for any other kind, both for a GUI layer.
constexpr uint32_t kLayerKindFlags = kInstanceCollisionSpace1 | kInstanceCollisionSpace2;

// Its members may be null, so they are tested before each call.
LayerSequenceHooks s_sequenceHooks{};

// A sequence element's instance (the sequence module makes it); its create
// handler runs when the element is set up in the running room. False when
// no instance could be made.
bool SequenceManager_NewInstance(CRoom* room, CLayerSequenceElement* se) {
    const LayerSequenceHooks& h = s_sequenceHooks;
    // A missing hook gives -1 and so counts as a failure to make the instance.
    const int32_t id = h.createInstance != nullptr ? h.createInstance(se) : -1;
    if (id < 0) return false;
    se->instanceId = id;
    bool listed = false;
    // Looks for the id first, so that setting the element up again does not list it twice.
    for (int32_t k = 0; k < room->sequenceElements.count; ++k)
        if (room->sequenceElements.items[k] == uint32_t(se->id)) listed = true;
    if (!listed) room->AddSequenceElement(se->id);
    // Runs last, when the element already knows its instance and stands in the room's list.
    if (room == g_RunRoom && h.performEvent != nullptr) h.performEvent(id, 0, 0);
    return true;
}

// Holds plain pointers to pooled elements, so an element has to leave this set before it goes back
// to its pool.
std::vector<CLayerElementBase*>& Pending() {
    static std::vector<CLayerElementBase*> set;
    return set;
}

// False for an element without a bound instance, which ActiveInstanceElement therefore counts as
// active.
bool ListedInactive(const CLayerElementBase* e) {
    if (e->Kind() != eLayerElement_Instance) return false;
    const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
    return i != nullptr && (i->instanceFlags & kInstanceInInactiveList) != 0;
}

bool ActiveInstanceElement(const CLayerElementBase* e) {
    return e->Kind() == eLayerElement_Instance && !ListedInactive(e);
}

// --- the room's layer list ---

void UnlinkLayer(CRoom* room, CLayer* l) {
    // Leaves the room's layer map alone: a layer that merely moves stays filed, and code that
    // drops a layer removes the entry itself.
    if (l->prev != nullptr) l->prev->next = l->next; else room->layers.first = l->next;
    if (l->next != nullptr) l->next->prev = l->prev; else room->layers.last = l->prev;
    l->next = l->prev = nullptr;
    --room->layers.count;
}

// Links l before `before` (null: at the tail).
void LinkLayerBefore(CRoom* room, CLayer* l, CLayer* before) {
    if (before == nullptr) {
        l->prev = room->layers.last;
        l->next = nullptr;
        if (room->layers.last != nullptr) room->layers.last->next = l; else room->layers.first = l;
        room->layers.last = l;
    } else {
        // The layer must be unlinked by now and `before` must be in this room's list, since both
        // neighbours' links are rewritten here.
        l->next = before;
        l->prev = before->prev;
        if (before->prev != nullptr) before->prev->next = l; else room->layers.first = l;
        before->prev = l;
    }
    ++room->layers.count;
}

// Keeps UI layers ahead of room layers, each group by rising depth. With UI 5, UI 10, room 0, room
// 100, a new UI 7 goes before UI 10, a UI 20 before room 0, and a room layer at 0 after the
// existing room 0. The layer's id, kind and depth must be set beforehand.
void InsertLayerByDepth(CRoom* room, CLayer* layer) {
    CLayer* stop = nullptr;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        if (layer->kind == kLayerKindRoom) {
            // A room layer passes over the UI layers in front without comparing depths.
            if (l->kind != kLayerKindRoom) continue;
            if (l->depth > layer->depth) { stop = l; break; }
        } else if (l->depth > layer->depth || l->kind == kLayerKindRoom) {
            stop = l;
            break;
        }
    }
    LinkLayerBefore(room, layer, stop);
    room->layerMap.Insert(layer->id, reinterpret_cast<int64_t>(layer));
}

// --- a layer's element list ---

void UnlinkElement(CLayer* layer, CLayerElementBase* e) {
    // e->layer is left as it was; the caller clears it, links the element again or gives it back.
    LayerElementList& list = layer->elements;
    if (e->prev != nullptr) e->prev->next = e->next; else list.head = e->next;
    if (e->next != nullptr) e->next->prev = e->prev; else list.tail = e->prev;
    e->next = e->prev = nullptr;
    --list.count;
}

void LinkElementBefore(CLayer* layer, CLayerElementBase* e, CLayerElementBase* before) {
    // Does not set e->layer and does not file the element; InsertElement does both.
    LayerElementList& list = layer->elements;
    if (before == nullptr) {
        e->prev = list.tail;
        e->next = nullptr;
        if (list.tail != nullptr) list.tail->next = e; else list.head = e;
        list.tail = e;
    } else {
        e->next = before;
        e->prev = before->prev;
        if (before->prev != nullptr) before->prev->next = e; else list.head = e;
        before->prev = e;
    }
    ++list.count;
}

void SetInstanceOnLayer(CInstance* i, const CLayer* layer) {
    // Remembered so that the instance lists are marked dirty just when these flags change: moving
    // between two room layers does not, moving from a room layer to a UI layer does.
    const uint32_t kindBefore = i->instanceFlags & kLayerKindFlags;
    i->instanceFlags |= kInstanceOnLayer;
    i->layer = layer->id;
    i->instanceFlags &= ~kLayerKindFlags;
    if (layer->kind != kLayerKindRoom) i->instanceFlags |= kInstanceCollisionSpace1;
    if (layer->kind == kLayerKindUiGui) i->instanceFlags |= kInstanceCollisionSpace2;
    if ((i->instanceFlags & kLayerKindFlags) != kindBefore) g_InstanceListsDirty = true;
}

void ClearInstanceLayer(CInstance* i) {
    // Tested before the flags are cleared, as it needs their old value.
    if ((i->instanceFlags & kLayerKindFlags) != 0) g_InstanceListsDirty = true;
    i->instanceFlags &= ~(kInstanceOnLayer | kLayerKindFlags);
    i->layer = -1;
}

void ForgetLastElement(CRoom* room, const CLayerElementBase* e) {
    // The cache is a bare pointer compared by id, so an element on its way to the pool must not
    // stay in it.
    if (room->lastElement == e) room->lastElement = nullptr;
}

void RemoveInstanceElementEntry(CRoom* room, CLayerInstanceElement* e) {
    // The entry goes only if it still points at this element. A newer element may already be filed
    // under the same instance id, and its entry has to stay.
    if (RoomInstanceElementMap_Find(room, e->instanceId) == e) room->instanceElementMap.Remove(e->instanceId);
}

// Frees what the element owns beyond its record (by kind).
void FreeOwnedData(CLayerElementBase* e) {
    switch (e->Kind()) {
        case eLayerElement_Background: {
            auto* b = static_cast<CLayerBackgroundElement*>(e);
            delete b->background;
            b->background = nullptr;
            break;
        }
        case eLayerElement_TileGroup: {
            auto* g = static_cast<CLayerTileGroupElement*>(e);
            std::free(g->tileList);
            g->tileList = nullptr;
            break;
        }
        case eLayerElement_Tilemap: {
            auto* t = static_cast<CLayerTilemapElement*>(e);
            // Tile data is freed only when it is a plain heap block: encoded data and data inside
            // the game image are left alone. The pointer is dropped in each case.
            if (t->tiles != nullptr && t->encodedBytes == 0 && !Wad_ContainsPointer(t->tiles)) std::free(t->tiles);
            t->tiles = nullptr;
            t->encodedBytes = 0;
            break;
        }
        case eLayerElement_Text: {
            auto* t = static_cast<CLayerTextElement*>(e);
            // The same ownership rule as for tiles: shared text and text inside the game image are
            // not freed here.
            if (t->text != nullptr && t->textShared == 0 && !Wad_ContainsPointer(t->text)) std::free(t->text);
            t->textShared = 0;
            t->text = nullptr;
            break;
        }
        default: break;
    }
}

// Merges the moving layer m into the dynamic layer t (see ChangeLayerDepth).
void Merge(CRoom* room, CLayer* m, CLayer* t) {
    // Builds the merged order from three parts of each layer: active instances, the rest, and
    // everything from the first inactive instance on. If m holds A1, s1, X1 and t holds A2, s2,
    // X2, with A active, s a sprite and X inactive, the result is A1, A2, s1, s2, X1, X2. The
    // static lists are reused between calls, so this must not run nested.
    static std::vector<CLayerElementBase*> run1, middle, run3, tAll, order;
    run1.clear(), middle.clear(), run3.clear(), tAll.clear(), order.clear();
    CLayerElementBase* firstInactive = nullptr;
    for (CLayerElementBase* e = m->elements.head; e != nullptr; e = e->next) {
        if (firstInactive == nullptr && ListedInactive(e)) firstInactive = e;
    }
    CLayerElementBase* lastActive = nullptr;
    // Stops at the first inactive element, or runs to the end when there is none, because
    // firstInactive is then null.
    for (CLayerElementBase* e = m->elements.head; e != firstInactive; e = e->next) {
        if (ActiveInstanceElement(e)) lastActive = e;
    }
    // Without an active instance the first part is empty and the walk starts in the middle part.
    bool inRun1 = lastActive != nullptr;
    bool inRun3 = false;
    for (CLayerElementBase* e = m->elements.head; e != nullptr; e = e->next) {
        // Elements and instances are pointed at t. The collision flags need no change, as
        // ChangeLayerDepth merges layers of one kind only.
        e->layer = t;
        if (e->Kind() == eLayerElement_Instance) {
            CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
            if (i != nullptr) i->layer = t->id;
        }
        // Set before the element is filed, so the first inactive element itself belongs to the
        // third part.
        if (e == firstInactive) inRun3 = true;
        if (inRun3) run3.push_back(e);
        else if (inRun1) run1.push_back(e);
        else middle.push_back(e);
        // Cleared after the element is filed, so the last active element still belongs to the
        // first part.
        if (e == lastActive) inRun1 = false;
    }
    // T: its active part (up to its last active-instance element before its
    // first listed-inactive one), the rest before that one, and from it on.
    CLayerElementBase* tFirstInactive = nullptr;
    for (CLayerElementBase* e = t->elements.head; e != nullptr; e = e->next) {
        tAll.push_back(e);
        if (tFirstInactive == nullptr && ListedInactive(e)) tFirstInactive = e;
    }
    // With no inactive element this stays at the size, which makes t's last part empty.
    size_t tInactiveAt = tAll.size();
    for (size_t k = 0; k < tAll.size(); ++k) {
        if (tAll[k] == tFirstInactive) { tInactiveAt = k; break; }
    }
    size_t tActiveEnd = 0;  // one past T's last active-instance element before tInactiveAt
    for (size_t k = 0; k < tInactiveAt; ++k) {
        if (ActiveInstanceElement(tAll[k])) tActiveEnd = k + 1;
    }
    order.insert(order.end(), run1.begin(), run1.end());
    order.insert(order.end(), tAll.begin(), tAll.begin() + long(tActiveEnd));
    order.insert(order.end(), middle.begin(), middle.end());
    order.insert(order.end(), tAll.begin() + long(tActiveEnd), tAll.begin() + long(tInactiveAt));
    order.insert(order.end(), run3.begin(), run3.end());
    order.insert(order.end(), tAll.begin() + long(tInactiveAt), tAll.end());
    // t's list is rebuilt from nothing. This loses no element, since `order` holds them all and
    // linking at the tail sets both links anew.
    t->elements = LayerElementList{};
    for (CLayerElementBase* e : order) LinkElementBefore(t, e, nullptr);
    // Emptied before the layer is destroyed, because its elements now belong to t.
    m->elements = LayerElementList{};
    UnlinkLayer(room, m);
    room->layerMap.Remove(m->id);
    m->Destroy();
    LayerPool_GiveLayer(m);
}

// Takes the element out of the maps and its layer and gives it back to its
// pool, with what it owns; the instance is not destroyed.
void ReleaseElement(CRoom* room, CLayerElementBase* e) {
    // The layer's list is not touched here: FreeRoomLayers unlinks the element before the call.
    room->elementMap.Remove(e->id);
    ForgetLastElement(room, e);
    // Comes before the record is returned to its pool, as it needs the element's kind and runtime
    // data.
    CLayerManager::TearDownElement(room, e);
    if (e->Kind() == eLayerElement_Instance) RemoveInstanceElementEntry(room, static_cast<CLayerInstanceElement*>(e));
    FreeOwnedData(e);
    LayerPool_GiveElement(e);
}

// --- the room services ---

void SvAddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* i) {
    CLayerManager::AddInstanceToLayer(room, layer, i, 0);
}
float SvLayerDepth(const CLayer* l) { return float(l->depth); }
bool SvLayerIsDynamic(const CLayer* l) { return l->dynamic != 0; }
int32_t SvLayerKind(const CLayer* l) { return l->kind; }

// After an instance's activation changed. An instance left without a layer
// while it was deactivated (its layer was destroyed) gets one by depth.
void SvRefreshInstance(CRoom* room, CInstance* i) {
    // An instance with a layer is moved to the right end of its list. One without is placed only
    // if it is active; a deactivated one waits until it is activated.
    if ((i->instanceFlags & kInstanceOnLayer) != 0) {
        CLayerManager::RepositionInstanceElement(room, i);
    } else if ((i->instanceFlags & kInstanceDeactivated) == 0) {
        CLayerManager::AddInstance(room, i);
    }
}

}  // namespace layer_manager_cpp

namespace lm = layer_manager_cpp;

void Layer_InsertByDepth(CRoom* room, CLayer* layer) {
    if (room != nullptr && layer != nullptr) lm::InsertLayerByDepth(room, layer);
}
void Layer_Unlink(CRoom* room, CLayer* layer) {
    // The layer map still holds the layer afterwards; Layer_InsertByDepth or Layer_Append files it
    // again.
    if (room != nullptr && layer != nullptr) lm::UnlinkLayer(room, layer);
}
void Layer_Append(CRoom* room, CLayer* layer) {
    if (room == nullptr || layer == nullptr) return;
    // Depth is not compared, so the caller has to append layers in their proper order.
    lm::LinkLayerBefore(room, layer, nullptr);
    room->layerMap.Insert(layer->id, reinterpret_cast<int64_t>(layer));
}

// --- look-ups ---------------------------------------------------------------------------------

CLayer* CLayerManager::GetLayerFromID(CRoom* room, int32_t id) { return RoomLayerMap_Find(room, id); }

// Ignores case and returns the first match in list order; unnamed layers are skipped.
CLayer* CLayerManager::GetLayerFromName(CRoom* room, const char* name) {
    if (room == nullptr || name == nullptr) return nullptr;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        if (l->name != nullptr && strcasecmp(l->name, name) == 0) return l;
    }
    return nullptr;
}

CLayerElementBase* CLayerManager::GetElementFromID(CRoom* room, int32_t id, CLayer** layerOut) {
    if (room == nullptr) return nullptr;
    // The room remembers the last element found, so repeated calls on one element skip the map. A
    // failed look-up leaves the remembered element as it was.
    auto* e = static_cast<CLayerElementBase*>(room->lastElement);
    if (e == nullptr || e->id != id) {
        e = RoomElementMap_Find(room, id);
        if (e != nullptr) room->lastElement = e;
    }
    // Written on a miss too, as null, but not when the room itself is null.
    if (layerOut != nullptr) *layerOut = e != nullptr ? e->layer : nullptr;
    return e;
}

int32_t CLayerManager::GetLayerIDOfInstance(CRoom* room, int32_t instanceId) {
    CLayerInstanceElement* e = RoomInstanceElementMap_Find(room, instanceId);
    return e != nullptr && e->layer != nullptr ? e->layer->id : -1;
}

CLayer* CLayerManager::FindLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly) {
    if (room == nullptr) return nullptr;
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
        // The walk gives up at the first layer deeper than the one asked for.
        if (l->depth > depth) return nullptr;
        // With dynamicOnly a layer made by a script or the room data is passed over, even at the
        // right depth.
        if (l->depth == depth && (!dynamicOnly || l->dynamic != 0)) return l;
    }
    return nullptr;
}

CRoom* CLayerManager::GetTargetRoom() {
    if (g_LayerTargetRoom != -1) {
        // The room's copy is used only if it is persistent; otherwise the asset is. When neither
        // is found the running room serves.
        CRoom* copy = FrameCalls_RoomCopy(g_LayerTargetRoom);
        if (copy != nullptr && copy->persistent != 0) return copy;
        CRoom* asset = Room_Data(g_LayerTargetRoom);
        if (asset != nullptr) return asset;
    }
    return g_RunRoom;
}

namespace layer_manager_cpp {
bool HasScript(const RValue& v) {
    switch (RValue_Kind(&v)) {
        case VALUE_NUMBER:
        // The finite test comes first because converting NaN or infinity to an integer is
        // undefined. -1 means no script, while -0.5 truncates to 0 and passes.
        case VALUE_BOOL: return std::isfinite(v.val) && v.val > -1.0 && int64_t(v.val) >= 0;
        case VALUE_INT32: return int32_t(v.v64) >= 0;
        case VALUE_INT64: return v.v64 >= 0;
        case VALUE_OBJECT: return v.pObj != nullptr && v.pObj->kind == OBJECT_KIND_SCRIPTREF;
        default: return false;
    }
}
}  // namespace layer_manager_cpp

bool CLayerManager::HasBeginScript(const CLayer* l) { return l != nullptr && lm::HasScript(l->beginScript); }
bool CLayerManager::HasEndScript(const CLayer* l) { return l != nullptr && lm::HasScript(l->endScript); }

// --- layers -------------------------------------------------------------------------------------

CLayer* CLayerManager::AddLayer(CRoom* room, int32_t depth, const char* name, int32_t kind) {
    // With a null room the layer is made but linked nowhere, and the caller has to place it, for
    // instance with Layer_InsertByDepth.
    CLayer* l = LayerPool_TakeLayer();
    l->id = Layer_NewId();
    l->depth = depth;
    l->dynamic = 0;
    l->kind = kind;
    if (name != nullptr) {
        const size_t n = std::strlen(name) + 1;
        l->name = static_cast<char*>(std::malloc(n));
        if (l->name != nullptr) std::memcpy(l->name, name, n);
    }
    // Last, because the insertion reads the id, depth and kind set above.
    if (room != nullptr) lm::InsertLayerByDepth(room, l);
    return l;
}

CLayer* CLayerManager::NewDynamicLayer(CRoom* room, int32_t depth) {
    CLayer* l = AddLayer(room, depth, nullptr, kLayerKindRoom);
    // Marks the layer as one that goes away once its last element is removed with that option, as
    // RemoveInstanceFromLayer does.
    l->dynamic = 1;
    return l;
}

// Moves the layer to its new place, or merges it into a dynamic layer already at that depth when
// both are dynamic and merge is true. After a merge the layer record is back in its pool, so
// callers must not use it again.
void CLayerManager::ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge) {
    if (room == nullptr || layer == nullptr || layer->depth == depth) return;
    const int32_t old = layer->depth;
    // Set before the search, so the new depth holds even when the layer turns out to need no move.
    layer->depth = depth;
    const bool canMerge = layer->dynamic != 0 && merge;
    auto mergeTarget = [&](CLayer* p) { return canMerge && p->dynamic != 0 && p->depth == depth; };
    if (depth < old) {
        CLayer* p = layer->prev;
        // Stopping at a layer of another kind keeps UI and room layers apart. With depths 0, 100,
        // 200, 300, moving 300 to 100 walks back to 0 and puts the layer in front of the old 100.
        while (p != nullptr && p->depth >= depth && p->kind == layer->kind) {
            if (mergeTarget(p)) return lm::Merge(room, layer, p);
            p = p->prev;
        }
        // The neighbour already has a smaller depth or another kind, so the list order is right as
        // it stands.
        if (p == layer->prev) return;
        lm::UnlinkLayer(room, layer);
        // p->next is read after the unlinking; p is not the old neighbour here, so it still leads
        // to the right layer.
        lm::LinkLayerBefore(room, layer, p != nullptr ? p->next : room->layers.first);
        return;
    }
    CLayer* n = layer->next;
    // The mirror case: with depths 0, 100, 200, 300, moving 0 to 200 stops at 300 and links the
    // layer before it, behind the old 200.
    while (n != nullptr && n->depth <= depth && n->kind == layer->kind) {
        if (mergeTarget(n)) return lm::Merge(room, layer, n);
        n = n->next;
    }
    if (n == layer->next) return;
    lm::UnlinkLayer(room, layer);
    lm::LinkLayerBefore(room, layer, n);
}

void CLayerManager::DestroyLayer(CRoom* room, int32_t id) {
    CLayer* l = GetLayerFromID(room, id);
    // Destroying the instances below can lead back here for the same layer; the mark makes that
    // inner call return.
    if (l == nullptr || l->deleting != 0) return;
    l->deleting = 1;
    while (l->elements.head != nullptr) RemoveElementPtr(room, l->elements.head, false, true, true);
    // Reached once no element is left, so nothing still points at the layer when it goes back to
    // the pool.
    lm::UnlinkLayer(room, l);
    room->layerMap.Remove(l->id);
    l->Destroy();
    LayerPool_GiveLayer(l);
}

// --- elements -------------------------------------------------------------------------------------

int32_t CLayerManager::AddElement(CRoom* room, CLayer* layer, CLayerElementBase* e, bool setUp) {
    if (room == nullptr || layer == nullptr || e == nullptr) return -1;
    // Replaces any id the element had, so the returned id is the one to keep.
    e->id = LayerElement_NewId();
    InsertElement(room, layer, e, false);
    if (setUp) SetUpElement(room, layer, e);
    return e->id;
}

int32_t CLayerManager::AddElementAtDepth(CRoom* room, int32_t depth, CLayerElementBase* e, bool setUp,
                                         bool dynamicOnly) {
    if (room == nullptr || e == nullptr) return -1;
    CLayer* l = FindLayerAtDepth(room, depth, dynamicOnly);
    if (l == nullptr) {
        // Without dynamicOnly no layer is made and -1 is returned; with it, a missing dynamic
        // layer is created at the depth.
        if (!dynamicOnly) return -1;
        l = NewDynamicLayer(room, depth);
    }
    return AddElement(room, l, e, setUp);
}

void CLayerManager::UnlinkElement(CLayerElementBase* e) {
    if (e == nullptr || e->layer == nullptr) return;
    lm::UnlinkElement(e->layer, e);
    // The room's maps keep their entries, so the element can still be found by id and put on
    // another layer.
    e->layer = nullptr;
}

void CLayerManager::InsertElement(CRoom* room, CLayer* layer, CLayerElementBase* e, bool atEnd) {
    if (room == nullptr || layer == nullptr || e == nullptr) return;
    // Null means the tail. On a UI layer elements run from high order to low, equal ones after
    // each other: with 30, 20, 10 a new 20 goes before 10. On a room layer an instance goes to the
    // head, and other elements go behind the leading run of active instances.
    CLayerElementBase* before = nullptr;
    if (atEnd) {
        before = nullptr;
    } else if (layer->kind != kLayerKindRoom) {
        before = layer->elements.head;
        while (before != nullptr && before->order >= e->order) before = before->next;
    } else if (e->Kind() == eLayerElement_Instance) {
        before = layer->elements.head;
    } else {
        before = layer->elements.head;
        while (before != nullptr && lm::ActiveInstanceElement(before)) before = before->next;
    }
    lm::LinkElementBefore(layer, e, before);
    e->layer = layer;
    // Files the element under its id, which therefore must be set before the call.
    room->elementMap.Insert(e->id, reinterpret_cast<int64_t>(e));
    if (e->Kind() == eLayerElement_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        room->instanceElementMap.Insert(ie->instanceId, reinterpret_cast<int64_t>(ie));
    }
}

void CLayerManager::SetUpElement(CRoom* room, CLayer* layer, CLayerElementBase* e) {
    // runtimeReady makes the set-up run once until TearDownElement clears it.
    if (room == nullptr || layer == nullptr || e == nullptr || e->runtimeReady != 0) return;
    const int32_t kind = e->Kind();
    if (kind < 1 || kind > 9) return;
    switch (kind) {
        case eLayerElement_Instance: {
            auto* ie = static_cast<CLayerInstanceElement*>(e);
            CInstance* i = Instance_FindById(ie->instanceId);
            // Returns without marking the element ready, so a later call can try again once the
            // instance exists.
            if (i == nullptr) return;
            CLayerInstanceElement* other = RoomInstanceElementMap_Find(room, ie->instanceId);
            // Another element for the same instance is taken off its layer and given back, as an
            // instance stands on one layer. Its map entry is not removed but overwritten by the
            // insert below.
            if (other != nullptr && other != ie && other->layer != nullptr) {
                room->elementMap.Remove(other->id);
                lm::ForgetLastElement(room, other);
                lm::UnlinkElement(other->layer, other);
                LayerPool_GiveElement(other);
            }
            room->instanceElementMap.Insert(ie->instanceId, reinterpret_cast<int64_t>(ie));
            ie->instance = i;
            lm::SetInstanceOnLayer(i, layer);
            break;
        }
        case eLayerElement_TileGroup: {
            auto* g = static_cast<CLayerTileGroupElement*>(e);
            // An empty group still becomes ready, just without blocks.
            if (g->tileList == nullptr || g->tileCount <= 0) break;
            // The records follow a 4-byte start and one pointer per tile. With 8-byte pointers and
            // 10 tiles they begin at byte 4 + 80 = 84.
            const uint8_t* records = g->tileList + 4 + size_t(g->tileCount) * sizeof(void*);
            TileBlock* block = nullptr;
            for (int32_t k = 0; k < g->tileCount; ++k) {
                // Starts a new block at tile 0 and again whenever the current one is full, so the
                // blocks keep the tiles' order.
                if (k % TileBlock::kEntries == 0) {
                    block = LayerPool_TakeTileBlock();
                    block->prev = g->blocks.tail;
                    if (g->blocks.tail != nullptr) g->blocks.tail->next = block; else g->blocks.head = block;
                    g->blocks.tail = block;
                    ++g->blocks.count;
                }
                // The 48-byte room-data tile: x, y, sprite, left, top, width,
                // height, depth, a carried value, x scale, y scale, colour.
                int32_t w[12];
                // Copied bytewise because a record need not be aligned for direct access as
                // integers.
                std::memcpy(w, records + size_t(k) * 48, sizeof w);
                float sx, sy;
                // These two words hold the bits of floats, so they are copied and not converted.
                std::memcpy(&sx, &w[9], 4);
                std::memcpy(&sy, &w[10], 4);
                TileEntry& t = block->entries[k % TileBlock::kEntries];
                // The colour word is split: the low 24 bits are the colour and the top byte the
                // alpha. 0x80FFFFFF gives colour 0xFFFFFF and alpha 128/255, about 0.5.
                t = TileEntry{float(w[0]), float(w[1]), w[2], w[3], w[4], w[5], w[6], float(w[7]), w[8], sx, sy,
                              uint32_t(w[11]) & 0xFFFFFFu, float(uint32_t(w[11]) >> 24) / 255.0f, 1};
                ++block->used;
            }
            break;
        }
        case eLayerElement_Particle: {
            // A room's element names an asset: the particle module makes its
            // system (without it no system can exist).
            if (g_LayerParticleHooks.createForElement != nullptr)
                g_LayerParticleHooks.createForElement(static_cast<CLayerParticleElement*>(e),
                                                      layer != nullptr ? layer->id : -1);
            break;
        }
        case eLayerElement_Sequence:
            // On failure the element stays not ready and can be set up again later.
            if (!lm::SequenceManager_NewInstance(room, static_cast<CLayerSequenceElement*>(e))) {
                Error_Warning("Couldn't create new sequence instance for layer element\n");
                return;
            }
            break;
        default: break;
    }
    e->runtimeReady = 1;
}

void CLayerManager::TearDownElement(CRoom* room, CLayerElementBase* e) {
    // An element that was not set up has nothing to undo, so calling this twice does no harm.
    if (e == nullptr || e->runtimeReady == 0) return;
    switch (e->Kind()) {
        case eLayerElement_Instance: {
            auto* ie = static_cast<CLayerInstanceElement*>(e);
            // Looked up by id again and not through the stored pointer, as the instance may be
            // gone by now.
            CInstance* i = Instance_FindById(ie->instanceId);
            if (i != nullptr) lm::ClearInstanceLayer(i);
            ie->instance = nullptr;
            break;
        }
        case eLayerElement_TileGroup: {
            auto* g = static_cast<CLayerTileGroupElement*>(e);
            for (TileBlock* b = g->blocks.head; b != nullptr;) {
                // Read before the block goes back to its pool, after which its link must not be
                // used.
                TileBlock* n = b->next;
                LayerPool_GiveTileBlock(b);
                b = n;
            }
            g->blocks = TileBlockList{};
            break;
        }
        case eLayerElement_Sequence: {
            // Leaves the room's sequence list before the instance is destroyed and its id
            // forgotten.
            if (room != nullptr) room->RemoveSequenceElement(e->id);
            auto* se = static_cast<CLayerSequenceElement*>(e);
            if (lm::s_sequenceHooks.destroyInstance != nullptr) lm::s_sequenceHooks.destroyInstance(se->instanceId);
            se->instanceId = -1;
            break;
        }
        default: break;
    }
    e->runtimeReady = 0;
}

void CLayerManager::RemoveElement(CRoom* room, int32_t id, bool destroyEmptyLayer, bool destroyInstance,
                                  bool leavePendingSet) {
    if (room == nullptr) return;
    auto* e = static_cast<CLayerElementBase*>(room->lastElement);
    // The same last-element shortcut as in GetElementFromID; an unknown id is ignored.
    if (e == nullptr || e->id != id) {
        e = RoomElementMap_Find(room, id);
        if (e == nullptr) return;
        room->lastElement = e;
    }
    RemoveElementPtr(room, e, destroyEmptyLayer, destroyInstance, leavePendingSet);
}

void CLayerManager::RemoveElementPtr(CRoom* room, CLayerElementBase* e, bool destroyEmptyLayer, bool destroyInstance,
                                     bool leavePendingSet) {
    if (room == nullptr || e == nullptr) return;
    const int32_t kind = e->Kind();
    // An unknown kind leaves the element where it is, as neither its owned data nor its pool would
    // be known.
    if (kind < 1 || kind > 9) {
        Error_Raise("Trying to remove layer element of unknown type: %d\n", e->type);
        return;
    }
    // LayerPending_Apply passes false because it has already taken the element out of the set and
    // cleared its bit.
    if (leavePendingSet) {
        LayerPending_Remove(e);
        e->type &= ~kLayerElementPendingBit;
    }
    // The maps and the cache are cleared first, so code run by the steps below cannot find the
    // element by id any more.
    room->elementMap.Remove(e->id);
    lm::ForgetLastElement(room, e);
    TearDownElement(room, e);
    if (kind == eLayerElement_Instance) {
        auto* ie = static_cast<CLayerInstanceElement*>(e);
        lm::RemoveInstanceElementEntry(room, ie);
        // Tear-down clears this pointer, so the block serves an element that had an instance but
        // was not marked ready.
        if (ie->instance != nullptr) {
            if ((ie->instance->instanceFlags & lm::kLayerKindFlags) != 0) g_InstanceListsDirty = true;
            ie->instance->instanceFlags &= ~(kInstanceOnLayer | kInstanceCollisionSpace1);
            ie->instance->layer = -1;
            ie->instance = nullptr;
        }
        // Goes by the recorded id, since the instance pointer has been cleared by now.
        if (destroyInstance) FrameCalls_DestroyTarget(nullptr, nullptr, ie->instanceId, true, false);
    }
    lm::FreeOwnedData(e);
    // Kept in a local because the element's fields must not be read after it returns to its pool.
    CLayer* layer = e->layer;
    if (layer != nullptr) lm::UnlinkElement(layer, e);
    LayerPool_GiveElement(e);
    // Tested after the unlinking, so the count no longer includes this element. Other layers stay
    // even when empty.
    if (destroyEmptyLayer && layer != nullptr && layer->dynamic != 0 && layer->elements.count == 0) {
        DestroyLayer(room, layer->id);
    }
}

void CLayerManager::RepositionInstanceElement(CRoom* room, CInstance* i) {
    if (room == nullptr || i == nullptr) return;
    CLayerInstanceElement* e = RoomInstanceElementMap_Find(room, i->id);
    // On UI layers elements are sorted by their order value, so activation does not move them.
    if (e == nullptr || e->layer == nullptr || e->layer->kind != kLayerKindRoom) return;
    CLayer* l = e->layer;
    lm::UnlinkElement(l, e);
    // Active instances go to the head and deactivated ones to the tail, which the layer activation
    // builtins rely on. The head is read after the unlinking, so the element cannot be linked
    // before itself.
    lm::LinkElementBefore(l, e, (i->instanceFlags & kInstanceDeactivated) != 0 ? nullptr : l->elements.head);
}

// --- instances ----------------------------------------------------------------------------------------

void CLayerManager::AddInstance(CRoom* room, CInstance* i) {
    if (room == nullptr || i == nullptr || (i->instanceFlags & kInstanceOnLayer) != 0) return;
    // Three places are tried in turn: the layer id the instance carries, the layer of its
    // placeholder, and a dynamic layer at its depth.
    CLayer* l = i->layer != -1 ? GetLayerFromID(room, i->layer) : nullptr;
    // A placeholder the room data made for this id holds the instance's place.
    CLayerInstanceElement* placeholder = RoomInstanceElementMap_Find(room, i->id);
    // The placeholder counts only if no instance is bound to it and its layer is still the one the
    // room has under that id.
    if (l == nullptr && placeholder != nullptr && placeholder->instance == nullptr && placeholder->layer != nullptr &&
        GetLayerFromID(room, placeholder->layer->id) == placeholder->layer) {
        l = placeholder->layer;
    }
    if (l == nullptr) {
        // Layer depths are whole numbers, so the instance's depth is made one before the search.
        const int32_t d = Room_TruncateToInt32(double(i->depth));
        l = FindLayerAtDepth(room, d, true);
        if (l == nullptr) l = NewDynamicLayer(room, d);
    }
    AddInstanceToLayer(room, l, i, 0);
}

void CLayerManager::AddInstanceToLayer(CRoom* room, CLayer* layer, CInstance* i, int32_t order) {
    // An instance already on a layer is refused; callers take it off with RemoveInstance first.
    if (room == nullptr || layer == nullptr || i == nullptr || (i->instanceFlags & kInstanceOnLayer) != 0) return;
    CLayerInstanceElement* e = RoomInstanceElementMap_Find(room, i->id);
    const bool reused = e != nullptr;
    // The element belongs to an instance already, so a second binding is reported and dropped.
    if (e != nullptr && e->instance != nullptr) {
        Error_Warning("Attempting to add instance %d multiple times to a layer\n", i->id);
        return;
    }
    if (e == nullptr) {
        e = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(eLayerElement_Instance));
        e->id = LayerElement_NewId();
        e->instanceId = i->id;
        // The order given counts for a new element only; a placeholder keeps the one it has.
        e->order = order;
    }
    e->instance = i;
    lm::SetInstanceOnLayer(i, layer);
    // The instance takes over the layer's depth, which also drops any fraction it had.
    i->depth = float(layer->depth);
    // The binding is done here, so SetUpElement has no work left and will skip the element.
    e->runtimeReady = 1;
    if (!reused) {
        // An instance in the inactive list goes to the tail, the others where InsertElement puts
        // them.
        InsertElement(room, layer, e, (i->instanceFlags & kInstanceInInactiveList) != 0);
    } else if ((i->instanceFlags & kInstanceDeactivated) != 0 && e->layer != nullptr &&
               e->layer->kind == kLayerKindRoom) {
        CLayer* l = e->layer;
        // A reused placeholder normally keeps its place in the list; for a deactivated instance it
        // moves to the tail with the others of its sort.
        lm::UnlinkElement(l, e);
        lm::LinkElementBefore(l, e, nullptr);
    }
}

void CLayerManager::RemoveInstance(CRoom* room, CInstance* i) {
    if (room == nullptr || i == nullptr || (i->instanceFlags & kInstanceOnLayer) == 0) return;
    CLayer* l = GetLayerFromID(room, i->layer);
    if (l == nullptr) {
        // The layer is gone, so there is no element list to update and clearing the instance's own
        // fields is enough.
        lm::ClearInstanceLayer(i);
        return;
    }
    RemoveInstanceFromLayer(room, l, i);
}

void CLayerManager::RemoveInstanceFromLayer(CRoom* room, CLayer* layer, CInstance* i) {
    if (room == nullptr || layer == nullptr || i == nullptr || (i->instanceFlags & kInstanceOnLayer) == 0) return;
    CLayerInstanceElement* e = RoomInstanceElementMap_Find(room, i->id);
    if (e == nullptr || e->layer == nullptr) return;
    // The element stands on another layer than the caller named. It is left untouched, since
    // unlinking it here would spoil that other layer's count and ends.
    if (e->layer != layer) {
        Error_Warning("Layer system integrity compromised, instance %d not on layer %d\n", i->id, layer->id);
        return;
    }
    room->elementMap.Remove(e->id);
    room->instanceElementMap.Remove(i->id);
    lm::UnlinkElement(layer, e);
    lm::ForgetLastElement(room, e);
    LayerPool_GiveElement(e);
    lm::ClearInstanceLayer(i);
    // May give the layer back to its pool, so a caller must not use a dynamic layer after taking
    // its last instance off.
    if (layer->dynamic != 0 && layer->elements.count == 0) DestroyLayer(room, layer->id);
}

void CLayerManager::ChangeInstanceDepth(CRoom* room, CInstance* i) {
    if (room == nullptr || i == nullptr || (i->instanceFlags & kInstanceOnLayer) == 0) return;
    CLayer* l = GetLayerFromID(room, i->layer);
    if (l == nullptr) return;
    const int32_t d = Room_TruncateToInt32(double(i->depth));
    // Also covers instances whose layer was moved by layer_depth: their depth already matches and
    // nothing happens.
    if (d == l->depth) return;
    // For a small change the layer moves along with its only instance instead of being destroyed
    // and made again. From 100 to 110 the layer itself goes to 110; from 100 to 120 the difference
    // is not below 20 and the instance changes layers.
    if (std::fabs(double(i->depth) - double(l->depth)) < 20.0 && l->dynamic != 0 && l->elements.count == 1) {
        // Merging is allowed here, so the instance ends up with the others when a dynamic layer
        // already stands at the new depth.
        if (l->elements.head == RoomInstanceElementMap_Find(room, i->id)) ChangeLayerDepth(room, l, d, true);
        return;
    }
    RemoveInstance(room, i);
    i->layer = -1;
    // The flag is still set when the removal was turned down, and AddInstanceToLayer would refuse
    // the instance; returning avoids making a layer that stays empty.
    if ((i->instanceFlags & kInstanceOnLayer) != 0) return;
    CLayer* target = FindLayerAtDepth(room, d, true);
    if (target == nullptr) target = NewDynamicLayer(room, d);
    AddInstanceToLayer(room, target, i, 0);
}

// The element comes without a layer; AddElement or AddElementAtDepth gives it an id and a place.
// The same holds for the sequence, sprite and text makers below.
CLayerParticleElement* CLayerManager::NewParticleElement() {
    return static_cast<CLayerParticleElement*>(LayerPool_TakeElement(eLayerElement_Particle));
}
void Layers_SetSequenceHooks(const LayerSequenceHooks* hooks) {
    // The struct is copied, so the caller's own need not outlive the call. Null clears all hooks.
    lm::s_sequenceHooks = hooks != nullptr ? *hooks : LayerSequenceHooks{};
}
const LayerSequenceHooks& Layers_SequenceHooks() { return lm::s_sequenceHooks; }

CLayerSequenceElement* CLayerManager::NewSequenceElement() {
    return static_cast<CLayerSequenceElement*>(LayerPool_TakeElement(eLayerElement_Sequence));
}
CLayerSpriteElement* CLayerManager::NewSpriteElement() {
    return static_cast<CLayerSpriteElement*>(LayerPool_TakeElement(eLayerElement_Sprite));
}
CLayerTextElement* CLayerManager::NewTextElement() {
    return static_cast<CLayerTextElement*>(LayerPool_TakeElement(eLayerElement_Text));
}

// Empties the room of layers without destroying instances: they merely lose their layer.
// RemoveElementPtr is not used, as it can run destroy handling and remove layers by itself.
void CLayerManager::FreeRoomLayers(CRoom* room) {
    if (room == nullptr) return;
    while (CLayer* l = room->layers.first) {
        while (CLayerElementBase* e = l->elements.head) {
            lm::UnlinkElement(l, e);
            if (e->Kind() == eLayerElement_Instance) {
                auto* ie = static_cast<CLayerInstanceElement*>(e);
                // Done while the pointer is still there, as tear-down resets it.
                if (ie->instance != nullptr) lm::ClearInstanceLayer(ie->instance);
            }
            // Must come before the release, or LayerPending_Apply would later handle an element
            // that is back in its pool.
            LayerPending_Remove(e);
            lm::ReleaseElement(room, e);
        }
        lm::UnlinkLayer(room, l);
        room->layerMap.Remove(l->id);
        l->Destroy();
        LayerPool_GiveLayer(l);
    }
    room->lastElement = nullptr;
}

// --- the pending-removal set and the depth queue ---------------------------------------------------

void LayerPending_Add(CLayerElementBase* e) {
    // The bit in the type shows that the element is in the set, so adding it twice leaves one
    // entry.
    if (e == nullptr || (e->type & kLayerElementPendingBit) != 0) return;
    e->type |= kLayerElementPendingBit;
    lm::Pending().push_back(e);
}

// One erase is enough because LayerPending_Add allows a single entry per element. The pending bit
// is left for the caller to clear.
void LayerPending_Remove(CLayerElementBase* e) {
    auto& set = lm::Pending();
    for (size_t k = 0; k < set.size(); ++k) {
        if (set[k] != e) continue;
        set.erase(set.begin() + long(k));
        return;
    }
}

int32_t LayerPending_Count() { return int32_t(lm::Pending().size()); }

void LayerPending_Apply() {
    auto& set = lm::Pending();
    // Takes the front element and tests the set again each time, so elements added or removed
    // while one is being dropped are handled properly.
    while (!set.empty()) {
        CLayerElementBase* e = set.front();
        set.erase(set.begin());
        e->type &= ~kLayerElementPendingBit;
        // The instance is kept, since only its element goes, but a dynamic layer left empty is
        // destroyed.
        CLayerManager::RemoveElementPtr(g_RunRoom, e, true, false, false);
    }
}

void Layers_ApplyDepthChanges() {
    // An instance freed after it queued leaves an empty slot.
    for (int32_t k = 0; k < g_DepthChangeCount; ++k) {
        // The count is read again on each turn, so a change queued during the pass is still
        // applied in it.
        if (g_DepthChangeQueue[k] != nullptr) CLayerManager::ChangeInstanceDepth(g_RunRoom, g_DepthChangeQueue[k]);
    }
}

void Layers_InstallServices() {
    // Starts from the services in place, so entries not set below keep their values.
    RoomServices s = Room_Services();
    s.addInstance = CLayerManager::AddInstance;
    s.addInstanceToLayer = lm::SvAddInstanceToLayer;
    s.removeInstance = CLayerManager::RemoveInstance;
    s.layerFromId = CLayerManager::GetLayerFromID;
    s.layerFromName = CLayerManager::GetLayerFromName;
    s.layerDepth = lm::SvLayerDepth;
    s.layerIsDynamic = lm::SvLayerIsDynamic;
    s.layerKind = lm::SvLayerKind;
    s.refreshInstance = lm::SvRefreshInstance;
    // This call and the next get the table before Room_SetServices installs it, so it goes in
    // after both have had it.
    Layers_InstallRoomChangeServices(&s);
    Layers_InstallUpdate(&s);
    Room_SetServices(&s);
    Layers_InstallTransitionServices();
    // From here on the frame stages run the queued depth changes and the pending removals.
    g_FrameStages.applyDepthChanges = Layers_ApplyDepthChanges;
    g_FrameStages.applyLayerElementRemovals = LayerPending_Apply;
}
