#include <cstdint>
#include "platform/win32/Sync.h"
#include "runner/Run/Run_Main.h"
#include "runner/Code/RValue.h"
#include "../Run/Run_Main.h"
