// Capture endpoints, audio clients and capture clients on SDL's capture
// devices. SDL's callback copies whole frames into a ring sized from the
// client's buffer duration (what does not fit is dropped); the capture
// client hands the ring out in packets of 10 ms.
#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/wasapi/Wasapi.h"

namespace wasapi {

// External linkage comes from the extern declaration in the header; without it, a const at
// namespace scope would be private to this file. GetValue compares the set id as text, so a
// caller's own key with equal text and index matches too.
const PropertyKey PKEY_Device_FriendlyName = {"{a45c254e-df1c-4efd-8020-67d146a850e0}", 14};

// Only a text variant owns memory. Resetting the tag and pointer afterwards makes a second clear
// do nothing, but the variant must have been initialised before the first.
HRESULT PropVariantClear(PropVariant* value) {
    if (!value) return E_POINTER;
    if (value->vt == VT_LPWSTR) CoTaskMemFree(value->pwszVal);
    value->vt = VT_EMPTY;
    value->pwszVal = nullptr;
    return S_OK;
}

// The whole text is encoded into a temporary first, so the size query and the real conversion
// agree and a buffer that is too small is left untouched.
int WideCharToMultiByte(uint32_t codePage, uint32_t, const wchar_t* text, int length, char* out, int outBytes,
                        const char*, bool* usedDefault) {
    if (usedDefault) *usedDefault = false;
    if (codePage != CP_UTF8 || !text || outBytes < 0) return 0;
    // With length -1 the terminating NUL is counted and encoded; with an explicit length the
    // output gets no terminator unless the text holds one.
    size_t count = length < 0 ? std::wcslen(text) + 1 : size_t(length);
    std::string utf8;
    for (size_t i = 0; i < count; ++i) {
        uint32_t c = uint32_t(text[i]);
        // Surrogate values and values past the Unicode range have no UTF-8 form and become the
        // replacement character, so one bad unit does not fail the whole text.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        if (c < 0x80) {
            utf8 += char(c);
        } else if (c < 0x800) {
            utf8 += char(0xC0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // U+20AC, for example, gives 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, the bytes E2 82 AC.
            utf8 += char(0xE0 | (c >> 12));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        } else {
            utf8 += char(0xF0 | (c >> 18));
            utf8 += char(0x80 | ((c >> 12) & 0x3F));
            utf8 += char(0x80 | ((c >> 6) & 0x3F));
            utf8 += char(0x80 | (c & 0x3F));
        }
    }
    if (!out || outBytes == 0) return int(utf8.size());
    if (utf8.size() > size_t(outBytes)) return 0;
    std::memcpy(out, utf8.data(), utf8.size());
    return int(utf8.size());
}

namespace wasapi_sdl {
bool StartAudio();
}

namespace wasapi_capture {

// The result is NUL-terminated and belongs to the caller, who frees it with CoTaskMemFree; it is
// null when the allocation fails.
wchar_t* WideCopy(const std::string& text) {
    // SDL's names are UTF-8; decode them into wide characters.
    std::vector<wchar_t> wide;
    for (size_t i = 0; i < text.size();) {
        const unsigned char b = static_cast<unsigned char>(text[i]);
        uint32_t c = b;
        // The lead byte tells how many bytes follow, and the mask below keeps its payload bits. C3
        // A9 has one extra byte: C3 & 0x1F is 3, and (3 << 6) | 0x29 is U+00E9.
        size_t extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
        if (extra) c = b & (0x3F >> extra);
        // A sequence cut off by the end of the text becomes one replacement character and consumes
        // one byte, which keeps the loop below from reading past the end.
        if (i + extra >= text.size() + (extra ? 0 : 1)) extra = 0, c = 0xFFFD;
        for (size_t k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        wide.push_back(wchar_t(c));
        i += extra + 1;
    }
    wide.push_back(0);
    auto* out = static_cast<wchar_t*>(CoTaskMemAlloc(wide.size() * sizeof(wchar_t)));
    if (out) std::memcpy(out, wide.data(), wide.size() * sizeof(wchar_t));
    return out;
}

// The sizes follow from 4-byte samples: 48000 Hz stereo gives a block of 8 bytes and 384000 bytes
// per second.
WaveFormat FloatFormat(uint32_t rate, uint16_t channels) {
    WaveFormat f;
    f.formatTag = WAVE_FORMAT_EXTENSIBLE;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = 32;
    f.blockAlign = uint16_t(4 * channels);
    f.avgBytesPerSec = rate * f.blockAlign;
    f.cbSize = 22;
    f.validBitsPerSample = 32;
    f.channelMask = channels == 1 ? SPEAKER_FRONT_CENTER : 0x3;
    f.subFormat = WAVE_FORMAT_IEEE_FLOAT;
    return f;
}

// Accepts both the plain float tag and the extensible form. The channel and rate limits also mean
// that the narrowing casts in Open keep their values.
bool IsFloat32(const WaveFormat& f) {
    const bool isFloat = f.formatTag == WAVE_FORMAT_IEEE_FLOAT ||
                         (f.formatTag == WAVE_FORMAT_EXTENSIBLE && f.subFormat == WAVE_FORMAT_IEEE_FLOAT);
    return isFloat && f.bitsPerSample == 32 && f.channels >= 1 && f.channels <= 8 && f.samplesPerSec > 0 &&
           f.samplesPerSec <= 768000;
}

class CaptureClient;

// Keeps no packet state of its own: each call goes to the client, so several services of one
// client share the same outstanding packet.
class CaptureService final : public RefCounted<IAudioCaptureClient> {
public:
    explicit CaptureService(CaptureClient* client);
    HRESULT GetNextPacketSize(uint32_t* frames) override;
    HRESULT GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags, uint64_t* devicePosition,
                      uint64_t* qpcPosition) override;
    HRESULT ReleaseBuffer(uint32_t frames) override;

private:
    ~CaptureService() override;
    CaptureClient* client_;
};

// The device is opened by IsFormatSupported or Initialize, whichever comes first, and stays open
// until the last Release. SDL's audio thread adds frames through Fill while the reader loops over
// NextPacket, Take and Give; mutex_ guards the ring counters between them. Initialize must succeed
// before the service can be had or the device started.
class CaptureClient final : public RefCounted<IAudioClient> {
public:
    explicit CaptureClient(std::string name) : name_(std::move(name)) {}

