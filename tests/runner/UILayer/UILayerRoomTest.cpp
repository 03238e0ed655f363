// UI layers in a room: room layers of the right kind and depth, room
// elements (hidden under a display-none panel), layout by kind, measuring,
// anchoring, clipping and the stretch rules of the element kinds.
#include <algorithm>
#include <cmath>

#include "runner/Code/Console.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/UILayer/UILayer.h"
#include "tests/runner/Run/RoomWorld.h"

namespace {

using namespace vn::uilayer;

// Fixture that makes a 320 by 240 room the current one and swaps the debug console for one whose
// text can be read back. Tests build UI layers by hand with the static helpers, call
// UILayer_CreateAllInRoom to turn them into room layers and room elements, and then find those
// room elements again through the elementId stored in each UI element. The UI side and the room
// side are separate objects, so a test has to look at both.
class UILayerRoom : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        Layers_InstallServices();
        Sprite_ResetTable();
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        room.width = 320;
        room.height = 240;
        AddObject(0, "obj_ui");
    }
    void TearDown() override {
        g_RunRoom = &room;
        // The UI layers go first, while the room, its layers and the sequences they refer to are
        // still there. Only then are the instances, the room layers and the resource tables
        // emptied.
        UILayer_DestroyAll();
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        CSequenceManager::Clear();
        Sprite_ResetTable();
        // The console in debug is a member and dies with the fixture, so the global must stop
        // pointing at it here.
        g_DebugConsole = m_savedDebug;
        RoomWorld::TearDown();
    }

    // Makes a layer with a fixed size, 200 by 100 unless told otherwise, and appends it to
    // uiLayers. That list is how the creation, layout and destroy calls reach it, so the returned
    // pointer must not be used after UILayer_DestroyAll. The place in the list matters too: the
    // room layer's depth follows from it.
    static UILayer* Layer(const char* name, int32_t kind, float w = 200, float h = 100) {
        auto* l = new UILayer();
        l->node = FlexPanel_NewNode(l);
        l->name = name;
        l->kind = kind;
        YGNodeStyleSetWidth(l->node, w);
        YGNodeStyleSetHeight(l->node, h);
        uiLayers.push_back(l);
        return l;
    }
    // The new panel is tied to its parent through the Yoga node tree alone; no list of the parent
    // records it here. Inserting at the current child count keeps siblings in the order of the
    // calls.
    static UILayerFlexPanel* Panel(UILayerContainer* parent) {
        auto* p = new UILayerFlexPanel();
        p->node = FlexPanel_NewNode(p);
        YGNodeInsertChild(parent->node, p->node, YGNodeGetChildCount(parent->node));
        return p;
    }
    // The raw pointer stays good after the move because only ownership passes to the container,
    // while the object keeps its address. It ends with the container's elements.
    static UILayerSpriteGraphic* SpriteEl(UILayerContainer* c, int32_t sprite, int32_t order = 10) {
        auto e = std::make_unique<UILayerSpriteGraphic>();
        e->spriteIndex = sprite;
        e->elementOrder = order;
        UILayerSpriteGraphic* raw = e.get();
        c->elements.push_back(std::move(e));
        return raw;
    }
    static int32_t AddSprite(int32_t index, int32_t w, int32_t h) {
        CSprite s;
        s.width = w;
        s.height = h;
        Sprite_Insert(index, s, nullptr);
        return index;
    }
    // The cast is unchecked, so the caller must name the class that fits the element's kind. An id
    // that finds nothing gives null, and null passes through the cast, which lets tests assert on
    // the result.
    template <class T>
    T* RoomEl(int32_t id) {
        return static_cast<T*>(CLayerManager::GetElementFromID(&room, id));
    }
    // Absolute position takes the panel out of the flex flow, so siblings cannot move it and its
    // rectangle is known to the pixel. The coordinates count from the parent's corner: 50 inside a
    // panel at 10 ends up at 60.
    static void Fix(YGNodeRef n, float x, float y, float w, float h) {
        YGNodeStyleSetPositionType(n, YGPositionTypeAbsolute);
        YGNodeStyleSetPosition(n, YGEdgeLeft, x);
        YGNodeStyleSetPosition(n, YGEdgeTop, y);
        YGNodeStyleSetWidth(n, w);
        YGNodeStyleSetHeight(n, h);
    }

    TErrStreamConsole debug;

