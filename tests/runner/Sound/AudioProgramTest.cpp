// The audio side as a whole program: the audio fixture game (its compiled
// object and its datawin-built data file with one tone) run by its own
// runner executable with no display (SDL's offscreen video driver) on SDL's
// disk audio driver. The raw file the driver writes holds what was heard;
// standard output what the game printed.
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tools/datafile/DataFileWriter.h"

namespace audio_program_test {

// The fixture's tone (tests/support/audio_game/manifest.json).
constexpr double kToneHz = 375.0;
constexpr double kToneSeconds = 0.25;
constexpr uint32_t kRate = 48000;
constexpr double kToneAmplitude = 0.8;
constexpr size_t kToneFrames = size_t(kToneSeconds * kRate);
// The disk driver offers no default format of its own, so the output asks
// SDL for 32-bit float stereo at 48 kHz (platform/wasapi) and gets it.
constexpr size_t kChannels = 2;

struct ProgramRun {
    int exitCode = -1;
    std::string output;
    std::vector<float> heard;  // interleaved frames
};

class AudioProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vn_audio_program_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        std::ifstream in(VN_AUDIO_GAME_DATA, std::ios::binary);
        ASSERT_TRUE(in) << VN_AUDIO_GAME_DATA;
        std::ofstream(dir + "/data.win", std::ios::binary) << in.rdbuf();
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    ProgramRun Start() {
        ProgramRun r;
        const std::string raw = dir + "/heard.raw";
        // The driver takes a block every 20 ms, about half of real time: the
        // mixer has time to spare on a busy machine, so the output never runs
        // dry inside a tone. The game ends itself in about three seconds; the
        // limit only stops a run that never ends.
        const std::string command = "cd '" + dir +
                                    "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=disk SDL_DISKAUDIODELAY=20 "
                                    "SDL_DISKAUDIOFILE='" + raw + "' timeout 60 '" VN_AUDIO_GAME_EXE
                                    "' -game data.win 2>&1";
        const ChildProcessResult child = RunChildProcess(command);
        if (child.exitCode == -1 && child.output.empty()) return r;
        r.output = child.output;
        r.exitCode = child.exitCode;
        std::ifstream f(raw, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        r.heard.resize(bytes.size() / sizeof(float));
        std::memcpy(r.heard.data(), bytes.data(), r.heard.size() * sizeof(float));
        return r;
    }
    std::string dir;
};

// The lines of text that begin with one of the prefixes, in order.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::vector<std::string>& prefixes) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        for (const std::string& p : prefixes)
            if (line.compare(0, p.size(), p) == 0) {
                lines.push_back(line);
                break;
            }
    }
    return lines;
}

// An end-of-playback map printed as JSON: its keys and number values, in
// key order.
std::string MapFields(const std::string& json) {
    json_object* o = json_tokener_parse(json.c_str());
    if (o == nullptr || !json_object_is_type(o, json_type_object)) {
        if (o) json_object_put(o);
        return "not a JSON object: " + json;
    }
    std::vector<std::string> fields;
    json_object_object_foreach(o, key, value) {
        char number[64];
        std::snprintf(number, sizeof number, "%.17g", json_object_get_double(value));
        fields.push_back(std::string(key) + "=" + number);
    }
    json_object_put(o);
    std::sort(fields.begin(), fields.end());
    std::string joined;
    for (const std::string& f : fields) joined += (joined.empty() ? "" : " ") + f;
    return joined;
}

// The tone as the data file holds it (16-bit samples).
std::vector<double> ToneSamples() {
    const std::vector<uint8_t> wav = datafile::ToneWav(kToneHz, kToneSeconds, kRate, 1, kToneAmplitude);
    std::vector<double> tone((wav.size() - 44) / 2);
    for (size_t i = 0; i < tone.size(); ++i) {
        int16_t v;
        std::memcpy(&v, &wav[44 + 2 * i], 2);
        tone[i] = v;
    }
    return tone;
}

// One channel of the output matched against the tone starting at frame at:
// the least-squares scale and the largest difference from the scaled tone.
struct Fit {
    double k = 0, worst = 1e9;
};
Fit FitAt(const std::vector<float>& heard, size_t channel, size_t at, const std::vector<double>& tone) {
    Fit f;
    double num = 0, den = 0;
    for (size_t i = 0; i < tone.size(); ++i) {
        num += heard[(at + i) * kChannels + channel] * tone[i];
        den += tone[i] * tone[i];
    }
    f.k = num / den;
    f.worst = 0;
    for (size_t i = 0; i < tone.size(); ++i)
        f.worst = std::max(f.worst, std::fabs(heard[(at + i) * kChannels + channel] - f.k * tone[i]));
    return f;
}

