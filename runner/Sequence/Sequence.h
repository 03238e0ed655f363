// Sequences, the sequence instances that play them and the evaluation nodes
// those instances keep: collected script objects (kinds 8, 9 and 18) whose
// script properties are in SequenceProperties.h. The manager's tables are
// filled by the reader (SequenceLoad.h), through NewSequence / NewInstance
// or by registering objects made elsewhere (tests); listed objects are kept
// alive by the keep-alive container. The update and evaluation are in
// SequenceUpdate.h; the rest of the family (stamps, curves, keyframe stores,
// keys, tracks) is in SequenceBase.h, AnimCurve.h, KeyframeStore.h,
// TrackKeys.h and Tracks.h.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/TrackPath.h"
#include "runner/Sprite/SpriteFrameSequence.h"

struct CLayerSequenceElement;
struct RValue;
class CSequenceBaseTrack;
class IKeyframeStore;

// Track kinds.
enum SequenceTrackKind : int32_t {
    eTrack_Graphic = 1,
    eTrack_Audio = 2,
    eTrack_Real = 3,
    eTrack_Colour = 4,
    eTrack_Bool = 5,
    eTrack_String = 6,
    eTrack_Sequence = 7,
    eTrack_ClipMask = 8,
    eTrack_ClipMaskMask = 9,
    eTrack_ClipMaskSubject = 10,
    eTrack_Group = 11,
    eTrack_SpriteFrames = 13,
    eTrack_Instance = 14,
    eTrack_Text = 17,
    eTrack_Particle = 18,
    eTrack_AudioEffect = 19,
};

// Whether the kind only carries parameters (not drawn, no evaluation node).
bool SequenceTrack_IsParameter(int32_t kind);

// Playback modes (kSequencePlayOnce, kSequencePlayLoop, kSequencePlayPingPong)
// and the head's wrap over a length: runner/Sprite/SpriteFrameSequence.h.

// A sequence asset: a collected script object of kind 8, class "Sequence".
// What the manager's table holds is kept alive by the keep-alive container;
// a sequence that left the table is freed by the collector once unreachable.
struct CSequence : public CSequenceBaseClass {
    int32_t index = -1;
    float length = 0;
    float xOrigin = 0, yOrigin = 0;
    float playbackSpeed = 30.0f;
    int32_t playbackSpeedType = 0;  // 0 frames a second, 1 frames a game frame
    int32_t playbackMode = kSequencePlayOnce;
    std::string name;              // empty: no name
    // The asset's frame size, 0 unless set (sprite sequences take the
    // sprite's size; a UI layer measures a sequence by it).
    float width = 0, height = 0;

    // What the data-file reader fills (SequenceLoad.cpp). The collected
    // objects below are kept alive while the sequence exists.
    float volume = 1;
    uint32_t extra[2] = {0, 0};  // the two words after the volume, kept unread
    uint8_t editorFlag = 0;      // 1 for sequences of the game data
    IKeyframeStore* messageKeyframes = nullptr;  // CKeyFrameStore<CMessageEventKey>
    IKeyframeStore* momentKeyframes = nullptr;   // CKeyFrameStore<CMomentEventKey>
    std::vector<CSequenceBaseTrack*> trackList;  // top-level tracks, first in front
    // Event kind (0-6) -> function index, until Sequence_Prepare binds them.
    std::vector<std::pair<int32_t, int32_t>> eventScripts;
    // Event kind (0-6) -> function index bound by Sequence_Prepare (-1 none).
    int32_t eventMethods[7] = {-1, -1, -1, -1, -1, -1, -1};

    // Kind 8 with the "Sequence" class and prototype, the two event stores
    // and the eight "event_*" members set to -1.
    CSequence();
    CSequence(const CSequence&) = delete;
    CSequence& operator=(const CSequence&) = delete;
    ~CSequence() override;
    // Marks the two event stores and the top-level tracks.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Puts track at the front of the top-level list (or its end), taking it
    // from the parent it had; its parent becomes the sequence.
    void AddTrack(CSequenceBaseTrack* track, bool append);
    // Takes track out of the top-level list; false when it is not there.
    bool RemoveTrack(CSequenceBaseTrack* track);
};

// Applies the sequence's playback mode to the head: once clamps to [0, length]
// and finishes at the end it travels to; loop wraps into [0, length); ping-pong
// reflects and sets the direction (-1 or +1). finished is set false first,
// wrapped only ever set true. A null sequence changes nothing; a loop or
// ping-pong of length 0 or less puts the head at 0.
void WrapHeadPosition(const CSequence* sequence, float& head, float& direction, bool& finished, bool& wrapped);

