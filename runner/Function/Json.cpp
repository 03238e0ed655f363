#include "runner/Function/Json.h"

#include <json-c/json.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Type.h"
#include "runner/Option/Options.h"
#include "runner/Run/Asset.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"

namespace json_text {

constexpr const char* kNaNText = "@@nan$$";
constexpr const char* kInfinityText = "@@infinity$$";
constexpr const char* kMinusInfinityText = "@@-infinity$$";
constexpr const char* kStructClassName = "___struct___";
constexpr uint32_t kRefTypeInstanceCode = 0x04000001;

// --- owned pieces, released on every exit -------------------------------------------

struct TreeDeleter {
    void operator()(json_object* o) const { json_object_put(o); }
};
using Tree = std::unique_ptr<json_object, TreeDeleter>;

struct TokenerDeleter {
    void operator()(json_tokener* t) const { json_tokener_free(t); }
};
using Tokener = std::unique_ptr<json_tokener, TokenerDeleter>;

// A value holding its own reference for a scope.
struct HeldValue {
    RValue v;
    HeldValue() {
        v.v64 = 0;
        v.flags = 0;
        v.kind = VALUE_UNDEFINED;
    }
    explicit HeldValue(const RValue* source) { RValue_CopyInit(&v, source); }
    ~HeldValue() { RValue_FreeIfCounted(&v); }
    HeldValue(const HeldValue&) = delete;
    HeldValue& operator=(const HeldValue&) = delete;
};

// --- the visit set: arrays, objects and containers being converted ----------------

std::vector<const void*> g_VisitSet;  // sorted

bool VisitSet_Contains(const void* p) { return std::binary_search(g_VisitSet.begin(), g_VisitSet.end(), p); }

class VisitScope {
public:
    explicit VisitScope(const void* p) : m_p(p) {
        g_VisitSet.insert(std::lower_bound(g_VisitSet.begin(), g_VisitSet.end(), p), p);
    }
    ~VisitScope() {
        auto it = std::lower_bound(g_VisitSet.begin(), g_VisitSet.end(), m_p);
        if (it != g_VisitSet.end() && *it == m_p) g_VisitSet.erase(it);
    }
    VisitScope(const VisitScope&) = delete;
    VisitScope& operator=(const VisitScope&) = delete;

private:
    const void* m_p;
};

// --- module state ------------------------------------------------------------------------

const RValue* g_Filter = nullptr;
const RValue* g_Reviver = nullptr;
bool g_KeepAtStrings = false;
int32_t g_WriteDepth = 0;
std::string g_LastParseError;

// Saves the module state at a builtin's entry and puts it back on every exit,
// so that a filter or reviver may itself call these builtins.
class StateScope {
public:
    StateScope() : m_filter(g_Filter), m_reviver(g_Reviver), m_keep(g_KeepAtStrings), m_depth(g_WriteDepth) {}
    ~StateScope() {
        g_Filter = m_filter;
        g_Reviver = m_reviver;
        g_KeepAtStrings = m_keep;
        g_WriteDepth = m_depth;
    }
    StateScope(const StateScope&) = delete;
    StateScope& operator=(const StateScope&) = delete;

private:
    const RValue* m_filter;
    const RValue* m_reviver;
    bool m_keep;
    int32_t m_depth;
};

class DepthScope {
public:
    DepthScope() { ++g_WriteDepth; }
    ~DepthScope() { --g_WriteDepth; }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;
};

// Struct members as the member walk hands them over: converted only once the
// walk is over, so that a filter changing the struct cannot disturb it.
struct PendingMember {
    std::string name;
    RValue value;
};
struct PendingMembers {
    std::vector<PendingMember> members;
    // The names, for a lookup once there are many; a few are compared in turn.
    std::unordered_set<std::string> names;
    json_object* created = nullptr;  // released here unless taken
    bool direct = false;             // written as text: no JSON object is made
    static constexpr size_t kScanned = 16;
    bool Has(const char* key) const {
        if (members.size() > kScanned) return names.count(key) != 0;
        // The key's length once, then only names of that length are compared.
        const std::string_view k(key);
        for (const PendingMember& m : members)
            if (m.name.size() == k.size() && std::memcmp(m.name.data(), k.data(), k.size()) == 0) return true;
        return false;
    }
    void Add(const char* key, const RValue* value) {
        // Most structs have a few members: room for them at once instead of
        // growing (and moving the names) one doubling at a time.
        if (members.empty()) members.reserve(kScanned);
        if (members.size() == kScanned)
            for (const PendingMember& m : members) names.insert(m.name);
        if (members.size() >= kScanned) names.insert(key);
        members.push_back(PendingMember{key, {}});
        RValue_CopyInit(&members.back().value, value);
    }
    ~PendingMembers() {
        for (PendingMember& m : members) RValue_FreeIfCounted(&m.value);
        json_object_put(created);
    }
};
std::vector<PendingMembers*> g_PendingStack;

class PendingScope {
public:
    explicit PendingScope(PendingMembers* p) { g_PendingStack.push_back(p); }
    ~PendingScope() { g_PendingStack.pop_back(); }
    PendingScope(const PendingScope&) = delete;
    PendingScope& operator=(const PendingScope&) = delete;
};

void* StructJsonNewObject() {
    // The text writer only needs the members: the record stands for the object.
    if (!g_PendingStack.empty() && g_PendingStack.back()->direct) return g_PendingStack.back();
    json_object* o = json_object_new_object();
    if (!g_PendingStack.empty() && g_PendingStack.back()->created == nullptr) {
        g_PendingStack.back()->created = o;
        json_object_get(o);  // one reference for the pending record, one for the caller
    }
    return o;
}

bool StructJsonHasKey(void* /*object*/, const char* key) {
    return !g_PendingStack.empty() && g_PendingStack.back()->Has(key);
}

void StructJsonAddMember(void* /*object*/, const char* key, const RValue* value) {
    if (!g_PendingStack.empty()) g_PendingStack.back()->Add(key, value);
}

// --- helpers -----------------------------------------------------------------------------

CInstance* GlobalSelf() { return reinterpret_cast<CInstance*>(g_GlobalObject); }

bool IsCallableValue(const RValue* v) { return v != nullptr && RValue_IsCallable(v); }

// result (holding nothing) gets what f (key, value) returns.
void CallUserFunction(const RValue* f, const char* key, const RValue* value, RValue* result) {
    RValue args[2];
    RValue_InitString(&args[0], key != nullptr ? key : "");
    RValue_CopyInit(&args[1], value);
    struct Release {
        RValue* a;
        ~Release() {
            RValue_FreeIfCounted(&a[0]);
            RValue_FreeIfCounted(&a[1]);
        }
    } release{args};
    result->v64 = 0;
    result->flags = 0;
    result->kind = VALUE_UNDEFINED;
    Method_CallAsSelf(GlobalSelf(), *result, f, 2, args);
}

std::string KeyText(const RValue* key) {
    if (RValue_Kind(key) == VALUE_STRING)
        return key->pRefString != nullptr ? RefCountedString_Text(key->pRefString) : "";
    TextBuffer buffer{};
    TextBuffer_AppendValue(&buffer, key);
    std::string text = buffer.text != nullptr ? buffer.text : "";
    TextBuffer_Free(&buffer);
    return text;
}

std::string RefString(uint64_t payload) {
    const uint32_t type = static_cast<uint32_t>(payload >> 32);
    const int32_t index = static_cast<int32_t>(payload & 0xFFFFFFFFu);
    const uint32_t group = type >> 24;
    std::string text = "@ref ";
    text += Ref_TypeName(type);
    if (group == 0x01) {
        // Assets by name, so that a save still finds them when indices move.
        const char* name = Asset_GetName(index, int32_t(type & 0x00FFFFFF));
        const bool named = name != nullptr && name[0] != 0 && std::strcmp(name, "<undefined>") != 0;
        text += "(";
        text += named ? name : "-1";
        text += ")";
    } else if (group == 0x02 || group == 0x04 || group == 0x08) {
        text += "(" + std::to_string(index) + ")";
    }
    return text;
}

json_object* RefText(uint64_t payload) { return json_object_new_string(RefString(payload).c_str()); }

// json-c prints a double with "%.17g" and marks an integral one with ".0";
// to_chars gives the same digits without printf's multi-precision path, which
// made most of a save's cost. text holds 40 characters; gives the length.
int DoubleChars(double d, char* text) {
    // A whole number below 1e16 prints as its digits (17 significant digits
    // never need an exponent there): the integer writer gives the same text
    // at a fraction of the cost, and saves hold mostly whole numbers. -0
    // keeps its sign through the general course.
    if (d > -1e16 && d < 1e16 && d == std::trunc(d) && (d != 0 || !std::signbit(d))) {
        char* end = std::to_chars(text, text + 38, static_cast<int64_t>(d)).ptr;
        *end++ = '.';
        *end++ = '0';
        return int(end - text);
    }
    char* end = std::to_chars(text, text + 38, d, std::chars_format::general, 17).ptr;
    if (std::find_if(text, end, [](char c) { return c == '.' || c == 'e'; }) == end) {
        *end++ = '.';
        *end++ = '0';
    }
    return int(end - text);
}

int DoubleText(json_object* jso, printbuf* pb, int, int) {
    char text[40];
    return printbuf_memappend(pb, text, DoubleChars(json_object_get_double(jso), text));
}

int Int64Text(json_object* jso, printbuf* pb, int, int) {
    char text[24];
    char* end = std::to_chars(text, text + sizeof text, json_object_get_int64(jso)).ptr;
    return printbuf_memappend(pb, text, int(end - text));
}

json_object* NewDouble(double d) {
    json_object* o = json_object_new_double(d);
    if (o != nullptr) json_object_set_serializer(o, DoubleText, nullptr, nullptr);
    return o;
}

json_object* NewInt64(int64_t v) {
    json_object* o = json_object_new_int64(v);
    if (o != nullptr) json_object_set_serializer(o, Int64Text, nullptr, nullptr);
    return o;
}

// An array index as a key text for the filter and the reviver.
struct IndexKey {
    explicit IndexKey(int32_t i) { *std::to_chars(text, text + sizeof text - 1, i).ptr = '\0'; }
    char text[16];
};

json_object* Int64ToObject(int64_t v) {
    if (v >= -2147483647 && v <= 2147483646) return NewInt64(v);
    const double d = static_cast<double>(v);
    if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v)
        return NewDouble(d);
    char text[32];
    std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
    return json_object_new_string(text);
}

