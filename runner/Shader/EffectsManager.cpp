// The effect descriptions, the effect objects and their hosts, and the
// temporary-surface pool.
#include "runner/Shader/EffectsManager.h"

#include <json-c/json.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableNames.h"

// Turns JSON descriptions of filters and effects into EffectInfo records, then builds
// script-visible effect objects from them. LoadChunk fills the description map up front; FindInfo
// adds missing entries on demand from a global info string or from the name alone. CreateEffect
// takes a record, finds its shader or constructor script, makes the host object and copies the
// parameter defaults into host members. The host holds the live parameter values, and
// EffectInstance is the handle that reaches them. Records are borrowed by hosts and instances, so
// the map must outlive them. Separately, Step ages pooled surfaces by a frame counter.
EffectsManager g_EffectsManager;

namespace {
// Zero-initialised, so each hook is null until Effects_SetWorldHooks runs; a caller has to test
// the pointer before the call, as ValueOf does for spriteFind.
EffectsWorldHooks s_worldHooks{};
}  // namespace

// The table is copied, so the caller's struct need not live on. Passing null puts back the empty
// table.
void Effects_SetWorldHooks(const EffectsWorldHooks* hooks) { s_worldHooks = hooks != nullptr ? *hooks : EffectsWorldHooks{}; }
const EffectsWorldHooks& Effects_WorldHooks() { return s_worldHooks; }

