// The output device on the audio session layer: a scripted audio client for
// formats, failing steps and the render thread; SDL's dummy and disk drivers
// for the real layer, its device loss and the audio it delivers.
#include <SDL.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "DeviceFixture.h"
#include "qxal/QXOpenAL/ALCdevice_wasapi.h"

namespace {

using device_test::DeviceTest;
using device_test::WasLogged;
using device_test::WaitFor;

// The order carries meaning: Reach takes everything up to Service as a step of opening, so a new
// open step belongs before Padding. Padding, GetBuffer and ReleaseBuffer come later because both
// the silent pre-fill and the render thread use them. No fake passes Mix; it stands in the stage
// table for a throw from the mixer's tap.
enum class Step { None, Endpoint, Activate, MixFormat, Period, Initialize, BufferSize, SetEvent, Service,
                  Padding, GetBuffer, ReleaseBuffer, Start, Stop, Mix };

constexpr wasapi::HRESULT kFakeFailure = wasapi::AUDCLNT_E_DEVICE_INVALIDATED;

// The script and the record of one test, reached by the fakes through g_fake. The render thread
// uses it while the test looks on, so what changes during rendering is atomic or under callMutex;
// the plain Step fields are set while no device thread runs.
struct FakeState {
    wasapi::WaveFormat mix;
    Step failOpen = Step::None;    // fails whenever reached
    Step failRender = Step::None;  // fails once rendering is set
    Step throwAt = Step::None;     // throws once rendering is set (or at once for open steps)
    // Splits the calls of the open from those of the thread. Without it a failing Padding or
    // GetBuffer would strike the pre-fill, and the device would fail to open before its thread
    // could be tested.
    std::atomic<bool> rendering{false};
    uint32_t bufferFrames = 480;
    // With a buffer of 480 frames this leaves 480 - 100 = 380 free, the size of the pre-fill and
    // of the first mixed block unless a test changes it.
    std::atomic<uint32_t> padding{100};
    std::atomic<int> paddingCalls{0};
    std::mutex callMutex;
    std::vector<uint32_t> bufferRequests;
    std::vector<uint32_t> releaseFlags;
    // The live counts go up in the fakes' constructors and down in their destructors, so a count
    // above zero after a close means that a reference was not released.
    std::atomic<int> liveClients{0};
    std::atomic<int> liveDevices{0};
    std::atomic<int> liveRenderClients{0};
    std::atomic<wasapi::EventHandle> event{nullptr};
    std::atomic<bool> started{false};
    std::atomic<bool> stopped{false};
    wasapi::IMMNotificationClient* registered = nullptr;
    // Room for 480 frames of 8 channels at 4 bytes, 15360 bytes. GetBuffer hands out this block
    // whatever the request, so a larger bufferFrames needs a larger block.
    std::vector<uint8_t> block = std::vector<uint8_t>(480 * 8 * 4);
};
FakeState* g_fake = nullptr;

// The scripted calls ask here for their outcome. A throw is tested before a failure code, and open
// steps throw without waiting for rendering. S_OK is zero, so a caller can test the result in an
// if and leave early on failure.
wasapi::HRESULT Reach(Step step) {
    const bool openStep = step <= Step::Service;
    if (g_fake->throwAt == step && (openStep || g_fake->rendering)) throw std::runtime_error("fake failure");
    if (g_fake->failOpen == step) return kFakeFailure;
    if (g_fake->failRender == step && g_fake->rendering) return kFakeFailure;
    return wasapi::S_OK;
}

class FakeRenderClient final : public wasapi::RefCounted<wasapi::IAudioRenderClient> {
public:
    FakeRenderClient() { ++g_fake->liveRenderClients; }
    wasapi::HRESULT GetBuffer(uint32_t frames, uint8_t** data) override {
        if (wasapi::HRESULT hr = Reach(Step::GetBuffer)) return hr;
        std::lock_guard<std::mutex> hold(g_fake->callMutex);
        g_fake->bufferRequests.push_back(frames);
        *data = g_fake->block.data();
        return wasapi::S_OK;
    }
    wasapi::HRESULT ReleaseBuffer(uint32_t, uint32_t flags) override {
        if (wasapi::HRESULT hr = Reach(Step::ReleaseBuffer)) return hr;
        std::lock_guard<std::mutex> hold(g_fake->callMutex);
        g_fake->releaseFlags.push_back(flags);
        return wasapi::S_OK;
    }

private:
    ~FakeRenderClient() override { --g_fake->liveRenderClients; }
};

class FakeClient final : public wasapi::RefCounted<wasapi::IAudioClient> {
public:
    FakeClient() { ++g_fake->liveClients; }
    // Allocated with CoTaskMemAlloc because the caller of GetMixFormat owns the result and frees
    // it with the matching call. A scripted failure returns before anything is allocated.
    wasapi::HRESULT GetMixFormat(wasapi::WaveFormat** format) override {
        if (wasapi::HRESULT hr = Reach(Step::MixFormat)) return hr;
        *format = static_cast<wasapi::WaveFormat*>(wasapi::CoTaskMemAlloc(sizeof(wasapi::WaveFormat)));
        **format = g_fake->mix;
        return wasapi::S_OK;
    }
    wasapi::HRESULT GetDevicePeriod(wasapi::REFERENCE_TIME* d, wasapi::REFERENCE_TIME* m) override {
        *d = *m = 100000;
        return Reach(Step::Period);
    }
    wasapi::HRESULT Initialize(uint32_t, uint32_t, wasapi::REFERENCE_TIME, wasapi::REFERENCE_TIME,
                               const wasapi::WaveFormat*, const void*) override {
        return Reach(Step::Initialize);
    }
    wasapi::HRESULT GetBufferSize(uint32_t* frames) override {
        *frames = g_fake->bufferFrames;
        return Reach(Step::BufferSize);
    }
    wasapi::HRESULT SetEventHandle(wasapi::EventHandle event) override {
        g_fake->event = event;
        return Reach(Step::SetEvent);
    }
    wasapi::HRESULT GetService(wasapi::IAudioRenderClient** render) override {
        if (wasapi::HRESULT hr = Reach(Step::Service)) return hr;
        *render = new FakeRenderClient;
        return wasapi::S_OK;
    }
    // The call is counted before its outcome is decided, which gives a test something to wait for
    // when a wake finds the buffer full and mixes nothing.
    wasapi::HRESULT GetCurrentPadding(uint32_t* frames) override {
        ++g_fake->paddingCalls;
        *frames = g_fake->padding;
        return Reach(Step::Padding);
    }
    // started and stopped record that the call was made, not that it succeeded: both are set
    // before Reach can fail or throw.
    wasapi::HRESULT Start() override {
        g_fake->started = true;
        return Reach(Step::Start);
    }
    wasapi::HRESULT Stop() override {
        g_fake->stopped = true;
        return Reach(Step::Stop);
    }

private:
    ~FakeClient() override { --g_fake->liveClients; }
};

class FakeDevice final : public wasapi::RefCounted<wasapi::IMMDevice> {
public:
    FakeDevice() { ++g_fake->liveDevices; }
    wasapi::HRESULT GetId(wchar_t** id) override {
        *id = static_cast<wchar_t*>(wasapi::CoTaskMemAlloc(3 * sizeof(wchar_t)));
        (*id)[0] = L'e', (*id)[1] = L'1', (*id)[2] = 0;
        return wasapi::S_OK;
    }
    wasapi::HRESULT Activate(wasapi::IAudioClient** client) override {
        if (wasapi::HRESULT hr = Reach(Step::Activate)) return hr;
        *client = new FakeClient;
        return wasapi::S_OK;
    }

private:
    ~FakeDevice() override { --g_fake->liveDevices; }
};

class FakeEnumerator final : public wasapi::RefCounted<wasapi::IMMDeviceEnumerator> {
public:
    wasapi::HRESULT GetDefaultAudioEndpoint(wasapi::EDataFlow, wasapi::ERole, wasapi::IMMDevice** device) override {
        if (wasapi::HRESULT hr = Reach(Step::Endpoint)) return hr;
        *device = new FakeDevice;
        return wasapi::S_OK;
    }
    wasapi::HRESULT RegisterEndpointNotificationCallback(wasapi::IMMNotificationClient* client) override {
        g_fake->registered = client;
        return wasapi::S_OK;
    }
    wasapi::HRESULT UnregisterEndpointNotificationCallback(wasapi::IMMNotificationClient*) override {
        g_fake->registered = nullptr;
        return wasapi::S_OK;
    }

private:
    ~FakeEnumerator() override = default;
};

// The entry to the chain of fakes: the enumerator makes a FakeDevice, that makes a FakeClient, and
// that a FakeRenderClient, so exchanging this one factory replaces the interfaces below it too.
wasapi::HRESULT MakeFakeEnumerator(wasapi::IMMDeviceEnumerator** out) {
    *out = new FakeEnumerator;
    return wasapi::S_OK;
}

wasapi::WaveFormat Mix(uint16_t tag, uint16_t channels, uint16_t bits) {
    wasapi::WaveFormat f;
    f.formatTag = tag;
    f.channels = channels;
    f.samplesPerSec = 44100;
    f.bitsPerSample = bits;
    return f;
}

class FakeWasapiTest : public DeviceTest {
protected:
    FakeState state;
    void SetUp() override {
        DeviceTest::SetUp();
        g_fake = &state;
        state.mix = Mix(wasapi::WAVE_FORMAT_IEEE_FLOAT, 2, 32);
        WASAPIInitialiser_Shutdown();
        wasapi::SetDeviceEnumeratorFactory(MakeFakeEnumerator);
    }
    void TearDown() override {
        WASAPIInitialiser_Shutdown();
        wasapi::SetDeviceEnumeratorFactory(nullptr);
        // Both counts are read after the shutdown, when nothing may hold a client any more. g_fake
        // has to stay set until then, since the fakes' destructors count down through it.
        EXPECT_EQ(state.liveClients.load(), 0);
        EXPECT_EQ(state.liveRenderClients.load(), 0);
        g_fake = nullptr;
        DeviceTest::TearDown();
    }
    // An opened device whose thread is running on the fake client.
    ALCdevice_wasapi* StartDevice() {
        auto* device = new ALCdevice_wasapi;
        device->OpenPlayback("null");
        EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
        // Set between the open and the start: the pre-fill has passed by now, and the thread meets
        // the scripted failures from its first call, Start. The caller deletes the device.
        state.rendering = true;
        device->StartPlayback();
        EXPECT_NE(device->Thread, nullptr);
        return device;
    }
    // Plays the part of the audio engine, which signals the event when it wants more data. The
    // event is null until a device has been opened.
    void Wake() { wasapi::SetEvent(state.event.load()); }
};

TEST_F(FakeWasapiTest, MixFormatsGiveTheOutputFormatOrAreRefused) {
    struct Row {
        uint16_t tag, bits;
        // Indexed by channel count, so slot 0 is not read. A short row such as {0} fills up with
        // zeros, which refuses that sample format for 1 to 9 channels alike.
        ALenum byChannels[10];  // 0: refused
    };
    const Row rows[] = {
        {wasapi::WAVE_FORMAT_IEEE_FLOAT, 32, {0, 0x10010, 0x10011, 0, 0x1206, 0, 0x120C, 0x120F, 0x1212, 0}},
        {wasapi::WAVE_FORMAT_PCM, 16, {0, 0x1101, 0x1103, 0, 0x1205, 0, 0x120B, 0x120E, 0x1211, 0}},
        {wasapi::WAVE_FORMAT_PCM, 8, {0}},
        {wasapi::WAVE_FORMAT_PCM, 32, {0}},
    };
    for (const Row& row : rows) {
        for (uint16_t channels = 1; channels <= 9; ++channels) {
            SCOPED_TRACE(std::to_string(row.bits) + " bits, " + std::to_string(channels) + " channels");
            state.mix = Mix(row.tag, channels, row.bits);
            ALCdevice_wasapi device;
            device.OpenPlayback("null");
            const ALenum expected = row.byChannels[channels];
            if (expected == 0) {
                EXPECT_EQ(qxalGetError(), AL_INVALID_VALUE);
                // device is still in scope here, so OpenPlayback itself must have released the
                // client when it refused the format.
                EXPECT_EQ(state.liveClients.load(), 0);
                EXPECT_EQ(device.Format, AL_FORMAT_STEREO16);  // untouched
                continue;
            }
            EXPECT_EQ(qxalGetError(), AL_NO_ERROR);
            EXPECT_EQ(device.Format, expected);
            EXPECT_EQ(device.NumChan, channels);
            EXPECT_EQ(device.Frequency, 44100u);
        }
    }
    // An extensible format names its sample type in subFormat, and the device has to look there: 7
    // channels of 32-bit float give the same result as with the plain float tag.
    state.mix = Mix(wasapi::WAVE_FORMAT_EXTENSIBLE, 7, 32);
    state.mix.subFormat = wasapi::WAVE_FORMAT_IEEE_FLOAT;
    ALCdevice_wasapi extensible;
    extensible.OpenPlayback("null");
    EXPECT_EQ(extensible.Format, AL_FORMAT_61CHN32);
    EXPECT_EQ(extensible.NumChan, 7);
}

TEST_F(FakeWasapiTest, OpenPreFillsWithSilence) {
    ALCdevice_wasapi device;
    device.OpenPlayback("null");
    ASSERT_EQ(qxalGetError(), AL_NO_ERROR);
    ASSERT_EQ(state.bufferRequests.size(), 1u);
    EXPECT_EQ(state.bufferRequests[0], 380u);
    EXPECT_EQ(state.releaseFlags[0], wasapi::AUDCLNT_BUFFERFLAGS_SILENT);
    EXPECT_FALSE(state.started.load());  // the thread starts the client
}

TEST_F(FakeWasapiTest, AFailingOpenStepFallsBackToTheNullDevice) {
    // The last three are reached by the pre-fill, so they fail the open as well. Start and Stop
    // are left out because they belong to the thread.
    for (Step step : {Step::Endpoint, Step::Activate, Step::MixFormat, Step::Period, Step::Initialize,
                      Step::BufferSize, Step::SetEvent, Step::Service, Step::Padding, Step::GetBuffer,
                      Step::ReleaseBuffer}) {
        SCOPED_TRACE(int(step));
        state.failOpen = step;
        qxal_log::ClearLog();
        ALCdevice_struct* device = qxalcOpenDevice();
        EXPECT_EQ(qxalGetError(), AL_NO_ERROR);  // read and cleared by the open sequence
        EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
        // Counted while the null device is still open: the failed device must have let go of its
        // client before the fallback took over.
        EXPECT_EQ(state.liveClients.load(), 0);
        EXPECT_EQ(state.liveRenderClients.load(), 0);
        const auto lines = device_test::LogCopy();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].second, "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
        EXPECT_EQ(lines[1].second, "Note: No audio will be heard.\n");
        EXPECT_EQ(lines[0].first, 3);
        EXPECT_EQ(lines[1].first, 3);
        EXPECT_TRUE(qxalcCloseDevice(device));
    }
}

