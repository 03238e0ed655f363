// Device base, null device timing, device queries, listener calls and
// closing.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "DeviceFixture.h"
#include "qxal/Audio_BusGraph.h"

namespace {

using device_test::DeviceTest;
using device_test::WasLogged;

// Fake time in nanoseconds. It is atomic because the device's thread reads it while the test
// changes it.
std::atomic<int64_t> g_now{0};
int64_t SetClock() { return g_now.load(); }

// Overrides just the sample count; 7 is easy to tell from the -1 that the test fills its array
// with.
struct CaptureSamplesDevice : ALCdevice_struct {
    int32_t AvailableCaptureSamples() override { return 7; }
};

TEST_F(DeviceTest, BaseDefaultsAndResyncFollowTheOutputFlag) {
    ALCdevice_null device;
    EXPECT_EQ(device.Format, AL_FORMAT_STEREO16);
    EXPECT_EQ(device.Frequency, 48000u);
    EXPECT_EQ(device.UpdateSize, 1600u);
    EXPECT_EQ(device.NumUpdates, 1u);
    EXPECT_EQ(device.ListenerMask, 1u);
    EXPECT_EQ(device.NumChan, 2);
    // The expected value is read from the flag, not fixed, because an earlier test in the same
    // process may already have marked the output stale.
    EXPECT_EQ(device.ResyncPending, IsOutputDeviceCurrent() ? 0 : 1);

    MarkOutputDeviceStale();
    ALCdevice_null after;
    EXPECT_EQ(after.ResyncPending, 1);
    // Marking sets two things: a change that can be consumed once, and a lasting state that makes
    // every device built later in this test start with ResyncPending at 1.
    EXPECT_TRUE(ConsumeOutputDeviceChange());
    EXPECT_FALSE(ConsumeOutputDeviceChange());
    ALCdevice_null later;  // the flag is never restored
    EXPECT_EQ(later.ResyncPending, 1);
}

TEST_F(DeviceTest, NullDeviceMixesWhatIsDueOnItsClock) {
    ALCdevice_null device;
    device.BeginTiming(0);
    ASSERT_NE(device.MixBuffer, nullptr);
    // One second at 48000 Hz is 48000 frames, which is 30 blocks of 1600.
    EXPECT_EQ(device.RunDue(1000000000), 30u);
    // A block lasts 33333333 ns, but the clock moves on by whole microseconds, 33333000 ns. After
    // 30 blocks it stands at 999990000, 10000 ns short of the time passed in.
    EXPECT_EQ(device.BlockClock, 30 * 33333000);
    EXPECT_EQ(device.RunDue(1000000000 + 999000), 0u);  // 48 frames due: no block
    // 1034000000 - 999990000 leaves 34010000 ns, or 1632 frames: enough for one block but not for
    // two.
    EXPECT_EQ(device.RunDue(1000000000 + 34000000), 1u);
    EXPECT_EQ(Mixer_Counts().mixCalls.load(), 31u);
    EXPECT_EQ(Mixer_Counts().mixedFrames.load(), 31u * 1600);
    EXPECT_EQ(Mixer_Counts().advancedFrames.load(), 31u * 1600);
    EXPECT_EQ(device.RunDue(-5), 0u);  // a clock behind the block clock: nothing
}

TEST_F(DeviceTest, NullDeviceThreadUsesTheLibraryClock) {
    g_now = 0;
    Audio_SetSteadyClock(SetClock);
    ALCdevice_null device;
    device.StartPlayback();
    // The thread has to take its starting time while the clock still reads 0. If g_now moved
    // first, the two seconds could become its origin and no block would be due.
    ASSERT_TRUE(device_test::WaitFor([&] { return device.TimingStarts.load() == 1; }));
    // Real time passes while the fake clock stands still, so a device that measured real time
    // itself could be caught mixing here.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(Mixer_Counts().mixCalls.load(), 0u);
    g_now = 2000000000;
    // Two seconds make 96000 frames, or 60 blocks. They advance the block clock to 1999980000, and
    // the 20000 ns left over are too few for a 61st.
    ASSERT_TRUE(device_test::WaitFor([] { return Mixer_Counts().mixCalls.load() >= 60; }));
    device.StopPlayback();
    EXPECT_EQ(device.Thread, nullptr);
    // Checked again for the exact number once the thread is gone, since the wait above would also
    // accept more than 60.
    EXPECT_EQ(Mixer_Counts().mixCalls.load(), 60u);
}

TEST_F(DeviceTest, NullDeviceKeepsRealTime) {
    ALCdevice_null device;
    const auto start = std::chrono::steady_clock::now();
    device.StartPlayback();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // Playback stops before the elapsed time is taken, so the upper limit also covers blocks mixed
    // while stopping.
    device.StopPlayback();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Never more blocks than the time that passed allows, and at least the
    // one second the test slept, give or take two. (How close it comes to the
    // whole elapsed time depends on when a loaded machine last ran the
    // device's thread; the fake clock above checks the exact count.)
    EXPECT_LE(double(Mixer_Counts().mixCalls.load()), elapsed / 0.033333 + 2.0);
    // One second holds 30 blocks, less the two allowed.
    EXPECT_GE(Mixer_Counts().mixCalls.load(), 28u);
}

TEST_F(DeviceTest, CloseRefusesWhileTheContextOrTheBusGraphLockIsHeld) {
    // The test has no delete of its own: the device's last use is the close that succeeds at the
    // end. Both refused closes must therefore leave it usable.
    ALCdevice_struct* device = new ALCdevice_null;
    device->StartPlayback();
    {
        ALContextLock hold;
        EXPECT_FALSE(qxalcCloseDevice(device));
        EXPECT_TRUE(WasLogged(2, "Error: The audio output device cannot be closed while its context is locked\n"));
    }
    {
        // The device is never given this graph, so the close has to notice the lock without being
        // told which graph holds it.
        BusGraph graph;
        graph.Lock();
        EXPECT_FALSE(qxalcCloseDevice(device));
        graph.Unlock();
        EXPECT_TRUE(
            WasLogged(2, "Error: The audio output device cannot be closed while the bus graph is locked\n"));
    }
    EXPECT_TRUE(qxalcCloseDevice(device));
    EXPECT_TRUE(qxalcCloseDevice(nullptr));
}

TEST_F(DeviceTest, GetIntegervServesOnlyCaptureSamples) {
    CaptureSamplesDevice device;
    int32_t values[2] = {-1, -1};
    // A size of 0 and, after it, a null array must both be tolerated without a write. With size 1
    // just the first element is filled, and the second keeps its -1.
    qxalcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 0, values);
    EXPECT_EQ(values[0], -1);
    qxalcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, nullptr);
    qxalcGetIntegerv(&device, ALC_CAPTURE_SAMPLES, 1, values);
    EXPECT_EQ(values[0], 7);
    EXPECT_EQ(values[1], -1);
    values[0] = -1;
    qxalcGetIntegerv(&device, 0x1234, 2, values);
    EXPECT_EQ(values[0], -1);
    // 4660 is 0x1234 in decimal.
    EXPECT_TRUE(WasLogged(1, "QXOpenAl qxalcGetIntegerv currently does not support parameter 4660\n"));
}

