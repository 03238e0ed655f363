#include "runner/IO/Gesture.h"
GestureSettings g_GestureSettings;
void Gesture_Step() {}
void Gesture_Shutdown() {}
