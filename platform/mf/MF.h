// The media layer: a source reader over FFmpeg. It opens a local file (or a
// memory image), lists its streams, reads decoded samples of the first video
// and the first audio stream one at a time with end-of-stream and type-change
// flags, and seeks. Video comes as 32-bit B, G, R, X rows a stride apart;
// audio as interleaved signed 16-bit samples at the stream's rate, mono kept,
// anything with more channels mixed down to stereo. Times are in 100 ns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace mf {

// ReadSample flags.
constexpr uint32_t kFlagError = 0x1;
constexpr uint32_t kFlagEndOfStream = 0x2;
constexpr uint32_t kFlagNewStream = 0x4;
constexpr uint32_t kFlagNativeTypeChanged = 0x10;
constexpr uint32_t kFlagCurrentTypeChanged = 0x20;

// Source characteristics: the source can seek.
constexpr uint32_t kCanSeek = 0x2;

// Largest frame side accepted.
constexpr uint32_t kMaxFrameSide = 8192;

// Error codes (negative; FFmpeg's own codes pass through as they are).
constexpr int32_t kErrorInvalidStream = -0x3EE00001;
constexpr int32_t kErrorUnsupported = -0x3EE00002;
constexpr int32_t kErrorUnavailable = -0x3EE00003;

enum class MajorType { Unknown, Video, Audio };

// The decoded audio format (the leading fields of a wave format header).
struct AudioFormat {
    uint16_t formatTag = 1;  // PCM
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 16;
    uint16_t extraSize = 0;
};

struct Sample {
    int64_t time = 0;      // 100 ns
    int64_t duration = 0;  // 100 ns, 0 when unknown
    std::vector<uint8_t> data;
};

class SourceReader {
public:
    virtual ~SourceReader() = default;
    // Streams of the file in order; Unknown for those the reader skips.
    virtual int32_t StreamCount() const = 0;
    virtual MajorType StreamType(int32_t stream) const = 0;
    // The first video stream's frame size and row stride in bytes; false
    // without a video stream.
    virtual bool VideoFormat(uint32_t* width, uint32_t* height, uint32_t* stride) const = 0;
    // The first audio stream's decoded format; false without one.
    virtual bool GetAudioFormat(AudioFormat* format) const = 0;
    virtual int64_t Duration() const = 0;
    virtual uint32_t Characteristics() const = 0;
    // Reads the next sample of any stream. 0 and *stream / *flags set; a
    // sample is delivered when *hasSample. A negative answer is an error.
    virtual int32_t ReadSample(int32_t* stream, uint32_t* flags, bool* hasSample, Sample* sample) = 0;
    // Repositions to a time (100 ns): the next samples start there.
    virtual int32_t SetCurrentPosition(int64_t time) = 0;
};

// Where failure messages go (the engine points it at its debug console);
// standard error by default.
extern void (*g_Print)(const char* text);

// Whether the decoding libraries are present in this build.
bool LibrariesAvailable();

// Opens a local file; only the "file" protocol is allowed, so URLs of other
// protocols are refused without a connection. Failures print the step's
// message and " Error: %.2X.\n" on the debug console.
int32_t CreateSourceReader(const char* path, std::unique_ptr<SourceReader>* out);
// Opens a memory image (copied).
int32_t CreateSourceReaderFromMemory(const uint8_t* bytes, size_t size, std::unique_ptr<SourceReader>* out);

// Test and benchmark media: FFV1 video (lossless, 0RGB) and optional PCM
// audio (a 1 kHz tone at 48 kHz, `channels` channels) in Matroska. Frame i's
// pixel (x, y) is FixturePixel(i, x, y).
struct FixtureOptions {
    int32_t width = 50;
    int32_t height = 30;
    int32_t frames = 30;
    int32_t fps = 30;
    int32_t audioChannels = 2;  // 0: no audio stream
};
bool WriteFixture(const char* path, const FixtureOptions& options);
// R, G, B of a fixture pixel.
void FixturePixel(int32_t frame, int32_t x, int32_t y, uint8_t rgb[3]);

}  // namespace mf
