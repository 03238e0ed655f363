// The rollback session library: a session handle over one backend, the
// listener the engine implements, the input record, and the two backends of
// this system — one local player without rollback, and the sync test, which
// simulates every frame twice (live, then replayed from the previous frame's
// saved state) and reports a frame whose state checksum differs.
//
// The library knows nothing of the engine; it talks to the game only
// through the listener. Main thread only, except the log's one-time reads.
#pragma once

#include <cstdint>
#include <vector>

// Result codes of the backend operations.
enum SessionResult : int32_t {
    kSessionOk = 0,
    kSessionNoBackend = 1,
    kSessionPlayerOutOfRange = 3,
    kSessionUnsupported = 5,
    kSessionNotRunning = 6,
    kSessionNotAllowed = 11,
    kSessionPrefsTooLarge = 14,
};

constexpr int32_t kGameInputMaxBytes = 30;
constexpr uint32_t kSessionPrefsMaxBytes = 800;

// One frame's input of one or all players.
struct GameInput {
    int32_t frame = -1;
    int32_t reserved = -1;
    int32_t size = 0;
    uint8_t bits[kGameInputMaxBytes] = {};

    // size must be 1 to 30 (an assertion failure otherwise); source may be null.
    void Init(const uint8_t* source, int32_t newSize);
};

struct SessionPlayer {
    int32_t kind = 0;    // 0 for the first player, 1 for the others
    int32_t number = 1;  // 1-based
};

// What a backend hands to the listener: the code and up to 812 bytes of
// payload (32-bit fields in order, or text and bytes where named).
struct SessionEvent {
    int32_t code = 0;
    uint8_t payload[812] = {};

    int32_t Int(int32_t index) const;
    void SetInt(int32_t index, int32_t value);
};
static_assert(sizeof(SessionEvent) == 816);

enum SessionEventCode : int32_t {
    kEventConnected = 1000,
    kEventSynchronising = 1001,
    kEventSynchronised = 1002,
    kEventRunning = 1003,
    kEventDisconnected = 1004,
    kEventTimeSync = 1005,
    kEventInterrupted = 1006,
    kEventResumed = 1007,
    kEventGameFull = 1008,
    kEventPlayerAssigned = 1009,
    kEventClientVersion = 1010,
    kEventProtocolVersion = 1011,
    kEventGameEnded = 1012,
    kEventChat = 1013,
    kEventPlayerPrefs = 1014,
    kEventLatencyTooHigh = 1015,
    kEventPlayerJoined = 1016,
};
// Offsets in the chat event's payload: sender, recipient, then the text.
constexpr int32_t kChatTextOffset = 8;
constexpr int32_t kChatTextBytes = 128;

struct SessionStats {
    int32_t fields[16] = {};
};
// The fields the engine's listener writes: the instance section's byte size
// and instance count of the last saved state.
constexpr int32_t kStatsInstanceBytes = 12;
constexpr int32_t kStatsInstanceCount = 13;

class SessionListener {
public:
    virtual bool SaveGameState(uint8_t** state, uint32_t* stateSize, uint8_t** idList, uint32_t* idListSize) = 0;
    virtual bool CompressState(const uint8_t* in, uint32_t inSize, uint8_t** out, uint32_t* outSize) = 0;
    virtual bool LoadGameState(const uint8_t* state, int32_t stateSize, const uint8_t* idList,
                               uint32_t idListSize) = 0;
    virtual bool DecompressState(const uint8_t* in, uint32_t inSize, uint8_t** out, uint32_t* outSize) = 0;
    virtual bool LogGameState(const char* name, const uint8_t* state, uint32_t size) = 0;
    virtual bool InspectGameState(const uint8_t* base, uint32_t baseSize, const uint8_t* other, int32_t otherSize) = 0;
    virtual uint8_t* AllocBuffer(uint32_t size) = 0;
    virtual void FreeBuffer(uint8_t* block) = 0;
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(const SessionEvent* event) = 0;
    virtual bool CheckPlayerObjects() = 0;
    virtual ~SessionListener() = default;
};

