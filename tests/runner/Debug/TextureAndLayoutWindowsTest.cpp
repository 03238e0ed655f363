// The texture, texture-group and flex-panel windows over headless UI frames:
// the texture window's draw list (callbacks, zoom tooltip) rendered through
// the engine's batch and read back, the groups the table lists, and the
// flex-panel source parsed, applied and drawn.
#include <gtest/gtest.h>
#include <imgui_internal.h>
#include <json-c/json.h>

#include <cstring>
#include <vector>

#include "runner/Debug/FlexPanelWindow.h"
#include "runner/Debug/TextureWindows.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/TextureGroup.h"
#include "runner/Graphics/TextureLoadManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Platform/MemoryManager.h"
#include "support/ImGuiFrame.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"

namespace texture_layout_windows_test {
namespace {

using graphics_test::Pixel;

// One frame of a window as the overlay's end step draws it.
void RunFrame(ImGuiFrame& frame, VNDebugWindowBase& window) {
    // PreDraw and PostDraw must bracket Draw, and Render must come last: the tests read
    // ImGui::GetDrawData() after this function, and that data is complete only once the frame has
    // been rendered.
    frame.Frame();
    window.PreDraw();
    window.Draw();
    window.PostDraw();
    frame.Render();
}

// The list pointer refers to ImGui's own draw data, so list and index hold only until the next
// frame is built. The extents are copies and may be kept longer, as the zoom test does with the
// image's corner.
struct TexturedCommand {
    const ImDrawList* list;
    int index;  // in the list's command buffer
    ImVec2 lo, hi, uvLo, uvHi;
};

// Every command drawing texture, with the extents of its vertices.
std::vector<TexturedCommand> CommandsOf(const ImDrawData* data, ImTextureID texture) {
    std::vector<TexturedCommand> out;
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        for (int c = 0; c < list->CmdBuffer.Size; ++c) {
            const ImDrawCmd& cmd = list->CmdBuffer[c];
            // A callback command carries no geometry of its own, so its texture field must not
            // count as a match.
            if (cmd.UserCallback != nullptr || cmd.TextureId != texture) continue;
            // The extents start inside out, so the first vertex replaces both ends. A command with
            // no elements would keep these impossible values.
            TexturedCommand t{list, c, ImVec2(1e9f, 1e9f), ImVec2(-1e9f, -1e9f), ImVec2(1e9f, 1e9f),
                              ImVec2(-1e9f, -1e9f)};
            for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                // Indices are relative to the command's vertex offset, and the command's own
                // indices start at IdxOffset. Leaving out either offset would read the vertices of
                // another command once a list holds several.
                const ImDrawVert& v = list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])];
                t.lo = ImVec2(std::min(t.lo.x, v.pos.x), std::min(t.lo.y, v.pos.y));
                t.hi = ImVec2(std::max(t.hi.x, v.pos.x), std::max(t.hi.y, v.pos.y));
                t.uvLo = ImVec2(std::min(t.uvLo.x, v.uv.x), std::min(t.uvLo.y, v.uv.y));
                t.uvHi = ImVec2(std::max(t.uvHi.x, v.uv.x), std::max(t.uvHi.y, v.uv.y));
            }
            out.push_back(t);
        }
    }
    return out;
}

// The callbacks of a list in order.
std::vector<ImDrawCallback> CallbacksOf(const ImDrawList* list) {
    // Order and repeats are kept, since the tests compare the whole sequence: a state has to be
    // saved before it is changed and restored after the image is drawn.
    std::vector<ImDrawCallback> out;
    for (const ImDrawCmd& cmd : list->CmdBuffer)
        if (cmd.UserCallback != nullptr) out.push_back(cmd.UserCallback);
    return out;
}

