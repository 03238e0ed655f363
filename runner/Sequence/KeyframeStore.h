// Keyframe stores: the ordered keyframes of a track (or of a sequence's
// message and moment events). A keyframe spans [frame, frame + length] and
// maps channel numbers to track keys. FindKeyframesInRange answers which
// keyframes the play head crosses in one step, in each playback mode.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Sequence/AnimCurve.h"
#include "runner/Sequence/SequenceBase.h"
#include "runner/Sequence/TrackKeys.h"

// Channel number -> track key. The keys are collected objects kept alive by
// the keyframe's Mark, not owned by the map.
template <class T>
struct ChannelMap {
    struct Entry {
        int32_t channel;
        T* key;
    };
    std::vector<Entry> entries;
    ChannelMap() { entries.reserve(1); }
    // Sets the key of a channel (replacing one already there).
    void Set(int32_t channel, T* key) {
        for (Entry& e : entries)
            if (e.channel == channel) {
                e.key = key;
                return;
            }
        entries.push_back({channel, key});
    }
    T* Find(int32_t channel) const {
        for (const Entry& e : entries)
            if (e.channel == channel) return e.key;
        return nullptr;
    }
    int32_t Count() const { return int32_t(entries.size()); }
};

// Whether the keyframe asks the curve its keys name instead of the keys.
template <class T>
struct KeyframeAsksCurve {
    static constexpr bool value = false;
};
template <>
struct KeyframeAsksCurve<CRealTrackKey> {
    static constexpr bool value = true;
};
template <>
struct KeyframeAsksCurve<CAudioEffectTrackKey> {
    static constexpr bool value = true;
};
template <>
struct KeyframeAsksCurve<CColorTrackKey> {
    static constexpr bool value = true;
};

// Script class setup of keyframes and stores (KeyframeStore.cpp).
void Keyframe_SetupScriptClass(QXObjectBase* keyframe);
// A new array of count struct values, one per object, in order.
void ObjectArray_ToValue(RValue* result, QXObjectBase* const* objects, int32_t count);
// The store's "keyframes" accessor: the list, an item, or a whole new list.
void KeyframeStore_GetKeyframes(RValue* result, QXObjectBase* self, QXObjectBase* other, int32_t argc, RValue** args);
void KeyframeStore_SetKeyframes(RValue* result, QXObjectBase* self, QXObjectBase* other, int32_t argc, RValue** args);
void KeyframeStore_SetupScriptFace(QXObjectBase* store);

// The script face of a keyframe whatever its key kind: the fields its
// properties read and write, and its channel map through virtual calls.
class IKeyframe : public CSequenceBaseClass {
public:
    // The keys in ascending channel number (equal numbers keep map order).
    virtual void ChannelKeys(std::vector<CTrackKeyBase*>& out) const = 0;
    virtual CTrackKeyBase* ChannelKey(int32_t channel) const = 0;
    // Whether the key is of this keyframe's key kind.
    virtual bool AcceptsKey(const QXObjectBase* key) const = 0;
    // Sets a key (AcceptsKey checked) under the channel number given.
    virtual void SetChannelKey(int32_t channel, CTrackKeyBase* key) = 0;
    // Empties the map and puts every key under its own channel number.
    virtual void ReplaceChannelKeys(const std::vector<CTrackKeyBase*>& keys) = 0;

    float frame = 0;
    float length = 0;
    bool stretch = false;
    bool disabled = false;
};

template <class T>
class Keyframe : public IKeyframe {
public:
    Keyframe() : channels(new ChannelMap<T>()) {
        SetKind(OBJECT_KIND_KEYFRAME);
        Keyframe_SetupScriptClass(this);
    }
    ~Keyframe() override { delete channels; }

    bool Mark(uint32_t* markBits, int32_t bitCount) override {
        if (!QXObjectBase::Mark(markBits, bitCount)) return false;
        for (const auto& e : channels->entries)
            if (e.key != nullptr) GC_AddToMarkStack(e.key, false);
        return true;
    }

    void UpdateChangeStamp() override {
        const int32_t s = changeStamp;
        auto take = [&](CSequenceBaseClass* asked) {
            if (asked != nullptr && asked->HasChangedSince(s) && asked->changeStamp > changeStamp)
                changeStamp = asked->changeStamp;
        };
        for (const auto& e : channels->entries) {
            if (e.key == nullptr) continue;
            // A key a script edited, and the curve (listed or embedded) it uses.
            take(e.key);
            if constexpr (KeyframeAsksCurve<T>::value) {
                take(CAnimCurveManager::GetCurve(e.key->curve.curve));
                take(e.key->curve.embeddedCurve);
            }
        }
    }

