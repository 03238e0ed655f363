// The bus effects at 48 kHz stereo: each type alone on 480- and 1600-frame
// blocks (the equaliser with eight peaking bands), then a full chain per bus
// (8-band equaliser, compressor, delay, reverb) through the mixer's bus
// stage for 1, 8 and 32 buses.
// core_fraction: processing time as a fraction of the block's duration.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Effect.h"
#include "qxal/Audio_Effects.h"
#include "qxal/Audio_Emitter.h"

namespace {

// Times audio effects on a synthetic sine signal, first one effect at a time and then a chain of
// four on each of several mixer buses. Effects and input are built before the timed loop, while
// the working blocks are refilled inside it because processing overwrites them, so the copy counts
// as measured time. Default supplies the ordinary effects and Equaliser the one that needs further
// effects in its slots. Both benchmarks end in SetCoreFraction.
constexpr int32_t kChannels = 2;
constexpr AudioDeviceFormat kFormat{48000, 2};

void SetCoreFraction(benchmark::State& state, int32_t frames) {
    // kIsRate divides the audio duration by the elapsed time and kInvert turns that over. 1000
    // blocks of 480 frames are 10 s of audio; processed in 0.05 s they give 200, reported as
    // 0.005.
    const double blockSeconds = double(frames) / 48000.0;
    state.counters["core_fraction"] = benchmark::Counter(double(state.iterations()) * blockSeconds,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::vector<float> Noise(int32_t frames) {
    std::vector<float> block(size_t(frames) * kChannels);
    // The index counts samples, not frames, so the two interleaved channels get neighbouring
    // points of the sine. No randomness: every run gets the same input.
    for (size_t i = 0; i < block.size(); ++i) block[i] = float(std::sin(0.37 * double(i)) * 0.5);
    return block;
}

// An effect of the type with its table's default parameters.
std::shared_ptr<AudioEffect> Default(int32_t type) {
    uint32_t count = 0;
    const AudioEffectParamInfo* rows = AudioEffect_ParamTable(type, &count);
    std::vector<double> values(count);
    for (uint32_t i = 0; i < count; ++i) values[i] = rows[i].defaultValue;
    return AudioEffect_Create(type, values.data(), kFormat);
}

// An equaliser with eight bands: shelves at the ends, peaks between.
struct Equaliser {
    std::shared_ptr<EQEffect> eq;
    std::vector<std::shared_ptr<AudioEffect>> bands;
    Equaliser() {
        const double none[1] = {0.0};
        eq = std::make_shared<EQEffect>(none);
        for (uint32_t b = 0; b < 8; ++b) {
            const int32_t type = b == 0 ? AUDIO_EFFECT_LOSHELF : (b == 7 ? AUDIO_EFFECT_HISHELF : AUDIO_EFFECT_PEAKEQ);
            // The second value grows by a factor of 2^1.2 per band: 60 for band 0, about 138 for
            // band 1 and about 20267 for band 7.
            const double values[4] = {0.0, 60.0 * std::pow(2.0, 1.2 * b), 1.5, 0.8 + 0.1 * b};
            bands.push_back(AudioEffect_Create(type, values, kFormat));
            eq->SetSlot(b, bands.back());
        }
    }
};

void BM_EffectAlone(benchmark::State& state) {
    const int32_t type = int32_t(state.range(0));
    const int32_t frames = int32_t(state.range(1));
    Equaliser equaliser;
    // Default fills no band slots, so the equaliser type takes the prepared object instead.
    std::shared_ptr<AudioEffect> effect = type == AUDIO_EFFECT_EQ ? equaliser.eq : Default(type);
    const std::vector<float> source = Noise(frames);
    std::vector<float> block(source.size());
    for (auto _ : state) {
        // Without the fresh copy the effect would be fed its own output. The effect object is
        // kept, so its state carries on from block to block.
        std::memcpy(block.data(), source.data(), source.size() * sizeof(float));
        effect->Process(block.data(), kChannels, uint32_t(frames));
        benchmark::DoNotOptimize(block.data());
    }
    SetCoreFraction(state, frames);
}
BENCHMARK(BM_EffectAlone)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 11, 1), {480, 1600}})
    ->ArgNames({"type", "frames"})
    ->Unit(benchmark::kMicrosecond);

void BM_BusFullChain(benchmark::State& state) {
    const int32_t buses = int32_t(state.range(0));
    const int32_t frames = int32_t(state.range(1));
    AudioMixer mixer;
    std::vector<std::unique_ptr<Equaliser>> equalisers;
    std::vector<AudioEmitter*> emitters;
    for (int32_t b = 0; b < buses; ++b) {
        AudioMixerBus* bus = mixer.FindBus(mixer.CreateBus());
        equalisers.push_back(std::make_unique<Equaliser>());
        bus->SetEffect(0, equalisers.back()->eq);
        bus->SetEffect(1, Default(AUDIO_EFFECT_COMPRESSOR));
        bus->SetEffect(2, Default(AUDIO_EFFECT_DELAY));
        bus->SetEffect(3, Default(AUDIO_EFFECT_REVERB1));
        AudioEmitter* emitter = new AudioEmitter;
        mixer.SetEmitterBus(emitter, bus);  // a bus runs its chain only when fed
        emitters.push_back(emitter);
    }
    const std::vector<float> source = Noise(frames);
    std::vector<float> out(size_t(frames) * kChannels);
    for (auto _ : state) {
        // The buffers must have this block's size before the copy below writes into them.
        mixer.ResizeBuffers(2, kChannels, frames);
        for (AudioMixerBus* bus : mixer.Buses())
            std::memcpy(bus->Buffer().Samples(), source.data(), source.size() * sizeof(float));
        mixer.Process(out.data(), kChannels, frames);
        benchmark::DoNotOptimize(out.data());
    }
    // The fraction covers all buses together, not one bus.
    SetCoreFraction(state, frames);
    for (AudioEmitter* emitter : emitters) {
        // Detach comes before delete, as the mixer outlives the emitters.
        mixer.DetachEmitter(emitter);
        delete emitter;
    }
}
BENCHMARK(BM_BusFullChain)
    ->ArgsProduct({{1, 8, 32}, {480, 1600}})
    ->ArgNames({"buses", "frames"})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
