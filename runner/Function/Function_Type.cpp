/*
 * Implements the type tests, kind names, conversions, method values, weak references and handle
 * checks that scripts call. Builtins take their values from args and put the answer in the result
 * slot, often a default first that a successful path then replaces. Methods are built from
 * function indices or from other methods by way of the script table; unbound ones built from an
 * index are shared through a global cache until Method_ForgetCache drops it. Handle parsing relies
 * on Handle_Exists, which asks hooks and tables according to the reference's type code.
 */
#include "runner/Function/Function_Type.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/Function.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/HashMap.h"
#include "runner/Room/Room.h"
#include "runner/Run/Asset.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/ScriptTable.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"

// The object table's name lookups (its header is not included here: it
// brings the engine globals with it).
const char* Object_Name(int32_t index);
int32_t Object_FindByName(const char* text);

namespace {
// Wraps Ds_Exists so that it fits the hook pointer, which can then be pointed at another function.
bool ContainerExists(int32_t kind, int32_t index) { return Ds_Exists(kind, index); }
}  // namespace

HandleContainerExistsFn g_HandleContainerExists = ContainerExists;
// While this is null, the only instance handle Handle_Exists accepts is the "no one" value.
HandleLastInstanceIdFn g_HandleLastInstanceId = nullptr;

