#include "runner/Sequence/TrackPath.h"

#include "runner/Sequence/SequenceBase.h"

uint32_t TrackPath_RawHash(const TrackPath& path) {
    uint32_t h = 0;
    for (size_t i = 0; i < path.items.size(); ++i) {
        const uint32_t v = uint32_t(reinterpret_cast<uintptr_t>(path.items[i]));
        const uint32_t s = uint32_t((i + 7) % 32);
        // (v << (31 - s)) | (v >> s), in 32-bit arithmetic.
        h ^= (v << (31 - s)) | (v >> s);
    }
    return h & 0x7FFFFFFFu;
}

uint32_t TrackPath_Hash(const TrackPath& path) {
    const uint32_t h = TrackPath_RawHash(path);
    return h == 0 ? 1u : h;
}

bool TrackPath_Equals(const TrackPath& a, const TrackPath& b) { return a.items == b.items; }

TrackPath TrackPath_FromEvalStack() {
    TrackPath p;
    const SequenceEvalStackData& s = SequenceEvalStack();
    p.items.assign(s.items, s.items + s.count);
    return p;
}
