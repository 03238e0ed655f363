/*
 * Plays the mix through the default render endpoint. OpenPlayback activates the endpoint, takes
 * over its client and prepares the event, the render client and a first stretch of silence.
 * StartPlayback then runs Render on a thread, which fills the endpoint buffer on each wake until
 * StopPlayback ends it. The stream objects are namespace globals, not device members, so one
 * output can be open at a time and they must outlive the thread. Notifications do not reopen
 * anything themselves; they record the default endpoint's id and mark the output stale.
 */
#include "qxal/QXOpenAL/ALCdevice_wasapi.h"

#include <cstring>
#include <exception>

#include "qxal/Audio_Platform.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "qxal/QXOpenAL/QXOpenAL.h"

namespace alc_wasapi {

// The output state the open sequence and the render thread share.
wasapi::IAudioClient* g_audioClient = nullptr;
wasapi::IAudioRenderClient* g_renderClient = nullptr;
wasapi::EventHandle g_wakeEvent = nullptr;
uint32_t g_bufferFrames = 0;

bool g_comInitialised = false;
// Held while g_initialiser is made or deleted, so two first callers cannot each make one.
std::mutex g_initialiserMutex;
WASAPIInitialiser* g_initialiser = nullptr;

// Every pointer is cleared after its release, so a second call does nothing, and a half-finished
// open can be undone with the same call. Render works on plain copies of these pointers, so its
// thread must have ended first.
void ReleaseOutputState() {
    if (g_renderClient) g_renderClient->Release();
    if (g_audioClient) g_audioClient->Release();
    if (g_wakeEvent) wasapi::CloseHandle(g_wakeEvent);
    g_renderClient = nullptr;
    g_audioClient = nullptr;
    g_wakeEvent = nullptr;
    g_bufferFrames = 0;
}

bool InitialiseCom() {
    if (g_comInitialised) return true;
    if (wasapi::CoInitialize(nullptr) != wasapi::S_OK) return false;
    g_comInitialised = true;
    return true;
}

// An exception_ptr cannot be inspected directly, so the exception is thrown again and caught by
// type. Anything not derived from std::exception gets the fixed text.
const char* ExceptionText(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return "unknown exception";
}

// An extensible format carries its sample type in subFormat, so both places are looked at.
bool IsFloat(const wasapi::WaveFormat& format) {
    return format.formatTag == wasapi::WAVE_FORMAT_IEEE_FLOAT ||
           (format.formatTag == wasapi::WAVE_FORMAT_EXTENSIBLE && format.subFormat == wasapi::WAVE_FORMAT_IEEE_FLOAT);
}

bool IsPcm(const wasapi::WaveFormat& format) {
    return format.formatTag == wasapi::WAVE_FORMAT_PCM ||
           (format.formatTag == wasapi::WAVE_FORMAT_EXTENSIBLE && format.subFormat == wasapi::WAVE_FORMAT_PCM);
}

// The output format for a mix format, or 0 for one the mixer cannot write:
// only 32-bit float and 16-bit integer samples (it writes nothing for 8-bit
// output) and only the channel counts the speaker tables know (a mono
// format would be given 3 or 5 channels otherwise).
ALenum OutputFormat(const wasapi::WaveFormat& format) {
    // Index into the formats pair of each table row: 0 for float, 1 for 16-bit integer.
    int column;
    if (IsFloat(format) && format.bitsPerSample == 32)
        column = 0;
    else if (IsPcm(format) && format.bitsPerSample == 16)
        column = 1;
    else
        return 0;
    static constexpr struct {
        uint16_t channels;
        ALenum formats[2];
    } kTable[] = {
        {1, {AL_FORMAT_MONO_FLOAT32, AL_FORMAT_MONO16}},  {2, {AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_STEREO16}},
        {4, {AL_FORMAT_QUAD32, AL_FORMAT_QUAD16}},        {6, {AL_FORMAT_51CHN32, AL_FORMAT_51CHN16}},
        {7, {AL_FORMAT_61CHN32, AL_FORMAT_61CHN16}},      {8, {AL_FORMAT_71CHN32, AL_FORMAT_71CHN16}},
    };
    // A 32-bit float mix format with 6 channels gives AL_FORMAT_51CHN32. One with 3 channels
    // matches no row and gives 0, which makes OpenPlayback fail.
    for (const auto& row : kTable)
        if (row.channels == format.channels) return row.formats[column];
    return 0;
}

}  // namespace alc_wasapi

