// Video playback per frame at 1280 x 720, 30 fps, against the 33 ms frame
// budget: decoding a frame and converting it to RGBA through the player, and
// uploading a frame into video_draw's surface. Each reports its worst frame
// as well as the mean.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchWindow.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/IO/Video.h"

namespace video_bench {

namespace fs = std::filesystem;

// The 1280 x 720 fixture, written once.
const std::string& Fixture() {
    static const std::string path = [] {
        const std::string p = (fs::temp_directory_path() / ("vn_video_bench_" + std::to_string(getpid()) + ".mkv")).string();
        mf::FixtureOptions o;
        o.width = 1280;
        o.height = 720;
        o.frames = 30;
        o.audioChannels = 0;
        if (!mf::WriteFixture(p.c_str(), o)) return std::string();
        std::atexit([] { fs::remove(fs::temp_directory_path() / ("vn_video_bench_" + std::to_string(getpid()) + ".mkv")); });
        return p;
    }();
    return path;
}

using Clock = std::chrono::steady_clock;

void BM_VideoFetchAndConvert(benchmark::State& state) {
    if (Fixture().empty()) {
        state.SkipWithError("no video fixture (built without FFmpeg?)");
        return;
    }
    Video_Open(Fixture().c_str());
    if (Video_Player() == nullptr) {
        state.SkipWithError("the fixture did not open");
        return;
    }
    Video_EnableLoop(1);
    std::vector<uint8_t> rgba(size_t(1280) * 720 * 4);
    double worst = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        // The clock has reached the end of the last frame: one new frame is due.
        Video_Player()->clock = Video_Player()->decodedTime;
        const auto t0 = Clock::now();
        int32_t got = Video_GetFrame(rgba.data(), 1280, 720);
        if (got == 2) got = Video_GetFrame(rgba.data(), 1280, 720);  // the rewind at the end
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        worst = std::max(worst, ms);
        frames += got == 1;
        benchmark::DoNotOptimize(rgba.data());
    }
    state.counters["worst_ms"] = worst;
    state.counters["frames"] = double(frames);
    Video_Shutdown();
}
BENCHMARK(BM_VideoFetchAndConvert)->Unit(benchmark::kMillisecond);

// The reader alone: decoding one frame into BGRX rows, without the player's
// conversion, so the two costs can be told apart.
void BM_VideoDecodeOnly(benchmark::State& state) {
    std::unique_ptr<mf::SourceReader> reader;
    if (Fixture().empty() || mf::CreateSourceReader(Fixture().c_str(), &reader) < 0) {
        state.SkipWithError("the fixture did not open");
        return;
    }
    double worst = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (;;) {
            int32_t stream = -1;
            uint32_t flags = 0;
            bool has = false;
            mf::Sample sample;
            if (reader->ReadSample(&stream, &flags, &has, &sample) < 0) break;
            if (flags & mf::kFlagEndOfStream) {
                reader->SetCurrentPosition(0);
                continue;
            }
            if (has) {
                benchmark::DoNotOptimize(sample.data.data());
                break;
            }
        }
        worst = std::max(worst, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_VideoDecodeOnly)->Unit(benchmark::kMillisecond);

void BM_VideoSurfaceUpload(benchmark::State& state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (!bench_game::OpenWindow(320, 240)) {
        state.SkipWithError("no window");
        return;
    }
    GR_Surface_SetDepthEnabled(false);
    const int32_t surface = GR_Surface_Create(1280, 720, -1, 6);
    const int32_t buffer = Buffer_Create(1280 * 720 * 4, 0, 1);
    IBuffer* b = Buffer_Get(buffer);
    for (uint32_t i = 0; i < b->m_Size; ++i) b->m_pData[i] = uint8_t(i * 7);
    double worst = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        b->SetSurface(surface, 0);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
        worst = std::max(worst, ms);
    }
    state.counters["worst_ms"] = worst;
    Buffer_Delete(buffer);
    GR_Surface_Free(surface, true);
    GR_Surface_SetDepthEnabled(true);
    bench_game::CloseWindow();
}
BENCHMARK(BM_VideoSurfaceUpload)->Unit(benchmark::kMillisecond);

}  // namespace video_bench
