/*
 * Collects a plot's lines between BeginPlot and EndPlot in one static Layer, then fits, lays out
 * and draws them in EndPlot. The PlotLine overloads copy the caller's samples through AddLine, so
 * the source arrays may change once the call returns. EndPlot settles the axis limits first,
 * because the tick texts, the plot area and the point mapping all follow from them. The finished
 * lines and geometry then move into a PlotRecord under the plot's id, where LastPlot finds them.
 * Colormaps and style colours outlive a plot; its axes, legend and colour index do not.
 */
#include "runner/Debug/PlotLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace VNPlot {

namespace {

// A colormap's id is its index in Layer::maps. The colour list is never empty, since lookups take
// an index modulo its size.
struct Colormap {
    std::string name;
    std::vector<ImU32> colours;
};

constexpr float kPad = 10.0f;  // frame edge to contents, legend to plot edge
constexpr float kGap = 4.0f;   // tick labels to the plot area, swatch to text
// Upper bound on one axis's ticks; it also ends the tick loop should the step be too small to
// change the value.
constexpr int kMaxTicks = 64;
// Room added on each side of a fitted axis, as a fraction of the data's
// range: none along x (a history fills the width), a little along y so that
// a line at the extremes does not sit on the area's border.
constexpr double kFitPadding[2] = {0.0, 0.05};

struct Layer {
    Layer() {
        // The default qualitative colormap.
        maps.push_back({"Default",
                        {IM_COL32(86, 142, 220, 255), IM_COL32(240, 150, 60, 255), IM_COL32(90, 190, 110, 255),
                         IM_COL32(220, 80, 80, 255), IM_COL32(160, 120, 220, 255), IM_COL32(170, 130, 95, 255),
                         IM_COL32(230, 130, 200, 255), IM_COL32(150, 150, 150, 255), IM_COL32(210, 200, 90, 255),
                         IM_COL32(80, 200, 220, 255)}});
        colours[PlotCol_FrameBg] = 0;  // 0: the UI style's frame colour
        colours[PlotCol_PlotBg] = IM_COL32(0, 0, 0, 128);
    }
    std::vector<Colormap> maps;
    // Ids pushed by PushColormap, already checked there; when empty, map 0 is in force.
    std::vector<int> mapStack;
    // Pairs of PlotCol index and the colour it had before the push, which PopStyleColour puts
    // back.
    std::vector<std::pair<int, ImU32>> colourStack;
    ImU32 colours[PlotCol_COUNT];

    // The plot being built.
    bool inPlot = false;
    // The full id with any "##" part: it keys the record, while the title shows the part before
    // it.
    std::string id;
    ImVec2 frameMin, frameMax;
    std::string labels[2];
    uint32_t flags[2] = {0, 0};
    // Indexed by axis, then 0 for the minimum and 1 for the maximum.
    double limits[2][2] = {{0, 1}, {0, 1}};
    bool legend = false;
    int colourIndex = 0;
    std::vector<PlotLineRecord> lines;

