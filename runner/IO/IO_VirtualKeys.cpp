/*
 * Holds the table of on-screen keys and turns pointer positions into key state. A pass starts with
 * IO_SnapshotPointers, which copies the window's pointer records; IO_UpdateVirtualKeys then tests
 * them against the rectangles, uses them up and writes the result into the shared input state
 * g_cur. Presses and releases come from comparing this pass's hit mask with the previous one, so
 * whatever replaces the table also has to reset that mask. Saving writes a fixed order of fields
 * that reading must follow exactly.
 */
#include "runner/IO/IO_VirtualKeys.h"

#include <cstring>
#include <initializer_list>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferRecordReader.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/IO/IO_State.h"
#include "runner/Win32/WindowState.h"

namespace io_virtual_keys {

VirtualKeyTable g_table;
// Bit i is set when entry i was hit in the last update.
uint32_t g_previousMask = 0;
WindowPointerRecord g_snapshot[kWindowPointerRecords];

// Flags of 0 mark an entry as free, so zeroing the memory empties the table; the index then has to
// be put back, as IO_VirtualKey_Add does not set it.
void ResetEntries(VirtualKeyTable* t) {
    std::memset(t->entries, 0, sizeof t->entries);
    for (int32_t i = 0; i < kVirtualKeyTableSize; ++i) t->entries[i].index = static_cast<uint16_t>(i);
}

// Fills the table during static initialisation, so lookups work even before IO_VirtualKeys_Init
// has run.
struct TableInit {
    TableInit() {
        g_table.count = kVirtualKeyTableSize;
        ResetEntries(&g_table);
    }
};
TableInit g_tableInit;

// The buffer takes its values as RValues; a double holds every int32 exactly, so nothing is lost
// on the way.
void Put(IBuffer* b, int32_t type, double v) {
    RValue value;
    RValue_FromReal(&value, v);
    b->Write(type, &value);
}

}  // namespace io_virtual_keys

using namespace io_virtual_keys;

VirtualKeyEntry* IO_VirtualKey_Entry(int32_t index) {
    return index >= 0 && index < g_table.count ? &g_table.entries[index] : nullptr;
}
int32_t IO_VirtualKey_Count() { return g_table.count; }

int32_t IO_VirtualKey_FindFree() {
    for (int32_t i = 0; i < g_table.count; ++i)
        if (g_table.entries[i].flags == 0) return i;
    return -1;
}

// Reuses the lowest free entry. The handle is one above the table index, so entry 0 gives 1 and a
// handle is never 0.
int32_t IO_VirtualKey_Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key) {
    const int32_t i = IO_VirtualKey_FindFree();
    if (i < 0) return -1;
    VirtualKeyEntry& e = g_table.entries[i];
    e.x1 = x;
    e.y1 = y;
    e.width = width;
    e.height = height;
    e.key = key;
    // In 64 bits and held to the int32 range, so a huge size cannot wrap.
    auto sum = [](int32_t a, int32_t b) {
        const int64_t s = int64_t(a) + int64_t(b);
        return static_cast<int32_t>(s > INT32_MAX ? INT32_MAX : (s < INT32_MIN ? INT32_MIN : s));
    };
    // For example x 2147483000 with width 1000 gives 2147483647, not a negative edge that no point
    // could lie before.
    e.x2 = sum(x, width);
    e.y2 = sum(y, height);
    e.flags = kVirtualKeyUsed;
    e.reserved[0] = 0;
    e.button = 0;
    return i + 1;
}

void IO_VirtualKey_Delete(int32_t index) {
    if (VirtualKeyEntry* e = IO_VirtualKey_Entry(index)) e->flags = 0;
}

void IO_VirtualKey_ClearAll() {
    // Runs over the whole array, not just count, because a loaded table may have a smaller count.
    for (int32_t i = 0; i < kVirtualKeyTableSize; ++i) g_table.entries[i].flags = 0;
}

void IO_VirtualKeys_Init() {
    g_table.count = kVirtualKeyTableSize;
    ResetEntries(&g_table);
    g_previousMask = 0;
    std::memset(g_snapshot, 0, sizeof g_snapshot);
}

// With no records to copy, the former snapshot stays, its used records already marked inactive.
void IO_SnapshotPointers() {
    const WindowPointerRecord* records = Window_PointerRecords();
    if (records != nullptr) std::memcpy(g_snapshot, records, sizeof g_snapshot);
}

