/*
 * Gives the main loop's two shared globals their storage, starting at zero.
 */
#include "runner/Run/Run_Main.h"

int64_t g_FrameCounter = 0;
int32_t g_TransitionKind = 0;
