/*
 * Gives structs, methods and argument objects JavaScript-like properties, conversions and internal
 * builtins. Reads go through JS_GetValue or JS_GetPropertyChain to the nearest get hook; writes go
 * through JS_Put, which asks JS_CanPut and then uses a setter, a backing object or the nearest put
 * hook. Two shared prototypes and two name slots are cached in globals, and JS_ForgetSharedObjects
 * drops them together. Property lookups hand out plain copies that callers here do not release,
 * while JS_GetValue and the conversions give results that the caller has to release.
 */
#include "runner/Variable/JSObject.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>

#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/Code/GC.h"
#include "runner/Code/NumberText.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Platform/HashMap.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptTable.h"
#include "runner/Variable/VariableNames.h"

// -1 stands for a slot not cached yet: ToStringSlot and LengthSlot then ask the name table at
// every call, until JS_CreateStructPrototype fills both in.
int32_t g_JSToStringSlot = -1;
int32_t g_JSLengthSlot = -1;
QXObjectBase* g_JSFunctionPrototype = nullptr;
// The prototype of plain structs (Struct_SetupPlainObject), made on first use.
QXObjectBase* g_PlainStructPrototype = nullptr;
StructJSONInterface g_StructJSON = {nullptr, nullptr, nullptr};

namespace {

// The two are not interchangeable. Unset says that there is no property, so a lookup goes on to
// the next prototype; undefined is a value a property can hold, and it ends the lookup.
const RValue kUndefinedValue = {{0.0}, 0, VALUE_UNDEFINED};
const RValue kUnsetValue = {{0.0}, 0, VALUE_UNSET};

// The NaN of text that is not a number.
constexpr int64_t kBadTextNaNBits = 0x7FFFFFFFFFFFFFFF;

// Neither undefined nor unset.
inline bool IsDefined(const RValue* v) {
    const uint32_t k = RValue_Kind(v);
    return k != VALUE_UNSET && k != VALUE_UNDEFINED;
}

// The kinds ToPrimitive passes through unchanged.
inline bool IsPrimitiveKind(uint32_t k) {
    // Arrays and unset are not in the list, so F_JS_ToPrimitive raises an error for them instead
    // of passing them through.
    switch (k) {
        case VALUE_NUMBER:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
        case VALUE_REF:
            return true;
        default:
            return false;
    }
}

inline QXObjectBase* ObjectOf(const RValue* v) { return RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr; }

// The accessor pair a property value holds, or null for a data property.
inline QXObjectBase* AccessorPairOf(const RValue* v) {
    QXObjectBase* o = ObjectOf(v);
    return (o != nullptr && o->kind == OBJECT_KIND_ACCESSOR_PAIR) ? o : nullptr;
}

// Member 0 (getter) or 1 (setter) of a pair is neither undefined nor unset.
inline bool PairHas(QXObjectBase* pair, int32_t member) {
    const RValue* cell = pair->FindVariableBySlot(member);
    return cell != nullptr && IsDefined(cell);
}

// Compares the text and not the pointer, so a class name set from another literal matches as well.
// An object without a class name matches nothing.
inline bool ClassIs(const QXObjectBase* o, const char* name) {
    return o->className != nullptr && std::strcmp(o->className, name) == 0;
}

inline bool StartsWithMarks(const char* name) { return name[0] == '@' && name[1] == '@'; }

// Releases a value's counted content when the scope ends.
class ValueScope {
public:
    // The value is looked at when the scope ends, so it must be initialised by then and outlive
    // the scope. Whatever was assigned to it in between is what gets released.
    explicit ValueScope(RValue* v) : m_value(v) {}
    ~ValueScope() { RValue_Destroy(m_value); }
    ValueScope(const ValueScope&) = delete;
    ValueScope& operator=(const ValueScope&) = delete;

private:
    RValue* m_value;
};

int32_t ToStringSlot() { return g_JSToStringSlot >= 0 ? g_JSToStringSlot : Variable_FindOrAddSlot("toString"); }
int32_t LengthSlot() { return g_JSLengthSlot >= 0 ? g_JSLengthSlot : Variable_FindOrAddSlot("length"); }

// --- hooks along the prototype chain ---------------------------------------------

ObjectGetOwnPropertyFn NearestGetHook(const QXObjectBase* o) {
    // The hook may belong to a prototype, but NearestGet runs it on the object the search started
    // from, so an object without a hook of its own still answers with its own members.
    for (const QXObjectBase* p = o; p != nullptr; p = p->prototype) {
        if (p->getOwnProperty != nullptr) return p->getOwnProperty;
    }
    return nullptr;
}

ObjectPutPropertyFn NearestPutHook(const QXObjectBase* o) {
    for (const QXObjectBase* p = o; p != nullptr; p = p->prototype) {
        if (p->putProperty != nullptr) return p->putProperty;
    }
    return nullptr;
}

// The nearest get hook's answer for o (unset when there is no hook).
void NearestGet(QXObjectBase* o, RValue* out, const char* name) {
    *out = kUnsetValue;
    if (ObjectGetOwnPropertyFn hook = NearestGetHook(o)) hook(o, out, name);
}

int32_t NearestPut(QXObjectBase* o, const char* name, RValue* d, bool throwOnReject) {
    // With no put hook on the chain the write goes to JS_DefineOwnProperty, whose answer is 1 for
    // stored, 0 for refused and 2 for refused with throwOnReject.
    ObjectPutPropertyFn hook = NearestPutHook(o);
    return (hook != nullptr ? hook : JS_DefineOwnProperty)(o, name, d, throwOnReject);
}

// --- indexed backing objects of "Arguments" (and "Array") ------------------------

// Above every valid member index: a digit name that large indexes nothing.
constexpr int64_t kDigitNameTooLarge = int64_t{INT32_MAX};

// The number of a name made only of decimal digits (kDigitNameTooLarge when
// it does not fit below 2^31 - 1), or -1.
int64_t DigitName(const char* name) {
    if (name == nullptr || name[0] == '\0') return -1;
    int64_t n = 0;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return -1;
        // At the limit n stops growing, so a long name cannot overflow it, yet the loop runs on to
        // find a later character that is no digit. "4294967296" ends clamped at 2147483647, where
        // a cast to int32_t would have made it index 0; "12a" gives -1 and "007" gives 7.
        if (n < kDigitNameTooLarge) n = n * 10 + (*p - '0');
    }
    return n < kDigitNameTooLarge ? n : kDigitNameTooLarge;
}

// The backing object in member slot 1, or null.
QXObjectBase* BackingOf(const QXObjectBase* o) {
    // This must stay the slot that Arguments_Create fills, since reads, writes and deletes of
    // indices all find the backing object through it.
    const RValue* cell = o->FindVariableBySlot(1);
    return cell != nullptr ? ObjectOf(cell) : nullptr;
}

bool HasBacking(const QXObjectBase* o) { return ClassIs(o, "Arguments") || ClassIs(o, "Array"); }

// Stores a counted copy of value into the backing object for a digit name;
// any other name goes to the nearest put hook.
void BackingPut(QXObjectBase* o, const RValue* value, const char* name, bool throwOnReject) {
    const int64_t index = DigitName(name);
    QXObjectBase* backing = BackingOf(o);
    // The upper bound keeps the clamp value of DigitName from being used as an index. Such a name,
    // or an index on an object without a backing object, is stored like any other name.
    if (index >= 0 && index < kDigitNameTooLarge && backing != nullptr) {
        GCRootScope root(backing);
        RValue_Assign(backing->GetOrCreateVariableDirect(static_cast<int32_t>(index)), value);
        return;
    }
    RValue d = *value;
    NearestPut(o, name, &d, throwOnReject);
}

// --- methods -----------------------------------------------------------------------

// A new method object with nothing set (and the default method prototype).
CScriptRef* NewEmptyMethod() { return new CScriptRef(Variable_GetInstanceCount(), kDefaultMemberKindUnset); }

void SetHooks(QXObjectBase* o) { JS_SetHooks(o); }

}  // namespace

// --- shared objects ----------------------------------------------------------------

void JS_ForgetSharedObjects() {
    // Clearing these makes the next use build new prototypes and look the slots up again. A
    // pointer left here would link new objects to an old prototype.
    g_JSFunctionPrototype = nullptr;
    g_PlainStructPrototype = nullptr;
    g_JSToStringSlot = -1;
    g_JSLengthSlot = -1;
}