class TextureWindowTest : public graphics_test::RendererTest {
protected:
    void SetUp() override {
        RendererTest::SetUp();
        // The loader's mode is a global shared with other tests. It is kept here and put back in
        // TearDown, while the tests of this fixture run with asynchronous loading off and read
        // record->texture straight after a frame.
        savedAsync_ = g_TextureLoadManager.m_asynchronous;
        g_TextureLoadManager.m_asynchronous = 0;
        const uint32_t white = 0xFFFFFFFFu;
        // One white texel stands in for the font atlas: multiplied by white, a vertex keeps its
        // own colour.
        fontTexture_ = MakeTexture(1, 1, &white);
    }
    void TearDown() override {
        g_TextureLoadManager.m_asynchronous = savedAsync_;
        // Batched vertices may still refer to the textures, so the batch is flushed before the
        // textures are freed, and both happen before the base class takes the renderer down.
        Graphics::Flush();
        GR_Texture_FreeAll();
        RendererTest::TearDown();
    }
    // A texture record of w x h RGBA pixels.
    static int32_t NewTexture(int w, int h, const std::vector<uint32_t>& texels) {
        // Four bytes per texel, so a 2 x 1 texture takes 8 bytes. The caller must pass exactly w *
        // h texels, as nothing here compares the two.
        const size_t bytes = texels.size() * 4;
        // The pixels go into a block from the engine's allocator, which is handed on to
        // GR_Texture_Create and not freed here.
        auto* block = static_cast<uint8_t*>(VN_ALLOC(bytes, false));
        std::memcpy(block, texels.data(), bytes);
        return GR_Texture_Create(w, h, block, bytes, kSurfaceRGBA8, 0);
    }
    // Draws the UI's draw data through the batch as the renderer back end
    // does (callbacks run in order), mapping the screen rectangle (lo, hi)
    // onto the whole 64 x 64 target.
    void Render(const ImDrawData* data, ImVec2 lo, ImVec2 hi) {
        // These factors take lo to -1 and hi to +1 in clip space, with y turned over below because
        // screen y grows downwards. For an image 256 wide sx is 2/256, so a vertex 128 to the
        // right of lo lands at 0, the middle of the target. A rectangle without width or height
        // would divide by zero.
        const float sx = 2.0f / (hi.x - lo.x), sy = 2.0f / (hi.y - lo.y);
        for (int l = 0; l < data->CmdListsCount; ++l) {
            const ImDrawList* list = data->CmdLists[l];
            for (const ImDrawCmd& cmd : list->CmdBuffer) {
                if (cmd.UserCallback != nullptr) {
                    // ImDrawCallback_ResetRenderState is a marker value and not a function, so
                    // calling it would jump to an invalid address.
                    if (cmd.UserCallback != ImDrawCallback_ResetRenderState) cmd.UserCallback(list, &cmd);
                    continue;
                }
                // The id 1 is not a pointer to a texture and is swapped for the white one. Other
                // ids are taken as the device texture pointers the windows passed to ImGui.
                void* texture = cmd.TextureId == reinterpret_cast<ImTextureID>(intptr_t(1))
                                    ? static_cast<void*>(fontTexture_)
                                    : static_cast<void*>(cmd.TextureId);
                // The indexed triangles are written out flat, one vertex per index: a rectangle of
                // 4 vertices and 6 indices takes 6 entries in the batch.
                auto* out = static_cast<graphics_test::Vertex24*>(
                    Graphics::AllocVerts(4, texture, 24, int(cmd.ElemCount)));
                for (unsigned i = 0; i < cmd.ElemCount; ++i) {
                    const ImDrawVert& v =
                        list->VtxBuffer[int(cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)])];
                    out[i] = {v.uv.x, v.uv.y, v.col, (v.pos.x - lo.x) * sx - 1.0f, 1.0f - (v.pos.y - lo.y) * sy, 0};
                }
            }
        }
        // Without this the last vertices could still be waiting in the batch when the test reads
        // pixels back.
        Graphics::Flush();
    }

    ImGuiFrame frame_;
    DeviceTexture* fontTexture_ = nullptr;
    uint8_t savedAsync_ = 1;
};

