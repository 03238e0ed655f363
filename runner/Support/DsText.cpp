#include "runner/Support/DsText.h"

#include <cstring>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Console.h"
#include "runner/Code/RefString.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/DsContainers.h"

namespace {

constexpr int32_t kDsTextMaxNesting = 256;
// Every value takes at least its 4-byte kind.
constexpr int64_t kDsValueMinBytes = 4;

// Version numbers: the kind's base plus 1, 2 or 3.
enum : int32_t {
    kVersionStack = 100,
    kVersionQueue = 200,
    kVersionList = 300,
    kVersionMap = 400,
    kVersionPriority = 500,
    kVersionGrid = 600,
};

inline void MakeUndefined(RValue* v) {
    v->v64 = 0;
    v->flags = 0;
    v->kind = VALUE_UNDEFINED;
}

inline bool CountFits(const CStream* s, int64_t count, int64_t perItem) {
    return count >= 0 && count <= kDsMaxItems && count * perItem <= s->Remaining();
}

void WriteValueAt(CStream* s, const RValue* v, int32_t depth) {
    const uint32_t kind = v->kind & kRValueKindMask;
    if (kind == VALUE_ARRAY && depth >= kDsTextMaxNesting) {
        // Deeper than any text may nest (or an array that holds itself).
        s->WriteInt32(VALUE_UNDEFINED);
        return;
    }
    s->WriteInt32(int32_t(kind));
    switch (kind) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            s->WriteDouble(v->val);
            break;
        case VALUE_STRING:
            if (v->pRefString != nullptr)
                s->WriteStringBytes(RefCountedString_Text(v->pRefString), RefCountedString_Length(v->pRefString));
            else
                s->WriteInt32(0);
            break;
        case VALUE_ARRAY: {
            const RefCountedArray* a = v->pRefArray;
            const int32_t n = a != nullptr ? a->length : 0;
            s->WriteInt32(n);
            for (int32_t i = 0; i < n; ++i) WriteValueAt(s, &a->items[i], depth + 1);
            break;
        }
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            s->WriteInt64(v->v64);
            break;
        case VALUE_UNDEFINED:
            break;
        case VALUE_INT32:
            s->WriteInt32(v->v32);
            break;
        default:
            g_DebugConsole->Output("Attempting to WriteValue for unsupported type %d\n", int32_t(v->kind));
            break;
    }
}

void SetStringValue(RValue* v, char* text, bool emptyForNull) {
    if (text == nullptr) {
        if (emptyForNull) RValue_InitString(v, "");
        else RValue_InitString(v, "");
        return;
    }
    RValue_InitString(v, text);
    MemoryManager::Free(text);
}

bool ReadValueAt(RValue* v, CStream* s, int32_t mode, int32_t depth);

// count values, each an item of a new array, into v.
bool ReadArrayItems(RValue* v, CStream* s, int32_t mode, int32_t depth, int32_t count) {
    if (depth >= kDsTextMaxNesting || !CountFits(s, count, kDsValueMinBytes)) return false;
    v->pRefArray = Array_Create();
    v->flags = 0;
    v->kind = VALUE_ARRAY;
    for (int32_t i = 0; i < count; ++i) {
        RValue item;
        MakeUndefined(&item);
        const bool ok = ReadValueAt(&item, s, mode, depth + 1);
        Array_SetElement(v, &item, nullptr, i);
        RValue_FreeIfCounted(&item);
        if (!ok) return false;
    }
    return true;
}

// n rows, each an i32 length and that many values, each row an array.
bool ReadRows(RValue* v, CStream* s, int32_t mode, int32_t depth, int32_t rows) {
    if (depth >= kDsTextMaxNesting || !CountFits(s, rows, 4)) return false;
    v->pRefArray = Array_Create();
    v->flags = 0;
    v->kind = VALUE_ARRAY;
    for (int32_t r = 0; r < rows; ++r) {
        RValue row;
        MakeUndefined(&row);
        const bool ok = ReadArrayItems(&row, s, mode, depth + 1, s->ReadInt32());
        Array_SetElement(v, &row, nullptr, r);
        RValue_FreeIfCounted(&row);
        if (!ok) return false;
    }
    return true;
}