private:
    // The console that was installed before SetUp, put back by TearDown.
    tagIConsole* m_savedDebug = nullptr;
};

// The rectangle's right and bottom are the last pixel inside, so 0 to 99 is 100 wide. The middle
// is half the full size, 50 and 25, while the far anchors sit on the last pixel itself: anchor 8
// with the offset 1, 2 gives 99 + 1 = 100 and 49 + 2 = 51. A number outside the named anchors,
// such as -3, acts like 9 and returns the offset alone.
TEST(UILayerAnchor, PointsOfTheRectangle) {
    const Rect b{0, 0, 99, 49};
    struct Case {
        int32_t anchor;
        float dx, dy, x, y;
    } cases[] = {
        {0, 0, 0, 0, 0},      {4, 0, 0, 50, 25},   {8, 1, 2, 100, 51},
        {1, 0, 0, 50, 0},     {6, 0, 0, 0, 49},    {9, 30, 40, 30, 40},  // "Custom": the offset alone
        {-3, 5, 6, 5, 6},
    };
    for (const Case& c : cases) {
        ElementFlexProperties f;
        f.flexAnchor = c.anchor;
        const AnchorPoint p = UILayer_AnchorPosition(b, c.dx, c.dy, f);
        EXPECT_FLOAT_EQ(p.x, c.x) << c.anchor;
        EXPECT_FLOAT_EQ(p.y, c.y) << c.anchor;
    }
}

// Kind 1 becomes a GUI layer, kind 2 a view layer and 7 an ordinary room layer, while kind 0 makes
// no room layer and leaves a console message with the layer's name. Depth is the place in uiLayers
// counted from one, hence 1, 2 and 3.
TEST_F(UILayerRoom, RoomLayersTakeKindAndDepthFromTheList) {
    AddSprite(0, 8, 8);
    UILayer* gui = Layer("gui", 1);
    UILayer* view = Layer("view", 2);
    UILayer* other = Layer("other", 7);
    UILayer* none = Layer("none", 0);
    SpriteEl(gui, 0);
    SpriteEl(view, 0);
    UILayer_CreateAllInRoom();
    struct Case {
        UILayer* ui;
        int32_t kind, depth;
    } cases[] = {{gui, kLayerKindUiGui, 1}, {view, kLayerKindUiView, 2}, {other, kLayerKindRoom, 3}};
    for (const Case& c : cases) {
        CLayer* l = c.ui->GetRoomLayer();
        ASSERT_NE(l, nullptr) << c.ui->name;
        EXPECT_EQ(l->kind, c.kind) << c.ui->name;
        EXPECT_EQ(l->depth, c.depth) << c.ui->name;
        EXPECT_EQ(UILayer_FindByRoomLayer(l), c.ui);
    }
    EXPECT_EQ(none->GetRoomLayer(), nullptr);
    EXPECT_NE(std::string(debug.Text()).find("none"), std::string::npos) << debug.Text();
    EXPECT_EQ(gui->GetRoomLayer()->elements.count, 1);

    // A second room start adds nothing.
    const int32_t before = gui->elements[0]->elementId;
    UILayer_CreateAllInRoom();
    EXPECT_EQ(gui->GetRoomLayer()->elements.count, 1);
    EXPECT_EQ(gui->elements[0]->elementId, before);

    // A room layer freed behind the UI layer's back is never matched again.
    CLayer* freed = other->GetRoomLayer();
    // After this call freed serves only as an address to search for and must not be read through.
    // The UI layer has to notice on its own that its room layer is gone, since nothing tells it.
    CLayerManager::DestroyLayer(&room, freed->id);
    EXPECT_EQ(other->GetRoomLayer(), nullptr);
    EXPECT_EQ(UILayer_FindByRoomLayer(freed), nullptr);
}

TEST_F(UILayerRoom, FindByNameComparesExactly) {
    Layer("Menu", 1);
    EXPECT_NE(UILayer_FindByName("Menu"), nullptr);
    EXPECT_EQ(UILayer_FindByName("menu"), nullptr);
    // A null name is a valid question with the answer null, not a precondition of the caller.
    EXPECT_EQ(UILayer_FindByName(nullptr), nullptr);
}

