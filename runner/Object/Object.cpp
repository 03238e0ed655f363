/*
 * Builds the table of object types from the object chunk and completes their event maps, so a
 * later event lookup needs no walk up the parents. Object_Load reads each entry into a CObject,
 * Object_LinkHierarchy then sets the parent and child links, inherits events and spreads collision
 * events, and the internal object is added last. The maps share CEvent pointers, which belong to
 * the s_events array. Teardown therefore deletes the types before the events. The parent loop
 * check has to pass before inheritance or expansion runs, because those walks have no bound of
 * their own.
 */
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Runner/GameImage.h"
#include "runner/Support/ImageReader.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Support/Timing.h"
#include "tools/datafile/DataFileLayout.h"
#include "tools/datafile/DataFileRules.h"

int32_t g_ObjectCount = 0;
// -1 means there is no internal object; Object_Free tests for that before it looks the index up.
int32_t g_InternalObjectIndex = -1;
bool g_AnyObjectManaged = false;

namespace {

namespace objt = datafile::objt;

// Parent indices above this never make a parent link.
constexpr int32_t kMaxParentIndex = 99999;

// Every CEvent the loader made. The maps share them, so they are freed here,
// after every map that points at them is gone.
CEvent** s_events = nullptr;
// The first s_eventCount slots of s_events are in use, out of s_eventCapacity allocated ones.
int32_t s_eventCount = 0;
int32_t s_eventCapacity = 0;

// Registers the event in s_events before the caller fills it, so an event whose Load fails is
// still freed by FreeEvents. The array starts at 64 slots and doubles: 64, 128, 256.
CEvent* NewEvent(int32_t owner) {
    if (s_eventCount == s_eventCapacity) {
        const int32_t capacity = s_eventCapacity ? s_eventCapacity * 2 : 64;
        s_events = static_cast<CEvent**>(
            MemoryManager::ReAllocArray(s_events, size_t(capacity), sizeof(CEvent*), __FILE__, __LINE__));
        s_eventCapacity = capacity;
    }
    CEvent* event = new CEvent();
    event->owner = owner;
    s_events[s_eventCount++] = event;
    return event;
}

// Zeroes the count and the capacity along with the pointer, so the next NewEvent starts a new
// array of 64 slots.
void FreeEvents() {
    for (int32_t i = 0; i < s_eventCount; ++i) delete s_events[i];
    VN_FREE(s_events);
    s_events = nullptr;
    s_eventCount = 0;
    s_eventCapacity = 0;
}

// Events get code only when there is code: the scripts are compiled into the
// program, or the file has a code chunk.
bool CodeAvailable() { return g_CodeNativeMode || Wad_CodeChunkSeen(); }

// Returns false in every case, so a reader can report and leave in one statement. The text is cut
// to fit errorSize, and a null or zero-sized buffer skips the formatting.
bool Fail(char* error, size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Fail(char* error, size_t errorSize, const char* format, ...) {
    if (error != nullptr && errorSize > 0) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(error, errorSize, format, args);
        va_end(args);
    }
    return false;
}

template <class Map>
void InitMap(Map* map, int32_t capacity) {
    map->capacity = capacity;
    map->release = nullptr;
    HashMap_Rebuild(map);
}

}  // namespace

// ---------------------------------------------------------------------------
// Maps

ObjectEventMap::ObjectEventMap(int32_t initialCapacity) : HashMap<int64_t, CEvent*>{} {
    InitMap(this, initialCapacity);
}
// Only the entry array is freed. The CEvents may also sit in the maps of other types and stay with
// s_events.
ObjectEventMap::~ObjectEventMap() { HashMap_FreeEntries(entries); }
void ObjectEventMap::Reset() {
    HashMap_FreeEntries(entries);
    InitMap(this, 8);
}

ObjectChildMap::ObjectChildMap(int32_t initialCapacity) : HashMap<int32_t, CObject*>{} {
    InitMap(this, initialCapacity);
}
ObjectChildMap::~ObjectChildMap() { HashMap_FreeEntries(entries); }
void ObjectChildMap::Reset() {
    HashMap_FreeEntries(entries);
    InitMap(this, 4);
}

CEvent::~CEvent() { CodeHook_Delete(code); }

