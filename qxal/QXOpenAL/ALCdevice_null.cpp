/*
 * Mixes blocks at the pace of the clock into a private buffer that nothing here plays. BeginTiming
 * must come first, as RunDue does nothing without the buffer it allocates. The device's thread
 * drives RunDue, unless Stepped is set and the caller does.
 */
#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

ALCdevice_null::~ALCdevice_null() {
    // The thread mixes into MixBuffer, so it stops before the buffer is freed.
    StopPlayback();
    AudioFree(MixBuffer);
    MixBuffer = nullptr;
}

void ALCdevice_null::StartPlayback() {
    if (Stepped) {
        if (!MixBuffer) BeginTiming(NowNanoseconds());
        return;
    }
    if (Thread) return;
    Thread = AudioThread::Create(ThreadMain, this);
    RunningThread.store(Thread);
}

void ALCdevice_null::StopPlayback() {
    AudioThread::Stop(&Thread);  // the thread sees the request through RunningThread
    RunningThread.store(nullptr);
}

void ALCdevice_null::BeginTiming(int64_t now) {
    AudioFree(MixBuffer);
    const size_t bytes = size_t(ChannelsFromFormat(Format)) * size_t(BytesFromFormat(Format)) * UpdateSize;
    MixBuffer = AudioAlloc(bytes);
    BlockClock = now;
    TimingStarts.fetch_add(1, std::memory_order_release);
}

uint32_t ALCdevice_null::RunDue(int64_t now) {
    if (UpdateSize == 0 || Frequency == 0 || !MixBuffer) return 0;
    // The block period truncated to whole microseconds: 33 333 000 ns for
    // 1600 frames at 48000 Hz.
    const int64_t period = int64_t(double(UpdateSize) / double(Frequency) * 1e6) * 1000;
    // BlockClock moves on by whole periods, not to now, so a remainder carries over. With
    // 1600-frame blocks at 48000 Hz, 75 ms gives about 3600 frames: two blocks run and 400 frames
    // wait.
    int64_t due = int64_t(double(now - BlockClock) / 1e9 * double(Frequency));
    uint32_t blocks = 0;
    while (due >= int64_t(UpdateSize)) {
        mixer(this, MixBuffer, UpdateSize, true);
        AdvanceSources(this, UpdateSize);
        BlockClock += period;
        due -= UpdateSize;
        ++blocks;
    }
    return blocks;
}

void ALCdevice_null::ThreadMain(void* argument) {
    auto* device = static_cast<ALCdevice_null*>(argument);
    device->BeginTiming(NowNanoseconds());
    while (!AudioThread::StopRequested(device->RunningThread.load())) {
        if (device->RunDue(NowNanoseconds()) == 0) AudioSleep(1);
    }
}