json_object* RealToObject(double d) {
    if (std::isnan(d)) return json_object_new_string(kNaNText);
    if (std::isinf(d)) return json_object_new_string(d > 0 ? kInfinityText : kMinusInfinityText);
    return NewDouble(d);
}

json_object* ConvertValue(const char* key, const RValue* value);

json_object* ListToArray(CDS_List* list) {
    Tree array(json_object_new_array());
    // Items copied first: a filter may change the list.
    std::vector<RValue> items(static_cast<size_t>(list->count));
    for (int32_t i = 0; i < list->count; ++i) RValue_CopyInit(&items[size_t(i)], &list->items[i]);
    struct Release {
        std::vector<RValue>& v;
        ~Release() {
            for (RValue& r : v) RValue_FreeIfCounted(&r);
        }
    } release{items};
    for (size_t i = 0; i < items.size(); ++i) {
        json_object_array_add(array.get(), JSON_ValueToObject(IndexKey(int32_t(i)).text, &items[i]));
    }
    return array.release();
}

json_object* NestedContainer(const RValue* value) {
    RValue plain = *value;
    plain.kind &= kRValueKindMask;
    const int32_t index = RValue_ToInt32(&plain);
    if ((value->kind & kDsMarkMap) != 0) {
        CDS_Map* map = GetDsMap(index);
        if (map == nullptr || VisitSet_Contains(map)) return nullptr;
        VisitScope visit(map);
        return JSON_MapToObject(map);
    }
    auto* list = static_cast<CDS_List*>(DsRegistry_Get(&g_DsLists, index));
    if (list == nullptr || VisitSet_Contains(list)) return nullptr;
    VisitScope visit(list);
    return ListToArray(list);
}

json_object* ObjectToTree(QXObjectBase* o) {
    PendingMembers pending;
    Tree object;
    {
        PendingScope scope(&pending);
        object.reset(static_cast<json_object*>(Struct_ToJSONObject(o)));
    }
    if (!object) return nullptr;
    for (PendingMember& m : pending.members)
        json_object_object_add(object.get(), m.name.c_str(), JSON_ValueToObject(m.name.c_str(), &m.value));
    return object.release();
}

