// What the rooms ask of the sequence module for their sequence elements:
// an element's sequence instance made, its handlers run, the instance
// destroyed, and a room record's own sequence list placed on a layer.
// Filled by Runner_InstallCoreHooks; until then no sequence instance can be
// made (an element being set up is warned about and stays not set up), no
// handler runs, nothing is destroyed and a room record's sequence list adds
// nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

class CRoom;
struct CLayerSequenceElement;

struct LayerSequenceHooks {
    // A new sequence instance playing the element's sequence from the
    // element's head at its speed: its id, -1 when none could be made.
    int32_t (*createInstance)(const CLayerSequenceElement* element);
    // Runs the handler of (type, subType) of the instance with that id,
    // whatever its state; no such instance: nothing.
    void (*performEvent)(int32_t instanceId, int32_t type, int32_t subType);
    // Runs the clean-up handler of the instance with that id, then destroys
    // it (with the room instances its instance tracks created); no such
    // instance: nothing.
    void (*destroyInstance)(int32_t instanceId);
    // A room record's own sequence list (count ids, read as they lie): a
    // room layer "Sequence" at depth 0 gets a sequence element for each id
    // that names an existing sequence.
    void (*addRoomSequences)(CRoom* room, const uint8_t* ids, int32_t count);
};

// Installs the hooks (copied); null removes them.
void Layers_SetSequenceHooks(const LayerSequenceHooks* hooks);
const LayerSequenceHooks& Layers_SequenceHooks();
