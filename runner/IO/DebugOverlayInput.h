// What the debug overlay asks of the input: whether it takes the keyboard
// or the mouse this step (runner/Debug/OverlayHooks.h), and a drawing scope
// in window pixels.
//
// Main thread only.
#pragma once

#include "runner/Debug/OverlayHooks.h"

// Starts drawing in window pixels (a projection of the window's size); the
// matching end puts the previous drawing state back.
void DebugOverlay_BeginWindowDraw();
void DebugOverlay_EndWindowDraw();
