// The layer property builtins (visibility, offsets, speeds, scripts, shader),
// the flex-panel node of a UI layer, and element queries and moves by id.
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Object/Instance.h"
#include "runner/Room/LayerBuiltins.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/UILayer/UILayer.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace layer_properties_test {

using namespace vn::uilayer;

// Kind and flags are set before RValue_InitString runs, so the initialiser starts from a known
// undefined value and not from whatever the fresh RValue holds.
RValue Str(const char* s) {
    RValue v;
    v.flags = 0;
    v.kind = VALUE_UNDEFINED;
    RValue_InitString(&v, s);
    return v;
}

// Builds a layer argument that names the layer by id through a reference. The element test needs
// this for a layer it did not name itself; the other tests pass the layer name as a string.
RValue LayerRefValue(int32_t id) {
    RValue v = Undefined();
    LayerRef_Set(&v, id);
    return v;
}

// Gives every test a 320 by 240 room set as g_RunRoom, with the layer and UI layer services
// installed and the layer builtins registered. Tests call builtins by name through Call, as a
// script would, then check the result, g_LastErrorMessage, the warnings printed since Mark, or the
// layer objects themselves.
class LayerProperties : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        Layers_InstallServices();
        UILayer_InstallServices();
        // The function table is emptied before registration, so entries left by another test
        // cannot mix with the ones added next.
        Function_FreeTable();
        Builtins_RegisterLayers();
        g_LastErrorMessage[0] = 0;
        // Reset like the error buffer above, so a value left by an earlier test does not carry
        // into this one.
        g_LayerTargetRoom = -1;
        room.width = 320;
        room.height = 240;
        // Object index 0 is the one the tests pass as the last argument when they create
        // instances.
        AddObject(0, "obj_a");
    }
    void TearDown() override {
        // Results are returned by reference and held by calls, so they are dropped first, while
        // the room and layers still exist.
        calls.Clear();
        g_RunRoom = &room;
        // UI layers go before the room's instances and layers, because their elements have
        // counterparts in the room that must still be there while they are torn down.
        UILayer_DestroyAll();
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        Layer_FreeScriptInstance();
        Sprite_ResetTable();
        Function_FreeTable();
        RoomWorld::TearDown();
    }
    // Clears the error text first, so whatever g_LastErrorMessage holds afterwards comes from this
    // call alone. The result is a reference into calls; the tests finish reading it before they
    // make the next call.
    const RValue& Call(const char* name, std::vector<RValue> args = {}) {
        g_LastErrorMessage[0] = 0;
        return calls.Call(name, std::move(args));
    }
    // Reads val without checking the kind, so it suits only builtins that return a number.
    double Real(const char* name, std::vector<RValue> args = {}) { return Call(name, std::move(args)).val; }
    // The warnings since the last mark.
    std::string Warnings() const { return std::string(released.Text()).substr(m_mark); }
    // Remembers how much text has been released so far. Warnings cuts the text at that length, so
    // a test sees just what was printed after its last Mark; without one, the mark of 0 returns
    // everything.
    void Mark() { m_mark = std::strlen(released.Text()); }
    size_t m_mark = 0;

    // A UI layer of the kind with one instance element, in the room.
    UILayer* UiWithInstance(const char* name, int32_t kind) {
        auto* l = new UILayer();
        l->node = FlexPanel_NewNode(l);
        l->name = name;
        l->kind = kind;
        uiLayers.push_back(l);
        l->elements.push_back(std::make_unique<UILayerInstance>());
        // The layer is already in uiLayers, so the size is its position counted from one: 1 for
        // the first layer, 2 for the second. The element is attached before this call so that
        // building the room layer also creates its instance.
        l->CreateRoomLayer(int32_t(uiLayers.size()));
        return l;
    }

    BuiltinCalls calls;
};

