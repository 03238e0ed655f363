// UI elements as script structs: the readers' defaults and errors, the
// unknown-property check, instance variables, and ToStruct read back.
#include <gtest/gtest.h>

#include <cmath>

#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "tests/runner/UILayer/FlexWorld.h"

namespace {

using namespace vn::uilayer;

// Fixture for reading elements from script structs without any room. Read wraps the given items in
// an array and runs the reader on a fresh panel, so a test sees both the error text and the
// elements that were made before the error.
class UILayerStruct : public FlexWorld {
protected:
    // The elements a "layerElements" array of the items makes on a panel.
    UILayerContainer* Read(std::vector<RValue> items) {
        auto* panel = new UILayerFlexPanel();
        panel->node = FlexPanel_NewNode(panel);
        RValue arr = Array(std::move(items));
        // Keeps the array reachable through the fixture after this method returns, instead of
        // leaving it to the local variable.
        held.push_back(arr);
        FlexStruct_ReadElements(panel, &arr);
        return panel;
    }
};

// Each struct carries its type and the one or two keys its kind needs, so the other values come
// from the defaults. These differ by kind: a sprite starts white with alpha 1, while text,
// instance and sequence start from zero in the colour or alpha values checked here.
TEST_F(UILayerStruct, MissingKeysTakeTheTableDefaults) {
    UILayerContainer* c = Read({Make({{"type", Str("Sprite")}, {"spriteIndex", Ref(0x01000001, 1)}}),
                                Make({{"type", Str("Text")}, {"textFontIndex", Num(font)}, {"textText", Str("hi")}}),
                                Make({{"type", Str("Instance")}, {"instanceObjectIndex", Num(0)}}),
                                Make({{"type", Str("Sequence")}, {"sequenceIndex", Num(sequence->index)}})});
    EXPECT_EQ(Error(), "");
    ASSERT_EQ(c->elements.size(), 4u);
    // Each struct type makes its own element class.
    const auto* sprite = dynamic_cast<UILayerSpriteGraphic*>(c->elements[0].get());
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->kind, UILayerElement::Kind::Sprite);
    EXPECT_EQ(sprite->spriteIndex, 1);
    EXPECT_EQ(sprite->colour, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(sprite->alpha, 1);
    EXPECT_FLOAT_EQ(sprite->scaleX, 1);
    EXPECT_FLOAT_EQ(sprite->scaleY, 1);
    EXPECT_FLOAT_EQ(sprite->imageSpeed, 1);
    EXPECT_EQ(sprite->flex.flexAnchor, 0);
    EXPECT_TRUE(sprite->flex.flexVisible);
    // Reading makes only the UI element. The id stays -1 until a room element exists for it.
    EXPECT_EQ(sprite->elementId, -1);
    const auto* text = static_cast<UILayerTextItem*>(c->elements[1].get());
    EXPECT_EQ(text->textText, "hi");
    EXPECT_EQ(text->textColour, 0u);
    EXPECT_FLOAT_EQ(text->alpha, 0);
    const auto* inst = static_cast<UILayerInstance*>(c->elements[2].get());
    EXPECT_FLOAT_EQ(inst->instanceImageIndex, 1);
    EXPECT_FLOAT_EQ(inst->alpha, 0);
    // -1 stands for none in this field and the two code fields below, because 0 is a usable index.
    EXPECT_EQ(inst->presetInstanceId, -1);
    EXPECT_EQ(inst->creationCode, -1);
    EXPECT_EQ(inst->preCreateCode, -1);
    EXPECT_EQ(inst->instanceVariables, nullptr);
    const auto* seq = dynamic_cast<UILayerSequenceGraphic*>(c->elements[3].get());
    ASSERT_NE(seq, nullptr);
    EXPECT_EQ(seq->kind, UILayerElement::Kind::Sequence);
    EXPECT_EQ(seq->colour, 0u);
}

// The cases cover a missing key, an unknown name, an unknown property and a reference that does
// not fit. The made count tells how far the reader came before it raised the error.
TEST_F(UILayerStruct, BadItemsRaiseTheirErrors) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, RValue>> members;
        const char* error;
        size_t made;  // elements made before the error
    };
    std::vector<Case> cases;
    cases.push_back({"no textText", {{"type", Str("Text")}, {"textFontIndex", Num(font)}},
                     "Required key 'textText' missing in flexpanel struct", 0});
    cases.push_back({"no type", {{"spriteIndex", Num(0)}}, "Required key 'type' missing in flexpanel struct", 0});
    // Type names are compared exactly, so a small first letter is enough to be refused.
    cases.push_back({"unknown type", {{"type", Str("sprite")}, {"spriteIndex", Num(0)}},
                     "Unknown layer element type 'sprite' in flexpanel element data", 0});
    cases.push_back({"Center", {{"type", Str("Sprite")}, {"spriteIndex", Num(0)}, {"flexAnchor", Str("MiddleCenter")}},
                     "Invalid enum constant 'MiddleCenter' in flexpanel struct", 0});
    // The only case that leaves an element behind: the check for unknown properties runs after the
    // element has been built and added to the panel. Callers cannot take an error to mean that the
    // panel is unchanged.
    cases.push_back({"misspelt colour", {{"type", Str("Sprite")}, {"spriteIndex", Num(0)}, {"spriteColor", Num(5)}},
                     "Unknown property 'spriteColor' in flexpanel element data", 1});
    cases.push_back({"no such font", {{"type", Str("Text")}, {"textFontIndex", Num(40)}, {"textText", Str("x")}},
                     "invalid reference to (font) - requested 40", 0});
    cases.push_back({"no such sprite", {{"type", Str("Sprite")}, {"spriteIndex", Ref(0x01000001, 9)}},
                     "invalid reference to (sprite) - requested 9", 0});
    // Index 0 is a valid object, as the plain number in the next case shows. The reference is
    // refused for its type alone, before the index could be mistaken for an object's.
    cases.push_back({"sprite ref for an object", {{"type", Str("Instance")}, {"instanceObjectIndex", Ref(0x01000001, 0)}},
                     "invalid reference to (object)", 0});
    cases.push_back({"variables not a struct",
                     {{"type", Str("Instance")}, {"instanceObjectIndex", Num(0)}, {"instanceVariables", Num(3)}},
                     "'instanceVariables' in flexpanel element data must be a struct", 0});
    for (Case& c : cases) {
        // A new panel for each case keeps the made counts apart.
        UILayerContainer* panel = Read({Make(std::move(c.members))});
        EXPECT_NE(Error().find(c.error), std::string::npos) << c.what << ": " << Error();
        EXPECT_EQ(panel->elements.size(), c.made) << c.what;
    }
    // An item that is not a struct is never read as one, and stops the array.
    UILayerContainer* panel = Read({Num(4), Make({{"type", Str("Sprite")}, {"spriteIndex", Num(0)}})});
    EXPECT_EQ(Error(), "'layerElements' item 0 in flexpanel data must be a struct");
    EXPECT_TRUE(panel->elements.empty());
}

