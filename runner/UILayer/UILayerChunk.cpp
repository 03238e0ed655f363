/*
 * Walks the UI layer node trees in the loaded file before anything is built from them, and stops
 * at the first record that does not fit. UILayer_CheckChunk tests the chunk's bounds and its table
 * of layer offsets, then hands each non-zero offset to one Checker. Checker::Node recurses through
 * panels down to elements, testing a record's extent before reading its words. Offsets in the
 * chunk count from the start of the file image, not from the chunk body, so both are passed in. A
 * failure leaves its text in the checker's message, which the entry function copies out.
 */
#include "runner/UILayer/UILayerChunk.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unordered_set>

namespace ui_layer_chunk_cpp {

// Words of each record: layer record 19, panel record 50; element nodes
// (type word included) instance 22, sequence and sprite 21, text 30.
constexpr uint64_t kLayerRecordBytes = 19 * 4;
constexpr uint64_t kPanelRecordBytes = 50 * 4;

// The result 0 doubles as "not an element": types such as 2 or 7 give 0, and Node then skips the
// record without checking its length.
uint64_t ElementBytes(uint32_t type) {
    switch (type) {
        case 3: return 22 * 4;
        case 4:
        case 5: return 21 * 4;
        case 6: return 30 * 4;
        default: return 0;
    }
}

// Keeps a pointer to the image without copying it, so the image must outlive the checker. One
// instance has to serve all the layers, because seen_ is what detects a node shared between two of
// them.
class Checker {
public:
    Checker(const uint8_t* image, size_t imageSize) : image_(image), size_(imageSize) {}

    bool Node(uint32_t off, int depth, bool top) {
        // Layers start at depth 0, so a node at exactly kUILayerMaxDepth still passes. This also
        // bounds the recursion.
        if (depth > kUILayerMaxDepth) return Fail(off, "is nested deeper than %d levels", kUILayerMaxDepth);
        // The offset is recorded before the type is known, so even a node that would be skipped
        // fails when reached a second time.
        if (!seen_.insert(off).second) return Fail(off, "is reached twice (a cycle or a shared node)");
        if (!Inside(off, 4)) return Fail(off, "lies outside the file");
        const uint32_t type = U32(off);
        if (top && type != 0) return true;  // skipped by the reader
        if (type == 0 || type == 1) {
            if (!top && type == 0) return true;  // an unexpected child type: skipped
            if (!Inside(off, 12)) return Fail(off, "lies outside the file");
            const uint32_t data = U32(off + 4), count = U32(off + 8);
            // The product is taken in 64 bits: a count of 0x40000000 would wrap to 0 in 32 bits
            // and pass.
            if (!Inside(uint64_t(off) + 12, uint64_t(count) * 4))
                return Fail(off, "has %u child offsets, past the end of the file", count);
            if (data == 0) return Fail(off, "has no data record");
            if (!Inside(data, type == 0 ? kLayerRecordBytes : kPanelRecordBytes))
                return Fail(off, "has its data record at %u, outside the file", data);
            if (type == 0) {
                const uint32_t name = U32(data);
                if (name == 0) return Fail(off, "has no layer name");
                if (!Text(name)) return Fail(off, "has a name at %u that is not a text inside the file", name);
                // The 16 flex words start at byte 12 and take 64 bytes, ending at 76, exactly the
                // layer record's size.
                if (!ContainerFlex(off, uint64_t(data) + 12)) return false;
            } else {
                if (U32(data) != 0 && !Text(U32(data)))
                    return Fail(off, "has a name at %u that is not a text inside the file", U32(data));
                // Ten sizes and positions, the position type, align-self, four
                // margins, then the container's flex words.
                for (int k = 0; k < 10; ++k)
                    if (!Unit(off, uint64_t(data) + 8 + 8 * uint64_t(k))) return false;
                if (!Word(off, uint64_t(data) + 88, 2, "position type")) return false;
                if (!Word(off, uint64_t(data) + 92, 8, "align-self")) return false;
                for (int k = 0; k < 4; ++k)
                    if (!Unit(off, uint64_t(data) + 100 + 8 * uint64_t(k))) return false;
                // Bytes 128 to 135, between the last margin and the flex words, are not checked.
                // 136 + 64 gives 200, the panel record's full size.
                if (!ContainerFlex(off, uint64_t(data) + 136)) return false;
            }
            for (uint32_t k = 0; k < count; ++k) {
                const uint32_t child = U32(uint64_t(off) + 12 + 4 * uint64_t(k));
                if (child != 0 && !Node(child, depth + 1, false)) return false;
            }
            return true;
        }
        const uint64_t bytes = ElementBytes(type);
        if (bytes == 0) return true;  // an unexpected child type: skipped
        if (!Inside(off, bytes)) return Fail(off, "(an element of type %u) runs past the end of the file", type);
        // Instances (type 3) carry no name, so their word at byte 12 must not be read as a text
        // offset.
        if (type >= 4) {
            const uint32_t name = U32(uint64_t(off) + 12);
            if (name != 0 && !Text(name)) return Fail(off, "has a name at %u that is not a text inside the file", name);
        }
        if (type == 6) {
            const uint32_t text = U32(uint64_t(off) + 52);
            if (text != 0 && !Text(text)) return Fail(off, "has a text at %u that is not a text inside the file", text);
        }
        return true;
    }

