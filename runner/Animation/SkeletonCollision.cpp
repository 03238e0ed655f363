// Skeleton collisions: point, line, rectangle, ellipse, skeleton and precise
// mask tests against the bounding-box polygons of a pose, and slot picking.
#include <cmath>
#include <cstdint>

#include "runner/Animation/SkeletonInstance.h"
#include "runner/Animation/SkeletonSprite.h"
#include "runner/Object/Instance.h"
#include "runner/Sprite/Sprite_Class.h"

namespace skeleton_collision {

// A float that truncates to a 32-bit integer without an undefined conversion.
bool ToInt(double v, int32_t* out) {
    // Infinity and NaN must be refused before the range test, as NaN would pass both of its
    // comparisons. On failure the output is left untouched.
    if (!std::isfinite(v)) return false;
    const double t = std::trunc(v);
    if (t < -2147483648.0 || t > 2147483647.0) return false;
    *out = int32_t(t);
    return true;
}

// Tells by its sign on which side of the edge a to b the point lies; 0 means on the line. For the
// edge (0, 0) to (10, 0) the point (5, 5) gives 0 * 5 - 10 * 5 = -50.
float Cross(float xa, float ya, float xb, float yb, float px, float py) {
    return (yb - ya) * (px - xa) - (xb - xa) * (py - ya);
}

bool Hits(const spine::SkeletonBounds* b, float x1, float y1, float x2, float y2) {
    return b != nullptr && b->IntersectsSegment(x1, y1, x2, y2) != nullptr;
}

bool Contains(const spine::SkeletonBounds* b, float x, float y) {
    return b != nullptr && b->ContainsPoint(x, y) != nullptr;
}

bool HasPolygons(const spine::SkeletonBounds* b) { return b != nullptr && !b->polygons.empty(); }

}  // namespace skeleton_collision

using namespace skeleton_collision;

// The position is not passed to Update, so the bounds lie around the instance's origin and the
// point is shifted by the position instead. Update must run first, because the bounds belong to
// the pose it sets. The other tests here follow the same pattern.
bool CSkeletonInstance::CollidePoint(float f, float ix, float iy, float xscale, float yscale, float a, float px,
                                     float py) {
    Update(f, xscale, yscale, a, nullptr, nullptr);
    return Contains(rotatedBounds, px - ix, py - iy);
}

bool CSkeletonInstance::CollideLine(float f, float ix, float iy, float xscale, float yscale, float a, float x1,
                                    float y1, float x2, float y2) {
    Update(f, xscale, yscale, a, nullptr, nullptr);
    return Hits(rotatedBounds, x1 - ix, y1 - iy, x2 - ix, y2 - iy);
}

bool CSkeletonInstance::CollideRectangle(float f, float ix, float iy, float xscale, float yscale, float a, float x1,
                                         float y1, float x2, float y2) {
    Update(f, xscale, yscale, a, nullptr, nullptr);
    const float l = x1 - ix, r = x2 - ix, t = y1 - iy, b = y2 - iy;
    // Tries the diagonal first and then the four sides; the first segment that meets a polygon
    // settles it.
    return Hits(rotatedBounds, l, t, r, b) || Hits(rotatedBounds, l, t, r, t) || Hits(rotatedBounds, r, t, r, b) ||
           Hits(rotatedBounds, r, b, l, b) || Hits(rotatedBounds, l, b, l, t);
}

// Walks the whole-number points in the overlap of the ellipse's box and the bounds, and answers at
// the first that lies in both the ellipse and a polygon. The rectangle is left, top, right, bottom
// in room coordinates. Without polygons the extents of the bounds mean nothing, hence the early
// return.
bool CSkeletonInstance::CollideEllipse(float f, float ix, float iy, float xscale, float yscale, float a,
                                       const float* rect) {
    Update(f, xscale, yscale, a, nullptr, nullptr);
    if (!HasPolygons(rotatedBounds)) return false;
    const float l = rect[0] - ix, t = rect[1] - iy, r = rect[2] - ix, b = rect[3] - iy;
    const float cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    if (!std::isfinite(cx) || !std::isfinite(cy) || !std::isfinite(rx) || !std::isfinite(ry)) return false;
    int32_t x0, x1, y0, y1;
    // Truncation goes toward zero, so a left edge of 3.7 starts the scan at 3, just outside. The
    // tests inside the loop discard such points.
    if (!ToInt(std::fmax(rotatedBounds->minX, l), &x0) || !ToInt(std::fmin(rotatedBounds->maxX, r), &x1) ||
        !ToInt(std::fmax(rotatedBounds->minY, t), &y0) || !ToInt(std::fmin(rotatedBounds->maxY, b), &y1))
        return false;
    // Written as a negation so that a NaN angle counts as rotated.
    const bool rotated = !(std::fabs(a) < 0.0001f);
    const double rad = double(a) * 3.1415927410125732 / 180.0;
    const float c = float(std::cos(rad)), s = float(std::sin(rad));
    // The counters are 64-bit because the upper limit may be the largest 32-bit value, where a
    // 32-bit counter would overflow on its last increment.
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t y = y0; y <= y1; ++y) {
            const float fx = float(x), fy = float(y);
            const float ex = (fx - cx) / rx, ey = (fy - cy) / ry;
            // For an ellipse of zero width on a whole coordinate, ex is 0 / 0. The comparison with
            // NaN is false, so the point goes on to the polygon test.
            if (ex * ex + ey * ey > 1) continue;
            if (rotated) {
                // Turns the point back into the unrotated pose and drops it if it falls outside
                // that pose's box, which spares the costlier polygon test. At 90 degrees the point
                // (10, 0) becomes (0, 10).
                const float ux = c * fx - s * fy, uy = s * fx + c * fy;
                const spine::SkeletonBounds* u = unrotatedBounds;
                if (ux < u->minX || ux > u->maxX || uy < u->minY || uy > u->maxY) continue;
            }
            if (Contains(rotatedBounds, fx, fy)) return true;
        }
    return false;
}