TEST_F(TextureWindowTest, AlphaViewShowsTransparentBlackAndOpaqueWhiteAndRestoresTheStates) {
    // Colours opposite to the alpha, so only the alpha can make the picture.
    const int32_t id = NewTexture(2, 1, {0x00FFFFFFu, 0xFF000000u});
    ASSERT_GE(id, 0);
    VNTextureView window;
    window.textureIndex = id;
    window.alphaView = true;
    // With the mouse far outside the window no zoom tooltip opens, so the texture is drawn by a
    // single command.
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    // ImGui settles a new window's layout over its first frame, so the second one is the frame to
    // measure.
    RunFrame(frame_, window);
    RunFrame(frame_, window);
    const ImDrawData* drawn = ImGui::GetDrawData();
    CTexture* record = GR_Texture_Exists(id);
    ASSERT_NE(record, nullptr);
    const auto images = CommandsOf(drawn, reinterpret_cast<ImTextureID>(record->texture));
    ASSERT_EQ(images.size(), 1u);
    const TexturedCommand& image = images[0];
    EXPECT_EQ(image.hi.x - image.lo.x, 256) << "the largest power of two below the window's width";
    EXPECT_EQ(image.hi.y - image.lo.y, 128) << "height kept in proportion";
    // The calls nest: the sampler is set first and restored last, and the alpha blend lies between
    // the saving and restoring of the blend states.
    const std::vector<ImDrawCallback> expected = {&VNTextureView::SetPointSampling, &VNTextureView::SaveBlend,
                                                  &VNTextureView::SetAlphaBlend, &VNTextureView::RestoreBlend,
                                                  &VNTextureView::RestoreSampler};
    EXPECT_EQ(CallbacksOf(image.list), expected);

    // Building the frame only records the callbacks; they run inside Render. The states read here
    // are therefore the ones from before the window's changes, and the loops at the end compare
    // against them.
    uint32_t blend[4], sampler[2];
    const uint32_t ids[4] = {6, 34, 7, 35};
    for (int i = 0; i < 4; ++i) blend[i] = RenderStateManager::GetRenderState(ids[i]);
    for (int i = 0; i < 2; ++i) sampler[i] = RenderStateManager::GetSamplerState(0, uint32_t(i));
    // The clear colour is neither black nor white, so a pixel the image failed to cover cannot
    // pass for either expected value.
    ClearBackBuffer(0.2f, 0.4f, 0.6f, 1);
    Render(drawn, image.lo, image.hi);
    // Left half transparent: black; right half opaque: white; sharp at the
    // middle (point sampling).
    graphics_test::ExpectNear(ReadPixel(8, 32), Pixel{0, 0, 0, 255}, 8, "transparent texel");
    // Each texel covers 32 pixels of the target, so the edge lies at pixel 32. Linear filtering
    // would blend here: the centre 30.5 is (30.5 - 16) / 32, about 45 percent, of the way to the
    // white texel, far beyond the tolerance of 8.
    graphics_test::ExpectNear(ReadPixel(30, 32), Pixel{0, 0, 0, 255}, 8, "left of the middle");
    graphics_test::ExpectNear(ReadPixel(33, 32), Pixel{255, 255, 255, 255}, 8, "right of the middle");
    graphics_test::ExpectNear(ReadPixel(56, 32), Pixel{255, 255, 255, 255}, 8, "opaque texel");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RenderStateManager::GetRenderState(ids[i]), blend[i]) << ids[i];
    for (int i = 0; i < 2; ++i) EXPECT_EQ(RenderStateManager::GetSamplerState(0, uint32_t(i)), sampler[i]) << i;
}

