// The flex-panel window: edit a flex-panel description as JSON and see its
// layout at once.
#include "runner/Debug/FlexPanelWindow.h"

#include <imgui.h>
#include <json-c/json.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "runner/Code/RValue.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Function/Json.h"
#include "runner/UILayer/FlexPanelBuiltins.h"

const char* const kFlexPanelStartSource =
    "{\r\n"
    "  \"width\": 250,\r\n"
    "  \"height\": 475,\r\n"
    "  \"padding\": 10,\r\n"
    "  \"nodes\": [\r\n"
    "    {\r\n"
    "      \"flex\": 1,\r\n"
    "      \"rowGap\": 10,\r\n"
    "      \"nodes\": [\r\n"
    "        {\r\n"
    "          \"height\": 60\r\n"
    "        },\r\n"
    "        {\r\n"
    "          \"flex\": 1,\r\n"
    "          \"marginInline\": 10\r\n"
    "        },\r\n"
    "        {\r\n"
    "          \"flex\": 2,\r\n"
    "          \"marginInline\": 10\r\n"
    "        },\r\n"
    "        {\r\n"
    "          \"position\": \"absolute\",\r\n"
    "          \"width\": \"100%\",\r\n"
    "          \"bottom\": 0,\r\n"
    "          \"height\": 64,\r\n"
    "          \"flexDirection\": \"row\",\r\n"
    "          \"alignItems\": \"center\",\r\n"
    "          \"justifyContent\": \"space-around\",\r\n"
    "          \"nodes\": [\r\n"
    "            {\r\n"
    "              \"width\": 40,\r\n"
    "              \"height\": 40\r\n"
    "            },\r\n"
    "            {\r\n"
    "              \"width\": 40,\r\n"
    "              \"height\": 40\r\n"
    "            },\r\n"
    "            {\r\n"
    "              \"width\": 40,\r\n"
    "              \"height\": 40\r\n"
    "            },\r\n"
    "            {\r\n"
    "              \"width\": 40,\r\n"
    "              \"height\": 40\r\n"
    "            }\r\n"
    "          ]\r\n"
    "        }\r\n"
    "      ]\r\n"
    "    }\r\n"
    "  ]\r\n"
    "}\r\n";

namespace flex_panel_window {

constexpr ImU32 kPalette[14] = {0xFF808080, 0xFF000080, 0xFF008000, 0xFF800000, 0xFF008080, 0xFF808000, 0xFF800080,
                                0xFFC0C0C0, 0xFF0000C0, 0xFF00C000, 0xFFC00000, 0xFF00C0C0, 0xFFC0C000, 0xFFC000C0};

// The largest right and bottom edges of the node's children and all their
// descendants; (ox, oy) is the node's own corner from the origin.
void Extents(YGNodeRef node, double ox, double oy, int32_t* right, int32_t* bottom) {
    const size_t n = YGNodeGetChildCount(node);
    for (size_t i = 0; i < n; ++i) {
        YGNodeRef c = YGNodeGetChild(node, i);
        const double x = ox + YGNodeLayoutGetLeft(c), y = oy + YGNodeLayoutGetTop(c);
        const double r = std::trunc(x + YGNodeLayoutGetWidth(c)), b = std::trunc(y + YGNodeLayoutGetHeight(c));
        if (std::isfinite(r)) *right = std::max(*right, int32_t(std::clamp(r, -1e9, 1e9)));
        if (std::isfinite(b)) *bottom = std::max(*bottom, int32_t(std::clamp(b, -1e9, 1e9)));
        Extents(c, x, y, right, bottom);
    }
}

void DrawNode(ImDrawList* list, YGNodeRef node, float px, float py, float scale, int32_t* counter) {
    const float x = px + YGNodeLayoutGetLeft(node) * scale, y = py + YGNodeLayoutGetTop(node) * scale;
    const float w = YGNodeLayoutGetWidth(node) * scale, h = YGNodeLayoutGetHeight(node) * scale;
    if (std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h)) {
        list->AddRectFilled(ImVec2(x, y), ImVec2(x + w, y + h), kPalette[*counter % 14]);
        list->AddRect(ImVec2(x, y), ImVec2(x + w, y + h), 0xFF000000, 0, 0, 1.0f);
    }
    ++*counter;
    const size_t n = YGNodeGetChildCount(node);
    for (size_t i = 0; i < n; ++i) DrawNode(list, YGNodeGetChild(node, i), x, y, scale, counter);
}

}  // namespace flex_panel_window

