// The process-wide random generator (WELL512a). Every random choice of the
// scripts and the engine draws from it, so a fixed seed replays the same
// choices. Main thread only.
#pragma once

#include <cstdint>

// The generator's snapshot: the 16 state words, the index and the last seed,
// each a little-endian u32, in this order.
struct RandomState {
    uint8_t bytes[72];
};
static_assert(sizeof(RandomState) == 72);

// One step of the generator: the next 32-bit output.
uint32_t Random_Next();
// 0 .. abs(n) - 1 from one draw (abs(n) taken as an unsigned 32-bit value);
// 0 for n == 0.
int32_t Random_Integer(int32_t n);
// Random_Next() * 2^-32 * n: 0 up to (not including) n; one draw.
double Random_Real(double n);
// 0 .. abs(n) - 1 times the sign of n, from two draws (a 63-bit value); 0 for
// n == 0.
int64_t Random_Integer64(int64_t n);
// Fills the state from seed with the shifted recurrence (every word below
// 65536), index 0, and records the seed.
void Random_SeedShifted(uint32_t seed);
// The same with the masked recurrence (31-bit words).
void Random_SeedMasked(uint32_t seed);
// The last seed.
uint32_t Random_GetSeed();
void Random_GetState(RandomState* state);
// Restores a snapshot; an index outside 0..15 is taken modulo 16.
void Random_SetState(const RandomState* state);

// Set while a multiplayer session owns the generator: scripts may not
// reseed it.
extern bool g_RandomSeedLocked;

// 0 .. width - 1 from two draws (a 63-bit value); a width of 0 stands for
// 2^64.
uint64_t Random_DrawBelow(uint64_t width);
