// The base of every script-visible object: structs, instances, methods, weak
// references, array holders, the keep-alive container, the collector proxies
// and the shared prototypes.
//
// Members are addressed by variable slot id and kept in a VariableMap whose
// entries point to value cells: the first ones in the map's own block, later
// ones allocated on their own. Reads follow the
// prototype chain; get-or-create and the Add family work on own members only.
// The collector works with the generation, stamps, flags and table slot kept
// here, and calls the marking and freeing operations (virtual slots 3 to 8).
#pragma once

#include <cstdint>

#include "runner/Platform/HashMap.h"
#include "runner/Variable/VariableNames.h"

struct RValue;
class VariableMap;
class CWeakRef;
class QXObjectBase;
struct GCThreadContext;
struct ValueCellList;

// --- object flags ----------------------------------------------------------

constexpr uint32_t kObjectFlagExtensible = 1u << 0;       // the Add family may add members
constexpr uint32_t kObjectFlagDisposed = 1u << 1;         // the dispose method has run
constexpr uint32_t kObjectFlagConstructor = 1u << 2;      // a method that is a constructor
constexpr uint32_t kObjectFlagClassNameFixed = 1u << 3;   // SetClassName has run
constexpr uint32_t kObjectFlagQueued = 1u << 4;           // on the mark stack
constexpr uint32_t kObjectFlagRemembered = 1u << 5;       // in a remembered set (younger side)
constexpr uint32_t kObjectFlagRememberedOlder = 1u << 6;  // in intermediate generations' sets

// --- object kinds (also the index of the per-kind free list) ---------------

enum ObjectKind : int32_t {
    OBJECT_KIND_STRUCT = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR_PAIR = 2,
    OBJECT_KIND_SCRIPTREF = 3,
    OBJECT_KIND_PROPERTY = 4,
    OBJECT_KIND_ARRAY = 5,
    OBJECT_KIND_WEAKREF = 6,
    OBJECT_KIND_CONTAINER = 7,
    OBJECT_KIND_SEQUENCE = 8,
    OBJECT_KIND_SEQUENCE_INSTANCE = 9,
    OBJECT_KIND_SEQUENCE_TRACK = 10,
    OBJECT_KIND_ANIMCURVE = 11,
    OBJECT_KIND_ANIMCURVE_CHANNEL = 12,
    OBJECT_KIND_CURVE_POINT = 13,
    OBJECT_KIND_KEYFRAME_STORE = 14,
    OBJECT_KIND_KEYFRAME = 15,
    OBJECT_KIND_TRACK_KEY = 16,
    OBJECT_KIND_NINESLICE = 20,
    OBJECT_KIND_FILTER_HOST = 21,
    OBJECT_KIND_EFFECT_INSTANCE = 22,
    OBJECT_KIND_SKELETON_SKIN = 23,
    OBJECT_KIND_AUDIO_BUS = 26,
    OBJECT_KIND_AUDIO_EFFECT = 27,
    OBJECT_KIND_ZIP_FILE = 28,
    OBJECT_KIND_PROTOTYPE = 29,
};
constexpr int32_t kObjectKindCount = 30;

// The member kind a lookup gives a new member unless its creator asks
// otherwise: unset.
constexpr uint32_t kDefaultMemberKindUnset = 0xFFFFFF;

// --- hooks of the script-language layer ------------------------------------

// get own property (object, out value, name)
using ObjectGetOwnPropertyFn = void (*)(QXObjectBase* object, RValue* out, const char* name);
// delete property (object, out value, name, strict)
using ObjectDeletePropertyFn = bool (*)(QXObjectBase* object, RValue* out, const char* name, bool strict);
// put property (object, name, descriptor value, throw) -> 1 accepted, 0 or 2 rejected
using ObjectPutPropertyFn = int32_t (*)(QXObjectBase* object, const char* name, RValue* descriptor,
                                        bool throwOnReject);

// Getter or setter of a "Property" accessor: the builtin shape (result, self,
// other, argument count, pointers to the argument values). Getters receive
// one argument, the index as an int64 (0x80000000 for the whole variable);
// setters two, the value and the index.
using PropertyAccessorFn = void (*)(RValue* result, QXObjectBase* self, QXObjectBase* other, int32_t argc,
                                    RValue** args);

// One row of a native class's property table.
struct NativeClassProperty {
    const char* name;
    PropertyAccessorFn getter;
    PropertyAccessorFn setter;  // null: read-only
};

// --- the interface -----------------------------------------------------------

class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    // Member for reading, along the prototype chain.
    virtual RValue* GetVariable(int32_t slot) = 0;
    // Own member, created when missing.
    virtual RValue* GetOrCreateVariable(int32_t slot) = 0;
};

