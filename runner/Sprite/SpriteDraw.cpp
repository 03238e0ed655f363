// Sprite drawing state (the drawers come with the drawing layer).
#include "runner/Sprite/Sprite_Class.h"

bool GR_SpriteCullDisabled = false;
CInstance* CurrentSkeletonInstance = nullptr;

bool Sprite_SphereIsVisible(float, float, float, float, bool) { return true; }
void SpriteDraw_Shutdown() {}
