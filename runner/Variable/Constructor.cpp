#include "runner/Variable/Constructor.h"

#include <alloca.h>

#include <cstring>

#include "runner/Code/CallStack.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Platform/HashMap.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/ScriptTable.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"

int32_t g_PendingNewCount = 0;
uint32_t g_StaticObjectRun = 1;

namespace {

// Script number -> static struct (a miss is kept as 0).
IntHashMap* g_StaticObjectCache = nullptr;

// Script names start with this; the global holding a script's method is
// named by the rest.
constexpr const char kScriptPrefix[] = "vnl_Script_";
constexpr size_t kScriptPrefixLength = sizeof kScriptPrefix - 1;

// The result's old content is released before it takes the new value.
inline void SetResultObject(RValue& result, QXObjectBase* object) {
    RValue_FreeIfCounted(&result);
    RValue_FromObject(&result, object);
}

inline void SetResultBool(RValue& result, bool b) {
    RValue_FreeIfCounted(&result);
    RValue_FromBool(&result, b);
}

inline CScriptRef* MethodOf(const RValue* v) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || v->pObj->kind != OBJECT_KIND_SCRIPTREF) {
        return nullptr;
    }
    return static_cast<CScriptRef*>(v->pObj);
}

// Kinds that read as a function index without a conversion error.
inline bool IsNumberLike(const RValue* v) {
    switch (RValue_Kind(v)) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF:
            return true;
        default:
            return false;
    }
}

// The script language's reference error. Only the bytecode interpreter has
// handlers for it, and this build has none: it is raised as a runtime error
// with its message, which a compiled try/catch catches.
void ThrowReferenceError(const char* message) { Error_Raise("%s", message); }

// An unbound method for script function index k: from the "method" builtin
// when it is registered, else a method of the script's compiled function.
void MakeScriptMethod(CInstance* self, CInstance* other, int32_t k, const ScriptTableEntry& script, RValue* out) {
    int32_t row = kFunctionIndexNone;
    if (Function_Find("method", &row) && row >= 0 && row < g_BuiltinFunctionCount) {
        RValue target;
        RValue_FromObject(&target, nullptr);
        RValue index;
        RValue_FromInt(&index, k);
        RValue* args[2] = {&target, &index};
        Function_CallBuiltin(self, other, *out, 2, row, args);
        return;
    }
    if (script.function != nullptr) RValue_NewMethod(out, script.function, nullptr);
}

// The global-variable slot of the name a script's method is kept under, kept
// per script while the variable-name map stays the same: every `new` asks it.
// Only answers from the map are kept (the builtin rows have their own table).
struct ConstructorSlot {
    const void* script = nullptr;
    const char* fullName = nullptr;
    uint32_t epoch = 0;
    int32_t slot = kVariableSlotNone;
};
ConstructorSlot g_ConstructorSlots[16];

// The script's short name (its name without the script prefix).
const char* ScriptShortName(const ScriptTableEntry& script) {
    const char* fullName = script.name != nullptr ? script.name : "";
    return std::strlen(fullName) >= kScriptPrefixLength ? fullName + kScriptPrefixLength : fullName;
}

// The slot of the global that keeps script k's method; *keepable when the
// answer came from the variable-name map (and so holds while it does).
int32_t ConstructorGlobalSlot(int32_t k, const ScriptTableEntry& script, bool* keepable) {
    ConstructorSlot& kept = g_ConstructorSlots[k & 15];
    if (kept.script == script.id && kept.fullName == script.name && kept.epoch == g_VariableNamesEpoch) {
        *keepable = true;
        return kept.slot;
    }
    const char* name = ScriptShortName(script);
    const int32_t slot = Variable_FindSlot(name);
    *keepable = slot >= 0 && slot == Variable_FindUserSlot(name);
    if (*keepable) kept = ConstructorSlot{script.id, script.name, g_VariableNamesEpoch, slot};
    return slot;
}

// Where the global object's member map held script k's method when a
// `new` last found it there: the slot and the position of its entry. While
// the script table and the variable names stay as they were the slot stays
// the script's, and an entry at that position with the slot's hash is the
// slot's member (one entry per slot): the next `new` of k reads that live
// entry without asking the script table or searching the map.
struct ConstructorEntry {
    int32_t k = -1;
    uint32_t tableEpoch = 0;
    uint32_t namesEpoch = 0;
    int32_t slot = kVariableSlotNone;
    int32_t entry = -1;
};
ConstructorEntry g_ConstructorEntries[16];

