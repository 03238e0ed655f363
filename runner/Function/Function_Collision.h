// The collision, instance query, motion and path-following builtins of
// room instances.
#pragma once

void Builtins_RegisterCollision();
