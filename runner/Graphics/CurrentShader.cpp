/*
 * Keeps one shared hook table, replaced as a whole; null empties it.
 */
#include "runner/Graphics/CurrentShader.h"

CurrentShaderHooks g_CurrentShaderHooks = {};

void Graphics_SetCurrentShaderHooks(const CurrentShaderHooks* hooks) {
    g_CurrentShaderHooks = hooks != nullptr ? *hooks : CurrentShaderHooks{};
}
