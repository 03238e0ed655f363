// The fixture of the game-sound tests: the game loaded into an empty fixture
// room with a save area of its own, the tuning tables built, audio_init run,
// and view 0 given a camera. FakeVoices stands in for the voice builtins when
// a test wants to decide what plays and read every call as a log; the
// emitters, the listener and the ini files stay the runner's own.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/scr_audio/scr_audio.h"
#include "game/scr_balance/scr_balance.h"
#include "game/scr_visual/scr_visual.h"
#include "runner/Code/RefString.h"
#include "runner/Sound/Audio_Interface.h"
#include "tests/game/GameHarness.h"

namespace audio_game_test {

namespace au = scr_audio;

inline std::string Fmt(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.6g", v);
    return b;
}

inline double AsNum(const RValue& v) {
    const int k = RValue_Kind(&v);
    return k == VALUE_NUMBER || k == VALUE_BOOL || k == VALUE_INT32 || k == VALUE_INT64 ? RValue_AsReal(&v)
                                                                                       : std::nan("");
}

// The voice builtins answered here: voices from 100 on, playing until a test
// ends them or they are stopped; every call noted as a line of text.
class FakeVoices {
public:
    FakeVoices()
        : script_({"audio_play_sound", "audio_play_sound_on", "audio_is_playing", "audio_sound_gain",
                   "audio_stop_sound", "audio_sound_length", "audio_sound_loop_start", "audio_sound_loop_end"},
                  [this](const std::string& name, int32_t argc, RValue* args, RValue& r) {
                      return Answer(name, argc, args, r);
                  }) {}

    std::vector<std::string> log;
    std::map<double, double> lengths;  // seconds, by sound (1 when not given)
    bool refuse = false;               // the play builtins give -1
    std::map<int, double> gain;        // last gain by voice
    std::map<int, double> soundOf;     // sound by voice
    std::map<int, bool> playing;
    std::vector<double> onEmitters;    // the emitter of each audio_play_sound_on

    void End(int voice) { playing[voice] = false; }
    int Last() const { return next_ - 1; }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }

private:
    bool Answer(const std::string& name, int32_t argc, RValue* args, RValue& r) {
        auto num = [&](int i) { return i < argc ? AsNum(args[i]) : std::nan(""); };
        RValue_FromReal(&r, 0);
        if (name == "audio_play_sound" || name == "audio_play_sound_on") {
            const bool on = name == "audio_play_sound_on";
            const double sound = on ? num(1) : num(0);
            const double loop = on ? num(2) : num(2), prio = on ? num(3) : num(1);
            std::string line = std::string(on ? "play_on " : "play ") + Fmt(sound) + " p" + Fmt(prio) +
                               (loop != 0 ? " loop" : "");
            if (refuse) {
                log.push_back(line + " -> -1");
                RValue_FromReal(&r, -1);
                return true;
            }
            if (on) onEmitters.push_back(num(0));
            const int v = next_++;
            playing[v] = true;
            soundOf[v] = sound;
            log.push_back(line + " -> " + std::to_string(v));
            RValue_FromReal(&r, v);
        } else if (name == "audio_is_playing") {
            const auto it = playing.find(int(num(0)));
            RValue_FromReal(&r, it != playing.end() && it->second ? 1 : 0);
        } else if (name == "audio_sound_gain") {
            gain[int(num(0))] = num(1);
            log.push_back("gain " + Fmt(num(0)) + " " + Fmt(num(1)) + (num(2) != 0 ? " over " + Fmt(num(2)) : ""));
        } else if (name == "audio_stop_sound") {
            const double x = num(0);
            log.push_back("stop " + Fmt(x));
            if (x >= 100) playing[int(x)] = false;
            else
                for (auto& [v, s] : soundOf)
                    if (s == x) playing[v] = false;
        } else if (name == "audio_sound_length") {
            const auto it = lengths.find(num(0));
            RValue_FromReal(&r, it != lengths.end() ? it->second : 1);
        } else {
            log.push_back((name == "audio_sound_loop_start" ? "loop_start " : "loop_end ") + Fmt(num(0)) + " " +
                          Fmt(num(1)));
        }
        return true;
    }
    int next_ = 100;
    game_test::BuiltinScript script_;
};

