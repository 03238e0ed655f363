#pragma once
#include "runner/Sprite/Sprite.h"
