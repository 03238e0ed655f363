// The library's life: start-up, the once-a-frame update that keeps the
// library's records in step with the sources, the update after each event
// phase, shut-down, and the end-of-playback records the runner turns into
// events. Result codes as in Audio_Result.h. All run on the main thread.
#pragma once

#include <cstdint>

#include "qxal/Audio_PlaybackEvents.h"

// Opens the output device (the silent one when it cannot), makes the engine,
// the mixer, the listener and the sources when missing, and prepares the
// sounds of audio group 0, whose load the first update reports. Always 0.
uint32_t QXAL_Init();
// Code 2 without an engine. Reopens the output device after a device change,
// moves finished plays to the end-of-playback records, frees finished voices,
// advances sync groups, groups and gain ramps, hands the listener and the
// emitters' places to the layer and collects the queues' played buffers.
uint32_t QXAL_Tick();
// Code 2 without an engine; the decoder's messages reach their tasks at the
// worker's next pass, so nothing waits here.
uint32_t QXAL_SubTick();
// Stops everything and frees every record of the library (the hooks stay).
uint32_t QXAL_Quit();
// The oldest end-of-playback record; code 8 when there is none.
uint32_t QXAL_PopEndOfPlayback(PlaybackEvent* out);
