/*
 * Opens a video from a file or a memory image with FFmpeg and hands back decoded samples: 32-bit
 * BGR frames and 16-bit PCM, timed in 100 ns ticks. Create runs Open, which picks one video stream
 * and, where usable, one audio stream. ReadSample then moves packets through the two decoders, and
 * Deliver converts each frame. SetCurrentPosition restarts that flow and leaves a target by which
 * Deliver drops early frames. FFmpeg is reached through pointers, so LoadFFmpeg must succeed
 * first; without VN_HAVE_FFMPEG, creating a reader just fails.
 */
#include "platform/mf/MF.h"

#include <cstdio>
#include <cstring>

#ifdef VN_HAVE_FFMPEG
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <dlfcn.h>

#include <mutex>

#include "platform/mf/FFmpegLibs.h"
#endif

namespace mf {

namespace {
void PrintStderr(const char* text) { std::fputs(text, stderr); }
}  // namespace

// Replaceable sink for error lines. Fail calls it without a test, so it must never be set to null.
void (*g_Print)(const char* text) = PrintStderr;

namespace {

// The cast prints a negative code as its 32-bit pattern: -12 appears as FFFFFFF4. A line over 511
// characters is cut and loses its newline.
void Fail(const char* message, int32_t code) {
    char line[512];
    std::snprintf(line, sizeof line, "%s Error: %.2X.\n", message, static_cast<unsigned>(code));
    g_Print(line);
}

}  // namespace

#ifndef VN_HAVE_FFMPEG

bool LibrariesAvailable() { return false; }
int32_t CreateSourceReader(const char*, std::unique_ptr<SourceReader>* out) {
    out->reset();
    return kErrorUnavailable;
}
int32_t CreateSourceReaderFromMemory(const uint8_t*, size_t, std::unique_ptr<SourceReader>* out) {
    out->reset();
    return kErrorUnavailable;
}
bool WriteFixture(const char*, const FixtureOptions&) { return false; }

#else

// Each pointer starts null and takes its type from the global FFmpeg declaration. Inside this
// namespace the unqualified name finds the pointer, so a call made before a successful load would
// go through null.
#define MF_FFMPEG_DEFINE(lib, name) decltype(&::name) name = nullptr;
MF_FFMPEG_FUNCTIONS(MF_FFMPEG_DEFINE)
#undef MF_FFMPEG_DEFINE

namespace {
// The major version comes from the headers, so the library opened has the structure layouts this
// code was compiled against. The array order must match the library indices in
// MF_FFMPEG_FUNCTIONS.
#define MF_SONAME(name, major) "lib" name ".so." AV_STRINGIFY(major)
// The libraries of the headers this layer was built with, by their sonames.
const char* const kFFmpegLibraries[5] = {
    MF_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR), MF_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
    MF_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR), MF_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR),
    MF_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR)};
#undef MF_SONAME

bool LoadAll() {
    void* handles[5] = {};
    for (int i = 0; i < 5; ++i) {
        // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of playback.
        // RTLD_LOCAL keeps the symbols out of the global scope, hence the lookup through each
        // handle.
        handles[i] = dlopen(kFFmpegLibraries[i], RTLD_NOW | RTLD_LOCAL);
        if (handles[i] == nullptr) return false;  // kept loaded: what loaded may be used by the rest
    }
    bool all = true;
// A miss does not stop the remaining lookups, so some pointers may be set even when the result is
// false. Callers must go by the result, not by a pointer.
#define MF_FFMPEG_RESOLVE(lib, name)                                                      \
    name = reinterpret_cast<decltype(&::name)>(dlsym(handles[lib], #name)); \
    all = all && name != nullptr;
    MF_FFMPEG_FUNCTIONS(MF_FFMPEG_RESOLVE)
#undef MF_FFMPEG_RESOLVE
    return all;
}
}  // namespace

// The first result is kept for the life of the process, so a failed load is not tried again.
// Threads arriving during the load wait for it to end.
bool LoadFFmpeg() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = LoadAll(); });
    return loaded;
}

