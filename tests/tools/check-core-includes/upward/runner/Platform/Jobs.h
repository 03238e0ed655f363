#include "runner/Platform/Mutex.h"
#include "game/scr_world/World.h"
