// Particle drawing: the built-in shape textures, their replacements from the
// game's embedded images, and the per-emitter draw.
#include <cmath>

#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/EmbeddedImages.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Particle/Particle.h"
#include "runner/Particle/ParticleDraw.h"
#include "runner/Sprite/Sprite_Class.h"

namespace particle_draw_cpp {

// The index is the shape number stored in a particle type, so the order is fixed: 3 is the line,
// 10 the explosion and 13 the snow, as the effect recipes expect. The names also serve as search
// keys in Particle_FindShapeImages.
const char* const kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel",  "pt_shape_disk",   "pt_shape_square", "pt_shape_line",      "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",   "pt_shape_sphere", "pt_shape_flare",     "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow"};

// Both tables are indexed by shape, and a null entry means none. When drawing, an entry in
// s_images wins over the texture of the same shape.
DeviceTexture* s_textures[kParticleShapeCount] = {};
const TPageEntry* s_images[kParticleShapeCount] = {};

// The layout written straight into the vertex buffer: texture coordinates at byte 0, colour at 8,
// position at 12. The draw passes the size 24 to AllocVerts as a literal, so a new field must
// change both.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vertex) == 24, "sprite vertex format");

// Triangle wave over t from 0 to 4: it gives -1 at 0, 0 at 1, 1 at 2, 0 at 3, then falls back
// towards -1.
float Tri(float t) { return (t > 2.0f ? 4.0f - t : t) - 1.0f; }

// The render states that additive drawing overwrites, and so the ones to save and put back.
constexpr uint32_t kBlendStates[4] = {6, 7, 34, 35};

}  // namespace particle_draw_cpp

namespace pd = particle_draw_cpp;

const char* Particle_ShapeName(int32_t shape) {
    return shape >= 0 && shape < kParticleShapeCount ? pd::kShapeNames[shape] : nullptr;
}

// Fills only the empty slots, so a repeated call keeps the textures already made.
void Particle_CreateTextures() {
    for (int32_t i = 0; i < kParticleShapeCount; ++i) {
        if (pd::s_textures[i] == nullptr) pd::s_textures[i] = EmbeddedImages_CreateTexture(i + 1);
    }
}

void Particle_FreeTextures() {
    // The loop takes references so that each slot becomes null after the free, which lets
    // Particle_CreateTextures fill it again.
    for (DeviceTexture*& t : pd::s_textures) {
        if (t != nullptr) Graphics::FreeTexture(t);
        t = nullptr;
    }
}

// Rewrites every slot, so a shape without a matching image loses any earlier replacement and falls
// back to its texture.
void Particle_FindShapeImages() {
    for (int32_t i = 0; i < kParticleShapeCount; ++i) {
        const EmbeddedImage* image = EmbeddedImage_Find(pd::kShapeNames[i], true);
        pd::s_images[i] = image != nullptr ? image->entry : nullptr;
    }
}

void Particle_SetShapeImage(int32_t shape, const TPageEntry* entry) {
    if (shape >= 0 && shape < kParticleShapeCount) pd::s_images[shape] = entry;
}

void Particle_SetShapeTexture(int32_t shape, DeviceTexture* texture) {
    if (shape >= 0 && shape < kParticleShapeCount) pd::s_textures[shape] = texture;
}

DeviceTexture* Particle_ShapeTexture(int32_t shape) {
    return shape >= 0 && shape < kParticleShapeCount ? pd::s_textures[shape] : nullptr;
}

void ParticleSystem_Draw(int32_t id, uint32_t colour, float alpha) {
    ParticleSystemRecord* s = ParticleSystem_Get(id);
    if (s == nullptr) return;
    float saved[16];
    // Particles in global space are drawn under an identity world matrix, and the emitter draw
    // then adds no system offset. The matrix saved here is put back after the last emitter.
    if (s->globalSpace) {
        Graphics::GetMatrix(Graphics::kMatrixWorld, saved);
        float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        Graphics::SetMatrix(Graphics::kMatrixWorld, identity);
    }
    for (int32_t i = 0; i < s->slotCount; ++i) {
        ParticleEmitterRecord* e = s->slots[i];
        if (e == nullptr || !e->enabled) continue;
        // The end index is exclusive in both directions: three particles run 0, 1, 2 up to 3, or
        // 2, 1, 0 down to -1. An empty emitter gives 0 to 0 or -1 to -1, so nothing is drawn.
        if (s->oldToNew) ParticleEmitter_DrawParticles(s, i, 0, e->count, 1, colour, alpha);
        else ParticleEmitter_DrawParticles(s, i, e->count - 1, -1, -1, colour, alpha);
    }
    if (s->globalSpace) Graphics::SetMatrix(Graphics::kMatrixWorld, saved);
}

