// Skeleton bounds (bounding-box polygons) and clipping of triangles against a
// clipping attachment's polygon.
#include <cmath>

#include "platform/spine/AnimationState.h"

namespace spine {

// Collects the bounding boxes in draw order, keeping boxes[i] and polygons[i] for the same
// attachment; the queries below rely on that pairing. Without updateAabb the rectangle keeps its
// values from an earlier call.
void SkeletonBounds::Update(const Skeleton& skeleton, bool updateAabb) {
    boxes.clear();
    size_t n = 0;
    for (const Slot* slot : skeleton.drawOrder) {
        if (slot->attachment == nullptr || slot->attachment->type != AttachmentType::BoundingBox) continue;
        auto* box = static_cast<BoundingBoxAttachment*>(slot->attachment);
        boxes.push_back(box);
        // Polygon buffers of the previous call are reused to save allocations; a new one is added
        // only when this pose has more boxes.
        if (polygons.size() <= n) polygons.emplace_back();
        Vec<float>& poly = polygons[n++];
        poly.resize(size_t(box->WorldVerticesLength()));
        box->ComputeWorldVertices(*slot, 0, box->WorldVerticesLength(), poly.data(), 0, 2);
    }
    // Drops polygons left over from a call that found more boxes, so both lists have the same
    // length again.
    polygons.resize(n);
    if (!updateAabb) return;
    minX = minY = INFINITY;
    maxX = maxY = -INFINITY;
    for (const Vec<float>& p : polygons)
        for (size_t i = 0; i + 1 < p.size(); i += 2) {
            minX = std::fmin(minX, p[i]);
            maxX = std::fmax(maxX, p[i]);
            minY = std::fmin(minY, p[i + 1]);
            maxY = std::fmax(maxY, p[i + 1]);
        }
    // With no boxes the rectangle would stay inverted at infinity, so it collapses to the origin.
    if (polygons.empty()) minX = minY = maxX = maxY = 0;
}

bool SkeletonBounds::AabbContainsPoint(float x, float y) const {
    return x >= minX && x <= maxX && y >= minY && y <= maxY;
}

bool SkeletonBounds::PolygonContainsPoint(const Vec<float>& p, float x, float y) {
    // Even-odd rule on crossings of a ray towards -x. Edges count half-open
    // (lower end in, upper end out), so a point on an edge shared by two
    // polygons lies in exactly one of them.
    const size_t n = p.size() / 2;
    bool inside = false;
    // j trails i and starts at the last vertex, which closes the polygon. With no vertices n - 1
    // wraps around, but the loop body never runs.
    for (size_t i = 0, j = n - 1; i < n; j = i++) {
        const float xi = p[i * 2], yi = p[i * 2 + 1], xj = p[j * 2], yj = p[j * 2 + 1];
        // One end must be strictly below y and the other at or above it, so horizontal edges are
        // skipped and the division below never has a zero divisor. For the square 0..4 and the
        // point (1, 2), only the left edge crosses at an x below 1: one flip, so inside.
        if ((yi < y && yj >= y) || (yj < y && yi >= y)) {
            if (xi + (y - yi) / (yj - yi) * (xj - xi) < x) inside = !inside;
        }
    }
    return n >= 3 && inside;
}

namespace {
// Twice the signed area of triangle a, b, c: positive when c lies left of the line from a to b (y
// up), zero when the three are in line.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}
// Only a bounding-box test, so it is valid just for a point already known to lie on the segment's
// line; SegmentsCross calls it after a zero cross product.
bool OnSegment(float ax, float ay, float bx, float by, float px, float py) {
    return std::fmin(ax, bx) <= px && px <= std::fmax(ax, bx) && std::fmin(ay, by) <= py && py <= std::fmax(ay, by);
}
// Segments cross when each has its ends on opposite sides of the other. For (0,0)-(4,4) and
// (0,4)-(4,0) the values are -16, 16, 16, -16, so they cross. The zero cases after that count
// touching ends and overlapping collinear segments as crossing too.
bool SegmentsCross(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy) {
    const float d1 = Cross(cx, cy, dx, dy, ax, ay), d2 = Cross(cx, cy, dx, dy, bx, by);
    const float d3 = Cross(ax, ay, bx, by, cx, cy), d4 = Cross(ax, ay, bx, by, dx, dy);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return (d1 == 0 && OnSegment(cx, cy, dx, dy, ax, ay)) || (d2 == 0 && OnSegment(cx, cy, dx, dy, bx, by)) ||
           (d3 == 0 && OnSegment(ax, ay, bx, by, cx, cy)) || (d4 == 0 && OnSegment(ax, ay, bx, by, dx, dy));
}
}  // namespace

// Tests the outline only: a segment lying wholly inside the polygon touches no edge and gives
// false.
bool SkeletonBounds::PolygonIntersectsSegment(const Vec<float>& p, float x1, float y1, float x2, float y2) {
    const size_t n = p.size() / 2;
    if (n < 2) return false;
    for (size_t i = 0, j = n - 1; i < n; j = i++)
        if (SegmentsCross(x1, y1, x2, y2, p[j * 2], p[j * 2 + 1], p[i * 2], p[i * 2 + 1])) return true;
    return false;
}

BoundingBoxAttachment* SkeletonBounds::ContainsPoint(float x, float y) const {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonContainsPoint(polygons[i], x, y)) return boxes[i];
    return nullptr;
}