// One evaluated track: its local matrix and the parameter values it has at
// the head, combined with its parent's (SequenceUpdate.cpp). The n-th
// evaluated track of a list always uses the n-th node of the chain.
// The object kind of evaluation nodes.
constexpr int32_t kObjectKindEvalNode = 18;

struct TrackEvalNode : public CSequenceBaseClass {
    // Kind 18 with the "SequenceEvalNode" class and prototype.
    TrackEvalNode();
    // Frees the text-effects record.
    ~TrackEvalNode() override;
    TrackEvalNode(const TrackEvalNode&) = delete;
    TrackEvalNode& operator=(const TrackEvalNode&) = delete;
    // Marks the track, the next sibling, the parent and the first child.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    CSequenceBaseTrack* track = nullptr;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float lastHead = -1.0f;     // -1: never evaluated
    uint8_t overrideFlags = 0;  // bits 0/1 origin by script, bit 2 image speed, bit 3 image index
    uint64_t absoluteMask = 0;  // parameters held by creation-only sub-tracks
    uint64_t setMask = 0;       // bit n: parameter n has a value
    float posX = 0, posY = 0, rotation = 0, scaleX = 1, scaleY = 1;
    float colourA[4] = {1, 1, 1, 1};  // colour multiply
    float colourB[4] = {0, 0, 0, 0};  // colour add
    float originX = 0, originY = 0;
    float gain = 1, pitch = 1;
    float falloff[3] = {100, 10000, 1};  // reference, maximum, factor
    float imageIndex = 0, imageSpeed = 1;
    float framePosition = -1;  // image time: frames advanced under an image-speed track, -1 none
    void* fontEffect = nullptr;  // the text-effects record (FontEffectParams), owned
    uint32_t textOverrideFlags = 0;  // bits 20-23: frame size, char, line, paragraph spacing
    float frameWidth = -1, frameHeight = -1;
    float charSpacing = 0, lineSpacing = 0, paragraphSpacing = 0;
    int32_t kindValue = -1;  // sprite, emitter, instance or particle system by track kind
    int32_t soundIndex = -1;  // audio tracks: the voice playing, -1 none
    TrackEvalNode* parent = nullptr;    // not owned
    TrackEvalNode* children = nullptr;  // not owned
    TrackEvalNode* next = nullptr;      // not owned
};
constexpr uint8_t kNodeOverrideImageSpeed = 1u << 2;
constexpr uint8_t kNodeOverrideImageIndex = 1u << 3;
constexpr uint32_t kNodeTextFrameSize = 1u << 20;
constexpr uint32_t kNodeTextCharSpacing = 1u << 21;
constexpr uint32_t kNodeTextLineSpacing = 1u << 22;
constexpr uint32_t kNodeTextParagraphSpacing = 1u << 23;

// A sequence instance: a collected script object of kind 9, class
// "SequenceInstance", kept alive while listed in the instance table.
struct CSequenceInstance : public CSequenceBaseClass {
    CSequenceInstance();
    CSequenceInstance(const CSequenceInstance&) = delete;
    CSequenceInstance& operator=(const CSequenceInstance&) = delete;
    ~CSequenceInstance() override;
    // Marks the played sequence (while listed in the table), the nodes the
    // evaluation made and the room instances the instance tracks show.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    // Pausing does nothing when paused; it pauses the audio map's playing
    // sounds and detaches the room instances the instance tracks show.
    // Resuming does nothing unless paused; it resumes the paused sounds (the
    // next evaluation attaches the room instances again).
    void Pause();
    void Resume();
    // Marks (or unmarks) every room instance of the instance map as in this
    // sequence instance.
    void SetInstancesAttached(bool attach);
    int32_t id = -1;
    int32_t sequenceIndex = -1;
    TrackEvalNode* evalTree = nullptr;  // the evaluation's nodes are in ownedNodes
    float head = 0, previousHead = 0;
    int32_t direction = 1;
    float speedScale = 1;
    float volume = 1;
    int32_t elementId = -1;  // cached by the "elementID" property
    bool paused = false, finished = false, started = false, wrapped = false;
    std::vector<TrackEvalNode*> ownedNodes;  // collected: freed by the collector
    // Room instances the instance tracks created, in creation order
    // (destroyed with the instance).
    std::vector<int32_t> createdInstances;
    // One entry per instance-track key reached, by its track path: the key
    // that asked for it (or was overridden), an object still to be created
    // (-1 none), the room instance shown (-1 none), and whether the sequence
    // created that instance and so destroys it.
    struct InstanceEntry {
        const void* key = nullptr;
        int32_t object = -1;
        int32_t id = -1;
        bool created = false;
    };
    TrackPathMap<InstanceEntry> instances;
    // One entry per audio-track key reached, by its track path: the voice playing
    // (-1 none), the direction it started in and the key's emitter.
    struct AudioEntry {
        int32_t sound = -1;
        int32_t direction = 1;
        int32_t emitter = -1;
    };
    TrackPathMap<AudioEntry> audio;
    // Stops every sound of the audio map, frees the emitters that still
    // exist and empties the map.
    void StopAudio();
    // StopAudio, then the weak references are cleared. The collector runs it
    // on the main thread (its sweep, or Free), never on its own thread.
    void PreFree() override;
    // One entry per particle track reached, by its track path: the particle
    // key the live system was made for and that system (-1 none).
    struct ParticleEntry {
        const void* key = nullptr;
        int32_t system = -1;
    };
    TrackPathMap<ParticleEntry> particles;
};

