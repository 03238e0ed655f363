// The audio session layer on SDL's dummy driver: the endpoint's format, the
// client's ring (padding, buffer requests, silent releases) and the order
// its calls must come in.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/wasapi/Wasapi.h"

namespace {

// Drives the audio layer through its whole call chain on a driver that needs no sound hardware.
// SetUp goes from enumerator to device to client to mix format, each step using the result of the
// one before, and leaves the client activated but not initialized. Each test then makes its own
// Initialize call where it needs one, and TearDown releases whatever was obtained and checks that
// no output device is left open.
class WasapiLayer : public ::testing::Test {
protected:
    wasapi::IMMDeviceEnumerator* enumerator = nullptr;
    wasapi::IMMDevice* device = nullptr;
    wasapi::IAudioClient* client = nullptr;
    wasapi::WaveFormat* mix = nullptr;

    void SetUp() override {
        // Ends any audio state from before, so that the driver name set next is the one in force
        // when audio starts again.
        wasapi::ShutdownAudio();
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        ASSERT_EQ(wasapi::CreateDeviceEnumerator(&enumerator), wasapi::S_OK);
        ASSERT_EQ(enumerator->GetDefaultAudioEndpoint(wasapi::eRender, wasapi::eConsole, &device), wasapi::S_OK);
        ASSERT_EQ(device->Activate(&client), wasapi::S_OK);
        ASSERT_EQ(client->GetMixFormat(&mix), wasapi::S_OK);
    }
    // Runs even when an ASSERT in SetUp failed halfway, hence the null checks.
    void TearDown() override {
        wasapi::CoTaskMemFree(mix);
        if (client) client->Release();
        if (device) device->Release();
        if (enumerator) enumerator->Release();
        // Checked before ShutdownAudio, so that it is the releases above that must have closed the
        // device.
        EXPECT_EQ(wasapi::CurrentOutputDeviceId(), 0u);
        wasapi::ShutdownAudio();
        unsetenv("SDL_AUDIODRIVER");
    }
};

TEST_F(WasapiLayer, TheEndpointIsFloatAtTheDefaultRateAndChannels) {
    EXPECT_EQ(mix->formatTag, wasapi::WAVE_FORMAT_IEEE_FLOAT);
    EXPECT_EQ(mix->bitsPerSample, 32);
    EXPECT_EQ(mix->channels, 2);
    EXPECT_GT(mix->samplesPerSec, 0u);
    // Two channels of 32 bits are 2 * 4 = 8 bytes per frame.
    EXPECT_EQ(mix->blockAlign, 8);
    EXPECT_NE(wasapi::CurrentOutputDeviceId(), 0u);
    wchar_t* id = nullptr;
    ASSERT_EQ(device->GetId(&id), wasapi::S_OK);
    EXPECT_NE(id[0], 0);
    // The id string belongs to the caller and must be freed this way, like the mix format.
    wasapi::CoTaskMemFree(id);
    wasapi::IMMDevice* capture = nullptr;
    // Only output is offered: asking for a capture endpoint fails and leaves the pointer null.
    EXPECT_TRUE(wasapi::Failed(enumerator->GetDefaultAudioEndpoint(wasapi::eCapture, wasapi::eConsole, &capture)));
    EXPECT_EQ(capture, nullptr);
}

TEST_F(WasapiLayer, CallsBeforeInitializeAndFormatsItCannotTakeAreRefused) {
    uint32_t frames = 0;
    EXPECT_EQ(client->GetBufferSize(&frames), wasapi::AUDCLNT_E_NOT_INITIALIZED);
    EXPECT_EQ(client->GetCurrentPadding(&frames), wasapi::AUDCLNT_E_NOT_INITIALIZED);
    EXPECT_EQ(client->Start(), wasapi::AUDCLNT_E_NOT_INITIALIZED);
    // Each refused format is a copy of the accepted one with only the sample type or the channel
    // count changed, so the refusal can be tied to that change.
    wasapi::WaveFormat other = *mix;
    other.formatTag = wasapi::WAVE_FORMAT_PCM;
    other.bitsPerSample = 16;
    EXPECT_EQ(client->Initialize(wasapi::AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, &other, nullptr),
              wasapi::AUDCLNT_E_UNSUPPORTED_FORMAT);
    other = *mix;
    other.channels = 6;
    EXPECT_EQ(client->Initialize(wasapi::AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, &other, nullptr),
              wasapi::AUDCLNT_E_UNSUPPORTED_FORMAT);
    // The two refusals above must leave the client uninitialized, or this call would fail. Once it
    // succeeds, a second call is refused even with the same format.
    EXPECT_EQ(client->Initialize(wasapi::AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, mix, nullptr), wasapi::S_OK);
    EXPECT_EQ(client->Initialize(wasapi::AUDCLNT_SHAREMODE_SHARED, 0, 0, 0, mix, nullptr),
              wasapi::AUDCLNT_E_ALREADY_INITIALIZED);
    // Start needs an event handle even though no event flag was passed to Initialize.
    EXPECT_EQ(client->Start(), wasapi::AUDCLNT_E_EVENTHANDLE_NOT_SET);
}

TEST_F(WasapiLayer, TheRingHoldsTwoPeriodsAndDrainsOnceStarted) {
    wasapi::REFERENCE_TIME period = 0, minimum = 0;
    ASSERT_EQ(client->GetDevicePeriod(&period, &minimum), wasapi::S_OK);
    EXPECT_GT(period, 0);
    ASSERT_EQ(client->Initialize(wasapi::AUDCLNT_SHAREMODE_SHARED, wasapi::AUDCLNT_STREAMFLAGS_EVENTCALLBACK, period,
                                 0, mix, nullptr),
              wasapi::S_OK);
    uint32_t size = 0;
    ASSERT_EQ(client->GetBufferSize(&size), wasapi::S_OK);
    // The ring is two periods long, so half of it is one. Times are in units of 100 ns, 10000000
    // to the second: 480 frames at 48000 Hz would give 100000, or 10 ms. The cast comes before the
    // multiplication because 480 * 10000000 no longer fits 32 bits.
    EXPECT_EQ(wasapi::REFERENCE_TIME(size / 2) * 10000000 / mix->samplesPerSec, period);

    wasapi::IAudioRenderClient* render = nullptr;
    ASSERT_EQ(client->GetService(&render), wasapi::S_OK);
    uint8_t* data = nullptr;
    // Nothing has been requested yet, so there is no buffer to release.
    EXPECT_EQ(render->ReleaseBuffer(4, 0), wasapi::AUDCLNT_E_OUT_OF_ORDER);
    EXPECT_EQ(render->GetBuffer(size + 1, &data), wasapi::AUDCLNT_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(render->GetBuffer(100, &data), wasapi::S_OK);
    // The 100 frames asked for are 8 bytes each, so 800 bytes may be written.
    std::memset(data, 0x3F, 100 * 8);
    EXPECT_EQ(render->GetBuffer(10, &data), wasapi::AUDCLNT_E_OUT_OF_ORDER);
    // Neither refused call cancels the pending request for 100 frames: the release of 60 that
    // follows still succeeds.
    EXPECT_EQ(render->ReleaseBuffer(101, 0), wasapi::AUDCLNT_E_INVALID_SIZE);
    ASSERT_EQ(render->ReleaseBuffer(60, 0), wasapi::S_OK);  // fewer than asked: the rest is dropped
    uint32_t padding = 0;
    ASSERT_EQ(client->GetCurrentPadding(&padding), wasapi::S_OK);
    EXPECT_EQ(padding, 60u);
    // With 60 frames queued, size - 60 are free, so size - 59 is one too many. The client has not
    // started, so nothing drains and these counts are exact.
    EXPECT_EQ(render->GetBuffer(size - 59, &data), wasapi::AUDCLNT_E_BUFFER_TOO_LARGE);
    ASSERT_EQ(render->GetBuffer(size - 60, &data), wasapi::S_OK);
    // The silent flag stands in for writing samples: the buffer is left untouched, yet its frames
    // count as queued and fill the ring.
    ASSERT_EQ(render->ReleaseBuffer(size - 60, wasapi::AUDCLNT_BUFFERFLAGS_SILENT), wasapi::S_OK);
    ASSERT_EQ(client->GetCurrentPadding(&padding), wasapi::S_OK);
    EXPECT_EQ(padding, size);

    wasapi::EventHandle event = wasapi::CreateEventExA(nullptr, nullptr, 0, wasapi::EVENT_ALL_ACCESS);
    EXPECT_EQ(wasapi::WaitForSingleObjectEx(event, 1, false), wasapi::WAIT_TIMEOUT);  // created unsignalled
    ASSERT_EQ(client->SetEventHandle(event), wasapi::S_OK);
    ASSERT_EQ(client->Start(), wasapi::S_OK);
    // The dummy driver's callback drains the ring and signals after each call.
    ASSERT_EQ(wasapi::WaitForSingleObjectEx(event, 2000, false), wasapi::WAIT_OBJECT_0);
    // A second wait shows that the signals keep coming after the first one.
    ASSERT_EQ(wasapi::WaitForSingleObjectEx(event, 2000, false), wasapi::WAIT_OBJECT_0);
    ASSERT_EQ(client->GetCurrentPadding(&padding), wasapi::S_OK);
    // The callback runs on its own schedule, so how much has drained is not fixed; only a ring
    // that is no longer full can be expected.
    EXPECT_LT(padding, size);
    EXPECT_EQ(client->Stop(), wasapi::S_OK);
    render->Release();
    client->Release();  // closes the SDL device: no callback after this
    // Keeps TearDown from releasing the client again. The event is closed only after the release,
    // since the callback signals it.
    client = nullptr;
    EXPECT_TRUE(wasapi::CloseHandle(event));
}

}  // namespace