json_object* ConvertValue(const char* key, const RValue* value) {
    (void)key;
    if ((value->kind & kDsMarkMask) != 0) return NestedContainer(value);
    switch (RValue_Kind(value)) {
        case VALUE_INT32:
            return NewInt64(value->v32);
        case VALUE_INT64:
            return Int64ToObject(value->v64);
        case VALUE_NUMBER:
            return RealToObject(value->val);
        case VALUE_BOOL:
            return json_object_new_boolean(value->val != 0.0);  // NaN counts as true
        case VALUE_PTR: {
            if (value->ptr == nullptr) return nullptr;
            char text[19];
            std::snprintf(text, sizeof text, "%016" PRIX64, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value->ptr)));
            return json_object_new_string(text);
        }
        case VALUE_STRING:
            return json_object_new_string(value->pRefString != nullptr ? RefCountedString_Text(value->pRefString)
                                                                       : "");
        case VALUE_ARRAY: {
            RefCountedArray* a = value->pRefArray;
            if (a == nullptr || VisitSet_Contains(a)) return nullptr;
            VisitScope visit(a);
            // Elements copied first: a filter may change the array.
            const int32_t n = a->length;
            std::vector<RValue> items(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) RValue_CopyInit(&items[size_t(i)], &a->items[i]);
            struct Release {
                std::vector<RValue>& v;
                ~Release() {
                    for (RValue& r : v) RValue_FreeIfCounted(&r);
                }
            } release{items};
            Tree array(json_object_new_array());
            for (int32_t i = 0; i < n; ++i) {
                json_object_array_add(array.get(), JSON_ValueToObject(IndexKey(i).text, &items[size_t(i)]));
            }
            return array.release();
        }
        case VALUE_OBJECT: {
            QXObjectBase* o = value->pObj;
            if (o == nullptr || VisitSet_Contains(o)) return nullptr;
            VisitScope visit(o);
            return ObjectToTree(o);
        }
        case VALUE_REF:
            return RefText(static_cast<uint64_t>(value->v64));
        default:
            return nullptr;  // undefined, vec3, vec4, matrix, accessor, null, iterator
    }
}

// --- values straight to compact text ----------------------------------------------------
//
// The compact text json-c prints for the tree JSON_ValueToObject builds,
// written from the values without making the tree: the same walk (values
// copied before they are converted, the visit set, the depth limit and its
// error, a struct's members taken by Struct_ToJSONObject), for conversions
// with no filter. A save spends most of its time building, printing and
// freeing that tree otherwise.

void WritePlain(std::string& out, const RValue* value);

// A C text as json-c quotes it: the short escapes, '/' escaped, other
// control characters as \u00xx, every other byte as it is.
void WriteQuoted(std::string& out, const char* s) {
    static const char kHex[] = "0123456789abcdef";
    out += '"';
    const char* run = s;
    for (const char* p = s;; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        out.append(run, size_t(p - run));
        run = p + 1;
        if (c == 0) break;
        switch (c) {
            case '\b': out += "\\b"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\f': out += "\\f"; break;
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xf];
        }
    }
    out += '"';
}

void WriteDouble(std::string& out, double d) {
    char text[40];
    out.append(text, size_t(DoubleChars(d, text)));
}

void WriteInt64(std::string& out, int64_t v) {
    char text[24];
    out.append(text, size_t(std::to_chars(text, text + sizeof text, v).ptr - text));
}

// The values converted one after the other, as an array.
void WriteItems(std::string& out, std::vector<RValue>& items) {
    struct Release {
        std::vector<RValue>& v;
        ~Release() {
            for (RValue& r : v) RValue_FreeIfCounted(&r);
        }
    } release{items};
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        WritePlain(out, &items[i]);
    }
    out += ']';
}

// A map's entries, keys as texts and values copied under the lock (filters
// are script code and may change the map); the copies go with it.
struct MapEntryCopies {
    std::vector<std::pair<std::string, RValue>> items;
    explicit MapEntryCopies(CDS_Map* map) {
        DsMutexHold hold;
        items.reserve(size_t(map->Size()));
        map->ForEach([&](DsMapPair* pair) {
            RValue v;
            RValue_CopyInit(&v, &pair->value);
            items.emplace_back(KeyText(&pair->key), v);
        });
    }
    ~MapEntryCopies() {
        for (auto& p : items) RValue_FreeIfCounted(&p.second);
    }
    MapEntryCopies(const MapEntryCopies&) = delete;
    MapEntryCopies& operator=(const MapEntryCopies&) = delete;
};

// As JSON_MapToObject: entries copied under the lock, converted in order; a
// key text met again (keys of different kinds) keeps the first one's place
// with the last one's value, as adding to a JSON object does.
void WriteMap(std::string& out, CDS_Map* map) {
    MapEntryCopies copies(map);
    auto& entries = copies.items;
    // Keys as C texts, as the object holds them.
    for (auto& e : entries) e.first.resize(std::strlen(e.first.c_str()));
    std::unordered_set<std::string> seen;
    bool repeated = false;
    for (auto& e : entries) repeated = !seen.insert(e.first).second || repeated;
    out += '{';
    if (!repeated) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (i > 0) out += ',';
            WriteQuoted(out, entries[i].first.c_str());
            out += ':';
            WritePlain(out, &entries[i].second);
        }
    } else {
        std::vector<std::pair<const std::string*, std::string>> members;
        for (auto& e : entries) {
            std::string text;
            WritePlain(text, &e.second);
            auto at = std::find_if(members.begin(), members.end(), [&](const auto& m) { return *m.first == e.first; });
            if (at != members.end()) {
                at->second = std::move(text);
            } else {
                members.emplace_back(&e.first, std::move(text));
            }
        }
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0) out += ',';
            WriteQuoted(out, members[i].first->c_str());
            out += ':';
            out += members[i].second;
        }
    }
    out += '}';
}

void WriteNestedContainer(std::string& out, const RValue* value) {
    RValue plain = *value;
    plain.kind &= kRValueKindMask;
    const int32_t index = RValue_ToInt32(&plain);
    if ((value->kind & kDsMarkMap) != 0) {
        CDS_Map* map = GetDsMap(index);
        if (map == nullptr || VisitSet_Contains(map)) {
            out += "null";
            return;
        }
        VisitScope visit(map);
        WriteMap(out, map);
        return;
    }
    auto* list = static_cast<CDS_List*>(DsRegistry_Get(&g_DsLists, index));
    if (list == nullptr || VisitSet_Contains(list)) {
        out += "null";
        return;
    }
    VisitScope visit(list);
    std::vector<RValue> items(static_cast<size_t>(list->count));
    for (int32_t i = 0; i < list->count; ++i) RValue_CopyInit(&items[size_t(i)], &list->items[i]);
    WriteItems(out, items);
}

void WriteStruct(std::string& out, QXObjectBase* o) {
    PendingMembers pending;
    pending.direct = true;
    bool made = false;
    {
        PendingScope scope(&pending);
        made = Struct_ToJSONObject(o) != nullptr;
    }
    if (!made) {
        out += "null";
        return;
    }
    out += '{';
    bool first = true;
    for (PendingMember& m : pending.members) {
        if (!first) out += ',';
        first = false;
        WriteQuoted(out, m.name.c_str());
        out += ':';
        WritePlain(out, &m.value);
    }
    out += '}';
}

