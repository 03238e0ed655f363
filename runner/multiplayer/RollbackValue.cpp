/*
 * Encodes script values into a buffer for rollback and decodes them again, keeping shared and
 * cyclic containers as one object each. Writer and Reader both work depth first over an explicit
 * stack of frames: one call handles a value's header and plain payload, and a container pushes a
 * frame for its content that the drain loop then works off. Numbering of shared objects lives in
 * the caller's context, not in these classes, so it carries over from one call to the next. The
 * two sides mirror each other field by field, so a change to one needs the same change in the
 * other. References to instances that do not exist yet are collected while reading and filled in
 * by a separate step afterwards.
 */
#include "runner/multiplayer/RollbackValue.h"

#include "runner/multiplayer/RollbackFields.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableNames.h"

// Starts with both hooks null, and each is tested before it is called. Without functionIndex a
// method is written with function -1; without make no method object is created and its bound self
// and members are read past.
RollbackMethodHooks g_RollbackMethodHooks = {};

namespace rollback_value {

using namespace rollback_fields;

// Smallest encoded sizes: an element is at least its kind word, a member
// its name's terminator and a kind word.
constexpr int64_t kMinValueBytes = 4;
constexpr int64_t kMinMemberBytes = 5;
// A curve channel is at least its name's terminator and three s32, a
// curve point six f32.
constexpr int64_t kMinChannelBytes = 13;
constexpr int64_t kMinPointBytes = 24;

// The kinds that have a payload form, or need none. A kind added here also needs a case in
// Writer::WriteOne and in Reader::ReadOne, or its kind word is written with nothing the reader can
// match.
bool IsEncodable(uint32_t kind) {
    switch (kind) {
        case VALUE_NUMBER: case VALUE_STRING: case VALUE_ARRAY: case VALUE_PTR: case VALUE_UNDEFINED:
        case VALUE_OBJECT: case VALUE_INT32: case VALUE_INT64: case VALUE_NULL: case VALUE_BOOL: case VALUE_REF:
            return true;
        default:
            return false;
    }
}

// --- writer ------------------------------------------------------------------------

struct WriteFrame {
    // One container whose content is still to be written. kArray walks items, kMembers walks a
    // sorted copy of a variable map, and kValue is a single deferred value, used for a method's
    // bound self.
    enum Type { kArray, kMembers, kValue } type;
    explicit WriteFrame(Type t) : type(t) {}
    // Borrowed from the live value, like memberMap and the pointers in members, so the values
    // being written must not be changed or freed until Drain ends.
    const RValue* items = nullptr;  // array items, or the single value
    int32_t count = 0;
    int32_t next = 0;
    const VariableMap* memberMap = nullptr;  // members: the map (may be null)
    // Set once StartMembers has run. The member list is collected when the frame first reaches the
    // top of the stack, not when it is pushed, so the count placeholder lands after anything
    // stacked above it.
    bool started = false;
    bool placeholder = true;  // members: a count placeholder before them, filled in after
    int64_t countAt = 0;
    int32_t* written = nullptr;  // members without placeholder: the count they add to
    std::vector<std::pair<int32_t, const RValue*>> members;
};

// Lives for one top-level call. The stack belongs to the writer, while the ids of objects already
// written belong to the serialiser context and outlast it.
class Writer {
public:
    Writer(RollbackSerialiser& c, IBuffer* b, CInstance* self) : m_c(c), m_b(b), m_self(self) {}

    bool Run(const RValue* value) {
        WriteOne(value);
        return Drain();
    }
    // The frame pushed here keeps the count pointer until Drain pops it. The number is added to
    // what the caller passed in, so the caller has to set a starting value.
    bool RunMembers(const VariableMap* memberMap, int32_t* count) {
        Rollback_WriteMembers(memberMap, count);
        return Drain();
    }

private:
    // Works on the top frame until none is left. A nested container pushed by WriteOne becomes the
    // new top and is written completely before its parent goes on, which puts its bytes directly
    // behind its header.
    bool Drain() {
        while (!m_stack.empty()) {
            // A reference into the vector, which WriteOne may grow and so invalidate. Each case
            // therefore advances next, or pops the frame, before it calls WriteOne and does not
            // touch top afterwards.
            WriteFrame& top = m_stack.back();
            switch (top.type) {
                case WriteFrame::kValue: {
                    const RValue* v = top.items;
                    m_stack.pop_back();
                    WriteOne(v);
                    break;
                }
                case WriteFrame::kArray:
                    if (top.next < top.count) {
                        const RValue* v = &top.items[top.next++];
                        WriteOne(v);
                    } else {
                        m_stack.pop_back();
                    }
                    break;
                case WriteFrame::kMembers:
                    if (!top.started) StartMembers(top);
                    if (top.next < top.count) {
                        // Copied out of the frame rather than bound by reference, because the
                        // frame may move when WriteOne pushes.
                        const auto [slot, v] = top.members[size_t(top.next++)];
                        PutText(m_b, Variable_GetName(slot));
                        WriteOne(v);
                    } else {
                        if (top.placeholder) {
                            // Poke takes its value as an RValue, so the count goes through a real
                            // and is stored as s32 over the zero that StartMembers put at countAt.
                            // With three members, the 0 there becomes 3.
                            RValue n;
                            RValue_FromReal(&n, top.count);
                            m_b->Poke(top.countAt, eBuffer_S32, &n);
                        } else if (top.written != nullptr) {
                            *top.written += top.count;
                        }
                        m_stack.pop_back();
                    }
                    break;
            }
        }
        return true;
    }

