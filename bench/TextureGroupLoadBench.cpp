// A dynamic texture group of 16 2048 x 2048 PNG pages loaded by the load
// manager with its job workers, one manager step a frame (frames 16 ms
// apart, as at 60 frames a second). Counters: frames until the group is on
// the GPU (status 3), and the main thread's time in the manager's frame
// step: mean and worst per frame, in milliseconds.
#include <benchmark/benchmark.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/JobManager.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"

// A fixture built once writes generated PNG pages to a temporary folder and registers them as a
// dynamic texture group. Each iteration unloads the group, requests it again and steps the load
// manager once per simulated frame until the group reports status 3 or the frame limit is reached.
// The manager step is timed by hand for the counters, while the benchmark's own clock also
// includes the sleeps between frames. A failed setup or load ends as a skipped run with a message.
bool RendererBench_DeviceReady();

namespace texture_group_bench {

constexpr int kSide = 2048;
// Decoded, a page is 2048 x 2048 x 4 bytes, 16 MiB, so the whole group is 256 MiB.
constexpr int kPages = 16;

// libpng calls this many times per image, each time with the next n bytes; the io pointer is the
// vector given to png_set_write_fn.
void PngAppend(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Needed although nothing is buffered: given a null flush function, libpng may use its default,
// which treats the io pointer as a FILE.
void PngNoFlush(png_structp) {}

std::vector<uint8_t> MakePage(int seed) {
    std::vector<uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, PngAppend, PngNoFlush);
    png_set_IHDR(png, info, kSide, kSide, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        // Gradients plus a pattern of 64-pixel blocks, shifted by the seed, so pages differ and
        // are not flat. For seed 0, x 64, y 0 the block term is 16 and the colour is 80/8, 144/8,
        // 208/8 = 10, 18, 26. Larger sums wrap at 256, and alpha stays 255.
        for (int x = 0; x < kSide; ++x)
            for (int k = 0; k < 4; ++k)
                row[size_t(x * 4 + k)] = uint8_t(k == 3 ? 255 : (x * (k + 1) + y * (3 - k) + seed * 40 + ((x / 64) ^ (y / 64)) * 16) / 8);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

struct Fixture {
    int32_t group = -1;
    std::string folder;
    // Set as the constructor's last step, so every early return leaves it false and the benchmark
    // does not touch a half-built group.
    bool ok = false;
    Fixture() {
        if (!RendererBench_DeviceReady()) return;
        // mkdtemp writes the final name into this buffer, so it has to be a writable array.
        char pattern[] = "/tmp/vn-texgroup-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return;
        folder = std::string(pattern) + "/";
        // Set before the save area and folders are set up below, so that user data lands under the
        // temporary folder.
        setenv("XDG_DATA_HOME", (folder + "xdg").c_str(), 1);
        Win32_FreeCachedTexts();
        Win32_SetSaveArea("VnTextureBench", false);
        Win32_SetGameFilePath((folder + "data.win").c_str());
        File_ResetFolders();
        // The bundle is the working folder, as for the runner.
        if (chdir(folder.c_str()) != 0) return;
        JobManager_Init();
        g_TextureLoadManager.Init();
        group = TextureGroup_New();
        TextureGroup* g = TextureGroup_Get(group);
        // The name and extension have to match the files written below: page 3 is bench_3.png.
        g->name = Mem_StrDup("bench");
        g->directory = Mem_StrDup("");
        g->extension = Mem_StrDup(".png");
        g->kind = kTextureGroupDynamic;
        g->textureCount = kPages;
        g->textures = new int32_t[kPages];
        for (int i = 0; i < kPages; ++i) {
            const std::vector<uint8_t> png = MakePage(i);
            const std::string path = folder + "bench_" + std::to_string(i) + ".png";
            FILE* f = std::fopen(path.c_str(), "wb");
            if (f == nullptr) return;
            std::fwrite(png.data(), 1, png.size(), f);
            std::fclose(f);
            // The page is registered without image data. Texture and group then refer to each
            // other: the texture stores its group and position, the group stores the texture's id
            // at that position.
            const int32_t id = GR_Texture_AddPage(nullptr, 0, false);
            CTexture* t = GR_Texture_Exists(id);
            t->group = group;
            t->indexInGroup = i;
            t->sourceIndex = i;  // a game-file page: unloading keeps its slot
            g->textures[i] = id;
        }
        ok = true;
    }
};

void BM_TextureGroupLoad16Pages(benchmark::State& state) {
    // A local static, so the pages are encoded and written on the first call, outside the timed
    // loop, and reused by later calls.
    static Fixture fixture;
    if (!fixture.ok) {
        state.SkipWithError("no device or no file area");
        return;
    }
    TextureLoadManager& m = g_TextureLoadManager;
    double frames = 0, mainMs = 0, worstMs = 0;
    int64_t loads = 0;
    for (auto _ : state) {
        // Unloading first makes each iteration load all the pages again instead of finding them
        // resident.
        m.UnloadGroup(fixture.group);
        m.LoadGroup(fixture.group, true, true);
        // The limit keeps a failed load from hanging the run: 2000 frames of 16 ms are at least 32
        // seconds.
        for (int frame = 0; frame < 2000 && m.GetGroupStatus(fixture.group) != 3; ++frame) {
            const auto start = std::chrono::steady_clock::now();
            m.Update();
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            mainMs += ms;
            worstMs = ms > worstMs ? ms : worstMs;
            frames += 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
        if (m.GetGroupStatus(fixture.group) != 3) {
            TextureGroup* g = TextureGroup_Get(fixture.group);
            CTexture* t = g != nullptr ? GR_Texture_Exists(g->textures[0]) : nullptr;
            const std::string why = "the group did not reach status 3 (status " +
                                    std::to_string(m.GetGroupStatus(fixture.group)) + ", failed " +
                                    std::to_string(g != nullptr ? g->failed : -1) + ", page 0 load error " +
                                    std::to_string(t != nullptr ? t->loadError : -99) + ", resident " +
                                    std::to_string(t != nullptr && t->texture != nullptr) + ")";
            state.SkipWithError(why.c_str());
            return;
        }
        ++loads;
    }
    // Frames are summed over all loads: three loads of 10, 12 and 11 frames give 11. The two times
    // below are per frame, not per load.
    state.counters["frames_to_status_3"] = frames / double(loads);
    state.counters["main_ms_per_frame"] = frames > 0 ? mainMs / frames : 0;
    state.counters["worst_main_ms"] = worstMs;
}
// Real time is used because the main thread mostly sleeps while job workers decode, which its CPU
// time would not show. The iteration count is fixed at three as each load spans many sleeping
// frames.
BENCHMARK(BM_TextureGroupLoad16Pages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace texture_group_bench
