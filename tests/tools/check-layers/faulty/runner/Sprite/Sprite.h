#pragma once
#include "runner/Graphics/Batch.h"