// Draws the particles from first up to but not including end; an index outside the emitter's
// particles stops the loop. The slot must hold an emitter, which ParticleSystem_Draw ensures by
// skipping null slots.
void ParticleEmitter_DrawParticles(ParticleSystemRecord* s, int32_t slot, int32_t first, int32_t end, int32_t step,
                                   uint32_t colour, float alpha) {
    if (s == nullptr || slot < 0 || slot >= s->slotCount || step == 0) return;
    ParticleEmitterRecord* e = s->slots[slot];
    const float ox = s->globalSpace ? 0.0f : s->x, oy = s->globalSpace ? 0.0f : s->y;
    uint32_t savedStates[4];
    for (int k = 0; k < 4; ++k) savedStates[k] = RenderStateManager::GetRenderState(pd::kBlendStates[k]);
    bool additive = false;
    auto restore = [&] {
        for (int k = 0; k < 4; ++k) RenderStateManager::SetRenderState(pd::kBlendStates[k], savedStates[k]);
    };
    for (int32_t i = first; i != end; i += step) {
        if (i < 0 || i >= e->count) break;
        const ParticleRecord* p = e->particles[i];
        if (p->life < 1) continue;
        const ParticleTypeRecord* t = ParticleType_Get(p->type);
        if (t == nullptr) continue;
        const CSprite* sprite = nullptr;
        const TPageEntry* image = nullptr;
        DeviceTexture* texture = nullptr;
        // An existing sprite takes precedence over the shape. If it has no frames the particle is
        // skipped; it does not fall back to the shape.
        if (Sprite_Exists(t->sprite)) {
            sprite = Sprite_Data(t->sprite);
            if (sprite == nullptr || sprite->frameCount < 1) continue;
        } else {
            if (t->shape < 0 || t->shape >= kParticleShapeCount) continue;
            image = pd::s_images[t->shape];
            if (image == nullptr) texture = pd::s_textures[t->shape];
            if (image == nullptr && texture == nullptr) continue;
        }
        // The 64-bit type keeps age + 2 * seed from overflowing.
        const int64_t age = p->age, seed = p->seed;
        // Both wiggles repeat every 16 steps of age, and the seed shifts their phase so that
        // particles do not pulse together. With age 5 and seed 3, wa is Tri(2.75) = 0.25 and wz is
        // Tri(2) = 1.
        const float wa = pd::Tri(float((age + 2 * seed) % 16) * 0.25f);
        const float wz = pd::Tri(float((age + seed) % 16) * 0.25f);
        float angle = p->angle;
        if (t->ang_relative) angle += p->direction;
        angle += wa * t->ang_wiggle;
        const float sx = (p->xsize + wz * t->size_xwiggle) * t->xscale;
        const float sy = (p->ysize + wz * t->size_ywiggle) * t->yscale;
        // The blend states change only where additive and normal particles meet, so a run of one
        // sort sets them once.
        if (t->additive && !additive) {
            RenderStateManager::SetRenderState(6, 5);
            RenderStateManager::SetRenderState(34, 5);
            RenderStateManager::SetRenderState(7, 2);
            RenderStateManager::SetRenderState(35, 2);
            additive = true;
        } else if (!t->additive && additive) {
            restore();
            additive = false;
        }
        const uint32_t c = Colour_Multiply(s->colour, Colour_Multiply(p->colour, colour));
        const float a = s->alpha * p->alpha * alpha;
        const float px = ox + p->x, py = oy + p->y;
        if (sprite != nullptr) {
            sprite->Draw(p->image, px, py, sx, sy, angle, c, a);
        } else if (image != nullptr) {
            // This call takes radians, hence the factor pi/180, while the sprite draw above gets
            // the angle in degrees.
            GR_Texture_DrawTPE(image, 32, 32, px, py, sx, sy, angle * 0.017453292f, c, a);
        } else {
            // Only the centre is cut to whole units; the corner offsets keep their fractions.
            const float cx = std::trunc(px), cy = std::trunc(py);
            float dx[4] = {-32 * sx, 32 * sx, 32 * sx, -32 * sx};
            float dy[4] = {-32 * sy, -32 * sy, 32 * sy, 32 * sy};
            if (std::fabs(angle) >= 0.0001f) {
                const float r = angle * 0.017453292f, co = std::cos(r), sn = std::sin(r);
                for (int k = 0; k < 4; ++k) {
                    // Both old coordinates are kept because dx[k] is overwritten before dy[k] is
                    // computed. At 90 degrees the corner (32, -32) goes to (-32, -32), so a
                    // positive angle turns the x axis towards negative y.
                    const float x0 = dx[k], y0 = dy[k];
                    dx[k] = co * x0 + sn * y0;
                    dy[k] = -sn * x0 + co * y0;
                }
            }
            const uint32_t* q = GR_Draw_QuadColours(c, a);
            const uint32_t qc[4] = {q[0], q[1], q[2], q[3]};
            auto* v = static_cast<pd::Vertex*>(Graphics::AllocVerts(4, texture, 24, 6));
            if (v == nullptr) continue;
            // Two triangles that share the diagonal from corner 0 to corner 2.
            static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
            static const float kU[4] = {0, 1, 1, 0}, kV[4] = {0, 0, 1, 1};
            for (int k = 0; k < 6; ++k) {
                const int corner = kOrder[k];
                v[k] = pd::Vertex{kU[corner], kV[corner], qc[corner], cx + dx[corner], cy + dy[corner], g_GR_Depth};
            }
        }
    }
    // Needed only when the last particle drawn left the additive states on.
    if (additive) restore();
}
