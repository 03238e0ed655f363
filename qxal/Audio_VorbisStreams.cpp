#include <tremor/ivorbisfile.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "qxal/Audio_Platform.h"
#include "qxal/Audio_Streams.h"

namespace audio_vorbis {

constexpr uint64_t kMaxDecodedBytes = 256ull << 20;

OggVorbis_File* Decoder(void* state) { return static_cast<OggVorbis_File*>(state); }

size_t MemoryRead(void* out, size_t size, size_t count, void* source) {
    return static_cast<VorbisMemoryStream*>(source)->ReadMemory(out, size, count);
}
int MemorySeek(void* source, ogg_int64_t offset, int origin) {
    return static_cast<VorbisMemoryStream*>(source)->SeekMemory(offset, origin);
}
int MemoryClose(void*) { return 0; }
long MemoryTell(void* source) { return long(static_cast<VorbisMemoryStream*>(source)->TellMemory()); }

size_t FileRead(void* out, size_t size, size_t count, void* file) { return Audio_FileRead(out, size, count, file); }
int FileSeek(void* file, ogg_int64_t offset, int origin) { return Audio_FileSeek(file, offset, origin); }
int FileClose(void* file) { return Audio_FileClose(file); }
long FileTell(void* file) { return long(Audio_FileTell(file)); }

const ov_callbacks kMemory = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};
const ov_callbacks kFile = {FileRead, FileSeek, FileClose, FileTell};

// The stream's numbers from an open decoder; the first problem's text, or
// null. Only mono and stereo can be mixed, and every chained link must match
// the first.
const char* ReadVorbisInfo(OggVorbis_File* vf, StreamInfo* info, int64_t* encoded, int64_t* total) {
    vorbis_info* vi = ov_info(vf, -1);
    if (!vi) return "Failed to retrieve vorbis info\n";
    if (vi->rate < 1 || vi->rate > 192000) return "Sample rate was invalid\n";
    if (vi->channels < 1 || vi->channels > 2) return "Number of channels was invalid\n";
    const long links = ov_streams(vf);
    for (long i = 0; i < links; ++i) {
        vorbis_info* link = ov_info(vf, int(i));
        if (!link || link->rate != vi->rate) return "Sample rate was invalid\n";
        if (link->channels != vi->channels) return "Number of channels was invalid\n";
    }
    const ogg_int64_t e = ov_raw_total(vf, -1);
    if (e == OV_EINVAL) return "Failed to read the length of the encoded stream\n";
    if (e <= 0) return "Encoded stream contained no data\n";
    const ogg_int64_t d = ov_pcm_total(vf, -1);
    if (d == OV_EINVAL) return "Failed to read the length of the decoded stream\n";
    if (d <= 0) return "Decoded stream contained no data\n";
    info->sampleRate = uint32_t(vi->rate);
    info->channels = uint32_t(vi->channels);
    info->duration = double(d) / double(vi->rate);
    if (encoded) *encoded = e;
    if (total) *total = d;
    return nullptr;
}

struct ProbeContext {
    StreamInfo* info;
};

int ProbeOpened(void* file, void* context) {
    if (!file) {
        AudioLog(2, "Error: Failed to open file stream\n");
        return 0;
    }
    OggVorbis_File vf;
    std::memset(&vf, 0, sizeof vf);
    const int result = ov_open_callbacks(file, &vf, nullptr, 0, kFile);
    if (result != 0) {
        Audio_FileClose(file);
        AudioLog(2, "Error: Failed to open file stream: %s\n", VorbisErrorText(result));
        return 0;
    }
    StreamInfo info;
    if (const char* text = ReadVorbisInfo(&vf, &info, nullptr, nullptr))
        AudioLog(2, "%s", text);
    else
        *static_cast<ProbeContext*>(context)->info = info;
    ov_clear(&vf);  // closes the file
    return 1;
}

int ProbeFailed(void*) {
    AudioLog(2, "Error: Failed to open file stream\n");
    return 0;
}

}  // namespace audio_vorbis

VorbisStream::VorbisStream() : decoder_(new OggVorbis_File) {
    std::memset(decoder_, 0, sizeof(OggVorbis_File));
}

VorbisStream::~VorbisStream() {
    Release();
    delete audio_vorbis::Decoder(decoder_);
}

