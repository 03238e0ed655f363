// Builtin, method and accessor calls, and `with` statements.
#include "runner/Code/ScriptCall.h"

#include <alloca.h>

#include <cstddef>
#include <unordered_map>

#include "runner/Code/CallStack.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/MethodCallCache.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"

WithCollectInstancesFn g_WithCollectInstances = nullptr;
ScriptCallScriptExistsFn g_ScriptCallScriptExists = nullptr;
ExtensionGetFunctionNameFn g_ExtensionGetFunctionName = nullptr;
ExtensionCallFunctionFn g_ExtensionCallFunction = nullptr;
ScriptCallInterpretedFn g_ScriptCallInterpreted = nullptr;
bool g_VMExceptionUnwinding = false;
RValue* g_CurrentArguments = nullptr;
int32_t g_CurrentArgumentCount = 0;
bool g_ArgumentRelative = false;

namespace {

// The ref type code of script assets.
constexpr uint32_t kRefTypeScript = kRefTypeAssetBase + 5;

const char kNotAMethod[] = "argument is not a method, unable to call";

// `with` targets that name no instance.
constexpr int32_t kWithSelf = -1;
constexpr int32_t kWithOther = -2;
constexpr int32_t kWithAll = -3;
constexpr int32_t kWithNoone = -4;
constexpr int32_t kWithGlobal = -5;
constexpr int32_t kWithLocal = -7;
constexpr int32_t kWithSelfToo = -6;  // runs like self
constexpr int32_t kWithAlsoNoone = -9;

// Stack arrays sized by an argument count; a count below 0 gives none.
size_t ArrayBytes(int32_t count, size_t elementSize) {
    return count > 0 ? static_cast<size_t>(count) * elementSize : 0;
}

inline void MakeUndefined(RValue* v) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

inline void ResetResult(RValue* result) {
    RValue_Free(result);
    MakeUndefined(result);
}

// What a call's result held before the call, set aside while the call runs
// and released after it (also when it throws). The result may be one of the
// call's own arguments (s = f(s)); releasing it first would hand the callee
// freed memory.
class ScriptCallHeldResult {
public:
    explicit ScriptCallHeldResult(RValue* result) : m_value(*result) { MakeUndefined(result); }
    ~ScriptCallHeldResult() { RValue_Free(&m_value); }
    ScriptCallHeldResult(const ScriptCallHeldResult&) = delete;
    ScriptCallHeldResult& operator=(const ScriptCallHeldResult&) = delete;

    RValue* Value() { return &m_value; }

private:
    RValue m_value;
};

// The CScriptRef an object value holds, or null.
inline CScriptRef* MethodOf(const RValue* v) {
    if (RValue_Kind(v) != VALUE_OBJECT || v->pObj == nullptr || v->pObj->kind != OBJECT_KIND_SCRIPTREF) {
        return nullptr;
    }
    return static_cast<CScriptRef*>(v->pObj);
}

// The object a method is bound to, or null for an unbound method.
inline QXObjectBase* BoundObject(const CScriptRef* m) {
    return RValue_Kind(&m->boundSelf) == VALUE_OBJECT ? m->boundSelf.pObj : nullptr;
}

// The direct entries the game's tables recorded, by call interface.
std::unordered_map<CompiledScriptFn, CompiledDirectFn>& DirectEntries() {
    static std::unordered_map<CompiledScriptFn, CompiledDirectFn> entries;
    return entries;
}

// Fills a method-call cache's method part from the member cell it now
// holds: a method of a compiled function, else nothing.
inline void RememberMethod(MethodCallCache* cache, const RValue* cell) {
    const CScriptRef* m = MethodOf(cell);
    cache->method = m != nullptr && m->compiledFunction != nullptr ? m : nullptr;
    CompiledScriptFn const fn = m != nullptr ? m->compiledFunction : nullptr;
    // A site that meets many structs of one constructor refills with the
    // same function each time: its direct entry is looked up only when the
    // function changes.
    if (fn != cache->fn) cache->direct = fn != nullptr ? MethodCallCache_DirectEntry(fn) : nullptr;
    cache->fn = fn;
}

// Counted copies of the caller's arguments, released on every exit.
class ArgumentCopies {
public:
    ArgumentCopies(RValue* storage, int32_t count, RValue** args) : m_values(storage), m_count(0) {
        for (; m_count < count; ++m_count) RValue_CopyInit(&m_values[m_count], args[m_count]);
    }
    // Only counted content is released: a copied ptr value does not own
    // what the caller's value owns.
    ~ArgumentCopies() {
        for (int32_t i = 0; i < m_count; ++i) RValue_Destroy(&m_values[i]);
    }
    ArgumentCopies(const ArgumentCopies&) = delete;
    ArgumentCopies& operator=(const ArgumentCopies&) = delete;

