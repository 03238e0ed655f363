/*
 * Plays one video at a time by pulling decoded samples from a source reader, sending sound to an
 * audio queue and handing pictures out as RGBA. Video_GetFrame does the decoding and Video_Update,
 * run as a frame step, advances the clock and finishes a close, so playback needs both to be
 * called regularly. They work together through the player's state, its clock and decodedTime, the
 * end time of the latest decoded picture, both in units of 100 ns. Ending is only a request: the
 * next update releases the resources, moves the state to closed and queues "video_end".
 */
#include "runner/IO/Video.h"

#include <cstring>

#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameClock.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"

namespace video_cpp {

int32_t CreateBuffer() { return Buffer_Create(kVideoAudioBufferBytes, 3, 2); }
// Refuses data larger than the buffer instead of growing it, so callers must split their data
// first. The used size is set to match the bytes just copied.
bool FillBuffer(int32_t id, const uint8_t* bytes, int32_t count) {
    IBuffer* b = Buffer_Get(id);
    if (b == nullptr || b->m_pData == nullptr || count < 0 || static_cast<uint32_t>(count) > b->m_Size) return false;
    std::memcpy(b->m_pData, bytes, static_cast<size_t>(count));
    b->m_UsedSize = static_cast<uint32_t>(count);
    return true;
}
int32_t QueueCreate(int32_t rate, int32_t channels) { return Audio_QueueCreate(4, rate, channels, false); }
int32_t QueueBuffer(int32_t queue, int32_t buffer, int32_t length) {
    return Audio_QueueBuffer(queue, buffer, 0, length);
}
int32_t Play(int32_t queue, double gain) {
    SoundPlayParams p = SoundPlayParams_Default();
    p.soundId = queue;
    p.priority = 100;
    p.gain = gain;
    return Audio_SoundPlay(p);
}
bool IsPlaying(int32_t voice) { return Audio_SoundIsPlaying(voice); }
void SetGain(int32_t voice, float gain) { Audio_SoundSetGain(voice, gain, 0); }

int32_t CreateReader(const char* path, std::unique_ptr<mf::SourceReader>* out) {
    return mf::CreateSourceReader(path, out);
}
int64_t FrameMicroseconds() { return g_FrameTiming.deltaTime; }
void QueueEvent(const char* type) {
    const int32_t map = CreateDsMap(0);
    DsMap_AddString(map, "type", type);
    Async_QueueEvent(map, kVideoEventKind);
}
void PrintToConsole(const char* text) { g_DebugConsole->Output("%s", text); }

// Library state: 0 not probed, 1 unavailable, 2 available.
int32_t s_libraryState = 0;
// The single player, owned here. It outlives a normal close and is reused by the next open; a
// failed open or Video_Shutdown deletes it.
VideoPlayer* s_player = nullptr;

// A voice number stays stored after its sound has stopped, so the number alone proves nothing and
// the mixer is asked as well.
bool VoiceValid(const VideoAudioQueue& a) { return a.voice >= 0 && g_VideoAudioOps.isPlaying(a.voice); }

// The code is printed as unsigned hexadecimal, so a negative one appears in two's complement: -1
// prints as FFFFFFFF.
void Fail(const char* message, int32_t code) {
    g_DebugConsole->Output("%s Error: %.2X.\n", message, static_cast<unsigned>(code));
}

}  // namespace video_cpp

using namespace video_cpp;

VideoAudioOps Video_DefaultAudioOps() {
    // The functions are matched to the members of VideoAudioOps by position, so this order must
    // follow the order of the declaration.
    return VideoAudioOps{CreateBuffer, Buffer_Delete, FillBuffer, QueueCreate, QueueBuffer, Audio_QueueFree,
                         Audio_QueueGetNumBuffers, Play, IsPlaying, SetGain, Audio_SoundStop};
}
// The player reaches sound, reader, library probe, frame time and events through this table and
// the pointers below, so replacing one redirects the player without touching its code.
VideoAudioOps g_VideoAudioOps = Video_DefaultAudioOps();
int32_t (*g_VideoCreateReader)(const char*, std::unique_ptr<mf::SourceReader>*) = CreateReader;
bool (*g_VideoProbeLibraries)() = mf::LibrariesAvailable;
int64_t (*g_VideoFrameMicroseconds)() = FrameMicroseconds;
void (*g_VideoQueueEvent)(const char* type) = QueueEvent;

