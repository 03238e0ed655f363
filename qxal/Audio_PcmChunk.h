// Decoded sample blocks on their way to the OpenAL-style layer's buffers,
// the format a block is tagged with, and plain RIFF/WAVE data in memory made
// into one buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "qxal/QXOpenAL/QXOpenAL.h"

// A fixed-size block of decoded bytes (the memory belongs to the queue that
// made it), with markers mapping frame offsets in the block back to stream
// positions.
class PcmChunk {
public:
    PcmChunk(uint8_t* data, uint32_t capacity, ALuint bufferName)
        : data_(data), capacity_(capacity), bufferName_(bufferName) {}

    uint8_t* Data() const { return data_; }
    ALenum Format() const { return format_; }
    ALuint BufferName() const { return bufferName_; }
    uint32_t Frequency() const { return frequency_; }
    uint32_t Filled() const { return filled_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t FreeSpace() const { return capacity_ - filled_; }
    uint8_t* WritePointer() const { return data_ + filled_; }
    const std::vector<StreamPosition>& Markers() const { return markers_; }
    void AddMarker(int64_t frameOffset, int64_t streamPosition) { markers_.push_back({frameOffset, streamPosition}); }
    // Bytes written at the write pointer (never past the capacity).
    void Advance(uint32_t bytes) { filled_ += bytes < FreeSpace() ? bytes : FreeSpace(); }
    void Reset() {
        markers_.clear();
        filled_ = 0;
    }
    // Stores the rate and the format for the layout; an unsupported layout
    // stores -1 and logs an error.
    void SetChunkFormat(uint32_t frequency, int32_t channels, int32_t bytesPerSample);

private:
    uint8_t* data_;
    uint32_t capacity_;
    uint32_t filled_ = 0;
    std::vector<StreamPosition> markers_;
    ALuint bufferName_;
    uint32_t frequency_ = 0;
    ALenum format_ = -1;
};

// The format for channels x bytes per sample, or -1.
ALenum PcmFormatFor(int32_t channels, int32_t bytesPerSample);

// One buffer over mono or stereo 8- or 16-bit data (not copied: the data
// must outlive the buffer); 0 when it cannot be made.
ALuint CreateBufferFromPcm(const void* data, uint32_t size, int32_t channels, int32_t bits, float rate);
// One buffer from a RIFF/WAVE image in memory (PCM only); 0 for anything
// else.
ALuint LoadWavFromMemory(const void* data, uint32_t size);
inline ALuint Audio_CreateBufferFromWavImage(const void* image, uint32_t size) { return LoadWavFromMemory(image, size); }
