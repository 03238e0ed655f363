// Drawing in window pixels over the finished frame: a scope that draws with
// a projection of the window's size, and the visible virtual keys drawn in
// it.
//
// Main thread only.
#pragma once

// Starts drawing in window pixels (a projection of the window's size); the
// matching end puts the previous drawing state back.
void DebugOverlay_BeginWindowDraw();
void DebugOverlay_EndWindowDraw();

// After the frame's drawing, before presenting: the visible virtual keys
// (IO/IO_VirtualKeys.h) in window pixels, scaled from GUI coordinates onto
// the letterboxed application surface.
void IO_DrawVirtualKeys();
