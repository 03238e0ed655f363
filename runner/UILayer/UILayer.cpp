/*
 * Turns a chunk of binary node records inside a loaded image into live UI layers, each a tree of
 * Yoga nodes whose panels hold ordered elements. UILayer_LoadChunk checks the chunk, then Reader
 * walks each root: Layer and Panel both go through Container, which recurses into child panels and
 * builds elements. A first load remembers the chunk's pointers and the code-table entries it
 * registered. A reload destroys the layers and replays the same walk, so the entries must be taken
 * back in exactly the order they were added. The service hooks installed at the end tie teardown,
 * rebuild and room start to the room transitions.
 */
#include "runner/UILayer/UILayer.h"

#include <cstring>
#include <unordered_map>

#include "runner/Code/Console.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Script/ScriptServices.h"
#include "runner/UILayer/UILayerChunk.h"

// Raw pointers in load order. An entry leaves the list when its layer is destroyed, so code that
// destroys layers must not iterate over the list at the same time.
std::vector<vn::uilayer::UILayer*> uiLayers;

// A layer that was never listed, such as one whose loading failed halfway, is simply not found and
// nothing is erased.
vn::uilayer::UILayer::~UILayer() {
    for (size_t k = 0; k < uiLayers.size(); ++k) {
        if (uiLayers[k] == this) {
            uiLayers.erase(uiLayers.begin() + std::ptrdiff_t(k));
            break;
        }
    }
}

namespace ui_layer_cpp {

using namespace vn::uilayer;

// Elements of a layer are numbered 10, 20, … in reading order.
int32_t elementOrderCounter = 10;

// The chunk kept for a restart (inside the loaded image) and the code-table
// entries its instances registered at load, in reading order: a rebuild
// takes them again instead of growing the table.
const uint8_t* s_body = nullptr;
size_t s_bodySize = 0;
const uint8_t* s_image = nullptr;
size_t s_imageSize = 0;
std::vector<int32_t> s_codes;
// Index of the next entry of s_codes to hand out during a rebuild; each load rewinds it to 0.
size_t s_codeNext = 0;
// The code-table entry each instance node's creation code got at load, by
// node offset: the chunk keeps the code index, not the entry.
std::unordered_map<uint32_t, int32_t> s_creationEntry;
// True only while UILayer_ReloadChunk runs the loader. It makes AddCode replay saved entries and
// keeps UILayer_LoadChunk from clearing what it is about to reuse.
bool s_reloading = false;

// Each instance calls this twice, for its creation code and then its pre-create code. With two
// instances the saved list is creation 1, pre-create 1, creation 2, pre-create 2, so on a rebuild
// the second instance's creation code comes from s_codes[2]. Changing the call order or skipping a
// call shifts every later entry. Past the end of the list a rebuild gets -1.
int32_t AddCode(int32_t index) {
    if (s_reloading) return s_codeNext < s_codes.size() ? s_codes[s_codeNext++] : -1;
    const int32_t c = CodeHook_Add(index, 0);
    s_codes.push_back(c);
    return c;
}

// Decodes records at byte offsets counted from the start of the image. Nothing here checks bounds:
// the offsets must have passed UILayer_CheckChunk. Values are copied out with memcpy, so a record
// need not be aligned.
struct Reader {
    const uint8_t* image;
    uint32_t U32(uint64_t off) const {
        uint32_t v;
        std::memcpy(&v, image + off, 4);
        return v;
    }
    int32_t I32(uint64_t off) const { return int32_t(U32(off)); }
    float F32(uint64_t off) const {
        float f;
        std::memcpy(&f, image + off, 4);
        return f;
    }
    // Eight bytes: a float, then its unit. The unit is cast unchecked; UILayer_ApplyFlexValue
    // ignores a unit it does not handle.
    YGValue Pair(uint64_t off) const { return YGValue{F32(off), YGUnit(I32(off + 4))}; }
    // The check has made sure the text ends inside the image.
    std::string Text(uint32_t off) const { return off != 0 ? std::string(reinterpret_cast<const char*>(image + off)) : ""; }

