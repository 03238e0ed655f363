// The decisions the loader and `datawin dump` share about what in a game data
// file is an error, so that the two agree: the loader refuses what these
// refuse, and the dump reports exactly that as an error.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/datafile/DataFileLayout.h"

namespace datafile::rules {

// A list (a room's backgrounds, views, instances, tiles, creation order,
// layers and sequences, an object's event lists) at offset 0 is empty.
constexpr bool ListIsEmpty(uint32_t offset) { return offset == 0; }

// A texture chunk with records needs a texture-page chunk before it; an
// empty one needs nothing.
constexpr bool TexturesNeedPages(uint32_t textureCount) { return textureCount > 0; }

// A variable chunk smaller than this is not read, in either layout: its names
// stay unbound, and the load goes on.
constexpr bool VariableChunkIsRead(uint64_t chunkSize) { return chunkSize >= vari::MIN_CHUNK_SIZE; }

// The newer variable header's global and instance counts size tables; a count
// above the file's size in bytes describes no real game and is refused.
constexpr bool VariableCountFits(uint32_t count, uint64_t fileSize) { return count <= fileSize; }

// The first object, in index order, whose parent chain (followed by index)
// comes back to an object already on it, or -1 when every chain ends.
// parentOf(i) is object i's parent index; an index outside [0, count) ends
// a chain, and so does an index that names no object (parentOf gives -1).
template <class ParentOf>
int32_t FindParentLoop(int32_t count, ParentOf&& parentOf) {
    if (count <= 0) return -1;
    std::vector<uint8_t> state(size_t(count), 0);  // 0 new, 1 on the walk, 2 ends
    std::vector<int32_t> walk;
    for (int32_t start = 0; start < count; ++start) {
        walk.clear();
        for (int32_t i = start; i >= 0 && i < count; i = parentOf(i)) {
            uint8_t& s = state[size_t(i)];
            if (s == 2) break;
            if (s == 1) return i;
            s = 1;
            walk.push_back(i);
        }
        for (int32_t i : walk) state[size_t(i)] = 2;
    }
    return -1;
}

}  // namespace datafile::rules
