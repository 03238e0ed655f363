/*
 * Passes the runner's sound calls on to the audio library and brings the answers back in the
 * runner's own types. A typical call goes through the guard, then one library function, then
 * Audio_ReportResult, which decides between silence, a warning and an error. Buffer sounds and
 * queues also take a use on the runner buffer they read from; that use comes back when the sound
 * is freed or when a queue event names the buffer. Streams share a set of ids already known to
 * have a file, which is filled on creation or first play and cleared on free. The guard depends on
 * g_AudioInterfaceState, so calls made before it becomes 1 do nothing but warn.
 */
#include "runner/Sound/Audio_Interface.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "qxal/Audio_AssetApi.h"
#include "qxal/Audio_Main.h"
#include "qxal/Audio_Result.h"
#include "runner/Buffer/Buffer.h"
#include "runner/Buffer/BufferTable.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/Exception.h"
#include "runner/CommandLine.h"
#include "runner/IO/LoadSave.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/AsyncRequests.h"
#include "runner/Support/DsContainers.h"

uint32_t g_AudioInterfaceState = 0;
bool g_AudioThrowOnError = true;

// Has no guard of its own, as the name says; Audio_GroupLoad is the guarded way in.
bool Audio_GroupLoadUnguarded(int32_t group);

namespace audio_interface {

// Sound ids whose stream file was found once; it lives for the whole run.
std::unordered_set<int32_t> s_foundStreams;

// The guard: quiet under "-noaudio", the warning with the caller's name
// outside state 1.
bool Pass(const char* name) {
    // This test comes before the state test, so a run without audio stays quiet even though its
    // state may not be 1.
    if (!g_AudioEnabled) return false;
    if (g_AudioInterfaceState != 1) {
        Error_Warning("Warning: Prevented call into an uninitialised qxal from %s\n", name);
        return false;
    }
    return true;
}

// A negative index gives null without a table lookup, so callers have one test for both a bad
// index and a missing buffer.
IBuffer* BufferOrNull(int32_t index) { return index >= 0 ? Buffer_Get(index) : nullptr; }

// A buffer sound or a queued buffer lets go of its runner buffer. The count
// does not go below 0.
void ReleaseBuffer(int32_t index) {
    IBuffer* b = BufferOrNull(index);
    // An index that no longer leads to a buffer is ignored, as there is no count left to give
    // back.
    if (!b) return;
    if (b->m_UseCount == 0) {
        g_DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
        return;
    }
    --b->m_UseCount;
}

}  // namespace audio_interface

// Returns from the function that uses it, not just from the macro, and __func__ there expands to
// that function's name for the warning. def is evaluated only when the guard refuses. It must stay
// a macro: in a helper function both the return and the name would be the helper's. The do-while
// makes it a single statement that takes a semicolon.
#define AUDIO_GUARD(def)                                  \
    do {                                                  \
        if (!audio_interface::Pass(__func__)) return def; \
    } while (0)
#define AUDIO_GUARD_VOID()                            \
    do {                                              \
        if (!audio_interface::Pass(__func__)) return; \
    } while (0)

SoundPlayParams SoundPlayParams_Default() {
    SoundPlayParams p;
    p.kind = 0;
    p.soundId = -1;
    p.priority = 0.0;
    p.loop = false;
    p.gain = 1.0;
    p.offset = -1.0;
    p.pitch = 1.0;
    p.listenerMask = 1;
    p.x = p.y = p.z = 0.0f;
    p.referenceDistance = 0.0f;
    p.maxDistance = 0.0f;
    p.falloffFactor = 1.0f;
    p.emitterId = -1;
    return p;
}

// Gives the code back so that a caller can report and test in one expression. Since the outcome
// may be only a warning, callers must still leave a sensible value to return after a failure.
uint32_t Audio_ReportResult(uint32_t code) {
    switch (code) {
        case QXAL_OK:
        case QXAL_NOTHING_MORE: break;
        case QXAL_FAILED:
        case QXAL_NOT_INITIALISED:
        case QXAL_NULL_ARGUMENT:
        case QXAL_NO_SUCH_VOICE: Error_Warning("Error: %s", QXAL_GetLastError()); break;
        case QXAL_INVALID_STATE:
        case QXAL_NO_SUCH_OBJECT:
        case QXAL_OUT_OF_RANGE: Audio_Error("%s", QXAL_GetLastError()); break;
        default: Audio_Error("Unknown qxal error - please report this as a bug!\n"); break;
    }
    return code;
}

