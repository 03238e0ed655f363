// Output devices of the OpenAL-style layer: the device base with its
// speaker tables, the device and context calls, the listener calls, the
// configuration lookups, the capture entry points, the speaker layout and
// panning tables, and the null device that keeps time when no output opens.
#pragma once

#include <atomic>
#include <cstdint>

#include "qxal/QXOpenAL/AL.h"

struct ALCcontext_struct;

// Speakers, used as indices everywhere in the layer.
enum ALSpeaker : int32_t {
    FRONT_LEFT = 0,
    FRONT_RIGHT = 1,
    FRONT_CENTER = 2,
    LFE = 3,
    BACK_LEFT = 4,
    BACK_RIGHT = 5,
    BACK_CENTER = 6,
    SIDE_LEFT = 7,
    SIDE_RIGHT = 8,
};
constexpr int32_t AL_SPEAKER_COUNT = 9;
constexpr int32_t AL_PANNING_POSITIONS = 512;

struct ALCdevice_struct {
    ALCdevice_struct();
    virtual ~ALCdevice_struct();  // slot 0
    ALCdevice_struct(const ALCdevice_struct&) = delete;
    ALCdevice_struct& operator=(const ALCdevice_struct&) = delete;

    virtual void SetChannelLayout();                 // 1: output order of the multichannel formats
    virtual void OpenPlayback(const char* name);     // 2
    virtual void ClosePlayback();                    // 3
    virtual void ResetPlayback();                    // 4
    virtual void StartPlayback();                    // 5
    virtual void StopPlayback();                     // 6
    virtual void Reserved7();                        // 7 and 8: nothing calls them
    virtual void Reserved8();
    virtual void OpenCapture(uint32_t rate, uint32_t bufferSamples);  // 9
    virtual void CloseCapture();                                     // 10
    virtual void StartCapture();                                     // 11
    virtual void StopCapture();                                      // 12
    virtual void ReadCaptureSamples(void* buffer, int32_t samples);  // 13
    virtual int32_t AvailableCaptureSamples();                       // 14

    ALenum Format = AL_FORMAT_STEREO16;
    uint32_t Frequency = 48000;
    uint32_t UpdateSize = 1600;  // frames per block of the null device
    uint32_t NumUpdates = 1;
    uint32_t ListenerMask = 1;   // 1: the main output
    int32_t NumChan = 2;
    int32_t ChannelOrder[AL_SPEAKER_COUNT] = {};  // output channel -> speaker
    float PanningLUT[AL_PANNING_POSITIONS][AL_SPEAKER_COUNT] = {};
    // Set when the output devices were reported changed before this one was
    // made; the render thread's first block catches the sources up.
    uint8_t ResyncPending = 0;
};

// The device that keeps the sources running in real time when no output
// opens; its audio is discarded.
struct ALCdevice_null : ALCdevice_struct {
    ALCdevice_null() = default;
    ~ALCdevice_null() override;
    void StartPlayback() override;
    void StopPlayback() override;

    // One pass of the thread's loop at time now: mixes every block that is
    // due, moving the block clock on by one block each; the count mixed.
    uint32_t RunDue(int64_t now);
    // Allocates the mixing buffer and sets the block clock (the thread's start).
    void BeginTiming(int64_t now);

    // Stepped output: no thread; the owner mixes blocks with MixStepped.
    bool Stepped = false;
    void* Thread = nullptr;
    std::atomic<void*> RunningThread{nullptr};  // the handle as the thread reads it
    void* MixBuffer = nullptr;
    int64_t BlockClock = 0;  // ns: the start of the next block due
    // Times BeginTiming has run, published once the buffer and clock are
    // set: what another thread may read to know the device thread started.
    std::atomic<uint32_t> TimingStarts{0};

private:
    static void ThreadMain(void* device);
};

// Stepped output (a recording of the mix in game time): while set, the
// device opened is a silent one without a thread, and the mix advances only
// by qxalcMixStepped. Set before the library starts.
void qxalcSetSteppedOutput(bool on);
bool qxalcSteppedOutput();
// Mixes frames frames of the stepped device into out (interleaved stereo
// 16-bit at its rate) and moves the sources on; false (out untouched)
// without a stepped device.
bool qxalcMixStepped(int16_t* out, uint32_t frames);
uint32_t qxalcSteppedRate();  // 0 without a stepped device

// Device and context calls (main thread).
ALCdevice_struct* qxalcOpenDevice();             // never null: the null device when the output fails
bool qxalcCloseDevice(ALCdevice_struct* device);  // false (and nothing done) when called holding the context or bus-graph lock

// Device queries.
void qxalcGetIntegerv(ALCdevice_struct* device, ALenum param, int32_t size, int32_t* values);
const char* qxalcGetString(ALCdevice_struct* device, ALenum param);

// Capture entry points, over the capture device layer: by default the
// platform's capture endpoints (ALCdevice_capture.h); a test may install its own.
struct CaptureDeviceLayer {
    const char* (*enumerate)();  // NUL-separated names ending with an empty name, or null
    ALCdevice_struct* (*open)(const char* name);  // null when the device does not open
};
void SetCaptureDeviceLayer(const CaptureDeviceLayer* layer);  // null: the default
const char* EnumerateCaptureDevices();  // NUL-separated names, ending with an empty name
ALCdevice_struct* OpenCaptureDeviceByName(const char* name);
// Opens the named device for capture at rate in format with a buffer of
// bufferSamples samples; null (nothing left open) when it cannot.
ALCdevice_struct* qxalcCaptureOpenDevice(const char* name, uint32_t rate, ALenum format, uint32_t bufferSamples);
bool qxalcCaptureCloseDevice(ALCdevice_struct* device);
void qxalcCaptureStart(ALCdevice_struct* device);
void qxalcCaptureStop(ALCdevice_struct* device);
void qxalcCaptureSamples(ALCdevice_struct* device, void* buffer, int32_t samples);

// Listener calls on the current context.
void qxalListener3f(ALenum param, float x, float y, float z);
void qxalListenerf(ALenum param, float value);
void qxalListenerfv(ALenum param, const float* values);

// Configuration lookups: the layer has no configuration source, so both
// return the default they are given.
const char* QueryConfigText(const char* block, const char* key, const char* fallback);
int32_t QueryConfigInt(const char* block, const char* key, int32_t fallback);

// Speaker tables: NumChan, ChannelOrder and PanningLUT from Format.
void BuildPanningTables(ALCdevice_struct* device);
// Applies the layout text for key (from QueryConfigText) to the first count
// entries of a speaker list.
void ParseSpeakerLayout(const char* key, float* angles, int32_t* speakers, int32_t count);
// The same on a given text (the configuration's or a test's).
void ParseSpeakerLayoutText(const char* key, const char* text, float* angles, int32_t* speakers, int32_t count);

// Depth of the context lock the calling thread holds (ALContextLock scopes).
int32_t qxalContextLockDepth();
