// The skeleton runtime: posing 100 instances of a 30-bone, 20-slot skeleton
// with two tracks per frame (one mixing between animations), and reading the
// skeleton's two texts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Sprite/Sprite_Class.h"

namespace {

// The two texts are made together because the JSON's attachment paths name the atlas's regions, so
// one is of no use without the other.
struct Texts {
    std::string atlas, json;
};

// Every name here is generated and must match across sections: slot s5 shows attachment a5, the
// skin's entry s5/a5 has path r5, and r5 is a region of the atlas. Changing one loop's count or
// prefix means changing the others.
Texts MakeTexts() {
    Texts t;
    t.atlas = "page body.png 512 512\n";
    for (int i = 0; i < 20; ++i)
        t.atlas += "region r" + std::to_string(i) + " " + std::to_string((i % 8) * 64) + " " +
                   std::to_string((i / 8) * 64) + " 64 64\n";
    std::string j = "{\"bones\": [{\"name\": \"b0\"}";
    // Parent (i - 1) / 2 makes a binary tree in which a parent always comes before its children:
    // b29 hangs on b14, then b6, b2 and b0.
    for (int i = 1; i < 30; ++i)
        j += ", {\"name\": \"b" + std::to_string(i) + "\", \"parent\": \"b" + std::to_string((i - 1) / 2) +
             "\", \"x\": 12, \"rotation\": " + std::to_string(i * 7) + "}";
    j += "], \"slots\": [";
    // Slots sit on bones b10 to b29, so 20 slots with offset 10 just reach the last of the 30
    // bones.
    for (int i = 0; i < 20; ++i)
        j += std::string(i ? ", " : "") + "{\"name\": \"s" + std::to_string(i) + "\", \"bone\": \"b" +
             std::to_string(i + 10) + "\", \"attachment\": \"a" + std::to_string(i) + "\"}";
    j += "], \"skins\": [{\"name\": \"default\", \"attachments\": {";
    for (int i = 0; i < 20; ++i)
        j += std::string(i ? ", " : "") + "\"s" + std::to_string(i) + "\": {\"a" + std::to_string(i) +
             "\": {\"path\": \"r" + std::to_string(i) + "\", \"width\": 64, \"height\": 64}}";
    j += "}}], \"animations\": [";
    for (int a = 0; a < 3; ++a) {
        j += std::string(a ? ", " : "") + "{\"name\": \"anim" + std::to_string(a) + "\", \"bones\": {";
        for (int i = 0; i < 30; ++i) {
            j += std::string(i ? ", " : "") + "\"b" + std::to_string(i) + "\": {\"rotate\": [";
            // Five keys span one second. The modulo makes some bones jump between keys: in anim2,
            // b29 starts at 87 and its next key is 100 % 90 = 10.
            for (int k = 0; k <= 4; ++k)
                j += std::string(k ? ", " : "") + "{\"time\": " + std::to_string(k * 0.25) +
                     ", \"value\": " + std::to_string((k * 13 + i * (a + 1)) % 90) + "}";
            j += "], \"translate\": [{\"time\": 0, \"x\": 0, \"y\": 0}, {\"time\": 1, \"x\": " + std::to_string(a + 3) +
                 ", \"y\": 2}]}";
        }
        j += "}}";
    }
    j += "]}";
    t.json = j;
    return t;
}

void BM_SkeletonLoadTexts(benchmark::State& state) {
    const Texts t = MakeTexts();
    for (auto _ : state) {
        spine::Atlas* atlas = spine::Atlas_Create(t.atlas.data(), t.atlas.size(), "", nullptr);
        spine::SkeletonJson json(atlas);
        spine::SkeletonData* data = json.ReadSkeletonData(t.json.data(), t.json.size());
        benchmark::DoNotOptimize(data);
        // Both disposals are inside the timed loop, so the figure covers freeing as well as
        // reading. The data goes before the atlas it was read against.
        spine::SkeletonData_Dispose(data);
        spine::Atlas_Dispose(atlas);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(t.atlas.size() + t.json.size()));
}
BENCHMARK(BM_SkeletonLoadTexts);

void BM_SkeletonUpdate100Instances(benchmark::State& state) {
    GameSpeed_SetFPS(&g_GameSpeed, 60);
    const Texts t = MakeTexts();
    CSkeletonSprite sprite;
    sprite.atlas = spine::Atlas_Create(t.atlas.data(), t.atlas.size(), "", nullptr);
    sprite.json = new spine::SkeletonJson(sprite.atlas);
    sprite.skeletonData = sprite.json->ReadSkeletonData(t.json.data(), t.json.size());
    if (sprite.skeletonData == nullptr) {
        state.SkipWithError("the benchmark skeleton does not read");
        return;
    }
    CSprite perGameFrame;
    perGameFrame.playbackSpeedType = 1;
    std::vector<std::unique_ptr<CSkeletonInstance>> instances;
    for (int i = 0; i < 100; ++i) {
        instances.push_back(std::make_unique<CSkeletonInstance>(&sprite));
        CSkeletonInstance& s = *instances.back();
        // Both directions need a mix, since track 0 goes back and forth between these two
        // animations.
        s.SetMix("anim0", "anim1", 0.5f);
        s.SetMix("anim1", "anim0", 0.5f);
        s.SetAnimationOnTrack("anim2", 1, true, nullptr);
    }
    float frame = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        frame = frame + 1 >= 60 ? 0 : frame + 1;  // image_index wraps at the animation's 60 frames
        // Adding i staggers the switches: on any frame only three or four of the 100 instances
        // change animation (0, 30, 60 and 90 on the first).
        for (size_t i = 0; i < instances.size(); ++i) {
            CSkeletonInstance& s = *instances[i];
            // Every 30 frames track 0 switches animation and mixes over half a second.
            if ((frames + int64_t(i)) % 30 == 0) s.SetAnimation(frames % 60 < 30 ? "anim1" : "anim0", true, nullptr);
            s.Update(frame, 1, 1, 0, nullptr, &perGameFrame);
        }
        // Unlike frame, this count never wraps, because the switching schedule is worked out from
        // it.
        ++frames;
    }
    state.SetItemsProcessed(state.iterations() * 100);
    // The instances point at the local sprite, and are destroyed here while it and the 60 FPS
    // setting are still in place.
    instances.clear();
    GameSpeed_Reset(&g_GameSpeed);
}
BENCHMARK(BM_SkeletonUpdate100Instances);

}  // namespace
