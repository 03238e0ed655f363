// The capture device: its byte ring, the packet conversion over a fake
// capture client, the endpoint list and open sequence over fake endpoints,
// and the whole path on SDL's disk driver reading a float file.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <algorithm>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>
#include <utility>

#include "DeviceFixture.h"
#include "qxal/QXOpenAL/ALCdevice_capture.h"

namespace capture_device_test {

using device_test::WasLogged;
using namespace wasapi;

int16_t Expected16(float x) {
    if (std::isnan(x)) return 0;
    return int16_t(std::trunc(double(std::clamp(x, -1.0f, 1.0f)) * 32767.0));
}

TEST(CaptureRingTest, WrapsHoldsCapacityLessOneAndKeepsWholeSamples) {
    CaptureRing* ring = CaptureRing::Create(10);
    ASSERT_NE(ring, nullptr);
    const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(ring->Write(a, 6), 6u);
    uint8_t out[16] = {};
    EXPECT_EQ(ring->Read(out, 4), 4u);
    EXPECT_EQ(out[3], 4);
    // 8 more: 2 + 6 free before the end... the write wraps round the end.
    EXPECT_EQ(ring->Write(a, 8), 6u);  // 7 free bytes: whole samples only
    EXPECT_EQ(ring->Available(), 8u);
    EXPECT_EQ(ring->Read(out, 16), 8u);  // more than ready: what is ready
    const uint8_t expected[8] = {5, 6, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), std::vector<uint8_t>(expected, expected + 8));
    EXPECT_EQ(ring->Read(out, 4), 0u);
    CaptureRing::Destroy(ring);

    CaptureRing* full = CaptureRing::Create(64000);
    std::vector<uint8_t> block(1000, 7);
    uint32_t held = 0;
    for (int i = 0; i < 70; ++i) held += full->Write(block.data(), 1000);
    EXPECT_EQ(held, 63998u);  // 31999 samples: one byte stays free, no half sample
    EXPECT_EQ(full->Available(), 63998u);
    EXPECT_EQ(full->Write(block.data(), 2), 0u);
    CaptureRing::Destroy(full);
    EXPECT_EQ(CaptureRing::Create(1), nullptr);
}

// A capture client that hands out queued packets.
struct Packet {
    std::vector<float> samples;
    uint32_t frames = 0;        // reported by GetBuffer
    uint32_t flags = 0;
    HRESULT getResult = S_OK;
};

class FakeCaptureClient final : public IAudioCaptureClient {
public:
    uint32_t AddRef() override { return 1; }
    uint32_t Release() override { return 1; }
    HRESULT GetNextPacketSize(uint32_t* frames) override {
        *frames = packets.empty() ? 0 : packetSize;
        return S_OK;
    }
    HRESULT GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags, uint64_t*, uint64_t*) override {
        Packet p = std::move(packets.front());
        packets.pop_front();  // a failing packet disappears too, as a driver's would
        if (p.getResult != S_OK) return p.getResult;
        current = std::move(p.samples);
        *data = reinterpret_cast<uint8_t*>(current.data());
        *frames = p.frames;
        *flags = p.flags;
        return S_OK;
    }
    HRESULT ReleaseBuffer(uint32_t frames) override {
        released.push_back(frames);
        return S_OK;
    }
    std::deque<Packet> packets;
    std::vector<float> current;
    std::vector<uint32_t> released;
    uint32_t packetSize = 0;
};

struct CaptureRig {
    ALCdevice_capture_wasapi device;
    FakeCaptureClient client;
    CaptureRig(uint32_t rate, uint32_t channels, uint32_t bits) {
        device.CaptureClient = &client;
        device.Ring = CaptureRing::Create(64000);
        device.StreamRate = rate;
        device.StreamChannels = channels;
        device.StreamBits = bits;
        device.StartCapture();
    }
    ~CaptureRig() { device.CaptureClient = nullptr; }
    std::vector<int16_t> Drain() {
        device.DrainPackets();
        std::vector<int16_t> out(size_t(device.AvailableCaptureSamples()));
        device.ReadCaptureSamples(out.data(), int32_t(out.size()));
        return out;
    }
};

class CaptureConvertTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(qxal_log::StartLogCapture(), QXAL_OK); }
    void TearDown() override { qxal_log::StopLogCapture(); }
};