inline RValue* KeptConstructorCell(int32_t k) {
    const ConstructorEntry& kept = g_ConstructorEntries[k & 15];
    const QXObjectBase* global = g_GlobalObject;
    if (kept.k != k || kept.tableEpoch != g_ScriptTableEpoch || kept.namesEpoch != g_VariableNamesEpoch ||
        global == nullptr || global->members == nullptr) {
        return nullptr;
    }
    const VariableMap* m = global->members;
    const uint32_t i = static_cast<uint32_t>(kept.entry);
    if (i > static_cast<uint32_t>(m->mask)) return nullptr;
    const VariableMapEntry e = m->EntryAt(int32_t(i));
    if (e.hash != static_cast<uint32_t>(kept.slot) + 1u) return nullptr;
    RValue* cell = e.value;
    return cell != nullptr && !RValue_IsUnset(cell) ? cell : nullptr;
}

// The constructor function index k names (a0 holds k): script k's method as
// the global under the script's short name keeps it; a miss makes the
// method and stores it there. a0 itself when k names no script.
[[gnu::noinline]] const RValue* FindScriptConstructorSlow(CInstance* self, CInstance* other, int32_t k,
                                                          const RValue* a0, RValue* made) {
    ScriptTableEntry script;
    if (g_ScriptTableHooks.script == nullptr || !g_ScriptTableHooks.script(k - kFunctionIndexScriptBase, &script)) {
        return a0;
    }

    QXObjectBase* global = g_GlobalObject;
    if (global != nullptr) {
        bool keepable = false;
        const int32_t slot = ConstructorGlobalSlot(k, script, &keepable);
        RValue* cell = slot >= 0 ? global->FindVariableBySlot(slot) : nullptr;
        if (cell != nullptr && !RValue_IsUnset(cell)) {
            if (keepable) {
                const int32_t entry = global->members->FindEntry(slot);
                if (entry >= 0) {
                    g_ConstructorEntries[k & 15] =
                        ConstructorEntry{k, g_ScriptTableEpoch, g_VariableNamesEpoch, slot, entry};
                }
            }
            return cell;
        }
    }
    MakeScriptMethod(self, other, k, script, made);
    if (global != nullptr) {
        if (RValue* stored = global->Add(ScriptShortName(script), made, 0)) return stored;
    }
    return made;
}

inline const RValue* FindScriptConstructor(CInstance* self, CInstance* other, int32_t k, const RValue* a0,
                                           RValue* made) {
    if (k < kFunctionIndexScriptBase) return a0;
    if (RValue* cell = KeptConstructorCell(k)) return cell;
    return FindScriptConstructorSlow(self, other, k, a0, made);
}

// The constructor a[0] names, or null when a[0] is unset (the reference
// error has been raised then). A function index of a script is looked up in
// the global object under the script's short name; a miss makes its method
// and stores it there. Anything else is handed back as it is.
const RValue* FindConstructor(CInstance* self, CInstance* other, RValue* a0, RValue* made) {
    const uint32_t kind = RValue_Kind(a0);
    if (kind == VALUE_OBJECT) return a0;
    if (kind == VALUE_UNSET) {
        ThrowReferenceError("Trying to find a constructor which does not exist");
        return nullptr;
    }
    if (!IsNumberLike(a0)) return a0;
    return FindScriptConstructor(self, other, RValue_ToInt32(a0), a0, made);
}

// Runs method m (not compiled) with counted copies of the n arguments, which
// it may change. Out of line: the usual `new` runs a compiled constructor
// and keeps no room for the copies.
[[gnu::noinline]] void InvokeWithCopies(CInstance* self, CInstance* other, RValue& result, CScriptRef* m, int32_t n,
                                        RValue* const* args) {
    struct Copies {
        RValue* values;
        int32_t count = 0;
        ~Copies() {
            for (int32_t i = 0; i < count; ++i) RValue_Destroy(&values[i]);
        }
    } copies{static_cast<RValue*>(alloca(sizeof(RValue) * size_t(n > 0 ? n : 1)))};
    for (; copies.count < n; ++copies.count) RValue_CopyInit(&copies.values[copies.count], args[copies.count]);
    Method_Invoke(self, other, result, m, n, copies.values);
}

