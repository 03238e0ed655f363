// The upgrade tree's section of the HUD's draw pass, with the game loaded
// from its own data file (window and renderer made between the load
// passes), game_init run and a HUD instance made: one frame of the whole
// tree (backdrop, guides, trunk names, every node of the game's table with
// its icon, ring, price and name fitted afresh, header, footer and a
// tooltip) at zoom 1 and at zoom 0.25.
// The hyphae: building every hypha of the table (what the frame that first
// opens the tree does), and a tree frame with every node bought and its
// hypha grown (baked, submitted) against one with all still growing (drawn
// cell by cell).
// Target: well under the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "game/obj_hud/hud_tree.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_skilltree/scr_skilltree.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Room.h"

namespace upgrade_tree_bench {

constexpr int kObjHud = 2;

class TreeGame {
public:
    TreeGame() {
        m_ok = bench_game::LoadGameInWindow(1280, 720, &m_window);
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

vnl::Local Text(const char* t) {
    vnl::Local v;
    RValue_SetString(&v, t);
    return v;
}

void BM_UpgradeTreeBuildAllHyphae(benchmark::State& state) {
    TreeGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    CInstance* self = bench_game::Self();
    const vnl::Local defs(*g_GlobalObject->FindVariable("upgrade_defs"));
    int built = 0;
    for (auto _ : state) {
        built = 0;
        for (int32_t i = 0; i < defs.pRefArray->length; ++i) {
            const vnl::Local d = vnl::Item(defs, i);
            const vnl::Local q = vnl::CallScript(self, self, scr_upgrades::vnl_Script_upg_def, *d.pObj->FindVariable("parent"));
            if (RValue_Kind(&q) != VALUE_OBJECT) continue;
            const vnl::Local a = vnl::CallScript(self, self, scr_upgrades::vnl_Script_upg_tree_pos, q);
            const vnl::Local b = vnl::CallScript(self, self, scr_upgrades::vnl_Script_upg_tree_pos, d);
            const vnl::Local via = vnl::CallScript(self, self, scr_upgrades::vnl_Script_upg_tree_via, d);
            const vnl::Local seed = vnl::CallScript(self, self, scr_skilltree::vnl_Script_tree_seed, *d.pObj->FindVariable("id"));
            benchmark::DoNotOptimize(vnl::CallScript(self, self, scr_skilltree::vnl_Script_tree_hypha_build,
                                                     *a.pObj->FindVariable("x"), *a.pObj->FindVariable("y"),
                                                     *b.pObj->FindVariable("x"), *b.pObj->FindVariable("y"), seed, via));
            ++built;
        }
    }
    state.counters["hyphae"] = built;
}
BENCHMARK(BM_UpgradeTreeBuildAllHyphae)->Unit(benchmark::kMillisecond);

// Every node bought, its hypha at grow g: 1 bakes on the first frame (kept
// out of the timing) and submits after; below 1 draws cell by cell.
void HyphaeFrame(benchmark::State& state, double g) {
    TreeGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    CInstance* hud = game.Hud();
    bench_game::Builtin("vertex_format_begin", {});
    bench_game::Builtin("vertex_format_add_position", {});
    bench_game::Builtin("vertex_format_add_colour", {});
    const vnl::Local format = bench_game::Builtin("vertex_format_end", {});
    bench_game::Builtin("variable_global_set", {Text("myc_vformat"), format});
    const vnl::Local defs(*g_GlobalObject->FindVariable("upgrade_defs"));
    const RValue levels = *g_GlobalObject->FindVariable("upgrade_levels");
    const RValue grow = *g_GlobalObject->FindVariable("upgrade_grow");
    for (int32_t i = 0; i < defs.pRefArray->length; ++i) {
        const vnl::Local d = vnl::Item(defs, i);
        const RValue& id = *d.pObj->FindVariable("id");
        bench_game::Builtin("variable_struct_set", {levels, id, bench_game::Num(1)});
        bench_game::Builtin("variable_struct_set", {grow, id, bench_game::Num(g)});
    }
    vnl::CallScript(hud, hud, obj_hud::tree::vnl_Script_hud_tree_fit);
    obj_hud::tree::DrawTree(hud, hud);
    Graphics::Flush();
    for (auto _ : state) {
        obj_hud::tree::DrawTree(hud, hud);
        Graphics::Flush();
    }
}
void BM_UpgradeTreeFrameHyphaeBaked(benchmark::State& state) { HyphaeFrame(state, 1); }
void BM_UpgradeTreeFrameHyphaeGrowing(benchmark::State& state) { HyphaeFrame(state, 0.99); }
BENCHMARK(BM_UpgradeTreeFrameHyphaeBaked)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpgradeTreeFrameHyphaeGrowing)->Unit(benchmark::kMillisecond);

}  // namespace upgrade_tree_bench