// Text beyond 1023 characters is cut off by vsnprintf, which still ends it with a zero. The
// finished text is passed on through "%s", so percent signs that came in with the arguments are
// not formatted a second time.
void Audio_Error(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (g_AudioThrowOnError)
        Error_Raise("%s", text);
    else
        Error_Warning("Error: %s", text);
}

void Audio_SetThrowOnError(bool on) { g_AudioThrowOnError = on; }
// The option means quiet, hence the negation: with it set, throwing is turned off and audio errors
// become warnings. With chunkRead false the option is not looked at.
void Audio_TakeOptions(bool chunkRead) {
    if (chunkRead) Audio_SetThrowOnError(!Option_IsSet(kOptionAudioErrorsQuiet));
}
// Has no guard, so the answer is 1 even when audio is off.
int32_t Audio_GetSystem() { return 1; }

// --- sounds and voices ---------------------------------------------------------------

bool Audio_SoundExists(int32_t id) {
    AUDIO_GUARD(false);
    // The getters below follow this pattern: the local starts at the value the guard would return,
    // so a failed query that writes nothing gives the caller the same default.
    bool out = false;
    Audio_ReportResult(QXAL_AudioExists(id, &out));
    return out;
}

// The default of -1 keeps a failed query apart from a sound of zero length.
float Audio_SoundGetDuration(int32_t id) {
    AUDIO_GUARD(-1.0f);
    float out = -1.0f;
    Audio_ReportResult(QXAL_AudioGetDuration(id, &out));
    return out;
}

float Audio_SoundGetGain(int32_t id) {
    AUDIO_GUARD(0.0f);
    float out = 0.0f;
    Audio_ReportResult(QXAL_AudioGetGain(id, &out));
    return out;
}

int32_t Audio_SoundGetGroupId(int32_t id) {
    AUDIO_GUARD(-1);
    // All bits set converts to -1 in the return below, which matches the guard's default.
    uint32_t out = 0xFFFFFFFFu;
    Audio_ReportResult(QXAL_AudioGetGroupId(id, &out));
    return int32_t(out);
}

int32_t Audio_SoundGetIdFromVoice(int32_t voice) {
    AUDIO_GUARD(-1);
    int32_t out = -1;
    Audio_ReportResult(QXAL_AudioGetIdFromVoice(voice, &out));
    return out;
}

uint32_t Audio_SoundGetListenerMask(int32_t id) {
    AUDIO_GUARD(0u);
    uint32_t out = 0;
    Audio_ReportResult(QXAL_AudioGetListenerMask(id, &out));
    return out;
}

const char* Audio_SoundGetName(int32_t id) {
    AUDIO_GUARD("<undefined>");
    const char* out = nullptr;
    Audio_ReportResult(QXAL_AudioGetName(id, &out));
    // The library may succeed and still leave no name, so null is replaced and callers can print
    // the result without a test.
    return out ? out : "<undefined>";
}

float Audio_SoundGetPitch(int32_t id) {
    AUDIO_GUARD(1.0f);
    float out = 1.0f;
    Audio_ReportResult(QXAL_AudioGetPitch(id, &out));
    return out;
}

float Audio_SoundGetPlaybackPosition(int32_t id) {
    AUDIO_GUARD(0.0f);
    float out = 0.0f;
    Audio_ReportResult(QXAL_AudioGetPlaybackPosition(id, &out));
    return out;
}

int32_t Audio_SoundGetType(int32_t id) {
    AUDIO_GUARD(-1);
    // Becomes -1 on return, as for the group id above.
    uint32_t out = 0xFFFFFFFFu;
    Audio_ReportResult(QXAL_AudioGetType(id, &out));
    return int32_t(out);
}

bool Audio_SoundIsPaused(int32_t id) {
    AUDIO_GUARD(false);
    bool out = false;
    Audio_ReportResult(QXAL_AudioIsPaused(id, &out));
    return out;
}

