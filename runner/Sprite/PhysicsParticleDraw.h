// Physics particles drawn with a sprite: one quad of the sprite's frame
// (wrapped into its frame count) per particle, the particles' own colours or
// one colour and alpha, into batches of the renderer's vertex batch. Nothing
// is drawn for a sprite without frames. Main thread.
#pragma once

#include <cstdint>

class CPhysicsWorld;

// The particles whose flags meet typeMask (flags 0 always do) and, when
// category is not 0, of that category, in their own colours.
void PhysicsParticles_Draw(const CPhysicsWorld& world, uint32_t typeMask, int32_t category, int32_t sprite,
                           int32_t frame);
// Scaled and turned by angle (radians) about each particle, in colour and
// alpha.
void PhysicsParticles_DrawExt(const CPhysicsWorld& world, uint32_t typeMask, int32_t category, int32_t sprite,
                              int32_t frame, float xScale, float yScale, float angle, int32_t colour, float alpha);

// The vertex count of one particle batch when > 0 (tests); else the
// renderer's maximum.
extern int32_t g_PhysicsParticleBatchVerts;
