// Our own stand-in for the Windows audio session interfaces: a device
// enumerator, endpoint devices, shared-mode audio clients and render clients,
// wake events and change notifications, shaped after the calls the output
// device makes, implemented on SDL2 audio.
//
// The endpoint is SDL's default output device opened for float samples at
// its own rate and channel count; the client's buffer is a ring of two
// periods that SDL's callback drains (silence when it runs dry), signalling
// the client's wake event after each callback. The ring's fill is the padding.
//
// Capture endpoints are SDL's capture devices, listed by name. A capture
// client opens its device in the format asked for, or the closest SDL gives
// (float samples always); SDL's callback fills a ring of the client's buffer
// duration, and the capture client hands it out in 10 ms packets.
#pragma once

#include <atomic>
#include <cstdint>

namespace wasapi {

using HRESULT = int32_t;
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = int32_t(0x80004005u);
constexpr HRESULT E_NOTIMPL = int32_t(0x80004001u);
constexpr HRESULT E_INVALIDARG = int32_t(0x80070057u);
constexpr HRESULT AUDCLNT_S_BUFFER_EMPTY = int32_t(0x08890001u);
constexpr HRESULT E_NOINTERFACE = int32_t(0x80004002u);
constexpr HRESULT E_POINTER = int32_t(0x80004003u);
constexpr HRESULT E_OUTOFMEMORY = int32_t(0x8007000Eu);
constexpr HRESULT AUDCLNT_E_NOT_INITIALIZED = int32_t(0x88890001u);
constexpr HRESULT AUDCLNT_E_ALREADY_INITIALIZED = int32_t(0x88890002u);
constexpr HRESULT AUDCLNT_E_DEVICE_INVALIDATED = int32_t(0x88890004u);
constexpr HRESULT AUDCLNT_E_BUFFER_TOO_LARGE = int32_t(0x88890006u);
constexpr HRESULT AUDCLNT_E_OUT_OF_ORDER = int32_t(0x88890007u);
constexpr HRESULT AUDCLNT_E_UNSUPPORTED_FORMAT = int32_t(0x88890008u);
constexpr HRESULT AUDCLNT_E_INVALID_SIZE = int32_t(0x88890009u);
constexpr HRESULT AUDCLNT_E_EVENTHANDLE_NOT_SET = int32_t(0x88890014u);
inline bool Failed(HRESULT hr) { return hr < 0; }

// Durations in 100-ns units.
using REFERENCE_TIME = int64_t;

enum EDataFlow : int32_t { eRender = 0, eCapture = 1, eAll = 2 };
enum ERole : int32_t { eConsole = 0, eMultimedia = 1, eCommunications = 2 };

constexpr uint32_t AUDCLNT_SHAREMODE_SHARED = 0;
constexpr uint32_t AUDCLNT_STREAMFLAGS_EVENTCALLBACK = 0x00040000;
constexpr uint32_t AUDCLNT_BUFFERFLAGS_SILENT = 0x2;
constexpr uint32_t DEVICE_STATE_ACTIVE = 0x1;
constexpr uint32_t STGM_READ = 0;
constexpr uint32_t SPEAKER_FRONT_CENTER = 0x4;
constexpr uint32_t CP_UTF8 = 65001;

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_EXTENSIBLE = 0xFFFE;

// A sample format, with the extensible part inline (subFormat holds the
// plain format tag the extensible form stands for: PCM or IEEE float).
struct WaveFormat {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
    uint16_t validBitsPerSample = 0;
    uint32_t channelMask = 0;
    uint16_t subFormat = 0;
};

// A property key: a set id (as text, "{...}") and an index.
struct PropertyKey {
    const char* fmtid;
    uint32_t pid;
};

// The endpoint's friendly name.
extern const PropertyKey PKEY_Device_FriendlyName;

// A property value: empty or a wide text owned by the variant.
constexpr uint16_t VT_EMPTY = 0;
constexpr uint16_t VT_LPWSTR = 31;
struct PropVariant {
    uint16_t vt = VT_EMPTY;
    wchar_t* pwszVal = nullptr;
};
HRESULT PropVariantClear(PropVariant* value);

// UTF-8 of a wide text (length -1: up to and with its NUL). Writes at most
// outBytes bytes; the bytes needed when out is null; 0 when it does not fit.
int WideCharToMultiByte(uint32_t codePage, uint32_t flags, const wchar_t* text, int length, char* out, int outBytes,
                        const char* defaultChar, bool* usedDefault);

// Memory handed out by the layer (mix formats, device ids) is returned here.
void* CoTaskMemAlloc(uint64_t size);
void CoTaskMemFree(void* memory);

// COM initialisation of the calling thread: S_OK the first time, S_FALSE after.
HRESULT CoInitialize(void* reserved);

// Wake events: auto-reset, created unsignalled.
using EventHandle = void*;
constexpr uint32_t EVENT_ALL_ACCESS = 0x1F0003;
constexpr uint32_t WAIT_OBJECT_0 = 0;
constexpr uint32_t WAIT_TIMEOUT = 258;
constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;
EventHandle CreateEventExA(void* attributes, const char* name, uint32_t flags, uint32_t access);
bool SetEvent(EventHandle event);
uint32_t WaitForSingleObjectEx(EventHandle event, uint32_t milliseconds, bool alertable);
bool CloseHandle(EventHandle event);

class IUnknownLike {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    virtual ~IUnknownLike() = default;
};

// The reference count of an object of this layer: it starts at 1 and the
// last Release deletes the object.
template <class Interface>
class RefCounted : public Interface {
public:
    uint32_t AddRef() override { return ++refs_; }
    uint32_t Release() override {
        const uint32_t left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    ~RefCounted() override = default;

private:
    std::atomic<uint32_t> refs_{1};
};

class IAudioRenderClient : public IUnknownLike {
public:
    virtual HRESULT GetBuffer(uint32_t frames, uint8_t** data) = 0;
    virtual HRESULT ReleaseBuffer(uint32_t frames, uint32_t flags) = 0;
};

class IAudioCaptureClient : public IUnknownLike {
public:
    // Frames in the next packet (0 when none is waiting).
    virtual HRESULT GetNextPacketSize(uint32_t* frames) = 0;
    virtual HRESULT GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags, uint64_t* devicePosition,
                              uint64_t* qpcPosition) = 0;
    virtual HRESULT ReleaseBuffer(uint32_t frames) = 0;
};

class IAudioClient : public IUnknownLike {
public:
    // S_OK, or S_FALSE with the closest format in *closest (free with
    // CoTaskMemFree), or a failure. Render clients do not answer it.
    virtual HRESULT IsFormatSupported(uint32_t, const WaveFormat*, WaveFormat** closest) {
        if (closest) *closest = nullptr;
        return E_NOTIMPL;
    }
    // The capture service of a capture client.
    virtual HRESULT GetCaptureService(IAudioCaptureClient** captureClient) {
        if (captureClient) *captureClient = nullptr;
        return E_NOINTERFACE;
    }
    virtual HRESULT GetMixFormat(WaveFormat** format) = 0;  // free with CoTaskMemFree
    virtual HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) = 0;
    virtual HRESULT Initialize(uint32_t shareMode, uint32_t streamFlags, REFERENCE_TIME bufferDuration,
                               REFERENCE_TIME periodicity, const WaveFormat* format, const void* session) = 0;
    virtual HRESULT GetBufferSize(uint32_t* frames) = 0;
    virtual HRESULT SetEventHandle(EventHandle event) = 0;
    virtual HRESULT GetService(IAudioRenderClient** renderClient) = 0;
    virtual HRESULT GetCurrentPadding(uint32_t* frames) = 0;
    virtual HRESULT Start() = 0;
    virtual HRESULT Stop() = 0;
};

