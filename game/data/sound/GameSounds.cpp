// vn_game_sounds <output folder>
//
// Synthesises the game's sounds 0-22 and writes them to the output folder:
// short clips as 16-bit WAV, the loops, the gloom and the two music tracks
// as Ogg Vorbis. Also writes sounds.json, the SOND and AUDO chunks of the
// game's manifest. Every sound is generated from a fixed seed, so builds are
// identical. Loops are made seamless by cross-fading their tail into their
// head; sound 11 repeats exactly between its loop points.
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 44100;
// Half the rate halves the samples to compute and encode. The highest melody note is about 466 Hz,
// far below the 11025 Hz this rate can carry.
constexpr int kMusicRate = 22050;

using Samples = std::vector<float>;

// Xorshift generator: the whole sequence follows from the seed, so adding or removing a draw
// changes every later value of that sound.
struct Noise {
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed * 747796405u + 2891336453u) {}
    float Next() {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        // The top 24 bits scaled to -1 up to just under 1.
        return float((s >> 8) / double(1u << 23) - 1.0);
    }
};

Samples Silence(double seconds, int rate = kRate) { return Samples(size_t(seconds * rate), 0.0f); }

// One-pole low-pass of a noise source; `cut` 0..1 (larger: brighter).
Samples FilteredNoise(double seconds, double cut, uint32_t seed, int rate = kRate) {
    Samples out(size_t(seconds * rate));
    Noise n(seed);
    float y = 0;
    // Each output moves the fraction `cut` of the way to a new random value. A small cut also
    // makes the noise quieter, so most callers normalise afterwards.
    for (float& v : out) v = y += float(cut) * (n.Next() - y);
    return out;
}

// Linear rise to 1 over `attack` seconds, then linear fall to 0 at `length`. With attack 0.3 and
// length 1.6, t = 0.95 gives 1 - 0.65 / 1.3 = 0.5. Later times stay at 0.
double Envelope(double t, double attack, double length) {
    if (t < attack) return t / attack;
    return std::max(0.0, 1.0 - (t - attack) / std::max(1e-6, length - attack));
}

// Scales so that the largest absolute sample equals `peak`; all-zero input is left alone, as there
// is nothing to divide by.
void Normalise(Samples& s, float peak) {
    float m = 0;
    for (float v : s) m = std::max(m, std::fabs(v));
    if (m > 0)
        for (float& v : s) v *= peak / m;
}

// Makes a loop of `length` samples from a longer signal: the part past the
// end fades into the head, so the last sample leads into the first.
// The signal must hold length + fade samples.
Samples SeamlessLoop(const Samples& longer, size_t length, size_t fade) {
    if (longer.size() < length + fade) {
        std::fprintf(stderr, "vn_game_sounds: a loop of %zu samples with a fade of %zu needs %zu, has %zu\n", length,
                     fade, length + fade, longer.size());
        std::exit(1);
    }
    Samples out(longer.begin(), longer.begin() + long(length));
    for (size_t i = 0; i < fade; ++i) {
        float t = float(i) / float(fade);
        // At i = 0 the output is longer[length], the sample that followed longer[length - 1] in
        // the source, so the wrap is continuous. The original head has taken over completely by i
        // = fade.
        out[i] = out[i] * t + longer[length + i] * (1 - t);
    }
    return out;
}

Samples Bird(uint32_t seed) {
    Samples s = Silence(1.3);
    Noise n(seed);
    for (int chirp = 0; chirp < 4; ++chirp) {
        // The jitter is at most 0.04 s, so chirps start between 0.06 s and 0.92 s: never before
        // the buffer, and the last ends by 1.04 s of 1.3.
        double start = 0.1 + chirp * 0.26 + 0.04 * n.Next(), len = 0.12, f0 = 3200 + 600 * n.Next();
        double phase = 0;
        for (size_t i = size_t(start * kRate); i < size_t((start + len) * kRate) && i < s.size(); ++i) {
            double t = i / double(kRate) - start;
            // The phase is summed step by step because the pitch moves, rising 1800 Hz above f0
            // and back; computing sin(2 * pi * f * t) with a changing f would bend the pitch
            // wrongly.
            phase += 2 * kPi * (f0 + 1800 * std::sin(kPi * t / len)) / kRate;
            // The half-sine level is zero at both ends of a chirp, which avoids clicks.
            s[i] += float(std::sin(phase) * std::sin(kPi * t / len));
        }
    }
    Normalise(s, 0.5f);
    return s;
}

