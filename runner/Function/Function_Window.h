// The display and window builtins of the graphics group.
#pragma once

#include <cstdint>

// The display as the game sees it: the size recorded when the graphics
// device was made, the current mode's refresh rate (0 when unknown), the
// orientation (always 0 here) and the cursor in screen coordinates, which
// moves only while the window has the input focus.
int32_t Display_GetWidth();
int32_t Display_GetHeight();
float Display_GetFrequency();
int32_t Display_GetOrientation();
int32_t Display_GetMouseX();
int32_t Display_GetMouseY();
void Display_SetMousePosition(int32_t x, int32_t y);

// Registers the display family's rows in their order (the graphics
// registrar calls it first in its group).
void Builtins_RegisterDisplay();

// Registers the family's rows in their order (the graphics registrar calls it).
void Builtins_RegisterWindow();