// data points at the action count, followed by the offset of the first action. A zero count, a
// zero action offset or a code index of -1 is valid and leaves code null; only data outside the
// image gives false.
bool CEvent::Load(const uint8_t* image, size_t imageSize, uint32_t data) {
    code = nullptr;
    const ImageReader r{image, imageSize};
    if (!r.Has(data, 4)) return false;
    // Only the first action is read; an event without actions has no code.
    if (r.U32(data) == 0) return true;
    // The sum is made in 64 bits, so an offset close to the 32-bit limit cannot wrap round to the
    // start of the image.
    if (!r.Has(uint64_t(data) + 4, 4)) return false;
    const uint32_t action = r.U32(uint64_t(data) + 4);
    if (action == 0) return true;
    if (!r.Has(action, objt::ACTION_SIZE)) return false;
    const int32_t codeIndex = r.I32(action + objt::ACTION_CODE_INDEX);
    if (codeIndex != -1 && CodeAvailable()) code = CodeHook_New(codeIndex, 0);
    return true;
}

// ---------------------------------------------------------------------------
// CObject

// The instance lists start empty: Clear frees them.
CObject::CObject(int32_t index)
    : name(nullptr), physicsPoints(nullptr), instances{}, instancesRecursive{}, objectIndex(index) {
    // Clear frees name and physicsPoints as well, so the initialiser list has to null them first.
    // objectIndex is the one field Clear leaves alone.
    Clear();
}

// Frees the list nodes but not the instances they name, and never follows parent or children
// pointers, so types can be deleted in any order.
CObject::~CObject() {
    ObjectInstanceList_Free(&instances);
    ObjectInstanceList_Free(&instancesRecursive);
    VN_FREE(name);
    VN_FREE(physicsPoints);
}

// Setting flags to visible alone also drops the collision flags, so a cleared type can be expanded
// again.
void CObject::Clear() {
    VN_FREE(name);
    name = nullptr;
    parent = nullptr;
    children.Reset();
    events.Reset();
    VN_FREE(physicsPoints);
    physicsPoints = nullptr;
    usesPhysics = sensor = awake = kinematic = false;
    shapeKind = 0;
    collisionGroup = 0;
    density = restitution = linearDamping = angularDamping = friction = 0.0f;
    pointCount = 0;
    ObjectInstanceList_Free(&instances);
    ObjectInstanceList_Free(&instancesRecursive);
    flags = kObjectFlagVisible;
    spriteIndex = -1;
    depth = 0;
    parentIndex = -1;
    maskIndex = -1;
}

// The old name is freed before text is copied, so text must not point into this object's own name.
void CObject::SetName(const char* text) {
    VN_FREE(name);
    name = (text != nullptr && text[0] != '\0') ? Mem_StrDup(text) : nullptr;
}

// The object owns text from here on and frees it with VN_FREE. Passing the current name would
// leave the field pointing at freed memory.
void CObject::TakeName(char* text) {
    VN_FREE(name);
    name = text;
}

