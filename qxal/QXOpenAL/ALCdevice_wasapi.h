// The output device on the platform's audio session layer: a shared-mode,
// event-driven client on the default render endpoint, a render thread that
// mixes exactly the free part of the endpoint buffer on each wake, and the
// notification client that marks the output stale when the default endpoint
// changes or goes away.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/wasapi/Wasapi.h"
#include "qxal/QXOpenAL/ALCdevice.h"

struct ALCdevice_wasapi : ALCdevice_struct {
    ALCdevice_wasapi() = default;
    ~ALCdevice_wasapi() override;
    void OpenPlayback(const char* name) override;
    void StartPlayback() override;
    void StopPlayback() override;

    void* Thread = nullptr;
    void* Buffer = nullptr;  // always null for this device

private:
    static void ThreadMain(void* device);
    void Render();
    std::atomic<void*> runningThread_{nullptr};
    std::atomic<bool> stopAsked_{false};
};

class NotificationClient final : public wasapi::IMMNotificationClient {
public:
    wasapi::HRESULT OnDeviceStateChanged(const wchar_t*, uint32_t) override { return wasapi::S_OK; }
    wasapi::HRESULT OnDeviceAdded(const wchar_t*) override { return wasapi::S_OK; }
    wasapi::HRESULT OnDeviceRemoved(const wchar_t*) override { return wasapi::S_OK; }
    wasapi::HRESULT OnDefaultDeviceChanged(wasapi::EDataFlow flow, wasapi::ERole role, const wchar_t* id) override;
    wasapi::HRESULT OnPropertyValueChanged(const wchar_t* id, wasapi::PropertyKey key) override;

    void SetDefaultId(const wchar_t* id);
    std::wstring DefaultId();

private:
    std::mutex idMutex_;
    std::wstring defaultId_;
};

// Owns the enumerator and the notification client; made at the first
// output open (SDL's audio starts there, never in a static initialiser).
class WASAPIInitialiser {
public:
    static constexpr uint32_t kIdle = 0, kFailed = 1, kActivating = 2, kDone = 4;

    WASAPIInitialiser();
    ~WASAPIInitialiser();
    WASAPIInitialiser(const WASAPIInitialiser&) = delete;
    WASAPIInitialiser& operator=(const WASAPIInitialiser&) = delete;

    wasapi::IAudioClient* audioClient = nullptr;
    wasapi::IMMDeviceEnumerator* enumerator = nullptr;
    NotificationClient notifications;
    std::atomic<uint32_t> state{kIdle};
};

WASAPIInitialiser* WASAPIInitialiser_Get();  // made on first use
// Releases the output state and the initialiser, and stops SDL's audio when
// this layer started it (end of the process; tests between drivers). No
// output device may be running.
void WASAPIInitialiser_Shutdown();

wasapi::HRESULT ActivateDefaultRenderEndpoint(WASAPIInitialiser* initialiser);