TEST_F(CaptureConvertTest, StereoFortyEightKilohertzGivesMeansOfEveryThirdFrame) {
    CaptureRig rig(48000, 2, 32);
    Packet p;
    p.frames = 480;
    for (uint32_t n = 0; n < 480; ++n) {
        p.samples.push_back(float(std::sin(0.01 * n)) * 1.2f);  // peaks beyond 1 clamp
        p.samples.push_back(float(std::cos(0.03 * n)) * 0.7f);
    }
    rig.client.packetSize = 480;
    rig.client.packets.push_back(p);
    const std::vector<int16_t> out = rig.Drain();
    ASSERT_EQ(out.size(), 160u);
    for (uint32_t i = 0; i < 160; ++i) {
        const float l = std::clamp(p.samples[6 * i], -1.0f, 1.0f), r = std::clamp(p.samples[6 * i + 1], -1.0f, 1.0f);
        ASSERT_EQ(out[i], int16_t(std::trunc((double(l * 32767.0f) + double(r * 32767.0f)) * 0.5))) << i;
    }
    EXPECT_EQ(rig.client.released, std::vector<uint32_t>{480});
}

TEST_F(CaptureConvertTest, MonoSixteenKilohertzIsOneToOneClampedAndSilentWhenStopped) {
    CaptureRig rig(16000, 1, 32);
    const float values[] = {0.5f, -0.25f, 1.5f, -3.0f, NAN, 0.99999f, -1.0f, 0.0001f};
    Packet p;
    p.frames = 160;
    for (uint32_t n = 0; n < 160; ++n) p.samples.push_back(values[n % 8]);
    rig.client.packetSize = 160;
    rig.client.packets.push_back(p);
    std::vector<int16_t> out = rig.Drain();
    ASSERT_EQ(out.size(), 160u);
    for (uint32_t n = 0; n < 160; ++n) ASSERT_EQ(out[n], Expected16(values[n % 8])) << n;

    // Stopped: packets still drain, as silence; a silent flag is silence too.
    rig.device.StopCapture();
    rig.client.packets.push_back(p);
    out = rig.Drain();
    ASSERT_EQ(out.size(), 160u);
    for (int16_t v : out) ASSERT_EQ(v, 0);
    rig.device.StartCapture();
    Packet quiet = p;
    quiet.flags = AUDCLNT_BUFFERFLAGS_SILENT;
    rig.client.packets.push_back(quiet);
    out = rig.Drain();
    ASSERT_EQ(out.size(), 160u);
    for (int16_t v : out) ASSERT_EQ(v, 0);
}

TEST_F(CaptureConvertTest, OddPacketsFormatsAndFailures) {
    {
        // Beyond the 8192-byte scratch: the whole frames that fit (2048).
        CaptureRig rig(16000, 1, 32);
        Packet big;
        big.frames = 4096;
        big.samples.assign(4096, 0.5f);
        rig.client.packetSize = 4096;
        rig.client.packets.push_back(big);
        EXPECT_EQ(rig.Drain().size(), 2048u);
        EXPECT_EQ(rig.client.released, std::vector<uint32_t>{4096});
    }
    {
        // GetBuffer gives fewer frames than announced: the smaller count, logged.
        CaptureRig rig(16000, 1, 32);
        Packet p;
        p.frames = 100;
        p.samples.assign(160, 0.25f);
        rig.client.packetSize = 160;
        rig.client.packets.push_back(p);
        EXPECT_EQ(rig.Drain().size(), 100u);
        EXPECT_TRUE(WasLogged(2, "m_captureClient->GetBuffer returning pNumFramesToRead not as expected (100 != 160)\n"));
    }
    {
        // A failing GetBuffer is logged and the packet written as silence.
        CaptureRig rig(16000, 1, 32);
        Packet bad;
        bad.getResult = E_FAIL;
        rig.client.packetSize = 160;
        rig.client.packets.push_back(bad);
        const std::vector<int16_t> out = rig.Drain();
        EXPECT_EQ(out, std::vector<int16_t>(160, 0));
        EXPECT_TRUE(WasLogged(2, "m_captureClient->GetBuffer failed to read data : 0x80004005\n"));
    }
    {
        // 16-bit mono is copied; other formats are refused with a log.
        CaptureRig mono16(16000, 1, 16);
        Packet p;
        p.frames = 4;
        p.samples.assign(2, 0.0f);
        int16_t raw[4] = {1, -2, 300, -32768};
        std::memcpy(p.samples.data(), raw, sizeof(raw));
        mono16.client.packetSize = 4;
        mono16.client.packets.push_back(p);
        EXPECT_EQ(mono16.Drain(), std::vector<int16_t>(raw, raw + 4));

        // Four stereo 16-bit frames: 16 bytes.
        CaptureRig stereo16(16000, 2, 16);
        Packet s;
        s.frames = 4;
        s.samples.assign(4, 0.0f);
        stereo16.client.packetSize = 4;
        stereo16.client.packets.push_back(s);
        EXPECT_TRUE(stereo16.Drain().empty());
        EXPECT_TRUE(WasLogged(2, "Unhandled input format : 2 channels, 16 bits per sample\n"));
    }
}