void JS_InitMethodPrototype(QXObjectBase* prototype, bool withGetHook) {
    if (withGetHook) prototype->getOwnProperty = JS_GetOwnProperty;
    // JS_NewNativeFunction links the function to g_JSFunctionPrototype as it is at that moment,
    // null included, so a caller that wants the link must have set that global first.
    CScriptRef* toString = JS_NewNativeFunction(Method_ToString, 0, false);
    prototype->AddObjectBySlot(ToStringSlot(), toString, kPropertyBuiltin);
}

QXObjectBase* JS_CreateFunctionPrototype() {
    // Later calls answer the same object, so methods made at different times share one prototype
    // until JS_ForgetSharedObjects.
    if (g_JSFunctionPrototype != nullptr) return g_JSFunctionPrototype;
    QXObjectBase* proto =
        QXObjectBase::Alloc(Variable_GetInstanceCount(), kDefaultMemberKindUnset, OBJECT_KIND_PROTOTYPE);
    proto->flags |= kObjectFlagExtensible;
    proto->className = "[[Method]]";
    // Published first: its own "toString" is a function object, which takes
    // the function prototype as its prototype.
    g_JSFunctionPrototype = proto;
    JS_InitMethodPrototype(proto, false);
    // The keep-alive container holds the prototype from here on. While there is no container this
    // call does nothing, and the object has to be added once there is one.
    AddGlobalObject(proto);
    return proto;
}

QXObjectBase* JS_CreateStructPrototype() {
    RValue v;
    RValue_NewStruct(&v);
    QXObjectBase* proto = v.pObj;
    GC_WriteBarrier(g_GCGlobalObject, proto);
    proto->flags |= kObjectFlagExtensible;
    proto->className = "struct";
    proto->kind = OBJECT_KIND_PROTOTYPE;
    SetHooks(proto);
    // Cached before the function below is made, so that LengthSlot, which JS_NewNativeFunction
    // calls, already finds its slot here.
    g_JSToStringSlot = Variable_FindOrAddSlot("toString");
    g_JSLengthSlot = Variable_FindOrAddSlot("length");
    CScriptRef* toString = JS_NewNativeFunction(Struct_ToString, 0, false);
    proto->AddObjectBySlot(g_JSToStringSlot, toString, kPropertyBuiltin);
    return proto;
}

