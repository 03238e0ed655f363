// obj_mycelium_controller: baked strand tiles and the strand drawing.
//
// A finished growth is baked once into a frozen vertex buffer of two
// triangles per cell (and a byte copy of the same vertices), filed as pending
// in the 1024 x 1024 tile of its box centre; 30 steps after a tile's first
// pending growth the tile joins the byte copies into one frozen buffer.
// Baking from the queue takes at most 1.5 ms a step; the drawing bakes at
// once whatever is queued and in view.
//
//   function myc_draw_strands(colour, left, top, right, bottom) {
//       for each g of myc_unbaked: if (g.vbuf == -1 && !outside(g)) myc_growth_bake(g);
//       for each tile t of myc_tile_list not outside: submit t.vbuf (>= 0) and
//           each pending growth's vbuf (>= 0, not outside);
//       nv = 0; draw_primitive_begin(pr_trianglelist);
//       for each unfinished g of myc_active, each branch br not outside with cells:
//           p = clamp((g.age - br.start) / g.duration, 0, 1); if (p <= 0) continue;
//           m = min(n, ceil(p * n)); full = m div 96;
//           if (full > 0) { build the missing chunk buffers; draw_primitive_end();
//                           submit them; draw_primitive_begin(pr_trianglelist); nv = 0; }
//           cells 96 * full .. m - 1 as six vertices each in colour, the batch
//           closed and reopened every 600 vertices;
//       draw_primitive_end();
//       leaf_tendrils_draw(colour);
//   }
#include "game/obj_mycelium_controller/obj_mycelium_controller_strands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "game/obj_mycelium_controller/obj_mycelium_controller_strand_state.h"
#include "game/scr_life/scr_life_worms.h"
#include "game/scr_world/scr_world_layer.h"

namespace obj_mycelium_controller {
extern ::vnl::UnitRecords vnl_unit;

namespace strands {

VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(array_length, "array_length");
VNL_BUILTIN(array_push, "array_push");
VNL_BUILTIN(array_pop, "array_pop");
VNL_BUILTIN(array_sort, "array_sort");
VNL_BUILTIN(string, "string");
VNL_BUILTIN(variable_struct_get, "variable_struct_get");
VNL_BUILTIN(variable_struct_set, "variable_struct_set");
VNL_BUILTIN(point_distance, "point_distance");
VNL_BUILTIN(get_timer, "get_timer");
VNL_BUILTIN(vertex_create_buffer, "vertex_create_buffer");
VNL_BUILTIN(vertex_begin, "vertex_begin");
VNL_BUILTIN(vertex_end, "vertex_end");
VNL_BUILTIN(vertex_position, "vertex_position");
VNL_BUILTIN(vertex_colour, "vertex_colour");
VNL_BUILTIN(vertex_freeze, "vertex_freeze");
VNL_BUILTIN(vertex_delete_buffer, "vertex_delete_buffer");
VNL_BUILTIN(vertex_submit, "vertex_submit");
VNL_BUILTIN(vertex_create_buffer_from_buffer, "vertex_create_buffer_from_buffer");
VNL_BUILTIN(buffer_create_from_vertex_buffer, "buffer_create_from_vertex_buffer");
VNL_BUILTIN(buffer_create, "buffer_create");
VNL_BUILTIN(buffer_resize, "buffer_resize");
VNL_BUILTIN(buffer_copy, "buffer_copy");
VNL_BUILTIN(buffer_get_size, "buffer_get_size");
VNL_BUILTIN(buffer_delete, "buffer_delete");
VNL_BUILTIN(draw_primitive_begin, "draw_primitive_begin");
VNL_BUILTIN(draw_primitive_end, "draw_primitive_end");
VNL_BUILTIN(draw_vertex_color, "draw_vertex_color");
VNL_BUILTIN(surface_exists, "surface_exists");
VNL_BUILTIN(surface_create, "surface_create");
VNL_BUILTIN(surface_free, "surface_free");
VNL_BUILTIN(surface_depth_disable, "surface_depth_disable");
VNL_BUILTIN(surface_get_depth_disable, "surface_get_depth_disable");
VNL_BUILTIN(surface_get_width, "surface_get_width");
VNL_BUILTIN(surface_get_height, "surface_get_height");
VNL_BUILTIN(draw_surface_part, "draw_surface_part");
VNL_BUILTIN(matrix_set, "matrix_set");
VNL_BUILTIN(matrix_build, "matrix_build");
VNL_BUILTIN(gpu_get_blendenable, "gpu_get_blendenable");
VNL_BUILTIN(gpu_get_fog, "gpu_get_fog");
VNL_BUILTIN(gpu_get_cullmode, "gpu_get_cullmode");
VNL_BUILTIN(gpu_get_ztestenable, "gpu_get_ztestenable");
VNL_BUILTIN(gpu_get_stencil_enable, "gpu_get_stencil_enable");
VNL_VAR(myc_vformat);
VNL_VAR(myc_core_color);
VNL_VAR(myc_tiles);
VNL_VAR(myc_tile_list);
VNL_VAR(myc_unbaked);
VNL_VAR(myc_active);
VNL_VAR(myc_growths);
VNL_VAR(myc_frame);
VNL_VAR(myc_cells_buffer);
VNL_VAR(vbuf);
VNL_VAR(raw);
VNL_VAR(size);
VNL_VAR(pending);
VNL_VAR(since);
VNL_VAR(bx1);
VNL_VAR(by1);
VNL_VAR(bx2);
VNL_VAR(by2);
VNL_VAR(branches);
VNL_VAR(cells);
VNL_VAR(finished);
VNL_VAR(age);
VNL_VAR(start);
VNL_VAR(duration);
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(w);
VNL_VAR(bake_d);
VNL_STRING(raw, "raw");
VNL_STRING(chunks, "chunks");
VNL_STRING(comma, ",");

namespace {

constexpr double kTileSize = 1024;
constexpr int kChunkCells = 96;
constexpr int kBatchVertices = 600;
constexpr int kTriangleList = 4;
constexpr double kBakeBudgetMicros = 1500;
constexpr double kMergeDelaySteps = 30;

double Len(CInstance* self, CInstance* other, const vnl::Arg& a) { return vnl::Real(VNL_CALL(array_length, *a.Get())); }

// A growth's byte copy: its raw, or -1 when it has none (or it is undefined).
double RawOf(CInstance* self, CInstance* other, const vnl::Arg& g) {
    vnl::Local r = VNL_CALL(variable_struct_get, *g.Get(), str_raw);
    if (RValue_Kind(&r) == VALUE_UNDEFINED) return -1;
    return vnl::Real(r);
}

// The drawn rectangle; a bound that was not given skips nothing on its side.
struct Bounds {
    bool has[4] = {false, false, false, false};
    double v[4] = {0, 0, 0, 0};  // left, top, right, bottom

