// UI layers in rooms: their room layers and room elements, the layout of the
// flex trees and the placement of the room elements from the computed boxes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runner/Code/Console.h"
#include "runner/Font/GraphicsText.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/RoomDraw/RoomDrawState.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Script/ScriptServices.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/UILayer/FlexPanelBuiltins.h"
#include "runner/UILayer/UILayer.h"

// Puts the UI layer trees into the running room and keeps their room elements where the flex
// layout says. UILayer_CreateAllInRoom makes a room layer per tree, CreateElementsInRoom fills it
// children first, and Layout then sizes and places everything. Layout works in a fixed order:
// PrepareMeasure sets the measure functions, Yoga computes the boxes by calling MeasureFunc on the
// leaves, and Place walks down from the root turning relative boxes into room positions and clips.
// The trees and the room are tied together by ids, roomLayerId and elementId, where -1 means
// nothing was made and each use looks the id up again in g_RunRoom. The hooks at the end let the
// layer builtins reach this state through untyped pointers.
uint8_t uiLayersInRoom = 0;

namespace ui_layer_room {

using namespace vn::uilayer;

// The cast drops const only because the owner lookup takes a mutable node. A node whose owner is
// not a container gives null, and the tree walks below skip that node with its subtree.
UILayerContainer* OwnerOf(YGNodeConstRef node) {
    return dynamic_cast<UILayerContainer*>(FlexPanel_GetOwner(const_cast<YGNodeRef>(node)));
}

// Looking the element up by id each time, instead of keeping a pointer, means an element the room
// has already dropped comes back as null and not as a stale address.
CLayerElementBase* RoomElement(int32_t id) {
    if (id == -1 || g_RunRoom == nullptr) return nullptr;
    return CLayerManager::GetElementFromID(g_RunRoom, id);
}

// Moves an existing room element onto layer; true when there was one.
bool MoveExisting(int32_t elementId, CLayer* layer) {
    if (elementId == -1) return false;
    CLayer* at = nullptr;
    CLayerElementBase* e = g_RunRoom != nullptr ? CLayerManager::GetElementFromID(g_RunRoom, elementId, &at) : nullptr;
    // An element already on the right layer is left alone. Otherwise it is unlinked before it is
    // inserted, and since the same element moves, the caller's elementId is not reassigned.
    if (e != nullptr && at != layer) {
        CLayerManager::UnlinkElement(e);
        CLayerManager::InsertElement(g_RunRoom, layer, e, true);
    }
    return true;
}

// Only the low 24 bits go into the blend, so 0xFF336699 becomes 0x336699. Opacity comes from the
// separate alpha and never from the top byte.
void ApplyColour(uint32_t colour, float alpha, uint32_t* blend, float* a) {
    *blend = colour & 0xFFFFFF;
    *a = alpha;
}

// The clip is four floats in the order left, top, right, bottom. The block is allocated on first
// use and overwritten after that; if the allocation fails the element keeps a null drawData, which
// a caller must test before writing to it.
void Clip(CLayerElementBase* e, const Rect& c) {
    if (e->drawData == nullptr) e->drawData = static_cast<float*>(std::malloc(4 * sizeof(float)));
    if (e->drawData == nullptr) return;
    e->drawData[0] = c.left;
    e->drawData[1] = c.top;
    e->drawData[2] = c.right;
    e->drawData[3] = c.bottom;
}

// Keep-aspect alone does not count: it only has an effect together with a stretched axis.
bool Stretching(const ElementFlexProperties& f) { return f.flexStretchWidth || f.flexStretchHeight; }

// The smallest rectangle holding r rotated about (px, py) by angle degrees.
Rect Rotated(const Rect& r, float px, float py, float angle) {
    // A near-zero angle returns the input untouched, which keeps unrotated boxes free of rounding.
    // Otherwise the four corners are turned and their extremes taken: (0, 0, 9, 4) turned 90
    // degrees about (0, 0) becomes (-4, 0, 0, 9).
    if (std::fabs(angle) <= 0.00001f) return r;
    const double a = double(angle) * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const float xs[4] = {r.left, r.right, r.right, r.left}, ys[4] = {r.top, r.top, r.bottom, r.bottom};
    // Starts inside out, so the first corner replaces all four edges.
    Rect out{FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (int k = 0; k < 4; ++k) {
        const float x = float(c * (xs[k] - px) - s * (ys[k] - py) + px);
        const float y = float(s * (xs[k] - px) + c * (ys[k] - py) + py);
        out.left = std::min(out.left, x);
        out.right = std::max(out.right, x);
        out.top = std::min(out.top, y);
        out.bottom = std::max(out.bottom, y);
    }
    return out;
}

// A sprite's rectangle scaled and rotated by minus angle about its origin.
YGSize SpriteBox(const CSprite* s, float sx, float sy, float angle) {
    // Edges are inclusive, hence the 1 taken off before the rotation and added back after it. A 10
    // by 5 sprite at scale 2 spans 0..19 and 0..9 and measures 20 by 10; at scale 1 and 90 degrees
    // it measures 5 by 10. A missing sprite measures 0 by 0.
    if (s == nullptr) return {0, 0};
    const Rect r{0, 0, float(s->width) * sx - 1, float(s->height) * sy - 1};
    const Rect b = Rotated(r, float(s->xOrigin) * sx, float(s->yOrigin) * sy, -angle);
    return {b.right - b.left + 1, b.bottom - b.top + 1};
}

// Guards values about to be used as divisors: zero, infinity and NaN fail, negative values pass.
bool Usable(float v) { return std::isfinite(v) && v != 0; }

// The kept-aspect rule of sequences, sprites and text.
void KeepAspect(const ElementFlexProperties& f, float a, float* w, float* h) {
    // The aspect a is width over height. With one stretched axis the other follows from it. With
    // both, the size shrinks to fit inside the box: for a = 1, a box of 200 by 100 gives 100 by
    // 100 through the width branch, and 100 by 200 gives 100 by 100 through the height branch.
    if (!f.flexStretchKeepAspect || !Usable(a)) return;
    if (f.flexStretchHeight) {
        if (f.flexStretchWidth && *w <= *h * a) *h = *w / a;
        else *w = *h * a;
    } else if (f.flexStretchWidth) {
        *h = *w / a;
    }
}

}  // namespace ui_layer_room

namespace ulr = ui_layer_room;
using namespace vn::uilayer;

YGSize UILayerContainer::MeasureFunc(YGNodeConstRef node, float width, YGMeasureMode widthMode, float height,
                                    YGMeasureMode heightMode) {
    // A script's result does not end the measuring: it replaces the given width and height, which
    // then act as the limits for the elements and in pick below.
    if (FlexPanel_HasScriptMeasure(node)) {
        const YGSize s = FlexPanel_ScriptMeasure(node, width, widthMode, height, heightMode);
        width = s.width;
        height = s.height;
    }
    // Yoga passes NaN for an undefined size, which would spoil the comparisons in the element
    // measures, so no limit is expressed as FLT_MAX.
    const float aw = widthMode == YGMeasureModeUndefined ? FLT_MAX : width;
    const float ah = heightMode == YGMeasureModeUndefined ? FLT_MAX : height;
    YGSize size{0, 0};
    if (UILayerContainer* c = ulr::OwnerOf(node)) {
        // The elements of one container overlap instead of stacking, so the container needs the
        // largest width and the largest height, which may come from different elements.
        for (auto& e : c->elements) {
            YGSize m = e->Measure(const_cast<YGNodeRef>(node), aw, ah);
            // A size derived from an unlimited axis can overflow to infinity; it counts as 0 so
            // that it cannot take over the maximum.
            if (!std::isfinite(m.width)) m.width = 0;
            if (!std::isfinite(m.height)) m.height = 0;
            size.width = std::max(size.width, m.width);
            size.height = std::max(size.height, m.height);
        }
    }
    // With elements needing 40 and 100 given, an exact axis yields 100 and an at-most axis 40; an
    // undefined axis yields what the elements need.
    const auto pick = [](float largest, float given, YGMeasureMode mode) {
        if (mode == YGMeasureModeExactly) return given;
        if (mode == YGMeasureModeAtMost) return std::min(largest, given);
        return largest;
    };
    return {pick(size.width, width, widthMode), pick(size.height, height, heightMode)};
}

// --- containers -------------------------------------------------------------------------------

void UILayerContainer::CreateElementsInRoom(CLayer* layer, bool runEvents) {
    // Children come before the container's own elements, an order the other tree walks here share.
    const uint32_t n = YGNodeGetChildCount(node);
    for (uint32_t k = 0; k < n; ++k)
        if (UILayerContainer* c = ulr::OwnerOf(YGNodeGetChild(node, k))) c->CreateElementsInRoom(layer, runEvents);
    for (auto& e : elements) e->CreateInRoom(layer, runEvents);
    // This has to follow the creation, because visibility is written to the room elements. The
    // call also hides the elements of the whole subtree.
    if (YGNodeStyleGetDisplay(node) == YGDisplayNone) SetElementsVisible(false);
}

void UILayerContainer::SetElementsVisible(bool visible) {
    // A node with display none overrides a request to show. The result v is what goes down to the
    // children, so a hidden ancestor also hides descendants whose own display is on.
    const bool v = YGNodeStyleGetDisplay(node) == YGDisplayNone ? false : visible;
    const uint32_t n = YGNodeGetChildCount(node);
    for (uint32_t k = 0; k < n; ++k)
        if (UILayerContainer* c = ulr::OwnerOf(YGNodeGetChild(node, k))) c->SetElementsVisible(v);
    for (auto& e : elements)
        if (CLayerElementBase* r = ulr::RoomElement(e->elementId)) r->visible = v ? 1 : 0;
}

// Shifts the stored order through the whole subtree. Room elements received their order when they
// were made and are not updated here.
void UILayerContainer::ShiftElementOrder(int32_t delta) {
    const uint32_t n = YGNodeGetChildCount(node);
    for (uint32_t k = 0; k < n; ++k)
        if (UILayerContainer* c = ulr::OwnerOf(YGNodeGetChild(node, k))) c->ShiftElementOrder(delta);
    for (auto& e : elements) e->elementOrder += delta;
}

int32_t UILayerContainer::GetMaxElementOrder() const {
    int32_t best = 0;
    // The flag lets the first element set the maximum even when it is negative: orders -5 and -2
    // give -2, not 0. A container without elements gives 0, and children are not looked at.
    bool any = false;
    for (const auto& e : elements) {
        if (!any || e->elementOrder > best) best = e->elementOrder;
        any = true;
    }
    return best;
}

void UILayerContainer::PrepareMeasure() {
    const uint32_t n = YGNodeGetChildCount(node);
    for (uint32_t k = 0; k < n; ++k)
        if (UILayerContainer* c = ulr::OwnerOf(YGNodeGetChild(node, k))) c->PrepareMeasure();
    // Yoga allows a measure function only on a node without children, so one left from when this
    // node was a leaf must be cleared.
    if (n > 0) {
        YGNodeSetMeasureFunc(node, nullptr);
    } else {
        YGNodeSetMeasureFunc(node, MeasureFunc);
        // Yoga caches leaf sizes and cannot see that a text or sprite changed, so each leaf is
        // marked dirty before every layout. The measure function must be set first, as Yoga
        // accepts the mark only on such a leaf.
        YGNodeMarkDirty(node);
    }
}

void UILayerContainer::Place(float originX, float originY, const Rect& clip, bool clipOn) {
    Rect b;
    // Yoga positions are relative to the parent, so the parent's left and top are added on the way
    // down. Right and bottom are inclusive: left 10 and width 50 give right 59.
    b.left = YGNodeLayoutGetLeft(node) + originX;
    b.top = YGNodeLayoutGetTop(node) + originY;
    b.right = b.left + YGNodeLayoutGetWidth(node) - 1;
    b.bottom = b.top + YGNodeLayoutGetHeight(node) - 1;
    Rect c = clip;
    bool on = clipOn;
    if (clipContents != 0) {
        // A clipping container narrows the inherited clip and can never widen it. The inherited
        // rectangle counts even while clipping is still off, because Layout hands down the layer's
        // own rectangle as the starting clip.
        c = {std::max(b.left, clip.left), std::max(b.top, clip.top), std::min(b.right, clip.right),
             std::min(b.bottom, clip.bottom)};
        on = true;
    }
    const uint32_t n = YGNodeGetChildCount(node);
    for (uint32_t k = 0; k < n; ++k)
        if (UILayerContainer* p = ulr::OwnerOf(YGNodeGetChild(node, k))) p->Place(b.left, b.top, c, on);
    for (auto& e : elements) e->Place(b, c, on);
}

// --- layers -----------------------------------------------------------------------------------

bool UILayer::CreateRoomLayer(int32_t depth) {
    if (kind == 0) {
        g_DebugConsole->Output("UI layer %s has kind 0 and gets no room layer\n", name.c_str());
        return false;
    }
    if (g_RunRoom == nullptr) return false;
    // Kind 1 lives in GUI space and kind 2 in view space; other nonzero kinds become an ordinary
    // room layer.
    const int32_t roomKind = kind == 1 ? kLayerKindUiGui : kind == 2 ? kLayerKindUiView : kLayerKindRoom;
    CLayer* l = CLayerManager::AddLayer(g_RunRoom, depth, name.c_str(), roomKind);
    if (l == nullptr) return false;
    roomLayerId = l->id;
    l->visible = visible;
    // Passing false leaves the instances' events to the room start, which runs them in its
    // creation order.
    CreateElementsInRoom(l, false);
    return true;
}

void UILayer::DestroyRoomLayer() {
    if (roomLayerId == -1) return;
    // The layer may have gone with its room already, so it is looked up before it is destroyed.
    // The id is cleared either way, which makes a second call harmless.
    if (g_RunRoom != nullptr && CLayerManager::GetLayerFromID(g_RunRoom, roomLayerId) != nullptr)
        CLayerManager::DestroyLayer(g_RunRoom, roomLayerId);
    roomLayerId = -1;
}

CLayer* UILayer::GetRoomLayer() const {
    if (roomLayerId == -1 || g_RunRoom == nullptr) return nullptr;
    return CLayerManager::GetLayerFromID(g_RunRoom, roomLayerId);
}

void UILayer::Layout(const Rect& rect, int32_t roomKind) {
    if (CLayer* l = GetRoomLayer()) {
        // A hidden layer is laid out once and then left until it is shown again. The kind test is
        // what lets UILayer_LayoutAll pass every layer in and have only those of the wanted kind
        // react. A layer with no room layer skips both tests.
        if ((l->visible == 0 && laidOut != 0) || l->kind != roomKind) return;
    }
    layoutKind = roomKind;
    // The rectangle is stored before the offsets are added, so UILayer_Relayout can pass it in
    // again without adding them twice.
    layoutRect = rect;
    PrepareMeasure();
    {
        // Measure functions may run script code: the tree must not change under the layout.
        const FlexPanelLayoutScope scope(node);
        // Right and bottom of the outer rectangle are exclusive here, so 0 to 640 lays out at a
        // width of 640, unlike the inclusive boxes Place makes.
        YGNodeCalculateLayout(node, rect.right - rect.left, rect.bottom - rect.top, YGDirection(direction));
    }
    Rect p = rect;
    // The GUI and layer offsets move the placed result only; the sizes Yoga computed do not depend
    // on them.
    if (g_Gui.xOffset != kGuiNoOffset) {
        p.left += g_Gui.xOffset;
        p.right += g_Gui.xOffset;
    }
    if (g_Gui.yOffset != kGuiNoOffset) {
        p.top += g_Gui.yOffset;
        p.bottom += g_Gui.yOffset;
    }
    p.left += offsetX;
    p.right += offsetX;
    p.top += offsetY;
    p.bottom += offsetY;
    // Clipping starts switched off and is turned on by the first container with clipContents.
    Place(p.left, p.top, p, false);
    laidOut = 1;
}

vn::uilayer::UILayer* UILayer_FindByRoomLayer(const CLayer* layer) {
    if (layer == nullptr) return nullptr;
    for (UILayer* u : uiLayers)
        if (u->roomLayerId != -1 && u->roomLayerId == layer->id && u->GetRoomLayer() == layer) return u;
    return nullptr;
}

void UILayer_Relayout(UILayer* layer) {
    if (layer != nullptr) layer->Layout(layer->layoutRect, layer->layoutKind);
}

void UILayer_LayoutAll(const Rect& rect, int32_t roomKind) {
    // Layers of another kind return early from Layout, so no filter is needed here.
    for (UILayer* u : uiLayers) u->Layout(rect, roomKind);
}

Rect UILayer_GetRoomRect() {
    CRoom* room = g_RunRoom;
    if (room == nullptr) return {};
    if (room->viewsEnabled != 0) {
        // The first visible view decides and later ones are ignored. Its size comes from the
        // camera if there is one, else from an existing surface, else from the port. With views
        // off or none visible the room size is used, and with no room the result is a default
        // Rect.
        for (const RoomView& v : room->views) {
            if (v.visible == 0) continue;
            if (const CCamera* c = g_CameraManager.GetCamera(v.cameraId))
                return {0, 0, c->GetViewWidth(), c->GetViewHeight()};
            if (v.surfaceId >= 0 && GR_Surface_Exists(v.surfaceId))
                return {0, 0, float(GR_Surface_GetWidth(v.surfaceId)), float(GR_Surface_GetHeight(v.surfaceId))};
            return {0, 0, float(v.portWidth), float(v.portHeight)};
        }
    }
    return {0, 0, float(room->width), float(room->height)};
}

void UILayer_CreateAllInRoom() {
    // The flag makes repeated calls do nothing until it is cleared.
    if (uiLayersInRoom != 0 || g_RunRoom == nullptr) return;
    float g[4];
    GUI_GetVisibleRect(g);
    const Rect gui{g[0], g[1], g[2], g[3]};
    const Rect roomRect = UILayer_GetRoomRect();
    int32_t depth = 1;
    // The loop runs over a copy of the list, because layout can run script measure functions and a
    // change to uiLayers would invalidate the iterators. Depth counts up from 1 in list order,
    // also for a layer that ends up with no room layer.
    for (UILayer* u : std::vector<UILayer*>(uiLayers)) {
        u->CreateRoomLayer(depth++);
        if (u->kind == 1) u->Layout(gui, kLayerKindUiGui);
        else if (u->kind == 2) u->Layout(roomRect, kLayerKindUiView);
    }
    uiLayersInRoom = 1;
}

// --- anchors and keep-aspect ---------------------------------------------------------------------

AnchorPoint UILayer_AnchorPosition(const Rect& b, float dx, float dy, const ElementFlexProperties& flex) {
    const int32_t a = flex.flexAnchor;
    // Outside 0 to 8 there is no anchor, and the offsets are returned as they are, not relative to
    // the box.
    if (a < 0 || a > 8) return {dx, dy};
    // The nine anchors form a grid read row by row: 5 gives column 2 and row 1, the middle of the
    // right edge. For a box from 10 to 59 the columns give 10, 35 and 59.
    const int32_t col = a % 3, row = a / 3;
    const float x = col == 0 ? b.left : col == 1 ? (b.right - b.left + 1) * 0.5f + b.left : b.right;
    const float y = row == 0 ? b.top : row == 1 ? (b.bottom - b.top + 1) * 0.5f + b.top : b.bottom;
    return {x + dx, y + dy};
}

YGSize UILayer_MeasureKeepAspect(YGNodeRef node, float W, float H, const ElementFlexProperties& flex, YGSize size) {
    // W and H are the limits from MeasureFunc, FLT_MAX where an axis is open.
    if (!flex.flexStretchKeepAspect || !ulr::Stretching(flex)) return size;
    // A natural size of 0 has no aspect: it stays as it is.
    if (!ulr::Usable(size.width) || !ulr::Usable(size.height)) return size;
    const bool wAuto = YGNodeStyleGetWidth(node).unit == YGUnitAuto;
    const bool hAuto = YGNodeStyleGetHeight(node).unit == YGUnitAuto;
    // An auto axis is bounded by its natural size, while a fixed one takes its limit as given.
    const float tw = wAuto ? std::min(size.width, W) : W;
    const float th = hAuto ? std::min(size.height, H) : H;
    const float a = size.width / size.height;
    YGSize r = size;
    if (wAuto && hAuto) {
        // The box is wider than the aspect needs, so height decides. A size of 100 by 200 in 100
        // by 100 gives 50 by 200, and the at-most rule in MeasureFunc then cuts the height to 100.
        if (a <= tw / th) return {std::fabs(a * th), size.height};
    } else if (wAuto) {
        r.width = std::fabs(a * H);
    }
    // Here width decides: 200 by 100 in 100 by 100 gives a height of 50. The width may stay above
    // the limit, since MeasureFunc caps it afterwards.
    r.height = std::fabs(tw / a);
    return r;
}

// --- elements ---------------------------------------------------------------------------------

UILayerElement::~UILayerElement() {
    // The room element goes with its owner, unless the room is gone or has dropped the element
    // already.
    if (elementId != -1 && g_RunRoom != nullptr && ulr::RoomElement(elementId) != nullptr)
        CLayerManager::RemoveElement(g_RunRoom, elementId, false, true, false);
}

void UILayerInstance::CreateInRoom(CLayer* layer, bool runEvents) {
    // An instance already made is carried over to the new layer, so its state survives and its
    // events do not run again.
    if (ulr::MoveExisting(elementId, layer)) return;
    CRoom* room = g_RunRoom;
    if (room == nullptr || layer == nullptr) return;
    // A preset id in use takes a new one; the counter stays past every id.
    int32_t id = presetInstanceId;
    // With the counter at 200, a preset id of 50 that is taken becomes 201, while a free preset of
    // 300 is kept and lifts the counter to 300.
    if (id < 0 || Instance_FindById(id) != nullptr) id = ++g_InstanceIdCounter;
    if (id > g_InstanceIdCounter) g_InstanceIdCounter = id;
    auto* i = new CInstance(instanceOffsetX, instanceOffsetY, id, instanceObjectIndex, true);
    i->creationCode = creationCode >= 0 ? CodeHook_Get(creationCode) : nullptr;
    i->preCreateCode = preCreateCode >= 0 ? CodeHook_Get(preCreateCode) : nullptr;
    i->SetImageScaleX(instanceScaleX);
    i->SetImageScaleY(instanceScaleY);
    i->imageSpeed = instanceImageSpeed;
    i->imageIndex = instanceImageIndex;
    i->imageBlend = instanceColour & 0xFFFFFF;
    i->UpdateUntransformedFlag();
    i->imageAlpha = alpha;
    i->UpdateUntransformedFlag();
    // A stretched element is fitted to its box upright, so its own angle is not applied.
    i->SetImageAngle(ulr::Stretching(flex) ? 0.0f : instanceAngle);
    CInstance::CreatePhysicsBody(i, room);
    CLayerManager::AddInstanceToLayer(room, layer, i, elementOrder);
    // Adding the instance to the layer returns no id here, so the element made for it is found
    // through the instance id.
    if (CLayerInstanceElement* e = RoomInstanceElementMap_Find(room, i->id)) {
        elementId = e->id;
        // The hooks turn this untyped owner back into a UILayerElement, so it must be stored as
        // exactly that base; the address of the derived object could differ.
        e->owner = static_cast<UILayerElement*>(this);
    }
    instanceId = i->id;
    room->AddInstance(i);
    if (runEvents) {
        Instance_PerformEvent(i, i, kEventPreCreate, 0);
        // A struct-made element's variables, as a creation struct gives them.
        Command_BindStructMethods(i, instanceVariables);
        i->instanceFlags |= kInstanceCreated;
        Instance_PerformEvent(i, i, kEventCreate, 0);
    } else {
        // Made during a room start: that start runs its Pre-Create, Create
        // and codes once, in its creation order.
        Command_BindStructMethods(i, instanceVariables);
        room->AddToCreationOrder(i->id, room->creationOrder.count + 1);
    }
    // Deactivation comes last, after the events have run or been queued.
    if (layer->visible == 0) i->Deactivate();
}

YGSize UILayerInstance::Measure(YGNodeRef node, float width, float height) {
    YGSize s{0, 0};
    // The sprite is the instance's current one, but the scale is the stored one: Place overwrites
    // the instance's scale, and measuring with that would feed each stretch into the next layout.
    // A destroyed instance measures 0 by 0.
    if (CInstance* i = Instance_FindById(instanceId))
        s = ulr::SpriteBox(Sprite_Data(i->spriteIndex), std::fabs(instanceScaleX), std::fabs(instanceScaleY),
                           instanceAngle);
    return UILayer_MeasureKeepAspect(node, width, height, flex, s);
}

void UILayerInstance::Place(const Rect& b, const Rect& c, bool clipOn) {
    CRoom* room = g_RunRoom;
    CLayerElementBase* re = ulr::RoomElement(elementId);
    // When the stored element id no longer resolves, the room may still hold an element for the
    // same instance; it is adopted, id and owner, so placing can go on.
    if (re == nullptr && room != nullptr) {
        if (CLayerInstanceElement* e = RoomInstanceElementMap_Find(room, instanceId)) {
            elementId = e->id;
            e->owner = static_cast<UILayerElement*>(this);
            re = e;
        }
    }
    if (re == nullptr) return;
    CInstance* i = Instance_FindById(instanceId);
    if (i != nullptr) {
        const float bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
        const CSprite* sp = Sprite_Data(i->spriteIndex);
        // Measured at scale 1, so dividing the box size by it gives the image scale directly.
        const YGSize n = ulr::SpriteBox(sp, 1, 1, instanceAngle);
        float x = instanceOffsetX, y = instanceOffsetY;
        const bool ok = sp != nullptr && ulr::Usable(n.width) && ulr::Usable(n.height);
        if (flex.flexStretchWidth && ok) {
            if (flex.flexStretchHeight) {
                float w = bw, h = bh;
                const float a = n.width / n.height;
                if (flex.flexStretchKeepAspect) {
                    // Fits the sprite inside the box: a 50 by 50 sprite in a box of 200 by 100
                    // gets w = 100 and h = 100, so both scales become 2.
                    if (w > h * a) w = h * a;
                    else h = w / a;
                }
                i->SetImageScaleX(w / n.width);
                i->SetImageScaleY(h / n.height);
                if (flex.flexStretchKeepAspect) {
                    // Centres the fitted sprite in the spare room: with w = 100 in a box 200 wide,
                    // x moves right by 50.
                    x -= (w - bw) * 0.5f;
                    y -= (h - bh) * 0.5f;
                }
            } else {
                i->SetImageScaleX(bw / n.width);
                if (flex.flexStretchKeepAspect) {
                    // Reads back the scale set just above, so both axes match, then shifts by half
                    // the height difference to stay centred. The height may exceed the box, in
                    // which case the shift goes upwards.
                    i->SetImageScaleY(i->imageXScale);
                    y -= (n.height * i->imageYScale - bh) * 0.5f;
                }
            }
        } else if (flex.flexStretchHeight && ok) {
            i->SetImageScaleY(bh / n.height);
            if (flex.flexStretchKeepAspect) {
                i->SetImageScaleX(i->imageYScale);
                x -= (n.width * i->imageXScale - bw) * 0.5f;
            }
        }
        // The centring shift travels with the offset, so it applies on top of whichever anchor is
        // set.
        const AnchorPoint p = UILayer_AnchorPosition(b, x, y, flex);
        i->SetPosition(p.x, p.y);
    }
    if (clipOn) ulr::Clip(re, c);
}

template <UILayerElement::Kind K>
void UILayerGraphicElement<K>::CreateInRoom(CLayer* layer, bool) {
    if (ulr::MoveExisting(elementId, layer)) return;
    CRoom* room = g_RunRoom;
    if (room == nullptr || layer == nullptr) return;
    const float a = ulr::Stretching(flex) ? 0.0f : angle;
    if (kind == Kind::Sequence) {
        CLayerSequenceElement* e = CLayerManager::NewSequenceElement();
        if (e == nullptr) return;
        e->sequenceIndex = AssetIndex();
        e->x = offsetX;
        e->y = offsetY;
        e->xScale = scaleX;
        e->yScale = scaleY;
        ulr::ApplyColour(colour, alpha, &e->blend, &e->alpha);
        e->playbackSpeed = imageSpeed;
        e->speedType = speedType;
        e->headPosition = headOrImage;
        e->angle = a;
        e->order = elementOrder;
        e->owner = static_cast<UILayerElement*>(this);
        elementId = CLayerManager::AddElement(room, layer, e, true);
        return;
    }
    CLayerSpriteElement* e = CLayerManager::NewSpriteElement();
    if (e == nullptr) return;
    e->spriteIndex = AssetIndex();
    e->x = offsetX;
    e->y = offsetY;
    e->xScale = scaleX;
    e->yScale = scaleY;
    ulr::ApplyColour(colour, alpha, &e->blend, &e->alpha);
    e->imageSpeed = imageSpeed;
    e->speedType = speedType;
    e->imageIndex = headOrImage;
    // The frame shown and the running head start at the same value.
    e->frameHead = headOrImage;
    e->angle = a;
    e->tileHorizontal = flex.flexTileHorizontal ? 1 : 0;
    e->tileVertical = flex.flexTileVertical ? 1 : 0;
    e->order = elementOrder;
    e->owner = static_cast<UILayerElement*>(this);
    elementId = CLayerManager::AddElement(room, layer, e, true);
    if (elementId == -1) g_DebugConsole->Output("Attempting to add a sprite element with an index of -1\n");
}

template <UILayerElement::Kind K>
YGSize UILayerGraphicElement<K>::Measure(YGNodeRef node, float width, float height) {
    YGSize s{0, 0};
    if (kind == Kind::Sequence) {
        // A sequence is measured by its own width and height, without scale or angle, unlike a
        // sprite.
        if (const CSequence* q = CSequenceManager::GetSequence(AssetIndex())) s = {q->width, q->height};
    } else {
        s = ulr::SpriteBox(Sprite_Data(AssetIndex()), std::fabs(scaleX), std::fabs(scaleY), angle);
    }
    return UILayer_MeasureKeepAspect(node, width, height, flex, s);
}

template <UILayerElement::Kind K>
void UILayerGraphicElement<K>::Place(const Rect& b, const Rect& c, bool clipOn) {
    CLayerElementBase* re = ulr::RoomElement(elementId);
    if (re == nullptr) return;
    const float bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
    const AnchorPoint p = UILayer_AnchorPosition(b, offsetX, offsetY, flex);
    if (kind == Kind::Sequence) {
        auto* e = static_cast<CLayerSequenceElement*>(re);
        e->x = p.x;
        e->y = p.y;
        const CSequence* q = CSequenceManager::GetSequence(AssetIndex());
        // Without stretching, or when the sequence has no usable size to divide by, the scale from
        // creation stays.
        if (ulr::Stretching(flex) && q != nullptr && ulr::Usable(q->width) && ulr::Usable(q->height)) {
            const float a = q->width / q->height;
            float w = flex.flexStretchWidth ? bw : q->width, h = flex.flexStretchHeight ? bh : q->height;
            ulr::KeepAspect(flex, a, &w, &h);
            e->xScale = w / q->width;
            e->yScale = h / q->height;
        }
        if (clipOn) ulr::Clip(re, c);
        return;
    }
    auto* e = static_cast<CLayerSpriteElement*>(re);
    e->x = p.x;
    e->y = p.y;
    const CSprite* s = Sprite_Data(AssetIndex());
    if (ulr::Stretching(flex) && s != nullptr && s->width > 0 && s->height > 0) {
        // Starts from the stored scale and not the element's current one, so repeated layouts do
        // not compound. A 64 by 32 sprite at scale 1 has aspect 2; stretched to a width of 128
        // with kept aspect it gets a height of 64 and a scale of 2 on both axes.
        float w = float(s->width) * scaleX, h = float(s->height) * scaleY;
        const float a = w / h;
        if (flex.flexStretchWidth) w = bw;
        if (flex.flexStretchHeight) h = bh;
        ulr::KeepAspect(flex, a, &w, &h);
        e->xScale = w / float(s->width);
        e->yScale = h / float(s->height);
    }
    // The tile area is position and size, while drawData holds four edges.
    e->tileArea[0] = b.left;
    e->tileArea[1] = b.top;
    e->tileArea[2] = bw;
    e->tileArea[3] = bh;
    if (clipOn) {
        ulr::Clip(re, c);
        if (re->drawData == nullptr) return;
        // Tiling repeats along the whole axis, so that axis must also stop at the container's own
        // box, not just at the inherited clip.
        if (flex.flexTileHorizontal) {
            re->drawData[0] = std::max(b.left, c.left);
            re->drawData[2] = std::min(b.right, c.right);
        }
        if (flex.flexTileVertical) {
            re->drawData[1] = std::max(b.top, c.top);
            re->drawData[3] = std::min(b.bottom, c.bottom);
        }
    } else if (flex.flexTileHorizontal || flex.flexTileVertical) {
        // Tiling needs a clip even when no container clips. The tiled axis uses the box; the other
        // uses the inherited rectangle, which is then the layer's own.
        ulr::Clip(re, {flex.flexTileHorizontal ? b.left : c.left, flex.flexTileVertical ? b.top : c.top,
                       flex.flexTileHorizontal ? b.right : c.right, flex.flexTileVertical ? b.bottom : c.bottom});
    }
}

void UILayerTextItem::CreateInRoom(CLayer* layer, bool) {
    if (ulr::MoveExisting(elementId, layer)) return;
    CRoom* room = g_RunRoom;
    if (room == nullptr || layer == nullptr) return;
    CLayerTextElement* e = CLayerManager::NewTextElement();
    if (e == nullptr) return;
    e->x = textOffsetX;
    e->y = textOffsetY;
    e->font = textFontIndex;
    e->xScale = textScaleX;
    e->yScale = textScaleY;
    e->angle = textAngle;
    ulr::ApplyColour(textColour, alpha, &e->blend, &e->alpha);
    e->xOrigin = textOriginX;
    e->yOrigin = textOriginY;
    e->origin = textOrigin;
    e->text = static_cast<char*>(std::malloc(textText.size() + 1));  // freed with the element
    // The extra byte copies the terminating NUL.
    if (e->text != nullptr) std::memcpy(e->text, textText.c_str(), textText.size() + 1);
    e->textShared = 0;
    e->alignment = textAlignment;
    e->charSpacing = textCharacterSpacing;
    e->lineSpacing = textLineSpacing;
    e->paragraphSpacing = textParagraphSpacing;
    e->frameWidth = textFrameWidth;
    e->frameHeight = textFrameHeight;
    e->wrap = textWrap ? 1 : 0;
    e->wrapMode = textWrapMode ? 1 : 0;
    e->order = elementOrder;
    e->owner = static_cast<UILayerElement*>(this);
    elementId = CLayerManager::AddElement(room, layer, e, true);
}

YGSize UILayerTextItem::MeasureText(float width) const {
    // Text, font and spacing are read from the room element, so changes made there count in the
    // next layout, while scale, wrap and frame come from this object. Before the element exists
    // the size is 0 by 0.
    const auto* e = static_cast<const CLayerTextElement*>(ulr::RoomElement(elementId));
    if (e == nullptr || e->text == nullptr) return {0, 0};
    float w = 0, h = 0;
    if (textWrap || flex.flexStretchWidth) {
        float fw = textFrameWidth;
        // The wrap frame is in unscaled text units: a width of 200 at scale 2 leaves 100 to wrap
        // in. A scale of 0 cannot divide, so the width is used as it is.
        if (!textWrap) fw = textScaleX != 0 ? width / textScaleX : width;
        // An open axis arrives as FLT_MAX, and converting that to int32_t is undefined behaviour,
        // so anything not finite or too large becomes INT32_MAX.
        const int32_t frame = std::isfinite(fw) && std::fabs(fw) < 2.0e9f ? int32_t(fw) : INT32_MAX;
        GR_Text_MeasureWrapped(e->text, e->font, frame, true, textWrapMode ? 1 : 0, e->charSpacing, e->lineSpacing,
                               e->paragraphSpacing, &w, &h);
    } else {
        GR_Text_MeasureWithFont(e->text, e->font, e->charSpacing, e->lineSpacing, e->paragraphSpacing, &w, &h);
    }
    return {w * textScaleX, h * textScaleY};
}

YGSize UILayerTextItem::Measure(YGNodeRef node, float width, float height) {
    const YGSize s = MeasureText(width);
    // The height of wrapped text comes from its line breaks, so no aspect is forced on it.
    if (textWrap) return s;
    return UILayer_MeasureKeepAspect(node, width, height, flex, s);
}

void UILayerTextItem::Place(const Rect& b, const Rect& c, bool clipOn) {
    auto* e = static_cast<CLayerTextElement*>(ulr::RoomElement(elementId));
    if (e == nullptr) return;
    const float bw = b.right - b.left + 1, bh = b.bottom - b.top + 1;
    const YGSize m = MeasureText(bw);
    // Wrapped text is never scaled to its box: only its frame changes below.
    if (!textWrap && ulr::Stretching(flex) && ulr::Usable(m.width) && ulr::Usable(m.height)) {
        float w = m.width, h = m.height;
        const float a = m.width / m.height;
        if (flex.flexStretchWidth) w = bw;
        if (flex.flexStretchHeight) h = bh;
        ulr::KeepAspect(flex, a, &w, &h);
        if (flex.flexStretchKeepAspect || flex.flexStretchWidth) e->xScale = w / m.width;
        if (flex.flexStretchKeepAspect || flex.flexStretchHeight) e->yScale = h * textScaleY / m.height;
    } else {
        // Puts the stored scale back, since an earlier layout may have left a stretched one on the
        // element.
        e->xScale = textScaleX;
        e->yScale = textScaleY;
    }
    const AnchorPoint p = UILayer_AnchorPosition(b, textOffsetX, textOffsetY, flex);
    e->x = p.x;
    e->y = p.y;
    // The frame is in unscaled units, so the box is divided by the final scale: 200 at scale 2
    // gives 100. This has to come after the scale is set above.
    e->frameWidth = flex.flexStretchWidth && e->xScale != 0 ? bw / e->xScale : textFrameWidth;
    e->frameHeight = flex.flexStretchHeight && e->yScale != 0 ? bh / e->yScale : textFrameHeight;
    if (clipOn) ulr::Clip(e, c);
}

// The template bodies live in this file, so other files can link only to the kinds instantiated
// here. A new kind needs its own three lines.
template void UILayerGraphicElement<UILayerElement::Kind::Sequence>::CreateInRoom(CLayer*, bool);
template YGSize UILayerGraphicElement<UILayerElement::Kind::Sequence>::Measure(YGNodeRef, float, float);
template void UILayerGraphicElement<UILayerElement::Kind::Sequence>::Place(const Rect&, const Rect&, bool);
template void UILayerGraphicElement<UILayerElement::Kind::Sprite>::CreateInRoom(CLayer*, bool);
template YGSize UILayerGraphicElement<UILayerElement::Kind::Sprite>::Measure(YGNodeRef, float, float);
template void UILayerGraphicElement<UILayerElement::Kind::Sprite>::Place(const Rect&, const Rect&, bool);

// --- the element builtins' hooks ---------------------------------------------------------------

void UILayer_InstallElementHooks() {
    LayerUiOwnerHooks h;
    h.findByRoomLayer = [](CLayer* l) -> void* { return UILayer_FindByRoomLayer(l); };
    h.relayout = [](void* u) { UILayer_Relayout(static_cast<UILayer*>(u)); };
    // Axis 0 is x and any other value is y. The pointer leads into the owner itself, so a write
    // reaches the room element when the next layout places it. An owner of another type gives
    // null.
    h.graphicOffset = [](void* owner, int32_t axis) -> float* {
        auto* g = dynamic_cast<UILayerGraphicData*>(static_cast<UILayerElement*>(owner));
        return g == nullptr ? nullptr : axis == 0 ? &g->offsetX : &g->offsetY;
    };
    h.textOffset = [](void* owner, int32_t axis) -> float* {
        auto* t = dynamic_cast<UILayerTextItem*>(static_cast<UILayerElement*>(owner));
        return t == nullptr ? nullptr : axis == 0 ? &t->textOffsetX : &t->textOffsetY;
    };
    h.textScale = [](void* owner, int32_t axis) -> float* {
        auto* t = dynamic_cast<UILayerTextItem*>(static_cast<UILayerElement*>(owner));
        return t == nullptr ? nullptr : axis == 0 ? &t->textScaleX : &t->textScaleY;
    };
    h.findByName = [](const char* name) -> void* { return UILayer_FindByName(name); };
    // Any kind other than GUI is laid out as a view layer, and the rectangle is fetched afresh
    // instead of reusing the stored one.
    h.layoutShown = [](void* u, int32_t kind) {
        if (kind == kLayerKindUiGui) {
            float g[4];
            GUI_GetVisibleRect(g);
            static_cast<UILayer*>(u)->Layout(Rect{g[0], g[1], g[2], g[3]}, kLayerKindUiGui);
        } else {
            static_cast<UILayer*>(u)->Layout(UILayer_GetRoomRect(), kLayerKindUiView);
        }
    };
    h.layerOffset = [](void* u, int32_t axis) -> float* {
        return axis == 0 ? &static_cast<UILayer*>(u)->offsetX : &static_cast<UILayer*>(u)->offsetY;
    };
    // The result is -1 when the layer has no root node or the root has no context.
    h.flexRootId = [](void* u) -> int32_t {
        const YGNodeRef root = static_cast<UILayer*>(u)->GetRootNode();
        const FlexPanelNodeContext* c = root != nullptr ? FlexPanel_Context(root) : nullptr;
        return c != nullptr ? c->id : -1;
    };
    g_LayerUiOwnerHooks = h;
}