TEST_F(TextureWindowTest, ZoomTooltipShowsARegionAroundTheMouse) {
    // One colour is enough, because this test checks positions and texture coordinates and reads
    // no pixels.
    std::vector<uint32_t> texels(64 * 64, 0xFF00FF00u);
    const int32_t id = NewTexture(64, 64, texels);
    VNTextureView window;
    window.textureIndex = id;
    window.grid = false;
    ImGui::GetIO().MousePos = ImVec2(-100, -100);
    RunFrame(frame_, window);
    CTexture* record = GR_Texture_Exists(id);
    ASSERT_NE(record, nullptr);
    const ImTextureID texture = reinterpret_cast<ImTextureID>(record->texture);
    auto first = CommandsOf(ImGui::GetDrawData(), texture);
    ASSERT_EQ(first.size(), 1u) << "no tooltip while the mouse is away";
    // Taken by value before the tooltip exists. The mouse positions below are offsets from this
    // corner, so the window has to stay where it is between the cases.
    const ImVec2 lo = first[0].lo, hi = first[0].hi;
    const float w = hi.x - lo.x;
    ASSERT_EQ(w, 256);
    // The region is centred on the mouse and then pushed back inside the 256 x 256 image. At zoom
    // 1 its side is 64: a mouse at (100, 60) gives the corner (68, 28), at x = 2 the corner -30
    // becomes 0, and at x = 250 the corner 218 becomes 256 - 64 = 192.
    const struct {
        int32_t zoom;
        // side is the edge of the region in pixels of the drawn image, shown the edge of the
        // tooltip's picture on screen. Zoom 5 stretches 4 to 256, zoom 1 stretches 64 to 128.
        float side, shown;
        ImVec2 mouse;  // from the image's corner
        ImVec2 corner;
    } cases[] = {
        {5, 4, 256, ImVec2(100, 60), ImVec2(98, 58)},
        {1, 64, 128, ImVec2(100, 60), ImVec2(68, 28)},
        {1, 64, 128, ImVec2(2, 100), ImVec2(0, 68)},    // kept inside the image
        {1, 64, 128, ImVec2(250, 2), ImVec2(192, 0)},
    };
    for (const auto& c : cases) {
        window.zoom = c.zoom;
        ImGui::GetIO().MousePos = ImVec2(lo.x + c.mouse.x, lo.y + c.mouse.y);
        // ImGui decides hovering from the windows of the frame before, so the tooltip is measured
        // on the second frame with the new mouse position and zoom.
        RunFrame(frame_, window);
        RunFrame(frame_, window);
        const auto shown = CommandsOf(ImGui::GetDrawData(), texture);
        // A fatal check, since shown[1] is read next. The tooltip comes second because ImGui draws
        // tooltips over ordinary windows.
        ASSERT_EQ(shown.size(), 2u) << "image and tooltip, zoom " << c.zoom;
        const TexturedCommand& tip = shown[1];
        EXPECT_FLOAT_EQ(tip.hi.x - tip.lo.x, c.shown) << c.zoom;
        EXPECT_FLOAT_EQ(tip.hi.y - tip.lo.y, c.shown) << c.zoom;
        // Texture coordinates times the drawn width give pixels of the image: the corner 68 is 68
        // / 256 = 0.265625. The same width serves for y because the image is square.
        EXPECT_NEAR(tip.uvLo.x * w, c.corner.x, 1e-3) << c.zoom;
        EXPECT_NEAR(tip.uvLo.y * w, c.corner.y, 1e-3) << c.zoom;
        EXPECT_NEAR((tip.uvHi.x - tip.uvLo.x) * w, c.side, 1e-3) << c.zoom;
        // The tooltip has a draw list of its own and must set and restore the states itself.
        // Without the alpha view there is no SetAlphaBlend between the two blend calls.
        const std::vector<ImDrawCallback> expected = {&VNTextureView::SetPointSampling, &VNTextureView::SaveBlend,
                                                      &VNTextureView::RestoreBlend, &VNTextureView::RestoreSampler};
        EXPECT_EQ(CallbacksOf(tip.list), expected);
    }
    // The width is the largest power of two strictly below the space: 512 gives 256 and 513 gives
    // 512. Below 1 there is no whole power of two left, so the result is 0.
    for (auto [available, width] :
         std::vector<std::pair<float, int32_t>>{{512, 256}, {513, 512}, {300.7f, 256}, {1, 0}})
        EXPECT_EQ(VNTextureView::ImageWidth(available), width) << available;
}

class TextureGroupWindowTest : public ::testing::Test {
protected:
    // The groups live in a global table, which has to be empty again for the next test.
    void TearDown() override { TextureGroup_FreeAll(); }
    ImGuiFrame frame_;
};

TEST_F(TextureGroupWindowTest, EngineGroupsAreLeftOutAndPrefetchStartsOn) {
    // Groups left by earlier code would also be listed, so the table is emptied before the four
    // names go in.
    TextureGroup_FreeAll();
    // Only the first name counts as the engine's. The lower-case "__qx_lower" resembles it but
    // must stay in the list.
    const char* names[] = {"__QX__internal", "world", "__qx_lower", "ui"};
    std::vector<int32_t> ids;
    for (const char* n : names) {
        const int32_t i = TextureGroup_New();
        TextureGroup_Get(i)->name = Mem_StrDup(n);
        // The returned indices are kept, so the expectations do not depend on which slots the
        // table hands out.
        ids.push_back(i);
    }
    // The group keeps its slot and its name; only the cleared flag tells the window to skip it.
    TextureGroup_Get(ids[3])->inUse = 0;  // a deleted group
    VNTextureGroupView window;
    RunFrame(frame_, window);
    EXPECT_EQ(window.shownGroups, (std::vector<int32_t>{ids[1], ids[2]}));
    // The flags are sized by the table's count and not by the rows shown, so hidden groups do not
    // shift them.
    ASSERT_EQ(window.prefetch.size(), size_t(TextureGroup_Count()));
    for (uint8_t p : window.prefetch) EXPECT_EQ(p, 1);
    EXPECT_STREQ(TextureGroupView_StatusName(0), "Unloaded");
    EXPECT_STREQ(TextureGroupView_StatusName(3), "Fetched");
    EXPECT_STREQ(TextureGroupView_StatusName(-1), "Unknown");
}

class FlexPanelWindowTest : public ::testing::Test {
protected:
    void TearDown() override { FlexPanel_Reset(); }
    ImGuiFrame frame_;
};