void JS_NewStruct(RValue* value) {
    // RValue_NewStruct's allocation, made here.
    QXObjectBase* s = QXObjectBase::Alloc(Variable_GetInstanceCount(), kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    // Overwrites the value without releasing what it held, so it must not come in with counted
    // content.
    value->pObj = s;
    value->flags = 0;
    value->kind = VALUE_OBJECT;
    s->prototype = Struct_GetSharedPrototype();
    // The collector has to hear of a reference stored in an object, so a barrier follows the
    // prototype link here as it does in the functions below.
    GC_WriteBarrier(s, s->prototype);
    s->className = "struct";
    s->flags |= kObjectFlagExtensible;
    SetHooks(s);
}

void Struct_SetupPlainObject(RValue* value) {
    if (value == nullptr || RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) return;
    QXObjectBase* o = value->pObj;
    // The shared prototype is built on the first call. The object being set up is rooted
    // meanwhile, because the allocations in this block could otherwise let the collector take it.
    if (g_PlainStructPrototype == nullptr) {
        GCRootScope root(o);
        RValue v;
        RValue_NewStruct(&v);
        QXObjectBase* proto = v.pObj;
        proto->kind = OBJECT_KIND_PROTOTYPE;
        proto->className = "___struct___";
        proto->flags |= kObjectFlagExtensible;
        proto->getOwnProperty = JS_GetOwnProperty;
        // Done before the toString function is allocated, so that the container, if there is one,
        // already holds the new prototype by then.
        AddGlobalObject(proto);
        g_PlainStructPrototype = proto;
        CScriptRef* toString = JS_NewNativeFunction(Struct_ToString, 0, false);
        proto->AddObjectBySlot(ToStringSlot(), toString, kPropertyBuiltin);
    }
    o->flags |= kObjectFlagExtensible;
    o->className = "Object";
    SetHooks(o);
    o->prototype = g_PlainStructPrototype;
    GC_WriteBarrier(o, g_PlainStructPrototype);
}

void JS_NewStruct(RValue* result, CScriptRef* /*function*/, CInstance* /*other*/, int32_t /*argc*/,
                  RValue* /*args*/) {
    // As the construct handler of a native constructor this ignores the function and its
    // arguments: the result is a fresh struct without members of its own.
    JS_NewStruct(result);
}

CScriptRef* JS_NewNativeFunction(BuiltinScriptFn f, int32_t argumentCount, bool isConstructor) {
    CScriptRef* m = NewEmptyMethod();
    // Replaces the default method prototype that the new object came with. It becomes null while
    // the function prototype has not been made, which is why the barrier is conditional.
    m->prototype = g_JSFunctionPrototype;
    if (m->prototype != nullptr) GC_WriteBarrier(m, m->prototype);
    m->flags |= kObjectFlagExtensible;
    m->className = "Function";
    SetHooks(m);
    m->builtinFunction = f;
    m->callHandler = Function_HasInstance;
    // The cast picks the five-parameter overload of JS_NewStruct; the name alone would be
    // ambiguous to a reader and must match the handler's type.
    if (isConstructor) m->constructHandler = static_cast<ScriptConstructFn>(JS_NewStruct);
    // Flags of 0 leave out the writable and configurable bits, so JS_CanPut refuses a write to
    // "length" and JS_DeleteProperty keeps it.
    m->AddRealBySlot(LengthSlot(), static_cast<double>(argumentCount), 0);
    return m;
}

// Answers 1 when the object in the function's member slot 0 is on the value's prototype chain, 0
// when it is not, and 2 when that slot holds no object. The walk starts at the value's prototype,
// so the target object is not found by being the value itself. A value that is no object gives 0
// before the slot is looked at.
int32_t Function_HasInstance(CScriptRef* function, RValue* value) {
    if (RValue_Kind(value) != VALUE_OBJECT) return 0;
    const RValue* cell = function->FindVariableBySlot(0);
    QXObjectBase* target = cell != nullptr ? ObjectOf(cell) : nullptr;
    if (target == nullptr) return 2;
    if (value->pObj == nullptr) return 0;
    for (const QXObjectBase* p = value->pObj->prototype; p != nullptr; p = p->prototype) {
        if (p == target) return 1;
    }
    return 0;
}

// Builds two objects: the outer one carries "length" and "callee", and the backing object in its
// slot 1 holds the values, with the argument's index as the slot. Null args or a negative n count
// as no arguments, and "length" is then 0.
void Arguments_Create(RValue* result, QXObjectBase* function, int32_t n, const RValue* args, bool noCallee) {
    if (args == nullptr || n < 0) n = 0;
    JS_NewStruct(result);
    QXObjectBase* a = result->pObj;
    GCRootScope root(a);
    a->flags |= kObjectFlagExtensible;
    a->getOwnProperty = Arguments_Get;
    a->className = "Arguments";
    a->AddRealBySlot(LengthSlot(), static_cast<double>(n), kPropertyBuiltin);

    // The backing object has room for every declared parameter.
    int32_t capacity = n;
    if (function != nullptr) {
        RValue declared;
        JS_GetPropertyChain(function, &declared, "length");
        const uint32_t k = RValue_Kind(&declared);
        double length = 0.0;
        if (k == VALUE_NUMBER || k == VALUE_BOOL) length = declared.val;
        else if (k == VALUE_INT32) length = declared.v32;
        else if (k == VALUE_INT64) length = static_cast<double>(declared.v64);
        // With 2 arguments and a declared length of 4 the capacity is 4, which leaves room for
        // indices 2 and 3. A NaN length fails the comparison and keeps n; a length of INT32_MAX or
        // more is clamped, because casting a double that does not fit is undefined.
        if (length > n) capacity = length >= double(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(length);
    }
    QXObjectBase* backing = QXObjectBase::Alloc(capacity, VALUE_UNDEFINED, OBJECT_KIND_STRUCT);
    a->AddObjectBySlot(1, backing, 0);
    {
        // Roots the backing object while its cells are made and filled.
        GCRootScope holder(backing);
        for (int32_t k = n - 1; k >= 0; --k) {
            RValue* cell = backing->GetOrCreateVariableDirect(k);
            RValue_Assign(cell, &args[k]);
            // Set after the assignment, so that an element's attributes do not depend on those of
            // the value that was passed.
            cell->flags = kPropertyDefault;
        }
    }
    // The attributes travel in the flags of the value itself, which is how JS_DefineOwnProperty
    // takes them. Without a function there is nothing to store, whatever noCallee says.
    if (!noCallee && function != nullptr) {
        RValue callee;
        RValue_FromObject(&callee, function);
        callee.flags = kPropertyBuiltin;
        NearestPut(a, "callee", &callee, false);
    }
}

// --- struct and method text ------------------------------------------------------------

namespace {

// A growing text freed when the scope ends.
class OwnedText {
public:
    OwnedText() : m_buffer{} {}
    ~OwnedText() { TextBuffer_Free(&m_buffer); }
    OwnedText(const OwnedText&) = delete;
    OwnedText& operator=(const OwnedText&) = delete;

    void Append(const char* piece, size_t n) {
        char* end = TextBuffer_Reserve(&m_buffer, static_cast<uint32_t>(n));
        // Room for the closing zero is needed too: with a capacity of 16 and a length of 10, a
        // piece of 5 fits and one of 6 does not. A piece without room is dropped whole, and the
        // text so far stays terminated.
        if (end == nullptr || m_buffer.capacity - m_buffer.length <= n) return;
        std::memcpy(end, piece, n);
        m_buffer.length += static_cast<uint32_t>(n);
        m_buffer.text[m_buffer.length] = '\0';
    }
    void Append(const char* piece) { Append(piece, std::strlen(piece)); }
    const char* Text() const { return m_buffer.text != nullptr ? m_buffer.text : ""; }

private:
    TextBuffer m_buffer;
};

// A memory-manager block freed when the scope ends.
class ScratchText {
public:
    // The initialisers of the cursor and the capacity read m_start, so it must stay declared
    // first. After a failed allocation the capacity is 0 and Text answers an empty string.
    explicit ScratchText(int32_t capacity)
        : m_start(static_cast<char*>(VN_ALLOC(static_cast<size_t>(capacity), false))),
          m_cursor(m_start),
          m_capacity(m_start != nullptr ? capacity : 0) {
        if (m_start != nullptr) m_start[0] = '\0';
    }
    ~ScratchText() { VN_FREE(m_start); }
    ScratchText(const ScratchText&) = delete;
    ScratchText& operator=(const ScratchText&) = delete;

    // All three go by address, so that the append can move the text to a larger block and leave
    // the cursor, start and capacity pointing at it.
    void AppendValue(const RValue* v) { RValue_AppendText(&m_cursor, &m_start, &m_capacity, v); }
    const char* Text() const { return m_start != nullptr ? m_start : ""; }
    size_t Length() const { return m_start != nullptr ? static_cast<size_t>(m_cursor - m_start) : 0; }

private:
    char* m_start;
    char* m_cursor;
    int32_t m_capacity;
};

// One level deeper in the text conversion for the scope: strings are quoted.
class NestingScope {
public:
    NestingScope() { ++g_PrintNestingLevel; }
    ~NestingScope() { --g_PrintNestingLevel; }
    NestingScope(const NestingScope&) = delete;
    NestingScope& operator=(const NestingScope&) = delete;
};

// The text form of a member value, one nesting level down.
void AppendPrinted(OwnedText& text, const RValue* v) {
    // The level must be raised before the conversion and drop back afterwards, also when the
    // function is left early, hence a scope object.
    NestingScope nested;
    ScratchText scratch(256);
    scratch.AppendValue(v);
    text.Append(scratch.Text(), scratch.Length());
}

// The whole value of a member of self (through a "Property" accessor it
// holds), printed.
void AppendMember(OwnedText& text, RValue* cell, QXObjectBase* self) {
    const QXObjectBase* object = ObjectOf(cell);
    // A struct found in the print set is replaced by this text instead of being converted again,
    // which ends the recursion a cycle of structs would cause.
    if (object != nullptr && PrintSet_Contains(object)) {
        text.Append("\"Warning: recursive struct found\"");
        return;
    }
    if (RValue_Kind(cell) == VALUE_UNDEFINED) {
        text.Append("undefined");
        return;
    }
    // Starts as undefined so that the scope has valid content to release even if the read stores
    // nothing.
    RValue whole = kUndefinedValue;
    ValueScope release(&whole);
    Variable_GetArrayElement(&whole, cell, self, kArrayIndexWhole, false, false);
    AppendPrinted(text, &whole);
}

// Visits the members of o in map order. The entries are read afresh at every
// step: printing a value may run script code that adds members.
template <class Fn>
void ForEachMember(QXObjectBase* o, Fn fn) {
    // The map pointer and the capacity are tested again at each step, so a map that grew or went
    // away meanwhile is not read through old values. A hash of 0 marks an empty entry.
    for (int32_t i = 0; o->members != nullptr && i < o->members->capacity; ++i) {
        const VariableMapEntry e = o->members->EntryAt(i);
        if (e.hash != 0) fn(e.key, e.value);
    }
}

}  // namespace

// Gives text such as { name : "x", other : undefined }. Unset cells, the hidden slot and names
// that start with @@ are left out, while undefined members are listed. A null self gives the two
// braces alone.
void Struct_ToString(RValue& result, CInstance* selfInstance, CInstance* /*other*/, int32_t /*argc*/,
                     RValue* /*args*/) {
    QXObjectBase* self = ScriptCall_Object(selfInstance);
    OwnedText text;
    text.Append("{ ");
    bool first = true;
    // The separator goes in front of an entry and not behind it, so skipped members leave no stray
    // comma. The flag is shared by both passes below.
    auto startEntry = [&](const char* name) {
        if (!first) text.Append(", ");
        first = false;
        text.Append(name);
        text.Append(" : ");
    };
    if (self != nullptr) {
        ForEachMember(self, [&](int32_t slot, RValue* cell) {
            if (RValue_IsUnset(cell) || slot == kHiddenMemberSlot) return;
            const char* name = Variable_GetName(slot);
            if (StartsWithMarks(name)) return;
            startEntry(name);
            AppendMember(text, cell, self);
        });
        // The "Property" accessors of the prototypes read as members of self.
        for (QXObjectBase* p = self->prototype; p != nullptr; p = p->prototype) {
            ForEachMember(p, [&](int32_t slot, RValue* cell) {
                // Prototype members that are not of this kind are passed over, so an inherited
                // toString does not show up. The accessor is read with self, not with the
                // prototype that holds it.
                const QXObjectBase* accessor = ObjectOf(cell);
                if (accessor == nullptr || accessor->kind != OBJECT_KIND_PROPERTY) return;
                const char* name = Variable_GetName(slot);
                if (StartsWithMarks(name)) return;
                startEntry(name);
                RValue whole = kUndefinedValue;
                ValueScope release(&whole);
                Variable_GetArrayElement(&whole, cell, self, kArrayIndexWhole, false, false);
                AppendPrinted(text, &whole);
            });
        }
    }
    text.Append(" }");
    RValue_SetString(&result, text.Text());
}

void Method_ToString(RValue& result, CInstance* self, CInstance* /*other*/, int32_t /*argc*/, RValue* /*args*/) {
    const QXObjectBase* o = ScriptCall_Object(self);
    const char* name = nullptr;
    if (o != nullptr && o->kind == OBJECT_KIND_SCRIPTREF) {
        const auto* method = static_cast<const CScriptRef*>(o);
        if (method->compiledFunction != nullptr) {
            ScriptTableEntry script;
            // Without the hook, or when it does not know the compiled function, the name stays
            // null and the text is the bare word "function".
            if (g_ScriptTableHooks.scriptOfFunction != nullptr &&
                g_ScriptTableHooks.scriptOfFunction(method->compiledFunction, &script)) {
                name = script.name;
            }
        }
    }
    OwnedText text;
    text.Append("function");
    if (name != nullptr && name[0] != '\0') {
        text.Append(" ");
        text.Append(name);
    }
    RValue_SetString(&result, text.Text());
}

// --- property hooks ---------------------------------------------------------------------

void JS_GetOwnProperty(QXObjectBase* o, RValue* out, const char* name) {
    *out = kUnsetValue;
    if (o == nullptr || o->members == nullptr || name == nullptr) return;
    // Variable_FindOrAddSlot enters a name it has not met in the name table, so even a failed read
    // can add one. The cell is copied with its flags, which JS_CanPut and JS_DefineOwnProperty
    // read as attributes, and an accessor pair comes back as the pair, not as its value.
    if (const RValue* cell = o->members->Find(Variable_FindOrAddSlot(name))) *out = *cell;
}

// Answers true when the property is gone or was not there, and a null object counts as that. The
// same answer goes to out as a bool.
bool JS_DeleteProperty(QXObjectBase* o, RValue* out, const char* name, bool strict) {
    bool answer = true;
    const int64_t index = DigitName(name);
    if (o == nullptr) {
        answer = true;
    } else if (index >= 0 && HasBacking(o)) {
        QXObjectBase* backing = BackingOf(o);
        // An index at or past the capacity answers false without an error, in strict mode too. A
        // deleted element becomes undefined and not unset, so the index still reads as present.
        answer = backing != nullptr && index < backing->capacityHint;
        if (answer) RValue_Assign(backing->GetOrCreateVariableDirect(static_cast<int32_t>(index)), &kUndefinedValue);
    } else {
        // Looks the name up without adding it: a name that has no slot cannot be a member, and a
        // delete should not enter it in the table.
        const int32_t slot = Variable_FindSlot(name);
        RValue* cell = slot >= 0 ? o->FindVariableBySlot(slot) : nullptr;
        if (cell != nullptr && !RValue_IsUnset(cell)) {
            if ((cell->flags & kPropertyConfigurable) != 0) {
                // The cell stays in the map and is marked unset, which the lookups and the
                // printing treat as no property.
                RValue_Assign(cell, &kUnsetValue);
            } else {
                if (strict) Error_Raise("Trying to delete a non-configurable variable in a strict mode script.");
                answer = false;
            }
        }
    }
    RValue_FromBool(out, answer);
    return answer;
}

// Creates or redefines a property from d, whose flags carry the wanted attributes. The answer is 1
// when the property is as asked; a refusal on account of attributes raises nothing here and
// answers 2 with throwOnReject, else 0.
int32_t JS_DefineOwnProperty(QXObjectBase* o, const char* name, RValue* d, bool throwOnReject) {
    const int32_t reject = throwOnReject ? 2 : 0;
    if (o == nullptr || name == nullptr || d == nullptr) return reject;
    GCRootScope root(o);

    RValue current;
    NearestGet(o, &current, name);
    if (!IsDefined(&current)) {
        // Undefined counts as absent here just as unset does, so the creating path is taken, and
        // that needs an extensible object.
        if (!o->IsExtensible()) return reject;
        RValue* cell = o->GetOrCreateVariableDirect(Variable_FindOrAddSlot(name));
        RValue_Assign(cell, d);
        return 1;
    }
    // An unset value asks for no change to a property that exists, so this succeeds without
    // touching it.
    if (RValue_IsUnset(d)) return 1;

    const uint32_t have = current.flags;
    uint32_t want = d->flags;
    if (want == have && JS_SameValue(&current, d)) return 1;
    // A property that is not configurable can gain neither the configurable nor the enumerable
    // bit. A request that asks for neither goes on to the checks below.
    if ((have & kPropertyConfigurable) == 0) {
        if ((want & kPropertyConfigurable) != 0) return reject;
        if ((want & kPropertyEnumerable) != 0 && (have & kPropertyEnumerable) == 0) return reject;
    }
    const bool currentIsAccessor = AccessorPairOf(&current) != nullptr;
    const bool newIsAccessor = AccessorPairOf(d) != nullptr;
    if (currentIsAccessor != newIsAccessor) {
        if ((have & kPropertyConfigurable) == 0) return reject;
        // Switching between data and accessor keeps only the enumerable and
        // configurable bits the property already had.
        const uint32_t kept = kPropertyEnumerable | kPropertyConfigurable;
        // If the property has just the configurable bit and the request has writable, enumerable
        // and configurable, the result is writable and configurable: enumerable falls away because
        // the property did not have it.
        want = (want & ~kept) | (want & have & kept);
    } else if (currentIsAccessor) {
        Error_Raise("these are both accessors i guess??");
        return reject;
    } else if ((have & (kPropertyConfigurable | kPropertyWritable)) == 0) {
        // With neither bit on the existing property, the request must not ask for writable and
        // must bring the same value, so whatever passes leaves the value as it was.
        if ((want & kPropertyWritable) != 0) return reject;
        if (!JS_SameValue(d, &current)) return reject;
    }

    const int32_t slot = Variable_FindSlot(name);
    // A hook can answer for a name that has no slot, as Arguments_Get does for a digit name, so
    // the property is then added by name.
    if (slot < 0) {
        o->Add(name, d, want);
        return 1;
    }
    RValue* cell = o->GetOrCreateVariableDirect(slot);
    RValue_Assign(cell, d);
    // Written after the assignment, so that the adjusted attributes win over those in d.
    cell->flags = want;
    return 1;
}

void Arguments_Get(QXObjectBase* o, RValue* out, const char* name) {
    const int64_t index = DigitName(name);
    if (index >= 0 && o != nullptr) {
        const QXObjectBase* backing = BackingOf(o);
        // An index inside the capacity is answered here even when its cell is missing, and then
        // with undefined, so a search along the prototypes ends at this object. An index outside
        // it is looked for among the ordinary members.
        if (backing != nullptr && index < backing->capacityHint) {
            const RValue* cell = backing->FindVariableBySlot(static_cast<int32_t>(index));
            *out = cell != nullptr ? *cell : kUndefinedValue;
            return;
        }
    }
    JS_GetOwnProperty(o, out, name);
}

void Arguments_Put(QXObjectBase* o, const RValue* value, const char* name) {
    // Passes false, so a refused write goes unreported.
    if (o != nullptr) BackingPut(o, value, name, false);
}

// --- operations by name ---------------------------------------------------------------------

void JS_GetProperty(QXObjectBase* o, RValue* out, const char* name) {
    if (o == nullptr) {
        *out = kUnsetValue;
        return;
    }
    NearestGet(o, out, name);
}

void JS_GetPropertyChain(QXObjectBase* o, RValue* out, const char* name) {
    *out = kUnsetValue;
    for (QXObjectBase* p = o; p != nullptr; p = p->prototype) {
        // The hook is looked up afresh for each object on the chain, so an object with special
        // reads answers in its own way when it is someone's prototype. Where neither an object nor
        // its prototypes have a hook, it is passed over.
        ObjectGetOwnPropertyFn hook = NearestGetHook(p);
        if (hook == nullptr) continue;
        *out = kUnsetValue;
        hook(p, out, name);
        if (!RValue_IsUnset(out)) return;
    }
}

bool JS_HasProperty(QXObjectBase* o, const char* name) {
    RValue found;
    JS_GetPropertyChain(o, &found, name);
    // A property that holds undefined counts as present; just unset means there is none.
    return !RValue_IsUnset(&found);
}

// An own property decides first, by its setter or its writable bit. Then an inherited data
// property decides by its writable bit, so a read-only property on a prototype refuses the write
// although o lacks the name. Otherwise it depends on whether o can take new members.
bool JS_CanPut(QXObjectBase* o, const char* name) {
    if (o == nullptr) return false;
    RValue own;
    NearestGet(o, &own, name);
    if (IsDefined(&own)) {
        if (QXObjectBase* pair = AccessorPairOf(&own)) return PairHas(pair, 1);
        return (own.flags & kPropertyWritable) != 0;
    }
    if (o->prototype == nullptr) return o->IsExtensible();
    RValue inherited;
    JS_GetPropertyChain(o->prototype, &inherited, name);
    if (IsDefined(&inherited) && AccessorPairOf(&inherited) == nullptr) {
        return (inherited.flags & kPropertyWritable) != 0;
    }
    return o->IsExtensible();
}

// Stores into an own data property, through a setter, or as a new property, tried in that order
// once JS_CanPut agrees. A refusal is silent unless throwOnReject is set.
void JS_Put(QXObjectBase* o, const RValue* value, const char* name, bool throwOnReject) {
    if (o == nullptr) return;
    if (!JS_CanPut(o, name)) {
        if (throwOnReject) Error_Raise("NoMessage");
        return;
    }
    RValue own;
    NearestGet(o, &own, name);
    if (IsDefined(&own) && AccessorPairOf(&own) == nullptr) {
        // An own data property keeps its attributes.
        RValue d = *value;
        d.flags = own.flags;
        if (HasBacking(o)) {
            BackingPut(o, &d, name, throwOnReject);
        } else {
            NearestPut(o, name, &d, throwOnReject);
        }
        return;
    }
    // An accessor property, own or inherited, runs its setter.
    RValue accessor = own;
    // The own lookup gave no accessor, so the prototypes are asked. The value is set back to unset
    // first, so that without a prototype the test below finds no accessor.
    if (AccessorPairOf(&accessor) == nullptr) {
        accessor = kUnsetValue;
        if (o->prototype != nullptr) JS_GetPropertyChain(o->prototype, &accessor, name);
    }
    if (AccessorPairOf(&accessor) != nullptr) {
        RValue argument = *value;
        // The setter runs with o as self even when the accessor was found on a prototype, and it
        // gets a copy, so giving its argument another value leaves the caller's value as it was.
        Accessor_CallSetter(ScriptCall_Instance(o), &argument, &accessor);
        return;
    }
    RValue d = *value;
    d.flags = kPropertyDefault;
    // An index that holds nothing yet still belongs to the backing object,
    // which is where reads of indices look.
    if (HasBacking(o)) {
        BackingPut(o, &d, name, throwOnReject);
    } else {
        NearestPut(o, name, &d, throwOnReject);
    }
}

// Reads a property as a script sees it: an accessor is replaced by what its getter returns, and
// other values are copied with their count taken. An accessor without a getter reads as undefined,
// a missing property as unset.
void JS_GetValue(QXObjectBase* o, RValue* out, const char* name) {
    RValue found;
    JS_GetPropertyChain(o, &found, name);
    if (QXObjectBase* pair = AccessorPairOf(&found)) {
        RValue got = kUndefinedValue;
        // The getter was found on the chain but runs with o as self, so an inherited accessor
        // reads the members of the object that was asked.
        if (PairHas(pair, 0)) Accessor_CallGetter(ScriptCall_Instance(o), got, &found);
        *out = got;
        return;
    }
    RValue_CopyInit(out, &found);
}

// Reads ov[key] in one of two ways. For class "Array" the key becomes an index into the backing
// object, and a bad index still answers true with undefined. For other objects the key's text
// names a member that is fetched with FindVariable and copied as it is, with no hook or getter
// run; false means no object, no text or no such member.
bool JS_GetElement(const RValue* ov, const RValue* key, RValue* out) {
    QXObjectBase* o = ObjectOf(ov);
    if (o == nullptr) return false;
    if (ClassIs(o, "Array")) {
        *out = kUndefinedValue;
        if (RValue_Kind(key) == VALUE_UNDEFINED) return true;
        const int32_t i = RValue_ToInt32(key);
        const QXObjectBase* backing = BackingOf(o);
        if (backing != nullptr && i >= 0 && i < backing->capacityHint) {
            if (const RValue* cell = backing->FindVariableBySlot(i)) RValue_CopyInit(out, cell);
        }
        return true;
    }
    RValue text;
    if (JS_ToString(&text, key) != kJSDone || RValue_Kind(&text) != VALUE_STRING) {
        // JS_ToString sets its output to unset before anything else, so destroying it is valid
        // after a failure too.
        RValue_Destroy(&text);
        return false;
    }
    const RValue* cell = o->FindVariable(RefCountedString_Text(text.pRefString));
    RValue_Destroy(&text);
    if (cell == nullptr) return false;
    RValue_CopyInit(out, cell);
    return true;
}

bool JS_SameValue(const RValue* a, const RValue* b) {
    const uint32_t k = RValue_Kind(a);
    // The kinds must match first, so an int32 5 and a real 5.0 are not the same value, and neither
    // are null and undefined. Unset lies above 15, so two unset values do not match either.
    if (k != RValue_Kind(b) || k > 15) return false;
    switch (k) {
        case VALUE_NUMBER:
        case VALUE_BOOL:  // bools by value too: true is the same value as true
            return a->val == b->val;
        case VALUE_INT32:
            return a->v32 == b->v32;
        case VALUE_INT64:
        case VALUE_REF:
            return a->v64 == b->v64;
        case VALUE_STRING:
            // Strings match by their text, so two separate copies are the same value. Objects
            // below match by identity, and arrays reach the default and match nothing.
            return std::strcmp(RefCountedString_Text(a->pRefString), RefCountedString_Text(b->pRefString)) == 0;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return true;
        case VALUE_OBJECT:
            return a->pObj == b->pObj;
        default:
            return false;
    }
}

// --- conversions ---------------------------------------------------------------------------

namespace {

// Code points above U+00A0 that count as white space around a number: the
// Unicode categories Zs, Zl, Zp, Cc, Cf, Cs, Co and Mc (Unicode 14).
constexpr uint32_t kWhiteSpaceRanges[][2] = {
    {0x00AD, 0x00AD}, {0x0600, 0x0605}, {0x061C, 0x061C}, {0x06DD, 0x06DD}, {0x070F, 0x070F}, {0x0890, 0x0891},
    {0x08E2, 0x08E2}, {0x0903, 0x0903}, {0x093B, 0x093B}, {0x093E, 0x0940}, {0x0949, 0x094C}, {0x094E, 0x094F},
    {0x0982, 0x0983}, {0x09BE, 0x09C0}, {0x09C7, 0x09C8}, {0x09CB, 0x09CC}, {0x09D7, 0x09D7}, {0x0A03, 0x0A03},
    {0x0A3E, 0x0A40}, {0x0A83, 0x0A83}, {0x0ABE, 0x0AC0}, {0x0AC9, 0x0AC9}, {0x0ACB, 0x0ACC}, {0x0B02, 0x0B03},
    {0x0B3E, 0x0B3E}, {0x0B40, 0x0B40}, {0x0B47, 0x0B48}, {0x0B4B, 0x0B4C}, {0x0B57, 0x0B57}, {0x0BBE, 0x0BBF},
    {0x0BC1, 0x0BC2}, {0x0BC6, 0x0BC8}, {0x0BCA, 0x0BCC}, {0x0BD7, 0x0BD7}, {0x0C01, 0x0C03}, {0x0C41, 0x0C44},
    {0x0C82, 0x0C83}, {0x0CBE, 0x0CBE}, {0x0CC0, 0x0CC4}, {0x0CC7, 0x0CC8}, {0x0CCA, 0x0CCB}, {0x0CD5, 0x0CD6},
    {0x0D02, 0x0D03}, {0x0D3E, 0x0D40}, {0x0D46, 0x0D48}, {0x0D4A, 0x0D4C}, {0x0D57, 0x0D57}, {0x0D82, 0x0D83},
    {0x0DCF, 0x0DD1}, {0x0DD8, 0x0DDF}, {0x0DF2, 0x0DF3}, {0x0F3E, 0x0F3F}, {0x0F7F, 0x0F7F}, {0x102B, 0x102C},
    {0x1031, 0x1031}, {0x1038, 0x1038}, {0x103B, 0x103C}, {0x1056, 0x1057}, {0x1062, 0x1064}, {0x1067, 0x106D},
    {0x1083, 0x1084}, {0x1087, 0x108C}, {0x108F, 0x108F}, {0x109A, 0x109C}, {0x1680, 0x1680}, {0x1715, 0x1715},
    {0x1734, 0x1734}, {0x17B6, 0x17B6}, {0x17BE, 0x17C5}, {0x17C7, 0x17C8}, {0x180E, 0x180E}, {0x1923, 0x1926},
    {0x1929, 0x192B}, {0x1930, 0x1931}, {0x1933, 0x1938}, {0x1A19, 0x1A1A}, {0x1A55, 0x1A55}, {0x1A57, 0x1A57},
    {0x1A61, 0x1A61}, {0x1A63, 0x1A64}, {0x1A6D, 0x1A72}, {0x1B04, 0x1B04}, {0x1B35, 0x1B35}, {0x1B3B, 0x1B3B},
    {0x1B3D, 0x1B41}, {0x1B43, 0x1B44}, {0x1B82, 0x1B82}, {0x1BA1, 0x1BA1}, {0x1BA6, 0x1BA7}, {0x1BAA, 0x1BAA},
    {0x1BE7, 0x1BE7}, {0x1BEA, 0x1BEC}, {0x1BEE, 0x1BEE}, {0x1BF2, 0x1BF3}, {0x1C24, 0x1C2B}, {0x1C34, 0x1C35},
    {0x1CE1, 0x1CE1}, {0x1CF7, 0x1CF7}, {0x2000, 0x200F}, {0x2028, 0x202F}, {0x205F, 0x2064}, {0x2066, 0x206F},
    {0x3000, 0x3000}, {0x302E, 0x302F}, {0xA823, 0xA824}, {0xA827, 0xA827}, {0xA880, 0xA881}, {0xA8B4, 0xA8C3},
    {0xA952, 0xA953}, {0xA983, 0xA983}, {0xA9B4, 0xA9B5}, {0xA9BA, 0xA9BB}, {0xA9BE, 0xA9C0}, {0xAA2F, 0xAA30},
    {0xAA33, 0xAA34}, {0xAA4D, 0xAA4D}, {0xAA7B, 0xAA7B}, {0xAA7D, 0xAA7D}, {0xAAEB, 0xAAEB}, {0xAAEE, 0xAAEF},
    {0xAAF5, 0xAAF5}, {0xABE3, 0xABE4}, {0xABE6, 0xABE7}, {0xABE9, 0xABEA}, {0xABEC, 0xABEC}, {0xD800, 0xF8FF},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x11000, 0x11000}, {0x11002, 0x11002}, {0x11082, 0x11082},
    {0x110B0, 0x110B2}, {0x110B7, 0x110B8}, {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x1112C, 0x1112C},
    {0x11145, 0x11146}, {0x11182, 0x11182}, {0x111B3, 0x111B5}, {0x111BF, 0x111C0}, {0x111CE, 0x111CE},
    {0x1122C, 0x1122E}, {0x11232, 0x11233}, {0x11235, 0x11235}, {0x112E0, 0x112E2}, {0x11302, 0x11303},
    {0x1133E, 0x1133F}, {0x11341, 0x11344}, {0x11347, 0x11348}, {0x1134B, 0x1134D}, {0x11357, 0x11357},
    {0x11362, 0x11363}, {0x11435, 0x11437}, {0x11440, 0x11441}, {0x11445, 0x11445}, {0x114B0, 0x114B2},
    {0x114B9, 0x114B9}, {0x114BB, 0x114BE}, {0x114C1, 0x114C1}, {0x115AF, 0x115B1}, {0x115B8, 0x115BB},
    {0x115BE, 0x115BE}, {0x11630, 0x11632}, {0x1163B, 0x1163C}, {0x1163E, 0x1163E}, {0x116AC, 0x116AC},
    {0x116AE, 0x116AF}, {0x116B6, 0x116B6}, {0x11720, 0x11721}, {0x11726, 0x11726}, {0x1182C, 0x1182E},
    {0x11838, 0x11838}, {0x11930, 0x11935}, {0x11937, 0x11938}, {0x1193D, 0x1193D}, {0x11940, 0x11940},
    {0x11942, 0x11942}, {0x119D1, 0x119D3}, {0x119DC, 0x119DF}, {0x119E4, 0x119E4}, {0x11A39, 0x11A39},
    {0x11A57, 0x11A58}, {0x11A97, 0x11A97}, {0x11C2F, 0x11C2F}, {0x11C3E, 0x11C3E}, {0x11CA9, 0x11CA9},
    {0x11CB1, 0x11CB1}, {0x11CB4, 0x11CB4}, {0x11D8A, 0x11D8E}, {0x11D93, 0x11D94}, {0x11D96, 0x11D96},
    {0x11EF5, 0x11EF6}, {0x13430, 0x13438}, {0x16F51, 0x16F87}, {0x16FF0, 0x16FF1}, {0x1BCA0, 0x1BCA3},
    {0x1D165, 0x1D166}, {0x1D16D, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0xFFFFD},
    {0x100000, 0x10FFFD},
};

bool IsJSWhiteSpace(uint32_t c) {
    // The common characters are settled before the table is searched: the space, codes 9 to 13 and
    // the no-break space. The other codes below 160 are refused here, which the table depends on,
    // as it starts above them.
    if (c == 32 || (c >= 9 && c <= 13) || c == 160) return true;
    if (c < 160) return false;
    size_t lo = 0, hi = sizeof kWhiteSpaceRanges / sizeof kWhiteSpaceRanges[0];
    // Finds the first range whose end is not below c; c is white space when that range also starts
    // at or below it. 0x2003 finds 0x2000 to 0x200F and is in it, 0x2010 finds 0x2028 to 0x202F
    // and is not. The table must stay sorted and free of overlaps for this.
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if (kWhiteSpaceRanges[mid][1] < c) lo = mid + 1;
        else hi = mid;
    }
    return lo < sizeof kWhiteSpaceRanges / sizeof kWhiteSpaceRanges[0] && kWhiteSpaceRanges[lo][0] <= c;
}

// Decodes one UTF-8 code point at p; the byte count, or 0 for a malformed
// sequence or the end of the text.
int DecodeCodePoint(const char* p, uint32_t* out) {
    // The bytes are read as unsigned, since a plain char may be negative above 0x7F and the shifts
    // and comparisons below would then go wrong.
    const auto* s = reinterpret_cast<const unsigned char*>(p);
    uint32_t c = s[0];
    int extra;
    if (c == 0) return 0;
    if (c < 0x80) extra = 0;
    else if ((c & 0xE0) == 0xC0) extra = 1, c &= 0x1F;
    else if ((c & 0xF0) == 0xE0) extra = 2, c &= 0x0F;
    else if ((c & 0xF8) == 0xF0) extra = 3, c &= 0x07;
    else return 0;
    for (int k = 1; k <= extra; ++k) {
        // A closing zero fails this test, so a sequence cut short at the end of the text is not
        // read past its terminator.
        if ((s[k] & 0xC0) != 0x80) return 0;
        // Each following byte adds six bits. For E2 80 83 the lead byte leaves 2, then come 128
        // and 8195, which is U+2003, with a count of 3.
        c = (c << 6) | (s[k] & 0x3F);
    }
    *out = c;
    return extra + 1;
}

const char* SkipWhiteSpace(const char* p) {
    uint32_t c;
    // The count is tested first, so c is read when a code point was decoded and not otherwise. A
    // malformed sequence stops the skipping and is left for the caller to reject.
    for (int n; (n = DecodeCodePoint(p, &c)) > 0 && IsJSWhiteSpace(c);) p += n;
    return p;
}

bool OnlyWhiteSpace(const char* p) { return *SkipWhiteSpace(p) == '\0'; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The end of the longest prefix of p that reads as a decimal number (sign,
// digits, fraction, exponent), or p when there is none.
const char* ScanDecimal(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (IsDigit(*q)) ++q, ++digits;
    if (*q == '.') {
        const char* r = q + 1;
        int fraction = 0;
        while (IsDigit(*r)) ++r, ++fraction;
        // A point needs a digit on at least one side: "5." and ".5" are taken whole, while "."
        // alone leaves no digits and gives back p.
        if (digits + fraction > 0) q = r;
        digits += fraction;
    }
    if (digits == 0) return p;
    if (*q == 'e' || *q == 'E') {
        const char* r = q + 1;
        if (*r == '+' || *r == '-') ++r;
        // An exponent counts if a digit follows it. For "1e" or "1e+" the end stays before the e,
        // and TextToNumber then rejects what is left over.
        if (IsDigit(*r)) {
            while (IsDigit(*r)) ++r;
            q = r;
        }
    }
    return q;
}

locale_t CLocale() {
    // Made once, at the first call, and kept. With it strtod_l reads a point as the decimal
    // separator, whatever locale the process has set.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

void SetBadText(RValue* out) {
    // The bits are written through the integer member, so the value keeps this exact pattern and
    // no arithmetic on a double can alter it.
    out->v64 = kBadTextNaNBits;
    out->flags = 0;
    out->kind = VALUE_NUMBER;
}

// Reads the whole text as one number with white space allowed around it. Null, empty and blank
// text give 0, and anything left over after the number gives the NaN of SetBadText.
void TextToNumber(const char* text, bool wantInt64, RValue* out) {
    if (text == nullptr || text[0] == '\0') return RValue_FromReal(out, 0.0);
    const char* p = SkipWhiteSpace(text);
    if (*p == '\0') return RValue_FromReal(out, 0.0);

    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        const char* q = p + 2;
        // The prefix must have at least one digit after it, so "0x" alone is not read as 0.
        if (HexDigit(*q) < 0) return SetBadText(out);
        uint64_t value = 0;
        for (int d; (d = HexDigit(*q)) >= 0; ++q) value = value * 16 + static_cast<uint64_t>(d);
        if (!OnlyWhiteSpace(q)) return SetBadText(out);
        const int64_t signedValue = static_cast<int64_t>(value);
        // "0x10" gives the real 16, but with wantInt64 the int64 16. "0xFFFFFFFF" is 4294967295,
        // above INT32_MAX, and so becomes an int64 in both cases.
        if (wantInt64 || signedValue < INT32_MIN || signedValue > INT32_MAX) {
            out->v64 = signedValue;
            out->flags = 0;
            out->kind = VALUE_INT64;
        } else {
            RValue_FromReal(out, static_cast<double>(signedValue));
        }
        return;
    }

    double value;
    const char* end;
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    // The word must be spelled exactly so, with at most one sign. Other words strtod_l knows, such
    // as "inf" and "nan", do not get that far, because a number must start with a digit, a point
    // or a sign and ScanDecimal asks for digits.
    if (std::strncmp(p, "Infinity", 8) == 0) {
        value = kInfinity;
        end = p + 8;
    } else if (std::strncmp(p, "-Infinity", 9) == 0 || std::strncmp(p, "+Infinity", 9) == 0) {
        value = p[0] == '-' ? -kInfinity : kInfinity;
        end = p + 9;
    } else if (IsDigit(*p) || *p == '.' || *p == '+' || *p == '-') {
        end = ScanDecimal(p);
        if (end == p) return SetBadText(out);
        // The C library's conversion rounds correctly; it reads the same
        // grammar, except that it also takes hexadecimal after a sign, which
        // the scan above stops at.
        char* parsed;
        value = strtod_l(p, &parsed, CLocale());
        if (parsed != end) return SetBadText(out);
    } else {
        return SetBadText(out);
    }
    if (!OnlyWhiteSpace(end)) return SetBadText(out);
    RValue_FromReal(out, value);
}

// The script language's text of a number.
void NumberToText(RValue* out, double d) {
    if (std::isnan(d)) return RValue_SetConstString(out, "NaN");
    if (std::isinf(d)) return RValue_SetConstString(out, d > 0 ? "Infinity" : "-Infinity");
    // Negative zero compares equal to 0.0 and so gives "0" without a sign.
    if (d == 0.0) return RValue_SetConstString(out, "0");
    char text[256];
    if (Double_ToText(text, &d, 0, sizeof text) == nullptr) text[0] = '\0';
    RValue_InitString(out, text);
}

// Keeps the low 32 bits and reads them as signed: 0x500000007 gives 7. JS_ToNumber and JS_ToString
// use this part of a reference as its number.
inline int32_t RefIndexOf(const RValue* v) { return static_cast<int32_t>(static_cast<uint32_t>(v->v64)); }

// What a conversion method gave: called with a result, not callable, or an
// exception unwinding.
enum class MethodCall { Called, NotCallable, Unwinding };

// Looks name up for o (own through the nearest get hook, else from the
// prototype chain), runs an accessor's getter to obtain it, and calls it with
// no arguments when it is a method.
MethodCall CallConversionMethod(QXObjectBase* o, const char* name, RValue* result) {
    if (o == nullptr) return MethodCall::NotCallable;
    RValue m;
    NearestGet(o, &m, name);
    // Unset alone sends the search to the prototypes. An own property that holds undefined ends
    // it, and the method then counts as not callable.
    if (RValue_IsUnset(&m) && o->prototype != nullptr) JS_GetPropertyChain(o->prototype, &m, name);
    RValue got = kUndefinedValue;
    // Keeps what the getter returned until the call is over, since m is a plain copy of it and
    // would otherwise point at a released method.
    ValueScope releaseGot(&got);
    if (QXObjectBase* pair = AccessorPairOf(&m)) {
        if (!PairHas(pair, 0)) return MethodCall::NotCallable;
        Accessor_CallGetter(ScriptCall_Instance(o), got, &m);
        m = got;
    }
    if (!JS_IsCallable(&m)) return MethodCall::NotCallable;
    auto* method = static_cast<CScriptRef*>(m.pObj);
    // A method bound to an object runs on that object; an unbound one runs on o. In both cases o
    // is passed as the second instance.
    QXObjectBase* self = ObjectOf(&method->boundSelf);
    if (self == nullptr) self = o;
    *result = kUndefinedValue;
    const int32_t status =
        Method_Invoke(ScriptCall_Instance(self), ScriptCall_Instance(o), *result, method, 0, nullptr);
    if (status == kJSUnwinding) {
        // The result is released here because callers do not look at it after Unwinding.
        RValue_Destroy(result);
        return MethodCall::Unwinding;
    }
    return MethodCall::Called;
}

// Calls the method and, when it gave a primitive value, moves it to out.
// -1 when it gave none.
int32_t TryConversion(QXObjectBase* o, const char* name, RValue* out) {
    // r is initialised by the call just when the answer is Called, so it is read and released in
    // that branch alone.
    RValue r;
    const MethodCall call = CallConversionMethod(o, name, &r);
    if (call == MethodCall::Unwinding) return kJSUnwinding;
    if (call == MethodCall::Called) {
        // A primitive is handed over by assignment, and r is not released, as its content now
        // belongs to out.
        if (IsPrimitiveKind(RValue_Kind(&r))) {
            *out = r;
            return kJSDone;
        }
        RValue_Destroy(&r);
    }
    // Tells the caller to try the next method. JS_DefaultValue recognises it by its sign, so
    // kJSDone and kJSUnwinding must not be negative.
    return -1;
}

}  // namespace

// A value that is primitive already is copied with its count taken, so the caller releases the
// result in the same way whether or not a method was run.
int32_t F_JS_ToPrimitive(RValue* out, const RValue* v, int32_t hint) {
    const uint32_t k = RValue_Kind(v);
    if (IsPrimitiveKind(k)) {
        RValue_CopyInit(out, v);
        return kJSDone;
    }
    if (k == VALUE_OBJECT) return JS_DefaultValue(v->pObj, out, hint);
    Error_Raise("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(k));
    return kJSNoPrimitive;
}

int32_t JS_DefaultValue(QXObjectBase* o, RValue* out, int32_t hint) {
    // The text order is used for the string hint, and for a "Date" object when the hint is none of
    // the three number kinds.
    const bool stringFirst = hint == kJSHintString ||
                             (hint != VALUE_NUMBER && hint != VALUE_INT32 && hint != VALUE_INT64 &&
                              o != nullptr && ClassIs(o, "Date"));
    if (stringFirst) {
        const int32_t s = TryConversion(o, "toString", out);
        // An exception that is unwinding leaves here as well, so valueOf is not run after a
        // toString that threw.
        if (s >= 0) return s;
    }
    const int32_t s = TryConversion(o, "valueOf", out);
    if (s >= 0) return s;
    // In text order both methods have failed by now, and that is reported. In number order just
    // valueOf was asked, and the answer is NaN with kJSDone.
    if (stringFirst) return kJSNoPrimitive;
    RValue_FromReal(out, std::numeric_limits<double>::quiet_NaN());
    return kJSDone;
}

// Gives a real for most input; an int64 can come out of hexadecimal text alone, as decided in
// TextToNumber by wantInt64 and the size of the number.
int32_t JS_ToNumber(RValue* out, const RValue* v, bool wantInt64) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            RValue_FromReal(out, v->val);
            return kJSDone;
        case VALUE_INT32:
            RValue_FromReal(out, static_cast<double>(v->v32));
            return kJSDone;
        case VALUE_REF:
            RValue_FromReal(out, static_cast<double>(RefIndexOf(v)));
            return kJSDone;
        case VALUE_INT64:
            // A double holds integers exactly up to 2^53, so a larger int64 may come out rounded.
            RValue_FromReal(out, static_cast<double>(v->v64));
            return kJSDone;
        case VALUE_NULL:
        case VALUE_UNDEFINED:
            RValue_FromReal(out, 0.0);
            return kJSDone;
        case VALUE_STRING:
            TextToNumber(v->pRefString != nullptr ? v->pRefString->text : nullptr, wantInt64, out);
            return kJSDone;
        case VALUE_OBJECT: {
            // Room instances convert through their id once they exist as a
            // class of their own; until then every object is a struct here.
            RValue primitive = kUnsetValue;
            const int32_t s = F_JS_ToPrimitive(&primitive, v, kJSHintNumber);
            // Declared after the call but ahead of the status test, so a text result is released
            // on every way out. primitive starts as unset, which leaves valid content to release
            // when the conversion gave nothing.
            ValueScope release(&primitive);
            if (s != kJSDone) return s;
            // Goes one level deep: what F_JS_ToPrimitive gives with kJSDone is of a primitive
            // kind, so the object case is not reached again.
            return JS_ToNumber(out, &primitive, wantInt64);
        }
        default:
            return kJSDone;
    }
}

// The output is set to unset first and not released, so it must come in without counted content,
// and callers can destroy it whatever the status.
int32_t JS_ToString(RValue* out, const RValue* v) {
    *out = kUnsetValue;
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
            NumberToText(out, v->val);
            return kJSDone;
        case VALUE_INT32:
            NumberToText(out, static_cast<double>(v->v32));
            return kJSDone;
        case VALUE_INT64:
            // Goes through a double, so an int64 above 2^53 may show rounded digits.
            NumberToText(out, static_cast<double>(v->v64));
            return kJSDone;
        case VALUE_REF:
            NumberToText(out, static_cast<double>(RefIndexOf(v)));
            return kJSDone;
        case VALUE_STRING:
            // Shares the string by taking a count on it instead of copying the text.
            RValue_CopyInit(out, v);
            return kJSDone;
        case VALUE_UNDEFINED:
            RValue_SetConstString(out, "undefined");
            return kJSDone;
        case VALUE_NULL:
            RValue_SetConstString(out, "null");
            return kJSDone;
        case VALUE_BOOL:
            RValue_SetConstString(out, v->val == 0.0 ? "false" : "true");
            return kJSDone;
        case VALUE_OBJECT: {
            RValue primitive = kUnsetValue;
            const int32_t s = F_JS_ToPrimitive(&primitive, v, kJSHintString);
            ValueScope release(&primitive);
            if (s != kJSDone) return s;
            // primitive is released after this returns. When it is a string, out has taken a count
            // of its own by then.
            return JS_ToString(out, &primitive);
        }
        default:
            RValue_SetConstString(out, "[[unknown]]");
            return kJSDone;
    }
}

