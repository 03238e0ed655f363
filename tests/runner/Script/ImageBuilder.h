// Builds small game file images byte by byte for the chunk readers: every
// offset the readers see is an image offset, so records, texts and bytecode
// places are laid out in one growing buffer.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class ImageBuilder {
public:
    // The image starts with an 8-byte stand-in for the container header, so
    // that no record lies at offset 0 (which means "none").
    ImageBuilder() : bytes_(8, 0) {}

    uint32_t Size() const { return uint32_t(bytes_.size()); }
    uint8_t* Data() { return bytes_.data(); }
    std::vector<uint8_t>& Bytes() { return bytes_; }

    uint32_t U32(uint32_t v) {
        const uint32_t at = Size();
        bytes_.resize(at + 4);
        std::memcpy(bytes_.data() + at, &v, 4);
        return at;
    }
    uint32_t U16(uint16_t v) {
        const uint32_t at = Size();
        bytes_.resize(at + 2);
        std::memcpy(bytes_.data() + at, &v, 2);
        return at;
    }
    void PutU32(uint32_t at, uint32_t v) { std::memcpy(bytes_.data() + at, &v, 4); }
    uint32_t GetU32(uint32_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes_.data() + at, 4);
        return v;
    }
    // A zero-terminated text; returns its offset.
    uint32_t Text(const std::string& text) {
        const uint32_t at = Size();
        bytes_.insert(bytes_.end(), text.begin(), text.end());
        bytes_.push_back(0);
        return at;
    }
    // Marks the start of a chunk body; Body() and BodySize() refer to it.
    void BeginBody() { body_ = Size(); }
    void EndBody() { bodyEnd_ = Size(); }
    const uint8_t* Body() const { return bytes_.data() + body_; }
    uint32_t BodyOffset() const { return body_; }
    uint32_t BodySize() const { return bodyEnd_ - body_; }

private:
    std::vector<uint8_t> bytes_;
    uint32_t body_ = 0;
    uint32_t bodyEnd_ = 0;
};

// The SCPT chunk of a list of (name, code word) entries; an empty name leaves
// the entry empty (offset 0). Texts and records follow the body.
struct ScriptChunkEntry {
    std::string name;
    uint32_t code;
};

inline void BuildScriptChunk(ImageBuilder& image, const std::vector<ScriptChunkEntry>& entries) {
    image.BeginBody();
    image.U32(uint32_t(entries.size()));
    std::vector<uint32_t> slots;
    for (size_t i = 0; i < entries.size(); ++i) slots.push_back(image.U32(0));
    image.EndBody();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name.empty()) continue;
        const uint32_t record = image.U32(0);
        image.U32(entries[i].code);
        image.PutU32(record, image.Text(entries[i].name));
        image.PutU32(slots[i], record);
    }
}
