// Chained hash map keyed by a 32-bit id: a bucket array of (head, tail) pairs.
// The key is its own hash (bucket = key AND mask); lookups walk the bucket from
// its head and new entries go to its tail. The map is never resized.
#pragma once

#include <cstdint>

template <typename V>
class CHashMap {
public:
    struct Element {
        Element* prev;
        Element* next;
        int32_t key;
        V* value;
    };
    struct Bucket {
        Element* head;
        Element* tail;
    };

    // bucketCount must be a power of two.
    explicit CHashMap(int32_t bucketCount) : m_mask(bucketCount - 1) {
        m_buckets = new Bucket[bucketCount]();
    }
    ~CHashMap() {
        Clear();
        delete[] m_buckets;
    }
    CHashMap(const CHashMap&) = delete;
    CHashMap& operator=(const CHashMap&) = delete;

    int32_t Mask() const { return m_mask; }
    int32_t Count() const { return m_count; }

    // The first element with this key, or null.
    Element* FindElement(int32_t key) const {
        for (Element* e = m_buckets[key & m_mask].head; e; e = e->next)
            if (e->key == key) return e;
        return nullptr;
    }
    V* Find(int32_t key) const {
        Element* e = FindElement(key);
        return e ? e->value : nullptr;
    }

    // Appends (key, value) at the tail of its bucket. An existing entry with
    // the same key is kept in front of it; callers delete first to replace.
    void Insert(int32_t key, V* value) {
        Bucket& b = m_buckets[key & m_mask];
        Element* e = new Element{b.tail, nullptr, key, value};
        if (b.tail) b.tail->next = e; else b.head = e;
        b.tail = e;
        ++m_count;
    }

    // Removes the first entry with this key; answers whether one was there.
    bool Delete(int32_t key) {
        Element* e = FindElement(key);
        if (!e) return false;
        Bucket& b = m_buckets[key & m_mask];
        if (e->prev) e->prev->next = e->next; else b.head = e->next;
        if (e->next) e->next->prev = e->prev; else b.tail = e->prev;
        delete e;
        --m_count;
        return true;
    }

    // Removes the first entry with this key and this value; answers whether
    // one was there (two values may share a key for a moment).
    bool DeleteValue(int32_t key, const V* value) {
        Bucket& b = m_buckets[key & m_mask];
        for (Element* e = b.head; e; e = e->next) {
            if (e->key != key || e->value != value) continue;
            if (e->prev) e->prev->next = e->next; else b.head = e->next;
            if (e->next) e->next->prev = e->prev; else b.tail = e->prev;
            delete e;
            --m_count;
            return true;
        }
        return false;
    }

    // Removes every entry (the values are not owned).
    void Clear() {
        for (int32_t i = 0; i <= m_mask; ++i) {
            Element* e = m_buckets[i].head;
            while (e) {
                Element* next = e->next;
                delete e;
                e = next;
            }
            m_buckets[i] = Bucket{nullptr, nullptr};
        }
        m_count = 0;
    }

    // Calls fn(key, value) for every entry, bucket by bucket, head to tail.
    template <typename Fn>
    void ForEach(Fn&& fn) const {
        for (int32_t i = 0; i <= m_mask; ++i)
            for (Element* e = m_buckets[i].head; e; e = e->next) fn(e->key, e->value);
    }

private:
    Bucket* m_buckets = nullptr;
    int32_t m_mask;
    int32_t m_count = 0;
};
