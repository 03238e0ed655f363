#include "runner/Graphics/Batch.h"
