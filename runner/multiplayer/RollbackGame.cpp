/*
 * Runs one rollback session inside the engine's frame loop. Rollback_Frame polls the session,
 * hands it the local input and advances a frame when that input is taken; the session calls back
 * through the listener to save or load state, replay frames through the same
 * Rollback_AdvanceFrame, and report events that become script events. Everything shares
 * g_Rollback, while g_RollbackState and g_RoomRollback hold the frame number and must agree.
 * Session logic has to run with the session's random state in use and drawing with the game's own.
 * An ended session is only flagged at first and is torn down at the start of the next frame.
 */
#include "runner/multiplayer/RollbackGame.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "runner/Buffer/Buffer.h"
#include "runner/Code/Array.h"
#include "runner/Object/CollisionTree.h"
#include "runner/Win32/Win32_Process.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/GC.h"
#include "runner/Graphics/DrawState.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/RollbackState.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/Timing.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackDiff.h"
#include "runner/multiplayer/RollbackInput.h"
#include "runner/multiplayer/RollbackRefCheck.h"
#include "runner/multiplayer/RollbackSnapshot.h"

RollbackSessionState g_Rollback;
bool g_RollbackInUse = false;

namespace rollback_game {

Rollback::VNSessionListener g_listener;
// -1 means that no frame is confirmed, either because there is no session or because none has got
// that far.
int64_t g_confirmedFrame = -1;
// Holds the game's own generator while the session's one is live. Its content only counts while
// g_sessionRandomActive is true.
RandomState g_gameRandom = {};
bool g_sessionRandomActive = false;
// The root hook that was installed before ours, kept so that AddRoots can pass the call on.
GCAddRootsFn g_previousRoots = nullptr;
bool g_rootsInstalled = false;

constexpr int32_t kOtherRollbackStart = 77;
constexpr int32_t kOtherRollbackEvent = 78;

void ConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 1023 characters is cut. The finished text goes out through "%s", so a percent sign
// in a chat message or a player name is printed and not read as a format.
void ConsoleLine(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_DebugConsole->Output("%s", text);
}

// Calls the earlier hook first, so its roots are still marked after ours took its place. Only an
// object needs marking here; an event param of another kind adds nothing.
void AddRoots(GCGeneration* record) {
    if (g_previousRoots != nullptr) g_previousRoots(record);
    if (RValue_Kind(&g_RollbackState.eventParam) == VALUE_OBJECT && g_RollbackState.eventParam.pObj != nullptr)
        GCGeneration_AddObject(record, g_RollbackState.eventParam.pObj, true);
}

// The event param keeps its struct alive between events.
void InstallRoots() {
    // Installing twice would store AddRoots as its own predecessor, and the next collection would
    // then recurse without end.
    if (g_rootsInstalled) return;
    g_rootsInstalled = true;
    g_previousRoots = g_GCAddRoots;
    g_GCAddRoots = AddRoots;
}

// Stores a copy of the value for scripts to read during the event. The old param is released
// first, because the copy initialises its target without looking at what was there. The caller
// still owns its value and frees it.
void SetEventParam(int64_t id, RValue* value) {
    InstallRoots();
    g_RollbackState.eventId = id;
    RValue_Free(&g_RollbackState.eventParam);
    RValue_CopyInit(&g_RollbackState.eventParam, value);
}

// An instance that is destroyed, or whose destroy is deferred, still sits in the room list, so
// both flags have to be tested and not just the managed one.
bool LiveManaged(const CInstance* i) {
    return (i->instanceFlags & kInstanceManaged) != 0 &&
           (i->instanceFlags & (kInstanceDestroyed | kInstanceDestroyDeferred)) == 0;
}

// Seeds whichever generator is live, so the session's random state must be in use when this is
// called. Rollback_Frame sees to that by switching before it polls the session.
void SeedSession() { Random_SeedShifted(uint32_t(g_Rollback.sessionSeed)); }

// Drops the fraction, so 59.94 gives 59 and 0.5 gives 0. Callers must treat 0 as "no speed" and
// not divide by it.
int64_t GameSpeedFps() {
    const double fps = GameSpeed_GetFPS(&g_GameSpeed);
    return fps > 0 ? int64_t(fps) : 0;
}

// Makes up a name only where the players are all local: one player or a sync test. In other
// sessions missing info is an error, reported through ok with an empty name.
std::string DefaultPlayerName(int32_t player, bool* ok) {
    *ok = true;
    if (g_Rollback.players == 1 || g_Rollback.type == kRollbackSyncTest)
        return "local player " + std::to_string(player);
    *ok = false;
    Error_Raise("Failed to get user info for player_id %d.", player);
    return "";
}

// Copies from the byte offset to the end of the payload and adds its own terminator, so text that
// fills the payload is still bounded. The result lives in one static buffer and lasts only until
// the next call. The offset must lie within the payload.
const char* ReadText(const SessionEvent* e, int32_t offset) {
    static char text[sizeof e->payload + 1];
    std::memcpy(text, e->payload + offset, sizeof e->payload - size_t(offset));
    text[sizeof e->payload - size_t(offset)] = '\0';
    return text;
}

// The pointer may have any alignment, since it points into a packed state block. Copying the bytes
// avoids a misaligned read.
uint32_t ReadU32LE(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace rollback_game

using namespace rollback_game;

Rollback::VNSessionListener* Rollback_GetListener() { return &g_listener; }

// --- the runner's switches ----------------------------------------------------------

bool Rollback_InUse() { return g_RollbackInUse; }
void Rollback_SetInUse(bool on) { g_RollbackInUse = on; }

void Rollback_EnableManagedMode() {
    g_ManagedCheckEnabled = true;
    CollisionTree_ExcludeManaged();
}

// Puts managed instances back into the collision trees only if they were taken out, so it may be
// called when managed mode was never on.
void Rollback_DisableManagedMode() {
    g_ManagedCheckEnabled = false;
    if (CollisionTree_ManagedExcluded()) CollisionTree_IncludeManaged();
    g_RoomRollback.gameStarted = false;
    g_RoomRollback.status = "No error";
}

int64_t Rollback_GetCurrentFrame() { return g_RoomRollback.currentFrame; }

// Sets the current and the next frame to the same number. The counter in g_RollbackState is
// separate, so code that changes that one calls this afterwards.
void Rollback_SetCurrentFrame(int64_t frame) {
    g_RoomRollback.currentFrame = frame;
    g_RoomRollback.nextFrame = frame;
}

int64_t Rollback_GetConfirmedFrame() { return g_confirmedFrame; }
void Rollback_SetConfirmedFrame(int64_t frame) { g_confirmedFrame = frame; }
void Rollback_SetDeferredDestroy(bool on) { g_RollbackSessionActive = on; }

void Room_RemoveManagedInstances(CRoom* room) {
    if (room != nullptr) room->FreeManagedInstances();
}

// The old values are saved in the initialisers, before the body overwrites the globals. Locks may
// nest: the depths count up, while reason, status and the started flag show the innermost lock.
// They have to be released in reverse order, which scoped objects do by themselves.
ManagedLock::ManagedLock(const char* reason)
    : m_savedObjectReason(g_ManagedObjectLockReason),
      m_savedReadOnlyReason(g_ManagedReadOnlyReason),
      m_savedStatus(g_RoomRollback.status),
      m_savedStarted(g_RoomRollback.gameStarted) {
    ++g_ManagedObjectLockDepth;
    ++g_ManagedReadOnlyDepth;
    g_ManagedObjectLockReason = reason;
    g_ManagedReadOnlyReason = reason;
    g_RoomRollback.status = reason;
    // Clearing the started flag makes the room state report the game as not started while the lock
    // is held, even in the middle of a running session. The destructor puts the saved value back.
    g_RoomRollback.gameStarted = false;
}

ManagedLock::~ManagedLock() {
    --g_ManagedObjectLockDepth;
    --g_ManagedReadOnlyDepth;
    g_ManagedObjectLockReason = m_savedObjectReason;
    g_ManagedReadOnlyReason = m_savedReadOnlyReason;
    g_RoomRollback.status = m_savedStatus;
    g_RoomRollback.gameStarted = m_savedStarted;
}

// Swaps generators by saving the live state for the game and loading the session's. The flag makes
// a second call harmless; without it the session's state would be saved over the game's.
void Rollback_UseSessionRandom() {
    if (!g_sessionRandomActive) {
        Random_GetState(&g_gameRandom);
        Random_SetState(&g_Rollback.sessionRandom);
        g_sessionRandomActive = true;
    }
    // Set outside the test, so the seed is locked after each call, whether or not a swap took
    // place.
    g_RandomSeedLocked = true;
}

// The reverse swap. The live state is written back to the session record first, so the session's
// random sequence goes on from the same point at the next switch.
void Rollback_UseGameRandom() {
    if (g_sessionRandomActive) {
        Random_GetState(&g_Rollback.sessionRandom);
        Random_SetState(&g_gameRandom);
        g_sessionRandomActive = false;
    }
    g_RandomSeedLocked = false;
}

// --- listener ----------------------------------------------------------------------

namespace Rollback {

// Packs the state together with two things kept outside the room: the frame number and the
// previous input block. On failure it returns before allocating, so the outputs are untouched. On
// success both blocks come from AllocBuffer and are to be released with FreeBuffer.
bool VNSessionListener::SaveGameState(uint8_t** state, uint32_t* stateSize, uint8_t** idList, uint32_t* idListSize) {
    RollbackStateExtras extras;
    extras.frame = uint64_t(g_RollbackState.currentFrame);
    extras.previousInput = Input_GetPreviousBlock().bytes;
    std::vector<uint8_t> block, ids;
    int32_t bytes = 0, count = 0;
    if (!Rollback_SaveState(extras, &block, &ids, &bytes, &count)) return false;
    // The size and instance count only feed the session's statistics and are skipped when there is
    // no session.
    if (g_Rollback.session != nullptr) {
        g_Rollback.session->stats.fields[kStatsInstanceBytes] = bytes;
        g_Rollback.session->stats.fields[kStatsInstanceCount] = count;
    }
    *state = AllocBuffer(uint32_t(block.size()));
    std::memcpy(*state, block.data(), block.size());
    *stateSize = uint32_t(block.size());
    *idList = AllocBuffer(uint32_t(ids.size()));
    // An empty vector may have a null data pointer, so the copy is skipped. The caller still gets
    // a block to free, because AllocBuffer gives at least one byte.
    if (!ids.empty()) std::memcpy(*idList, ids.data(), ids.size());
    *idListSize = uint32_t(ids.size());
    return true;
}

bool VNSessionListener::LoadGameState(const uint8_t* state, int32_t stateSize, const uint8_t* idList,
                                      uint32_t idListSize) {
    if (state == nullptr || stateSize < 0) return false;
    RollbackStateExtras extras;
    // Sized like the block in use before the load, so the restored input has the length the input
    // code works with.
    extras.previousInput.resize(Input_GetPreviousBlock().bytes.size());
    if (!Rollback_LoadState(state, uint32_t(stateSize), idList, idListSize, &extras)) return false;
    Input_GetPreviousBlock().bytes = extras.previousInput;
    // Brings the room's frame counters in line with g_RollbackState after the load. Without this,
    // scripts and the simulation would count from different frames.
    Rollback_SetCurrentFrame(g_RollbackState.currentFrame);
    return true;
}

namespace {
// Shared by both directions. Sizes above the signed 32-bit range are refused because the buffer
// takes an int32_t. Empty output counts as failure, and the outputs are then not written.
bool Transform(const uint8_t* in, uint32_t inSize, uint8_t** out, uint32_t* outSize, bool compress) {
    if (in == nullptr || inSize > 0x7FFFFFFFu) return false;
    IBuffer buffer(int32_t(inSize), buffer_fixed, 1);
    buffer.WriteRaw(eBuffer_U8, in, int32_t(inSize));
    uint32_t produced = 0;
    uint8_t* block = compress ? buffer.Compress(0, -1, &produced) : buffer.Decompress(&produced);
    if (block == nullptr || produced == 0) {
        if (block != nullptr) MemoryManager::Free(block);
        return false;
    }
    *out = new uint8_t[produced];
    // The block from the buffer belongs to MemoryManager, but the listener's FreeBuffer uses
    // delete[]. The result is therefore copied into a new[] block and the original is given back
    // to its own allocator.
    std::memcpy(*out, block, produced);
    *outSize = produced;
    MemoryManager::Free(block);
    return true;
}
}  // namespace

bool VNSessionListener::CompressState(const uint8_t* in, uint32_t inSize, uint8_t** out, uint32_t* outSize) {
    return Transform(in, inSize, out, outSize, true);
}

bool VNSessionListener::DecompressState(const uint8_t* in, uint32_t inSize, uint8_t** out, uint32_t* outSize) {
    return Transform(in, inSize, out, outSize, false);
}

// Prints the summary and then each byte in hex, 32 to a row: the break comes after index 31, 63
// and so on. It returns false even when all was printed.
bool VNSessionListener::LogGameState(const char*, const uint8_t* state, uint32_t size) {
    g_DebugConsole->Output("--------------------------\n");
    Rollback_DumpStateSummary(state, size);
    g_DebugConsole->Output("\n");
    for (uint32_t k = 0; k < size; ++k) {
        g_DebugConsole->Output("%02x ", state[k]);
        if ((k + 1) % 32 == 0) g_DebugConsole->Output("\n");
    }
    g_DebugConsole->Output("\n--------------------------\n");
    return false;
}

// The result says only that the comparison ran, not that the states were equal. A negative size is
// treated as an empty state.
bool VNSessionListener::InspectGameState(const uint8_t* base, uint32_t baseSize, const uint8_t* other,
                                         int32_t otherSize) {
    RollbackDiff context;
    Rollback_DiffStates(context, base, baseSize, other, otherSize < 0 ? 0 : uint32_t(otherSize));
    return true;
}

uint8_t* VNSessionListener::AllocBuffer(uint32_t size) { return new uint8_t[size == 0 ? 1 : size]; }
void VNSessionListener::FreeBuffer(uint8_t* block) { delete[] block; }
bool VNSessionListener::AdvanceFrame() { return Rollback_AdvanceFrame(); }

// Tells whether each listed player has info and a usable avatar. Once the game is running it
// answers true without looking, and an empty list is also true. A missing sprite or one of 1 by 1
// pixels counts as not ready.
bool VNSessionListener::CheckPlayerObjects() {
    if (g_RollbackState.running) return true;
    for (const auto& [player, id] : g_Rollback.playerObjects) {
        (void)id;
        auto info = g_Rollback.playerInfos.find(player);
        if (info == g_Rollback.playerInfos.end()) return false;
        CSprite* s = Sprite_Exists(info->second.avatarSprite) ? Sprite_Data(info->second.avatarSprite) : nullptr;
        if (s == nullptr || (s->width == 1 && s->height == 1)) return false;
    }
    return true;
}

// Updates the session record for the event, fills a struct with its details and raises it to
// scripts at the end. Running and time sync return early, free the struct themselves and raise
// nothing. An unknown code changes no state but still reaches scripts, with an empty struct.
bool VNSessionListener::OnEvent(const SessionEvent* e) {
    RValue s = {{0.0}, 0, VALUE_UNDEFINED};
    JS_NewStruct(&s);
    QXObjectBase* o = s.pObj;
    // Read for each event although not all carry a player; for time sync the same slot is a number
    // of frames.
    const int32_t player = e->Int(0);
    // Only sets flags. The session may be in the middle of the call that led here, so destroying
    // it is left to the next Rollback_Frame.
    auto ended = [] {
        g_Rollback.ended = true;
        g_RollbackState.running = false;
    };
    switch (e->code) {
        case kEventConnected:
            ConsoleLine("Connected to player %d.\n", player);
            // -1 marks a player who is known but has no instance yet.
            g_Rollback.playerObjects[player] = -1;
            o->AddReal("player_id", player, 0);
            break;
        case kEventSynchronising: {
            // The console line appears only for the first step, so the percentage is that of one
            // step: a total of 5 prints 20%. Scripts get each step.
            const int32_t count = e->Int(1), total = e->Int(2);
            // A total of 0 shows no progress rather than dividing by it.
            if (count == 1) ConsoleLine("Synchronizing with player %d, progress: %d%%\n", player, total != 0 ? 100 / total : 0);
            o->AddReal("player_id", player, 0);
            o->AddReal("count", count, 0);
            o->AddReal("total", total, 0);
            break;
        }
        case kEventSynchronised:
            ConsoleLine("Synchronized with player %d.\n", player);
            o->AddReal("player_id", player, 0);
            break;
        case kEventRunning: {
            ConsoleLine("Game is running! You are player %u.\n", uint32_t(g_Rollback.localPlayer));
            if (!g_Rollback.lateJoined) {
                // emplace leaves an existing entry alone, so an instance id that is already
                // recorded is not reset to -1. A sync test plays all its players locally and
                // therefore lists each of them.
                g_Rollback.playerObjects.emplace(g_Rollback.localPlayer, -1);
                if (g_Rollback.type == kRollbackSyncTest)
                    for (int32_t p = 0; p < g_Rollback.players; ++p) g_Rollback.playerObjects.emplace(p, -1);
            }
            // These two types set up their input buffers here from the known player count. A
            // network session does it when the server assigns the player, since the count arrives
            // with that event.
            if (g_Rollback.type == kRollbackSinglePlayer || g_Rollback.type == kRollbackSyncTest)
                InputBuffers_Setup(g_Rollback.players);
            g_RollbackState.running = true;
            g_RoomRollback.gameStarted = true;
            Rollback_SetCurrentFrame(g_RollbackState.currentFrame);
            // A fresh start puts the generator and the image index of live managed instances at
            // fixed values, whatever happened while waiting. A late joiner enters a game already
            // in progress and skips this.
            if (!g_Rollback.lateJoined) {
                SeedSession();
                if (g_RunRoom != nullptr)
                    for (CInstance* i = g_RunRoom->active.first; i != nullptr; i = i->roomNext)
                        if (LiveManaged(i)) i->imageIndex = 0;
            }
            RValue_Free(&s);
            return true;
        }
        case kEventDisconnected: {
            ConsoleLine("Disconnected from player %u.\n", uint32_t(player));
            auto found = g_Rollback.playerObjects.find(player);
            if (found != g_Rollback.playerObjects.end()) {
                // The id can be -1 if no instance was made, and the lookup can fail if the game
                // has already destroyed it. The entry is erased in either case, so later rooms
                // create nothing for this player.
                if (found->second != -1) {
                    if (CInstance* i = Instance_FindById(found->second)) Command_DestroyInstance(i);
                }
                g_Rollback.playerObjects.erase(found);
            }
            PlayerInfo_SetStatus(player, "DISCONNECTED");
            o->AddReal("player_id", player, 0);
            break;
        }
        case kEventTimeSync: {
            const int64_t fps = GameSpeedFps();
            // Holds the game back by the given number of frames. At 60 frames per second, 3 frames
            // give 3 * 1000000 / 60 = 50000 microseconds. The 64-bit cast comes before the
            // multiplication to prevent overflow, and dividing last keeps the precision. With no
            // game speed no wait is set.
            if (fps > 0) g_Rollback.nextFrameTime = Timing_GetMicroseconds() + int64_t(e->Int(0)) * 1000000 / fps;
            RValue_Free(&s);
            return true;
        }
        case kEventInterrupted:
            ConsoleLine("Connection to player %u interrupted, timeout: %d\n", uint32_t(player), e->Int(1));
            PlayerInfo_SetStatus(player, "INTERRUPTED");
            o->AddReal("player_id", player, 0);
            o->AddReal("timeout", e->Int(1), 0);
            break;
        case kEventResumed:
            ConsoleLine("Connection to player %u resumed.\n", uint32_t(player));
            PlayerInfo_SetStatus(player, "RESUMED");
            o->AddReal("player_id", player, 0);
            break;
        case kEventGameFull:
            ConsoleLine("Game is full!\n");
            ended();
            break;
        case kEventPlayerAssigned: {
            const int32_t count = e->Int(1), startFrame = e->Int(2);
            ConsoleLine("Server says you are player %d of total %d players.\n", player, count);
            SeedSession();
            g_RollbackState.currentFrame = 0;
            // A start frame of -1 means the game starts from frame 0. Another value marks a late
            // join and becomes the current frame, which the running event later passes on to the
            // room's counters.
            if (startFrame != -1) {
                g_Rollback.lateJoined = true;
                g_RollbackState.currentFrame = startFrame;
            }
            g_Rollback.localPlayer = player;
            g_Rollback.players = count;
            g_Rollback.assigned = true;
            // The delay, latency and preferences chosen earlier are handed to the session now.
            // Preferences are sent only if they are wanted and the local block has been filled.
            if (g_Rollback.session != nullptr) {
                Session_SetFrameDelay(g_Rollback.session, g_Rollback.inputFrameDelay);
                Session_SetExtraNetworkLatency(g_Rollback.session, g_Rollback.extraLatency);
                if (g_Rollback.usePlayerPrefs && g_Rollback.localPrefs.valid)
                    Session_SetPlayerPrefs(g_Rollback.session, g_Rollback.localPrefs.data, g_Rollback.localPrefs.size);
            }
            InputBuffers_Setup(count);
            o->AddReal("player_id", player, 0);
            o->AddReal("num_players", count, 0);
            break;
        }
        case kEventClientVersion:
            ConsoleLine("Client version unsupported\n");
            ended();
            break;
        case kEventProtocolVersion:
            ConsoleLine("Unsupported protocol version. Error: %s\n", ReadText(e, 1));
            ended();
            break;
        case kEventGameEnded:
            ConsoleLine("The game has ended. Error: %s\n", ReadText(e, 0));
            // Unlike the other events that end a session, this one also leaves managed mode and
            // clears the in-use flag. Rollback_Reset does neither.
            Rollback_DisableManagedMode();
            Rollback_SetInUse(false);
            ended();
            break;
        case kEventChat: {
            const int32_t to = e->Int(1);
            char text[kChatTextBytes];
            std::memcpy(text, e->payload + kChatTextOffset, kChatTextBytes);
            // The text comes from another player and may lack a terminator. One is forced into the
            // last byte, which costs a message of full length its final character.
            text[kChatTextBytes - 1] = '\0';
            if (to == -1)
                ConsoleLine("Received chat message from player %d to everyone: \"%s\".\n", player, text);
            else
                ConsoleLine("Received chat message from player %d to %d: \"%s\".\n", player, to, text);
            o->AddString("message", text, 0);
            o->AddReal("from", player, 0);
            o->AddReal("to", to, 0);
            break;
        }
        case kEventPlayerPrefs: {
            ConsoleLine("Preferences set for player %d.\n", player);
            // Read as unsigned so that one test covers both bad cases: a size of -1 becomes
            // 4294967295 and is cut to the block size like any other value that is too large.
            uint32_t size = uint32_t(e->Int(1));
            if (size > kPrefsBlockBytes) size = kPrefsBlockBytes;
            PrefsBlock& block = g_Rollback.playerPrefs[player];
            block.size = size;
            block.valid = true;
            // Skips two 32-bit values, the player and the size, which take the first 8 bytes.
            std::memcpy(block.data, e->payload + 8, size);
            RValue value = {{0.0}, 0, VALUE_UNDEFINED};
            Prefs_ToValue(block, &value);
            o->Add("preferences", &value, 0);
            RValue_Free(&value);
            o->AddReal("player_id", player, 0);
            break;
        }
        case kEventLatencyTooHigh:
            ConsoleLine("Latency too high, not allowed to join game.\n");
            ended();
            break;
        case kEventPlayerJoined: {
            ConsoleLine("Player %d joined the game.\n", player);
            // The instance is created as soon as the player joins, because the creation pass of
            // the running room may already be over. With no layer name set, the layer "Instances"
            // is used.
            const char* name = g_Rollback.playerLayer.empty() ? "Instances" : g_Rollback.playerLayer.c_str();
            CLayer* layer = g_RunRoom != nullptr ? CLayerManager::GetLayerFromName(g_RunRoom, name) : nullptr;
            if (layer == nullptr)
                Error_Raise("Could not get the layer to create players. You should pass layer name to the "
                            "rollback_define_player function or create Instances layer.");
            else
                Rollback_CreatePlayerObject(layer, player);
            break;
        }
        default:
            break;
    }
    Rollback_RaiseEvent(e->code, &s);
    RValue_Free(&s);
    return true;
}

}  // namespace Rollback

// --- services ------------------------------------------------------------------------

void Rollback_DumpStateSummary(const uint8_t* bytes, uint32_t size) {
    g_DebugConsole->Output("** state summary **\n");
    if (bytes == nullptr || size < 12) return;
    uint64_t frame;
    std::memcpy(&frame, bytes, 8);
    int32_t room;
    std::memcpy(&room, bytes + 8, 4);
    g_DebugConsole->Output("current frame: %d, current room: %d\n", int32_t(frame), room);
    g_DebugConsole->Output("size: %d bytes\n\n", int32_t(size));
    // The buffer works on a copy, which leaves the caller's const bytes untouched.
    std::vector<uint8_t> copy(bytes, bytes + size);
    IBuffer buffer(copy.data(), int32_t(copy.size()), buffer_fixed, 1, false);
    buffer.Seek(0, 12);
    std::vector<CInstance*> list;
    const bool ok = Rollback_ReadInstanceList(&buffer, &list);
    if (ok) {
        g_DebugConsole->Output("number of instances: %d\n", int32_t(list.size()));
        for (CInstance* i : list) {
            const char* name = i->object != nullptr && i->object->name != nullptr ? i->object->name : "<none>";
            g_DebugConsole->Output("- %s, x: %4f, y: %4f\n", name, double(i->x), double(i->y));
        }
        g_DebugConsole->Output("\n");
        // Moving by 0 from the current position returns where the instance list ended, and that
        // serves as an index into the original bytes.
        const int64_t at = buffer.Seek(1, 0);
        const int64_t input = int64_t(Input_GetInputSize()) * Input_GetPlayers();
        g_DebugConsole->Output("\ninput data:\n");
        // Bounded by the block size too, because the input size is taken from the current setup
        // and a short block may hold less.
        for (int64_t k = 0; k < input && at + k < int64_t(size); ++k) g_DebugConsole->Output("%02x ", bytes[at + k]);
        g_DebugConsole->Output("\n");
        const int64_t r = at + input;
        // The random state takes 72 bytes: 16 words of 4 bytes from offset 0, the index at 64 and
        // the seed at 68.
        if (r + 72 <= int64_t(size)) {
            g_DebugConsole->Output("random state:\n");
            g_DebugConsole->Output("seed: %d\n", int32_t(ReadU32LE(bytes + r + 68)));
            g_DebugConsole->Output("index: %d\n", int32_t(ReadU32LE(bytes + r + 64)));
            g_DebugConsole->Output("state: ");
            for (int k = 0; k < 16; ++k) g_DebugConsole->Output("%04x ", ReadU32LE(bytes + r + 4 * k));
            g_DebugConsole->Output("\n");
        }
    }
    // These instances were built only for reading and are not in a room. The loop stands outside
    // the success branch so that a list that was read in part is freed as well.
    for (CInstance* i : list) delete i;
}

// May be called from inside an event of the session, since it only marks the end. Rollback_Frame
// does the teardown on its next call.
void Rollback_EndSession() {
    g_Rollback.ended = true;
    g_RollbackState.running = false;
}

// The param is stored before the event runs because the scripts read it from there. It stays set
// afterwards until the next event or a reset replaces it.
void Rollback_RaiseEvent(int32_t code, RValue* eventStruct) {
    SetEventParam(code, eventStruct);
    Instance_PerformEventAll(kEventOther, kOtherRollbackEvent);
}

void Rollback_RaiseStartEvent(bool firstStart, bool lateJoin) {
    RValue s = {{0.0}, 0, VALUE_UNDEFINED};
    JS_NewStruct(&s);
    s.pObj->AddReal("num_players", g_Rollback.players, 0);
    s.pObj->AddReal("player_id", g_Rollback.localPlayer, 0);
    s.pObj->AddBool("first_start", firstStart, 0);
    s.pObj->AddBool("late_join", lateJoin, 0);
    SetEventParam(0, &s);
    // The local reference can go before the event runs, as SetEventParam has stored its own copy.
    RValue_Free(&s);
    Instance_PerformEventAll(kEventOther, kOtherRollbackStart);
}

// --- the frame ------------------------------------------------------------------------

void Rollback_Frame(RunnerFrame* frame) {
    if (g_Rollback.ended) {
        Rollback_Reset();
        return;
    }
    if (g_Rollback.session == nullptr) return;
    Rollback_UseSessionRandom();
    Run_FrameCollect(frame);
    Session_Poll(g_Rollback.session);
    // While a time sync wait lasts, the session is still polled, but there is no input, update or
    // draw. The frame's closing collect and the random switch are done here, since the normal end
    // is not reached.
    if (g_Rollback.nextFrameTime != 0) {
        if (Timing_GetMicroseconds() < g_Rollback.nextFrameTime) {
            Run_EndFrameCollect(frame);
            Rollback_UseGameRandom();
            return;
        }
        g_Rollback.nextFrameTime = 0;
    }
    Run_FrameIO(frame);
    if (g_RollbackState.running) {
        bool startedNow = false;
        if (!g_Rollback.startEventRaised) {
            // Set before the event is raised, so the start event comes once per session, even if a
            // script in it fails or ends the game.
            g_Rollback.startEventRaised = true;
            startedNow = true;
            Rollback_RaiseStartEvent(true, g_Rollback.lateJoined);
        }
        // If the start event has asked for another room, the rest of the logic waits. The request
        // stays pending, and a later call finds it in Rollback_AdvanceFrame.
        if (!(startedNow && g_NewRoomRequest != kNewRoomRequestNone)) {
            // Done once, on the first frame that gets this far. Later rooms get their player
            // objects from Rollback_AdvanceFrame. A late joiner creates none here.
            if (g_Rollback.playerObjectsPending) {
                g_Rollback.playerObjectsPending = false;
                Rollback_CheckManagedReferences();
                if (!g_Rollback.lateJoined) Rollback_CreatePlayerObjects();
            }
            int32_t added = 0;
            if (g_Rollback.localPlayer != -1) {
                InputBlock& local = Input_CollectLocal();
                added = Session_AddLocalInput(g_Rollback.session, g_Rollback.localPlayer, local.Data(), local.Size());
            }
            // Result 0 means the session took the input. Otherwise the game stands still for this
            // call instead of running ahead without it. Without a local player there is nothing to
            // hand over, so the frame advances directly.
            if (g_Rollback.localPlayer == -1 || added == 0) Rollback_AdvanceFrame();
        }
    } else {
        // Until the session runs, the room still updates, but managed objects are locked so that
        // the time spent waiting cannot change the shared state.
        ManagedLock lock(kLockBeforeStart);
        Run_Update();
    }
    Rollback_UseGameRandom();
    {
        // The number of draws differs between machines and replayed frames are not drawn. Drawing
        // must therefore neither change managed objects nor use up numbers from the session's
        // random sequence.
        ManagedLock lock(kLockDraw);
        Run_Draw(frame);
    }
    Rollback_UseSessionRandom();
    Run_EndFrameCollect(frame);
    Rollback_UseGameRandom();
}

// Simulates one frame with the inputs the session has agreed on. Both Rollback_Frame and the
// listener's replay use it, so a repeated frame takes the same path as a first one. False means
// that the session was not advanced.
bool Rollback_AdvanceFrame() {
    if (g_Rollback.session == nullptr) return false;
    InputBlock& synced = Input_GetSyncedBlock();
    int32_t flags = 0;
    // Must come before any change to the game: if the inputs are not available, the frame is left
    // as though it had not been tried.
    if (Session_SyncInput(g_Rollback.session, synced.Data(), synced.Size(), &flags) != 0) return false;
    Input_CommitFrame();
    Run_Update();
    // Scripts in the update can end the session, and then neither the counters nor the session may
    // move on.
    if (g_Rollback.ended) return false;
    // A room change cannot simply be replayed, so the session has to agree to this frame first. If
    // it does not, the request is dropped and the frame number stays, and the rerun of the frame
    // can make the request again.
    if (g_NewRoomRequest != kNewRoomRequestNone) {
        if (Session_SyncOnFrame(g_Rollback.session, 1) != 0) {
            ConsoleLine("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                  long(g_RollbackState.currentFrame), g_NewRoomRequest);
            g_NewRoomRequest = kNewRoomRequestNone;
            return false;
        }
        ConsoleLine("Success sync_on_frame: %ld, change room to %d.\n", long(g_RollbackState.currentFrame),
              g_NewRoomRequest);
    }
    // Counted before the room change, so that events in the new room see the new frame number.
    ++g_RollbackState.currentFrame;
    Rollback_SetCurrentFrame(g_RollbackState.currentFrame);
    Rollback_SetConfirmedFrame(Session_GetConfirmedFrame(g_Rollback.session));
    if (g_NewRoomRequest != kNewRoomRequestNone) {
        // Leaves if the room handling reports that it should stop or if the game is no longer
        // running. The session is then not advanced.
        if (Run_HandleNewRoom() || !g_Running) return false;
        Rollback_CheckManagedReferences();
        Rollback_CreatePlayerObjects();
        // The first flag is false because only Rollback_Frame raises the first start. This one
        // tells scripts that the session goes on in a new room.
        Rollback_RaiseStartEvent(false, false);
    }
    // Comes last, once the counters, the room and the player objects are all in place for the new
    // frame.
    Session_AdvanceFrame(g_Rollback.session);
    return true;
}

void Rollback_CreatePlayerObjects() {
    ConsoleLine("Creating %d player objects in room.\n", int32_t(g_Rollback.playerObjects.size()));
    const char* name = g_Rollback.playerLayer.empty() ? "Instances" : g_Rollback.playerLayer.c_str();
    CLayer* layer = g_RunRoom != nullptr ? CLayerManager::GetLayerFromName(g_RunRoom, name) : nullptr;
    if (layer == nullptr) {
        Error_Raise("Could not get the layer to create players. You should pass layer name to the "
                    "rollback_define_player function or create Instances layer.");
        return;
    }
    // Creating an object runs its create events, and game code there could change the player map.
    // Walking a copy of the keys keeps the loop valid.
    std::vector<int32_t> players;
    for (const auto& entry : g_Rollback.playerObjects) players.push_back(entry.first);
    for (int32_t p : players) Rollback_CreatePlayerObject(layer, p);
}

// Creates the instance, records its id and fills in the player variables before its events run. An
// object of -1 means the game creates its players itself, so only a hint is printed.
void Rollback_CreatePlayerObject(CLayer* layer, int32_t player) {
    ConsoleLine("Creating player object for player %d.\n", player);
    if (g_Rollback.playerObject == -1) {
        ConsoleLine("If player objects are created manually, make sure they are managed or multiplayer may not work "
              "correctly.\n");
        return;
    }
    if (!Object_Exists(g_Rollback.playerObject)) {
        ConsoleLine("Could not find the provided player object: %d.\n", g_Rollback.playerObject);
        return;
    }
    if (g_RunRoom == nullptr) return;
    CInstance* i = g_RunRoom->CreateInstanceOnLayer(0, 0, layer, g_Rollback.playerObject);
    if (i == nullptr) return;
    if ((i->instanceFlags & kInstanceManaged) == 0)
        Error_Raise("Player objects must be managed when running multiplayer games.");
    // Replaces the -1 or the id from an earlier room, so that a disconnect finds the right
    // instance to destroy.
    g_Rollback.playerObjects[player] = i->id;
    auto info = g_Rollback.playerInfos.find(player);
    std::string name;
    if (info != g_Rollback.playerInfos.end()) {
        name = info->second.name;
    } else {
        bool ok = false;
        name = DefaultPlayerName(player, &ok);
    }
    // Frees the value after storing it. That is why v below can be initialised again and again
    // without being freed in between.
    auto set = [i](const char* var, RValue v) {
        Variable_SetOnObject(i, Variable_FindOrAddSlot(var), kArrayIndexWhole, &v);
        RValue_Free(&v);
    };
    RValue v = {{0.0}, 0, VALUE_UNDEFINED};
    RValue_InitString(&v, name.c_str());
    set("player_name", v);
    RValue_FromReal(&v, player);
    set("player_id", v);
    RValue_FromBool(&v, player == g_Rollback.localPlayer);
    set("player_local", v);
    const bool hasInfo = info != g_Rollback.playerInfos.end();
    RValue_InitString(&v, hasInfo ? info->second.avatarUrl.c_str() : "");
    set("player_avatar_url", v);
    RValue_FromReal(&v, hasInfo ? info->second.avatarSprite : -1);
    set("player_avatar_sprite", v);
    // A player without info is given as "User", with an empty address and id and a sprite of -1.
    RValue_InitString(&v, hasInfo && info->second.guest ? "Guest" : "User");
    set("player_type", v);
    RValue_InitString(&v, hasInfo ? info->second.userId.c_str() : "");
    set("player_user_id", v);
    // Stays undefined if no valid preferences have arrived, and the variable is still set, so
    // scripts can read it in either case.
    RValue prefs = {{0.0}, 0, VALUE_UNDEFINED};
    auto found = g_Rollback.playerPrefs.find(player);
    if (found != g_Rollback.playerPrefs.end() && found->second.valid) Prefs_ToValue(found->second, &prefs);
    set("player_prefs", prefs);
    // The variables are already set at this point, so both events can read them. The created flag
    // goes between the two events, before the create event runs.
    Instance_PerformEvent(i, i, kEventPreCreate, 0);
    i->instanceFlags |= kInstanceCreated;
    Instance_PerformEvent(i, i, kEventCreate, 0);
}

// A player who is not listed is added with the value 0, and an existing entry is left as it is.
// The reference stays valid until that entry is erased.
int32_t& PlayerObjects_At(int32_t player) { return g_Rollback.playerObjects.emplace(player, 0).first->second; }

// Fills in a new entry or overwrites the old one for the same player. Each call makes a new avatar
// sprite.
void PlayerInfo_Add(int32_t player, bool guest) {
    PlayerInfo& info = g_Rollback.playerInfos[player];
    info.name = "player " + std::to_string(player);
    info.avatarUrl.clear();
    info.status = "JOINED";
    info.guest = guest;
    info.userId.clear();
    // The default avatar: a filled circle of radius 32 in the draw colour
    // on a 64 x 64 frame (pixel centres inside the circle are covered).
    constexpr int32_t kSide = 64;
    // All bytes start at 0, so pixels outside the circle stay fully transparent.
    std::vector<uint8_t> pixels(size_t(kSide) * kSide * 4, 0);
    const uint32_t c = g_DrawColour;
    for (int32_t y = 0; y < kSide; ++y) {
        for (int32_t x = 0; x < kSide; ++x) {
            // Measured from the pixel centre to the circle's centre at 32. Pixel (0, 32) gives
            // -31.5 and 0.5, so 992.5 is within 1024 and is filled. Pixel (0, 0) gives 1984.5 and
            // is skipped.
            const double dx = x + 0.5 - 32.0, dy = y + 0.5 - 32.0;
            if (dx * dx + dy * dy > 32.0 * 32.0) continue;
            uint8_t* p = &pixels[(size_t(y) * kSide + size_t(x)) * 4];
            // The colour keeps its first channel in the lowest byte, so 0x0000FF becomes 255, 0,
            // 0. Alpha is always full inside the circle.
            p[0] = uint8_t(c & 0xFF);
            p[1] = uint8_t((c >> 8) & 0xFF);
            p[2] = uint8_t((c >> 16) & 0xFF);
            p[3] = 0xFF;
        }
    }
    const int32_t sprite = Sprite_AddEmpty(nullptr);
    if (CSprite* s = Sprite_Data(sprite))
        s->LoadFromPixels(pixels.data(), kSide, kSide, 1, 0, false, false, 0, 0, true);
    info.avatarSprite = sprite;
}

// A player without an entry is ignored, so status events may arrive before the info was added.
void PlayerInfo_SetStatus(int32_t player, const char* text) {
    auto found = g_Rollback.playerInfos.find(player);
    if (found != g_Rollback.playerInfos.end()) found->second.status = text;
}

// The struct is made first, so the result is an object even when the player is out of range. Valid
// numbers run from 0 to players - 1. Without stored info only a made-up name is filled in, and
// only in local sessions.
void Rollback_GetUserInfo(RValue* result, int32_t player) {
    JS_NewStruct(result);
    QXObjectBase* o = result->pObj;
    if (player < 0 || player >= g_Rollback.players) {
        Error_Raise("Info player_id %d is out of range.", player);
        return;
    }
    auto info = g_Rollback.playerInfos.find(player);
    if (info == g_Rollback.playerInfos.end()) {
        bool ok = false;
        const std::string name = DefaultPlayerName(player, &ok);
        if (ok) o->AddString("player_name", name.c_str(), 0);
        return;
    }
    o->AddString("player_name", info->second.name.c_str(), 0);
    o->AddString("player_avatar_url", info->second.avatarUrl.c_str(), 0);
    o->AddReal("player_avatar_sprite", info->second.avatarSprite, 0);
    o->AddString("player_type", info->second.guest ? "Guest" : "User", 0);
    o->AddString("player_user_id", info->second.userId.c_str(), 0);
}

// Ends the session but keeps the settings the game made: delays, player object and layer, and the
// switches copied below. The rest of the record returns to its defaults, including players,
// preferences and the seed. Managed mode and the in-use flag are left as they are.
void Rollback_Reset() {
    g_DebugConsole->Output("Resetting the game state\n");
    if (g_Rollback.session != nullptr) Session_Destroy(g_Rollback.session);
    RollbackSessionState kept = std::move(g_Rollback);
    g_Rollback = RollbackSessionState{};
    g_Rollback.inputFrameDelay = kept.inputFrameDelay;
    g_Rollback.extraLatency = kept.extraLatency;
    g_Rollback.playerObject = kept.playerObject;
    g_Rollback.playerLayer = kept.playerLayer;
    g_Rollback.displayEvents = kept.displayEvents;
    g_Rollback.randomInput = kept.randomInput;
    g_Rollback.manualStart = kept.manualStart;
    g_Rollback.lateJoinWanted = kept.lateJoinWanted;
    g_Rollback.sessionRandom = kept.sessionRandom;
    g_RollbackState.created = false;
    g_RollbackState.running = false;
    g_RollbackState.currentFrame = 0;
    g_RollbackState.eventId = 0;
    RValue_Free(&g_RollbackState.eventParam);
    g_RoomRollback.gameStarted = false;
    Rollback_SetCurrentFrame(0);
    g_confirmedFrame = -1;
    // With the hook gone, the runner goes back to its own frame.
    Run_SetFrameHook(nullptr);
    Rollback_SetDeferredDestroy(false);
    InputBuffers_Clear();
    // Placed after the record is rebuilt, because a swap here writes the live state into the new
    // record's sessionRandom. If the game's state is already in use, only the seed lock is
    // cleared.
    Rollback_UseGameRandom();
}

// Goes further than Rollback_Reset: settings and input definitions are dropped too, and managed
// mode and the in-use flag are switched off.
void Rollback_ResetAll() {
    if (g_Rollback.session != nullptr) Session_Destroy(g_Rollback.session);
    g_Rollback = RollbackSessionState{};
    g_RollbackState.created = false;
    g_RollbackState.running = false;
    g_RollbackState.currentFrame = 0;
    g_RollbackState.eventId = 0;
    RValue_Free(&g_RollbackState.eventParam);
    // Only the flags are cleared here. No generator states are swapped, so the live one goes on
    // from where it is.
    g_sessionRandomActive = false;
    g_RandomSeedLocked = false;
    g_confirmedFrame = -1;
    Rollback_SetCurrentFrame(0);
    Rollback_DisableManagedMode();
    Rollback_SetInUse(false);
    Rollback_SetDeferredDestroy(false);
    Run_SetFrameHook(nullptr);
    InputBuffers_Clear();
    InputDefinitions_Clear();
}

// Asks the current session, so callers need not hold it. Without a session it gives -1, the same
// value g_confirmedFrame starts with.
int64_t Session_GetConfirmedFrame() {
    return g_Rollback.session != nullptr ? Session_GetConfirmedFrame(g_Rollback.session) : -1;
}