#if defined(__SANITIZE_ADDRESS__)
// A check of the address-sanitizer build itself, off by default: the fake's
// old fault, a packet of 8 bytes announced as four stereo 16-bit frames (16
// bytes), which DrainPackets copies past its end. A block this small comes
// from one of the memory manager's pools, whose guard zones the sanitizer
// reports as "use-after-poison" (a heap block's as "heap-buffer-overflow");
// run it with --gtest_also_run_disabled_tests --gtest_filter='*ShortPacket*'.
TEST(CaptureSanitizerDeathTest, DISABLED_AShortPacketIsReadPastAndReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            CaptureRig rig(16000, 2, 16);
            Packet p;
            p.frames = 4;
            p.samples.assign(2, 0.0f);
            rig.client.packetSize = 4;
            rig.client.packets.push_back(p);
            rig.Drain();
        },
        "heap-buffer-overflow|use-after-poison");
}
#endif

// Fake endpoints for the list and open sequences.
struct FakeEndpointState {
    std::vector<std::string> names;  // "" = no friendly name (the id is used)
    HRESULT formatResult = S_OK;
    HRESULT initializeResult = S_OK;
    HRESULT itemFailsAt = -1;
    WaveFormat closest;
    WaveFormat initialised;
    int clients = 0;
};
FakeEndpointState g_fake;

class FakeAudioClient final : public RefCounted<IAudioClient> {
public:
    FakeAudioClient() { ++g_fake.clients; }
    HRESULT GetMixFormat(WaveFormat**) override { return E_NOTIMPL; }
    HRESULT GetDevicePeriod(REFERENCE_TIME*, REFERENCE_TIME*) override { return E_NOTIMPL; }
    HRESULT Initialize(uint32_t, uint32_t, REFERENCE_TIME duration, REFERENCE_TIME, const WaveFormat* format,
                       const void*) override {
        g_fake.initialised = *format;
        this->duration = duration;
        return g_fake.initializeResult;
    }
    HRESULT GetBufferSize(uint32_t*) override { return E_NOTIMPL; }
    HRESULT SetEventHandle(EventHandle) override { return S_OK; }
    HRESULT GetService(IAudioRenderClient**) override { return E_NOINTERFACE; }
    HRESULT GetCurrentPadding(uint32_t*) override { return E_NOTIMPL; }
    HRESULT Start() override { return S_OK; }
    HRESULT Stop() override { return S_OK; }
    HRESULT IsFormatSupported(uint32_t, const WaveFormat*, WaveFormat** closest) override {
        *closest = nullptr;
        if (g_fake.formatResult == S_FALSE) {
            *closest = static_cast<WaveFormat*>(CoTaskMemAlloc(sizeof(WaveFormat)));
            **closest = g_fake.closest;
        }
        return g_fake.formatResult;
    }
    HRESULT GetCaptureService(IAudioCaptureClient** client) override {
        *client = new Service;
        return S_OK;
    }
    REFERENCE_TIME duration = 0;

private:
    class Service final : public RefCounted<IAudioCaptureClient> {
        HRESULT GetNextPacketSize(uint32_t* frames) override {
            *frames = 0;
            return S_OK;
        }
        HRESULT GetBuffer(uint8_t**, uint32_t*, uint32_t*, uint64_t*, uint64_t*) override { return E_FAIL; }
        HRESULT ReleaseBuffer(uint32_t) override { return S_OK; }
    };
    ~FakeAudioClient() override { --g_fake.clients; }
};

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

