// The engine's side of a rollback session: the process-wide session record,
// the listener the session library calls (state save and load, logs, the
// diff report, replayed frames, events), the frame hook that replaces the
// runner's frame while a session exists, the player objects and player
// information, the reset that ends a session, and the runner switches the
// rollback rules need (managed mode, deferred destroy, frame numbers).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "runner/Code/RValue.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/multiplayer/RollbackPrefs.h"
#include "runner/multiplayer/Session.h"

struct CLayer;
class CRoom;
struct RunnerFrame;

namespace Rollback {

class VNSessionListener : public SessionListener {
public:
    bool SaveGameState(uint8_t** state, uint32_t* stateSize, uint8_t** idList, uint32_t* idListSize) override;
    bool CompressState(const uint8_t* in, uint32_t inSize, uint8_t** out, uint32_t* outSize) override;
    bool LoadGameState(const uint8_t* state, int32_t stateSize, const uint8_t* idList, uint32_t idListSize) override;
    bool DecompressState(const uint8_t* in, uint32_t inSize, uint8_t** out, uint32_t* outSize) override;
    bool LogGameState(const char* name, const uint8_t* state, uint32_t size) override;
    bool InspectGameState(const uint8_t* base, uint32_t baseSize, const uint8_t* other, int32_t otherSize) override;
    uint8_t* AllocBuffer(uint32_t size) override;
    void FreeBuffer(uint8_t* block) override;
    bool AdvanceFrame() override;
    bool OnEvent(const SessionEvent* event) override;
    bool CheckPlayerObjects() override;
};

}  // namespace Rollback

Rollback::VNSessionListener* Rollback_GetListener();

struct PlayerInfo {
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    std::string status;
    bool guest = false;
    std::string userId;
};

// Session types.
constexpr int32_t kRollbackSinglePlayer = 0;
constexpr int32_t kRollbackSyncTest = 1;
constexpr int32_t kRollbackNetwork = 2;
constexpr int32_t kRollbackNoSession = 3;

// The rollback record besides what the builtin variables read (created,
// running, the current frame and the last event live in g_RollbackState).
struct RollbackSessionState {
    RollbackSession* session = nullptr;
    int32_t type = kRollbackNoSession;
    bool ended = false;
    bool assigned = false;
    bool lateJoined = false;
    bool startEventRaised = false;
    bool playerObjectsPending = true;
    int32_t players = 0;
    int32_t localPlayer = -1;
    std::map<int32_t, int32_t> playerObjects;
    std::map<int32_t, PlayerInfo> playerInfos;
    int32_t inputFrameDelay = -1;
    int32_t extraLatency = 0;
    int32_t sessionSeed = 0;
    int32_t playerObject = -1;
    std::string playerLayer;
    bool displayEvents = true;
    bool randomInput = true;
    bool manualStart = false;
    bool lateJoinWanted = false;
    bool usePlayerPrefs = false;
    PrefsBlock localPrefs;
    std::map<int32_t, PrefsBlock> playerPrefs;
    int64_t nextFrameTime = 0;
    RandomState sessionRandom = {};
};
extern RollbackSessionState g_Rollback;

// --- the runner's switches ----------------------------------------------------------

// Whether a rollback game was created or joined and not left.
extern bool g_RollbackInUse;
bool Rollback_InUse();
void Rollback_SetInUse(bool on);
// Managed mode: the managed-object checks of variable writes, and managed
// instances kept out of the collision trees (queries walk them, the
// collision phase tests their pairs itself).
void Rollback_EnableManagedMode();
void Rollback_DisableManagedMode();
int64_t Rollback_GetCurrentFrame();
void Rollback_SetCurrentFrame(int64_t frame);
int64_t Rollback_GetConfirmedFrame();
void Rollback_SetConfirmedFrame(int64_t frame);
// While on, destroying a managed instance only hides it until its frame has
// passed (the session may roll back to before the destroy).
void Rollback_SetDeferredDestroy(bool on);

// Removes every managed instance of the room at once, without events.
void Room_RemoveManagedInstances(CRoom* room);

// Holds the managed-object lock and the read-only phase with one reason.
class ManagedLock {
public:
    explicit ManagedLock(const char* reason);
    ~ManagedLock();
    ManagedLock(const ManagedLock&) = delete;
    ManagedLock& operator=(const ManagedLock&) = delete;

private:
    const char* m_savedObjectReason;
    const char* m_savedReadOnlyReason;
    const char* m_savedStatus;
    bool m_savedStarted;
};
constexpr const char* kLockBeforeStart = "Managed object can't be changed before the game has started";
constexpr const char* kLockDraw = "Managed object can't be changed during the draw event";

// --- the frame and the players --------------------------------------------------------

void Rollback_Frame(RunnerFrame* frame);
bool Rollback_AdvanceFrame();
void Rollback_CreatePlayerObjects();
void Rollback_CreatePlayerObject(CLayer* layer, int32_t player);
int32_t& PlayerObjects_At(int32_t player);
void PlayerInfo_Add(int32_t player, bool guest);
void PlayerInfo_SetStatus(int32_t player, const char* text);
void Rollback_GetUserInfo(RValue* result, int32_t player);
// The end of a session (see the .cpp for what stays).
void Rollback_Reset();

// --- listener services -----------------------------------------------------------

void Rollback_DumpStateSummary(const uint8_t* bytes, uint32_t size);
void Rollback_EndSession();
void Rollback_RaiseEvent(int32_t code, RValue* eventStruct);
void Rollback_RaiseStartEvent(bool firstStart, bool lateJoin);
// Switches between the session's random state (seed read-only) and the
// game's own.
void Rollback_UseSessionRandom();
void Rollback_UseGameRandom();

// The builtins and variables of rollback scripts.
void Builtins_RegisterRollback();
void Variables_RegisterRollback();
// Everything back to the state at start-up, the kept settings too (tests
// and game end).
void Rollback_ResetAll();
