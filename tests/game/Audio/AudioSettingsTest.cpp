// The two volumes and "settings.ini", the music rotation, and the rain and
// forest loops over frames.
#include <filesystem>

#include "tests/game/Audio/AudioFixture.h"

namespace {

using namespace audio_game_test;

// The three fixture classes in the audio tests add nothing to AudioFixture. Each one gives its
// group of tests a suite name of its own.
class SettingsTest : public AudioFixture {};

// With no file present, Init must fall back to 0.8 for effects and 0.55 for music. The path is
// taken before Init so that the last check can show that reading did not create the file.
TEST_F(SettingsTest, NoFileGivesTheDefaultsAndLeavesNoFile) {
    const std::string path = SettingsPath();
    Init();
    EXPECT_DOUBLE_EQ(G("volume_sfx"), 0.8);
    EXPECT_DOUBLE_EQ(G("volume_music"), 0.55);
    EXPECT_FALSE(std::filesystem::exists(path)) << "audio_init only reads";
}

TEST_F(SettingsTest, StoredValuesAreClampedAndHostileTextsGiveFiniteVolumes) {
    struct Case {
        const char* name;
        std::string file;
        double sfx, music;
    };
    // Each row pairs a file text with the volumes expected after Init. Text that is no number
    // gives 0, while an empty or absent value gives the default, so "abc" yields 0 but
    // "volume_sfx=" yields 0.8. The garbage row passes an explicit length because its first byte
    // is zero and would otherwise end the string at once.
    const std::vector<Case> cases = {
        {"out of range", "[audio]\nvolume_sfx=1.7\nvolume_music=-0.2\n", 1, 0},
        {"not a number", "[audio]\nvolume_sfx=abc\nvolume_music=0.25\n", 0, 0.25},
        {"nan counts as no number", "[audio]\nvolume_sfx=nan\nvolume_music=NaN\n", 0, 0},
        {"infinities", "[audio]\nvolume_sfx=inf\nvolume_music=-inf\n", 1, 0},
        {"empty values read as absent", "[audio]\nvolume_sfx=\nvolume_music=\n", 0.8, 0.55},
        {"no audio section", "[display]\nfullscreen=1\n", 0.8, 0.55},
        {"a 1 MB line", "[audio]\nvolume_sfx=" + std::string(1 << 20, '7') + "\nvolume_music=0.5\n", 1, 0.5},
        {"binary garbage", std::string("\x00\xff[audio\x01]=\x7f\n\xfe\xfe", 12), 0.8, 0.55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettings(c.file);
        // Time and text are both taken after WriteSettings and before Init. A rewrite with
        // identical content would pass the text comparison, so the modification time is compared
        // as well.
        const auto before = std::filesystem::last_write_time(SettingsPath());
        const std::string text = ReadSettings();
        Init();
        const double sfx = G("volume_sfx"), music = G("volume_music");
        // The range check comes before the exact one so that a NaN or an infinity is reported as
        // such. NaN fails each comparison, and the isfinite test catches the infinities.
        EXPECT_TRUE(std::isfinite(sfx) && sfx >= 0 && sfx <= 1) << sfx;
        EXPECT_TRUE(std::isfinite(music) && music >= 0 && music <= 1) << music;
        EXPECT_DOUBLE_EQ(sfx, c.sfx);
        EXPECT_DOUBLE_EQ(music, c.music);
        EXPECT_EQ(ReadSettings(), text) << "nothing written";
        EXPECT_EQ(std::filesystem::last_write_time(SettingsPath()), before);
    }
}

// Setting a volume changes only the globals, and the file changes when audio_save runs. Saving
// writes both keys, also the one never set, as quoted text with six decimals: 0.8 becomes
// "0.800000". Sections that belong to other code must survive the save.
TEST_F(SettingsTest, SaveWritesBothKeysAndKeepsTheOtherSections) {
    WriteSettings("[display]\nfullscreen=1\n[game]\nlanguage=\"de\"\n");
    Init();
    Script(au::vnl_Script_audio_set_volume, game_test::Text("music"), 0.3);
    const std::string unsaved = ReadSettings();
    EXPECT_EQ(unsaved.find("volume"), std::string::npos) << "setting a volume writes nothing";
    Script(au::vnl_Script_audio_save);
    const std::string text = ReadSettings();
    EXPECT_NE(text.find("volume_sfx=\"0.800000\""), std::string::npos) << text;
    EXPECT_NE(text.find("volume_music=\"0.300000\""), std::string::npos) << text;
    EXPECT_NE(text.find("[display]"), std::string::npos) << text;
    EXPECT_NE(text.find("fullscreen"), std::string::npos) << text;
    EXPECT_NE(text.find("[game]"), std::string::npos) << text;
    EXPECT_NE(text.find("language"), std::string::npos) << text;
    // The next start reads what was saved.
    SetG("volume_music", Num(1));
    // The global was moved to 1 just before, so reading 0.3 here can only come from the saved file
    // and not from a value left in memory.
    Init();
    EXPECT_DOUBLE_EQ(G("volume_music"), 0.3);
}

TEST_F(SettingsTest, GetAndSetVolumeByKind) {
    Init();
    // Values are clamped as they are set: 2 becomes 1 and -1 becomes 0. The kind falls back to
    // effects unless it is exactly "music", which is why the number 7 changes volume_sfx.
    Script(au::vnl_Script_audio_set_volume, game_test::Text("sfx"), 2);
    EXPECT_EQ(G("volume_sfx"), 1);
    Script(au::vnl_Script_audio_set_volume, game_test::Text("music"), -1);
    EXPECT_EQ(G("volume_music"), 0);
    Script(au::vnl_Script_audio_set_volume, 7, 0.25);  // not "music": the effects
    EXPECT_EQ(G("volume_sfx"), 0.25);
    Script(au::vnl_Script_audio_set_volume, game_test::Text("music"), std::nan(""));
    EXPECT_EQ(G("volume_music"), 0) << "NaN never reaches a gain";
    Script(au::vnl_Script_audio_set_volume, game_test::Text("music"), 0.5);
    EXPECT_EQ(AsNum(Script(au::vnl_Script_audio_get_volume, game_test::Text("music"))), 0.5);
    // Music stands at 0.5 and effects at 0.25, so the number returned tells which volume was read.
    // "Music" with a capital gives 0.25, so the match is case-sensitive, and a call without a kind
    // also reads the effects.
    for (const char* kind : {"sfx", "", "Music"})
        EXPECT_EQ(AsNum(Script(au::vnl_Script_audio_get_volume, game_test::Text(kind))), 0.25) << kind;
    EXPECT_EQ(AsNum(Script(au::vnl_Script_audio_get_volume)), 0.25);
}

class MusicTest : public AudioFixture {};

TEST_F(MusicTest, TracksAlternateEachStartingTheFrameThePreviousStops) {
    Init();
    FakeVoices fake;
    SetG("weather", Num(0));  // no weather record: no rain
    AudioStep();
    const int first = int(G("music_voice"));
    EXPECT_EQ(fake.soundOf[first], 6);
    EXPECT_EQ(fake.gain[first], 0.55);
    AudioStep(3);
    EXPECT_EQ(G("music_voice"), first) << "no new track while one plays";
    std::vector<double> order;
    for (int track = 0; track < 4; ++track) {
        // Ending the voice by hand stands for a track running out. One AudioStep must then notice
        // it and start the next track in the same frame, with no silent frame between. Sound 6
        // played first, so four rounds give 5, 6, 5, 6.
        fake.End(int(G("music_voice")));
        AudioStep();
        const int v = int(G("music_voice"));
        order.push_back(fake.soundOf[v]);
        EXPECT_TRUE(fake.playing[v]);
    }
    EXPECT_EQ(order, (std::vector<double>{5, 6, 5, 6}));
    // The volume reaches the playing voice at once.
    Script(au::vnl_Script_audio_set_volume, game_test::Text("music"), 0.3);
    // No AudioStep runs between the volume change and this check, so audio_set_volume itself must
    // pass the new gain to the voice.
    EXPECT_EQ(fake.gain[int(G("music_voice"))], 0.3);
    // A start that gives no voice moves on to the next track on the next frame.
    fake.End(int(G("music_voice")));
    // The last track was 6, so 5 is due. The refused start leaves music_voice at -1 but still
    // moves music_index on to 1, and the next frame plays 6. A sound that cannot start is skipped
    // and does not block the rotation.
    fake.refuse = true;
    fake.Take();
    AudioStep();
    EXPECT_EQ(G("music_voice"), -1);
    EXPECT_EQ(G("music_index"), 1) << "sound 5 was due";
    fake.refuse = false;
    AudioStep();
    EXPECT_EQ(fake.soundOf[int(G("music_voice"))], 6);
    EXPECT_EQ(fake.gain[int(G("music_voice"))], 0.3);
}

TEST_F(MusicTest, ASecondInitStopsEverythingAndStartsOverAtSoundSix) {
    Init();
    FakeVoices fake;
    AudioStep(2);
    // Drops the calls recorded during the two steps, so that the list taken after the second Init
    // begins with that Init's own stops.
    fake.Take();
    Init();
    const std::vector<std::string> stops = fake.Take();
    // Only the first four calls are compared, in order: both music tracks, then rain (18), then
    // forest (4).
    EXPECT_EQ(std::vector<std::string>(stops.begin(), stops.begin() + 4),
              (std::vector<std::string>{"stop 6", "stop 5", "stop 18", "stop 4"}));
    EXPECT_EQ(G("music_voice"), -1);
    EXPECT_EQ(G("forest_voice"), -1);
    EXPECT_EQ(G("water_touch_cooldown"), 0);
    AudioStep();
    EXPECT_EQ(fake.soundOf[int(G("music_voice"))], 6);
}

class WeatherSoundTest : public AudioFixture {};

TEST_F(WeatherSoundTest, RainFollowsTheIntensityAndTheForestDucksGliding) {
    Init();
    FakeVoices fake;
    AudioStep();  // no weather global at all: dry
    const int forest = int(G("forest_voice"));
    EXPECT_EQ(fake.soundOf[forest], 4);
    EXPECT_DOUBLE_EQ(fake.gain[forest], 0.8);
    EXPECT_EQ(G("rain_voice"), -1);
    Rain(0.5);
    AudioStep();
    const int rain = int(G("rain_voice"));
    EXPECT_EQ(fake.soundOf[rain], 18);
    // The rain gain is the intensity times the effects volume, here 0.5 * 0.8 = 0.4.
    EXPECT_DOUBLE_EQ(fake.gain[rain], 0.5 * 0.8);
    Rain(0);
    fake.Take();
    AudioStep();
    EXPECT_EQ(G("rain_voice"), -1);
    EXPECT_FALSE(fake.playing[rain]) << "stopped that frame";
    // 0 -> 1: the duck moves 1/300 a frame; after 150 frames sfx x 0.65.
    SetG("forest_duck", Num(0));
    Rain(1);
    AudioStep();
    EXPECT_NEAR(G("forest_duck"), 1.0 / 300, 1e-12);
    // With the single step above this makes 150 frames, so the duck stands at 150/300 = 0.5. The
    // forest gain is then 0.8 * 0.65 = 0.52, set on the running voice without a restart.
    AudioStep(149);
    EXPECT_NEAR(G("forest_duck"), 0.5, 1e-9);
    EXPECT_NEAR(fake.gain[int(G("forest_voice"))], 0.8 * 0.65, 1e-9);
    EXPECT_EQ(G("forest_voice"), forest) << "the same forest voice all along";
    // An ended loop starts again on the next frame.
    fake.End(forest);
    AudioStep();
    EXPECT_NE(G("forest_voice"), forest);
    EXPECT_EQ(fake.soundOf[int(G("forest_voice"))], 4);
}

TEST_F(WeatherSoundTest, TuningEdges) {
    Init();
    FakeVoices fake;
    // With 0 frames there is no glide, so the duck takes the rain intensity 0.6 within one step.
    // The rain gain is 0.6 * 1 * 0.8 = 0.48; without the clamp on 1.5 it would be 0.72.
    Vis("forest_duck_frames", 0);
    Vis("rain_sound_volume", 1.5);
    Rain(0.6);
    AudioStep();
    EXPECT_DOUBLE_EQ(G("forest_duck"), 0.6) << "frames below 1 jump";
    EXPECT_DOUBLE_EQ(fake.gain[int(G("rain_voice"))], 0.6 * 0.8) << "rain_sound_volume clamped to 1";
    // An effects volume of 0 silences both loops but does not end them: the voices keep playing at
    // gain 0.
    SetG("volume_sfx", Num(0));
    AudioStep();
    EXPECT_TRUE(fake.playing[int(G("rain_voice"))]);
    EXPECT_TRUE(fake.playing[int(G("forest_voice"))]);
    EXPECT_EQ(fake.gain[int(G("rain_voice"))], 0);
    EXPECT_EQ(fake.gain[int(G("forest_voice"))], 0);
}

}  // namespace