bool LibrariesAvailable() { return LoadFFmpeg(); }

namespace {

constexpr int64_t kTicksPerSecond = 10000000;

// Rounds to the nearest tick: 3003 in a 1/90000 base becomes 333667. A missing timestamp becomes
// 0, which callers cannot tell from a real start time.
int64_t ToTicks(int64_t value, AVRational base) {
    if (value == AV_NOPTS_VALUE) return 0;
    return av_rescale_q(value, base, AVRational{1, static_cast<int>(kTicksPerSecond)});
}

// A memory image read through a custom I/O context.
struct MemoryImage {
    std::vector<uint8_t> bytes;
    int64_t position = 0;

    // Short reads are normal: 10000 bytes read 4096 at a time come as 4096, 4096 and 1808. After
    // that AVERROR_EOF is returned, because FFmpeg does not take 0 as the end.
    static int Read(void* opaque, uint8_t* buf, int size) {
        auto* m = static_cast<MemoryImage*>(opaque);
        const int64_t left = static_cast<int64_t>(m->bytes.size()) - m->position;
        if (left <= 0) return AVERROR_EOF;
        const int n = static_cast<int>(left < size ? left : size);
        std::memcpy(buf, m->bytes.data() + m->position, static_cast<size_t>(n));
        m->position += n;
        return n;
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* m = static_cast<MemoryImage*>(opaque);
        const int64_t size = static_cast<int64_t>(m->bytes.size());
        // FFmpeg asks for the total length this way; the position must not move.
        if (whence & AVSEEK_SIZE) return size;
        int64_t base = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case SEEK_SET: base = 0; break;
            case SEEK_CUR: base = m->position; break;
            case SEEK_END: base = size; break;
            default: return AVERROR(EINVAL);
        }
        // Compared against the room on either side of base, so the sum is formed only once it is
        // known to lie in 0..size. Landing exactly on size is allowed, and the next read then
        // reports the end.
        if (offset > size - base || offset < -base) return AVERROR(EINVAL);
        m->position = base + offset;
        return m->position;
    }
};

// One decoded stream. A null context means the stream is not in use, and ReadSample skips it;
// stream and timeBase are set only once the codec has opened.
struct Decoder {
    int32_t stream = -1;
    AVCodecContext* context = nullptr;
    AVRational timeBase{1, 1};
    bool drained = false;  // the decoder has given its last frame
    ~Decoder() { avcodec_free_context(&context); }
};

// Open must succeed before any other method is called, as they use format_ unchecked. One packet
// and one frame are reused for all reads, so calls must not overlap.
class FfmpegReader final : public SourceReader {
public:
    // The demuxer is closed before its I/O context, which it may still refer to. With
    // AVFMT_FLAG_CUSTOM_IO FFmpeg leaves that context to its owner, and its buffer is freed
    // through io_ because FFmpeg may have replaced the one Open allocated.
    ~FfmpegReader() override {
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        sws_freeContext(sws_);
        swr_free(&swr_);
        avformat_close_input(&format_);
        if (io_ != nullptr) {
            av_freep(&io_->buffer);
            avio_context_free(&io_);
        }
    }

