#include "runner/Script/CompiledGame.h"
#include "runner/Run/Frame.h"
