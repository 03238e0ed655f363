/*
 * Holds the rollback record and the API host setting, and exposes them to game code as builtin
 * variables. Each getter writes its value into the caller's result and returns true. The frame,
 * event and running getters read the global record, except the confirmed frame, which is asked of
 * the session. Rollback_RegisterVariables has to run before game code can find the getters by
 * name.
 */
#include "runner/Run/RollbackState.h"

#include <iterator>

#include "runner/Variable/BuiltinVariables.h"

#include <string>

#include "runner/CommandLine.h"

RollbackState g_RollbackState;

namespace rollback_state {

// No web game platform is configured: the host names none. A setting,
// replaced by "api_env".
constexpr const char* kDefaultApiHost = "api.vantorine.invalid";
// Keeps its own copy of the text, so the string given to Rollback_SetApiHost need not live on.
std::string g_apiHost = kDefaultApiHost;

bool PutInt64(RValue* result, int64_t value) {
    result->v64 = value;
    result->flags = 0;
    result->kind = VALUE_INT64;
    return true;
}

}  // namespace rollback_state

// The pointer goes into the stored string and may be invalid after the next Rollback_SetApiHost.
const char* Rollback_GetApiHost() { return rollback_state::g_apiHost.c_str(); }

void Rollback_SetApiHost(const char* host) {
    rollback_state::g_apiHost = host != nullptr ? host : rollback_state::kDefaultApiHost;
}

void RollbackState_Reset() {
    // Released before the record is overwritten; the assignment below would otherwise drop the old
    // value without freeing it.
    RValue_Free(&g_RollbackState.eventParam);
    g_RollbackState = RollbackState{};
}

bool Rollback_GV_CurrentFrame(CInstance*, int32_t, RValue* result) {
    return rollback_state::PutInt64(result, g_RollbackState.currentFrame);
}

bool Rollback_GV_ConfirmedFrame(CInstance*, int32_t, RValue* result) {
    return rollback_state::PutInt64(result, Session_GetConfirmedFrame());
}

bool Rollback_GV_EventId(CInstance*, int32_t, RValue* result) {
    return rollback_state::PutInt64(result, g_RollbackState.eventId);
}

bool Rollback_GV_EventParam(CInstance*, int32_t, RValue* result) {
    RValue_CopyInit(result, &g_RollbackState.eventParam);
    return true;
}

bool Rollback_GV_GameRunning(CInstance*, int32_t, RValue* result) {
    RValue_FromBool(result, g_RollbackState.running);
    return true;
}

bool Rollback_GV_ApiServer(CInstance*, int32_t, RValue* result) {
    const char* value = CommandLine_GetValue("api_env");
    // Put together on every read, so a host set later shows at once. A non-empty command-line
    // value wins over the stored host.
    const std::string server = std::string("https://") + (*value != '\0' ? value : Rollback_GetApiHost());
    RValue_InitString(result, server.c_str());
    return true;
}

// The rollback rows of the builtin-variable registry.
void Rollback_RegisterVariables() {
    // Static storage, so the rows stay valid after this function returns.
    static constexpr BuiltinVariableRow kRows[] = {
        {"rollback_current_frame", false, Rollback_GV_CurrentFrame},
        {"rollback_confirmed_frame", false, Rollback_GV_ConfirmedFrame},
        {"rollback_event_id", false, Rollback_GV_EventId},
        {"rollback_event_param", false, Rollback_GV_EventParam},
        {"rollback_game_running", false, Rollback_GV_GameRunning},
        {"rollback_api_server", false, Rollback_GV_ApiServer},
    };
    Variable_BuiltIn_AddRows(kRows, std::size(kRows));
}