    // Outside when bx2 < left, bx1 > right, by2 < top or by1 > bottom;
    // touching an edge is inside.
    bool Outside(double bx1, double by1, double bx2, double by2) const {
        if (has[0] && bx2 < v[0]) return true;
        if (has[2] && bx1 > v[2]) return true;
        if (has[1] && by2 < v[1]) return true;
        if (has[3] && by1 > v[3]) return true;
        return false;
    }
    bool Outside(const vnl::Arg& box) const {
        if (!has[0] && !has[1] && !has[2] && !has[3]) return false;
        return Outside(vnl::Real(vnl::GetOn(box, var_bx1)), vnl::Real(vnl::GetOn(box, var_by1)),
                       vnl::Real(vnl::GetOn(box, var_bx2)), vnl::Real(vnl::GetOn(box, var_by2)));
    }
};

// The six vertices of a cell's square: (x - h, y - h) to those plus w, h =
// w truncated and halved.
struct CellSquare {
    double x0, y0, x1, y1;
};
CellSquare SquareOf(const vnl::Arg& cell) {
    const double w = vnl::Real(vnl::GetOn(cell, var_w));
    const double h = std::trunc(std::trunc(w) / 2);
    const double x0 = vnl::Real(vnl::GetOn(cell, var_x)) - h;
    const double y0 = vnl::Real(vnl::GetOn(cell, var_y)) - h;
    return {x0, y0, x0 + w, y0 + w};
}

// Every tile and growth buffer this file has made and not yet deleted, by id,
// with what it holds: the serial numbers of the bakes whose vertices it
// holds, in order (one for a growth's own buffer, those of every growth
// joined into it for a tile's), and the one colour of all its vertices (-1
// when they are not all of one known colour). An id the runner hands out
// again comes back with new serials, so a kept picture of the old buffer is
// never taken for the new one, while a tile's joined buffer, the same
// vertices as the buffers it replaces drawn in their order, keeps their
// picture.
//
// box: the world rectangle (left, top, right, bottom) all its squares lie
// in; empty (left > right) for none.
struct StrandBuffer {
    std::vector<uint64_t> bakes;
    double colour = -1;
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
};
// Grows a box to hold another.
void Enclose(double box[4], const double other[4]) {
    box[0] = std::min(box[0], other[0]), box[1] = std::min(box[1], other[1]);
    box[2] = std::max(box[2], other[2]), box[3] = std::max(box[3], other[3]);
}
std::unordered_map<double, StrandBuffer> g_strandBuffers;
uint64_t g_strandSerial = 0;

// The colour a bake's vertices take, as a number, or -1 when it is not one.
double OneColour(const vnl::Local& colour) {
    if (RValue_Kind(&colour) != VALUE_NUMBER) return -1;
    const double c = vnl::Real(colour);
    return c >= 0 ? c : -1;
}
// Two buffers' common colour, or -1.
double CommonColour(double a, double b) { return a == b ? a : -1; }

void NoteMade(double id, double colour, const double box[4]) {
    StrandBuffer& b = g_strandBuffers[id];
    b = {{++g_strandSerial}, colour};
    Enclose(b.box, box);
}
void NoteJoined(double id, StrandBuffer held) { g_strandBuffers[id] = std::move(held); }
bool Noted(double id) { return g_strandBuffers.count(id) != 0; }
// Adds what a noted buffer holds to a joined buffer's record.
void AppendHeld(double id, StrandBuffer& joined) {
    const auto it = g_strandBuffers.find(id);
    if (it == g_strandBuffers.end()) return;
    const bool first = joined.bakes.empty();
    joined.bakes.insert(joined.bakes.end(), it->second.bakes.begin(), it->second.bakes.end());
    joined.colour = first ? it->second.colour : CommonColour(joined.colour, it->second.colour);
    Enclose(joined.box, it->second.box);
}
// True when a square's edges lie at whole coordinates that single-precision
// vertices hold exactly: only buffers of such squares go on the layer.
bool WholeEdges(const CellSquare& s) {
    for (double v : {s.x0, s.y0, s.x1, s.y1}) {
        if (!(std::fabs(v) < 16777216) || v != std::floor(v)) return false;
    }
    return true;
}
void NoteDeleted(double id) { g_strandBuffers.erase(id); }

// The strand layer: the tile and pending growth buffers of step 2 drawn once
// onto a surface at one texel a world unit, over a stretch of the world
// wider than the target shows, and copied in their place each frame. The
// strands are opaque rectangles with whole-unit edges: on a layer cleared to
// alpha 0 and copied with the normal blend, each pixel gets the strand's
// colour where a strand covers the texel its centre samples and stays as it
// was elsewhere, which is what drawing the buffers gives whenever no pixel
// centre lies on a whole coordinate. It is drawn again only when the buffers
// drawn (the bakes they hold, in order) change, the target leaves the
// stretch or the surface is gone; buffers added after those it holds are
// drawn over it.
struct StrandLayer {
    bool valid = false;
    RValue surface{};  // a surface handle: never a counted value
    const void* owner = nullptr;  // the controller that drew it
    double x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<uint64_t> serials;
    double colour = -1;  // the one colour of all it holds, or -1
    // The layer now drawn by owner over the stretch from (x0, y0), w x h,
    // holding the buffers of serials.
    void Hold(const void* by, double left, double top, double width, double height, std::vector<uint64_t> held,
              double heldColour) {
        owner = by;
        x0 = left;
        y0 = top;
        w = width;
        h = height;
        serials = std::move(held);
        colour = heldColour;
    }
};
StrandLayer g_strandLayer;
bool g_strandLayerOn = true;
int64_t g_strandLayerFills = 0;
// True once a layer surface has been made in this process: only the first is
// prepared ahead (later ones, after a load, reuse the heap the old one left).
bool g_strandLayerMade = false;

// World units held beyond the target on each side, so small camera moves
// keep the layer.
constexpr double kLayerSpare = 128;
// Larger layers than this are not kept.
constexpr double kLayerMaxSide = 4096;

// True when the copy gives the pixels of the buffers drawn directly: the
// soil layer's conditions, blending on (the cleared texels must leave the
// target as it was), and no fog, culling, depth or stencil test (which would
// treat the copy's one quad otherwise than the strands' triangles).
bool StrandLayerDrawable(CInstance* self, CInstance* other) {
    if (!scr_world::layer::LayerDrawable(self, other) || !vnl::Truth(VNL_CALL(gpu_get_blendenable))) return false;
    // The fog state: [on, colour, start, end].
    const vnl::Local fog = VNL_CALL(gpu_get_fog);
    if (RValue_Kind(&fog) != VALUE_ARRAY || vnl::Real(VNL_CALL(array_length, fog)) < 1 ||
        vnl::Real(vnl::Item(fog, 0)) != 0)
        return false;
    return vnl::Real(VNL_CALL(gpu_get_cullmode)) == 0 &&
           !vnl::Truth(VNL_CALL(gpu_get_ztestenable)) && !vnl::Truth(VNL_CALL(gpu_get_stencil_enable));
}

// The layer's stretch for the current target: false when the layer cannot
// stand in for the buffers here or would be larger than is kept.
bool StrandLayerStretch(CInstance* self, CInstance* other, double rect[4], double* sw, double* sh) {
    scr_world::layer::ClipMap clip{};
    if (!StrandLayerDrawable(self, other) || !scr_world::layer::ClipMapping(self, other, clip) ||
        !scr_world::layer::SamplesOffTexelEdges(self, other, clip) || !scr_world::layer::TargetWorldRect(clip, rect))
        return false;
    *sw = rect[2] - rect[0] + 2 * kLayerSpare;
    *sh = rect[3] - rect[1] + 2 * kLayerSpare;
    return *sw <= kLayerMaxSide && *sh <= kLayerMaxSide;
}

// A new layer surface of sw x sh with no depth buffer.
vnl::Local MakeLayerSurface(CInstance* self, CInstance* other, double sw, double sh) {
    const vnl::Local depthOff = VNL_CALL(surface_get_depth_disable);
    VNL_CALL(surface_depth_disable, vnl::Bool(true));
    vnl::Local surface = VNL_CALL(surface_create, sw, sh);
    VNL_CALL(surface_depth_disable, depthOff);
    return surface;
}

// Before any buffer is drawn, once in the process: the layer's surface is
// made for the stretch (its allocation, the largest of the layer's costs,
// falls on this frame, at the start, instead of on the frame of the first
// baked growth), and a buffer of the strands' format with one cell of no
// extent is drawn onto it, which prepares the rasteriser's pipeline for that
// format and state without touching a pixel (the first growing chunk would
// otherwise prepare it mid-play). The layer holds no buffers then, so the
// first fill draws it anew.
void PrepareStrandLayer(CInstance* self, CInstance* other) {
    StrandLayer& L = g_strandLayer;
    if (g_strandLayerMade || (L.valid && L.owner == self)) return;
    const vnl::Local format = vnl::GetGlobal(var_myc_vformat);
    if (RValue_Kind(&format) == VALUE_UNDEFINED) return;
    double rect[4], sw = 0, sh = 0;
    if (!StrandLayerStretch(self, other, rect, &sw, &sh)) return;
    // Another controller's surface is not this one's to reuse or free.
    L.valid = false;
    vnl::Local surface = MakeLayerSurface(self, other, sw, sh);
    g_strandLayerMade = true;
    vnl::Local world;
    if (!scr_world::layer::BeginFill(self, other, surface, &world)) return;
    const double x0 = rect[0] - kLayerSpare, y0 = rect[1] - kLayerSpare;
    VNL_CALL(matrix_set, 2, VNL_CALL(matrix_build, -x0, -y0, 0, 0, 0, 0, 1, 1, 1));
    // The cell at the stretch's centre, so that no culling skips the draw.
    const double cx = std::floor(x0 + sw / 2), cy = std::floor(y0 + sh / 2);
    vnl::Local vb = VNL_CALL(vertex_create_buffer);
    VNL_CALL(vertex_begin, vb, format);
    for (int k = 0; k < 6; ++k) {
        VNL_CALL(vertex_position, vb, cx, cy);
        VNL_CALL(vertex_colour, vb, vnl::Get(self, var_myc_core_color), 1);
    }
    VNL_CALL(vertex_end, vb);
    VNL_CALL(vertex_freeze, vb);
    VNL_CALL(vertex_submit, vb, kTriangleList, -1);
    VNL_CALL(vertex_delete_buffer, vb);
    scr_world::layer::EndFill(self, other, world);
    L.valid = true;
    L.surface = surface;
    L.Hold(self, x0, y0, sw, sh, {}, -1);
}

// Draws the buffers (ids in order) from the kept layer, filling it first
// when it holds other buffers or another stretch; false when the layer cannot
// stand in for them (then nothing was drawn).
bool DrawStrandLayer(CInstance* self, CInstance* other, const std::vector<double>& ids) {
    if (!g_strandLayerOn) return false;
    if (ids.empty()) {
        PrepareStrandLayer(self, other);
        return false;
    }
    std::vector<uint64_t> serials;
    // ends[i]: the bakes held by ids[0..i].
    std::vector<size_t> ends;
    ends.reserve(ids.size());
    double colour = -1;
    // The world rectangle every square the layer is to hold lies in.
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    for (double id : ids) {
        const auto it = g_strandBuffers.find(id);
        // A buffer not of this file's making: drawn directly, as it is.
        if (it == g_strandBuffers.end()) return false;
        Enclose(box, it->second.box);
        colour = serials.empty() ? it->second.colour : CommonColour(colour, it->second.colour);
        serials.insert(serials.end(), it->second.bakes.begin(), it->second.bakes.end());
        ends.push_back(serials.size());
    }
    double rect[4], sw = 0, sh = 0;
    if (!StrandLayerStretch(self, other, rect, &sw, &sh)) return false;
    StrandLayer& L = g_strandLayer;
    vnl::Local surface;
    bool kept = false;
    // The ids drawn onto the layer: all of them onto the cleared surface,
    // or, when the layer still holds a picture the new one only adds to,
    // those that add to it, drawn over it as it is. That gives the same
    // pixels when the buffers it holds come first, in order (drawing the
    // rest over them is what clearing and drawing them all does), or when
    // they and the new ones are all opaque squares of one colour (then order
    // is free and a square drawn twice changes nothing).
    std::vector<size_t> todo;
    bool over = false;
    double x0 = rect[0] - kLayerSpare, y0 = rect[1] - kLayerSpare;
    // Another controller's layer is left as it is: its surface may be gone.
    if (L.valid && L.owner != self) L.valid = false;
    if (L.valid) {
        L.valid = false;
        surface = scr_world::layer::ReusableSurface(self, other, L.surface, sw, sh, L.w == sw && L.h == sh);
        const bool sized = RValue_Kind(&surface) != VALUE_UNDEFINED;
        const bool within = L.x0 <= rect[0] && L.y0 <= rect[1] && rect[2] <= L.x0 + L.w && rect[3] <= L.y0 + L.h;
        kept = sized && within && L.serials == serials;
        if (sized && within) x0 = L.x0, y0 = L.y0;
        if (sized && within && !kept && !L.serials.empty()) {
            const auto at = std::find(ends.begin(), ends.end(), L.serials.size());
            if (at != ends.end() && std::equal(L.serials.begin(), L.serials.end(), serials.begin())) {
                over = true;
                for (size_t i = size_t(at - ends.begin()) + 1; i < ids.size(); ++i) todo.push_back(i);
            } else if (L.colour >= 0 && colour == L.colour) {
                std::vector<uint64_t> was = L.serials, now = serials;
                std::sort(was.begin(), was.end());
                std::sort(now.begin(), now.end());
                if (std::includes(now.begin(), now.end(), was.begin(), was.end())) {
                    over = true;
                    for (size_t i = 0; i < ids.size(); ++i) {
                        const size_t b = i == 0 ? 0 : ends[i - 1];
                        const bool held = std::all_of(serials.begin() + b, serials.begin() + ends[i], [&](uint64_t v) {
                            return std::binary_search(was.begin(), was.end(), v);
                        });
                        if (!held) todo.push_back(i);
                    }
                }
            }
        }
    }
    if (!over) {
        for (size_t i = 0; i < ids.size(); ++i) todo.push_back(i);
    }
    if (!kept) {
        // No depth buffer: the strands are drawn with no depth test.
        if (RValue_Kind(&surface) == VALUE_UNDEFINED) surface = MakeLayerSurface(self, other, sw, sh);
        g_strandLayerMade = true;
        vnl::Local world;
        if (!scr_world::layer::BeginFill(self, other, surface, &world, !over)) return false;
        VNL_CALL(matrix_set, 2, VNL_CALL(matrix_build, -x0, -y0, 0, 0, 0, 0, 1, 1, 1));
        for (size_t i : todo) VNL_CALL(vertex_submit, ids[i], kTriangleList, -1);
        scr_world::layer::EndFill(self, other, world);
        L.Hold(self, x0, y0, sw, sh, std::move(serials), colour);
        ++g_strandLayerFills;
    }
    L.valid = true;
    L.surface = surface;
    // Only the part of the stretch the squares lie in (a texel beyond, to
    // spare): the rest of the layer is clear, and a clear texel copied with
    // the normal blend leaves the target as it was. The part is copied to
    // the same place at the same texel a unit, so it gives the same pixels.
    const double left = std::max(rect[0], std::floor(box[0]) - 1), top = std::max(rect[1], std::floor(box[1]) - 1);
    const double right = std::min(rect[2], std::ceil(box[2]) + 1), bottom = std::min(rect[3], std::ceil(box[3]) + 1);
    if (left < right && top < bottom)
        VNL_CALL(draw_surface_part, surface, left - x0, top - y0, right - left, bottom - top, left, top);
    return true;
}

}  // namespace

void SetStrandLayerKeptForTests(bool on) { g_strandLayerOn = on; }
void ForgetStrandLayerForTests() {
    g_strandLayer.valid = false;
    g_strandLayerMade = false;
}
int64_t StrandLayerFills() { return g_strandLayerFills; }
vnl::Local StrandLayerSurfaceForTests() {
    return g_strandLayer.valid ? vnl::Local(g_strandLayer.surface) : vnl::Local(-1);
}

VNL_SCRIPT(myc_growth_bake) {
    VNL_LINE(1);
    const vnl::Local g(VNL_ARG(0));
    if (vnl::NotEqual(vnl::GetOn(g, var_vbuf), -1)) return result;
    vnl::Local vb = VNL_CALL(vertex_create_buffer);
    VNL_CALL(vertex_begin, vb, vnl::GetGlobal(var_myc_vformat));
    vnl::Local colour = vnl::Get(self, var_myc_core_color);
    bool any = false, whole = true;
    double box[4] = {HUGE_VAL, HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    VNL_LINE(2);
    vnl::Local branches = vnl::GetOn(g, var_branches);
    const double nb = Len(self, other, branches);
    for (double b = 0; b < nb; ++b) {
        vnl::Local cells = vnl::GetOn(vnl::Item(branches, b), var_cells);
        const double nc = Len(self, other, cells);
        for (double i = 0; i < nc; ++i) {
            const CellSquare s = SquareOf(vnl::Item(cells, i));
            if (whole) whole = WholeEdges(s);
            const double square[4] = {std::min(s.x0, s.x1), std::min(s.y0, s.y1), std::max(s.x0, s.x1),
                                      std::max(s.y0, s.y1)};
            Enclose(box, square);
            const double corners[6][2] = {{s.x0, s.y0}, {s.x1, s.y0}, {s.x0, s.y1},
                                          {s.x1, s.y0}, {s.x1, s.y1}, {s.x0, s.y1}};
            for (const auto& c : corners) {
                VNL_CALL(vertex_position, vb, c[0], c[1]);
                VNL_CALL(vertex_colour, vb, colour, 1);
            }
            any = true;
        }
    }
    VNL_LINE(3);
    VNL_CALL(vertex_end, vb);
    if (!any) {
        VNL_CALL(vertex_delete_buffer, vb);
        vnl::SetOn(g, var_vbuf, -2);
        return result;
    }
    // The copy comes first: a frozen buffer cannot be copied.
    vnl::SetOn(g, var_raw, VNL_CALL(buffer_create_from_vertex_buffer, vb, 0, 1));
    VNL_CALL(vertex_freeze, vb);
    if (whole) {
        NoteMade(vnl::Real(vb), OneColour(colour), box);
    } else {
        NoteDeleted(vnl::Real(vb));
    }
    vnl::SetOn(g, var_vbuf, vb);
    VNL_LINE(4);
    VNL_CALL_SCRIPT(myc_tile_add, g);
    return result;
}

VNL_SCRIPT(myc_tile_add) {
    VNL_LINE(10);
    const vnl::Local g(VNL_ARG(0));
    const double gx1 = vnl::Real(vnl::GetOn(g, var_bx1));
    const double gy1 = vnl::Real(vnl::GetOn(g, var_by1));
    const double gx2 = vnl::Real(vnl::GetOn(g, var_bx2));
    const double gy2 = vnl::Real(vnl::GetOn(g, var_by2));
    const double tx = std::floor((gx1 + gx2) * 0.5 / kTileSize);
    const double ty = std::floor((gy1 + gy2) * 0.5 / kTileSize);
    vnl::Local key = vnl::Add(vnl::Add(VNL_CALL(string, tx), str_comma), VNL_CALL(string, ty));
    vnl::Local tiles = vnl::Get(self, var_myc_tiles);
    vnl::Local t = VNL_CALL(variable_struct_get, tiles, key);
    VNL_LINE(11);
    if (RValue_Kind(&t) == VALUE_UNDEFINED) {
        t = vnl::EmptyStruct(self, other, fn_NewVNLObject);
        VNL_CALL(variable_struct_set, tiles, key, t);
        vnl::SetOn(t, var_raw, -1);
        vnl::SetOn(t, var_size, 0);
        vnl::SetOn(t, var_vbuf, -1);
        vnl::SetOn(t, var_pending, vnl::Array(self));
        vnl::SetOn(t, var_since, vnl::Get(self, var_myc_frame));
        vnl::SetOn(t, var_bx1, gx1);
        vnl::SetOn(t, var_by1, gy1);
        vnl::SetOn(t, var_bx2, gx2);
        vnl::SetOn(t, var_by2, gy2);
        VNL_CALL(array_push, vnl::Get(self, var_myc_tile_list), t);
    } else {
        vnl::SetOn(t, var_bx1, std::fmin(vnl::Real(vnl::GetOn(t, var_bx1)), gx1));
        vnl::SetOn(t, var_by1, std::fmin(vnl::Real(vnl::GetOn(t, var_by1)), gy1));
        vnl::SetOn(t, var_bx2, std::fmax(vnl::Real(vnl::GetOn(t, var_bx2)), gx2));
        vnl::SetOn(t, var_by2, std::fmax(vnl::Real(vnl::GetOn(t, var_by2)), gy2));
    }
    VNL_LINE(12);
    vnl::Local pending = vnl::GetOn(t, var_pending);
    if (Len(self, other, pending) == 0) vnl::SetOn(t, var_since, vnl::Get(self, var_myc_frame));
    VNL_CALL(array_push, pending, g);
    return result;
}

VNL_SCRIPT(myc_tile_merge) {
    VNL_LINE(20);
    const vnl::Local t(VNL_ARG(0));
    vnl::Local pend = vnl::GetOn(t, var_pending);
    const double n = Len(self, other, pend);
    double total = 0;
    for (double i = 0; i < n; ++i) {
        const double r = RawOf(self, other, vnl::Item(pend, i));
        if (r >= 0) total += vnl::Real(VNL_CALL(buffer_get_size, r));
    }
    VNL_LINE(21);
    if (total > 0) {
        double off = vnl::Real(vnl::GetOn(t, var_size));
        // The joined buffer goes on the layer only when all it is made of did.
        const double oldVb = vnl::Real(vnl::GetOn(t, var_vbuf));
        bool layered = oldVb >= 0 ? Noted(oldVb) : !(off > 0);
        // What the joined buffer holds: the tile's old vertices, then each
        // copied growth's, as the copies below lay them out.
        StrandBuffer joined;
        if (layered && oldVb >= 0) AppendHeld(oldVb, joined);
        for (double i = 0; layered && i < n; ++i) {
            vnl::Local g = vnl::Item(pend, i);
            if (RawOf(self, other, g) < 0) continue;
            const double gv = vnl::Real(vnl::GetOn(g, var_vbuf));
            layered = gv >= 0 && Noted(gv);
            if (layered) AppendHeld(gv, joined);
        }
        if (vnl::Real(vnl::GetOn(t, var_raw)) < 0) {
            vnl::SetOn(t, var_raw, VNL_CALL(buffer_create, total, 0, 1));
        } else {
            VNL_CALL(buffer_resize, vnl::GetOn(t, var_raw), off + total);
        }
        vnl::Local dest = vnl::GetOn(t, var_raw);
        for (double i = 0; i < n; ++i) {
            vnl::Local g = vnl::Item(pend, i);
            const double r = RawOf(self, other, g);
            if (r < 0) continue;
            const double size = vnl::Real(VNL_CALL(buffer_get_size, r));
            VNL_CALL(buffer_copy, r, 0, size, dest, off);
            off += size;
            VNL_CALL(buffer_delete, r);
            vnl::SetOn(g, var_raw, -1);
        }
        vnl::SetOn(t, var_size, off);
        VNL_LINE(22);
        if (vnl::Real(vnl::GetOn(t, var_vbuf)) >= 0) {
            NoteDeleted(vnl::Real(vnl::GetOn(t, var_vbuf)));
            VNL_CALL(vertex_delete_buffer, vnl::GetOn(t, var_vbuf));
        }
        vnl::Local vb = VNL_CALL(vertex_create_buffer_from_buffer, dest, vnl::GetGlobal(var_myc_vformat));
        vnl::SetOn(t, var_vbuf, vb);
        VNL_CALL(vertex_freeze, vb);
        if (layered) {
            NoteJoined(vnl::Real(vb), std::move(joined));
        } else {
            NoteDeleted(vnl::Real(vb));
        }
    }
    VNL_LINE(23);
    for (double i = 0; i < n; ++i) {
        vnl::Local g = vnl::Item(pend, i);
        vnl::Local vb = vnl::GetOn(g, var_vbuf);
        if (vnl::Real(vb) >= 0) {
            NoteDeleted(vnl::Real(vb));
            VNL_CALL(vertex_delete_buffer, vb);
        }
        vnl::SetOn(g, var_vbuf, -3);
    }
    vnl::SetOn(t, var_pending, vnl::Array(self));
    return result;
}

VNL_SCRIPT(myc_tiles_step) {
    VNL_LINE(30);
    vnl::Inc(self, var_myc_frame);
    vnl::Local queue = vnl::Get(self, var_myc_unbaked);
    if (Len(self, other, queue) > 0) {
        const double deadline = vnl::Real(VNL_CALL(get_timer)) + kBakeBudgetMicros;
        // The clock is read before each bake; a bake once begun runs to its end.
        while (Len(self, other, queue) > 0 && vnl::Real(VNL_CALL(get_timer)) < deadline) {
            VNL_LINE(31);
            VNL_CALL_SCRIPT(myc_growth_bake, VNL_CALL(array_pop, queue));
        }
    }
    VNL_LINE(32);
    const double step = vnl::Real(vnl::Get(self, var_myc_frame));
    vnl::Local list = vnl::Get(self, var_myc_tile_list);
    const double n = Len(self, other, list);
    for (double i = 0; i < n; ++i) {
        vnl::Local t = vnl::Item(list, i);
        if (Len(self, other, vnl::GetOn(t, var_pending)) == 0) continue;
        if (step - vnl::Real(vnl::GetOn(t, var_since)) < kMergeDelaySteps) continue;
        VNL_LINE(33);
        VNL_CALL_SCRIPT(myc_tile_merge, t);
        break;
    }
    return result;
}

VNL_SCRIPT(myc_tiles_clear) {
    VNL_LINE(40);
    vnl::Local list = vnl::Get(self, var_myc_tile_list);
    const double n = Len(self, other, list);
    for (double i = 0; i < n; ++i) {
        vnl::Local t = vnl::Item(list, i);
        vnl::Local pend = vnl::GetOn(t, var_pending);
        const double np = Len(self, other, pend);
        for (double k = 0; k < np; ++k) {
            vnl::Local g = vnl::Item(pend, k);
            const double r = RawOf(self, other, g);
            if (r >= 0) VNL_CALL(buffer_delete, r);
            vnl::Local vb = vnl::GetOn(g, var_vbuf);
            if (vnl::Real(vb) >= 0) {
                NoteDeleted(vnl::Real(vb));
                VNL_CALL(vertex_delete_buffer, vb);
            }
            vnl::SetOn(g, var_raw, -1);
            vnl::SetOn(g, var_vbuf, -1);
        }
        vnl::Local vb = vnl::GetOn(t, var_vbuf);
        if (vnl::Real(vb) >= 0) {
            NoteDeleted(vnl::Real(vb));
            VNL_CALL(vertex_delete_buffer, vb);
        }
        vnl::Local raw = vnl::GetOn(t, var_raw);
        if (vnl::Real(raw) >= 0) VNL_CALL(buffer_delete, raw);
    }
    VNL_LINE(41);
    // No buffer is left to keep: the layer's surface goes too.
    StrandLayer& L = g_strandLayer;
    if (L.valid && L.owner == self) {
        const vnl::Local surface(L.surface);
        if (vnl::Truth(VNL_CALL(surface_exists, surface)) && vnl::Real(VNL_CALL(surface_get_width, surface)) == L.w &&
            vnl::Real(VNL_CALL(surface_get_height, surface)) == L.h)
            VNL_CALL(surface_free, surface);
    }
    if (L.owner == self) L.valid = false;
    vnl::Set(self, var_myc_tiles, vnl::EmptyStruct(self, other, fn_NewVNLObject));
    vnl::Set(self, var_myc_tile_list, vnl::Array(self));
    return result;
}

VNL_SCRIPT(myc_bake_compare) {
    VNL_RETURN(vnl::Sub(vnl::GetOn(VNL_ARG(1), var_bake_d), vnl::GetOn(VNL_ARG(0), var_bake_d)));
}

VNL_SCRIPT(myc_bake_queue_all) {
    VNL_LINE(50);
    vnl::Set(self, var_myc_unbaked, vnl::Array(self));
    vnl::Set(self, var_myc_active, vnl::Array(self));
    vnl::Local queue = vnl::Get(self, var_myc_unbaked);
    vnl::Local growths = vnl::Get(self, var_myc_growths);
    const double n = Len(self, other, growths);
    for (double i = 0; i < n; ++i) {
        VNL_LINE(51);
        vnl::Local g = vnl::Item(growths, i);
        const double cx = (vnl::Real(vnl::GetOn(g, var_bx1)) + vnl::Real(vnl::GetOn(g, var_bx2))) * 0.5;
        const double cy = (vnl::Real(vnl::GetOn(g, var_by1)) + vnl::Real(vnl::GetOn(g, var_by2))) * 0.5;
        vnl::SetOn(g, var_bake_d, VNL_CALL(point_distance, VNL_ARG(0), VNL_ARG(1), cx, cy));
        VNL_CALL(array_push, queue, g);
    }
    VNL_LINE(52);
    VNL_CALL(array_sort, queue, vnl::Method(self, vnl_Script_myc_bake_compare));
    return result;
}

VNL_SCRIPT(myc_draw_strands) {
    VNL_LINE(60);
    const vnl::Local colour(VNL_ARG(0));
    Bounds bounds;
    for (int i = 0; i < 4; ++i) {
        const RValue& a = VNL_ARG(i + 1);
        bounds.has[i] = RValue_Kind(&a) != VALUE_UNDEFINED;
        if (bounds.has[i]) bounds.v[i] = vnl::Real(a);
    }

    // Step 1: what is queued and in view is baked now (and stays queued).
    vnl::Local queue = vnl::Get(self, var_myc_unbaked);
    for (double i = 0; i < Len(self, other, queue); ++i) {
        vnl::Local g = vnl::Item(queue, i);
        if (vnl::NotEqual(vnl::GetOn(g, var_vbuf), -1)) continue;
        if (bounds.Outside(g)) continue;
        VNL_LINE(61);
        VNL_CALL_SCRIPT(myc_growth_bake, g);
    }

    // Step 2: each tile in view, merged buffer then pending growths.
    VNL_LINE(62);
    // The buffers are gathered first, then drawn from the kept layer or, where
    // it cannot stand in for them, one by one.
    vnl::Local list = vnl::Get(self, var_myc_tile_list);
    std::vector<double> ids;
    for (double i = 0; i < Len(self, other, list); ++i) {
        vnl::Local t = vnl::Item(list, i);
        if (bounds.Outside(t)) continue;
        vnl::Local tvb = vnl::GetOn(t, var_vbuf);
        if (vnl::Real(tvb) >= 0) ids.push_back(vnl::Real(tvb));
        vnl::Local pend = vnl::GetOn(t, var_pending);
        for (double k = 0; k < Len(self, other, pend); ++k) {
            vnl::Local e = vnl::Item(pend, k);
            vnl::Local evb = vnl::GetOn(e, var_vbuf);
            if (vnl::Real(evb) < 0 || bounds.Outside(e)) continue;
            ids.push_back(vnl::Real(evb));
        }
    }
    if (!DrawStrandLayer(self, other, ids)) {
        for (double id : ids) VNL_CALL(vertex_submit, id, kTriangleList, -1);
    }

    // Step 3: the growing branches up to their progress.
    VNL_LINE(63);
    int nv = 0;
    VNL_CALL(draw_primitive_begin, kTriangleList);
    vnl::Local active = vnl::Get(self, var_myc_active);
    for (double gi = 0; gi < Len(self, other, active); ++gi) {
        vnl::Local g = vnl::Item(active, gi);
        if (vnl::Truth(vnl::GetOn(g, var_finished))) continue;
        const double age = vnl::Real(vnl::GetOn(g, var_age));
        const double duration = vnl::Real(vnl::GetOn(g, var_duration));
        vnl::Local branches = vnl::GetOn(g, var_branches);
        for (double bi = 0; bi < Len(self, other, branches); ++bi) {
            vnl::Local br = vnl::Item(branches, bi);
            if (bounds.Outside(br)) continue;
            vnl::Local cells = vnl::GetOn(br, var_cells);
            const double n = Len(self, other, cells);
            if (n == 0) continue;
            // fmax puts a NaN progress (a zero duration at the branch's
            // start) at 0.
            const double p = std::fmin(1.0, std::fmax(0.0, (age - vnl::Real(vnl::GetOn(br, var_start))) / duration));
            if (p <= 0) continue;
            const double m = std::fmin(n, std::ceil(p * n));
            const double full = std::floor(m / kChunkCells);
            VNL_LINE(64);
            if (full > 0) {
                vnl::Local chs = VNL_CALL(variable_struct_get, br, str_chunks);
                if (RValue_Kind(&chs) == VALUE_UNDEFINED) {
                    chs = vnl::Array(self);
                    VNL_CALL(variable_struct_set, br, str_chunks, chs);
                }
                for (double c = Len(self, other, chs); c < full; c = Len(self, other, chs)) {
                    VNL_CALL(array_push, chs,
                             VNL_CALL_METHOD(vnl::Get(self, var_myc_cells_buffer), cells, kChunkCells * c,
                                             kChunkCells * (c + 1)));
                }
                VNL_CALL(draw_primitive_end);
                for (double k = 0; k < full; ++k) {
                    vnl::Local id = vnl::Item(chs, k);
                    if (vnl::Real(id) >= 0) VNL_CALL(vertex_submit, id, kTriangleList, -1);
                }
                VNL_CALL(draw_primitive_begin, kTriangleList);
                nv = 0;
            }
            VNL_LINE(65);
            for (double j = kChunkCells * full; j < m; ++j) {
                const CellSquare s = SquareOf(vnl::Item(cells, j));
                VNL_CALL(draw_vertex_color, s.x0, s.y0, colour, 1);
                VNL_CALL(draw_vertex_color, s.x1, s.y0, colour, 1);
                VNL_CALL(draw_vertex_color, s.x0, s.y1, colour, 1);
                VNL_CALL(draw_vertex_color, s.x1, s.y0, colour, 1);
                VNL_CALL(draw_vertex_color, s.x1, s.y1, colour, 1);
                VNL_CALL(draw_vertex_color, s.x0, s.y1, colour, 1);
                nv += 6;
                if (nv >= kBatchVertices) {
                    VNL_CALL(draw_primitive_end);
                    VNL_CALL(draw_primitive_begin, kTriangleList);
                    nv = 0;
                }
            }
        }
    }
    VNL_CALL(draw_primitive_end);

    // Step 4: the tendrils, with no batch open.
    VNL_LINE(66);
    vnl::CallScript(self, other, scr_life::vnl_Script_leaf_tendrils_draw, colour);
    return result;
}

}  // namespace strands
}  // namespace obj_mycelium_controller
