// Reads a rendered UI frame's draw data: the vertices of one colour, and
// their horizontal extent inside a band of rows.
#pragma once

#include <imgui.h>

#include <vector>

namespace draw_probe {

inline std::vector<ImVec2> VerticesOfColour(const ImDrawData* data, ImU32 colour) {
    std::vector<ImVec2> out;
    if (!data) return out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (const ImDrawVert& v : list->VtxBuffer)
            if (v.col == colour) out.push_back(v.pos);
    }
    return out;
}

struct Extent {
    bool any = false;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
};

// Extent of the vertices of a colour whose y lies in [top, bottom].
inline Extent ExtentOfColour(const ImDrawData* data, ImU32 colour, float top = -1e9f, float bottom = 1e9f) {
    Extent e;
    for (const ImVec2& p : VerticesOfColour(data, colour)) {
        if (p.y < top || p.y > bottom) continue;
        if (!e.any) {
            e = {true, p.x, p.x, p.y, p.y};
            continue;
        }
        e.minX = p.x < e.minX ? p.x : e.minX;
        e.maxX = p.x > e.maxX ? p.x : e.maxX;
        e.minY = p.y < e.minY ? p.y : e.minY;
        e.maxY = p.y > e.maxY ? p.y : e.maxY;
    }
    return e;
}

}  // namespace draw_probe
