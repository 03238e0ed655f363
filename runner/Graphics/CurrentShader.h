// The user shader the renderer draws with. The shader table keeps the applied
// and the pending shader (Shader/Shader.h); the renderer reads them, sets the
// pending one, has it applied, draws with its programs and sends it the
// matrices through these hooks, which the shader table installs at start-up
// (Runner_InstallCoreHooks). Until then no user shader is set, and setting or
// applying one does nothing.
//
// Main thread only.
#pragma once

#include <cstdint>

namespace d3d11 {
class VertexShader;
class PixelShader;
class InputLayout;
}  // namespace d3d11

struct ShaderAsset;
struct NativeShader;

// The device programs of the user shader that draws, and its input layout
// for a vertex format (null when it cannot take the format).
struct UserShaderPrograms {
    NativeShader* shader;
    d3d11::VertexShader* vertex;
    d3d11::PixelShader* pixel;
    d3d11::InputLayout* layout;
};

struct CurrentShaderHooks {
    ShaderAsset* (*current)();  // the applied shader, which draws use
    ShaderAsset* (*pending)();
    bool (*changePending)();    // the pending shader differs from the applied one
    void (*setCurrent)(ShaderAsset* asset);
    void (*apply)();            // flushes the batch and applies the pending shader
    // The applied shader's programs for the format; false when the built-in
    // programs draw (no user shader, or one without both programs). With out
    // null it only answers (no input layout is made).
    bool (*programs)(uint32_t format, UserShaderPrograms* out);
    // Binds the shader's constant buffers for a draw.
    void (*bindConstants)(NativeShader* shader);
    // Sends the five matrices (80 floats) to the applied shader when it
    // takes them.
    void (*matricesChanged)(const float* matrices);
};
extern CurrentShaderHooks g_CurrentShaderHooks;

// Installs the hooks (copied); null removes them.
void Graphics_SetCurrentShaderHooks(const CurrentShaderHooks* hooks);

inline ShaderAsset* GR_Shader_Current() {
    return g_CurrentShaderHooks.current != nullptr ? g_CurrentShaderHooks.current() : nullptr;
}
inline ShaderAsset* GR_Shader_Pending() {
    return g_CurrentShaderHooks.pending != nullptr ? g_CurrentShaderHooks.pending() : nullptr;
}
inline bool GR_Shader_ChangePending() {
    return g_CurrentShaderHooks.changePending != nullptr && g_CurrentShaderHooks.changePending();
}
inline void GR_Shader_SetCurrent(ShaderAsset* asset) {
    if (g_CurrentShaderHooks.setCurrent != nullptr) g_CurrentShaderHooks.setCurrent(asset);
}
inline void GR_Shader_Apply() {
    if (g_CurrentShaderHooks.apply != nullptr) g_CurrentShaderHooks.apply();
}
inline bool GR_Shader_Programs(uint32_t format, UserShaderPrograms* out) {
    return g_CurrentShaderHooks.programs != nullptr && g_CurrentShaderHooks.programs(format, out);
}
inline void GR_Shader_BindConstants(NativeShader* shader) {
    if (g_CurrentShaderHooks.bindConstants != nullptr) g_CurrentShaderHooks.bindConstants(shader);
}
inline void GR_Shader_MatricesChanged(const float* matrices) {
    if (g_CurrentShaderHooks.matricesChanged != nullptr) g_CurrentShaderHooks.matricesChanged(matrices);
}