BoundingBoxAttachment* SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    for (size_t i = 0; i < polygons.size(); ++i)
        if (PolygonIntersectsSegment(polygons[i], x1, y1, x2, y2)) return boxes[i];
    return nullptr;
}

// Returns 1 when clipping has begun and 0 when refused: a clip is already active (clips do not
// nest), there is no attachment, it has fewer than three vertices (six floats), or its area is
// zero or not finite. clipAttachment is set last, so a refused clip never looks active.
int SkeletonClipping::ClipStart(const Slot& slot, ClippingAttachment* clip) {
    if (clipAttachment != nullptr || clip == nullptr) return 0;
    const int n = clip->WorldVerticesLength();
    if (n < 6) return 0;
    clipPolygon.resize(size_t(n));
    clip->ComputeWorldVertices(slot, 0, n, clipPolygon.data(), 0, 2);
    // Shoelace sum, twice the signed area: the counter-clockwise square (0,0), (2,0), (2,2), (0,2)
    // gives 8, and the reverse order gives -8.
    float area = 0;
    for (int i = 0, j = n - 2; i < n; j = i, i += 2)
        area += clipPolygon[size_t(j)] * clipPolygon[size_t(i) + 1] - clipPolygon[size_t(i)] * clipPolygon[size_t(j) + 1];
    if (area == 0 || !std::isfinite(area)) return 0;
    if (area < 0) {
        // Make it counter-clockwise so that "inside" is the left of every edge.
        for (int i = 0, j = n - 2; i < j; i += 2, j -= 2) {
            // Whole x/y pairs are swapped from both ends inwards; swapping single floats would
            // exchange x with y.
            std::swap(clipPolygon[size_t(i)], clipPolygon[size_t(j)]);
            std::swap(clipPolygon[size_t(i) + 1], clipPolygon[size_t(j) + 1]);
        }
    }
    DecomposeClipPolygon();
    clipAttachment = clip;
    return 1;
}