VideoPlayer::~VideoPlayer() { ReleaseAll(); }

// Can be called repeatedly, since audio and reader are empty after the first time. State, size and
// times are left as they are; callers set the state themselves.
void VideoPlayer::ReleaseAll() {
    if (audio) {
        // The order matters: the voice plays from the queue and the queue refers to the buffers,
        // so each is let go before what it depends on.
        if (audio->voice >= 0 && g_VideoAudioOps.isPlaying(audio->voice)) g_VideoAudioOps.stop(audio->voice);
        if (audio->queue >= 0) g_VideoAudioOps.queueFree(audio->queue);
        for (int32_t b : audio->buffers)
            if (b >= 0) g_VideoAudioOps.deleteBuffer(b);
        audio.reset();
    }
    reader.reset();
    heldVideo_ = false;
    held_.data.clear();
}

int32_t VideoPlayer::Open(const char* path) {
    std::unique_ptr<mf::SourceReader> r;
    int32_t rc = g_VideoCreateReader(path, &r);
    if (rc < 0 || !r) {
        // A reader call that reports success but delivers no reader is turned into an error code,
        // so the result is negative for every failure.
        Fail("Failed to get file video source.", rc < 0 ? rc : mf::kErrorUnsupported);
        return rc < 0 ? rc : mf::kErrorUnsupported;
    }
    uint32_t w = 0, h = 0, s = 0;
    // Zero and oversized frames are refused before any member is changed.
    if (!r->VideoFormat(&w, &h, &s) || w == 0 || h == 0 || w > mf::kMaxFrameSide || h > mf::kMaxFrameSide) {
        Fail("Unable to retrieve frame size from video", mf::kErrorUnsupported);
        return mf::kErrorUnsupported;
    }
    width = w;
    height = h;
    mf::AudioFormat format;
    if (r->GetAudioFormat(&format)) audioFormat = format;
    reader = std::move(r);
    state.exchange(kVideoStateOpening);
    duration = reader->Duration();
    characteristics = reader->Characteristics();
    audioStream = -1;
    videoStream = -1;
    // 0 means not known yet; GetFrame asks the reader when the first video sample arrives.
    stride = 0;
    heldVideo_ = false;

    // Stream discovery: the first audio and video streams.
    for (int32_t i = 0; i < reader->StreamCount(); ++i) {
        const mf::MajorType t = reader->StreamType(i);
        if (t == mf::MajorType::Audio && audioStream < 0) {
            audioStream = i;
            if (!audio) {
                audio = std::make_unique<VideoAudioQueue>();
                // These buffers may be created before it is known that a video stream exists. If
                // the open then fails, Video_Open deletes the player and the destructor gives them
                // back.
                for (int32_t& b : audio->buffers) b = g_VideoAudioOps.createBuffer();
            }
        } else if (t == mf::MajorType::Video && videoStream < 0) {
            videoStream = i;
        }
    }
    if (videoStream < 0) {
        Fail("Error retrieving current media type from first video stream.", mf::kErrorInvalidStream);
        return mf::kErrorInvalidStream;
    }
    // Queued only once the streams are known: a failed open reports nothing.
    g_VideoQueueEvent("video_start");
    // With both times at 0 the first GetFrame does not wait and decodes at once. The clock itself
    // stands still until that call has set started, so slow start-up does not eat into the playing
    // time.
    clock = 0;
    decodedTime = 0;
    started = 0;
    state.exchange(kVideoStatePlaying);
    return 0;
}

