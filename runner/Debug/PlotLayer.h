// The overlay's plot layer: line plots drawn on the current UI window's draw
// list. A plot is a framed region (full width when the width is not
// positive) holding a plot area with grid, tick labels, optional axis labels,
// an optional title (the text before "##" in the id) and a horizontal legend
// in its north-east corner.
//
// Use: BeginPlot; the Setup* calls; any number of PlotLine calls; EndPlot
// (only when BeginPlot answered true). Lines are collected and drawn by
// EndPlot, so that automatically fitted axes see every line's points. There
// is no hover highlight or interaction.
//
// Colours are automatic: each line takes the next entry of the colormap in
// force (the default one, or one pushed with PushColormap), starting from the
// first entry in every plot.
//
// Main thread only, inside a UI frame.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

namespace VNPlot {

enum AxisFlags : uint32_t {
    AxisFlags_None = 0,
    // Limits come from the data of the plot's lines, not from SetupAxisLimits
    // (along y with a twentieth of the range added on each side).
    AxisFlags_AutoFit = 1u << 0,
    // Accepted for the callers' clarity: the layer never highlights an axis.
    AxisFlags_NoHighlight = 1u << 1,
};

enum Axis : int { Axis_X = 0, Axis_Y = 1 };

enum PlotCol : int {
    PlotCol_FrameBg = 0,  // the whole plot region
    PlotCol_PlotBg,       // the plot area inside the ticks
    PlotCol_COUNT
};

bool BeginPlot(const char* id, ImVec2 size);
// Labels (null or empty: none) and flags of both axes.
void SetupAxes(const char* xLabel, const char* yLabel, uint32_t xFlags, uint32_t yFlags);
// Fixed limits of one axis for this frame (ignored while the axis fits
// automatically).
void SetupAxisLimits(Axis axis, double min, double max);
// The legend: north-east corner, entries laid out in one row.
void SetupLegendNorthEastHorizontal();

// Point k (0 ≤ k < count) is element (offset + k) mod count: a ring buffer
// plotted from its offset shows its oldest point first. stride is in bytes
// between consecutive elements; 0 means tightly packed.
void PlotLine(const char* label, const float* xs, const float* ys, int count, int offset = 0,
              int stride = sizeof(float));
// y values only; x of point k is xStart + k × xStep.
void PlotLine(const char* label, const double* ys, int count, double xStep = 1.0, double xStart = 0.0,
              int offset = 0, int stride = sizeof(double));
void PlotLine(const char* label, const float* ys, int count, double xStep, double xStart = 0.0, int offset = 0,
              int stride = sizeof(float));
void PlotLine(const char* label, const int32_t* ys, int count, double xStep = 1.0, double xStart = 0.0,
              int offset = 0, int stride = sizeof(int32_t));

void EndPlot();

// Colormaps. Adding one under a name that exists replaces its colours and
// answers the same id. Ids are never negative.
int AddColormap(const char* name, const ImU32* colours, int count);
int GetColormapCount();
int GetColormapSize(int id);
ImU32 GetColormapColour(int id, int index);
void PushColormap(int id);
void PopColormap();
// Answers the colour the next line of the current plot would take and moves
// on to the one after it.
ImU32 NextColormapColour();

void PushStyleColour(PlotCol which, const ImVec4& colour);
void PopStyleColour(int count = 1);

// Line thickness of every line (pixels).
constexpr float kLineWeight = 0.5f;

// What the last EndPlot of a plot with a given id drew, in screen
// coordinates: kept for the overlay's own inspection and for tests.
struct PlotLineRecord {
    std::string label;
    ImU32 colour = 0;
    std::vector<ImVec2> points;  // data coordinates, in plotting order
};
struct PlotRecord {
    ImVec2 frameMin, frameMax;  // the whole plot region
    ImVec2 areaMin, areaMax;    // the plot area
    ImVec2 legendMin, legendMax;  // equal when there is no legend
    std::string title;
    double xMin = 0, xMax = 1, yMin = 0, yMax = 1;
    std::vector<PlotLineRecord> lines;
    uint32_t frame = 0;  // UI frame count when drawn
};
// Null when no plot of that id has been drawn since the layer was reset.
const PlotRecord* LastPlot(const char* id);
// Maps a data point of a record to the screen.
ImVec2 PlotToScreen(const PlotRecord& record, double x, double y);
// Forgets every plot record and every added colormap (tests).
void ResetForTests();

}  // namespace VNPlot
