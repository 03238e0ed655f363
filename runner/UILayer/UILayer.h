// UI layers: screen-building layers made of flex panels and elements, read
// from the "UILR" chunk. Each layer and panel is a container owning its
// flex node's context (the node destroys it) and its elements. A layer is
// also the tree's root (UILayerRoot: its room layer and layout), a panel a
// child (UILayerChild); both share UILayerBase. Elements are an instance, a
// sequence, a sprite or a text, each with its data block.
//
// The first room start gives every UI layer a room layer of its kind with
// the room elements; each draw lays the trees out again (view layers per
// view, GUI layers in the GUI pass) and places the room elements from the
// computed boxes. Elements also have a script-struct form (UILayerStruct.h).
// The debugger lists the instance creation codes of the kept chunk
// (UILayer_ForEachCodedInstance).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "runner/Flex/FlexPanel.h"

struct CLayer;
struct RValue;
class QXObjectBase;

namespace vn::uilayer {

// Rectangles {left, top, right, bottom}; element rectangles are inclusive.
struct Rect {
    float left = 0, top = 0, right = 0, bottom = 0;
};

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
struct ElementFlexProperties {
    bool flexVisible = true;
    int32_t flexAnchor = 0;
    bool flexStretchWidth = false, flexStretchHeight = false, flexTileHorizontal = false, flexTileVertical = false,
         flexStretchKeepAspect = false;
};

// The common base of the layer tree's parts.
class UILayerBase {};

// A UI layer as the rest of the runner sees it: it makes and removes its
// room layer and lays itself out.
class UILayerRoot : public UILayerBase {
public:
    virtual ~UILayerRoot() = default;
    // Adds the room layer at depth to the current room with the elements
    // (no events); false with a console message for kind 0.
    virtual bool CreateRoomLayer(int32_t depth) = 0;
    virtual void DestroyRoomLayer() = 0;
    // Lays the layer out for rect when kind matches its room layer's.
    virtual void Layout(const Rect& rect, int32_t roomKind) = 0;
};

// A part below a layer (a panel).
class UILayerChild : public UILayerBase {
public:
    virtual ~UILayerChild() = default;
};

class UILayerElement {
public:
    enum class Kind { Instance = 3, Sequence = 4, Sprite = 5, Text = 6 };
    explicit UILayerElement(Kind k) : kind(k) {}
    // Removes the room element made for this element from the current room.
    virtual ~UILayerElement();
    // Makes the room element on layer (or moves the one made before there).
    virtual void CreateInRoom(CLayer* layer, bool runEvents) = 0;
    // The natural size for the layout with the available width and height.
    virtual YGSize Measure(YGNodeRef node, float width, float height) = 0;
    // Writes position, scale and clip into the room element.
    virtual void Place(const Rect& box, const Rect& clip, bool clipOn) = 0;
    // A new struct describing the element, readable again by its kind's
    // struct reader (UILayerStruct.h).
    virtual void ToStruct(RValue* out) const = 0;
    Kind kind;
    int32_t elementOrder = 0;
    int32_t elementId = -1;
    ElementFlexProperties flex;
};

// The fields of an instance element.
struct UILayerInstanceData {
    float instanceOffsetX = 0, instanceOffsetY = 0;
    int32_t instanceObjectIndex = 0, presetInstanceId = -1;
    int32_t creationCode = -1, preCreateCode = -1;  // code-table entries
    float instanceScaleX = 1, instanceScaleY = 1, instanceImageSpeed = 1, instanceImageIndex = 0;
    uint32_t instanceColour = 0xFFFFFF;
    float alpha = 1, instanceAngle = 0;
    int32_t instanceId = -1;  // the instance made for it
    // Struct-made elements: the members the instance receives (kept alive
    // while the element holds it), or null.
    QXObjectBase* instanceVariables = nullptr;
};

class UILayerInstance : public UILayerElement, public UILayerInstanceData {
public:
    UILayerInstance() : UILayerElement(Kind::Instance) {}
    // Lets the variables struct go from the keep-alive container.
    ~UILayerInstance() override;
    void CreateInRoom(CLayer* layer, bool runEvents) override;
    void ToStruct(RValue* out) const override;
    YGSize Measure(YGNodeRef node, float width, float height) override;
    void Place(const Rect& box, const Rect& clip, bool clipOn) override;
};

// The fields a sequence and a sprite element share.
struct UILayerGraphicData {
    std::string elementName;
    float offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1;
    uint32_t colour = 0xFFFFFF;
    float alpha = 1, imageSpeed = 1;
    int32_t speedType = 0;
    float headOrImage = 0, angle = 0;
};

// The asset each kind draws, under the name its data block gives it.
struct UILayerSequenceIndex {
    int32_t sequenceIndex = 0;
};
struct UILayerSpriteIndex {
    int32_t spriteIndex = 0;
};

// The sequence and the sprite element share their operations, told apart
// by the kind.
template <UILayerElement::Kind K>
class UILayerGraphicElement
    : public UILayerElement,
      public UILayerGraphicData,
      public std::conditional_t<K == UILayerElement::Kind::Sequence, UILayerSequenceIndex, UILayerSpriteIndex> {
public:
    void CreateInRoom(CLayer* layer, bool runEvents) override;
    YGSize Measure(YGNodeRef node, float width, float height) override;
    void Place(const Rect& box, const Rect& clip, bool clipOn) override;
    void ToStruct(RValue* out) const override;

    // The sequence or the sprite.
    int32_t AssetIndex() const {
        if constexpr (K == Kind::Sequence) return this->sequenceIndex;
        else return this->spriteIndex;
    }
    void SetAssetIndex(int32_t index) {
        if constexpr (K == Kind::Sequence) this->sequenceIndex = index;
        else this->spriteIndex = index;
    }

protected:
    // Made only as one of the two classes below.
    UILayerGraphicElement() : UILayerElement(K) {}
};

class UILayerSequenceGraphic final : public UILayerGraphicElement<UILayerElement::Kind::Sequence> {};
class UILayerSpriteGraphic final : public UILayerGraphicElement<UILayerElement::Kind::Sprite> {};

// The fields of a text element.
struct UILayerTextData {
    std::string elementName, textText;
    float textOffsetX = 0, textOffsetY = 0;
    int32_t textFontIndex = 0;
    float textScaleX = 1, textScaleY = 1, textAngle = 0;
    uint32_t textColour = 0xFFFFFF;
    float alpha = 1, textOriginX = 0, textOriginY = 0;
    uint32_t textAlignment = 0;
    float textCharacterSpacing = 0, textLineSpacing = 0, textParagraphSpacing = 0, textFrameWidth = 0,
          textFrameHeight = 0;
    bool textWrap = false, textWrapMode = false;
    int32_t textOrigin = 0;
};

class UILayerTextItem : public UILayerElement, public UILayerTextData {
public:
    UILayerTextItem() : UILayerElement(Kind::Text) {}
    void CreateInRoom(CLayer* layer, bool runEvents) override;
    YGSize Measure(YGNodeRef node, float width, float height) override;
    void Place(const Rect& box, const Rect& clip, bool clipOn) override;
    void ToStruct(RValue* out) const override;
    // The text measured in its room element's font (0 x 0 without one).
    YGSize MeasureText(float width) const;
};

// The part of a layer or panel that owns a flex node (the node's context
// names it as the owner, and the node destroys it) and the elements.
class UILayerContainer : public UILayerBase, public FlexNodeOwner {
public:
    ~UILayerContainer() override = default;
    virtual bool IsLayerRoot() const = 0;
    // The subtree's room elements (child panels first) on layer; then all
    // hidden when this node has display none.
    void CreateElementsInRoom(CLayer* layer, bool runEvents);
    void SetElementsVisible(bool visible);
    void ShiftElementOrder(int32_t delta);
    int32_t GetMaxElementOrder() const;
    // A new array of the elements' structs, in order.
    void ElementsToArray(RValue* out) const;
    uint8_t GetClipContents() const { return clipContents; }
    // Leaves get the measure callback (marked dirty); containers lose it.
    void PrepareMeasure();
    // The layout's measure callback of a leaf node: the script's measure
    // function first, when the node has one, then the largest natural size
    // of the node's elements within what is offered.
    static YGSize MeasureFunc(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                              YGMeasureMode heightMode);
    // Places the subtree from the computed boxes (origin: parent's top left).
    void Place(float originX, float originY, const Rect& clip, bool clipOn);
    std::vector<std::unique_ptr<UILayerElement>> elements;
    YGNodeRef node = nullptr;
    uint8_t clipContents = 0;
};

class UILayerFlexPanel : public UILayerChild, public UILayerContainer {
public:
    bool IsLayerRoot() const override { return false; }
    // width, height, minWidth, minHeight, maxWidth, maxHeight, left, right,
    // top, bottom
    YGValue sizes[10] = {};
    int32_t positionType = YGPositionTypeRelative, alignSelf = YGAlignAuto;
    YGValue margins[4] = {};  // left, right, top, bottom
    float flexGrow = 0, flexShrink = 0;
};

class UILayer : public UILayerRoot, public UILayerContainer, public ContainerFlexProperties {
public:
    // Leaves the list of UI layers (the layer goes with its root node).
    ~UILayer() override;
    bool IsLayerRoot() const override { return true; }
    std::string name;
    int32_t kind = 1;  // 1 GUI layer, 2 view layer
    uint8_t visible = 1;
    uint8_t laidOut = 0;
    // The room layer is kept by id: a freed record is never matched.
    int32_t roomLayerId = -1;
    Rect layoutRect;
    int32_t layoutKind = 0;
    float offsetX = 0, offsetY = 0;

