// The sound chunks through the game file's second load pass: read in file
// order, and a broken one fails the load.
#include <gtest/gtest.h>

#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/runner/Sound/AudioTestSupport.h"

namespace {

// Builds small game files in memory, sends them through both load passes and checks the sound
// tables and the captured consoles. File() writes the chunks in one order, with either a readable
// sound list or a sound chunk whose entry offset points outside the file. The tables and the audio
// flag outlive a test, so the fixture empties the tables and turns audio on both before and after,
// which matters as one test turns it off.
class AudioWadTest : public wad_test::WadTest {
protected:
    void SetUp() override {
        WadTest::SetUp();
        audio_test::ClearAudioTables();
        g_AudioEnabled = true;
    }
    void TearDown() override {
        audio_test::ClearAudioTables();
        g_AudioEnabled = true;
        WadTest::TearDown();
        audio_test::ForgetCollectorRoots();
    }
    static std::vector<uint8_t> File(bool brokenSounds) {
        datafile::DataFileWriter w;
        w.AddGeneral(wad_test::Header());
        if (brokenSounds) {
            // One entry is announced, at offset 0xFFFFFF00, which is the 4294967040 the error text
            // is searched for.
            w.AddRaw(datafile::TAG_SOND, wad_test::Words({1, 0xFFFFFF00u}));
        } else {
            // The empty middle entry still takes an index, so snd_b lands at 2 and the table holds
            // three assets.
            w.AddSounds({audio_test::Sound("snd_a", 0, 0), std::nullopt, audio_test::Sound("snd_b", 1, 0)});
        }
        w.AddAudioGroups({datafile::AudioGroupRecord{std::string("audiogroup_default"), std::string("u.dat")},
                          datafile::AudioGroupRecord{std::string("music"), std::string("music.dat")}});
        w.AddAudioData({datafile::ToneWav(440.0, 0.01, 8000, 1, 0.5)});
        w.AddStrings();
        return w.Finish();
    }
};

TEST_F(AudioWadTest, TheLoadRegistersSoundsGroupsAndGroupZerosData) {
    wad_test::ConsoleCapture capture;
    ASSERT_TRUE(BothPasses(File(false))) << capture.Errors();
    const AudioSoundTables& t = Audio_SoundTables();
    ASSERT_EQ(t.assets.size(), 3u);
    EXPECT_EQ(t.assetNames[2], "snd_b");
    EXPECT_NE(t.assets[0]->data, nullptr);
    // snd_b belongs to group 1, and this file carries audio data for group 0 alone, so its data
    // pointer stays null.
    EXPECT_EQ(t.assets[2]->data, nullptr);
    uint32_t groups = 0, inMusic = 0;
    QXAL_GroupGetCount(&groups);
    QXAL_GroupGetNumAssets(1, &inMusic);
    EXPECT_EQ(groups, 2u);
    EXPECT_EQ(inMusic, 1u);
    EXPECT_EQ(capture.Debug().find("SOND: the reader of this chunk is not built yet"), std::string::npos);
}

TEST_F(AudioWadTest, ABrokenSoundChunkFailsTheLoadUnlessAudioIsOff) {
    {
        wad_test::ConsoleCapture capture;
        EXPECT_FALSE(BothPasses(File(true)));
        EXPECT_NE(capture.Errors().find("SOND: sound 0: entry at offset 4294967040 lies outside the file"),
                  std::string::npos)
            << capture.Errors();
    }
    audio_test::ClearAudioTables();
    g_AudioEnabled = false;
    wad_test::ConsoleCapture capture;
    // The same broken bytes as above now load, and no sound is registered from them.
    EXPECT_TRUE(BothPasses(File(true))) << capture.Errors();
    EXPECT_TRUE(Audio_SoundTables().assets.empty());
}

}  // namespace
