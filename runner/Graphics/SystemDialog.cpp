/*
 * Defines PrepareForSystemDialog with an empty body, so calling it changes nothing.
 */
#include "runner/Graphics/Graphics.h"

namespace Graphics {

void PrepareForSystemDialog() {}

}  // namespace Graphics
