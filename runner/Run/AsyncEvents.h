// Asynchronous events: the requests of runner/Support/AsyncRequests.h reach
// the game as Other events 60 to 80, with async_load naming a ds_map that is
// destroyed after the event. Once a frame the main thread delivers the
// finished ones (HandleAsyncHTTP).
#pragma once

#include <cstdint>

#include "runner/Support/AsyncRequests.h"

// The delivery pass.
void HandleAsyncHTTP();
// Runs Other event sub-type on every instance that has it (dropped unless
// accepted).
void HandleAsyncEvent(int32_t subType);

// Registers event_perform_async.
void Builtins_RegisterAsync();