void VideoPlayer::FeedAudio(const mf::Sample& sample) {
    VideoAudioQueue& a = *audio;
    const uint8_t* bytes = sample.data.data();
    size_t left = sample.data.size();
    if (a.queue >= 0) {
        // Buffers the queue has finished with become free again. They are reused in ring order
        // through a.next, which relies on the queue finishing them in the order they were queued.
        a.free = kVideoAudioBuffers - g_VideoAudioOps.queueNumBuffers(a.queue);
    } else {
        // The queue is created with the first sample instead of at opening. If that fails, the
        // sample is dropped and the next one tries again.
        a.queue = g_VideoAudioOps.queueCreate(static_cast<int32_t>(audioFormat.samplesPerSec),
                                              audioFormat.channels == 1 ? 0 : 1);
        a.free = kVideoAudioBuffers;
    }
    if (a.queue < 0) return;
    // A sample longer than one buffer is spread over as many free buffers as
    // it needs; what finds no free buffer is dropped.
    bool queued = false;
    while (left > 0 && a.free > 0) {
        const int32_t n = static_cast<int32_t>(left < kVideoAudioBufferBytes ? left : kVideoAudioBufferBytes);
        const int32_t b = a.buffers[a.next];
        // A failed fill leaves a.next and a.free unchanged, so the same buffer is tried first for
        // the next sample.
        if (!g_VideoAudioOps.fillBuffer(b, bytes, n)) break;
        g_VideoAudioOps.queueBuffer(a.queue, b, n);
        bytes += n;
        left -= static_cast<size_t>(n);
        --a.free;
        a.next = (a.next + 1) % kVideoAudioBuffers;
        queued = true;
    }
    // Play starts only once data is queued. It also restarts a voice that has stopped, for example
    // after running out of data, with the last gain set.
    if (queued && !VoiceValid(a)) a.voice = g_VideoAudioOps.play(a.queue, a.gain);
}

// Returns 1 when a picture was copied to dst, 2 when there is no new one and the caller can keep
// the last, and 0 when there is no reader or the picture did not fit the request.
int32_t VideoPlayer::GetFrame(uint8_t* dst, uint32_t w, uint32_t h) {
    if (!reader) return 0;
    // The current picture is kept until the clock reaches its end. With 40 ms pictures the first
    // ends at 400000; steps of 16667 microseconds bring the clock to 166670, 333340 and 500010, so
    // the third step lets the next one be decoded.
    if (state.load() == kVideoStatePaused || decodedTime > clock) return 2;
    for (;;) {
        int32_t stream = -1;
        uint32_t flags = 0;
        bool hasSample = false;
        mf::Sample sample;
        const int32_t rc = reader->ReadSample(&stream, &flags, &hasSample, &sample);
        bool last = false;
        if (rc >= 0 && (flags & mf::kFlagEndOfStream)) {
            if (loop) {
                const int32_t seek = reader->SetCurrentPosition(0);
                if (seek < 0) Fail("Failed to reset source reader position.", seek);
                decodedTime = 0;
                clock = 0;
            } else {
                // Only the state changes here, because a sample that came with the end flag is
                // still handled in this pass. The next Update does the releasing.
                state.exchange(kVideoStateEnding);
                last = true;
            }
        }
        if (rc >= 0 && (flags & mf::kFlagNewStream))
            g_DebugConsole->Output("New stream detected in VideoPlayer index:%d\n", stream);
        if (rc >= 0 && (flags & mf::kFlagNativeTypeChanged))
            g_DebugConsole->Output("Native type changed in VideoPlayer index:%d\n", stream);
        if (rc >= 0 && (flags & mf::kFlagCurrentTypeChanged)) {
            g_DebugConsole->Output("Current type changed in VideoPlayer index:%d\n", stream);
            uint32_t vw, vh, vs;
            if (reader->VideoFormat(&vw, &vh, &vs)) stride = vs;
        }
        // Ends the pass without a new sample, but a picture held from an earlier round of this
        // call is still delivered below.
        if (rc < 0 || !hasSample) break;
        started = 1;
        if (stream == videoStream) {
            if (stride == 0) {
                uint32_t vw, vh, vs;
                if (reader->VideoFormat(&vw, &vh, &vs)) stride = vs;
            }
            // Samples without a positive duration are skipped, as they would not move decodedTime
            // forward.
            if (sample.duration > 0) {
                decodedTime = sample.time + sample.duration;
                held_ = std::move(sample);
                heldVideo_ = true;
                // Late pictures are overwritten until one ends after the clock. With the clock at
                // 900000 and pictures ending at 400000, 800000 and 1200000, the first two are
                // dropped and the third is shown.
                if (decodedTime > clock) break;
            }
        } else if (stream == audioStream && audio) {
            FeedAudio(sample);
        }
        if (last) break;
    }
    if (!heldVideo_) return 2;
    heldVideo_ = false;
    // Rounded down to whole 4-byte pixels, so 7682 becomes 7680. The size test below uses the full
    // stride, which is never smaller, so the rows read stay inside the data.
    const uint32_t rowBytes = stride & ~3u;
    int32_t result = 0;
    // 64-bit sizes: a bad stride or frame size cannot wrap round.
    if (dst != nullptr && w <= width && static_cast<uint64_t>(w) * 4 <= rowBytes &&
        held_.data.size() >= static_cast<uint64_t>(h) * stride && h <= height) {
        // Swaps the first and third byte of each pixel and forces alpha to 255. Rows in dst are
        // packed, so it must hold w * h * 4 bytes; a request smaller than the video gets its top
        // left part.
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* src = held_.data.data() + static_cast<uint64_t>(y) * rowBytes;
            uint8_t* out = dst + static_cast<uint64_t>(y) * w * 4;
            for (uint32_t x = 0; x < w; ++x) {
                out[x * 4 + 0] = src[x * 4 + 2];
                out[x * 4 + 1] = src[x * 4 + 1];
                out[x * 4 + 2] = src[x * 4 + 0];
                out[x * 4 + 3] = 255;
            }
        }
        result = 1;
    }
    // The picture is used up even when it could not be copied, so a refused request does not get
    // it again.
    held_.data.clear();
    return result;
}

