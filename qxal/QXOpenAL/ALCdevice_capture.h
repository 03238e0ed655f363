// The capture device on the platform's audio session layer: the list of
// capture endpoints, opening one by name, its capture thread that converts
// whatever the endpoint delivers to 16000 Hz mono 16-bit samples, and the
// byte ring the game thread reads them from.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/wasapi/Wasapi.h"
#include "qxal/QXOpenAL/ALCdevice.h"

// A lock-protected byte ring; one byte always stays free, so at most
// capacity - 1 bytes are held. Writes and reads move whole 16-bit samples.
class CaptureRing {
public:
    static CaptureRing* Create(uint32_t capacity);  // null when it cannot be allocated
    static void Destroy(CaptureRing* ring);
    uint32_t Available();
    uint32_t Read(void* dst, uint32_t bytes);         // -> bytes read
    uint32_t Write(const void* src, uint32_t bytes);  // -> bytes written; the rest is dropped
    uint32_t Capacity() const { return capacity_; }

private:
    CaptureRing() = default;
    ~CaptureRing();
    void* mutex_ = nullptr;
    uint8_t* data_ = nullptr;
    uint32_t capacity_ = 0;
    int32_t read_ = 0;
    int32_t write_ = 0;
};

struct ALCdevice_capture_wasapi : ALCdevice_struct {
    static constexpr uint32_t kScratchBytes = 8192;
    static constexpr uint32_t kOutputSamples = 2048;

    ALCdevice_capture_wasapi();
    ~ALCdevice_capture_wasapi() override;
    void OpenPlayback(const char*) override {}
    void ClosePlayback() override {}
    void ResetPlayback() override {}
    void StartPlayback() override {}
    void StopPlayback() override {}
    void OpenCapture(uint32_t rate, uint32_t bufferSamples) override;
    void CloseCapture() override;
    void StartCapture() override;
    void StopCapture() override;
    void ReadCaptureSamples(void* buffer, int32_t samples) override;
    int32_t AvailableCaptureSamples() override;

    // One pass of the thread's loop (without its sleep): drains every packet
    // waiting, converted, into the ring.
    void DrainPackets();
    // Converts frames of the scratch to 16 kHz samples in the output block;
    // the count written.
    uint32_t Convert(uint32_t frames);

    void* Thread = nullptr;
    CaptureRing* Ring = nullptr;
    wasapi::IMMDevice* Endpoint = nullptr;
    wasapi::IAudioCaptureClient* CaptureClient = nullptr;
    wasapi::IAudioClient* AudioClient = nullptr;
    uint32_t StreamRate = 16000;
    uint32_t StreamChannels = 0;
    uint32_t StreamBits = 0;
    // Written by the game thread, read by the capture thread once a packet.
    std::atomic<uint8_t> Capturing{0};
    alignas(16) uint8_t Scratch[kScratchBytes] = {};  // read as floats
    int16_t Output[kOutputSamples] = {};

private:
    static void ThreadMain(void* device);
    void StopThread();
    std::atomic<void*> runningThread_{nullptr};
    std::atomic<bool> stopAsked_{false};
};

// The endpoint list: NUL-ended UTF-8 names in a 1024-byte block, ending with
// an empty name (refreshes the endpoint collection opening indexes into).
const char* WasapiEnumerateCaptureDevices();
// The named endpoint opened for capture at 16000 Hz with 32000 samples of
// buffer; null (logged) when it is not listed or does not open.
ALCdevice_struct* WasapiOpenCaptureDeviceByName(const char* name);
// Releases the endpoint collection (shut-down; tests).
void WasapiReleaseCaptureDevices();