namespace effects_manager_cpp {

// The copy comes from VN_ALLOC and is owned by the caller, who releases it with VN_FREE. Null
// stays null, which lets optional texts pass through without a test.
char* Dup(const char* s) {
    if (s == nullptr) return nullptr;
    const size_t n = std::strlen(s) + 1;
    char* d = static_cast<char*>(VN_ALLOC(n, false));
    if (d != nullptr) std::memcpy(d, s, n);
    return d;
}

// A null first part gives null rather than the bare suffix, so a description without a name gets
// no implementation name at all. The second part must not be null.
char* Concat(const char* a, const char* b) {
    if (a == nullptr) return nullptr;
    std::string s = std::string(a) + b;
    return Dup(s.c_str());
}

bool StartsWith(const char* s, const char* prefix) {
    return s != nullptr && std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// The returned object is borrowed from the tree and dies with it. Null means either an absent key
// or a JSON null; Has separates the two.
json_object* Member(json_object* o, const char* key) {
    json_object* v = nullptr;
    if (o == nullptr || !json_object_object_get_ex(o, key, &v)) return nullptr;
    return v;
}

// A present member (json null counts as present: json-c gives it as null,
// so it is told apart by the lookup).
bool Has(json_object* o, const char* key) { return o != nullptr && json_object_object_get_ex(o, key, nullptr); }

// Copies the text so it survives the release of the tree. A member of another type, such as a
// number, counts as absent instead of being turned into text.
char* TextOf(json_object* o, const char* key) {
    json_object* v = Member(o, key);
    if (v == nullptr || !json_object_is_type(v, json_type_string)) return nullptr;
    return Dup(json_object_get_string(v));
}

// An absent member reads as 0, which ParseParam relies on for an omitted "arraysize".
int64_t IntOf(json_object* o, const char* key) {
    json_object* v = Member(o, key);
    return v == nullptr ? 0 : json_object_get_int64(v);
}

// Element i of a block of the type's storage from a JSON item.
void StoreItem(void* block, uint32_t type, int32_t i, json_object* item) {
    // The cast must agree with EffectParam_ElementSize, since the block was sized from it. A null
    // item is legal: json-c reads it as 0, 0.0 or false, and the sampler case stores an empty
    // string.
    switch (type) {
        case EFFECT_PARAM_FLOAT: static_cast<float*>(block)[i] = float(json_object_get_double(item)); break;
        case EFFECT_PARAM_INT: static_cast<int32_t*>(block)[i] = json_object_get_int(item); break;
        case EFFECT_PARAM_BOOL: static_cast<uint8_t*>(block)[i] = json_object_get_boolean(item) ? 1 : 0; break;
        case EFFECT_PARAM_SAMPLER: {
            const char* t = item != nullptr ? json_object_get_string(item) : nullptr;
            // Each sampler element owns its own string, so such a block has to be released through
            // FreeBlock, not with a plain VN_FREE.
            static_cast<char**>(block)[i] = Dup(t != nullptr ? t : "");
            break;
        }
        default: break;
    }
}

void* NewBlock(uint32_t type, int32_t count) {
    // A count of 0 or a type without storage gives no block. Callers treat that null as "nothing
    // was given", so an unknown type keeps its parameter entry but has no values.
    if (count <= 0 || EffectParam_ElementSize(type) == 0) return nullptr;
    return VN_ALLOC(size_t(count) * EffectParam_ElementSize(type), true);
}

// A block of count elements from an array (the first min(count, length)
// items converted, the rest zero) or from a single value (one element).
void* BlockFromArray(uint32_t type, int32_t count, json_object* array) {
    // For count 4 and the array [1, 2], elements 0 and 1 are converted and 2 and 3 keep the zero
    // fill; with six items the last two are ignored. In a sampler block the unfilled elements are
    // null pointers, which ValueOf later turns into -1.
    void* block = NewBlock(type, count);
    if (block == nullptr) return nullptr;
    const int64_t n = int64_t(json_object_array_length(array));
    for (int32_t i = 0; i < count && i < n; ++i) StoreItem(block, type, i, json_object_array_get_idx(array, size_t(i)));
    return block;
}

void* BlockFromValue(uint32_t type, json_object* value) {
    void* block = NewBlock(type, 1);
    if (block != nullptr) StoreItem(block, type, 0, value);
    return block;
}

// The type and count must be those the block was made with: they decide whether the elements are
// strings to free and how many there are.
void FreeBlock(void* block, uint32_t type, int32_t count) {
    if (block == nullptr) return;
    if (type == EFFECT_PARAM_SAMPLER)
        for (int32_t i = 0; i < count; ++i) VN_FREE(static_cast<char**>(block)[i]);
    VN_FREE(block);
}

// Matching is exact and case-sensitive. Anything else gives EFFECT_PARAM_NONE, which does not make
// ParseParam reject the item.
uint32_t ParamType(json_object* p) {
    json_object* t = Member(p, "type");
    if (t == nullptr || !json_object_is_type(t, json_type_string)) return EFFECT_PARAM_NONE;
    const char* s = json_object_get_string(t);
    if (std::strcmp(s, "float") == 0) return EFFECT_PARAM_FLOAT;
    if (std::strcmp(s, "int") == 0) return EFFECT_PARAM_INT;
    if (std::strcmp(s, "bool") == 0) return EFFECT_PARAM_BOOL;
    if (std::strcmp(s, "sampler") == 0) return EFFECT_PARAM_SAMPLER;
    return EFFECT_PARAM_NONE;
}

// Takes the first of the two keys that holds an array; a key holding a bare value is passed over
// so the second still gets its chance.
json_object* FirstArray(json_object* p, const char* a, const char* b) {
    json_object* v = Member(p, a);
    if (v != nullptr && json_object_is_type(v, json_type_array)) return v;
    v = Member(p, b);
    if (v != nullptr && json_object_is_type(v, json_type_array)) return v;
    return nullptr;
}

// False for a malformed item (nothing is kept of it).
bool ParseParam(EffectParamInfo* out, json_object* p) {
    if (p == nullptr || !json_object_is_type(p, json_type_object)) return false;
    // Read as 64-bit and range-checked one by one before they are multiplied, so the product
    // cannot overflow and the later casts to int32_t lose nothing. All rejections happen before
    // out is written, so the caller can reuse the slot.
    const int64_t elements = IntOf(p, "elements");
    const int64_t arraySize = IntOf(p, "arraysize");
    if (elements < 0 || arraySize < 0 || elements > kEffectMaxParamValues || arraySize > kEffectMaxParamValues)
        return false;
    // An array size of 0 means "not an array" and counts as one. Elements 4 with arraysize 3 gives
    // 12 values; elements 4 with arraysize 0 gives 4. The product is checked again because two
    // factors within the limit can still exceed it together.
    const int64_t count = elements * (arraySize > 0 ? arraySize : 1);
    if (count > kEffectMaxParamValues) return false;
    *out = EffectParamInfo{};
    out->name = TextOf(p, "name");
    out->displayName = TextOf(p, "displayname");
    json_object* span = Member(p, "convertValueToTimeModulated");
    out->timeSpan = span != nullptr ? float(json_object_get_double(span)) : 0.0f;
    out->type = ParamType(p);
    out->elements = int32_t(elements);
    out->arraySize = int32_t(arraySize);
    const int32_t n = int32_t(count);
    // A bare value is accepted just for a one-element, non-array parameter. With arraysize 1 there
    // is also one value, but it has to be written as an array.
    const bool single = elements == 1 && arraySize == 0;
    // An array wins over a bare value whichever of the two keys holds it. Among arrays "defaults"
    // is tried first, among bare values "default" is.
    if (json_object* a = FirstArray(p, "defaults", "default")) {
        out->defaults = BlockFromArray(out->type, n, a);
    } else if (single) {
        // Has is asked before Member so that an explicit JSON null still produces a block with a
        // zero value. An absent key leaves defaults null, and ApplyDefaults then writes no member.
        if (Has(p, "default"))
            out->defaults = BlockFromValue(out->type, Member(p, "default"));
        else if (Has(p, "defaults"))
            out->defaults = BlockFromValue(out->type, Member(p, "defaults"));
    }
    // Limits are kept for the two numeric types; for bool and sampler the pointers stay null even
    // if the description gives them. The blocks use the parameter's own type and count, which
    // FreeParam depends on.
    if (out->type == EFFECT_PARAM_FLOAT || out->type == EFFECT_PARAM_INT) {
        void** blocks[2] = {&out->min, &out->max};
        const char* keys[2] = {"min", "max"};
        for (int k = 0; k < 2; ++k) {
            if (!Has(p, keys[k])) continue;
            json_object* v = Member(p, keys[k]);
            if (v != nullptr && json_object_is_type(v, json_type_array))
                *blocks[k] = BlockFromArray(out->type, n, v);
            else if (single)
                *blocks[k] = BlockFromValue(out->type, v);
        }
    }
    if (out->type == EFFECT_PARAM_SAMPLER) {
        json_object* o = Member(p, "options");
        if (o != nullptr && json_object_is_type(o, json_type_string)) {
            const std::string words = json_object_get_string(o);
            size_t start = 0;
            // Splits at each bar. For "repeat|filter" the first pass takes characters 0 to 5 and
            // sets start to 7; the second finds no bar, takes the rest and sets start to 14, past
            // the length of 13, which ends the loop. Words are compared without trimming, and
            // unknown ones are ignored.
            while (start <= words.size()) {
                size_t end = words.find('|', start);
                if (end == std::string::npos) end = words.size();
                const std::string w = words.substr(start, end - start);
                if (w == "repeat") out->repeat = 1;
                if (w == "filter") out->filter = 1;
                start = end + 1;
            }
        }
    }
    return true;
}

// The count is read first because it drives the release of the strings in all three blocks. The
// EffectParamInfo itself is not freed, as it sits inside the params array.
void FreeParam(EffectParamInfo* p) {
    const int32_t n = p->ValueCount();
    VN_FREE(p->name);
    VN_FREE(p->displayName);
    FreeBlock(p->defaults, p->type, n);
    FreeBlock(p->min, p->type, n);
    FreeBlock(p->max, p->type, n);
}

// Installed as the map's release callback and also called directly by FreeDescriptions. It frees
// the key as well as the record, so a key in the map must be a VN_ALLOC copy of its own.
void ReleaseEntry(const char** key, HashMapEntry<const char*, EffectInfo*>* entry) {
    VN_FREE(const_cast<char*>(*key));
    EffectInfo::Free(entry->value);
}

// Insertion and lookup must both go through here; a key stored under a differently derived hash
// would not be found again.
uint32_t KeyHash(const char* key) { return HashMap_StoredHash(HashMap_HashString(key)); }

// The map starts without storage, and null entries mark that state. PeekInfo and FreeDescriptions
// test the same pointer, so an unused map costs no allocation.
void EnsureMap(HashMap<const char*, EffectInfo*>* map) {
    if (map->entries != nullptr) return;
    map->capacity = 8;
    map->release = ReleaseEntry;
    HashMap_Rebuild(map);
}

// The map takes ownership of info and of a private copy of the name, so the caller's text may
// vanish afterwards.
void Insert(HashMap<const char*, EffectInfo*>* map, const char* name, EffectInfo* info) {
    EnsureMap(map);
    char* key = Dup(name);
    HashMap_InsertHashed(map, static_cast<const char*>(key), info, KeyHash(key));
}

// The zero fill matters: null texts, no params and a count of 0 let EffectInfo::Free run on a
// record whose parsing stopped early or never began.
EffectInfo* NewInfo() { return static_cast<EffectInfo*>(VN_ALLOC(sizeof(EffectInfo), true)); }

// --- values ------------------------------------------------------------------------------

void SetInt32(RValue* v, int32_t i) {
    // Overwrites without releasing what was there, so v must not hold a counted value.
    v->v64 = 0;
    v->v32 = i;
    v->flags = 0;
    v->kind = VALUE_INT32;
}

void ValueOf(RValue* v, uint32_t type, const void* data, int32_t i) {
    // Bools reach script as the integers 0 and 1.
    switch (type) {
        case EFFECT_PARAM_FLOAT: RValue_FromReal(v, double(static_cast<const float*>(data)[i])); break;
        case EFFECT_PARAM_INT: SetInt32(v, static_cast<const int32_t*>(data)[i]); break;
        case EFFECT_PARAM_BOOL: SetInt32(v, static_cast<const uint8_t*>(data)[i] != 0 ? 1 : 0); break;
        case EFFECT_PARAM_SAMPLER: {
            // Descriptions name sprites by text while script works with an index, so the name is
            // resolved each time a value is built. Without a name or a hook the result is -1.
            const char* name = static_cast<const char* const*>(data)[i];
            SetInt32(v, name != nullptr && s_worldHooks.spriteFind != nullptr ? s_worldHooks.spriteFind(name) : -1);
            break;
        }
        default: RValue_InitUndefined(v); break;
    }
}

// The host member name becomes count typed values (an array when count >= 2).
void SetMemberFromData(QXObjectBase* host, const char* name, uint32_t type, int32_t count, const void* data) {
    // A count below 2 still reads element 0, so data must hold at least one element. Null data
    // leaves the host member untouched.
    if (host == nullptr || name == nullptr || data == nullptr || EffectParam_ElementSize(type) == 0) return;
    RValue v{};
    if (count >= 2) {
        RefCountedArray* a = Array_Create();
        a->items = static_cast<RValue*>(VN_ALLOC(size_t(count) * sizeof(RValue), true));
        // The length is set after the allocation succeeded, so a failure leaves an empty array and
        // the fill loop below does not run.
        if (a->items != nullptr) a->capacity = a->length = count;
        v.pRefArray = a;
        v.flags = 0;
        v.kind = VALUE_ARRAY;
        for (int32_t i = 0; i < a->length; ++i) ValueOf(&a->items[i], type, data, i);
    } else {
        ValueOf(&v, type, data, 0);
    }
    host->Add(name, &v, 0);
    // Drops this function's own hold on the new array once Add has been given it. Without this the
    // array's count would stay one too high.
    RValue_FreeIfCounted(&v);
}

// Method signatures carry self as a CInstance pointer, but for a struct it is really a
// QXObjectBase. Effect_CallMethod makes the opposite cast on the way in.
QXObjectBase* AsObject(CInstance* self) { return reinterpret_cast<QXObjectBase*>(self); }

// Script can take a method off one object and call it on another, so the kind is checked before
// the downcast. The methods then return undefined and do nothing when self is not a filter host.
FilterHost* AsFilterHost(CInstance* self) {
    QXObjectBase* o = AsObject(self);
    return o != nullptr && o->kind == OBJECT_KIND_FILTER_HOST ? static_cast<FilterHost*>(o) : nullptr;
}

// --- the filter host's methods ----------------------------------------------------------

QXObjectBase* g_filterHostPrototype = nullptr;
// Clearing the shared pointer makes the next FilterHost constructor register this callback again
// and set the prototype up anew.
void ForgetPrototype() { g_filterHostPrototype = nullptr; }

void M_Step(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    FilterHost* h = AsFilterHost(self);
    if (h == nullptr) return;
    // The first step just records the start, so elapsedTime remains 0 for that step. A start at
    // 5000000 followed by a step at 5016667 gives 16667 microseconds. All ones marks "not
    // started", because 0 could be a real clock reading.
    const uint64_t now = uint64_t(Timing_GetMicroseconds());
    if (h->startTime == ~uint64_t(0))
        h->startTime = now;
    else
        h->elapsedTime = now - h->startTime;
}

void M_LayerBegin(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    if (FilterHost* h = AsFilterHost(self)) h->LayerBegin();
}

void M_LayerEnd(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    if (FilterHost* h = AsFilterHost(self)) h->LayerEnd();
}

void M_Nothing(RValue& result, CInstance*, CInstance*, int32_t, RValue*) { RValue_InitUndefined(&result); }

void M_RoomEnd(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    FilterHost* h = AsFilterHost(self);
    if (h == nullptr) return;
    // Frees the surface directly without telling the pool. The pool entry still names it, and the
    // next EffectsManager::Step drops that entry because the surface no longer exists.
    if (h->tempSurface >= 0) GR_Surface_Free(h->tempSurface, false);
    h->tempSurface = -1;
}

// "cleanup" and "@@Dispose@@" may run on the collector's side of a
// collection: they only forget the surface; the pool frees it.
void M_Forget(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    if (FilterHost* h = AsFilterHost(self)) h->tempSurface = -1;
}

// "@@Dispose@@" of a script effect's struct: its own "cleanup", when it has one.
void M_StructDispose(RValue& result, CInstance* self, CInstance*, int32_t, RValue*) {
    RValue_InitUndefined(&result);
    QXObjectBase* o = AsObject(self);
    if (o != nullptr) Effect_CallMethod(o, "cleanup", 0, nullptr);
}

// The row's argc is what the function object declares to script; the native functions here ignore
// their arguments.
struct MethodRow {
    const char* name;
    void (*fn)(RValue&, CInstance*, CInstance*, int32_t, RValue*);
    int32_t argc;
};
// Added as members to each filter host by its constructor, so a filter answers to the same method
// names that a script effect's struct may define. "room_start" has nothing to do but is still
// present.
const MethodRow kHostMethods[] = {
    {"cleanup", M_Forget, 0},       {"step", M_Step, 0},         {"layer_begin", M_LayerBegin, 1},
    {"layer_end", M_LayerEnd, 1},   {"room_start", M_Nothing, 0}, {"room_end", M_RoomEnd, 0},
    {"@@Dispose@@", M_Forget, 0},
};

}  // namespace effects_manager_cpp

namespace em = effects_manager_cpp;

// Zero means the type has no storage, and NewBlock and SetMemberFromData use that as their test
// for a usable type. A new type needs an entry here and matching cases in StoreItem and ValueOf.
size_t EffectParam_ElementSize(uint32_t type) {
    switch (type) {
        case EFFECT_PARAM_FLOAT: return sizeof(float);
        case EFFECT_PARAM_INT: return sizeof(int32_t);
        case EFFECT_PARAM_BOOL: return 1;
        case EFFECT_PARAM_SAMPLER: return sizeof(char*);
        default: return 0;
    }
}

// --- descriptions ----------------------------------------------------------------------

void EffectInfo::Free(EffectInfo* info) {
    // Frees the parameters before the array that contains them, and the record last. The live
    // values in host members are separate copies and are not affected.
    if (info == nullptr) return;
    VN_FREE(info->name);
    VN_FREE(info->displayName);
    VN_FREE(info->implementationName);
    for (int32_t i = 0; i < info->paramCount; ++i) em::FreeParam(&info->params[i]);
    VN_FREE(info->params);
    VN_FREE(info);
}

bool EffectInfo::ParseJSON(EffectInfo* info, const char* text, bool fromScript, const char* source) {
    if (info == nullptr) return false;
    // A depth limit of 64 bounds how deeply the text may nest; deeper input ends as a parse error.
    json_tokener* tok = json_tokener_new_ex(64);
    json_object* tree = nullptr;
    if (tok != nullptr && text != nullptr) {
        tree = json_tokener_parse_ex(tok, text, int(std::strlen(text)));
        if (json_tokener_get_error(tok) != json_tokener_success) {
            if (tree != nullptr) json_object_put(tree);
            tree = nullptr;
        }
    }
    // Success is judged by the tokener's state, not by the tree, since a JSON null is valid and
    // yields a null tree. Text that ends too soon leaves the tokener waiting for more, which is
    // not success either.
    const bool parsed = tok != nullptr && text != nullptr && json_tokener_get_error(tok) == json_tokener_success;
    if (tok != nullptr) json_tokener_free(tok);
    if (!parsed) {
        // A description supplied by script raises a script error, while one from the game file is
        // logged with its entry name so that loading can go on.
        if (fromScript)
            Error_Raise("JSON parse error");
        else
            g_ErrorConsole->Output("FEDS: entry %s: description is not JSON\n", source != nullptr ? source : "?");
        return false;
    }
    // Valid JSON that is not an object is accepted, but the record keeps its blank fields.
    if (tree == nullptr || !json_object_is_type(tree, json_type_object)) {
        if (tree != nullptr) json_object_put(tree);
        return true;
    }
    info->name = em::TextOf(tree, "name");
    info->displayName = em::TextOf(tree, "displayname");
    json_object* type = em::Member(tree, "type");
    const char* kind = type != nullptr && json_object_is_type(type, json_type_string) ? json_object_get_string(type) : "";
    info->kind = std::strcmp(kind, "filter") == 0   ? EFFECT_KIND_FILTER
                 : std::strcmp(kind, "effect") == 0 ? EFFECT_KIND_EFFECT
                                                     : EFFECT_KIND_NONE;
    // An effect names its constructor script explicitly, while a filter's shader follows from its
    // name: "blur" gives "blur_shader". An unknown type also takes the second path, but
    // CreateEffect refuses it by its kind.
    if (info->kind == EFFECT_KIND_EFFECT)
        info->implementationName = em::TextOf(tree, "scriptname");
    else
        info->implementationName = em::Concat(info->name, "_shader");
    json_object* params = em::Member(tree, "parameters");
    if (params != nullptr && json_object_is_type(params, json_type_array)) {
        const size_t n = json_object_array_length(params);
        if (n > 0) info->params = static_cast<EffectParamInfo*>(VN_ALLOC(n * sizeof(EffectParamInfo), true));
        for (size_t i = 0; i < n && info->params != nullptr; ++i) {
            // paramCount doubles as the write index. If item 1 of three is malformed, items 0 and
            // 2 end up in slots 0 and 1, so the used slots stay contiguous although the array was
            // sized for three.
            if (em::ParseParam(&info->params[info->paramCount], json_object_array_get_idx(params, i)))
                ++info->paramCount;
            else
                g_DebugConsole->Output("Malformed parameter in filter/effect %s\n",
                                       info->name != nullptr ? info->name : "");
        }
    }
    // Releases the whole tree. This is possible because every text and value kept in info was
    // copied or converted.
    json_object_put(tree);
    return true;
}

// --- the manager -----------------------------------------------------------------------

EffectsManager::EffectsManager()
    : descriptions{}, hostInstance(nullptr), frameCounter(0), pool(nullptr), poolCount(0), poolCapacity(0),
      initialised(0) {}

// Offsets in the chunk count from the start of image, not from body. All names and texts are
// copied on the way in, so image is not needed after the return.
bool EffectsManager::LoadChunk(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize) {
    auto text = [&](uint32_t offset) -> const char* {
        // Offset 0 means no text. The search for the terminator stops at the end of the image, so
        // later string functions cannot run past it.
        if (offset == 0 || offset >= imageSize) return nullptr;
        const void* end = std::memchr(image + offset, 0, imageSize - offset);
        return end != nullptr ? reinterpret_cast<const char*>(image + offset) : nullptr;
    };
    auto u32 = [](const uint8_t* p) {
        uint32_t v;
        // Copied bytewise because the offsets need not be aligned for a 32-bit read.
        std::memcpy(&v, p, 4);
        return v;
    };
    if (body == nullptr || size < 8) {
        g_ErrorConsole->Output("FEDS: chunk too short (%u bytes)\n", size);
        return false;
    }
    int32_t count;
    std::memcpy(&count, body + 4, 4);
    if (count <= 0) return true;
    // The first 8 bytes are the header and each entry takes 4. A chunk of 20 bytes leaves 12, so 3
    // entries fit and a count of 4 needs 16 and is refused. The 64-bit arithmetic keeps a huge
    // count from wrapping round.
    if (uint64_t(count) * 4 > uint64_t(size) - 8) {
        g_ErrorConsole->Output("FEDS: %d entries do not fit in a chunk of %u bytes\n", count, size);
        return false;
    }
    // Checked whole before anything is kept, so a fault leaves no half map.
    struct Entry {
        const char* name;
        const char* json;
    };
    std::vector<Entry> entries;
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t e = u32(body + 8 + 4 * size_t(i));
        // A zero offset is an empty slot and is skipped, as is an entry lacking its name or its
        // text; neither makes the load fail.
        if (e == 0) continue;
        // Two 32-bit offsets are read at this position, so all 8 bytes must lie inside the image.
        if (uint64_t(e) + 8 > imageSize) {
            g_ErrorConsole->Output("FEDS: entry %d lies outside the file\n", i);
            return false;
        }
        const uint32_t nameOffset = u32(image + e), jsonOffset = u32(image + e + 4);
        if (nameOffset == 0 || jsonOffset == 0) continue;
        const char* name = text(nameOffset);
        const char* json = text(jsonOffset);
        if (name == nullptr || json == nullptr) {
            g_ErrorConsole->Output("FEDS: entry %d: %s text outside the file or unterminated\n", i,
                                   name == nullptr ? "name" : "description");
            return false;
        }
        entries.push_back({name, json});
    }
    for (const Entry& e : entries) {
        EffectInfo* info = em::NewInfo();
        if (info == nullptr) return false;
        // The result is not needed: a description that fails to parse is still stored under its
        // name, so FindInfo returns that record and does not go on to its fallbacks.
        EffectInfo::ParseJSON(info, e.json, false, e.name);
        em::Insert(&descriptions, e.name, info);
    }
    return true;
}

