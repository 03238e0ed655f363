#include "runner/Object/Instance.h"
#include "runner/Support/Timing.h"
  #  include "runner/Object/Object.h"
