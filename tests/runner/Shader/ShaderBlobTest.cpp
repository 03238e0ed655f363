// Compiled-shader blobs from the writer: parsing, rejection of malformed
// blobs, and a mutation fuzz over a valid one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "runner/Shader/ShaderBlob.h"
#include "tools/datafile/ShaderBlobWriter.h"

namespace shader_blob_test {
namespace {

// The numbers fit together and the tests rely on it. u_Arr starts at byte 16, right behind the 16
// bytes of u_Colour, and its 60 bytes are three array strides of 16 plus a last element of 12. It
// ends at 76, inside the 80 bytes of Consts.
datafile::ShaderBlobSpec Sample() {
    datafile::ShaderBlobSpec s;
    s.firstWord = 0xABCD;
    s.constantBuffers = {{"Consts", 2, 80}};
    s.uniforms = {{"u_Colour", 0, 0, 16, 3, 4, 1, 0}, {"u_Arr", 0, 16, 60, 3, 3, 1, 4}};
    s.samplers = {{"sampler__tex", 1}};
    s.inputs = {{"POSITION", 0}, {"TEXCOORD", 1}};
    s.code = "void main() {}\n";
    return s;
}

// Stores v low byte first, so 0x10000000 becomes 00 00 00 10. Nothing is bounds-checked here: at +
// 4 must not exceed b.size().
void WriteWord(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

TEST(ShaderBlobTest, ParsesWhatTheWriterWrites) {
    std::vector<uint8_t> bytes = datafile::WriteShaderBlob(Sample());
    ShaderBlob b;
    char error[256];
    ASSERT_TRUE(ShaderBlob_Parse(bytes.data(), bytes.size(), &b, error, sizeof error)) << error;
    EXPECT_EQ(b.firstWord, 0xABCDu);
    ASSERT_EQ(b.constantBufferCount, 1u);
    EXPECT_STREQ(b.constantBuffers[0].name, "Consts");
    EXPECT_EQ(b.constantBuffers[0].reg, 2u);
    EXPECT_EQ(b.constantBuffers[0].size, 80u);
    ASSERT_EQ(b.uniformCount, 2u);
    EXPECT_STREQ(b.uniforms[1].name, "u_Arr");
    EXPECT_EQ(b.uniforms[1].offset, 16u);
    EXPECT_EQ(b.uniforms[1].size, 60u);
    EXPECT_EQ(b.uniforms[1].columns, 3u);
    EXPECT_EQ(b.uniforms[1].elements, 4u);
    ASSERT_EQ(b.samplerCount, 1u);
    EXPECT_STREQ(b.samplers[0].name, "sampler__tex");
    EXPECT_EQ(b.samplers[0].reg, 1u);
    ASSERT_EQ(b.inputCount, 2u);
    EXPECT_STREQ(b.inputs[1].semantic, "TEXCOORD");
    EXPECT_EQ(b.inputs[1].index, 1u);
    EXPECT_STREQ(b.code, "void main() {}\n");
    // The length leaves out the closing NUL: 14 visible characters and the newline.
    EXPECT_EQ(b.codeLength, 15u);
    ShaderBlob_Free(&b);
}

TEST(ShaderBlobTest, MalformedBlobsAreRejectedWithAText) {
    const std::vector<uint8_t> good = datafile::WriteShaderBlob(Sample());
    struct Case {
        const char* what;
        size_t at;  // word to overwrite; SIZE_MAX: truncate to value
        uint32_t value;
        const char* text;
    };
    // The header takes 52 bytes, so offset 52 is the first word of the constant-buffer table, a
    // name offset. That table's single row takes 20 bytes and a uniform row 32, which puts u_Arr
    // at 104 and its size at 116. Size 65 from offset 16 ends at 81, one past the buffer's 80.
    const Case cases[] = {
        {"short header", SIZE_MAX, 51, "shorter than its header"},
        {"uniform count beyond the blob", 8, 0x10000000, "uniform table lies outside the blob"},
        {"input table offset beyond", 44, 0xFFFFFFF0u, "vertex-input table lies outside the blob"},
        {"code length beyond", 24, 0xFFFFFFFFu, "program text lies outside the blob"},
        {"name offset beyond", 52, 0x7FFFFFFF, "name outside the blob"},
        {"uniform outside its buffer", 52 + 20 + 32 + 12, 65, "uniform lies outside its constant buffer: u_Arr"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        if (c.at == SIZE_MAX) bytes.resize(c.value);
        else WriteWord(bytes, c.at, c.value);
        ShaderBlob b;
        // Filled with junk so that the null checks below show the parser clearing the result on
        // failure, not memory that happened to be zero.
        std::memset(&b, 0x5A, sizeof b);
        char error[256];
        EXPECT_FALSE(ShaderBlob_Parse(bytes.data(), bytes.size(), &b, error, sizeof error)) << c.what;
        EXPECT_NE(std::string(error).find(c.text), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(b.uniforms, nullptr) << c.what;
        EXPECT_EQ(b.code, nullptr) << c.what;
    }
    // A name that runs to the end of the blob without its NUL.
    std::vector<uint8_t> bytes = good;
    // The name now starts three bytes before the end, and the last byte is overwritten so that no
    // NUL stops it there.
    WriteWord(bytes, 52, static_cast<uint32_t>(bytes.size() - 3));
    bytes.back() = 'x';
    ShaderBlob b;
    char error[256];
    EXPECT_FALSE(ShaderBlob_Parse(bytes.data(), bytes.size(), &b, error, sizeof error));
    EXPECT_STREQ(error, "Invalid shader blob: name without an end inside the blob");
}

TEST(ShaderBlobTest, MutatedBlobsNeverReadOutside) {
    const std::vector<uint8_t> good = datafile::WriteShaderBlob(Sample());
    // A fixed seed gives the same 4000 blobs on every run, so a failure can be repeated.
    std::mt19937 rng(2713);
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> bytes = good;
        int changes = 1 + static_cast<int>(rng() % 4);
        for (int c = 0; c < changes; ++c) {
            size_t at = rng() % bytes.size();
            switch (rng() % 3) {
                case 0: bytes[at] = static_cast<uint8_t>(rng()); break;
                case 1: bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
                default:
                    // The offset is rounded down to a word boundary, as the header and table
                    // fields are words: at 7 overwrites bytes 4 to 7. If at + 4 fits, the rounded
                    // word fits too.
                    if (at + 4 <= bytes.size()) WriteWord(bytes, at & ~size_t(3), static_cast<uint32_t>(rng()));
                    break;
            }
        }
        // A quarter of the rounds also cut the blob, to anything from 0 bytes to one less than its
        // size.
        if (rng() % 4 == 0) bytes.resize(rng() % bytes.size());
        // An exact-size copy, so a read past the end is a fault the
        // sanitizers see.
        std::vector<uint8_t> exact(bytes.begin(), bytes.end());
        ShaderBlob b;
        char error[256] = "";
        if (ShaderBlob_Parse(exact.data(), exact.size(), &b, error, sizeof error)) {
            ++accepted;
            for (uint32_t i = 0; i < b.uniformCount; ++i) {
                // An accepted uniform may name no buffer of the blob, so the range is checked just
                // for those that do. The sum is taken in 64 bits because a wrapped 32-bit one
                // would pass: 0xFFFFFFF0 + 0x20 is 0x10.
                if (b.uniforms[i].buffer < b.constantBufferCount) {
                    EXPECT_LE(uint64_t(b.uniforms[i].offset) + b.uniforms[i].size,
                              b.constantBuffers[b.uniforms[i].buffer].size);
                }
            }
            // strlen itself relies on an accepted program text ending in a NUL. A mutation may put
            // an earlier NUL into the text, hence not equal but at most.
            EXPECT_LE(std::strlen(b.code), b.codeLength);
            ShaderBlob_Free(&b);
        } else {
            ++rejected;
            EXPECT_EQ(std::strncmp(error, "Invalid shader blob: ", 21), 0);
        }
    }
    // Both outcomes must turn up, or the loop would have exercised one path alone.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rejected, 0);
}

}  // namespace
}  // namespace shader_blob_test