// Tests each polygon edge of the other skeleton against this one's bounds. Both skeletons are
// posed before either's bounds are read.
bool CSkeletonInstance::CollideSkeleton(float f, float ix, float iy, float xscale, float yscale, float a,
                                        CSkeletonInstance* other, float of, float ox, float oy, float oxscale,
                                        float oyscale, float oa) {
    if (other == nullptr) return false;
    Update(f, xscale, yscale, a, nullptr, nullptr);
    other->Update(of, oxscale, oyscale, oa, nullptr, nullptr);
    if (!HasPolygons(rotatedBounds) || other->rotatedBounds == nullptr) return false;
    // Moves the other's vertices into this skeleton's space: with ix 100 and ox 130, a vertex at x
    // 5 is tested at 35.
    const float dx = ox - ix, dy = oy - iy;
    for (const auto& poly : other->rotatedBounds->polygons) {
        // Vertices are stored as x, y pairs, so n counts points. The index wraps below to close
        // the outline, and fewer than two points form no edge.
        const size_t n = poly.size() / 2;
        if (n < 2) continue;
        for (size_t i = 0; i < n; ++i) {
            const size_t j = (i + 1) % n;
            if (Hits(rotatedBounds, poly[2 * i] + dx, poly[2 * i + 1] + dy, poly[2 * j] + dx, poly[2 * j + 1] + dy))
                return true;
        }
    }
    return false;
}

// Walks the whole pixels shared by this skeleton's bounds and the other sprite's box, and needs
// one that is set in the mask and inside a polygon. Here the scan runs in room coordinates, so the
// position is added to the bounds and taken off again for the polygon test.
bool CSkeletonInstance::CollideSpriteMask(float f, float ix, float iy, float xscale, float yscale, float a,
                                          const CSprite* other, const float* box, int32_t otherFrame, float ox,
                                          float oy, float oxscale, float oyscale, float oa) {
    Update(f, xscale, yscale, a, nullptr, nullptr);
    if (other == nullptr || other->frameCount <= 0 || !HasPolygons(rotatedBounds)) return false;
    // Both scales are divisors in the mapping to the mask.
    if (!(oxscale != 0) || !(oyscale != 0)) return false;
    const uint8_t* mask = other->GetFrameMask(otherFrame);
    if (mask == nullptr) return false;
    int32_t x0, x1, y0, y1;
    if (!ToInt(std::fmax(ix + rotatedBounds->minX, box[0]), &x0) ||
        !ToInt(std::fmin(ix + rotatedBounds->maxX, box[2]), &x1) ||
        !ToInt(std::fmax(iy + rotatedBounds->minY, box[1]), &y0) ||
        !ToInt(std::fmin(iy + rotatedBounds->maxY, box[3]), &y1))
        return false;
    const float theta = -oa * 0.01745329238474369f;
    const float s = std::sin(theta), c = std::cos(theta);
    for (int64_t x = x0; x <= x1; ++x)
        for (int64_t y = y0; y <= y1; ++y) {
            const float dx = float(x) - ox, dy = float(y) - oy;
            // Undoes the other sprite's placement: rotate back, divide by the scale, add the
            // origin. Unrotated at scale 2 with origin 16, a pixel 10 to the right reads mask
            // column 10 / 2 + 16 = 21. With an angle of 90 and scale 1, a pixel 10 above the
            // position reads 10 to the right of the origin.
            const float mx = (dx * c + dy * s) / oxscale + float(other->xOrigin);
            const float my = (dy * c - dx * s) / oyscale + float(other->yOrigin);
            if (!other->PointInMask(mx, my, mask, oxscale, oyscale, false)) continue;
            if (Contains(rotatedBounds, float(x) - ix, float(y) - iy)) return true;
        }
    return false;
}

