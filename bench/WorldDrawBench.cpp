// The underground draw pass and the strand drawing on the offscreen device,
// with the game loaded from its own data file (its window and renderer made
// between the load passes, as the runner does):
// - world_draw of a 1920 x 1080 view just below the surface, at y 3000 and
//   at the deepest soil above the ocean, over generated chunks with their
//   food: the first frame (the chunks made and generated) and steady frames;
// - myc_draw_strands with 500 finished growths in 12 tiles (half merged,
//   half pending) and 20 growing branches of 250 cells;
// - myc_tiles_step baking one growth of 400 cells;
// - a 1920 x 1080 frame with the food glow over 100 items, the strand glow
//   at the default settings and three live pulses, against the same frame
//   with glow and pulses off.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "BenchGame.h"
#include "BenchWindow.h"
#include "platform/d3d11/D3D11.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Room/Room.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_strand_state.h"
#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"
#include "game/scr_game/scr_game.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "game/scr_world/scr_world_draw.h"

namespace world_draw_bench {

// The game's data file loaded with a window and renderer on the offscreen
// driver, its tables and world record made; everything put back afterwards.
class DrawnGame {
public:
    DrawnGame() {
        m_ok = bench_game::LoadGameInWindow(1280, 720, &m_window);
        if (!m_ok) return;
        // The game's start: its tables, the shaders' uniform handles and the
        // world record. game_init randomises the generator; the world is made
        // again from a fixed seed so every run draws the same chunks.
        scr_world::ResetForTests();
        Script(scr_game::vnl_Script_game_init);
        Builtin("random_set_seed", 1);
        scr_world::ResetForTests();
        Script(scr_world::vnl_Script_world_init, 0);
    }
    ~DrawnGame() {
        scr_world::ResetForTests();
        bench_game::FreeScripts();
        if (m_window) bench_game::CloseWindow();
        bench_game::FreeRunner();
    }
    DrawnGame(const DrawnGame&) = delete;
    DrawnGame& operator=(const DrawnGame&) = delete;

    bool Ok() const { return m_ok; }
    CInstance* Self() { return bench_game::Self(); }
    template <class... A>
    vnl::Local Script(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    template <class... A>
    vnl::Local Builtin(const char* name, A&&... a) {
        QXCFunctionRef ref{name, -1};
        if (!Function_Find(name, &ref.index)) return vnl::Local();
        return vnl::CallBuiltin(Self(), Self(), ref, std::forward<A>(a)...);
    }
    vnl::Local Text(const char* s) {
        vnl::Local r;
        RValue_SetString(&r, s);
        return r;
    }
    void Set(const RValue& s, const char* key, const vnl::Arg& v) { Builtin("variable_struct_set", s, Text(key), *v.Get()); }
    vnl::Local Get(const RValue& s, const char* key) { return Builtin("variable_struct_get", s, Text(key)); }
    const RValue& World() { return *g_GlobalObject->FindVariable("world"); }
    // The world's chunks forgotten: the next draw makes and generates them.
    void ForgetChunks() {
        Set(World(), "chunks", Builtin("@@NewVNLObject@@"));
        Set(World(), "chunk_index", Builtin("array_create", 0));
    }

private:
    bool m_ok = false;
    bool m_window = false;
};

// The view's top: 0 just below the surface, 1 at y 3000, 2 the deepest
// soil above the ocean.
double ViewTop(DrawnGame& game, int depth) {
    const double surface = vnl::Real(game.Get(game.World(), "surface_y"));
    const double tile = vnl::Real(game.Get(game.World(), "tile"));
    if (depth == 0) return surface + tile;
    if (depth == 1) return 3000;
    return vnl::Real(game.Script(scr_world::vnl_Script_world_ocean_y)) - 1080;
}

void WorldDrawFrames(benchmark::State& state, bool first) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    const double y = ViewTop(game, int(state.range(0)));
    const double x = -300;
    game.Script(scr_world::draw::vnl_Script_world_draw, x, y, 1920, 1080);  // the tables, the chunks
    const uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        if (first) {
            state.PauseTiming();
            game.ForgetChunks();
            state.ResumeTiming();
        }
        game.Script(scr_world::draw::vnl_Script_world_draw, x, y, 1920, 1080);
        // The frame's end, as EndFrame does: the ring's buffers are free
        // again next frame (else every frame adds one).
        Graphics::Flush();
        Graphics::NextBatchFrame();
    }
    state.counters["view_y"] = y;
    state.counters["draws_per_frame"] = double(d3d11::Stats_Draws() - draws0) / double(state.iterations());
}
void BM_WorldDrawFirstFrame(benchmark::State& state) { WorldDrawFrames(state, true); }
void BM_WorldDrawSteady(benchmark::State& state) { WorldDrawFrames(state, false); }
BENCHMARK(BM_WorldDrawFirstFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorldDrawSteady)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A growth of one branch of n cells of width 4 in a row from (x, y).
// It joins the growth list of owner (the global object by default).
vnl::Local MakeGrowth(DrawnGame& game, int n, double x, double y, bool finished, QXObjectBase* owner = nullptr) {
    vnl::Local cells = game.Builtin("array_create", 0);
    for (int i = 0; i < n; ++i) {
        vnl::Local c = game.Builtin("@@NewVNLObject@@");
        game.Set(c, "x", x + i * 2);
        game.Set(c, "y", y + (i % 7));
        game.Set(c, "w", 4);
        game.Builtin("array_push", cells, c);
    }
    vnl::Local br = game.Builtin("@@NewVNLObject@@");
    game.Set(br, "cells", cells);
    game.Set(br, "start", 0);
    game.Set(br, "bx1", x - 2), game.Set(br, "by1", y - 2), game.Set(br, "bx2", x + n * 2 + 2), game.Set(br, "by2", y + 9);
    vnl::Local g = game.Builtin("@@NewVNLObject@@");
    vnl::Local branches = game.Builtin("array_create", 0);
    game.Builtin("array_push", branches, br);
    game.Set(g, "branches", branches);
    game.Set(g, "vbuf", -1);
    game.Set(g, "finished", vnl::Bool(finished));
    game.Set(g, "age", 1000);
    game.Set(g, "duration", 100);
    game.Set(g, "bx1", x - 2), game.Set(g, "by1", y - 2), game.Set(g, "bx2", x + n * 2 + 2), game.Set(g, "by2", y + 9);
    if (owner == nullptr) owner = g_GlobalObject;
    game.Builtin("array_push", *owner->FindVariable("myc_growths"), g);
    return g;
}