void WritePlainValue(std::string& out, const RValue* value) {
    if ((value->kind & kDsMarkMask) != 0) {
        WriteNestedContainer(out, value);
        return;
    }
    switch (RValue_Kind(value)) {
        case VALUE_INT32:
            WriteInt64(out, value->v32);
            return;
        case VALUE_INT64: {
            const int64_t v = value->v64;
            if (v >= -2147483647 && v <= 2147483646) {
                WriteInt64(out, v);
                return;
            }
            const double d = static_cast<double>(v);
            if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v) {
                WriteDouble(out, d);
                return;
            }
            char text[32];
            std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
            WriteQuoted(out, text);
            return;
        }
        case VALUE_NUMBER: {
            const double d = value->val;
            if (std::isnan(d)) {
                WriteQuoted(out, kNaNText);
            } else if (std::isinf(d)) {
                WriteQuoted(out, d > 0 ? kInfinityText : kMinusInfinityText);
            } else {
                WriteDouble(out, d);
            }
            return;
        }
        case VALUE_BOOL:
            out += value->val != 0.0 ? "true" : "false";  // NaN counts as true
            return;
        case VALUE_PTR: {
            if (value->ptr == nullptr) break;
            char text[19];
            std::snprintf(text, sizeof text, "%016" PRIX64, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value->ptr)));
            WriteQuoted(out, text);
            return;
        }
        case VALUE_STRING:
            WriteQuoted(out, value->pRefString != nullptr ? RefCountedString_Text(value->pRefString) : "");
            return;
        case VALUE_ARRAY: {
            RefCountedArray* a = value->pRefArray;
            if (a == nullptr || VisitSet_Contains(a)) break;
            VisitScope visit(a);
            const int32_t n = a->length;
            std::vector<RValue> items(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) RValue_CopyInit(&items[size_t(i)], &a->items[i]);
            WriteItems(out, items);
            return;
        }
        case VALUE_OBJECT: {
            QXObjectBase* o = value->pObj;
            if (o == nullptr || VisitSet_Contains(o)) break;
            VisitScope visit(o);
            WriteStruct(out, o);
            return;
        }
        case VALUE_REF:
            WriteQuoted(out, RefString(static_cast<uint64_t>(value->v64)).c_str());
            return;
        default:
            break;  // undefined, vec3, vec4, matrix, accessor, null, iterator
    }
    out += "null";
}

// JSON_ValueToObject's entry checks, then the value.
void WritePlain(std::string& out, const RValue* value) {
    if (g_StructJSON.addMember == nullptr) JSON_Init();
    if (g_WriteDepth >= kJsonMaxWriteDepth) {
        Error_Raise("json_stringify : nesting deeper than %d levels", kJsonMaxWriteDepth);
        out += "null";
        return;
    }
    DepthScope depth;
    WritePlainValue(out, value);
}

// --- JSON to values ------------------------------------------------------------------------

// The "@i64@<hex>$i64$" form: 1 to 16 hexadecimal digits, else no integer.
bool ParseI64Text(const char* text, int64_t* out) {
    const size_t n = std::strlen(text);
    if (n < 11 || std::strncmp(text, "@i64@", 5) != 0 || std::strcmp(text + n - 5, "$i64$") != 0) return false;
    const size_t digits = n - 10;
    if (digits < 1 || digits > 16) return false;
    uint64_t v = 0;
    for (size_t i = 5; i < 5 + digits; ++i) {
        const char c = text[i];
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        v = (v << 4) | uint64_t(d);
    }
    *out = static_cast<int64_t>(v);
    return true;
}

// A string with the '@' conventions decoded (decode false: as it stands).
void StringToValue(RValue* out, const char* text, bool decode) {
    if (decode && text[0] == '@') {
        int64_t i64 = 0;
        if (std::strncmp(text, "@ref ", 5) == 0) {
            JSON_ParseRefText(out, text);
            return;
        }
        if (ParseI64Text(text, &i64)) {
            out->v64 = i64;
            out->flags = 0;
            out->kind = VALUE_INT64;
            return;
        }
        if (std::strcmp(text, kNaNText) == 0) {
            RValue_FromReal(out, std::nan(""));
            return;
        }
        if (std::strcmp(text, kInfinityText) == 0) {
            RValue_FromReal(out, INFINITY);
            return;
        }
        if (std::strcmp(text, kMinusInfinityText) == 0) {
            RValue_FromReal(out, -INFINITY);
            return;
        }
    }
    RValue_InitString(out, text);
}

// An integer of the text: a number when 32 bits hold it, else an int64.
void Int64ToValue(RValue* out, int64_t v) {
    if (v > 2147483647 || v < -2147483647) {
        out->v64 = v;
        out->flags = 0;
        out->kind = VALUE_INT64;
    } else {
        RValue_FromReal(out, static_cast<double>(v));
    }
}

void IntToValue(RValue* out, json_object* tree) { Int64ToValue(out, json_object_get_int64(tree)); }

// out (holding nothing) becomes a new plain struct, as a parsed object is
// made; the caller roots it while it fills it.
QXObjectBase* NewParsedStruct(RValue* out) {
    RValue_NewStruct(out);
    Struct_SetupPlainObject(out);
    QXObjectBase* s = out->pObj;
    s->className = kStructClassName;
    return s;
}

void ConvertTree(RValue* out, json_object* tree) {
    switch (json_object_get_type(tree)) {
        case json_type_null:
            return;  // undefined, as the caller set it
        case json_type_boolean:
            RValue_FromBool(out, json_object_get_boolean(tree) != 0);
            return;
        case json_type_double:
            RValue_FromReal(out, json_object_get_double(tree));
            return;
        case json_type_int:
            IntToValue(out, tree);
            return;
        case json_type_string:
            StringToValue(out, json_object_get_string(tree), !g_KeepAtStrings);
            return;
        case json_type_object: {
            QXObjectBase* s = NewParsedStruct(out);
            GCRootScope root(s);
            json_object_object_foreach(tree, name, member) {
                HeldValue v;
                RValue_FromReal(&v.v, 0.0);
                JSON_ObjectToValue(&v.v, name, member);
                s->Add(name, &v.v, kPropertyDefault);
            }
            return;
        }
        case json_type_array: {
            out->pRefArray = Array_Create();
            out->flags = 0;
            out->kind = VALUE_ARRAY;
            const int32_t n = static_cast<int32_t>(json_object_array_length(tree));
            for (int32_t i = n - 1; i >= 0; --i) {
                HeldValue v;
                RValue_FromReal(&v.v, 0.0);
                JSON_ObjectToValue(&v.v, IndexKey(i).text, json_object_array_get_idx(tree, size_t(i)));
                Variable_SetArrayElement(out, &v.v, nullptr, i);
            }
            return;
        }
    }
}

// Whether an integer literal's digits lie outside the int64 range.
bool OutsideInt64(const char* digits, size_t n, bool negative) {
    while (n > 1 && *digits == '0') {
        ++digits;
        --n;
    }
    if (n != 19) return n > 19;
    return std::memcmp(digits, negative ? "9223372036854775808" : "9223372036854775807", 19) > 0;
}

