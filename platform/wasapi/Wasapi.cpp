/*
 * Provides WASAPI-style audio output on top of SDL. The enumerator starts SDL audio and hands out
 * a Device, whose Activate opens an SDL output as an AudioClient. A writer fills a staging block
 * through the RenderClient, Commit copies it into a ring, and SDL's callback drains the ring, pads
 * with silence and signals the writer's event. The ring mutex guards the ring between writer and
 * callback. Initialize must come before SetEventHandle, and both before Start. An SDL event watch
 * tells the registered client when the open device is removed.
 */
#include "platform/wasapi/Wasapi.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace wasapi {

// The memory is zeroed. A size of 0 is raised to 1 because calloc may return null for 0, which
// callers would take for a failure.
void* CoTaskMemAlloc(uint64_t size) { return std::calloc(1, size ? size_t(size) : 1); }
void CoTaskMemFree(void* memory) { std::free(memory); }

HRESULT CoInitialize(void*) {
    // The flag is per thread: the first call on each thread gives S_OK, later ones on that thread
    // give S_FALSE.
    thread_local bool initialised = false;
    if (initialised) return S_FALSE;
    initialised = true;
    return S_OK;
}

namespace wasapi_event {
// An event that resets itself. The flag remembers a signal that arrives while nobody waits, so the
// next wait returns at once; several signals before a wait count as one.
struct Event {
    std::mutex mutex;
    std::condition_variable signal;
    bool signalled = false;
};
}  // namespace wasapi_event

// The arguments are ignored: each event is unnamed, starts unsignalled and resets itself. The
// caller must pass it to CloseHandle.
EventHandle CreateEventExA(void*, const char*, uint32_t, uint32_t) { return new wasapi_event::Event; }

bool SetEvent(EventHandle handle) {
    auto* event = static_cast<wasapi_event::Event*>(handle);
    if (!event) return false;
    {
        std::lock_guard<std::mutex> hold(event->mutex);
        event->signalled = true;
    }
    // Notifies after the lock is released, so the woken thread does not run straight into a held
    // mutex. One waiter is enough because it consumes the signal.
    event->signal.notify_one();
    return true;
}

uint32_t WaitForSingleObjectEx(EventHandle handle, uint32_t milliseconds, bool) {
    auto* event = static_cast<wasapi_event::Event*>(handle);
    if (!event) return WAIT_FAILED;
    std::unique_lock<std::mutex> hold(event->mutex);
    // The condition is tested before sleeping and after each wake-up, so earlier signals are not
    // lost and spurious wake-ups do not count. A timeout of 0 just polls.
    if (!event->signal.wait_for(hold, std::chrono::milliseconds(milliseconds), [event] { return event->signalled; }))
        return WAIT_TIMEOUT;
    event->signalled = false;  // auto-reset
    return WAIT_OBJECT_0;
}

// Null is accepted and gives false. No thread may still wait on the event or signal it, including
// an audio client that holds the handle.
bool CloseHandle(EventHandle handle) {
    delete static_cast<wasapi_event::Event*>(handle);
    return handle != nullptr;
}

namespace wasapi_sdl {

// The notification client registered with the enumerator, and the SDL
// output device an audio client holds open (0 when none).
std::atomic<IMMNotificationClient*> g_client{nullptr};
std::atomic<SDL_AudioDeviceID> g_openDevice{0};
// Guards the two flags below, so StartAudio and ShutdownAudio can be called from different
// threads.
std::mutex g_initMutex;
bool g_startedAudio = false;
bool g_ownsAudioInit = false;  // this layer, not another part of the process, started SDL audio

// Runs on whichever thread SDL pushes the event from: only the notification.
int DeviceEventWatch(void*, SDL_Event* event) {
    if (event->type != SDL_AUDIODEVICEREMOVED || event->adevice.iscapture) return 1;
    const SDL_AudioDeviceID open = g_openDevice.load();
    // Only the loss of the device now playing matters; removal of other outputs is ignored.
    if (open == 0 || event->adevice.which != open) return 1;
    if (IMMNotificationClient* client = g_client.load()) client->OnDefaultDeviceChanged(eRender, eConsole, nullptr);
    return 1;
}

// Can be called repeatedly: only the first success does any work. A failed start leaves
// g_startedAudio false, so the next call tries again.
bool StartAudio() {
    std::lock_guard<std::mutex> hold(g_initMutex);
    if (g_startedAudio) return true;
    // If SDL audio is already running, it is used as it is and ownership stays false, so
    // ShutdownAudio will not stop it for the others.
    if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        g_ownsAudioInit = true;
    }
    SDL_AddEventWatch(DeviceEventWatch, nullptr);
    g_startedAudio = true;
    return true;
}

