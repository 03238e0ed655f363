/*
 * Runs a game session on one machine through interchangeable backends and reports progress to a
 * listener as events. The session functions forward to whichever backend was started last, and
 * return an error code when there is none. The single player backend merely collects input, while
 * the sync test backend replays each frame from a saved state and compares checksums to expose
 * nondeterministic game code. A game frame goes AddLocalInput, SyncInput, simulation,
 * AdvanceFrame, and both backends refuse input until Poll has raised the running event. The saved
 * states live in a ring of slots owned by Sync, whose buffers the listener allocates and frees.
 * Logging and assertions at the end serve all of it.
 */
#include "runner/multiplayer/Session.h"

#include <unistd.h>

#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>

#include "platform/win32/Window.h"
#include "runner/Support/Timing.h"

// --- input and events ------------------------------------------------------------------

void GameInput::Init(const uint8_t* source, int32_t newSize) {
    // With an assert handler installed, Rollback_AssertFailed returns, so each rejected size also
    // needs its own return; the object then keeps its previous contents.
    if (newSize == 0) {
        Rollback_AssertFailed("new_size", __FILE__, __LINE__);
        return;
    }
    if (newSize < 0 || newSize > kGameInputMaxBytes) {
        Rollback_AssertFailed("new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS", __FILE__, __LINE__);
        return;
    }
    frame = -1;
    reserved = -1;
    size = newSize;
    // The whole array is cleared, not just newSize bytes, so bytes past the input size are zero
    // whatever was held before. A null source therefore gives an all-zero input.
    std::memset(bits, 0, sizeof bits);
    if (source != nullptr) std::memcpy(bits, source, size_t(newSize));
}

// The index counts 4-byte units from the start of the payload, so Int(1) reads bytes 4 to 7.
// memcpy keeps the access valid whatever the payload's alignment. There is no range check here.
int32_t SessionEvent::Int(int32_t index) const {
    int32_t v = 0;
    std::memcpy(&v, payload + 4 * index, 4);
    return v;
}
void SessionEvent::SetInt(int32_t index, int32_t value) { std::memcpy(payload + 4 * index, &value, 4); }

namespace session_cpp {

// The events passed in are locals of the raising function, so a listener that needs one later must
// copy it before returning. Delivery is synchronous: the listener may call back into the backend
// while the raising method is still on the stack.
void Deliver(SessionListener* listener, const SessionEvent& e) {
    if (listener != nullptr) listener->OnEvent(&e);
}

// Event 1013: sender 0, the recipient and the text, cut to 127 bytes so the
// field stays terminated.
void RaiseChat(SessionListener* listener, const char* text, int32_t recipient) {
    SessionEvent e;
    e.code = kEventChat;
    e.SetInt(0, 0);
    e.SetInt(1, recipient);
    if (text != nullptr) {
        const size_t n = strnlen(text, kChatTextBytes - 1);
        std::memcpy(e.payload + kChatTextOffset, text, n);
    }
    Deliver(listener, e);
}

// Payload layout: player at byte 0, size at byte 4, the preference bytes from byte 8. The size is
// not checked here; both callers compare it with kSessionPrefsMaxBytes first and must keep doing
// so.
void RaisePrefs(SessionListener* listener, const uint8_t* bytes, uint32_t size, int32_t player) {
    SessionEvent e;
    e.code = kEventPlayerPrefs;
    e.SetInt(0, player);
    e.SetInt(1, int32_t(size));
    if (size > 0 && bytes != nullptr) std::memcpy(e.payload + 8, bytes, size);
    Deliver(listener, e);
}

}  // namespace session_cpp

using namespace session_cpp;

// --- single player -----------------------------------------------------------------

SinglePlayerBackend::SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePlayerPrefs)
    : m_listener(listener), m_manualStart(manualStart), m_usePlayerPrefs(usePlayerPrefs) {}

// The first poll starts the game at once unless a manual start or player preferences were asked
// for; then it waits for StartGame to set m_started. The running event is raised once per backend.
int32_t SinglePlayerBackend::Poll() {
    if (m_running) return kSessionOk;
    if ((m_manualStart || m_usePlayerPrefs) && !m_started) return kSessionOk;
    SessionEvent e;
    e.code = kEventRunning;
    // Set before delivery, so a listener that polls again from inside the event does not raise it
    // twice.
    m_running = true;
    Deliver(m_listener, e);
    return kSessionOk;
}

