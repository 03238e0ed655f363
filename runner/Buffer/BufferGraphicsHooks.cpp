/*
 * Forwards IBuffer's surface calls to the renderer through one shared table of function pointers,
 * which the setter replaces as a whole. Each call tests its own entry first, so with that entry
 * null the void calls do nothing and the bool calls answer false.
 */
#include "runner/Buffer/BufferGraphicsHooks.h"

#include "runner/Buffer/Buffer.h"

namespace buffer_graphics_hooks {

BufferGraphicsHooks g_hooks = {};

}  // namespace buffer_graphics_hooks

void Buffer_SetGraphicsHooks(const BufferGraphicsHooks* hooks) {
    // The empty value has null in each entry, so removing the hooks brings back those fallbacks.
    buffer_graphics_hooks::g_hooks = hooks != nullptr ? *hooks : BufferGraphicsHooks{};
}

const BufferGraphicsHooks& Buffer_GraphicsHooks() { return buffer_graphics_hooks::g_hooks; }

void IBuffer::GetSurface(int32_t surface) {
    if (buffer_graphics_hooks::g_hooks.getSurface != nullptr) buffer_graphics_hooks::g_hooks.getSurface(*this, surface);
}

bool IBuffer::GetSurfaceDepth(int32_t surface) {
    return buffer_graphics_hooks::g_hooks.getSurfaceDepth != nullptr &&
           buffer_graphics_hooks::g_hooks.getSurfaceDepth(*this, surface);
}

void IBuffer::SetSurface(int32_t surface, int64_t offset) {
    if (buffer_graphics_hooks::g_hooks.setSurface != nullptr)
        buffer_graphics_hooks::g_hooks.setSurface(*this, surface, offset);
}

bool IBuffer::SetSurfaceDepth(int32_t surface, int64_t offset) {
    return buffer_graphics_hooks::g_hooks.setSurfaceDepth != nullptr &&
           buffer_graphics_hooks::g_hooks.setSurfaceDepth(*this, surface, offset);
}
