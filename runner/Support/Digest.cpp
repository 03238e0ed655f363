/*
 * Computes MD5 and SHA-1 digests over data given in pieces, and converts between bytes and base64
 * text. Both digests collect input in a 64-byte block, run the transform whenever it fills, and
 * finish by padding and appending the message length in bits. The calls go in order: MD5Init,
 * MD5Update, MD5Final, MD5_FormatDigest, and likewise SHA1Reset, SHA1Input, SHA1Result,
 * SHA1_FormatDigest. MD5 reads and writes its words low byte first, SHA-1 high byte first. The
 * base64 functions keep no state and work within the buffer size they are given.
 */
#include "runner/Support/Digest.h"

#include <cstdio>
#include <cstring>

#include "runner/Code/Error.h"

namespace digest_md5 {

// n must be 1 to 31: with 0 the right shift would be by 32, which is undefined. SHA-1 uses it too.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// One constant for each of the 64 steps: entry k is the whole part of 2^32 times the absolute sine
// of k + 1 radians.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
// One row for each round of 16 steps, its four rotations repeating.
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace digest_md5

void MD5Transform(uint32_t state[4], const uint8_t block[64]) {
    uint32_t x[16];
    // Words are assembled byte by byte, so neither the host's byte order nor the block's alignment
    // matters: bytes 01 02 03 04 give 0x04030201.
    for (int k = 0; k < 16; ++k)
        x[k] = uint32_t(block[4 * k]) | uint32_t(block[4 * k + 1]) << 8 | uint32_t(block[4 * k + 2]) << 16 |
               uint32_t(block[4 * k + 3]) << 24;
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    // Each round of 16 steps has its own mixing function and its own order of the words. The
    // multipliers 5, 3 and 7 are odd, so g takes every value from 0 to 15 once a round; for k = 17
    // it is 86 & 15 = 6.
    for (int k = 0; k < 64; ++k) {
        uint32_t f;
        int g;
        if (k < 16) {
            f = (b & c) | (~b & d);
            g = k;
        } else if (k < 32) {
            f = (b & d) | (c & ~d);
            g = (5 * k + 1) & 15;
        } else if (k < 48) {
            f = b ^ c ^ d;
            g = (3 * k + 5) & 15;
        } else {
            f = c ^ (b | ~d);
            g = (7 * k) & 15;
        }
        // The old d is saved because it becomes the new a, while the old a is still needed to
        // compute b.
        const uint32_t t = d;
        d = c;
        c = b;
        b = b + digest_md5::Rotl(a + f + digest_md5::kSine[k] + x[g], digest_md5::kShift[k]);
        a = t;
    }
    // Adding to the earlier state chains the blocks together; the sums wrap at 32 bits by design.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

void MD5Init(MD5Context* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    ctx->state[0] = 0x67452301;
    ctx->state[1] = 0xefcdab89;
    ctx->state[2] = 0x98badcfe;
    ctx->state[3] = 0x10325476;
}

void MD5Update(MD5Context* ctx, const void* data, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The fill of the block follows from the bit count, so it must be read before the count grows.
    // After 70 bytes the count is 560 bits: 560 >> 3 is 70, and 70 & 63 leaves 6 bytes waiting.
    size_t used = (ctx->count[0] >> 3) & 63;
    const uint64_t bits = (uint64_t(ctx->count[1]) << 32 | ctx->count[0]) + uint64_t(count) * 8;
    ctx->count[0] = uint32_t(bits);
    ctx->count[1] = uint32_t(bits >> 32);
    while (count > 0) {
        // Takes what still fits in the block. With 60 bytes waiting and 10 given, 4 complete the
        // block and 6 start the next.
        const size_t take = count < 64 - used ? count : 64 - used;
        std::memcpy(ctx->block + used, p, take);
        used += take;
        p += take;
        count -= take;
        if (used == 64) {
            MD5Transform(ctx->state, ctx->block);
            used = 0;
        }
    }
}

// Padding goes through MD5Update and changes the state, so a second call would give another
// digest; MD5Init must come before the context is used again.
void MD5Final(MD5Context* ctx) {
    uint8_t length[8];
    // The length is saved first, as the padding below adds to the count.
    for (int k = 0; k < 8; ++k) length[k] = uint8_t(ctx->count[k / 4] >> (8 * (k % 4)));
    const size_t used = (ctx->count[0] >> 3) & 63;
    static const uint8_t kPad[64] = {0x80};
    // Pads to 56 bytes in a block, leaving 8 for the length. With 3 bytes waiting it adds 53; with
    // 60 it adds 60 and ends in the next block. The longest padding, at 56 waiting, is 64 bytes,
    // the size of kPad.
    MD5Update(ctx, kPad, used < 56 ? 56 - used : 120 - used);
    MD5Update(ctx, length, 8);
    for (int k = 0; k < 16; ++k) ctx->digest[k] = uint8_t(ctx->state[k / 4] >> (8 * (k % 4)));
}

void MD5_FormatDigest(const MD5Context* ctx, char out[33]) {
    // Each call writes two digits and a terminator that the next pair overwrites; the last
    // terminator lands in out[32].
    for (int k = 0; k < 16; ++k) std::snprintf(out + 2 * k, 3, "%02x", ctx->digest[k]);
}

// --- SHA-1 -------------------------------------------------------------------

void SHA1Reset(SHA1Context* ctx) {
    // Also clears the computed and corrupted flags, which would otherwise make SHA1Input refuse
    // data.
    std::memset(ctx, 0, sizeof *ctx);
    ctx->digest[0] = 0x67452301;
    ctx->digest[1] = 0xEFCDAB89;
    ctx->digest[2] = 0x98BADCFE;
    ctx->digest[3] = 0x10325476;
    ctx->digest[4] = 0xC3D2E1F0;
}

// Expects all 64 bytes of the block to be filled, and empties it by setting blockIndex to 0.
void SHA1ProcessMessageBlock(SHA1Context* ctx) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = uint32_t(ctx->block[4 * t]) << 24 | uint32_t(ctx->block[4 * t + 1]) << 16 |
               uint32_t(ctx->block[4 * t + 2]) << 8 | uint32_t(ctx->block[4 * t + 3]);
    // Stretches the 16 words to 80, each from four earlier ones: w[16] comes from w[13], w[8],
    // w[2] and w[0].
    for (int t = 16; t < 80; ++t) w[t] = digest_md5::Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = ctx->digest[0], b = ctx->digest[1], c = ctx->digest[2], d = ctx->digest[3], e = ctx->digest[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        // Computed before the variables move along, since it needs the old values of all five.
        const uint32_t temp = digest_md5::Rotl(a, 5) + f + e + w[t] + k;
        e = d;
        d = c;
        c = digest_md5::Rotl(b, 30);
        b = a;
        a = temp;
    }
    ctx->digest[0] += a;
    ctx->digest[1] += b;
    ctx->digest[2] += c;
    ctx->digest[3] += d;
    ctx->digest[4] += e;
    ctx->blockIndex = 0;
}

void SHA1Input(SHA1Context* ctx, const void* data, size_t count) {
    // Empty input returns before the check below, so it does no harm even after the result was
    // taken.
    if (count == 0) return;
    // The result closes the context: further data marks it corrupted, and SHA1Result then answers
    // 0.
    if (ctx->computed) ctx->corrupted = 1;
    if (ctx->corrupted) return;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t n = 0; n < count && !ctx->corrupted; ++n) {
        ctx->block[ctx->blockIndex++] = p[n];
        ctx->lengthLow += 8;
        // The low word wraps to 0 after 2^32 bits, which is 512 MiB, and carries into the high
        // word. If that wraps too, the length no longer fits and the context is marked corrupted.
        if (ctx->lengthLow == 0) {
            ++ctx->lengthHigh;
            if (ctx->lengthHigh == 0) ctx->corrupted = 1;
        }
        // A full block is processed at once, so blockIndex is 0 to 63 between calls and SHA1Result
        // has room for its 0x80 byte.
        if (ctx->blockIndex == 64) SHA1ProcessMessageBlock(ctx);
    }
}