int32_t SinglePlayerBackend::AddPlayer(const SessionPlayer& player, int32_t* handle) {
    if (player.number != 1) return kSessionPlayerOutOfRange;
    *handle = 0;
    return kSessionOk;
}

int32_t SinglePlayerBackend::AddLocalInput(int32_t, const uint8_t* bytes, int32_t size) {
    if (!m_running) return kSessionNotRunning;
    // Input is ORed in, so several calls within one frame add up: 0x01 followed by 0x04 leaves
    // 0x05. AdvanceFrame clears the bits for the next frame.
    for (int32_t k = 0; k < size && k < kGameInputMaxBytes; ++k) m_input.bits[k] |= bytes[k];
    return kSessionOk;
}

int32_t SinglePlayerBackend::SyncInput(uint8_t* out, int32_t size, int32_t* disconnectFlags) {
    // A negative size copies nothing and a large one is cut to kGameInputMaxBytes, the most that
    // m_input can supply. Bytes of out beyond that are left untouched.
    const int32_t n = size < 0 ? 0 : size > kGameInputMaxBytes ? kGameInputMaxBytes : size;
    std::memcpy(out, m_input.bits, size_t(n));
    if (disconnectFlags != nullptr) *disconnectFlags = 0;
    return kSessionOk;
}

int32_t SinglePlayerBackend::AdvanceFrame() {
    ++m_frame;
    std::memset(m_input.bits, 0, sizeof m_input.bits);
    return kSessionOk;
}

// With preferences in use the order is SetPlayerPrefs, StartGame, Poll; starting before the
// preferences are set is refused.
int32_t SinglePlayerBackend::StartGame() {
    if (m_usePlayerPrefs && !m_prefsSet) return kSessionNotAllowed;
    m_started = true;
    return kSessionOk;
}

int32_t SinglePlayerBackend::RaiseMessageEvent(const char* text, int32_t recipient) {
    RaiseChat(m_listener, text, recipient);
    return kSessionOk;
}

int32_t SinglePlayerBackend::SetPlayerPrefs(const uint8_t* bytes, uint32_t size) {
    // Preferences are accepted only when the session was created to use them and only before the
    // running event. They may be set repeatedly until then, each call raising its own event.
    if (!(m_usePlayerPrefs && !m_running)) return kSessionNotAllowed;
    if (size > kSessionPrefsMaxBytes) return kSessionPrefsTooLarge;
    RaisePrefs(m_listener, bytes, size, 0);
    m_prefsSet = true;
    return kSessionOk;
}

// --- input queue -------------------------------------------------------------------

InputQueue::InputQueue(int32_t inputSize) { Init(-1, inputSize); }

// Also called by the constructor with id -1; Sync::Init then calls it again to give the queue its
// player index.
void InputQueue::Init(int32_t queueId, int32_t inputSize) {
    id = queueId;
    field1 = 1;
    for (int32_t& u : unset) u = -1;
    zero[0] = zero[1] = 0;
    extra.Init(nullptr, inputSize);
    for (GameInput& g : inputs) g.Init(nullptr, inputSize);
}

// --- synchroniser ------------------------------------------------------------------

Sync::Sync(void*) {}

// The listener allocated these buffers in SaveGameState, so they go back through FreeBuffer rather
// than delete. The listener must therefore outlive this object.
Sync::~Sync() {
    for (SavedFrame& f : m_frames) {
        if (m_listener != nullptr) {
            if (f.state != nullptr) m_listener->FreeBuffer(f.state);
            if (f.idList != nullptr) m_listener->FreeBuffer(f.idList);
        }
        f.state = f.idList = nullptr;
    }
}

// Maps a frame number to its place in the ring. The remainder of a negative number is negative in
// C++, so it is shifted up: frame -1 gives the last slot, kSyncSavedFrames - 1.
int32_t Sync::Slot(int32_t frame) {
    const int32_t r = frame % kSyncSavedFrames;
    return r < 0 ? r + kSyncSavedFrames : r;
}

