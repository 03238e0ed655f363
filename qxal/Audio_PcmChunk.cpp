/*
 * Matches raw samples to the layer's buffer formats and loads them into new buffers.
 * LoadWavFromMemory walks the chunks of a WAV image with a bounds-tested Reader and hands the
 * samples to CreateBufferFromPcm, which returns a buffer name the caller then owns, or 0 on
 * failure. PcmChunk takes its format from the wider table in PcmFormatFor, which the WAV path does
 * not use.
 */
#include "qxal/Audio_PcmChunk.h"

#include <cstring>

#include "qxal/Audio_Platform.h"

namespace audio_pcm_chunk {

// A little-endian cursor. The reading methods do not test bounds, so call Has for the bytes first;
// that also keeps at from passing size.
struct Reader {
    const uint8_t* data;
    uint32_t size;
    uint32_t at = 0;

    // Subtracting keeps this right for huge n, where at + n could wrap round and seem to fit.
    bool Has(uint32_t n) const { return n <= size - at; }
    uint16_t U16() {
        const uint16_t v = uint16_t(data[at] | (data[at + 1] << 8));
        at += 2;
        return v;
    }
    // Built byte by byte, so alignment and the host's byte order do not matter: 44 AC 00 00 gives
    // 44100.
    uint32_t U32() {
        const uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                           uint32_t(data[at + 3]) << 24;
        at += 4;
        return v;
    }
    // Moves on four bytes whether or not the tag matches.
    bool Tag(const char* four) {
        const bool same = std::memcmp(data + at, four, 4) == 0;
        at += 4;
        return same;
    }
};

}  // namespace audio_pcm_chunk

// Six channels of 2 bytes pick row 3, column 1: AL_FORMAT_51CHN16. Counts of 3 or 5 channels, and
// 8-byte samples beyond stereo, give -1.
ALenum PcmFormatFor(int32_t channels, int32_t bytesPerSample) {
    int column;
    switch (bytesPerSample) {
        case 1: column = 0; break;
        case 2: column = 1; break;
        case 4: column = 2; break;
        case 8: column = 3; break;
        default: return -1;
    }
    static const ALenum kTable[][4] = {
        {AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO_DOUBLE},
        {AL_FORMAT_STEREO8, AL_FORMAT_STEREO16, AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO_DOUBLE},
        {AL_FORMAT_QUAD8, AL_FORMAT_QUAD16, AL_FORMAT_QUAD32, -1},
        {AL_FORMAT_51CHN8, AL_FORMAT_51CHN16, AL_FORMAT_51CHN32, -1},
        {AL_FORMAT_61CHN8, AL_FORMAT_61CHN16, AL_FORMAT_61CHN32, -1},
        {AL_FORMAT_71CHN8, AL_FORMAT_71CHN16, AL_FORMAT_71CHN32, -1},
    };
    int row;
    switch (channels) {
        case 1: row = 0; break;
        case 2: row = 1; break;
        case 4: row = 2; break;
        case 6: row = 3; break;
        case 7: row = 4; break;
        case 8: row = 5; break;
        default: return -1;
    }
    return kTable[row][column];
}

void PcmChunk::SetChunkFormat(uint32_t frequency, int32_t channels, int32_t bytesPerSample) {
    frequency_ = frequency;
    format_ = PcmFormatFor(channels, bytesPerSample);
    if (format_ == -1) AudioLog(2, "Error: Failed to set buffer format\n");
}

ALuint CreateBufferFromPcm(const void* data, uint32_t size, int32_t channels, int32_t bits, float rate) {
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return 0;
    ALuint name = 0;
    qxalGenBuffers(1, &name);
    if (qxalGetError() != AL_NO_ERROR || name == 0) return 0;
    const ALenum format = channels == 1 ? (bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16)
                                        : (bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16);
    // Whole frames only: a trailing part of a frame would refuse the upload.
    const uint32_t frameBytes = uint32_t(channels) * uint32_t(bits / 8);
    // Stereo 16-bit has 4-byte frames, so 1003 bytes become 1000.
    const uint32_t whole = size - size % frameBytes;
    // The range test also turns a NaN into 0; casting a value that int32_t cannot hold would be
    // undefined.
    const int32_t frequency = rate >= 1.0f && rate < 2147483648.0f ? int32_t(rate) : 0;
    if (whole <= 0x7FFFFFFFu) qxalBufferData(name, format, data, int32_t(whole), frequency);
    if (whole > 0x7FFFFFFFu || qxalGetError() != AL_NO_ERROR) {
        qxalDeleteBuffers(1, &name);  // nothing may keep a buffer that holds no data
        // Reads away a pending error so that a later, unrelated check does not report it.
        qxalGetError();
        return 0;
    }
    return name;
}

ALuint LoadWavFromMemory(const void* data, uint32_t size) {
    if (!data || size < 4) return 0;
    audio_pcm_chunk::Reader in{static_cast<const uint8_t*>(data), size};
    if (!in.Tag("RIFF") || !in.Has(8)) return 0;
    // The size stored in the RIFF header is ignored; the real image size sets the bounds.
    in.U32();
    if (!in.Tag("WAVE")) return 0;
    bool haveFormat = false;
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    while (true) {
        if (!in.Has(8)) return 0;  // no data chunk inside the image
        const uint32_t idAt = in.at;
        in.at += 4;
        const uint32_t chunkSize = in.U32();
        if (!in.Has(chunkSize)) return 0;  // the chunk runs past the image
        const uint8_t* id = in.data + idAt;
        if (std::memcmp(id, "data", 4) == 0) {
            // The format must come before the samples, and the first data chunk ends the walk.
            if (!haveFormat) return 0;
            // 0 never ends and a huge rate overflows the mixer's step.
            if (rate < 1 || rate > 192000) return 0;
            return CreateBufferFromPcm(in.data + in.at, chunkSize, channels, bits, float(rate));
        }
        if (std::memcmp(id, "fmt ", 4) == 0) {
            if (chunkSize < 16) return 0;
            const uint32_t bodyAt = in.at;
            const uint16_t tag = in.U16();
            channels = in.U16();
            rate = in.U32();
            in.U32();  // byte rate
            in.U16();  // block align
            bits = in.U16();
            if (tag != 1) return 0;
            haveFormat = true;
            // Skips any extension after the 16 bytes read, such as the last 2 of an 18-byte chunk.
            in.at = bodyAt + chunkSize;
        } else {
            in.at += chunkSize;
        }
        // Chunks are padded to even length and the pad is not counted in their size: a 5-byte
        // chunk takes up 6.
        if (chunkSize % 2 == 1) {
            if (!in.Has(1)) return 0;
            in.at += 1;
        }
    }
}
