// The built-in effects: twelve ready-made particle effects spawned by one
// call (effect_create_*), into two shared persistent systems (one behind the
// instances at depth 50, one in front at -15000) or into one effect system
// per layer, with a fixed table of 35 particle types set afresh by each
// spawn.
#pragma once

#include <cstdint>

struct CLayer;

// The shared systems' ids (-1 until made) and the type table.
int32_t ParticleEffect_BelowSystem();
int32_t ParticleEffect_AboveSystem();
constexpr int32_t kParticleEffectTypeCount = 35;
int32_t ParticleEffect_Type(int32_t index);

// Makes the shared systems when they do not exist and the types once.
void ParticleEffect_Ensure();
// Runs recipe kind (0-11; others spawn nothing) on the system.
void ParticleEffect_Spawn(int32_t system, int32_t kind, float x, float y, int32_t size, int32_t colour);
// Removes the live particles of the two shared systems.
void ParticleEffect_ClearAll();
// The factor recipes scale speeds, size changes, gravity and lives by.
float ParticleEffect_TimeScale();
// The layer's effect system, made (not persistent) when it has none alive.
int32_t ParticleEffect_LayerSystem(CLayer* layer);
// Forgets the manager's state (the shared ids and the layer table).
void ParticleEffect_Reset();

void ParticleEffect_SpawnKind0(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind1(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind2(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind3(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind4(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind5(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind6(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind7(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind8(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind9(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind10(int32_t system, float x, float y, int32_t size, int32_t colour);
void ParticleEffect_SpawnKind11(int32_t system, float x, float y, int32_t size, int32_t colour);

// The effect builtins, registered after the emitter rows.
void Builtins_RegisterParticleEffects();
