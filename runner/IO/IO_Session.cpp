/*
 * Wraps a run of the game loop in an optional fixed clock and in the playback or recording of an
 * input file, with frame pictures and a sound mix captured during playback. IO_Session_Begin sets
 * these up from the command-line globals and IO_Session_End writes out what is pending and
 * restores the clock and presentation. In between, IO_Session_Frame moves the clock and the frame
 * counters, and IO_Session_FrameDrawn must follow it, because it files sound and pictures under
 * the number just counted. The modes share the state in io_session, and a failed step sets
 * g_ExitCode in most cases.
 */
#include "runner/IO/IO_Session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "qxal/QXOpenAL/ALCdevice.h"
#include "qxal/QXOpenAL/ALmixer.h"
#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/CommandLine.h"
#include "runner/IO/PngWriter.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Record.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Run/FrameClock.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Support/Timing.h"
#include "runner/Win32/Win32_Process.h"

namespace io_session {
bool g_recording = false;
bool g_playback = false;
// -1 while the playback still has input, 0 in the frame that finds it ended, then one more for
// each later frame.
int32_t g_framesAfterEnd = -1;
int64_t g_fixedNow = 0;
bool g_fixed = false;

int64_t FixedClock() { return g_fixedNow; }

// Appends the whole file to out in chunks. The limit is tested before a chunk is added, so out
// never grows past kIOSessionMaxFile; after a false return it can hold the part read so far.
bool ReadFile(const char* path, std::vector<uint8_t>* out) {
    FILE* f = LoadSave_wfopen(path, "rb");
    if (f == nullptr) return false;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        if (static_cast<int64_t>(out->size() + n) > kIOSessionMaxFile) {
            std::fclose(f);
            return false;
        }
        out->insert(out->end(), chunk, chunk + n);
    }
    std::fclose(f);
    return true;
}

// Stored as the header text of a recording and compared as a string at playback, so a change of
// this wording makes older recordings report a different window.
std::string WindowText() {
    return "window " + std::to_string(GR_Window_GetWidth()) + "x" + std::to_string(GR_Window_GetHeight());
}

// The pacing sleeps of a fixed-step run: none headless, the real time in a
// window (the fixed clock does not move while a frame waits).
void NoSleep(int64_t) {}
void RealSleep(int64_t us) {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}
int32_t g_savedTimingMethod = 0;
bool g_savedVSync = false;
IOSessionGraphicsHooks g_graphics{nullptr, nullptr, nullptr};

// "-captureframes": the playback frames still to write, in ascending order,
// and the frames begun since the playback started.
std::vector<int32_t> g_captures;
std::string g_captureFolder;
// Raised in IO_Session_Frame before the frame is drawn, so the first played frame is 1, the lowest
// number a capture list accepts.
int32_t g_playedFrames = 0;

// "n,n,..." with every n a frame number from 1 to kIOSessionMaxCaptureFrame;
// false on anything else (an empty entry, a sign, a letter, too many).
bool ParseCaptureList(const char* text, std::vector<int32_t>* out) {
    out->clear();
    if (text == nullptr || *text == '\0') return false;
    const char* p = text;
    for (;;) {
        int64_t n = 0;
        const char* digits = p;
        while (*p >= '0' && *p <= '9' && n <= kIOSessionMaxCaptureFrame) n = n * 10 + (*p++ - '0');
        // No digits means an empty entry: "5," fails here on its second pass. The digit loop stops
        // once n is over the limit, so a long run of digits cannot overflow n.
        if (p == digits || n < 1 || n > kIOSessionMaxCaptureFrame) return false;
        out->push_back(static_cast<int32_t>(n));
        if (out->size() > kIOSessionMaxCaptures) return false;
        if (*p == '\0') break;
        if (*p++ != ',') return false;
    }
    // IO_Session_FrameDrawn looks only at the front entry, so the order must ascend. A duplicate
    // would stay at the front after its frame had passed and block all later ones: "3,1,3" becomes
    // 1, 3.
    std::sort(out->begin(), out->end());
    out->erase(std::unique(out->begin(), out->end()), out->end());
    return true;
}