// The position in this list is the stored number, row by row from TopLeft at 0 to BottomRight at
// 8, with Custom last at 9. Changing the order would change what saved anchor numbers mean.
TEST_F(UILayerStruct, AnchorNamesAndTheCentreSpelling) {
    const char* names[] = {"TopLeft",    "TopCentre",  "TopRight",     "MiddleLeft",  "MiddleCentre",
                           "MiddleRight", "BottomLeft", "BottomCentre", "BottomRight", "Custom"};
    for (int32_t k = 0; k < 10; ++k) {
        RValue v = Str(names[k]);
        EXPECT_EQ(FlexStruct_ParseOrigin(&v), k) << names[k];
        RValue_FreeIfCounted(&v);
    }
}

// Methods bound to the given struct run on the element's copy.
RValue& SelfName(CInstance* self, CInstance*, RValue& result, int32_t, RValue**) {
    // Without a self the result is -1; with one it is the low 16 bits of the address, which a
    // double holds exactly.
    result.val = self != nullptr ? double(reinterpret_cast<uintptr_t>(self) & 0xFFFF) : -1;
    result.kind = VALUE_NUMBER;
    return result;
}

TEST_F(UILayerStruct, InstanceVariablesAreCopiedWithMethodsRebound) {
    // The reader gets a counted copy of this value, so the test still holds the given struct
    // afterwards and can change it to show that the element has its own.
    RValue vars = Make({{"hp", Num(7)}});
    RValue method;
    RValue_NewMethod(&method, SelfName, vars.pObj);
    vars.pObj->AddBySlot(Variable_FindOrAddSlot("who"), &method, 0);
    // The struct holds the method by now, so only the local's own reference is dropped.
    RValue_FreeIfCounted(&method);
    UILayerContainer* c =
        Read({Make({{"type", Str("Instance")}, {"instanceObjectIndex", Num(0)}, {"instanceVariables", Copy(vars)}})});
    ASSERT_EQ(c->elements.size(), 1u) << Error();
    QXObjectBase* copy = static_cast<UILayerInstance*>(c->elements[0].get())->instanceVariables;
    ASSERT_NE(copy, nullptr);
    // A different address shows that the struct was duplicated and not merely shared with one more
    // reference.
    EXPECT_NE(copy, vars.pObj);
    const RValue* hp = copy->FindVariableBySlot(Variable_FindOrAddSlot("hp"));
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->val, 7);
    const RValue* who = copy->FindVariableBySlot(Variable_FindOrAddSlot("who"));
    ASSERT_NE(who, nullptr);
    ASSERT_EQ(RValue_Kind(who), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(static_cast<CScriptRef*>(who->pObj)->boundSelf.pObj, copy) << "bound to the copy";
    // Changing the given struct later leaves the copy alone.
    vars.pObj->FindVariableBySlot(Variable_FindOrAddSlot("hp"))->val = 1;
    EXPECT_EQ(copy->FindVariableBySlot(Variable_FindOrAddSlot("hp"))->val, 7);
}

