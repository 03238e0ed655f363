// The sound group's builtins: playing, stopping and querying sounds and
// voices, emitters, the listener, groups, buffer sounds, queues, streams,
// sync groups, recording, buses and effects. Each converts its arguments,
// calls one guarded Audio_* function and wraps the answer.
#pragma once

#include <cstdint>

// The "sound" reference type of sound assets, voices and streams.
constexpr uint32_t kRefTypeSound = 0x01000002;

void Builtins_RegisterSound();