bool WriteCapture(int32_t frame) {
    int32_t w = 0, h = 0;
    const std::vector<uint8_t> rgba = IO_Session_ReadWindow(&w, &h);
    uint8_t* png = nullptr;
    size_t size = 0;
    if (rgba.empty() || !PNG_EncodeRGBA(rgba.data(), w, h, &png, &size)) return false;
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%d.png", frame);
    FILE* f = LoadSave_wfopen((g_captureFolder + name).c_str(), "wb");
    bool ok = f != nullptr && std::fwrite(png, 1, size, f) == size;
    // Buffered bytes may reach the disk only at the close, so a full disk can first show here.
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    std::free(png);
    return ok;
}
// "-captureaudio": the mix of each playback frame appended to mix.wav (stereo
// 16-bit), the sounds mixed in it noted for mixed_sounds.txt.
FILE* g_mixFile = nullptr;
std::string g_mixFolder;
bool g_mixFailed = false;
uint64_t g_mixFrames = 0;     // sample frames written
double g_mixSeconds = 0.0;    // game time the written frames stand for
std::vector<int16_t> g_mixBlock;
std::map<std::string, float> g_frameSounds;  // this frame's sounds and their peaks
std::string g_soundLines;                    // "<frame> <peak> <name>" lines

void NoteMixedSound(const char* label, float peak) {
    float& p = g_frameSounds[label != nullptr && label[0] != 0 ? label : "-"];
    p = std::max(p, peak);
}

void PutLE(uint8_t* at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = uint8_t(v >> (8 * i));
}

// The 44-byte header of a PCM WAV of frames stereo 16-bit frames at rate.
void WavHeader(uint8_t* h, uint32_t rate, uint64_t frames) {
    // A stereo 16-bit frame takes 4 bytes. The cap keeps 36 + data within the 32-bit size field.
    // One second at 48000 gives 192000 data bytes and a RIFF size of 192036.
    const uint64_t data = std::min<uint64_t>(frames * 4, 0xFFFFFFFFu - 36);
    std::memcpy(h, "RIFF", 4), PutLE(h + 4, uint32_t(36 + data), 4), std::memcpy(h + 8, "WAVEfmt ", 8);
    PutLE(h + 16, 16, 4), PutLE(h + 20, 1, 2), PutLE(h + 22, 2, 2), PutLE(h + 24, rate, 4);
    PutLE(h + 28, rate * 4, 4), PutLE(h + 32, 4, 2), PutLE(h + 34, 16, 2);
    std::memcpy(h + 36, "data", 4), PutLE(h + 40, uint32_t(data), 4);
}

bool BeginMix() {
    g_mixFolder = g_CaptureAudioFolder;
    g_mixFrames = 0, g_mixSeconds = 0.0, g_mixFailed = false;
    g_frameSounds.clear(), g_soundLines.clear();
    g_mixFile = LoadSave_wfopen((g_mixFolder + "/mix.wav").c_str(), "wb");
    uint8_t h[44];
    // A header for zero frames holds the first 44 bytes, so samples can be appended after it;
    // EndMix writes the real sizes over it.
    WavHeader(h, 48000, 0);
    // A false return can leave g_mixFile open, and the caller closes it. The tap is set only after
    // this test, so a failure leaves none installed.
    if (g_mixFile == nullptr || std::fwrite(h, 1, sizeof h, g_mixFile) != sizeof h) return false;
    Mixer_SetSourceTap(NoteMixedSound);
    return true;
}

// After a playback frame: the samples of one frame period of game time.
void MixFrame(int32_t frame) {
    if (g_mixFile == nullptr) return;
    const uint32_t rate = qxalcSteppedRate();
    const double fps = GameSpeed_GetFPS(&g_GameSpeed);
    g_mixSeconds += 1.0 / (fps >= 1.0 ? fps : 60.0);
    // The total time is rounded, not each frame's share, so rounding errors do not add up. At
    // 48000 and 144 fps the totals 333, 667, 1000 give blocks of 333, 334 and 333. With rate 0
    // nothing is written, but the time still counts and a later block catches up.
    const uint64_t target = rate == 0 ? g_mixFrames : uint64_t(std::llround(g_mixSeconds * rate));
    // Samples beyond the cap are not lost: g_mixFrames grows only by n, so the next frame's
    // difference includes them.
    const uint32_t n = uint32_t(std::min<uint64_t>(target - g_mixFrames, 1u << 20));
    g_mixBlock.assign(size_t(n) * 2, 0);
    // Emptied just before the mix, so the names listed below are those the tap notes for this
    // frame.
    g_frameSounds.clear();
    // A failed mix is written as silence, which keeps the file as long as the game time.
    if (n > 0 && !qxalcMixStepped(g_mixBlock.data(), n)) std::fill(g_mixBlock.begin(), g_mixBlock.end(), 0);
    // The failure is only remembered here; EndMix turns it into its false result.
    if (n > 0 && std::fwrite(g_mixBlock.data(), 4, n, g_mixFile) != n) g_mixFailed = true;
    g_mixFrames += n;
    char line[64];
    for (const auto& [name, peak] : g_frameSounds) {
        std::snprintf(line, sizeof line, "%d %.6f ", int(frame), double(peak));
        g_soundLines += line + name + "\n";
    }
}

