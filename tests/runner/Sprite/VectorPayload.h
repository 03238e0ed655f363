// A small word writer for SWF and SVG sprite payloads in the tests: shapes of
// solid squares, display objects and masks, as the loaders read them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace vector_payload {

struct Words {
    std::vector<uint32_t> w;
    Words& U(uint32_t v) {
        w.push_back(v);
        return *this;
    }
    Words& I(int32_t v) { return U(uint32_t(v)); }
    Words& F(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U(v);
    }
    Words& Append(const Words& o) {
        w.insert(w.end(), o.w.begin(), o.w.end());
        return *this;
    }
    // Bytes padded to a whole word.
    Words& Bytes(const std::vector<uint8_t>& b) {
        for (size_t i = 0; i < b.size(); i += 4) {
            uint32_t v = 0;
            for (size_t k = 0; k < 4 && i + k < b.size(); ++k) v |= uint32_t(b[i + k]) << (8 * k);
            U(v);
        }
        return *this;
    }
    std::vector<uint8_t> bytes() const {
        std::vector<uint8_t> out(w.size() * 4);
        if (!w.empty()) std::memcpy(out.data(), w.data(), out.size());
        return out;
    }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(w.data()); }
    size_t size() const { return w.size(); }
};

// Matrix words (a, c, tx, b, d, ty).
inline void Identity(Words& w, float tx = 0, float ty = 0) { w.F(1).F(0).F(tx).F(0).F(1).F(ty); }

// One mesh: a square (x0, y0)-(x1, y1) of two triangles with fill style
// `fill` and no line; the header has `headerWords` words (9, 11 or 13). With
// fringe, the four outline edges and outward offsets of one unit.
inline void SquareMesh(Words& w, int headerWords, int32_t fill, float x0, float y0, float x1, float y1,
                       bool fringe = false, const std::vector<uint32_t>& colours = {}) {
    const int32_t edges = fringe ? 4 : 0;
    const int32_t h[13] = {0, fill, -1, 4, int32_t(colours.size()), 0, 2, 0, 0, edges, fringe ? 4 : 0, 0, 0};
    for (int i = 0; i < headerWords; ++i) w.I(h[i]);
    const float v[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
    for (float f : v) w.F(f);
    for (uint32_t c : colours) w.U(c);
    for (int i : {0, 1, 2, 0, 2, 3}) w.U(uint32_t(i));
    if (fringe) {
        for (int i : {0, 1, 1, 2, 2, 3, 3, 0}) w.U(uint32_t(i));
        const float o[8] = {-1, -1, 1, -1, 1, 1, -1, 1};
        for (float f : o) w.F(f);
    }
}

// A subshape of one solid fill of colour and one square mesh.
inline void SolidSubShape(Words& w, int headerWords, uint32_t colour, float x0, float y0, float x1, float y1,
                          bool fringe = false) {
    w.I(1).I(0).I(1);
    w.I(1).U(colour);
    SquareMesh(w, headerWords, 0, x0, y0, x1, y1, fringe);
}

// An SWF shape character (type 1) of one solid square.
inline void SolidShapeCharacter(Words& w, int32_t version, int32_t id, uint32_t colour, float x0, float y0, float x1,
                                float y1, bool fringe = false) {
    w.I(1).I(id);
    w.F(x0).F(x1).F(y0).F(y1);
    w.I(1);
    SolidSubShape(w, version >= 6 ? 13 : version >= 5 ? 11 : 9, colour, x0, y0, x1, y1, fringe);
}

struct Object {
    int32_t character = 0, depth = 1, clipDepth = 0;
    int32_t fileMul[4] = {256, 256, 256, 256};  // as stored in the file
    int32_t fileAdd[4] = {0, 0, 0, 0};
    float tx = 0, ty = 0;
};

inline void DisplayObject(Words& w, const Object& o) {
    w.I(1).I(o.character).I(o.depth).I(o.clipDepth);
    for (int32_t m : o.fileMul) w.I(m);
    for (int32_t a : o.fileAdd) w.I(a);
    w.F(0).F(0).F(0).F(0);
    Identity(w, o.tx, o.ty);
    w.U(0).U(0).U(0);
}

// The SWF header: version word when version != 4 (or tables are given).
inline void SWFHeader(Words& w, int32_t version, const std::vector<uint8_t>& tables = {}) {
    if (version == 4 && tables.empty()) {
        w.U(0);
        return;
    }
    w.U(0x80000000u | uint32_t(tables.size())).I(version);
    w.Bytes(tables);
}

// Timeline of frames, each a list of objects; box in twips; masks as run bytes.
inline void Timeline(Words& w, float left, float right, float top, float bottom,
                     const std::vector<std::vector<Object>>& frames,
                     const std::vector<std::vector<uint8_t>>& masks = {}, int32_t maskW = 0, int32_t maskH = 0) {
    w.U(0).I(int32_t(frames.size())).F(left).F(right).F(top).F(bottom);
    w.I(int32_t(masks.size())).I(maskW).I(maskH);
    for (const auto& f : frames) {
        w.I(int32_t(f.size())).F(left).F(right).F(top).F(bottom);
        for (const Object& o : f) DisplayObject(w, o);
    }
    for (const auto& m : masks) {
        w.U(uint32_t(m.size()));
        w.Bytes(m);
    }
}

// An SWF payload of one solid square (in twips) shown on one frame.
inline Words OneSquareSWF(int32_t version, uint32_t colour, float x0, float y0, float x1, float y1,
                          bool fringe = false) {
    Words w;
    SWFHeader(w, version);
    w.I(1);
    SolidShapeCharacter(w, version, 1, colour, x0, y0, x1, y1, fringe);
    Timeline(w, x0, x1, y0, y1, {{Object{}}});
    return w;
}

// An SVG payload of version >= 4 with shapes of solid squares and a frame map.
struct Square {
    uint32_t colour;
    float x0, y0, x1, y1;
    bool fringe = false;
};
inline Words SVGPayload(const std::vector<int32_t>& frameShapes, const std::vector<Square>& shapes) {
    Words w;
    w.I(int32_t(frameShapes.size()));
    for (int32_t s : frameShapes) w.I(s);
    w.I(int32_t(shapes.size()));
    for (const Square& s : shapes) {
        w.U(0).F(s.x0).F(s.x1).F(s.y0).F(s.y1).I(1);
        SolidSubShape(w, 13, s.colour, s.x0, s.y0, s.x1, s.y1, s.fringe);
    }
    w.I(0).I(0).I(0);
    return w;
}

}  // namespace vector_payload
