/*
 * Hashes chains of object pointers for use as map keys, compares them item by item, and reads such
 * a chain from the evaluation stack, either in place or as a copy.
 */
#include "runner/Sequence/TrackPath.h"

#include "runner/Sequence/SequenceBase.h"

namespace track_path_impl {
uint32_t RawHash(const void* const* items, size_t count) {
    uint32_t h = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(items[i]));
        // Both shifts stay within 0 to 31, so neither is undefined: element 0 has s = 7 and gives
        // v << 24 or-ed with v >> 7, and element 25 has s = 0 and gives v << 31 or-ed with v.
        const uint32_t s = uint32_t((i + 7) % 32);
        // (v << (31 - s)) | (v >> s), in 32-bit arithmetic.
        h ^= (v << (31 - s)) | (v >> s);
    }
    return h & 0x7FFFFFFFu;
}
}  // namespace track_path_impl

uint32_t TrackPath_RawHash(const TrackPath& path) {
    return track_path_impl::RawHash(path.items.data(), path.items.size());
}

uint32_t TrackPath_HashItems(const void* const* items, size_t count) {
    const uint32_t h = track_path_impl::RawHash(items, count);
    return h == 0 ? 1u : h;
}

uint32_t TrackPath_Hash(const TrackPath& path) { return TrackPath_HashItems(path.items.data(), path.items.size()); }

bool TrackPath_Equals(const TrackPath& a, const TrackPath& b) { return a.items == b.items; }

void TrackPath_EvalStackItems(QXObjectBase* const** items, size_t* count) {
    const SequenceEvalStackData& s = SequenceEvalStack();
    *items = s.items;
    *count = s.count > 0 ? size_t(s.count) : 0;
}

TrackPath TrackPath_FromEvalStack() {
    TrackPath p;
    const SequenceEvalStackData& s = SequenceEvalStack();
    p.items.assign(s.items, s.items + s.count);
    return p;
}