Samples Creak() {
    Samples s = Silence(1.6);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / double(kRate);
        // Counted in cycles rather than radians, so the fractional part gives the sawtooth
        // directly. The pitch climbs from 95 Hz to 135 Hz at about 0.75 s, then sinks again.
        phase += (95 + 40 * std::sin(t * 2.1)) / kRate;
        double saw = 2 * (phase - std::floor(phase)) - 1;
        s[i] = float(saw * Envelope(t, 0.3, 1.6) * (0.6 + 0.4 * std::sin(t * 37)));
    }
    Normalise(s, 0.4f);
    return s;
}

Samples Burst() {
    Samples s = FilteredNoise(0.7, 0.35, 3);
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / double(kRate);
        // A noise crack over a 55 Hz thump; the thump dies away slightly faster than the noise.
        s[i] = float(s[i] * std::exp(-t * 8) + 0.8 * std::sin(2 * kPi * 55 * t) * std::exp(-t * 10));
    }
    Normalise(s, 0.8f);
    return s;
}

Samples Rumble() {
    const size_t length = size_t(2.0 * kRate), fade = size_t(0.25 * kRate);
    // The loop needs 2.0 + 0.25 s of signal, so 2.3 s leaves a small margin; SeamlessLoop ends the
    // program if this is too short.
    Samples longer = FilteredNoise(2.3, 0.02, 1);
    // 42 Hz makes 84 whole cycles in the 2 s loop, so the tone is in phase with itself where the
    // tail fades into the head.
    for (size_t i = 0; i < longer.size(); ++i) longer[i] += float(0.02 * std::sin(2 * kPi * 42 * i / kRate));
    Samples s = SeamlessLoop(longer, length, fade);
    Normalise(s, 0.7f);
    return s;
}

Samples ForestLoop() {
    const size_t length = size_t(8.0 * kRate), fade = size_t(0.5 * kRate);
    Samples longer = FilteredNoise(8.6, 0.05, 4);
    // Two whole swells per loop, one every 4 s, so the loudness also matches across the seam.
    for (size_t i = 0; i < longer.size(); ++i) longer[i] *= float(0.7 + 0.3 * std::sin(2 * kPi * i / double(length) * 2));
    Samples bird = Bird(9);
    // The call occupies 3.1 s to 4.4 s, clear of the cross-faded first 0.5 s and inside the 8 s
    // kept. Outside that range it would be blended or cut off.
    for (size_t i = 0; i < bird.size(); ++i) longer[size_t(3.1 * kRate) + i] += bird[i] * 0.05f;
    Samples s = SeamlessLoop(longer, length, fade);
    Normalise(s, 0.35f);
    return s;
}

Samples RainLoop() {
    const size_t length = size_t(6.0 * kRate), fade = size_t(0.4 * kRate);
    Samples longer = FilteredNoise(6.5, 0.5, 18);
    Noise n(19);
    for (size_t i = 0; i < longer.size(); ++i)
        if (n.Next() > 0.9985f) longer[i] += 0.6f * n.Next();  // drops
    // Drops are added before this step so that those near the seam are cross-faded with the rest.
    // About 0.075% of samples pass the test above, roughly 33 drops a second.
    Samples s = SeamlessLoop(longer, length, fade);
    Normalise(s, 0.35f);
    return s;
}

// A soft swish whose pitch moves from f0 to f1.
Samples Swish(double seconds, double f0, double f1, uint32_t seed) {
    Samples s = FilteredNoise(seconds, 0.12, seed);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / double(kRate), u = t / seconds;
        // Adds up the gliding frequency; f0 above f1 gives a falling swish, f0 below f1 a rising
        // one.
        phase += 2 * kPi * (f0 + (f1 - f0) * u) / kRate;
        // The half-sine over the whole length makes the swish start and end at silence.
        s[i] = float((0.6 * s[i] + 0.4 * std::sin(phase)) * std::sin(kPi * u));
    }
    Normalise(s, 0.4f);
    return s;
}

