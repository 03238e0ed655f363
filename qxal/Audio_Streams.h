// Streams that turn a streamed sound's encoded data into PCM one chunk at a
// time on a decoder thread: the stream base with its loop region, play
// position and revival rule, the WAV file stream with its header parser, the
// WAV probe, and the texts of the Vorbis decoder's result codes.
#pragma once

#include <cstdint>
#include <string>

#include "qxal/Audio_PcmChunk.h"
#include "qxal/Audio_SoundAsset.h"

class CompressedAudioStream {
public:
    enum : uint32_t { kClosed = 0, kOpening = 1, kDecoding = 2, kEnded = 3, kFailed = 4 };

    virtual ~CompressedAudioStream() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    virtual void CloseWithError(const char* text) = 0;
    // Fills the chunk's free space (whole frames) and tags its format.
    virtual void Decode(PcmChunk* chunk) = 0;
    virtual void Seek(double seconds) = 0;

    bool IsOpen() const { return state_ == kDecoding || state_ == kEnded; }
    uint32_t GetState() const { return state_; }
    const std::string& GetErrorText() const { return errorText_; }
    bool InLoopRegion() const { return loopStart_ <= position_ && position_ < loopEnd_; }
    void SetLoop(bool loop);
    void SetLoopStart(double seconds);
    void SetLoopEnd(double seconds);

    const StreamInfo& Info() const { return info_; }
    int64_t TotalFrames() const { return totalFrames_; }
    int64_t Position() const { return position_; }
    int64_t LoopStart() const { return loopStart_; }
    int64_t LoopEnd() const { return loopEnd_; }
    bool Looping() const { return loop_ != 0; }

protected:
    // rate x seconds truncated, NaN as 0, kept inside 64 bits.
    int64_t SecondsToFrames(double seconds) const;
    // An ended stream decodes again when its position is back inside the data.
    void Revive();

    void* source_ = nullptr;
    int64_t encodedLength_ = 0;
    int64_t totalFrames_ = 0;
    int64_t readCursor_ = 0;
    int64_t position_ = 0;
    int64_t loopStart_ = 0;
    int64_t loopEnd_ = 0;
    uint8_t loop_ = 0;
    StreamInfo info_;
    uint32_t state_ = kClosed;
    std::string errorText_;
};

struct WavHeader {
    uint32_t riffId = 0;
    uint32_t riffSize = 0;
    uint32_t waveId = 0;
    uint16_t audioFormat = 0;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint32_t dataSize = 0;
    uint32_t firstSampleOffset = 0;
    void* file = nullptr;
    std::string errorText;  // empty when the header is good
};

// Reads the header of an open file through the library's file layer; the
// first problem found is left in errorText (and the header forgets the file).
void ParseWavHeader(void* file, WavHeader* header);

class WavFileStream : public CompressedAudioStream {
public:
    explicit WavFileStream(std::string path) : path_(std::move(path)) {}
    ~WavFileStream() override { Close(); }
    WavFileStream(const WavFileStream&) = delete;
    WavFileStream& operator=(const WavFileStream&) = delete;

    void Open() override;
    void Close() override;
    void CloseWithError(const char* text) override;
    void Decode(PcmChunk* chunk) override;
    void Seek(double seconds) override;
    const WavHeader& Header() const { return header_; }

private:
    static int Opened(void* file, void* stream);
    static int Failed(void* stream);
    void Release();
    // The position from the file's, in frames of the data chunk; false when
    // the file cannot tell.
    bool UpdatePosition();

    std::string path_;
    WavHeader header_;
};

// Fills info with a WAV file's rate, channels and length; failures only log.
void ProbeWavFile(const char* path, StreamInfo* info);

const char* VorbisErrorText(int code);

// Ogg Vorbis through the integer decoder, to 16-bit samples.
class VorbisStream : public CompressedAudioStream {
public:
    VorbisStream();
    ~VorbisStream() override;
    VorbisStream(const VorbisStream&) = delete;
    VorbisStream& operator=(const VorbisStream&) = delete;

    void Close() override;
    void CloseWithError(const char* text) override;
    void Decode(PcmChunk* chunk) override;
    void Seek(double seconds) override;

protected:
    // ov_open_callbacks over the data source; false (and the stream failed)
    // when the decoder refuses it.
    bool OpenDecoder(void* dataSource, bool memory);
    void Release();

    void* decoder_;  // the decoder's state (OggVorbis_File)
    bool decoderOpen_ = false;
};

class VorbisMemoryStream : public VorbisStream {
public:
    VorbisMemoryStream(const void* data, uint32_t size);
    void Open() override;
    // The memory callbacks' view (the data source is the stream).
    size_t ReadMemory(void* out, size_t size, size_t count);
    int SeekMemory(int64_t offset, int origin);
    int64_t TellMemory() const { return readCursor_; }

private:
    const uint8_t* data_;
    uint32_t size_;
};

class VorbisFileStream : public VorbisStream {
public:
    explicit VorbisFileStream(std::string path) : path_(std::move(path)) {}
    void Open() override;

private:
    static int Opened(void* file, void* stream);
    static int Failed(void* stream);
    std::string path_;
};

void ProbeVorbisFile(const char* path, StreamInfo* info);
void ProbeVorbisMemory(const void* data, uint32_t size, StreamInfo* info);
// Decodes a whole in-memory Ogg Vorbis sound into one 16-bit chunk whose
// memory comes from the library allocator (AudioFree it, delete the chunk);
// null when it cannot.
PcmChunk* DecodeVorbisMemory(const void* data, uint32_t size);

// The decoded whole image as one block for the loader (its memory passes to
// the buffer); false when it cannot be decoded.
bool VorbisDecodeMemoryImage(const void* image, uint32_t size, DecodedChunk* out);
// The readers above as the sound loader's hook set.
AudioSoundDataHooks Audio_SoundDataReaders();