wasapi::HRESULT NotificationClient::OnDefaultDeviceChanged(wasapi::EDataFlow flow, wasapi::ERole role,
                                                           const wchar_t* id) {
    // Activation asks for the console render endpoint, so a new default for capture or for another
    // role does not affect this output.
    if (flow != wasapi::eRender || role != wasapi::eConsole) return wasapi::S_OK;
    // The id is null when no default endpoint is left; it is stored as an empty string.
    SetDefaultId(id);
    MarkOutputDeviceStale();
    return wasapi::S_OK;
}

wasapi::HRESULT NotificationClient::OnPropertyValueChanged(const wchar_t* id, wasapi::PropertyKey key) {
    if (!key.fmtid) return wasapi::S_OK;
    // A property change on an endpoint other than the default one does not touch the open stream.
    if (DefaultId() != std::wstring(id ? id : L"")) return wasapi::S_OK;
    // The first two keys must match in both fmtid and pid; the third counts with any pid.
    const bool format = std::strcmp(key.fmtid, "{F19F064D-082C-4E27-BC73-6882A1BB8E4C}") == 0 && key.pid == 0;
    const bool sysFx = std::strcmp(key.fmtid, "{1DA5D803-D492-4EDD-8C23-E0C0FFEE7F0E}") == 0 && key.pid == 5;
    const bool anyOfSet = std::strcmp(key.fmtid, "{E4870E26-3CC5-4CD2-BA46-CA0A9A70ED04}") == 0;
    if (format || sysFx || anyOfSet) MarkOutputDeviceStale();
    return wasapi::S_OK;
}

// Notifications can arrive on a thread of the audio system, so the string is written under the
// mutex, and DefaultId hands out a copy made under it.
void NotificationClient::SetDefaultId(const wchar_t* id) {
    std::lock_guard<std::mutex> hold(idMutex_);
    defaultId_ = id ? id : L"";
}

std::wstring NotificationClient::DefaultId() {
    std::lock_guard<std::mutex> hold(idMutex_);
    return defaultId_;
}

// The default endpoint's id is stored before the callback is registered, so the first property
// notification already has an id to compare with. On failure the enumerator stays null, which
// ActivateDefaultRenderEndpoint later reports as E_FAIL.
WASAPIInitialiser::WASAPIInitialiser() {
    if (alc_wasapi::InitialiseCom()) {
        wasapi::IMMDeviceEnumerator* probe = nullptr;
        if (!wasapi::Failed(wasapi::CreateDeviceEnumerator(&probe)) && probe) {
            wasapi::IMMDevice* device = nullptr;
            if (!wasapi::Failed(probe->GetDefaultAudioEndpoint(wasapi::eRender, wasapi::eConsole, &device)) &&
                device) {
                wchar_t* id = nullptr;
                if (!wasapi::Failed(device->GetId(&id))) notifications.SetDefaultId(id);
                // SetDefaultId has copied the text; freeing a null id is allowed.
                wasapi::CoTaskMemFree(id);
                device->Release();
            }
            probe->Release();
        }
    }
    if (!alc_wasapi::InitialiseCom()) return;
    if (wasapi::Failed(wasapi::CreateDeviceEnumerator(&enumerator)) || !enumerator) {
        enumerator = nullptr;
        return;
    }
    enumerator->RegisterEndpointNotificationCallback(&notifications);
}

WASAPIInitialiser::~WASAPIInitialiser() {
    if (enumerator) {
        // Unregistering comes first, since the callback object is a member about to be destroyed.
        enumerator->UnregisterEndpointNotificationCallback(&notifications);
        enumerator->Release();
    }
    // Non-null here only if a client was activated but not taken over by OpenPlayback.
    if (audioClient) audioClient->Release();
}

WASAPIInitialiser* WASAPIInitialiser_Get() {
    std::lock_guard<std::mutex> hold(alc_wasapi::g_initialiserMutex);
    if (!alc_wasapi::g_initialiser) alc_wasapi::g_initialiser = new WASAPIInitialiser;
    return alc_wasapi::g_initialiser;
}

void WASAPIInitialiser_Shutdown() {
    std::lock_guard<std::mutex> hold(alc_wasapi::g_initialiserMutex);
    alc_wasapi::ReleaseOutputState();
    delete alc_wasapi::g_initialiser;
    alc_wasapi::g_initialiser = nullptr;
    wasapi::ShutdownAudio();
}

