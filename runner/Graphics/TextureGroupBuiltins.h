// The texture and texture-group builtins of the resource group.
#pragma once

#include <cstdint>

// The renderer's debug flag word; texturegroup_set_mode sets 0x40000080 or
// clears 0x80.
extern uint32_t g_GraphicsDebugFlags;

void Builtins_RegisterTextureGroups();