// The strand benchmark's scene: part 0 everything, 1 the finished growths
// only, 2 the growing branches only, with their chunk buffers built.
void SetUpStrands(DrawnGame& game, int64_t part) {
    namespace s = obj_mycelium_controller::strands;
    obj_mycelium_controller::strand_state::InitStrandState(game.Self(), game.Self());
    // 500 finished growths of 20 cells over 12 tiles (4 x 3): the first 250
    // merged into their tiles, the other 250 pending.
    for (int i = 0; i < (part == 2 ? 0 : 500); ++i) {
        const int tile = i % 12;
        vnl::Local g = MakeGrowth(game, 20, (tile % 4) * 1024 + 100 + (i / 12) * 15, (tile / 4) * 1024 + 300 + i % 5 * 40, true);
        game.Script(s::vnl_Script_myc_growth_bake, g);
        if (i == 249) {
            const RValue& list = *g_GlobalObject->FindVariable("myc_tile_list");
            for (double t = 0; t < 12; ++t) game.Script(s::vnl_Script_myc_tile_merge, vnl::Item(list, t));
        }
    }
    // 20 growing branches of 250 cells, fully grown.
    const RValue& active = *g_GlobalObject->FindVariable("myc_active");
    for (int i = 0; i < (part == 1 ? 0 : 20); ++i) game.Builtin("array_push", active, MakeGrowth(game, 250, 200, 200 + i * 100, false));
    game.Script(s::vnl_Script_myc_draw_strands, 14873582, -64, -64, 4096 + 64, 3072 + 64);  // chunk buffers built
}

void StrandsFrame(DrawnGame& game) {
    game.Script(obj_mycelium_controller::strands::vnl_Script_myc_draw_strands, 14873582, -64, -64, 4096 + 64, 3072 + 64);
    // The frame's end, as EndFrame does: the ring's buffers are free again
    // next frame.
    Graphics::Flush();
    Graphics::NextBatchFrame();
}