// Sound 11: loop start min(0.2, L/2), loop end max(start + 0.1, L - 0.43);
// the tone holds an exact whole number of cycles between the two, and so
// does its texture, so the section repeats without a seam.
Samples StrandMiddle() {
    const double L = 1.5;
    // With L = 1.5 the loop runs from sample 8820 to sample 47187, a period of 38367. These points
    // follow the formula above and must stay in step with whatever plays the loop.
    const size_t start = size_t(std::lround(std::min(0.2, L / 2) * kRate));
    const size_t end = size_t(std::lround(std::max(std::min(0.2, L / 2) + 0.1, L - 0.43) * kRate));
    const size_t period = end - start;
    const size_t fade = period / 8;
    // The extra sample covers truncation when the length is converted to seconds and back; without
    // it SeamlessLoop could find the noise one sample short.
    const Samples texture = SeamlessLoop(FilteredNoise(double(period + fade + 1) / kRate, 0.08, 11), period, fade);
    Samples s(size_t(L * kRate));
    for (size_t i = 0; i < s.size(); ++i) {
        // Zero at i = start and again at i = end, so both points have the same tone and texture.
        // Adding `period` before subtracting keeps the unsigned value from wrapping below zero: i
        // = 0 gives 38367 - 8820 = 29547.
        size_t k = (i + period - start % period) % period;  // position in the loop
        double a = 2 * kPi * double(k) / double(period);
        // Whole multipliers are what close the loop: 180 cycles in 0.87 s is about 207 Hz, and 361
        // is just over an octave higher, so the two beat slowly.
        double tone = 0.5 * std::sin(a * 180) + 0.25 * std::sin(a * 361) + 0.15 * std::sin(a * 4);
        // Full level between the loop points; the fade-in and fade-out lie outside them, so
        // repeats do not pulse.
        double env = i < start ? double(i) / start : i >= end ? std::max(0.0, 1.0 - double(i - end) / (s.size() - end)) : 1.0;
        s[i] = float((tone + 0.5 * texture[k]) * env * 0.4);
    }
    return s;
}

Samples Growth(double seconds, double f0, uint32_t seed) {
    Samples s(size_t(seconds * kRate));
    Noise n(seed);
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / double(kRate), u = t / seconds;
        // The pitch climbs to 2.5 times f0 by the end, for example from 320 Hz to 800 Hz.
        phase += 2 * kPi * f0 * (1 + 1.5 * u) / kRate;
        // Bending the phase with a half-speed copy of itself adds overtones to the plain sine; the
        // noise thins out to nothing as the sound ends.
        s[i] = float(std::sin(phase + 0.5 * std::sin(phase * 0.5)) * Envelope(t, 0.02, seconds) + 0.05 * n.Next() * (1 - u));
    }
    Normalise(s, 0.45f);
    return s;
}

Samples Gloom() {
    Samples s = FilteredNoise(4.5, 0.012, 20);
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / double(kRate);
        // A slow wobble between 0.4 and 1.0 of the level, on top of a 0.8 s rise and a long fall.
        s[i] *= float(Envelope(t, 0.8, 4.5) * (0.7 + 0.3 * std::sin(t * 5.3)));
    }
    Normalise(s, 0.7f);
    return s;
}

Samples WaterTouch() {
    Samples s(size_t(0.5 * kRate));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / double(kRate);
        phase += 2 * kPi * (600 + 900 * std::exp(-t * 18)) / kRate;
        // The pitch drops quickly from 1500 Hz towards 600 Hz, like a drip. The last factor is a
        // 2.5 ms ramp that softens the onset.
        s[i] = float(std::sin(phase) * std::exp(-t * 9) * std::min(1.0, t * 400));
    }
    Normalise(s, 0.5f);
    return s;
}

Samples Woodpecker() {
    Samples s = Silence(1.2);
    Noise n(22);
    for (int knock = 0; knock < 9; ++knock) {
        size_t at = size_t((0.1 + knock * 0.07) * kRate);
        for (size_t i = 0; i < size_t(0.03 * kRate); ++i) {
            double t = i / double(kRate);
            // Written without a bounds check: the last knock starts at 0.66 s and ends at 0.69 s
            // of 1.2. More knocks or wider spacing need a longer buffer.
            s[at + i] += float((std::sin(2 * kPi * 1100 * t) + 0.5 * n.Next()) * std::exp(-t * 160));
        }
    }
    Normalise(s, 0.5f);
    return s;
}

Samples Rustle() {
    Samples s = FilteredNoise(2.0, 0.6, 14);
    for (size_t i = 0; i < s.size(); ++i) {
        // Here t is the fraction of the 2 s clip, from 0 to 1, not seconds; the 2.0 must match the
        // length requested above.
        double t = i / 2.0 / kRate;
        s[i] *= float(std::sin(kPi * t) * (0.5 + 0.5 * std::sin(t * 60) * std::sin(t * 23)));
    }
    Normalise(s, 0.3f);
    return s;
}

