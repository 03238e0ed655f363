// UI layers: screen-building layers made of flex panels and elements, read
// from the "UILR" chunk. Each layer and panel is a container owning its
// flex node's context (the node destroys it) and its elements.
//
// Built so far: the object model read from the chunk, with the flex styles
// on the nodes, element orders and the instances' code entries. Not built:
// room layers, placement, drawing, the layer builtins and the restart
// rebuild; the elements carry their data only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runner/Flex/FlexPanel.h"

namespace vn::uilayer {

// The 16 words of a container's flex properties, as the chunk stores them.
struct ContainerFlexProperties {
    int32_t alignItems = YGAlignStretch;
    int32_t flexDirection = YGFlexDirectionColumn;
    int32_t flexWrap = YGWrapNoWrap;
    int32_t alignContent = YGAlignFlexStart;
    float gapRow = 0, gapColumn = 0;
    YGValue paddingLeft{0, YGUnitUndefined}, paddingRight{0, YGUnitUndefined}, paddingTop{0, YGUnitUndefined},
        paddingBottom{0, YGUnitUndefined};
    int32_t justifyContent = YGJustifyFlexStart;
    int32_t direction = YGDirectionInherit;
    // align items, flex direction, wrap, align content, row and column
    // gaps, the four paddings, justify content, direction.
    void ApplyToNode(YGNodeRef node) const;
};

// The layout words every element ends with.
struct ElementFlex {
    bool visible = true;
    int32_t anchor = 0;
    bool stretchWidth = false, stretchHeight = false, tileHorizontal = false, tileVertical = false,
         keepAspect = false;
};

class UILayerElement {
public:
    enum class Kind { Instance = 3, Sequence = 4, Sprite = 5, Text = 6 };
    explicit UILayerElement(Kind k) : kind(k) {}
    virtual ~UILayerElement() = default;
    Kind kind;
    int32_t elementOrder = 0;
    int32_t elementId = -1;
    ElementFlex flex;
};

class UILayerInstance : public UILayerElement {
public:
    UILayerInstance() : UILayerElement(Kind::Instance) {}
    float offsetX = 0, offsetY = 0;
    int32_t objectIndex = 0, presetInstanceId = -1;
    int32_t creationCode = -1, preCreateCode = -1;  // code-table entries
    float scaleX = 1, scaleY = 1, imageSpeed = 1, imageIndex = 0;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1, angle = 0;
};

// A sequence or sprite element: one data layout.
class UILayerGraphic : public UILayerElement {
public:
    explicit UILayerGraphic(Kind k) : UILayerElement(k) {}
    std::string name;
    int32_t index = 0;
    float offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1, imageSpeed = 1;
    int32_t speedType = 0;
    float headOrImage = 0, angle = 0;
};

class UILayerTextItem : public UILayerElement {
public:
    UILayerTextItem() : UILayerElement(Kind::Text) {}
    std::string name, text;
    float offsetX = 0, offsetY = 0;
    int32_t fontIndex = 0;
    float scaleX = 1, scaleY = 1, angle = 0;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1, originX = 0, originY = 0;
    uint32_t alignment = 0;
    float characterSpacing = 0, lineSpacing = 0, paragraphSpacing = 0, frameWidth = 0, frameHeight = 0;
    bool wrap = false, wrapMode = false;
    int32_t origin = 0;
};

class UILayerContainer : public FlexNodeOwner {
public:
    ~UILayerContainer() override = default;
    virtual bool IsLayerRoot() const = 0;
    std::vector<std::unique_ptr<UILayerElement>> elements;
    YGNodeRef node = nullptr;
    uint8_t clipContents = 0;
};

class UILayerFlexPanel : public UILayerContainer {
public:
    bool IsLayerRoot() const override { return false; }
    // width, height, minWidth, minHeight, maxWidth, maxHeight, left, right,
    // top, bottom
    YGValue sizes[10] = {};
    int32_t positionType = YGPositionTypeRelative, alignSelf = YGAlignAuto;
    YGValue margins[4] = {};  // left, right, top, bottom
    float flexGrow = 0, flexShrink = 0;
};

class UILayer : public UILayerContainer, public ContainerFlexProperties {
public:
    // Leaves the list of UI layers (the layer goes with its root node).
    ~UILayer() override;
    bool IsLayerRoot() const override { return true; }
    std::string name;
    int32_t kind = 1;  // 1 GUI layer, 2 view layer
    uint8_t visible = 1;
};

}  // namespace vn::uilayer

// The UI layers in chunk order.
extern std::vector<vn::uilayer::UILayer*> uiLayers;

// Applies one {value, unit} pair with a property's setters: unit 1 points,
// 2 percent, 3 auto where the property has one; anything else nothing.
using FlexPointSetter = void (*)(YGNodeRef node, float value);
void UILayer_ApplyFlexValue(YGNodeRef node, YGValue value, FlexPointSetter point, FlexPointSetter percent,
                            void (*autoSetter)(YGNodeRef node));
// Checks the chunk whole (UILayerChunk.h), then builds every UI layer from
// it; false (nothing built) with the message when the check fails.
bool UILayer_LoadChunk(const uint8_t* body, size_t size, const uint8_t* image, size_t imageSize, std::string* error);
// Frees every layer's node tree once (its panels and elements with it) and
// forgets the layers.
void UILayer_DestroyAll();
// The layer whose name matches, letters compared without case; null when
// none.
vn::uilayer::UILayer* UILayer_FindByName(const char* name);
// Game end frees the UI layers (the transition service).
void UILayer_InstallServices();