    std::map<std::string, PlotRecord> records;
};

Layer& L() {
    static Layer layer;
    return layer;
}

// The id needs no range check here: PushColormap stores valid ids, and ResetForTests, which drops
// maps, clears the stack too.
const Colormap& CurrentMap() {
    Layer& l = L();
    const int id = l.mapStack.empty() ? 0 : l.mapStack.back();
    return l.maps[size_t(id)];
}

// The text shown for an id or label: what comes before "##".
std::string Shown(const char* text) {
    if (!text) return std::string();
    const char* hash = std::strstr(text, "##");
    return hash ? std::string(text, size_t(hash - text)) : std::string(text);
}

// Limits that can be mapped: ordered, finite and of non-zero width.
void MakeUsable(double& lo, double& hi) {
    if (!std::isfinite(lo) || !std::isfinite(hi)) {
        lo = 0;
        hi = 1;
        return;
    }
    if (lo > hi) std::swap(lo, hi);
    // A constant series has no width to divide by in PlotToScreen, so it gets one unit around its
    // value: 5 to 5 becomes 4.5 to 5.5.
    if (hi - lo < 1e-12 * std::max(1.0, std::fabs(lo))) {
        lo -= 0.5;
        hi += 0.5;
    }
}

// Takes the smallest and largest finite value over all collected lines. With no such value it sets
// 0 to 1 and answers false, and the caller then adds no padding.
bool FitAxis(int axis, double& lo, double& hi) {
    bool any = false;
    for (const PlotLineRecord& line : L().lines) {
        for (const ImVec2& p : line.points) {
            const double v = axis == Axis_X ? p.x : p.y;
            if (!std::isfinite(v)) continue;
            if (!any) {
                lo = hi = v;
                any = true;
            } else {
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
        }
    }
    if (!any) {
        lo = 0;
        hi = 1;
    }
    return any;
}

// Rounds the raw step to 1, 2, 5 or 10 times a power of ten. A range of 16.6 with target 4 gives
// raw 4.15, magnitude 1 and so a step of 5. The range must be positive for the logarithm;
// MakeUsable sees to that.
double NiceStep(double range, int target) {
    const double raw = range / double(std::max(1, target));
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    const double f = raw / magnitude;
    const double nice = f < 1.5 ? 1 : f < 3 ? 2 : f < 7 ? 5 : 10;
    return nice * magnitude;
}

// Lists the multiples of the step inside the limits, aiming at one per spacing pixels but at least
// two steps. For 0 to 16.6 over 160 pixels with spacing 40 the ticks are 0, 5, 10 and 15.
std::vector<double> Ticks(double lo, double hi, float pixels, float spacing) {
    std::vector<double> ticks;
    const int target = std::max(2, int(pixels / spacing));
    const double step = NiceStep(hi - lo, target);
    if (!(step > 0) || !std::isfinite(step)) return ticks;
    // The small tolerance keeps a last tick that repeated addition has pushed just past hi. Values
    // that near to zero become exactly 0, or the label would show a rounding remainder.
    for (double v = std::ceil(lo / step) * step; v <= hi + step * 1e-9 && int(ticks.size()) < kMaxTicks; v += step)
        ticks.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    return ticks;
}

// %g keeps six significant digits, so 1234567 reads 1.23457e+06; ticks closer together than that
// share a text.
std::string TickText(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Text turned a quarter turn anticlockwise (read bottom to top), centred on c.
void AddVerticalText(ImDrawList* dl, ImVec2 c, ImU32 colour, const char* text) {
    const ImVec2 size = ImGui::CalcTextSize(text);
    // Draws the text level, then turns just the vertices added since this index. Nothing else may
    // append to the draw list in between, or it would be turned as well.
    const int first = dl->VtxBuffer.Size;
    dl->AddText(ImVec2(c.x - size.x * 0.5f, c.y - size.y * 0.5f), colour, text);
    for (int i = first; i < dl->VtxBuffer.Size; ++i) {
        ImVec2& p = dl->VtxBuffer[i].pos;
        const float dx = p.x - c.x, dy = p.y - c.y;
        // Screen y grows downwards, so a point 10 to the right of the centre lands 10 above it.
        p = ImVec2(c.x + dy, c.y - dx);
    }
}

// Shared end of the PlotLine overloads: point(context, k) is called here for k from 0 to count - 1
// and never kept, so the context may live on the caller's stack.
void AddLine(const char* label, int count, const void* context, ImVec2 (*point)(const void*, int)) {
    Layer& l = L();
    if (!l.inPlot) return;
    PlotLineRecord line;
    line.label = label ? label : "";
    // Taken even when the line has no points, so a series that is empty for a while does not shift
    // the colours of those after it.
    line.colour = NextColormapColour();
    if (count > 0) {
        line.points.reserve(size_t(count));
        for (int k = 0; k < count; ++k) line.points.push_back(point(context, k));
    }
    l.lines.push_back(std::move(line));
}

// Element index of point k of a ring plotted from offset.
int RingIndex(int k, int offset, int count) {
    // The second modulo brings a negative offset into range: offset -1 with count 5 starts at
    // element 4, then goes on to 0. count must be positive; for an empty line AddLine never gets
    // here.
    const int o = ((offset % count) + count) % count;
    return (o + k) % count;
}

template <typename T>
const T& Element(const void* base, int index, int stride) {
    // stride counts bytes, so the step is taken on a char pointer, and widened first so that the
    // product does not overflow int.
    return *reinterpret_cast<const T*>(static_cast<const char*>(base) + ptrdiff_t(index) * stride);
}

}  // namespace

// Plots do not nest: while one is open a second call answers false and leaves it alone. An EndPlot
// after that refusal would close the outer plot, hence the rule to call it only after true.
bool BeginPlot(const char* id, ImVec2 size) {
    Layer& l = L();
    if (l.inPlot) return false;
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w = size.x > 0 ? size.x : std::max(1.0f, avail.x);
    const float h = size.y > 0 ? size.y : std::max(1.0f, avail.y);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    // Reserves the region in the window's layout and makes it the last item, which the visibility
    // test below asks about. A plot scrolled out of view thus keeps its space and costs no line
    // copying.
    ImGui::Dummy(ImVec2(w, h));
    if (!ImGui::IsItemVisible()) return false;
    l.inPlot = true;
    l.id = id ? id : "";
    l.frameMin = pos;
    l.frameMax = ImVec2(pos.x + w, pos.y + h);
    l.labels[0].clear();
    l.labels[1].clear();
    // Setup from the previous plot must not leak into this one, so flags, limits, legend and
    // colour index start afresh.
    l.flags[0] = l.flags[1] = 0;
    l.limits[0][0] = l.limits[1][0] = 0;
    l.limits[0][1] = l.limits[1][1] = 1;
    l.legend = false;
    l.colourIndex = 0;
    l.lines.clear();
    return true;
}

void SetupAxes(const char* xLabel, const char* yLabel, uint32_t xFlags, uint32_t yFlags) {
    Layer& l = L();
    if (!l.inPlot) return;
    l.labels[0] = Shown(xLabel);
    l.labels[1] = Shown(yLabel);
    l.flags[0] = xFlags;
    l.flags[1] = yFlags;
}

void SetupAxisLimits(Axis axis, double min, double max) {
    Layer& l = L();
    // The axis is checked because it indexes the limits array directly.
    if (!l.inPlot || (axis != Axis_X && axis != Axis_Y)) return;
    l.limits[axis][0] = min;
    l.limits[axis][1] = max;
}

void SetupLegendNorthEastHorizontal() {
    if (L().inPlot) L().legend = true;
}

void PlotLine(const char* label, const float* xs, const float* ys, int count, int offset, int stride) {
    // Missing arrays still add a line without points, which keeps its colour and its legend entry.
    if (!xs || !ys || count <= 0) count = 0;
    if (stride <= 0) stride = sizeof(float);
    struct Ctx {
        const float* xs;
        const float* ys;
        int count, offset, stride;
    } ctx{xs, ys, count, offset, stride};
    AddLine(label, count, &ctx, [](const void* p, int k) {
        const Ctx& c = *static_cast<const Ctx*>(p);
        // One index serves both arrays, so xs and ys must share offset, count and stride.
        const int i = RingIndex(k, c.offset, c.count);
        return ImVec2(Element<float>(c.xs, i, c.stride), Element<float>(c.ys, i, c.stride));
    });
}

namespace {
// Common body of the overloads that take y values alone; T sets the element type read and the
// packed stride.
template <typename T>
void PlotValues(const char* label, const T* ys, int count, double xStep, double xStart, int offset, int stride) {
    if (!ys || count <= 0) count = 0;
    if (stride <= 0) stride = sizeof(T);
    struct Ctx {
        const T* ys;
        int count, offset, stride;
        double xStep, xStart;
    } ctx{ys, count, offset, stride, xStep, xStart};
    AddLine(label, count, &ctx, [](const void* p, int k) {
        const Ctx& c = *static_cast<const Ctx*>(p);
        const int i = RingIndex(k, c.offset, c.count);
        // x follows the plotting order k, not the ring index. With count 4, offset 2, xStep 1 and
        // xStart -4, elements 2, 3, 0, 1 land at x -4, -3, -2, -1. Points are stored as floats, so
        // whole numbers beyond 16777216 may be rounded.
        return ImVec2(float(c.xStart + double(k) * c.xStep), float(Element<T>(c.ys, i, c.stride)));
    });
}
}  // namespace

void PlotLine(const char* label, const double* ys, int count, double xStep, double xStart, int offset, int stride) {
    PlotValues(label, ys, count, xStep, xStart, offset, stride);
}

void PlotLine(const char* label, const float* ys, int count, double xStep, double xStart, int offset, int stride) {
    PlotValues(label, ys, count, xStep, xStart, offset, stride);
}

void PlotLine(const char* label, const int32_t* ys, int count, double xStep, double xStart, int offset,
              int stride) {
    PlotValues(label, ys, count, xStep, xStart, offset, stride);
}

// Linear map in double; y is flipped because the screen's origin is at the top. With an area from
// y 100 to 300 and a range of 0 to 10, the value 2.5 lands at 300 - 0.25 * 200 = 250. Values
// outside the range map outside the area, and a range of zero width must not be passed.
ImVec2 PlotToScreen(const PlotRecord& r, double x, double y) {
    const double fx = (x - r.xMin) / (r.xMax - r.xMin);
    const double fy = (y - r.yMin) / (r.yMax - r.yMin);
    return ImVec2(float(r.areaMin.x + fx * (r.areaMax.x - r.areaMin.x)),
                  float(r.areaMax.y - fy * (r.areaMax.y - r.areaMin.y)));
}

void EndPlot() {
    Layer& l = L();
    if (!l.inPlot) return;
    l.inPlot = false;

    PlotRecord r;
    r.frameMin = l.frameMin;
    r.frameMax = l.frameMax;
    r.title = Shown(l.id.c_str());
    r.frame = uint32_t(ImGui::GetFrameCount());
    double lim[2][2];
    for (int a = 0; a < 2; ++a) {
        lim[a][0] = l.limits[a][0];
        lim[a][1] = l.limits[a][1];
        // Fitting replaces whatever SetupAxisLimits stored. Data from 0 to 20 along y is padded by
        // 1 to -1 to 21; along x it stays as it is.
        if (l.flags[a] & AxisFlags_AutoFit) {
            const bool any = FitAxis(a, lim[a][0], lim[a][1]);
            const double pad = !any ? 0.0 : (lim[a][1] - lim[a][0]) * kFitPadding[a];
            lim[a][0] -= pad;
            lim[a][1] += pad;
        }
        // Last of all, so that caller-given limits, reversed or equal ones included, are made
        // usable too.
        MakeUsable(lim[a][0], lim[a][1]);
    }
    r.xMin = lim[0][0];
    r.xMax = lim[0][1];
    r.yMin = lim[1][0];
    r.yMax = lim[1][1];

    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImGuiStyle& style = ImGui::GetStyle();
    const float textH = ImGui::GetTextLineHeight();
    const ImU32 textCol = ImGui::GetColorU32(ImGuiCol_Text);
    const ImU32 gridCol = IM_COL32(255, 255, 255, 32);
    const ImU32 frameCol = l.colours[PlotCol_FrameBg] ? l.colours[PlotCol_FrameBg] : ImGui::GetColorU32(ImGuiCol_FrameBg);

    dl->AddRectFilled(r.frameMin, r.frameMax, frameCol, style.FrameRounding);

    // Layout: title, then the area between the y ticks and the x ticks.
    float top = r.frameMin.y + kPad;
    if (!r.title.empty()) {
        const ImVec2 ts = ImGui::CalcTextSize(r.title.c_str());
        dl->AddText(ImVec2((r.frameMin.x + r.frameMax.x - ts.x) * 0.5f, top), textCol, r.title.c_str());
        top += textH + kGap;
    }
    // Leaves one text row for the x tick labels, and below a second one if there is an axis label.
    float bottom = r.frameMax.y - kPad - textH - kGap;
    if (!l.labels[0].empty()) bottom -= textH + kGap;
    // The order matters: the height fixes the number of y ticks, the widest tick text fixes the
    // left edge, and that width in turn fixes the x ticks further down.
    const std::vector<double> yTicks = Ticks(r.yMin, r.yMax, std::max(1.0f, bottom - top), 40.0f);
    std::vector<std::string> yTexts;
    float yTickW = 0;
    for (double v : yTicks) {
        yTexts.push_back(TickText(v));
        yTickW = std::max(yTickW, ImGui::CalcTextSize(yTexts.back().c_str()).x);
    }
    float left = r.frameMin.x + kPad + yTickW + kGap;
    if (!l.labels[1].empty()) left += textH + kGap;
    const float right = r.frameMax.x - kPad;
    r.areaMin = ImVec2(left, top);
    r.areaMax = ImVec2(right, bottom);
    // Equal corners mean no legend, until the legend branch sets real ones.
    r.legendMin = r.legendMax = r.areaMin;

    // A region too small for a plot area shows its frame and title alone, but the record is still
    // stored.
    if (right - left >= 1.0f && bottom - top >= 1.0f) {
        dl->AddRectFilled(r.areaMin, r.areaMax, l.colours[PlotCol_PlotBg]);
        // Grid and tick labels.
        for (size_t i = 0; i < yTicks.size(); ++i) {
            const float y = PlotToScreen(r, r.xMin, yTicks[i]).y;
            dl->AddLine(ImVec2(left, y), ImVec2(right, y), gridCol);
            const ImVec2 ts = ImGui::CalcTextSize(yTexts[i].c_str());
            dl->AddText(ImVec2(left - kGap - ts.x, y - ts.y * 0.5f), textCol, yTexts[i].c_str());
        }
        for (double v : Ticks(r.xMin, r.xMax, right - left, 100.0f)) {
            const float x = PlotToScreen(r, v, r.yMin).x;
            dl->AddLine(ImVec2(x, top), ImVec2(x, bottom), gridCol);
            const std::string text = TickText(v);
            const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
            dl->AddText(ImVec2(x - ts.x * 0.5f, bottom + kGap), textCol, text.c_str());
        }
        if (!l.labels[0].empty()) {
            const ImVec2 ts = ImGui::CalcTextSize(l.labels[0].c_str());
            dl->AddText(ImVec2((left + right - ts.x) * 0.5f, bottom + kGap + textH + kGap), textCol,
                        l.labels[0].c_str());
        }
        if (!l.labels[1].empty())
            AddVerticalText(dl, ImVec2(r.frameMin.x + kPad + textH * 0.5f, (top + bottom) * 0.5f), textCol,
                            l.labels[1].c_str());

        // Lines, clipped to the area. Only segments that reach into the x
        // range are drawn (a history longer than its window costs nothing
        // for the part out of view); a non-finite point breaks a line.
        dl->PushClipRect(r.areaMin, r.areaMax, true);
        std::vector<ImVec2> screen;
        auto toScreen = [&](const ImVec2& p) {
            ImVec2 s = PlotToScreen(r, p.x, p.y);
            // Far-off points would lose precision in the draw list.
            s.x = std::clamp(s.x, left - 1e5f, right + 1e5f);
            s.y = std::clamp(s.y, top - 1e5f, bottom + 1e5f);
            return s;
        };
        for (const PlotLineRecord& line : l.lines) {
            screen.clear();
            auto flush = [&] {
                // A run needs two points to make a segment, so a lone sample draws nothing.
                if (screen.size() >= 2) dl->AddPolyline(screen.data(), int(screen.size()), line.colour, 0, kLineWeight);
                screen.clear();
            };
            const std::vector<ImVec2>& pts = line.points;
            for (size_t k = 1; k < pts.size(); ++k) {
                const ImVec2 &a = pts[k - 1], &b = pts[k];
                const bool finite = std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(b.x) && std::isfinite(b.y);
                // Dropped only when both ends lie beyond the same side. A segment from left of the
                // range to right of it crosses the view and is kept.
                const bool inRange = !(a.x < r.xMin && b.x < r.xMin) && !(a.x > r.xMax && b.x > r.xMax);
                if (!finite || !inRange) {
                    flush();
                    continue;
                }
                // The first segment of a run adds both its ends, later ones just their second.
                // Points 1, 2, NaN, 4, 5 thus give two polylines, 1 to 2 and 4 to 5.
                if (screen.empty()) screen.push_back(toScreen(a));
                screen.push_back(toScreen(b));
            }
            flush();
        }
        dl->PopClipRect();
        dl->AddRect(r.areaMin, r.areaMax, IM_COL32(255, 255, 255, 64));

        // Legend: one row of swatch and label per named line, north-east.
        if (l.legend) {
            std::vector<std::pair<std::string, ImU32>> entries;
            for (const PlotLineRecord& line : l.lines) {
                // A label that is empty before its "##" gives the line no legend entry.
                std::string shown = Shown(line.label.c_str());
                if (!shown.empty()) entries.emplace_back(std::move(shown), line.colour);
            }
            if (!entries.empty()) {
                const float inner = 5.0f, spacing = 10.0f;
                float w = inner * 2;
                for (size_t i = 0; i < entries.size(); ++i)
                    w += textH + kGap + ImGui::CalcTextSize(entries[i].first.c_str()).x + (i ? spacing : 0);
                const float h = textH + inner * 2;
                // The box hangs from the right edge and grows leftwards; one wider than the area
                // is cut off by the clip below.
                r.legendMax = ImVec2(right - kPad, top + kPad + h);
                r.legendMin = ImVec2(r.legendMax.x - w, top + kPad);
                dl->PushClipRect(r.areaMin, r.areaMax, true);
                dl->AddRectFilled(r.legendMin, r.legendMax, IM_COL32(0, 0, 0, 160));
                dl->AddRect(r.legendMin, r.legendMax, IM_COL32(255, 255, 255, 64));
                float x = r.legendMin.x + inner;
                const float y = r.legendMin.y + inner;
                for (const auto& [text, colour] : entries) {
                    dl->AddRectFilled(ImVec2(x + 2, y + 2), ImVec2(x + textH - 2, y + textH - 2), colour);
                    x += textH + kGap;
                    dl->AddText(ImVec2(x, y), textCol, text.c_str());
                    x += ImGui::CalcTextSize(text.c_str()).x + spacing;
                }
                dl->PopClipRect();
            }
        }
    }

    // Done last, since the drawing and the legend read l.lines. The clear after it gives the
    // moved-from vector a defined, empty state.
    r.lines = std::move(l.lines);
    l.lines.clear();
    // Keyed by the full id, so a later plot with the same id replaces this record.
    l.records[l.id] = std::move(r);
}

int AddColormap(const char* name, const ImU32* colours, int count) {
    Layer& l = L();
    Colormap map;
    map.name = name ? name : "";
    if (colours && count > 0) map.colours.assign(colours, colours + count);
    // Keeps the list non-empty, or the modulo in the colour lookups would divide by zero.
    if (map.colours.empty()) map.colours.push_back(IM_COL32_WHITE);
    for (size_t i = 0; i < l.maps.size(); ++i) {
        if (l.maps[i].name == map.name) {
            // Replaced in place, because ids are indexes that callers and the stack may hold. The
            // name "Default" replaces map 0 in this way.
            l.maps[i] = std::move(map);
            return int(i);
        }
    }
    l.maps.push_back(std::move(map));
    return int(l.maps.size() - 1);
}

int GetColormapCount() { return int(L().maps.size()); }

int GetColormapSize(int id) {
    Layer& l = L();
    return id >= 0 && size_t(id) < l.maps.size() ? int(l.maps[size_t(id)].colours.size()) : 0;
}

ImU32 GetColormapColour(int id, int index) {
    Layer& l = L();
    if (id < 0 || size_t(id) >= l.maps.size()) return 0;
    const std::vector<ImU32>& c = l.maps[size_t(id)].colours;
    // Wraps in both directions: with 10 colours, index -1 gives entry 9 and index 10 gives entry
    // 0.
    return c[size_t(((index % int(c.size())) + int(c.size())) % int(c.size()))];
}

void PushColormap(int id) {
    Layer& l = L();
    // An unknown id pushes the default map instead of nothing, so pushes and pops stay paired.
    l.mapStack.push_back(id >= 0 && size_t(id) < l.maps.size() ? id : 0);
}

void PopColormap() {
    if (!L().mapStack.empty()) L().mapStack.pop_back();
}

ImU32 NextColormapColour() {
    const Colormap& map = CurrentMap();
    Layer& l = L();
    // The eleventh line on a map of ten colours takes the first colour again.
    const ImU32 c = map.colours[size_t(l.colourIndex) % map.colours.size()];
    ++l.colourIndex;
    return c;
}

void PushStyleColour(PlotCol which, const ImVec4& colour) {
    // An invalid which pushes nothing, so it must not be matched by a pop.
    if (which < 0 || which >= PlotCol_COUNT) return;
    Layer& l = L();
    l.colourStack.emplace_back(which, l.colours[which]);
    l.colours[which] = ImGui::ColorConvertFloat4ToU32(colour);
}

// Undoes pushes newest first, so nested changes to one colour unwind to its first value; a count
// beyond the stack just empties it.
void PopStyleColour(int count) {
    Layer& l = L();
    for (; count > 0 && !l.colourStack.empty(); --count) {
        l.colours[l.colourStack.back().first] = l.colourStack.back().second;
        l.colourStack.pop_back();
    }
}

// The pointer stays valid while other plots are added, as map nodes do not move. The next EndPlot
// of this id overwrites what it points to, and ResetForTests ends its life.
const PlotRecord* LastPlot(const char* id) {
    auto it = L().records.find(id ? id : "");
    return it == L().records.end() ? nullptr : &it->second;
}

void ResetForTests() {
    Layer& l = L();
    l.records.clear();
    // Map 0 must survive, because CurrentMap falls back to it.
    l.maps.resize(1);
    l.mapStack.clear();
    while (!l.colourStack.empty()) PopStyleColour(1);
    l.inPlot = false;
    l.lines.clear();
}

}  // namespace VNPlot