    // Non-null bytes select the memory image and path is then ignored. Video is required and audio
    // is optional. A failure can leave the reader half built; the destructor copes with that
    // state.
    int32_t Open(const char* path, const uint8_t* bytes, size_t size) {
        format_ = avformat_alloc_context();
        if (format_ == nullptr) return Step("Failed to create media source resolver for file.", AVERROR(ENOMEM));
        if (bytes != nullptr) {
            // Copied, so the caller may release its memory once Open returns.
            image_.bytes.assign(bytes, bytes + size);
            auto* buffer = static_cast<uint8_t*>(av_malloc(4096));
            io_ = avio_alloc_context(buffer, 4096, 0, &image_, &MemoryImage::Read, nullptr, &MemoryImage::Seek);
            if (io_ == nullptr) {
                // The buffer still belongs to this function when no context was made to take it
                // over.
                av_free(buffer);
                return Step("Failed to create media source resolver for file.", AVERROR(ENOMEM));
            }
            format_->pb = io_;
            format_->flags |= AVFMT_FLAG_CUSTOM_IO;
        }
        AVDictionary* options = nullptr;
        // Local files only: names the builtin could not resolve are passed on
        // as they are and must never open a connection.
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        int rc = avformat_open_input(&format_, bytes != nullptr ? "" : path, nullptr, &options);
        av_dict_free(&options);
        if (rc < 0) {
            format_ = nullptr;  // freed by the failed open
            return Step("Failed to create media source resolver for file.", rc);
        }
        rc = avformat_find_stream_info(format_, nullptr);
        if (rc < 0) return Step("Failed to create media file source.", rc);

        rc = OpenDecoder(AVMEDIA_TYPE_VIDEO, &video_);
        if (rc < 0) return Step("Error retrieving current media type from first video stream.", rc);
        const int w = video_.context->width, h = video_.context->height;
        if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxFrameSide || static_cast<uint32_t>(h) > kMaxFrameSide ||
            video_.context->pix_fmt == AV_PIX_FMT_NONE)
            return Step("Unable to retrieve frame size from video", kErrorUnsupported);
        width_ = static_cast<uint32_t>(w);
        height_ = static_cast<uint32_t>(h);
        // Rows padded to 32 bytes, so callers must honour the stride.
        stride_ = (width_ * 4 + 31) & ~31u;

        // Looked up first so that a video without sound passes silently, while a track that exists
        // but cannot be used prints a message.
        if (av_find_best_stream(format_, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0) {
            rc = OpenDecoder(AVMEDIA_TYPE_AUDIO, &audio_);
            if (rc < 0) {
                // An audio track that cannot be decoded is skipped.
                Fail("Failed to get audio media type", rc);
                // Both fields are cleared together: ReadSample tests the context, while StreamType
                // and GetAudioFormat test the index. With -1 no packet is routed here.
                audio_.stream = -1;
                avcodec_free_context(&audio_.context);
            } else if (!SetUpResampler()) {
                Fail("Failed to get audio media type", kErrorUnsupported);
                audio_.stream = -1;
                avcodec_free_context(&audio_.context);
            }
        }

        packet_ = av_packet_alloc();
        frame_ = av_frame_alloc();
        if (packet_ == nullptr || frame_ == nullptr) return Step("Error creating media source reader.", AVERROR(ENOMEM));
        return 0;
    }

    // Counts every stream in the container, including those StreamType reports as Unknown, such as
    // a second audio track.
    int32_t StreamCount() const override { return static_cast<int32_t>(format_->nb_streams); }
    MajorType StreamType(int32_t stream) const override {
        if (stream == video_.stream) return MajorType::Video;
        if (stream == audio_.stream) return MajorType::Audio;
        return MajorType::Unknown;
    }
    bool VideoFormat(uint32_t* width, uint32_t* height, uint32_t* stride) const override {
        *width = width_;
        *height = height_;
        *stride = stride_;
        return true;
    }
    bool GetAudioFormat(AudioFormat* format) const override {
        if (audio_.stream < 0) return false;
        *format = audioFormat_;
        return true;
    }
    int64_t Duration() const override {
        if (format_->duration == AV_NOPTS_VALUE || format_->duration < 0) return 0;
        // FFmpeg gives microseconds: 2.5 s is 2500000 there and 25000000 ticks here.
        return format_->duration * 10;
    }
    uint32_t Characteristics() const override {
        return (format_->pb != nullptr && (format_->pb->seekable & AVIO_SEEKABLE_NORMAL)) ? kCanSeek : 0;
    }

