// The sequence module's side of the rooms' sequence-element hooks: the
// instance an element plays, its handlers and its end.
#include "runner/Room/LayerSequenceHooks.h"
#include "runner/Room/Layers.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sequence/SequenceUpdate.h"

namespace sequence_elements_cpp {

// head and previousHead start equal, on the element's head position, so no stretch counts as
// already played. -1 means the manager gave no instance.
int32_t CreateInstance(const CLayerSequenceElement* element) {
    CSequenceInstance* instance = CSequenceManager::NewInstance();
    if (instance == nullptr) return -1;
    instance->sequenceIndex = element->sequenceIndex;
    instance->head = instance->previousHead = element->headPosition;
    instance->speedScale = element->playbackSpeed;
    return instance->id;
}

void PerformEvent(int32_t instanceId, int32_t type, int32_t subType) {
    if (CSequenceInstance* instance = CSequenceManager::GetInstance(instanceId))
        SequenceInstance_PerformEvent(instance, type, subType);
}

void DestroyInstance(int32_t instanceId) {
    CSequenceInstance* instance = CSequenceManager::GetInstance(instanceId);
    if (instance == nullptr) return;
    // Event 12 goes out while the instance still exists for its handlers; once the manager has
    // destroyed it, the pointer is dead.
    SequenceInstance_PerformEvent(instance, 12, 0);
    CSequenceManager::DestroyInstance(instance);
}

}  // namespace sequence_elements_cpp

const LayerSequenceHooks& Sequence_LayerHooks() {
    namespace se = sequence_elements_cpp;
    // Made on the first call and kept, so the returned reference stays valid. The entries must
    // stay in the member order of LayerSequenceHooks.
    static const LayerSequenceHooks hooks = {se::CreateInstance, se::PerformEvent, se::DestroyInstance,
                                             CSequenceManager::AddRoomSequences};
    return hooks;
}