    // The member list of an object: its count placeholder, then the
    // members of its map (none without one), counted over the placeholder.
    void Rollback_WriteMemberList(const VariableMap* memberMap) {
        WriteFrame members(WriteFrame::kMembers);
        members.memberMap = memberMap;
        m_stack.push_back(std::move(members));
    }

    // The members of a map, in slot order; their number is added to *count.
    void Rollback_WriteMembers(const VariableMap* memberMap, int32_t* count) {
        WriteFrame members(WriteFrame::kMembers);
        members.memberMap = memberMap;
        members.placeholder = false;
        members.written = count;
        m_stack.push_back(std::move(members));
    }

    void StartMembers(WriteFrame& f) {
        f.started = true;
        if (f.placeholder) {
            // The position is taken before the placeholder is written, so the later Poke hits
            // exactly these four bytes.
            f.countAt = Position(m_b);
            PutS32(m_b, 0);
        }
        if (f.memberMap != nullptr) {
            for (const VariableMapEntry& e : *f.memberMap) {
                // Empty and unset entries are left out here, before counting, so the count matches
                // the members that are really written.
                if (e.value != nullptr && !RValue_IsUnset(e.value)) f.members.emplace_back(e.key, e.value);
            }
        }
        // Sorting by slot makes the order of the bytes independent of the map's iteration order.
        // Slots serve only for ordering; the name is what goes into the buffer, and the reader
        // looks the member up by it.
        std::stable_sort(f.members.begin(), f.members.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        f.count = int32_t(f.members.size());
    }

    // The header of a shared object; true when it completes the value.
    bool Rollback_WriteObjectRef(const void* identity) {
        // Objects are told apart by address. With nextRefId at 3, the first meeting writes
        // kRollbackRefNew and 3 and returns false, so the caller writes the content; the next
        // meeting writes kRollbackRefBack and 3 and returns true.
        if (identity == m_self) {
            PutU8(m_b, kRollbackRefSelf);
            return true;
        }
        auto found = m_c.seen.find(identity);
        if (found != m_c.seen.end()) {
            PutU8(m_b, kRollbackRefBack);
            PutS32(m_b, found->second);
            return true;
        }
        PutU8(m_b, kRollbackRefNew);
        PutS32(m_b, m_c.nextRefId);
        // Recorded before the caller writes any content. A struct that contains itself therefore
        // finds its own id and becomes a back reference, where otherwise the writer would never
        // finish.
        m_c.seen.emplace(identity, m_c.nextRefId++);
        return false;
    }

    // Writes the kind word and the payload. Arrays and objects write just their header here and
    // leave the content to a pushed frame, so deeply nested data grows m_stack and not the call
    // stack.
    void WriteOne(const RValue* v) {
        const uint32_t kind = RValue_Kind(v);
        // References are handled before the common kind word below, because the kind written may
        // differ from the value's own: one that is not in the instance map goes out as undefined,
        // four bytes with no payload.
        if (kind == VALUE_REF) {
            const int32_t id = RValue_RefIndex(v);
            // With a map the position in the saved list is written in place of the id, and the
            // reader's mapping turns it back into an id. An empty map means the raw id is written.
            if (!m_c.instanceIndex.empty()) {
                auto found = m_c.instanceIndex.find(id);
                if (found == m_c.instanceIndex.end()) {
                    PutS32(m_b, VALUE_UNDEFINED);
                    return;
                }
                PutU32(m_b, v->kind);
                PutS32(m_b, found->second);
                return;
            }
            PutU32(m_b, v->kind);
            PutS32(m_b, id);
            return;
        }
        // The whole kind word is written, not the masked kind used in the switch; the reader masks
        // it again and keeps the full word in the value.
        PutU32(m_b, v->kind);
        if (!IsEncodable(kind)) {
            Error_Raise("Can't serialize RValue with kind=%d (%s).", int32_t(v->kind), RValue_KindName(v));
            return;
        }
        switch (kind) {
            case VALUE_NUMBER: case VALUE_BOOL: PutF64(m_b, v->val); break;
            case VALUE_INT32: PutS32(m_b, v->v32); break;
            case VALUE_PTR: case VALUE_INT64: PutU64(m_b, v->v64); break;
            case VALUE_STRING: PutText(m_b, RValue_StringText(v)); break;
            case VALUE_ARRAY: {
                RefCountedArray* a = v->pRefArray;
                if (a == nullptr) {
                    // An array value without an array is written as a new one without an id and
                    // with zero items, so it comes back as an empty array and uses up no reference
                    // id.
                    PutU8(m_b, kRollbackRefNewNoId);
                    PutS32(m_b, 0);
                    break;
                }
                // The holder is the array's identity, so two values sharing one array are written
                // as one array and a back reference.
                if (Rollback_WriteObjectRef(a->holder)) break;
                const int32_t n = a->items != nullptr ? a->length : 0;
                PutS32(m_b, n);
                WriteFrame f(WriteFrame::kArray);
                f.items = a->items;
                f.count = n;
                m_stack.push_back(std::move(f));
                break;
            }
            case VALUE_OBJECT: Rollback_WriteObject(v); break;
            default: break;  // undefined, null
        }
    }

    void Rollback_WriteObject(const RValue* v) {
        // A null object ends after the flag 1, eight bytes with the kind word. An empty struct
        // takes 21: kind word 4, flag 4, object kind 4, reference byte 1, id 4 and member count 4.
        QXObjectBase* o = v->pObj;
        PutS32(m_b, o == nullptr ? 1 : 0);
        if (o == nullptr) return;
        PutS32(m_b, o->kind);
        if (o->kind == OBJECT_KIND_INSTANCE) {
            auto* inst = static_cast<CInstance*>(o);
            // Instances are written as a reference, never with their content. -1 stands for the
            // self instance, which the reader replaces with the self it was given. The object
            // index is there for the error text when no such instance is found.
            PutS32(m_b, inst == m_self ? -1 : inst->id);
            PutS32(m_b, inst->objectIndex);
            return;
        }
        if (Rollback_WriteObjectRef(o)) return;
        switch (o->kind) {
            case OBJECT_KIND_ANIMCURVE: {
                auto* curve = static_cast<CAnimCurve*>(o);
                PutText(m_b, curve->name);
                PutS32(m_b, Count(curve->channels));
                PutS32(m_b, curve->editorFlag != 0 ? 1 : 0);
                // Channels go out inline, without the reference header or member list that a
                // channel gets as an object of its own.
                for (CAnimCurveChannel* channel : curve->channels)
                    if (channel != nullptr) Rollback_WriteCurveChannel(channel);
                break;
            }
            case OBJECT_KIND_ANIMCURVE_CHANNEL: Rollback_WriteCurveChannel(static_cast<CAnimCurveChannel*>(o)); break;
            case OBJECT_KIND_CURVE_POINT: Rollback_WriteCurvePoint(static_cast<CCurvePoint*>(o)); break;
            default: break;
        }
        // A method's order is function index, bound flag, bound self if the flag is 1, then the
        // member list.
        if (o->kind == OBJECT_KIND_SCRIPTREF) {
            auto* method = static_cast<CScriptRef*>(o);
            PutS32(m_b, g_RollbackMethodHooks.functionIndex != nullptr ? g_RollbackMethodHooks.functionIndex(v) : -1);
            const bool bound = !RValue_IsUnset(&method->boundSelf);
            PutS32(m_b, bound ? 1 : 0);
            // Pushed before the bound self although it is written after it: the stack is last in,
            // first out, so the kValue frame on top is worked off first.
            Rollback_WriteMemberList(o->members);
            if (bound) {
                WriteFrame f(WriteFrame::kValue);
                f.items = &method->boundSelf;
                m_stack.push_back(std::move(f));
            }
            return;
        }
        Rollback_WriteMemberList(o->members);
    }

    // Counts the entries that are not null, the same ones the write loops do not skip, so the
    // stored count agrees with the records behind it.
    template <typename T>
    static int32_t Count(const std::vector<T*>& list) {
        return int32_t(std::count_if(list.begin(), list.end(), [](const T* x) { return x != nullptr; }));
    }

    // A channel's record (inside its curve, or as an object of its own).
    void Rollback_WriteCurveChannel(const CAnimCurveChannel* channel) {
        PutText(m_b, channel->name);
        PutS32(m_b, channel->type);
        PutS32(m_b, channel->iterations);
        PutS32(m_b, Count(channel->points));
        for (const CCurvePoint* point : channel->points)
            if (point != nullptr) Rollback_WriteCurvePoint(point);
    }

    void Rollback_WriteCurvePoint(const CCurvePoint* point) {
        // The order is part of the format and has to match Rollback_ReadCurvePoint. Six floats
        // make the 24 bytes of kMinPointBytes.
        for (float f : {point->posx, point->value, point->inHandleX, point->inHandleY, point->outHandleX,
                        point->outHandleY})
            PutF32(m_b, f);
    }

    RollbackSerialiser& m_c;
    IBuffer* m_b;
    CInstance* m_self;
    std::vector<WriteFrame> m_stack;
};

// --- reader ------------------------------------------------------------------------

struct ReadFrame {
    // One piece of reading still to do. kMemberCount is a member list whose count has not been
    // read yet; it turns into kMembers in place once it has.
    enum Type { kValue, kArray, kMemberCount, kMembers } type;
    explicit ReadFrame(Type t) : type(t) {}
    RValue* target = nullptr;         // kValue: where the value goes
    QXObjectBase* owner = nullptr;    // kValue: the owner; kArray: the holder; members: the object (may be null)
    RefCountedArray* array = nullptr;
    int32_t next = 0;
    int32_t count = 0;
};

class Reader {
public:
    Reader(RollbackDeserialiser& c, IBuffer* b, CInstance* self) : m_c(c), m_b(b), m_self(self) {}
    ~Reader() {
        for (RValue& v : m_scratch) RValue_FreeIfCounted(&v);
    }

