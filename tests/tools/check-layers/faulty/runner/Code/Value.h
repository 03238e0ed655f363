#pragma once
#include "platform/win32/Window.h"
#include "runner/Graphics/Batch.h"
