// Particle-system assets: ready-made systems (origin, draw order, global
// space and an ordered list of emitters, each with its particle type) read
// from the data file's PSEM and PSYS chunks or built by particle_add, and
// the systems made from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "runner/Particle/Particle.h"

struct CLayerParticleElement;

struct ParticleSystemAsset {
    char* name;
    int32_t xorigin, yorigin;
    int32_t newToOld;  // non-zero: systems made from it draw new to old
    bool globalSpace;
    int32_t index;                       // its slot in the asset table
    std::vector<int32_t> emitters;       // emitter-asset indices, in asset order
    std::vector<int32_t> ownedEmitters;  // emitter assets it made and frees
    std::vector<int32_t> ownedTypes;     // particle types it made and frees
};

// The asset table (index = asset id; null = empty slot) and the emitter-asset
// table (one emitter record of settings per entry; null = empty entry).
extern std::vector<ParticleSystemAsset*> g_ParticleSystemAssets;
extern std::vector<ParticleEmitterRecord*> g_ParticleEmitterAssets;

// PSEM: u32 not read, u32 N, N record offsets (0 = empty entry); each record
// makes one particle type and one emitter asset. The whole chunk is checked
// before anything is made: a bad chunk fails with a message naming the entry
// and adds nothing.
constexpr uint32_t kPsemRecordSize = 236;
bool PSEM_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);
// PSYS: the same header; each record names emitter-asset indices, which must
// lie inside the emitter-asset table.
constexpr uint32_t kPsysRecordSize = 24;
bool PSYS_Load(const uint8_t* body, uint32_t size, const uint8_t* image, size_t imageSize);

ParticleSystemAsset* ParticleSystemAsset_Get(int32_t index);
bool ParticleSystemAsset_IsValid(int32_t index);
// Frees what the asset owns and empties its table slot (the slot stays).
void ParticleSystemAsset_Free(int32_t index);
// Empties both tables (and destroys the types the data file's emitters made).
void ParticleSystemAsset_FreeAll();

// The asset table's lookups (asset kind 11).
bool ParticleSystemAsset_Exists(int32_t index);
const char* ParticleSystemAsset_Name(int32_t index);
int32_t ParticleSystemAsset_Find(const char* name);
int32_t ParticleSystemAsset_Count();

// A new system set up from the asset: with an element it is that element's
// system; with layerId kParticleSystemFreeStanding it belongs to no layer
// (a sequence's particle track drives and draws it); else it goes where
// ParticleSystem_CreateOnLayer puts one. Its id, or -1.
constexpr int32_t kParticleSystemFreeStanding = -2;
int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layerId, bool persistent,
                                       CLayerParticleElement* element, int32_t id);
// One emission of every enabled emitter of the asset into the system, with
// the regions moved by (x, y).
void ParticleSystem_Burst(int32_t system, float x, float y, int32_t asset);
