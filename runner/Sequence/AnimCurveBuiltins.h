// The animation-curve builtins (animcurve_*): finding, creating, destroying
// and evaluating curves, and making free channels and points.
#pragma once

#include "runner/Code/BuiltinFunctions.h"

// The body of the curve row called name, null for a name that is not one;
// the resource group's table holds the rows' order and counts.
BuiltinScriptFn AnimCurve_BuiltinBody(const char* name);