    RValue* Values() const { return m_values; }

private:
    RValue* m_values;
    int32_t m_count;
};

// An unbound method for function index i, made by the "method" builtin
// (undefined target, the index); out stays undefined without that builtin.
void MakeUnboundMethod(CInstance* self, CInstance* other, int32_t i, RValue* out) {
    int32_t row = kFunctionIndexNone;
    if (!Function_Find("method", &row) || row < 0 || row >= g_BuiltinFunctionCount) return;
    RValue target;
    RValue index;
    MakeUndefined(&target);
    RValue_FromInt(&index, i);
    RValue* args[2] = {&target, &index};
    Function_CallBuiltin(self, other, *out, 2, row, args);
}

// The object in member `member` of an accessor pair (held as an accessor or
// object value), or null when the member is missing or holds no object.
QXObjectBase* AccessorFunction(QXObjectBase* pair, int32_t member) {
    const RValue* cell = pair->FindVariableBySlot(member);
    if (cell == nullptr) return nullptr;
    const uint32_t kind = RValue_Kind(cell);
    if (kind != VALUE_ACCESSOR && kind != VALUE_OBJECT) return nullptr;
    return cell->pObj;
}

QXObjectBase* AccessorPairOf(const RValue* p) {
    if (RValue_Kind(p) != VALUE_OBJECT || p->pObj == nullptr || p->pObj->kind != OBJECT_KIND_ACCESSOR_PAIR) {
        return nullptr;
    }
    return p->pObj;
}

// Runs an accessor's function f with self as self and other. nativeValue is
// what the native pointer form receives (the getter's result, the setter's
// value).
void CallAccessorFunction(CInstance* self, QXObjectBase* f, RValue& result, int32_t argc, RValue* args,
                          RValue* nativeValue) {
    if (f->kind == OBJECT_KIND_SCRIPTREF) {
        auto* m = static_cast<CScriptRef*>(f);
        if (m->interpretedCode != nullptr) {
            if (g_ScriptCallInterpreted != nullptr) g_ScriptCallInterpreted(self, self, result, m, argc, args);
            return;
        }
        if (m->builtinFunction != nullptr) {
            GCRootScope root(ScriptCall_Object(self));
            m->builtinFunction(result, self, self, argc, args);
            return;
        }
    }
    const RValue* native = f->FindVariable("[[Call_Cpp_Builtin]]");
    if (native == nullptr || RValue_Kind(native) != VALUE_PTR || native->ptr == nullptr) return;
    GCRootScope root(ScriptCall_Object(self));
    reinterpret_cast<AccessorNativeFn>(native->ptr)(self, nullptr, nativeValue);
}

// --- `with` ------------------------------------------------------------------------

// One visit of target: the list is the null sentinel alone.
int32_t WithVisitOne(WithState* state, CInstance** self, CInstance** other, QXObjectBase* target) {
    auto** list = static_cast<QXObjectBase**>(VN_ALLOC(sizeof(QXObjectBase*), false));
    if (list == nullptr) return -1;  // the allocation failure has been reported
    list[0] = nullptr;
    state->list = list;
    state->cursor = list + 1;
    *self = ScriptCall_Instance(target);
    *other = ScriptCall_Instance(state->savedSelf);
    return 1;
}

// The room instances a numeric target names (all, an id, an object index).
int32_t WithVisitInstances(WithState* state, CInstance** self, CInstance** other, int32_t target) {
    // Without the room layer there is no current room and no instance.
    if (g_WithCollectInstances == nullptr) return target == kWithAll ? -1 : 0;
    QXObjectBase** targets = nullptr;
    const int32_t k = g_WithCollectInstances(target, &targets);
    if (k <= 0) {
        if (targets != nullptr) VN_FREE(targets);
        return k < 0 ? -1 : 0;
    }
    // targets = [null, c1 ... ck]: ck is visited first, the cursor then
    // walks back to the sentinel.
    state->list = targets;
    state->cursor = targets + k;
    *self = ScriptCall_Instance(targets[k]);
    *other = ScriptCall_Instance(state->savedSelf);
    return k;
}

}  // namespace

// --- builtins and callable values ----------------------------------------------

