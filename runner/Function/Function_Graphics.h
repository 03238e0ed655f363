// The graphics builtins' core: the registrar of the "Graphic.." group and the
// colour builtins. The draw state they set lives in the renderer
// (Graphics/DrawState.h), the text state in Font/GraphicsText.h, the value
// functions in Code/ArrayBuild.h; this header brings all three to the
// builtin groups.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "runner/Code/ArrayBuild.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Graphics/DrawState.h"

// The text builtins (draw_text family, string measurement), registered by
// the graphics registrar's text family.
void Builtins_RegisterText();

// --- the group ---
void Builtins_RegisterGraphic();