TEST_F(DeviceTest, GetStringAnswersTheDeviceNameAndCaptureList) {
    ALCdevice_null device;
    EXPECT_EQ(qxalcGetString(nullptr, ALC_DEVICE_SPECIFIER), nullptr);
    ASSERT_NE(qxalcGetString(&device, ALC_DEVICE_SPECIFIER), nullptr);
    EXPECT_STREQ(qxalcGetString(&device, ALC_DEVICE_SPECIFIER), "QXOpenAL Device");
    const char* list = qxalcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 0);  // no capture devices: the list ends at once
    EXPECT_EQ(qxalcCaptureOpenDevice(list, 16000, AL_FORMAT_MONO16, 32000), nullptr);
    // The same query that gave the list for a null device gives null and a log line when a device
    // is passed.
    EXPECT_EQ(qxalcGetString(&device, ALC_CAPTURE_DEVICE_SPECIFIER), nullptr);
    EXPECT_TRUE(
        WasLogged(1, "QXOpenAl qxalcGetString currently does not support getting the name of a device\n"));
    EXPECT_EQ(qxalcGetString(&device, 0x1006), nullptr);
    EXPECT_TRUE(WasLogged(1, "QXOpenAl qxalcGetIntegerv currently does not support parameter 4102\n"));
}

