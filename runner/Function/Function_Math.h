// The maths builtins and the direct entry points compiled scripts call with
// already-converted arguments, and the registration of the "Math.." group
// (type tests, methods, arrays, random numbers, maths, conversions, strings,
// vectors and weak references, in their fixed row order).
//
// Rows marked single precision compute in 32-bit floats (pi = 3.1415927f)
// and widen only the result.
#pragma once

#include <cstdint>

struct RValue;

// Registers the group's rows in their fixed order. Rows whose bodies come
// from the string module are described at the table in Function_Math.cpp.
void Builtins_RegisterMath();

// --- entry points for compiled scripts ----------------------------------------

double Math_Abs(double x);
// -1 unless x >= 0 (so also for NaN), else 1 when x is not 0, else 0.
double Math_Sign(double x);
// m = lo when lo > x, else x; then hi when hi < m, else m.
double Math_Clamp(double x, double lo, double hi);
double Math_DegToRad(double x);
double Math_Sin(double x);
// length * cos / -(length * sin) of the direction in degrees, with a value
// whose fractional part is below 0.0001 in magnitude snapped to its whole
// part (toward zero).
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);
// Degrees from (x1, y1) to (x2, y2), 0 to below 360, counter-clockwise on a
// screen whose y axis points down.
float Math_PointDirection(float x1, float y1, float x2, float y2);
// A copy of the value whose real reading is greatest (smallest); the first
// wins ties; the real 0 for n = 0.
RValue& Math_Max(RValue& result, int32_t n, const RValue* values);
RValue& Math_Min(RValue& result, int32_t n, const RValue* values);

// round: ties to even through a 64-bit integer; infinities and NaN unchanged;
// a result outside the 64-bit range gives 0.
double Math_Round(double x);
