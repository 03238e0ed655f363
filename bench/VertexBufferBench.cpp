// Vertex buffers: per frame 256 tile buffers of 600 position-and-colour
// vertices (a triangle list of 100 quads, the tiles covering the 1280 x 720
// target once, the matrices identities) drawn frozen, against the same buffers drawn
// unfrozen (copied into the batch); and building 100,000 vertices with the
// strict builtin writers and with the lenient direct entry points. Frames end
// with a finish. Counters: draw calls per frame, vertices per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/d3d11/D3D11.h"
#include "runner/Graphics/VertexBuffer.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/VertexFormat.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "support/Values.h"

// Compares two ways of drawing one tiled scene and two ways of filling a vertex buffer. A single
// lazily built fixture registers the vertex builtins, makes the vertex format and fills twin sets
// of buffers with the same geometry, of which one set is frozen. Both draw benchmarks share one
// loop and differ in the set they submit. The build benchmarks borrow the fixture's format and its
// builtin registration, so they too start by fetching it and skip when it did not come up.
bool RendererBench_DeviceReady();

namespace vertex_buffer_bench {

struct Tiles {
    // Low 32 bits of the handle that vertex_format_end returned; the build benchmarks pass it to
    // VertexBuffer_Begin as well.
    uint32_t format = 0;
    std::vector<int32_t> frozen, unfrozen;
    // Set as the constructor's last step, so true means the format and all the buffers exist.
    bool ok = false;

    // Runs a builtin by name with no self or other instance. An unknown name gives undefined
    // instead of an error.
    static RValue Call(const char* name, std::vector<RValue> args = {}) {
        int32_t row = -1;
        RValue result = Undefined();
        if (!Function_Find(name, &row)) return result;
        const char* n = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(row, &n, &fn, &count);
        fn(result, nullptr, nullptr, int32_t(args.size()), args.data());
        return result;
    }