    // Reads a block of 64 bytes that layers and panels share; it starts at offset 12 of a layer's
    // data record and at offset 136 of a panel's.
    ContainerFlexProperties Flex(uint64_t off) const {
        ContainerFlexProperties p;
        p.alignItems = I32(off);
        p.flexDirection = I32(off + 4);
        p.flexWrap = I32(off + 8);
        p.alignContent = I32(off + 12);
        p.gapRow = F32(off + 16);
        p.gapColumn = F32(off + 20);
        p.paddingLeft = Pair(off + 24);
        p.paddingRight = Pair(off + 32);
        p.paddingTop = Pair(off + 40);
        p.paddingBottom = Pair(off + 48);
        p.justifyContent = I32(off + 56);
        p.direction = I32(off + 60);
        return p;
    }
    // Seven 32-bit words, 28 bytes in all, closing each element record. A flag is true for any
    // non-zero word.
    ElementFlexProperties ElementWords(uint64_t off) const {
        ElementFlexProperties f;
        f.flexVisible = U32(off) != 0;
        f.flexAnchor = I32(off + 4);
        f.flexStretchWidth = U32(off + 8) != 0;
        f.flexStretchHeight = U32(off + 12) != 0;
        f.flexTileHorizontal = U32(off + 16) != 0;
        f.flexTileVertical = U32(off + 20) != 0;
        f.flexStretchKeepAspect = U32(off + 24) != 0;
        return f;
    }

    // The record's own fields start 12 bytes into the node. Container passes types 3 to 6 only, so
    // the last return serves type 5. The result has no order number yet; Container assigns it.
    std::unique_ptr<UILayerElement> Element(uint32_t off, uint32_t type) const {
        const uint64_t w = off;
        if (type == 3) {
            auto e = std::make_unique<UILayerInstance>();
            e->instanceOffsetX = float(I32(w + 12));
            e->instanceOffsetY = float(I32(w + 16));
            e->instanceObjectIndex = I32(w + 20);
            e->presetInstanceId = I32(w + 24);
            // Must stay ahead of the pre-create call below, because a rebuild replays the entries
            // by position.
            e->creationCode = AddCode(I32(w + 28));
            // Keyed by the node's offset so that UILayer_ForEachCodedInstance can find the entry
            // from the chunk alone. A rebuild reuses the same entries, so the map stays valid and
            // is not written again.
            if (!s_reloading) s_creationEntry[off] = e->creationCode;
            e->instanceScaleX = F32(w + 32);
            e->instanceScaleY = F32(w + 36);
            e->instanceImageSpeed = F32(w + 40);
            e->instanceImageIndex = float(I32(w + 44));
            // One word packs both values: the low 24 bits are the colour and the top byte is the
            // alpha. 0x80FFFFFF gives colour 0xFFFFFF and alpha 128 / 255, about 0.5.
            const uint32_t c = U32(w + 48);
            e->instanceColour = c & 0xFFFFFF;
            e->alpha = float(c >> 24) / 255.0f;
            e->instanceAngle = F32(w + 52);
            e->preCreateCode = AddCode(I32(w + 56));
            e->flex = ElementWords(w + 60);
            return e;
        }
        if (type == 6) {
            auto e = std::make_unique<UILayerTextItem>();
            e->elementName = Text(U32(w + 12));
            e->textOffsetX = float(I32(w + 16));
            e->textOffsetY = float(I32(w + 20));
            e->textFontIndex = I32(w + 24);
            e->textScaleX = F32(w + 28);
            e->textScaleY = F32(w + 32);
            e->textAngle = F32(w + 36);
            const uint32_t c = U32(w + 40);
            e->textColour = c & 0xFFFFFF;
            e->alpha = float(c >> 24) / 255.0f;
            e->textOriginX = F32(w + 44);
            e->textOriginY = F32(w + 48);
            e->textText = Text(U32(w + 52));
            e->textAlignment = U32(w + 56);
            e->textCharacterSpacing = F32(w + 60);
            e->textLineSpacing = F32(w + 64);
            e->textParagraphSpacing = F32(w + 68);
            e->textFrameWidth = F32(w + 72);
            e->textFrameHeight = F32(w + 76);
            e->textWrap = U32(w + 80) != 0;
            e->textWrapMode = U32(w + 84) != 0;
            e->textOrigin = I32(w + 88);
            e->flex = ElementWords(w + 92);
            return e;
        }
        if (type == 4) return Graphic(std::make_unique<UILayerSequenceGraphic>(), w);
        return Graphic(std::make_unique<UILayerSpriteGraphic>(), w);
    }