TEST_F(FakeWasapiTest, AnExceptionDuringActivationIsLoggedWithItsStage) {
    // Activate is an open step, so it throws although rendering is still false. Stage 0 covers the
    // endpoint lookup and stage 1 the activation, when the endpoint already exists and has to be
    // released.
    state.throwAt = Step::Activate;
    ALCdevice_struct* device = qxalcOpenDevice();
    EXPECT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    EXPECT_TRUE(WasLogged(2, "Error: Caught exception during audio endpoint init: (stage 1): fake failure\n"));
    EXPECT_EQ(state.liveDevices.load(), 0) << "the endpoint is released when activation throws";
    qxalcCloseDevice(device);
    state.throwAt = Step::Endpoint;
    device = qxalcOpenDevice();
    EXPECT_TRUE(WasLogged(2, "Error: Caught exception during audio endpoint init: (stage 0): fake failure\n"));
    qxalcCloseDevice(device);
}

// Free frames are the buffer size less the padding. The open pre-fills 380 of silence, the first
// wake mixes 480 - 100 = 380, the second 480 - 400 = 80 and the third none. That gives requests of
// 380, 380 and 80 but 460 mixed frames, as the pre-fill does not count as mixed.
TEST_F(FakeWasapiTest, TheThreadMixesExactlyTheFreeFramesOnEachWake) {
    ALCdevice_struct* opened = qxalcOpenDevice();
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(opened), nullptr);
    EXPECT_EQ(opened->Format, AL_FORMAT_STEREO_FLOAT32);
    state.rendering = true;
    ASSERT_TRUE(WaitFor([&] { return state.started.load(); }));
    Wake();
    ASSERT_TRUE(WaitFor([] { return Mixer_Counts().mixCalls.load() == 1; }));
    state.padding = 400;
    Wake();
    ASSERT_TRUE(WaitFor([] { return Mixer_Counts().mixCalls.load() == 2; }));
    state.padding = 480;  // full: nothing to mix
    // Nothing is mixed on a full buffer, so the padding query is the sign that the wake was
    // handled. The count is taken before the wake so as not to miss it.
    const int calls = state.paddingCalls.load();
    Wake();
    ASSERT_TRUE(WaitFor([&] { return state.paddingCalls.load() > calls; }));
    EXPECT_TRUE(qxalcCloseDevice(opened));
    EXPECT_TRUE(state.stopped.load());
    EXPECT_EQ(Mixer_Counts().mixCalls.load(), 2u);
    EXPECT_EQ(Mixer_Counts().mixedFrames.load(), 380u + 80u);
    EXPECT_EQ(Mixer_Counts().advancedFrames.load(), 380u + 80u);
    std::lock_guard<std::mutex> hold(state.callMutex);
    EXPECT_EQ(state.bufferRequests, (std::vector<uint32_t>{380, 380, 80}));
    EXPECT_EQ(state.releaseFlags, (std::vector<uint32_t>{wasapi::AUDCLNT_BUFFERFLAGS_SILENT, 0, 0}));
}

