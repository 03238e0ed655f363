// A current context, a bus graph and a float stereo 48 kHz device for the
// mixer tests, with test-set source gains and helpers for sources and
// buffers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "qxal/Audio_BusGraph.h"
#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"
#include "support/Wait.h"
#include "tests/qxal/Support/LogCapture.h"

namespace mixer_test {

// Gains every source gets (times its fade gain) while a test sets them.
inline float g_channelGains[8] = {1, 1, 1, 1, 1, 1, 1, 1};
inline void TestGains(ALsource*, ALCcontext_struct*, ALCdevice_struct*, float fade, SourceGains* out, bool) {
    for (int d = 0; d < 8; ++d) out->channel[d] = g_channelGains[d] * fade;
    out->spare = 0.0f;
    out->dopplerPitch = 1.0f;
}

using qxal_log::CountLogged;

class MixerTest : public ::testing::Test {
protected:
    ALCcontext_struct* context = nullptr;
    BusGraph* graph = nullptr;
    ALCdevice_struct device;
    std::vector<std::vector<uint8_t>> data;  // sample storage of the test's buffers

    void SetUp() override {
        ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK);
        for (float& g : g_channelGains) g = 1.0f;
        Mixer_SetCalcSourceGains(TestGains);
        Mixer_SetLastMainMixTime(0);
        Audio_SetClockNow(0);
        PlaybackEventQueue::Get().Clear();
        context = qxalcCreateContext(nullptr);
        qxalcMakeContextCurrent(context);
        graph = new BusGraph;
        Audio_SetBusGraph(graph);
        SetFormat(AL_FORMAT_STEREO_FLOAT32);
        qxalGetError();
    }
    void TearDown() override {
        Audio_SetBusGraph(nullptr);
        delete graph;
        qxalGetError();
        qxalcMakeContextCurrent(nullptr);
        qxalcDestroyContext(context);
        Mixer_SetCalcSourceGains(nullptr);
        Mixer_SetLastMainMixTime(0);
        Audio_SetClockNow(0);
        PlaybackEventQueue::Get().Clear();
        Audio_SourceNames().clear();
        qxal_log::StopLogCapture();
    }

    void SetFormat(ALenum format) {
        device.Format = format;
        device.Frequency = 48000;
        BuildPanningTables(&device);
    }

    // A buffer over a copy of the given bytes.
    ALuint NewBuffer(ALenum format, const void* bytes, size_t size, int32_t frequency) {
        data.emplace_back(static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + size);
        ALuint name = 0;
        qxalGenBuffers(1, &name);
        qxalBufferData(name, format, data.back().data(), int32_t(size), frequency);
        EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
        return name;
    }
    ALuint FloatBuffer(const std::vector<float>& samples, int32_t frequency = 48000, bool stereo = false) {
        return NewBuffer(stereo ? AL_FORMAT_STEREO_FLOAT32 : AL_FORMAT_MONO_FLOAT32, samples.data(),
                         samples.size() * sizeof(float), frequency);
    }
    ALsource* Source(ALuint name) { return qxalFindSource(context, name); }
    ALint State(ALuint name) {
        ALint state = 0;
        qxalGetSourcei(name, AL_SOURCE_STATE, &state);
        return state;
    }
    // A static source on the buffer, started and past its wait.
    ALuint PlayStatic(ALuint buffer, bool looping = false) {
        ALuint source = 0;
        qxalGenSources(1, &source);
        qxalSourcei(source, AL_SOURCE_TYPE, AL_STATIC);
        qxalSourcei(source, AL_BUFFER, ALint(buffer));
        qxalSourcei(source, AL_LOOPING, looping ? 1 : 0);
        qxalSourcePlay(source);
        ALsource::BufferNewData(Source(source));
        EXPECT_EQ(State(source), AL_PLAYING);
        return source;
    }
    ALuint PlayQueue(const std::vector<ALuint>& buffers) {
        ALuint source = 0;
        qxalGenSources(1, &source);
        qxalSourcei(source, AL_SOURCE_TYPE, AL_STREAMING);
        qxalSourceQueueBuffers(source, int32_t(buffers.size()), buffers.data());
        qxalSourcePlay(source);
        ALsource::BufferNewData(Source(source));
        EXPECT_EQ(State(source), AL_PLAYING);
        return source;
    }
    // One block into a float buffer of the device's channels.
    std::vector<float> MixFloat(uint32_t frames) {
        std::vector<float> out(size_t(frames) * size_t(device.NumChan), -7.0f);
        mixer(&device, out.data(), frames, true);
        return out;
    }
};

}  // namespace mixer_test
