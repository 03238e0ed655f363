// Layer builtins for the instances on a layer: putting an instance on a
// layer, asking whether an instance or an object's instance stands on one,
// an instance element's instance, destroying a layer's instances, and
// (de)activating a layer's instances together.
#include "runner/Code/Arguments.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"

namespace layer_instances_cpp {

// Releases the old value first, since a builtin may replace the default it wrote at its start.
void SetReal(RValue& result, double d) {
    RValue_FreeIfCounted(&result);
    RValue_FromReal(&result, d);
}

void SetBool(RValue& result, bool b) {
    RValue_FreeIfCounted(&result);
    RValue_FromBool(&result, b);
}

// Type in the high 32 bits, id in the low 32. The unsigned cast keeps a negative id such as -4
// from overwriting the type half.
void SetInstanceRef(RValue& result, int32_t id) {
    RValue_FreeIfCounted(&result);
    result.v64 = static_cast<int64_t>((static_cast<uint64_t>(kRefTypeInstance) << 32) | static_cast<uint32_t>(id));
    result.flags = 0;
    result.kind = VALUE_REF;
}

bool Deactivated(const CInstance* i) { return (i->instanceFlags & kInstanceDeactivated) != 0; }

// Null for elements of other kinds and also for an instance element that has no instance bound
// yet, so callers test one pointer for both.
CInstance* InstanceOf(CLayerElementBase* e) {
    return e->Kind() == eLayerElement_Instance ? static_cast<CLayerInstanceElement*>(e)->instance : nullptr;
}

// A room that is not running holds instance ids only: the element is
// replaced by a new one on the layer, bound when the room is entered.
void AddRecordedInstance(CRoom* room, CLayer* layer, int32_t id) {
    // An instance id has one element per room, so an element recorded earlier is looked up and
    // taken off before the new one is made.
    CLayerInstanceElement* old = RoomInstanceElementMap_Find(room, id);
    if (old != nullptr && old->layer != nullptr && old->layer->id != -1 && id != -1) {
        // The old layer is looked up again by id, which tells whether it is still registered with
        // the room before anything is removed from it.
        CLayer* mapped = RoomLayerMap_Find(room, old->layer->id);
        if (mapped != nullptr) {
            if (old->layer != mapped) {
                Error_Warning("Layer system integrity compromised, instance %d not on layer %d\n", id, mapped->id);
            } else {
                // An emptied dynamic layer goes, unless the element comes back to it.
                CLayerManager::RemoveElementPtr(room, old, old->layer != layer, false, true);
            }
        }
    }
    auto* e = static_cast<CLayerInstanceElement*>(LayerPool_TakeElement(eLayerElement_Instance));
    e->instanceId = id;
    // Both ids are set before InsertElement, which files the element by its own id and by its
    // instance id.
    e->id = LayerElement_NewId();
    CLayerManager::InsertElement(room, layer, e, false);
}

}  // namespace layer_instances_cpp

namespace lic = layer_instances_cpp;

// The result is -1 on success as well as on failure. In the running room the instance is moved at
// once; in another room its id is recorded on the layer.
void F_LayerAddInstance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lic::SetReal(result, -1);
    if (argc != 2) {
        Error_Raise("layer_add_instance() - wrong number of arguments");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    if (layer == nullptr) {
        Error_Raise("layer_add_instance() - could not find specified layer in current room");
        return;
    }
    const int32_t id = Arg_GetInt32(argc, args, 1);
    // No instance is looked up for a room that is not running: the id alone is stored.
    if (room != g_RunRoom) {
        lic::AddRecordedInstance(room, layer, id);
        return;
    }
    CInstance* i = Instance_FindById(id);
    if (i == nullptr) {
        Error_Raise("layer_add_instance() - could not find specified instance");
        return;
    }
    // Alone on this dynamic layer: taking it off would destroy the layer it
    // is to be put back on, so it stays where it is.
    if (layer->dynamic != 0 && (i->instanceFlags & kInstanceOnLayer) != 0 && i->layer == layer->id &&
        layer->elements.count == 1) {
        return;
    }
    // Must come before the add, because AddInstanceToLayer returns without effect while the
    // instance is still flagged as on a layer. An instance without a layer passes through
    // unchanged.
    CLayerManager::RemoveInstance(room, i);
    CLayerManager::AddInstanceToLayer(room, layer, i, 0);
}