    std::string message;

private:
    // A layout word of the record must be one of the layout library's values.
    bool Word(uint32_t node, uint64_t at, uint32_t max, const char* what) {
        // Read as unsigned, so a negative stored value becomes a huge one and fails the same
        // single comparison.
        const uint32_t v = U32(at);
        if (v > max) return Fail(node, "has %s %u, not a value of the layout (0 to %u)", what, v, max);
        return true;
    }
    bool Unit(uint32_t node, uint64_t at) { return Word(node, at, 3, "a value unit"); }
    // The 16 words of a container's flex properties at at.
    bool ContainerFlex(uint32_t node, uint64_t at) {
        return Word(node, at, 8, "align-items") && Word(node, at + 4, 3, "flex direction") &&
               Word(node, at + 8, 2, "flex wrap") && Word(node, at + 12, 8, "align-content") && Unit(node, at + 28) &&
               Unit(node, at + 36) && Unit(node, at + 44) && Unit(node, at + 52) &&
               Word(node, at + 56, 5, "justify-content") && Word(node, at + 60, 2, "direction");
    }
    // Subtracts instead of adding off + len, which could wrap; the first test keeps size_ - off
    // from going below zero.
    bool Inside(uint64_t off, uint64_t len) const { return off <= size_ && len <= size_ - off; }
    uint32_t U32(uint64_t off) const {
        uint32_t v;
        std::memcpy(&v, image_ + off, 4);
        return v;
    }
    // The terminating zero must occur before the end of the image, so later string reads stop
    // inside it.
    bool Text(uint32_t off) const { return off < size_ && std::memchr(image_ + off, 0, size_ - off) != nullptr; }
    // Returns false in every case, so callers can report and leave in one statement. Overlong text
    // is cut to the buffers.
    __attribute__((format(printf, 3, 4))) bool Fail(uint32_t off, const char* fmt, ...) {
        char what[256];
        va_list a;
        va_start(a, fmt);
        std::vsnprintf(what, sizeof what, fmt, a);
        va_end(a);
        char line[320];
        std::snprintf(line, sizeof line, "UILR: the node at %u %s", off, what);
        message = line;
        return false;
    }

    const uint8_t* image_;
    size_t size_;
    std::unordered_set<uint32_t> seen_;
};

}  // namespace ui_layer_chunk_cpp

// error may be null, and is written only on failure.
bool UILayer_CheckChunk(const uint8_t* body, size_t size, const uint8_t* image, size_t imageSize, std::string* error) {
    auto fail = [&](const std::string& m) {
        if (error != nullptr) *error = m;
        return false;
    };
    // size is compared with imageSize first, so that imageSize - size cannot wrap in the last
    // test.
    if (body == nullptr || image == nullptr || body < image || size > imageSize ||
        size_t(body - image) > imageSize - size)
        return fail("UILR: the chunk lies outside the file");
    if (size < 4) return fail("UILR: the chunk has no layer count");
    uint32_t count;
    std::memcpy(&count, body, 4);
    if (uint64_t(count) * 4 > size - 4)
        return fail("UILR: " + std::to_string(count) + " layer offsets do not fit in the chunk");
    ui_layer_chunk_cpp::Checker checker(image, imageSize);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off;
        std::memcpy(&off, body + 4 + 4 * size_t(i), 4);
        // A zero offset marks an empty slot and is passed over, as it is among a node's children.
        if (off != 0 && !checker.Node(off, 0, true)) return fail(checker.message);
    }
    return true;
}