// A slow ambient piece: a pad on a four-chord progression and a sparse
// melody, `seconds` long, ending in a short fade so that the next track can
// follow without a gap.
Samples Music(double seconds, const double (&roots)[4], uint32_t seed) {
    Samples s(size_t(seconds * kMusicRate));
    Noise n(seed);
    const double bar = 6.0;
    const int scale[5] = {0, 3, 5, 7, 10};
    // The early start time lets the first note begin at once. Until then the frequency and phase
    // are 0, so the melody is silent.
    double melodyPhase = 0, melodyFreq = 0, melodyStart = -10;
    for (size_t i = 0; i < s.size(); ++i) {
        double t = i / double(kMusicRate);
        int chord = int(t / bar) % 4;
        double root = roots[chord], pad = 0;
        // Semitone offsets for root, fifth, octave and the minor third above it: a minor chord
        // under every root.
        for (int k : {0, 7, 12, 15}) pad += std::sin(2 * kPi * root * std::pow(2.0, k / 12.0) * t) * 0.2;
        double inBar = std::fmod(t, bar), swell = std::sin(kPi * inBar / bar);
        // No draw is made within 0.75 s of the last note. After that a sample passes with a chance
        // of about 0.000075, or some 1.65 times a second, which keeps the melody sparse and
        // irregular.
        if (t - melodyStart > 0.75 && n.Next() > 0.99995f - 0.0001f) {
            melodyStart = t;
            // Picks a step of the minor pentatonic scale, one octave above the current chord's
            // root, from the generator's state without another draw.
            melodyFreq = root * 2 * std::pow(2.0, scale[(n.s >> 4) % 5] / 12.0);
        }
        melodyPhase += 2 * kPi * melodyFreq / kMusicRate;
        double note = std::sin(melodyPhase) * std::exp(-(t - melodyStart) * 2.5) * 0.35;
        double fade = std::min(1.0, std::min(t / 2.0, (seconds - t) / 2.0));
        // The pad reaches at most 0.8 and the note 0.35, so the halved sum stays below 0.58 and
        // needs no normalising.
        s[i] = float((pad * (0.5 + 0.5 * swell) + note) * fade * 0.5);
    }
    return s;
}

// Mono 16-bit PCM with a 44-byte header. The RIFF size counts all that follows its own field: 36
// header bytes plus two per sample.
bool WriteWav(const std::string& path, const Samples& s, int rate) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    f.write("RIFF", 4), u32(uint32_t(36 + s.size() * 2)), f.write("WAVEfmt ", 8);
    u32(16), u16(1), u16(1), u32(uint32_t(rate)), u32(uint32_t(rate * 2)), u16(2), u16(16);
    f.write("data", 4), u32(uint32_t(s.size() * 2));
    // Clamping first keeps the rounded value within -32767 to 32767, so the narrowing cannot wrap
    // a loud peak to the opposite sign.
    for (float v : s) u16(uint16_t(int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767))));
    return bool(f);
}

// Encodes mono Vorbis at variable bitrate. Samples pass from the analysis buffer through blocks
// and packets to Ogg pages, and only finished pages reach the file.
bool WriteOgg(const std::string& path, const Samples& s, int rate) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    vorbis_info vi;
    vorbis_info_init(&vi);
    if (vorbis_encode_init_vbr(&vi, 1, rate, 0.4f) != 0) return std::fclose(out), false;
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    // A fixed stream serial number, where a random one would make each build's file differ.
    ogg_stream_init(&os, 1);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    // Flushing forces the three header packets out now, because Vorbis audio must begin on a fresh
    // page.
    while (ogg_stream_flush(&os, &page)) {
        std::fwrite(page.header, 1, size_t(page.header_len), out);
        std::fwrite(page.body, 1, size_t(page.body_len), out);
    }
    size_t done = 0;
    bool eos = false;
    while (!eos) {
        size_t n = std::min<size_t>(4096, s.size() - done);
        if (n > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, int(n));
            std::copy(s.begin() + long(done), s.begin() + long(done + n), buffer[0]);
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        } else {
            // Writing zero samples tells the encoder that the input has ended; the final packet
            // then carries the end-of-stream mark that stops the outer loop.
            vorbis_analysis_wrote(&vd, 0);
        }
        // One chunk may complete no block or several, so each stage is drained before more samples
        // are supplied.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page)) {
                    std::fwrite(page.header, 1, size_t(page.header_len), out);
                    std::fwrite(page.body, 1, size_t(page.body_len), out);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
    }
    // The block and encoder state refer to `vi`, so the info structure is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return std::fclose(out) == 0;
}

