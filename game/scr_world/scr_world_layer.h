// scr_world: what a kept layer (a surface that holds a stretch of the world
// at one texel a world unit, drawn once and copied each frame) needs to know
// of the current draw state to give the pixels of drawing directly. Shared
// by the soil layer and the mycelium's strand layer.
#pragma once

#include "runner/Script/CompiledGame.h"

namespace scr_world::layer {

// world x and y to clip space: clip = s * world + o on each axis.
struct ClipMap {
    double sx, ox, sy, oy;
};

// True when drawing a kept surface with the normal blend gives the pixels of
// drawing what it holds: full alpha, normal blending, no shader, no alpha
// test, and point sampling (a filtered sample at a cell's edge would read the
// next texel of the surface).
bool LayerDrawable(CInstance* self, CInstance* other);

// The world, view and projection matrices as one plain scale and offset;
// false when they are not that (rotation, depth in x or y, perspective).
bool ClipMapping(CInstance* self, CInstance* other, ClipMap& out);

// True when the rectangle (x, y, w, h) covers every pixel centre of the
// viewport, so nothing drawn outside it can show.
bool ViewCoversTarget(const ClipMap& m, double x, double y, double w, double h);

// True when no pixel centre of the current target falls on a whole world
// coordinate (the edge between two texels) and the target's edges lie at
// whole coordinates; see the definition for the rule.
bool SamplesOffTexelEdges(CInstance* self, CInstance* other, const ClipMap& m);

// The world rectangle the current target shows under the mapping, each edge
// rounded out to a whole coordinate; false when it is not finite or too large
// to hold.
bool TargetWorldRect(const ClipMap& m, double out[4]);

// The layer's surface `remembered` when it still exists at w by h and the
// layer's record says it was made at that size (madeAtSize); one that exists
// at another size is freed. Undefined when there is none to reuse.
vnl::Local ReusableSurface(CInstance* self, CInstance* other, const RValue& remembered, double w, double h,
                           bool madeAtSize = true);

// Starts filling the layer: surface becomes the target, cleared to alpha 0
// unless clear is false (then draws go over what it holds), and world
// receives the world matrix in force. False, with nothing changed, when the
// surface cannot be drawn on.
bool BeginFill(CInstance* self, CInstance* other, const vnl::Local& surface, vnl::Local* world, bool clear = true);
// Ends it: the world matrix back, the target reset.
void EndFill(CInstance* self, CInstance* other, const vnl::Local& world);

}  // namespace scr_world::layer
