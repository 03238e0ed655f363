// Coverage-guided fuzz target of the vector sprite readers: the first byte
// picks SWF or SVG (and the SVG format version), the rest is the payload.
// A payload that loads is walked as the drawer walks it (every frame's
// display list, every shape's meshes, triangles, fringes, fill styles and
// line colours, through the indices the records hold), without a device,
// then freed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzInit.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Sprite/VectorData.h"

namespace {

volatile uint32_t g_sink;

void WalkShape(const VectorShape* shape) {
    uint32_t acc = 0;
    for (int32_t s = 0; s < shape->subshapeCount; ++s) {
        const VectorSubShape& sub = shape->subshapes[s];
        for (int32_t i = 0; i < sub.meshCount; ++i) {
            const VectorMesh& m = sub.meshes[i];
            const int32_t fs = m.FillStyle();
            if (fs >= 0 && fs < sub.fillStyleCount && sub.fillStyles[fs] != nullptr) {
                const VectorFillStyle* f = sub.fillStyles[fs];
                acc += uint32_t(f->type) + f->colour;
                for (int32_t k = 0; k < f->stopCount; ++k) acc += f->stops[k].colour;
            }
            for (int32_t t = 0; t < m.FillTriangleCount() * 3; ++t) {
                const uint16_t v = m.fillTris[t];
                float x;
                std::memcpy(&x, &m.fillVerts[2 * v], 4);
                acc += uint32_t(x != 0);
                if (m.ColourCount() > 0) acc += m.colours[v];
            }
            for (int32_t e = 0; e < m.FillEdgeCount() * 2; ++e) acc += m.fillOffsets[2 * m.fillEdges[e]] != 0;
            const int32_t lc = m.LineColour();
            if (lc >= 0 && lc < sub.lineColourCount) acc += sub.lineColours[lc];
            for (int32_t t = 0; t < m.LineTriangleCount() * 3; ++t) acc += m.lineVerts[2 * m.lineTris[t]] != 0;
            for (int32_t e = 0; e < m.LineEdgeCount() * 2; ++e) acc += m.lineOffsets[2 * m.lineEdges[e]] != 0;
        }
    }
    g_sink = acc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    // An exact-size copy, so reads past the end are caught.
    const size_t n = size - 1;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n));
    if (n > 0) std::memcpy(copy, data + 1, n);
    CSprite sprite;
    sprite.fromGameFile = (mode & 0x40) != 0;
    if ((mode & 0x80) == 0) {
        if (sprite.LoadSWF(copy, n / 4, 0, 0)) {
            for (int32_t f = 0; f < sprite.swfTimeline->frameCount; ++f) {
                const SWFFrame& fr = sprite.swfTimeline->frames[f];
                for (int32_t o = 0; o < fr.objectCount; ++o) {
                    const SWFDisplayObject& d = fr.objects[o];
                    if (d.characterIndex < 0 || d.characterIndex >= sprite.swfCharacterCount) continue;
                    const SWFCharacter* c = sprite.swfCharacters[d.characterIndex];
                    if (c != nullptr && c->shape != nullptr) WalkShape(c->shape);
                }
            }
        }
    } else if (sprite.LoadSVG(copy, n / 4, 0, 0, mode & 7)) {
        for (int32_t f = 0; f < sprite.svgFrameCount; ++f) {
            const int32_t s = sprite.svgFrameShapes[f];
            if (s >= 0 && s < sprite.svgShapeCount) WalkShape(sprite.svgShapes[s]);
        }
    }
    sprite.Clear();
    std::free(copy);
    return 0;
}
