/*
 * Records from a WASAPI endpoint and hands out 16-bit mono samples. WasapiEnumerateCaptureDevices
 * fills a shared name list and keeps the endpoint collection; WasapiOpenCaptureDeviceByName looks
 * a name up there and opens the matching endpoint, so an enumeration has to come first. A thread
 * per open device then drains packets about every 10 ms, converts them and writes them into a
 * CaptureRing, from which ReadCaptureSamples takes them on the caller's side. StartCapture and
 * StopCapture do not touch the stream: they choose whether the thread stores sound or silence. One
 * mutex guards the list, the collection and the index table.
 */
#include "qxal/QXOpenAL/ALCdevice_capture.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "qxal/Audio_Platform.h"

namespace alc_capture {

using namespace wasapi;

// Half this number sizes g_indexes. A listed name takes at least two bytes, one character and its
// NUL, so 1024 bytes hold fewer than 512 names and the table cannot overflow.
constexpr uint32_t kListBytes = 1024;
char g_list[kListBytes] = {0, 0};
IMMDeviceCollection* g_collection = nullptr;
// The collection index of each listed name (endpoints that failed or had no
// name are not listed, so list positions and indexes can differ).
uint32_t g_indexes[kListBytes / 2];
uint32_t g_listed = 0;
std::mutex g_listMutex;

// Nulls the pointer after the release, so a second call does nothing; the destructor depends on
// that when CloseCapture has already run.
template <class T>
void ReleaseAndClear(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// A float sample as a 16-bit value: clamped first (an out-of-range float
// converted to an integer is undefined), NaN as silence.
inline float Clamped(float x) {
    if (!(x == x)) return 0.0f;
    return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
}

}  // namespace alc_capture

CaptureRing* CaptureRing::Create(uint32_t capacity) {
    // The upper limit keeps both positions within int32_t and their sum with a byte count within
    // uint32_t.
    if (capacity < 2 || capacity > 0x40000000u) return nullptr;
    CaptureRing* ring = new CaptureRing;
    ring->data_ = static_cast<uint8_t*>(AudioAlloc(capacity));
    if (!ring->data_) {
        delete ring;
        return nullptr;
    }
    std::memset(ring->data_, 0, capacity);
    ring->capacity_ = capacity;
    Audio_MutexCreate(&ring->mutex_);
    return ring;
}

void CaptureRing::Destroy(CaptureRing* ring) { delete ring; }

CaptureRing::~CaptureRing() {
    AudioFree(data_);
    if (mutex_) Audio_MutexDestroy(mutex_);
}

uint32_t CaptureRing::Available() {
    Audio_MutexLock(mutex_);
    // Bytes between the read and write positions, across the wrap: capacity 8, write 2, read 6
    // gives (2 - 6 + 8) % 8 = 4. Adding the capacity keeps the dividend from going negative; equal
    // positions mean empty.
    const uint32_t n = uint32_t((int64_t(write_) - read_ + capacity_) % capacity_);
    Audio_MutexUnlock(mutex_);
    return n;
}

// Meant for one reader thread beside one writer thread. The copy runs without the lock because
// Write does not fill bytes that read_ has not yet passed, and read_ moves on only after the copy.
uint32_t CaptureRing::Read(void* dst, uint32_t bytes) {
    if (!dst) return 0;
    Audio_MutexLock(mutex_);
    const uint32_t ready = uint32_t((int64_t(write_) - read_ + capacity_) % capacity_);
    const int32_t from = read_;
    Audio_MutexUnlock(mutex_);
    uint32_t k = (ready < bytes ? ready : bytes) & ~1u;
    // Splits the copy at the end of the array: with capacity 8, from 6 and k 4, two bytes come
    // from offset 6 and two from offset 0.
    const uint32_t first = k < capacity_ - uint32_t(from) ? k : capacity_ - uint32_t(from);
    std::memcpy(dst, data_ + from, first);
    std::memcpy(static_cast<uint8_t*>(dst) + first, data_, k - first);
    Audio_MutexLock(mutex_);
    read_ = int32_t((uint32_t(read_) + k) % capacity_);
    Audio_MutexUnlock(mutex_);
    return k;
}

uint32_t CaptureRing::Write(const void* src, uint32_t bytes) {
    if (!src) return 0;
    Audio_MutexLock(mutex_);
    // One byte stays unused so that a full ring differs from an empty one: an empty 8-byte ring
    // reports 7 free, which the mask below cuts to 6, three samples. What does not fit is dropped,
    // so when the ring is full the newest audio is lost.
    const uint32_t free = uint32_t((int64_t(read_) - write_ - 1 + capacity_) % capacity_);
    const int32_t at = write_;
    Audio_MutexUnlock(mutex_);
    // Whole samples only: a dropped odd byte would shift every later sample.
    const uint32_t k = (free < bytes ? free : bytes) & ~1u;
    const uint32_t first = k < capacity_ - uint32_t(at) ? k : capacity_ - uint32_t(at);
    std::memcpy(data_ + at, src, first);
    std::memcpy(data_, static_cast<const uint8_t*>(src) + first, k - first);
    Audio_MutexLock(mutex_);
    // Moved after the copy, so the reader does not see bytes that are still being written.
    write_ = int32_t((uint32_t(write_) + k) % capacity_);
    Audio_MutexUnlock(mutex_);
    return k;
}

ALCdevice_capture_wasapi::ALCdevice_capture_wasapi() {
    Format = AL_FORMAT_MONO16;
    Frequency = 16000;
    NumChan = 1;
}

ALCdevice_capture_wasapi::~ALCdevice_capture_wasapi() {
    // The thread has to end first, as DrainPackets uses the ring and the capture client.
    StopThread();
    CaptureRing::Destroy(Ring);
    Ring = nullptr;
    alc_capture::ReleaseAndClear(CaptureClient);
    alc_capture::ReleaseAndClear(AudioClient);
    alc_capture::ReleaseAndClear(Endpoint);
}

// A failed open shows in AudioClient and CaptureClient, which stay null or are released back to
// null; WasapiOpenCaptureDeviceByName tests those pointers.
void ALCdevice_capture_wasapi::OpenCapture(uint32_t rate, uint32_t bufferSamples) {
    using namespace wasapi;
    // Opening by name already opened it: a second open keeps the first.
    if (AudioClient || !Endpoint) return;
    if (rate == 0 || rate > 768000 || bufferSamples == 0 || bufferSamples > 0x10000000u) {
        Audio_Log(2, "Error: Unsupported capture format (%u Hz, %u samples)\n", rate, bufferSamples);
        return;
    }
    HRESULT hr = Endpoint->Activate(&AudioClient);
    if (Failed(hr) || !AudioClient) {
        AudioClient = nullptr;
        Audio_Log(2, "m_pDevice->Activate failed with return 0x%08x\n", uint32_t(hr));
        return;
    }
    WaveFormat desired;
    desired.formatTag = WAVE_FORMAT_EXTENSIBLE;
    desired.channels = 1;
    desired.samplesPerSec = rate;
    desired.avgBytesPerSec = 4 * rate;
    desired.blockAlign = 4;
    desired.bitsPerSample = 32;
    // Size of the fields WAVEFORMATEXTENSIBLE adds to the basic header, as Windows expects for
    // this format tag.
    desired.cbSize = 22;
    desired.validBitsPerSample = 32;
    desired.channelMask = SPEAKER_FRONT_CENTER;
    desired.subFormat = WAVE_FORMAT_IEEE_FLOAT;
    StreamRate = rate;
    StreamChannels = 1;
    StreamBits = 32;
    // In units of 100 ns, from whole seconds: 32000 samples at 16000 Hz give 2 s, or 20000000.
    const REFERENCE_TIME duration = REFERENCE_TIME(bufferSamples / rate) * 10000000;

    WaveFormat* closest = nullptr;
    hr = AudioClient->IsFormatSupported(AUDCLNT_SHAREMODE_SHARED, &desired, &closest);
    const WaveFormat* used = &desired;
    // S_FALSE is a success code meaning that the format is not supported but a close one may be
    // offered. The stream fields must follow the offer, as Convert and DrainPackets read the data
    // by them.
    if (hr == S_FALSE && closest) {
        used = closest;
        StreamRate = closest->samplesPerSec;
        StreamChannels = closest->channels;
        StreamBits = closest->bitsPerSample;
    } else if (Failed(hr) || hr == S_FALSE) {
        Audio_Log(2, "m_pAudioClient->IsFormatSupported failed with return 0x%08x\n", uint32_t(hr));
        CoTaskMemFree(closest);
        alc_capture::ReleaseAndClear(AudioClient);
        return;
    }
    Audio_Log(4, "Using audio input with stream format: %d Hz - %d channel(s) - %d bits/sample\n",
              int(used->samplesPerSec), int(used->channels), int(used->bitsPerSample));
    hr = AudioClient->Initialize(AUDCLNT_SHAREMODE_SHARED, 0, duration, 0, used, nullptr);
    // Freed only now because used may point to it during Initialize.
    CoTaskMemFree(closest);
    if (Failed(hr)) {
        Audio_Log(2, "m_pAudioClient->Initialize failed with return 0x%08x\n", uint32_t(hr));
        alc_capture::ReleaseAndClear(AudioClient);
        return;
    }
    hr = AudioClient->GetCaptureService(&CaptureClient);
    if (Failed(hr) || !CaptureClient) {
        CaptureClient = nullptr;
        Audio_Log(2, "m_pAudioClient->GetService failed with return 0x%08x\n", uint32_t(hr));
        alc_capture::ReleaseAndClear(AudioClient);
        return;
    }
    hr = AudioClient->Start();
    if (Failed(hr)) Audio_Log(2, "m_pAudioClient->Start failed with return 0x%08x\n", uint32_t(hr));
    Ring = CaptureRing::Create(2 * bufferSamples);
    if (!Ring) {
        Audio_Log(2, "Error: Could not allocate the capture ring (%u bytes)\n", 2 * bufferSamples);
        AudioClient->Stop();
        alc_capture::ReleaseAndClear(CaptureClient);
        alc_capture::ReleaseAndClear(AudioClient);
        return;
    }
    stopAsked_ = false;
    Thread = AudioThread::Create(ThreadMain, this);
    runningThread_.store(Thread);
}

void ALCdevice_capture_wasapi::StopThread() {
    if (!Thread) return;
    // Set before the stop call, so that DrainPackets also leaves its packet loop and not just the
    // outer one.
    stopAsked_ = true;
    AudioThread::Stop(&Thread);
    runningThread_.store(nullptr);
}

void ALCdevice_capture_wasapi::CloseCapture() {
    const wasapi::HRESULT hr = AudioClient ? AudioClient->Stop() : wasapi::S_OK;
    StopThread();
    if (wasapi::Failed(hr)) Audio_Log(2, "m_pAudioClient->Stop failed with return 0x%08x\n", uint32_t(hr));
    // With Endpoint null, a later OpenCapture returns at once. The ring stays until the
    // destructor, so samples already stored can still be read.
    alc_capture::ReleaseAndClear(Endpoint);
    alc_capture::ReleaseAndClear(AudioClient);
    alc_capture::ReleaseAndClear(CaptureClient);
}

// Relaxed order is enough: the flag decides between sound and silence for a packet and guards no
// other data.
void ALCdevice_capture_wasapi::StartCapture() { Capturing.store(1, std::memory_order_relaxed); }
void ALCdevice_capture_wasapi::StopCapture() { Capturing.store(0, std::memory_order_relaxed); }

void ALCdevice_capture_wasapi::ReadCaptureSamples(void* buffer, int32_t samples) {
    if (!Ring || !buffer || samples <= 0) return;
    // A count above 0x3FFFFFFF becomes the even limit 0x7FFFFFFE. Read may copy less than asked
    // and the rest of buffer stays as it was, so a caller should ask AvailableCaptureSamples
    // first.
    const uint32_t bytes = uint32_t(samples) > 0x7FFFFFFFu / 2 ? 0x7FFFFFFEu : uint32_t(samples) * 2;
    Ring->Read(buffer, bytes);
}

int32_t ALCdevice_capture_wasapi::AvailableCaptureSamples() { return Ring ? int32_t(Ring->Available() / 2) : 0; }

void ALCdevice_capture_wasapi::ThreadMain(void* self) {
    auto* device = static_cast<ALCdevice_capture_wasapi*>(self);
    while (!device->stopAsked_.load() && !AudioThread::StopRequested(device->runningThread_.load())) {
        device->DrainPackets();
        AudioSleep(10);
    }
}

uint32_t ALCdevice_capture_wasapi::Convert(uint32_t frames) {
    uint32_t count = 0;
    if (StreamChannels == 1 && StreamBits == 16) {
        count = frames < kOutputSamples ? frames : kOutputSamples;
        std::memcpy(Output, Scratch, size_t(count) * 2);
    } else if ((StreamChannels == 1 || StreamChannels == 2) && StreamBits == 32) {
        // Input frames per output sample in 14-bit fixed point. 48000 Hz gives 49152, so every
        // third frame is taken and 480 frames make 160 samples; 44100 Hz gives 45158, which starts
        // with frames 0, 2 and 5. Frames in between are skipped, not averaged.
        const int32_t step = int32_t(float(StreamRate) / 16000.0f * 16384.0f);
        const float* in = reinterpret_cast<const float*>(Scratch);
        uint32_t position = 0, fraction = 0;
        while (position < frames && count < kOutputSamples) {
            if (StreamChannels == 1) {
                Output[count++] = int16_t(alc_capture::Clamped(in[position]) * 32767.0f);
            } else {
                const float left = alc_capture::Clamped(in[2 * position]) * 32767.0f;
                const float right = alc_capture::Clamped(in[2 * position + 1]) * 32767.0f;
                Output[count++] = int16_t((left + right) * 0.5f);
            }
            // At least 1, so that the position still advances and the loop ends when StreamRate is
            // 0.
            fraction += uint32_t(step > 0 ? step : 1);
            position += fraction >> 14;
            fraction &= 0x3FFF;
        }
    } else {
        Audio_Log(2, "Unhandled input format : %d channels, %d bits per sample\n", int(StreamChannels),
                  int(StreamBits));
    }
    return count;
}

void ALCdevice_capture_wasapi::DrainPackets() {
    using namespace wasapi;
    if (!CaptureClient || !Ring) return;
    uint32_t packet = 0;
    HRESULT hr = CaptureClient->GetNextPacketSize(&packet);
    if (Failed(hr)) {
        Audio_Log(2, "m_captureClient->GetNextPacketSize failed : 0x%08x\n", uint32_t(hr));
        packet = 0;
    }
    const uint32_t frameBytes = StreamChannels * (StreamBits / 8);
    while (packet != 0 && !stopAsked_.load()) {
        uint8_t* data = nullptr;
        uint32_t frames = 0, flags = 0;
        hr = CaptureClient->GetBuffer(&data, &frames, &flags, nullptr, nullptr);
        const bool gotBuffer = !Failed(hr) && data;
        if (!gotBuffer) {
            Audio_Log(2, "m_captureClient->GetBuffer failed to read data : 0x%08x\n", uint32_t(hr));
            // A packet that could not be read is replaced by silence of the same length, which
            // keeps the timing of the recording.
            flags = AUDCLNT_BUFFERFLAGS_SILENT;
            frames = packet;
        } else if (frames != packet) {
            Audio_Log(2, "m_captureClient->GetBuffer returning pNumFramesToRead not as expected (%d != %d)\n",
                      int(frames), int(packet));
        }
        // The smaller of the two counts, and of a packet beyond the scratch
        // the whole frames that fit.
        uint32_t used = frames < packet ? frames : packet;
        if (frameBytes != 0 && used > kScratchBytes / frameBytes) used = kScratchBytes / frameBytes;
        const size_t bytes = size_t(used) * frameBytes;
        // Silence is stored while Capturing is 0, so the ring goes on filling between StopCapture
        // and StartCapture.
        if (gotBuffer && !(flags & AUDCLNT_BUFFERFLAGS_SILENT) && Capturing.load(std::memory_order_relaxed))
            std::memcpy(Scratch, data, bytes);
        else
            std::memset(Scratch, 0, bytes);
        const uint32_t count = Convert(used);
        Ring->Write(Output, count * 2);
        if (gotBuffer) {
            // Takes the count GetBuffer returned, not used: WASAPI accepts the whole packet or
            // nothing.
            hr = CaptureClient->ReleaseBuffer(frames);
            if (Failed(hr))
                Audio_Log(2, "m_captureClient->ReleaseBuffer failed to release data : 0x%08x\n", uint32_t(hr));
        } else {
            break;  // the packet is still there: asking again at once would spin
        }
        hr = CaptureClient->GetNextPacketSize(&packet);
        if (Failed(hr)) {
            Audio_Log(2, "m_captureClient->GetNextPacketSize failed : 0x%08x\n", uint32_t(hr));
            packet = 0;
        }
    }
}

const char* WasapiEnumerateCaptureDevices() {
    using namespace wasapi;
    std::lock_guard<std::mutex> hold(alc_capture::g_listMutex);
    char* list = alc_capture::g_list;
    // Zeroed first, so each early return hands back an empty list and the names added later are
    // followed by an empty one. The buffer is static: the next call overwrites it, and the caller
    // does not free it.
    std::memset(list, 0, alc_capture::kListBytes);
    alc_capture::g_listed = 0;
    IMMDeviceEnumerator* enumerator = nullptr;
    HRESULT hr = CreateDeviceEnumerator(&enumerator);
    if (Failed(hr) || !enumerator) {
        Audio_Log(2, "CoCreateInstance failed with return 0x%08x\n", uint32_t(hr));
        return list;
    }
    alc_capture::ReleaseAndClear(alc_capture::g_collection);
    hr = enumerator->EnumAudioEndpoints(eCapture, DEVICE_STATE_ACTIVE, &alc_capture::g_collection);
    uint32_t count = 0;
    if (Failed(hr) || !alc_capture::g_collection) {
        alc_capture::g_collection = nullptr;
        Audio_Log(2, "pEnumerator failed with return 0x%08x\n", uint32_t(hr));
        enumerator->Release();
        return list;
    }
    hr = alc_capture::g_collection->GetCount(&count);
    if (Failed(hr)) {
        Audio_Log(2, "gpCaptureDevice->GetCount has failed with return 0x%08x\n", uint32_t(hr));
        enumerator->Release();
        return list;
    }
    size_t used = 0;
    for (uint32_t i = 0; i < count; ++i) {
        IMMDevice* endpoint = nullptr;
        hr = alc_capture::g_collection->Item(i, &endpoint);
        if (Failed(hr) || !endpoint) {
            Audio_Log(2, "g_pCaptureDeviceCollection->Item %d failed with return 0x%08x\n", int(i), uint32_t(hr));
            continue;
        }
        wchar_t* id = nullptr;
        hr = endpoint->GetId(&id);
        if (Failed(hr) || !id) {
            Audio_Log(2, "pEndpoint->GetId %d failed with return 0x%08x\n", int(i), uint32_t(hr));
            endpoint->Release();
            continue;
        }
        PropVariant name;
        IPropertyStore* store = nullptr;
        if (!Failed(endpoint->OpenPropertyStore(STGM_READ, &store)) && store) {
            if (Failed(store->GetValue(PKEY_Device_FriendlyName, &name))) PropVariantClear(&name);
            store->Release();
        }
        const wchar_t* text = name.vt == VT_LPWSTR && name.pwszVal ? name.pwszVal : id;
        // UTF-8 with its NUL, at most 1024 bytes (a longer name is left out).
        char utf8[alc_capture::kListBytes] = {};
        const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, int(sizeof(utf8)), nullptr, nullptr);
        // Freed after the conversion, as text may point to id or to the string inside name.
        PropVariantClear(&name);
        CoTaskMemFree(id);
        endpoint->Release();
        const size_t textBytes = length > 0 ? strnlen(utf8, sizeof(utf8) - 1) : 0;
        if (textBytes == 0) continue;  // an empty name would end the list
        // The name, its NUL and the list's final empty name must fit.
        if (used + textBytes + 2 > alc_capture::kListBytes) {
            Audio_Log(2, "out of space for device string %d\n", int(i));
            break;
        }
        std::memcpy(list + used, utf8, textBytes);
        used += textBytes + 1;
        // Maps list position to collection index: if endpoint 0 was skipped, the first name gets
        // position 0 and index 1.
        alc_capture::g_indexes[alc_capture::g_listed++] = i;
    }
    enumerator->Release();
    return list;
}

