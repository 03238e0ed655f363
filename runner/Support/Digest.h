// MD5 and SHA-1 digests, shared by the buffer, string and file digest
// builtins, and the base64 coder of the runner.
#pragma once

#include <cstddef>
#include <cstdint>

// --- MD5 ---------------------------------------------------------------------

struct MD5Context {
    uint32_t count[2];  // bits fed so far, low word first
    uint32_t state[4];
    uint8_t block[64];
    uint8_t digest[16];  // set by MD5Final
};

void MD5Init(MD5Context* ctx);
void MD5Update(MD5Context* ctx, const void* data, size_t count);
// Pads, finishes and keeps the digest in ctx->digest.
void MD5Final(MD5Context* ctx);
void MD5Transform(uint32_t state[4], const uint8_t block[64]);

// --- SHA-1 -------------------------------------------------------------------

struct SHA1Context {
    uint32_t digest[5];
    uint32_t lengthLow;   // message length in bits
    uint32_t lengthHigh;
    uint8_t block[64];
    int32_t blockIndex;
    uint8_t computed;
    uint8_t corrupted;
};

void SHA1Reset(SHA1Context* ctx);
// Input after SHA1Result, or a message longer than 2^64 - 1 bits, marks the
// context corrupted.
void SHA1Input(SHA1Context* ctx, const void* data, size_t count);
// 1 with the digest in ctx->digest (also when called again), 0 when corrupted.
int SHA1Result(SHA1Context* ctx);
void SHA1ProcessMessageBlock(SHA1Context* ctx);

// Lowercase hexadecimal texts: MD5 needs 33 bytes, SHA-1 41, terminator
// included.
void MD5_FormatDigest(const MD5Context* ctx, char out[33]);
void SHA1_FormatDigest(const SHA1Context* ctx, char out[41]);

// --- base64 ------------------------------------------------------------------

// Writes the padded base64 text of length bytes and a terminator into buffer
// (size bytes). When the text does not fit, raises "base64_encode:: error too
// small a buffer ..." and writes nothing.
void base64_encode(const void* data, size_t length, char* buffer, size_t size);
// The number of bytes text decodes to, from its length and its last group.
int32_t base64_decode_len(const char* text);
// Decodes text up to the first "=", non-alphabet character or the end; writes
// at most size bytes (size - 1 and a terminator when zeroTerminate). Returns
// the number of decoded bytes written, terminator not counted.
size_t base64_decode(const char* text, uint8_t* buffer, size_t size, bool zeroTerminate);