void Sync::Init(const SyncConfig& config) {
    m_config = config;
    m_listener = config.listener;
    frameCount = 0;
    m_flag = false;
    m_setting = config.setting;
    m_queues.clear();
    for (int32_t p = 0; p < config.players; ++p) {
        m_queues.emplace_back(config.inputSize);
        m_queues.back().Init(p, config.inputSize);
    }
}

// Stores the state as it is before frame frameCount is simulated. The slot's former buffers are
// released first, whether they belong to an older frame or to an earlier save of this same frame,
// so pointers taken from the slot before this call are dead afterwards.
void Sync::SaveCurrentFrame() {
    SavedFrame& f = m_frames[Slot(frameCount)];
    if (f.state != nullptr) m_listener->FreeBuffer(f.state);
    if (f.idList != nullptr) m_listener->FreeBuffer(f.idList);
    f.state = f.idList = nullptr;
    f.stateSize = 0;
    f.idListSize = 0;
    f.frame = frameCount;
    f.zero = 0;
    // The listener reports the size as unsigned while the slot keeps it signed, hence the
    // temporary.
    uint32_t size = 0;
    m_listener->SaveGameState(&f.state, &size, &f.idList, &f.idListSize);
    f.stateSize = int32_t(size);
    f.checksum = Sync_Checksum(f.state, f.stateSize);
    Rollback_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", f.frame, f.stateSize, f.checksum);
    m_lastSavedFrame = frameCount;
}

// The counter moves first so that the state just produced is filed under the number of the frame
// that will start from it.
void Sync::IncrementFrame() {
    ++frameCount;
    SaveCurrentFrame();
}

// Takes the game back to a saved frame. The slot stays filled, so the same frame can be loaded
// again, and the frames after it are overwritten as the game advances anew.
void Sync::LoadFrame(int32_t frame) {
    SavedFrame& f = m_frames[Slot(frame)];
    // The slot is shared by all frames that are kSyncSavedFrames apart, so a mismatch means the
    // wanted frame was overwritten or never saved.
    if (f.frame != frame) {
        Rollback_AssertFailed("state->frame == frame", __FILE__, __LINE__);
        return;
    }
    Rollback_Log("=== Loading frame info %d (size: %d  checksum: %08x).\n", f.frame, f.stateSize, f.checksum);
    if (f.state == nullptr || f.stateSize == 0) {
        Rollback_AssertFailed("state->state && state->state_size", __FILE__, __LINE__);
        return;
    }
    m_listener->LoadGameState(f.state, f.stateSize, f.idList, f.idListSize);
    // Moving the counter back makes the next IncrementFrame save frame + 1 again, into the slot
    // that frame used the first time.
    frameCount = f.frame;
    m_lastSavedFrame = f.frame;
}

// A Fletcher-style sum over little-endian 16-bit words, taken as signed. Both sums start at
// 0xFFFF, so null or empty data gives 0xFFFFFFFF. The bytes 01 00 make sum1 0x10000 and sum2
// 0x1FFFF, which fold to 1 and 0x10000, and the result is 0x00010001.
uint32_t Sync_Checksum(const uint8_t* data, int32_t size) {
    if (data == nullptr || size < 0) size = 0;
    uint32_t sum1 = 0xFFFF, sum2 = 0xFFFF;
    int32_t words = size / 2;
    const uint8_t* p = data;
    // The folds shift right with sign extension, as on signed 32-bit sums.
    auto fold = [](uint32_t s) { return (s & 0xFFFF) + uint32_t(int32_t(s) >> 16); };
    while (words > 0) {
        // Folding once per block of at most 360 words, instead of after each word, keeps the sums
        // from growing without limit. The block length affects the result, because the fold treats
        // the sums as signed, so changing it can change checksums.
        const int32_t block = words > 360 ? 360 : words;
        words -= block;
        for (int32_t k = 0; k < block; ++k, p += 2) {
            const int16_t w = int16_t(uint16_t(p[0] | (p[1] << 8)));
            sum1 += uint32_t(int32_t(w));
            sum2 += sum1;
        }
        sum1 = fold(sum1);
        sum2 = fold(sum2);
    }
    // A trailing odd byte is added as an unsigned value, without the sign extension the words get,
    // and is folded only in the return expression.
    if ((size & 1) != 0) {
        sum1 += data[size - 1];
        sum2 += sum1;
    }
    // The two closing folds differ: the high half shifts sum2 as unsigned, the low half shifts
    // sum1 with its sign.
    return (((sum2 >> 16) + (sum2 & 0xFFFF)) << 16) | ((sum1 & 0xFFFF) + uint32_t(int32_t(sum1) >> 16));
}

