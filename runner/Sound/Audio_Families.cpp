// The interface's emitter, listener, engine, decibel, sync-group and capture
// functions: each guarded, forwarded to one library function, its result
// reported (Audio_Interface.cpp holds the guard and the reporting).
#include <cmath>
#include <limits>

#include "qxal/Audio_Api.h"
#include "qxal/Audio_Result.h"
#include "runner/CommandLine.h"
#include "runner/Code/Exception.h"
#include "runner/Option/Options.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/Support/DsContainers.h"

namespace audio_families {

// Puts a guard in front of the qxal calls for emitters, listeners, the engine, sync groups and
// capture. Pass returns false silently while audio is disabled, and with a warning naming the
// caller while the interface state is not 1. A function that gets through calls the library, hands
// the result code to Audio_ReportResult and returns what the library wrote. Output variables are
// preset to a neutral answer, usually the one the guard returns, so a call that writes nothing
// still gives a defined result.
bool Pass(const char* name) {
    if (!g_AudioEnabled) return false;
    if (g_AudioInterfaceState != 1) {
        Error_Warning("Warning: Prevented call into an uninitialised qxal from %s\n", name);
        return false;
    }
    return true;
}

}  // namespace audio_families

// A macro and not a function, because the return has to leave the calling function and __func__
// has to name it in the warning. The do-while makes it one statement that takes a semicolon.
#define FAMILY_GUARD(def)                                \
    do {                                                 \
        if (!audio_families::Pass(__func__)) return def; \
    } while (0)
// The same guard for functions without a result, which have no default to hand back.
#define FAMILY_GUARD_VOID()                          \
    do {                                             \
        if (!audio_families::Pass(__func__)) return; \
    } while (0)

// --- emitters -------------------------------------------------------------------------

int32_t Audio_EmitterCreate() {
    FAMILY_GUARD(-1);
    // Preset to the guard's answer, so -1 means "no emitter" both when the guard stops the call
    // and when the library leaves out unwritten.
    int32_t out = -1;
    Audio_ReportResult(QXAL_EmitterCreate(&out));
    return out;
}
bool Audio_EmitterExists(int32_t e) {
    FAMILY_GUARD(false);
    bool out = false;
    Audio_ReportResult(QXAL_EmitterExists(e, &out));
    return out;
}
void Audio_EmitterFree(int32_t e) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EmitterFree(e));
}
float Audio_EmitterGetGain(int32_t e) {
    FAMILY_GUARD(0.0f);
    float out = 0.0f;
    Audio_ReportResult(QXAL_EmitterGetGain(e, &out));
    return out;
}
uint32_t Audio_EmitterGetListenerMask(int32_t e) {
    // The fallback mask has bit 0 set and is not empty, unlike the fallback of
    // Audio_ListenerGetGlobalMask.
    FAMILY_GUARD(1u);
    uint32_t out = 1;
    Audio_ReportResult(QXAL_EmitterGetListenerMask(e, &out));
    return out;
}
float Audio_EmitterGetPitch(int32_t e) {
    // Falls back to 1, the pitch that changes nothing, where a 0 would not be neutral.
    FAMILY_GUARD(1.0f);
    float out = 1.0f;
    Audio_ReportResult(QXAL_EmitterGetPitch(e, &out));
    return out;
}
AudioVector3 Audio_EmitterGetPosition(int32_t e) {
    // Declared ahead of the guard because the macro returns it; a stopped call answers the zero
    // vector.
    AudioVector3 v{};
    FAMILY_GUARD(v);
    Audio_ReportResult(QXAL_EmitterGetPosition(e, &v.x, &v.y, &v.z));
    return v;
}
AudioVector3 Audio_EmitterGetVelocity(int32_t e) {
    AudioVector3 v{};
    FAMILY_GUARD(v);
    Audio_ReportResult(QXAL_EmitterGetVelocity(e, &v.x, &v.y, &v.z));
    return v;
}
void Audio_EmitterSetFalloff(int32_t e, double reference, double maximum, double factor) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EmitterSetFalloff(e, reference, maximum, factor));
}
void Audio_EmitterSetGain(int32_t e, double gain, int32_t milliseconds) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EmitterSetGain(e, gain, milliseconds));
}
void Audio_EmitterSetListenerMask(int32_t e, uint32_t mask) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EmitterSetListenerMask(e, mask));
}
void Audio_EmitterSetPitch(int32_t e, double pitch) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EmitterSetPitch(e, pitch));
}
void Audio_EmitterSetPosition(int32_t e, double x, double y, double z) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EmitterSetPosition(e, x, y, z));
}
void Audio_EmitterSetVelocity(int32_t e, double x, double y, double z) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EmitterSetVelocity(e, x, y, z));
}