class FakeStore final : public RefCounted<IPropertyStore> {
public:
    explicit FakeStore(std::string name) : name_(std::move(name)) {}
    HRESULT GetValue(const PropertyKey&, PropVariant* value) override {
        if (name_.empty()) return E_FAIL;
        const std::wstring w = Wide(name_);
        value->pwszVal = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
        std::wcscpy(value->pwszVal, w.c_str());
        value->vt = VT_LPWSTR;
        return S_OK;
    }

private:
    std::string name_;
};

class FakeEndpoint final : public RefCounted<IMMDevice> {
public:
    explicit FakeEndpoint(uint32_t index) : index_(index) {}
    HRESULT GetId(wchar_t** id) override {
        const std::wstring w = Wide("{id-" + std::to_string(index_) + "}");
        *id = static_cast<wchar_t*>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
        std::wcscpy(*id, w.c_str());
        return S_OK;
    }
    HRESULT Activate(IAudioClient** client) override {
        *client = new FakeAudioClient;
        return S_OK;
    }
    HRESULT OpenPropertyStore(uint32_t, IPropertyStore** store) override {
        *store = new FakeStore(g_fake.names[index_]);
        return S_OK;
    }

private:
    uint32_t index_;
};

class FakeCollection final : public RefCounted<IMMDeviceCollection> {
public:
    HRESULT GetCount(uint32_t* count) override {
        *count = uint32_t(g_fake.names.size());
        return S_OK;
    }
    HRESULT Item(uint32_t index, IMMDevice** device) override {
        if (int32_t(index) == g_fake.itemFailsAt) return E_FAIL;
        *device = new FakeEndpoint(index);
        return S_OK;
    }
};

class FakeEnumerator final : public RefCounted<IMMDeviceEnumerator> {
public:
    HRESULT GetDefaultAudioEndpoint(EDataFlow, ERole, IMMDevice**) override { return E_FAIL; }
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient*) override { return S_OK; }
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient*) override { return S_OK; }
    HRESULT EnumAudioEndpoints(EDataFlow, uint32_t, IMMDeviceCollection** devices) override {
        *devices = new FakeCollection;
        return S_OK;
    }
};

HRESULT MakeFakeEnumerator(IMMDeviceEnumerator** enumerator) {
    *enumerator = new FakeEnumerator;
    return S_OK;
}

class CaptureEndpointTest : public CaptureConvertTest {
protected:
    void SetUp() override {
        CaptureConvertTest::SetUp();
        g_fake = FakeEndpointState{};
        SetDeviceEnumeratorFactory(MakeFakeEnumerator);
    }
    void TearDown() override {
        WasapiReleaseCaptureDevices();
        SetDeviceEnumeratorFactory(nullptr);
        EXPECT_EQ(g_fake.clients, 0);
        CaptureConvertTest::TearDown();
    }
    static std::vector<std::string> List() {
        std::vector<std::string> names;
        for (const char* p = EnumerateCaptureDevices(); *p; p += std::strlen(p) + 1) names.emplace_back(p);
        return names;
    }
};