void BM_StrandsDraw(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    SetUpStrands(game, state.range(0));
    const d3d11::Counters c0 = d3d11::Stats_Counters();
    for (auto _ : state) StrandsFrame(game);
    const d3d11::Counters c1 = d3d11::Stats_Counters();
    const double frames = double(state.iterations());
    state.counters["draws_per_frame"] = double(c1.draws - c0.draws) / frames;
    state.counters["vertices_per_frame"] = double(c1.vertices - c0.vertices) / frames;
    state.counters["indexed_draws_per_frame"] = double(c1.indexedDraws - c0.indexedDraws) / frames;
    game.Script(obj_mycelium_controller::strands::vnl_Script_myc_tiles_clear);
}
BENCHMARK(BM_StrandsDraw)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The software driver's own cost for a BM_StrandsDraw/0 frame: the frame's
// draws recorded once (their vertices read back from the device), then sent
// straight through the Direct3D layer with no runner on top, from static
// buffers, with the same programs, layouts, vertex formats, states and
// target. Arg 0: one draw per program and format; 1: the frame's own draws
// in its order; 2: the same draws indexed, each draw's equal vertices made
// one; 3: indexed, one draw per program and format.
void BM_StrandsDriverFloor(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    SetUpStrands(game, 0);
    StrandsFrame(game);
    d3d11::TestHook_ClearRecords();
    d3d11::TestHook_Record(true);
    StrandsFrame(game);
    d3d11::TestHook_Record(false);
    struct Group {
        d3d11::InputLayout* layout;
        d3d11::VertexShader* vs;
        d3d11::PixelShader* ps;
        uint32_t stride;
        d3d11::PrimitiveTopology topology;
        std::vector<uint8_t> list, unique;
        std::vector<uint32_t> indices, absolute;  // per draw from its own unique vertices; from the group's
        d3d11::Buffer *listVb = nullptr, *uniqueVb = nullptr, *ib = nullptr, *ibAbsolute = nullptr;
    };
    struct Draw {
        size_t group;
        uint32_t first, count;              // in the group's list
        uint32_t firstIndex, uniqueBase;    // in its indices and unique vertices
    };
    std::vector<Group> groups;
    std::vector<Draw> draws;
    bool ok = true;
    for (uint32_t i = 0; i < d3d11::TestHook_DrawCount() && ok; ++i) {
        const d3d11::DrawRecord r = d3d11::TestHook_Draw(i);
        if (r.stride == 0 || r.vertexBuffer == nullptr) continue;
        // The draw's vertices, in the order drawn.
        std::vector<uint8_t> bytes(size_t(r.vertexCount) * r.stride);
        if (r.indexed) {
            const uint32_t width = r.indexFormat == d3d11::FORMAT_R16_UINT ? 2 : 4;
            std::vector<uint8_t> idx(size_t(r.vertexCount) * width);
            ok = d3d11::TestHook_ReadBuffer(r.indexBuffer, r.indexOffset + r.first * width, uint32_t(idx.size()), idx.data());
            for (uint32_t k = 0; ok && k < r.vertexCount; ++k) {
                uint32_t v = 0;
                std::memcpy(&v, idx.data() + size_t(k) * width, width);
                ok = d3d11::TestHook_ReadBuffer(r.vertexBuffer, r.byteOffset + uint32_t(int64_t(v) + r.baseVertex) * r.stride,
                                                r.stride, bytes.data() + size_t(k) * r.stride);
            }
        } else {
            ok = d3d11::TestHook_ReadBuffer(r.vertexBuffer, r.byteOffset + r.first * r.stride, uint32_t(bytes.size()), bytes.data());
        }
        size_t g = 0;
        while (g < groups.size() && !(groups[g].layout == r.layout && groups[g].vs == r.vs && groups[g].ps == r.ps &&
                                      groups[g].stride == r.stride && groups[g].topology == r.topology))
            ++g;
        if (g == groups.size()) groups.push_back(Group{r.layout, r.vs, r.ps, r.stride, r.topology, {}, {}, {}, {}});
        Group& gr = groups[g];
        Draw d{g, uint32_t(gr.list.size() / r.stride), r.vertexCount, uint32_t(gr.indices.size()), uint32_t(gr.unique.size() / r.stride)};
        gr.list.insert(gr.list.end(), bytes.begin(), bytes.end());
        std::unordered_map<std::string, uint32_t> seen;
        for (uint32_t k = 0; k < r.vertexCount; ++k) {
            std::string key(reinterpret_cast<const char*>(bytes.data()) + size_t(k) * r.stride, r.stride);
            auto [it, added] = seen.emplace(key, uint32_t(seen.size()));
            if (added) gr.unique.insert(gr.unique.end(), key.begin(), key.end());
            gr.indices.push_back(it->second);
            gr.absolute.push_back(it->second + d.uniqueBase);
        }
        draws.push_back(d);
    }
    if (!ok || draws.empty()) {
        state.SkipWithError("the frame's draws could not be read back");
        return;
    }
    auto make = [](const void* data, size_t bytes, uint32_t bind) {
        d3d11::BufferDesc bd{uint32_t(bytes), d3d11::USAGE_DEFAULT, bind, 0, 0, 0};
        d3d11::SubresourceData init{data, 0, 0};
        d3d11::Buffer* b = nullptr;
        GR_D3D_Device->CreateBuffer(&bd, &init, &b);
        return b;
    };
    uint64_t vertices = 0, unique = 0;
    for (Group& g : groups) {
        g.listVb = make(g.list.data(), g.list.size(), d3d11::BIND_VERTEX_BUFFER);
        g.uniqueVb = make(g.unique.data(), g.unique.size(), d3d11::BIND_VERTEX_BUFFER);
        g.ib = make(g.indices.data(), g.indices.size() * 4, d3d11::BIND_INDEX_BUFFER);
        g.ibAbsolute = make(g.absolute.data(), g.absolute.size() * 4, d3d11::BIND_INDEX_BUFFER);
        vertices += g.list.size() / g.stride;
        unique += g.unique.size() / g.stride;
    }
    const int64_t mode = state.range(0);
    const bool indexed = mode >= 2, perGroup = mode == 0 || mode == 3;
    d3d11::DeviceContext* c = g_D3DContext;
    auto bind = [&](Group& g) {
        const uint32_t offset = 0;
        c->IASetVertexBuffers(0, 1, indexed ? &g.uniqueVb : &g.listVb, &g.stride, &offset);
        c->IASetIndexBuffer(perGroup ? g.ibAbsolute : g.ib, d3d11::FORMAT_R32_UINT, 0);
        c->IASetInputLayout(g.layout);
        c->IASetPrimitiveTopology(g.topology);
        c->VSSetShader(g.vs);
        c->PSSetShader(g.ps);
    };
    const uint64_t draws0 = d3d11::Stats_Draws();
    for (auto _ : state) {
        if (perGroup) {
            for (Group& g : groups) {
                bind(g);
                if (indexed) c->DrawIndexed(uint32_t(g.absolute.size()), 0, 0);
                else c->Draw(uint32_t(g.list.size() / g.stride), 0);
            }
            continue;
        }
        size_t bound = ~size_t(0);
        for (const Draw& d : draws) {
            if (d.group != bound) bind(groups[d.group]), bound = d.group;
            if (indexed) c->DrawIndexed(d.count, d.firstIndex, int32_t(d.uniqueBase));
            else c->Draw(d.count, d.first);
        }
    }
    const double frames = double(state.iterations());
    state.counters["draws_per_frame"] = double(d3d11::Stats_Draws() - draws0) / frames;
    state.counters["vertices_per_frame"] = double(vertices);
    state.counters["unique_vertices_per_frame"] = double(unique);
    g_D3DContext->Finish();
    for (Group& g : groups)
        for (d3d11::Buffer* b : {g.listVb, g.uniqueVb, g.ib, g.ibAbsolute})
            if (b != nullptr) b->Release();
    game.Script(obj_mycelium_controller::strands::vnl_Script_myc_tiles_clear);
}
BENCHMARK(BM_StrandsDriverFloor)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_TilesStepBake400(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    namespace s = obj_mycelium_controller::strands;
    obj_mycelium_controller::strand_state::InitStrandState(game.Self(), game.Self());
    vnl::Local g = MakeGrowth(game, 400, 100, 100, true);
    for (auto _ : state) {
        state.PauseTiming();
        game.Script(s::vnl_Script_myc_tiles_clear);
        game.Set(g, "vbuf", -1);
        game.Builtin("array_push", *g_GlobalObject->FindVariable("myc_unbaked"), g);
        state.ResumeTiming();
        game.Script(s::vnl_Script_myc_tiles_step);
    }
    game.Script(s::vnl_Script_myc_tiles_clear);
}
BENCHMARK(BM_TilesStepBake400)->Unit(benchmark::kMicrosecond);