class Backend {
public:
    virtual ~Backend() = default;
    virtual int32_t Poll() { return kSessionOk; }
    virtual int32_t AddPlayer(const SessionPlayer& player, int32_t* handle) = 0;
    virtual int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) = 0;
    virtual int32_t SyncInput(uint8_t* out, int32_t size, int32_t* disconnectFlags) = 0;
    virtual int32_t AdvanceFrame() { return kSessionOk; }
    virtual int32_t Reserved6() { return kSessionOk; }
    virtual int32_t Reserved7() { return kSessionOk; }
    virtual int32_t SetFrameDelay(int32_t) { return kSessionUnsupported; }
    virtual int32_t Reserved9() { return kSessionUnsupported; }
    virtual int32_t Reserved10() { return kSessionUnsupported; }
    virtual int32_t Reserved11() { return kSessionUnsupported; }
    virtual int32_t SetRandomInput(bool) { return kSessionUnsupported; }
    virtual int32_t SyncOnFrame(int32_t) { return kSessionUnsupported; }
    virtual int32_t StartGame() { return kSessionUnsupported; }
    virtual int32_t RaiseMessageEvent(const char*, int32_t) { return kSessionUnsupported; }
    virtual int32_t SetPlayerPrefsFor(const uint8_t*, uint32_t, int32_t) { return kSessionUnsupported; }
    virtual int32_t SetPlayerPrefs(const uint8_t*, uint32_t) { return kSessionUnsupported; }
    virtual int32_t Reserved18() { return kSessionUnsupported; }
    virtual int32_t SetExtraNetworkLatency(int32_t) { return kSessionUnsupported; }
    virtual int32_t GetConfirmedFrame() { return -1; }
    virtual void UpdateStats(SessionStats*) {}
};

class SinglePlayerBackend : public Backend {
public:
    SinglePlayerBackend(SessionListener* listener, bool manualStart, bool usePlayerPrefs);
    int32_t Poll() override;
    int32_t AddPlayer(const SessionPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SyncInput(uint8_t* out, int32_t size, int32_t* disconnectFlags) override;
    int32_t AdvanceFrame() override;
    int32_t GetConfirmedFrame() override { return m_frame; }
    int32_t SyncOnFrame(int32_t) override { return kSessionOk; }
    int32_t StartGame() override;
    int32_t RaiseMessageEvent(const char* text, int32_t recipient) override;
    int32_t SetPlayerPrefs(const uint8_t* bytes, uint32_t size) override;

private:
    SessionListener* m_listener;
    bool m_running = false;
    int32_t m_frame = -1;
    GameInput m_input;
    bool m_manualStart, m_usePlayerPrefs;
    bool m_prefsSet = false, m_started = false;
};

// The per-player input queue: constructed with its initial values, never
// filled in this system.
struct InputQueue {
    int32_t id = -1;
    int32_t field1 = 1;
    int32_t unset[7] = {-1, -1, -1, -1, -1, -1, -1};
    int32_t zero[2] = {0, 0};
    GameInput inputs[128];
    GameInput extra;

    explicit InputQueue(int32_t inputSize = 4);
    void Init(int32_t queueId, int32_t inputSize);
};

struct SavedFrame {
    uint8_t* state = nullptr;
    int32_t stateSize = 0;
    uint8_t* idList = nullptr;
    uint32_t idListSize = 0;
    int32_t frame = 0;
    int32_t zero = 0;
    uint32_t checksum = 0;
};

struct SyncConfig {
    SessionListener* listener = nullptr;
    int32_t setting = 8;
    int32_t players = 0;
    int32_t inputSize = 0;
};

constexpr int32_t kSyncSavedFrames = 22;

// The frame synchroniser: the saved states of the last 22 frames.
class Sync {
public:
    explicit Sync(void* unused = nullptr);
    virtual ~Sync();
    void Init(const SyncConfig& config);
    void SaveCurrentFrame();
    void IncrementFrame();
    void LoadFrame(int32_t frame);
    SavedFrame& GetLastSavedFrame() { return m_frames[Slot(m_lastSavedFrame)]; }
    SavedFrame& SlotOf(int32_t frame) { return m_frames[Slot(frame)]; }
    static int32_t Slot(int32_t frame);