// --- the listener ---------------------------------------------------------------------

int32_t Audio_ListenerGetCount() {
    FAMILY_GUARD(0);
    uint32_t out = 0;
    Audio_ReportResult(QXAL_ListenerGetCount(&out));
    return int32_t(out);
}
int32_t Audio_ListenerGetData(int32_t i) {
    FAMILY_GUARD(-1);
    // The library fills the twelve floats in the order of the keys below: position, velocity,
    // look-at direction and up direction, three each.
    float v[12] = {};
    // Leaves before the map is created, so a failed query returns -1 and does not leave an unused
    // map behind.
    if (Audio_ReportResult(QXAL_ListenerGetData(i, v)) != QXAL_OK) return -1;
    static const char* const keys[12] = {"x",        "y",        "z",        "vx",   "vy",   "vz",
                                         "lookat_x", "lookat_y", "lookat_z", "up_x", "up_y", "up_z"};
    const int32_t map = CreateDsMap(0);
    // Position in the array decides the key, so the two orders must stay in step: v[6] is stored
    // under "lookat_x".
    for (int k = 0; k < 12; ++k) DsMap_AddReal(map, keys[k], double(v[k]));
    return map;
}
float Audio_ListenerGetGain(int32_t i) {
    FAMILY_GUARD(0.0f);
    float out = 0.0f;
    Audio_ReportResult(QXAL_ListenerGetGain(i, &out));
    return out;
}
uint32_t Audio_ListenerGetGlobalMask() {
    FAMILY_GUARD(0u);
    uint32_t out = 0;
    Audio_ReportResult(QXAL_ListenerGetGlobalMask(&out));
    return out;
}
int32_t Audio_ListenerGetInfo(int32_t i) {
    FAMILY_GUARD(-1);
    AudioListenerInfo info{};
    if (Audio_ReportResult(QXAL_ListenerGetInfo(i, &info)) != QXAL_OK) return -1;
    // Entries are given as a key, a number and a text. The name entry passes 0.0 as its number and
    // the numeric ones pass null as their text; a missing name becomes an empty string. The
    // leading 3 must match the number of entries.
    return CreateDsMap(3, "name", 0.0, info.name ? info.name : "", "mask", double(info.mask), nullptr, "index",
                       double(info.index), nullptr);
}
void Audio_ListenerSetGain(int32_t i, float gain) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_ListenerSetGain(i, gain));
}
void Audio_ListenerSetGlobalMask(uint32_t mask) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_ListenerSetGlobalMask(mask));
}
// Takes the look-at direction first and the up direction second, the order in which
// Audio_ListenerGetData reports them.
void Audio_ListenerSetOrientation(int32_t i, double atX, double atY, double atZ, double upX, double upY, double upZ) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_ListenerSetOrientation(i, atX, atY, atZ, upX, upY, upZ));
}
void Audio_ListenerSetPosition(int32_t i, double x, double y, double z) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_ListenerSetPosition(i, x, y, z));
}
void Audio_ListenerSetVelocity(int32_t i, double x, double y, double z) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_ListenerSetVelocity(i, x, y, z));
}

