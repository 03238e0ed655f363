// The video player: one video at a time, decoded on demand through the media
// layer's source reader (platform/mf) into RGBA frames, its sound track fed
// to an audio play queue, a playback clock advanced by the frame time, and
// "video_start" / "video_end" reported as asynchronous events (kind 70).
// Main thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/mf/MF.h"

constexpr uint32_t kVideoStateNew = 0;
constexpr uint32_t kVideoStateOpening = 1;
constexpr uint32_t kVideoStatePlaying = 2;
constexpr uint32_t kVideoStatePaused = 5;
constexpr uint32_t kVideoStateEnding = 8;
constexpr uint32_t kVideoStateClosed = 9;

constexpr int32_t kVideoAudioBuffers = 16;
constexpr int32_t kVideoAudioBufferBytes = 4096;
constexpr int32_t kVideoEventKind = 70;

struct VideoAudioQueue {
    int32_t queue = -1;
    int32_t voice = -1;
    double gain = 1.0;
    int32_t buffers[kVideoAudioBuffers];
    int32_t next = 0;
    int32_t free = kVideoAudioBuffers;
};

class VideoPlayer {
public:
    ~VideoPlayer();
    int32_t Open(const char* path);
    // 0 failure, 1 a new frame written to dst (width x height RGBA), 2 no
    // new frame due.
    int32_t GetFrame(uint8_t* dst, uint32_t width, uint32_t height);
    void Update();
    void ReleaseAll();

    std::atomic<uint32_t> state{kVideoStateNew};
    int64_t duration = 0;
    bool loop = false;
    double requestedVolume = 1.0;
    uint32_t height = 720, width = 1280;
    uint32_t stride = 0;
    uint32_t characteristics = 0;
    int32_t audioStream = -1;
    int32_t videoStream = -1;
    uint32_t started = 0;
    int64_t decodedTime = 0;
    int64_t clock = 0;
    std::unique_ptr<mf::SourceReader> reader;
    mf::AudioFormat audioFormat;
    std::unique_ptr<VideoAudioQueue> audio;

private:
    void FeedAudio(const mf::Sample& sample);
    bool heldVideo_ = false;
    mf::Sample held_;
};

// The audio calls the player makes; tests replace them.
struct VideoAudioOps {
    int32_t (*createBuffer)();                                 // a 4096-byte buffer id
    void (*deleteBuffer)(int32_t buffer);
    bool (*fillBuffer)(int32_t buffer, const uint8_t* bytes, int32_t count);
    int32_t (*queueCreate)(int32_t rate, int32_t channels);   // channels 0 mono, 1 stereo
    int32_t (*queueBuffer)(int32_t queue, int32_t buffer, int32_t length);
    bool (*queueFree)(int32_t queue);
    int32_t (*queueNumBuffers)(int32_t queue);
    int32_t (*play)(int32_t queue, double gain);               // voice id
    bool (*isPlaying)(int32_t voice);
    void (*setGain)(int32_t voice, float gain);
    void (*stop)(int32_t voice);
};
extern VideoAudioOps g_VideoAudioOps;
VideoAudioOps Video_DefaultAudioOps();

// Opens a source reader; tests put a fake here.
extern int32_t (*g_VideoCreateReader)(const char* path, std::unique_ptr<mf::SourceReader>* out);
// Whether the decoding libraries exist (probed once).
extern bool (*g_VideoProbeLibraries)();
// The frame time in microseconds the clock advances by (default: delta_time).
extern int64_t (*g_VideoFrameMicroseconds)();
// Queues a video event of the type; tests may capture them.
extern void (*g_VideoQueueEvent)(const char* type);

void Video_Open(const char* path);
int32_t Video_GetFrame(uint8_t* dst, uint32_t width, uint32_t height);
void Video_Update();
void Video_Close();
void Video_Pause();
void Video_Resume();
void Video_EnableLoop(double value);
int32_t Video_IsLooping();
void Video_SeekTo(double milliseconds);
void Video_SetVolume(double volume);
double Video_GetVolume();
int32_t Video_GetStatus();
int32_t Video_GetDrawStatus();
double Video_GetDuration();
double Video_GetPosition();
int32_t Video_GetFormat();
uint32_t Video_GetWidth();
uint32_t Video_GetHeight();
// The player, or null.
VideoPlayer* Video_Player();
// Frees the player and forgets the probe (the end of a game, and tests).
void Video_Shutdown();
// Installs Video_Update as the frame's video step.
void Video_InstallFrameHook();
