#include "runner/Script/CompiledGame.h"
#include "runner/Code/Value.h"