// --- engine and decibels --------------------------------------------------------------

double Audio_DbToLin(double db) {
    // The fallback 0 is silence on the linear scale, the counterpart of the minus infinity in
    // Audio_LinToDb.
    FAMILY_GUARD(0.0);
    double out = 0.0;
    Audio_ReportResult(QXAL_DbToLin(db, &out));
    return out;
}
double Audio_LinToDb(double gain) {
    FAMILY_GUARD(-std::numeric_limits<double>::infinity());
    // A gain of 0 has no finite decibel value, so silence is written as minus infinity; a fallback
    // of 0 would mean full gain.
    double out = -std::numeric_limits<double>::infinity();
    Audio_ReportResult(QXAL_LinToDb(gain, &out));
    return out;
}
AudioDebugSignal Audio_EngineAcquireDebugSignal() {
    AudioDebugSignal s{};
    FAMILY_GUARD(s);
    Audio_ReportResult(QXAL_EngineAcquireDebugSignal(&s));
    return s;
}
void Audio_EngineReleaseDebugSignal() {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EngineReleaseDebugSignal());
}
// Asks for the number of entries, allocates room for that many and has the library fill it. On
// success the block belongs to the caller; in the other cases the result is null and nothing stays
// allocated.
AudioDebugSourceInfo* Audio_EngineGetDebugInfo(uint32_t* count) {
    // Cleared ahead of the guard, so each early return leaves the caller with a count of 0. A null
    // count is accepted.
    if (count) *count = 0;
    FAMILY_GUARD(nullptr);
    uint32_t n = 0;
    // No entries is treated like a failure, which spares an allocation of zero bytes.
    if (Audio_ReportResult(QXAL_EngineGetDebugInfoCount(&n)) != QXAL_OK || n == 0) return nullptr;
    auto* block = static_cast<AudioDebugSourceInfo*>(VN_ALLOC(sizeof(AudioDebugSourceInfo) * n, true));
    if (!block) return nullptr;
    uint32_t written = 0;
    if (Audio_ReportResult(QXAL_EngineGetDebugInfo(block, n, &written)) != QXAL_OK) {
        // The block has not been handed out yet, so it must be freed here or it would leak.
        VN_FREE(block);
        return nullptr;
    }
    // Reports what was actually written, which need not equal the n that sized the block.
    if (count) *count = written;
    return block;
}
// Returns the active number and gives the other two through optional pointers.
int32_t Audio_EngineGetNumEmitters(int32_t* highest, uint32_t* slots) {
    FAMILY_GUARD(0);
    int32_t h = -1;
    uint32_t s = 0, active = 0;
    Audio_ReportResult(QXAL_EngineGetNumEmitters(&h, &s, &active));
    // When the guard stops the call, neither pointer is written, so callers should preset their
    // variables.
    if (highest) *highest = h;
    if (slots) *slots = s;
    return int32_t(active);
}
bool Audio_EngineIsAvailable() {
    FAMILY_GUARD(false);
    bool out = false;
    Audio_ReportResult(QXAL_EngineIsAvailable(&out));
    return out;
}
void Audio_EngineSetFalloffModel(uint32_t model) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_EngineSetFalloffModel(int32_t(model)));
}
void Audio_EngineSetDebugMode(bool on) {
    // The guard stands before the overlay flags, so while audio is disabled or not initialised the
    // overlay stays as it was.
    FAMILY_GUARD_VOID();
    // On: the overlay shows its audio window only (the "-audiodebug" bits);
    // off: every overlay window closes.
    g_DebugOverlayFlags[0] = on ? 0x40000010u : 0u;
    Audio_ReportResult(QXAL_EngineSetDebugMode(on));
}
void Audio_EngineSetNumVoices(uint32_t count) {
    // Without the limit a plain cast would make a large count negative: 3000000000 is passed on as
    // 2147483647.
    FAMILY_GUARD_VOID();
    // Counts past the int range are past the limit too.
    Audio_ReportResult(QXAL_EngineSetNumVoices(count > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(count)));
}