// The sequence and instance tables: ids are slots; a free slot is null.
// Tables double when full (from 0 to 1) and new objects take the lowest free
// slot.
namespace CSequenceManager {
// Objects the manager makes and keeps alive, with their id set to their slot.
CSequence* NewSequence();
CSequenceInstance* NewInstance();
// Frees the slot holding the object (what the manager made leaves the
// keep-alive container; the collector frees it); null and unlisted objects do
// nothing. Destroying an instance also destroys the
// room instances its instance tracks created (those still alive).
void DeleteSequence(CSequence* sequence);
void DestroyInstance(CSequenceInstance* instance);
// Registers an object made elsewhere in the slot of its own index (or id),
// growing the table to reach it. Not kept alive: the caller keeps it while
// registered. A negative index or a used slot is refused.
void AddSequence(CSequence* sequence);
void AddInstance(CSequenceInstance* instance);
// Bounded by the capacity: null for negative ids, ids at or past the
// capacity and free slots.
CSequence* GetSequence(int32_t index);
CSequenceInstance* GetInstance(int32_t id);
// The first sequence, in slot order, whose name equals text byte for byte;
// sequences without a name are skipped.
CSequence* FindSequenceByName(const char* text);
// Makes the sequence table exactly the given slots, kept alive by the manager
// (count = capacity = slots.size(), empty slots counted); each sequence gets
// its slot as index and the editor flag; what the table held is cleared first.
void SetLoaded(const std::vector<CSequence*>& slots);
int32_t GetSequenceCount();
int32_t GetSequenceCapacity();
int32_t GetInstanceCount();
int32_t GetInstanceCapacity();
// The sequence a script value names: a struct of kind 8 (another struct
// gives null), a name, or a sequence handle read against the capacity.
CSequence* GetSequenceFromValue(const RValue* value);
// Whether the sequence is listed in the table.
bool ContainsSequence(const CSequence* sequence);
}  // namespace CSequenceManager

// The member holding the handler of event kind 0-7 ("event_create" ...
// "event_broadcast_message"); null outside.
const char* Sequence_EventMemberName(int32_t kind);

// The object a script value holds when it is a sequence (kind 8) or a
// sequence instance (kind 9), else null.
CSequence* Sequence_FromValue(const RValue* value);
CSequenceInstance* SequenceInstance_FromValue(const RValue* value);

// Asset hooks (asset kind 9): by slot, the name (null when unnamed) and the
// first slot of a name (-1 when none).
bool Sequence_Exists(int32_t index);
const char* Sequence_GetName(int32_t index);
int32_t Sequence_Find(const char* name);

class CRoom;
namespace CSequenceManager {
// Forgets every sequence and instance (those the manager made leave the
// keep-alive container) and frees both tables.
void Clear();
// A room record's own sequence list: count ids (read as they lie, any
// alignment). With a room and at least one id, a room layer "Sequence" at
// depth 0 gets, in list order, a sequence element at (0, 0) for each id
// that names an existing sequence (others are skipped), added without its
// set-up: the room's start sets it up and plays it.
void AddRoomSequences(CRoom* room, const uint8_t* ids, int32_t count);
}  // namespace CSequenceManager

// The rooms' sequence-element hooks (Layers_SetSequenceHooks): an element's
// instance made, its handlers run and its end, and AddRoomSequences
// (SequenceElements.cpp).
struct LayerSequenceHooks;
const LayerSequenceHooks& Sequence_LayerHooks();