// The channel counts the output device asks for; others fall back to stereo.
int SupportedChannels(int channels) {
    switch (channels) {
        case 1: case 2: case 4: case 6: case 7: case 8: return channels;
        default: return 2;
    }
}

class RenderClient;

// The capture endpoints SDL lists now (WasapiCapture.cpp).
HRESULT CaptureEndpoints(IMMDeviceCollection** devices);

// Owns one SDL output device and the ring that feeds it. The writer's threads and SDL's callback
// thread meet in this object, so ring positions are touched under ringMutex_ and the event handle
// is atomic.
class AudioClient final : public RefCounted<IAudioClient> {
public:
    AudioClient() = default;
    bool Open();

    HRESULT GetMixFormat(WaveFormat** format) override;
    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override;
    HRESULT Initialize(uint32_t shareMode, uint32_t streamFlags, REFERENCE_TIME bufferDuration,
                       REFERENCE_TIME periodicity, const WaveFormat* format, const void* session) override;
    HRESULT GetBufferSize(uint32_t* frames) override;
    HRESULT SetEventHandle(EventHandle event) override;
    HRESULT GetService(IAudioRenderClient** renderClient) override;
    HRESULT GetCurrentPadding(uint32_t* frames) override;
    HRESULT Start() override;
    HRESULT Stop() override;

    // Render client side: the staging block and its commit into the ring.
    HRESULT Acquire(uint32_t frames, uint8_t** data);
    HRESULT Commit(uint32_t frames, uint32_t flags);

private:
    ~AudioClient() override;
    static void SDLCALL Callback(void* self, Uint8* stream, int length);
    void Drain(Uint8* stream, int length);

    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec spec_{};
    std::mutex ringMutex_;
    std::vector<uint8_t> ring_;
    std::vector<uint8_t> staging_;
    uint32_t capacity_ = 0;  // frames
    // No write position is stored: it is (readFrame_ + fill_) % capacity_. fill_ never exceeds
    // capacity_.
    uint32_t readFrame_ = 0;
    uint32_t fill_ = 0;
    // The size granted by the last Acquire, an upper limit for the Commit that follows.
    // acquiredOpen_ says whether such a grant is pending, which the size alone cannot show because
    // 0 frames may be acquired.
    uint32_t acquired_ = 0;
    bool acquiredOpen_ = false;
    uint32_t frameBytes_ = 0;
    bool initialised_ = false;
    std::atomic<EventHandle> event_{nullptr};
};

// Holds a reference to the audio client, so the ring and the staging block stay alive as long as a
// writer has this object.
class RenderClient final : public RefCounted<IAudioRenderClient> {
public:
    explicit RenderClient(AudioClient* client) : client_(client) { client_->AddRef(); }
    HRESULT GetBuffer(uint32_t frames, uint8_t** data) override { return client_->Acquire(frames, data); }
    HRESULT ReleaseBuffer(uint32_t frames, uint32_t flags) override { return client_->Commit(frames, flags); }

private:
    ~RenderClient() override { client_->Release(); }
    AudioClient* client_;
};

bool AudioClient::Open() {
    SDL_AudioSpec wanted{};
    SDL_AudioSpec defaults{};
    int rate = 48000;
    int channels = 2;
    // If the query fails, 48000 Hz stereo is requested instead.
    if (SDL_GetDefaultAudioInfo(nullptr, &defaults, 0) == 0) {
        if (defaults.freq > 0) rate = defaults.freq;
        channels = SupportedChannels(defaults.channels);
    }
    wanted.freq = rate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = Uint8(channels);
    wanted.samples = 512;
    wanted.callback = Callback;
    wanted.userdata = this;
    // Only the rate may differ from the request, so samples stay 32-bit floats in the requested
    // channel count. spec_ receives what was really opened, and the later methods rely on it. The
    // device starts paused.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &wanted, &spec_, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (device_ == 0) return false;
    frameBytes_ = uint32_t(spec_.channels) * 4;
    g_openDevice.store(device_);
    return true;
}