void VorbisStream::Release() {
    if (decoderOpen_) ov_clear(audio_vorbis::Decoder(decoder_));  // closes a file source
    decoderOpen_ = false;
    source_ = nullptr;
}

void VorbisStream::Close() {
    Release();
    state_ = kClosed;
}

void VorbisStream::CloseWithError(const char* text) {
    Release();
    state_ = kFailed;
    errorText_ = text ? text : "";
}

bool VorbisStream::OpenDecoder(void* dataSource, bool memory) {
    OggVorbis_File* vf = audio_vorbis::Decoder(decoder_);
    std::memset(vf, 0, sizeof *vf);
    const int result =
        ov_open_callbacks(dataSource, vf, nullptr, 0, memory ? audio_vorbis::kMemory : audio_vorbis::kFile);
    if (result != 0) {
        if (!memory) Audio_FileClose(dataSource);
        CloseWithError(VorbisErrorText(result));
        return false;
    }
    decoderOpen_ = true;
    source_ = dataSource;
    state_ = kDecoding;
    if (const char* text = audio_vorbis::ReadVorbisInfo(vf, &info_, &encodedLength_, &totalFrames_)) {
        CloseWithError(text);
        return false;
    }
    loopEnd_ = totalFrames_;
    position_ = 0;
    return true;
}

void VorbisStream::Decode(PcmChunk* chunk) {
    if (!chunk || state_ != kDecoding || !decoderOpen_) return;
    OggVorbis_File* vf = audio_vorbis::Decoder(decoder_);
    const uint32_t frameBytes = info_.channels * 2;
    chunk->SetChunkFormat(info_.sampleRate, int32_t(info_.channels), 2);
    while (true) {
        chunk->AddMarker(chunk->Filled() / frameBytes, position_);
        bool jumped = false;
        while (!jumped) {
            // Whole frames only: the decoder gives 0 for less than a frame,
            // which would read as the end.
            int64_t frames = chunk->FreeSpace() / frameBytes;
            if (frames < 1) return;
            if (loop_ && InLoopRegion() && loopEnd_ - position_ < frames) frames = loopEnd_ - position_;
            if (frames > INT_MAX / int64_t(frameBytes)) frames = INT_MAX / int64_t(frameBytes);
            int section = 0;
            const long r = ov_read(vf, reinterpret_cast<char*>(chunk->WritePointer()), int(frames * frameBytes),
                                   &section);
            if (r < 0) return CloseWithError(VorbisErrorText(int(r)));
            if (r == 0) {
                state_ = kEnded;
                return;
            }
            const int64_t oldPosition = position_;
            const int64_t oldLoopEnd = loopEnd_;
            chunk->Advance(uint32_t(r));
            position_ = ov_pcm_tell(vf);
            if (loop_ && oldPosition < oldLoopEnd && position_ >= loopEnd_) {
                const int s = ov_pcm_seek(vf, loopStart_);
                if (s != 0) return CloseWithError(VorbisErrorText(s));
                position_ = ov_pcm_tell(vf);
                jumped = true;
            }
        }
    }
}

void VorbisStream::Seek(double seconds) {
    if (!decoderOpen_ || !IsOpen()) return;
    int64_t target = SecondsToFrames(seconds);
    if (target < 0) target = 0;
    if (target > totalFrames_) target = totalFrames_;
    if (target == position_) return;
    OggVorbis_File* vf = audio_vorbis::Decoder(decoder_);
    const int s = ov_pcm_seek(vf, target);
    if (s != 0) return CloseWithError(VorbisErrorText(s));
    position_ = ov_pcm_tell(vf);
    Revive();
}

VorbisMemoryStream::VorbisMemoryStream(const void* data, uint32_t size)
    : data_(static_cast<const uint8_t*>(data)), size_(data ? size : 0) {
    encodedLength_ = size_;
}

void VorbisMemoryStream::Open() {
    Release();
    state_ = kOpening;
    errorText_.clear();
    readCursor_ = 0;
    encodedLength_ = size_;
    OpenDecoder(this, true);
}

size_t VorbisMemoryStream::ReadMemory(void* out, size_t size, size_t count) {
    if (readCursor_ < 0 || readCursor_ >= int64_t(size_) || size == 0) return 0;
    const uint64_t want = uint64_t(size) * uint64_t(count);
    const uint64_t left = uint64_t(size_) - uint64_t(readCursor_);
    const size_t n = size_t(want < left ? want : left);
    std::memcpy(out, data_ + readCursor_, n);
    readCursor_ += int64_t(n);
    return n;
}