// Looks in the map alone and creates nothing, unlike FindInfo.
EffectInfo* EffectsManager::PeekInfo(const char* name) {
    if (name == nullptr || descriptions.entries == nullptr) return nullptr;
    const int32_t i = HashMap_FindIndex(&descriptions, name, em::KeyHash(name));
    return i < 0 ? nullptr : descriptions.entries[i].value;
}

EffectInfo* EffectsManager::FindInfo(const char* name) {
    if (name == nullptr) name = "";
    if (EffectInfo* hit = PeekInfo(name)) return hit;
    // The fallback order is map, then global string, then defaults from the name. For "blur" the
    // global looked up is "blur_info". Whatever is found goes into the map, so a later change of
    // that global is not picked up until the descriptions are freed.
    const std::string global = std::string(name) + "_info";
    const int32_t slot = g_GlobalObject != nullptr ? Variable_FindUserSlot(global.c_str()) : -1;
    RValue* value = slot >= 0 ? g_GlobalObject->FindVariableBySlot(slot) : nullptr;
    if (value != nullptr && RValue_Kind(value) == VALUE_STRING) {
        const std::string text = RValue_StringText(value) != nullptr ? RValue_StringText(value) : "";
        g_DebugConsole->Output("Info string found for filter/effect \"%s\":\n%s\n", name, text.c_str());
        EffectInfo* info = em::NewInfo();
        if (info == nullptr) return nullptr;
        // Inserted first, so a parse error that unwinds leaves it owned.
        em::Insert(&descriptions, name, info);
        EffectInfo::ParseJSON(info, text.c_str(), true, name);
        return info;
    }
    EffectInfo* info = em::NewInfo();
    if (info == nullptr) return nullptr;
    info->name = em::Dup(name);
    info->displayName = em::Dup(name);
    // With no description the prefix decides: "effect_snow" becomes an effect built by the script
    // of that same name, while "blur" becomes a filter using "blur_shader". Such a record has no
    // parameters. Whether the script or shader exists is left to CreateEffect.
    if (em::StartsWith(name, "effect_") || em::StartsWith(name, "_effect_")) {
        info->kind = EFFECT_KIND_EFFECT;
        info->implementationName = em::Dup(name);
    } else {
        info->kind = EFFECT_KIND_FILTER;
        info->implementationName = em::Concat(name, "_shader");
    }
    em::Insert(&descriptions, name, info);
    return info;
}