    // Loops until there is a sample, an error or the end. Each round asks both decoders for a
    // frame first and reads another packet only when neither delivers. Video is asked first, so
    // samples are not sorted by time across the streams.
    int32_t ReadSample(int32_t* stream, uint32_t* flags, bool* hasSample, Sample* sample) override {
        *flags = 0;
        *hasSample = false;
        *stream = -1;
        for (;;) {
            // A frame waiting in either decoder comes first.
            for (Decoder* d : {&video_, &audio_}) {
                if (d->context == nullptr || d->drained) continue;
                const int rc = avcodec_receive_frame(d->context, frame_);
                if (rc == 0) {
                    const bool ok = Deliver(*d, sample);
                    // Released whether or not it was delivered, since the frame is reused; the
                    // sample holds its own copy of the data.
                    av_frame_unref(frame_);
                    if (!ok) continue;  // before a seek target, or not convertible
                    *stream = d->stream;
                    *hasSample = true;
                    return 0;
                }
                // EAGAIN only means that the decoder needs another packet, so the loop goes on.
                if (rc == AVERROR_EOF) d->drained = true;
                else if (rc != AVERROR(EAGAIN)) return rc;
            }
            if (endOfFile_) {
                // The end is reported only when both decoders are empty, as they can hold frames
                // long after the last packet. Further calls report it again until
                // SetCurrentPosition clears the state.
                const bool videoDone = video_.context == nullptr || video_.drained;
                const bool audioDone = audio_.context == nullptr || audio_.drained;
                if (videoDone && audioDone) {
                    *stream = video_.stream;
                    *flags = kFlagEndOfStream;
                    return 0;
                }
                continue;
            }
            const int rc = av_read_frame(format_, packet_);
            if (rc < 0) {
                // End of file or a damaged tail: drain both decoders.
                endOfFile_ = true;
                // A null packet tells a decoder to give up the frames it still holds. One that
                // refuses it is marked drained, or the loop would never end.
                for (Decoder* d : {&video_, &audio_})
                    if (d->context != nullptr && avcodec_send_packet(d->context, nullptr) < 0) d->drained = true;
                continue;
            }
            Decoder* d = packet_->stream_index == video_.stream   ? &video_
                         : packet_->stream_index == audio_.stream ? &audio_
                                                                  : nullptr;
            if (d != nullptr) {
                const int send = avcodec_send_packet(d->context, packet_);
                // A damaged packet is skipped; the decoder goes on with the next.
                (void)send;
            }
            av_packet_unref(packet_);
        }
    }

    // Takes ticks, while a seek on stream -1 takes microseconds: 30000000 becomes 3000000. The
    // seek lands at or before the time, and seekTarget_ lets Deliver drop what precedes it. A
    // failed seek returns before any decoder state changes.
    int32_t SetCurrentPosition(int64_t time) override {
        if (time < 0) time = 0;
        const int rc = av_seek_frame(format_, -1, time / 10, AVSEEK_FLAG_BACKWARD);
        if (rc < 0) return rc;
        for (Decoder* d : {&video_, &audio_}) {
            if (d->context == nullptr) continue;
            // A drained decoder accepts no packets until it is flushed, so the flag is reset along
            // with it.
            avcodec_flush_buffers(d->context);
            d->drained = false;
        }
        endOfFile_ = false;
        seekTarget_ = time;
        return 0;
    }

private:
    int32_t Step(const char* message, int32_t code) {
        Fail(message, code);
        return code;
    }

    // On failure the index stays -1 but a context may remain; the Decoder owns it and frees it.
    int32_t OpenDecoder(AVMediaType type, Decoder* d) {
        const AVCodec* codec = nullptr;
        const int index = av_find_best_stream(format_, type, -1, -1, &codec, 0);
        if (index < 0) return index;
        if (codec == nullptr) return AVERROR_DECODER_NOT_FOUND;
        d->context = avcodec_alloc_context3(codec);
        if (d->context == nullptr) return AVERROR(ENOMEM);
        AVStream* s = format_->streams[index];
        int rc = avcodec_parameters_to_context(d->context, s->codecpar);
        if (rc < 0) return rc;
        // Frame or slice threads where the codec has them (0: as many as cores).
        d->context->thread_count = type == AVMEDIA_TYPE_VIDEO ? 0 : 1;
        rc = avcodec_open2(d->context, codec, nullptr);
        if (rc < 0) return rc;
        d->stream = index;
        d->timeBase = s->time_base;
        return 0;
    }