// At the end: the header's sizes and the list of mixed sounds.
bool EndMix() {
    Mixer_SetSourceTap(nullptr);
    if (g_mixFile == nullptr) return true;
    uint8_t h[44];
    WavHeader(h, qxalcSteppedRate() != 0 ? qxalcSteppedRate() : 48000, g_mixFrames);
    bool ok = !g_mixFailed && std::fseek(g_mixFile, 0, SEEK_SET) == 0 && std::fwrite(h, 1, sizeof h, g_mixFile) == sizeof h;
    if (std::fclose(g_mixFile) != 0) ok = false;
    g_mixFile = nullptr;
    FILE* f = LoadSave_wfopen((g_mixFolder + "/mixed_sounds.txt").c_str(), "wb");
    if (f == nullptr || std::fwrite(g_soundLines.data(), 1, g_soundLines.size(), f) != g_soundLines.size()) ok = false;
    if (f != nullptr && std::fclose(f) != 0) ok = false;
    g_soundLines.clear();
    return ok;
}
}  // namespace io_session

using namespace io_session;

int64_t IO_Session_FixedClock() { return g_fixedNow; }

// Called ahead of IO_Session_Begin, this makes the clock stand at the origin during start-up. It
// sets g_fixed, so IO_Session_End releases the clock even if no session was begun.
void IO_Session_FixClock() {
    if (!g_FixedStep) return;
    g_fixedNow = kIOSessionClockOrigin;
    g_fixed = true;
    Timing_SetClockOverride(FixedClock);
    g_GCClockStandsStill = true;
}

// The playback is set up first because both captures require it. After a false return the fixed
// clock is still installed, and IO_Session_End takes it out.
bool IO_Session_Begin() {
    g_recording = g_playback = false;
    g_framesAfterEnd = -1;
    if (g_FixedStep) {
        // Where the clock fixed at start-up stands; the real time otherwise.
        g_fixedNow = Timing_GetMicroseconds();
        g_fixed = true;
        Timing_SetClockOverride(FixedClock);
        g_GCClockStandsStill = true;
        g_FrameTiming.sleep = g_RunnerHeadless ? NoSleep : RealSleep;
        // Frames present without pacing; headless, they run without
        // waiting: no vertical blank either.
        g_savedTimingMethod = 0;
        g_savedVSync = false;
        // Reads the present settings before the next line replaces them; IO_Session_End puts them
        // back. In a window the vertical blank setting stays as it was.
        if (g_graphics.presentation != nullptr) g_graphics.presentation(&g_savedTimingMethod, &g_savedVSync);
        if (g_graphics.setPresentation != nullptr) g_graphics.setPresentation(2, g_RunnerHeadless ? false : g_savedVSync);
    }
    if (g_InputPlaybackFile != nullptr) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(g_InputPlaybackFile, &bytes)) {
            g_ErrorConsole->Output("Unable to read input playback file %s\n", g_InputPlaybackFile);
            g_ExitCode = 1;
            return false;
        }
        if (!IO_Playback_LoadBytes(bytes.data(), static_cast<int32_t>(bytes.size()), g_InputPlaybackFile)) {
            g_ErrorConsole->Output("Input playback file %s was refused\n", g_InputPlaybackFile);
            g_ExitCode = 1;
            return false;
        }
        const char* text = IO_Record_GetText();
        // A different window size is only reported; the playback runs all the same.
        if (text == nullptr || WindowText() != text) {
            g_DebugConsole->Output("Input playback was recorded in %s, this is %s\n", text != nullptr ? text : "no window",
                                   WindowText().c_str());
        }
        IO_Playback_Start();
        g_playback = true;
    }
    g_captures.clear();
    g_playedFrames = 0;
    if (g_CaptureFrames != nullptr) {
        if (!g_playback || !ParseCaptureList(g_CaptureFrames, &g_captures) || g_CaptureFolder == nullptr ||
            g_CaptureFolder[0] == '\0') {
            g_ErrorConsole->Output("Frame capture refused: -captureframes takes frame numbers 1-%d joined by commas "
                                   "and a folder, with -inputplayback\n",
                                   int(kIOSessionMaxCaptureFrame));
            // A refused list can already hold its leading numbers, which IO_Session_End would
            // otherwise report as frames never reached.
            g_captures.clear();
            g_ExitCode = 1;
            return false;
        }
        g_captureFolder = g_CaptureFolder;
    }
    if (g_CaptureAudioFolder != nullptr) {
        if (!g_playback || g_CaptureAudioFolder[0] == '\0' || !BeginMix()) {
            g_ErrorConsole->Output("Audio capture refused: -captureaudio takes a folder where mix.wav can be "
                                   "written, with -inputplayback\n");
            if (g_mixFile != nullptr) std::fclose(g_mixFile);
            // Null marks that no mix is under way, so MixFrame and IO_Session_End pass over it.
            g_mixFile = nullptr;
            g_ExitCode = 1;
            return false;
        }
    }
    // Playback wins when both files are given: nothing is recorded then.
    if (g_playback) return true;
    if (g_InputRecordFile != nullptr) {
        IO_Record_SetText(WindowText().c_str());
        IO_Record_Start(kIOSessionRecordFlags);
        g_recording = IO_Record_IsRecording();
    }
    return true;
}