// --- sync test ---------------------------------------------------------------------

SyncTestBackend::SyncTestBackend(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart,
                                 bool usePlayerPrefs)
    : m_listener(listener),
      m_players(players < 0 ? 0 : players),
      m_inputSize(inputSize < 0 ? 0 : inputSize),
      m_manualStart(manualStart),
      m_usePlayerPrefs(usePlayerPrefs) {
    SyncConfig config;
    config.listener = listener;
    config.setting = 8;
    m_sync.Init(config);
    m_current.resize(size_t(m_players));
}

SyncTestBackend::~SyncTestBackend() = default;

int32_t SyncTestBackend::Poll() {
    if (m_running) return kSessionOk;
    if ((m_manualStart || m_usePlayerPrefs) && !m_started) return kSessionOk;
    SessionEvent e;
    e.code = kEventRunning;
    m_running = true;
    Deliver(m_listener, e);
    return kSessionOk;
}

int32_t SyncTestBackend::AddPlayer(const SessionPlayer& player, int32_t* handle) {
    // Player numbers start at 1 and handles at 0, so player 3 gets handle 2. The handle indexes
    // m_current in AddLocalInput.
    if (player.number < 1 || player.number > m_players) return kSessionPlayerOutOfRange;
    *handle = player.number - 1;
    return kSessionOk;
}

int32_t SyncTestBackend::AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) {
    if (!m_running) return kSessionNotRunning;
    if (handle < 0 || handle >= m_players) return kSessionPlayerOutOfRange;
    for (int32_t k = 0; k < size && k < kGameInputMaxBytes; ++k) m_current[size_t(handle)].bits[k] |= bytes[k];
    return kSessionOk;
}

// Chooses the inputs the frame is simulated with and keeps them in m_last. In normal play these
// are the collected ones; during a replay they are those recorded by AdvanceFrame, so both runs
// see identical input.
int32_t SyncTestBackend::SyncInput(uint8_t* out, int32_t, int32_t* disconnectFlags) {
    if (!m_rollingBack) {
        // Later frames are saved by IncrementFrame, which never saves frame 0, so the starting
        // state has to be stored here before the first simulation changes it.
        if (m_sync.frameCount == 0) m_sync.SaveCurrentFrame();
        if (m_randomInput && m_players >= 2) {
            // Player 0 keeps the real input; the others are overwritten. The replay does not draw
            // new numbers, since it reads m_saved.
            for (int32_t p = 1; p < m_players; ++p) {
                for (int32_t k = 0; k < m_inputSize && k < kGameInputMaxBytes; ++k) {
                    m_current[size_t(p)].bits[k] = uint8_t(std::rand());
                }
            }
        }
        m_last = m_current;
    } else {
        m_last = m_saved;
    }
    for (int32_t p = 0; p < m_players; ++p) {
        // Players are packed m_inputSize bytes apart: with 4-byte inputs, player 2 starts at byte
        // 8. The size argument is not consulted, so out must have room for m_players * m_inputSize
        // bytes.
        const int32_t n = m_inputSize < kGameInputMaxBytes ? m_inputSize : kGameInputMaxBytes;
        if (size_t(p) < m_last.size()) std::memcpy(out + p * m_inputSize, m_last[size_t(p)].bits, size_t(n));
    }
    if (disconnectFlags != nullptr) *disconnectFlags = 0;
    return kSessionOk;
}