bool Audio_SoundIsPlaying(int32_t id) {
    AUDIO_GUARD(false);
    bool out = false;
    Audio_ReportResult(QXAL_AudioIsPlaying(id, &out));
    return out;
}

// Fills a list the caller owns. The list grows when it is too short but is not shrunk: with 5
// entries and 3 sounds, entries 0 to 2 are overwritten and 3 and 4 keep their old values.
void Audio_SoundList(std::vector<int32_t>& list) {
    AUDIO_GUARD_VOID();
    uint32_t count = 0;
    if (Audio_ReportResult(QXAL_AudioGetCount(&count)) != QXAL_OK) return;
    if (list.size() < count) list.resize(count, 0);
    std::vector<uint32_t> ids(count);
    uint32_t written = 0;
    Audio_ReportResult(QXAL_AudioList(ids.data(), count, &written));
    // Goes by the number actually written, which may differ from the count asked for earlier, and
    // stays within the list.
    for (uint32_t i = 0; i < written && i < list.size(); ++i) list[i] = int32_t(ids[i]);
}

// Before the library is asked to play a stream, its file is looked up once, so that a missing file
// is reported with its path. Returns the voice, or -1 when the file is missing or no voice was
// given.
int32_t Audio_SoundPlay(const SoundPlayParams& params) {
    AUDIO_GUARD(-1);
    const char* path = nullptr;
    // Only streams have a path; for any other id the query's failure is the
    // play's to report.
    if (QXAL_AudioGetFilePath(params.soundId, &path) == QXAL_OK && path != nullptr && path[0] != 0 &&
        audio_interface::s_foundStreams.count(params.soundId) == 0) {
        if (!LoadSave_BundleFileExists(path)) {
            Audio_Error("Failed to find streamed sound with path '%s'\n", path);
            return -1;
        }
        // Only a successful lookup is remembered, so a missing file is looked for again at the
        // next play, while a found one costs no further file check.
        audio_interface::s_foundStreams.insert(params.soundId);
    }
    int32_t voice = -1;
    Audio_ReportResult(QXAL_AudioPlay(&params, &voice));
    return voice;
}

// This and the setters that follow return nothing; a refusal by the library shows only through the
// report.
void Audio_SoundPause(int32_t id) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioPause(id));
}
void Audio_SoundResume(int32_t id) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioResume(id));
}
void Audio_SoundPauseAll() {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioPauseAll());
}
void Audio_SoundResumeAll() {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioResumeAll());
}
void Audio_SoundSetGain(int32_t id, float gain, int32_t milliseconds) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioSetGain(id, gain, milliseconds));
}
void Audio_SoundSetListenerMask(int32_t voice, uint32_t mask) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioSetListenerMask(voice, mask));
}
void Audio_SoundSetPitch(int32_t id, float pitch) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioSetPitch(id, pitch));
}
void Audio_SoundSetPlaybackPosition(int32_t id, float seconds) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioSetPlaybackPosition(id, seconds));
}
void Audio_SoundStop(int32_t id) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioStop(id));
}
void Audio_SoundStopAll(bool immediate) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_AudioStopAll(immediate));
}

// The result is not reported, because looking up an unknown name is an ordinary question: the
// answer is -1 with no warning or error.
int32_t Audio_Find(const char* name) {
    AUDIO_GUARD(-1);
    int32_t out = -1;
    if (QXAL_Find(name, &out) != QXAL_OK) return -1;
    return out;
}

double Audio_LoopGetStart(int32_t id) {
    AUDIO_GUARD(0.0);
    double out = 0.0;
    Audio_ReportResult(QXAL_LoopGetStart(id, &out));
    return out;
}
double Audio_LoopGetEnd(int32_t id) {
    AUDIO_GUARD(0.0);
    double out = 0.0;
    Audio_ReportResult(QXAL_LoopGetEnd(id, &out));
    return out;
}
// Takes a voice, and false stands both for a voice that does not loop and for a failed query.
bool Audio_LoopGetState(int32_t voice) {
    AUDIO_GUARD(false);
    bool out = false;
    Audio_ReportResult(QXAL_LoopGetState(voice, &out));
    return out;
}
void Audio_LoopSetStart(int32_t id, double seconds) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_LoopSetStart(id, seconds));
}
void Audio_LoopSetEnd(int32_t id, double seconds) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_LoopSetEnd(id, seconds));
}
void Audio_LoopSetState(int32_t voice, bool loop) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_LoopSetState(voice, loop));
}

