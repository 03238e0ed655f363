// The state of rollback multiplayer that the rest of the runner reads: the
// session's frame numbers, the last rollback event and whether the game runs.
// This system has no networked sessions; the rollback layer fills the record
// while a single-player or sync-test session runs.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"

struct RollbackState {
    bool created = false;      // rollback_create_game has run
    bool running = false;      // rollback_game_running
    int64_t currentFrame = 0;  // rollback_current_frame
    int64_t eventId = 0;       // rollback_event_id
    // rollback_event_param: the struct of the last event (unset before any).
    // Whoever stores a struct here keeps it reachable for the collector.
    RValue eventParam = {{0.0}, 0, VALUE_UNDEFINED};
};

extern RollbackState g_RollbackState;

// The last frame every player has confirmed; -1 without a session.
int64_t Session_GetConfirmedFrame();

// The web game platform's API host ("api_env" on the command line replaces
// it when not empty). A setting: null restores the default.
const char* Rollback_GetApiHost();
void Rollback_SetApiHost(const char* host);

// Releases the event value and puts the record back to its start (game end
// and tests).
void RollbackState_Reset();

// Getters of the six rollback builtin variables (read-only).
bool Rollback_GV_CurrentFrame(CInstance* self, int32_t arrayIndex, RValue* result);
bool Rollback_GV_ConfirmedFrame(CInstance* self, int32_t arrayIndex, RValue* result);
bool Rollback_GV_EventId(CInstance* self, int32_t arrayIndex, RValue* result);
bool Rollback_GV_EventParam(CInstance* self, int32_t arrayIndex, RValue* result);
bool Rollback_GV_GameRunning(CInstance* self, int32_t arrayIndex, RValue* result);
bool Rollback_GV_ApiServer(CInstance* self, int32_t arrayIndex, RValue* result);
// Registers the six rollback_* rows above, in that order.
void Rollback_RegisterVariables();