    bool Run(RValue* value, QXObjectBase* owner) {
        if (!ReadOne(value, owner)) return false;
        return Drain();
    }
    bool RunMember(QXObjectBase* object) {
        if (!Rollback_ReadMember(object)) return false;
        return Drain();
    }

private:
    // The counterpart of Writer::Drain. The same rule holds for top: reading an item may push a
    // frame and invalidate the reference, so next is advanced and owner copied first. The first
    // false ends the read with frames still on the stack.
    bool Drain() {
        while (!m_stack.empty()) {
            ReadFrame& top = m_stack.back();
            switch (top.type) {
                case ReadFrame::kValue: {
                    RValue* target = top.target;
                    QXObjectBase* o = top.owner;
                    m_stack.pop_back();
                    if (!ReadOne(target, o)) return false;
                    break;
                }
                case ReadFrame::kArray:
                    if (top.next < top.count) {
                        RValue* item = &top.array->items[top.next++];
                        QXObjectBase* holder = top.owner;
                        // The item is about to be read, so its claim is given back; from here on
                        // its real bytes come out of the buffer instead.
                        m_reserved -= kMinValueBytes;
                        if (!ReadOne(item, holder)) return false;
                    } else {
                        m_stack.pop_back();
                    }
                    break;
                case ReadFrame::kMemberCount: {
                    // Read only when this frame is on top, since a method's bound self lies in
                    // front of the count in the buffer.
                    int32_t m = 0;
                    if (!GetS32(m_b, &m) || !Reserve(m, kMinMemberBytes)) return false;
                    top.type = ReadFrame::kMembers;
                    top.count = m;
                    break;
                }
                case ReadFrame::kMembers:
                    if (top.next < top.count) {
                        ++top.next;
                        QXObjectBase* o = top.owner;
                        m_reserved -= kMinMemberBytes;
                        if (!Rollback_ReadMember(o)) return false;
                    } else {
                        m_stack.pop_back();
                    }
                    break;
            }
        }
        return true;
    }

