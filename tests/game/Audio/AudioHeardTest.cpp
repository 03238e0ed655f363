// What is heard: the game's sound mixed block by block on the silent device,
// the device's own thread stopped and the library's clock the test's.
#include <atomic>
#include <chrono>
#include <thread>

#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "runner/Sound/Audio_Interface.h"
#include "tests/game/Audio/AudioFixture.h"

namespace {

using namespace audio_game_test;

std::atomic<int64_t> g_clock{7'000'000'000};
int64_t TestClock() { return g_clock.load(); }

class HeardTest : public AudioFixture {
protected:
    void SetUp() override {
        AudioFixture::SetUp();
        device_ = qxalcGetContextsDevice(qxalcGetCurrentContext());
        ASSERT_NE(device_, nullptr) << "the audio library runs";
        device_->StopPlayback();
        Audio_SetSteadyClock(TestClock);
        Mixer_SetLastMainMixTime(0);
    }
    void TearDown() override {
        Audio_SetSteadyClock(nullptr);
        Mixer_SetLastMainMixTime(0);
        AudioFixture::TearDown();
    }
    // Lets the decoder bring the started sounds their data.
    void Settle() {
        for (int i = 0; i < 40; ++i) {
            g_clock += 5'000'000;
            Audio_Tick();
            Audio_SubTick();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // n blocks as the device thread makes them, interleaved by channel.
    std::vector<float> Blocks(int n) {
        const uint32_t channels = uint32_t(device_->NumChan);
        std::vector<float> all;
        std::vector<int16_t> out(size_t(kFrames) * channels);
        for (int b = 0; b < n; ++b) {
            mixer(device_, out.data(), kFrames, true);
            AdvanceSources(device_, kFrames);
            for (int16_t s : out) all.push_back(float(s));
        }
        return all;
    }
    // Root mean square of one channel from the second block on.
    double Rms(const std::vector<float>& s, int channel) const {
        const size_t c = size_t(device_->NumChan);
        double sum = 0;
        size_t n = 0;
        for (size_t f = kFrames; f * c + size_t(channel) < s.size(); ++f, ++n)
            sum += double(s[f * c + size_t(channel)]) * s[f * c + size_t(channel)];
        return n ? std::sqrt(sum / double(n)) : 0;
    }
    static constexpr uint32_t kFrames = 1024;
    ALCdevice_struct* device_ = nullptr;
};

TEST_F(HeardTest, TheForestFollowsTheEffectVolume) {
    ASSERT_EQ(device_->Format, AL_FORMAT_STEREO16);
    std::vector<double> rms;
    for (double sfx : {0.8, 0.4}) {
        Init();  // stops the forest loop of the run before: both start at its beginning
        SetG("volume_sfx", Num(sfx));
        SetG("volume_music", Num(0));
        AudioStep();
        Settle();
        EXPECT_TRUE(vnl::Truth(Builtin("audio_is_playing", {Num(G("forest_voice"))})));
        const std::vector<float> s = Blocks(8);
        rms.push_back(Rms(s, 0) + Rms(s, 1));
    }
    ASSERT_GT(rms[0], 10) << "the forest is heard";
    EXPECT_NEAR(rms[0] / rms[1], 2, 0.02) << "half the effect volume, half the level";
}

}  // namespace
