// The software mixer with 128 voices (mono and stereo 16-bit at 44.1 kHz,
// pitches 0.5 to 2, some looping) on a 48 kHz stereo float device, at the
// listener or placed at random positions around it (falloff and panning, as
// voices on emitters get).
// core_fraction: CPU time per second of audio mixed, as a fraction of a core;
// core_fraction_per_voice: the same divided by the 128 voices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "qxal/Audio_BusGraph.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace {

void BM_Mixer128Voices(benchmark::State& state) {
    const uint32_t frames = uint32_t(state.range(0));
    const bool placed = state.range(1) != 0;
    ALCcontext_struct* context = qxalcCreateContext(nullptr);
    qxalcMakeContextCurrent(context);
    BusGraph graph;
    Audio_SetBusGraph(&graph);
    ALCdevice_struct device;
    device.Format = AL_FORMAT_STEREO_FLOAT32;
    BuildPanningTables(&device);

    // Ten seconds of tone per buffer: mono and stereo.
    const int32_t length = 441000;
    std::vector<int16_t> mono(static_cast<size_t>(length));
    std::vector<int16_t> stereo(static_cast<size_t>(length) * 2);
    for (int32_t i = 0; i < length; ++i) {
        mono[size_t(i)] = int16_t(8000 * std::sin(i * 0.0627));
        stereo[size_t(i) * 2] = mono[size_t(i)];
        stereo[size_t(i) * 2 + 1] = int16_t(8000 * std::sin(i * 0.031));
    }
    ALuint buffers[2];
    qxalGenBuffers(2, buffers);
    qxalBufferData(buffers[0], AL_FORMAT_MONO16, mono.data(), int32_t(mono.size() * 2), 44100);
    qxalBufferData(buffers[1], AL_FORMAT_STEREO16, stereo.data(), int32_t(stereo.size() * 2), 44100);

    const float orientation[6] = {0, 0, 1, 0, 1, 0};  // the listener as the library starts it
    qxalListenerfv(AL_ORIENTATION, orientation);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> where(-1000.0f, 1000.0f);
    std::vector<ALuint> sources(128);
    qxalGenSources(128, sources.data());
    for (size_t i = 0; i < sources.size(); ++i) {
        qxalSourcei(sources[i], AL_SOURCE_TYPE, AL_STATIC);
        qxalSourcei(sources[i], AL_BUFFER, ALint(buffers[i % 2]));
        qxalSourcei(sources[i], AL_LOOPING, i % 3 == 0 ? 1 : 0);
        qxalSourcef(sources[i], AL_PITCH, 0.5f + 1.5f * float(i) / 127.0f);
        if (placed) {
            qxalSourcei(sources[i], AL_SOURCE_RELATIVE, 0);
            qxalSourcei(sources[i], AL_DISTANCE_MODEL, AL_INVERSE_DISTANCE_CLAMPED);
            qxalSourcef(sources[i], AL_REFERENCE_DISTANCE, 100.0f);
            qxalSourcef(sources[i], AL_MAX_DISTANCE, 100000.0f);
            qxalSource3f(sources[i], AL_POSITION, where(random), where(random), 0.0f);
            qxalSource3f(sources[i], AL_VELOCITY, where(random) / 100.0f, 0.0f, 0.0f);
        }
        qxalSourcePlay(sources[i]);
    }
    std::vector<float> out(size_t(frames) * 2);
    for (auto _ : state) {
        mixer(&device, out.data(), frames, true);
        AdvanceSources(&device, frames);
        benchmark::DoNotOptimize(out.data());
        for (ALuint name : sources)
            if (qxalFindSource(context, name)->state == AL_STOPPED) qxalSourcePlay(name);
    }
    state.counters["core_fraction"] = benchmark::Counter(double(frames) / 48000.0 * double(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_fraction_per_voice"] =
        benchmark::Counter(double(frames) / 48000.0 * double(state.iterations()) * 128.0,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    Audio_SetBusGraph(nullptr);
    qxalcMakeContextCurrent(nullptr);
    qxalcDestroyContext(context);
}
// Arguments: frames per block; 0 at the listener, 1 placed around it.
BENCHMARK(BM_Mixer128Voices)->ArgsProduct({{480, 1600}, {0, 1}});

}  // namespace