bool JS_IsCallable(const RValue* v) {
    const uint32_t k = RValue_Kind(v);
    // Unset is tested apart because it is not among the primitive kinds and would otherwise end in
    // the error below.
    if (k == VALUE_UNSET || IsPrimitiveKind(k)) return false;
    if (k == VALUE_OBJECT) return v->pObj != nullptr && v->pObj->kind == OBJECT_KIND_SCRIPTREF;
    Error_Raise("unhandled type for JS_IsCallable %d", static_cast<int>(k));
    return false;
}

bool JS_IsMethodObject(const QXObjectBase* o) { return o != nullptr && o->kind == OBJECT_KIND_SCRIPTREF; }

void JS_CopyCounted(RValue* dst, const RValue* src) { RValue_CopyInit(dst, src); }

// --- internal builtins ----------------------------------------------------------------------

void F_JSTypeOf(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    // A call without arguments is treated like one with undefined and answers "undefined".
    const RValue* v = argc > 0 && args != nullptr ? &args[0] : &kUndefinedValue;
    const char* name;
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF:
            name = "number";
            break;
        case VALUE_STRING:
            name = "string";
            break;
        case VALUE_UNDEFINED:
        case VALUE_UNSET:
            name = "undefined";
            break;
        case VALUE_OBJECT:
            // A method object is told apart by its kind; null, just below, answers "object" as in
            // JavaScript. An array value has no case of its own and gets the default name.
            name = JS_IsMethodObject(v->pObj) ? "function" : "object";
            break;
        case VALUE_NULL:
            name = "object";
            break;
        case VALUE_BOOL:
            name = "boolean";
            break;
        default:
            name = "[[unknown]]";
            break;
    }
    RValue_FreeIfCounted(&result);
    result.flags = 0;
    RValue_SetConstString(&result, name);
}