    void ChannelKeys(std::vector<CTrackKeyBase*>& out) const override {
        out.clear();
        for (const auto& e : channels->entries)
            if (e.key != nullptr) out.push_back(e.key);
        // Neighbour swaps until a pass swaps nothing: stable.
        for (bool swapped = true; swapped;) {
            swapped = false;
            for (size_t i = 1; i < out.size(); ++i)
                if (out[i]->channel < out[i - 1]->channel) {
                    std::swap(out[i], out[i - 1]);
                    swapped = true;
                }
        }
    }
    CTrackKeyBase* ChannelKey(int32_t channel) const override { return channels->Find(channel); }
    bool AcceptsKey(const QXObjectBase* key) const override {
        return dynamic_cast<const T*>(static_cast<const CSequenceBaseClass*>(key)) != nullptr;
    }
    void SetChannelKey(int32_t channel, CTrackKeyBase* key) override {
        T* k = static_cast<T*>(key);
        k->channel = channel;
        channels->Set(channel, k);
        GC_WriteBarrier(this, k);
        MarkChanged();
    }
    void ReplaceChannelKeys(const std::vector<CTrackKeyBase*>& keys) override {
        channels->entries.clear();
        for (CTrackKeyBase* key : keys) {
            channels->Set(key->channel, static_cast<T*>(key));
            GC_WriteBarrier(this, key);
        }
        MarkChanged();
    }

    ChannelMap<T>* channels;  // owned
};

class IKeyframeStore : public CSequenceBaseClass {
public:
    IKeyframeStore();
    virtual int32_t GetKeyframeCount() const = 0;
    // The keyframes the head crosses moving from `from` to `to`: up to two
    // index ranges (first[i] .. last[i], in the order of travel; -1 when the
    // range found nothing). Mode 0 once, 1 loop, 2 ping-pong.
    virtual bool FindKeyframesInRange(int32_t mode, float stepsPerFrame, float length, float from, float to,
                                      float direction, int32_t first[2], int32_t last[2], bool inclusiveAtEnds,
                                      bool wrapped) const = 0;
    // The keyframe whose extent holds position p (a stretched keyframe lasts
    // to the next one's frame, the last stretched one for ever), -1 when
    // none; the last keyframe also answers p == length when its extent ends
    // exactly there.
    virtual int32_t FindKeyframeAt(float p, float length) const = 0;
    // 0 for an index outside the store; a stretched keyframe's length runs
    // to the next frame (or the sequence length) less one.
    virtual float GetKeyframeLength(int32_t index, float length) const = 0;
    virtual float GetKeyframeFrame(int32_t index) const = 0;
    // Script face of the "keyframes" member.
    virtual IKeyframe* KeyframeAt(int32_t index) const = 0;
    // Whether the keyframe holds keys of this store's kind.
    virtual bool AcceptsKeyframe(const QXObjectBase* keyframe) const = 0;
    // Replaces the list by these keyframes (AcceptsKeyframe checked), in the
    // order given; the capacity grows to the next power of two, never shrinks.
    virtual void ReplaceKeyframes(const std::vector<IKeyframe*>& list) = 0;
};

