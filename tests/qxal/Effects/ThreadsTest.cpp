// Parameter changes from the game thread while the output thread processes
// (run under the thread sanitizer): every type, with format changes made
// under the graph lock as the mixer makes them.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "qxal/Audio_Effect.h"
#include "qxal/Audio_Effects.h"

namespace effect_threads_test {

// Runs one output thread that sends a sine block through all twelve effects in series, while the
// main thread keeps changing their parameters and the equaliser's slots. Process and
// SetDeviceFormat share graphLock; SetParam and SetSlot are called without it and may overlap a
// running block. The peak band runs twice per block, on its own and inside the equaliser.
TEST(EffectThreadsTest, ParametersChangeWhileBlocksAreProcessed) {
    std::mutex graphLock;
    std::vector<std::shared_ptr<AudioEffect>> effects;
    for (int32_t type = 0; type < 12; ++type) effects.push_back(AudioEffect_Create(type, nullptr, {48000, 2}));
    auto* eq = static_cast<EQEffect*>(effects[AUDIO_EFFECT_EQ].get());
    eq->SetSlot(0, effects[AUDIO_EFFECT_PEAKEQ]);

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::atomic<bool> nonFinite{false};
    std::thread output([&] {
        std::vector<float> block(2 * 256);
        while (!stop.load()) {
            for (size_t i = 0; i < block.size(); ++i) block[i] = float(std::sin(0.1 * double(i)));
            std::lock_guard<std::mutex> hold(graphLock);
            for (const std::shared_ptr<AudioEffect>& effect : effects) effect->Process(block.data(), 2, 256);
            for (float v : block)
                if (!std::isfinite(v)) nonFinite.store(true);
            blocks.fetch_add(1);
        }
    });
    for (int round = 0; round < 300; ++round) {
        // Index 0 stays at 0.0, so no effect is bypassed and skips its work.
        for (int32_t type = 0; type < 12; ++type)
            for (uint32_t index = 0; index < AudioEffect_ParamCount(type); ++index)
                effects[size_t(type)]->SetParam(index, index == 0 ? 0.0 : 0.3 + 0.001 * round);
        if (round % 50 == 0) {
            std::lock_guard<std::mutex> hold(graphLock);
            // Rounds 50, 150 and 250 switch to mono although the blocks stay stereo, so effects
            // also meet more channels than they were set up for.
            for (const std::shared_ptr<AudioEffect>& effect : effects)
                effect->SetDeviceFormat({round % 100 ? 44100u : 48000u, round % 100 ? 1u : 2u});
        }
        if (round % 30 == 0) eq->SetSlot(1, round % 60 ? effects[AUDIO_EFFECT_LOSHELF] : nullptr);
        std::this_thread::yield();
    }
    while (blocks.load() < 20) std::this_thread::yield();
    // The thread uses locals by reference, so it must be joined before they go.
    stop.store(true);
    output.join();
    EXPECT_FALSE(nonFinite.load());
}

}  // namespace effect_threads_test
