// Parsing of compiled-shader blobs; every read is bounds-checked.
#include "runner/Shader/ShaderBlob.h"

#include <cstdio>
#include <cstring>

#include "runner/Platform/MemoryManager.h"

namespace shader_blob {

// Decodes one compiled-shader blob into an owned ShaderBlob, copying names and program text so
// that the result does not depend on the input bytes. ShaderBlob_Parse checks the header length,
// the five table ranges and the program range, and only then allocates the arrays and fills them
// entry by entry. Word does no check of its own, so the header test or Table must already have
// covered the place it reads. Whatever was allocated before a late failure goes back through
// ShaderBlob_Free, which therefore has to cope with a half-filled blob.
struct Reader {
    const uint8_t* data;
    size_t length;
    char* error;
    size_t errorSize;

    // Assembles a little-endian word byte by byte, so neither the host's byte order nor the
    // alignment of at matters: bytes 34 12 00 00 give 0x1234. The caller must know that at + 3
    // lies inside the blob.
    uint32_t Word(size_t at) const {
        return static_cast<uint32_t>(data[at]) | static_cast<uint32_t>(data[at + 1]) << 8 |
               static_cast<uint32_t>(data[at + 2]) << 16 | static_cast<uint32_t>(data[at + 3]) << 24;
    }

    // Returns false in every case, so a check can report and leave in one statement. Without an
    // error buffer the text is dropped and the result is the same; snprintf cuts a long text to
    // errorSize.
    bool Fail(const char* what, const char* detail = nullptr) const {
        if (error != nullptr && errorSize > 0)
            std::snprintf(error, errorSize, "Invalid shader blob: %s%s%s", what, detail != nullptr ? " " : "",
                          detail != nullptr ? detail : "");
        return false;
    }

    // A table of count entries of size bytes at offset; an offset of 0 is
    // no table.
    bool Table(uint32_t offset, uint32_t& count, uint32_t size, const char* what) const {
        // count is changed in place: with no table it becomes 0, whatever the header claimed, so
        // the later loops do not run for it.
        if (offset == 0) {
            count = 0;
            return true;
        }
        // Worked out in 64 bits because the product can pass 32: 0x08000000 entries of 32 bytes
        // would wrap to 0 and pass the test. For offset 52, count 3 and size 20 the end is 112,
        // which may equal length but not exceed it.
        uint64_t end = static_cast<uint64_t>(offset) + static_cast<uint64_t>(count) * size;
        if (end > length) return Fail(what, "table lies outside the blob");
        return true;
    }

    // A copy of the NUL-terminated name at offset (0: none, kept null).
    bool Name(uint32_t offset, char** out) const {
        *out = nullptr;
        if (offset == 0) return true;
        if (offset >= length) return Fail("name outside the blob");
        // The search stops at the end of the blob, so a name that lacks its terminator is refused
        // instead of being read past the data.
        const void* end = std::memchr(data + offset, 0, length - offset);
        if (end == nullptr) return Fail("name without an end inside the blob");
        size_t n = static_cast<const uint8_t*>(end) - (data + offset);
        *out = static_cast<char*>(MemoryManager::Alloc(n + 1, __FILE__, __LINE__, false));
        // n leaves out the terminator and the copy includes it: "abc" has n = 3 and takes 4 bytes.
        std::memcpy(*out, data + offset, n + 1);
        return true;
    }
};

// An empty table gets a null array, which ShaderBlob_Free accepts. Entries that a failed parse
// never reached must hold null names, since the free loops run over the full count.
template <class T>
T* AllocArray(uint32_t count) {
    if (count == 0) return nullptr;
    return static_cast<T*>(MemoryManager::Alloc(sizeof(T) * count, __FILE__, __LINE__, true));
}

}  // namespace shader_blob

void ShaderBlob_Free(ShaderBlob* blob) {
    if (blob == nullptr) return;
    // The array pointer is tested along with the count, because a parse that failed early may have
    // set neither for the later tables.
    for (uint32_t i = 0; i < blob->constantBufferCount && blob->constantBuffers != nullptr; ++i)
        MemoryManager::Free(blob->constantBuffers[i].name);
    for (uint32_t i = 0; i < blob->uniformCount && blob->uniforms != nullptr; ++i)
        MemoryManager::Free(blob->uniforms[i].name);
    for (uint32_t i = 0; i < blob->samplerCount && blob->samplers != nullptr; ++i)
        MemoryManager::Free(blob->samplers[i].name);
    for (uint32_t i = 0; i < blob->inputCount && blob->inputs != nullptr; ++i)
        MemoryManager::Free(blob->inputs[i].semantic);
    // The arrays go after the names, which can be reached only through them.
    MemoryManager::Free(blob->constantBuffers);
    MemoryManager::Free(blob->uniforms);
    MemoryManager::Free(blob->samplers);
    MemoryManager::Free(blob->inputs);
    MemoryManager::Free(blob->code);
    // Clearing the counts and pointers makes a second call on the same blob find nothing left to
    // free.
    std::memset(blob, 0, sizeof *blob);
}