void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lic::SetBool(result, false);
    if (argc != 2) {
        Error_Raise("layer_has_instance() - wrong number of arguments");
        return;
    }
    CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer == nullptr) {
        Error_Warning("layer_has_instance() - could not find specified layer in current room\n");
        return;
    }
    const int32_t v = Arg_GetInt32(argc, args, 1);
    // The second argument has two meanings: 100000 and above is an instance id, anything lower an
    // object index. So 100005 asks about one instance, while 12 asks about instances of object 12.
    if (v >= 100000) {
        CInstance* i = Instance_FindById(v);
        if (i == nullptr) {
            Error_Warning("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // Answered from the instance's own flag and layer id, without walking the elements.
        lic::SetBool(result, (i->instanceFlags & kInstanceOnLayer) != 0 && i->layer == layer->id);
        return;
    }
    for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        CInstance* i = lic::InstanceOf(e);
        if (i == nullptr) continue;
        // An instance of a descendant object matches too, so asking for a parent object finds its
        // children.
        if (i->objectIndex == v || (i->object != nullptr && Object_IsAncestor(i->object, v))) {
            lic::SetBool(result, true);
            return;
        }
    }
}

// Returns a reference to -4 when the element is missing or of another kind.
void F_LayerInstanceGetInstance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lic::SetInstanceRef(result, -4);
    if (argc != 1) {
        Error_Raise("layer_instance_get_instance() - wrong number of arguments");
        return;
    }
    CLayerElementBase* e = LayerArg_Element(CLayerManager::GetTargetRoom(), argc, args, 0, eLayerElement_Instance);
    // Uses the recorded id and not the instance pointer, so it also answers for an element that is
    // not bound yet.
    if (e != nullptr) lic::SetInstanceRef(result, static_cast<CLayerInstanceElement*>(e)->instanceId);
}

void F_LayerDestroyInstances(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lic::SetReal(result, -1);
    if (argc != 1) {
        Error_Raise("layer_destroy_instances() - takes one argument");
        return;
    }
    CRoom* room = CLayerManager::GetTargetRoom();
    if (room == nullptr) return;
    CLayer* layer = LayerArg_Layer(room, argc, args, 0);
    if (layer == nullptr) {
        Error_Warning("layer_destroy_instances() - can't find specified layer\n");
        return;
    }
    CLayerElementBase* e = layer->elements.head;
    while (e != nullptr) {
        // Compares the raw type, pending bit included, so an element that LayerPending_Add has
        // marked for removal is passed over here.
        if (e->type != eLayerElement_Instance) {
            e = e->next;
            continue;
        }
        // Destroy events may change the list: resume at the predecessor.
        CLayerElementBase* before = e->prev;
        // The emptied layer is kept, since the loop still reads its list, while the instance
        // itself is destroyed with its element.
        CLayerManager::RemoveElement(room, e->id, false, true, true);
        // In the list A, B, C, removing B resumes at A's new successor C. With no predecessor the
        // walk restarts at the head.
        e = before != nullptr ? before->next : layer->elements.head;
    }
}

void F_InstanceActivateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lic::SetReal(result, 0);
    if (argc != 1) {
        Error_Raise("instance_activate_layer() - wrong number of arguments");
        return;
    }
    CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer == nullptr) return;
    // Deactivated instances stand at the tail: walk back to the first active.
    for (CLayerElementBase* e = layer->elements.tail; e != nullptr; e = e->prev) {
        CInstance* i = lic::InstanceOf(e);
        if (i == nullptr) continue;
        // Stopping here relies on the order that RepositionInstanceElement keeps: deactivated
        // instances at the tail, active ones at the head. Elements without an instance are skipped
        // and do not end the walk.
        if (!lic::Deactivated(i)) break;
        i->SetDeactivated(false);
        // The flag changes at once; the instance is also recorded so that the change can be
        // followed up later.
        Run_AddActivationChange(i);
    }
}

// The mirror of instance_activate_layer: walks from the head, where the active instances stand,
// and stops at the first deactivated one.
void F_InstanceDeactivateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    lic::SetReal(result, 0);
    if (argc != 1) {
        Error_Raise("instance_deactivate_layer() - wrong number of arguments");
        return;
    }
    CLayer* layer = LayerArg_Layer(CLayerManager::GetTargetRoom(), argc, args, 0);
    if (layer == nullptr) return;
    for (CLayerElementBase* e = layer->elements.head; e != nullptr; e = e->next) {
        CInstance* i = lic::InstanceOf(e);
        if (i == nullptr) continue;
        if (lic::Deactivated(i)) break;
        i->SetDeactivated(true);
        Run_AddActivationChange(i);
    }
}