// The tree is l with the sprite shown, under it the panel hidden with the sprite own, and under
// that the panel below with the sprite inner. Only hidden has display none, so inner proves that
// the state is inherited through a panel that is itself displayed.
TEST_F(UILayerRoom, DisplayNoneHidesTheWholeSubtree) {
    AddSprite(0, 8, 8);
    UILayer* l = Layer("l", 1);
    UILayerSpriteGraphic* shown = SpriteEl(l, 0);
    UILayerFlexPanel* hidden = Panel(l);
    YGNodeStyleSetDisplay(hidden->node, YGDisplayNone);
    UILayerFlexPanel* below = Panel(hidden);
    UILayerSpriteGraphic* inner = SpriteEl(below, 0);
    UILayerSpriteGraphic* own = SpriteEl(hidden, 0);
    UILayer_CreateAllInRoom();
    // Hidden elements are still created in the room; only their visible flag differs. Without this
    // check the reads below would go through null.
    for (UILayerSpriteGraphic* e : {shown, inner, own}) ASSERT_NE(RoomEl<CLayerSpriteElement>(e->elementId), nullptr);
    EXPECT_EQ(RoomEl<CLayerSpriteElement>(shown->elementId)->visible, 1);
    EXPECT_EQ(RoomEl<CLayerSpriteElement>(inner->elementId)->visible, 0);
    EXPECT_EQ(RoomEl<CLayerSpriteElement>(own->elementId)->visible, 0);
    // Showing the layer again keeps the display-none subtree hidden.
    l->SetElementsVisible(true);
    EXPECT_EQ(RoomEl<CLayerSpriteElement>(inner->elementId)->visible, 0);
    EXPECT_EQ(RoomEl<CLayerSpriteElement>(shown->elementId)->visible, 1);
}

// The two operations reach differently far. The maximum looks at the container's own elements, so
// it is 30 although the child panel holds a 50, and an empty container gives 0. The shift goes
// down into child panels: 30 becomes 35 and 50 becomes 55.
TEST_F(UILayerRoom, ElementOrderOperations) {
    UILayer* l = Layer("l", 1);
    UILayerFlexPanel* p = Panel(l);
    UILayerSpriteGraphic* a = SpriteEl(l, 0, 30);
    SpriteEl(l, 0, 10);
    UILayerSpriteGraphic* c = SpriteEl(p, 0, 50);
    EXPECT_EQ(l->GetMaxElementOrder(), 30);  // child panels are not visited
    EXPECT_EQ(Panel(l)->GetMaxElementOrder(), 0);
    l->ShiftElementOrder(5);
    EXPECT_EQ(a->elementOrder, 35);
    EXPECT_EQ(c->elementOrder, 55);
}

TEST_F(UILayerRoom, EachPassLaysOutOnlyItsKind) {
    AddSprite(0, 10, 10);
    UILayer* gui = Layer("gui", 1);
    UILayer* view = Layer("view", 2);
    UILayerSpriteGraphic* g = SpriteEl(gui, 0);
    UILayerSpriteGraphic* v = SpriteEl(view, 0);
    UILayer_CreateAllInRoom();
    gui->SetOffsetX(10);
    view->SetOffsetX(10);
    // Both layers were moved by the same 10, but this pass is for the view kind. The view sprite
    // goes to 10 and the GUI sprite stays at 0 until the pass for its own kind runs.
    UILayer_LayoutAll(Rect{0, 0, 200, 100}, kLayerKindUiView);
    // The GUI offset is not set: the layer's own offset alone moves it.
    ASSERT_EQ(g_Gui.xOffset, kGuiNoOffset);
    EXPECT_FLOAT_EQ(RoomEl<CLayerSpriteElement>(v->elementId)->x, 10);
    EXPECT_FLOAT_EQ(RoomEl<CLayerSpriteElement>(g->elementId)->x, 0);
    UILayer_LayoutAll(Rect{0, 0, 200, 100}, kLayerKindUiGui);
    EXPECT_FLOAT_EQ(RoomEl<CLayerSpriteElement>(g->elementId)->x, 10);
    EXPECT_EQ(gui->layoutKind, kLayerKindUiGui);
    EXPECT_EQ(view->layoutKind, kLayerKindUiView);

    // An invisible layer laid out before keeps its positions.
    gui->GetRoomLayer()->visible = 0;
    gui->SetOffsetX(40);
    UILayer_Relayout(gui);
    EXPECT_FLOAT_EQ(RoomEl<CLayerSpriteElement>(g->elementId)->x, 10);
    gui->GetRoomLayer()->visible = 1;
    UILayer_Relayout(gui);
    EXPECT_FLOAT_EQ(RoomEl<CLayerSpriteElement>(g->elementId)->x, 40);
}

