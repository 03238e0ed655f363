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
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Font/GraphicsText.h"
#include "runner/Graphics/DrawState.h"

// The text builtins (draw_text family, string measurement), registered by
// the graphics registrar's text family.
void Builtins_RegisterText();

// The developer tools' builtins of the debug-view family (ref_create and the
// dbg_* views, sections and controls): their rows stand here, in their place
// in the table, and the tools give their bodies and the check of their ref
// handles. Filled by Runner_InstallCoreHooks; until then the rows are
// registered with the "not built yet" body and no ref check is added.
struct DebugViewBuiltinHooks {
    // Adds the handle-table check of the debug refs (ref_create's handles).
    void (*installRefCheck)();
    // The body of a row by its registered name (null: none).
    BuiltinScriptFn (*body)(const char* name);
};
// Installs the hooks (copied); null removes them.
void Builtins_SetDebugViewHooks(const DebugViewBuiltinHooks* hooks);

// --- the group ---
void Builtins_RegisterGraphic();
