// The bus stage: one bus with a chain of 8 effects over a 1,600-frame 48 kHz
// stereo block (each type alone in every slot, then delay, reverb, equaliser
// and compressor chained), then 1, 8 and 32 such buses through Process.
// core_fraction: block time as a fraction of the block's 33.3 ms.
// The processors other than the gain are pass-through stand-ins for now, so
// these figures measure the chain's overhead until the real ones land.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_Effect.h"
#include "qxal/Audio_Emitter.h"

namespace {

constexpr int32_t kFrames = 1600;
constexpr int32_t kChannels = 2;
constexpr double kBlockSeconds = double(kFrames) / 48000.0;

// Fills the bus's 8 slots from the list of types, repeated.
void FillChain(AudioMixerBus* bus, const std::vector<int32_t>& types) {
    const AudioDeviceFormat format{48000, 2};
    for (uint32_t slot = 0; slot < AudioMixerBus::kSlots; ++slot) {
        const double values[8] = {0.0, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5};
        bus->SetEffect(slot, AudioEffect_Create(types[slot % types.size()], values, format));
    }
}

void RunBuses(benchmark::State& state, const std::vector<int32_t>& types, int32_t buses) {
    AudioMixer mixer;
    std::vector<AudioEmitter*> emitters;
    for (int32_t b = 0; b < buses; ++b) {
        AudioMixerBus* bus = mixer.FindBus(mixer.CreateBus());
        FillChain(bus, types);
        AudioEmitter* emitter = new AudioEmitter;
        mixer.SetEmitterBus(emitter, bus);  // a bus runs its chain only when fed
        emitters.push_back(emitter);
    }
    std::vector<float> out(size_t(kFrames) * kChannels);
    for (auto _ : state) {
        mixer.ResizeBuffers(2, kChannels, kFrames);
        for (AudioMixerBus* bus : mixer.Buses()) bus->Buffer().SetSample(0, 0, 0.5f);
        mixer.Process(out.data(), kChannels, kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["core_fraction"] =
        benchmark::Counter(double(state.iterations()) * kBlockSeconds, benchmark::Counter::kIsRate |
                                                                           benchmark::Counter::kInvert);
    for (AudioEmitter* emitter : emitters) {
        mixer.DetachEmitter(emitter);
        delete emitter;
    }
}

void BM_BusChainOneType(benchmark::State& state) { RunBuses(state, {int32_t(state.range(0))}, 1); }
BENCHMARK(BM_BusChainOneType)->DenseRange(0, 11)->Unit(benchmark::kMicrosecond);

// Delay, reverb, equaliser and compressor, twice round the 8 slots.
void BM_BusChainMixed(benchmark::State& state) { RunBuses(state, {1, 5, 10, 11}, int32_t(state.range(0))); }
BENCHMARK(BM_BusChainMixed)->Arg(1)->Arg(8)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