AudioClient::~AudioClient() {
    if (device_ != 0) {
        SDL_AudioDeviceID expected = device_;
        // Clears the global id only if it is still this device; another client may have opened one
        // since, and its id must stay.
        g_openDevice.compare_exchange_strong(expected, 0);
        SDL_CloseAudioDevice(device_);  // the callback has stopped once this returns
    }
}

void SDLCALL AudioClient::Callback(void* self, Uint8* stream, int length) {
    static_cast<AudioClient*>(self)->Drain(stream, length);
}

void AudioClient::Drain(Uint8* stream, int length) {
    // SDL asks in bytes, the ring counts in frames. Stereo floats take 8 bytes a frame, so 4096
    // bytes are 512 frames.
    const uint32_t wanted = frameBytes_ ? uint32_t(length) / frameBytes_ : 0;
    uint32_t copied = 0;
    {
        std::lock_guard<std::mutex> hold(ringMutex_);
        while (copied < wanted && fill_ > 0 && capacity_ > 0) {
            // A run ends at the request, at the last queued frame or at the end of the ring. With
            // capacity 1024, read position 900, 300 queued and 512 wanted, it copies 124, then 176
            // from the start, and the remaining 212 frames become silence.
            const uint32_t run = std::min({wanted - copied, fill_, capacity_ - readFrame_});
            std::memcpy(stream + size_t(copied) * frameBytes_, ring_.data() + size_t(readFrame_) * frameBytes_,
                        size_t(run) * frameBytes_);
            copied += run;
            fill_ -= run;
            readFrame_ = (readFrame_ + run) % capacity_;
        }
    }
    // Float silence is all zero bytes.
    std::memset(stream + size_t(copied) * frameBytes_, 0, size_t(length) - size_t(copied) * frameBytes_);
    // Signals after every callback, even if the ring was empty, so a starved writer still wakes to
    // refill it. The ring lock is already released here.
    if (EventHandle event = event_.load()) SetEvent(event);
}

HRESULT AudioClient::GetMixFormat(WaveFormat** format) {
    if (!format) return E_POINTER;
    // The caller frees this block with CoTaskMemFree. It describes the opened device, and
    // Initialize accepts only this rate, channel count and sample type.
    auto* out = static_cast<WaveFormat*>(CoTaskMemAlloc(sizeof(WaveFormat)));
    if (!out) return E_OUTOFMEMORY;
    *out = WaveFormat{};
    out->formatTag = WAVE_FORMAT_IEEE_FLOAT;
    out->channels = spec_.channels;
    out->samplesPerSec = uint32_t(spec_.freq);
    out->bitsPerSample = 32;
    out->validBitsPerSample = 32;
    out->blockAlign = uint16_t(frameBytes_);
    out->avgBytesPerSec = out->samplesPerSec * frameBytes_;
    out->subFormat = WAVE_FORMAT_IEEE_FLOAT;
    *format = out;
    return S_OK;
}

HRESULT AudioClient::GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) {
    // In units of 100 nanoseconds: 512 frames at 48000 Hz give 106666, about 10.7 ms.
    const REFERENCE_TIME period = spec_.freq > 0 ? REFERENCE_TIME(spec_.samples) * 10000000 / spec_.freq : 0;
    if (defaultPeriod) *defaultPeriod = period;
    if (minimumPeriod) *minimumPeriod = period;
    return S_OK;
}

