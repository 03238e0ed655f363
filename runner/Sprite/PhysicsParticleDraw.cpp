// Physics particles drawn with a sprite frame straight into the vertex
// batch, one quad each.
#include "runner/Sprite/PhysicsParticleDraw.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "runner/Graphics/DrawState.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Physics/PhysicsWorld.h"
#include "runner/Sprite/Sprite_Class.h"

int32_t g_PhysicsParticleBatchVerts = 0;
extern float g_GR_Depth;

namespace physics_particle_draw {

// Emit writes this layout straight into the memory from Graphics::AllocVerts and passes 24 there
// as the vertex size, so the struct, the assert and that 24 have to change together.
struct Vertex {
    float u, v;
    uint32_t colour;
    float x, y, z;
};
static_assert(sizeof(Vertex) == 24, "sprite vertex format");

struct Frame {
    const TPageEntry* entry = nullptr;
    CTexture* texture = nullptr;
    float left = 0, top = 0;  // page offset less origin
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
};

// Returns false with *out untouched when the sprite, its entries, the chosen entry or its texture
// is missing; both draw calls then return before they touch a particle.
bool FrameOf(int32_t spriteIndex, int32_t frame, Frame* out) {
    const CSprite* s = Sprite_Data(spriteIndex);
    if (s == nullptr || s->pageEntries == nullptr) return false;
    const int32_t n = s->EntryCount();
    if (n <= 0) return false;
    int32_t f = frame % n;
    // The remainder keeps the sign of frame, so a negative one is lifted by n: with 4 frames, -1
    // becomes 3, while 6 gives 2.
    if (f < 0) f += n;
    const TPageEntry* e = s->pageEntries[f];
    if (e == nullptr) return false;
    CTexture* t = GR_Texture_Get(e->page, false, false, false, true);
    if (t == nullptr || t->texture == nullptr) return false;
    // The crop size becomes the quad size in both draw calls, so a 0 is raised to 1. The change
    // goes into the sprite's own page entry and stays there after the draw.
    auto* w = const_cast<TPageEntry*>(e);
    if (w->cropWidth == 0) w->cropWidth = 1;
    if (w->cropHeight == 0) w->cropHeight = 1;
    out->entry = e;
    out->texture = t;
    out->left = float(e->xOffset - s->xOrigin);
    out->top = float(e->yOffset - s->yOrigin);
    out->u0 = float(e->x) * t->texelWidth;
    out->v0 = float(e->y) * t->texelHeight;
    out->u1 = float(e->x + e->w) * t->texelWidth;
    out->v1 = float(e->y + e->h) * t->texelHeight;
    return true;
}

// Rounded down to whole quads of six vertices: 100 becomes 96. The minimum of 6 gives Emit at
// least one quad per batch, without which its loop would not advance.
int32_t BatchVerts() {
    int32_t n = g_PhysicsParticleBatchVerts > 0 ? g_PhysicsParticleBatchVerts : Graphics::GetMaxBatchVerts();
    n -= n % 6;
    return n < 6 ? 6 : n;
}

// Calls quad(i, corners) for every drawn particle, writing its six vertices
// (TL, TR, BR, BR, BL, TL) into batches of at most BatchVerts().
template <typename Corners>
void Emit(const ParticleSystem& ps, uint32_t typeMask, int32_t category, const Frame& fr, Corners corners) {
    // Matching particles are gathered first, so that each batch can be allocated at its exact
    // size.
    std::vector<int32_t> drawn;
    for (int32_t i = 0; i < ps.Count(); ++i) {
        const uint32_t fl = ps.flags[size_t(i)];
        if (fl != 0 && (fl & typeMask) == 0) continue;
        if (category != 0 && ps.category[size_t(i)] != category) continue;
        drawn.push_back(i);
    }
    const int32_t perBatch = BatchVerts() / 6;
    static const int kOrder[6] = {0, 1, 2, 2, 3, 0};
    const float u[4] = {fr.u0, fr.u1, fr.u1, fr.u0}, w[4] = {fr.v0, fr.v0, fr.v1, fr.v1};
    // With 96 vertices per batch, 40 particles go out as batches of 16, 16 and 8 quads.
    for (size_t start = 0; start < drawn.size(); start += size_t(perBatch)) {
        const int32_t quads = int32_t(std::min(drawn.size() - start, size_t(perBatch)));
        auto* v = static_cast<Vertex*>(Graphics::AllocVerts(4, fr.texture->texture, 24, quads * 6));
        if (v == nullptr) return;
        for (int32_t q = 0; q < quads; ++q) {
            float cx[4], cy[4];
            uint32_t col[4];
            // corners fills its arrays in the order TL, TR, BR, BL, the same order as u and w
            // above; kOrder then makes two triangles that share TL and BR.
            corners(drawn[start + size_t(q)], cx, cy, col);
            for (int k = 0; k < 6; ++k) {
                const int c = kOrder[k];
                Vertex& o = v[q * 6 + k];
                o.u = u[c], o.v = w[c], o.colour = col[c];
                o.x = cx[c], o.y = cy[c], o.z = g_GR_Depth;
            }
        }
    }
}

// While corner ids are on, bits 0 and 16 of each colour carry the corner number: 0xFFFFFFFF
// becomes 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF for corners 0 to 3. Both bits are
// cleared first so that the incoming colour does not mix into the id.
void CornerTags(uint32_t* c) {
    if (!g_CornerIdEnabled) return;
    static const uint32_t kBits[4] = {0, 0x1, 0x10000, 0x10001};
    for (int i = 0; i < 4; ++i) c[i] = (c[i] & ~0x10001u) | kBits[i];
}

}  // namespace physics_particle_draw