    // The sequence and sprite records share one layout.
    template <class G>
    std::unique_ptr<G> Graphic(std::unique_ptr<G> e, uint64_t w) const {
        e->elementName = Text(U32(w + 12));
        e->SetAssetIndex(I32(w + 16));
        e->offsetX = float(I32(w + 20));
        e->offsetY = float(I32(w + 24));
        e->scaleX = F32(w + 28);
        e->scaleY = F32(w + 32);
        const uint32_t c = U32(w + 36);
        e->colour = c & 0xFFFFFF;
        e->alpha = float(c >> 24) / 255.0f;
        e->imageSpeed = F32(w + 40);
        e->speedType = I32(w + 44);
        e->headOrImage = F32(w + 48);
        e->angle = F32(w + 52);
        e->flex = ElementWords(w + 56);
        return e;
    }

    // The container part: a node owned by the container, last child of the
    // parent's node; then the children in order.
    bool Container(UILayerContainer* c, uint32_t nodeOff, YGNodeRef parent) const {
        // The node is linked to its parent before any child is read. If a deeper panel then fails,
        // everything built so far hangs from the root and one recursive free releases it.
        c->node = FlexPanel_NewNode(c);
        if (c->node == nullptr) return false;
        if (parent != nullptr) YGNodeInsertChild(parent, c->node, YGNodeGetChildCount(parent));
        const uint32_t count = U32(uint64_t(nodeOff) + 8);
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t child = U32(uint64_t(nodeOff) + 12 + 4 * uint64_t(k));
            // A zero offset is an empty slot: it yields no element and uses up no order number.
            if (child == 0) continue;
            const uint32_t type = U32(child);
            if (type == 1) {
                if (!Panel(c, child)) return false;
            } else if (type >= 3 && type <= 6) {
                std::unique_ptr<UILayerElement> e = Element(child, type);
                // The counter runs through the whole layer and panels take no number. An element,
                // a panel with two elements and a final element get 10, 20, 30 and 40.
                e->elementOrder = elementOrderCounter;
                elementOrderCounter += 10;
                c->elements.push_back(std::move(e));
            } else {
                // An unknown type is reported and skipped; the rest of the layer still loads.
                g_DebugConsole->Output("Unexpected node type %d in UILR chunk\n", int32_t(type));
            }
        }
        return true;
    }