TEST_F(CaptureEndpointTest, ListUsesFriendlyNamesOrIdsSkipsFailuresAndStopsWhenFull) {
    g_fake.names = {"Mic One", "", "Mic Three", "Mic Four"};
    g_fake.itemFailsAt = 2;
    EXPECT_EQ(List(), (std::vector<std::string>{"Mic One", "{id-1}", "Mic Four"}));
    EXPECT_TRUE(WasLogged(2, "g_pCaptureDeviceCollection->Item 2 failed with return 0x80004005\n"));

    // Opening by name takes the listed endpoint, not the list position.
    ALCdevice_struct* device = qxalcCaptureOpenDevice("Mic Four", 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(g_fake.initialised.samplesPerSec, 16000u);
    EXPECT_EQ(g_fake.initialised.channels, 1u);
    EXPECT_EQ(g_fake.initialised.bitsPerSample, 32u);
    EXPECT_EQ(g_fake.initialised.channelMask, SPEAKER_FRONT_CENTER);
    EXPECT_TRUE(WasLogged(4, "Using audio input with stream format: 16000 Hz - 1 channel(s) - 32 bits/sample\n"));
    EXPECT_EQ(static_cast<ALCdevice_capture_wasapi*>(device)->Ring->Capacity(), 64000u);
    EXPECT_TRUE(qxalcCaptureCloseDevice(device));

    EXPECT_EQ(qxalcCaptureOpenDevice("Mic Three", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_TRUE(WasLogged(2, "could not find device Mic Three\n"));

    g_fake.names.assign(40, std::string(30, 'x'));
    g_fake.itemFailsAt = -1;
    EXPECT_EQ(List().size(), 33u);  // 33 x 31 bytes and the final empty name fill the 1024
    EXPECT_TRUE(WasLogged(2, "out of space for device string 33\n"));
}

TEST_F(CaptureEndpointTest, OpenTakesTheClosestFormatOrLogsTheFailingStep) {
    g_fake.names = {"Mic"};
    List();
    g_fake.formatResult = S_FALSE;
    g_fake.closest = WaveFormat{};
    g_fake.closest.formatTag = WAVE_FORMAT_EXTENSIBLE;
    g_fake.closest.subFormat = WAVE_FORMAT_IEEE_FLOAT;
    g_fake.closest.channels = 2;
    g_fake.closest.samplesPerSec = 48000;
    g_fake.closest.bitsPerSample = 32;
    ALCdevice_struct* device = OpenCaptureDeviceByName("Mic");
    ASSERT_NE(device, nullptr);
    auto* capture = static_cast<ALCdevice_capture_wasapi*>(device);
    EXPECT_EQ(capture->StreamRate, 48000u);
    EXPECT_EQ(capture->StreamChannels, 2u);
    EXPECT_EQ(g_fake.initialised.samplesPerSec, 48000u);
    EXPECT_TRUE(WasLogged(4, "Using audio input with stream format: 48000 Hz - 2 channel(s) - 32 bits/sample\n"));
    EXPECT_TRUE(qxalcCaptureCloseDevice(device));

    g_fake.formatResult = AUDCLNT_E_UNSUPPORTED_FORMAT;
    EXPECT_EQ(OpenCaptureDeviceByName("Mic"), nullptr);
    EXPECT_TRUE(WasLogged(2, "m_pAudioClient->IsFormatSupported failed with return 0x88890008\n"));

    g_fake.formatResult = S_OK;
    g_fake.initializeResult = E_OUTOFMEMORY;
    EXPECT_EQ(OpenCaptureDeviceByName("Mic"), nullptr);
    EXPECT_TRUE(WasLogged(2, "m_pAudioClient->Initialize failed with return 0x8007000e\n"));
}

// The real layer on SDL's disk driver, reading floats from a file.
class SdlCaptureTest : public CaptureConvertTest {
protected:
    std::string folder;
    void SetUp() override {
        CaptureConvertTest::SetUp();
        ShutdownAudio();
        char pattern[] = "/tmp/vn_qxal_capture_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        WasapiReleaseCaptureDevices();
        ShutdownAudio();
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILEIN");
        unsetenv("SDL_DISKAUDIODELAY");
        std::filesystem::remove_all(folder);
        CaptureConvertTest::TearDown();
    }
    // The disk driver reads these floats, a buffer every delayMs.
    void UseInput(const std::vector<float>& input, const char* delayMs) {
        const std::string file = folder + "/in.raw";
        FILE* f = std::fopen(file.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(input.data(), sizeof(float), input.size(), f), input.size());
        std::fclose(f);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", file.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", delayMs, 1);
    }
    // The first capture endpoint, or null.
    static IMMDevice* FirstEndpoint() {
        IMMDeviceEnumerator* enumerator = nullptr;
        if (CreateDeviceEnumerator(&enumerator) != S_OK) return nullptr;
        IMMDeviceCollection* endpoints = nullptr;
        const HRESULT hr = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &endpoints);
        enumerator->Release();
        if (hr != S_OK) return nullptr;
        IMMDevice* endpoint = nullptr;
        if (endpoints->Item(0, &endpoint) != S_OK) endpoint = nullptr;
        endpoints->Release();
        return endpoint;
    }
};

TEST_F(SdlCaptureTest, DiskDriverSamplesArriveTruncatedAndClamped) {
    std::vector<float> input(3000);
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(std::sin(0.013 * double(i)) * 1.3);
    ASSERT_NO_FATAL_FAILURE(UseInput(input, "0"));

    const char* list = EnumerateCaptureDevices();
    ASSERT_NE(*list, 0) << "the disk driver lists its capture device";
    // Capture is on before the thread starts, so the file's first samples are kept.
    auto* device = new ALCdevice_capture_wasapi;
    device->Endpoint = FirstEndpoint();
    ASSERT_NE(device->Endpoint, nullptr);
    device->StartCapture();
    device->OpenCapture(16000, 32000);
    ASSERT_NE(device->CaptureClient, nullptr);
    EXPECT_EQ(device->StreamRate, 16000u);
    ASSERT_TRUE(device_test::WaitFor([&] { return device->AvailableCaptureSamples() >= 3200; }));
    std::vector<int16_t> out(3200);
    device->ReadCaptureSamples(out.data(), 3200);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < input.size() ? Expected16(input[i]) : 0) << i;  // then the driver's silence
    EXPECT_TRUE(qxalcCaptureCloseDevice(device));

    // The open by name: the device SDL lists opens and closes.
    ALCdevice_struct* named = qxalcCaptureOpenDevice(list, 16000, AL_FORMAT_MONO16, 32000);
    ASSERT_NE(named, nullptr);
    EXPECT_TRUE(qxalcCaptureCloseDevice(named));
    EXPECT_EQ(qxalcCaptureOpenDevice("no such microphone", 16000, AL_FORMAT_MONO16, 32000), nullptr);
    EXPECT_TRUE(WasLogged(2, "could not find device no such microphone\n"));
}