// Effects and filter hosts point into these records without owning them, so this must not run
// while one of them may still be used.
void EffectsManager::FreeDescriptions() {
    if (descriptions.entries == nullptr) return;
    for (int32_t i = 0; i < descriptions.capacity; ++i) {
        auto& e = descriptions.entries[i];
        // A hash of 0 marks an unused slot, whose key and value must not be released.
        if (e.hash == 0) continue;
        em::ReleaseEntry(&e.key, &e);
        e.hash = 0;
    }
    HashMap_FreeEntries(descriptions.entries);
    // Resets the entries pointer along with the rest, so the next Insert builds a fresh map.
    descriptions = {};
}

// Returns null when the shader or script cannot be found, or when the script does not produce an
// object. Each of these cases leaves before an EffectInstance exists.
EffectInstance* EffectsManager::CreateEffect(const char* name) {
    EffectInfo* info = FindInfo(name);
    if (info == nullptr) return nullptr;
    QXObjectBase* host = nullptr;
    if (info->kind == EFFECT_KIND_FILTER) {
        const int32_t s = info->implementationName != nullptr ? Shader_Find(info->implementationName) : -1;
        if (s < 0) return nullptr;
        host = new FilterHost(Shader_Data(s), info);
    } else if (info->kind == EFFECT_KIND_EFFECT) {
        const int32_t script = info->implementationName != nullptr ? ScriptHook_FindByName(info->implementationName) : -1;
        if (script < 0) return nullptr;
        // Script constructors need an instance to run on. It is normally made by Init, but an
        // effect may be created earlier or after Shutdown, so it is made here on demand.
        if (hostInstance == nullptr) {
            hostInstance = new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
            AddGlobalObject(hostInstance);
        }
        RValue arg{};
        em::SetInt32(&arg, script);
        RValue made{};
        RValue_InitUndefined(&made);
        F_JSNewVNLObject(made, hostInstance, hostInstance, 1, &arg);
        if (RValue_Kind(&made) != VALUE_OBJECT || made.pObj == nullptr) {
            RValue_FreeIfCounted(&made);
            return nullptr;
        }
        host = made.pObj;
        // Creating the native function allocates and could start a collection while nothing
        // reachable refers to the new struct yet.
        GCRootScope root(host);
        RValue dispose{};
        RValue_FromObject(&dispose, JS_NewNativeFunction(em::M_StructDispose, 0, false));
        // Added after the constructor has run, so it replaces a member of that name set by the
        // script. It forwards to the struct's "cleanup".
        host->Add("@@Dispose@@", &dispose, 0);
        RValue_FreeIfCounted(&dispose);
        RValue_FreeIfCounted(&made);
    } else {
        return nullptr;
    }
    // Keeps the host reachable while the instance and the default arrays are allocated; it covers
    // both kinds of host.
    GCRootScope hostRoot(host);
    auto* e = new EffectInstance();
    e->host = host;
    // The collector has to be told of this reference because it is stored in a plain C++ field and
    // not through Add.
    GC_WriteBarrier(e, host);
    e->info = info;
    EffectInstance::ApplyDefaults(e);
    // Written after the defaults, so it overrides a parameter of the same name.
    Effect_SetIntMember(host, "vnAffectsSingleLayerOnly", 0);
    return e;
}