    bool CreateRoomLayer(int32_t depth) override;
    void DestroyRoomLayer() override;
    void Layout(const Rect& rect, int32_t roomKind) override;
    YGNodeRef GetRootNode() const { return node; }
    CLayer* GetRoomLayer() const;
    float GetOffsetX() const { return offsetX; }
    float GetOffsetY() const { return offsetY; }
    void SetOffsetX(float v) { offsetX = v; }
    void SetOffsetY(float v) { offsetY = v; }
};

struct AnchorPoint {
    float x, y;
};
}  // namespace vn::uilayer

// The anchor point of box for the element's flex words plus (dx, dy);
// "Custom" (and any other value) gives (dx, dy).
vn::uilayer::AnchorPoint UILayer_AnchorPosition(const vn::uilayer::Rect& box, float dx, float dy, const vn::uilayer::ElementFlexProperties& flex);
// The keep-aspect step of an element's measure.
YGSize UILayer_MeasureKeepAspect(YGNodeRef node, float width, float height, const vn::uilayer::ElementFlexProperties& flex, YGSize size);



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
// The layer whose name matches exactly; null when none.
vn::uilayer::UILayer* UILayer_FindByName(const char* name);
// Restart: the layers are built again from the chunk kept at load, with
// the code-table entries registered then.
void UILayer_ReloadChunk();
// Game data unload: the layers go and the kept chunk is forgotten.
void UILayer_ForgetChunk();
// The kept chunk's instance nodes (depth first through the panels) whose
// object index is not negative and that got a creation-code entry at load:
// visit(entry in the code table, object index, context) for each, in order;
// nothing without a kept chunk. The debugger lists them
// (UILayer_WriteDebugCodes, Debug/DebuggerData.h).
using UILayerCodedInstanceFn = void (*)(int32_t codeEntry, int32_t object, void* context);
void UILayer_ForEachCodedInstance(UILayerCodedInstanceFn visit, void* context);
vn::uilayer::UILayer* UILayer_FindByRoomLayer(const CLayer* layer);
// Once per game: every UI layer gets its room layer in the current room
// (depth = place in the list, from 1); GUI and view layers are laid out.
void UILayer_CreateAllInRoom();
extern uint8_t uiLayersInRoom;
void UILayer_Relayout(vn::uilayer::UILayer* layer);
void UILayer_LayoutAll(const vn::uilayer::Rect& rect, int32_t roomKind);
// {0, 0, w, h}: the first visible view's size, else the room's.
vn::uilayer::Rect UILayer_GetRoomRect();
// Game end frees the UI layers; room start makes their room layers
// (the transition services).
void UILayer_InstallServices();
// The sprite and text element builtins reach the UI elements that own
// room elements through these hooks.
void UILayer_InstallElementHooks();