// Called after each simulated frame, and again from within itself when the listener replays that
// frame. With frame 4 verified, going from 4 to 5 saves frame 5, loads 4, has the listener
// simulate it again, and compares the two saves of frame 5.
int32_t SyncTestBackend::AdvanceFrame() {
    const int32_t before = m_sync.frameCount;
    m_sync.IncrementFrame();
    for (GameInput& g : m_current) std::memset(g.bits, 0, sizeof g.bits);
    // The nested call of a replay stops here: it has saved the replayed state, and the outer call
    // does the comparison. Without this return the recorded results would be replaced and replays
    // would nest without end.
    if (m_rollingBack) return kSessionOk;

    const int32_t frame = m_sync.frameCount;
    m_savedFrame = frame;
    // The replay's SyncInput hands these out in place of the live input, which was cleared above.
    m_saved = m_last;
    SavedFrame& last = m_sync.GetLastSavedFrame();
    // The state is copied because the replay saves the same frame number into the same slot, which
    // frees the buffer behind last.
    m_savedState.assign(last.state, last.state + (last.state != nullptr ? last.stateSize : 0));
    m_savedChecksum = last.checksum;

    // The two advances from the frame marked by SyncOnFrame are accepted without a replay. Marked
    // at 50, the steps to 51 and 52 only move m_lastVerified; the step to 53 loads 52 and is
    // checked again.
    if (before == m_syncOnFrame || before == m_syncOnFrame + 1) {
        m_lastVerified = frame;
        return kSessionOk;
    }
    if (frame <= m_lastVerified) return kSessionOk;

    m_sync.LoadFrame(m_lastVerified);
    // Must be set before the listener runs, as SyncInput and the nested AdvanceFrame both branch
    // on it.
    m_rollingBack = true;
    m_listener->AdvanceFrame();

    // The replay must advance exactly as far as the original run. A listener that advanced no
    // frame, or more than one, is caught here.
    if (m_savedFrame != m_sync.frameCount) {
        std::cerr << "Frame number " << m_savedFrame << " does not match saved frame number " << frame << std::endl;
        Rollback_BreakIntoDebugger();
    }
    SavedFrame& replayed = m_sync.GetLastSavedFrame();
    // Different checksums mean the same state and input gave two results. Both states are dumped
    // and inspected while the copy and the slot still hold them.
    if (m_savedChecksum != replayed.checksum) {
        m_listener->LogGameState("state-original.log", m_savedState.data(), uint32_t(m_savedState.size()));
        m_listener->LogGameState("state-rollback.log", replayed.state, uint32_t(replayed.stateSize));
        m_listener->InspectGameState(m_savedState.data(), uint32_t(m_savedState.size()), replayed.state,
                                     replayed.stateSize);
        std::cerr << "Checksum for frame " << frame << " does not match saved (" << replayed.checksum
                  << " != " << m_savedChecksum << ")" << std::endl;
        Rollback_BreakIntoDebugger();
    }
    m_lastVerified = frame;
    m_rollingBack = false;
    return kSessionOk;
}

int32_t SyncTestBackend::SetRandomInput(bool on) {
    m_randomInput = on;
    return kSessionOk;
}

// Marks the current frame; the argument plays no part. AdvanceFrame reads the mark.
int32_t SyncTestBackend::SyncOnFrame(int32_t) {
    m_syncOnFrame = m_sync.frameCount;
    return kSessionOk;
}

int32_t SyncTestBackend::StartGame() {
    if (m_usePlayerPrefs && !m_prefsSet) return kSessionNotAllowed;
    m_started = true;
    return kSessionOk;
}

int32_t SyncTestBackend::RaiseMessageEvent(const char* text, int32_t recipient) {
    RaiseChat(m_listener, text, recipient);
    return kSessionOk;
}

// Shared by both setters, which differ only in the player number put in the event. One successful
// call for any player is enough for StartGame to go ahead.
int32_t SyncTestBackend::Prefs(const uint8_t* bytes, uint32_t size, int32_t player) {
    if (!(m_usePlayerPrefs && !m_running)) return kSessionNotAllowed;
    if (size > kSessionPrefsMaxBytes) return kSessionPrefsTooLarge;
    RaisePrefs(m_listener, bytes, size, player);
    m_prefsSet = true;
    return kSessionOk;
}
int32_t SyncTestBackend::SetPlayerPrefs(const uint8_t* bytes, uint32_t size) { return Prefs(bytes, size, 0); }
int32_t SyncTestBackend::SetPlayerPrefsFor(const uint8_t* bytes, uint32_t size, int32_t player) {
    return Prefs(bytes, size, player);
}