void EffectsManager::Init() {
    if (initialised) return;
    // An instance made early by CreateEffect is replaced. It is deleted here just when the
    // collector is inactive; otherwise taking it off the global objects leaves it to the
    // collector.
    if (hostInstance != nullptr) {
        RemoveGlobalObject(hostInstance);
        if (!g_GCActive) delete hostInstance;
        hostInstance = nullptr;
    }
    hostInstance = new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
    AddGlobalObject(hostInstance);
    initialised = 1;
}

void EffectsManager::Step() {
    // The index advances only when the entry stays.
    for (uint32_t i = 0; i < poolCount;) {
        TempSurfaceEntry* t = pool[i];
        bool remove = t == nullptr;
        // A surface released while the counter is 10 survives the steps at 10 and 11, where the
        // difference is 0 and 1, and is freed at 12. That gives AcquireTempSurface a chance to
        // reuse it instead of creating one each frame. A releaseFrame of -1 means it was never
        // released.
        if (!remove && !t->inUse && t->releaseFrame >= 0 && int64_t(frameCounter) - t->releaseFrame > 1) {
            GR_Surface_Free(t->surface, false);
            remove = true;
        } else if (!remove && !GR_Surface_Exists(t->surface)) {
            remove = true;
        }
        if (!remove) {
            ++i;
            continue;
        }
        VN_FREE(t);
        // The last entry fills the gap and is then examined at the same index. The order of the
        // pool is not kept.
        pool[i] = pool[--poolCount];
    }
    ++frameCounter;
}

