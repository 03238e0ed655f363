// The splash image: "splash.png" from the game's bundle, fitted into the
// window and drawn as one quad before the game loads.
#include "runner/Graphics/Splash.h"

#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Matrix.h"
#include "runner/IO/LoadSave.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Support/Timing.h"

namespace splash {

constexpr const char kFileName[] = "splash.png";
// The file's bytes belong to the texture (its source) once it is made.
uint8_t* s_data = nullptr;
int32_t s_size = 0;
DeviceTexture* s_texture = nullptr;
int s_passes = 0;

struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};

}  // namespace splash

bool Splash_Exists() { return LoadSave_BundleFileExists(splash::kFileName); }

void Splash_Draw(int pass) {
    using namespace splash;
    if (pass < 0) {
        if (s_texture != nullptr) Graphics::FreeTexture(s_texture);  // frees its source, the file data
        else if (s_data != nullptr) VN_FREE(s_data);
        s_texture = nullptr;
        s_data = nullptr;
        s_size = 0;
        s_passes = 0;
        return;
    }
    if (!Splash_Exists()) return;
    if (s_data == nullptr) s_data = LoadSave_ReadBundleFile(kFileName, &s_size);
    if (s_data == nullptr) return;
    if (s_texture == nullptr) {
        TextureInfo info{};
        s_texture = Graphics::CreateTextureFromImage(s_data, size_t(s_size), &info, false);
        if (s_texture == nullptr) return;
    }
    int w = 0, h = 0;
    Graphics::GetRenderSize(&w, &h);
    if (w <= 0 || h <= 0 || s_texture->width == 0 || s_texture->height == 0) return;
    // Keep the image's aspect ratio: the wider side gets equal margins.
    const float windowRatio = float(w) / float(h);
    const float imageRatio = float(s_texture->width) / float(s_texture->height);
    float left = 0, top = 0, right = float(w), bottom = float(h);
    if (windowRatio > imageRatio) {
        const float margin = (1.0f - imageRatio / windowRatio) * float(w) / 2;
        left = margin;
        right = float(w) - margin;
    } else if (windowRatio < imageRatio) {
        const float margin = (1.0f - windowRatio / imageRatio) * float(h) / 2;
        top = margin;
        bottom = float(h) - margin;
    }
    // An orthographic projection of the window, y down, origin at its top left.
    float saved[3][16];
    for (int i = 0; i < 3; ++i) Graphics::GetMatrix(i, saved[i]);
    float identity[16], projection[16], view[16];
    Matrix_Identity(identity);
    Matrix_BuildOrtho(projection, float(w), float(h), 1.0f, 32000.0f);
    Matrix_Identity(view);
    view[12] = -float(w) / 2;
    view[13] = float(h) / 2;
    view[5] = -1.0f;  // y grows downwards on the screen
    Graphics::SetMatrices(identity, view, projection);
    auto* v = static_cast<Vertex*>(Graphics::AllocVerts(4, s_texture, 24, 6));
    const Vertex quad[6] = {{0, 0, 0xFFFFFFFFu, left, top, 2},     {1, 0, 0xFFFFFFFFu, right, top, 2},
                            {1, 1, 0xFFFFFFFFu, right, bottom, 2}, {1, 1, 0xFFFFFFFFu, right, bottom, 2},
                            {0, 1, 0xFFFFFFFFu, left, bottom, 2},  {0, 0, 0xFFFFFFFFu, left, top, 2}};
    for (int i = 0; i < 6; ++i) v[i] = quad[i];
    Graphics::Flush();
    Graphics::SetMatrices(saved[Graphics::kMatrixWorld], saved[Graphics::kMatrixView],
                          saved[Graphics::kMatrixProjection]);
    if (s_passes >= 1) Timing_Sleep(500000, false);
    ++s_passes;
}
