// The process-wide random generator (WELL512a). Every random choice of the
// scripts and the engine draws from it, so a fixed seed replays the same
// choices.
//
// Only the generator and its seeding are here; the script builtins over it
// are not built yet.
#pragma once

#include <cstdint>

// One step of the generator: the next 32-bit output.
uint32_t Random_Next();
// 0 .. abs(n) - 1 from one draw (abs(n) taken as an unsigned 32-bit value);
// 0 for n == 0.
int32_t Random_Integer(int32_t n);
// Fills the state from seed with the shifted recurrence, index 0, and
// records the seed.
void Random_SeedShifted(uint32_t seed);
// The last seed.
uint32_t Random_GetSeed();
