// Script properties of animation curves, their channels and points. The
// setters keep change stamps and the channels' cached point lists current,
// so a parameter track using the curve rebuilds after a script's edit.
#pragma once

#include <cstdint>

#include "runner/Variable/QXObjectBase.h"

// The property tables of the three classes, with their row counts.
const NativeClassProperty* AnimCurve_PropertyRows(int32_t* count);
const NativeClassProperty* AnimCurveChannel_PropertyRows(int32_t* count);
const NativeClassProperty* CurvePoint_PropertyRows(int32_t* count);
