// Writes the seed WAV images of the WAV fuzz targets into the folder given:
// short tones in each sample format a game file may carry (8-bit unsigned
// mono, 16-bit stereo, 32-bit float mono), so that the fuzzers start inside
// the chunk walker and the sample readers rather than at the first tag.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

void U16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void U32(std::vector<uint8_t>& out, uint32_t v) {
    U16(out, v & 0xFFFF);
    U16(out, v >> 16);
}
void Tag(std::vector<uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

// format 1 (integer PCM) or 3 (float); bits 8, 16 or 32.
std::vector<uint8_t> Tone(uint16_t format, uint16_t bits, uint16_t channels, uint32_t rate, uint32_t frames) {
    const uint32_t align = channels * bits / 8;
    std::vector<uint8_t> data;
    for (uint32_t f = 0; f < frames; ++f) {
        const double v = 0.5 * std::sin(2.0 * 3.14159265358979323846 * 440.0 * f / rate);
        for (uint16_t c = 0; c < channels; ++c) {
            if (bits == 8) {
                data.push_back(uint8_t(std::lround(v * 127.0) + 128));
            } else if (bits == 16) {
                U16(data, uint16_t(int16_t(std::lround(v * 32767.0))));
            } else {
                const float s = float(v);
                uint32_t word;
                std::memcpy(&word, &s, 4);
                U32(data, word);
            }
        }
    }
    std::vector<uint8_t> out;
    Tag(out, "RIFF");
    U32(out, uint32_t(36 + data.size()));
    Tag(out, "WAVE");
    Tag(out, "fmt ");
    U32(out, 16);
    U16(out, format);
    U16(out, channels);
    U32(out, rate);
    U32(out, rate * align);
    U16(out, uint16_t(align));
    U16(out, bits);
    Tag(out, "data");
    U32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    struct Seed {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Seed seeds[] = {{"tone_u8_mono.wav", Tone(1, 8, 1, 22050, 200)},
                          {"tone_s16_stereo.wav", Tone(1, 16, 2, 44100, 200)},
                          {"tone_f32_mono.wav", Tone(3, 32, 1, 48000, 200)}};
    for (const Seed& seed : seeds) {
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f || std::fwrite(seed.bytes.data(), 1, seed.bytes.size(), f) != seed.bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            if (f) std::fclose(f);
            return 1;
        }
        std::fclose(f);
    }
    return 0;
}