// A packet keeps the size GetNextPacketSize told, however much arrives before
// GetBuffer: a reader that takes what it was told and releases it loses no
// frame. The disk driver delivers 512-frame buffers slower than they are read,
// so most reads meet a short packet that grows before it is taken.
TEST_F(SdlCaptureTest, PacketsKeepTheirToldSizeWhileMoreArrives) {
    std::vector<float> input(2400);
    for (size_t i = 0; i < input.size(); ++i) input[i] = float(i) / 4096.0f;
    ASSERT_NO_FATAL_FAILURE(UseInput(input, "15"));
    ASSERT_NE(*EnumerateCaptureDevices(), 0);
    IMMDevice* endpoint = FirstEndpoint();
    ASSERT_NE(endpoint, nullptr);
    IAudioClient* client = nullptr;
    ASSERT_EQ(endpoint->Activate(&client), S_OK);
    endpoint->Release();
    WaveFormat format;
    format.formatTag = WAVE_FORMAT_EXTENSIBLE;
    format.channels = 1;
    format.samplesPerSec = 16000;
    format.avgBytesPerSec = 64000;
    format.blockAlign = 4;
    format.bitsPerSample = 32;
    format.cbSize = 22;
    format.validBitsPerSample = 32;
    format.channelMask = SPEAKER_FRONT_CENTER;
    format.subFormat = WAVE_FORMAT_IEEE_FLOAT;
    ASSERT_EQ(client->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, 20000000, 0, &format, nullptr), S_OK);
    IAudioCaptureClient* capture = nullptr;
    ASSERT_EQ(client->GetCaptureService(&capture), S_OK);
    ASSERT_EQ(client->Start(), S_OK);

    std::vector<float> got;
    int grownBeforeTaken = 0;
    while (got.size() < input.size()) {
        uint32_t told = 0;
        ASSERT_TRUE(device_test::WaitFor([&] { return capture->GetNextPacketSize(&told) == S_OK && told > 0; }));
        uint32_t waiting = 0;
        const auto grown = [&] { return client->GetCurrentPadding(&waiting) == S_OK && waiting > told; };
        if (told < 160 && device_test::WaitFor(grown)) ++grownBeforeTaken;
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        ASSERT_EQ(capture->GetBuffer(&data, &frames, &flags, nullptr, nullptr), S_OK);
        ASSERT_EQ(frames, told) << "after " << got.size() << " frames";
        got.insert(got.end(), reinterpret_cast<float*>(data), reinterpret_cast<float*>(data) + frames);
        ASSERT_EQ(capture->ReleaseBuffer(frames), S_OK);
    }
    EXPECT_GT(grownBeforeTaken, 0) << "no read met a short packet";
    got.resize(input.size());
    EXPECT_EQ(got, input);
    client->Stop();
    capture->Release();
    client->Release();
}

}  // namespace capture_device_test
