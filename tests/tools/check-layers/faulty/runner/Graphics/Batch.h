#pragma once
#include "runner/Code/Value.h"
#include "runner/Sprite/Sprite.h"