// The sources are tried from the most specific down: the surface of the first visible view if it
// exists, then that view's port, and with views off the room's own size. Right and bottom equal
// the width and height here, 320 for a room 320 wide, and not the last pixel.
TEST_F(UILayerRoom, RoomRectComesFromTheFirstVisibleView) {
    EXPECT_EQ(UILayer_GetRoomRect().right, 320) << "views off: the room";
    room.viewsEnabled = 1;
    for (RoomView& v : room.views) v.SetDefaults();
    // View 0 is hidden so that the choice must skip it and land on view 1.
    room.views[0].visible = 0;
    room.views[1].visible = 1;
    room.views[1].cameraId = -1;
    room.views[1].portWidth = 90;
    room.views[1].portHeight = 70;
    room.views[1].surfaceId = 12345;  // no such surface: the port
    Rect r = UILayer_GetRoomRect();
    EXPECT_EQ(r.right, 90);
    EXPECT_EQ(r.bottom, 70);
    const int32_t surface = GR_Surface_Create(64, 48, -1, kSurfaceRGBA8);
    ASSERT_GE(surface, 0);
    room.views[1].surfaceId = surface;
    r = UILayer_GetRoomRect();
    EXPECT_EQ(r.right, 64) << "a target surface that exists gives its size";
    EXPECT_EQ(r.bottom, 48);
    // The surface lives in a global table and not in the fixture, so the test has to release it
    // itself.
    GR_Surface_Free(surface, true);
    room.viewsEnabled = 0;
}

// Each panel holds the sprites 40 by 10 and 60 by 5, and its size is the largest width and the
// largest height, even when they come from different sprites. That gives 60 by 10 for the free
// panel. The maximum of 50 cuts the width down, and the fixed width of 80 wins over the content.
TEST_F(UILayerRoom, LeafMeasureInEachMode) {
    AddSprite(0, 40, 10);
    AddSprite(1, 60, 5);
    UILayer* l = Layer("l", 1, 300, 100);
    // Yoga's defaults are a column with stretched children, which would widen the free panel to
    // the layer's 300. A row with flex-start alignment lets both sizes come from measuring. The
    // three widths add up to 190, so they fit in the row.
    YGNodeStyleSetFlexDirection(l->node, YGFlexDirectionRow);
    YGNodeStyleSetAlignItems(l->node, YGAlignFlexStart);
    UILayerFlexPanel* free = Panel(l);
    UILayerFlexPanel* atMost = Panel(l);
    UILayerFlexPanel* exact = Panel(l);
    YGNodeStyleSetMaxWidth(atMost->node, 50);
    YGNodeStyleSetWidth(exact->node, 80);
    for (UILayerFlexPanel* p : {free, atMost, exact}) {
        SpriteEl(p, 0);
        SpriteEl(p, 1);
    }
    // Creation also lays the layers out, which is why the node sizes can be read without a
    // separate layout call.
    UILayer_CreateAllInRoom();
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(free->node), 60);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetHeight(free->node), 10);  // the tallest, independently
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(atMost->node), 50);
    EXPECT_FLOAT_EQ(YGNodeLayoutGetWidth(exact->node), 80);
}