    // Children are built first, then this panel's own data is read and applied to its node. The
    // parent's node must already exist, which holds because Container creates it before it reaches
    // any child.
    bool Panel(UILayerContainer* parent, uint32_t nodeOff) const {
        auto* p = new UILayerFlexPanel();
        if (!Container(p, nodeOff, parent->node)) {
            if (p->node == nullptr) delete p;  // else the node owns it: freed with the tree
            return false;
        }
        const uint64_t d = U32(uint64_t(nodeOff) + 4);
        // The ten pairs are width, height, minimum width and height, maximum width and height,
        // then the left, right, top and bottom positions. They fill offsets 4 to 83, right up to
        // the clip flag at 84.
        for (int k = 0; k < 10; ++k) p->sizes[k] = Pair(d + 4 + 8 * uint64_t(k));
        p->clipContents = U32(d + 84) != 0;
        p->positionType = I32(d + 88);
        p->alignSelf = I32(d + 92);
        for (int k = 0; k < 4; ++k) p->margins[k] = Pair(d + 96 + 8 * uint64_t(k));
        p->flexGrow = F32(d + 128);
        p->flexShrink = F32(d + 132);
        Flex(d + 136).ApplyToNode(p->node);
        if (U32(d) != 0) FlexPanel_SetName(p->node, Text(U32(d)).c_str());
        YGNodeRef n = p->node;
        using S = FlexPointSetter;
        UILayer_ApplyFlexValue(n, p->sizes[0], YGNodeStyleSetWidth, YGNodeStyleSetWidthPercent, YGNodeStyleSetWidthAuto);
        UILayer_ApplyFlexValue(n, p->sizes[1], YGNodeStyleSetHeight, YGNodeStyleSetHeightPercent, YGNodeStyleSetHeightAuto);
        // The minimum and maximum sizes pass no auto setter, so an auto unit leaves the node's
        // limit as it was.
        UILayer_ApplyFlexValue(n, p->sizes[2], YGNodeStyleSetMinWidth, YGNodeStyleSetMinWidthPercent, nullptr);
        UILayer_ApplyFlexValue(n, p->sizes[3], YGNodeStyleSetMinHeight, YGNodeStyleSetMinHeightPercent, nullptr);
        UILayer_ApplyFlexValue(n, p->sizes[4], YGNodeStyleSetMaxWidth, YGNodeStyleSetMaxWidthPercent, nullptr);
        UILayer_ApplyFlexValue(n, p->sizes[5], YGNodeStyleSetMaxHeight, YGNodeStyleSetMaxHeightPercent, nullptr);
        // Yoga's position and margin setters also take an edge. These captureless lambdas fix the
        // edge so that each fits the two-argument setter type; the table order must match the
        // stored order left, right, top, bottom.
        static const S kPos[4] = {[](YGNodeRef m, float v) { YGNodeStyleSetPosition(m, YGEdgeLeft, v); },
                                  [](YGNodeRef m, float v) { YGNodeStyleSetPosition(m, YGEdgeRight, v); },
                                  [](YGNodeRef m, float v) { YGNodeStyleSetPosition(m, YGEdgeTop, v); },
                                  [](YGNodeRef m, float v) { YGNodeStyleSetPosition(m, YGEdgeBottom, v); }};
        static const S kPosPc[4] = {[](YGNodeRef m, float v) { YGNodeStyleSetPositionPercent(m, YGEdgeLeft, v); },
                                    [](YGNodeRef m, float v) { YGNodeStyleSetPositionPercent(m, YGEdgeRight, v); },
                                    [](YGNodeRef m, float v) { YGNodeStyleSetPositionPercent(m, YGEdgeTop, v); },
                                    [](YGNodeRef m, float v) { YGNodeStyleSetPositionPercent(m, YGEdgeBottom, v); }};
        // Positions are entries 6 to 9 of sizes, so k = 2 applies sizes[8] to the top edge.
        for (int k = 0; k < 4; ++k) UILayer_ApplyFlexValue(n, p->sizes[6 + k], kPos[k], kPosPc[k], nullptr);
        YGNodeStyleSetPositionType(n, YGPositionType(p->positionType));
        YGNodeStyleSetAlignSelf(n, YGAlign(p->alignSelf));
        static const S kMar[4] = {[](YGNodeRef m, float v) { YGNodeStyleSetMargin(m, YGEdgeLeft, v); },
                                  [](YGNodeRef m, float v) { YGNodeStyleSetMargin(m, YGEdgeRight, v); },
                                  [](YGNodeRef m, float v) { YGNodeStyleSetMargin(m, YGEdgeTop, v); },
                                  [](YGNodeRef m, float v) { YGNodeStyleSetMargin(m, YGEdgeBottom, v); }};
        static const S kMarPc[4] = {[](YGNodeRef m, float v) { YGNodeStyleSetMarginPercent(m, YGEdgeLeft, v); },
                                    [](YGNodeRef m, float v) { YGNodeStyleSetMarginPercent(m, YGEdgeRight, v); },
                                    [](YGNodeRef m, float v) { YGNodeStyleSetMarginPercent(m, YGEdgeTop, v); },
                                    [](YGNodeRef m, float v) { YGNodeStyleSetMarginPercent(m, YGEdgeBottom, v); }};
        static void (*const kMarAuto[4])(YGNodeRef) = {[](YGNodeRef m) { YGNodeStyleSetMarginAuto(m, YGEdgeLeft); },
                                                        [](YGNodeRef m) { YGNodeStyleSetMarginAuto(m, YGEdgeRight); },
                                                        [](YGNodeRef m) { YGNodeStyleSetMarginAuto(m, YGEdgeTop); },
                                                        [](YGNodeRef m) { YGNodeStyleSetMarginAuto(m, YGEdgeBottom); }};
        // Unlike positions, margins do have an auto form, so all three setters are given.
        for (int k = 0; k < 4; ++k) UILayer_ApplyFlexValue(n, p->margins[k], kMar[k], kMarPc[k], kMarAuto[k]);
        YGNodeStyleSetFlexGrow(n, p->flexGrow);
        YGNodeStyleSetFlexShrink(n, p->flexShrink);
        return true;
    }

