// Growable array object of the runner: a length and a slot array. Shrinking
// clears the dropped slots through ClearAt; growing adds empty slots.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T>
class cArray {
    static_assert(std::is_trivially_copyable_v<T>, "cArray holds plain values or pointers");

public:
    cArray() = default;
    virtual ~cArray() { Clear(); }
    cArray(const cArray&) = delete;
    cArray& operator=(const cArray&) = delete;

    int32_t Length() const { return m_length; }
    T* Data() { return m_items; }
    T& operator[](int32_t i) { return m_items[i]; }
    const T& operator[](int32_t i) const { return m_items[i]; }

    // Clears one slot. Owning arrays override it to release what the slot holds.
    virtual void ClearAt(int32_t i) { m_items[i] = T{}; }

    void SetLength(int32_t length) {
        if (length < 0) length = 0;
        for (int32_t i = length; i < m_length; ++i) ClearAt(i);
        if (length > m_capacity) {
            T* grown = new T[length]();
            if (m_items) std::memcpy(static_cast<void*>(grown), m_items, sizeof(T) * m_length);
            delete[] m_items;
            m_items = grown;
            m_capacity = length;
        }
        for (int32_t i = m_length; i < length; ++i) m_items[i] = T{};
        m_length = length;
    }

    void Add(const T& value) {
        int32_t n = m_length;
        if (n >= m_capacity) Reserve(m_capacity ? m_capacity * 2 : 8);
        m_items[n] = value;
        m_length = n + 1;
    }

    // Clears every slot and frees the storage.
    void Clear() {
        for (int32_t i = 0; i < m_length; ++i) ClearAt(i);
        delete[] m_items;
        m_items = nullptr;
        m_length = 0;
        m_capacity = 0;
    }

private:
    void Reserve(int32_t capacity) {
        T* grown = new T[capacity]();
        if (m_items) std::memcpy(static_cast<void*>(grown), m_items, sizeof(T) * m_length);
        delete[] m_items;
        m_items = grown;
        m_capacity = capacity;
    }

    T* m_items = nullptr;
    int32_t m_length = 0;
    int32_t m_capacity = 0;
};

// An array of owned pointers: clearing a slot deletes what it points to.
template <typename T>
class cOwningArrayDelete : public cArray<T*> {
public:
    ~cOwningArrayDelete() override { this->Clear(); }
    void ClearAt(int32_t i) override {
        delete (*this)[i];
        (*this)[i] = nullptr;
    }
};