// Outside a replay the current frame is still open, so the one before it is reported: 5 gives 4,
// and 0 is held at 0. During a replay the current frame itself is reported, since its input is
// already fixed.
int32_t SyncTestBackend::GetConfirmedFrame() {
    const int32_t f = m_rollingBack ? m_sync.frameCount : m_sync.frameCount - 1;
    return f < 0 ? 0 : f;
}

// --- session functions -------------------------------------------------------------

RollbackSession* Session_Create() { return new RollbackSession(); }

// The session owns its backend. Null is accepted.
void Session_Destroy(RollbackSession* s) {
    if (s == nullptr) return;
    delete s->backend;
    delete s;
}

int32_t Session_StartSinglePlayer(RollbackSession* s, SessionListener* listener, bool manualStart, bool usePrefs) {
    if (s == nullptr) return kSessionNoBackend;
    // The new backend is in place before the old one is deleted, so s->backend never points at a
    // destroyed object, and the old one stays if construction throws.
    Backend* old = s->backend;
    s->backend = new SinglePlayerBackend(listener, manualStart, usePrefs);
    delete old;
    return kSessionOk;
}

int32_t Session_StartSyncTest(RollbackSession* s, SessionListener* listener, int32_t players, int32_t inputSize,
                              bool manualStart, bool usePrefs) {
    if (s == nullptr) return kSessionNoBackend;
    Backend* old = s->backend;
    s->backend = new SyncTestBackend(listener, players, inputSize, manualStart, usePrefs);
    delete old;
    return kSessionOk;
}

// Expands to a null check and a return, so it has to be the last statement of its function, which
// must name its session parameter s.
#define SESSION_CALL(call) \
    if (s == nullptr || s->backend == nullptr) return kSessionNoBackend; \
    return s->backend->call

int32_t Session_Poll(RollbackSession* s) {
    if (s == nullptr || s->backend == nullptr) return kSessionNoBackend;
    const int32_t r = s->backend->Poll();
    // Statistics are refreshed on each poll, whatever result the poll gave.
    s->backend->UpdateStats(&s->stats);
    return r;
}
int32_t Session_AddPlayer(RollbackSession* s, const SessionPlayer& player, int32_t* handle) {
    SESSION_CALL(AddPlayer(player, handle));
}
int32_t Session_AddLocalInput(RollbackSession* s, int32_t handle, const uint8_t* bytes, int32_t size) {
    SESSION_CALL(AddLocalInput(handle, bytes, size));
}
int32_t Session_SyncInput(RollbackSession* s, uint8_t* out, int32_t size, int32_t* flags) {
    SESSION_CALL(SyncInput(out, size, flags));
}
int32_t Session_AdvanceFrame(RollbackSession* s) { SESSION_CALL(AdvanceFrame()); }
int32_t Session_GetConfirmedFrame(RollbackSession* s) {
    // The result is a frame number rather than a status, so a missing backend is reported as -1,
    // which neither backend's own clamped result can be mistaken for.
    if (s == nullptr || s->backend == nullptr) return -1;
    return s->backend->GetConfirmedFrame();
}
int32_t Session_SetFrameDelay(RollbackSession* s, int32_t frames) { SESSION_CALL(SetFrameDelay(frames)); }
int32_t Session_SetExtraNetworkLatency(RollbackSession* s, int32_t ms) { SESSION_CALL(SetExtraNetworkLatency(ms)); }
int32_t Session_SetRandomInput(RollbackSession* s, bool on) { SESSION_CALL(SetRandomInput(on)); }
int32_t Session_SyncOnFrame(RollbackSession* s, int32_t fromRoomChange) { SESSION_CALL(SyncOnFrame(fromRoomChange)); }
int32_t Session_StartGame(RollbackSession* s) { SESSION_CALL(StartGame()); }
int32_t Session_SetPlayerPrefs(RollbackSession* s, const uint8_t* bytes, uint32_t size) {
    SESSION_CALL(SetPlayerPrefs(bytes, size));
}
int32_t Session_SetPlayerPrefsFor(RollbackSession* s, const uint8_t* bytes, uint32_t size, int32_t player) {
    SESSION_CALL(SetPlayerPrefsFor(bytes, size, player));
}
#undef SESSION_CALL