bool ScriptCall_FunctionIndexIsValid(int32_t i) {
    if (i >= 0 && i < g_BuiltinFunctionCount) return true;
    if (i >= kFunctionIndexScriptBase && g_ScriptCallScriptExists != nullptr && g_ScriptCallScriptExists(i)) {
        return true;
    }
    return i > kFunctionIndexExtensionBase && g_ExtensionGetFunctionName != nullptr &&
           g_ExtensionGetFunctionName(i - kFunctionIndexExtensionBase) != nullptr;
}

RValue& Function_CallBuiltin(CInstance* self, CInstance* other, RValue& result, int32_t argc, int32_t index,
                             RValue** args) {
    // The builtin borrows the caller's values: plain 16-byte copies.
    auto* values = static_cast<RValue*>(alloca(ArrayBytes(argc, sizeof(RValue))));
    for (int32_t i = 0; i < argc; ++i) values[i] = *args[i];
    ScriptCallHeldResult previous(&result);
    ScopedRestore<BuiltinFunctionEntry*> savedRow(&g_CurrentBuiltin);
    ScopedRestore<CallStackFrame*> savedHead(g_ppCallStackHead);
    BuiltinFunctionEntry* row = &g_BuiltinFunctions[index];
    g_CurrentBuiltin = row;
    row->function(result, self, other, argc, values);
    return result;
}

namespace {

// Whether no argument is the result itself.
inline bool NoArgumentIsResult(const RValue* result, int32_t argc, RValue** args) {
    for (int32_t i = 0; i < argc; ++i) {
        if (args[i] == result) return false;
    }
    return true;
}

// The compiled method m would run without the general path's bookkeeping:
// a result that holds nothing to release after the call (nothing counted,
// no native object it owns) and that is none of the arguments needs no
// holder; it is only made undefined. Null when the general path is needed.
inline CompiledScriptFn DirectCompiledCall(const CScriptRef* m, const RValue* result, int32_t argc,
                                           RValue** args) {
    const CompiledScriptFn fn = m->compiledFunction;
    if (fn == nullptr) return nullptr;
    const uint32_t kind = RValue_Kind(result);
    if (RValue_KindIsCounted(kind) || kind == VALUE_PTR) return nullptr;
    if (!NoArgumentIsResult(result, argc, args)) return nullptr;
    return fn;
}

// Method_Call's general course: function indices, the checks and messages,
// the result holder, argument copies. Out of line, so that the direct call
// needs no frame of its own.
[[gnu::noinline]] RValue& MethodCallGeneral(CInstance* self, CInstance* other, RValue& result, int32_t argc,
                                            const RValue* callee, RValue** args);

}  // namespace

RValue& Method_Call(CInstance* self, CInstance* other, RValue& result, int32_t argc, const RValue* callee,
                    RValue** args) {
    // The common case first: a method value of a compiled function. The
    // method is read once; what it names is all the call needs.
    if (CScriptRef* m = MethodOf(callee)) {
        if (const CompiledScriptFn fn = DirectCompiledCall(m, &result, argc, args)) {
            CInstance* runSelf = self;
            CInstance* runOther = other;
            if (QXObjectBase* bound = BoundObject(m)) {
                runSelf = ScriptCall_Instance(bound);
                runOther = self;
            }
            MakeUndefined(&result);
            fn(runSelf, runOther, result, argc, args);
            return result;
        }
    }
    return MethodCallGeneral(self, other, result, argc, callee, args);
}

RValue& Method_CallMemberCopy(CInstance* self, CInstance* other, RValue& result, int32_t argc, const RValue* cell,
                              RValue** args) {
    // A call of a copy of the cell, as when the member is read into a value
    // and that value called.
    RValue method;
    MakeUndefined(&method);
    RValue_CopyOverReleased(&method, cell);
    try {
        Method_Call(self, other, result, argc, &method, args);
    } catch (...) {
        RValue_Destroy(&method);
        throw;
    }
    RValue_FreeIfCounted(&method);
    return result;
}

void MethodCallCache_AddDirectEntry(CompiledScriptFn fn, CompiledDirectFn direct) {
    if (fn != nullptr && direct != nullptr) DirectEntries()[fn] = direct;
}

CompiledDirectFn MethodCallCache_DirectEntry(CompiledScriptFn fn) {
    const auto& entries = DirectEntries();
    const auto found = entries.find(fn);
    return found != entries.end() ? found->second : nullptr;
}