bool IsWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '.';
}

// json-c saturates integer literals that no int64 holds (above 2^63 - 1 it
// keeps them unsigned, and past 2^64 - 1 or below -2^63 it clamps): the text
// with ".0" after every such literal outside strings and comments, so that
// they are read as the reals they are. Empty when there is none; marks gets
// the offset in the new text after each insertion.
std::string WidenHugeIntegers(const char* text, std::vector<size_t>* marks) {
    std::string out;
    size_t copied = 0;
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n;) {
        const char c = text[i];
        if (c == '"' || c == '\'') {
            for (++i; i < n && text[i] != c; ++i)
                if (text[i] == '\\' && i + 1 < n) ++i;
            ++i;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
            const char* close = std::strstr(text + i + 2, "*/");
            i = close != nullptr ? size_t(close - text) + 2 : n;
        } else if (c == '/' && i + 1 < n && text[i + 1] == '/') {
            while (i < n && text[i] != '\n') ++i;
        } else if ((c == '-' || (c >= '0' && c <= '9')) && (i == 0 || !IsWordChar(text[i - 1]))) {
            const bool negative = c == '-';
            size_t j = i + (negative ? 1 : 0);
            const size_t first = j;
            const auto digits = [&] {
                while (j < n && text[j] >= '0' && text[j] <= '9') ++j;
            };
            digits();
            const size_t last = j;
            bool integer = j > first;
            if (j < n && text[j] == '.') {
                integer = false;
                ++j;
                digits();
            }
            if (j < n && (text[j] == 'e' || text[j] == 'E')) {
                integer = false;
                ++j;
                if (j < n && (text[j] == '+' || text[j] == '-')) ++j;
                digits();
            }
            if (integer && OutsideInt64(text + first, last - first, negative)) {
                out.append(text + copied, last - copied);
                out += ".0";
                marks->push_back(out.size());
                copied = last;
            }
            i = j > i ? j : i + 1;
        } else {
            ++i;
        }
    }
    if (copied == 0) return std::string();
    out.append(text + copied);
    return out;
}

// Parses a whole NUL-terminated text. ok tells success (a JSON null is a
// null tree); on failure error holds json-c's text, empty for an incomplete
// text that json-c reports no error for. end is the offset after the value.
Tree ParseText(const char* text, std::string* error, size_t* end, bool* ok) {
    *ok = false;
    Tokener tok(json_tokener_new_ex(kJsonMaxReadDepth));
    if (!tok) {
        *error = "out of memory";
        return nullptr;
    }
    std::vector<size_t> marks;
    const std::string widened = WidenHugeIntegers(text, &marks);
    const char* parsed = widened.empty() ? text : widened.c_str();
    Tree tree(json_tokener_parse_ex(tok.get(), parsed, -1));
    const json_tokener_error e = json_tokener_get_error(tok.get());
    // json-c may count the terminating zero among the characters it took
    // (a value that only ends at the end of the text): the offset never
    // passes the text's length. It is given in the caller's text.
    size_t at = std::min(json_tokener_get_parse_end(tok.get()), std::strlen(parsed));
    size_t inserted = 0;
    for (const size_t mark : marks)
        if (mark <= at) inserted += 2;
    *end = at - inserted;
    *ok = e == json_tokener_success;
    if (!*ok) error->assign(e == json_tokener_continue ? "" : json_tokener_error_desc(e));
    return tree;
}

// --- plain texts, read without the tokener ---------------------------------------------
//
// Most texts json_parse meets (save documents above all) are plain JSON: an
// object or array in the strict grammar, strings without \u escapes or raw
// control characters, no comments, no repeated keys, numbers a double or an
// int64 holds. Such a text is read here into one flat list of nodes (no
// allocation per value, nothing to free node by node) and converted as
// ConvertTree converts the tokener's tree, node for node and in the same
// order. Whatever else a text holds is left to json-c: the reader gives up
// and nothing has been built.
bool g_PlainReaderOn = true;
int64_t g_PlainReads = 0;

class PlainReader {
public:
    // False when the text is not plain.
    bool Read(const char* text) {
        m_buffer.assign(text);
        char* p = m_buffer.data();
        SkipSpace(p);
        if (*p != '{' && *p != '[') return false;
        int32_t top = -1;
        if (!Value(p, 0, &top)) return false;
        SkipSpace(p);
        return *p == '\0';
    }
    // out (holding nothing) becomes the text's value.
    void Convert(RValue* out) const { ConvertNode(out, 0); }

private:
    enum Kind : uint8_t { kNull, kTrue, kFalse, kReal, kInt, kString, kObject, kArray };
    struct Node {
        Kind kind;
        int32_t count;  // containers: members or items
        int32_t first;  // containers: where their kids start (an object's are key, value pairs)
        union {
            double real;
            int64_t i64;
            const char* text;
        };
    };
    // Far below the tokener's own limit, so a text read here is one it reads.
    static constexpr int kMaxDepth = 100;

    static void SkipSpace(char*& p) {
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    }
    static bool Ends(char c) {
        return c == ',' || c == ']' || c == '}' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0';
    }
    int32_t NewNode(Kind kind) {
        m_nodes.push_back(Node{kind, 0, 0, {0.0}});
        return int32_t(m_nodes.size() - 1);
    }

    bool Value(char*& p, int depth, int32_t* index) {
        SkipSpace(p);
        switch (*p) {
            case '{': return Container(p, depth, kObject, index);
            case '[': return Container(p, depth, kArray, index);
            case '"': {
                *index = NewNode(kString);
                const char* text = nullptr;
                if (!String(p, &text)) return false;
                m_nodes[size_t(*index)].text = text;
                return true;
            }
            case 't': return Word(p, "true", kTrue, index);
            case 'f': return Word(p, "false", kFalse, index);
            case 'n': return Word(p, "null", kNull, index);
            default: return Number(p, index);
        }
    }

    bool Word(char*& p, const char* word, Kind kind, int32_t* index) {
        const size_t n = std::strlen(word);
        if (std::strncmp(p, word, n) != 0 || !Ends(p[n])) return false;
        p += n;
        *index = NewNode(kind);
        return true;
    }

