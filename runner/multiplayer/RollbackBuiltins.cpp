// The rollback_* builtins: definitions before the game is created, the
// creation of a single-player or sync-test session, and the per-frame reads
// of player input and information.
#include <iterator>
#include <string>

#include "runner/CommandLine.h"
#include "runner/Code/Arguments.h"
#include "runner/Code/Array.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Support/RandomGenerator.h"
#include "runner/Object/Instance.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/RollbackState.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "runner/multiplayer/RollbackGame.h"
#include "runner/multiplayer/RollbackInput.h"

namespace rollback_builtins {

// Default that F_CreateGame replaces when the command line carries a non-empty frontend_env value.
std::string g_frontendHost = "www.vantorine.invalid";

// Gate for the definition builtins: ModeOn sets this flag for both create and join, and from then
// on they refuse to change the set-up.
bool Created() { return g_RollbackState.created; }

// The struct, or the instance, a definition argument designates.
QXObjectBase* Designated(int32_t argc, RValue* args, int32_t i) {
    // An argument that was not passed gives null, which the callers take as nothing to define.
    if (i >= argc) return nullptr;
    const RValue* v = &args[i];
    const uint32_t kind = RValue_Kind(v);
    if (kind == VALUE_OBJECT) return v->pObj;
    // A reference or a number of these kinds is looked up as an instance, whose own object then
    // serves as the definition. Other kinds, such as a string, fall through to null, as does a
    // failed lookup.
    if (kind == VALUE_REF || kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64) {
        CInstance* instance = Instance_FindByIdOrObject(Arg_GetInt32(argc, args, i));
        return instance != nullptr ? ScriptCall_Object(instance) : nullptr;
    }
    return nullptr;
}

// Shared by create and join. It closes the definition builtins through the created flag and sets
// the random seed lock, since frames that are simulated again only match when their random numbers
// repeat.
void ModeOn() {
    Rollback_SetInUse(true);
    Rollback_EnableManagedMode();
    g_RollbackState.created = true;
    g_RandomSeedLocked = true;
}

// True only for the network type before assigned is set. Single-player and sync-test games give
// false whatever assigned holds, so the waiting rules built on this never apply to them.
bool NetworkUnassigned() { return g_Rollback.type == kRollbackNetwork && !g_Rollback.assigned; }

void F_UseManualStart(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    if (Created()) {
        Error_Raise("rollback_use_manual_start must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // Only recorded here. F_CreateGame passes it on when it starts the session, so the value has
    // to be in place before that call.
    g_Rollback.manualStart = true;
}

void F_UseLateJoin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    if (Created()) {
        Error_Raise("rollback_use_late_join must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    g_Rollback.lateJoinWanted = true;
}

void F_Chat(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Only a network game that still waits is refused; the local modes pass straight through.
    if (NetworkUnassigned()) {
        Error_Raise("Could not call rollback_chat before fully connected to the game. Try waiting for the "
                    "rollback_game_info event.");
        return;
    }
    // No backend here carries chat: the arguments are only read.
    (void)Arg_GetString(argc, args, 0);
    (void)Arg_GetInt32(argc, args, 1);
}

void F_UsePlayerPrefs(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (Created()) {
        Error_Raise("rollback_use_player_prefs must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // Switching preferences on and supplying them are separate steps. Without an argument the
    // switch is still set, and F_CreateGame then sends defaults only if localPrefs is valid.
    g_Rollback.usePlayerPrefs = true;
    if (argc >= 1) Prefs_FromValue(&args[0], &g_Rollback.localPrefs);
}

void F_SetPlayerPrefs(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!g_Rollback.usePlayerPrefs)
        Error_Raise("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
    // Preferences are fixed once the game runs, even when a session exists that could take them.
    if (g_RollbackState.running) {
        Error_Raise("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    if (argc < 1) return;
    // Converted into a local block first, so a value that cannot be converted leaves the earlier
    // preferences as they were.
    PrefsBlock block;
    if (!Prefs_FromValue(&args[0], &block)) return;
    // A session that is not waiting for its network assignment gets the block directly. Otherwise
    // the block is kept in localPrefs, from which F_CreateGame takes the defaults for a new
    // session.
    if (g_Rollback.session != nullptr && !NetworkUnassigned()) {
        if (Session_SetPlayerPrefs(g_Rollback.session, block.data, block.size) != 0)
            Error_Raise("rollback_set_player_prefs failed to set the preferences.");
    } else {
        g_Rollback.localPrefs = block;
    }
}

void F_GetPlayerPrefs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (!g_Rollback.usePlayerPrefs)
        Error_Raise("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
    // Without an argument the local player is meant.
    const int32_t player = argc >= 1 ? Arg_GetInt32(argc, args, 0) : g_Rollback.localPlayer;
    // While a network game waits, F_SetPlayerPrefs stores the local block in localPrefs and not in
    // the session, so the local player's preferences are read back from there.
    if (NetworkUnassigned() && player == g_Rollback.localPlayer && g_Rollback.localPrefs.valid) {
        Prefs_ToValue(g_Rollback.localPrefs, &result);
        return;
    }
    auto found = g_Rollback.playerPrefs.find(player);
    // A player with no valid block leaves the result untouched, as the caller handed it in.
    if (found != g_Rollback.playerPrefs.end() && found->second.valid) Prefs_ToValue(found->second, &result);
}

void F_DefinePlayer(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    const int32_t object = Arg_GetInt32(argc, args, 0);
    // Repeating the definition with the same object is accepted after creation, so set-up code may
    // run again. With object 7 defined, a second call with 7 passes and a call with 8 raises the
    // error.
    if (Created() && object != g_Rollback.playerObject) {
        Error_Raise("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // The layer is optional: a missing or non-string argument keeps the layer set earlier.
    if (argc >= 2 && RValue_Kind(&args[1]) == VALUE_STRING) g_Rollback.playerLayer = Arg_GetString(argc, args, 1);
    g_Rollback.playerObject = object;
}

void F_DefineInput(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (Created()) {
        Error_Raise("rollback_define_input must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // An argument that designates no struct or instance is skipped without an error.
    if (QXObjectBase* definition = Designated(argc, args, 0)) InputDefinitions_Define(definition);
}

void F_DefineMockInput(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    if (Created()) {
        Error_Raise(
            "rollback_define_mock_input must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // The definition is the second argument here. When it designates nothing, the first argument
    // is not even read.
    if (QXObjectBase* definition = Designated(argc, args, 1))
        MockInput_Define(Arg_GetInt32(argc, args, 0), definition);
}

void F_DefineInputFrameDelay(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Unlike most definitions this one has no check for a created game: the value is recorded, and
    // a session that already exists is told at once.
    g_Rollback.inputFrameDelay = Arg_GetInt32(argc, args, 0);
    if (g_Rollback.session != nullptr) Session_SetFrameDelay(g_Rollback.session, g_Rollback.inputFrameDelay);
}

void F_DefineExtraNetworkLatency(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Follows the same pattern as the frame delay: record first, then pass the value to a live
    // session.
    g_Rollback.extraLatency = Arg_GetInt32(argc, args, 0);
    if (g_Rollback.session != nullptr) Session_SetExtraNetworkLatency(g_Rollback.session, g_Rollback.extraLatency);
}

void F_CreateGame(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    // Set before anything can fail, so each early return below leaves a defined result.
    RValue_FromBool(&result, false);
    ModeOn();
    // Calling from an unmanaged instance only warns; creation goes on.
    if (self != nullptr && (self->instanceFlags & kInstanceManaged) == 0)
        g_DebugConsole->Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    const char* api = CommandLine_GetValue("api_env");
    // The first character is read without a null test, so CommandLine_GetValue has to give a
    // string here. An empty one keeps the host already in use, and the same holds for frontend_env
    // below.
    if (*api != '\0') Rollback_SetApiHost(api);
    const char* frontend = CommandLine_GetValue("frontend_env");
    if (*frontend != '\0') g_frontendHost = frontend;
    const int32_t players = Arg_GetInt32(argc, args, 0);
    g_Rollback.players = players;
    bool valid = true;
    if (players < 1 || players > 4) {
        Error_Raise("rollback_create_game, number of players set to %d but must be in the range 1 to 4.", players);
        // Noted instead of returning at once, so the type and the default inputs are still set. A
        // count of 0 or 5 therefore gets that far, but never a session.
        valid = false;
    }
    int32_t type = kRollbackSyncTest;
    // Without a second argument the game is a sync test for every player count. With it, (1,
    // false) gives single player, (2, false) gives network and (2, true) gives a sync test again.
    if (argc >= 2 && !Arg_GetBool(argc, args, 1)) type = players == 1 ? kRollbackSinglePlayer : kRollbackNetwork;
    if (argc >= 3) (void)Arg_GetString(argc, args, 2);
    g_Rollback.type = type;
    InputDefinitions_SetDefault();
    // A session is made only for a player count it can carry.
    if (!valid) return;
    // The inputs of all players share one fixed buffer per frame. With the 30 bytes named in the
    // message, 4 players of 7 bytes need 28 and fit, while 4 players of 8 bytes need 32 and are
    // refused.
    if (players * Input_GetInputSize() > kGameInputMaxBytes) {
        Error_Raise("rollback_create_game, %d players with %d input bytes each exceed 30 bytes.", players,
                    Input_GetInputSize());
        return;
    }
    const PrefsBlock& prefs = g_Rollback.localPrefs;
    // Defaults are sent only when preferences were switched on and a value was converted
    // successfully.
    const bool sendPrefs = g_Rollback.usePlayerPrefs && prefs.valid;
    if (type == kRollbackSyncTest) {
        g_DebugConsole->Output("Starting in local synctest mode, all events will fire twice.\n");
        g_Rollback.session = Session_Create();
        // The session is started with the player count and input size before the players are added
        // in the loop below; both values have passed the checks above.
        Session_StartSyncTest(g_Rollback.session, Rollback_GetListener(), players, Input_GetInputSize(),
                              g_Rollback.manualStart, g_Rollback.usePlayerPrefs);
        Session_SetRandomInput(g_Rollback.session, g_Rollback.randomInput);
        Run_SetFrameHook(Rollback_Frame);
        // Only the sync-test branch turns this on; single player leaves the setting alone.
        Rollback_SetDeferredDestroy(true);
        g_Rollback.localPlayer = 0;
        for (int32_t i = 0; i < players; ++i) {
            // Player 0 is the local one, and the flag is true for the others.
            PlayerInfo_Add(i, i != 0);
            int32_t handle = 0;
            SessionPlayer player;
            player.kind = i == 0 ? 0 : 1;
            // Indexes count from 0 but session numbers from 1. Two players are added as kind 0
            // with number 1, then kind 1 with number 2.
            player.number = i + 1;
            Session_AddPlayer(g_Rollback.session, player, &handle);
            // Every player of a sync test gets the same defaults, so the index is given
            // explicitly. Single player uses the call without an index.
            if (sendPrefs && Session_SetPlayerPrefsFor(g_Rollback.session, prefs.data, prefs.size, i) != 0)
                Error_Raise("rollback_create_game failed to set the default player preferences.");
        }
    } else if (type == kRollbackSinglePlayer) {
        g_DebugConsole->Output("Starting in single player mode.\n");
        g_Rollback.session = Session_Create();
        Session_StartSinglePlayer(g_Rollback.session, Rollback_GetListener(), g_Rollback.manualStart,
                                  g_Rollback.usePlayerPrefs);
        Run_SetFrameHook(Rollback_Frame);
        g_Rollback.localPlayer = 0;
        PlayerInfo_Add(0, false);
        int32_t handle = 0;
        // The same kind and number as the first player of a sync test: kind 0, number 1.
        Session_AddPlayer(g_Rollback.session, SessionPlayer{0, 1}, &handle);
        if (sendPrefs && Session_SetPlayerPrefs(g_Rollback.session, prefs.data, prefs.size) != 0)
            Error_Raise("rollback_create_game failed to set the default player preferences.");
    } else {
        // Reached with two to four players and a false second argument. No session is made and no
        // frame hook is set on this path.
        Error_Raise("Multiplayer rollback is only supported in the rivalta target.");
    }
}

void F_JoinGame(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // The mode is switched on as in F_CreateGame, so later definitions are refused, although no
    // session is made here and the result is false.
    ModeOn();
    g_DebugConsole->Output("Warning: You can only join multiplayer games in the rivalta target.\n");
    RValue_FromBool(&result, false);
}

void F_StartGame(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    // Without a session, or with the game already running, the call does nothing and raises no
    // error.
    if (g_Rollback.session != nullptr && !g_RollbackState.running) Session_StartGame(g_Rollback.session);
}

void F_LeaveGame(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    // Takes back the managed mode and the in-use mark that ModeOn set, then ends the session.
    Rollback_DisableManagedMode();
    Rollback_SetInUse(false);
    Rollback_EndSession();
}

// The player an input or info read is for: the argument, else the calling
// instance's player_id.
int32_t PlayerOf(CInstance* self, int32_t argc, RValue* args, const char* builtin) {
    if (argc >= 1) return Arg_GetInt32(argc, args, 0);
    const int32_t slot = Variable_FindSlot("player_id");
    // A negative slot means the name was not found. In that case, or without a calling instance,
    // the lookup is skipped and the error below is raised.
    const RValue* v = self != nullptr && slot >= 0 ? self->FindVariableBySlot(slot) : nullptr;
    if (v == nullptr) {
        Error_Raise("Could not find player_id on this instance, you need to pass it in to %s().", builtin);
        return 0;
    }
    // Copied into a one-element argument list, so player_id is converted by the same rule as a
    // player passed explicitly and the instance's own value is not touched.
    RValue copy = *v;
    return Arg_GetInt32(1, &copy, 0);
}

void F_GetInput(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    // Tested before PlayerOf, so a call made too early reports the early read and not a missing
    // player_id.
    if (!g_RollbackState.running) {
        Error_Raise("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    const int32_t player = PlayerOf(self, argc, args, "rollback_get_input");
    // The last argument is true in a sync test only.
    Input_GetPlayerStruct(&result, player, g_Rollback.type == kRollbackSyncTest);
}

void F_GetInfo(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
    if (!g_RollbackState.running) {
        Error_Raise("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    Rollback_GetUserInfo(&result, PlayerOf(self, argc, args, "rollback_get_info"));
}

void F_UseRandomInput(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    g_Rollback.randomInput = Arg_GetBool(argc, args, 0);
    // F_CreateGame hands the recorded value to a new sync-test session; a session that already
    // exists gets it from this call.
    if (g_Rollback.session != nullptr) Session_SetRandomInput(g_Rollback.session, g_Rollback.randomInput);
}

void F_DisplayEvents(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    // Called without an argument, it switches the display on.
    g_Rollback.displayEvents = argc >= 1 ? Arg_GetBool(argc, args, 0) : true;
}

void F_SyncOnFrame(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
    // Zero from the session counts as success. No session and a non-zero return both give false,
    // so a script cannot tell them apart.
    RValue_FromBool(&result,
                    g_Rollback.session != nullptr && Session_SyncOnFrame(g_Rollback.session, 0) == 0);
}

}  // namespace rollback_builtins

void Builtins_RegisterRollback() {
    using namespace rollback_builtins;
    struct Row {
        const char* name;
        BuiltinScriptFn fn;
        // The handlers go by the argc they receive, not by this number: rollback_create_game is
        // listed with 1 but reads a second and third argument when they are present.
        int32_t count;
    };
    static const Row kRows[] = {
        {"rollback_use_manual_start", F_UseManualStart, 0},
        {"rollback_use_late_join", F_UseLateJoin, 0},
        {"rollback_chat", F_Chat, 2},
        {"rollback_use_player_prefs", F_UsePlayerPrefs, 1},
        {"rollback_set_player_prefs", F_SetPlayerPrefs, 1},
        {"rollback_get_player_prefs", F_GetPlayerPrefs, 1},
        {"rollback_define_player", F_DefinePlayer, 1},
        {"rollback_define_input", F_DefineInput, 1},
        {"rollback_define_mock_input", F_DefineMockInput, 1},
        {"rollback_define_input_frame_delay", F_DefineInputFrameDelay, 1},
        {"rollback_define_extra_network_latency", F_DefineExtraNetworkLatency, 1},
        {"rollback_create_game", F_CreateGame, 1},
        {"rollback_join_game", F_JoinGame, 1},
        {"rollback_start_game", F_StartGame, 1},
        {"rollback_leave_game", F_LeaveGame, 1},
        {"rollback_get_input", F_GetInput, 1},
        {"rollback_get_info", F_GetInfo, 1},
        {"rollback_use_random_input", F_UseRandomInput, 1},
        {"rollback_display_events", F_DisplayEvents, 1},
        {"rollback_sync_on_frame", F_SyncOnFrame, 1},
    };
    // The table is the single place that ties a script name to its handler, so a new builtin needs
    // a row here.
    for (const Row& r : kRows) Function_Add(r.name, r.fn, r.count, 1);
}

void Variables_RegisterRollback() { Rollback_RegisterVariables(); }