    // Builds one root with everything below it and returns it unlisted; the caller adds it to
    // uiLayers. Returns null if a node could not be created.
    UILayer* Layer(uint32_t nodeOff) const {
        auto* layer = new UILayer();
        if (!Container(layer, nodeOff, nullptr)) {
            // Once the node exists it owns the layer, so freeing the tree also destroys the layer;
            // deleting it here as well would free it twice. Without a node the layer must be
            // deleted directly.
            if (layer->node != nullptr) FlexPanel_FreeNode(layer->node, true);
            else delete layer;
            return nullptr;
        }
        const uint64_t d = U32(uint64_t(nodeOff) + 4);
        // The cast assigns just the flex part of the layer; its node, elements and other fields
        // stay untouched.
        static_cast<ContainerFlexProperties&>(*layer) = Flex(d + 12);
        layer->ApplyToNode(layer->node);
        layer->name = Text(U32(d));
        layer->kind = I32(d + 4);
        layer->visible = U32(d + 8) != 0;
        FlexPanel_SetName(layer->node, layer->name.c_str());
        return layer;
    }
};

}  // namespace ui_layer_cpp

namespace uil = ui_layer_cpp;

// Writes the container style to the node for layers and panels alike. Paddings have no auto
// setter, so a padding with an auto or undefined unit leaves the node's value unchanged.
void vn::uilayer::ContainerFlexProperties::ApplyToNode(YGNodeRef node) const {
    YGNodeStyleSetAlignItems(node, YGAlign(alignItems));
    YGNodeStyleSetFlexDirection(node, YGFlexDirection(flexDirection));
    YGNodeStyleSetFlexWrap(node, YGWrap(flexWrap));
    YGNodeStyleSetAlignContent(node, YGAlign(alignContent));
    YGNodeStyleSetGap(node, YGGutterRow, gapRow);
    YGNodeStyleSetGap(node, YGGutterColumn, gapColumn);
    UILayer_ApplyFlexValue(node, paddingLeft, [](YGNodeRef n, float v) { YGNodeStyleSetPadding(n, YGEdgeLeft, v); },
                           [](YGNodeRef n, float v) { YGNodeStyleSetPaddingPercent(n, YGEdgeLeft, v); }, nullptr);
    UILayer_ApplyFlexValue(node, paddingRight, [](YGNodeRef n, float v) { YGNodeStyleSetPadding(n, YGEdgeRight, v); },
                           [](YGNodeRef n, float v) { YGNodeStyleSetPaddingPercent(n, YGEdgeRight, v); }, nullptr);
    UILayer_ApplyFlexValue(node, paddingTop, [](YGNodeRef n, float v) { YGNodeStyleSetPadding(n, YGEdgeTop, v); },
                           [](YGNodeRef n, float v) { YGNodeStyleSetPaddingPercent(n, YGEdgeTop, v); }, nullptr);
    UILayer_ApplyFlexValue(node, paddingBottom, [](YGNodeRef n, float v) { YGNodeStyleSetPadding(n, YGEdgeBottom, v); },
                           [](YGNodeRef n, float v) { YGNodeStyleSetPaddingPercent(n, YGEdgeBottom, v); }, nullptr);
    YGNodeStyleSetJustifyContent(node, YGJustify(justifyContent));
    YGNodeStyleSetDirection(node, YGDirection(direction));
}