// --- buffer sounds, queues, streams --------------------------------------------------

int32_t Audio_BufferSoundCreate(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels) {
    AUDIO_GUARD(-1);
    IBuffer* b = audio_interface::BufferOrNull(buffer);
    if (!b) {
        Audio_Error("audio_create_buffer_sound: invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b->m_Kind == buffer_grow) {
        Audio_Error("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (b->m_UsedSize == 0) {
        Audio_Error("audio_create_buffer_sound: buffer with index %d is empty\n", buffer);
        return -1;
    }
    if (format != eBuffer_U8 && format != eBuffer_S16) {
        Audio_Error("audio_create_buffer_sound: unsupported format (use buffer_u8 or buffer_s16)\n");
        return -1;
    }
    if (rate < 8000 || rate > 48000) {
        Audio_Error("audio_create_buffer_sound: unsupported sample rate (use a value between 8kHz and 48kHz)\n");
        return -1;
    }
    if (offset < 0) {
        Audio_Error("audio_create_buffer_sound: offset cannot be a negative value\n");
        return -1;
    }
    // Added in 64 bits because the 32-bit sum could overflow: offset 2147483647 and length 1 give
    // 2147483648, which is correctly found too large. A negative length can pass here, for example
    // offset 0 and length -5, and is caught by the length check further down.
    if (int64_t(offset) + int64_t(length) > int64_t(b->m_UsedSize)) {
        Audio_Error("audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d\n",
                    offset, length);
        return -1;
    }
    if (channels < 0 || channels >= 3) {
        Audio_Error("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d\n");
        return -1;
    }
    if (length <= 0) {
        Audio_Error("audio_create_buffer_sound: length must be greater than zero\n");
        return -1;
    }
    int32_t id = -1;
    // The library has its own format numbers, 1 for unsigned 8-bit and 2 for signed 16-bit.
    // Testing for one format is enough because the others were turned away above. The buffer index
    // goes along so that Audio_BufferSoundFree can get it back.
    Audio_ReportResult(QXAL_BufferSoundCreate(b->m_pData, buffer, format == eBuffer_U8 ? 1 : 2, uint32_t(rate),
                                              uint32_t(offset), uint32_t(length), uint32_t(channels), &id));
    // The sound now holds one use of the buffer. It is counted only when a sound was made, so that
    // each count is matched by one release in Audio_BufferSoundFree.
    if (id >= 0) ++b->m_UseCount;
    return id;
}

// The library says which buffer the sound was reading from. If the index is still -1, nothing was
// freed that holds a buffer, so no use is given back and the result is false.
bool Audio_BufferSoundFree(int32_t id) {
    AUDIO_GUARD(false);
    int32_t bufferIndex = -1;
    Audio_ReportResult(QXAL_BufferSoundFree(id, &bufferIndex));
    if (bufferIndex < 0) return false;
    audio_interface::ReleaseBuffer(bufferIndex);
    return true;
}

// Creates an empty queue. The format, rate and channels are fixed here for the whole queue, which
// is why Audio_QueueBuffer takes none of them.
int32_t Audio_QueueCreate(int32_t format, int32_t rate, int32_t channels, bool postEvents) {
    AUDIO_GUARD(-1);
    if (channels < 0 || channels > 2) {
        Audio_Error("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d\n");
        return -1;
    }
    if (rate < 8000 || rate > 48000) {
        Audio_Error("audio_create_play_queue: unsupported sample rate (use a value between 8kHz and 48kHz)\n");
        return -1;
    }
    if (format != eBuffer_U8 && format != eBuffer_S16) {
        Audio_Error("audio_create_play_queue: unsupported format (use buffer_u8 or buffer_s16)\n");
        return -1;
    }
    int32_t id = -1;
    // The same translation of the format as for buffer sounds, 1 or 2.
    Audio_ReportResult(QXAL_QueueCreate(format == eBuffer_U8 ? 1 : 2, uint32_t(rate), uint32_t(channels), postEvents,
                                        &id));
    return id;
}

// Adds a range of a buffer to a queue and returns the voice the library reports, or -1. The range
// checks are those of Audio_BufferSoundCreate.
int32_t Audio_QueueBuffer(int32_t queue, int32_t buffer, int32_t offset, int32_t length) {
    AUDIO_GUARD(-1);
    IBuffer* b = audio_interface::BufferOrNull(buffer);
    if (!b) {
        Audio_Error("audio_queue_sound: invalid buffer id: %d\n", buffer);
        return -1;
    }
    if (b->m_Kind == buffer_grow) {
        Audio_Error("audio_queue_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    if (b->m_UsedSize == 0) {
        Audio_Error("audio_queue_sound: buffer with index %d is empty\n", buffer);
        return -1;
    }
    if (offset < 0) {
        Audio_Error("audio_queue_sound: offset cannot be a negative value\n");
        return -1;
    }
    // The 64-bit sum keeps a large offset and length from wrapping round to a small number that
    // would pass.
    if (int64_t(offset) + int64_t(length) > int64_t(b->m_UsedSize)) {
        Audio_Error("audio_queue_sound: not enough data in buffer to queue sound with offset %d and length %d\n",
                    offset, length);
        return -1;
    }
    if (length <= 0) {
        Audio_Error("audio_queue_sound: length must be greater than zero\n");
        return -1;
    }
    int32_t voice = -1;
    const uint32_t code =
        Audio_ReportResult(QXAL_QueueBuffer(queue, b->m_pData, buffer, uint32_t(offset), uint32_t(length), &voice));
    // One use is taken for each accepted call, so a buffer queued twice counts 2 and needs two
    // queue events before it is free again. The release happens in Audio_GenerateQueueEvents, not
    // here.
    if (code == QXAL_OK) ++b->m_UseCount;
    return voice;
}

// Asks for the number of waiting events, fetches them into a temporary block and handles them one
// by one. This is where uses taken by Audio_QueueBuffer come back, so it has to be called
// regularly while queues are playing or the counts stay up.
void Audio_GenerateQueueEvents() {
    AUDIO_GUARD_VOID();
    uint32_t n = 0;
    if (Audio_ReportResult(QXAL_QueueGetNumEvents(&n)) != QXAL_OK || n == 0) return;
    QueueEvent* events = static_cast<QueueEvent*>(VN_ALLOC(sizeof(QueueEvent) * n, true));
    // Without memory the events are not fetched, so no use count changes in this call.
    if (!events) return;
    uint32_t written = 0;
    Audio_ReportResult(QXAL_QueueGetEvents(events, n, &written));
    for (uint32_t i = 0; i < written && i < n; ++i) {
        // The use is given back before the event is posted, so a script that handles the event
        // already finds the buffer released by this queue entry.
        audio_interface::ReleaseBuffer(events[i].bufferIndex);
        // Each entry is passed as a key, a number and a null, so the leading 3 must match the
        // number of such groups.
        const int32_t map = CreateDsMap(3, "queue_id", double(events[i].queueId), nullptr, "buffer_id",
                                        double(events[i].bufferIndex), nullptr, "queue_shutdown",
                                        double(events[i].shutdown), nullptr);
        Async_QueueEvent(map, kAudioEventPlayback);
    }
    VN_FREE(events);
}

// Events are collected straight after a successful free, so buffers the queue has let go of are
// released and announced in this call rather than at the next collection. A failed free collects
// nothing.
bool Audio_QueueFree(int32_t queue) {
    AUDIO_GUARD(false);
    if (Audio_ReportResult(QXAL_QueueFree(queue)) != QXAL_OK) return false;
    Audio_GenerateQueueEvents();
    return true;
}

int32_t Audio_QueueGetNumBuffers(int32_t queue) {
    AUDIO_GUARD(0);
    uint32_t out = 0;
    Audio_ReportResult(QXAL_QueueGetNumBuffers(queue, &out));
    return int32_t(out);
}

// Looks for the file among the saved files first and then in the bundle, so a saved file hides a
// bundled one of the same name. Each kind has its own path resolver, and the library is given the
// resolved path. A null path is reported like a missing file.
int32_t Audio_StreamCreate(const char* path) {
    AUDIO_GUARD(-1);
    char resolved[1024];
    resolved[0] = 0;
    if (path && LoadSave_SaveFileExists(path)) {
        LoadSave_ResolveWritePath(resolved, sizeof resolved, path);
    } else if (path && LoadSave_BundleFileExists(path)) {
        LoadSave_ResolveReadPath(resolved, sizeof resolved, path);
    } else {
        Audio_Error("audio_create_stream: could not find file '%s'\n", path ? path : "");
        return -1;
    }
    int32_t id = -1;
    // Marking the id as found lets Audio_SoundPlay skip its file check. That matters for saved
    // files: the check asks for a bundle file, which such a stream need not have.
    if (Audio_ReportResult(QXAL_StreamCreate(resolved, true, &id)) == QXAL_OK && id >= 0)
        audio_interface::s_foundStreams.insert(id);
    return id;
}

int32_t Audio_StreamFree(int32_t id) {
    AUDIO_GUARD(-1);
    const uint32_t code = Audio_ReportResult(QXAL_StreamFree(id, true));
    // The mark is dropped so that, should the id be given out again, its file is looked up afresh.
    audio_interface::s_foundStreams.erase(id);
    return code == QXAL_OK ? 1 : -1;
}

// --- audio groups ---------------------------------------------------------------------

std::vector<int32_t> Audio_GroupGetAssetIds(int32_t group) {
    std::vector<int32_t> ids;
    // The vector is declared before the guard because the guard returns it, still empty. The
    // failures below give the same empty result.
    AUDIO_GUARD(ids);
    uint32_t count = 0;
    if (Audio_ReportResult(QXAL_GroupGetNumAssets(uint32_t(group), &count)) != QXAL_OK || count == 0) return ids;
    std::vector<uint32_t> raw(count);
    uint32_t written = 0;
    Audio_ReportResult(QXAL_GroupGetAssetIds(uint32_t(group), raw.data(), count, &written));
    for (uint32_t i = 0; i < written; ++i) ids.push_back(int32_t(raw[i]));
    return ids;
}

float Audio_GroupGetGain(int32_t group) {
    AUDIO_GUARD(0.0f);
    float out = 0.0f;
    // The group functions do no range check of their own: a group of -1 reaches the library as
    // 4294967295, and its answer comes back through the report.
    Audio_ReportResult(QXAL_GroupGetGain(uint32_t(group), &out));
    return out;
}

double Audio_GroupGetLoadProgress(int32_t group) {
    AUDIO_GUARD(0.0);
    double out = 0.0;
    Audio_ReportResult(QXAL_GroupGetLoadProgress(uint32_t(group), &out));
    return out;
}

const char* Audio_GroupGetName(int32_t group) {
    AUDIO_GUARD("<undefined>");
    const char* out = nullptr;
    Audio_ReportResult(QXAL_GroupGetName(uint32_t(group), &out));
    return out ? out : "<undefined>";
}

// Only state 2 counts as loaded. Any other state and a failed query both give false, so false
// alone does not tell whether a load is under way.
bool Audio_GroupIsLoaded(int32_t group) {
    AUDIO_GUARD(false);
    uint32_t state = 0;
    return Audio_ReportResult(QXAL_GroupGetState(uint32_t(group), &state)) == QXAL_OK && state == 2;
}

// Adds the guard to the shared loading function, whose result is returned as it is.
bool Audio_GroupLoad(int32_t group) {
    AUDIO_GUARD(false);
    return Audio_GroupLoadUnguarded(group);
}

// True means that the library returned QXAL_OK; any other code gives false, including the one that
// is reported silently.
bool Audio_GroupUnload(int32_t group) {
    AUDIO_GUARD(false);
    return Audio_ReportResult(QXAL_GroupUnload(uint32_t(group))) == QXAL_OK;
}

void Audio_GroupSetGain(int32_t group, float gain, int32_t milliseconds) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_GroupSetGain(uint32_t(group), gain, milliseconds));
}

void Audio_GroupStopAll(int32_t group) {
    AUDIO_GUARD_VOID();
    Audio_ReportResult(QXAL_GroupStopAll(uint32_t(group)));
}