namespace flexpanel_win = flex_panel_window;

VNFlexPanelView::VNFlexPanelView() : VNDebugWindowBase("FlexPanel", kDebugWindowFlexPanel), source(16384, 0) {
    std::strncpy(source.data(), kFlexPanelStartSource, source.size() - 1);
}

VNFlexPanelView::~VNFlexPanelView() {
    if (YGNodeRef r = Root()) FlexPanel_FreeNode(r, true);
}

YGNodeRef VNFlexPanelView::Root() const {
    return root != nullptr && rootId >= 0 && FlexPanel_GetNode(rootId) == root ? root : nullptr;
}

void VNFlexPanelView::Rebuild() {
    error.clear();
    dirty = false;
    if (Root() == nullptr) {
        root = FlexPanel_NewNode(nullptr);
        rootId = root != nullptr ? FlexPanel_GetNodeIndex(root) : -1;
    }
    if (root == nullptr) return;
    json_tokener_error e = json_tokener_success;
    json_object* tree = json_tokener_parse_verbose(source.data(), &e);
    if (e != json_tokener_success) {
        if (tree != nullptr) json_object_put(tree);
        error = json_tokener_error_desc(e);
        return;
    }
    RValue value;
    RValue_InitUndefined(&value);
    JSON_ObjectToValue(&value, nullptr, tree);
    json_object_put(tree);
    // The tree is the window's own: the children a new description replaces
    // go, instead of staying registered as roots.
    while (YGNodeGetChildCount(root) > 0) {
        YGNodeRef child = YGNodeGetChild(root, 0);
        YGNodeRemoveChild(root, child);
        FlexPanel_FreeNode(child, true);
    }
    if (!FlexPanel_ApplyStruct(root, &value)) error = FlexPanel_LastMessage();
    RValue_FreeIfCounted(&value);
}

void VNFlexPanelView::Draw() {
    ImGui::SetNextWindowSize(ImVec2(500, 400), ImGuiCond_Once);
    if (!ImGui::Begin("FlexPanel", &visible)) {
        UpdateCollapsed();
        ImGui::End();
        return;
    }
    ImGui::Columns(2, "##flexpanel", true);
    ImGui::BeginGroup();
    bool edited = false;
    if (!dirty) {
        const ImVec2 size(-FLT_MIN, ImGui::GetContentRegionAvail().y - ImGui::GetTextLineHeightWithSpacing());
        edited = ImGui::InputTextMultiline("##flexpanelsource", source.data(), source.size(), size,
                                           ImGuiInputTextFlags_AllowTabInput);
    }
    if (dirty || edited) Rebuild();
    ImGui::TextUnformatted(error.empty() ? "ok" : error.c_str());
    ImGui::EndGroup();
    ImGui::NextColumn();
    if (Root() != nullptr) {
        {
            const FlexPanelLayoutScope scope(root);
            YGNodeCalculateLayout(root, NAN, NAN, YGDirectionLTR);
        }
        int32_t right = -1, bottom = -1;
        flexpanel_win::Extents(root, YGNodeLayoutGetLeft(root), YGNodeLayoutGetTop(root), &right, &bottom);
        const ImVec2 avail = ImGui::GetContentRegionAvail();
        float scale = 1;
        if (right > avail.x && right > 0) scale = avail.x / float(right);
        if (bottom > avail.y && bottom > 0) scale *= avail.y / float(bottom);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        int32_t counter = 0;
        flexpanel_win::DrawNode(ImGui::GetWindowDrawList(), root, at.x, at.y, scale, &counter);
    }
    ImGui::Columns(1);
    UpdateCollapsed();
    ImGui::End();
}

VNDebugWindowBase* DebugWindow_NewFlexPanel() { return new VNFlexPanelView(); }