// Frees the pooled surfaces even if they are still marked in use, and lets Init run again. The
// descriptions are left alone; FreeDescriptions handles those.
void EffectsManager::Shutdown() {
    if (hostInstance != nullptr) {
        RemoveGlobalObject(hostInstance);
        if (!g_GCActive) delete hostInstance;
        hostInstance = nullptr;
    }
    for (uint32_t i = 0; i < poolCount; ++i) {
        if (pool[i] == nullptr) continue;
        if (GR_Surface_Exists(pool[i]->surface)) GR_Surface_Free(pool[i]->surface, false);
        VN_FREE(pool[i]);
    }
    VN_FREE(pool);
    pool = nullptr;
    poolCount = poolCapacity = 0;
    initialised = 0;
}

int32_t EffectsManager::AcquireTempSurface(uint32_t width, uint32_t height) {
    // Returns -1 when no surface can be had, so callers must test the id. A returned surface stays
    // reserved until ReleaseTempSurface is called for it.
    if (width == 0 || height == 0) return -1;
    for (uint32_t i = 0; i < poolCount; ++i) {
        TempSurfaceEntry* t = pool[i];
        // The size must match exactly; a larger free surface is not used. The existence test
        // matters because a surface may have been freed outside the pool since the last Step.
        if (t != nullptr && !t->inUse && t->width == width && t->height == height && GR_Surface_Exists(t->surface)) {
            t->inUse = 1;
            return t->surface;
        }
    }
    const int32_t id = GR_Surface_Create(int32_t(width), int32_t(height), -1, 6);
    if (id < 0 || !GR_Surface_Exists(id)) return -1;
    if (poolCount == poolCapacity) {
        // Capacity goes 1, 2, 4, 8 and so on. The old array is freed after the copy succeeded, so
        // a failed allocation leaves the pool as it was, and the new surface is freed because no
        // entry would track it.
        const uint32_t cap = poolCapacity == 0 ? 1 : poolCapacity * 2;
        auto** grown = static_cast<TempSurfaceEntry**>(VN_ALLOC(cap * sizeof(TempSurfaceEntry*), true));
        if (grown == nullptr) {
            GR_Surface_Free(id, false);
            return -1;
        }
        if (pool != nullptr) std::memcpy(grown, pool, poolCount * sizeof(TempSurfaceEntry*));
        VN_FREE(pool);
        pool = grown;
        poolCapacity = cap;
    }
    auto* t = static_cast<TempSurfaceEntry*>(VN_ALLOC(sizeof(TempSurfaceEntry), true));
    if (t == nullptr) {
        GR_Surface_Free(id, false);
        return -1;
    }
    *t = TempSurfaceEntry{width, height, id, -1, 1};
    pool[poolCount++] = t;
    return id;
}

// Marks the surface as free for reuse and stamps the frame; Step does the real freeing later. An
// id the pool does not know is ignored, and a second release logs a warning without renewing the
// stamp.
void EffectsManager::ReleaseTempSurface(int32_t surface) {
    for (uint32_t i = 0; i < poolCount; ++i) {
        TempSurfaceEntry* t = pool[i];
        if (t == nullptr || t->surface != surface) continue;
        if (t->inUse) {
            t->inUse = 0;
            t->releaseFrame = int32_t(frameCounter);
        } else {
            g_DebugConsole->Output("Warning: temporary surface %d released while not in use\n", surface);
        }
    }
}