// Checks the type before the cast, then tests the point against each triangle of the deformed
// mesh. It must lie strictly on the negative side of all three edges, so a point exactly on an
// edge does not count and the vertex order matters. For (0, 0), (10, 0), (10, 10) the point (8, 3)
// gives -30, -20 and -50, a hit.
bool PointInMeshAttachment(const spine::Slot* slot, float px, float py) {
    if (slot == nullptr || slot->attachment == nullptr || slot->attachment->type != spine::AttachmentType::Mesh)
        return false;
    const auto* m = static_cast<const spine::MeshAttachment*>(slot->attachment);
    const int len = m->WorldVerticesLength();
    std::vector<float> w(size_t(len > 0 ? len : 0));
    if (len > 0) m->ComputeWorldVertices(*slot, 0, len, w.data(), 0, 2);
    const int nv = len / 2;
    for (size_t i = 0; i + 2 < m->triangles.size(); i += 3) {
        const int ia = m->triangles[i], ib = m->triangles[i + 1], ic = m->triangles[i + 2];
        // An index past the computed vertices would read beyond w.
        if (ia >= nv || ib >= nv || ic >= nv) continue;
        const float ax = w[2 * ia], ay = w[2 * ia + 1], bx = w[2 * ib], by = w[2 * ib + 1], cx = w[2 * ic],
                    cy = w[2 * ic + 1];
        if (Cross(ax, ay, bx, by, px, py) < 0 && Cross(bx, by, cx, cy, px, py) < 0 &&
            Cross(cx, cy, ax, ay, px, py) < 0)
            return true;
    }
    return false;
}

// Poses the skeleton and lists the names of the slots under the point, topmost first. The list is
// cleared at the start, so each early return after that leaves it empty.
void CSkeletonSprite::FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, float frame,
                                       float xscale, float yscale, float angle, float px, float py,
                                       std::vector<std::string>* list) {
    if (list == nullptr) return;
    list->clear();
    spine::g_yDown = true;
    CSkeletonInstance* k = instance != nullptr ? instance->GetSkeletonInstance() : nullptr;
    CSkeletonInstance* temp = nullptr;
    if (k != nullptr) {
        // This changes the instance's own skeleton, and the new animation and skin stay set after
        // the call. A null name keeps the current one.
        if (animation != nullptr) k->SetAnimation(animation, true, nullptr);
        if (skin != nullptr) k->SetSkinByName(skin);
    } else {
        if (skeletonData == nullptr) return;
        // Without a skeleton instance to borrow, a temporary one is posed and deleted at the end.
        k = temp = new CSkeletonInstance(this);
        k->SetAnimation(animation, true, nullptr);
        k->SetSkinByName(skin);
    }
    if (k->skeleton != nullptr) {
        k->Update(frame, xscale, yscale, angle, instance, nullptr);
        // The update may have run script events that replaced the sprite.
        if (temp == nullptr && instance->GetSkeletonInstance() != k) return;
        std::vector<std::string> hits;
        for (const spine::Slot* slot : k->skeleton->drawOrder) {
            const spine::Attachment* a = slot->attachment;
            if (a == nullptr) continue;
            bool hit = false;
            if (a->type == spine::AttachmentType::Region) {
                float w[8];
                static_cast<const spine::RegionAttachment*>(a)->ComputeWorldVertices(*slot->bone, w, 0, 2);
                hit = true;
                for (int i = 0; i < 4 && hit; ++i) {
                    const int j = (i + 1) % 4;
                    // The point must be strictly inside all four edges; the loop ends at the first
                    // edge that fails.
                    hit = Cross(w[2 * i], w[2 * i + 1], w[2 * j], w[2 * j + 1], px, py) < 0;
                }
            } else if (a->type == spine::AttachmentType::BoundingBox) {
                const auto* bb = static_cast<const spine::BoundingBoxAttachment*>(a);
                const int len = bb->WorldVerticesLength();
                const int n = len / 2;
                if (n >= 3) {
                    std::vector<float> w(static_cast<size_t>(len));
                    bb->ComputeWorldVertices(*slot, 0, len, w.data(), 0, 2);
                    hit = true;
                    for (int i = 0; i < n && hit; ++i) {
                        const int j = (i + 1) % n;
                        // Bounding boxes are tested with the opposite sign to regions and meshes,
                        // so their vertices are expected in the opposite order.
                        hit = Cross(w[2 * i], w[2 * i + 1], w[2 * j], w[2 * j + 1], px, py) > 0;
                    }
                }
            } else if (a->type == spine::AttachmentType::Mesh) {
                hit = PointInMeshAttachment(slot, px, py);
            }
            if (hit) hits.emplace_back(slot->data->name.c_str());
        }
        // The draw order runs from back to front, so reversing it puts the slot drawn last first:
        // hits on body, arm and hat in that order become hat, arm, body.
        list->assign(hits.rbegin(), hits.rend());
    }
    // Reached as well when the skeleton is null; deleting a null temp does nothing.
    delete temp;
}