    // Keeps the sample rate and reduces anything above one channel to stereo. Six channels at
    // 48000 Hz become two, with a blockAlign of 4 and 192000 bytes per second.
    bool SetUpResampler() {
        AVCodecContext* c = audio_.context;
        if (c->sample_rate <= 0 || c->sample_rate > 768000 || c->ch_layout.nb_channels <= 0) return false;
        const int outChannels = c->ch_layout.nb_channels == 1 ? 1 : 2;
        // av_channel_layout_copy uninitialises its destination first (freeing a
        // custom map), so both layouts start zeroed.
        AVChannelLayout out = {};
        av_channel_layout_default(&out, outChannels);
        AVChannelLayout in = {};
        if (av_channel_layout_copy(&in, &c->ch_layout) < 0) return false;
        // Such a layout has a channel count but no speaker positions, so the default for that
        // count stands in. The count is saved first because uninit clears it.
        if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
            const int n = in.nb_channels;
            av_channel_layout_uninit(&in);
            av_channel_layout_default(&in, n);
        }
        const int rc = swr_alloc_set_opts2(&swr_, &out, AV_SAMPLE_FMT_S16, c->sample_rate, &in, c->sample_fmt,
                                           c->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (rc < 0 || swr_init(swr_) < 0) return false;
        audioFormat_.channels = static_cast<uint16_t>(outChannels);
        audioFormat_.samplesPerSec = static_cast<uint32_t>(c->sample_rate);
        audioFormat_.blockAlign = static_cast<uint16_t>(outChannels * 2);
        audioFormat_.avgBytesPerSec = audioFormat_.samplesPerSec * audioFormat_.blockAlign;
        return true;
    }

    // False means there is nothing to hand on, not an error; ReadSample carries on. The stream is
    // told apart by address, so d must be the member itself and never a copy.
    bool Deliver(const Decoder& d, Sample* sample) {
        int64_t ts = frame_->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = frame_->pts;
        sample->time = ToTicks(ts, d.timeBase);
        if (&d == &video_) {
            int64_t duration = ToTicks(frame_->pkt_duration, d.timeBase);
            // Without a frame duration the average rate is used: 30000/1001 gives 333667 ticks. If
            // that is unknown too, the duration stays 0.
            if (duration <= 0) {
                const AVRational rate = format_->streams[d.stream]->avg_frame_rate;
                if (rate.num > 0 && rate.den > 0) duration = av_rescale(kTicksPerSecond, rate.den, rate.num);
            }
            sample->duration = duration;
            // Judged by the frame's end, so the frame showing at the target survives. For a target
            // of 10000000 and a duration of 400000, a start of 9600000 is dropped and 9800000 is
            // kept.
            if (seekTarget_ >= 0 && sample->time + duration <= seekTarget_) return false;
            // Callers were told one size by VideoFormat and the buffer is laid out for it, so
            // frames of another size are dropped.
            if (frame_->width != static_cast<int>(width_) || frame_->height != static_cast<int>(height_)) return false;
            // The context is reused while size and format stay the same. Both sizes are equal, so
            // only the pixel format is converted.
            sws_ = sws_getCachedContext(sws_, frame_->width, frame_->height, static_cast<AVPixelFormat>(frame_->format),
                                        frame_->width, frame_->height, AV_PIX_FMT_BGR0, SWS_POINT, nullptr, nullptr,
                                        nullptr);
            if (sws_ == nullptr) return false;
            sample->data.assign(static_cast<size_t>(stride_) * height_, 0);
            uint8_t* dst[4] = {sample->data.data(), nullptr, nullptr, nullptr};
            int dstStride[4] = {static_cast<int>(stride_), 0, 0, 0};
            sws_scale(sws_, frame_->data, frame_->linesize, 0, frame_->height, dst, dstStride);
            // The target is shared: the first video frame to pass ends the filtering for audio as
            // well. Audio that passes leaves it in place.
            seekTarget_ = -1;
            return true;
        }
        const int rate = audio_.context->sample_rate;
        sample->duration = av_rescale(frame_->nb_samples, kTicksPerSecond, rate);
        if (seekTarget_ >= 0 && sample->time + sample->duration <= seekTarget_) return false;
        const int channels = audioFormat_.channels;
        // This is an upper bound that includes samples held inside the resampler. The buffer is
        // sized by it and trimmed to the count really converted.
        const int outSamples = swr_get_out_samples(swr_, frame_->nb_samples);
        if (outSamples <= 0) return false;
        sample->data.assign(static_cast<size_t>(outSamples) * static_cast<size_t>(channels) * 2, 0);
        uint8_t* out[1] = {sample->data.data()};
        // extended_data covers every plane, while data has room for eight only; planar audio can
        // have more channels.
        const int got = swr_convert(swr_, out, outSamples, const_cast<const uint8_t**>(frame_->extended_data),
                                    frame_->nb_samples);
        if (got <= 0) return false;
        sample->data.resize(static_cast<size_t>(got) * static_cast<size_t>(channels) * 2);
        return true;
    }

