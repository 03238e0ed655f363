// The sprite drawing builtins of the "Graphic.." group.
#include "runner/Function/Function_Graphics.h"

void Builtins_RegisterSpriteDraw() {}
