// Skeleton drawing and collision: 100 instances of a 30-bone, 20-slot
// skeleton drawn per frame (plain, with a clipping attachment, with blend
// modes on), and the ellipse and precise-mask tests of one skeleton over a
// 200 x 200 overlap.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchWindow.h"
#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

// One 512 x 512 page with 64 x 64 regions, eight to a row: r19 lies at (192, 128). The region
// names are the paths that Json() refers to.
std::string Atlas() {
    std::string a = "page body.png 512 512\n";
    for (int i = 0; i < 20; ++i)
        a += "region r" + std::to_string(i) + " " + std::to_string((i % 8) * 64) + " " +
             std::to_string((i / 8) * 64) + " 64 64\n";
    return a;
}

// 30 bones, 20 region slots, two bounding-box triangles in opposite corners
// of a 200 x 200 box on the root (outside the circle it holds); with clip, a
// clipping hexagon ending at slot 15.
std::string Json(bool clip) {
    std::string j = "{\"bones\": [{\"name\": \"b0\"}";
    for (int i = 1; i < 30; ++i)
        j += ", {\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string((i - 1) / 2) +
             "\", \"x\": 6, \"rotation\": " + std::to_string(i * 7) + "}";
    j += "], \"slots\": [";
    // Blend values cycle through 0 to 3, five slots each. They are in the data for every
    // benchmark, and g_SkeletonBlendModes is what differs between the runs.
    for (int i = 0; i < 20; ++i)
        j += std::string(i ? ", " : "") + "{\"name\": \"s" + std::to_string(i) + "\", \"bone\": \"b" +
             std::to_string(i + 10) + "\", \"attachment\": \"a" + std::to_string(i) + "\", \"blend\": " +
             std::to_string(i % 4) + "}";
    j += ", {\"name\": \"box\", \"bone\": \"b0\", \"attachment\": \"box\"}";
    j += ", {\"name\": \"box2\", \"bone\": \"b0\", \"attachment\": \"box2\"}";
    // The clipping slot has to stay last in the list: DrawHundred takes it from the back of the
    // draw order.
    if (clip) j += ", {\"name\": \"clip\", \"bone\": \"b0\", \"attachment\": \"clip\"}";
    j += "], \"skins\": [{\"name\": \"default\", \"attachments\": {";
    for (int i = 0; i < 20; ++i)
        j += std::string(i ? ", " : "") + "\"s" + std::to_string(i) + "\": {\"a" + std::to_string(i) +
             "\": {\"path\": \"r" + std::to_string(i) + "\", \"width\": 24, \"height\": 24}}";
    // The triangle's nearest point to the root is (-95, -95), about 134 away, so a circle of
    // radius 100 cannot touch it. The second triangle mirrors it.
    j += ", \"box\": {\"box\": {\"type\": \"bbox\", \"vertices\": [-100, -100, -90, -100, -100, -90]}}";
    j += ", \"box2\": {\"box2\": {\"type\": \"bbox\", \"vertices\": [100, 100, 90, 100, 100, 90]}}";
    if (clip)
        j += ", \"clip\": {\"clip\": {\"type\": \"clipping\", \"end\": \"s15\", "
             "\"vertices\": [-20, -35, 20, -35, 40, 0, 20, 35, -20, 35, -40, 0]}}";
    j += "}}]}";
    return j;
}

// Owns what a skeleton sprite needs for one benchmark. Build comes first, and GivePage is called
// only where the skeleton is drawn; the collision benchmarks do without a texture and a window.
struct Fixture {
    CSkeletonSprite sprite;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(512 * 512, 0xFF808080u);
    // Makes the atlas, then the reader on it, then the data, and returns false if the atlas or the
    // data is null. Callers must stop on false, since the later steps use both without checking.
    bool Build(bool clip) {
        const std::string a = Atlas(), j = Json(clip);
        // Cleared before the atlas is made, so that no hook supplies the page's texture; GivePage
        // attaches one by hand instead.
        spine::SetAtlasPageHooks(nullptr, nullptr);
        sprite.atlas = spine::Atlas_Create(a.data(), a.size(), "", nullptr);
        if (sprite.atlas == nullptr) return false;
        sprite.json = new spine::SkeletonJson(sprite.atlas);
        sprite.skeletonData = sprite.json->ReadSkeletonData(j.data(), j.size());
        return sprite.skeletonData != nullptr;
    }
    // Needs a successful Build, as it dereferences the atlas and its first page. The one page is
    // the whole atlas, and the buffer matches its 512 x 512 size, at four bytes a pixel.
    void GivePage() {
        auto* rec = new AtlasPageTexture();
        rec->texture = GR_Texture_Create(512, 512, pixels.data(), pixels.size() * 4, 6, 0);
        sprite.atlas->pages->rendererObject = rec;
    }
    // This body runs before the members are destroyed, so the atlas is still reachable. The page
    // record was allocated by GivePage and is deleted here through its real type; the pointer is
    // then cleared so that nothing later sees it. Without GivePage there is no record to free.
    ~Fixture() {
        if (sprite.atlas != nullptr && sprite.atlas->pages != nullptr) {
            delete static_cast<AtlasPageTexture*>(sprite.atlas->pages->rendererObject);
            sprite.atlas->pages->rendererObject = nullptr;
        }
    }
};