void IO_UpdateVirtualKeys() {
    using namespace io_main;
    uint32_t mask = 0;
    const int32_t hitEntries = g_table.count < kVirtualKeyHitEntries ? g_table.count : kVirtualKeyHitEntries;
    for (WindowPointerRecord& p : g_snapshot) {
        // The top bit of the state marks an active pointer; other records are passed over.
        if ((p.state & static_cast<int32_t>(0x80000000u)) == 0) continue;
        const float fx = static_cast<float>(p.x), fy = static_cast<float>(p.y);
        const float gx = GUI_WindowToGUIX(fx, fy), gy = GUI_WindowToGUIY(fx, fy);
        // Truncated; a point beyond the int32 range (or NaN) hits nothing.
        if (gx == gx && gy == gy && gx > -2147483648.0f && gx < 2147483520.0f && gy > -2147483648.0f &&
            gy < 2147483520.0f) {
            const int32_t X = static_cast<int32_t>(gx), Y = static_cast<int32_t>(gy);
            for (int32_t i = 0; i < hitEntries; ++i) {
                const VirtualKeyEntry& e = g_table.entries[i];
                // Right and bottom edges are exclusive: x 10 with width 20 is hit from 10 to 29,
                // so adjoining keys do not both respond.
                if ((e.flags & kVirtualKeyUsed) != 0 && e.x1 <= X && X < e.x2 && e.y1 <= Y && Y < e.y2)
                    mask |= 1u << i;
            }
        }
        // Each record counts for one update only; without a new snapshot the next update sees no
        // contact and releases the keys.
        p.state = 0;
    }
    // Previous mask 001 and new mask 101 give changed 100: entry 2 is pressed, while entry 0 stays
    // down without a second press.
    const uint32_t changed = mask ^ g_previousMask;
    for (int32_t i = 0; i < g_table.count; ++i) {
        const VirtualKeyEntry& e = g_table.entries[i];
        // A key outside 1-255 changes nothing (never an index past the keys).
        if ((e.flags & kVirtualKeyUsed) == 0 || e.key < 1 || e.key > 255) continue;
        // Entries from 32 on get no bit, which also avoids a shift by 32 or more, undefined for a
        // 32-bit value.
        const uint32_t bit = i < kVirtualKeyHitEntries ? 1u << i : 0u;
        if ((mask & bit) != 0) {
            g_cur.keyDown[e.key] = 1;
            if ((changed & bit) != 0) g_cur.keyPressed[e.key] = 1;
        } else if ((changed & bit) != 0) {
            // Runs only in the update where the contact leaves. An entry that stays unhit does not
            // touch its key, so the keyboard can still hold it.
            g_cur.keyDown[e.key] = 0;
            g_cur.keyReleased[e.key] = 1;
        }
    }
    g_previousMask = mask;
}

void IO_VirtualKeys_Save(IBuffer* b) {
    Put(b, eBuffer_S32, kVirtualKeySaveVersion);
    const int32_t count = g_table.count < kVirtualKeyTableSize ? g_table.count : kVirtualKeyTableSize;
    Put(b, eBuffer_S32, count);
    for (int32_t i = 0; i < count; ++i) {
        const VirtualKeyEntry& e = g_table.entries[i];
        // The unsigned fields pass through signed 16-bit values and back: 65535 is stored as -1
        // and read as 65535 again.
        Put(b, eBuffer_S16, static_cast<int16_t>(e.flags));
        Put(b, eBuffer_S16, static_cast<int16_t>(e.index));
        for (int32_t v : {e.x1, e.y1, e.x2, e.y2, e.width, e.height, e.reserved[0], e.reserved[1], e.key, e.button})
            Put(b, eBuffer_S32, v);
    }
}

bool IO_VirtualKeys_Read(IBuffer* b, VirtualKeyTable* t) {
    BufferRecordReader r(b);
    const int32_t version = r.S32();
    if (!r.ok() || version != kVirtualKeySaveVersion) return false;
    const int32_t count = r.S32();
    if (!r.ok() || count < 0 || count > kVirtualKeyTableSize) return false;
    t->count = count;
    // Entries past the saved count are left free and with their own index.
    ResetEntries(t);
    for (int32_t i = 0; i < count; ++i) {
        VirtualKeyEntry& e = t->entries[i];
        e.flags = static_cast<uint16_t>(int16_t(r.Number(eBuffer_S16)));
        e.index = static_cast<uint16_t>(int16_t(r.Number(eBuffer_S16)));
        for (int32_t* v : {&e.x1, &e.y1, &e.x2, &e.y2, &e.width, &e.height, &e.reserved[0], &e.reserved[1], &e.key,
                           &e.button})
            *v = r.S32();
    }
    // Typed reads may run into the capacity past the bytes written.
    return r.ok() && b->m_Position <= b->m_UsedSize;
}

void IO_VirtualKeys_Apply(const VirtualKeyTable& t) {
    g_table = t;
    // The old bits belong to the old entries. From 0, a key already under a contact counts as
    // newly pressed at the next update.
    g_previousMask = 0;
}

bool IO_VirtualKeys_Load(IBuffer* b) {
    // IO_VirtualKeys_Read may have filled part of its target before it fails, so it works on this
    // copy and not on the live table.
    static VirtualKeyTable staged;
    if (!IO_VirtualKeys_Read(b, &staged)) return false;
    IO_VirtualKeys_Apply(staged);
    return true;
}
