// The flexpanel_* builtins: creating, connecting, styling, laying out and
// reading flex-panel nodes; nodes owned by UI layers are kept in step.
#pragma once

#include <cstdint>

#include "platform/yoga/Yoga.h"

// Registers the seventy rows (structure and layout, style getters, style
// setters) in that order.
void Builtins_RegisterFlexPanel();

// While alive, the tree of node counts as being laid out: the structure
// builtins refuse to change it (a measure function may call them).
class FlexPanelLayoutScope {
public:
    explicit FlexPanelLayoutScope(YGNodeRef node);
    ~FlexPanelLayoutScope();
    FlexPanelLayoutScope(const FlexPanelLayoutScope&) = delete;
    FlexPanelLayoutScope& operator=(const FlexPanelLayoutScope&) = delete;

private:
    YGNodeRef m_root;
};
// True while a layout of the tree holding node runs.
bool FlexPanel_InLayout(YGNodeRef node);

// The largest element order among the UI owners of the subtree; INT32_MIN
// when it holds no element.
int32_t FlexPanel_MaxElementOrder(YGNodeRef node);
// Every node of the subtree without an owner gets a UI flex panel, so the
// UI layer can place what is inserted under it later.
void FlexPanel_EnsurePanels(YGNodeRef node);