    // Claims n further items of at least unit bytes each against what
    // remains unclaimed of the buffer.
    bool Reserve(int32_t n, int64_t unit) {
        // Stops a corrupt count before anything is allocated for it. Say 60 bytes remain and an
        // array of 10 claims 40. Its first item gives back 4, leaving 36, and as a nested array
        // uses 13 bytes for its header and count, leaving 47. Two nested items fit (36 + 8 = 44),
        // three do not (48).
        if (n < 0) return false;
        // Widened to 64 bits before multiplying, so a large count cannot overflow and slip under
        // the limit.
        const int64_t need = int64_t(n) * unit;
        if (m_reserved + need > Remaining(m_b)) return false;
        m_reserved += need;
        return true;
    }

    // One member: its name and value, set on object by name (read and
    // dropped without an object). The value's own content may still wait
    // on the work stack: the member's cell gets the value as it stands,
    // shared containers and all.
    bool Rollback_ReadMember(QXObjectBase* object) {
        std::string name;
        if (!GetText(m_b, &name)) return false;
        RValue v;
        RValue_InitUndefined(&v);
        // Entries before this index belong to earlier values and must keep their targets.
        const size_t pendingBefore = m_c.pending.size();
        const bool ok = ReadOne(&v, object);
        RValue* cell = nullptr;
        if (ok && object != nullptr) {
            cell = object->Add(name.c_str(), &v, 0);
            if (cell == nullptr) {
                // The fallback when Add gives no cell: the name's slot is found or created and the
                // value assigned to the variable there directly.
                const int32_t slot = Variable_FindOrAddSlot(name.c_str());
                cell = object->GetOrCreateVariableDirect(slot);
                RValue_Assign(cell, &v);
            }
        }
        // A pending instance reference read into the temporary now lives in
        // the member's cell.
        for (size_t k = pendingBefore; k < m_c.pending.size(); ++k) {
            // The temporary dies when this method returns, so its entry is pointed at the cell.
            // Without an object cell is null, and the entry is removed just below.
            if (m_c.pending[k].target == &v) m_c.pending[k].target = cell;
        }
        m_c.pending.erase(std::remove_if(m_c.pending.begin() + long(pendingBefore), m_c.pending.end(),
                                         [](const RollbackPendingInstance& p) { return p.target == nullptr; }),
                          m_c.pending.end());
        RValue_FreeIfCounted(&v);
        return ok;
    }