// Leaves a new client for the current default endpoint in initialiser->audioClient, releasing one
// left from before. The result is ready on return, and the caller takes ownership by clearing the
// field.
wasapi::HRESULT ActivateDefaultRenderEndpoint(WASAPIInitialiser* initialiser) {
    initialiser->state = WASAPIInitialiser::kActivating;
    if (!initialiser->enumerator) {
        initialiser->state = WASAPIInitialiser::kFailed;
        return wasapi::E_FAIL;
    }
    int stage = 0;
    wasapi::IMMDevice* device = nullptr;  // released on every way out
    try {
        wasapi::HRESULT hr = initialiser->enumerator->GetDefaultAudioEndpoint(wasapi::eRender, wasapi::eConsole, &device);
        if (wasapi::Failed(hr) || !device) {
            initialiser->state = WASAPIInitialiser::kFailed;
            // A success code that comes with no device is still turned into a failure.
            return wasapi::Failed(hr) ? hr : wasapi::E_FAIL;
        }
        stage = 1;
        if (initialiser->audioClient) initialiser->audioClient->Release();
        initialiser->audioClient = nullptr;
        hr = device->Activate(&initialiser->audioClient);
        device->Release();
        // Cleared so that the handler below cannot release the device a second time.
        device = nullptr;
        initialiser->state = wasapi::Failed(hr) ? WASAPIInitialiser::kFailed : WASAPIInitialiser::kDone;
        return hr;
    } catch (...) {
        Audio_Log(2, "Error: Caught exception during audio endpoint init: (stage %d): %s\n", stage,
                  alc_wasapi::ExceptionText(std::current_exception()));
        if (device) device->Release();
        initialiser->state = WASAPIInitialiser::kDone;
        return wasapi::E_FAIL;
    }
}

ALCdevice_wasapi::~ALCdevice_wasapi() { StopPlayback(); }

// Every failing step breaks out of the one-pass loop to a common exit, which releases whatever was
// made so far and sets AL_INVALID_VALUE. The device's format fields are written after the last
// step that can fail, so a failed open leaves them as they were.
void ALCdevice_wasapi::OpenPlayback(const char*) {
    using namespace wasapi;
    // The previous device's client goes first (its thread was joined).
    alc_wasapi::ReleaseOutputState();
    WaveFormat* mix = nullptr;
    bool opened = false;
    try {
        WASAPIInitialiser* initialiser = WASAPIInitialiser_Get();
        do {
            if (Failed(ActivateDefaultRenderEndpoint(initialiser))) break;
            while (initialiser->state.load() == WASAPIInitialiser::kActivating) AudioSleep(1);
            alc_wasapi::g_audioClient = initialiser->audioClient;
            // Ownership moves to g_audioClient; left in both places, the client would be released
            // twice.
            initialiser->audioClient = nullptr;
            IAudioClient* client = alc_wasapi::g_audioClient;
            if (!client) break;
            if (Failed(client->GetMixFormat(&mix)) || !mix) break;
            const ALenum format = alc_wasapi::OutputFormat(*mix);
            if (format == 0 || mix->samplesPerSec == 0) break;
            REFERENCE_TIME defaultPeriod = 0, minimumPeriod = 0;
            if (Failed(client->GetDevicePeriod(&defaultPeriod, &minimumPeriod))) break;
            if (Failed(client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, defaultPeriod, 0,
                                          mix, nullptr)))
                break;
            // The endpoint chooses the real size, which may be larger than the period asked for.
            if (Failed(client->GetBufferSize(&alc_wasapi::g_bufferFrames))) break;
            // With flags of 0 the event resets itself after each wait, so one signal gives one
            // wake.
            alc_wasapi::g_wakeEvent = CreateEventExA(nullptr, nullptr, 0, EVENT_ALL_ACCESS);
            if (!alc_wasapi::g_wakeEvent || Failed(client->SetEventHandle(alc_wasapi::g_wakeEvent))) break;
            if (Failed(client->GetService(&alc_wasapi::g_renderClient)) || !alc_wasapi::g_renderClient) break;
            uint32_t padding = 0;
            if (Failed(client->GetCurrentPadding(&padding))) break;
            // The free part is queued as silence before the start, so the endpoint has something
            // to play until the first mixed block arrives. The silent flag makes writing to data
            // unnecessary.
            const uint32_t free = padding < alc_wasapi::g_bufferFrames ? alc_wasapi::g_bufferFrames - padding : 0;
            if (free > 0) {
                uint8_t* data = nullptr;
                if (Failed(alc_wasapi::g_renderClient->GetBuffer(free, &data))) break;
                if (Failed(alc_wasapi::g_renderClient->ReleaseBuffer(free, AUDCLNT_BUFFERFLAGS_SILENT))) break;
            }
            Frequency = mix->samplesPerSec;
            NumUpdates = 1;
            NumChan = mix->channels;
            Format = format;
            opened = true;
        } while (false);
    } catch (...) {
        Audio_Log(2, "Error: Caught exception while opening the audio output: %s\n",
                  alc_wasapi::ExceptionText(std::current_exception()));
        opened = false;
    }
    // Reached on success and failure alike; the fields needed from the mix format are already
    // copied.
    CoTaskMemFree(mix);
    if (opened) return;
    alc_wasapi::ReleaseOutputState();
    qxalSetError(qxalcGetCurrentContext(), AL_INVALID_VALUE);
}

