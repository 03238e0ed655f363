// Writes the Ogg Vorbis test fixtures of the audio tests into a folder:
// tones in mono, stereo and six channels, and a file of two chained links
// (mono 22050 Hz, then stereo 44100 Hz), and a minute of stereo for the
// decoding benchmark. Built on the reference encoder; the
// engine decodes with the integer decoder, and the two never share a program.
#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Appends one link of `seconds` of a tone (440 Hz times the channel number)
// to out.
bool WriteLink(FILE* out, int channels, long rate, double seconds, int serial) {
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, channels, rate, 0.5f) != 0) return false;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    while (ogg_stream_flush(&os, &page)) {
        fwrite(page.header, 1, size_t(page.header_len), out);
        fwrite(page.body, 1, size_t(page.body_len), out);
    }
    const long total = long(seconds * double(rate));
    long done = 0;
    bool eos = false;
    while (!eos) {
        const long n = total - done < 1024 ? total - done : 1024;
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            for (long i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = float(0.5 * std::sin(2 * M_PI * 440.0 * (c + 1) * double(done + i) / double(rate)));
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            vorbis_analysis_wrote(&vd, 0);
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    fwrite(page.header, 1, size_t(page.header_len), out);
                    fwrite(page.body, 1, size_t(page.body_len), out);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}

bool WriteFile(const std::string& path, int channels, long rate, double seconds, bool chained) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = WriteLink(out, channels, rate, seconds, 1);
    if (chained) ok = ok && WriteLink(out, 2, 44100, seconds, 2);
    return std::fclose(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vorbis_fixture FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    const bool ok = WriteFile(dir + "/tone_mono.ogg", 1, 44100, 1.0, false) &&
                    WriteFile(dir + "/tone_stereo.ogg", 2, 44100, 1.0, false) &&
                    WriteFile(dir + "/tone_6ch.ogg", 6, 48000, 0.5, false) &&
                    WriteFile(dir + "/chained.ogg", 1, 22050, 0.5, true) &&
                    WriteFile(dir + "/long_stereo.ogg", 2, 44100, 60.0, false);
    return ok ? 0 : 1;
}
