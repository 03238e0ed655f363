#pragma once
#include "platform/win32/Window.h"
#include <vector>