    Tiles() {
        if (!RendererBench_DeviceReady()) return;
        // Registration has to precede the lookups below, since Call finds builtins by name.
        Builtins_RegisterVertexFormats();
        Builtins_RegisterVertexBuffers();
        Call("vertex_format_begin");
        Call("vertex_format_add_position");
        Call("vertex_format_add_colour");
        RValue handle = Call("vertex_format_end");
        format = uint32_t(handle.v64 & 0xFFFFFFFF);
        for (int t = 0; t < 256; ++t) {
            for (std::vector<int32_t>* list : {&frozen, &unfrozen}) {
                // 100 quads x 6 corners = 600 vertices, each 8 bytes of position and 4 of colour,
                // so 7200 bytes.
                const int32_t vb = VertexBuffer_Create(600 * 12);
                VertexBuffer_Begin(vb, format);
                // Tile t covers cell (t % 16, t / 16) of a 16 x 16 grid over
                // the target (80 x 45 pixels) with 10 x 10 quads.
                const float cw = 2.0f / 16, ch = 2.0f / 16;
                // Clip space has y pointing up, so rows step down from 1. Tile 17 is column 1, row
                // 1: x0 = -1 + 0.125 = -0.875 and y0 = 1 - 0.125 = 0.875.
                const float x0 = -1.0f + cw * float(t % 16), y0 = 1.0f - ch * float(t / 16);
                for (int q = 0; q < 100; ++q) {
                    const float l = x0 + cw * 0.1f * float(q % 10), r = l + cw * 0.1f;
                    const float top = y0 - ch * 0.1f * float(q / 10), b = top - ch * 0.1f;
                    // Two triangles with the same winding that share the edge from top right to
                    // bottom left.
                    const float corners[6][2] = {{l, top}, {r, top}, {l, b}, {r, top}, {r, b}, {l, b}};
                    for (const auto& c : corners) {
                        // Position then colour, the order in which the format was declared.
                        VertexBuffer_Position(vb, c[0], c[1]);
                        VertexBuffer_Colour(vb, 0x00FF00, 1.0);
                    }
                }
                VertexBuffer_End(vb);
                list->push_back(vb);
            }
            // Only the first list's buffer is frozen, and only after its End; its twin keeps the
            // same vertices unfrozen.
            VertexBuffer_Freeze(VertexBuffer_Get(frozen.back()));
        }
        ok = true;
    }
};

Tiles& TheTiles() {
    // Built on the first call and kept for the process, so a missing device at that moment makes
    // every benchmark here skip.
    static Tiles tiles;
    return tiles;
}

void DrawTiles(benchmark::State& state, bool frozen) {
    Tiles& t = TheTiles();
    if (!t.ok) {
        state.SkipWithError("no device");
        return;
    }
    const std::vector<int32_t>& list = frozen ? t.frozen : t.unfrozen;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Graphics::SetMatrices(identity, identity, identity);  // the tiles are in clip space
    // The draw count is a running total, so the frames' share is the difference from this start
    // value.
    const uint64_t draws0 = d3d11::Stats_Draws();
    int64_t frames = 0;
    for (auto _ : state) {
        for (int32_t vb : list) VertexBuffer_SubmitRange(vb, 4, -1, 0, -1);
        Graphics::Flush();
        Graphics::NextBatchFrame();
        g_D3DContext->Finish();
        ++frames;
    }
    if (frames > 0) state.counters["draws_per_frame"] = double(d3d11::Stats_Draws() - draws0) / double(frames);
}

void BM_TilesFrozen(benchmark::State& state) { DrawTiles(state, true); }
void BM_TilesUnfrozen(benchmark::State& state) { DrawTiles(state, false); }
BENCHMARK(BM_TilesFrozen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TilesUnfrozen)->Unit(benchmark::kMillisecond);

void BM_BuildStrict(benchmark::State& state) {
    Tiles& t = TheTiles();
    if (!t.ok) {
        state.SkipWithError("no device");
        return;
    }
    const int32_t vb = VertexBuffer_Create(32768);
    RValue handle = Ref(kRefTypeVertexBuffer, vb);
    int32_t position = -1, colour = -1;
    // Names are resolved once, outside the timed loop, so the loop measures the writers and their
    // argument values, not the lookup.
    Function_Find("vertex_position", &position);
    Function_Find("vertex_colour", &colour);
    const char* n = nullptr;
    BuiltinScriptFn fp = nullptr, fc = nullptr;
    int32_t count = 0;
    Function_GetInfo(position, &n, &fp, &count);
    Function_GetInfo(colour, &n, &fc, &count);
    for (auto _ : state) {
        RValue r = Undefined();
        VertexBuffer_Begin(vb, t.format);
        // The 32768 bytes asked for at creation are far below 100,000 x 12 = 1,200,000, so the
        // first pass also pays for growing the buffer.
        for (int i = 0; i < 100000; ++i) {
            RValue p[3] = {handle, Num(i), Num(-i)};
            fp(r, nullptr, nullptr, 3, p);
            RValue c[3] = {handle, Num(0xFF00FF), Num(1)};
            fc(r, nullptr, nullptr, 3, c);
        }
        VertexBuffer_End(vb);
    }
    // kIsRate divides the total by the measured time: 50 iterations in one second would report
    // 5,000,000.
    state.counters["vertices_per_second"] = benchmark::Counter(100000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    VertexBuffer_Delete(vb);
}
BENCHMARK(BM_BuildStrict)->Unit(benchmark::kMillisecond);

void BM_BuildLenient(benchmark::State& state) {
    Tiles& t = TheTiles();
    if (!t.ok) {
        state.SkipWithError("no device");
        return;
    }
    const int32_t vb = VertexBuffer_Create(32768);
    for (auto _ : state) {
        VertexBuffer_Begin(vb, t.format);
        for (int i = 0; i < 100000; ++i) {
            // The same positions and colour as the strict loop, without wrapping them in RValues,
            // so the gap between the two results is the cost of the call path.
            VertexBuffer_Position(vb, float(i), float(-i));
            VertexBuffer_Colour(vb, 0xFF00FF, 1.0);
        }
        VertexBuffer_End(vb);
    }
    state.counters["vertices_per_second"] = benchmark::Counter(100000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
    VertexBuffer_Delete(vb);
}
BENCHMARK(BM_BuildLenient)->Unit(benchmark::kMillisecond);

}  // namespace vertex_buffer_bench
