// Saving and loading a game: save_game and load_game on worlds of 10 and 60
// generated chunks, each 2000 rows deep, with 500 growths of two branches, as
// the autosave does inside one frame (16.7 ms at 60 frames a second). The
// game is loaded from its own data file with its room started (both
// controllers exist) and a save area of its own; the document's size is
// reported as a counter.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/scr_save/scr_save.h"
#include "game/scr_world/scr_world_chunks.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Run_Main.h"
#include "runner/Win32/Win32_Support.h"

namespace save_bench {

class SavedGame {
public:
    explicit SavedGame(int chunks) {
        char folder[] = "/tmp/vn_save_bench_XXXXXX";
        if (mkdtemp(folder) == nullptr) return;
        m_folder = folder;
        const char* old = std::getenv("XDG_DATA_HOME");
        if (old != nullptr) m_oldDataHome = old, m_hadDataHome = true;
        setenv("XDG_DATA_HOME", folder, 1);
        Win32_FreeCachedTexts();  // the save area is found again under it
        // A window and renderer between the load passes, as the runner makes
        // them: loading a game rebuilds the lakes and stones, which draw.
        m_ok = bench_game::LoadGameInWindow(1280, 720, &m_window);
        if (!m_ok) return;
        Run_ApplyGameSpeed();
        Run_Start(false);
        Fill(chunks);
    }
    ~SavedGame() {
        if (g_RunRoom != nullptr) Run_EndGame();
        Run_FreePersistentInstances();
        Run_FreeRoomCopies();
        bench_game::FreeScripts();
        if (m_window) bench_game::CloseWindow();
        bench_game::FreeRunner();
        if (m_hadDataHome)
            setenv("XDG_DATA_HOME", m_oldDataHome.c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
        Win32_FreeCachedTexts();
        std::error_code ec;
        if (!m_folder.empty()) std::filesystem::remove_all(m_folder, ec);
    }
    SavedGame(const SavedGame&) = delete;
    SavedGame& operator=(const SavedGame&) = delete;

    bool Ok() const { return m_ok; }
    CInstance* Self() { return bench_game::Self(); }
    bool Save() { return vnl::Truth(vnl::CallScript(Self(), Self(), scr_save::vnl_Script_save_game)); }
    bool Load() { return vnl::Truth(vnl::CallScript(Self(), Self(), scr_save::vnl_Script_load_game, 0)); }
    double DocumentBytes() {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(m_folder, ec))
            if (e.path().filename() == "save_1.json") return double(std::filesystem::file_size(e.path(), ec));
        return 0;
    }

private:
    vnl::Local Builtin(const char* name, std::vector<RValue> args) { return bench_game::Builtin(name, std::move(args)); }
    static vnl::Local Text(const std::string& s) {
        vnl::Local v;
        RValue_SetString(&v, s.c_str());
        return v;
    }
    static RValue Num(double d) { return bench_game::Num(d); }

    // A game in play in slot 0: the chunks, each 2000 rows (rounded to whole
    // layers) deep, and 500 growths.
    void Fill(int chunks) {
        Builtin("variable_global_set", {Text("title_open"), vnl::Bool(false)});
        Builtin("variable_global_set", {Text("intro_active"), vnl::Bool(false)});
        vnl::CallScript(Self(), Self(), scr_save::vnl_Script_save_start_new, 0, Text("bench"));
        // The room start randomised the world's seed; the world is made again
        // from a fixed one so every run saves the same chunks. Then the
        // chunks generated as play reaches them: made on first use, then
        // whole layers down to row 1999.
        Builtin("random_set_seed", {Num(1)});
        scr_world::ResetForTests();
        vnl::CallScript(Self(), Self(), scr_world::vnl_Script_world_init, *g_GlobalObject->FindVariable("start_x"));
        for (int cx = 0; cx < chunks; ++cx) {
            vnl::Local c = vnl::CallScript(Self(), Self(), scr_world::chunks::vnl_Script_world_get_chunk, cx);
            vnl::CallScript(Self(), Self(), scr_world::chunks::vnl_Script_world_chunk_reach, c, 1999);
        }
        std::string growths = "[";
        for (int g = 0; g < 500; ++g) {
            growths += g ? ",{\"branches\":[" : "{\"branches\":[";
            for (int b = 0; b < 2; ++b) {
                growths += b ? ",{\"points\":[" : "{\"points\":[";
                for (int p = 0; p < 24; ++p)
                    growths += (p ? "," : "") + std::string("{\"x\":") + std::to_string(g * 3 + p) + ",\"y\":" +
                               std::to_string(500 + p * 7 + b) + "}";
                growths += "],\"start\":" + std::to_string(b * 10) + ",\"width\":3,\"shoved\":false,\"swept\":0}";
            }
            // No vertex buffer yet, as every growth the game makes starts.
            growths += "],\"vbuf\":-1}";
        }
        growths += "]";
        vnl::Local mc = Builtin("instance_find", {Num(4), Num(0)});
        Builtin("variable_instance_set", {mc, Text("myc_growths"), Builtin("json_parse", {Text(growths)})});
        vnl::Local fc = Builtin("instance_find", {Num(0), Num(0)});
        Builtin("variable_instance_set", {fc, Text("camera_x"), Num(0)});
        Builtin("variable_instance_set", {fc, Text("camera_y"), Num(0)});

        Builtin("variable_instance_set", {fc, Text("stump_parts"), Builtin("json_parse", {Text(R"([{"left":1,"w":40}])")})});
    }

    bool m_ok = false;
    bool m_window = false;
    std::string m_folder, m_oldDataHome;
    bool m_hadDataHome = false;
};

void SaveGame(benchmark::State& state) {
    SavedGame game(int(state.range(0)));
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load");
        return;
    }
    for (auto _ : state) {
        if (!game.Save()) state.SkipWithError("save_game refused");
    }
    state.counters["document_bytes"] = game.DocumentBytes();
}

void LoadGame(benchmark::State& state) {
    SavedGame game(int(state.range(0)));
    if (!game.Ok() || !game.Save()) {
        state.SkipWithError("the game did not load or save");
        return;
    }
    for (auto _ : state) {
        if (!game.Load()) state.SkipWithError("load_game refused");
    }
    state.counters["document_bytes"] = game.DocumentBytes();
}

BENCHMARK(SaveGame)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadGame)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace save_bench