// The rest of `new` once the constructor's method m (a constructor) is
// known: s (the new struct, already the result) takes m's static struct as
// prototype and is run through m with the n arguments args points at. Inline
// in both callers: `new` of a compiled constructor runs it once per struct.
[[gnu::always_inline]] inline void RunMethodAsConstructor(QXObjectBase* s, CScriptRef* m, CInstance* self,
                                                          int32_t n, RValue* const* args) {
    QXObjectBase* const statics = m->staticStruct;
    s->prototype = statics;
    if (statics != nullptr) GC_WriteBarrier(s, statics);
    GCRootScope root(s);

    CInstance* runOther = self;
    if (RValue_Kind(&m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj != nullptr) {
        runOther = ScriptCall_Instance(m->boundSelf.pObj);
    }
    if (m->interpretedCode != nullptr && g_ScriptTableHooks.recordName != nullptr) {
        const char* name = g_ScriptTableHooks.recordName(m->interpretedCode);
        s->className = name;
        if (s->prototype != nullptr) s->prototype->className = name;
    }

    ScopedRestore<int32_t> pending(&g_PendingNewCount);
    g_PendingNewCount = 1;
    // The constructor's own result is dropped.
    struct Discarded {
        RValue v;
        ~Discarded() { RValue_Destroy(&v); }
    } discarded;
    RValue_InitUndefined(&discarded.v);
    CInstance* const newSelf = ScriptCall_Instance(s);
    if (m->compiledFunction != nullptr) {
        // A compiled function reads its arguments through the pointers and
        // writes none of them.
        m->compiledFunction(newSelf, runOther, discarded.v, n, n > 0 ? const_cast<RValue**>(args) : nullptr);
        return;
    }
    InvokeWithCopies(newSelf, runOther, discarded.v, m, n, args);
}

// Pointers to the n values at args, for up to 8 of them in the caller's frame
// (inline so that a longer list is alloca'd there too); null when n is 0.
#define VN_VALUE_POINTERS(name, n, args)                                                   \
    RValue* name##Few[8];                                                                  \
    RValue** name = (n) <= 8 ? name##Few : static_cast<RValue**>(alloca(sizeof(RValue*) * size_t(n))); \
    for (int32_t name##I = 0; name##I < (n); ++name##I) name[name##I] = &(args)[name##I];   \
    if ((n) <= 0) name = nullptr

// The rest of `new` once the constructor c is found: raises for a value
// that is no method ("Trying to construct something that isn't a
// function") and for a method that is no constructor (the construction goes
// on when that raise returns), then RunMethodAsConstructor.
[[gnu::always_inline]] inline void RunConstructor(QXObjectBase* s, const RValue* c, CInstance* self, int32_t n,
                                                  RValue* const* args) {
    CScriptRef* m = MethodOf(c);
    if (m == nullptr) {
        Error_Raise("Trying to construct something that isn't a function");
        return;
    }
    if ((m->flags & kObjectFlagConstructor) == 0) Error_Raise("target function for 'new' must be a constructor");
    RunMethodAsConstructor(s, m, self, n, args);
}

// Constructor_NewArgs past its usual course (the constructor not where the
// last `new` found it, or no compiled constructor with a static struct):
// the struct takes the shared prototype first, then the constructor is
// looked up as @@NewVNLObject@@ does.
[[gnu::noinline]] void NewOfLookedUpConstructor(RValue& result, CInstance* self, CInstance* other,
                                                int32_t constructorIndex, int32_t argc, RValue* const* args) {
    JS_NewStruct(&result);
    RValue index, made;
    RValue_FromReal(&index, constructorIndex);
    RValue_InitUndefined(&made);
    const RValue* c = FindScriptConstructor(self, other, constructorIndex, &index, &made);
    RunConstructor(result.pObj, c, self, argc, args);
}

}  // namespace

// --- constructors ----------------------------------------------------------------

void Constructor_RaiseDirectCall() {
    Error_Raise("calling a constructor directly - constructors should only be called using new\n");
}

QXObjectBase* Script_GetStaticObject(int32_t k) {
    if (k < kFunctionIndexScriptBase) return nullptr;
    const int32_t s = k - kFunctionIndexScriptBase;
    if (g_StaticObjectCache == nullptr) g_StaticObjectCache = new IntHashMap(8);
    if (const int64_t* cached = g_StaticObjectCache->Find(s)) return reinterpret_cast<QXObjectBase*>(*cached);

    QXObjectBase* statics = nullptr;
    if (QXObjectBase** slot = g_ScriptTableHooks.staticStructSlot != nullptr ? g_ScriptTableHooks.staticStructSlot(s)
                                                                              : nullptr) {
        if (*slot == nullptr) *slot = Method_CreateStaticStruct();
        statics = *slot;
    }
    g_StaticObjectCache->Insert(s, reinterpret_cast<int64_t>(statics));
    return statics;
}

void Script_ForgetStaticObjects() {
    delete g_StaticObjectCache;
    g_StaticObjectCache = nullptr;
    // The records keep no pointer into the run that is over, and the
    // container lets the old structs go when it still holds them.
    if (g_ScriptTableHooks.forEachStaticStructSlot != nullptr) {
        g_ScriptTableHooks.forEachStaticStructSlot([](QXObjectBase** slot) {
            if (*slot == nullptr) return;
            RemoveGlobalObject(*slot);
            *slot = nullptr;
        });
    }
    // Compiled functions fetch their static structs again.
    ++g_StaticObjectRun;
}

QXObjectBase* ScriptStatics::Fetch(int32_t functionIndex) {
    object = Script_GetStaticObject(functionIndex);
    run = g_StaticObjectRun;
    index = functionIndex;
    return object;
}

void RValue_NewEmptyMethod(RValue* value) {
    value->pObj = new CScriptRef(Variable_GetInstanceCount(), kDefaultMemberKindUnset);
    value->flags = 0;
    value->kind = VALUE_OBJECT;
}

// --- new and instanceof ------------------------------------------------------------

void F_JSNewVNLObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&result);
    JS_NewStruct(&result);
    if (argc <= 0 || args == nullptr) return;
    RValue made;
    RValue_InitUndefined(&made);
    const RValue* c = FindConstructor(self, other, &args[0], &made);
    if (c == nullptr) return;
    VN_VALUE_POINTERS(pointers, argc - 1, args + 1);
    RunConstructor(result.pObj, c, self, argc - 1, pointers);
}