    // Stores an object in value's payload, the kind word kept.
    static void SetPayload(RValue* value, const RValue* from) {
        value->v64 = 0;
        RValue_CopyCounted(value, from);
    }

    // Creates the object of a new header. Arrays only come from the array
    // form; every kind the reader cannot make is reported.
    QXObjectBase* Rollback_CreateObjectOfKind(RValue* value, int32_t objectKind, QXObjectBase* owner, bool arrayForm) {
        // The holder is returned rather than the array, because it is the object that the items
        // are recorded against. The value's kind word is left as read.
        if (arrayForm) {
            RefCountedArray* a = Array_Create();
            value->pRefArray = a;
            GC_WriteBarrier(owner, a->holder);
            return a->holder;
        }
        if (objectKind == OBJECT_KIND_STRUCT) {
            RValue s;
            RValue_NewStruct(&s);
            Struct_SetupPlainObject(&s);
            s.pObj->className = "___struct___";
            value->pObj = s.pObj;
            GC_WriteBarrier(owner, s.pObj);
            return s.pObj;
        }
        QXObjectBase* made = nullptr;
        switch (objectKind) {
            case OBJECT_KIND_ANIMCURVE: made = CAnimCurveManager::NewCurve(); break;
            case OBJECT_KIND_ANIMCURVE_CHANNEL: made = new CAnimCurveChannel(); break;
            case OBJECT_KIND_CURVE_POINT: made = new CCurvePoint(); break;
            default: Error_Raise("No idea how to create OBJECT_KIND=%d.", objectKind); return nullptr;
        }
        value->pObj = made;
        GC_WriteBarrier(owner, made);
        return made;
    }