    int32_t frameCount = 0;

private:
    SessionListener* m_listener = nullptr;
    SavedFrame m_frames[kSyncSavedFrames];
    int32_t m_lastSavedFrame = -1;
    SyncConfig m_config;
    bool m_flag = false;
    int32_t m_setting = 0;
    std::vector<InputQueue> m_queues;
};

// The checksum of a state block (Fletcher-like over signed 16-bit words).
uint32_t Sync_Checksum(const uint8_t* data, int32_t size);

class SyncTestBackend : public Backend {
public:
    SyncTestBackend(SessionListener* listener, int32_t players, int32_t inputSize, bool manualStart,
                    bool usePlayerPrefs);
    ~SyncTestBackend() override;
    int32_t Poll() override;
    int32_t AddPlayer(const SessionPlayer& player, int32_t* handle) override;
    int32_t AddLocalInput(int32_t handle, const uint8_t* bytes, int32_t size) override;
    int32_t SyncInput(uint8_t* out, int32_t size, int32_t* disconnectFlags) override;
    int32_t AdvanceFrame() override;
    int32_t SetRandomInput(bool on) override;
    int32_t SyncOnFrame(int32_t) override;
    int32_t StartGame() override;
    int32_t RaiseMessageEvent(const char* text, int32_t recipient) override;
    int32_t SetPlayerPrefs(const uint8_t* bytes, uint32_t size) override;
    int32_t SetPlayerPrefsFor(const uint8_t* bytes, uint32_t size, int32_t player) override;
    int32_t GetConfirmedFrame() override;

    Sync& Synchroniser() { return m_sync; }

private:
    int32_t Prefs(const uint8_t* bytes, uint32_t size, int32_t player);

    SessionListener* m_listener;
    Sync m_sync;
    int32_t m_players, m_inputSize;
    int32_t m_lastVerified = 0;
    int32_t m_syncOnFrame = -1;
    bool m_rollingBack = false, m_running = false;
    bool m_randomInput = true, m_manualStart, m_usePlayerPrefs;
    bool m_started = false, m_prefsSet = false;
    std::vector<GameInput> m_current, m_last, m_saved;
    int32_t m_savedFrame = 0;
    uint32_t m_savedChecksum = 0;
    std::vector<uint8_t> m_savedState;
};

// The session handle: one backend (null until started) and the stats.
struct RollbackSession {
    Backend* backend = nullptr;
    SessionStats stats;
};

RollbackSession* Session_Create();
void Session_Destroy(RollbackSession* session);
int32_t Session_StartSinglePlayer(RollbackSession* s, SessionListener* listener, bool manualStart, bool usePrefs);
int32_t Session_StartSyncTest(RollbackSession* s, SessionListener* listener, int32_t players, int32_t inputSize,
                              bool manualStart, bool usePrefs);
int32_t Session_Poll(RollbackSession* s);
int32_t Session_AddPlayer(RollbackSession* s, const SessionPlayer& player, int32_t* handle);
int32_t Session_AddLocalInput(RollbackSession* s, int32_t handle, const uint8_t* bytes, int32_t size);
int32_t Session_SyncInput(RollbackSession* s, uint8_t* out, int32_t size, int32_t* flags);
int32_t Session_AdvanceFrame(RollbackSession* s);
int32_t Session_GetConfirmedFrame(RollbackSession* s);
int32_t Session_SetFrameDelay(RollbackSession* s, int32_t frames);
int32_t Session_SetExtraNetworkLatency(RollbackSession* s, int32_t milliseconds);
int32_t Session_SetRandomInput(RollbackSession* s, bool on);
int32_t Session_SyncOnFrame(RollbackSession* s, int32_t fromRoomChange);
int32_t Session_StartGame(RollbackSession* s);
int32_t Session_SetPlayerPrefs(RollbackSession* s, const uint8_t* bytes, uint32_t size);
int32_t Session_SetPlayerPrefsFor(RollbackSession* s, const uint8_t* bytes, uint32_t size, int32_t player);

// --- library services ------------------------------------------------------------

// A log line ("%d.%03d : " and the message) when "ggpo_log" is on: to
// "log-<pid>.log" in the working directory with "ggpo_log_file", else to the
// standard output.
void Rollback_Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Forgets the one-time reads and closes the log file (tests).
void Rollback_ResetLog();
// An environment switch: unset false; a non-zero integer true; else true
// exactly for "true" in any letter case.
bool Rollback_GetConfigBool(const char* name);
int32_t Rollback_GetProcessId();

// An assertion failure: logs "Assertion: %s @ %s:%d (pid:%d)", shows it in a
// message box where there is a display and ends the process with status 1.
// A replaced handler (tests) is called with the formatted text instead.
using RollbackAssertHandler = void (*)(const char* message);
void Rollback_SetAssertHandler(RollbackAssertHandler handler);
void Rollback_AssertFailed(const char* condition, const char* file, int32_t line);
#define ROLLBACK_ASSERT(condition) \
    ((condition) ? (void)0 : Rollback_AssertFailed(#condition, __FILE__, __LINE__))
// Raises SIGTRAP only when a debugger is attached (TracerPid in
// /proc/self/status); otherwise nothing happens and the caller goes on.
void Rollback_BreakIntoDebugger();
