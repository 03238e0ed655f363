// The upgrade tree's section of the HUD's draw pass, with the game loaded
// from its own data file (window and renderer made between the load
// passes), game_init run and a HUD instance made: one frame of the whole
// tree (backdrop, guides, trunk names, every node of the game's table with
// its icon, ring, price and name fitted afresh, header, footer and a
// tooltip) at zoom 1 and at zoom 0.25.
// Target: well under the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/obj_hud/hud_tree.h"
#include "game/scr_game/scr_game.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"
#include "runner/Run/InstanceQueues.h"

void RendererBench_ReleaseDevice();

namespace upgrade_tree_bench {

constexpr int kObjHud = 2;

class TreeGame {
public:
    TreeGame() {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        RendererBench_ReleaseDevice();
        if (!bench_game::ReadGameFile()) return;
        m_window = bench_game::OpenWindow(1280, 720);
        if (!m_window) return;
        m_ok = LoadGameData() && PrepareGame();
        if (!m_ok) return;
        scr_world::ResetForTests();
        bench_game::Script(scr_game::vnl_Script_game_init);
        bench_game::Builtin("draw_set_circle_precision", {bench_game::Num(24)});
        bench_game::Builtin("display_set_gui_size", {bench_game::Num(1920), bench_game::Num(1080)});
        // A bare room of its own to hold the HUD instance.
        m_room = std::make_unique<CRoom>();
        m_previous = g_RunRoom;
        g_RunRoom = m_room.get();
        bench_game::Builtin("instance_create_depth",
                            {bench_game::Num(0), bench_game::Num(0), bench_game::Num(0), bench_game::Num(kObjHud)});
        CInstance* s = bench_game::Self();
        CInstance* o = s;
        vnl::Local target = kObjHud;
        for (vnl::WithLoop w(&s, &o, target); w.Visit();) m_hud = s;
        m_ok = m_hud != nullptr;
    }
    ~TreeGame() {
        if (m_room) {
            m_room.reset();
            g_RunRoom = m_previous;
        }
        scr_world::ResetForTests();
        bench_game::FreeScripts();
        if (m_window) bench_game::CloseWindow();
        bench_game::FreeRunner();
    }
    TreeGame(const TreeGame&) = delete;
    TreeGame& operator=(const TreeGame&) = delete;

    bool Ok() const { return m_ok; }
    CInstance* Hud() const { return m_hud; }
    void SetHud(const char* name, double v) {
        vnl::Local k;
        RValue_SetString(&k, name);
        bench_game::Builtin("variable_instance_set", {bench_game::Num(double(m_hud->id)), k, bench_game::Num(v)});
    }

private:
    bool m_ok = false;
    bool m_window = false;
    CInstance* m_hud = nullptr;
    std::unique_ptr<CRoom> m_room;
    CRoom* m_previous = nullptr;
};

void TreeFrame(benchmark::State& state, double zoom) {
    TreeGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    CInstance* hud = game.Hud();
    vnl::CallScript(hud, hud, obj_hud::tree::vnl_Script_hud_tree_fit);
    game.SetHud("hud_tree_zoom", zoom);
    vnl::Local key, id;
    RValue_SetString(&key, "hud_hover_id");
    RValue_SetString(&id, "unlock_spore");
    bench_game::Builtin("variable_instance_set", {bench_game::Num(double(hud->id)), key, id});
    for (auto _ : state) {
        obj_hud::tree::DrawTree(hud, hud);
        Graphics::Flush();
    }
    const RValue* defs = g_GlobalObject->FindVariable("upgrade_defs");
    state.counters["nodes"] = defs != nullptr && RValue_Kind(defs) == VALUE_ARRAY ? double(defs->pRefArray->length) : 0;
}
void BM_UpgradeTreeFrameZoom1(benchmark::State& state) { TreeFrame(state, 1); }
void BM_UpgradeTreeFrameZoomQuarter(benchmark::State& state) { TreeFrame(state, 0.25); }
BENCHMARK(BM_UpgradeTreeFrameZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpgradeTreeFrameZoomQuarter)->Unit(benchmark::kMillisecond);

}  // namespace upgrade_tree_bench