// Picks the setter by unit: {50, YGUnitPercent} calls percent(node, 50). point and percent must
// not be null when their unit can occur, while autoSetter may be. An undefined or unknown unit
// changes nothing.
void UILayer_ApplyFlexValue(YGNodeRef node, YGValue value, FlexPointSetter point, FlexPointSetter percent,
                            void (*autoSetter)(YGNodeRef node)) {
    switch (value.unit) {
        case YGUnitPoint: point(node, value.value); break;
        case YGUnitPercent: percent(node, value.value); break;
        case YGUnitAuto:
            if (autoSetter != nullptr) autoSetter(node);
            break;
        default: break;
    }
}

// The body is a 32-bit count followed by that many image offsets of root nodes. New layers are
// appended to those already listed. A failed check returns false before any state changes. Outside
// a reload the pointers are kept, not the bytes, so the image must stay in memory until
// UILayer_ForgetChunk.
bool UILayer_LoadChunk(const uint8_t* body, size_t size, const uint8_t* image, size_t imageSize, std::string* error) {
    if (!UILayer_CheckChunk(body, size, image, imageSize, error)) return false;
    if (!uil::s_reloading) {
        uil::s_body = body;
        uil::s_bodySize = size;
        uil::s_image = image;
        uil::s_imageSize = imageSize;
        uil::s_codes.clear();
        uil::s_creationEntry.clear();
    }
    uil::s_codeNext = 0;
    const uil::Reader r{image};
    uint32_t count;
    std::memcpy(&count, body, 4);
    uil::elementOrderCounter = 10;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off;
        std::memcpy(&off, body + 4 + 4 * size_t(i), 4);
        // Only nodes of type 0 are layers; empty slots and other root types are passed over.
        if (off == 0 || r.U32(off) != 0) continue;
        if (vn::uilayer::UILayer* layer = r.Layer(off)) uiLayers.push_back(layer);
        // Every layer numbers its elements from 10 again, whatever the previous one reached.
        uil::elementOrderCounter = 10;
    }
    return true;
}

// Leaves the kept chunk and its code entries alone, which is what lets UILayer_ReloadChunk build
// the layers again afterwards.
void UILayer_DestroyAll() {
    // A layer is its root node's owner: deleting the tree destroys the
    // layer, its panels and their elements, each once.
    for (vn::uilayer::UILayer* layer : uiLayers) layer->DestroyRoomLayer();
    // Takes the last layer each time because destroying it shrinks the list. After that the saved
    // pointer is compared as an address and never followed.
    while (!uiLayers.empty()) {
        vn::uilayer::UILayer* layer = uiLayers.back();
        if (layer->node != nullptr) {
            FlexPanel_FreeNode(layer->node, true);  // destroys the layer, which leaves the list
        } else {
            delete layer;
        }
        // If the destructor did not remove the entry, it is dropped here; otherwise the loop would
        // meet the same pointer again and never end.
        if (!uiLayers.empty() && uiLayers.back() == layer) uiLayers.pop_back();  // a node without its context
    }
    uil::elementOrderCounter = 10;
    uiLayersInRoom = 0;
}

