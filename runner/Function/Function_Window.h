// The window builtins of the graphics group, with the frame-timing display
// rows registered among them.
#pragma once

// Registers the family's rows in their order (the graphics registrar calls it).
void Builtins_RegisterWindow();
