// Track paths: the chain of objects (sequence, tracks, keyframes, keys) from
// the top of an evaluation down to one track key, copied from the evaluation
// stack. The same key reached through two nested chains gives two paths. A
// sequence instance keeps what it made per path in TrackPathMaps: open
// addressing with Robin Hood probing.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

class QXObjectBase;

struct TrackPath {
    std::vector<const void*> items;
};

// The path's stored hash: per element i, the low 32 bits of the pointer
// rotated by (i + 7) mod 32 and xor-ed in; bit 31 cleared. A result of 0
// becomes 1, since 0 marks an empty slot.
uint32_t TrackPath_Hash(const TrackPath& path);
// The hash before the empty-slot rule: the bare formula.
uint32_t TrackPath_RawHash(const TrackPath& path);
// TrackPath_Hash of the path of count pointers at items.
uint32_t TrackPath_HashItems(const void* const* items, size_t count);
bool TrackPath_Equals(const TrackPath& a, const TrackPath& b);
// A copy of the evaluation stack's content.
TrackPath TrackPath_FromEvalStack();
// The evaluation stack's content in place (valid until it changes).
void TrackPath_EvalStackItems(QXObjectBase* const** items, size_t* count);

template <class V>
class TrackPathMap {
public:
    struct Entry {
        TrackPath key;
        V value{};
        uint32_t hash = 0;  // 0: empty
    };

    TrackPathMap() { Reset(8); }

    // The hash the map keys by: TrackPath_HashItems unless replaced while
    // the map is empty (tests force collisions with it). Never answers 0.
    using HashFn = uint32_t (*)(const void* const* items, size_t count);
    HashFn hashOf = TrackPath_HashItems;

    int32_t Count() const { return count; }
    int32_t Capacity() const { return capacity; }

    // The slot holding the path of count pointers at items, or -1.
    int32_t FindIndex(const void* const* items, size_t count) const {
        const uint32_t h = hashOf(items, count);
        int32_t slot = int32_t(h & uint32_t(mask));
        for (int32_t dist = 0; dist <= capacity; ++dist) {
            const Entry& e = entries[size_t(slot)];
            if (e.hash == 0) return -1;
            if (e.hash == h && SameItems(e.key, items, count)) return slot;
            if (Distance(e.hash, slot) < dist) return -1;
            slot = (slot + 1) & mask;
        }
        return -1;
    }
    int32_t FindIndex(const TrackPath& path) const { return FindIndex(path.items.data(), path.items.size()); }
    V* Find(const void* const* items, size_t count) {
        const int32_t i = FindIndex(items, count);
        return i < 0 ? nullptr : &entries[size_t(i)].value;
    }
    V* Find(const TrackPath& path) { return Find(path.items.data(), path.items.size()); }
    // The entry of the path on the evaluation stack, without copying it.
    V* FindEvalStackPath() {
        QXObjectBase* const* objects;
        size_t count;
        TrackPath_EvalStackItems(&objects, &count);
        const void* items[32];
        if (count > 32) return Find(TrackPath_FromEvalStack());
        for (size_t i = 0; i < count; ++i) items[i] = objects[i];
        return Find(items, count);
    }
    Entry* At(int32_t slot) { return slot >= 0 && slot < capacity && entries[size_t(slot)].hash != 0 ? &entries[size_t(slot)] : nullptr; }

    // Sets the value of path (replacing an equal key's); answers its slot.
    int32_t Insert(const TrackPath& path, const V& value) {
        const int32_t found = FindIndex(path);
        if (found >= 0) {
            entries[size_t(found)].value = value;
            return found;
        }
        if (count > growThreshold || (longestProbe > 16 && count > shrinkThreshold)) Grow();
        Entry e;
        e.key = path;
        e.value = value;
        e.hash = hashOf(path.items.data(), path.items.size());
        Place(std::move(e));
        return FindIndex(path);
    }

    // Empties the slot and shifts the following run back.
    void RemoveAt(int32_t slot) {
        if (At(slot) == nullptr) return;
        entries[size_t(slot)] = Entry{};
        --count;
        int32_t next = (slot + 1) & mask;
        while (entries[size_t(next)].hash != 0 && Distance(entries[size_t(next)].hash, next) != 0) {
            entries[size_t(slot)] = std::move(entries[size_t(next)]);
            entries[size_t(next)] = Entry{};
            slot = next;
            next = (next + 1) & mask;
        }
    }

    void Clear() { Reset(8); }

    template <class F>
    void ForEach(F&& f) {
        for (Entry& e : entries)
            if (e.hash != 0) f(e);
    }

private:
    static bool SameItems(const TrackPath& key, const void* const* items, size_t count) {
        if (key.items.size() != count) return false;
        for (size_t i = 0; i < count; ++i)
            if (key.items[i] != items[i]) return false;
        return true;
    }
    int32_t Distance(uint32_t hash, int32_t slot) const {
        return (capacity - int32_t(uint32_t(mask) & hash) + slot) & mask;
    }
    void Reset(int32_t cap) {
        entries.assign(size_t(cap), Entry{});
        capacity = cap;
        mask = cap - 1;
        count = 0;
        growThreshold = int32_t(float(cap) * 0.6f);
        shrinkThreshold = int32_t(float(cap) * 0.4f);
        longestProbe = 0;
    }
    void Grow() {
        std::vector<Entry> old = std::move(entries);
        Reset(capacity * 2);
        for (Entry& e : old)
            if (e.hash != 0) Place(std::move(e));
    }
    void Place(Entry e) {
        int32_t slot = int32_t(e.hash & uint32_t(mask));
        int32_t dist = 0;
        for (;;) {
            Entry& here = entries[size_t(slot)];
            if (here.hash == 0) {
                here = std::move(e);
                ++count;
                if (dist > longestProbe) longestProbe = dist;
                return;
            }
            const int32_t hereDist = Distance(here.hash, slot);
            if (hereDist < dist) {
                std::swap(here, e);
                if (dist > longestProbe) longestProbe = dist;
                dist = hereDist;
            }
            slot = (slot + 1) & mask;
            ++dist;
        }
    }

    std::vector<Entry> entries;
    int32_t capacity = 0, count = 0, mask = 0;
    int32_t growThreshold = 0, shrinkThreshold = 0, longestProbe = 0;
};