TEST_F(DeviceTest, ListenerCallsSetTheContextOrRaise) {
    qxalListener3f(AL_POSITION, 1, 2, 3);
    qxalListener3f(AL_VELOCITY, 4, 5, 6);
    EXPECT_EQ(context->listenerPosition[2], 3.0f);
    EXPECT_EQ(context->listenerVelocity[0], 4.0f);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);

    qxalListener3f(AL_GAIN, 9, 9, 9);
    // The field is read first because qxalGetError hands back the error and resets it, as the next
    // checks for AL_NO_ERROR rely on.
    EXPECT_EQ(context->error, AL_INVALID_ENUM);
    EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);

    qxalListenerf(AL_GAIN, 0.25f);
    EXPECT_EQ(context->listenerGain, 0.25f);
    // A negative gain is refused and the earlier 0.25 stays. Values above 1 are allowed, as the
    // 2.0 further down shows.
    qxalListenerf(AL_GAIN, -0.5f);
    EXPECT_EQ(context->listenerGain, 0.25f);
    EXPECT_EQ(context->error, AL_INVALID_VALUE);
    EXPECT_EQ(qxalGetError(), AL_INVALID_VALUE);
    qxalListenerf(AL_POSITION, 1.0f);
    EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);

    // The first three numbers are the forward direction and the last three the up direction, so
    // the final 1 ends up in listenerUp[2].
    const float orientation[6] = {1, 0, 0, 0, 0, 1};
    qxalListenerfv(AL_ORIENTATION, orientation);
    EXPECT_EQ(context->listenerAt[0], 1.0f);
    EXPECT_EQ(context->listenerUp[2], 1.0f);
    const float position[3] = {7, 8, 9};
    qxalListenerfv(AL_POSITION, position);
    EXPECT_EQ(context->listenerPosition[1], 8.0f);
    const float gain[1] = {2.0f};
    qxalListenerfv(AL_GAIN, gain);
    EXPECT_EQ(context->listenerGain, 2.0f);
    EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
    qxalListenerfv(AL_DIRECTION, position);
    EXPECT_EQ(qxalGetError(), AL_INVALID_ENUM);
    qxalListenerfv(AL_POSITION, nullptr);
    EXPECT_EQ(qxalGetError(), AL_INVALID_VALUE);
    EXPECT_EQ(context->listenerPosition[1], 8.0f);
}

TEST_F(DeviceTest, ContextDefaultsAndDeviceSwap) {
    ALCdevice_null first, second;
    ALCcontext_struct* other = qxalcCreateContext(&first);
    EXPECT_EQ(qxalcGetContextsDevice(other), &first);
    SetContextDevice(other, &second);
    EXPECT_EQ(qxalcGetContextsDevice(other), &second);
    EXPECT_EQ(other->listenerAt[2], -1.0f);
    EXPECT_EQ(other->listenerUp[1], 1.0f);
    EXPECT_EQ(other->speedOfSound, 343.3f);
    EXPECT_EQ(other->pendingListenerMask, 1u);
    qxalcDestroyContext(other);
    // Destroying a context that is not current must leave the current one in place.
    EXPECT_EQ(qxalcGetCurrentContext(), context);
    // Takes no context and acts on the current one, replacing the whole mask: the default 1
    // becomes 6, not 7.
    SetContextListenerMask(6);
    EXPECT_EQ(context->pendingListenerMask, 6u);
}

TEST_F(DeviceTest, ConfigLookupsGiveTheirDefaults) {
    EXPECT_STREQ(QueryConfigText(nullptr, "layout", "fl=10"), "fl=10");
    EXPECT_EQ(QueryConfigInt(nullptr, "layout", 42), 42);
}

}  // namespace