// Each block is range-checked before it is read. On failure the object is left partly filled and
// the caller is expected to delete it; events made so far stay in s_events.
bool CObject::LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t entryOffset, int32_t bytecodeVersion,
                            char* error, size_t errorSize) {
    Clear();
    const ImageReader r{image, imageSize};
    const uint64_t e = entryOffset;
    if (!r.Has(e, objt::FIXED_SIZE)) {
        return Fail(error, errorSize, "entry at %u runs past the end of the file (%zu bytes)", entryOffset, imageSize);
    }

    uint32_t sprite = r.U32(e + objt::SPRITE);
    // The flag bit is stripped only when no guard bit is set. A stored 0xFFFFFFFF has the guard
    // bits set, so it stays whole and becomes -1, no sprite.
    if ((sprite & objt::SPRITE_FLAG_GUARD) == 0) sprite &= ~objt::SPRITE_FLAG_BIT;
    spriteIndex = int32_t(sprite);
    auto setFlag = [this](uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); };
    setFlag(kObjectFlagSolid, r.U32(e + objt::SOLID) != 0);
    setFlag(kObjectFlagVisible, r.U32(e + objt::VISIBLE) != 0);
    setFlag(kObjectFlagPersistent, r.U32(e + objt::PERSISTENT) != 0);
    const bool managed = r.U32(e + objt::MANAGED) != 0;
    setFlag(kObjectFlagManaged, managed);
    if (managed) g_AnyObjectManaged = true;
    depth = r.I32(e + objt::DEPTH);
    parentIndex = r.I32(e + objt::PARENT);
    maskIndex = r.I32(e + objt::MASK);

    // Without a physics block the event lists follow the fixed part directly; with one, the offset
    // is worked out again below from the version and the point count.
    uint64_t lists = e + objt::FIXED_SIZE;
    if (bytecodeVersion >= int32_t(objt::PHYSICS_SINCE)) {
        const bool v9 = bytecodeVersion >= int32_t(objt::PHYSICS_V9_SINCE);
        // The older layout stores no friction, awake or kinematic, so its points start at another
        // offset and those three fields get defaults.
        const uint32_t pointsAt = v9 ? objt::POINTS : objt::POINTS_BEFORE_V9;
        if (!r.Has(e, pointsAt)) {
            return Fail(error, errorSize, "physics block at %u runs past the end of the file", entryOffset);
        }
        usesPhysics = r.U32(e + objt::USES_PHYSICS) != 0;
        sensor = r.U32(e + objt::SENSOR) != 0;
        shapeKind = r.I32(e + objt::SHAPE);
        density = r.F32(e + objt::DENSITY);
        restitution = r.F32(e + objt::RESTITUTION);
        collisionGroup = r.I32(e + objt::GROUP);
        linearDamping = r.F32(e + objt::LINEAR_DAMPING);
        angularDamping = r.F32(e + objt::ANGULAR_DAMPING);
        const int32_t points = r.I32(e + objt::POINT_COUNT);
        if (v9) {
            friction = r.F32(e + objt::FRICTION);
            awake = r.U32(e + objt::AWAKE) != 0;
            kinematic = r.U32(e + objt::KINEMATIC) != 0;
        } else {
            const uint32_t bits = objt::DEFAULT_FRICTION_BITS;
            // Copying the bit pattern gives exactly the intended float, with no numeric conversion
            // of the integer.
            std::memcpy(&friction, &bits, sizeof friction);
            awake = true;
            kinematic = false;
        }
        // Tested while still signed: the casts below would turn -1 into a huge unsigned count.
        if (points < 0) return Fail(error, errorSize, "negative physics point count %d", points);
        if (!r.Has(e + pointsAt, uint64_t(points) * objt::POINT_SIZE)) {
            return Fail(error, errorSize, "%d physics points run past the end of the file", points);
        }
        if (points > 0) {
            physicsPoints = static_cast<float*>(
                MemoryManager::AllocArray(size_t(points) * 2, sizeof(float), __FILE__, __LINE__));
            // The buffer holds two floats a point while the copy takes POINT_SIZE bytes a point,
            // so the two must agree: 3 points are 6 floats, 24 bytes.
            std::memcpy(physicsPoints, image + e + pointsAt, size_t(points) * objt::POINT_SIZE);
        }
        // Set only once the points are in place, so a failed read never leaves a count without its
        // array.
        pointCount = points;
        lists = e + objt::EventListsOffset(uint32_t(bytecodeVersion), uint32_t(points));
    }

    if (!r.Has(lists, 4)) return Fail(error, errorSize, "event list table runs past the end of the file");
    const uint32_t typeCount = r.U32(lists);
    if (!r.Has(lists + 4, uint64_t(typeCount) * 4)) {
        return Fail(error, errorSize, "%u event lists run past the end of the file", typeCount);
    }
    for (uint32_t k = 0; k < typeCount; ++k) {
        const uint32_t list = r.U32(lists + 4 + 4ull * k);
        // Skipping an empty list still advances k, which matters because a list's position in the
        // table is its event type.
        if (datafile::rules::ListIsEmpty(list)) continue;
        if (!r.Has(list, 4)) return Fail(error, errorSize, "event list %u at %u is outside the file", k, list);
        const uint32_t eventCount = r.U32(list);
        if (!r.Has(uint64_t(list) + 4, uint64_t(eventCount) * 4)) {
            return Fail(error, errorSize, "%u events of list %u run past the end of the file", eventCount, k);
        }
        for (uint32_t j = 0; j < eventCount; ++j) {
            const uint32_t at = r.U32(uint64_t(list) + 4 + 4ull * j);
            if (at == 0) continue;
            if (!r.Has(at, objt::EVENT_ACTIONS)) {
                return Fail(error, errorSize, "event %u of list %u at %u is outside the file", j, k, at);
            }
            const uint32_t subType = r.U32(at + objt::EVENT_SUBTYPE);
            CEvent* event = NewEvent(objectIndex);
            if (!event->Load(image, imageSize, at + objt::EVENT_ACTION_COUNT)) {
                return Fail(error, errorSize, "actions of event %u of list %u at %u lie outside the file", j, k, at);
            }
            // A later entry with the same key replaces the earlier one.
            events.Insert(Event_Key(int32_t(k), int32_t(subType)), event);
        }
    }
    return true;
}