// One element of each kind goes to a struct and back through the same reader that scripts use.
// Values are chosen away from the defaults, such as scaleX 2 and alignment 2, so a key that was
// lost on the way would show.
TEST_F(UILayerStruct, ToStructReadsBackIntoAnEqualElement) {
    auto sprite = std::make_unique<UILayerSpriteGraphic>();
    sprite->spriteIndex = 1;
    sprite->colour = 0xFFFFFF;
    sprite->alpha = 1;
    sprite->scaleX = 2;
    sprite->headOrImage = 3;
    sprite->flex.flexAnchor = 4;
    sprite->flex.flexTileVertical = true;
    sprite->elementOrder = 30;
    auto text = std::make_unique<UILayerTextItem>();
    text->textFontIndex = font;
    text->textText = "Score";
    text->textWrapMode = true;
    text->textWrap = true;
    text->textAlignment = 2;
    text->textColour = 0x123456;
    // A whole step of an eight-bit channel, so packing the alpha into a byte and reading it back
    // loses nothing.
    text->alpha = 128 / 255.0f;
    text->textFrameWidth = 80;
    auto inst = std::make_unique<UILayerInstance>();
    inst->instanceObjectIndex = 0;
    inst->instanceImageIndex = 2;
    inst->instanceOffsetX = -5;
    auto seq = std::make_unique<UILayerSequenceGraphic>();
    seq->sequenceIndex = sequence->index;
    seq->speedType = 1;
    seq->headOrImage = 12.5f;

    std::vector<RValue> structs;
    // The casts give the list a single element type; four different pointer types would not form
    // one. ToStruct is then called through the base class.
    for (const UILayerElement* e : {static_cast<UILayerElement*>(sprite.get()), static_cast<UILayerElement*>(text.get()),
                                    static_cast<UILayerElement*>(inst.get()), static_cast<UILayerElement*>(seq.get())}) {
        RValue s;
        e->ToStruct(&s);
        structs.push_back(s);
    }
    // The alpha shares the word with the colour as its top byte. White 0xFFFFFF with alpha 1
    // becomes 0xFFFFFFFF, which is -1 as a signed 32-bit number.
    EXPECT_EQ(NumOf(structs[0], "spriteColour"), -1) << "signed colour word";
    EXPECT_EQ(RValue_Kind(Member(structs[1], "textWrapMode")), uint32_t(VALUE_BOOL));
    EXPECT_EQ(TextOf(Member(structs[0], "flexAnchor")), "MiddleCentre");
    // Indices are written as typed references and not as plain numbers. The type differs for each
    // kind of resource, which is what lets the reader refuse a sprite where an object is wanted.
    EXPECT_EQ(RValue_RefType(Member(structs[0], "spriteIndex")), 0x01000001u);
    EXPECT_EQ(RValue_RefType(Member(structs[1], "textFontIndex")), 0x01000006u);
    EXPECT_EQ(RValue_RefType(Member(structs[2], "instanceObjectIndex")), 0x01000000u);
    EXPECT_EQ(RValue_RefType(Member(structs[2], "instanceId")), 0x04000001u);
    EXPECT_EQ(RValue_RefType(Member(structs[3], "sequenceIndex")), 0x01000009u);
    // The key is written even though this instance element was given no variables, so scripts can
    // rely on finding it.
    ASSERT_NE(Member(structs[2], "instanceVariables"), nullptr);

    UILayerContainer* c = Read(std::move(structs));
    // An empty error also proves that the reader knows each key ToStruct writes, since an unknown
    // one would raise the unknown-property error.
    ASSERT_EQ(Error(), "");
    ASSERT_EQ(c->elements.size(), 4u);
    const auto* s2 = static_cast<UILayerSpriteGraphic*>(c->elements[0].get());
    EXPECT_EQ(s2->colour, 0xFFFFFFu);
    EXPECT_FLOAT_EQ(s2->alpha, 1);
    EXPECT_EQ(s2->spriteIndex, 1);
    EXPECT_FLOAT_EQ(s2->scaleX, 2);
    EXPECT_FLOAT_EQ(s2->headOrImage, 3);
    EXPECT_EQ(s2->flex.flexAnchor, 4);
    EXPECT_TRUE(s2->flex.flexTileVertical);
    EXPECT_EQ(s2->elementOrder, 30);
    const auto* t2 = static_cast<UILayerTextItem*>(c->elements[1].get());
    EXPECT_EQ(t2->textText, "Score");
    EXPECT_TRUE(t2->textWrapMode);
    EXPECT_TRUE(t2->textWrap);
    EXPECT_EQ(t2->textAlignment, 2u);
    EXPECT_EQ(t2->textColour, 0x123456u);
    EXPECT_FLOAT_EQ(t2->alpha, 128 / 255.0f);
    EXPECT_FLOAT_EQ(t2->textFrameWidth, 80);
    const auto* i2 = static_cast<UILayerInstance*>(c->elements[2].get());
    EXPECT_FLOAT_EQ(i2->instanceImageIndex, 2);
    EXPECT_FLOAT_EQ(i2->instanceOffsetX, -5);
    const auto* q2 = static_cast<UILayerSequenceGraphic*>(c->elements[3].get());
    EXPECT_EQ(q2->sequenceIndex, sequence->index);
    EXPECT_EQ(q2->speedType, 1);
    EXPECT_FLOAT_EQ(q2->headOrImage, 12.5f);
}