// --- the objects -------------------------------------------------------------------------

FilterHost::FilterHost(ShaderRecord* shader_, EffectInfo* info_)
    : QXObjectBase(0, kDefaultMemberKindUnset),
      shader(shader_),
      info(info_),
      tempSurface(-1),
      startTime(~uint64_t(0)),
      elapsedTime(0),
      uniTime(-1),
      uniPTime(-1),
      uniSurfaceDimensions(-1),
      uniSurfaceTexelSize(-1),
      uniCamOffset(-1),
      uniPreMultiplyAlpha(-1),
      paramHandles(nullptr),
      paramDimensions(nullptr),
      paramTexelSizes(nullptr),
      savedWorld{},
      savedView{},
      savedProjection{} {
    // The object enters the table before the collector can meet it, and the kind set here is what
    // AsFilterHost tests before its cast.
    EnterObjectTable(OBJECT_KIND_FILTER_HOST);
    if (em::g_filterHostPrototype == nullptr) Struct_AddSharedPrototypeForgetter(em::ForgetPrototype);
    InitNativeClass(this, &em::g_filterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
    // Each method object below is a new allocation, and this host is not yet referenced from
    // anywhere the collector looks.
    GCRootScope root(this);
    for (const em::MethodRow& row : em::kHostMethods) {
        RValue m{};
        RValue_FromObject(&m, JS_NewNativeFunction(row.fn, row.argc, false));
        Add(row.name, &m, 0);
        RValue_FreeIfCounted(&m);
    }
    // Uniform handles are looked up once here instead of on each draw. Without a shader they all
    // keep the -1 of the initialiser list.
    if (shader != nullptr) {
        const ShaderAsset* a = &shader->asset;
        uniTime = Shader_GetUniform(a, "vn_vTime");
        uniPTime = Shader_GetUniform(a, "vn_pTime");
        uniSurfaceDimensions = Shader_GetUniform(a, "vn_pSurfaceDimensions");
        uniSurfaceTexelSize = Shader_GetUniform(a, "vn_pSurfaceTexelSize");
        uniCamOffset = Shader_GetUniform(a, "vn_pCamOffset");
        uniPreMultiplyAlpha = Shader_GetUniform(a, "vn_pPreMultiplyAlpha");
    }
    FindParameterUniforms();
}

// Builds three arrays parallel to info->params, so index i means the same parameter in all of
// them.
void FilterHost::FindParameterUniforms() {
    if (shader == nullptr || info == nullptr || info->paramCount <= 0) return;
    const size_t n = size_t(info->paramCount);
    paramHandles = static_cast<int32_t*>(VN_ALLOC(n * sizeof(int32_t), true));
    paramDimensions = static_cast<int32_t*>(VN_ALLOC(n * sizeof(int32_t), true));
    paramTexelSizes = static_cast<int32_t*>(VN_ALLOC(n * sizeof(int32_t), true));
    if (paramHandles == nullptr || paramDimensions == nullptr || paramTexelSizes == nullptr) return;
    const ShaderAsset* a = &shader->asset;
    for (size_t i = 0; i < n; ++i) {
        const EffectParamInfo& p = info->params[i];
        const char* name = p.name != nullptr ? p.name : "";
        if (p.type == EFFECT_PARAM_SAMPLER) {
            paramHandles[i] = Shader_GetSamplerIndex(a, name);
            // A sampler has two companion uniforms derived from its name: "mask" looks for
            // "maskDimensions" and "maskTexelSize". Other types have none and get -1 in those
            // arrays.
            paramDimensions[i] = Shader_GetUniform(a, (std::string(name) + "Dimensions").c_str());
            paramTexelSizes[i] = Shader_GetUniform(a, (std::string(name) + "TexelSize").c_str());
        } else {
            paramHandles[i] = Shader_GetUniform(a, name);
            paramDimensions[i] = paramTexelSizes[i] = -1;
        }
    }
}

// shader and info are borrowed and not freed. The temporary surface is left to the pool.
FilterHost::~FilterHost() {
    VN_FREE(paramHandles);
    VN_FREE(paramDimensions);
    VN_FREE(paramTexelSizes);
    ObjectTable_Remove(this);
}

void FilterHost::Free(bool keepTable) {
    // The base class releases the members while the object is still whole; after the delete the
    // object must not be touched. ThreadFree keeps the same order.
    QXObjectBase::Free(keepTable);
    delete this;
}

void FilterHost::ThreadFree(bool keepTable, GCThreadContext* context) {
    QXObjectBase::ThreadFree(keepTable, context);
    delete this;
}

EffectInstance::EffectInstance()
    : QXObjectBase(0, kDefaultMemberKindUnset), host(nullptr), info(nullptr), lastStepFrame(-1) {
    EnterObjectTable(OBJECT_KIND_EFFECT_INSTANCE);
}

EffectInstance::~EffectInstance() { ObjectTable_Remove(this); }

bool EffectInstance::Mark(uint32_t* markBits, int32_t bitCount) {
    const bool marked = QXObjectBase::Mark(markBits, bitCount);
    // host is a C++ field that the base class cannot see, so it is pushed here or it could be
    // collected while the effect lives. It is pushed just when the base call reports a mark. info
    // is not a collected object and needs none.
    if (marked && host != nullptr) GC_AddToMarkStack(host, false);
    return marked;
}

void EffectInstance::Free(bool keepTable) {
    QXObjectBase::Free(keepTable);
    delete this;
}

void EffectInstance::ThreadFree(bool keepTable, GCThreadContext* context) {
    QXObjectBase::ThreadFree(keepTable, context);
    delete this;
}

void EffectInstance::PreFree() {
    // Cleared before the base class runs, so nothing can follow the pointer to a host that may be
    // freed in the same collection.
    host = nullptr;
    QXObjectBase::PreFree();
}

void EffectInstance::ApplyDefaults(EffectInstance* instance) {
    if (instance == nullptr || instance->info == nullptr) return;
    for (int32_t i = 0; i < instance->info->paramCount; ++i) {
        const EffectParamInfo& p = instance->info->params[i];
        // A parameter without a default gets no member at this point; GetParameter creates an
        // undefined one when it is first asked for.
        if (p.name == nullptr || p.defaults == nullptr) continue;
        em::SetMemberFromData(instance->host, p.name, p.type, p.ValueCount(), p.defaults);
    }
}

void EffectInstance::SetParameterData(EffectInstance* instance, const char* name, uint32_t type, int32_t count,
                                      const void* data) {
    if (instance == nullptr) return;
    em::SetMemberFromData(instance->host, name, type, count, data);
}

// A linear search, which returns the first parameter if a name occurs twice. It also serves as the
// test of whether a name is declared.
const EffectParamInfo* EffectInstance::FindParam(const EffectInstance* instance, const char* name) {
    if (instance == nullptr || instance->info == nullptr || name == nullptr) return nullptr;
    for (int32_t i = 0; i < instance->info->paramCount; ++i) {
        const EffectParamInfo& p = instance->info->params[i];
        if (p.name != nullptr && std::strcmp(p.name, name) == 0) return &p;
    }
    return nullptr;
}

// Finds any member of the host, declared as a parameter or not, and never creates one.
RValue* EffectInstance::FindHostMember(EffectInstance* instance, const char* name) {
    if (instance == nullptr || instance->host == nullptr || name == nullptr) return nullptr;
    return instance->host->FindVariable(name);
}

RValue* EffectInstance::GetParameter(EffectInstance* instance, const char* name) {
    // Undeclared names give null even if the host has such a member, which keeps methods and
    // internal members out of reach here.
    if (FindParam(instance, name) == nullptr || instance->host == nullptr) return nullptr;
    RValue* cell = instance->host->FindVariable(name);
    if (cell != nullptr && RValue_Kind(cell) != VALUE_UNSET) return cell;
    RValue undefined{};
    RValue_InitUndefined(&undefined);
    // Adding an undefined member gives the caller a real cell of the host, to read or to write
    // through.
    return instance->host->Add(name, &undefined, 0);
}

bool EffectInstance::SetParameter(EffectInstance* instance, const char* name, const RValue* value) {
    if (FindParam(instance, name) == nullptr || instance->host == nullptr || value == nullptr) return false;
    return instance->host->Add(name, value, 0) != nullptr;
}

// Walks the declared parameters, not the members of values, so extra members are ignored and
// missing ones keep their current setting. The result is true even if nothing matched.
bool EffectInstance::SetParameters(EffectInstance* instance, QXObjectBase* values) {
    if (instance == nullptr || instance->info == nullptr || instance->host == nullptr || values == nullptr)
        return false;
    for (int32_t i = 0; i < instance->info->paramCount; ++i) {
        const char* name = instance->info->params[i].name;
        if (name == nullptr) continue;
        RValue* v = values->FindVariable(name);
        if (v == nullptr || RValue_Kind(v) == VALUE_UNSET) continue;
        instance->host->Add(name, v, 0);
    }
    return true;
}

void EffectInstance::GetParameterNames(EffectInstance* instance, RValue* result) {
    if (instance == nullptr || instance->info == nullptr) return;
    RefCountedArray* a = Array_Create();
    // The old content of result is released before it is overwritten, so result must be
    // initialised on entry. It is left untouched when there is no instance or description.
    RValue_FreeIfCounted(result);
    result->pRefArray = a;
    result->flags = 0;
    result->kind = VALUE_ARRAY;
    const int32_t n = instance->info->paramCount;
    if (n > 0) {
        a->items = static_cast<RValue*>(VN_ALLOC(size_t(n) * sizeof(RValue), true));
        if (a->items != nullptr) a->capacity = a->length = n;
    }
    // Names appear in the order of the description. The loop uses the array's length, which stays
    // 0 if the storage could not be allocated.
    for (int32_t i = 0; i < a->length; ++i) {
        const char* name = instance->info->params[i].name;
        RValue_InitString(&a->items[i], name != nullptr ? name : "");
    }
}

// The object's kind field stands in for a runtime type check, so the static_cast is reached just
// for real effect instances. The other functions that take an RValue go through here.
EffectInstance* FX_GetEffect(const RValue* value) {
    if (value == nullptr || RValue_Kind(value) != VALUE_OBJECT || value->pObj == nullptr) return nullptr;
    if (value->pObj->kind != OBJECT_KIND_EFFECT_INSTANCE) return nullptr;
    return static_cast<EffectInstance*>(value->pObj);
}

void Effect_SetIntMember(QXObjectBase* host, const char* name, int32_t value) {
    if (host == nullptr) return;
    RValue v{};
    em::SetInt32(&v, value);
    host->Add(name, &v, 0);
}

bool FX_IsEffectObject(const RValue* value) { return FX_GetEffect(value) != nullptr; }

QXObjectBase* Effect_GetHost(const RValue* value) {
    EffectInstance* e = FX_GetEffect(value);
    return e != nullptr ? e->host : nullptr;
}

void Effect_CallMethod(QXObjectBase* host, const char* name, int32_t argc, RValue* args) {
    if (host == nullptr || name == nullptr) return;
    RValue* cell = host->FindVariable(name);
    // A missing member, or one that is not a method, is silently skipped, so callers can invoke
    // optional methods such as "cleanup" without asking first.
    if (cell == nullptr || RValue_Kind(cell) != VALUE_OBJECT || cell->pObj == nullptr ||
        cell->pObj->kind != OBJECT_KIND_SCRIPTREF)
        return;
    RValue method{};
    // The method is copied and the host rooted for the length of the call, because the script may
    // replace or delete the very member it was called from.
    RValue_CopyInit(&method, cell);
    GCRootScope root(host);
    RValue result{};
    RValue_InitUndefined(&result);
    auto* self = reinterpret_cast<CInstance*>(host);
    Method_Invoke(self, self, result, static_cast<CScriptRef*>(method.pObj), argc, args);
    // The return value is discarded, but it may be a string or an array, so it still has to be
    // released.
    RValue_FreeIfCounted(&result);
    RValue_FreeIfCounted(&method);
}