    bool Container(char*& p, int depth, Kind kind, int32_t* index) {
        if (depth >= kMaxDepth) return false;
        const char close = kind == kObject ? '}' : ']';
        *index = NewNode(kind);
        const size_t base = m_stack.size();
        ++p;
        SkipSpace(p);
        if (*p == close) {
            ++p;
        } else {
            for (;;) {
                SkipSpace(p);
                if (kind == kObject) {
                    if (*p != '"') return false;
                    const int32_t key = NewNode(kString);
                    const char* text = nullptr;
                    if (!String(p, &text)) return false;
                    m_nodes[size_t(key)].text = text;
                    m_stack.push_back(key);
                    SkipSpace(p);
                    if (*p != ':') return false;
                    ++p;
                }
                int32_t item = -1;
                if (!Value(p, depth + 1, &item)) return false;
                m_stack.push_back(item);
                SkipSpace(p);
                if (*p == ',') {
                    ++p;
                    continue;
                }
                if (*p != close) return false;
                ++p;
                break;
            }
        }
        const size_t kids = m_stack.size() - base;
        Node& node = m_nodes[size_t(*index)];
        node.first = int32_t(m_kids.size());
        node.count = int32_t(kind == kObject ? kids / 2 : kids);
        m_kids.insert(m_kids.end(), m_stack.begin() + ptrdiff_t(base), m_stack.end());
        m_stack.resize(base);
        return kind != kObject || !RepeatsKey(node);
    }

    // A key given twice: the tokener keeps the first place and the last value.
    bool RepeatsKey(const Node& object) const {
        const int32_t n = object.count;
        auto key = [&](int32_t i) { return m_nodes[size_t(m_kids[size_t(object.first + 2 * i)])].text; };
        if (n <= 16) {
            for (int32_t i = 1; i < n; ++i)
                for (int32_t j = 0; j < i; ++j)
                    if (std::strcmp(key(i), key(j)) == 0) return true;
            return false;
        }
        std::unordered_set<std::string_view> seen;
        seen.reserve(size_t(n));
        for (int32_t i = 0; i < n; ++i)
            if (!seen.insert(key(i)).second) return true;
        return false;
    }