void F_JSDelete(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    // The argument is a borrowed copy, so it is made undefined, never
    // released: releasing would free what the caller's variable still holds.
    if (argc > 0 && args != nullptr) RValue_InitUndefined(&args[0]);
    // Whatever the result held is released before it is overwritten, since RValue_InitUndefined
    // puts undefined there without looking at the old content.
    RValue_FreeIfCounted(&result);
    RValue_InitUndefined(&result);
}

void F_JSNewVNLArray(RValue& result, CInstance* self, CInstance* /*other*/, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&result);
    result.pRefArray = Array_Create();
    result.flags = 0;
    result.kind = VALUE_ARRAY;

    struct StampScope {
        // A member initialiser runs before the constructor's body, so the stamp is saved before it
        // becomes 0. The elements are stored under stamp 0, and the destructor puts the old stamp
        // back.
        int64_t saved = g_ArrayOwnerStamp;
        StampScope() { g_ArrayOwnerStamp = 0; }
        ~StampScope() { g_ArrayOwnerStamp = saved; }
    } stamp;
    // The array belongs to the object the call runs on, which is rooted while the elements are
    // stored, since storing them can allocate.
    QXObjectBase* holder = ScriptCall_Object(self);
    GCRootScope root(holder);
    // From the last element down, so the items are sized once.
    for (int32_t k = argc - 1; k >= 0 && args != nullptr; --k) Array_SetElement(&result, &args[k], holder, k);
}