TEST_F(FakeWasapiTest, TheThreadGoesOnAfterAWaitTimesOut) {
    // No event is signalled in this test, so the first block has to come from a wait that ran out.
    // The empty buffer then gives all 480 frames.
    state.padding = 0;
    ALCdevice_wasapi* device = StartDevice();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitFor([] { return Mixer_Counts().mixCalls.load() >= 1; }));
    // The clock starts after the thread does, so it may measure a little less than the wait. A
    // block woken by an event would arrive far sooner than 1500 ms.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
    EXPECT_EQ(Mixer_Counts().mixedFrames.load(), 480u);
    delete device;
    EXPECT_TRUE(state.stopped.load());
}

TEST_F(FakeWasapiTest, RenderFailuresEndTheThreadWithTheirText) {
    char paddingText[96];
    std::snprintf(paddingText, sizeof paddingText, "Error: Failed to get padding from audio client [%d\n", kFakeFailure);
    const struct {
        Step step;
        std::string text;
        // Whether the thread calls Stop on its way out. A client that failed to start is not
        // stopped; after a later failure it is.
        bool stops;
    } cases[] = {
        {Step::Start, "Error: Failed to start audio client\n", false},
        {Step::Padding, paddingText, true},
        {Step::GetBuffer, "Error: Failed to acquire buffer from audio render client\n", true},
        {Step::ReleaseBuffer, "Error: Failed to release buffer to audio render client\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        state.failRender = c.step;
        state.stopped = false;
        ALCdevice_wasapi* device = StartDevice();
        Wake();
        EXPECT_TRUE(WaitFor([&] { return WasLogged(2, c.text); }));
        EXPECT_TRUE(WaitFor([&] { return state.stopped.load() == c.stops; }));
        delete device;
        // Off again before the next open, or its pre-fill would meet the failure meant for the
        // thread and OpenPlayback would not succeed.
        state.rendering = false;
    }
    // Stop needs no wake: deleting the device ends the thread, which stops the client on its way
    // out. The log is therefore read after the delete.
    state.failRender = Step::Stop;
    ALCdevice_wasapi* device = StartDevice();
    delete device;
    EXPECT_TRUE(WasLogged(2, "Error: Failed to stop audio client\n"));
}

void ThrowingFill(ALCdevice_struct*, void*, uint32_t) { throw std::runtime_error("fake failure"); }

TEST_F(FakeWasapiTest, ExceptionsOnTheThreadAreLoggedWithTheirStage) {
    const struct {
        Step step;
        int stage;
    } cases[] = {{Step::Start, 0}, {Step::Padding, 1}, {Step::GetBuffer, 3},
                 {Step::Mix, 4},   {Step::ReleaseBuffer, 5}, {Step::Stop, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        state.throwAt = c.step;
        // Set for each case, so the throwing tap of the Mix case is gone again before
        // ReleaseBuffer and Stop are tried.
        Mixer_SetAfterMixTap(c.step == Step::Mix ? ThrowingFill : nullptr);
        const std::string text =
            "Error: Caught exception on audio thread (stage " + std::to_string(c.stage) + "): fake failure\n";
        ALCdevice_wasapi* device = StartDevice();
        Wake();
        // Stop is reached when the device is deleted, so its text cannot be waited for here; the
        // check after the delete covers it.
        if (c.step != Step::Stop) {
            EXPECT_TRUE(WaitFor([&] { return WasLogged(2, text); }));
        }
        delete device;
        EXPECT_TRUE(WasLogged(2, text));
        state.rendering = false;
    }
}

TEST_F(FakeWasapiTest, OnlyConsoleRenderChangesMarkTheOutputStale) {
    SetContextDevice(context, qxalcOpenDevice());
    ASSERT_NE(state.registered, nullptr);
    // Each of these has one half wrong: the first has a role other than console, the second the
    // capture direction. Neither may cause a reopen.
    state.registered->OnDefaultDeviceChanged(wasapi::eRender, wasapi::eCommunications, L"e2");
    state.registered->OnDefaultDeviceChanged(wasapi::eCapture, wasapi::eConsole, L"e2");
    EXPECT_EQ(device_test::TickReopen(context), 0);

    // A property change counts when the device and the key both fit. The first call names a device
    // other than the L"e1" that FakeDevice reports; the second has the right device but a property
    // number the layer does not act on.
    state.registered->OnPropertyValueChanged(L"other", {"{F19F064D-082C-4E27-BC73-6882A1BB8E4C}", 0});
    state.registered->OnPropertyValueChanged(L"e1", {"{F19F064D-082C-4E27-BC73-6882A1BB8E4C}", 1});
    EXPECT_EQ(device_test::TickReopen(context), 0);
    state.registered->OnPropertyValueChanged(L"e1", {"{E4870E26-3CC5-4CD2-BA46-CA0A9A70ED04}", 9});
    EXPECT_EQ(device_test::TickReopen(context), 1);

    // Two changes before a tick, the second with a null id, must merge into one reopen: the ticks
    // return 1 and then 0.
    state.registered->OnDefaultDeviceChanged(wasapi::eRender, wasapi::eConsole, L"e2");
    state.registered->OnDefaultDeviceChanged(wasapi::eRender, wasapi::eConsole, nullptr);
    EXPECT_FALSE(IsOutputDeviceCurrent());
    EXPECT_EQ(device_test::TickReopen(context), 1);
    EXPECT_EQ(device_test::TickReopen(context), 0);
    ALCdevice_struct* reopened = qxalcGetContextsDevice(context);
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(reopened), nullptr);
    state.rendering = true;
    // SetEventHandle ran again during the reopen, so this wakes the new device's thread, whose
    // first block is expected to catch up and clear ResyncPending.
    Wake();
    ASSERT_TRUE(WaitFor([] { return Mixer_Counts().catchUps.load() == 1; }));
    EXPECT_EQ(reopened->ResyncPending, 0);
    EXPECT_TRUE(qxalcCloseDevice(reopened));
    SetContextDevice(context, nullptr);
}

// The real layer on SDL, with a driver that needs no sound card.
class SdlWasapiTest : public DeviceTest {
protected:
    std::string folder;
    void SetUp() override {
        DeviceTest::SetUp();
        // The driver is chosen through the environment, so the layer is shut down first and the
        // next open starts from the variables the test sets.
        WASAPIInitialiser_Shutdown();
        char pattern[] = "/tmp/vn_qxal_disk_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        // A test that stopped early leaves its device open: its render
        // thread ends before the output it writes to goes.
        if (ALCdevice_struct* left = qxalcGetContextsDevice(context)) {
            qxalcCloseDevice(left);
            SetContextDevice(context, nullptr);
        }
        WASAPIInitialiser_Shutdown();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");
        std::filesystem::remove_all(folder);
        DeviceTest::TearDown();
    }
};

TEST_F(SdlWasapiTest, AMissingDriverFallsBackToTheNullDevice) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    ALCdevice_struct* device = qxalcOpenDevice();
    ASSERT_NE(dynamic_cast<ALCdevice_null*>(device), nullptr);
    EXPECT_EQ(device->Format, AL_FORMAT_STEREO16);
    EXPECT_EQ(device->Frequency, 48000u);
    const auto lines = device_test::LogCopy();
    // At least two here, unlike with the fakes: the real layer may log lines of its own first, so
    // the pair is looked up from the end.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2].second,
              "Warning: Could not initialize audio output device. Falling back to dummy device.\n");
    EXPECT_EQ(lines.back().second, "Note: No audio will be heard.\n");
    ASSERT_TRUE(WaitFor([] { return Mixer_Counts().mixCalls.load() >= 1; }));  // it keeps time
    EXPECT_STREQ(qxalcGetString(device, ALC_DEVICE_SPECIFIER), "QXOpenAL Device");
    EXPECT_TRUE(qxalcCloseDevice(device));
}

