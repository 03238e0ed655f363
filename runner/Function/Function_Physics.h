// The physics_* builtins. The joint rows are here; the world, fixture,
// force and particle rows join this table as they are built.
#pragma once

void Builtins_RegisterPhysics();