namespace keyframe_search {

// Greatest index in [0, count) whose start frame is below v (at or below v
// when `inclusive`), -1 when none: binary search probing (low + high) / 2.
template <class K>
int32_t LastBefore(const std::vector<K*>& k, float v, bool inclusive) {
    int32_t low = 0, high = int32_t(k.size());
    auto ok = [&](int32_t i) { return inclusive ? k[size_t(i)]->frame <= v : k[size_t(i)]->frame < v; };
    if (high == 0 || !ok(0)) return -1;
    for (;;) {
        const int32_t probe = (low + high) / 2;
        if (probe == low) return low;
        if (ok(probe))
            low = probe;
        else
            high = probe;
    }
}

// One span a -> b in direction d; e and E make the timeline's end count.
template <class K>
bool Span(const std::vector<K*>& k, float a, float b, float d, bool e, float E, int32_t& outFirst,
          int32_t& outLast) {
    if (k.empty()) return false;
    const bool reversed = a > b;
    const float lo = reversed ? b : a, hi = reversed ? a : b;
    bool lowerCounts, upperCounts;
    if (d > 0) {
        lowerCounts = true;
        upperCounts = e && hi == E;
    } else {
        upperCounts = true;
        lowerCounts = e && lo == 0.0f;
    }
    const int32_t last = LastBefore(k, hi, upperCounts);
    if (last < 0) return false;
    int32_t m = LastBefore(k, lo, true);
    if (m < 0) m = 0;
    const float end = k[size_t(m)]->frame + k[size_t(m)]->length;
    int32_t first = m;
    if (end < lo || (end == lo && !lowerCounts)) first = m + 1;
    if (last < first) return false;
    outFirst = reversed ? last : first;
    outLast = reversed ? first : last;
    return true;
}

template <class K>
bool FindInRange(const std::vector<K*>& k, int32_t mode, float stepsPerFrame, float length, float from, float to,
                 float direction, int32_t first[2], int32_t last[2], bool inclusive, bool wrapped) {
    first[0] = first[1] = last[0] = last[1] = -1;
    switch (mode) {
        case 0:
            return Span(k, from, to, direction, inclusive, length, first[0], last[0]);
        case 1: {
            const bool forward = direction > 0;
            const bool wrap = wrapped || (forward && from > to) || (!forward && to > from);
            if (!wrap) return Span(k, from, to, direction, inclusive, length, first[0], last[0]);
            bool found = false;
            if (forward) {
                if (!(inclusive && from == length))
                    found |= Span(k, from, length, direction, inclusive, length, first[0], last[0]);
                found |= Span(k, 0.0f, to, direction, inclusive, length, first[1], last[1]);
            } else {
                if (!(inclusive && from == 0.0f))
                    found |= Span(k, from, 0.0f, direction, inclusive, length, first[0], last[0]);
                found |= Span(k, length, to, direction, inclusive, length, first[1], last[1]);
            }
            return found;
        }
        case 2: {
            const float expected = stepsPerFrame > 0 ? 1.0f / stepsPerFrame : 0.0f;
            bool found = false;
            if (direction > 0) {
                if (!wrapped && from <= to && to - from >= 0.99f * expected)
                    return Span(k, from, to, direction, false, -1.0f, first[0], last[0]);
                if (!(inclusive && from <= 0.0f))
                    found |= Span(k, from, 0.0f, -direction, false, -1.0f, first[0], last[0]);
                found |= Span(k, 0.0f, to, direction, inclusive, length, first[1], last[1]);
            } else {
                if (!wrapped && to <= from && from - to >= 0.99f * expected)
                    return Span(k, from, to, direction, false, -1.0f, first[0], last[0]);
                if (!(inclusive && length <= from))
                    found |= Span(k, from, length, -direction, false, -1.0f, first[0], last[0]);
                found |= Span(k, length, to, direction, inclusive, length, first[1], last[1]);
            }
            return found;
        }
        default:
            return false;
    }
}

template <class K>
float Extent(const std::vector<K*>& k, size_t i) {
    if (!k[i]->stretch) return k[i]->length;
    return i + 1 < k.size() ? k[i + 1]->frame - k[i]->frame : 3.4028235e38f;
}

template <class K>
int32_t FindAt(const std::vector<K*>& k, float p, float length) {
    const int32_t n = int32_t(k.size());
    if (n == 0) return -1;
    auto holds = [&](int32_t i) {
        const float f = k[size_t(i)]->frame;
        return f <= p && p < f + Extent(k, size_t(i));
    };
    int32_t lo = 0, hi = n, mid = n / 2;
    while (mid != 0) {
        if (holds(mid)) return mid;
        if (k[size_t(mid)]->frame <= p)
            lo = mid;
        else
            hi = mid;
        mid = (lo + hi) / 2;
        if (mid == lo) break;
    }
    mid = lo;
    if (holds(mid)) return mid;
    if (mid == n - 1 && p == length && k[size_t(mid)]->frame + Extent(k, size_t(mid)) == length) return mid;
    return -1;
}

template <class K>
float LengthOf(const std::vector<K*>& k, int32_t index, float length) {
    if (index < 0 || index >= int32_t(k.size())) return 0.0f;
    const K* key = k[size_t(index)];
    if (!key->stretch) return key->length;
    const float end = size_t(index) + 1 < k.size() ? k[size_t(index) + 1]->frame : length;
    return end - key->frame - 1.0f;
}

}  // namespace keyframe_search