ALCdevice_struct* WasapiOpenCaptureDeviceByName(const char* name) {
    if (!name) return nullptr;
    int32_t index = -1;
    wasapi::IMMDevice* endpoint = nullptr;
    {
        std::lock_guard<std::mutex> hold(alc_capture::g_listMutex);
        int32_t at = 0;
        // Walks the names up to the empty one that ends the list; of two equal names the first is
        // taken.
        for (const char* p = alc_capture::g_list; *p; p += std::strlen(p) + 1, ++at)
            if (std::strcmp(p, name) == 0) {
                index = at;
                break;
            }
        if (index < 0) {
            Audio_Log(2, "could not find device %s\n", name);
            return nullptr;
        }
        const uint32_t item = uint32_t(index) < alc_capture::g_listed ? alc_capture::g_indexes[index] : uint32_t(index);
        const wasapi::HRESULT hr =
            alc_capture::g_collection ? alc_capture::g_collection->Item(item, &endpoint) : wasapi::E_FAIL;
        if (wasapi::Failed(hr) || !endpoint) {
            Audio_Log(2, "g_pCaptureDeviceCollection->Item %d\n", int(index));
            return nullptr;
        }
    }
    auto* device = new ALCdevice_capture_wasapi;
    // The device takes over the reference Item gave and releases it in its destructor, also when
    // the open below fails.
    device->Endpoint = endpoint;
    device->OpenCapture(16000, 32000);
    if (device->Endpoint && device->CaptureClient && device->AudioClient) return device;
    delete device;
    return nullptr;
}

// After this no name is found until the next enumeration. Open devices go on, holding their own
// endpoint reference.
void WasapiReleaseCaptureDevices() {
    std::lock_guard<std::mutex> hold(alc_capture::g_listMutex);
    alc_capture::ReleaseAndClear(alc_capture::g_collection);
    std::memset(alc_capture::g_list, 0, 2);
    alc_capture::g_listed = 0;
}
