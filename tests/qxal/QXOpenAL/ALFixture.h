// A current context for the OpenAL-style layer's tests, with helpers for
// sources, filled buffers and a scripted decoder stream.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "qxal/Audio_PlaybackEvents.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

// A stream handing out the chunks a test gives it.
class TestStream : public SourceStream {
public:
    std::deque<DecodedChunk> chunks;
    uint32_t flags = 0;
    int flushes = 0;
    std::vector<ALuint> returned;
    std::vector<uint32_t> requests;

    bool PopChunk(DecodedChunk* out) override {
        if (chunks.empty()) return false;
        *out = chunks.front();
        chunks.pop_front();
        return true;
    }
    uint32_t GetFlags() override { return flags; }
    void Flush() override {
        ++flushes;
        chunks.clear();
    }
    void ReturnBuffer(ALuint name) override { returned.push_back(name); }
    void Request(uint32_t kind) override { requests.push_back(kind); }
};

class ALTest : public ::testing::Test {
protected:
    ALCcontext_struct* context = nullptr;
    int16_t samples[4096] = {};

    void SetUp() override {
        context = qxalcCreateContext(nullptr);
        qxalcMakeContextCurrent(context);
        qxalGetError();
    }
    void TearDown() override {
        PlaybackEventQueue::Get().Clear();
        Audio_SourceNames().clear();
        qxalGetError();
        qxalcMakeContextCurrent(nullptr);
        qxalcDestroyContext(context);
    }

    ALuint NewSource() {
        ALuint name = 0;
        qxalGenSources(1, &name);
        return name;
    }
    ALsource* Source(ALuint name) { return qxalFindSource(context, name); }
    // One play registered on the source, so that the ends reported for it
    // show in the end-of-playback queue.
    void WatchEnds(ALuint name) {
        PlaybackEventQueue::Get().Clear();
        Audio_SourceNames() = {name};
        PlaybackEventQueue::Get().Register(0, 400001, 1);
    }
    size_t EndsReported() { return PlaybackEventQueue::Get().ScheduledCount(); }
    // A mono 16-bit buffer of the given frames at 100 Hz.
    ALuint NewBuffer(int32_t frames = 1000, int32_t frequency = 100) {
        ALuint name = 0;
        qxalGenBuffers(1, &name);
        qxalBufferData(name, AL_FORMAT_MONO16, samples, frames * 2, frequency);
        EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
        return name;
    }
    ALint State(ALuint name) {
        ALint state = 0;
        qxalGetSourcei(name, AL_SOURCE_STATE, &state);
        return state;
    }
    ALint Target(ALuint name) {
        ALint target = 0;
        qxalGetSourcei(name, AL_PENDING_TARGET_STATE, &target);
        return target;
    }
    bool Active(ALuint name) { return context->active.count(Source(name)) != 0; }
    // A static source holding a fresh buffer, started and past its wait.
    ALuint PlayingSource() {
        const ALuint source = NewSource();
        qxalSourcei(source, AL_BUFFER, ALint(NewBuffer()));
        qxalSourcei(source, AL_SOURCE_TYPE, AL_STATIC);
        qxalSourcePlay(source);
        ALsource::BufferNewData(Source(source));
        EXPECT_EQ(State(source), AL_PLAYING);
        return source;
    }
};