// Nearest ancestors come first and present keys are kept, so the nearest definition wins. It makes
// no difference whether an ancestor has already inherited, since what it gained comes from further
// up the same chain. The CEvent is shared, so its owner still names the defining type.
void CObject::InheritEvents() {
    for (const CObject* a = Object_FindByIndex(parentIndex); a != nullptr; a = Object_FindByIndex(a->parentIndex)) {
        for (const auto& entry : a->events) {
            // Contains looks at the CEvent, not its code, so an event that runs nothing still
            // hides an ancestor's event of the same key.
            if (!events.Contains(entry.key)) events.Insert(entry.key, entry.value);
        }
    }
}

namespace {

// A collision key has the event type in its upper half and the other object's index in its lower
// half. For object 12 the key is (kEventCollision << 32) | 12, and CollisionOther gives back 12.
bool IsCollisionKey(int64_t key) { return (uint64_t(key) >> 32) == uint64_t(kEventCollision); }
int32_t CollisionOther(int64_t key) { return int32_t(uint32_t(uint64_t(key))); }

// Steps 2 to 5 of the expansion for a type whose parent is expanded.
void ExpandOne(CObject* self) {
    // Matches are gathered first and applied afterwards, because inserting into self->events
    // during the loop would change the map under its iterator.
    cArray<CEvent*> collected;
    cArray<const CObject*> others;
    for (const auto& entry : self->events) {
        if (!IsCollisionKey(entry.key)) continue;
        const CObject* other = Object_FindByIndex(CollisionOther(entry.key));
        if (other == nullptr || other->children.Count() == 0) continue;
        collected.Add(entry.value);
        others.Add(other);
    }
    // The order of these calls does not matter. Say 3 has child 7 and 7 has child 9, with events
    // for both 3 and 7: the walk from 3 stops at 7, so 9 gets the event for 7 either way.
    for (int32_t i = 0; i < collected.Length(); ++i) self->AddCollisionEventToDescendants(collected[i], others[i]);

    // Comes after the type's own expansion so that its own events win. If it redefines the
    // collision with 3, its version has already reached 3's child 7, and the parent's event for 7
    // is not taken.
    if (self->parent != nullptr) {
        for (const auto& entry : self->parent->events) {
            if (!IsCollisionKey(entry.key) || Object_FindByIndex(CollisionOther(entry.key)) == nullptr) continue;
            if (!self->events.Contains(entry.key)) self->events.Insert(entry.key, entry.value);
        }
    }
    self->flags |= kObjectFlagCollisionExpanded;
}

}  // namespace

void CObject::ExpandCollisionEvents() {
    if (flags & kObjectFlagCollisionExpanded) return;
    // Ancestors first, from the topmost unexpanded one down.
    std::vector<CObject*> chain;
    // The walk can stop at the first expanded ancestor because expansion always runs from the top
    // down, so everything above that one is done too. For C under B under A the chain is B, A; run
    // in reverse it expands A, B and then C.
    for (CObject* p = parent; p != nullptr && !(p->flags & kObjectFlagCollisionExpanded); p = p->parent) {
        chain.push_back(p);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) ExpandOne(*it);
    ExpandOne(this);
}

