// Builtins that run events by hand (event_perform, event_user,
// event_inherited ...), the alarm builtins, game_get_speed/game_set_speed and
// the gc_* builtins. event_perform_async is registered with the asynchronous
// delivery (AsyncEvents.h).
#pragma once

void Builtins_RegisterEvents();