    // Unescapes in place: the text never grows, and ends at its closing quote.
    static bool String(char*& p, const char** text) {
        ++p;
        char* w = p;
        *text = p;
        for (;;) {
            const char c = *p;
            if (c == '"') {
                *w = '\0';
                ++p;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return false;  // also the text's end
            if (c != '\\') {
                *w++ = c;
                ++p;
                continue;
            }
            char e;
            switch (p[1]) {
                case '"': e = '"'; break;
                case '\\': e = '\\'; break;
                case '/': e = '/'; break;
                case 'b': e = '\b'; break;
                case 'f': e = '\f'; break;
                case 'n': e = '\n'; break;
                case 'r': e = '\r'; break;
                case 't': e = '\t'; break;
                default: return false;
            }
            *w++ = e;
            p += 2;
        }
    }

    bool Number(char*& p, int32_t* index) {
        const char* start = p;
        const bool negative = *p == '-';
        if (negative) ++p;
        const char* digits = p;
        if (*p == '0') {
            ++p;
        } else if (*p >= '1' && *p <= '9') {
            while (*p >= '0' && *p <= '9') ++p;
        } else {
            return false;
        }
        const char* digitsEnd = p;
        bool integer = true;
        if (*p == '.') {
            ++p;
            if (!(*p >= '0' && *p <= '9')) return false;
            while (*p >= '0' && *p <= '9') ++p;
            integer = false;
        }
        if (*p == 'e' || *p == 'E') {
            ++p;
            if (*p == '+' || *p == '-') ++p;
            if (!(*p >= '0' && *p <= '9')) return false;
            while (*p >= '0' && *p <= '9') ++p;
            integer = false;
        }
        if (!Ends(*p)) return false;
        const size_t n = size_t(digitsEnd - digits);
        if (integer && !OutsideInt64(digits, n, negative)) {
            uint64_t v = 0;
            for (const char* d = digits; d < digitsEnd; ++d) v = v * 10 + uint64_t(*d - '0');
            *index = NewNode(kInt);
            m_nodes[size_t(*index)].i64 = int64_t(negative ? 0 - v : v);
            return true;
        }
        // A real, or an integer past int64 read as the real it is (as the
        // tokener reads it once widened). Out of range either way (an
        // overflow or an underflow to zero) is the tokener's to read.
        double d = 0;
        const char* end = integer ? digitsEnd : p;
        const std::from_chars_result r = std::from_chars(start, end, d);
        if (r.ec != std::errc() || r.ptr != end) return false;
        *index = NewNode(kReal);
        m_nodes[size_t(*index)].real = d;
        return true;
    }

    void ConvertNode(RValue* out, int32_t index) const {
        const Node& node = m_nodes[size_t(index)];
        switch (node.kind) {
            case kNull:
                out->v64 = 0;
                out->flags = 0;
                out->kind = VALUE_UNDEFINED;
                return;
            case kTrue: RValue_FromBool(out, true); return;
            case kFalse: RValue_FromBool(out, false); return;
            case kReal: RValue_FromReal(out, node.real); return;
            case kInt: Int64ToValue(out, node.i64); return;
            case kString: StringToValue(out, node.text, !g_KeepAtStrings); return;
            case kObject: {
                QXObjectBase* s = NewParsedStruct(out);
                GCRootScope root(s);
                for (int32_t i = 0; i < node.count; ++i) {
                    const int32_t at = node.first + 2 * i;
                    HeldValue v;
                    RValue_FromReal(&v.v, 0.0);
                    ConvertNode(&v.v, m_kids[size_t(at + 1)]);
                    s->Add(m_nodes[size_t(m_kids[size_t(at)])].text, &v.v, kPropertyDefault);
                }
                return;
            }
            case kArray: {
                out->pRefArray = Array_Create();
                out->flags = 0;
                out->kind = VALUE_ARRAY;
                // Last item first, as ConvertTree sets them.
                for (int32_t i = node.count - 1; i >= 0; --i) {
                    HeldValue v;
                    RValue_FromReal(&v.v, 0.0);
                    ConvertNode(&v.v, m_kids[size_t(node.first + i)]);
                    Variable_SetArrayElement(out, &v.v, nullptr, i);
                }
                return;
            }
        }
    }

    std::string m_buffer;
    std::vector<Node> m_nodes;
    std::vector<int32_t> m_kids, m_stack;
};

// The plain reading of a text when it has one (out then holds the value),
// unless a reviver runs: the tokener's path calls it for every value.
bool ReadPlain(RValue* out, const char* text) {
    if (!g_PlainReaderOn || IsCallableValue(g_Reviver)) return false;
    PlainReader reader;
    if (!reader.Read(text)) return false;
    reader.Convert(out);
    ++g_PlainReads;
    return true;
}

bool OnlyWhitespaceFrom(const char* text, size_t from) {
    for (const char* p = text + from; *p != 0; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') return false;
    return true;
}

void ScalarOrNested(json_object* member, RValue* out);

}  // namespace json_text

// --- internal operations ---------------------------------------------------------------

json_object* JSON_ValueToObject(const char* key, const RValue* value) {
    using namespace json_text;
    if (g_StructJSON.addMember == nullptr) JSON_Init();
    if (g_WriteDepth >= kJsonMaxWriteDepth) {
        Error_Raise("json_stringify : nesting deeper than %d levels", kJsonMaxWriteDepth);
        return nullptr;
    }
    DepthScope depth;
    if (IsCallableValue(g_Filter)) {
        // The filter sees the value without container marks; handed back
        // unchanged, the value keeps them.
        RValue plain = *value;
        plain.kind &= kRValueKindMask;
        HeldValue replaced;
        CallUserFunction(g_Filter, key, &plain, &replaced.v);
        if (replaced.v.kind == plain.kind && replaced.v.v64 == plain.v64) return ConvertValue(key, value);
        return ConvertValue(key, &replaced.v);
    }
    return ConvertValue(key, value);
}

void JSON_ObjectToValue(RValue* out, const char* key, json_object* tree) {
    using namespace json_text;
    if (tree == nullptr) {
        out->v64 = 0;
        out->flags = 0;
        out->kind = VALUE_UNDEFINED;
    } else {
        ConvertTree(out, tree);
        if (json_object_get_type(tree) == json_type_null) {
            out->v64 = 0;
            out->flags = 0;
            out->kind = VALUE_UNDEFINED;
        }
    }
    if (IsCallableValue(g_Reviver)) {
        HeldValue converted(out);
        RValue_FreeIfCounted(out);
        CallUserFunction(g_Reviver, key, &converted.v, out);
    }
}

bool JSON_Parse(RValue* out, const char* text) {
    using namespace json_text;
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
    StateScope state;
    g_Reviver = nullptr;
    g_KeepAtStrings = false;
    if (text == nullptr) text = "";
    if (ReadPlain(out, text)) {
        g_LastParseError.clear();
        return true;
    }
    size_t end = 0;
    bool ok = false;
    Tree tree = ParseText(text, &g_LastParseError, &end, &ok);
    if (!ok) {
        if (g_LastParseError.empty()) g_LastParseError = "unexpected end of data";
        return false;
    }
    if (!Option_IsSet(kOptionJsonAllowTrailing) && !OnlyWhitespaceFrom(text, end)) {
        g_LastParseError = "extra characters at the end of JSON";
        return false;
    }
    g_LastParseError.clear();
    JSON_ObjectToValue(out, "", tree.get());
    return true;
}

const char* JSON_LastParseError() { return json_text::g_LastParseError.c_str(); }

void JSON_SetPlainReaderForTests(bool on) { json_text::g_PlainReaderOn = on; }
int64_t JSON_PlainReadsForTests() { return json_text::g_PlainReads; }

json_object* JSON_MapToObject(CDS_Map* map) {
    using namespace json_text;
    MapEntryCopies copies(map);
    auto& entries = copies.items;
    Tree object(json_object_new_object());
    for (auto& e : entries) json_object_object_add(object.get(), e.first.c_str(), JSON_ValueToObject(e.first.c_str(), &e.second));
    return object.release();
}

void JSON_MapToText(int32_t mapIndex, char** text) {
    using namespace json_text;
    CDS_Map* map = GetDsMap(mapIndex);
    if (map == nullptr) return;
    StateScope state;
    g_Filter = nullptr;
    Tree object;
    {
        VisitScope visit(map);
        object.reset(JSON_MapToObject(map));
    }
    const char* json = json_object_to_json_string_ext(object.get(), JSON_C_TO_STRING_SPACED);
    VN_FREE(*text);
    *text = String_Duplicate(json);
}

void JSON_ScalarToValue(json_object* value, RValue* out) {
    using namespace json_text;
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
    switch (json_object_get_type(value)) {
        case json_type_boolean: RValue_FromReal(out, json_object_get_boolean(value) ? 1.0 : 0.0); return;
        case json_type_double: RValue_FromReal(out, json_object_get_double(value)); return;
        case json_type_int: IntToValue(out, value); return;
        case json_type_string: StringToValue(out, json_object_get_string(value), true); return;
        default: return;
    }
}

namespace json_text {

// A member or element of a container text: scalars as values, objects and
// arrays as new nested containers whose index carries its mark.
void ScalarOrNested(json_object* member, RValue* out) {
    switch (json_object_get_type(member)) {
        case json_type_object:
            RValue_FromReal(out, JSON_ObjectToNewMap(member));
            out->kind |= kDsMarkMap;
            return;
        case json_type_array:
            RValue_FromReal(out, JSON_ArrayToNewList(member, nullptr));
            out->kind |= kDsMarkList;
            return;
        case json_type_null:
            out->v64 = 0;
            out->flags = 0;
            out->kind = VALUE_UNDEFINED;
            return;
        default:
            JSON_ScalarToValue(member, out);
    }
}

}  // namespace json_text

void JSON_FillMap(json_object* object, CDS_Map* map) {
    if (object == nullptr || json_object_get_type(object) != json_type_object) return;
    json_object_object_foreach(object, name, member) {
        json_text::HeldValue v;
        json_text::ScalarOrNested(member, &v.v);
        RValue key;
        RValue_InitString(&key, name);
        DsMutexHold hold;
        map->Add(&key, &v.v);
        RValue_FreeIfCounted(&key);
    }
}

void JSON_FillList(json_object* value, const char* member, CDS_List* list) {
    if (value != nullptr && member != nullptr && json_object_get_type(value) == json_type_object) {
        json_object* found = nullptr;
        value = json_object_object_get_ex(value, member, &found) ? found : nullptr;
    }
    if (value == nullptr || json_object_get_type(value) != json_type_array) return;
    const size_t n = json_object_array_length(value);
    for (size_t i = 0; i < n; ++i) {
        json_text::HeldValue v;
        json_text::ScalarOrNested(json_object_array_get_idx(value, i), &v.v);
        list->Add(&v.v);
    }
}

int32_t JSON_ObjectToNewMap(json_object* object) {
    const int32_t index = DsMap_Create(kDsMapDefaultBuckets);
    JSON_FillMap(object, GetDsMap(index));
    return index;
}

int32_t JSON_ArrayToNewList(json_object* value, const char* member) {
    const int32_t index = DsList_Create();
    JSON_FillList(value, member, GetDsList(index));
    return index;
}

int32_t JSON_DecodeToMap(const char* text, int32_t target) {
    using namespace json_text;
    std::string error;
    size_t end = 0;
    bool ok = false;
    Tree tree = ParseText(text != nullptr ? text : "", &error, &end, &ok);
    if (!ok || !tree || json_object_get_type(tree.get()) != json_type_object) return -1;
    if (target < 0) return JSON_ObjectToNewMap(tree.get());
    CDS_Map* map = GetDsMap(target);
    if (map != nullptr) JSON_FillMap(tree.get(), map);
    return -1;
}

void JSON_ParseRefText(RValue* out, const char* text) {
    using namespace json_text;
    out->v64 = 0;
    out->flags = 0;
    out->kind = VALUE_UNDEFINED;
    if (std::strncmp(text, "@ref ", 5) != 0) return;
    const char* open = std::strchr(text + 5, '(');
    if (open == nullptr) return;
    const char* close = std::strchr(open + 1, ')');
    const std::string typeName(text + 5, size_t(open - (text + 5)));
    const std::string inner(open + 1, close != nullptr ? size_t(close - open - 1) : std::strlen(open + 1));
    const int32_t code = Ref_TypeFromName(typeName.c_str());
    if (code == -1) return;
    const uint32_t type = static_cast<uint32_t>(code);
    const uint32_t group = type >> 24;
    int32_t index = -1;
    if (group == 0x01) {
        // The asset of that kind with that name; a name of another kind's
        // asset, or none, gives -1.
        index = Handle_AssetIndexFromName(int32_t(type & 0x00FFFFFF), inner.c_str());
        if (index < 0 || !Handle_Exists(type, index)) index = -1;
    } else if (group == 0x02 || group == 0x04 || group == 0x08) {
        char* stop = nullptr;
        errno = 0;
        const long long v = std::strtoll(inner.c_str(), &stop, 10);
        const bool number = stop != inner.c_str() && errno == 0 && v >= INT32_MIN && v <= INT32_MAX;
        if (number && Handle_Exists(type, static_cast<int32_t>(v))) {
            index = static_cast<int32_t>(v);
        } else {
            index = type == kRefTypeInstanceCode ? -4 : -1;
        }
    } else {
        return;
    }
    Ds_MakeHandle(out, type, index);
}

void JSON_ReadUntrusted(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue value;
    if (JSON_Parse(&value, text.c_str())) RValue_FreeIfCounted(&value);
    const int32_t map = JSON_DecodeToMap(text.c_str(), -1);
    if (map >= 0) DsMap_Destroy(map);
}

std::string JSON_StringifyText(const RValue* value, bool pretty) {
    using namespace json_text;
    StateScope state;
    g_Filter = nullptr;
    g_WriteDepth = 0;
    if (!pretty) {
        std::string text;
        WritePlain(text, value);
        return text;
    }
    Tree tree(JSON_ValueToObject(nullptr, value));
    return json_object_to_json_string_ext(tree.get(), JSON_C_TO_STRING_PRETTY);
}

// --- builtins ------------------------------------------------------------------------------

void F_JsonStringify(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    using namespace json_text;
    if (argc < 1) {
        Error_Raise("json_stringify expects a parameter");
        return;
    }
    const bool pretty = argc > 1 && Arg_GetBool(argc, args, 1);
    StateScope state;
    g_Filter = argc > 2 ? &args[2] : nullptr;
    g_WriteDepth = 0;
    if (!pretty && !IsCallableValue(g_Filter)) {
        std::string text;
        WritePlain(text, &args[0]);
        RValue_SetString(&result, text.c_str());
        return;
    }
    Tree tree(JSON_ValueToObject(nullptr, &args[0]));
    RValue_SetString(&result,
                     json_object_to_json_string_ext(tree.get(), pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN));
}

void F_JsonParse(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    using namespace json_text;
    if (argc < 1 || RValue_Kind(&args[0]) != VALUE_STRING) {
        Error_Raise("json_parse : expects a string argument");
        return;
    }
    if (args[0].pRefString == nullptr) return;
    const char* text = RefCountedString_Text(args[0].pRefString);
    StateScope state;
    g_Reviver = argc > 1 && RValue_Kind(&args[1]) != VALUE_UNDEFINED ? &args[1] : nullptr;
    g_KeepAtStrings = argc > 2 && Arg_GetBool(argc, args, 2);
    {
        HeldValue value;
        if (ReadPlain(&value.v, text)) {
            RValue_FreeIfCounted(&result);
            result = value.v;
            value.v.kind = VALUE_UNDEFINED;  // the reference moved into result
            return;
        }
    }
    std::string error;
    size_t end = 0;
    bool ok = false;
    Tree tree = ParseText(text, &error, &end, &ok);
    if (!ok) {
        if (!error.empty()) Error_Raise("JSON parse error : %s", error.c_str());
        return;
    }
    if (!Option_IsSet(kOptionJsonAllowTrailing) && !OnlyWhitespaceFrom(text, end)) {
        Error_Raise("JSON parse error : %s", "extra characters at the end of JSON");
        return;
    }
    HeldValue value;
    JSON_ObjectToValue(&value.v, "", tree.get());
    RValue_FreeIfCounted(&result);
    result = value.v;
    value.v.kind = VALUE_UNDEFINED;  // the reference moved into result
}

void F_JsonEncode(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    using namespace json_text;
    const int32_t index = Arg_GetInt32(argc, args, 0);
    const bool pretty = argc > 1 && Arg_GetBool(argc, args, 1);
    CDS_Map* map = GetDsMap(index);
    if (map == nullptr) {
        RValue_SetString(&result, "");
        return;
    }
    StateScope state;
    g_Filter = nullptr;
    g_WriteDepth = 0;
    Tree object;
    {
        VisitScope visit(map);
        object.reset(JSON_MapToObject(map));
    }
    RValue_SetString(&result, json_object_to_json_string_ext(
                                  object.get(), pretty ? JSON_C_TO_STRING_PRETTY : JSON_C_TO_STRING_PLAIN));
}

void F_JsonDecode(RValue& result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, RValue* args) {
    using namespace json_text;
    Tree tree;
    if (argc > 0 && RValue_Kind(&args[0]) == VALUE_STRING) {
        const char* text = args[0].pRefString != nullptr ? RefCountedString_Text(args[0].pRefString) : "";
        std::string error;
        size_t end = 0;
        bool ok = false;
        tree = ParseText(text, &error, &end, &ok);
        if (!ok) tree.reset(json_object_new_string(text));
    } else {
        tree.reset(NewDouble(Arg_GetReal(argc, args, 0)));
    }
    if (json_object_get_type(tree.get()) != json_type_object) {
        Tree wrapper(json_object_new_object());
        json_object_object_add(wrapper.get(), "default", tree.release());
        tree = std::move(wrapper);
    }
    RValue_FreeIfCounted(&result);
    Ds_MakeHandle(&result, kRefTypeDsMap, JSON_ObjectToNewMap(tree.get()));
}

void JSON_Init() {
    g_StructJSON.newObject = json_text::StructJsonNewObject;
    g_StructJSON.hasKey = json_text::StructJsonHasKey;
    g_StructJSON.addMember = json_text::StructJsonAddMember;
}

void JSON_RegisterBuiltins() {
    JSON_Init();
    Function_Add("json_stringify", F_JsonStringify, -1, 0);
    Function_Add("json_parse", F_JsonParse, 1, 0);
    Function_Add("json_encode", F_JsonEncode, -1, 0);
    Function_Add("json_decode", F_JsonDecode, 1, 0);
}