// Answers 1 with the digest ready, or 0 for a corrupted context. The computed flag keeps a
// repeated call from padding again, so the digest stays the same.
int SHA1Result(SHA1Context* ctx) {
    if (ctx->corrupted) return 0;
    if (!ctx->computed) {
        int32_t i = ctx->blockIndex;
        ctx->block[i++] = 0x80;
        // The length needs bytes 56 to 63. A 55-byte tail gives i = 56 and fits; a 56-byte tail
        // gives i = 57, so this block is filled with zeros and the length goes into another.
        if (i > 56) {
            while (i < 64) ctx->block[i++] = 0;
            SHA1ProcessMessageBlock(ctx);
            i = 0;
        }
        while (i < 56) ctx->block[i++] = 0;
        // High byte first, high word first: for a 3-byte message lengthLow is 24 and lands in byte
        // 63.
        for (int k = 0; k < 4; ++k) {
            ctx->block[56 + k] = uint8_t(ctx->lengthHigh >> (24 - 8 * k));
            ctx->block[60 + k] = uint8_t(ctx->lengthLow >> (24 - 8 * k));
        }
        SHA1ProcessMessageBlock(ctx);
        std::memset(ctx->block, 0, sizeof ctx->block);
        ctx->lengthLow = ctx->lengthHigh = 0;
        ctx->computed = 1;
    }
    return 1;
}