// Does no more than the teardown when no chunk is kept. The flag is raised just around the load,
// so a later load of another chunk registers its codes afresh.
void UILayer_ReloadChunk() {
    UILayer_DestroyAll();
    if (uil::s_body == nullptr) return;
    uil::s_reloading = true;
    std::string error;
    UILayer_LoadChunk(uil::s_body, uil::s_bodySize, uil::s_image, uil::s_imageSize, &error);
    uil::s_reloading = false;
}

// To be called before the image goes away. Afterwards UILayer_ReloadChunk rebuilds nothing and
// UILayer_ForEachCodedInstance visits nothing.
void UILayer_ForgetChunk() {
    UILayer_DestroyAll();
    uil::s_body = uil::s_image = nullptr;
    uil::s_bodySize = uil::s_imageSize = 0;
    uil::s_codes.clear();
    uil::s_creationEntry.clear();
}

namespace ui_layer_cpp {

// The coded instance nodes below a container node of the kept chunk, depth
// first in child order (the chunk was checked at load: offsets lie inside
// the image, no node is reached twice, nesting is bounded).
void ForEachCodedInstance(uint32_t nodeOff, int depth, UILayerCodedInstanceFn visit, void* context) {
    if (depth > kUILayerMaxDepth) return;
    const Reader r{s_image};
    const uint32_t count = r.U32(uint64_t(nodeOff) + 8);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t child = r.U32(uint64_t(nodeOff) + 12 + 4 * uint64_t(k));
        if (child == 0) continue;
        const uint32_t type = r.U32(child);
        if (type == 1) {
            ForEachCodedInstance(child, depth + 1, visit, context);
            continue;
        }
        if (type != 3) continue;
        // The same word that Reader::Element stores as instanceObjectIndex. Instances with a
        // negative object index, or with no entry recorded at load, are not visited.
        const int32_t object = r.I32(uint64_t(child) + 20);
        const auto entry = s_creationEntry.find(child);
        if (object < 0 || entry == s_creationEntry.end()) continue;
        visit(entry->second, object, context);
    }
}

}  // namespace ui_layer_cpp

// Walks the kept chunk instead of the live layers, so it also works while the layers are
// destroyed. It picks roots by the same test as UILayer_LoadChunk.
void UILayer_ForEachCodedInstance(UILayerCodedInstanceFn visit, void* context) {
    if (uil::s_body == nullptr || uil::s_image == nullptr) return;
    uint32_t count;
    std::memcpy(&count, uil::s_body, 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t off;
        std::memcpy(&off, uil::s_body + 4 + 4 * size_t(i), 4);
        if (off == 0 || uil::Reader{uil::s_image}.U32(off) != 0) continue;
        uil::ForEachCodedInstance(off, 0, visit, context);
    }
}

// Exact, case-sensitive match. If several layers share a name, the one loaded first wins. The
// pointer is good only until that layer is destroyed, which a reload also does.
vn::uilayer::UILayer* UILayer_FindByName(const char* name) {
    if (name == nullptr) return nullptr;
    for (vn::uilayer::UILayer* layer : uiLayers)
        if (layer->name == name) return layer;
    return nullptr;
}

// Starts from the current service table and replaces three entries, so the services set by others
// are written back unchanged.
void UILayer_InstallServices() {
    RunTransitionServices t = Run_TransitionServices();
    t.uiLayersGameEnd = UILayer_DestroyAll;
    t.rebuildUiLayers = UILayer_ReloadChunk;
    t.roomStartBeforePlace = [](CRoom*) { UILayer_CreateAllInRoom(); };
    Run_SetTransitionServices(&t);
    UILayer_InstallElementHooks();
}