    // Reads the header of a shared object. Returns 1 when the value is
    // complete, 0 when its content follows, -1 when the block ended. For a
    // new method, boundSelf gets the cell its bound self is read into.
    int Rollback_ReadObjectRef(RValue* value, int32_t objectKind, QXObjectBase* owner, bool arrayForm,
                               QXObjectBase** created, RValue** boundSelf) {
        *created = nullptr;
        *boundSelf = nullptr;
        uint8_t rk = 0;
        if (!GetU8(m_b, &rk)) return -1;
        switch (rk) {
            case kRollbackRefNew: {
                int32_t refId = 0;
                if (!GetS32(m_b, &refId)) return -1;
                // The function index comes before the method exists, because the make hook needs
                // it as its second argument; the bound flag follows it in the buffer.
                if (!arrayForm && objectKind == OBJECT_KIND_SCRIPTREF) {
                    int32_t function = 0, flag = 0;
                    if (!GetS32(m_b, &function)) return -1;
                    RValue args[2];
                    if (owner != nullptr) RValue_FromObject(&args[0], owner);
                    else RValue_InitUndefined(&args[0]);
                    RValue_FromReal(&args[1], function);
                    RValue method;
                    RValue_InitUndefined(&method);
                    if (g_RollbackMethodHooks.make != nullptr)
                        g_RollbackMethodHooks.make(method, m_self, m_self, 2, args);
                    if (!GetS32(m_b, &flag)) {
                        RValue_FreeIfCounted(&method);
                        return -1;
                    }
                    CScriptRef* m = RValue_Kind(&method) == VALUE_OBJECT && method.pObj != nullptr &&
                                            method.pObj->kind == OBJECT_KIND_SCRIPTREF
                                        ? static_cast<CScriptRef*>(method.pObj)
                                        : nullptr;
                    if (m != nullptr) {
                        value->pObj = m;
                        GC_WriteBarrier(owner, m);
                        // Registered before the bound self and the members are read, so a back
                        // reference from either of them to this method is found.
                        m_c.references[refId] = method;
                        *created = m;
                    }
                    if (flag != 0) {
                        if (m != nullptr) {
                            // The hook was given the owner as its first argument, but the block
                            // decides what is bound. The cell is emptied here and filled from the
                            // buffer by the caller's kValue frame; with flag 0 it stays unset.
                            RValue_FreeIfCounted(&m->boundSelf);
                            RValue_InitUnset(&m->boundSelf);
                            *boundSelf = &m->boundSelf;
                        } else {
                            // No method could be made, but the bound self is still in the buffer
                            // and has to be read to keep the position right, so it goes into a
                            // scratch value.
                            m_scratch.emplace_back();
                            RValue_InitUndefined(&m_scratch.back());
                            *boundSelf = &m_scratch.back();
                        }
                    } else if (m != nullptr) {
                        RValue_FreeIfCounted(&m->boundSelf);
                        RValue_InitUnset(&m->boundSelf);
                    }
                    return 0;
                }
                QXObjectBase* o = Rollback_CreateObjectOfKind(value, objectKind, owner, arrayForm);
                // When nothing could be made, the id stays unregistered and 0 is still returned,
                // so that the caller reads past the content.
                if (o != nullptr) {
                    RValue record{};
                    record.kind = arrayForm ? VALUE_ARRAY : VALUE_OBJECT;
                    // The array and object pointers share the payload with v64, so one copy serves
                    // both forms. The kind is set plainly, without other bits of the kind word,
                    // for the comparison made on a back reference.
                    record.v64 = value->v64;
                    m_c.references[refId] = record;
                }
                *created = o;
                return 0;
            }
            case kRollbackRefBack: {
                int32_t refId = 0;
                if (!GetS32(m_b, &refId)) return -1;
                auto found = m_c.references.find(refId);
                // An id given to an array cannot be used by an object value, nor the other way
                // round; a mismatch is treated like an unknown id.
                const uint32_t wanted = arrayForm ? VALUE_ARRAY : VALUE_OBJECT;
                if (found == m_c.references.end() || found->second.kind != wanted) {
                    Error_Raise("RefID %d has no object (malformed input?).", refId);
                    return 1;
                }
                SetPayload(value, &found->second);
                return 1;
            }
            case kRollbackRefSelf:
                if (!arrayForm) value->pObj = m_self;
                return 1;
            case kRollbackRefNewNoId:
                *created = Rollback_CreateObjectOfKind(value, objectKind, owner, arrayForm);
                return 0;
            default:
                Error_Raise("Invalid ReferenceKind %d (malformed input?).", int32_t(rk));
                return 1;
        }
    }

    // Reads one value over whatever the target holds, so the target must be a valid RValue
    // beforehand. False means that the buffer ended, a count was refused or the item memory was
    // not available.
    bool ReadOne(RValue* value, QXObjectBase* owner) {
        RValue_FreeIfCounted(value);
        // The payload is cleared in full because some kinds do not fill it: an int32 sets four
        // bytes, and a null object or one waiting for its instance relies on a null pointer.
        value->v64 = 0;
        uint32_t kindWord = 0;
        if (!GetU32(m_b, &kindWord)) return false;
        value->kind = kindWord;
        switch (kindWord & kRValueKindMask) {
            case VALUE_NUMBER: case VALUE_BOOL: return GetF64(m_b, &value->val);
            case VALUE_PTR: case VALUE_INT64: return GetU64(m_b, &value->v64);
            case VALUE_UNDEFINED: case VALUE_NULL: return true;
            case VALUE_INT32: return GetS32(m_b, &value->v32);
            case VALUE_STRING: {
                std::string text;
                if (!GetText(m_b, &text)) return false;
                // The flags and the full kind word are put back after RValue_InitString, so the
                // value keeps what the block says rather than what the initialiser sets.
                const uint32_t flags = value->flags;
                RValue_InitString(value, text.c_str());
                value->flags = flags;
                value->kind = kindWord;
                return true;
            }
            case VALUE_REF: {
                int32_t n = 0;
                if (!GetS32(m_b, &n)) return false;
                int32_t id = n;
                // The counterpart of the writer's instance map. With a mapping of {100009,
                // 100012}, a stored 1 becomes id 100012. With an empty mapping the number is
                // already the id.
                if (!m_c.mapping.empty()) {
                    if (n >= 0 && size_t(n) < m_c.mapping.size()) {
                        id = int32_t(m_c.mapping[size_t(n)]);
                    } else {
                        Error_Raise(
                            "Instance mapping is enabled but we tried to deserialise an out of range index. %d is "
                            "not in [0, %d].",
                            n, int32_t(m_c.mapping.size()));
                    }
                }
                // The reference type goes in the upper 32 bits and the id in the lower. The cast
                // to uint32_t keeps a negative id from spreading its sign into the type.
                value->v64 = int64_t((uint64_t{kRefTypeInstance} << 32) | uint32_t(id));
                return true;
            }
            case VALUE_ARRAY: {
                QXObjectBase* holder = nullptr;
                RValue* unused = nullptr;
                const int r = Rollback_ReadObjectRef(value, OBJECT_KIND_ARRAY, owner, true, &holder, &unused);
                if (r != 0) return r == 1;
                int32_t n = 0;
                // Must come before the allocation: the claim ties the item count to the bytes that
                // are really there.
                if (!GetS32(m_b, &n) || !Reserve(n, kMinValueBytes)) return false;
                RefCountedArray* a = value->pRefArray;
                if (n > 0) {
                    auto* items = static_cast<RValue*>(VN_ALLOC(size_t(n) * sizeof(RValue), true));
                    if (items == nullptr) return false;
                    // Any storage the new array came with is released before the counted block
                    // replaces it. An empty array skips this and keeps what Array_Create gave it.
                    if (a->items != nullptr) VN_FREE(a->items);
                    a->items = items;
                    a->length = n;
                    a->capacity = n;
                    ReadFrame f(ReadFrame::kArray);
                    f.array = a;
                    f.owner = holder;
                    f.count = n;
                    m_stack.push_back(f);
                }
                return true;
            }
            case VALUE_OBJECT: return Rollback_ReadObject(value, owner);
            default:
                Error_Raise("Invalid RValue in deserialisation.");
                value->kind = VALUE_UNDEFINED;
                return true;
        }
    }

