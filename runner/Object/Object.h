// Object types: the templates instances are made from, and their event maps.
//
// The object chunk (OBJT) makes one CObject per entry, in chunk order; the
// entry's position is the object index. After the chunk is read the parent
// links are resolved and every type's event map is completed once: events a
// type does not define come from its nearest ancestor, and a collision event
// with a type also answers collisions with every descendant of that type.
// Dispatch then finds any event of any instance with one lookup.
//
// The table is Object_Map() (EngineGlobals.h): 512 buckets, never resized,
// object i in bucket i AND 511. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runner/Object/EngineGlobals.h"
#include "runner/Object/EventTypes.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/cArray.h"

class CCode;
class CInstance;

// Event keys are 64-bit: (type << 32) OR sub-type.
template <>
struct HashMapKey<int64_t> {
    static bool Equal(int64_t a, int64_t b) { return a == b; }
};

inline int64_t Event_Key(int32_t type, int32_t subType) {
    return int64_t((uint64_t(uint32_t(type)) << 32) | uint32_t(subType));
}
// The event map's hash of a key: the upper half of key × 0x9E3779B97F4A7C55,
// plus 1, with bit 31 cleared (never 0: 0 marks an empty bucket).
inline uint32_t Event_KeyHash(int64_t key) {
    const uint32_t h = uint32_t((uint64_t(key) * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
    return HashMap_StoredHash(h);
}

// Code attached to an object type under one event key. Several keys, in one
// map or in the maps of several types, may point at the same CEvent; the maps
// never own it (the object module keeps every CEvent it made and frees them
// in Object_Free).
class CEvent {
public:
    CEvent() = default;
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Reads an event entry from its action count on (image offset data): the
    // code index of the first action, when there is one, becomes the code.
    // False when the actions lie outside the image.
    bool Load(const uint8_t* image, size_t imageSize, uint32_t data);

    CCode* code = nullptr;  // owned; null: the event exists but runs nothing
    int32_t owner = -1;     // index of the type whose entry defined the event
};

// event key -> CEvent (24-byte entries).
class ObjectEventMap : public HashMap<int64_t, CEvent*> {
public:
    explicit ObjectEventMap(int32_t initialCapacity = 8);
    ~ObjectEventMap();
    ObjectEventMap(const ObjectEventMap&) = delete;
    ObjectEventMap& operator=(const ObjectEventMap&) = delete;

    CEvent* Find(int64_t key) const {
        const int32_t i = HashMap_FindIndex<int64_t, CEvent*>(this, key, Event_KeyHash(key));
        return i < 0 ? nullptr : entries[i].value;
    }
    // Adds the key or replaces what it pointed at.
    void Insert(int64_t key, CEvent* event) {
        HashMap_InsertHashed<int64_t, CEvent*>(this, key, event, Event_KeyHash(key));
    }
    bool Contains(int64_t key) const { return Find(key) != nullptr; }
    // Removes every entry and starts again with capacity 8.
    void Reset();
    int32_t Count() const { return count; }

    HashMapIterator<Entry> begin() const { return {entries, entries + capacity}; }
    HashMapIterator<Entry> end() const { return {entries + capacity, entries + capacity}; }
};

// child object index -> child (16-byte entries), direct children only.
class ObjectChildMap : public HashMap<int32_t, CObject*> {
public:
    explicit ObjectChildMap(int32_t initialCapacity = 4);
    ~ObjectChildMap();
    ObjectChildMap(const ObjectChildMap&) = delete;
    ObjectChildMap& operator=(const ObjectChildMap&) = delete;

    void Insert(int32_t index, CObject* child) {
        HashMap_InsertHashed<int32_t, CObject*>(this, index, child, HashMap_StoredHash(HashMap_HashInt(index)));
    }
    void Reset();
    int32_t Count() const { return count; }

    HashMapIterator<Entry> begin() const { return {entries, entries + capacity}; }
    HashMapIterator<Entry> end() const { return {entries + capacity, entries + capacity}; }
};

// A doubly linked list of instances: 24-byte nodes from the memory manager,
// new nodes at the tail (ObjectLists.cpp).
struct ObjectInstanceNode {
    ObjectInstanceNode* next;
    ObjectInstanceNode* prev;
    CInstance* instance;
};
struct ObjectInstanceList {
    ObjectInstanceNode* head;
    ObjectInstanceNode* tail;
    int32_t count;
};
// Frees every node; the list becomes empty.
void ObjectInstanceList_Free(ObjectInstanceList* list);

// Flag bits of CObject::flags.
constexpr uint32_t kObjectFlagSolid = 1u << 0;
constexpr uint32_t kObjectFlagVisible = 1u << 1;
constexpr uint32_t kObjectFlagPersistent = 1u << 2;
constexpr uint32_t kObjectFlagCollisionEvents = 1u << 3;  // takes part in some collision event
constexpr uint32_t kObjectFlagCollisionQueried = 1u << 5; // instances stay in the collision tree
constexpr uint32_t kObjectFlagCollisionExpanded = 1u << 6;
constexpr uint32_t kObjectFlagManaged = 1u << 7;

// The prefix of the internal object's name; lists meant for the game skip
// every object whose name starts with it.
constexpr const char* kInternalObjectPrefix = "__QXInternalObject__";
constexpr size_t kInternalObjectPrefixLength = 20;

class CObject {
public:
    explicit CObject(int32_t index);
    ~CObject();
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    // Back to the state of a new record (name freed, maps emptied, only the
    // visible flag, sprite and mask -1, no parent, physics off).
    void Clear();
    // Frees the old name and keeps a copy of text; null or empty: no name.
    void SetName(const char* text);
    // Frees the old name and keeps text (a memory-manager block) as it is.
    void TakeName(char* text);
    // Clear, then reads the entry at image offset entryOffset (everything but
    // the name). False, with the reason in error, when a field or a reference
    // lies outside the image.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t entryOffset, int32_t bytecodeVersion,
                       char* error, size_t errorSize);

    CEvent* GetEvent(int32_t type, int32_t subType) const { return events.Find(Event_Key(type, subType)); }
    bool HasEvent(int32_t type, int32_t subType) const { return GetEvent(type, subType) != nullptr; }

    // Adds the events of every ancestor that this type does not have yet,
    // nearest ancestor first.
    void InheritEvents();
    // Gives every collision event with a type to that type's descendants
    // (unless a nearer event exists for them) and takes the parent's expanded
    // collision events. Runs once per type (flag 6).
    void ExpandCollisionEvents();
    void AddCollisionEventToDescendants(CEvent* event, const CObject* other);
    // Sets flag 5 on this type and its descendants, stopping at any type that
    // already has flag 3 or 5.
    void MarkCollisionQueried();

    // Appends the instance to the type's own list and to the with-descendants
    // lists of the type and of each ancestor.
    static void AddInstance(CObject* type, CInstance* instance);
    // Takes the instance out of those lists; a list that does not hold it is
    // left as it is.
    static void RemoveInstance(CObject* type, CInstance* instance);

    char* name;
    CObject* parent;
    ObjectChildMap children;
    ObjectEventMap events;
    float* physicsPoints;  // pointCount (x, y) pairs, owned
    bool usesPhysics;
    bool sensor;
    bool awake;
    bool kinematic;
    int32_t shapeKind;       // 0 circle, 1 box, 2 polygon
    int32_t collisionGroup;
    float density;
    float restitution;
    float linearDamping;
    float angularDamping;
    float friction;
    int32_t pointCount;
    ObjectInstanceList instances;            // instances of exactly this type
    ObjectInstanceList instancesRecursive;   // of this type and its descendants
    uint32_t flags;
    int32_t spriteIndex;
    int32_t depth;
    int32_t parentIndex;
    int32_t maskIndex;
    int32_t objectIndex;
};

// The number of object indices in use (OBJT entries plus the internal
// object); the internal object's index is g_InternalObjectIndex
// (runner/Object/Instance.h).
extern int32_t g_ObjectCount;
// Set when some type's instances are under the rollback session's control.
extern bool g_AnyObjectManaged;

// Frees whatever an earlier load left and makes the table empty.
void Object_Init();
// The object chunk reader. chunk holds the body (u32 count, count u32 image
// offsets, 0 leaving an index without an object); every record reference is
// an image offset into image. bytecodeVersion is the general header's: it
// decides the physics block. Every count, offset and text reference is
// checked against the chunk and the image; a bad one, or a parent chain that
// loops, prints a message naming the chunk and the object on the error
// console and gives false.
bool Object_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* image, size_t imageSize,
                 int32_t bytecodeVersion);
// Resolves the parent links (false, with a message, when a chain loops),
// then inherits and expands the events of every type, in table order.
bool Object_LinkHierarchy();
// Nothing is left to prepare once the chunk is read.
bool Object_Prepare();
// Deletes every type, every event and its code; the count becomes 0.
void Object_Free();

bool Object_Exists(int32_t index);
// "<undefined>" when there is no such object; "" for an object without name.
const char* Object_Name(int32_t index);
// Index of the first type in table order whose name equals text, -1 none.
int32_t Object_FindByName(const char* text);
// Appends the index of every type that is not internal, in table order.
void Object_ListIndices(cArray<int32_t>* out);
// Whether ancestorIndex is on the parent chain of object (the chain ends at
// a parent index that names no object).
bool Object_IsAncestor(const CObject* object, int32_t ancestorIndex);

// Fills the variable-access paths' room and object-type hooks
// (runner/Variable/InstanceTargets.h; InstanceTargets.cpp).
void InstanceTargets_InstallCoreHooks();