class QXObjectBase : public CInstanceBase {
public:
    // No members, no prototype, no class name, no hooks, no weak references,
    // extensible, creation stamp = the collector's current stamp, table slot
    // -1, kind 0. The object is not entered in the object table here.
    QXObjectBase(int32_t capacityHint, uint32_t defaultMemberKind);
    // Releases the members and frees the weak-reference array (without
    // touching the weak references: callers run PreFree first).
    ~QXObjectBase() override;
    QXObjectBase(const QXObjectBase&) = delete;
    QXObjectBase& operator=(const QXObjectBase&) = delete;

    // Virtual operations, in slot order after the two of CInstanceBase.
    RValue* GetVariable(int32_t slot) override;
    RValue* GetOrCreateVariable(int32_t slot) override;
    // Marks the object and queues what it refers to; true when marked now.
    virtual bool Mark(uint32_t* markBits, int32_t bitCount);
    // Marks the object only.
    virtual bool MarkThis(uint32_t* markBits, int32_t bitCount);
    // MarkThis of the prototype and of every object-valued member.
    virtual bool MarkChildren(uint32_t* markBits, int32_t bitCount);
    // PreFree, then releases every member; the object itself stays.
    virtual void Free(bool keepTable);
    // The member release of Free on the collector thread.
    virtual void ThreadFree(bool keepTable, GCThreadContext* context);
    // Clears the target of every weak reference that points at the object.
    virtual void PreFree();
    // The object's "@@Dispose@@" method cell, or null.
    virtual RValue* GetDisposeMethod();

    // An object of the given kind: reused from the kind's free list when one
    // waits there, else a new base object; entered in the object table.
    static QXObjectBase* Alloc(int32_t capacityHint, uint32_t defaultMemberKind, int32_t kind);
    // Destroys every object waiting on the per-kind free lists (shut-down).
    static void DeleteFreeLists();

    // Members by slot id.
    RValue* GetOrCreateVariableDirect(int32_t slot);
    // A new own member for a slot the caller found missing (as the create
    // step of GetOrCreateVariableDirect, without its lookup).
    RValue* CreateVariableDirect(int32_t slot);
    // Frees the cell of a member just taken out of the map: back into the
    // map's block when it came from there, else to the cell free list.
    void FreeMemberCell(RValue* cell);
    // Inline: every member read and write starts here.
    RValue* FindVariableBySlot(int32_t slot) const { return members != nullptr ? members->Find(slot) : nullptr; }
    static RValue& GetVariableRef(QXObjectBase* object, int32_t slot) { return *object->GetVariable(slot); }
    static RValue& GetOrCreateVariableRef(QXObjectBase* object, int32_t slot) {
        return *object->GetOrCreateVariable(slot);
    }

    // Members by name.
    RValue* FindOrAllocVariable(const char* name);
    RValue* FindVariable(const char* name) const;
    bool HasVariable(const char* name) const;
    bool IsExtensible() const { return (flags & kObjectFlagExtensible) != 0; }

    // The Add family: sets an own member and stamps it with property flags.
    // Each returns null and changes nothing when the object is not
    // extensible, also when the member already exists.
    RValue* AddBySlot(int32_t slot, const RValue* value, uint32_t propertyFlags);
    RValue* AddIntBySlot(int32_t slot, int32_t value, uint32_t propertyFlags);
    RValue* AddRealBySlot(int32_t slot, double value, uint32_t propertyFlags);
    RValue* AddObjectBySlot(int32_t slot, QXObjectBase* value, uint32_t propertyFlags);
    RValue* AddStringBySlot(int32_t slot, const char* value, uint32_t propertyFlags);
    RValue* AddInt64BySlot(int32_t slot, int64_t value, uint32_t propertyFlags);
    RValue* AddBoolBySlot(int32_t slot, bool value, uint32_t propertyFlags);
    RValue* AddRefBySlot(int32_t slot, int32_t refType, int32_t index, uint32_t propertyFlags);

    RValue* Add(const char* name, const RValue* value, uint32_t propertyFlags);
    RValue* AddInt(const char* name, int32_t value, uint32_t propertyFlags);
    RValue* AddReal(const char* name, double value, uint32_t propertyFlags);
    RValue* AddObject(const char* name, QXObjectBase* value, uint32_t propertyFlags);
    RValue* AddString(const char* name, const char* value, uint32_t propertyFlags);
    RValue* AddInt64(const char* name, int64_t value, uint32_t propertyFlags);
    RValue* AddBool(const char* name, bool value, uint32_t propertyFlags);
    RValue* AddRef(const char* name, int32_t refType, int32_t index, uint32_t propertyFlags);
    RValue* AddPtr(const char* name, void* value, uint32_t propertyFlags);

    // Weak references: target keeps the array of the CWeakRefs pointing at it.
    static void AddWeakRef(QXObjectBase* target, CWeakRef* weakRef);
    // Removes weakRef from this object's weak-reference array (the first
    // match is replaced by the last element).
    void RemoveWeakRef(CWeakRef* weakRef);

    // Sets the class name unless it was fixed before, then fixes it. A null
    // object does nothing.
    static void SetClassName(QXObjectBase* object, const char* name);

