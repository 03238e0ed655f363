#include "runner/Code/RValue.h"
#include "runner/Object/Instance.h"
#include "qxal/Audio_Effect.h"