TEST_F(SdlWasapiTest, DummyDriverRendersAndRemovalReopensOnce) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SetContextDevice(context, qxalcOpenDevice());
    ALCdevice_struct* device = qxalcGetContextsDevice(context);
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(device), nullptr);
    EXPECT_EQ(device->Format, AL_FORMAT_STEREO_FLOAT32);
    EXPECT_EQ(device->NumChan, 2);
    EXPECT_GT(device->Frequency, 0u);
    ASSERT_TRUE(WaitFor([] { return Mixer_Counts().mixCalls.load() >= 3; }));
    // A device made after an earlier test's device change has caught up at
    // its first block already: the reopened one's catch-up counts from here.
    const uint64_t caughtUp = Mixer_Counts().catchUps.load();

    const uint32_t open = wasapi::CurrentOutputDeviceId();
    ASSERT_NE(open, 0u);
    SDL_Event removed{};
    removed.type = SDL_AUDIODEVICEREMOVED;
    removed.adevice.which = open + 100;  // another device: nothing
    SDL_PushEvent(&removed);
    removed.adevice.which = open;
    removed.adevice.iscapture = 1;  // a capture device of the same number: nothing
    SDL_PushEvent(&removed);
    EXPECT_EQ(device_test::TickReopen(context), 0);
    removed.adevice.iscapture = 0;
    // The same removal pushed twice must lead to a single reopen, so the second tick returns 0.
    SDL_PushEvent(&removed);
    SDL_PushEvent(&removed);
    EXPECT_EQ(device_test::TickReopen(context), 1);
    EXPECT_EQ(device_test::TickReopen(context), 0);

    ALCdevice_struct* reopened = qxalcGetContextsDevice(context);
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(reopened), nullptr);
    EXPECT_NE(wasapi::CurrentOutputDeviceId(), 0u);
    ASSERT_TRUE(WaitFor([&] { return Mixer_Counts().catchUps.load() == caughtUp + 1; }));
    EXPECT_TRUE(qxalcCloseDevice(reopened));
    SetContextDevice(context, nullptr);
}