// Poses the instances once, then times drawing alone. The clip flag changes the skeleton's text
// and draw order, while blendModes only sets a global switch.
void DrawHundred(benchmark::State& state, bool clip, bool blendModes) {
    if (!bench_game::OpenWindow(640, 480)) {
        state.SkipWithError("no renderer");
        return;
    }
    GameSpeed_SetFPS(&g_GameSpeed, 60);
    {
        // The inner block ends the fixture and its instances before the speed is reset and the
        // window closed below. The instances are declared after the fixture they point into, so
        // they go first.
        Fixture fx;
        if (!fx.Build(clip)) {
            state.SkipWithError("the benchmark skeleton does not read");
            bench_game::CloseWindow();
            return;
        }
        fx.GivePage();
        std::vector<std::unique_ptr<CSkeletonInstance>> instances;
        for (int i = 0; i < 100; ++i) {
            instances.push_back(std::make_unique<CSkeletonInstance>(&fx.sprite));
            spine::Skeleton* s = instances.back()->skeleton;
            if (clip) {
                // The clipping slot drawn third: it clips slots 3 .. 15.
                spine::Slot* c = s->drawOrder.back();
                s->drawOrder.pop_back();
                // The order becomes s0, s1, clip, s2 and so on. Left at the back, the clipping
                // slot would come after all the regions and have nothing to clip.
                s->drawOrder.insert(s->drawOrder.begin() + 2, c);
            }
            // Done outside the timing. The text holds no animations, so the poses differ by the
            // angle, i * 3, and not by the frame number.
            instances.back()->Update(float(i % 7), 1, 1, float(i * 3), nullptr, nullptr);
        }
        // A global, so it is put back to false after the loop; otherwise the setting would carry
        // over into benchmarks run later.
        g_SkeletonBlendModes = blendModes;
        for (auto _ : state) {
            // A grid of ten by ten: i / 10 is an integer division giving the row, so instance 99
            // is drawn at (570, 425), inside the 640 x 480 window.
            for (size_t i = 0; i < instances.size(); ++i)
                fx.sprite.DrawSkeleton(instances[i]->skeleton, float(i % 10) * 60 + 30, float(i / 10) * 45 + 20,
                                       0xFFFFFFu, 1, float(i * 3));
            // Flushed within the timed loop, so each iteration pays for submitting its own batches
            // and none pile up for the next.
            Graphics::Flush();
            Graphics::NextBatchFrame();
        }
        g_SkeletonBlendModes = false;
        state.SetItemsProcessed(state.iterations() * 100);
    }
    GameSpeed_Reset(&g_GameSpeed);
    bench_game::CloseWindow();
}

void BM_SkeletonDraw100(benchmark::State& state) { DrawHundred(state, false, false); }
void BM_SkeletonDraw100Clipped(benchmark::State& state) { DrawHundred(state, true, false); }
void BM_SkeletonDraw100BlendModes(benchmark::State& state) { DrawHundred(state, false, true); }
BENCHMARK(BM_SkeletonDraw100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonDraw100Clipped)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkeletonDraw100BlendModes)->Unit(benchmark::kMicrosecond);

// The circle inscribed in the 200 x 200 box misses both corner triangles:
// every sample of the overlap is tested.
void BM_SkeletonCollideEllipse200(benchmark::State& state) {
    GameSpeed_SetFPS(&g_GameSpeed, 60);
    {
        Fixture fx;
        if (!fx.Build(false)) {
            state.SkipWithError("the benchmark skeleton does not read");
            return;
        }
        CSkeletonInstance k(&fx.sprite);
        // The box of 200 to 400 is centred on the skeleton's position (300, 300), so its inscribed
        // circle has radius 100 around the root bone.
        const float rect[4] = {200, 200, 400, 400};
        for (auto _ : state) benchmark::DoNotOptimize(k.CollideEllipse(0, 300, 300, 1, 1, state.range(0), rect));
    }
    GameSpeed_Reset(&g_GameSpeed);
}
BENCHMARK(BM_SkeletonCollideEllipse200)->Arg(0)->Arg(30)->Unit(benchmark::kMicrosecond);

// A 200 x 200 mask with no pixel set: every sample of the overlap is mapped
// and asked.
void BM_SkeletonCollideMask200(benchmark::State& state) {
    GameSpeed_SetFPS(&g_GameSpeed, 60);
    {
        Fixture fx;
        if (!fx.Build(false)) {
            state.SkipWithError("the benchmark skeleton does not read");
            return;
        }
        CSkeletonInstance k(&fx.sprite);
        CSprite s;
        s.frameCount = 1;
        s.width = s.height = 200;
        s.bboxLeft = 0, s.bboxTop = 0, s.bboxRight = 199, s.bboxBottom = 199;
        // One bit a pixel: 200 pixels take 25 bytes a row, for 200 rows. A set bit could end the
        // test early and shorten the measured work.
        std::vector<uint8_t> bits(25 * 200, 0);
        s.fileMasks = bits.data();
        s.fileMaskCount = 1;
        // Inclusive edges: the sprite is placed at (-100, -100) and is 200 wide, so its last pixel
        // is at 99.
        const float box[4] = {-100, -100, 99, 99};
        for (auto _ : state)
            benchmark::DoNotOptimize(k.CollideSpriteMask(0, 0, 0, 1, 1, 0, &s, box, 0, -100, -100, 1, 1, 15));
        // The vector owns the bits and is destroyed before the sprite, so the borrowed pointer is
        // taken back first.
        s.fileMasks = nullptr;
    }
    GameSpeed_Reset(&g_GameSpeed);
}
BENCHMARK(BM_SkeletonCollideMask200)->Unit(benchmark::kMicrosecond);

}  // namespace