// Has to be set before JS_RegisterBuiltins runs, which looks at it once; while it is null no try
// builtins are added.
void (*g_JSRegisterTryBuiltins)() = nullptr;

void JS_RegisterBuiltins() {
    // The interpreter's try/throw builtins sit between @@Global@@ and $PRINT;
    // compiled code uses native try/catch instead.
    constexpr int32_t kFlag = 1;
    // The entries are added in a fixed sequence, and the hook below adds its own at its place in
    // it, so moving a line changes the order of registration.
    Function_Add("@@NewVNLObject@@", F_JSNewVNLObject, 0, kFlag);
    Function_Add("@@NewVNLArray@@", F_JSNewVNLArray, 0, kFlag);
    Function_Add("@@This@@", F_JSThis, 0, kFlag);
    Function_Add("@@Global@@", F_JSGlobal, 0, kFlag);
    if (g_JSRegisterTryBuiltins != nullptr) g_JSRegisterTryBuiltins();
    Function_Add("$PRINT", F_ScriptPrint, 1, kFlag);
    // Four names lead to one handler, so they fail a script in the same way.
    Function_Add("$FAIL", F_ScriptFail, 1, kFlag);
    Function_Add("$ERROR", F_ScriptFail, 1, kFlag);
    Function_Add("ERROR", F_ScriptFail, 1, kFlag);
    Function_Add("testFailed", F_ScriptFail, 1, kFlag);
    Function_Add("@@typeof@@", F_JSTypeOf, 1, kFlag);
    Function_Add("@@new@@", F_JSNew, 1, kFlag);
    Function_Add("@@delete@@", F_JSDelete, 1, kFlag);
    Function_Add("exception_unhandled_handler", exception_unhandled_handler, 1, kFlag);
    Function_Add("@@instanceof@@", F_JSInstanceOf, 2, kFlag);
    Function_Add("@@Null@@", F_JSNull, 0, kFlag);
    Function_Add("@@NullObject@@", F_JSNullObject, 0, kFlag);
    Function_Add("@@Other@@", F_JSOther, 0, kFlag);
    Function_Add("@@GetInstance@@", F_JSGetInstance, 1, kFlag);
    Function_Add("@@GlobalScope@@", F_JSGlobalScope, 0, kFlag);
    Function_Add("@@NewObject@@", F_JSNewObject, 0, kFlag);
    Function_Add("@@NewProperty@@", F_JSNewProperty, 0, kFlag);
    Function_Add("@@CopyStatic@@", F_JSCopyStatic, 1, kFlag);
    Function_Add("@@SetStatic@@", F_JSSetStatic, 1, kFlag);
}