std::atomic<uint32_t> g_rampNext{0};
void RampFill(ALCdevice_struct* device, void* out, uint32_t frames) {
    float* samples = static_cast<float*>(out);
    // Counting starts at 1 because of the pre-increment, which leaves 0.0 free to mean silence. A
    // float holds integers exactly up to 16777216, far above the 20000 the test waits for, so the
    // samples can be compared bit for bit.
    for (uint32_t i = 0; i < frames * uint32_t(device->NumChan); ++i) samples[i] = float(++g_rampNext);
}

TEST_F(SdlWasapiTest, DiskDriverFileHoldsTheMixedRamp) {
    const std::string file = folder + "/out.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    // 1 ms between blocks: faster than real time, and the driver's thread
    // does not spin writing silence as it does at 0.
    setenv("SDL_DISKAUDIODELAY", "1", 1);
    g_rampNext = 0;
    // The tap goes in before the open and comes out after the close, so no block without the ramp
    // reaches the file.
    Mixer_SetAfterMixTap(RampFill);
    ALCdevice_struct* device = qxalcOpenDevice();
    ASSERT_NE(dynamic_cast<ALCdevice_wasapi*>(device), nullptr);
    ASSERT_EQ(device->Format, AL_FORMAT_STEREO_FLOAT32);
    ASSERT_TRUE(WaitFor([] { return g_rampNext.load() >= 20000; }));
    EXPECT_TRUE(qxalcCloseDevice(device));
    Mixer_SetAfterMixTap(nullptr);
    WASAPIInitialiser_Shutdown();  // closes the SDL device and its file

    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size() % sizeof(float), 0u);
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), bytes.size());
    // Silence where the ring ran dry (and the silent pre-fill); the ramp,
    // whole and in order, everywhere else.
    std::vector<float> heard;
    for (float s : samples)
        if (s != 0.0f) heard.push_back(s);
    // Samples still queued at the close need not reach the file, so the floor lies well below the
    // 20000 that were produced.
    ASSERT_GE(heard.size(), 8192u);
    std::vector<float> ramp(heard.size());
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = float(i + 1);
    // Compares from the first sample on: one lost, doubled or swapped sample would put the rest
    // out of step.
    EXPECT_EQ(std::memcmp(heard.data(), ramp.data(), ramp.size() * sizeof(float)), 0);
}

}  // namespace