// --- sync groups ----------------------------------------------------------------------

int32_t Audio_SyncGroupCreate(bool loop) {
    FAMILY_GUARD(-1);
    int32_t out = -1;
    Audio_ReportResult(QXAL_SyncGroupCreate(loop, &out));
    return out;
}
int32_t Audio_SyncGroupAddSound(int32_t group, int32_t sound) {
    FAMILY_GUARD(-1);
    // Holds -1 until the library writes the answer, so a sound that could not be added is told
    // apart from a valid result.
    int32_t out = -1;
    Audio_ReportResult(QXAL_SyncGroupAddSound(group, sound, &out));
    return out;
}
void Audio_SyncGroupFree(int32_t group) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_SyncGroupFree(group));
}
void Audio_SyncGroupPlay(int32_t group) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_SyncGroupPlay(group));
}
void Audio_SyncGroupPause(int32_t group) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_SyncGroupPause(group));
}
void Audio_SyncGroupResume(int32_t group) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_SyncGroupResume(group));
}
void Audio_SyncGroupStop(int32_t group) {
    FAMILY_GUARD_VOID();
    Audio_ReportResult(QXAL_SyncGroupStop(group));
}
float Audio_SyncGroupGetPlaybackPosition(int32_t group) {
    FAMILY_GUARD(0.0f);
    float out = 0.0f;
    Audio_ReportResult(QXAL_SyncGroupGetPlaybackPosition(group, &out));
    return out;
}
// Answers false when the guard stops the call, as Audio_SyncGroupIsPlaying does, so false from one
// of them does not imply true from the other.
bool Audio_SyncGroupIsPaused(int32_t group) {
    FAMILY_GUARD(false);
    bool out = false;
    Audio_ReportResult(QXAL_SyncGroupIsPaused(group, &out));
    return out;
}
bool Audio_SyncGroupIsPlaying(int32_t group) {
    FAMILY_GUARD(false);
    bool out = false;
    Audio_ReportResult(QXAL_SyncGroupIsPlaying(group, &out));
    return out;
}

// --- capture --------------------------------------------------------------------------

int32_t Audio_InputGetCount() {
    FAMILY_GUARD(0);
    uint32_t out = 0;
    Audio_ReportResult(QXAL_InputGetCount(&out));
    return int32_t(out);
}
int32_t Audio_InputGetInfo(int32_t i) {
    FAMILY_GUARD(-1);
    const char* name = nullptr;
    // Only the name is asked of the library, and its success decides whether a map is made.
    if (Audio_ReportResult(QXAL_InputGetName(i, &name)) != QXAL_OK) return -1;
    // Format, rate and channels are fixed numbers, the same for each device; only the name and the
    // index differ. The leading 5 must match the number of entries.
    return CreateDsMap(5, "name", 0.0, name ? name : "", "index", double(i), nullptr, "data_format", 4.0, nullptr,
                       "sample_rate", 16000.0, nullptr, "channels", 0.0, nullptr);
}
int32_t Audio_InputStart(int32_t i) {
    FAMILY_GUARD(-1);
    uint32_t handle = 0;
    if (Audio_ReportResult(QXAL_InputStart(i, &handle)) != QXAL_OK) return -1;
    // The unsigned handle is returned as a signed number, and Audio_InputStop casts it back, so
    // the value must be passed on unchanged.
    return int32_t(handle);
}
int32_t Audio_InputStop(int32_t handle) {
    FAMILY_GUARD(-1);
    // Turns the result code into 0 for success and -1 for a failure, the same -1 that a stopped
    // guard gives.
    return Audio_ReportResult(QXAL_InputStop(uint32_t(handle))) == QXAL_OK ? 0 : -1;
}
