#include "runner/Run/Run_Main.h"

int64_t g_FrameCounter = 0;