    bool Rollback_ReadObject(RValue* value, QXObjectBase* owner) {
        int32_t isNull = 0, objectKind = 0;
        if (!GetS32(m_b, &isNull)) return false;
        // The payload is still zero from ReadOne, so the value is a null object.
        if (isNull != 0) return true;
        if (!GetS32(m_b, &objectKind)) return false;
        if (objectKind == OBJECT_KIND_INSTANCE) {
            int32_t id = 0, objectIndex = 0;
            if (!GetS32(m_b, &id) || !GetS32(m_b, &objectIndex)) return false;
            if (id == -1) {
                value->pObj = m_self;
            } else if (CInstance* inst = Instance_FindById(id)) {
                value->pObj = inst;
                GC_WriteBarrier(owner, inst);
            } else {
                // The instance may be created later in the load, so the target is remembered by
                // address. That address has to stay valid until Rollback_ResolvePendingInstances
                // runs, which is why Rollback_ReadMember redirects entries that point to its
                // temporary.
                m_c.pending.push_back({value, id, objectIndex});
            }
            return true;
        }
        QXObjectBase* created = nullptr;
        RValue* boundSelf = nullptr;
        const int r = Rollback_ReadObjectRef(value, objectKind, owner, false, &created, &boundSelf);
        if (r != 0) return r == 1;
        if (created != nullptr) {
            bool ok = true;
            switch (objectKind) {
                // Curve kinds have fixed fields between the reference header and the member list.
                // They are read here at once, without frames, since their nesting is limited to
                // curve, channel and point.
                case OBJECT_KIND_ANIMCURVE: ok = Rollback_ReadCurve(static_cast<CAnimCurve*>(created)); break;
                case OBJECT_KIND_ANIMCURVE_CHANNEL:
                    ok = Rollback_ReadCurveChannel(static_cast<CAnimCurveChannel*>(created));
                    break;
                case OBJECT_KIND_CURVE_POINT: ok = Rollback_ReadCurvePoint(static_cast<CCurvePoint*>(created)); break;
                default: break;
            }
            if (!ok) return false;
        }
        // The member list follows (read and dropped without an object); a
        // method's bound self comes first.
        ReadFrame members(ReadFrame::kMemberCount);
        members.owner = created;
        m_stack.push_back(members);
        if (boundSelf != nullptr) {
            ReadFrame f(ReadFrame::kValue);
            f.target = boundSelf;
            f.owner = created;
            m_stack.push_back(f);
        }
        return true;
    }

    // True when n records of at least unit bytes each can still follow.
    bool Fits(int32_t n, int64_t unit) { return n >= 0 && int64_t(n) * unit <= Remaining(m_b) - m_reserved; }

