/*
 * Reads WAV files as PCM frames, probes them for their format and gives texts for Vorbis error
 * codes. Open requests the file; its callbacks parse the header and move the stream to decoding or
 * failed, and Decode fills chunks from there. ParseWavHeader serves both the stream and the probe.
 * Positions and loop points count frames, not bytes, and position_ is worked out from the file
 * offset after a read or seek. A stream that has ended resumes through Revive once a seek or loop
 * change gives it frames to play.
 */
#include "qxal/Audio_Streams.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "qxal/Audio_Platform.h"

namespace audio_streams {

bool ReadExactly(void* file, void* out, size_t n) { return Audio_FileRead(out, 1, n, file) == n; }

uint32_t U32At(const uint8_t* p) {
    // Each byte is widened before its shift, as a top byte of 0x80 or more shifted by 24 would
    // overflow an int.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

bool SupportedRate(uint32_t rate) {
    for (uint32_t r : {5512u, 11025u, 22050u, 32000u, 44100u, 48000u})
        if (rate == r) return true;
    return false;
}

// Skips a chunk body and RIFF's pad byte after an odd size.
bool Skip(void* file, uint32_t size) {
    // Widened to 64 bits so that a size of 0xFFFFFFFF plus its pad byte does not wrap to 0.
    return Audio_FileSeek(file, int64_t(size) + int64_t(size & 1u), SEEK_CUR) == 0;
}

struct ProbeContext {
    StreamInfo* info;
};

// Writes to info only after the whole header has passed, so a failed probe leaves the earlier
// values alone.
int ProbeOpened(void* file, void* context) {
    StreamInfo* info = static_cast<ProbeContext*>(context)->info;
    if (!file) {
        AudioLog(2, "Error: Failed to open file stream\n");
        return 0;
    }
    WavHeader header;
    ParseWavHeader(file, &header);
    if (!header.errorText.empty()) {
        Audio_FileClose(file);
        AudioLog(2, "Error: Failed to open file stream: %s\n", header.errorText.c_str());
        return 0;
    }
    info->sampleRate = header.sampleRate;
    info->channels = header.channels;
    // Bytes over bytes per second: 176400 / (4 * 44100) is 1 second of 16-bit stereo. The parser
    // accepts no block align or rate of 0, so the divisor cannot be 0.
    info->duration = double(header.dataSize) / (double(header.blockAlign) * double(header.sampleRate));
    Audio_FileClose(file);
    return 1;
}

int ProbeFailed(void*) {
    AudioLog(2, "Error: Failed to open file stream\n");
    return 0;
}

}  // namespace audio_streams

int64_t CompressedAudioStream::SecondsToFrames(double seconds) const {
    const double frames = std::trunc(double(info_.sampleRate) * seconds);
    if (std::isnan(frames)) return 0;
    if (frames >= 9.0e18) return int64_t(9.0e18);
    if (frames <= -9.0e18) return -int64_t(9.0e18);
    return int64_t(frames);
}

// Brings an ended stream back to decoding when frames are left or a loop can carry it on. Other
// states stay as they are, so a closed or failed stream is not restarted.
void CompressedAudioStream::Revive() {
    if (state_ != kEnded) return;
    if (position_ < totalFrames_ || (loop_ && InLoopRegion())) state_ = kDecoding;
}

void CompressedAudioStream::SetLoop(bool loop) {
    loop_ = loop ? 1 : 0;
    Revive();
}

// With 1000 frames and loopEnd_ at 800, a start at frame 900 becomes 799, which leaves one frame
// to loop.
void CompressedAudioStream::SetLoopStart(double seconds) {
    const int64_t f = SecondsToFrames(seconds);
    if (f >= totalFrames_)
        loopStart_ = totalFrames_ - 1 > 0 ? totalFrames_ - 1 : 0;
    else if (f < 0)
        loopStart_ = 0;
    else if (f >= loopEnd_)
        loopStart_ = loopEnd_ - 1 > 0 ? loopEnd_ - 1 : 0;
    else
        loopStart_ = f;
    Revive();
}

// Frame 0 means the end of the stream, and so does a time shorter than one frame, which truncates
// to 0. With loopStart_ at 200 in 1000 frames, an end at 150 becomes 201.
void CompressedAudioStream::SetLoopEnd(double seconds) {
    const int64_t f = SecondsToFrames(seconds);
    if (f == 0 || f > totalFrames_)
        loopEnd_ = totalFrames_;
    else if (f < 0)
        loopEnd_ = 1;
    else if (f <= loopStart_)
        loopEnd_ = loopStart_ + 1 < totalFrames_ ? loopStart_ + 1 : totalFrames_;
    else
        loopEnd_ = f;
    Revive();
}

// errorText must be empty on entry, since text there counts as failure, and it is empty on return
// only if the header passed. The file stays open either way and its offset has moved, so the
// caller closes it and seeks before reading samples.
void ParseWavHeader(void* file, WavHeader* header) {
    using namespace audio_streams;
    header->file = file;
    uint8_t riff[12];
    if (!ReadExactly(file, riff, 12)) {
        header->errorText = "Failed to read RIFF header\n";
    } else {
        header->riffId = U32At(riff);
        header->riffSize = U32At(riff + 4);
        header->waveId = U32At(riff + 8);
        if (header->riffId != 0x46464952u)
            header->errorText = "File is not of RIFF format\n";
        else if (header->riffSize < 4)
            header->errorText = "RIFF chunk size is invalid\n";
        else if (header->waveId != 0x45564157u)
            header->errorText = "File is not of WAV format\n";
    }
    if (!header->errorText.empty()) {
        header->file = nullptr;
        return;
    }
    bool haveFormat = false, haveData = false;
    // The two chunks may come in either order. Running out of chunks just ends the loop; the
    // checks after it name the one not found.
    while (!(haveFormat && haveData)) {
        uint8_t chunk[8];
        if (!ReadExactly(file, chunk, 8)) break;
        const uint32_t size = U32At(chunk + 4);
        if (std::memcmp(chunk, "fmt", 3) == 0) {
            uint8_t body[16];
            if (size < 16 || !ReadExactly(file, body, 16)) {
                header->errorText = "Failed to read 'fmt' subchunk\n";
                break;
            }
            header->audioFormat = U16At(body);
            header->channels = U16At(body + 2);
            header->sampleRate = U32At(body + 4);
            header->byteRate = U32At(body + 8);
            header->blockAlign = U16At(body + 12);
            header->bitsPerSample = U16At(body + 14);
            // 16-bit stereo gives 2 * 2 = 4 bytes per frame, so at 44100 Hz the header must state
            // a block align of 4 and a byte rate of 176400.
            const uint32_t frameBytes = uint32_t(header->channels) * uint32_t(header->bitsPerSample / 8);
            if (header->audioFormat != 1)
                header->errorText = "Invalid 'fmt' subchunk: Format is not uncompressed PCM\n";
            else if (header->channels != 1 && header->channels != 2)
                header->errorText = "Invalid 'fmt' subchunk: Number of channels is not supported\n";
            else if (!SupportedRate(header->sampleRate))
                header->errorText = "Invalid 'fmt' subchunk: Sample rate is not supported\n";
            else if (header->bitsPerSample != 8 && header->bitsPerSample != 16)
                header->errorText = "Invalid 'fmt' subchunk: Bit depth is not supported\n";
            else if (header->byteRate != frameBytes * header->sampleRate)
                header->errorText = "Invalid 'fmt' subchunk: Byte rate is invalid\n";
            else if (header->blockAlign != frameBytes)
                header->errorText = "Invalid 'fmt' subchunk: Block align is invalid\n";
            if (!header->errorText.empty()) break;
            haveFormat = true;
            if (size > 16 && !Skip(file, size - 16)) break;  // a longer body, and its pad byte
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Taken right after the chunk head, where the samples start; it must fit the 32-bit
            // firstSampleOffset.
            const int64_t at = Audio_FileTell(file);
            if (at < 0 || at > int64_t(UINT32_MAX)) break;
            header->dataSize = size;
            header->firstSampleOffset = uint32_t(at);
            haveData = true;
            // Data before the format: its body is skipped to find the format.
            if (!haveFormat && !Skip(file, size)) break;
        } else if (!Skip(file, size)) {
            break;
        }
    }
    if (header->errorText.empty() && !haveFormat) header->errorText = "Failed to find 'fmt' subchunk\n";
    if (header->errorText.empty() && !haveData) header->errorText = "Failed to find 'data' subchunk\n";
    if (!header->errorText.empty()) {
        header->file = nullptr;
        return;
    }
    // A data size past the end of the file is cut to what the file holds.
    if (Audio_FileSeek(file, 0, SEEK_END) == 0) {
        // With samples from byte 44, a stated size of 1000 and a file of 544 bytes, 500 remain,
        // and the duration and frame count follow from that.
        const int64_t end = Audio_FileTell(file);
        if (end >= 0 && int64_t(header->firstSampleOffset) + int64_t(header->dataSize) > end)
            header->dataSize = uint32_t(end - int64_t(header->firstSampleOffset));
    }
}

int WavFileStream::Opened(void* file, void* context) {
    auto* stream = static_cast<WavFileStream*>(context);
    if (!file) {
        stream->CloseWithError("Failed to open file stream\n");
        return 0;
    }
    ParseWavHeader(file, &stream->header_);
    if (!stream->header_.errorText.empty()) {
        // Copied because CloseWithError resets header_ before it uses its argument, which would
        // destroy the text.
        const std::string text = stream->header_.errorText;
        Audio_FileClose(file);
        stream->CloseWithError(text.c_str());
        return 0;
    }
    const WavHeader& h = stream->header_;
    if (Audio_FileSeek(file, int64_t(h.firstSampleOffset), SEEK_SET) != 0) {
        // source_ is not set yet, so Release would not close this file; the failure paths here do
        // it themselves.
        Audio_FileClose(file);
        stream->header_ = WavHeader();
        stream->CloseWithError("Failed to read from file stream\n");
        return 0;
    }
    stream->source_ = file;
    stream->state_ = kDecoding;
    stream->info_.sampleRate = h.sampleRate;
    stream->info_.channels = h.channels;
    stream->info_.duration = double(h.dataSize) / (double(h.blockAlign) * double(h.sampleRate));
    // Whole frames only: 1002 bytes at 4 per frame give 250, and the last 2 bytes are not played.
    stream->totalFrames_ = int64_t(h.dataSize / h.blockAlign);
    stream->encodedLength_ = stream->totalFrames_;
    stream->loopEnd_ = stream->totalFrames_;
    stream->position_ = 0;
    return 1;
}

int WavFileStream::Failed(void* context) {
    static_cast<WavFileStream*>(context)->CloseWithError("Failed to open file stream\n");
    return 0;
}

void WavFileStream::Open() {
    Release();
    // Set before the request, because the callbacks store the final state and this must not
    // overwrite it. The stream is their context, so it has to live until one has run.
    state_ = kOpening;
    errorText_.clear();
    Audio_FileOpen(path_.c_str(), this, Opened, Failed);
}

void WavFileStream::Release() {
    if (source_) Audio_FileClose(source_);
    source_ = nullptr;
    header_ = WavHeader();
}

void WavFileStream::Close() {
    Release();
    state_ = kClosed;
}

void WavFileStream::CloseWithError(const char* text) {
    Release();
    state_ = kFailed;
    errorText_ = text ? text : "";
}

bool WavFileStream::UpdatePosition() {
    const int64_t at = Audio_FileTell(source_);
    if (at < int64_t(header_.firstSampleOffset)) return false;
    position_ = (at - int64_t(header_.firstSampleOffset)) / header_.blockAlign;
    return true;
}

// Adds whole frames until the chunk is full, the stream ends or a file call fails. Markers tie a
// frame of the chunk to a stream position: one where this call starts and one after each loop
// jump.
void WavFileStream::Decode(PcmChunk* chunk) {
    if (!chunk || state_ != kDecoding || !source_) return;
    const uint32_t frameBytes = header_.blockAlign;
    chunk->SetChunkFormat(header_.sampleRate, header_.channels, header_.bitsPerSample / 8);
    chunk->AddMarker(chunk->Filled() / frameBytes, position_);
    while (chunk->FreeSpace() >= frameBytes) {
        int64_t frames = chunk->FreeSpace() / frameBytes;
        // Below the loop end too (a start before the loop region): no frame at
        // or past the loop end is delivered while looping.
        if (loop_ && position_ < loopEnd_ && loopEnd_ - position_ < frames) frames = loopEnd_ - position_;
        if (totalFrames_ - position_ < frames) frames = totalFrames_ - position_;  // nothing past the data chunk
        if (frames <= 0) {
            state_ = kEnded;
            return;
        }
        const size_t want = size_t(frames) * frameBytes;
        const size_t got = Audio_FileRead(chunk->WritePointer(), 1, want, source_);
        if (got == 0) {
            state_ = kEnded;
            return;
        }
        const int64_t oldPosition = position_;
        const int64_t oldLoopEnd = loopEnd_;
        // With 4-byte frames a read of 10 bytes keeps 8; the seek below puts the file back on the
        // frame boundary so that the next read starts there.
        const uint32_t whole = uint32_t(got - got % frameBytes);
        chunk->Advance(whole);
        if (whole != got &&
            Audio_FileSeek(source_, int64_t(header_.firstSampleOffset) + (oldPosition + whole / frameBytes) * frameBytes,
                           SEEK_SET) != 0)
            return CloseWithError("Failed to read from file stream\n");
        if (!UpdatePosition()) return CloseWithError("Failed to read from file stream\n");
        // Looks at both sides of the read, so a position already past the loop end plays on
        // without jumping. Looping 100 to 400 from position 350 into an empty chunk of 200 frames:
        // 50 are read, the file goes back to 100, a marker (50, 100) is added and 150 more follow.
        if (loop_ && oldPosition < oldLoopEnd && position_ >= loopEnd_) {
            if (Audio_FileSeek(source_, int64_t(header_.firstSampleOffset) + loopStart_ * frameBytes, SEEK_SET) != 0 ||
                !UpdatePosition())
                return CloseWithError("Failed to read from file stream\n");
            chunk->AddMarker(chunk->Filled() / frameBytes, position_);
        }
        // Without this stop, a lone partial frame would be read and rewound for ever.
        if (whole == 0) {  // the file ended inside a frame
            state_ = kEnded;
            return;
        }
    }
}

// The target is held within 0 and totalFrames_. The end itself is allowed, and a Decode from there
// delivers no frames.
void WavFileStream::Seek(double seconds) {
    if (!source_ || !IsOpen()) return;
    int64_t target = SecondsToFrames(seconds);
    if (target < 0) target = 0;
    if (target > totalFrames_) target = totalFrames_;
    if (target == position_) return;
    if (Audio_FileSeek(source_, int64_t(header_.firstSampleOffset) + target * header_.blockAlign, SEEK_SET) != 0 ||
        !UpdatePosition())
        return CloseWithError("Failed to read from file stream\n");
    Revive();
}

void ProbeWavFile(const char* path, StreamInfo* info) {
    if (!info) return;
    audio_streams::ProbeContext context{info};
    Audio_FileOpen(path ? path : "", &context, audio_streams::ProbeOpened, audio_streams::ProbeFailed);
}

// The strings are literals, so the caller can keep the pointer and must not free it. Codes outside
// the list, 0 among them, give the last text.
const char* VorbisErrorText(int code) {
    switch (code) {
        case -1: return "The call returned a 'false' status.\n";
        case -2: return "Reached end of file.\n";
        case -3:
            return "There was an interruption in the data (one of: garbage between pages, loss of sync followed by "
                   "recapture, or a corrupt page)\n";
        case -128: return "A read from media returned an error.\n";
        case -129: return "Internal logic fault; indicates a bug or heap/stack corruption.\n";
        case -130: return "The bitstream makes use of a feature not implemented in this library version.\n";
        case -131: return "Invalid argument value.\n";
        case -132: return "Bitstream/page/packet is not Vorbis data.\n";
        case -133: return "Invalid Vorbis bitstream header.\n";
        case -134: return "Vorbis version mismatch.\n";
        case -135: return "Packet data submitted to vorbis_synthesis is not audio data.\n";
        case -136: return "Invalid packet submitted to vorbis_synthesis.\n";
        case -137:
            return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is corrupt.\n";
        case -138: return "Bitstream is not seekable.\n";
        default: return "Unknown error code.\n";
    }
}