void CObject::AddCollisionEventToDescendants(CEvent* event, const CObject* other) {
    // Depth-first through the children maps, in map order. A descendant that
    // already has its own (or inherited) event keeps it, and so does its
    // whole subtree.
    struct Frame {
        const CObject* object;
        int32_t next;  // next bucket of its children map to look at
    };
    // Only this type's event map changes during the walk, so the bucket positions kept in the
    // frames stay valid.
    std::vector<Frame> stack{{other, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        const ObjectChildMap& map = top.object->children;
        int32_t i = top.next;
        while (i < map.capacity && map.entries[i].hash == 0) ++i;
        if (i >= map.capacity) {
            stack.pop_back();
            continue;
        }
        // Stored before the push_back below, which may move the frames and leave top dangling.
        top.next = i + 1;
        const CObject* child = map.entries[i].value;
        const int64_t key = Event_Key(kEventCollision, map.entries[i].key);
        if (events.Contains(key)) continue;
        events.Insert(key, event);
        stack.push_back({child, 0});
    }
}

// Relies on the children maps, so it reaches descendants only after Object_LinkHierarchy has
// filled them. The visiting order is irrelevant, as each type reached gets the same flag.
void CObject::MarkCollisionQueried() {
    std::vector<CObject*> stack{this};
    while (!stack.empty()) {
        CObject* o = stack.back();
        stack.pop_back();
        if (o->flags & (kObjectFlagCollisionEvents | kObjectFlagCollisionQueried)) continue;
        o->flags |= kObjectFlagCollisionQueried;
        for (const auto& entry : o->children) stack.push_back(entry.value);
    }
}

// ---------------------------------------------------------------------------
// The table

void Object_Init() {
    Instance_InstallWithHook();
    Object_Free();
    g_AnyObjectManaged = false;
}

bool Object_LinkHierarchy() {
    CHashMap<CObject>& table = Object_Map();
    // The highest key is needed rather than the entry count because zero offsets leave gaps: keys
    // 0, 1 and 5 are 3 entries but need a range of 6. An empty table gives a range of 0.
    int32_t highest = -1;
    table.ForEach([&highest](int32_t key, CObject*) {
        if (key > highest) highest = key;
    });

    // A parent chain (followed by index, as inheritance follows it) must end.
    const int32_t loop = datafile::rules::FindParentLoop(highest + 1, [](int32_t i) {
        const CObject* o = Object_FindByIndex(i);
        return o != nullptr ? o->parentIndex : -1;
    });
    const CObject* looping = loop >= 0 ? Object_FindByIndex(loop) : nullptr;
    if (looping != nullptr) {
        g_ErrorConsole->Output("OBJT: object %d (\"%s\"): its parent chain loops back to it (parent %d)\n",
                               looping->objectIndex, looping->name ? looping->name : "", looping->parentIndex);
        return false;
    }

    // All links are made before any event work, since expansion reads the children maps of
    // arbitrary types. A parent index that names no object leaves parent null.
    table.ForEach([&table](int32_t, CObject* object) {
        const int32_t p = object->parentIndex;
        if (p < 0 || p > kMaxParentIndex) return;
        CObject* parent = table.Find(p);
        if (parent == nullptr) return;
        object->parent = parent;
        parent->children.Insert(object->objectIndex, object);
    });

    const int64_t start = Timing_GetMicroseconds();
    table.ForEach([](int32_t, CObject* object) { object->InheritEvents(); });
    // Needs a pass of its own after inheritance. If object 0 has parent 5, expanding 0 expands 5
    // as well, and in a single pass that would happen before 5 had inherited its events.
    table.ForEach([](int32_t, CObject* object) { object->ExpandCollisionEvents(); });
    g_ReleaseConsole->Output("Collision Event time(microsecs)=%ld\n", long(Timing_GetMicroseconds() - start));
    return true;
}

// After a failure the objects already read stay in the table until Object_Free or the next
// Object_Load removes them.
bool Object_Load(const uint8_t* chunk, uint32_t chunkSize, const uint8_t* image, size_t imageSize,
                 int32_t bytecodeVersion) {
    // One object chunk per file: a second one replaces the first.
    if (g_ObjectCount != 0 || Object_Map().Count() != 0) Object_Free();

    if (chunk == nullptr || chunkSize < 4) {
        g_ErrorConsole->Output("OBJT: the chunk (%u bytes) has no room for its entry count\n", chunkSize);
        return false;
    }
    uint32_t n;
    std::memcpy(&n, chunk, sizeof n);
    // The product is taken in 64 bits: 0x40000000 entries times 4 would be 0 in 32 bits and pass.
    // The subtraction cannot wrap, as chunks under 4 bytes were turned away above.
    if (uint64_t(n) * 4 > chunkSize - 4) {
        g_ErrorConsole->Output("OBJT: %u entries do not fit in the chunk (%u bytes)\n", n, chunkSize);
        return false;
    }
    g_ObjectCount = int32_t(n);

    const ImageReader r{image, imageSize};
    char why[256];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t offset;
        std::memcpy(&offset, chunk + 4 + 4ull * i, sizeof offset);
        // The index stays without an object, and later entries keep their own positions as
        // indices.
        if (offset == 0) continue;
        CObject* object = new CObject(int32_t(i));
        bool ok = object->LoadFromChunk(image, imageSize, offset, bytecodeVersion, why, sizeof why);
        const char* name = nullptr;
        if (ok) {
            const uint32_t nameRef = r.U32(uint64_t(offset) + objt::NAME);
            // A null result is an error only for a non-zero reference; a zero reference means the
            // object has no name. The text belongs to the image, so SetName copies it.
            name = r.Text(nameRef);
            if (nameRef != 0 && name == nullptr) {
                ok = Fail(why, sizeof why, "name reference %u is outside the file or not ended", nameRef);
            }
        }
        if (!ok) {
            g_ErrorConsole->Output("OBJT: object %u: %s\n", i, why);
            delete object;
            return false;
        }
        object->SetName(name);
        Object_Map().Insert(int32_t(i), object);
    }

    // Runs before the internal object exists, so that object takes no part in linking, inheritance
    // or expansion.
    if (!Object_LinkHierarchy()) return false;

    // The runner's own object, for the instances it makes for itself.
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%u", n);
    char* internalName =
        static_cast<char*>(VN_ALLOC(size_t(length) + kInternalObjectPrefixLength + 1, true));
    std::memcpy(internalName, kInternalObjectPrefix, kInternalObjectPrefixLength);
    // The extra byte copies the terminator. With n = 42, length is 2, the block is 2 + 20 + 1 = 23
    // bytes and the name ends in 42.
    std::memcpy(internalName + kInternalObjectPrefixLength, digits, size_t(length) + 1);
    CObject* internal = new CObject(int32_t(n));
    internal->TakeName(internalName);
    Object_Map().Insert(int32_t(n), internal);

    g_InternalObjectIndex = int32_t(n);
    // The internal object takes index n, right after the chunk's entries, hence one more than n.
    g_ObjectCount = int32_t(n) + 1;
    return true;
}

