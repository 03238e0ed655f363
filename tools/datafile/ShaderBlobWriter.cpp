// The compiled-shader blob writer; see ShaderBlobWriter.h.
#include "tools/datafile/ShaderBlobWriter.h"

#include <cstring>

namespace datafile {
namespace shader_blob_writer {

// Stores v lowest byte first whatever the host's byte order, so 0x0102 becomes 02 01 00 00. It
// overwrites, so the four bytes at that position must already exist.
void PutWord(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Returns the text's offset from the start of the blob and ends the text with a zero byte.
uint32_t AppendText(std::vector<uint8_t>& out, const std::string& text) {
    uint32_t at = static_cast<uint32_t>(out.size());
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
    return at;
}

}  // namespace shader_blob_writer

std::vector<uint8_t> WriteShaderBlob(const ShaderBlobSpec& spec) {
    using shader_blob_writer::AppendText;
    using shader_blob_writer::PutWord;
    const uint32_t header = 52;
    uint32_t cbAt = header;
    // Row sizes are fixed, so each table's place is known before any name is added. One constant
    // buffer, two uniforms, one sampler and one input give 72, 136, 148 and an end of 168.
    uint32_t uniformAt = cbAt + 20 * static_cast<uint32_t>(spec.constantBuffers.size());
    uint32_t samplerAt = uniformAt + 32 * static_cast<uint32_t>(spec.uniforms.size());
    uint32_t inputAt = samplerAt + 12 * static_cast<uint32_t>(spec.samplers.size());
    uint32_t end = inputAt + 20 * static_cast<uint32_t>(spec.inputs.size());
    // The zero fill supplies the row words that are not set below, such as bytes 8 to 15 of a
    // constant-buffer row.
    std::vector<uint8_t> out(end, 0);
    PutWord(out, 0, spec.firstWord);
    PutWord(out, 4, static_cast<uint32_t>(spec.constantBuffers.size()));
    PutWord(out, 8, static_cast<uint32_t>(spec.uniforms.size()));
    PutWord(out, 12, static_cast<uint32_t>(spec.samplers.size()));
    // The fourth table is always empty: its count here and its offset at 40 are both 0.
    PutWord(out, 16, 0);
    PutWord(out, 20, static_cast<uint32_t>(spec.inputs.size()));
    // An empty table gets offset 0, since its computed position would be that of whatever comes
    // next.
    PutWord(out, 28, spec.constantBuffers.empty() ? 0 : cbAt);
    PutWord(out, 32, spec.uniforms.empty() ? 0 : uniformAt);
    PutWord(out, 36, spec.samplers.empty() ? 0 : samplerAt);
    PutWord(out, 40, 0);
    PutWord(out, 44, spec.inputs.empty() ? 0 : inputAt);
    for (size_t i = 0; i < spec.constantBuffers.size(); ++i) {
        const auto& c = spec.constantBuffers[i];
        size_t at = cbAt + 20 * i;
        // AppendText may reallocate out, which is harmless because rows are addressed by offset,
        // not by pointer.
        PutWord(out, at, AppendText(out, c.name));
        PutWord(out, at + 4, c.reg);
        PutWord(out, at + 16, c.size);
    }
    for (size_t i = 0; i < spec.uniforms.size(); ++i) {
        const auto& u = spec.uniforms[i];
        size_t at = uniformAt + 32 * i;
        PutWord(out, at, AppendText(out, u.name));
        // The order here is the file order; with the name word these seven fill the 32-byte row.
        const uint32_t words[7] = {u.buffer, u.offset, u.size, u.type, u.columns, u.rows, u.elements};
        for (int k = 0; k < 7; ++k) PutWord(out, at + 4 + 4 * k, words[k]);
    }
    for (size_t i = 0; i < spec.samplers.size(); ++i) {
        size_t at = samplerAt + 12 * i;
        PutWord(out, at, AppendText(out, spec.samplers[i].name));
        PutWord(out, at + 4, spec.samplers[i].reg);
    }
    for (size_t i = 0; i < spec.inputs.size(); ++i) {
        size_t at = inputAt + 20 * i;
        PutWord(out, at, AppendText(out, spec.inputs[i].semantic));
        PutWord(out, at + 4, spec.inputs[i].index);
    }
    // Taken after the last name has been appended. The code follows without padding or a closing
    // zero, so its length at 24 marks its end.
    uint32_t codeAt = static_cast<uint32_t>(out.size());
    out.insert(out.end(), spec.code.begin(), spec.code.end());
    PutWord(out, 24, static_cast<uint32_t>(spec.code.size()));
    PutWord(out, 48, codeAt);
    return out;
}

}  // namespace datafile