// The fill colours of the list in order, outlines left out.
std::vector<ImU32> FillsOf(const ImDrawData* data) {
    // Works on vertex colours alone. Equal neighbours are merged, so two nodes of the same colour
    // in a row would count as one; the ten distinct palette colours keep the nodes apart.
    std::vector<ImU32> out;
    static const ImU32 palette[] = {0xFF808080, 0xFF000080, 0xFF008000, 0xFF800000, 0xFF008080,
                                    0xFF808000, 0xFF800080, 0xFFC0C0C0, 0xFF0000C0, 0xFF00C000};
    for (int l = 0; l < data->CmdListsCount; ++l) {
        const ImDrawList* list = data->CmdLists[l];
        // A filled rectangle takes four vertices of one colour, so every fourth vertex is looked
        // at.
        for (int v = 0; v < list->VtxBuffer.Size; v += 4) {
            const ImU32 c = list->VtxBuffer[v].col;
            if (std::find(std::begin(palette), std::end(palette), c) != std::end(palette) &&
                (out.empty() || out.back() != c))
                out.push_back(c);
        }
    }
    return out;
}

TEST_F(FlexPanelWindowTest, TheStartingTextLaysOutTenNodesAndABadEditKeepsTheLastLayout) {
    VNFlexPanelView window;
    json_object* start = json_tokener_parse(window.source.data());
    ASSERT_NE(start, nullptr) << "the starting text is JSON";
    json_object_put(start);
    // The exact line matters here, with its indentation and CRLF ends, which the JSON parser alone
    // would not check.
    EXPECT_NE(std::strstr(window.source.data(), "\r\n  \"width\": 250,\r\n"), nullptr);
    RunFrame(frame_, window);
    // The first frame applies the starting text without a call to Rebuild, and leaves the window
    // with nothing pending.
    EXPECT_FALSE(window.dirty);
    EXPECT_EQ(window.error, "");
    YGNodeRef root = window.Root();
    ASSERT_NE(root, nullptr);
    // The root, its one child and that child's four children make six nodes; the other four of the
    // ten lie deeper and are counted through their fills.
    ASSERT_EQ(YGNodeGetChildCount(root), 1u);
    EXPECT_EQ(YGNodeGetChildCount(YGNodeGetChild(root, 0)), 4u);
    RunFrame(frame_, window);
    // Ten nodes, root first then depth first, in palette order.
    const std::vector<ImU32> fills = FillsOf(ImGui::GetDrawData());
    const std::vector<ImU32> expected = {0xFF808080, 0xFF000080, 0xFF008000, 0xFF800000, 0xFF008080,
                                         0xFF808000, 0xFF800080, 0xFFC0C0C0, 0xFF0000C0, 0xFF00C000};
    EXPECT_EQ(fills, expected);
    EXPECT_EQ(YGNodeLayoutGetWidth(root), 250);
    EXPECT_EQ(YGNodeLayoutGetHeight(YGNodeGetChild(root, 0)), 455) << "475 less the padding";
    // The count of registered slots before any edit, the baseline for the check on replaced
    // children below.
    const int32_t nodes = g_FlexNodeCount;

    // Invalid JSON: the parser's description, the tree as it was.
    std::strcpy(window.source.data(), "{\"width\": 100,");
    window.Rebuild();
    // The text stops inside an open object, so the parser is still waiting for input and reports
    // the end of the text and not a misplaced character.
    EXPECT_EQ(window.error, json_tokener_error_desc(json_tokener_error_parse_eof)) << window.error;
    EXPECT_EQ(YGNodeGetChildCount(root), 1u);
    // An unknown key: the flex panel's message; the rest applies.
    std::strcpy(window.source.data(), "{\"width\": 120, \"colour\": 3, \"nodes\": [{\"height\": 5}]}");
    window.Rebuild();
    // An unknown key is reported but does not stop the rest: the width of 120 and the single child
    // still take effect.
    EXPECT_EQ(window.error, "unknown flexpanel style key colour");
    RunFrame(frame_, window);
    EXPECT_EQ(YGNodeLayoutGetWidth(root), 120);
    // The root node survives a rebuild, which is why the pointer taken at the start can still be
    // used here.
    EXPECT_EQ(window.Root(), root);
    EXPECT_LE(g_FlexNodeCount, nodes + 1) << "replaced children do not stay registered";
    int32_t live = 0;
    // The count covers slots, and an emptied slot holds null, so the live nodes have to be counted
    // one by one.
    for (int32_t i = 0; i < g_FlexNodeCount; ++i) live += g_FlexNodes[i] != nullptr ? 1 : 0;
    EXPECT_EQ(live, 2) << "the root and its one child";
}

}  // namespace
}  // namespace texture_layout_windows_test