bool ReadValueAt(RValue* v, CStream* s, int32_t mode, int32_t depth) {
    RValue_FreeIfCounted(v);
    MakeUndefined(v);
    const uint32_t kind = uint32_t(s->ReadInt32());
    if (mode == DS_VALUE_LEGACY) {
        s->ReadDouble();
        SetStringValue(v, s->ReadString(), true);
        return true;
    }
    if (mode == DS_VALUE_FIRST) {
        // Other kinds read nothing more; they come back undefined rather than
        // as a kind word without its payload (a null object, a marked index).
        switch (kind) {
            case VALUE_NUMBER:
                v->val = s->ReadDouble();
                v->kind = VALUE_NUMBER;
                return true;
            case VALUE_STRING:
                SetStringValue(v, s->ReadString(), true);
                return true;
            case VALUE_ARRAY: {
                const bool ok = ReadRows(v, s, mode, depth, s->ReadInt32());
                if (!ok) {
                    RValue_FreeIfCounted(v);
                    MakeUndefined(v);
                }
                return ok;
            }
            default:
                return true;
        }
    }
    switch (kind) {
        case VALUE_NUMBER:
        case VALUE_BOOL:
            v->val = s->ReadDouble();
            v->kind = kind;
            return true;
        case VALUE_STRING:
            SetStringValue(v, s->ReadString(), true);
            return true;
        case VALUE_PTR:
        case VALUE_INT64:
        case VALUE_REF:
            v->v64 = s->ReadInt64();
            v->kind = kind;
            return true;
        case VALUE_UNDEFINED:
            return true;
        case VALUE_INT32:
            v->v64 = 0;
            v->v32 = s->ReadInt32();
            v->kind = VALUE_INT32;
            return true;
        case VALUE_ARRAY: {
            bool ok;
            if (mode == DS_VALUE_SECOND) {
                const int32_t n = s->ReadInt32();
                ok = n == 1 ? ReadArrayItems(v, s, mode, depth, s->ReadInt32()) : ReadRows(v, s, mode, depth, n);
            } else {
                ok = ReadArrayItems(v, s, mode, depth, s->ReadInt32());
            }
            if (!ok) {
                RValue_FreeIfCounted(v);
                MakeUndefined(v);
            }
            return ok;
        }
        default:
            g_DebugConsole->Output("Attempting to ReadValue for unsupported type %d\n", int32_t(kind));
            return true;
    }
}

// Values read into staging, released unless handed over.
struct Staged {
    std::vector<RValue> values;
    ~Staged() {
        for (RValue& v : values) RValue_FreeIfCounted(&v);
    }
    bool Read(CStream* s, int32_t mode, int64_t count) {
        values.reserve(size_t(count));
        for (int64_t i = 0; i < count; ++i) {
            RValue v;
            MakeUndefined(&v);
            const bool ok = ReadValueAt(&v, s, mode, 0);
            values.push_back(v);
            if (!ok) return false;
        }
        return true;
    }
    bool NeedsProxy() const {
        for (const RValue& v : values)
            if (Ds_ValueNeedsProxy(&v)) return true;
        return false;
    }
    // A new block of the values (their references move), null for none.
    RValue* Release() {
        if (values.empty()) return nullptr;
        auto* block = static_cast<RValue*>(VN_ALLOC(values.size() * sizeof(RValue), true));
        std::memcpy(static_cast<void*>(block), values.data(), values.size() * sizeof(RValue));
        values.clear();
        return block;
    }
};

// The stream of a text and its version within the kind's three; the value
// mode, or -1 when the version is not the kind's.
int32_t OpenText(CStream* s, const char* text, int32_t base, bool legacy) {
    s->FromHex(text);
    const int32_t version = s->ReadInt32();
    if (version < base + 1 || version > base + 3) return -1;
    if (legacy && base != kVersionMap) return DS_VALUE_LEGACY;
    return version == base + 1 ? DS_VALUE_FIRST : version == base + 2 ? DS_VALUE_SECOND : DS_VALUE_CURRENT;
}

char* FinishText(CStream& s) { return s.ToHex(); }

// --- the legacy map text -----------------------------------------------------------

int HexNibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

inline bool IsLegacySeparator(char c) { return c == ',' || c == ':'; }