// 23 is outside the ten names. ToStruct does not fail on it but writes the number as text, and the
// reader then finds no anchor called "23", so the fault comes up on reading and no element is
// made.
TEST_F(UILayerStruct, AnAnchorWithoutANameIsRefusedWhenReadBack) {
    UILayerSpriteGraphic sprite;
    sprite.flex.flexAnchor = 23;  // only a damaged chunk holds this
    RValue s;
    sprite.ToStruct(&s);
    EXPECT_EQ(TextOf(Member(s, "flexAnchor")), "23");
    UILayerContainer* c = Read({s});
    EXPECT_EQ(Error(), "Invalid enum constant '23' in flexpanel struct");
    EXPECT_TRUE(c->elements.empty());
}

}  // namespace

namespace {

// Pre-create code of an instance element: assigns two variables to self.
void PreCreateAssigns(CInstance* self, CInstance*) {
    // This cast does not adjust the address, so it holds only while the variable-holding part lies
    // at the very start of what self points to.
    QXObjectBase* s = reinterpret_cast<QXObjectBase*>(self);
    s->AddRealBySlot(Variable_FindOrAddSlot("speedBonus"), 3, 0);
    s->AddStringBySlot(Variable_FindOrAddSlot("label"), "go", 0);
}
// Lives at namespace scope because the code entry below stores its address and does not copy it.
const QXCScriptRow kPreCreateRow("vnl_Object_obj_ui_PreCreate_0", PreCreateAssigns, nullptr);

// The element has no instance in a room and no variables of its own, only pre-create code.
// ToStruct runs that code and puts what it assigned into instanceVariables, so a script reading
// the struct sees speedBonus and label.
TEST_F(UILayerStruct, PreCreateCodeWritesItsVariables) {
    const int32_t index = Code_Add(987654, 0);  // no compiled row of its own
    CCode* code = Code_Get(index);
    ASSERT_NE(code, nullptr);
    // Hooks the test's function up by hand, since the entry was added under an id that has no row.
    code->compiledRow = &kPreCreateRow;
    code->modeWord = 0;
    UILayerInstance inst;
    inst.instanceObjectIndex = 0;
    inst.preCreateCode = index;
    RValue s;
    inst.ToStruct(&s);
    const RValue* vars = Member(s, "instanceVariables");
    ASSERT_NE(vars, nullptr);
    ASSERT_EQ(RValue_Kind(vars), uint32_t(VALUE_OBJECT));
    EXPECT_EQ(NumOf(*vars, "speedBonus"), 3);
    EXPECT_EQ(TextOf(Member(*vars, "label")), "go");
    // Read back, the variables come with the element.
    UILayerContainer* c = Read({s});
    ASSERT_EQ(c->elements.size(), 1u) << Error();
    QXObjectBase* copy = static_cast<UILayerInstance*>(c->elements[0].get())->instanceVariables;
    ASSERT_NE(copy, nullptr);
    // The variables now belong to the read element as stored values and do not depend on running
    // the code again.
    EXPECT_NE(copy->FindVariableBySlot(Variable_FindOrAddSlot("speedBonus")), nullptr);
    delete code;
}

}  // namespace