// The outer panel covers 10 to 109 on both axes. The inner one starts at 10 + 50 = 60 and would
// reach 159, so the shared part is 60 to 109. The draw data holds left, top, right and bottom, the
// last two being the last pixel inside.
TEST_F(UILayerRoom, NestedClipsIntersectAndAnEarlierBlockIsKept) {
    AddSprite(0, 4, 4);
    UILayer* l = Layer("l", 2, 300, 300);  // laid out to the room, 320 x 240
    UILayerFlexPanel* outer = Panel(l);
    Fix(outer->node, 10, 10, 100, 100);
    outer->clipContents = 1;
    UILayerFlexPanel* inner = Panel(outer);
    Fix(inner->node, 50, 50, 100, 100);
    inner->clipContents = 1;
    UILayerSpriteGraphic* e = SpriteEl(inner, 0);
    UILayerSpriteGraphic* free = SpriteEl(l, 0);
    UILayer_CreateAllInRoom();
    const float* d = RoomEl<CLayerSpriteElement>(e->elementId)->drawData;
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d[0], 60);
    EXPECT_FLOAT_EQ(d[1], 60);
    EXPECT_FLOAT_EQ(d[2], 109);
    EXPECT_FLOAT_EQ(d[3], 109);
    // Without a clipping panel above it the element gets no block at all, so null means unclipped.
    EXPECT_EQ(RoomEl<CLayerSpriteElement>(free->elementId)->drawData, nullptr);
    // Clipping switched off: the block from before stays.
    inner->clipContents = 0;
    outer->clipContents = 0;
    // This relayout finds no clipping panel any more, yet it neither clears nor rewrites the
    // element's draw data. Code that reads the block cannot take it as proof that a panel clips
    // now.
    UILayer_Relayout(l);
    d = RoomEl<CLayerSpriteElement>(e->elementId)->drawData;
    ASSERT_NE(d, nullptr);
    EXPECT_FLOAT_EQ(d[2], 109);
}

// Tiling along one axis limits the drawing to the panel's span on that axis only. The panel starts
// at 10 and is 40 wide, so the clip runs from 10 to 49, while top and bottom are taken over from
// the parent as they are, 0 and 240.
TEST_F(UILayerRoom, TilingSpriteGetsItsOwnSpanAsClip) {
    AddSprite(0, 4, 4);
    UILayer* l = Layer("l", 2, 300, 300);  // laid out to the room, 320 x 240
    UILayerFlexPanel* p = Panel(l);
    Fix(p->node, 10, 20, 40, 30);
    UILayerSpriteGraphic* e = SpriteEl(p, 0);
    e->flex.flexTileHorizontal = true;
    UILayer_CreateAllInRoom();
    const auto* s = RoomEl<CLayerSpriteElement>(e->elementId);
    ASSERT_NE(s->drawData, nullptr);
    EXPECT_FLOAT_EQ(s->drawData[0], 10);
    EXPECT_FLOAT_EQ(s->drawData[2], 49);
    EXPECT_FLOAT_EQ(s->drawData[1], 0);    // the parent's clip rectangle:
    EXPECT_FLOAT_EQ(s->drawData[3], 240);  // the layout rectangle
    EXPECT_EQ(s->tileHorizontal, 1);
    // The tile area stores a start and a size, so its third value is the width 40, where the clip
    // block above holds the last pixel 49.
    EXPECT_FLOAT_EQ(s->tileArea[0], 10);
    EXPECT_FLOAT_EQ(s->tileArea[2], 40);
}

// The sprite is 32 by 16 and the panel 100 by 100. The axes would allow 100 / 32 = 3.125 and 100 /
// 16 = 6.25; keeping the aspect takes the smaller for both. The scaled height is then 16 * 3.125 =
// 50, and the 50 left over is split evenly, which puts y at 25.
TEST_F(UILayerRoom, InstanceStretchedWithKeptAspect) {
    CSprite s;
    s.width = 32;
    s.height = 16;
    Sprite_Insert(0, s, nullptr);
    UILayer* l = Layer("l", 1, 300, 300);
    UILayerFlexPanel* p = Panel(l);
    Fix(p->node, 0, 0, 100, 100);
    auto e = std::make_unique<UILayerInstance>();
    e->instanceObjectIndex = 0;
    e->flex.flexStretchWidth = e->flex.flexStretchHeight = e->flex.flexStretchKeepAspect = true;
    UILayerInstance* inst = e.get();
    p->elements.push_back(std::move(e));
    UILayer_CreateAllInRoom();
    CInstance* i = Instance_FindById(inst->instanceId);
    ASSERT_NE(i, nullptr);
    // The sprite is set on the live instance after creation, so the expected scale can only come
    // from the relayout that follows, which has to read the instance's current sprite.
    i->spriteIndex = 0;
    UILayer_Relayout(l);
    EXPECT_FLOAT_EQ(i->imageXScale, 3.125f);
    EXPECT_FLOAT_EQ(i->imageYScale, 3.125f);
    EXPECT_FLOAT_EQ(i->x, 0);
    EXPECT_FLOAT_EQ(i->y, 25);
    EXPECT_NE(CLayerManager::GetElementFromID(&room, inst->elementId), nullptr);
}