namespace pp = physics_particle_draw;

void PhysicsParticles_Draw(const CPhysicsWorld& world, uint32_t typeMask, int32_t category, int32_t sprite,
                           int32_t frame) {
    pp::Frame fr;
    if (!pp::FrameOf(sprite, frame, &fr)) return;
    // Particle positions are divided by pixelToMetre to get pixels: at 0.1, a position of 3.2
    // becomes 32. It must not be 0.
    const float inv = 1.0f / world.pixelToMetre;
    const float cw = float(fr.entry->cropWidth), ch = float(fr.entry->cropHeight);
    const ParticleSystem& ps = world.particles;
    pp::Emit(ps, typeMask, category, fr, [&](int32_t i, float* x, float* y, uint32_t* c) {
        const float left = ps.x[size_t(i)] * inv + fr.left, top = ps.y[size_t(i)] * inv + fr.top;
        x[0] = x[3] = left, x[1] = x[2] = left + cw;
        y[0] = y[1] = top, y[2] = y[3] = top + ch;
        const uint8_t* b = &ps.colour[4 * size_t(i)];
        const uint32_t word = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        c[0] = c[1] = c[2] = c[3] = word;
        pp::CornerTags(c);
    });
}

void PhysicsParticles_DrawExt(const CPhysicsWorld& world, uint32_t typeMask, int32_t category, int32_t sprite,
                              int32_t frame, float xScale, float yScale, float angle, int32_t colour, float alpha) {
    pp::Frame fr;
    if (!pp::FrameOf(sprite, frame, &fr)) return;
    const float inv = 1.0f / world.pixelToMetre;
    const float cw = float(fr.entry->cropWidth), ch = float(fr.entry->cropHeight);
    // Offsets from the particle, worked out once for the whole call. A left of -8, a width of 16
    // and an xScale of -1 give 8 and -8, so a negative scale mirrors about the particle.
    const float dx0 = fr.left * xScale, dx1 = dx0 + cw * xScale;
    const float dy0 = fr.top * yScale, dy1 = dy0 + ch * yScale;
    const float ox[4] = {dx0, dx1, dx1, dx0}, oy[4] = {dy0, dy0, dy1, dy1};
    const bool turn = std::fabs(angle) >= 0.001f;
    const float s = std::sin(angle), co = std::cos(angle);
    const uint32_t* quad = GR_Draw_QuadColours(uint32_t(colour), alpha);
    uint32_t corners[4] = {quad[0], quad[1], quad[2], quad[3]};
    const ParticleSystem& ps = world.particles;
    pp::Emit(ps, typeMask, category, fr, [&](int32_t i, float* x, float* y, uint32_t* c) {
        const float px = ps.x[size_t(i)] * inv, py = ps.y[size_t(i)] * inv;
        for (int k = 0; k < 4; ++k) {
            if (turn) {
                // With y pointing down, a positive angle turns counter-clockwise on screen: the
                // offset (1, 0) at a quarter turn becomes (0, -1).
                x[k] = px + ox[k] * co + oy[k] * s;
                y[k] = py - ox[k] * s + oy[k] * co;
            } else {
                x[k] = px + ox[k];
                y[k] = py + oy[k];
            }
            c[k] = corners[k];
        }
    });
}