namespace function_type {

// Type codes fill the high 32 bits of a reference; SetRef joins them with the index.
constexpr uint32_t kRefTypeScriptCode = 0x01000005;
constexpr uint32_t kRefTypeInstanceCode = 0x04000001;
// Counts as an existing instance handle in Handle_Exists, and is what handle parsing falls back to
// for instances.
constexpr int32_t kTargetNoOne = -4;
// The one id that F_Method accepts without finding an instance; the method is then left unbound.
constexpr int32_t kTargetUnboundId = -16;
constexpr int32_t kFunctionIndexBit24 = 0x01000000;

// --- small value helpers -----------------------------------------------------------

inline void SetUndefined(RValue& r) {
    RValue_FreeIfCounted(&r);
    RValue_InitUndefined(&r);
}
inline void SetInt64(RValue& r, int64_t i) {
    RValue_FreeIfCounted(&r);
    r.v64 = i;
    r.flags = 0;
    r.kind = VALUE_INT64;
}
inline void SetRef(RValue& r, uint32_t code, int32_t index) {
    RValue_FreeIfCounted(&r);
    // The code is widened before the shift, and the index goes through uint32_t so that a negative
    // one cannot overwrite it. Code 0x04000001 with index -4 gives 0x04000001FFFFFFFC.
    r.v64 = static_cast<int64_t>((uint64_t{code} << 32) | static_cast<uint32_t>(index));
    r.flags = 0;
    r.kind = VALUE_REF;
}
inline void SetObject(RValue& r, QXObjectBase* o) {
    RValue_FreeIfCounted(&r);
    RValue_FromObject(&r, o);
}
// Gives callers one test for a missing argument: null covers both a short list and no list at all.
inline const RValue* ArgOrNull(int32_t argc, const RValue* args, int32_t i) {
    return args != nullptr && i < argc ? &args[i] : nullptr;
}
// The object of a kind-6 value (low 24 bits), or null.
inline QXObjectBase* ObjectOf(const RValue* v) {
    return v != nullptr && RValue_Kind(v) == VALUE_OBJECT ? v->pObj : nullptr;
}
// The kind tag must be checked before the cast, since static_cast itself verifies nothing.
inline CScriptRef* MethodOf(const RValue* v) {
    QXObjectBase* o = ObjectOf(v);
    return o != nullptr && o->kind == OBJECT_KIND_SCRIPTREF ? static_cast<CScriptRef*>(o) : nullptr;
}

// Reads a value as a double with errors suppressed; the previous suppression
// state comes back afterwards.
double QuietReal(const RValue* v) {
    const uint8_t suppressed = g_ErrorsSuppressed;
    // Saved along with the suppression flag, so that a conversion failing in here leaves no mark
    // for whoever checks the note later.
    const auto noted = g_ErrorNotedWhileSuppressed;
    g_ErrorsSuppressed = 1;
    const double d = RValue_ToReal(v);
    g_ErrorsSuppressed = suppressed;
    g_ErrorNotedWhileSuppressed = noted;
    return d;
}

// --- scripts and rows behind functions -----------------------------------------------

// A script of the table as the script table describes it (false for an
// empty entry, an index outside the table, or without the table's hooks).
bool ScriptAt(int32_t index, ScriptTableEntry* out) {
    return g_ScriptTableHooks.script != nullptr && g_ScriptTableHooks.script(index, out);
}

// The script of a method: through its code object, else its compiled function.
bool ScriptOfMethod(const CScriptRef* m, ScriptTableEntry* out) {
    if (m->interpretedCode != nullptr) {
        // out is overwritten on every probe, so after a false return it may describe some
        // unrelated script. Use it only when the result is true.
        for (int32_t i = ScriptHook_Number() - 1; i >= 0; --i)
            if (ScriptAt(i, out) && out->code != nullptr && out->code == m->interpretedCode) return true;
    }
    // Also reached when the method has code that no table entry matches.
    if (m->compiledFunction != nullptr)
        return g_ScriptTableHooks.scriptOfFunction != nullptr &&
               g_ScriptTableHooks.scriptOfFunction(m->compiledFunction, out);
    return false;
}

// The script a function index below the builtin range names: from 100000 the
// script at index - 100000, below that the script at the plain index.
bool ScriptOfIndex(int32_t i, ScriptTableEntry* out) {
    // Index 100005 names script 5, and so does plain 5. Negative indices are refused before the
    // table is asked.
    if (i >= kFunctionIndexScriptBase) return ScriptAt(i - kFunctionIndexScriptBase, out);
    return i >= 0 && ScriptAt(i, out);
}

bool ScriptIsCallable(const ScriptTableEntry& s) { return s.code != nullptr || s.function != nullptr; }

// The function index search of method_get_index: scripts (last first) for a
// method with script code, else builtin rows (last first); -1 when none.
int32_t FunctionIndexOf(const CScriptRef* m) {
    // A method with a script body is searched for among scripts only; it does not fall through to
    // the builtin rows when nothing matches.
    if (m->interpretedCode != nullptr || m->compiledFunction != nullptr) {
        for (int32_t i = ScriptHook_Number() - 1; i >= 0; --i) {
            ScriptTableEntry s;
            if (!ScriptAt(i, &s)) continue;
            // Code is compared when the method has any, and the compiled function otherwise. The
            // null test on s.code skips entries without code.
            const bool same = m->interpretedCode != nullptr ? s.code != nullptr && s.code == m->interpretedCode
                                                            : s.function == m->compiledFunction;
            if (same) {
                // The base is added so that the number leads back to the same entry through
                // ScriptOfIndex: entry 3 becomes 100003 and resolves to 3 again.
                return kFunctionIndexScriptBase + i;
            }
        }
        return kFunctionIndexNone;
    }
    if (m->builtinFunction == nullptr) return kFunctionIndexNone;
    // If one function is registered in several rows, the highest row wins because the search runs
    // downwards.
    for (int32_t i = g_BuiltinFunctionCount - 1; i >= 0; --i) {
        if (g_BuiltinFunctions[i].function == m->builtinFunction) return i;
    }
    return kFunctionIndexNone;
}

// --- the method cache ----------------------------------------------------------------

IntMap* g_MethodCache = nullptr;

// Returns null both before the first insert and for an index not stored yet, so the caller simply
// builds the method.
QXObjectBase* CachedMethod(int32_t index) {
    if (g_MethodCache == nullptr) return nullptr;
    const int32_t at = HashMap_FindInt(g_MethodCache, index);
    return at < 0 ? nullptr : reinterpret_cast<QXObjectBase*>(g_MethodCache->entries[at].value);
}

void CacheMethod(int32_t index, QXObjectBase* method) {
    // The map is made on first use, which also lets caching start again after Method_ForgetCache.
    if (g_MethodCache == nullptr) {
        g_MethodCache = new IntMap{};
        HashMap_InitInt(g_MethodCache, 8);
    }
    HashMap_InsertInt(g_MethodCache, index, reinterpret_cast<int64_t>(method));
    // The map holds the pointer as a bare integer, not as a reference the collector could follow,
    // so the method is also registered as a global object.
    AddGlobalObject(method);
}

// A new method for a callable script, bound to bound when it is not null.
CScriptRef* NewScriptMethod(const ScriptTableEntry& script, QXObjectBase* bound) {
    auto* m = new CScriptRef(Variable_GetInstanceCount(), kDefaultMemberKindUnset);
    m->className = "method";
    // A reference to the script's own slot, not a copy: the static struct is created once, stored
    // back, and shared by every method made from that script. staticStruct itself must not be
    // null.
    QXObjectBase*& statics = *script.staticStruct;
    if (statics == nullptr) {
        statics = Method_CreateStaticStruct();
        statics->className = script.name;
    }
    m->staticStruct = statics;
    // The collector has to be told whenever one object starts to point at another, so each such
    // store in this function is followed by a barrier.
    GC_WriteBarrier(m, m->staticStruct);
    if (script.isConstructor) m->flags |= kObjectFlagConstructor;
    // Script code is preferred; the compiled function is used only when there is none.
    // FunctionIndexOf applies the same preference when it maps a method back to its index.
    if (script.code != nullptr) {
        m->interpretedCode = script.code;
    } else {
        m->compiledFunction = script.function;
    }
    if (bound != nullptr) {
        RValue_FromObject(&m->boundSelf, bound);
        GC_WriteBarrier(m, bound);
    }
    return m;
}

// The method a function index makes, or null.
CScriptRef* MethodForIndex(int32_t i, QXObjectBase* bound) {
    // Tries builtin rows, then scripts, then extension functions. The order matters: a small plain
    // index below the builtin count names a builtin, even though ScriptOfIndex alone would read it
    // as a script.
    if (i == kFunctionIndexNone) return nullptr;
    // Drops the high byte for the builtin test only, so 0x01000005 reaches row 5 when the table is
    // that long. The later cases use the full index.
    const int32_t low = i & 0x00FFFFFF;
    CScriptRef* m = nullptr;
    if (low < g_BuiltinFunctionCount) {
        const BuiltinFunctionEntry& row = g_BuiltinFunctions[low];
        m = JS_NewNativeFunction(row.function, row.argumentCount, false);
    } else if ((i & kFunctionIndexBit24) != 0) {
        // With bit 24 set only a builtin row is acceptable, so an index beyond the table ends here
        // and is not tried as a script or extension.
        return nullptr;
    } else if (ScriptTableEntry script; ScriptOfIndex(i, &script) && ScriptIsCallable(script)) {
        // Returns directly because NewScriptMethod has already done the binding.
        return NewScriptMethod(script, bound);
    } else if (i > kFunctionIndexExtensionBase && g_ExtensionGetFunctionName != nullptr) {
        const char* name = g_ExtensionGetFunctionName(i - kFunctionIndexExtensionBase);
        if (name == nullptr) return nullptr;
        m = new CScriptRef(Variable_GetInstanceCount(), kDefaultMemberKindUnset);
        // The id is stored relative to the base, the same number that was used to fetch the name.
        m->extensionFunctionId = i - kFunctionIndexExtensionBase;
        m->className = name;
    } else {
        return nullptr;
    }
    // Shared by the builtin and extension branches; a null bound leaves boundSelf as the
    // constructor made it.
    if (bound != nullptr) {
        RValue_FromObject(&m->boundSelf, bound);
        GC_WriteBarrier(m, bound);
    }
    return m;
}

// --- names for instanceof ----------------------------------------------------------

const char* ClassNameOfStruct(const QXObjectBase* o) {
    // The prototype's class name is preferred, and the struct's own name is used only when it has
    // no prototype. A prototype without a name does not fall back to the struct's.
    const char* name = o->prototype != nullptr ? o->prototype->className : o->className;
    if (name == nullptr) return o == g_GlobalObject ? "global" : "<unknown>";
    // Skips the ten-character prefix and the one character after it, so "vnl_Script_Foo" becomes
    // "Foo". The length test keeps the pointer inside the string; at worst it lands on the
    // terminator.
    if (std::strncmp(name, "vnl_Script", 10) == 0 && std::strlen(name) >= 11) name += 11;
    // Tested after the prefix is skipped, so the marker is recognized with or without it.
    if (std::strncmp(name, "___struct___", 12) == 0) return "struct";
    return name;
}

// The name is_instanceof compares for a non-struct object, or null.
const char* ObjectKindName(QXObjectBase* o) {
    // Instances answer with the name of their object, so a test against an object's name can
    // match; F_InstanceOf reports just "instance" for them.
    switch (o->kind) {
        case OBJECT_KIND_INSTANCE: {
            const CInstance* inst = Instance_Of(o);
            return inst != nullptr ? Object_Name(inst->objectIndex) : nullptr;
        }
        case OBJECT_KIND_ACCESSOR_PAIR: return "accessor";
        case OBJECT_KIND_SCRIPTREF: return "function";
        case OBJECT_KIND_WEAKREF: return "weakref";
        default: return nullptr;
    }
}

// The name of the constructor argument of is_instanceof, or null.
const char* ConstructorName(const RValue* c) {
    // Method values get a name only through the script table, so a method that wraps a builtin
    // gives null here, while the bare index of that builtin below gives its row name.
    if (const CScriptRef* m = MethodOf(c)) {
        ScriptTableEntry s;
        return ScriptOfMethod(m, &s) ? s.name : nullptr;
    }
    const int32_t i = RValue_ToInt32(c);
    if (i == -1) return nullptr;
    // Uses the full index, unlike MethodForIndex, which masks it to 24 bits first.
    if (i >= 0 && i < g_BuiltinFunctionCount) return g_BuiltinFunctions[i].name;
    if ((i & kFunctionIndexBit24) != 0) return nullptr;
    ScriptTableEntry s;
    return ScriptOfIndex(i, &s) ? s.name : nullptr;
}

// --- handles ----------------------------------------------------------------------

// The index of the asset of that kind with that name, -1 when none.
int32_t AssetIndexFromName(int32_t kind, const char* name) { return Asset_Find(kind, name); }

// Lets F_HandleParse tell a written number from a name when ReadDecimal has returned 0.
bool DigitOrSign(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

// Reads a decimal integer (optional sign) from p; 0 when none. Saturates.
int64_t ReadDecimal(const char* p, const char* end) {
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    int64_t n = 0;
    for (; p < end && *p >= '0' && *p <= '9'; ++p) {
        // Once n reaches 2^40 further digits are skipped, so n stays below about 1.1e13 and cannot
        // overflow. That is still far outside 32 bits, so the range check in F_HandleParse catches
        // it.
        if (n < (int64_t{1} << 40)) n = n * 10 + (*p - '0');
    }
    return negative ? -n : n;
}

// --- UTF-8 --------------------------------------------------------------------------

int EncodeUtf8(uint32_t c, char out[5]) {
    // Writes at most four bytes and a terminator, which is why the buffer holds five.
    int n;
    if (c < 0x80) {
        out[0] = char(c);
        // Code point 0 gives length 0, an empty string, because a zero byte would end the text
        // anyway.
        n = c == 0 ? 0 : 1;
    } else if (c < 0x800) {
        // The lead byte takes the top bits and the next byte the low six: 0xE9 becomes C3 A9.
        out[0] = char(0xC0 | (c >> 6));
        out[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        out[0] = char(0xE0 | (c >> 12));
        out[1] = char(0x80 | ((c >> 6) & 0x3F));
        out[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        // Cut to 21 bits so that the lead byte stays within F0 to F7 even for huge values, such as
        // a negative number from F_Chr. 0x1F600 becomes F0 9F 98 80.
        c &= 0x1FFFFF;
        out[0] = char(0xF0 | (c >> 18));
        out[1] = char(0x80 | ((c >> 12) & 0x3F));
        out[2] = char(0x80 | ((c >> 6) & 0x3F));
        out[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    out[n] = 0;
    return n;
}

// The code point of the first character, unvalidated; continuation bytes
// are read only up to the terminator (a cut-off form ends there).
uint32_t DecodeUtf8(const unsigned char* p) {
    // An empty string yields 0 here, since its first byte is the terminator.
    const uint32_t lead = p[0];
    if (lead < 0x80) return lead;
    int more;
    uint32_t c;
    if (lead >= 0xF0) {
        more = 3;
        c = lead & 0x07;
    } else if (lead >= 0xE0) {
        more = 2;
        c = lead & 0x0F;
    } else {
        // Every other byte from 0x80 up lands here, so a stray continuation byte is read as the
        // start of a two-byte form.
        more = 1;
        c = lead & 0x1F;
    }
    for (int k = 1; k <= more; ++k) {
        // The missing bytes count as zero bits. E2 82 cut off there has c at 0x82 and gives
        // 0x2080; the whole form E2 82 AC gives 0x20AC.
        if (p[k] == 0) return c << (6 * (more - k + 1));
        c = c << 6 | (p[k] & 0x3F);
    }
    return c;
}

// --- weak references ------------------------------------------------------------------

inline bool IsWeakRef(const RValue* v) {
    const QXObjectBase* o = ObjectOf(v);
    return o != nullptr && o->kind == OBJECT_KIND_WEAKREF;
}

// --- type tests -----------------------------------------------------------------------

inline uint32_t KindWord(int32_t argc, const RValue* args) {
    const RValue* v = ArgOrNull(argc, args, 0);
    // A missing argument counts as undefined, so F_IsUndefined answers true when called with none
    // and the other kind tests answer false.
    return v != nullptr ? v->kind : VALUE_UNDEFINED;
}

void KindIs(RValue& result, int32_t argc, const RValue* args, uint32_t kind) {
    RValue_SetBool(&result, KindWord(argc, args) == kind);
}

}  // namespace function_type

// --- type tests ---------------------------------------------------------------------------

// The kind tests compare the whole kind word.
void F_IsReal(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    function_type::KindIs(r, argc, args, VALUE_NUMBER);
}
void F_IsString(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    function_type::KindIs(r, argc, args, VALUE_STRING);
}
void F_IsArray(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    function_type::KindIs(r, argc, args, VALUE_ARRAY);
}
void F_IsPtr(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    function_type::KindIs(r, argc, args, VALUE_PTR);
}
void F_IsUndefined(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    function_type::KindIs(r, argc, args, VALUE_UNDEFINED);
}
void F_IsInt32(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    function_type::KindIs(r, argc, args, VALUE_INT32);
}
void F_IsInt64(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    function_type::KindIs(r, argc, args, VALUE_INT64);
}
void F_IsBool(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    function_type::KindIs(r, argc, args, VALUE_BOOL);
}

void F_IsNumeric(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    // Masks the kind word, unlike the exact tests above, so extra bits outside the mask do not
    // matter. References and booleans count as numeric.
    const uint32_t k = KindWord(argc, args) & kRValueKindMask;
    RValue_SetBool(&r, k == VALUE_NUMBER || k == VALUE_INT32 || k == VALUE_INT64 || k == VALUE_BOOL || k == VALUE_REF);
}

void F_IsHandle(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    RValue_SetBool(&r, (KindWord(argc, args) & kRValueKindMask) == VALUE_REF);
}

void F_IsStruct(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    // Only instances are ruled out, so methods and weak references also pass as structs.
    RValue_SetBool(&r, v != nullptr && v->kind == VALUE_OBJECT && v->pObj != nullptr &&
                           v->pObj->kind != OBJECT_KIND_INSTANCE);
}

void F_IsMethod(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    RValue_SetBool(&r, v != nullptr && v->kind == VALUE_OBJECT && v->pObj != nullptr &&
                           v->pObj->kind == OBJECT_KIND_SCRIPTREF);
}

void F_IsCallable(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    RValue_SetBool(&r, v != nullptr && RValue_IsCallable(v));
}

void F_IsNaN(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    // The default is "not a number"; a missing argument, an array, an object and undefined all end
    // up true.
    bool nan = true;
    if (v == nullptr) {
        nan = true;
    } else if (v->kind == VALUE_STRING) {
        double d = 0.0;
        // A string is judged by whether it parses as a number, so "12" is false and "abc" is true.
        // A string without text is true.
        nan = v->pRefString == nullptr || v->pRefString->text == nullptr || !String_ParseReal(v->pRefString->text, &d);
    } else if (v->kind == VALUE_ARRAY || v->kind == VALUE_UNDEFINED || v->kind == VALUE_OBJECT) {
        nan = true;
    } else {
        nan = std::isnan(QuietReal(v));
    }
    RValue_SetBool(&r, nan);
}

void F_IsInfinity(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    // The quiet read matters because any kind of value may be passed, and a test should answer
    // false rather than raise.
    RValue_SetBool(&r, v != nullptr && std::isinf(QuietReal(v)));
}

void F_IsInstanceOf(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    // Written first so that each early return below, such as for too few arguments or an unknown
    // constructor, means false.
    RValue_SetBool(&r, false);
    if (argc < 2) return;
    const char* constructor = ConstructorName(&args[1]);
    if (constructor == nullptr) return;
    QXObjectBase* o = ObjectOf(&args[0]);
    if (o == nullptr) return;
    if (o->kind == OBJECT_KIND_STRUCT) {
        // Compares names, not objects, and starts at the prototype, so the struct's own className
        // is not considered. Each further step reaches a parent, which makes a child match its
        // ancestors too.
        for (const QXObjectBase* p = o->prototype; p != nullptr; p = p->prototype) {
            if (p->className != nullptr && std::strcmp(p->className, constructor) == 0) {
                RValue_SetBool(&r, true);
                return;
            }
        }
        return;
    }
    // Objects that are not structs have a single name to compare and no chain to walk.
    const char* name = ObjectKindName(o);
    RValue_SetBool(&r, name != nullptr && std::strcmp(name, constructor) == 0);
}

// --- kind names and conversions ---------------------------------------------------------

void F_TypeOf(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    // A missing argument raises as well, and the result slot is then left as it came.
    if (v == nullptr || RValue_Kind(v) == VALUE_UNSET) {
        Error_Raise("typeof : argument is unset");
        return;
    }
    RValue_SetString(&r, RValue_KindName(v));
}

void F_InstanceOf(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    SetUndefined(r);
    // Any count other than one raises, zero included, which also guarantees that args[0] exists
    // below.
    if (argc != 1) {
        Error_Raise("too many arguments to instanceof");
        return;
    }
    QXObjectBase* o = ObjectOf(&args[0]);
    if (o == nullptr) return;
    switch (o->kind) {
        // A struct answers with its class name; the other kinds have fixed words, and values that
        // are not objects stay undefined.
        case OBJECT_KIND_STRUCT: RValue_SetString(&r, ClassNameOfStruct(o)); return;
        case OBJECT_KIND_INSTANCE: RValue_SetString(&r, "instance"); return;
        case OBJECT_KIND_ACCESSOR_PAIR: RValue_SetString(&r, "accessor"); return;
        case OBJECT_KIND_SCRIPTREF: RValue_SetString(&r, "function"); return;
        case OBJECT_KIND_WEAKREF: RValue_SetString(&r, "weakref"); return;
        default: return;
    }
}

void F_Real(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    if (v == nullptr) {
        RValue_SetReal(&r, 0.0);
        return;
    }
    // A plain number is copied directly and only other kinds go through the conversion.
    RValue_SetReal(&r, RValue_Kind(v) == VALUE_NUMBER ? v->val : RValue_ToReal(v));
}

void F_Bool(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    RValue_SetBool(&r, v != nullptr && RValue_ToBool(v));
}

void F_Int64(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    SetInt64(r, v != nullptr ? RValue_ToInt64(v) : 0);
}

void F_Ptr(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const RValue* v = ArgOrNull(argc, args, 0);
    const int64_t p = v != nullptr ? RValue_ToPointer(v) : 0;
    RValue_FreeIfCounted(&r);
    r.v64 = p;
    r.flags = 0;
    r.kind = VALUE_PTR;
}

void F_HandleParse(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    // Undefined is the answer for text that is not in the "ref type index" form or names an
    // unknown type. Text that parses but names nothing gives a typed reference instead.
    SetUndefined(r);
    const RValue* v = ArgOrNull(argc, args, 0);
    if (v == nullptr || RValue_Kind(v) != VALUE_STRING) return;
    const char* text = RValue_StringText(v);
    if (text == nullptr || std::strncmp(text, "ref ", 4) != 0) return;
    const char* type = text + 4;
    const char* space = std::strchr(type, ' ');
    if (space == nullptr) return;
    // Copied because the type name is followed by a space, not a terminator.
    const std::string typeName(type, size_t(space - type));
    const int32_t code = Ref_TypeFromName(typeName.c_str());
    if (code == -1) return;
    const char* word = space + 1;
    const char* wordEnd = std::strchr(word, ' ');
    // Text after a further space is ignored; without one the word runs to the end.
    if (wordEnd == nullptr) wordEnd = word + std::strlen(word);
    int64_t index = ReadDecimal(word, wordEnd);
    const uint32_t ucode = static_cast<uint32_t>(code);
    // A 0 may be a real index or mean that no digits were read. Only a word that does not start
    // with a digit or sign, and only for codes with high byte 1, is looked up as an asset name:
    // "0" stays index 0, while "hero" is searched for.
    if (index == 0 && (word == wordEnd || !DigitOrSign(*word)) && (ucode >> 24) == 0x01) {
        const std::string name(word, size_t(wordEnd - word));
        index = AssetIndexFromName(int32_t(ucode & 0x00FFFFFF), name.c_str());
    }
    // Must come before the narrowing, or a large number could wrap round to the index of something
    // that exists.
    if (index < INT32_MIN || index > INT32_MAX) index = -1;
    const int32_t i = static_cast<int32_t>(index);
    if (Handle_Exists(ucode, i)) {
        SetRef(r, ucode, i);
    } else {
        // A failed lookup keeps its type and takes the empty index for it, -4 for instances and -1
        // otherwise.
        SetRef(r, ucode, ucode == kRefTypeInstanceCode ? kTargetNoOne : -1);
    }
}

void F_Chr(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    char bytes[5];
    // A negative argument becomes a large unsigned value and is encoded in the four-byte form; 0
    // gives an empty string.
    EncodeUtf8(static_cast<uint32_t>(Arg_GetInt32(argc, args, 0)), bytes);
    RValue_SetString(&r, bytes);
}

void F_AnsiChar(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    // Only the low byte is kept, so 321 gives the same character as 65. The bytes are stored as
    // they are, without UTF-8 encoding.
    const char bytes[2] = {char(Arg_GetInt32(argc, args, 0) & 0xFF), 0};
    RValue_SetString(&r, bytes);
}

void F_Ord(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    const char* text = Arg_GetString(argc, args, 0);
    // Null text is treated as empty, so both give 0.
    const auto* p = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    RValue_SetReal(&r, static_cast<double>(DecodeUtf8(p)));
}

// --- methods ----------------------------------------------------------------------------

void F_Method(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    using namespace function_type;
    // Undefined stands for every failure that returns without raising: too few arguments, an
    // object that is not a method, or an index that names nothing.
    SetUndefined(r);
    if (argc < 2) return;
    // The context.
    QXObjectBase* bound = nullptr;
    const RValue* context = &args[0];
    const uint32_t contextKind = RValue_Kind(context);
    // An object binds as it is, undefined leaves the method unbound, and anything else is taken as
    // an instance id or target, resolved against self and other.
    if (contextKind == VALUE_OBJECT) {
        bound = context->pObj;
    } else if (contextKind != VALUE_UNDEFINED) {
        const int32_t id = RValue_ToInt32(context);
        bound = ScriptCall_Object(Instance_FindForTarget(self, other, id));
        // An id that finds nothing raises, except -16, which asks for an unbound method.
        if (bound == nullptr && id != kTargetUnboundId) {
            Error_Raise("Unable to find instance for id %d", id);
            return;
        }
    }

    // A function given as a method value.
    const RValue* function = &args[1];
    if (RValue_Kind(function) == VALUE_OBJECT) {
        CScriptRef* m = MethodOf(function);
        if (m == nullptr) return;
        ScriptTableEntry script;
        if (ScriptOfMethod(m, &script) && ScriptIsCallable(script)) {
            // Builds a fresh method rather than rebinding the one passed in, so other holders of
            // that method keep their binding.
            SetObject(r, NewScriptMethod(script, bound));
        } else {
            // Without a callable script behind it, the same method comes back with the binding it
            // already had; the context is not applied.
            SetObject(r, m);
        }
        return;
    }

    // A function index: unbound methods come from the cache.
    const int32_t index = RValue_ToInt32(function);
    // Cached methods are shared by every caller that asks for that index, so a bound one must
    // neither come from the cache nor go into it.
    if (bound == nullptr) {
        if (QXObjectBase* cached = CachedMethod(index)) {
            SetObject(r, cached);
            return;
        }
    }
    CScriptRef* m = MethodForIndex(index, bound);
    // Returns before the cache is touched, so an index that names nothing is looked up again the
    // next time.
    if (m == nullptr) return;
    if (bound == nullptr) CacheMethod(index, m);
    SetObject(r, m);
}

void F_MethodCall(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    using namespace function_type;
    if (argc < 1) {
        Error_Raise("method_call : wrong number of arguments");
        return;
    }
    if (argc == 1) {
        // With just the method given, it is called without arguments.
        Method_Call(self, other, r, 0, &args[0], nullptr);
        return;
    }
    if (RValue_Kind(&args[1]) != VALUE_ARRAY) {
        Error_Raise("method_call : argument 1 must be an array");
        return;
    }
    const RefCountedArray* array = args[1].pRefArray;
    // An array with no storage counts as length 0, so the code below does not reach into it.
    const int64_t length = array != nullptr && array->items != nullptr ? array->length : 0;
    // Offsets and counts in 64 bits: -2^31 negates without overflow.
    int64_t offset = argc > 2 ? Arg_GetInt32(argc, args, 2) : 0;
    // A negative offset counts from the end: with length 5, -2 becomes 3, while -9 becomes -4 and
    // is then raised to 0. An offset of 7 is cut to 5, which leaves nothing to read forwards.
    if (offset < 0) offset += length;
    if (offset > length) offset = length;
    if (offset < 0) offset = 0;
    int64_t count = argc > 3 ? Arg_GetInt32(argc, args, 3) : length;
    std::vector<RValue> values;
    if (count >= 0) {
        // Cut to what is left after the offset, so length 5, offset 3 and count 10 pass items 3
        // and 4.
        if (count > length - offset) count = length - offset;
        for (int64_t k = 0; k < count; ++k) values.push_back(array->items[offset + k]);
    } else {
        // A negative count walks backwards from the offset: offset 3 and count -2 pass items 3,
        // then 2. The offset must be a real item here, so 5 of 5 becomes 4. For an empty array it
        // becomes -1, which makes take 0.
        if (offset > length - 1) offset = length - 1;
        int64_t take = -count;
        if (take > offset + 1) take = offset + 1;
        for (int64_t k = 0; k < take; ++k) values.push_back(array->items[offset - k]);
    }
    // Counted copies: the callee may change or shrink the array.
    std::vector<RValue*> pointers(values.size());
    for (size_t k = 0; k < values.size(); ++k) {
        // The vector holds raw bits borrowed from the array, so they are set aside and written
        // back as counted copies. The vector must not grow after this, because pointers refers to
        // its elements.
        const RValue item = values[k];
        RValue_CopyInit(&values[k], &item);
        pointers[k] = &values[k];
    }
    // Release the copies also when a script exception passes through.
    struct Release {
        // Declared only after all copies are made, because its destructor releases every element
        // and must not meet a borrowed one. Being declared after values, it also runs before the
        // vector is destroyed.
        std::vector<RValue>& v;
        ~Release() {
            for (RValue& x : v) RValue_FreeIfCounted(&x);
        }
    } release{values};
    RValue callee;
    // Held by its own count so that the method stays alive if the call changes the value it came
    // from.
    RValue_CopyInit(&callee, &args[0]);
    struct ReleaseOne {
        RValue& v;
        ~ReleaseOne() { RValue_FreeIfCounted(&v); }
    } releaseCallee{callee};
    Method_Call(self, other, r, static_cast<int32_t>(values.size()), &callee,
                pointers.empty() ? nullptr : pointers.data());
}

void F_MethodGetIndex(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    SetUndefined(r);
    const RValue* v = ArgOrNull(argc, args, 0);
    if (v == nullptr || !JS_IsCallable(v)) return;
    const CScriptRef* m = MethodOf(v);
    if (m == nullptr) return;
    const int32_t index = FunctionIndexOf(m);
    // When no entry matches, the result is still a script reference, with -1 as its index;
    // undefined is kept for values that are not methods.
    SetRef(r, kRefTypeScriptCode, index == kFunctionIndexNone ? static_cast<int32_t>(0xFFFFFFFF) : index);
}

void F_MethodGetSelf(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    SetUndefined(r);
    const CScriptRef* m = MethodOf(ArgOrNull(argc, args, 0));
    if (m == nullptr) return;
    QXObjectBase* bound = ObjectOf(&m->boundSelf);
    if (bound == nullptr) return;
    // A bound instance is handed back as a reference by id, while other bound objects are returned
    // directly.
    if (bound->kind == OBJECT_KIND_INSTANCE) {
        const CInstance* inst = Instance_Of(bound);
        SetRef(r, kRefTypeInstanceCode, inst != nullptr ? inst->id : -1);
        return;
    }
    SetObject(r, bound);
}

// The plain C++ form of the search, used by the timeline builtins to turn a method into an index
// they can store.
int32_t Method_GetFunctionIndex(const RValue* v) {
    using namespace function_type;
    const CScriptRef* m = MethodOf(v);
    return m != nullptr ? FunctionIndexOf(m) : kFunctionIndexNone;
}

// --- weak references ---------------------------------------------------------------------

void F_WeakRefCreate(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    using namespace function_type;
    SetUndefined(r);
    if (argc != 1) {
        Error_Raise("incorrect number of arguments to weak_ref_create");
        return;
    }
    QXObjectBase* target = ObjectOf(&args[0]);
    if (target == nullptr) {
        // An object value holding null raises at once; values of other kinds are resolved as an
        // instance id or target.
        target = RValue_Kind(&args[0]) == VALUE_OBJECT
                     ? nullptr
                     : ScriptCall_Object(Instance_FindForTarget(self, other, RValue_ToInt32(&args[0])));
        if (target == nullptr) {
            Error_Raise("invalid argument passed to weak_ref_create");
            return;
        }
    }
    auto* weak = new CWeakRef();
    CWeakRef::SetTarget(weak, target);
    // The link is made on both sides: the weak reference knows its target, and the target lists
    // the weak reference. The alive tests look only at the target pointer and rely on it being
    // null once the object is gone.
    QXObjectBase::AddWeakRef(target, weak);
    SetObject(r, weak);
}

void F_WeakRefAlive(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    SetUndefined(r);
    if (argc != 1) {
        Error_Raise("incorrect number of arguments to weak_ref_alive");
        return;
    }
    // Something that is not a weak reference answers undefined, not false.
    if (!IsWeakRef(&args[0])) return;
    RValue_SetBool(&r, static_cast<const CWeakRef*>(args[0].pObj)->target != nullptr);
}

void F_WeakRefAnyAlive(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
    using namespace function_type;
    SetUndefined(r);
    if (argc < 1 || argc > 3) {
        Error_Raise("incorrect number of arguments to weak_ref_any_alive");
        return;
    }
    if (RValue_Kind(&args[0]) != VALUE_ARRAY) {
        Error_Raise("first argument to weak_ref_any_alive is not an array");
        return;
    }
    const RefCountedArray* array = args[0].pRefArray;
    if (array == nullptr) {
        Error_Raise("array passed to weak_ref_any_alive is invalid");
        return;
    }
    const int64_t length = array->items != nullptr ? array->length : 0;
    int64_t offset = argc > 1 ? Arg_GetInt32(argc, args, 1) : 0;
    int64_t count = argc > 2 ? Arg_GetInt32(argc, args, 2) : length;
    // A negative offset uses up part of the count instead of counting from the end: -2 with count
    // 5 checks items 0 to 2.
    if (offset < 0) {
        count += offset;
        offset = 0;
    }
    if (count > length - offset) count = length - offset;
    // An empty range leaves the result undefined.
    if (offset >= length || count < 1) return;
    bool alive = false;
    bool undefinedSeen = false;
    // Runs over the whole range even after a live target is found, because one item that is not a
    // weak reference makes the whole answer undefined.
    for (int64_t k = offset; k < offset + count; ++k) {
        const RValue* item = &array->items[k];
        if (!IsWeakRef(item)) {
            undefinedSeen = true;
        } else if (static_cast<const CWeakRef*>(item->pObj)->target != nullptr) {
            alive = true;
        }
    }
    if (!undefinedSeen) RValue_SetBool(&r, alive);
}

// --- handles -------------------------------------------------------------------------------

int32_t Handle_ContainerKind(uint32_t code) {
    // Maps a container's type code to the kind number that the container hook expects. 0 means no
    // container kind, and Handle_Exists then answers false.
    switch (code) {
        case 0x02000001: return 2;  // ds_list
        case 0x02000002: return 1;  // ds_map
        case 0x02000004: return 5;  // ds_grid
        case 0x02000008: return 4;  // ds_queue
        case 0x02000010: return 3;  // ds_stack
        case 0x02000020: return 6;  // ds_priority
        default: return 0;
    }
}

int32_t Handle_AssetIndexFromName(int32_t assetKind, const char* name) {
    return name != nullptr ? function_type::AssetIndexFromName(assetKind, name) : -1;
}

bool Handle_Exists(uint32_t code, int32_t index) {
    using namespace function_type;
    if (code == kRefTypeInstanceCode) {
        if (index == kTargetNoOne) return true;
        // Accepts ids from the base up to the last one given out. It shows that the id was issued,
        // not that the instance still lives.
        return index >= kFunctionIndexScriptBase && g_HandleLastInstanceId != nullptr &&
               index <= g_HandleLastInstanceId();
    }
    HandleTableExistsFn exists = nullptr;
    // A registered hook decides alone for its code; if it supplies no function, the handle does
    // not exist.
    if (Handle_TableHookFor(code, &exists)) return index >= 0 && exists != nullptr && exists(index);
    switch (code >> 24) {
        case 0x01: {
            // The high byte selects the group and the low 24 bits carry the asset kind, the same
            // split F_HandleParse uses for names.
            const char* name = Asset_GetName(index, int32_t(code & 0x00FFFFFF));
            // The name lookup may answer with this placeholder text, so it counts as missing just
            // like null.
            return name != nullptr && std::strcmp(name, "<undefined>") != 0;
        }
        case 0x02: {
            const int32_t kind = Handle_ContainerKind(code);
            return kind != 0 && index >= 0 && g_HandleContainerExists != nullptr &&
                   g_HandleContainerExists(kind, index);
        }
        // Other groups have no table to ask here, so their handles count as existing.
        default: return true;
    }
}

void Method_ForgetCache() {
    using namespace function_type;
    if (g_MethodCache == nullptr) return;
    // Only the map's storage goes; the methods it pointed to are not released here. The entries
    // are freed before the map that holds their pointer.
    HashMap_FreeEntries(g_MethodCache->entries);
    delete g_MethodCache;
    // Null tells CachedMethod that nothing is stored and makes the next CacheMethod build a new
    // map, so this can be called repeatedly.
    g_MethodCache = nullptr;
}

// --- registration ------------------------------------------------------------------------