    // Makes a native-backed object script-visible: extensible, class name,
    // hooks, and a prototype shared by the class (built on first use from the
    // property table, kept alive in the keep-alive container).
    static void InitNativeClass(QXObjectBase* object, QXObjectBase** sharedPrototype, const char* className,
                                const char* prototypeClassName, const NativeClassProperty* properties,
                                int32_t rowCount);

    // The member release used by every ThreadFree: cells go on the context's
    // cell list; strings and arrays are handed to the context for release on
    // the main thread. Without a context, as Free without PreFree.
    static void FreeMembersDeferred(QXObjectBase* object, bool keepTable, GCThreadContext* context);

    // The main thread sweep's whole release of a dead object whose class is
    // QXObjectBase itself, in one pass over it: what GC_LeaveTable, Free
    // (keeping the map) and ObjectFreeList_Push do one after the other,
    // without the virtual calls.
    static void SweepDeadPlain(QXObjectBase* object);

    // Fields, in this order. The kind sits beside the member map: a member
    // read checks the kind of the object a member holds (an accessor?), and
    // the walk that follows reads that object's map, on the same cache line.
    VariableMap* members;                 // null until the first member
    int32_t kind;                         // ObjectKind
    int32_t slot;                         // object table slot, -1 when not entered
    QXObjectBase* freeNext;               // links on the free list of the kind
    QXObjectBase* freePrev;
    QXObjectBase* prototype;
    const char* className;                // constant text or null
    ObjectGetOwnPropertyFn getOwnProperty;
    ObjectDeletePropertyFn deleteProperty;
    ObjectPutPropertyFn putProperty;
    CWeakRef** weakRefs;                  // weak references targeting this object
    uint32_t weakRefCount;
    int32_t capacityHint;
    uint32_t flags;                       // kObjectFlag*
    int32_t largestCapacityHint;
    uint32_t lastMarkStamp;
    int32_t generation;
    uint32_t creationStamp;
    uint32_t defaultMemberKind;

protected:
    // For subclass constructors: sets the kind, enters the object table and,
    // with the collector on, takes the current generation and stamp and
    // records the slot in the generation's range.
    void EnterObjectTable(int32_t objectKind);
    // The member release loop of Free (keep-table rule included), without
    // PreFree; clears the prototype.
    void ReleaseMembers(bool keepTable);

private:
    RValue* CreateMember(int32_t slot);
    RValue* PrepareAdd(int32_t slot);
};

// The per-kind free lists of released objects waiting for Alloc (heads;
// linked through freeNext / freePrev).
extern QXObjectBase* g_ObjectFreeLists[kObjectKindCount];
// Puts a released object on the front of its kind's free list.
void ObjectFreeList_Push(QXObjectBase* object);

// --- the keep-alive container (GCObjectContainer.cpp) ----------------------

// Native code that holds a script-visible object in its own variables keeps
// it alive with AddGlobalObject and lets go with RemoveGlobalObject. Both do
// nothing while the game's container does not exist.
void AddGlobalObject(QXObjectBase* object);
void RemoveGlobalObject(QXObjectBase* object);

// --- value cells ---------------------------------------------------------------

// A cell from the global free list (LIFO), else from the cell pool.
RValue* ValueCell_Alloc();
// With no list the cell goes on the global free list; with one it is pushed
// on that list and becomes its tail when the list was empty.
void ValueCell_Free(RValue* cell, ValueCellList* list);
// 16 x (free cells of the pool + cells on the global free list).
int64_t ValueCell_GetFreeBytes();
// Cells on the global free list.
int32_t ValueCell_GetFreeListCount();
// Moves a list of cells to the front of the global free list and empties it.
void ValueCell_SpliceFreeList(ValueCellList* list);

// --- "Property" accessors and the shared prototypes ----------------------

// A new accessor (kind 4, class "Property", extensible, no prototype, the
// property hooks of the script-language layer) whose members 0, 1 and 2 are
// ptr values holding the bound self, getter and setter.
QXObjectBase* Property_Create(QXObjectBase* boundSelf, PropertyAccessorFn getter, PropertyAccessorFn setter);
// Whole-variable read through the accessor object held by a value, with self
// used when the accessor has no bound self. The accessor's failures leave
// result unchanged.
void Property_ReadWhole(QXObjectBase* accessor, QXObjectBase* self, RValue* result);

// The shared "struct" prototype (made by JS_CreateStructPrototype, JSObject.h)
// on first need, kept in a global for the run.
QXObjectBase* Struct_GetSharedPrototype();
// Forgets the shared prototypes (when the collector drops the global roots),
// then calls the forgetters added below.
void Struct_ForgetSharedPrototypes();
// What modules above the core keep that must go with the shared prototypes
// (the method cache, the audio classes' prototypes). Called in the order
// added; adding one twice keeps the first. Start-up adds them
// (Runner_InstallCoreHooks).
using SharedPrototypeForgetFn = void (*)();
void Struct_AddSharedPrototypeForgetter(SharedPrototypeForgetFn forget);