void Constructor_New(RValue& result, CInstance* self, CInstance* other, int32_t constructorIndex, int32_t argc,
                     RValue* args) {
    VN_VALUE_POINTERS(pointers, argc, args);
    Constructor_NewArgs(result, self, other, constructorIndex, argc, pointers);
}

void Constructor_NewArgs(RValue& result, CInstance* self, CInstance* other, int32_t constructorIndex, int32_t argc,
                         RValue** args) {
    RValue_FreeIfCounted(&result);
    // The usual course: the constructor's method where the last `new` found
    // it, a constructor with a static struct. Looking it up first has no
    // effect then, so the new struct can take the static struct as its
    // prototype straight away, without the shared prototype in between.
    if (constructorIndex >= kFunctionIndexScriptBase) {
        if (const RValue* kept = KeptConstructorCell(constructorIndex)) {
            CScriptRef* m = MethodOf(kept);
            if (m != nullptr && (m->flags & kObjectFlagConstructor) != 0 && m->staticStruct != nullptr) {
                // Making the struct runs no script: m stays the kept cell's.
                JS_NewStructForConstructor(&result);
                RunMethodAsConstructor(result.pObj, m, self, argc, args);
                return;
            }
        }
    }
    NewOfLookedUpConstructor(result, self, other, constructorIndex, argc, args);
}

void F_JSNew(RValue& result, CInstance* /*self*/, CInstance* other, int32_t argc, RValue* args) {
    const RValue* target = argc > 0 && args != nullptr ? &args[0] : nullptr;
    if (target == nullptr || RValue_IsUnset(target)) {
        ThrowReferenceError("Trying to find a constructor which does not exist");
        return;
    }
    if (RValue_Kind(target) != VALUE_OBJECT) {
        Error_Raise("Trying to construct something which isn't an object");
        return;
    }
    CScriptRef* f = MethodOf(target);
    if (f == nullptr) {
        Error_Raise("Trying to construct something that isn't a function");
        return;
    }
    if (f->constructHandler == nullptr) {
        Error_Raise("Trying to construct something that does not have a constructor");
        return;
    }
    GCRootScope root(f);
    f->constructHandler(&result, f, other, argc - 1, args + 1);
}