// --- log, switches, assertions -----------------------------------------------------

namespace session_cpp {

// The one-time reads, each done once under the lock.
std::mutex g_logLock;
// Each flag records that a setting was looked up, not what it was, so a negative answer is
// remembered too and the environment is not read for each log line.
bool g_logRead = false, g_fileRead = false, g_startRead = false;
bool g_logOn = false;
FILE* g_logFile = nullptr;
int64_t g_startMs = 0;
RollbackAssertHandler g_assertHandler = nullptr;

}  // namespace session_cpp

// True for text that begins with a nonzero integer, or for "true" in any letter case: "1", "-3"
// and "TRUE" count, while "0", "yes" and an unset variable do not.
bool Rollback_GetConfigBool(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    char text[1025];
    std::snprintf(text, sizeof text, "%s", value);
    if (std::atoi(text) != 0) return true;
    return strcasecmp(text, "true") == 0;
}

int32_t Rollback_GetProcessId() { return int32_t(getpid()); }

// Makes the next log call read the switches again and restart the clock. The file name depends
// only on the process id, so logging to a file again truncates the earlier one.
void Rollback_ResetLog() {
    if (g_logFile != nullptr) std::fclose(g_logFile);
    g_logFile = nullptr;
    g_logOn = false;
    g_startMs = 0;
    g_logRead = g_fileRead = g_startRead = false;
}

void Rollback_Log(const char* format, ...) {
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        if (!g_logRead) {
            g_logRead = true;
            g_logOn = Rollback_GetConfigBool("ggpo_log");
        }
        if (!g_logOn) return;
        if (!g_fileRead) {
            g_fileRead = true;
            if (Rollback_GetConfigBool("ggpo_log_file") && g_logFile == nullptr) {
                char name[64];
                std::snprintf(name, sizeof name, "log-%d.log", Rollback_GetProcessId());
                g_logFile = std::fopen(name, "w");
            }
        }
        if (!g_startRead) {
            // The clock starts at the first line actually logged, so times count from there. An
            // elapsed 12345 ms is printed as "12.345".
            g_startRead = true;
            g_startMs = Timing_GetMicroseconds() / 1000;
        }
    }
    const int64_t elapsed = Timing_GetMicroseconds() / 1000 - g_startMs;
    FILE* out = g_logFile != nullptr ? g_logFile : stdout;
    std::fprintf(out, "%d.%03d : ", int32_t(elapsed / 1000), int32_t(elapsed % 1000));
    va_list args;
    va_start(args, format);
    std::vfprintf(out, format, args);
    va_end(args);
    // Flushed after each line, so that what was logged is not lost in the buffer if the process
    // dies.
    std::fflush(out);
}

void Rollback_SetAssertHandler(RollbackAssertHandler handler) { g_assertHandler = handler; }

// Returns only when a handler is installed; otherwise it shows the message and ends the process.
// Callers must therefore leave their own function afterwards, as Sync::LoadFrame does.
void Rollback_AssertFailed(const char* condition, const char* file, int32_t line) {
    char message[1024];
    std::snprintf(message, sizeof message, "Assertion: %s @ %s:%d (pid:%d)", condition, file, line,
                  Rollback_GetProcessId());
    // Passed as an argument, not as the format, because the condition text may contain percent
    // signs.
    Rollback_Log("%s\n\n\n\n", message);
    if (g_assertHandler != nullptr) {
        g_assertHandler(message);
        return;
    }
    std::fprintf(stderr, "%s\n", message);
    const char* buttons[] = {"OK"};
    win32::ShowMessageBox(nullptr, "GGPO Assertion Failed", message, buttons, 1);
    std::exit(1);
}

// Stops in a debugger if one is attached and otherwise does nothing. Linux reports the tracing
// process as TracerPid in this file, with 0 for none.
void Rollback_BreakIntoDebugger() {
    FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return;
    char line[256];
    long tracer = 0;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "TracerPid:", 10) == 0) {
            tracer = std::strtol(line + 10, nullptr, 10);
            break;
        }
    }
    std::fclose(status);
    // Without a tracer, SIGTRAP would by default kill the process, so it is raised only when one
    // was found.
    if (tracer != 0) std::raise(SIGTRAP);
}