void IO_Session_Frame() {
    if (g_fixed) {
        const double fps = GameSpeed_GetFPS(&g_GameSpeed);
        // The fraction of a microsecond is dropped: 60 fps adds 16666. A speed below 1 counts as
        // 60, as in MixFrame.
        g_fixedNow += static_cast<int64_t>(1000000.0 / (fps >= 1.0 ? fps : 60.0));
    }
    if (g_playback) ++g_playedFrames;
    // This count comes before the test for the end, so the frame that finds the end stays at 0.
    // IO_Session_PlaybackDone turns true one frame later.
    if (g_playback && g_framesAfterEnd >= 0) ++g_framesAfterEnd;
    if (g_playback && g_framesAfterEnd < 0 && !IO_Playback_IsPlaying()) g_framesAfterEnd = 0;
}

void IO_Session_FrameDrawn() {
    if (g_playback) MixFrame(g_playedFrames);
    if (g_captures.empty() || g_playedFrames != g_captures.front()) return;
    // Removed before the write, so a failed picture is reported once and does not hold up the next
    // number.
    g_captures.erase(g_captures.begin());
    if (!WriteCapture(g_playedFrames)) {
        g_ErrorConsole->Output("Unable to write frame %d into %s\n", int(g_playedFrames), g_captureFolder.c_str());
        g_ExitCode = 1;
    }
}

void IO_Session_End() {
    if (g_mixFile != nullptr && !EndMix()) {
        g_ErrorConsole->Output("Unable to write the audio capture into %s\n", g_mixFolder.c_str());
        g_ExitCode = 1;
    }
    // Numbers still listed were never drawn: with "10,500" and an end after 300 frames, the
    // message names frame 500.
    if (!g_captures.empty()) {
        g_ErrorConsole->Output("Playback ended after %d frames, before frame %d of -captureframes\n",
                               int(g_playedFrames), int(g_captures.front()));
        g_captures.clear();
        g_ExitCode = 1;
    }
    if (g_recording && g_InputRecordFile != nullptr) {
        int32_t size = 0;
        uint8_t* bytes = IO_Record_CompressedBytes(&size);
        // The file is opened only when there are bytes, because opening with "wb" empties an
        // existing recording.
        FILE* f = bytes != nullptr ? LoadSave_wfopen(g_InputRecordFile, "wb") : nullptr;
        if (f == nullptr || std::fwrite(bytes, 1, static_cast<size_t>(size), f) != static_cast<size_t>(size)) {
            g_ErrorConsole->Output("Unable to write input recording %s\n", g_InputRecordFile);
        }
        if (f != nullptr) std::fclose(f);
        VN_FREE(bytes);
    }
    g_recording = g_playback = false;
    // The recorder's buffers go now, while the buffer table still holds them:
    // the shut-down empties the table, and a stale index kept to the next pass
    // would be deleted there under a buffer of the new game.
    IO_Record_Reset();
    if (g_fixed) {
        Timing_SetClockOverride(nullptr);
        g_GCClockStandsStill = false;
        // Only the two sleeps of this file are taken out; one installed by other code stays.
        if (g_FrameTiming.sleep == NoSleep || g_FrameTiming.sleep == RealSleep) g_FrameTiming.sleep = nullptr;
        if (g_graphics.setPresentation != nullptr) g_graphics.setPresentation(g_savedTimingMethod, g_savedVSync);
        g_fixed = false;
    }
}

bool IO_Session_PlaybackDone() { return g_playback && g_framesAfterEnd >= 1; }
bool IO_Session_IsPlayback() { return g_playback; }

std::vector<uint8_t> IO_Session_ReadWindow(int32_t* width, int32_t* height) {
    *width = *height = 0;
    return g_graphics.readWindow != nullptr ? g_graphics.readWindow(width, height) : std::vector<uint8_t>{};
}

// The hooks are copied, so the caller's struct need not outlive the call. They must be set before
// IO_Session_Begin for a fixed-step run to save and change the presentation.
void IO_Session_SetGraphicsHooks(const IOSessionGraphicsHooks* hooks) {
    g_graphics = hooks != nullptr ? *hooks : IOSessionGraphicsHooks{nullptr, nullptr, nullptr};
}
