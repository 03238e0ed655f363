#pragma once
#include "runner/Code/Value.h"