void F_JSInstanceOf(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    if (argc < 2 || args == nullptr || RValue_IsUnset(&args[1])) {
        ThrowReferenceError("lhs of instanceof does not exist");
        return;
    }
    if (RValue_IsUnset(&args[0])) {
        ThrowReferenceError("rhs of instanceof does not exist");
        return;
    }
    SetResultBool(result, false);
    const RValue* constructor = &args[0];
    if (RValue_Kind(constructor) != VALUE_OBJECT) {
        Error_Raise("Trying to look for instances of something which isn't an object");
        return;
    }
    if (constructor->pObj == nullptr) return;
    CScriptRef* f = MethodOf(constructor);
    if (f == nullptr) {
        Error_Raise("Trying to find instances of something which isn't a function (2)");
        return;
    }
    if (f->callHandler == nullptr) {
        Error_Raise("Trying to find instances of something which isn't a function (1)");
        return;
    }
    const int32_t answer = f->callHandler(f, &args[1]);
    if (answer == 2) {
        Error_Raise("Left-hand side of instanceof is not an object");
        return;
    }
    result.val = answer == 1 ? 1.0 : 0.0;
}

// --- object and scope builtins -------------------------------------------------------

void F_JSNewObject(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&result);
    JS_NewStruct(&result);
    QXObjectBase* s = result.pObj;
    // The struct is the holder the value layer's barrier sees while it fills.
    GCRootScope root(s);
    for (int32_t k = 0; k + 1 < argc; k += 2) {
        const RValue* name = &args[k];
        if (RValue_Kind(name) != VALUE_STRING || name->pRefString == nullptr) continue;
        RValue* cell = s->GetOrCreateVariableDirect(Variable_FindOrAddSlot(RefCountedString_Text(name->pRefString)));
        RValue_Assign(cell, &args[k + 1]);
        cell->flags = kPropertyDefault;
    }
}

void F_JSNewProperty(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    QXObjectBase* pair = QXObjectBase::Alloc(2, kDefaultMemberKindUnset, OBJECT_KIND_ACCESSOR_PAIR);
    // Member 0 the getter (argument 1), member 1 the setter (argument 0).
    const int32_t sources[2] = {1, 0};
    for (int32_t member = 0; member < 2; ++member) {
        const int32_t i = sources[member];
        if (i >= argc || args == nullptr) continue;
        if (RValue_Kind(&args[i]) != VALUE_OBJECT || args[i].pObj == nullptr) continue;
        RValue* cell = pair->GetOrCreateVariableDirect(member);
        cell->pObj = args[i].pObj;
        cell->flags = 0;
        cell->kind = VALUE_ACCESSOR;
        GC_WriteBarrier(pair, args[i].pObj);
    }
    SetResultObject(result, pair);
}

void F_JSNull(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    RValue_FreeIfCounted(&result);
    result.v64 = 0;
    result.flags = 0;
    result.kind = VALUE_NULL;
}

void F_JSNullObject(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetResultObject(result, nullptr); }

void F_JSThis(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    SetResultObject(result, ScriptCall_Object(self));
}

void F_JSOther(RValue& result, CInstance*, CInstance* other, int32_t, RValue*) {
    SetResultObject(result, ScriptCall_Object(other));
}

void F_JSGlobal(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { SetResultObject(result, g_GlobalObject); }

void F_JSGlobalScope(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    SetResultObject(result, g_GlobalObject);
}

void F_JSGetInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    CInstance* found = nullptr;
    if (argc > 0 && args != nullptr) found = Instance_FindForTarget(self, other, RValue_ToInt32(&args[0]));
    SetResultObject(result, ScriptCall_Object(found));
}

bool (*g_JSCopyStaticHook)(int32_t scriptIndex) = nullptr;
bool (*g_JSSetStaticHook)(CInstance* self) = nullptr;

void F_JSCopyStatic(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    int32_t k = argc > 0 && args != nullptr ? RValue_ToInt32(&args[0]) : -1;
    if (k >= kFunctionIndexScriptBase) k -= kFunctionIndexScriptBase;
    if (g_JSCopyStaticHook == nullptr || !g_JSCopyStaticHook(k)) {
        g_DebugConsole->Output("@@CopyStatic@@ needs a running bytecode function\n");
    }
}

void F_JSSetStatic(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
    if (g_JSSetStaticHook == nullptr || !g_JSSetStaticHook(self)) {
        g_DebugConsole->Output("@@SetStatic@@ needs a running bytecode function\n");
    }
}