// One frame of the underground and the strands at 1920 x 1080, 100 food
// items in view and 20 growing branches: arg 1 with the food glow, the
// strand glow (seed, thickening, blur, composite) and three live pulses;
// arg 0 the same frame with the food glow's strength at 0, the glow off and
// no pulses.
void BM_GlowFrame(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file did not load with graphics");
        return;
    }
    namespace s = obj_mycelium_controller::strands;
    namespace g = obj_mycelium_controller::glow;
    const bool on = state.range(0) == 1;
    // The mycelium controller as the room start makes it (its Create event),
    // in a bare room that goes before the game is freed: the glow and pulse
    // scripts run on it.
    CRoom room;
    CRoom* const previous = g_RunRoom;
    g_RunRoom = &room;
    const vnl::Local made = game.Builtin("instance_create_depth", 0, 0, 0, 4);
    CInstance* ctrl = nullptr;
    {
        CInstance* self = game.Self();
        CInstance* other = self;
        vnl::Local target = 4;
        for (vnl::WithLoop w(&self, &other, target); w.Visit();) ctrl = self;
    }
    if (ctrl == nullptr) {
        g_RunRoom = previous;
        state.SkipWithError("no mycelium controller instance");
        return;
    }
    auto run = [&](CompiledScriptFn fn, auto&&... a) { return vnl::CallScript(ctrl, ctrl, fn, a...); };
    auto setMember = [&](const char* key, const vnl::Arg& v) {
        game.Builtin("variable_instance_set", made, game.Text(key), *v.Get());
    };
    QXObjectBase* const owner = reinterpret_cast<QXObjectBase*>(ctrl);
    setMember("myc_glow_on", vnl::Bool(on));
    if (!on) game.Set(*g_GlobalObject->FindVariable("visual"), "food_glow_strength", 0);
    const double x = 0, y = ViewTop(game, 0);
    run(scr_world::draw::vnl_Script_world_draw, x, y, 1920, 1080);  // the tables, the chunks
    // 100 food items over the view, in the chunks that hold them.
    const double chunkW = vnl::Real(game.Get(game.World(), "chunk_w"));
    for (int i = 0; i < 100; ++i) {
        const double fx = 40 + (i % 10) * 185, fy = y + 40 + (i / 10) * 100;
        vnl::Local chunk = game.Script(scr_world::chunks::vnl_Script_world_get_chunk, std::floor(fx / chunkW));
        vnl::Local f = game.Builtin("@@NewVNLObject@@");
        game.Set(f, "x", fx), game.Set(f, "y", fy), game.Set(f, "kind", i % 2), game.Set(f, "cell", 0);
        game.Set(f, "collected", vnl::Bool(false));
        game.Builtin("array_push", game.Get(chunk, "foods"), f);
    }
    const RValue& active = *owner->FindVariable("myc_active");
    for (int i = 0; i < 20; ++i)
        game.Builtin("array_push", active, MakeGrowth(game, 250, 200, y + 100 + i * 40, false, owner));
    const double now = vnl::Real(game.Builtin("variable_global_get", game.Text("current_time")));
    for (int i = 0; on && i < 3; ++i) {
        vnl::Local p = game.Builtin("@@NewVNLObject@@");
        game.Set(p, "born", now - 200 * i);
        game.Set(p, "far", 1e12);  // alive for the whole run
        game.Builtin("array_push", *owner->FindVariable("myc_pulses"), p);
    }
    for (auto _ : state) {
        run(scr_world::draw::vnl_Script_world_draw, x, y, 1920, 1080);
        const RValue& pulses = *owner->FindVariable("myc_pulses");
        if (on || vnl::Real(game.Builtin("array_length", pulses)) > 0)
            run(g::vnl_Script_myc_draw_glow, x, y, x - 64, y - 64, x + 1984, y + 1144);
        run(s::vnl_Script_myc_draw_strands, 14873582, x - 64, y - 64, x + 1984, y + 1144);
        run(g::vnl_Script_myc_glow_composite);
        Graphics::Flush();
        Graphics::NextBatchFrame();
    }
    for (const char* v : {"food_glow_seed", "food_glow_blur"}) {
        vnl::Local sfc = game.Builtin("variable_global_get", game.Text(v));
        if (vnl::Truth(game.Builtin("surface_exists", sfc))) game.Builtin("surface_free", sfc);
    }
    // The controller's own surfaces, strand tiles and buffers go with it, as
    // at the room's end.
    game.Builtin("instance_destroy", made);
    g_RunRoom = previous;
}
BENCHMARK(BM_GlowFrame)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

// caves_mask_init from the five kinds' art: the copies, the read-back and the
// tracing of outlines, branches and stems, once per iteration (the masks
// forgotten outside the timing).
void BM_CavesMaskInit(benchmark::State& state) {
    DrawnGame game;
    if (!game.Ok()) {
        state.SkipWithError("the game's data file or the offscreen device did not load");
        return;
    }
    vnl::Local name = game.Text("cave_masks");
    for (auto _ : state) {
        state.PauseTiming();
        game.Builtin("variable_global_set", name, vnl::Local());
        state.ResumeTiming();
        game.Script(scr_world::vnl_Script_caves_mask_init);
    }
}
BENCHMARK(BM_CavesMaskInit)->Unit(benchmark::kMillisecond);

}  // namespace world_draw_bench
