// The skeleton builtins, registered by the graphics registrar in two families.
#pragma once

// Animation tracks, skins, attachments, bones and the draw builtins.
void Builtins_RegisterSkeleton();
// Sprite lists, slots, frames and positions, bounds and slot picking.
void Builtins_RegisterSkeletonQueries();