// With the counter at 100, the element without a preset gets 101, the first preset gets its 150,
// and the second request for 150 gets 151. The counter ends at 151, so ids handed out later cannot
// meet a preset. The fresh id comes from before the presets although the counter jumps past them
// afterwards.
TEST_F(UILayerRoom, PresetInstanceIds) {
    UILayer* l = Layer("l", 1);
    // Read before creation, because creating the layers moves the counter.
    const int32_t counter = g_InstanceIdCounter;
    auto add = [&](int32_t preset) {
        auto e = std::make_unique<UILayerInstance>();
        e->presetInstanceId = preset;
        UILayerInstance* raw = e.get();
        l->elements.push_back(std::move(e));
        return raw;
    };
    UILayerInstance* fresh = add(-1);
    UILayerInstance* preset = add(counter + 50);
    UILayerInstance* clash = add(counter + 50);
    UILayer_CreateAllInRoom();
    EXPECT_EQ(fresh->instanceId, counter + 1);
    EXPECT_EQ(preset->instanceId, counter + 50);
    EXPECT_EQ(clash->instanceId, counter + 51);  // an id in use takes a new one past every preset
    EXPECT_EQ(g_InstanceIdCounter, counter + 51);
}

// The width scale is 100 / 20 = 5. The height is not stretched, but the element's own scaleY of 4
// is not kept either: the room element ends with 1.
TEST_F(UILayerRoom, SequenceStretchedInWidthLosesItsVerticalScale) {
    CSequence seq;
    seq.index = 3;
    seq.width = 20;
    seq.height = 10;
    CSequenceManager::AddSequence(&seq);
    UILayer* l = Layer("l", 1, 300, 300);
    UILayerFlexPanel* p = Panel(l);
    Fix(p->node, 0, 0, 100, 50);
    auto e = std::make_unique<UILayerSequenceGraphic>();
    e->sequenceIndex = 3;
    e->scaleY = 4;
    e->flex.flexStretchWidth = true;
    UILayerSequenceGraphic* raw = e.get();
    p->elements.push_back(std::move(e));
    // An empty sequence beside it: no scale from a zero size.
    CSequence empty;
    empty.index = 4;
    CSequenceManager::AddSequence(&empty);
    auto z = std::make_unique<UILayerSequenceGraphic>();
    z->sequenceIndex = 4;
    // A sequence that was given no size would make each stretch factor a division by zero, and
    // with the aspect kept a bad factor could spread to both axes. The check below asks only that
    // the scales are finite, not for a certain value.
    z->flex.flexStretchWidth = z->flex.flexStretchHeight = z->flex.flexStretchKeepAspect = true;
    UILayerSequenceGraphic* zero = z.get();
    p->elements.push_back(std::move(z));
    UILayer_CreateAllInRoom();
    const auto* q = RoomEl<CLayerSequenceElement>(raw->elementId);
    ASSERT_NE(q, nullptr);
    EXPECT_FLOAT_EQ(q->xScale, 5);
    EXPECT_FLOAT_EQ(q->yScale, 1);
    const auto* qz = RoomEl<CLayerSequenceElement>(zero->elementId);
    ASSERT_NE(qz, nullptr);
    EXPECT_TRUE(std::isfinite(qz->xScale) && std::isfinite(qz->yScale));
    // Both sequences are locals that end with the test body, before TearDown runs, so waiting for
    // its destroy call would be too late.
    UILayer_DestroyAll();  // the elements go before the sequences
}

// Both stretch flags are on, yet the room element keeps the scales 2 and 3 from the text item,
// because wrapping switches the stretch off.
TEST_F(UILayerRoom, WrappedTextIgnoresStretchAndAMissingRoomElementMeasuresZero) {
    UILayer* l = Layer("l", 2, 300, 200);
    UILayerFlexPanel* p = Panel(l);
    Fix(p->node, 0, 0, 100, 50);
    auto t = std::make_unique<UILayerTextItem>();
    t->textText = "Spores and hyphae";
    t->textWrap = true;
    t->textFrameWidth = 40;
    t->textScaleX = 2;
    t->textScaleY = 3;
    t->flex.flexStretchWidth = t->flex.flexStretchHeight = true;
    UILayerTextItem* text = t.get();
    p->elements.push_back(std::move(t));
    UILayer_CreateAllInRoom();
    auto* e = RoomEl<CLayerTextElement>(text->elementId);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->xScale, 2);
    EXPECT_FLOAT_EQ(e->yScale, 3);
    // Removes only the room element. The text item keeps the old id, so Measure looks up an
    // element that no longer exists and must answer 0 by 0, whatever size it is offered.
    CLayerManager::RemoveElement(&room, text->elementId, false, false, false);
    const YGSize s = text->Measure(p->node, 100, 50);
    EXPECT_FLOAT_EQ(s.width, 0);
    EXPECT_FLOAT_EQ(s.height, 0);
}