    HRESULT GetMixFormat(WaveFormat** format) override {
        if (!format) return E_POINTER;
        *format = nullptr;
        // The format reported is the one SDL opened, so there is nothing to tell until
        // IsFormatSupported or Initialize has opened the device.
        if (device_ == 0) return AUDCLNT_E_NOT_INITIALIZED;
        auto* out = static_cast<WaveFormat*>(CoTaskMemAlloc(sizeof(WaveFormat)));
        if (!out) return E_OUTOFMEMORY;
        *out = FloatFormat(uint32_t(spec_.freq), spec_.channels);
        *format = out;
        return S_OK;
    }
    HRESULT GetDevicePeriod(REFERENCE_TIME* defaultPeriod, REFERENCE_TIME* minimumPeriod) override {
        // 100000 units of 100 ns are 10 ms, the same length as the packets set up in Initialize.
        if (defaultPeriod) *defaultPeriod = 100000;
        if (minimumPeriod) *minimumPeriod = 100000;
        return S_OK;
    }
    HRESULT IsFormatSupported(uint32_t shareMode, const WaveFormat* format, WaveFormat** closest) override {
        if (closest) *closest = nullptr;
        if (!format) return E_POINTER;
        if (shareMode != AUDCLNT_SHAREMODE_SHARED || !IsFloat32(*format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
        // This query opens the device for real and leaves it open. Changes are allowed so that SDL
        // reports the rate and channels it prefers, and a later Initialize has to ask for exactly
        // those.
        if (device_ == 0 && !Open(*format, true)) return E_FAIL;
        if (uint32_t(spec_.freq) == format->samplesPerSec && spec_.channels == format->channels) return S_OK;
        if (!closest) return S_FALSE;
        auto* out = static_cast<WaveFormat*>(CoTaskMemAlloc(sizeof(WaveFormat)));
        if (!out) return E_OUTOFMEMORY;
        *out = FloatFormat(uint32_t(spec_.freq), spec_.channels);
        *closest = out;
        return S_FALSE;
    }
    HRESULT Initialize(uint32_t shareMode, uint32_t, REFERENCE_TIME bufferDuration, REFERENCE_TIME,
                       const WaveFormat* format, const void*) override {
        if (initialised_) return AUDCLNT_E_ALREADY_INITIALIZED;
        if (!format) return E_POINTER;
        if (shareMode != AUDCLNT_SHAREMODE_SHARED || !IsFloat32(*format)) return AUDCLNT_E_UNSUPPORTED_FORMAT;
        // When no query opened the device, it is opened here without allowed changes, so SDL
        // converts to the requested format itself. A device that is already open is kept, and the
        // check below refuses a format that differs from it.
        if (device_ == 0 && !Open(*format, false)) return E_FAIL;
        if (uint32_t(spec_.freq) != format->samplesPerSec || spec_.channels != format->channels)
            return AUDCLNT_E_UNSUPPORTED_FORMAT;
        // Fill takes the same lock and tests initialised_, so it sees either no ring at all or one
        // whose sizes and storage belong together.
        std::lock_guard<std::mutex> hold(mutex_);
        // 44100 Hz gives 441 frames. The minimum of 1 matters for rates under 100 Hz, where an
        // empty packet size would never hand anything out.
        packetFrames_ = std::max<uint32_t>(1, uint32_t(spec_.freq) / 100);
        // At least two packets; at most 10 s, whatever duration is asked.
        const int64_t asked = bufferDuration > 0 ? bufferDuration * spec_.freq / 10000000 : 0;
        // At 48000 Hz a request of 1000000 units (100 ms) gives 4800 frames, a request of 0 is
        // raised to 960, and the ceiling is 480000.
        capacity_ = uint32_t(std::clamp<int64_t>(asked, 2 * int64_t(packetFrames_), 10 * int64_t(spec_.freq)));
        ring_.assign(size_t(capacity_) * frameBytes_, 0);
        staging_.assign(size_t(packetFrames_) * frameBytes_, 0);
        readFrame_ = fill_ = announced_ = 0;
        initialised_ = true;
        return S_OK;
    }
    HRESULT GetBufferSize(uint32_t* frames) override {
        if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
        if (!frames) return E_POINTER;
        *frames = capacity_;
        return S_OK;
    }
    // The handle is not kept and Fill signals nothing, so a reader finds new packets by asking for
    // the next packet size.
    HRESULT SetEventHandle(EventHandle) override { return initialised_ ? S_OK : AUDCLNT_E_NOT_INITIALIZED; }
    HRESULT GetService(IAudioRenderClient** renderClient) override {
        if (renderClient) *renderClient = nullptr;
        return E_NOINTERFACE;
    }
    // The new service starts with one reference, which the caller must release, and holds a
    // reference to this client in turn.
    HRESULT GetCaptureService(IAudioCaptureClient** captureClient) override {
        if (!captureClient) return E_POINTER;
        *captureClient = nullptr;
        if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
        *captureClient = new CaptureService(this);
        return S_OK;
    }
    // Frames that were taken but not yet given back still count, because fill_ drops only in Give.
    HRESULT GetCurrentPadding(uint32_t* frames) override {
        if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
        if (!frames) return E_POINTER;
        std::lock_guard<std::mutex> hold(mutex_);
        *frames = fill_;
        return S_OK;
    }
    // SDL opens devices paused, so no frames arrive before this call.
    HRESULT Start() override {
        if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
        SDL_PauseAudioDevice(device_, 0);
        return S_OK;
    }
    // Frames already in the ring stay there and can still be read; a later Start appends after
    // them.
    HRESULT Stop() override {
        if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
        SDL_PauseAudioDevice(device_, 1);
        return S_OK;
    }

    // With 200 frames waiting and packets of 480, the answer is 200 and stays 200 until Give, even
    // if 480 more arrive. An empty ring announces 0, which is not held: the next call looks again.
    HRESULT NextPacket(uint32_t* frames) {
        if (!frames) return E_POINTER;
        if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> hold(mutex_);
        // The size told is the next packet's until it is taken, however much
        // arrives meanwhile, as a device's packets are: a reader that asks the
        // size and then takes the buffer gets what it was told.
        if (announced_ == 0) announced_ = std::min(fill_, packetFrames_);
        *frames = announced_;
        return S_OK;
    }
    // Copies the next packet out without removing it; the frames leave the ring only in Give. The
    // returned pointer refers to staging_, which Fill never touches, and its contents last until
    // the next Take overwrites them.
    HRESULT Take(uint8_t** data, uint32_t* frames, uint32_t* flags) {
        if (!data || !frames || !flags) return E_POINTER;
        *data = nullptr;
        *frames = 0;
        *flags = 0;
        if (!initialised_) return AUDCLNT_E_NOT_INITIALIZED;
        std::lock_guard<std::mutex> hold(mutex_);
        // One packet may be out at a time, since a second Take would overwrite the staging memory
        // the reader still holds.
        if (taken_) return AUDCLNT_E_OUT_OF_ORDER;
        // Honours the size NextPacket announced, or picks one now if nobody asked. Either way it
        // is at most packetFrames_, which is what staging_ has room for.
        const uint32_t n = announced_ != 0 ? announced_ : std::min(fill_, packetFrames_);
        // This code is positive, so Failed() does not catch it; a caller has to look at the code
        // or at the zero frame count.
        if (n == 0) return AUDCLNT_S_BUFFER_EMPTY;
        // A packet that crosses the end of the ring is joined from two runs. With capacity 960,
        // read position 800 and 480 frames, it copies 160 frames from 800 and then 320 from 0.
        for (uint32_t done = 0; done < n;) {
            const uint32_t at = (readFrame_ + done) % capacity_;
            const uint32_t run = std::min(n - done, capacity_ - at);
            std::memcpy(staging_.data() + size_t(done) * frameBytes_, ring_.data() + size_t(at) * frameBytes_,
                        size_t(run) * frameBytes_);
            done += run;
        }
        taken_ = n;
        *data = staging_.data();
        *frames = n;
        return S_OK;
    }
    HRESULT Give(uint32_t frames) {
        std::lock_guard<std::mutex> hold(mutex_);
        // Giving back 0 frames declines the packet: nothing is removed, and the next Take starts
        // at the same frame. It also succeeds when no packet is out.
        if (frames == 0) {
            taken_ = 0;
            return S_OK;
        }
        if (taken_ == 0) return AUDCLNT_E_OUT_OF_ORDER;
        // A packet is returned whole or not at all; after a wrong size it stays taken and can
        // still be given back.
        if (frames != taken_) return AUDCLNT_E_INVALID_SIZE;
        // Moving the read position and lowering the fill by the same amount leaves the write
        // position where it was. With capacity 960, read 800 and fill 600, giving 480 leaves read
        // 320 and fill 120, and writing goes on at 440 as before.
        readFrame_ = (readFrame_ + frames) % capacity_;
        fill_ -= frames;
        taken_ = announced_ = 0;
        return S_OK;
    }

private:
    ~CaptureClient() override {
        // SDL holds a bare pointer to this object, so the device must be closed before the ring
        // and mutex are destroyed.
        if (device_ != 0) SDL_CloseAudioDevice(device_);  // the callback has stopped once this returns
    }

    // On failure device_ is 0 again, so a later call may try once more. On success spec_ holds
    // what SDL delivers, which can differ from the request only if changes were allowed.
    bool Open(const WaveFormat& format, bool allowChanges) {
        SDL_AudioSpec wanted{};
        wanted.freq = int(format.samplesPerSec);
        wanted.format = AUDIO_F32SYS;
        wanted.channels = Uint8(format.channels);
        wanted.samples = 512;
        wanted.callback = Callback;
        wanted.userdata = this;
        // Sample format is left out of the allowed changes, so SDL always converts to float, as
        // the 4-byte sample size used here requires.
        const int changes = allowChanges ? SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE : 0;
        device_ = SDL_OpenAudioDevice(name_.c_str(), 1, &wanted, &spec_, changes);
        if (device_ == 0) return false;
        // With channel changes allowed, the device may come back outside the range IsFloat32
        // accepts, so the result is checked again.
        if (spec_.channels < 1 || spec_.channels > 8 || spec_.freq <= 0) {
            SDL_CloseAudioDevice(device_);
            device_ = 0;
            return false;
        }
        frameBytes_ = uint32_t(spec_.channels) * 4;
        return true;
    }

    // SDL needs a plain function; the userdata set in Open leads back to the client. It runs on
    // SDL's audio thread.
    static void SDLCALL Callback(void* self, Uint8* stream, int length) {
        static_cast<CaptureClient*>(self)->Fill(stream, length);
    }
    void Fill(const Uint8* stream, int length) {
        std::lock_guard<std::mutex> hold(mutex_);
        // After a format query the device is open while the ring does not exist yet; leaving here
        // avoids dividing by a zero frame size or capacity.
        if (!initialised_ || capacity_ == 0 || frameBytes_ == 0 || length <= 0) return;
        // Whole frames only; the newest are dropped when the ring is full.
        const uint32_t frames = std::min(uint32_t(length) / frameBytes_, capacity_ - fill_);
        // The first free frame lies just after the waiting ones, wrapping at the end: read 800
        // plus fill 600 in a ring of 960 is 440.
        uint32_t at = (readFrame_ + fill_) % capacity_;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t run = std::min(frames - done, capacity_ - at);
            std::memcpy(ring_.data() + size_t(at) * frameBytes_, stream + size_t(done) * frameBytes_,
                        size_t(run) * frameBytes_);
            done += run;
            at = (at + run) % capacity_;
        }
        fill_ += frames;
    }

    std::string name_;
    SDL_AudioDeviceID device_ = 0;
    // The format SDL actually opened, valid only while device_ is not 0.
    SDL_AudioSpec spec_{};
    std::mutex mutex_;
    // ring_ holds capacity_ frames and staging_ one packet; both are sized once in Initialize, so
    // pointers into them stay valid.
    std::vector<uint8_t> ring_, staging_;
    // All of these count frames, not bytes. readFrame_ stays below capacity_, and neither fill_
    // nor the outstanding taken_ and announced_ sizes can exceed what the ring holds.
    uint32_t capacity_ = 0, readFrame_ = 0, fill_ = 0, taken_ = 0, announced_ = 0;
    uint32_t packetFrames_ = 1, frameBytes_ = 0;
    bool initialised_ = false;
};

// The reference keeps the client and its open device alive even if the caller releases the client
// first; the destructor may then be what closes the device.
CaptureService::CaptureService(CaptureClient* client) : client_(client) { client_->AddRef(); }
CaptureService::~CaptureService() { client_->Release(); }
HRESULT CaptureService::GetNextPacketSize(uint32_t* frames) { return client_->NextPacket(frames); }
HRESULT CaptureService::GetBuffer(uint8_t** data, uint32_t* frames, uint32_t* flags, uint64_t* devicePosition,
                                  uint64_t* qpcPosition) {
    // Positions are not tracked; both are reported as 0 so the caller does not read unset values.
    if (devicePosition) *devicePosition = 0;
    if (qpcPosition) *qpcPosition = 0;
    return client_->Take(data, frames, flags);
}
HRESULT CaptureService::ReleaseBuffer(uint32_t frames) { return client_->Give(frames); }

class NameStore final : public RefCounted<IPropertyStore> {
public:
    explicit NameStore(std::string name) : name_(std::move(name)) {}
    HRESULT GetValue(const PropertyKey& key, PropVariant* value) override {
        if (!value) return E_POINTER;
        *value = PropVariant{};
        if (!key.fmtid || std::strcmp(key.fmtid, PKEY_Device_FriendlyName.fmtid) != 0 ||
            key.pid != PKEY_Device_FriendlyName.pid)
            return S_OK;  // an unknown key is empty
        // The type tag is set only after the copy succeeded, so on failure the value is still
        // empty and can be cleared. The caller frees the text with PropVariantClear.
        value->pwszVal = WideCopy(name_);
        if (!value->pwszVal) return E_OUTOFMEMORY;
        value->vt = VT_LPWSTR;
        return S_OK;
    }

private:
    ~NameStore() override = default;
    std::string name_;
};

class CaptureEndpoint final : public RefCounted<IMMDevice> {
public:
    explicit CaptureEndpoint(std::string name) : name_(std::move(name)) {}
    // The prefix marks the flow: a device named "Mic" has the id "capture:Mic". The caller frees
    // the copy.
    HRESULT GetId(wchar_t** id) override {
        if (!id) return E_POINTER;
        *id = WideCopy("capture:" + name_);
        return *id ? S_OK : E_OUTOFMEMORY;
    }
    // Creating the client does not touch the device, so a device that cannot be opened shows up
    // only at the format query or Initialize.
    HRESULT Activate(IAudioClient** client) override {
        if (!client) return E_POINTER;
        *client = new CaptureClient(name_);
        return S_OK;
    }
    HRESULT OpenPropertyStore(uint32_t, IPropertyStore** store) override {
        if (!store) return E_POINTER;
        *store = new NameStore(name_);
        return S_OK;
    }

private:
    ~CaptureEndpoint() override = default;
    std::string name_;
};

// A fixed list of names from the moment of listing. Item builds a new endpoint at each call, with
// one reference for the caller to release.
class Collection final : public RefCounted<IMMDeviceCollection> {
public:
    explicit Collection(std::vector<std::string> names) : names_(std::move(names)) {}
    HRESULT GetCount(uint32_t* count) override {
        if (!count) return E_POINTER;
        *count = uint32_t(names_.size());
        return S_OK;
    }
    HRESULT Item(uint32_t index, IMMDevice** device) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        if (index >= names_.size()) return E_INVALIDARG;
        *device = new CaptureEndpoint(names_[index]);
        return S_OK;
    }

private:
    ~Collection() override = default;
    std::vector<std::string> names_;
};

}  // namespace wasapi_capture

namespace wasapi_sdl {

// The caller must pass a valid pointer and have SDL's audio subsystem running, and it receives the
// collection's first reference.
HRESULT CaptureEndpoints(IMMDeviceCollection** devices) {
    std::vector<std::string> names;
    // SDL returns -1 when it cannot list the devices; the loop then does not run and the
    // collection is empty. Devices without a name are skipped, which does no harm to the indices
    // because devices are opened by name.
    const int count = SDL_GetNumAudioDevices(1);
    for (int i = 0; i < count; ++i)
        if (const char* name = SDL_GetAudioDeviceName(i, 1)) names.emplace_back(name);
    *devices = new wasapi_capture::Collection(std::move(names));
    return S_OK;
}

}  // namespace wasapi_sdl

}  // namespace wasapi