// A field from *at up to the next separator or the end: text bytes or the
// 8 bytes of a double, most significant first.
void ReadLegacyField(const char*& at, bool isString, RValue* out) {
    std::vector<char> bytes;
    while (*at != '\0' && !IsLegacySeparator(*at)) {
        const int hi = HexNibble(at[0]);
        const int lo = at[1] != '\0' && !IsLegacySeparator(at[1]) ? HexNibble(at[1]) : -1;
        if (hi >= 0 && lo >= 0) bytes.push_back(char(hi << 4 | lo));
        at += at[1] != '\0' && !IsLegacySeparator(at[1]) ? 2 : 1;
    }
    if (isString) {
        bytes.push_back('\0');
        RValue_InitString(out, bytes.data());
        return;
    }
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits = bits << 8 | (i < bytes.size() ? uint8_t(bytes[i]) : 0);
    double d;
    std::memcpy(&d, &bits, 8);
    RValue_FromReal(out, d);
}

}  // namespace

void DS_WriteValue(CStream* stream, const RValue* value) {
    if (stream != nullptr && value != nullptr) WriteValueAt(stream, value, 0);
}

bool DS_ReadValue(RValue* value, CStream* stream, int32_t mode) {
    if (value == nullptr || stream == nullptr) return false;
    return ReadValueAt(value, stream, mode, 0);
}

// --- writers ----------------------------------------------------------------------------

char* CDS_Stack::WriteText() const {
    CStream s;
    s.WriteInt32(kVersionStack + 3);
    s.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &items[i]);
    return FinishText(s);
}

char* CDS_Queue::WriteText() const {
    CStream s;
    s.WriteInt32(kVersionQueue + 3);
    s.WriteInt32(tail);
    s.WriteInt32(head);
    s.WriteInt32(capacity);
    for (int32_t i = 0; i < capacity; ++i) DS_WriteValue(&s, &items[i]);
    return FinishText(s);
}

char* CDS_List::WriteText() const {
    CStream s;
    s.WriteInt32(kVersionList + 3);
    s.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &items[i]);
    return FinishText(s);
}

char* CDS_Map::WriteText() const {
    CStream s;
    s.WriteInt32(kVersionMap + 3);
    s.WriteInt32(table.count);
    ForEach([&s](const DsMapPair* p) {
        DS_WriteValue(&s, &p->key);
        DS_WriteValue(&s, &p->value);
    });
    return FinishText(s);
}

char* CDS_Priority::WriteText() const {
    CStream s;
    s.WriteInt32(kVersionPriority + 3);
    s.WriteInt32(count);
    for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &priorities[i]);
    for (int32_t i = 0; i < count; ++i) DS_WriteValue(&s, &values[i]);
    return FinishText(s);
}

char* CDS_Grid::WriteText() const {
    CStream s;
    s.WriteInt32(kVersionGrid + 3);
    s.WriteInt32(width);
    s.WriteInt32(height);
    if (cells != nullptr) {
        for (int32_t x = 0; x < width; ++x)
            for (int32_t y = 0; y < height; ++y) DS_WriteValue(&s, Cell(x, y));
    }
    return FinishText(s);
}

// --- readers ----------------------------------------------------------------------------

bool CDS_Stack::ReadText(const char* text, bool legacy) {
    CStream s;
    const int32_t mode = OpenText(&s, text, kVersionStack, legacy);
    if (mode < 0) return false;
    const int32_t n = s.ReadInt32();
    Staged staged;
    if (!CountFits(&s, n, kDsValueMinBytes) || !staged.Read(&s, mode, n)) return false;
    Clear();
    const bool proxied = staged.NeedsProxy();
    items = staged.Release();
    count = capacity = n;
    if (proxied) Ds_EnsureProxy(&proxy, DS_KIND_STACK, this);
    return true;
}

bool CDS_Queue::ReadText(const char* text, bool legacy) {
    CStream s;
    const int32_t mode = OpenText(&s, text, kVersionQueue, legacy);
    if (mode < 0) return false;
    const int32_t t = s.ReadInt32();
    const int32_t h = s.ReadInt32();
    const int32_t c = s.ReadInt32();
    Staged staged;
    if (h < 0 || h > t || t > c || !CountFits(&s, c, kDsValueMinBytes) || !staged.Read(&s, mode, c)) return false;
    Clear();
    const bool proxied = staged.NeedsProxy();
    items = staged.Release();
    tail = t;
    head = h;
    capacity = c;
    if (proxied) Ds_EnsureProxy(&proxy, DS_KIND_QUEUE, this);
    return true;
}

