// The built-in particle shapes: textures made from the built-in image blob
// and their replacements from the game's embedded images.
#pragma once

#include <cstdint>

struct DeviceTexture;
struct TPageEntry;

constexpr int32_t kParticleShapeCount = 14;

const char* Particle_ShapeName(int32_t shape);
// Shape i from blob entry i + 1; an entry the blob lacks gives no texture.
void Particle_CreateTextures();
void Particle_FreeTextures();
// The embedded image whose name contains each shape's name, or none.
void Particle_FindShapeImages();
// Sets one shape image directly (tests).
void Particle_SetShapeImage(int32_t shape, const TPageEntry* entry);
// Sets one shape texture directly, not owned (tests; null forgets it).
void Particle_SetShapeTexture(int32_t shape, DeviceTexture* texture);
DeviceTexture* Particle_ShapeTexture(int32_t shape);