bool Object_Prepare() { return true; }

// The internal object leaves the table before the ForEach, which would otherwise delete it a
// second time. Until table.Clear the table holds pointers to deleted types, so ~CObject must not
// look types up.
void Object_Free() {
    CHashMap<CObject>& table = Object_Map();
    if (g_InternalObjectIndex >= 0) {
        if (CObject* internal = table.Find(g_InternalObjectIndex)) {
            table.Delete(g_InternalObjectIndex);
            delete internal;
        }
    }
    table.ForEach([](int32_t, CObject* object) { delete object; });
    table.Clear();
    FreeEvents();
    g_ObjectCount = 0;
    g_InternalObjectIndex = -1;
}

bool Object_Exists(int32_t index) { return Object_FindByIndex(index) != nullptr; }

// The text belongs to the object and is gone once the object is renamed, cleared or deleted.
const char* Object_Name(int32_t index) {
    const CObject* object = Object_FindByIndex(index);
    if (object == nullptr) return "<undefined>";
    return object->name != nullptr ? object->name : "";
}

int32_t Object_FindByName(const char* text) {
    if (text == nullptr) return -1;
    int32_t found = -1;
    Object_Map().ForEach([&found, text](int32_t key, CObject* object) {
        // The callback cannot end the walk, so the found < 0 test is what keeps the first match
        // when names repeat.
        if (found < 0 && object->name != nullptr && std::strcmp(object->name, text) == 0) found = key;
    });
    return found;
}

void Object_ListIndices(cArray<int32_t>* out) {
    Object_Map().ForEach([out](int32_t key, CObject* object) {
        // The null test guards strncmp and also means that objects without a name are listed.
        if (object->name != nullptr && std::strncmp(object->name, kInternalObjectPrefix, kInternalObjectPrefixLength) == 0) {
            return;
        }
        out->Add(key);
    });
}

// The walk starts at the parent, so in a chain that ends an object is not its own ancestor. It
// follows parentIndex rather than the parent pointer and so does not depend on the links being
// set.
bool Object_IsAncestor(const CObject* object, int32_t ancestorIndex) {
    if (object == nullptr) return false;
    // A chain is never longer than the table; the bound keeps a bad table
    // from looping.
    int32_t steps = Object_Map().Count();
    for (const CObject* p = Object_FindByIndex(object->parentIndex); p != nullptr && steps-- > 0;
         p = Object_FindByIndex(p->parentIndex)) {
        if (p->objectIndex == ancestorIndex) return true;
    }
    return false;
}