bool CDS_List::ReadText(const char* text, bool legacy) {
    CStream s;
    const int32_t mode = OpenText(&s, text, kVersionList, legacy);
    if (mode < 0) return false;
    const int32_t n = s.ReadInt32();
    Staged staged;
    if (!CountFits(&s, n, kDsValueMinBytes) || !staged.Read(&s, mode, n)) return false;
    Clear();
    MemoryManager::Free(items);
    const bool proxied = staged.NeedsProxy();
    items = staged.Release();
    count = capacity = n;
    if (proxied) Ds_EnsureProxy(&proxy, DS_KIND_LIST, this);
    return true;
}

bool CDS_Priority::ReadText(const char* text, bool legacy) {
    CStream s;
    const int32_t mode = OpenText(&s, text, kVersionPriority, legacy);
    if (mode < 0) return false;
    const int32_t n = s.ReadInt32();
    Staged priorityValues, itemValues;
    if (!CountFits(&s, n, 2 * kDsValueMinBytes) || !priorityValues.Read(&s, mode, n) ||
        !itemValues.Read(&s, mode, n))
        return false;
    Clear();
    const bool proxied = priorityValues.NeedsProxy() || itemValues.NeedsProxy();
    priorities = priorityValues.Release();
    values = itemValues.Release();
    count = valueCapacity = priorityCapacity = n;
    if (proxied) Ds_EnsureProxy(&proxy, DS_KIND_PRIORITY, this);
    return true;
}

bool CDS_Grid::ReadText(const char* text, bool legacy) {
    CStream s;
    const int32_t mode = OpenText(&s, text, kVersionGrid, legacy);
    if (mode < 0) return false;
    const int32_t w = s.ReadInt32();
    const int32_t h = s.ReadInt32();
    if (w < 0 || h < 0) return false;
    const int64_t cellCount = int64_t(w) * h;
    Staged staged;
    if (!CountFits(&s, cellCount, kDsValueMinBytes) || !staged.Read(&s, mode, cellCount)) return false;
    Clear();
    if (!Allocate(w, h)) return false;
    // Staged column by column; cells are stored row by row. A grid with no
    // cells has nothing to place, however wide its text says it is.
    if (cellCount == 0) return true;
    for (int32_t x = 0; x < w; ++x) {
        for (int32_t y = 0; y < h; ++y) {
            RValue& v = staged.values[size_t(int64_t(x) * h + y)];
            *Cell(x, y) = v;
            if (Ds_ValueNeedsProxy(&v)) Ds_EnsureProxy(&proxy, DS_KIND_GRID, this);
            MakeUndefined(&v);
        }
    }
    return true;
}

bool CDS_Map::ReadText(const char* text, bool legacy) {
    Clear();
    if (text != nullptr && text[0] != '\0' && text[1] == ':') {
        // The old plain form: digit, one skipped character, key, separator,
        // value, separator, and so on.
        const char* at = text;
        while (at[0] != '\0' && at[1] != '\0') {
            const int d = at[0] - '0';
            at += 2;
            RValue key, value;
            ReadLegacyField(at, (d & 1) != 0, &key);
            if (*at != '\0') ++at;
            ReadLegacyField(at, (d & 2) != 0, &value);
            Append(&key, &value, DsKey_Hash(&key));
            RValue_FreeIfCounted(&key);
            RValue_FreeIfCounted(&value);
            if (*at == '\0' || at[1] == '\0') break;
            ++at;
        }
        return true;
    }
    CStream s;
    const int32_t mode = OpenText(&s, text, kVersionMap, false);
    (void)legacy;
    if (mode < 0) return false;
    const int32_t n = s.ReadInt32();
    Staged staged;
    if (!CountFits(&s, n, 2 * kDsValueMinBytes) || !staged.Read(&s, mode, int64_t(n) * 2)) return false;
    for (int32_t i = 0; i < n; ++i) Add(&staged.values[size_t(2 * i)], &staged.values[size_t(2 * i + 1)]);
    return true;
}