TEST_F(LayerProperties, CountMessagesAndDefaults) {
    struct Case {
        const char* name;
        const char* message;
        double fallback;
    } cases[] = {
        {"layer_set_visible", "layer_set_visible() - wrong number of arguments", -1},
        {"layer_get_visible", "layer_get_visible() - wrong number of arguments", 0},
        {"layer_x", "layer_x() - wrong number of arguments", -1},
        {"layer_y", "layer_y() - wrong number of arguments", -1},
        {"layer_get_x", "layer_get_x() - wrong number of arguments", 0},
        {"layer_get_y", "layer_get_y() - wrong number of arguments", 0},
        {"layer_hspeed", "layer_hspeed() - wrong number of arguments", -1},
        {"layer_vspeed", "layer_vspeed() - wrong number of arguments", -1},
        {"layer_get_hspeed", "layer_get_hspeed() - wrong number of arguments", 0},
        {"layer_get_vspeed", "layer_get_vspeed() - wrong number of arguments", 0},
        {"layer_script_begin", "layer_script_begin() - wrong number of arguments", -1},
        {"layer_script_end", "layer_script_end() - wrong number of arguments", -1},
        {"layer_shader", "layer_shader() - wrong number of arguments", -1},
        {"layer_get_all_elements", "layer_get_all_elements() - takes one argument", -1},
        {"layer_get_element_layer", "layer_get_element_layer() - takes a single parameter", -1},
        {"layer_get_element_type", "layer_get_element_type() - takes a single parameter", -1},
        {"layer_element_move", "layer_element_move() - takes two parameters", -1},
    };
    for (const Case& c : cases) {
        // Three arguments are too many for every builtin in the table, so each must report the
        // count and return its fallback: 0 for the property getters, -1 for the rest.
        std::vector<RValue> many = {Num(1), Num(2), Num(3)};
        const RValue& r = Call(c.name, many);
        EXPECT_STREQ(g_LastErrorMessage, c.message) << c.name;
        EXPECT_EQ(r.val, c.fallback) << c.name;
    }
    // These four are called with no arguments, and only the message is compared, not the returned
    // value.
    for (const char* name : {"layer_get_script_begin", "layer_get_script_end", "layer_get_shader",
                             "layer_get_flexpanel_node"}) {
        Call(name, {});
        EXPECT_EQ(std::string(g_LastErrorMessage), std::string(name) + "() - wrong number of arguments");
    }
}

TEST_F(LayerProperties, MissingLayersAndElementsWarnAsTheTableSays) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* warning;  // null: silent
    } cases[] = {
        {"layer_set_visible", {Str("none"), Num(1)}, "layer_set_visible() - could not find specified layer in current room\n"},
        {"layer_get_visible", {Str("none")}, "layer_get_visible() - could not find specified layer in current room\n"},
        {"layer_get_all_elements", {Str("none")}, "layer_get_all_elements() - can't find specified layer\n"},
        {"layer_get_element_layer", {Num(999)}, "layer_get_element_layer() - can't find specified element\n"},
        {"layer_get_element_type", {Num(999)}, "layer_get_element_type() - can't find specified element\n"},
        {"layer_element_move", {Num(999), Str("none")}, "layer_element_move() - can't find specified element\n"},
        {"layer_x", {Str("none"), Num(3)}, nullptr},
        {"layer_hspeed", {Str("none"), Num(3)}, nullptr},
        {"layer_script_begin", {Str("none"), Num(3)}, nullptr},
    };
    for (Case& c : cases) {
        Mark();
        Call(c.name, c.args);
        // A warning row only needs its text somewhere in the output, while a silent row must print
        // nothing at all.
        if (c.warning != nullptr) EXPECT_NE(Warnings().find(c.warning), std::string::npos) << c.name << Warnings();
        else EXPECT_EQ(Warnings(), "") << c.name;
    }
    // A real element gets the call past the element check, so the missing target layer is what
    // gets reported. In the table row where both are missing, the element is reported first.
    CLayer* l = CLayerManager::AddLayer(&room, 10, "plain", kLayerKindRoom);
    CInstance* i = room.CreateInstanceOnLayer(0, 0, l, 0);
    ASSERT_NE(i, nullptr);
    // The builtins take the element id, which is not the instance id; the room's map leads from
    // one to the other.
    const int32_t element = RoomInstanceElementMap_Find(&room, i->id)->id;
    Mark();
    Call("layer_element_move", {Num(element), Str("none")});
    EXPECT_NE(Warnings().find("layer_element_move() - can't find target layer\n"), std::string::npos) << Warnings();
}