class IPropertyStore : public IUnknownLike {
public:
    virtual HRESULT GetValue(const PropertyKey& key, PropVariant* value) = 0;
};

class IMMDevice : public IUnknownLike {
public:
    virtual HRESULT GetId(wchar_t** id) = 0;  // free with CoTaskMemFree
    virtual HRESULT Activate(IAudioClient** client) = 0;
    virtual HRESULT OpenPropertyStore(uint32_t, IPropertyStore** store) {
        if (store) *store = nullptr;
        return E_NOTIMPL;
    }
};

class IMMDeviceCollection : public IUnknownLike {
public:
    virtual HRESULT GetCount(uint32_t* count) = 0;
    virtual HRESULT Item(uint32_t index, IMMDevice** device) = 0;
};

class IMMNotificationClient {
public:
    virtual HRESULT OnDeviceStateChanged(const wchar_t* id, uint32_t state) = 0;
    virtual HRESULT OnDeviceAdded(const wchar_t* id) = 0;
    virtual HRESULT OnDeviceRemoved(const wchar_t* id) = 0;
    virtual HRESULT OnDefaultDeviceChanged(EDataFlow flow, ERole role, const wchar_t* id) = 0;
    virtual HRESULT OnPropertyValueChanged(const wchar_t* id, PropertyKey key) = 0;

protected:
    virtual ~IMMNotificationClient() = default;
};

class IMMDeviceEnumerator : public IUnknownLike {
public:
    virtual HRESULT GetDefaultAudioEndpoint(EDataFlow flow, ERole role, IMMDevice** device) = 0;
    virtual HRESULT RegisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    virtual HRESULT UnregisterEndpointNotificationCallback(IMMNotificationClient* client) = 0;
    // The endpoints of a flow in the given states (capture only here).
    virtual HRESULT EnumAudioEndpoints(EDataFlow, uint32_t, IMMDeviceCollection** devices) {
        if (devices) *devices = nullptr;
        return E_NOTIMPL;
    }
};

// Creates the device enumerator (the SDL one unless a test installed a
// factory). The SDL audio subsystem starts at the first endpoint request.
HRESULT CreateDeviceEnumerator(IMMDeviceEnumerator** enumerator);
using DeviceEnumeratorFactory = HRESULT (*)(IMMDeviceEnumerator** enumerator);
void SetDeviceEnumeratorFactory(DeviceEnumeratorFactory factory);  // null: SDL's

// The SDL device an audio client holds open (0 when none): the device whose
// removal reports a change of the default endpoint.
uint32_t CurrentOutputDeviceId();

// Stops SDL's audio subsystem when this layer started it (end of the process,
// or a test that switches audio drivers). No client may be open.
void ShutdownAudio();

}  // namespace wasapi