// The first frame at or after from with a sample that is not silent; the
// frame count when there is none.
size_t FirstSound(const std::vector<float>& heard, size_t from) {
    const size_t frames = heard.size() / kChannels;
    for (size_t f = from; f < frames; ++f)
        for (size_t c = 0; c < kChannels; ++c)
            if (heard[f * kChannels + c] != 0.0f) return f;
    return frames;
}

// One play of the tone in the output: where it starts (its first sample is
// silent: the sine starts at 0) and its scale on each channel.
struct Heard {
    size_t start = 0;
    Fit fit[kChannels];
};
bool FindTone(const std::vector<float>& heard, size_t from, const std::vector<double>& tone, Heard* out) {
    const size_t first = FirstSound(heard, from);
    if (first == 0 || first + tone.size() > heard.size() / kChannels) return false;
    out->start = first - 1;
    for (size_t c = 0; c < kChannels; ++c) out->fit[c] = FitAt(heard, c, out->start, tone);
    return true;
}

TEST_F(AudioProgramTest, TheToneIsHeardAtBothGainsAndTheGamePrintsWhatItWasTold) {
    const ProgramRun r = Start();
    ASSERT_EQ(r.exitCode, 0) << r.output;

    // What the game printed: the answers of its calls and each end-of-playback
    // map as JSON, in order. Voice ids count from 400001; the looped play on
    // the emitter is still playing after twice its length; a voice whose end
    // was posted no longer plays.
    const std::vector<std::string> lines =
        LinesStartingWith(r.output, {"emitter ", "looped ", "still ", "first ", "second ", "ended ", "{", "###"});
    std::vector<std::string> said, maps;
    for (const std::string& l : lines) {
        if (l[0] == '{')
            maps.push_back(MapFields(l));
        else
            said.push_back(l);
    }
    EXPECT_EQ(said, (std::vector<std::string>{"emitter 0 length 0.25", "looped 400001 playing 1 loop 0.05 to 0.15",
                                              "still playing 1", "ended 400001 playing 0", "first 400002 playing 1",
                                              "ended 400002 playing 0", "second 400003 playing 1",
                                              "ended 400003 playing 0", "###game_end###0"}))
        << r.output;
    EXPECT_EQ(maps, (std::vector<std::string>{"asset_id=0 sound_id=400001 was_stopped=1",
                                              "asset_id=0 sound_id=400002 was_stopped=0",
                                              "asset_id=0 sound_id=400003 was_stopped=0"}))
        << r.output;

    // What was heard: silence while the emitter's voice played beyond the
    // falloff's reach and through its stop, the tone whole at the sound's
    // gain 1, silence, the tone whole at gain 0.5, and silence to the end.
    ASSERT_EQ(r.heard.size() % kChannels, 0u);
    const size_t frames = r.heard.size() / kChannels;
    ASSERT_GT(frames, kRate) << "the game ran for more than a second";
    const std::vector<double> tone = ToneSamples();
    ASSERT_EQ(tone.size(), kToneFrames);
    Heard first, second;
    ASSERT_TRUE(FindTone(r.heard, 0, tone, &first)) << "nothing was heard";
    // The emitter's voice played and was stopped during the first 40 frames
    // of the game (two thirds of a second, a third of a second of output at
    // the driver's pace), all of it silent.
    EXPECT_GT(first.start, kRate / 8) << "the first play came too early";
    ASSERT_TRUE(FindTone(r.heard, first.start + kToneFrames, tone, &second)) << "the second play was not heard";
    // The fixture waits 20 frames between the end of one play and the next.
    EXPECT_GT(second.start - (first.start + kToneFrames), kRate / 10) << "no silence between the plays";
    EXPECT_EQ(FirstSound(r.heard, second.start + kToneFrames), frames) << "sound after the second play";

    for (size_t c = 0; c < kChannels; ++c) {
        SCOPED_TRACE(c);
        // Centred and not attenuated by the falloff: at least a quarter of
        // the tone's level, and the same on both channels.
        EXPECT_GT(first.fit[c].k * 32768.0, 0.25);
        EXPECT_NEAR(first.fit[c].k, first.fit[0].k, 1e-9);
        // Sample for sample the tone, scaled: within a 16-bit step of the
        // scale's output level.
        EXPECT_LT(first.fit[c].worst, 1.0 / 32768.0) << first.fit[c].k;
        EXPECT_LT(second.fit[c].worst, 1.0 / 32768.0) << second.fit[c].k;
        EXPECT_NEAR(second.fit[c].k / first.fit[c].k, 0.5, 1e-4);
    }
}

}  // namespace audio_program_test