// Needs clipPolygon counter-clockwise, since a positive cross product is read as a convex corner.
// ClipTriangles can only clip against convex shapes, hence the pieces.
void SkeletonClipping::DecomposeClipPolygon() {
    pieceVertices.clear();
    pieceEnds.clear();
    const int n = int(clipPolygon.size() / 2);
    auto X = [&](int i) { return clipPolygon[size_t(i) * 2]; };
    auto Y = [&](int i) { return clipPolygon[size_t(i) * 2 + 1]; };
    bool convex = true;
    for (int i = 0; i < n && convex; ++i) {
        const int a = (i + n - 1) % n, b = (i + 1) % n;
        convex = Cross(X(a), Y(a), X(i), Y(i), X(b), Y(b)) >= 0;
    }
    // Ear cutting is quadratic in the vertex count or worse; a polygon too
    // large for it is clipped against as if it were convex.
    if (convex || n > kMaxEarCutVertices) {
        pieceVertices = clipPolygon;
        pieceEnds.push_back(int(pieceVertices.size()));
        return;
    }
    // Indices of the vertices not yet cut off. For (0,0), (4,0), (1,1), (0,4) the corner at (0,0)
    // is refused because (1,1) lies in its triangle; the corner at (4,0) is cut, and (0,0), (1,1),
    // (0,4) remains as the second piece.
    Vec<int> left(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) left[size_t(i)] = i;
    while (left.size() > 3) {
        const size_t m = left.size();
        bool cut = false;
        for (size_t k = 0; k < m && !cut; ++k) {
            const int a = left[(k + m - 1) % m], b = left[k], c = left[(k + 1) % m];
            if (!(Cross(X(a), Y(a), X(b), Y(b), X(c), Y(c)) > 0)) continue;  // reflex or flat
            bool empty = true;
            for (size_t q = 0; q < m && empty; ++q) {
                const int p = left[q];
                if (p == a || p == b || p == c) continue;
                // A vertex on the triangle's border counts as inside and blocks the cut.
                empty = !(Cross(X(a), Y(a), X(b), Y(b), X(p), Y(p)) >= 0 &&
                          Cross(X(b), Y(b), X(c), Y(c), X(p), Y(p)) >= 0 &&
                          Cross(X(c), Y(c), X(a), Y(a), X(p), Y(p)) >= 0);
            }
            if (!empty) continue;
            pieceVertices.insert(pieceVertices.end(), {X(a), Y(a), X(b), Y(b), X(c), Y(c)});
            pieceEnds.push_back(int(pieceVertices.size()));
            // Removing the ear's tip makes a-c an edge of the remaining polygon. Every pass
            // removes one vertex or leaves the loop, so it ends.
            left.erase(left.begin() + std::ptrdiff_t(k));
            cut = true;
        }
        if (!cut) break;  // self-crossing: what is left is dropped
    }
    if (left.size() == 3) {
        const int a = left[0], b = left[1], c = left[2];
        // A flat last triangle covers no area and is not stored.
        if (Cross(X(a), Y(a), X(b), Y(b), X(c), Y(c)) > 0) {
            pieceVertices.insert(pieceVertices.end(), {X(a), Y(a), X(b), Y(b), X(c), Y(c)});
            pieceEnds.push_back(int(pieceVertices.size()));
        }
    }
}

// Call this for each slot as it is passed in drawing. If the end slot is never reached, the clip
// stays active and ClipStart refuses others until the overload without arguments is called.
void SkeletonClipping::ClipEnd(const Slot& slot) {
    if (clipAttachment != nullptr && clipAttachment->endSlot == slot.data) ClipEnd();
}

// Also empties the clipped output, so use those arrays before ending the clip.
void SkeletonClipping::ClipEnd() {
    clipAttachment = nullptr;
    clipPolygon.clear();
    pieceVertices.clear();
    pieceEnds.clear();
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
}

