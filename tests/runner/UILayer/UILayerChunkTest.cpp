// The UILR check: a chunk from the writer passes; hostile trees are refused
// whole, naming UILR and the node.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "runner/UILayer/UILayerChunk.h"
#include "tools/datafile/DataFileWriter.h"

namespace {

using namespace datafile;

struct Built {
    std::vector<uint8_t> file;
    FileLayout layout;
    uint32_t body() const { return uint32_t(layout.Find(TAG_UILR)->bodyOffset); }
    uint32_t size() const {
        uint32_t s;
        std::memcpy(&s, file.data() + body() - 4, 4);
        return s;
    }
    void Put(uint32_t off, uint32_t v) { std::memcpy(file.data() + off, &v, 4); }
    uint32_t Get(uint32_t off) const {
        uint32_t v;
        std::memcpy(&v, file.data() + off, 4);
        return v;
    }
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
    odd.rawWords = {0, 0};
    UiLayerRecord hud;
    hud.name = "Hud";
    hud.children = {panelNode, instance, odd};
    UiLayerRecord view;
    view.name = "View";
    UiNode sequence;
    sequence.type = 4;
    view.children = {sequence};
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
    const uint32_t layer = good.layout.Find(TAG_UILR)->records[0];
    const uint32_t panel = good.Get(layer + 12);
    const uint32_t sprite = good.Get(panel + 12);
    const uint32_t text = good.Get(panel + 16);
    const uint32_t fileSize = uint32_t(good.file.size());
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
    };
    for (const Case& c : cases) {
        Built b = good;
        b.Put(c.at, c.value);
        if (std::string(c.what) == "element past the end") b.Put(fileSize - 40, 5);
        std::string error;
        EXPECT_FALSE(b.Check(&error)) << c.what;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.what << ": " << error;
    }
}

TEST(UILayerChunk, NestingPastTheLimitIsRefused) {
    for (int depth : {kUILayerMaxDepth, kUILayerMaxDepth + 1}) {
        DataFileWriter w;
        UiLayerRecord layer;
        layer.name = "Deep";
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

}  // namespace
