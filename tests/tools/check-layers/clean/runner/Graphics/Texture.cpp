#include "runner/Graphics/Batch.h"
#include "runner/Run/Frame.h"