void SHA1_FormatDigest(const SHA1Context* ctx, char out[41]) {
    // The words are already in high-byte-first order, so printing each as eight digits gives the
    // usual text, 40 digits and a terminator.
    for (int k = 0; k < 5; ++k) std::snprintf(out + 8 * k, 9, "%08x", ctx->digest[k]);
}

// --- base64 ------------------------------------------------------------------

namespace digest_base64 {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of an alphabet character, -1 for anything else.
int Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    // The padding sign '=' and white space end up here, so decoding stops at them.
    return -1;
}

}  // namespace digest_base64

void base64_encode(const void* data, size_t length, char* buffer, size_t size) {
    // Four characters for each three bytes begun, plus the terminator: 4 bytes need 9, and 0 bytes
    // need 1. When the buffer is too small nothing is written to it.
    const size_t needed = 4 * ((length + 2) / 3) + 1;
    if (buffer == nullptr || needed > size) {
        Error_Raise("base64_encode:: error too small a buffer passed in to base64_encode, encoded size %d, buffer size %d\n",
                    static_cast<int>(needed), static_cast<int>(size));
        return;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    char* out = buffer;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        // Three bytes make 24 bits, cut into four 6-bit indexes: "Man" is 0x4D616E, giving 19, 22,
        // 5 and 46, or "TWFu".
        const uint32_t g = uint32_t(p[i]) << 16 | uint32_t(p[i + 1]) << 8 | p[i + 2];
        *out++ = digest_base64::kAlphabet[g >> 18];
        *out++ = digest_base64::kAlphabet[(g >> 12) & 63];
        *out++ = digest_base64::kAlphabet[(g >> 6) & 63];
        *out++ = digest_base64::kAlphabet[g & 63];
    }
    // One byte left gives two characters and "==", two bytes give three and "=". "M" alone is
    // 0x4D0000, giving 19 and 16, or "TQ==".
    if (i < length) {
        const bool two = length - i == 2;
        const uint32_t g = uint32_t(p[i]) << 16 | (two ? uint32_t(p[i + 1]) << 8 : 0);
        *out++ = digest_base64::kAlphabet[g >> 18];
        *out++ = digest_base64::kAlphabet[(g >> 12) & 63];
        *out++ = two ? digest_base64::kAlphabet[(g >> 6) & 63] : '=';
        *out++ = '=';
    }
    *out = 0;
}

// Counts the bytes without decoding, the terminator left out. Only the last group is examined, so
// a text with a foreign character earlier gets a larger count than base64_decode writes.
int32_t base64_decode_len(const char* text) {
    if (text == nullptr) return 0;
    const size_t n = std::strlen(text);
    if (n == 0) return 0;
    // The start of the last group of four, whole or partial: 0 for a length of 4, and 4 for a
    // length of 5. "TQ==" has one valid character after its first, so it counts 1 byte.
    const size_t s = (n + 3) / 4 * 4 - 4;
    size_t count = 0;
    for (size_t k = s + 1; k < n && k < s + 4 && digest_base64::Value(static_cast<unsigned char>(text[k])) >= 0; ++k)
        ++count;
    const size_t total = 3 * (s / 4) + count;
    return total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

size_t base64_decode(const char* text, uint8_t* buffer, size_t size, bool zeroTerminate) {
    if (buffer == nullptr || size == 0) return 0;
    // Keeps a byte back for the terminator; with a size of 1 only the terminator is written.
    const size_t room = zeroTerminate ? size - 1 : size;
    size_t written = 0;
    uint32_t group = 0;
    int have = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p && written < room; ++p) {
        const int v = digest_base64::Value(*p);
        // The first character outside the alphabet ends the text; what was decoded before it is
        // kept.
        if (v < 0) break;
        group = group << 6 | uint32_t(v);
        if (++have == 4) {
            for (int k = 2; k >= 0 && written < room; --k) buffer[written++] = uint8_t(group >> (8 * k));
            group = 0;
            have = 0;
        }
    }
    // A final partial group of k characters gives k - 1 bytes.
    if (have >= 2) {
        // Moves the partial group up to where a full one would stand. "TQ" gives 1232, shifted by
        // 12 to 0x4D0000, whose top byte is "M". A single leftover character holds just 6 bits and
        // gives nothing.
        group <<= 6 * (4 - have);
        for (int k = 0; k < have - 1 && written < room; ++k) buffer[written++] = uint8_t(group >> (16 - 8 * k));
    }
    // written is at most size - 1 here, and the terminator is not part of the returned count.
    if (zeroTerminate) buffer[written] = 0;
    return written;
}