bool ShaderBlob_Parse(const uint8_t* data, size_t length, ShaderBlob* out, char* error, size_t errorSize) {
    // Done before the first check, so each failing return leaves out empty.
    std::memset(out, 0, sizeof *out);
    if (error != nullptr && errorSize > 0) error[0] = 0;
    shader_blob::Reader r{data, length, error, errorSize};
    // The last header word starts at byte 48 and ends at 52, so this one length test covers the
    // fixed-position reads that follow.
    if (data == nullptr || length < kShaderBlobHeaderSize) return r.Fail("shorter than its header");
    uint32_t counts[5] = {r.Word(4), r.Word(8), r.Word(12), r.Word(16), r.Word(20)};
    uint32_t codeLength = r.Word(24);
    uint32_t offsets[5] = {r.Word(28), r.Word(32), r.Word(36), r.Word(40), r.Word(44)};
    uint32_t codeOffset = r.Word(48);
    const uint32_t sizes[5] = {kShaderBlobConstantBufferSize, kShaderBlobUniformSize, kShaderBlobSamplerSize,
                               kShaderBlobFourthSize, kShaderBlobInputSize};
    const char* names[5] = {"constant-buffer", "uniform", "sampler", "fourth", "vertex-input"};
    // The fourth table is range-checked like the others, but none of its entries are read or kept.
    for (int t = 0; t < 5; ++t)
        if (!r.Table(offsets[t], counts[t], sizes[t], names[t])) return false;
    // Offset 0 counts as no text, which is a fault only when the length says there is some. With a
    // length of 0 the offset is not looked at.
    if (codeLength > 0 && (codeOffset == 0 || static_cast<uint64_t>(codeOffset) + codeLength > length))
        return r.Fail("program text lies outside the blob");

    ShaderBlob b{};
    b.firstWord = r.Word(0);
    bool ok = true;
    b.constantBufferCount = counts[0];
    b.constantBuffers = shader_blob::AllocArray<ShaderBlobConstantBuffer>(counts[0]);
    for (uint32_t i = 0; ok && i < counts[0]; ++i) {
        size_t at = offsets[0] + static_cast<size_t>(i) * kShaderBlobConstantBufferSize;
        ShaderBlobConstantBuffer& c = b.constantBuffers[i];
        // When the name fails, the words below are still read; Table has covered the whole entry,
        // and the loop ends at its next test of ok.
        ok = r.Name(r.Word(at), &c.name);
        c.reg = r.Word(at + 4);
        c.size = r.Word(at + 16);
    }
    b.uniformCount = counts[1];
    b.uniforms = shader_blob::AllocArray<ShaderBlobUniform>(counts[1]);
    for (uint32_t i = 0; ok && i < counts[1]; ++i) {
        size_t at = offsets[1] + static_cast<size_t>(i) * kShaderBlobUniformSize;
        ShaderBlobUniform& u = b.uniforms[i];
        ok = r.Name(r.Word(at), &u.name);
        u.buffer = r.Word(at + 4);
        u.offset = r.Word(at + 8);
        // Offset and size together decide the range test below: in a buffer of 64 bytes, offset 48
        // with size 16 ends at 64 and passes, while size 20 ends at 68 and fails. A buffer index
        // at or past the constant-buffer count skips that test.
        u.size = r.Word(at + 12);
        u.type = r.Word(at + 16);
        u.columns = r.Word(at + 20);
        u.rows = r.Word(at + 24);
        u.elements = r.Word(at + 28);
        // A uniform of a buffer of this stage must lie inside that buffer:
        // writes to it land in the buffer's memory.
        if (ok && u.buffer < counts[0] &&
            static_cast<uint64_t>(u.offset) + u.size > b.constantBuffers[u.buffer].size)
            ok = r.Fail("uniform lies outside its constant buffer:", u.name != nullptr ? u.name : "(unnamed)");
    }
    b.samplerCount = counts[2];
    b.samplers = shader_blob::AllocArray<ShaderBlobSampler>(counts[2]);
    for (uint32_t i = 0; ok && i < counts[2]; ++i) {
        size_t at = offsets[2] + static_cast<size_t>(i) * kShaderBlobSamplerSize;
        ok = r.Name(r.Word(at), &b.samplers[i].name);
        b.samplers[i].reg = r.Word(at + 4);
    }
    b.inputCount = counts[4];
    b.inputs = shader_blob::AllocArray<ShaderBlobInput>(counts[4]);
    for (uint32_t i = 0; ok && i < counts[4]; ++i) {
        size_t at = offsets[4] + static_cast<size_t>(i) * kShaderBlobInputSize;
        ok = r.Name(r.Word(at), &b.inputs[i].semantic);
        b.inputs[i].index = r.Word(at + 4);
    }
    if (ok) {
        b.codeLength = codeLength;
        // Allocated even for an empty program, so that after a successful parse code is a
        // terminated string. The extra byte holds the terminator, which the blob need not supply.
        b.code = static_cast<char*>(MemoryManager::Alloc(codeLength + 1u, __FILE__, __LINE__, false));
        if (codeLength > 0) std::memcpy(b.code, data + codeOffset, codeLength);
        b.code[codeLength] = 0;
    }
    if (!ok) {
        // Works on the local b; out has been empty since the start and is not touched.
        ShaderBlob_Free(&b);
        return false;
    }
    *out = b;
    // Hands the arrays and strings over by copying the pointers, so b must not be freed after
    // this.
    return true;
}