    AVFormatContext* format_ = nullptr;
    AVIOContext* io_ = nullptr;
    // io_ keeps this member's address, so the reader must stay where it is after Open; handing
    // over the unique_ptr does not move it.
    MemoryImage image_;
    Decoder video_;
    Decoder audio_;
    AVPacket* packet_ = nullptr;
    AVFrame* frame_ = nullptr;
    SwsContext* sws_ = nullptr;
    SwrContext* swr_ = nullptr;
    AudioFormat audioFormat_;
    uint32_t width_ = 0, height_ = 0, stride_ = 0;
    bool endOfFile_ = false;
    // In ticks; -1 means no seek is pending.
    int64_t seekTarget_ = -1;
};

int32_t Create(const char* path, const uint8_t* bytes, size_t size, std::unique_ptr<SourceReader>* out) {
    out->reset();
    // This setting is global to FFmpeg, not to one reader. Errors reach the user through Fail
    // instead.
    av_log_set_level(AV_LOG_QUIET);
    auto reader = std::make_unique<FfmpegReader>();
    const int32_t rc = reader->Open(path, bytes, size);
    if (rc < 0) return rc;
    *out = std::move(reader);
    return 0;
}

}  // namespace

int32_t CreateSourceReader(const char* path, std::unique_ptr<SourceReader>* out) {
    if (!LoadFFmpeg()) {
        out->reset();
        return kErrorUnavailable;
    }
    if (path == nullptr) path = "";
    return Create(path, nullptr, 0, out);
}

int32_t CreateSourceReaderFromMemory(const uint8_t* bytes, size_t size, std::unique_ptr<SourceReader>* out) {
    if (!LoadFFmpeg()) {
        out->reset();
        return kErrorUnavailable;
    }
    // Open takes null bytes to mean a file, so a null image is given a valid address with size 0
    // and stays on the memory route.
    static const uint8_t kEmpty = 0;
    return Create(nullptr, bytes != nullptr ? bytes : &kEmpty, bytes != nullptr ? size : 0, out);
}

#endif

// Every channel wraps at 256 through the cast: at frame 0, x 60 gives 300, stored as 44. Frame 1
// at (2, 3) gives 18, 24, 16.
void FixturePixel(int32_t frame, int32_t x, int32_t y, uint8_t rgb[3]) {
    rgb[0] = static_cast<uint8_t>(x * 5 + frame * 8);
    rgb[1] = static_cast<uint8_t>(y * 7 + frame * 3);
    rgb[2] = static_cast<uint8_t>(x + y + frame * 11);
}

}  // namespace mf