int VorbisMemoryStream::SeekMemory(int64_t offset, int origin) {
    int64_t base;
    switch (origin) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = readCursor_; break;
        case SEEK_END: base = int64_t(size_); break;
        default: return -1;
    }
    const int64_t target = base + offset;
    if (target > int64_t(size_)) {
        readCursor_ = int64_t(size_);
        return -1;
    }
    if (target < 0) {
        readCursor_ = 0;
        return -1;
    }
    readCursor_ = target;
    return 0;
}

int VorbisFileStream::Opened(void* file, void* context) {
    auto* stream = static_cast<VorbisFileStream*>(context);
    if (!file) {
        stream->CloseWithError("Failed to open file stream\n");
        return 0;
    }
    return stream->OpenDecoder(file, false) ? 1 : 0;
}

int VorbisFileStream::Failed(void* context) {
    static_cast<VorbisFileStream*>(context)->CloseWithError("Failed to open file stream\n");
    return 0;
}

void VorbisFileStream::Open() {
    Release();
    state_ = kOpening;
    errorText_.clear();
    Audio_FileOpen(path_.c_str(), this, Opened, Failed);
}

void ProbeVorbisFile(const char* path, StreamInfo* info) {
    if (!info) return;
    audio_vorbis::ProbeContext context{info};
    Audio_FileOpen(path ? path : "", &context, audio_vorbis::ProbeOpened, audio_vorbis::ProbeFailed);
}

void ProbeVorbisMemory(const void* data, uint32_t size, StreamInfo* info) {
    VorbisMemoryStream stream(data, size);
    stream.Open();
    if (stream.GetState() == CompressedAudioStream::kDecoding) {
        if (info) *info = stream.Info();
        stream.Close();
    } else {
        AudioLog(2, "%s", stream.GetErrorText().c_str());
    }
}

PcmChunk* DecodeVorbisMemory(const void* data, uint32_t size) {
    VorbisMemoryStream stream(data, size);
    stream.Open();
    if (stream.GetState() != CompressedAudioStream::kDecoding) {
        AudioLog(2, "%s", stream.GetErrorText().c_str());
        return nullptr;
    }
    // Sized in 64 bits against one cap: a stream may claim any length.
    const uint64_t bytes = uint64_t(stream.Info().channels) * uint64_t(stream.TotalFrames()) * 2u;
    if (bytes == 0 || bytes > audio_vorbis::kMaxDecodedBytes) {
        AudioLog(2, "Error: Decoded memory stream would be too large (%llu bytes)\n",
                 static_cast<unsigned long long>(bytes));
        return nullptr;
    }
    uint8_t* memory = static_cast<uint8_t*>(AudioAlloc(size_t(bytes)));
    if (!memory) {
        AudioLog(2, "Error: Failed to allocate memory for a decoded memory stream\n");
        return nullptr;
    }
    PcmChunk* chunk = new PcmChunk(memory, uint32_t(bytes), ALuint(-1));
    stream.Decode(chunk);
    if (stream.GetState() == CompressedAudioStream::kFailed) {
        AudioLog(2, "%s", stream.GetErrorText().c_str());
        AudioFree(memory);
        delete chunk;
        return nullptr;
    }
    if (chunk->FreeSpace() > 0 || stream.Position() != stream.TotalFrames())
        AudioLog(3, "Warning: Memory stream did not finish where expected\n");
    stream.Close();
    return chunk;
}

bool VorbisDecodeMemoryImage(const void* image, uint32_t size, DecodedChunk* out) {
    PcmChunk* chunk = DecodeVorbisMemory(image, size);
    if (!chunk) return false;
    out->samples = chunk->Data();
    out->size = int32_t(chunk->Filled());
    out->format = chunk->Format();
    out->frequency = int32_t(chunk->Frequency());
    out->bufferName = 0;
    out->positionMap = nullptr;
    out->positionCount = 0;
    delete chunk;  // the memory stays with the block
    return true;
}

AudioSoundDataHooks Audio_SoundDataReaders() {
    return AudioSoundDataHooks{LoadWavFromMemory, VorbisDecodeMemoryImage, ProbeVorbisFile, ProbeWavFile,
                               ProbeVorbisMemory};
}