HRESULT AudioClient::Initialize(uint32_t shareMode, uint32_t, REFERENCE_TIME, REFERENCE_TIME, const WaveFormat* format,
                                const void*) {
    if (initialised_) return AUDCLNT_E_ALREADY_INITIALIZED;
    if (!format) return E_POINTER;
    const bool isFloat = format->formatTag == WAVE_FORMAT_IEEE_FLOAT ||
                         (format->formatTag == WAVE_FORMAT_EXTENSIBLE && format->subFormat == WAVE_FORMAT_IEEE_FLOAT);
    // Drain copies bytes without converting, so any format that differs from the device is refused
    // here.
    if (shareMode != AUDCLNT_SHAREMODE_SHARED || !isFloat || format->bitsPerSample != 32 ||
        format->channels != spec_.channels || format->samplesPerSec != uint32_t(spec_.freq))
        return AUDCLNT_E_UNSUPPORTED_FORMAT;
    std::lock_guard<std::mutex> hold(ringMutex_);
    // Two device periods, whatever duration was asked for: 512 samples give 1024 frames. The
    // writer can fill one half while the callback plays the other.
    capacity_ = 2 * uint32_t(spec_.samples);
    ring_.assign(size_t(capacity_) * frameBytes_, 0);
    // As large as the ring, because Acquire may grant the whole capacity when the ring is empty.
    staging_.assign(size_t(capacity_) * frameBytes_, 0);
    readFrame_ = fill_ = 0;
    initialised_ = true;
    return S_OK;
}

HRESULT AudioClient::GetBufferSize(uint32_t* frames) {
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!frames) return E_POINTER;
    *frames = capacity_;
    return S_OK;
}

HRESULT AudioClient::SetEventHandle(EventHandle event) {
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    // The handle is only borrowed, so it must stay open while the callback can still signal it.
    event_.store(event);
    return S_OK;
}

HRESULT AudioClient::GetService(IAudioRenderClient** renderClient) {
    if (!renderClient) return E_POINTER;
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    *renderClient = new RenderClient(this);
    return S_OK;
}

// Gives the frames still queued. Capacity minus this is what a writer can acquire, and that room
// can only grow until the next Commit.
HRESULT AudioClient::GetCurrentPadding(uint32_t* frames) {
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!frames) return E_POINTER;
    std::lock_guard<std::mutex> hold(ringMutex_);
    *frames = fill_;
    return S_OK;
}

HRESULT AudioClient::Start() {
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    if (!event_.load()) return AUDCLNT_E_EVENTHANDLE_NOT_SET;
    SDL_PauseAudioDevice(device_, 0);
    return S_OK;
}

HRESULT AudioClient::Stop() {
    if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
    // Pausing leaves the ring alone, so frames still queued play after the next Start.
    SDL_PauseAudioDevice(device_, 1);
    return S_OK;
}

// Hands out the staging block rather than ring memory, so the writer gets one contiguous area even
// where the ring would wrap. One grant may be open at a time.
HRESULT AudioClient::Acquire(uint32_t frames, uint8_t** data) {
    if (!data) return E_POINTER;
    std::lock_guard<std::mutex> hold(ringMutex_);
    if (acquiredOpen_) return AUDCLNT_E_OUT_OF_ORDER;
    if (frames > capacity_ - fill_) return AUDCLNT_E_BUFFER_TOO_LARGE;
    acquired_ = frames;
    acquiredOpen_ = true;
    *data = staging_.data();
    return S_OK;
}

HRESULT AudioClient::Commit(uint32_t frames, uint32_t flags) {
    std::lock_guard<std::mutex> hold(ringMutex_);
    if (!acquiredOpen_) return frames == 0 ? S_OK : AUDCLNT_E_OUT_OF_ORDER;
    // Too large a count leaves the grant open, so the writer can call again with a valid one.
    // Fewer frames than acquired are fine.
    if (frames > acquired_) return AUDCLNT_E_INVALID_SIZE;
    acquiredOpen_ = false;
    uint32_t written = 0;
    // With capacity 1024, read position 900 and 100 queued, writing starts at 1000. 50 frames then
    // go in as 24 up to the end and 26 from the start.
    uint32_t at = (readFrame_ + fill_) % capacity_;
    while (written < frames) {
        const uint32_t run = std::min(frames - written, capacity_ - at);
        uint8_t* target = ring_.data() + size_t(at) * frameBytes_;
        // For the silent flag the staging block is not read, so the writer need not have filled
        // it.
        if (flags & AUDCLNT_BUFFERFLAGS_SILENT)
            std::memset(target, 0, size_t(run) * frameBytes_);
        else
            std::memcpy(target, staging_.data() + size_t(written) * frameBytes_, size_t(run) * frameBytes_);
        written += run;
        at = (at + run) % capacity_;
    }
    fill_ += frames;
    return S_OK;
}

