// Writes the small lossless videos the tests, the benchmarks and the fuzz
// seeds read: FFV1 in 0RGB with an optional PCM tone, in Matroska.
#include "platform/mf/MF.h"

#ifdef VN_HAVE_FFMPEG
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include "platform/mf/FFmpegLibs.h"

namespace mf {

namespace {

// Owns the FFmpeg objects of one write, so that every early return in WriteFixture releases
// whatever exists by then. The pointers start out null, which the FFmpeg free functions accept.
// The two streams belong to the format context and go with it.
struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    bool opened = false;

    ~Writer() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        if (format != nullptr) {
            // The I/O handle is reached through the format context, so it has to be closed before
            // the context is freed.
            if (opened) avio_closep(&format->pb);
            avformat_free_context(format);
        }
    }

    // Moves every packet the encoder has ready into the file. EAGAIN (it wants more input) and EOF
    // (it is fully flushed) are both normal ends; other negative codes are failures.
    bool Drain(AVCodecContext* c, AVStream* s) {
        for (;;) {
            const int rc = avcodec_receive_packet(c, packet);
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
            if (rc < 0) return false;
            // The encoder stamps packets in its own ticks, but writing the header may have changed
            // the stream's. With 1/1000 s ticks, frame 3 at 30 fps goes from 3 to 100.
            av_packet_rescale_ts(packet, c->time_base, s->time_base);
            packet->stream_index = s->index;
            // The muxer takes over the packet's reference and leaves it blank, so the same packet
            // can be received into again.
            if (av_interleaved_write_frame(format, packet) < 0) return false;
        }
    }
};

}  // namespace

bool WriteFixture(const char* path, const FixtureOptions& o) {
    if (!LoadFFmpeg()) return false;
    if (o.width <= 0 || o.height <= 0 || o.frames <= 0 || o.fps <= 0 || o.audioChannels < 0 || o.audioChannels > 8)
        return false;
    Writer w;
    if (avformat_alloc_output_context2(&w.format, nullptr, "matroska", path) < 0) return false;
    const AVCodec* vc = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (vc == nullptr) return false;
    w.video = avcodec_alloc_context3(vc);
    w.video->width = o.width;
    w.video->height = o.height;
    // One native-endian 32-bit word per pixel, 0x00RRGGBB, which is why the fill loop can write
    // whole integers.
    w.video->pix_fmt = AV_PIX_FMT_0RGB32;
    // One tick is one frame, so a frame's index serves as its timestamp.
    w.video->time_base = AVRational{1, o.fps};
    w.video->framerate = AVRational{o.fps, 1};
    w.video->thread_count = 1;
    // Such containers keep the codec's setup data in their header. The flag only works if it is
    // set before the encoder is opened.
    if (w.format->oformat->flags & AVFMT_GLOBALHEADER) w.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(w.video, vc, nullptr) < 0) return false;
    w.videoStream = avformat_new_stream(w.format, nullptr);
    // Copied after opening, because opening is what fills in the encoder's setup data.
    if (w.videoStream == nullptr || avcodec_parameters_from_context(w.videoStream->codecpar, w.video) < 0) return false;
    w.videoStream->time_base = w.video->time_base;
    w.videoStream->avg_frame_rate = w.video->framerate;

    constexpr int kRate = 48000;
    if (o.audioChannels > 0) {
        const AVCodec* ac = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        if (ac == nullptr) return false;
        w.audio = avcodec_alloc_context3(ac);
        w.audio->sample_fmt = AV_SAMPLE_FMT_S16;
        w.audio->sample_rate = kRate;
        av_channel_layout_default(&w.audio->ch_layout, o.audioChannels);
        w.audio->time_base = AVRational{1, kRate};
        if (avcodec_open2(w.audio, ac, nullptr) < 0) return false;
        w.audioStream = avformat_new_stream(w.format, nullptr);
        if (w.audioStream == nullptr || avcodec_parameters_from_context(w.audioStream->codecpar, w.audio) < 0)
            return false;
        w.audioStream->time_base = w.audio->time_base;
    }

    if (avio_open(&w.format->pb, path, AVIO_FLAG_WRITE) < 0) return false;
    w.opened = true;
    if (avformat_write_header(w.format, nullptr) < 0) return false;
    w.packet = av_packet_alloc();
    w.frame = av_frame_alloc();
    if (w.packet == nullptr || w.frame == nullptr) return false;

    const int samplesPerFrame = kRate / o.fps;
    // Samples written so far: both the audio timestamp and the phase of the tone, so the sine runs
    // on without a click between frames.
    int64_t audioPts = 0;
    for (int32_t i = 0; i < o.frames; ++i) {
        // Video and audio share this frame. Unreferencing clears its fields and gives up the old
        // buffer, which the encoder may still hold.
        av_frame_unref(w.frame);
        w.frame->format = AV_PIX_FMT_0RGB32;
        w.frame->width = o.width;
        w.frame->height = o.height;
        if (av_frame_get_buffer(w.frame, 0) < 0) return false;
        for (int32_t y = 0; y < o.height; ++y) {
            // Rows are linesize bytes apart, which can be more than width * 4 because of alignment
            // padding.
            auto* row = reinterpret_cast<uint32_t*>(w.frame->data[0] + static_cast<ptrdiff_t>(y) * w.frame->linesize[0]);
            for (int32_t x = 0; x < o.width; ++x) {
                uint8_t rgb[3];
                FixturePixel(i, x, y, rgb);
                row[x] = (uint32_t{rgb[0]} << 16) | (uint32_t{rgb[1]} << 8) | rgb[2];
            }
        }
        w.frame->pts = i;
        if (avcodec_send_frame(w.video, w.frame) < 0 || !w.Drain(w.video, w.videoStream)) return false;

        if (w.audio != nullptr) {
            av_frame_unref(w.frame);
            w.frame->format = AV_SAMPLE_FMT_S16;
            w.frame->sample_rate = kRate;
            w.frame->nb_samples = samplesPerFrame;
            av_channel_layout_default(&w.frame->ch_layout, o.audioChannels);
            if (av_frame_get_buffer(w.frame, 0) < 0) return false;
            auto* s = reinterpret_cast<int16_t*>(w.frame->data[0]);
            for (int n = 0; n < samplesPerFrame; ++n) {
                const double t = static_cast<double>(audioPts + n) / kRate;
                // A period is 48 samples (48000 / 1000), so sample 12 is the peak of 8000, well
                // within 16 bits.
                const auto v = static_cast<int16_t>(std::lround(8000.0 * std::sin(2.0 * M_PI * 1000.0 * t)));
                for (int c = 0; c < o.audioChannels; ++c) s[n * o.audioChannels + c] = v;
            }
            w.frame->pts = audioPts;
            audioPts += samplesPerFrame;
            if (avcodec_send_frame(w.audio, w.frame) < 0 || !w.Drain(w.audio, w.audioStream)) return false;
        }
    }
    // A null frame tells the encoder that input has ended. The Drain that follows collects what it
    // held back, and this must happen before the trailer is written.
    avcodec_send_frame(w.video, nullptr);
    if (!w.Drain(w.video, w.videoStream)) return false;
    if (w.audio != nullptr) {
        avcodec_send_frame(w.audio, nullptr);
        if (!w.Drain(w.audio, w.audioStream)) return false;
    }
    return av_write_trailer(w.format) == 0;
}

}  // namespace mf
#endif