class AudioFixture : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game_test::HarnessOptions options;
        options.saveArea = true;
        game_ = std::make_unique<game_test::GameHarness>(std::vector<game_test::Placed>{}, options);
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Builtin("random_set_seed", {Num(77)});
        // View 0 shows x 1000..2280, y 500..1220 through a camera of its own.
        camera_ = Builtin("camera_create_view", {Num(1000), Num(500), Num(1280), Num(720)});
        Builtin("view_set_camera", {Num(0), camera_});
        Builtin("view_set_visible", {Num(0), Bool(true)});
    }
    void TearDown() override {
        // The emitters the sound state made go with it. What a test already
        // stopped or freed (or a fake voice that is gone) is only noted: the
        // clean-up frees what is left.
        g_ErrorsSuppressed = 1;
        for (const char* list : {"sound_emitters"})
            if (const RValue* pool = Global(list); pool != nullptr && RValue_Kind(pool) == VALUE_ARRAY)
                for (int i = 0; i < Length(*pool); ++i) Builtin("audio_emitter_free", {At(*pool, i)});
        if (const RValue* amb = Global("ambience"); amb != nullptr && RValue_Kind(amb) == VALUE_ARRAY)
            for (int i = 0; i < Length(*amb); ++i) Builtin("audio_emitter_free", {Field(At(*amb, i), "emitter")});
        if (const RValue* loops = Global("sound_loops"); loops != nullptr && RValue_Kind(loops) == VALUE_ARRAY)
            for (int i = 0; i < Length(*loops); ++i) Script(au::vnl_Script_sound_loop_free, At(*loops, i));
        Builtin("view_set_camera", {Num(0), Num(-1)});
        Builtin("camera_destroy", {camera_});
        g_ErrorsSuppressed = 0;
        // The audio library holds the sounds of this harness's data file:
        // it goes with the harness, so the next one starts it afresh.
        Audio_Quit();
        game_.reset();
        GameTest::TearDown();
    }

    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    static RValue Bool(bool b) { return RValue{{b ? 1.0 : 0.0}, 0, VALUE_BOOL}; }
    static int Length(const RValue& a) { return int(AsNum(Builtin("array_length", {a}))); }
    static vnl::Local At(const RValue& a, int i) { return Builtin("array_get", {a, Num(i)}); }
    static vnl::Local Field(const RValue& s, const char* key) {
        game_test::Text k(key);
        return Builtin("variable_struct_get", {s, k});
    }
    static double F(const RValue& s, const char* key) { return AsNum(Field(s, key)); }
    static void SetField(const RValue& s, const char* key, const RValue& v) {
        game_test::Text k(key);
        Builtin("variable_struct_set", {s, k, v});
    }
    static double G(const char* name) {
        const RValue* v = Global(name);
        return v != nullptr ? AsNum(*v) : std::nan("");
    }
    static void SetG(const char* name, const RValue& v) {
        game_test::Text n(name);
        Builtin("variable_global_set", {n, v});
    }
    static void Vis(const char* key, double v) { SetField(*Global("visual"), key, Num(v)); }
    vnl::Local Struct() { return Builtin("@@NewVNLObject@@", {}); }
    void Rain(double intensity) {
        vnl::Local w = Struct();
        SetField(w, "intensity", Num(intensity));
        SetG("weather", w);
    }
    void View(double x, double y, double w, double h) {
        Builtin("camera_set_view_pos", {camera_, Num(x), Num(y)});
        Builtin("camera_set_view_size", {camera_, Num(w), Num(h)});
    }
    void Init() { Script(au::vnl_Script_audio_init); }
    void AudioStep(int n = 1) {
        for (int i = 0; i < n; ++i) Script(au::vnl_Script_audio_step);
    }

    // The save area's "settings.ini" (found by writing it once).
    std::string SettingsPath() {
        if (!settings_.empty()) return settings_;
        Builtin("ini_open", {game_test::Text("settings.ini")});
        Builtin("ini_write_real", {game_test::Text("probe"), game_test::Text("k"), Num(1)});
        Builtin("ini_close", {});
        for (const auto& e : std::filesystem::recursive_directory_iterator(game_->Folder() + "/save"))
            if (e.path().filename() == "settings.ini") settings_ = e.path().string();
        EXPECT_FALSE(settings_.empty());
        std::filesystem::remove(settings_);
        return settings_;
    }
    void WriteSettings(const std::string& text) {
        std::ofstream(SettingsPath(), std::ios::binary) << text;
    }
    std::string ReadSettings() {
        std::ifstream in(SettingsPath(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    wad_test::ConsoleCapture capture_;
    std::unique_ptr<game_test::GameHarness> game_;
    vnl::Local camera_;
    std::string settings_;
};

}  // namespace audio_game_test