TEST_F(UILayerRoom, DestroyAllRemovesTheRoomLayers) {
    AddSprite(0, 4, 4);
    UILayer* l = Layer("l", 2);
    SpriteEl(l, 0);
    UILayer_CreateAllInRoom();
    // Taken as a plain number beforehand, since neither l nor its room layer may be touched after
    // the destroy call.
    const int32_t id = l->GetRoomLayer()->id;
    UILayer_DestroyAll();
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, id), nullptr);
    EXPECT_TRUE(uiLayers.empty());
    EXPECT_EQ(uiLayersInRoom, 0);
}

}  // namespace

namespace uilayer_room_life {

using namespace vn::uilayer;

// UI layers through real room starts and changes.
class UILayerRoomLife : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        Layers_InstallServices();
        // With these services installed the room start makes the UI layers itself, so the test
        // below never calls UILayer_CreateAllInRoom.
        UILayer_InstallServices();
    }
    void TearDown() override {
        // The UI layers go before the room copies and before the room layers kept aside between
        // rooms, as they refer to layers in both places.
        UILayer_DestroyAll();
        Run_FreeRoomCopies();
        CLayerManager::FreeKeptUILayers();
        RoomWorld::TearDown();
    }
};

// The first room has one instance of its own and the second has none, so what is found after the
// change must have been carried over. The layer goes into uiLayers before the run starts, because
// the room start works through that list.
TEST_F(UILayerRoomLife, FirstRoomStartMakesTheLayersOnceAndRoomChangesCarryThem) {
    TracedObject(0, "obj_a");
    TracedObject(1, "obj_ui");
    datafile::RoomRecord first = NamedRoom("rm_0"), second = NamedRoom("rm_1");
    first.instances = {Placed(0, 100001)};
    LoadRooms({first, second});
    auto* l = new UILayer();
    l->node = FlexPanel_NewNode(l);
    l->name = "hud";
    l->kind = 1;
    uiLayers.push_back(l);
    auto e = std::make_unique<UILayerInstance>();
    e->instanceObjectIndex = 1;
    UILayerInstance* inst = e.get();
    l->elements.push_back(std::move(e));

    Run_Start(false);
    ASSERT_NE(g_RunRoom, nullptr);
    CLayer* roomLayer = l->GetRoomLayer();
    ASSERT_NE(roomLayer, nullptr);
    EXPECT_EQ(roomLayer->kind, kLayerKindUiGui);
    const int32_t id = inst->instanceId;
    ASSERT_NE(Instance_FindById(id), nullptr);
    // The room start runs the UI instance's events once, after the room's own.
    const std::vector<std::string> started(RoomTrace().begin(), RoomTrace().begin() + 4);
    EXPECT_EQ(started, (std::vector<std::string>{"obj_a PreCreate", "obj_a Create", "obj_ui PreCreate",
                                                 "obj_ui Create"}));
    EXPECT_EQ(std::count(RoomTrace().begin(), RoomTrace().end(), "obj_ui Create"), 1);

    Room_Goto(1);
    // Room_Goto only asks for the change; this call carries it out. From here on g_RunRoom is the
    // second room, and the layer must be looked up there.
    EXPECT_FALSE(Run_HandleNewRoom());
    EXPECT_EQ(l->GetRoomLayer(), CLayerManager::GetLayerFromName(g_RunRoom, "hud"));
    ASSERT_NE(l->GetRoomLayer(), nullptr);
    EXPECT_EQ(l->GetRoomLayer()->elements.count, 1);
    EXPECT_NE(Instance_FindById(id), nullptr);
    EXPECT_EQ(inst->instanceId, id);
    // Still one Create in the trace: the instance moved with its id and was not made a second
    // time.
    EXPECT_EQ(std::count(RoomTrace().begin(), RoomTrace().end(), "obj_ui Create"), 1);
}

}  // namespace uilayer_room_life