void VideoPlayer::Update() {
    // Applied on every update, so a volume asked for before the audio existed still reaches it;
    // -1.0 stands for no request.
    if (requestedVolume != -1.0 && audio) {
        audio->gain = requestedVolume;
        if (VoiceValid(*audio)) g_VideoAudioOps.setGain(audio->voice, static_cast<float>(requestedVolume));
    }
    const uint32_t s = state.load();
    // Frame time is in microseconds and the clock in 100 ns units, hence the factor 10. A paused
    // player adds nothing, so it resumes where it stopped.
    if (s == kVideoStatePlaying && started) clock += g_VideoFrameMicroseconds() * 10;
    if (s == kVideoStateEnding) {
        // The state is closed before the event is queued, so code reacting to "video_end" can open
        // the next video without being turned away.
        state.exchange(kVideoStateClosed);
        ReleaseAll();
        g_VideoQueueEvent("video_end");
    }
}

void Video_Open(const char* path) {
    if (s_libraryState == 0) {
        // The probe runs once and its result is kept, so after a failure later opens return
        // without a second message until Video_Shutdown resets the state.
        s_libraryState = 1;
        if (g_VideoProbeLibraries()) {
            s_libraryState = 2;
            mf::g_Print = PrintToConsole;
        } else {
            g_DebugConsole->Output("Unable to load libavformat, disabling video playback\n");
        }
    }
    if (s_libraryState != 2) return;
    // A closing video also blocks a new one: after Video_Close, one update has to run before the
    // next open is accepted.
    if (s_player != nullptr && s_player->state.load() != kVideoStateClosed) {
        g_DebugConsole->Output("Please close video player before attempting to play a new one\n");
        return;
    }
    if (s_player == nullptr) s_player = new VideoPlayer();
    s_player->requestedVolume = 1.0;
    if (s_player->Open(path != nullptr ? path : "") < 0) {
        g_DebugConsole->Output("Video player being freed\n");
        // A failed open can leave the player half set up, in the opening state and with audio
        // buffers. Deleting it clears all that and makes the status read 0 again.
        delete s_player;
        s_player = nullptr;
    }
}

