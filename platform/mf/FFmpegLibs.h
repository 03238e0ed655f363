// FFmpeg's entry points, loaded when the media layer is first used rather
// than at process start: the libraries and the ~80 libraries they pull in
// would otherwise be mapped and relocated before main on every start, for a
// game that may never play a video. Each entry point is a pointer in
// namespace mf named as the function, so the layer's calls read as FFmpeg's.
// Only where VN_HAVE_FFMPEG is defined.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace mf {

// X(library index, function): 0 avformat, 1 avcodec, 2 avutil, 3 swscale,
// 4 swresample.
#define MF_FFMPEG_FUNCTIONS(X)                                                                                     \
    X(0, av_find_best_stream) X(0, av_interleaved_write_frame) X(0, av_read_frame) X(0, av_seek_frame)           \
    X(0, av_write_trailer) X(0, avformat_alloc_context) X(0, avformat_alloc_output_context2)                     \
    X(0, avformat_close_input) X(0, avformat_find_stream_info) X(0, avformat_free_context)                       \
    X(0, avformat_new_stream) X(0, avformat_open_input) X(0, avformat_write_header) X(0, avio_alloc_context)     \
    X(0, avio_closep) X(0, avio_context_free) X(0, avio_open)                                                    \
    X(1, av_packet_alloc) X(1, av_packet_free) X(1, av_packet_rescale_ts) X(1, av_packet_unref)                  \
    X(1, avcodec_alloc_context3) X(1, avcodec_find_encoder) X(1, avcodec_flush_buffers)                          \
    X(1, avcodec_free_context) X(1, avcodec_open2) X(1, avcodec_parameters_from_context)                         \
    X(1, avcodec_parameters_to_context) X(1, avcodec_receive_frame) X(1, avcodec_receive_packet)                 \
    X(1, avcodec_send_frame) X(1, avcodec_send_packet)                                \
    X(2, av_channel_layout_copy) X(2, av_channel_layout_default) X(2, av_channel_layout_uninit)                  \
    X(2, av_dict_free) X(2, av_dict_set) X(2, av_frame_alloc) X(2, av_frame_free) X(2, av_frame_get_buffer)      \
    X(2, av_frame_unref) X(2, av_free) X(2, av_freep) X(2, av_log_set_level) X(2, av_malloc) X(2, av_rescale)    \
    X(2, av_rescale_q)                                                                                           \
    X(3, sws_freeContext) X(3, sws_getCachedContext) X(3, sws_scale)                                             \
    X(4, swr_alloc_set_opts2) X(4, swr_convert) X(4, swr_free) X(4, swr_get_out_samples) X(4, swr_init)

#define MF_FFMPEG_DECLARE(lib, name) extern decltype(&::name) name;
MF_FFMPEG_FUNCTIONS(MF_FFMPEG_DECLARE)
#undef MF_FFMPEG_DECLARE

// Loads the libraries and every entry point once (thread-safe); false, and
// every call refused, when one is missing.
bool LoadFFmpeg();

}  // namespace mf