// Replaces the previous output. vertices and uvs share indices and stride, while the output is
// packed as two floats per vertex. Every triangle is clipped against every piece, and each result
// gets vertices of its own, so output vertices are not shared between triangles.
void SkeletonClipping::ClipTriangles(const float* vertices, int verticesLength, const uint16_t* triangles,
                                     int trianglesLength, const float* uvs, int stride) {
    clippedVertices.clear();
    clippedUVs.clear();
    clippedTriangles.clear();
    if (clipAttachment == nullptr || stride < 2) return;
    const int vertexCount = verticesLength / stride;
    Vec<float> in, out;
    for (int t = 0; t + 2 < trianglesLength; t += 3) {
        const int i0 = triangles[t], i1 = triangles[t + 1], i2 = triangles[t + 2];
        if (i0 >= vertexCount || i1 >= vertexCount || i2 >= vertexCount) continue;
        const float x0 = vertices[i0 * stride], y0 = vertices[i0 * stride + 1];
        const float x1 = vertices[i1 * stride], y1 = vertices[i1 * stride + 1];
        const float x2 = vertices[i2 * stride], y2 = vertices[i2 * stride + 1];
        const float det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
        // det is twice the triangle's signed area and divides the weights below. Either winding is
        // accepted, but a flat triangle has nothing to draw and would divide by zero.
        if (det == 0 || !std::isfinite(det)) continue;
        const float u0 = uvs[i0 * stride], v0 = uvs[i0 * stride + 1];
        const float u1 = uvs[i1 * stride], v1 = uvs[i1 * stride + 1];
        const float u2 = uvs[i2 * stride], v2 = uvs[i2 * stride + 1];
        int pieceStart = 0;
        for (const int pieceEnd : pieceEnds) {
            const float* piece = pieceVertices.data() + pieceStart;
            const size_t edges = size_t(pieceEnd - pieceStart) / 2;
            pieceStart = pieceEnd;
            // Each piece starts again from the full triangle; the results together cover its part
            // inside the whole polygon.
            in.assign({x0, y0, x1, y1, x2, y2});
            // Sutherland-Hodgman against each edge of the convex piece.
            for (size_t e = 0; e < edges && in.size() >= 6; ++e) {
                const float ax = piece[e * 2], ay = piece[e * 2 + 1];
                const float bx = piece[((e + 1) % edges) * 2], by = piece[((e + 1) % edges) * 2 + 1];
                out.clear();
                const size_t n = in.size() / 2;
                for (size_t k = 0; k < n; ++k) {
                    const float px = in[k * 2], py = in[k * 2 + 1];
                    const float qx = in[((k + 1) % n) * 2], qy = in[((k + 1) % n) * 2 + 1];
                    const float sp = Cross(ax, ay, bx, by, px, py), sq = Cross(ax, ay, bx, by, qx, qy);
                    // Points on the edge count as inside, so a triangle that shares an edge with
                    // the piece keeps its corners.
                    if (sp >= 0) out.insert(out.end(), {px, py});
                    if ((sp >= 0) != (sq >= 0)) {
                        // The signs differ here, so the divisor is not zero. With sp 3 and sq -1,
                        // f is 0.75: the cut lies three quarters of the way from p to q.
                        const float f = sp / (sp - sq);
                        out.insert(out.end(), {px + (qx - px) * f, py + (qy - py) * f});
                    }
                }
                in.swap(out);
            }
            const size_t n = in.size() / 2;
            if (n < 3) continue;
            const size_t first = clippedVertices.size() / 2;
            // Output indices are 16-bit. When the next polygon would not fit, clipping stops and
            // what was written so far is kept.
            if (first + n > 65535) return;
            for (size_t k = 0; k < n; ++k) {
                const float px = in[k * 2], py = in[k * 2 + 1];
                // Barycentric weights in the source triangle carry its UVs over.
                const float a = ((y1 - y2) * (px - x2) + (x2 - x1) * (py - y2)) / det;
                const float b = ((y2 - y0) * (px - x2) + (x0 - x2) * (py - y2)) / det;
                // The weights add up to 1; at the triangle's first corner a is 1 and the others
                // are 0, which gives back exactly that corner's UVs.
                const float c = 1 - a - b;
                clippedVertices.insert(clippedVertices.end(), {px, py});
                clippedUVs.insert(clippedUVs.end(), {u0 * a + u1 * b + u2 * c, v0 * a + v1 * b + v2 * c});
            }
            // The clipped shape is convex, so a fan from its first vertex fills it: five vertices
            // give triangles 0-1-2, 0-2-3 and 0-3-4, offset by first.
            for (size_t k = 1; k + 1 < n; ++k)
                clippedTriangles.insert(clippedTriangles.end(),
                                        {uint16_t(first), uint16_t(first + k), uint16_t(first + k + 1)});
        }
    }
}

}  // namespace spine