int32_t Video_GetFrame(uint8_t* dst, uint32_t width, uint32_t height) {
    return s_player != nullptr ? s_player->GetFrame(dst, width, height) : 0;
}
void Video_Update() {
    if (s_player != nullptr) s_player->Update();
}
void Video_Close() {
    // Only asks for the end; the release and "video_end" follow in the next update. A second call
    // before that changes nothing.
    if (s_player != nullptr && s_player->state.load() != kVideoStateClosed) s_player->state.exchange(kVideoStateEnding);
}
void Video_Pause() {
    if (s_player == nullptr) return;
    uint32_t expected = kVideoStatePlaying;
    // Changes the state only if it is playing. A plain store could overwrite a pending end, and
    // the update would then never release the player.
    s_player->state.compare_exchange_strong(expected, kVideoStatePaused);
}
void Video_Resume() {
    if (s_player == nullptr) return;
    uint32_t expected = kVideoStatePaused;
    // The same rule the other way round: only a paused video resumes, so a closing one cannot be
    // revived.
    s_player->state.compare_exchange_strong(expected, kVideoStatePlaying);
}
void Video_EnableLoop(double value) {
    if (s_player != nullptr) s_player->loop = value > 0.5;
}
int32_t Video_IsLooping() { return s_player != nullptr && s_player->loop ? 1 : 0; }

void Video_SeekTo(double milliseconds) {
    if (s_player == nullptr) return;
    if ((s_player->characteristics & mf::kCanSeek) && s_player->reader) {
        // Milliseconds become 100 ns units: 1500 gives 15000000.
        const int32_t rc = s_player->reader->SetCurrentPosition(static_cast<int64_t>(milliseconds * 10000.0));
        if (rc < 0) Fail("Error seeking video", rc);
    } else {
        g_DebugConsole->Output("Error seeking video (No capability)\n");
    }
}

void Video_SetVolume(double volume) {
    // -1.0 is refused because Update reads it as no request.
    if (s_player == nullptr || volume == -1.0) return;
    s_player->requestedVolume = volume;
    if (s_player->audio) {
        s_player->audio->gain = volume;
        if (VoiceValid(*s_player->audio)) g_VideoAudioOps.setGain(s_player->audio->voice, static_cast<float>(volume));
    }
}
double Video_GetVolume() {
    if (s_player == nullptr || !s_player->audio) return 1.0;
    // Reads 0.0 while no voice is playing, even though a gain is stored; without any audio the
    // answer is 1.0.
    if (!VoiceValid(*s_player->audio)) return 0.0;
    return s_player->audio->gain;
}
int32_t Video_GetStatus() {
    if (s_player == nullptr) return 0;
    switch (s_player->state.load()) {
        case kVideoStateOpening: return 1;
        case kVideoStatePlaying: return 2;
        case kVideoStatePaused: return 3;
        // Ending and closed both report 0, so a closing video already looks stopped although its
        // resources are released later.
        default: return 0;
    }
}
int32_t Video_GetDrawStatus() {
    return s_player == nullptr || s_player->state.load() == kVideoStateClosed ? -1 : 0;
}
// The integer division drops the fraction of a millisecond before the conversion: 12345678 gives
// 1234.
double Video_GetDuration() { return s_player != nullptr ? static_cast<double>(s_player->duration / 10000) : 0.0; }
// This is the end time of the latest decoded picture, so it moves in picture steps and not with
// the clock.
double Video_GetPosition() { return s_player != nullptr ? static_cast<double>(s_player->decodedTime / 10000) : 0.0; }
int32_t Video_GetFormat() { return 0; }
uint32_t Video_GetWidth() { return s_player != nullptr ? s_player->width : 0; }
uint32_t Video_GetHeight() { return s_player != nullptr ? s_player->height : 0; }
VideoPlayer* Video_Player() { return s_player; }

void Video_Shutdown() {
    // The destructor stops the sound and frees everything at once, without a "video_end" event.
    // Resetting the library state makes the next open probe again.
    delete s_player;
    s_player = nullptr;
    s_libraryState = 0;
}

// Until this has run, the frame stage does not call Video_Update, which moves the clock and
// completes a close.
void Video_InstallFrameHook() { g_FrameStages.videoStep = Video_Update; }