// `ogg` selects both the encoder and the kind number in the manifest. `rate` must be the rate the
// samples were made at, or pitch and duration come out wrong.
struct Sound {
    const char* name;
    Samples samples;
    bool ogg;
    int rate = kRate;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: vn_game_sounds <output folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Chord roots in Hz, one per 6 s bar: A2, F2, C3, G2 for the first track and G2, A#2, F2, G#2
    // for the second.
    const double track1[4] = {110.0, 87.31, 130.81, 98.0}, track2[4] = {98.0, 116.54, 87.31, 103.83};
    // The position in this list is the sound's number: it sets the file name and the order of both
    // chunks. Inserting or reordering an entry renumbers those after it.
    std::vector<Sound> sounds;
    sounds.push_back({"snd_bird", Bird(1), false});
    sounds.push_back({"snd_boar_rumble", Rumble(), false});
    sounds.push_back({"snd_tree_creak", Creak(), false});
    sounds.push_back({"snd_burst", Burst(), false});
    sounds.push_back({"snd_forest_loop", ForestLoop(), true});
    sounds.push_back({"snd_music_2", Music(150.0, track2, 5), true, kMusicRate});
    sounds.push_back({"snd_music_1", Music(165.0, track1, 6), true, kMusicRate});
    sounds.push_back({"snd_strand_end_long", Swish(0.9, 500, 220, 7), false});
    sounds.push_back({"snd_strand_end_medium", Swish(0.6, 520, 260, 8), false});
    sounds.push_back({"snd_strand_end_short", Swish(0.35, 540, 300, 9), false});
    sounds.push_back({"snd_silence_10", Silence(0.1), false});
    sounds.push_back({"snd_strand_middle", StrandMiddle(), false});
    sounds.push_back({"snd_strand_start_1", Swish(1.5, 200, 480, 12), false});
    sounds.push_back({"snd_strand_start_2", Swish(1.3, 220, 520, 13), false});
    sounds.push_back({"snd_rustle", Rustle(), false});
    sounds.push_back({"snd_growth_1", Growth(0.5, 320, 15), false});
    sounds.push_back({"snd_growth_2", Growth(0.6, 280, 16), false});
    sounds.push_back({"snd_growth_3", Growth(0.7, 360, 17), false});
    sounds.push_back({"snd_rain_loop", RainLoop(), true});
    sounds.push_back({"snd_silence_19", Silence(0.1), false});
    sounds.push_back({"snd_gloom", Gloom(), true});
    sounds.push_back({"snd_water_touch", WaterTouch(), false});
    sounds.push_back({"snd_woodpecker", Woodpecker(), false});

    std::ostringstream sond, audo;
    for (size_t i = 0; i < sounds.size(); ++i) {
        const Sound& s = sounds[i];
        const std::string file = "snd_" + std::to_string(i) + (s.ogg ? ".ogg" : ".wav");
        // The folder must already exist, since opening a file does not create it. The first
        // failure stops the run before sounds.json is opened.
        if (!(s.ogg ? WriteOgg(dir + "/" + file, s.samples, s.rate) : WriteWav(dir + "/" + file, s.samples, s.rate))) {
            std::fprintf(stderr, "vn_game_sounds: cannot write %s/%s\n", dir.c_str(), file.c_str());
            return 1;
        }
        char duration[32];
        // Uses the sound's own rate: 3307500 samples at 22050 give 150.000000 s, where kRate would
        // give half that.
        std::snprintf(duration, sizeof duration, "%.6f", double(s.samples.size()) / s.rate);
        // Names are inserted without JSON escaping, so they must contain no quotes or backslashes.
        sond << (i ? "," : "") << "{\"name\":\"" << s.name << "\",\"kind\":" << (s.ogg ? 102 : 101)
             << ",\"group\":0,\"index\":" << i << ",\"duration\":" << duration << "}";
        audo << (i ? "," : "") << "{\"data_file\":\"" << file << "\"}";
    }
    std::ofstream json(dir + "/sounds.json", std::ios::binary);
    json << "{\"SOND\":{\"chunk\":\"SOND\",\"sounds\":[" << sond.str() << "]},\n \"AUDO\":{\"chunk\":\"AUDO\",\"entries\":["
         << audo.str() << "]}}\n";
    return json ? 0 : 1;
}
