// The physics_* builtins: the world, fixtures, bodies, ray casts, joints,
// particles and debug drawing, registered in one table.
#pragma once

#include <cstdint>

class CInstance;

void Builtins_RegisterPhysics();

// The instance a joint builtin names: -1 self, -2 other, below 100000 an
// object's first instance, else by id.
CInstance* Physics_FindInstance(int32_t id, CInstance* self, CInstance* other);

// Binds the fixture to every instance of target that is not destroyed,
// deactivated or excluded from lookups; the last binding's fixture id, or
// -1 (with a message for a missing fixture or world).
int32_t Physics_BindFixture(CInstance* self, CInstance* other, int32_t fixtureId, int32_t target, float offsetX,
                            float offsetY);

// Physics debugging: on, a call the physics layer refuses raises its
// condition as a runtime error; off (the start), the refusal is a line on
// the debug console.
void Physics_SetDebugMode(bool on);
bool Physics_DebugMode();
void Physics_AssertHook(const char* builtin, const char* condition);