RValue& Method_CallMemberCachedSlow(MethodCallCache* cache, CInstance* self, CInstance* other, RValue& result,
                                    const RValue* target, int32_t slot, int32_t argc, RValue** args) {
    // The cell as the cached read finds it (filling the member cache), and
    // what it holds remembered before anything runs: the call may change it.
    if (const RValue* cell = Variable_PeekOnTargetCached(&cache->member, target, slot)) {
        RememberMethod(cache, cell);
        return Method_CallMember(self, other, result, argc, cell, args);
    }
    RValue method;
    MakeUndefined(&method);
    MemberCache_GetOnTargetSlow(&cache->member, target, slot, &method);
    const RValue* cell = RValue_Kind(target) == VALUE_OBJECT ? MemberCache_Probe(&cache->member, target->pObj, slot)
                                                            : nullptr;
    if (cell != nullptr) {
        RememberMethod(cache, cell);
    } else {
        cache->method = nullptr;
        cache->fn = nullptr;
        cache->direct = nullptr;
    }
    try {
        Method_Call(self, other, result, argc, &method, args);
    } catch (...) {
        RValue_Destroy(&method);
        throw;
    }
    RValue_FreeIfCounted(&method);
    return result;
}

namespace {

RValue& MethodCallGeneral(CInstance* self, CInstance* other, RValue& result, int32_t argc, const RValue* callee,
                          RValue** args) {
    RValue made;  // the method made for a function index
    MakeUndefined(&made);
    const RValue* target = callee;
    switch (RValue_Kind(callee)) {
        case VALUE_REF:
            if (static_cast<uint32_t>(static_cast<uint64_t>(callee->v64) >> 32) != kRefTypeScript) {
                Error_Raise("%s", kNotAMethod);
                return result;
            }
            [[fallthrough]];
        case VALUE_NUMBER:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL: {
            const int32_t i = RValue_ToInt32(callee);
            if (!ScriptCall_FunctionIndexIsValid(i)) {
                Error_Raise("attempting to call invalid function with script index %d", i);
                Error_Raise("%s", kNotAMethod);
                return result;
            }
            MakeUnboundMethod(self, other, i, &made);
            target = &made;
            break;
        }
        case VALUE_OBJECT:
            break;
        default:
            Error_Raise("%s", kNotAMethod);
            return result;
    }
    CScriptRef* m = MethodOf(target);
    if (m == nullptr) {
        RValue_Destroy(&made);
        Error_Raise("%s", kNotAMethod);
        return result;
    }
    ScriptCallHeldResult previous(&result);
    // An argument that is the result itself reads what the result held.
    RValue** callArgs = args;
    for (int32_t i = 0; i < argc; ++i) {
        if (args[i] != &result) continue;
        callArgs = static_cast<RValue**>(alloca(ArrayBytes(argc, sizeof(RValue*))));
        for (int32_t j = 0; j < argc; ++j) callArgs[j] = args[j] == &result ? previous.Value() : args[j];
        break;
    }

    CInstance* runSelf = self;
    CInstance* runOther = other;
    if (QXObjectBase* bound = BoundObject(m)) {
        runSelf = ScriptCall_Instance(bound);
        runOther = self;
    }
    if (m->compiledFunction != nullptr) {
        m->compiledFunction(runSelf, runOther, result, argc, callArgs);
        return result;
    }
    ArgumentCopies copies(static_cast<RValue*>(alloca(ArrayBytes(argc, sizeof(RValue)))), argc, callArgs);
    if (m->extensionFunctionId < 0) {
        Method_Invoke(runSelf, runOther, result, m, argc, copies.Values());
    } else if (g_ExtensionCallFunction != nullptr) {
        g_ExtensionCallFunction(runSelf, runOther, m->extensionFunctionId, argc, copies.Values(), result);
    }
    return result;
}

}  // namespace

int32_t Method_Invoke(CInstance* self, CInstance* other, RValue& result, CScriptRef* method, int32_t argc,
                      RValue* args) {
    if (method->interpretedCode != nullptr) {
        if (g_ScriptCallInterpreted != nullptr) g_ScriptCallInterpreted(self, other, result, method, argc, args);
    } else if (method->builtinFunction != nullptr) {
        GCRootScope root(ScriptCall_Object(self));
        method->builtinFunction(result, self, other, argc, args);
    } else if (method->compiledFunction != nullptr) {
        GCRootScope root(ScriptCall_Object(self));
        auto** pointers = static_cast<RValue**>(alloca(ArrayBytes(argc, sizeof(RValue*))));
        for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
        method->compiledFunction(self, other, result, argc, pointers);
    } else if (method->extensionFunctionId >= 0) {
        if (g_ExtensionCallFunction != nullptr) {
            g_ExtensionCallFunction(self, other, method->extensionFunctionId, argc, args, result);
        }
    }
    return g_VMExceptionUnwinding ? 2 : 0;
}

