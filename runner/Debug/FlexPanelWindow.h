// The overlay's flex-panel window: a JSON text on the left applied to a
// flex-panel tree of the window's own, the tree's layout drawn on the right,
// scaled to fit. Main thread only, inside the overlay's UI frame.
#pragma once

#include <string>
#include <vector>

#include "platform/yoga/Yoga.h"
#include "runner/Debug/DebugWindow.h"

class VNFlexPanelView final : public VNDebugWindowBase {
public:
    VNFlexPanelView();
    ~VNFlexPanelView() override;
    void Draw() override;
    // Parses the source and applies it to the root (made when missing); the
    // error text is the parser's or the flex panel's message, empty when
    // both succeed. A text that does not parse leaves the tree as it was.
    void Rebuild();

    // The root, or null when it was never made or the node registry has
    // forgotten it since.
    YGNodeRef Root() const;

    std::vector<char> source;  // 16384 bytes, zero-terminated
    YGNodeRef root = nullptr;
    int32_t rootId = -1;  // its registry id
    std::string error;
    bool dirty = true;
};

// The window's first source text.
extern const char* const kFlexPanelStartSource;