TEST_F(LayerProperties, OffsetsSpeedsScriptsAndShader) {
    CLayer* l = CLayerManager::AddLayer(&room, 10, "plain", kLayerKindRoom);
    Call("layer_x", {Str("plain"), Num(0.1)});
    EXPECT_EQ(Real("layer_get_x", {Str("plain")}), 0.10000000149011612);  // stored as a 32-bit float
    Call("layer_vspeed", {Str("plain"), Num(-2)});
    EXPECT_EQ(Real("layer_get_vspeed", {Str("plain")}), -2);
    EXPECT_EQ(l->vSpeed, -2);

    const RValue& shader = Call("layer_get_shader", {Str("plain")});
    EXPECT_EQ(RValue_Kind(&shader), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&shader), 0x01000008u);
    // The getter returns a reference even before a shader is set, with index -1 standing for none.
    // The setter below takes the plain number 4, and the getter then gives a reference with index
    // 4.
    EXPECT_EQ(RValue_RefIndex(&shader), -1);
    Call("layer_shader", {Str("plain"), Num(4)});
    EXPECT_EQ(RValue_RefIndex(&Call("layer_get_shader", {Str("plain")})), 4);

    // -1 is stored, means no script, and makes no layer-script instance.
    Call("layer_script_begin", {Str("plain"), Num(-1)});
    // Has to be checked before a real script is set, since the instance exists after that.
    EXPECT_EQ(Layer_PeekScriptInstance(), nullptr);
    EXPECT_EQ(Real("layer_get_script_begin", {Str("plain")}), -1);
    // A string is not accepted as a script reference, so this reports an error of its own instead
    // of a missing layer.
    Call("layer_script_begin", {Str("plain"), Str("scr")});
    EXPECT_STREQ(g_LastErrorMessage, "layer_script_begin :: invalid script reference");
    Call("layer_script_end", {Str("plain"), Num(3)});
    EXPECT_NE(Layer_PeekScriptInstance(), nullptr);
    EXPECT_EQ(Real("layer_get_script_end", {Str("plain")}), 3);
}

TEST_F(LayerProperties, UiLayerOffsetsAndVisibility) {
    AddObject(0, "obj_a");
    UILayer* gui = UiWithInstance("Hud", 1);
    UILayer* view = UiWithInstance("View", 2);
    CLayer* roomView = view->GetRoomLayer();
    ASSERT_NE(roomView, nullptr);
    Call("layer_x", {Str("Hud"), Num(12)});
    EXPECT_FLOAT_EQ(gui->GetOffsetX(), 12);
    // The offset of a UI layer is kept on the UILayer. The room layer's own xOffset stays 0, and
    // layer_get_x still answers 12.
    EXPECT_EQ(gui->GetRoomLayer()->xOffset, 0);
    EXPECT_EQ(Real("layer_get_x", {Str("Hud")}), 12);
    EXPECT_EQ(gui->laidOut, 0) << "no layout from layer_x";

    CInstance* inst = Instance_FindById(static_cast<UILayerInstance*>(view->elements[0].get())->instanceId);
    ASSERT_NE(inst, nullptr);
    // The same value: nothing happens.
    Call("layer_set_visible", {Str("View"), Num(1)});
    // The layer starts visible, so setting 1 again must not trigger a layout. The real change from
    // 0 to 1 further down is what raises laidOut to 1.
    EXPECT_EQ(view->laidOut, 0);
    Call("layer_set_visible", {Str("View"), Num(0)});
    EXPECT_EQ(roomView->visible, 0);
    // Hiding the layer deactivates its instance, and showing it again clears the flag.
    EXPECT_NE(inst->instanceFlags & kInstanceDeactivated, 0u);
    EXPECT_EQ(Real("layer_get_visible", {Str("View")}), 0);
    Call("layer_set_visible", {Str("View"), Num(1)});
    EXPECT_EQ(inst->instanceFlags & kInstanceDeactivated, 0u);
    EXPECT_EQ(view->laidOut, 1);
    EXPECT_EQ(view->layoutKind, kLayerKindUiView);
    // The layout rectangle of this view layer ends at the room width of 320 from SetUp.
    EXPECT_FLOAT_EQ(view->layoutRect.right, 320);

    const RValue& node = Call("layer_get_flexpanel_node", {Str("Hud")});
    EXPECT_EQ(RValue_Kind(&node), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&node), 0x08000007u);
    EXPECT_EQ(RValue_RefIndex(&node), FlexPanel_Context(gui->GetRootNode())->id);
    // The name lookup is case-sensitive: "hud" does not find "Hud", and the result is undefined.
    EXPECT_EQ(RValue_Kind(&Call("layer_get_flexpanel_node", {Str("hud")})), uint32_t(VALUE_UNDEFINED));
}