template <class T>
class CKeyFrameStore : public IKeyframeStore {
public:
    CKeyFrameStore() = default;
    ~CKeyFrameStore() override = default;

    bool Mark(uint32_t* markBits, int32_t bitCount) override {
        if (!QXObjectBase::Mark(markBits, bitCount)) return false;
        for (Keyframe<T>* k : keyframes)
            if (k != nullptr) GC_AddToMarkStack(k, false);
        return true;
    }

    void UpdateChangeStamp() override {
        const int32_t s = changeStamp;
        for (Keyframe<T>* k : keyframes)
            if (k != nullptr && k->HasChangedSince(s) && k->changeStamp > changeStamp) changeStamp = k->changeStamp;
    }

    int32_t GetKeyframeCount() const override { return int32_t(keyframes.size()); }
    int32_t GetCapacity() const { return capacity; }

    // Inserts a keyframe at its place by start frame; a start frame already
    // present is refused (false) and the caller keeps `channels`, which the
    // keyframe owns otherwise (null gives an empty map).
    bool AddKeyframe(float frame, float length, bool stretch, bool disabled, ChannelMap<T>* channels) {
        // Past the last start frame (the usual case when reading in order)
        // the keyframe goes at the end with nothing to compare.
        const bool atEnd = keyframes.empty() || frame > keyframes.back()->frame;
        if (!atEnd)
            for (const Keyframe<T>* k : keyframes)
                if (k->frame == frame) return false;
        if (int32_t(keyframes.size()) + 1 > capacity) {
            capacity = capacity == 0 ? 1 : capacity * 2;
            keyframes.reserve(size_t(capacity));
        }
        size_t at = atEnd ? keyframes.size() : 0;
        while (at < keyframes.size() && !(keyframes[at]->frame > frame)) ++at;
        auto* k = new Keyframe<T>();
        k->frame = frame;
        k->length = length;
        k->stretch = stretch;
        k->disabled = disabled;
        if (channels != nullptr) {
            delete k->channels;
            k->channels = channels;
        }
        for (const auto& e : k->channels->entries)
            if (e.key != nullptr) GC_WriteBarrier(k, e.key);
        keyframes.insert(keyframes.begin() + std::ptrdiff_t(at), k);
        GC_WriteBarrier(this, k);
        k->MarkChanged();
        MarkChanged();
        return true;
    }

    bool FindKeyframesInRange(int32_t mode, float stepsPerFrame, float length, float from, float to, float direction,
                              int32_t first[2], int32_t last[2], bool inclusiveAtEnds, bool wrapped) const override {
        return keyframe_search::FindInRange(keyframes, mode, stepsPerFrame, length, from, to, direction, first, last,
                                            inclusiveAtEnds, wrapped);
    }

    int32_t FindKeyframeAt(float p, float length) const override {
        return keyframe_search::FindAt(keyframes, p, length);
    }
    float GetKeyframeLength(int32_t index, float length) const override {
        return keyframe_search::LengthOf(keyframes, index, length);
    }
    float GetKeyframeFrame(int32_t index) const override {
        return index >= 0 && index < int32_t(keyframes.size()) ? keyframes[size_t(index)]->frame : 0.0f;
    }

    IKeyframe* KeyframeAt(int32_t index) const override {
        return index >= 0 && index < int32_t(keyframes.size()) ? keyframes[size_t(index)] : nullptr;
    }
    bool AcceptsKeyframe(const QXObjectBase* keyframe) const override {
        return dynamic_cast<const Keyframe<T>*>(static_cast<const CSequenceBaseClass*>(keyframe)) != nullptr;
    }
    void ReplaceKeyframes(const std::vector<IKeyframe*>& list) override {
        const int32_t n = int32_t(list.size());
        if (n > capacity) {
            int32_t c = 1;
            while (c < n) c *= 2;
            capacity = c;
        }
        keyframes.clear();
        keyframes.reserve(size_t(capacity));
        for (IKeyframe* k : list) {
            keyframes.push_back(static_cast<Keyframe<T>*>(k));
            GC_WriteBarrier(this, k);
        }
        MarkChanged();
    }

    std::vector<Keyframe<T>*> keyframes;  // ascending start frames (as the loader adds them)

private:
    int32_t capacity = 0;
};
