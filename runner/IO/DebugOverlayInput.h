// What the debug overlay asks of the input: whether it takes the keyboard
// or the mouse this step, and a drawing scope in window pixels.
// Until the overlay exists it never takes either.
//
// Main thread only.
#pragma once

bool DebugOverlay_WantsKeyboard();
bool DebugOverlay_WantsMouse();
// Starts drawing in window pixels (a projection of the window's size); the
// matching end puts the previous drawing state back.
void DebugOverlay_BeginWindowDraw();
void DebugOverlay_EndWindowDraw();