    // The curve records: a curve's name, channel count, asset flag and
    // channels; a channel's name, type, iterations, point count and points;
    // a point's six values. Each channel and point is a new object recorded
    // against its holder.
    bool Rollback_ReadCurve(CAnimCurve* curve) {
        std::string name;
        int32_t channels = 0, asset = 0;
        if (!GetText(m_b, &name) || !GetS32(m_b, &channels) || !GetS32(m_b, &asset)) return false;
        // Checked without a claim, since the loop below reads the channels straight away. Ten
        // channels need at least 130 bytes beyond what outer containers have claimed.
        if (!Fits(channels, kMinChannelBytes)) return false;
        curve->SetName(name.c_str());
        curve->editorFlag = asset != 0 ? 1 : 0;
        for (int32_t k = 0; k < channels; ++k) {
            auto* channel = new CAnimCurveChannel();
            // Attached before it is read, so a channel cut short by the end of the buffer still
            // belongs to the curve.
            curve->AddChannel(channel);
            if (!Rollback_ReadCurveChannel(channel)) return false;
        }
        return true;
    }

    bool Rollback_ReadCurveChannel(CAnimCurveChannel* channel) {
        std::string name;
        int32_t type = 0, iterations = 0, points = 0;
        if (!GetText(m_b, &name) || !GetS32(m_b, &type) || !GetS32(m_b, &iterations) || !GetS32(m_b, &points))
            return false;
        if (!Fits(points, kMinPointBytes)) return false;
        channel->SetName(name.c_str());
        channel->type = type;
        channel->iterations = iterations;
        for (int32_t k = 0; k < points; ++k) {
            auto* point = new CCurvePoint();
            channel->AddPoint(point);
            if (!Rollback_ReadCurvePoint(point)) return false;
        }
        return true;
    }

    bool Rollback_ReadCurvePoint(CCurvePoint* point) {
        return GetF32(m_b, &point->posx) && GetF32(m_b, &point->value) && GetF32(m_b, &point->inHandleX) &&
               GetF32(m_b, &point->inHandleY) && GetF32(m_b, &point->outHandleX) && GetF32(m_b, &point->outHandleY);
    }

    RollbackDeserialiser& m_c;
    IBuffer* m_b;
    CInstance* m_self;
    std::vector<ReadFrame> m_stack;
    // A deque because emplace_back leaves references to its existing elements valid, and frames on
    // the stack point to them.
    std::deque<RValue> m_scratch;  // bound selves of methods that could not be made
    // Starts at zero for every Reader, so claims cover the values of one call and not those the
    // caller has yet to read from the same buffer.
    int64_t m_reserved = 0;        // bytes claimed by counted items not yet read
};

}  // namespace rollback_value

using namespace rollback_value;

// Replaces the map from instance id to list position. A null entry is skipped but keeps its
// position: {A, null, B} gives B the index 2. If an id occurs twice, the first position stays. The
// mapping used for reading has to follow the same order.
void RollbackSerialiser::MapInstances(CInstance* const* instances, int32_t count) {
    instanceIndex.clear();
    for (int32_t k = 0; k < count; ++k) {
        if (instances[k] != nullptr) instanceIndex.emplace(instances[k]->id, k);
    }
}

// Calls that share a context share its reference ids, so an object met in an earlier call is
// written as a back reference. Reading has to repeat the calls in the same order with one
// deserialiser context.
bool Rollback_WriteValue(RollbackSerialiser& context, IBuffer* buffer, CInstance* self, const RValue* value) {
    Writer writer(context, buffer, self);
    return writer.Run(value);
}

bool Rollback_ReadValue(RollbackDeserialiser& context, IBuffer* buffer, CInstance* self, QXObjectBase* owner,
                        RValue* value) {
    Reader reader(context, buffer, self);
    return reader.Run(value, owner);
}

// Call this once the instances the values refer to exist and before any target moves or is freed.
// A found instance fills the payload, the kind word having been set during the read; for a missing
// one an error names the id and the object.
void Rollback_ResolvePendingInstances(RollbackDeserialiser& context) {
    for (const RollbackPendingInstance& p : context.pending) {
        CInstance* inst = Instance_FindById(p.id);
        if (inst != nullptr) {
            p.target->pObj = inst;
            continue;
        }
        const char* name = Object_FindByIndex(p.objectIndex) != nullptr ? Object_Name(p.objectIndex) : "<undefined>";
        Error_Raise("Couldn't find instance %d of object %d (%s) referenced in rollback data.", p.id, p.objectIndex,
                    name);
    }
    context.pending.clear();
}

// Writes members without a count in front, unlike a member list inside an object. The caller
// stores the number itself, and count grows by the members written.
bool Rollback_WriteMembers(RollbackSerialiser& context, IBuffer* buffer, CInstance* self, const VariableMap* memberMap,
                           int32_t& count) {
    Writer writer(context, buffer, self);
    return writer.RunMembers(memberMap, &count);
}

// Reads a single member, so the caller repeats it as often as the count it stored. With a null
// object the member is read past and not kept.
bool Rollback_ReadMember(RollbackDeserialiser& context, IBuffer* buffer, CInstance* self, QXObjectBase* object) {
    Reader reader(context, buffer, self);
    return reader.RunMember(object);
}