TEST_F(LayerProperties, ElementQueriesAndMoves) {
    CLayer* target = CLayerManager::AddLayer(&room, 50, "target", kLayerKindRoom);
    // Both instances ask for depth 20, where no layer exists yet, so they share one layer made for
    // that depth, which then holds 2 elements.
    CInstance* keep = room.CreateInstanceAtDepth(0, 0, 20, 0);
    CInstance* gone = room.CreateInstanceAtDepth(0, 0, 20, 0);
    CLayer* dynamic = CLayerManager::GetLayerFromID(&room, keep->layer);
    ASSERT_NE(dynamic, nullptr);
    ASSERT_EQ(dynamic->elements.count, 2);
    // The flag is set by hand to show that destroyed instances are left out: the layer holds 2
    // elements but the array has length 1. It is cleared again below so that this instance can
    // take part in the moves.
    gone->instanceFlags |= kInstanceDestroyed;
    const RValue& all = Call("layer_get_all_elements", {LayerRefValue(dynamic->id)});
    ASSERT_EQ(RValue_Kind(&all), uint32_t(VALUE_ARRAY));
    ASSERT_EQ(all.pRefArray->length, 1);
    const int32_t keepElement = RoomInstanceElementMap_Find(&room, keep->id)->id;
    EXPECT_EQ(all.pRefArray->items[0].val, keepElement);
    gone->instanceFlags &= ~kInstanceDestroyed;

    EXPECT_EQ(Real("layer_get_element_type", {Num(keepElement)}), eLayerElement_Instance);
    EXPECT_EQ(Real("layer_get_element_layer", {Num(keepElement)}), dynamic->id);
    CLayerElementBase* e = CLayerManager::GetElementFromID(&room, keepElement);
    e->type |= kLayerElementPendingBit;
    // The type is returned with the pending bit still in it, so a pending instance element reads
    // as 65536 plus the plain type.
    EXPECT_EQ(Real("layer_get_element_type", {Num(keepElement)}), 65536 + eLayerElement_Instance);
    e->type &= ~kLayerElementPendingBit;

    const int32_t goneElement = RoomInstanceElementMap_Find(&room, gone->id)->id;
    for (int32_t id : {keepElement, goneElement}) Call("layer_element_move", {Num(id), Str("target")});
    EXPECT_EQ(CLayerManager::GetLayerFromID(&room, dynamic->id), dynamic) << "the emptied dynamic layer stays";
    EXPECT_EQ(dynamic->elements.count, 0);
    EXPECT_EQ(target->elements.count, 2);
    EXPECT_EQ(keep->layer, target->id);
    // The target layer lies at depth 50, yet the moved instance keeps its own 20; only its layer
    // id changes.
    EXPECT_EQ(keep->depth, 20) << "the depth is kept";
    EXPECT_EQ(Real("layer_get_element_layer", {Num(keepElement)}), target->id);
}

TEST_F(LayerProperties, SpriteBuiltinsMoveTheirUiElement) {
    CSprite sprite;
    sprite.width = 8;
    sprite.height = 8;
    Sprite_Insert(0, sprite, nullptr);
    auto* l = new UILayer();
    l->node = FlexPanel_NewNode(l);
    l->name = "Hud";
    l->kind = 2;
    uiLayers.push_back(l);
    auto g = std::make_unique<UILayerSpriteGraphic>();
    // The raw pointer is taken before the move, because the layer's element list owns the object
    // afterwards and g is empty.
    UILayerSpriteGraphic* e = g.get();
    l->elements.push_back(std::move(g));
    // Builds the room side of the layer, which gives the UI element the elementId used for the
    // lookup next.
    UILayer_CreateAllInRoom();
    auto* re = static_cast<CLayerSpriteElement*>(CLayerManager::GetElementFromID(&room, e->elementId));
    ASSERT_NE(re, nullptr);
    EXPECT_FLOAT_EQ(re->x, 0);
    Call("layer_sprite_x", {Num(e->elementId), Num(30)});
    EXPECT_FLOAT_EQ(e->offsetX, 30) << "the UI element's offset moves, not the room element";
    // The room element takes up the new offset only when the layer is laid out again, going from 0
    // to 30.
    UILayer_Relayout(l);
    EXPECT_FLOAT_EQ(re->x, 30);
    Sprite_ResetTable();
}

}  // namespace layer_properties_test