// --- JSON ---------------------------------------------------------------------------------

void* Struct_ToJSONObject(QXObjectBase* o) {
    // The JSON side is reached through these three hooks. If one of them is missing nothing is
    // built and the answer is null.
    if (o == nullptr || g_StructJSON.newObject == nullptr || g_StructJSON.hasKey == nullptr ||
        g_StructJSON.addMember == nullptr) {
        return nullptr;
    }
    void* json = g_StructJSON.newObject();
    if (json == nullptr) return nullptr;
    // Structs and instances list their own members only.
    const bool withChain = o->kind >= OBJECT_KIND_ACCESSOR_PAIR;
    for (QXObjectBase* p = o; p != nullptr; p = withChain ? p->prototype : nullptr) {
        ForEachMember(p, [&](int32_t slot, RValue* cell) {
            if (RValue_IsUnset(cell) || slot == kHiddenMemberSlot) return;
            const char* name = Variable_GetName(slot);
            // The walk goes from o up its prototypes, so a name already present came from a nearer
            // object, and the farther one is hidden by it.
            if (g_StructJSON.hasKey(json, name)) return;
            RValue whole = kUndefinedValue;
            ValueScope release(&whole);
            // Accessors are read with o, the object being converted, even when the member was
            // found on a prototype p. The value is released when the visit ends, so addMember has
            // to take its own hold on anything it keeps.
            Variable_GetArrayElement(&whole, cell, o, kArrayIndexWhole, false, false);
            g_StructJSON.addMember(json, name, &whole);
        });
    }
    return json;
}
