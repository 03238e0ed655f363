// The UILR check: a chunk from the writer passes; hostile trees are refused
// whole, naming UILR and the node.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runner/UILayer/UILayerChunk.h"
#include "tools/datafile/DataFileWriter.h"

namespace uilayer_chunk_test {

using namespace datafile;

// Holds a written data file together with its layout, so tests can check the UILR chunk, overwrite
// single words in it, or load it. The first tests run the checker alone: an untouched sample must
// pass, and each damaged copy or too deep tree must fail with a message naming the cause. The
// later ones load a chunk, compare the built layers, flex nodes and code entries with the records
// written, and read the debugger's listing. Loading keeps the chunk for later reloads until it is
// forgotten, so those tests share state that their fixture clears.
struct Built {
    std::vector<uint8_t> file;
    FileLayout layout;
    uint32_t body() const { return uint32_t(layout.Find(TAG_UILR)->bodyOffset); }
    uint32_t size() const {
        uint32_t s;
        // The chunk's size is the word directly before its body. memcpy is used because nothing
        // here guarantees the alignment of an offset.
        std::memcpy(&s, file.data() + body() - 4, 4);
        return s;
    }
    void Put(uint32_t off, uint32_t v) { std::memcpy(file.data() + off, &v, 4); }
    uint32_t Get(uint32_t off) const {
        uint32_t v;
        std::memcpy(&v, file.data() + off, 4);
        return v;
    }
    // The whole file goes along with the chunk because the node, record and string offsets in the
    // tree count from the start of the file, not from the chunk body.
    bool Check(std::string* error) const {
        return UILayer_CheckChunk(file.data() + body(), size(), file.data(), file.size(), error);
    }
};

// Layer "Hud": a panel holding a sprite and a text, then an instance and a
// node of an unknown type; an empty entry; layer "View" with a sequence.
Built Sample() {
    DataFileWriter w;
    auto panel = std::make_shared<UiPanelNode>();
    panel->name = "bar";
    UiNode sprite;
    sprite.type = 5;
    sprite.graphic.name = "icon";
    UiNode text;
    text.type = 6;
    text.text.text = "Spores";
    panel->children = {sprite, text};
    UiNode panelNode;
    panelNode.panel = panel;
    UiNode instance;
    instance.type = 3;
    UiNode odd;
    odd.type = 2;
    // A node of a type the writer has no record for is given as raw words.
    odd.rawWords = {0, 0};
    UiLayerRecord hud;
    hud.name = "Hud";
    hud.children = {panelNode, instance, odd};
    UiLayerRecord view;
    view.name = "View";
    UiNode sequence;
    sequence.type = 4;
    view.children = {sequence};
    // The nullopt takes the middle place in the layer list, so a chunk with an empty entry has to
    // pass the check too.
    w.AddUiLayers({hud, std::nullopt, view});
    w.AddStrings();
    Built b;
    b.file = w.Finish(&b.layout);
    return b;
}

TEST(UILayerChunk, AWrittenChunkPasses) {
    const Built b = Sample();
    std::string error;
    EXPECT_TRUE(b.Check(&error)) << error;
}

TEST(UILayerChunk, HostileTreesAreRefusedNamingTheNode) {
    const Built good = Sample();
    // Walks the tree by file offset. In a node, the word at +4 points to its data record, +8 holds
    // the child count and the child offsets start at +12. The panel is therefore the layer's first
    // child, and the sprite and the text are the panel's first and second.
    const uint32_t layer = good.layout.Find(TAG_UILR)->records[0];
    const uint32_t panel = good.Get(layer + 12);
    const uint32_t sprite = good.Get(panel + 12);
    const uint32_t text = good.Get(panel + 16);
    const uint32_t fileSize = uint32_t(good.file.size());
    // Each case overwrites one word at file offset `at` and names a part of the message it must
    // cause. Some values aim at 32-bit overflow: 0x40000000 offsets of 4 bytes come to 2^32, which
    // wraps to 0, so a check multiplying in 32 bits would accept them. Others sit just past a
    // range: flex directions run from 0 to 3 and alignments from 0 to 8, so 4 and 9 are the first
    // refused. The panel record at fileSize - 8 begins inside the file but has only eight bytes
    // left.
    struct Case {
        const char* what;
        uint32_t at, value;
        std::string expected;
    } cases[] = {
        {"layer count past the chunk", good.body(), 0x40000000u, "UILR: 1073741824 layer offsets do not fit"},
        {"layer offset outside", good.body() + 4, 0xFFFFFFF0u, "UILR: the node at 4294967280 lies outside the file"},
        {"child count past the file", layer + 8, 0x3FFFFFFFu, "the node at " + std::to_string(layer) + " has 1073741823 child offsets"},
        {"a cycle back to the layer", panel + 12, layer, "the node at " + std::to_string(layer) + " is reached twice"},
        {"a shared node", layer + 16, panel, "the node at " + std::to_string(panel) + " is reached twice"},
        {"layer without data", layer + 4, 0, "the node at " + std::to_string(layer) + " has no data record"},
        {"panel record outside", panel + 4, fileSize - 8, "the node at " + std::to_string(panel) + " has its data record"},
        {"layer without a name", good.Get(layer + 4), 0, "has no layer name"},
        {"layer name outside", good.Get(layer + 4), fileSize + 2, "has a name at"},
        {"element past the end", panel + 12, fileSize - 40, "(an element of type"},
        {"sprite name outside", sprite + 12, 0xFFFFFF00u, "the node at " + std::to_string(sprite) + " has a name at"},
        {"text outside", text + 52, fileSize, "the node at " + std::to_string(text) + " has a text at"},
        {"a layer unit that is no unit", good.Get(layer + 4) + 12 + 28, 65536,
         "the node at " + std::to_string(layer) + " has a value unit 65536"},
        {"a panel's flex direction past the last", good.Get(panel + 4) + 136 + 4, 4,
         "the node at " + std::to_string(panel) + " has flex direction 4"},
        {"a panel's align-self past the last", good.Get(panel + 4) + 92, 9,
         "the node at " + std::to_string(panel) + " has align-self 9"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that one damage cannot hide or cause the next one's
        // error.
        Built b = good;
        b.Put(c.at, c.value);
        // The child now starts 40 bytes before the end. Writing type 5 there makes it read as a
        // sprite, so the refusal comes from its length and not from whatever type those bytes
        // held.
        if (std::string(c.what) == "element past the end") b.Put(fileSize - 40, 5);
        std::string error;
        EXPECT_FALSE(b.Check(&error)) << c.what;
        // Failing is not enough: the message must name the expected cause, or a case could pass by
        // tripping over a different check.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

TEST(UILayerChunk, NestingPastTheLimitIsRefused) {
    // Tests both sides of the limit: 64 panels inside one another below the layer pass, 65 are
    // refused. The layer itself does not count.
    for (int depth : {kUILayerMaxDepth, kUILayerMaxDepth + 1}) {
        DataFileWriter w;
        UiLayerRecord layer;
        layer.name = "Deep";
        // Points at the child list that takes the next panel. The pointer stays good because each
        // list gets a single push, and the panels are held by shared_ptr, so copying a node does
        // not move its children.
        std::vector<UiNode>* at = &layer.children;
        for (int k = 0; k < depth; ++k) {
            UiNode n;
            n.panel = std::make_shared<UiPanelNode>();
            at->push_back(n);
            at = &at->back().panel->children;
        }
        w.AddUiLayers({layer});
        w.AddStrings();
        Built b;
        b.file = w.Finish(&b.layout);
        std::string error;
        EXPECT_EQ(b.Check(&error), depth <= kUILayerMaxDepth) << depth << ": " << error;
        if (depth > kUILayerMaxDepth) {
            EXPECT_NE(error.find("nested deeper than 64"), std::string::npos) << error;
        }
    }
}

}  // namespace uilayer_chunk_test

// Building the layers: orders per layer, the panel's style through its
// {value, unit} pairs, the instance's codes, names, and the one owner.
#include "runner/Code/Console.h"
#include "runner/Debug/Debugger.h"
#include "runner/Debug/DebuggerData.h"
#include "runner/Script/Code.h"
#include "runner/UILayer/UILayer.h"

namespace uilayer_chunk_test {

// Starts each test with no flex nodes. Tear-down also forgets the chunk kept by a load; otherwise
// the debugger test, which first expects an empty listing, could see the chunk of the test before
// it. The chunk is forgotten before the flex nodes are reset.
class UILayerBuild : public testing::Test {
protected:
    void SetUp() override { FlexPanel_Reset(); }
    void TearDown() override {
        UILayer_ForgetChunk();
        FlexPanel_Reset();
    }
};

TEST_F(UILayerBuild, TwoLayersWithNestedPanels) {
    DataFileWriter w;
    auto inner = std::make_shared<UiPanelNode>();
    inner->name = "inner";
    UiNode s1, s2;
    s1.type = s2.type = 5;
    inner->children = {s1, s2};
    auto outer = std::make_shared<UiPanelNode>();
    // In each pair the second number is the unit: 0 undefined, 1 points, 2 percent, 3 auto. The
    // pairs below cover all four, and auto does not act alike everywhere: it sets the top margin
    // to auto but leaves the left position undefined.
    outer->sizes[0] = {120, 0};   // width unit 0: the default stays
    outer->sizes[6] = {5, 3};     // left auto: nothing
    outer->margins[2] = {0, 3};   // marginTop auto
    outer->sizes[1] = {40, 2};    // height 40%
    outer->flexGrow = 2;
    outer->container.flexDirection = YGFlexDirectionRow;
    outer->container.padding[0] = {6, 1};
    UiNode innerNode, text, odd;
    innerNode.panel = inner;
    text.type = 6;
    text.text.text = "Spores";
    odd.type = 7;
    outer->children = {innerNode, text, odd};
    UiNode outerNode;
    outerNode.panel = outer;
    UiLayerRecord hud;
    hud.name = "Hud";
    hud.children = {outerNode};
    UiLayerRecord view;
    view.name = "View";
    view.kind = 2;
    UiNode instance, sequence;
    instance.type = 3;
    instance.instance.creationCode = 5;
    sequence.type = 4;
    view.children = {instance, sequence};
    w.AddUiLayers({hud, view});
    w.AddStrings();
    Built b;
    b.file = w.Finish(&b.layout);
    // Taken before the load, because the table may already hold entries; the checks below look at
    // growth, not at absolute counts.
    const int32_t codesBefore = Code_Count();
    std::string error;
    ASSERT_TRUE(UILayer_LoadChunk(b.file.data() + b.body(), b.size(), b.file.data(), b.file.size(), &error)) << error;
    ASSERT_EQ(uiLayers.size(), 2u);
    vn::uilayer::UILayer* h = uiLayers[0];
    EXPECT_EQ(UILayer_FindByName("Hud"), h);
    EXPECT_EQ(UILayer_FindByName("hUD"), nullptr);  // names compare exactly
    EXPECT_EQ(UILayer_FindByName("none"), nullptr);
    ASSERT_EQ(YGNodeGetChildCount(h->node), 1u);
    YGNodeRef outerN = YGNodeGetChild(h->node, 0);
    auto* outerP = static_cast<vn::uilayer::UILayerFlexPanel*>(FlexPanel_GetOwner(outerN));
    // Stops the test here if the node has no owner, since the lines below read through the
    // pointer.
    ASSERT_NE(outerP, nullptr);
    EXPECT_FALSE(outerP->IsLayerRoot());
    // Unit 0 leaves the width at its default, auto, and the 120 beside it is ignored.
    EXPECT_EQ(YGNodeStyleGetWidth(outerN).unit, YGUnitAuto);
    EXPECT_EQ(YGNodeStyleGetPosition(outerN, YGEdgeLeft).unit, YGUnitUndefined);
    EXPECT_EQ(YGNodeStyleGetMargin(outerN, YGEdgeTop).unit, YGUnitAuto);
    EXPECT_EQ(YGNodeStyleGetHeight(outerN).unit, YGUnitPercent);
    EXPECT_FLOAT_EQ(YGNodeStyleGetFlexGrow(outerN), 2);
    EXPECT_EQ(YGNodeStyleGetFlexDirection(outerN), YGFlexDirectionRow);
    EXPECT_FLOAT_EQ(YGNodeStyleGetPadding(outerN, YGEdgeLeft).value, 6);
    // The inner panel's elements come first: 10, 20; then the text 30.
    auto* innerP = static_cast<vn::uilayer::UILayerFlexPanel*>(FlexPanel_GetOwner(YGNodeGetChild(outerN, 0)));
    ASSERT_EQ(innerP->elements.size(), 2u);
    // Orders rise by 10 per element in depth-first order. Panels take no number of their own, so
    // the inner sprites get 10 and 20 and the text after them 30. The skipped node adds no
    // element.
    EXPECT_EQ(innerP->elements[0]->elementOrder, 10);
    EXPECT_EQ(innerP->elements[1]->elementOrder, 20);
    ASSERT_EQ(outerP->elements.size(), 1u) << "the unknown node type is skipped";
    EXPECT_EQ(outerP->elements[0]->elementOrder, 30);
    EXPECT_EQ(static_cast<vn::uilayer::UILayerTextItem*>(outerP->elements[0].get())->textText, "Spores");
    EXPECT_STREQ(FlexPanel_Context(YGNodeGetChild(outerN, 0))->name, "inner");
    // The second layer starts again at 10; its instance's codes are in the
    // code table already.
    vn::uilayer::UILayer* v = uiLayers[1];
    EXPECT_EQ(v->kind, 2);
    ASSERT_EQ(v->elements.size(), 2u);
    EXPECT_EQ(v->elements[0]->elementOrder, 10);
    EXPECT_EQ(v->elements[1]->elementOrder, 20);
    auto* inst = static_cast<vn::uilayer::UILayerInstance*>(v->elements[0].get());
    // One instance adds two entries to the code table. The built element holds a table index, at
    // least codesBefore, and not the 5 written in the chunk.
    EXPECT_EQ(Code_Count(), codesBefore + 2);
    EXPECT_GE(inst->creationCode, codesBefore);
    // A restart builds the layers again from the kept chunk with the code
    // entries of the load: the table does not grow.
    const int32_t oldRoot = FlexPanel_GetNodeIndex(h->node);
    const int32_t code = inst->creationCode;
    UILayer_ReloadChunk();
    EXPECT_EQ(FlexPanel_GetNode(oldRoot), nullptr);
    ASSERT_EQ(uiLayers.size(), 2u);
    // The layers are new objects after each reload, so h has to be fetched again before it is
    // used.
    h = uiLayers[0];
    ASSERT_EQ(uiLayers[1]->elements.size(), 2u);
    EXPECT_EQ(static_cast<vn::uilayer::UILayerInstance*>(uiLayers[1]->elements[0].get())->creationCode, code);
    EXPECT_EQ(uiLayers[1]->elements[1]->elementOrder, 20);
    // Still two more than before the load, not four: the reload reuses the entries already
    // registered. The second reload below must leave the count alone as well.
    EXPECT_EQ(Code_Count(), codesBefore + 2);
    UILayer_ReloadChunk();
    EXPECT_EQ(Code_Count(), codesBefore + 2);
    h = uiLayers[0];
    // One owner: destroying all frees each tree once and empties the list.
    const int32_t rootId = FlexPanel_GetNodeIndex(h->node);
    UILayer_DestroyAll();
    EXPECT_TRUE(uiLayers.empty());
    EXPECT_EQ(FlexPanel_GetNode(rootId), nullptr);
}

// The debugger's listing walks the kept chunk: coded instances depth first
// through the panels, each with the script index of the code registered for
// it at load (not the code-table entry whose number the node holds).
TEST_F(UILayerBuild, DebuggerListingNamesTheCodedInstancesOfTheKeptChunk) {
    // Saved here and put back at the end, as the flag is global and other tests read the same one.
    const bool savedNative = g_CodeNativeMode;
    g_CodeNativeMode = true;
    // Marks where this test's entries begin, so the clean-up at the end removes those and leaves
    // earlier ones alone.
    const int32_t first = Code_Count();
    // Entries 0 … 15 of the table name other scripts, so a node's code index
    // read as a table entry finds the wrong one.
    for (int32_t i = 0; i < 16; ++i) Code_Add(200 + i, 0);
    auto instance = [](int32_t object, int32_t code) {
        UiNode n;
        n.type = 3;
        n.instance.objectIndex = object;
        n.instance.creationCode = code;
        return n;
    };
    auto panel = std::make_shared<UiPanelNode>();
    // Only instances with both an object and a code are listed. Here (4, 7) counts and (-1, 8)
    // drops out for its missing object; further down (2, -1) drops out for its missing code. With
    // (6, 9) and (1, 11) that leaves three.
    panel->children = {instance(4, 7), instance(-1, 8)};
    UiNode panelNode;
    panelNode.panel = panel;
    UiNode sprite;
    sprite.type = 5;
    UiLayerRecord hud;
    hud.name = "Hud";
    hud.children = {panelNode, instance(2, -1), sprite, instance(6, 9)};
    UiLayerRecord view;
    view.name = "View";
    view.children = {instance(1, 11)};
    DataFileWriter w;
    w.AddUiLayers({hud, std::nullopt, view});
    w.AddStrings();
    Built b;
    b.file = w.Finish(&b.layout);

    DebugReply none;
    UILayer_WriteDebugCodes(none, 5);
    // The listing always begins with a 32-bit count, so even an empty one is four zero bytes long.
    EXPECT_EQ(none.bytes, std::vector<uint8_t>(4, 0)) << "no kept chunk: only the count 0";

    std::string error;
    ASSERT_TRUE(UILayer_LoadChunk(b.file.data() + b.body(), b.size(), b.file.data(), b.file.size(), &error)) << error;
    auto listing = [] {
        DebugReply r;
        r.U8(0xAA);  // the listing starts where the buffer stands
        UILayer_WriteDebugCodes(r, 5);
        return r.bytes;
    };
    const std::vector<uint8_t> bytes = listing();
    // Starts at 1 to step over the 0xAA marker.
    size_t at = 1;
    // A read past the end gives 0 but still moves `at` on, so a listing that is too short fails
    // the final length comparison instead of reading outside the buffer.
    auto u32 = [&] {
        uint32_t v = 0;
        if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    };
    auto u64 = [&] {
        uint64_t v = 0;
        if (at + 8 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 8);
        at += 8;
        return v;
    };
    ASSERT_EQ(bytes[0], 0xAA);
    ASSERT_EQ(u32(), 3u);
    // The panel's instance comes before its layer's later ones, and the second layer follows the
    // first. An entry takes 4 + 8 + 4 + 1 + 4 = 21 bytes, so the buffer holds 1 + 4 + 3 * 21 = 68
    // in all.
    for (auto [script, object] : {std::pair{7u, 4u}, {9u, 6u}, {11u, 1u}}) {
        EXPECT_EQ(u32(), script);
        EXPECT_EQ(u64(), 0u);  // a code without bytecode
        // The length counts the closing zero, so an empty name is a 1 followed by a single zero
        // byte.
        EXPECT_EQ(u32(), 1u) << "no debug symbols: an empty name";
        EXPECT_EQ(bytes.at(at++), 0u);
        EXPECT_EQ(u32(), object);
    }
    // Nothing may follow the last entry, and no read may have gone past the end.
    EXPECT_EQ(at, bytes.size());
    // A restart keeps the same listing.
    UILayer_ReloadChunk();
    EXPECT_EQ(listing(), bytes);
    UILayer_ForgetChunk();
    DebugReply forgotten;
    UILayer_WriteDebugCodes(forgotten, 0);
    // Once the chunk is forgotten, only the count is written again.
    EXPECT_EQ(forgotten.bytes.size(), 4u);

    // Also removes the entries the load registered, as they were added after `first` was taken. It
    // runs from the last index down, and the count is read once, before the first delete.
    for (int32_t i = Code_Count() - 1; i >= first; --i) delete Code_Get(i);
    g_CodeNativeMode = savedNative;
}

}  // namespace uilayer_chunk_test