int32_t Method_CallWithOther(CInstance* self, CInstance* other, RValue& result, const RValue* callee,
                             int32_t argc, RValue* args) {
    CScriptRef* m = MethodOf(callee);
    if (m == nullptr) return 1;
    if (QXObjectBase* bound = BoundObject(m)) {
        return Method_Invoke(ScriptCall_Instance(bound), self, result, m, argc, args);
    }
    return Method_Invoke(self, other, result, m, argc, args);
}

int32_t Method_CallAsSelf(CInstance* self, RValue& result, const RValue* callee, int32_t argc, RValue* args) {
    CScriptRef* m = MethodOf(callee);
    if (m == nullptr) return 1;
    if (QXObjectBase* bound = BoundObject(m)) {
        return Method_Invoke(ScriptCall_Instance(bound), self, result, m, argc, args);
    }
    return Method_Invoke(self, self, result, m, argc, args);
}

bool ScriptCall_CallDispose(QXObjectBase* self, RValue* method) {
    RValue result;
    MakeUndefined(&result);
    const int32_t status = Method_CallAsSelf(ScriptCall_Instance(self), result, method, 0, nullptr);
    RValue_Destroy(&result);
    return status != 1;
}

// --- accessor pairs ------------------------------------------------------------------

void Accessor_CallGetter(CInstance* self, RValue& result, const RValue* pair) {
    QXObjectBase* p = AccessorPairOf(pair);
    if (p == nullptr) return;
    QXObjectBase* getter = AccessorFunction(p, 0);
    if (getter == nullptr) {
        ResetResult(&result);
        return;
    }
    CallAccessorFunction(self, getter, result, 0, nullptr, &result);
}

void Accessor_CallSetter(CInstance* self, RValue* value, const RValue* pair) {
    QXObjectBase* p = AccessorPairOf(pair);
    if (p == nullptr) return;
    QXObjectBase* setter = AccessorFunction(p, 1);
    if (setter == nullptr) return;
    // A setter's result is not used.
    struct Discarded {
        RValue v;
        ~Discarded() { RValue_Destroy(&v); }
    } discarded;
    MakeUndefined(&discarded.v);
    CallAccessorFunction(self, setter, discarded.v, 1, value, value);
}

QXObjectBase* Locals_New(int32_t capacity) {
    if (capacity < 1) return nullptr;
    QXObjectBase* locals = QXObjectBase::Alloc(capacity, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    QXObjectBase::SetClassName(locals, "Locals");
    return locals;
}

// --- `with` ----------------------------------------------------------------------------

int32_t With_Begin(WithState* state, CInstance** self, CInstance** other, const RValue* target) {
    state->savedSelf = ScriptCall_Object(*self);
    state->savedOther = ScriptCall_Object(*other);
    state->list = nullptr;
    state->cursor = nullptr;

    int32_t n;
    switch (RValue_Kind(target)) {
        case VALUE_UNDEFINED:
            return -1;
        case VALUE_OBJECT:
            // A null object names nothing to run the body on.
            if (target->pObj == nullptr) return -1;
            return WithVisitOne(state, self, other, target->pObj);
        case VALUE_NUMBER:
        case VALUE_STRING:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            n = RValue_ToInt32(target);
            break;
        default:
            Error_Raise("invalid with reference");
            return -1;
    }
    if (n == kWithAlsoNoone) n = kWithNoone;
    switch (n) {
        case kWithSelf:
        case kWithSelfToo:
            return WithVisitOne(state, self, other, state->savedSelf);
        case kWithOther:
            return WithVisitOne(state, self, other, state->savedOther);
        case kWithAll:
            return WithVisitInstances(state, self, other, kWithAll);
        case kWithNoone:
        case kWithGlobal:
        case kWithLocal:
            return -1;
        default:
            // -8 and everything below -9 name nothing.
            if (n < 0) return 0;
            return WithVisitInstances(state, self, other, n);
    }
}

bool With_Next(WithState* state, CInstance** self) {
    if (state->list == nullptr || state->cursor <= state->list) return false;
    --state->cursor;
    QXObjectBase* next = *state->cursor;
    if (next == nullptr) return false;
    *self = ScriptCall_Instance(next);
    return true;
}

void With_End(WithState* state, CInstance** self, CInstance** other) {
    if (state->list != nullptr) With_FreeList(state);
    state->cursor = nullptr;
    *self = ScriptCall_Instance(state->savedSelf);
    *other = ScriptCall_Instance(state->savedOther);
}