class Device final : public RefCounted<IMMDevice> {
public:
    explicit Device(std::string id) : id_(std::move(id)) {}
    HRESULT GetId(wchar_t** id) override {
        if (!id) return E_POINTER;
        auto* out = static_cast<wchar_t*>(CoTaskMemAlloc((id_.size() + 1) * sizeof(wchar_t)));
        if (!out) return E_OUTOFMEMORY;
        // Each byte of the name becomes one wide character. The unsigned cast keeps bytes above
        // 127 from turning into negative values.
        for (size_t i = 0; i < id_.size(); ++i) out[i] = wchar_t(static_cast<unsigned char>(id_[i]));
        out[id_.size()] = 0;
        *id = out;
        return S_OK;
    }
    HRESULT Activate(IAudioClient** client) override {
        if (!client) return E_POINTER;
        *client = nullptr;
        auto* made = new AudioClient;
        if (!made->Open()) {
            // Releasing the reference destroys the client; its destructor skips the SDL calls
            // because device_ is still 0.
            made->Release();
            return E_FAIL;
        }
        *client = made;
        return S_OK;
    }

private:
    ~Device() override = default;
    std::string id_;
};

class Enumerator final : public RefCounted<IMMDeviceEnumerator> {
public:
    HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole, IMMDevice** device) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        if (flow != eRender || !StartAudio()) return E_FAIL;
        if (SDL_GetNumAudioDevices(0) == 0) return E_FAIL;  // the driver lists no output
        // SDL_GetNumAudioDevices answers -1 when the driver cannot list its
        // devices (dummy, disk): the default device is still there.
        char* name = nullptr;
        SDL_AudioSpec spec{};
        // Stays the id when SDL cannot name the default output.
        std::string id = "default";
        if (SDL_GetDefaultAudioInfo(&name, &spec, 0) == 0 && name) id = name;
        SDL_free(name);
        *device = new Device(id);
        return S_OK;
    }
    HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        if (!client) return E_POINTER;
        // There is room for one client: a new registration replaces the earlier one. No reference
        // is taken, so the client must unregister before it goes away.
        g_client.store(client);
        return S_OK;
    }
    HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) override {
        IMMNotificationClient* expected = client;
        // Clears the slot only if this client is the registered one; otherwise nothing changes and
        // the call still succeeds.
        g_client.compare_exchange_strong(expected, nullptr);
        return S_OK;
    }
    HRESULT EnumAudioEndpoints(EDataFlow flow, uint32_t states, IMMDeviceCollection** devices) override {
        if (!devices) return E_POINTER;
        *devices = nullptr;
        // Only active capture endpoints can be listed; output is reached through
        // GetDefaultAudioEndpoint.
        if (flow != eCapture || !(states & DEVICE_STATE_ACTIVE)) return E_INVALIDARG;
        if (!StartAudio()) return E_FAIL;
        return CaptureEndpoints(devices);
    }

private:
    ~Enumerator() override = default;
};

HRESULT CreateSdlEnumerator(IMMDeviceEnumerator** enumerator) {
    if (!enumerator) return E_POINTER;
    *enumerator = new Enumerator;
    return S_OK;
}

std::atomic<DeviceEnumeratorFactory> g_factory{CreateSdlEnumerator};

}  // namespace wasapi_sdl

HRESULT CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator) { return wasapi_sdl::g_factory.load()(enumerator); }

void SetDeviceEnumeratorFactory(DeviceEnumeratorFactory factory) {
    // Null brings back the SDL enumerator, so the stored factory is never null and
    // CreateDeviceEnumerator can call it unchecked.
    wasapi_sdl::g_factory.store(factory ? factory : wasapi_sdl::CreateSdlEnumerator);
}

uint32_t CurrentOutputDeviceId() { return wasapi_sdl::g_openDevice.load(); }

// Does nothing unless StartAudio succeeded. The watch is removed before SDL audio is stopped, and
// the flags are reset so that StartAudio can begin anew.
void ShutdownAudio() {
    std::lock_guard<std::mutex> hold(wasapi_sdl::g_initMutex);
    if (!wasapi_sdl::g_startedAudio) return;
    SDL_DelEventWatch(wasapi_sdl::DeviceEventWatch, nullptr);
    if (wasapi_sdl::g_ownsAudioInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    wasapi_sdl::g_ownsAudioInit = false;
    wasapi_sdl::g_startedAudio = false;
}

}  // namespace wasapi