// Does nothing after a failed open or while a thread exists. The stop flag is cleared before the
// thread is created, since one left set by an earlier stop would end Render at once.
void ALCdevice_wasapi::StartPlayback() {
    if (!alc_wasapi::g_audioClient || !alc_wasapi::g_renderClient || Thread) return;
    stopAsked_ = false;
    Thread = AudioThread::Create(ThreadMain, this);
    runningThread_.store(Thread);
}

// The flag is set before the event is signalled, so the woken thread finds it. Without the signal,
// the stop could wait out the 2000 ms time-out in Render.
void ALCdevice_wasapi::StopPlayback() {
    if (!Thread) return;
    stopAsked_ = true;
    if (alc_wasapi::g_wakeEvent) wasapi::SetEvent(alc_wasapi::g_wakeEvent);
    AudioThread::Stop(&Thread);
    runningThread_.store(nullptr);
}

void ALCdevice_wasapi::ThreadMain(void* device) { static_cast<ALCdevice_wasapi*>(device)->Render(); }

void ALCdevice_wasapi::Render() {
    using namespace wasapi;
    IAudioClient* client = alc_wasapi::g_audioClient;
    IAudioRenderClient* render = alc_wasapi::g_renderClient;
    const uint32_t bufferFrames = alc_wasapi::g_bufferFrames;
    // Tells the exception log how far the loop had come; it steers nothing.
    int stage = 0;
    try {
        if (Failed(client->Start())) {
            Audio_Log(2, "Error: Failed to start audio client\n");
            return;
        }
        while (!stopAsked_.load() && !AudioThread::StopRequested(runningThread_.load())) {
            stage = 1;
            WaitForSingleObjectEx(alc_wasapi::g_wakeEvent, 2000, false);  // a time-out counts as a wake
            // The wake may come from StopPlayback, in which case no further block is mixed.
            if (stopAsked_.load()) break;
            uint32_t padding = 0;
            const HRESULT hr = client->GetCurrentPadding(&padding);
            if (Failed(hr)) {
                Audio_Log(2, "Error: Failed to get padding from audio client [%d\n", hr);
                break;
            }
            // Padding is what is queued but not yet played. With a buffer of 1056 frames and 480
            // queued, 576 are mixed.
            const uint32_t free = padding < bufferFrames ? bufferFrames - padding : 0;
            if (free == 0) continue;
            stage = 3;
            uint8_t* data = nullptr;
            if (Failed(render->GetBuffer(free, &data)) || !data) {
                Audio_Log(2, "Error: Failed to acquire buffer from audio render client\n");
                break;
            }
            stage = 4;
            // The mixer writes straight into the endpoint's memory, so all this happens between
            // GetBuffer and ReleaseBuffer. Sources advance by the same count that was mixed, after
            // the mixer has read their positions.
            CatchUpAfterDeviceChange(this, free);
            mixer(this, data, free, true);
            AdvanceSources(this, free);
            stage = 5;
            if (Failed(render->ReleaseBuffer(free, 0))) {
                Audio_Log(2, "Error: Failed to release buffer to audio render client\n");
                break;
            }
        }
        // The breaks above lead here too, so the client is stopped after a failed call as well as
        // after a normal stop request.
        stage = 6;
        if (Failed(client->Stop())) Audio_Log(2, "Error: Failed to stop audio client\n");
    } catch (...) {
        Audio_Log(2, "Error: Caught exception on audio thread (stage %d): %s\n", stage,
                  alc_wasapi::ExceptionText(std::current_exception()));
    }
}
