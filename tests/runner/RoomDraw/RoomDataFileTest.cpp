// A room written as a game data file, loaded and run by the frame harness on
// the offscreen renderer, its first frame read back from the window and
// compared with a picture computed here from the same description: a green
// background layer, two 8 x 8 red tiles on an asset layer, and on an
// instance layer two instances of a sprite whose left half is blue and right
// half yellow, one mirrored by an x scale of -1. On a mismatch both pictures
// are saved as PNG files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "runner/Graphics/AppSurface.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/DeviceTexture.h"
#include "runner/Graphics/SurfaceTable.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/IO/GR_Window.h"
#include "runner/Object/Instance.h"
#include "runner/Room/LayerScripts.h"
#include "runner/Room/Layers.h"
#include "runner/Room/RoomCameras.h"
#include "runner/Runner/General.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/StartUp.h"
#include "tests/runner/Graphics/GraphicsTestSupport.h"
#include "tests/runner/Graphics/PictureCompare.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/support/FrameHarness.h"

namespace room_data_file_test {

namespace df = datafile;

using graphics_test::Picture;

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kYellow = 0xFFFF00;
constexpr int kWindow = graphics_test::kSize;  // the renderer fixture's 64 x 64 window

// Where the description puts things, in room pixels.
constexpr int kTiles[2][2] = {{0, 0}, {56, 56}};
constexpr int kPlainX = 32, kPlainY = 16, kMirroredX = 48, kMirroredY = 40;

// The renderer fixture's set-up and tear-down, callable from this fixture.
struct Renderer : graphics_test::RendererTest {
    void TestBody() override {}
    void Open() { SetUp(); }
    void Close() { TearDown(); }
};

// The 16 x 8 page as a raw image: red, then blue, then yellow columns (bytes
// R, G, B, A).
std::vector<uint8_t> Page() {
    std::vector<uint8_t> b(16 + 16 * 8 * 4);
    std::memcpy(b.data(), "RAW ", 4);
    const uint32_t head[3] = {16, 8, 0};
    std::memcpy(b.data() + 4, head, 12);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t c = x < 8 ? 0xFF0000FFu : x < 12 ? 0xFFFF0000u : 0xFF00FFFFu;
            std::memcpy(b.data() + 16 + size_t(y * 16 + x) * 4, &c, 4);
        }
    return b;
}

// The room of the description; views on or off, view 0 looking from
// (cx, cy) through a port covering the window, or, split, views 0 and 1
// showing the room's left and right halves through ports side by side, each
// a quarter of its view's size.
std::vector<uint8_t> GameFile(bool views, int cx, int cy, int roomHeight, bool split = false) {
    df::DataFileWriter w;
    df::GeneralChunk g = wad_test::Header(3601);
    g.windowWidth = kWindow;
    g.windowHeight = kWindow;
    g.roomOrder = {0};
    g.gameSpeed = 30.0f;
    w.AddGeneral(g);
    w.AddOptions(df::OptionsChunk{});
    std::vector<df::TexturePageEntry> entries(2);
    for (int k = 0; k < 2; ++k) {
        df::TexturePageEntry& e = entries[size_t(k)];
        e.x = uint16_t(8 * k);
        e.width = e.height = e.cropWidth = e.cropHeight = e.originalWidth = e.originalHeight = 8;
    }
    w.AddTexturePages(entries);
    df::TextureRecord page;
    page.width = 16;
    page.height = 8;
    page.data = Page();
    w.AddTextures({page});
    std::vector<std::optional<df::SpriteRecord>> sprites;
    for (uint32_t k = 0; k < 2; ++k) {
        df::SpriteRecord s;
        s.name = k == 0 ? "spr_tile" : "spr_block";
        s.width = s.height = 8;
        s.bboxRight = s.bboxBottom = 7;
        s.frames = {k};
        s.masks = {std::vector<uint8_t>(8, 0xFF)};
        sprites.push_back(s);
    }
    w.AddSprites(sprites);
    df::ObjectRecord block;
    block.name = "obj_block";
    block.sprite = 1;
    w.AddObjects({block});

    df::RoomRecord room;
    room.name = "rm_picture";
    room.width = kWindow;
    room.height = roomHeight;
    room.recordVersion = df::room::CREATION_ORDER_SINCE;
    room.flags = views ? df::room::FLAG_VIEWS_ENABLED : 0;
    for (df::RoomView& v : room.views) v.visible = false;
    df::RoomView& v = room.views[0];
    v.visible = true;
    v.viewX = cx, v.viewY = cy, v.viewWidth = v.viewHeight = kWindow;
    v.portX = v.portY = 0, v.portWidth = v.portHeight = kWindow;
    if (split) {
        for (int k = 0; k < 2; ++k) {
            df::RoomView& s = room.views[size_t(k)];
            s.visible = true;
            s.viewX = k * kWindow / 2, s.viewY = 0, s.viewWidth = kWindow / 2, s.viewHeight = kWindow;
            s.portX = k * kWindow / 4, s.portY = 0, s.portWidth = s.portHeight = kWindow / 4;
        }
    }
    df::RoomInstance plain;
    plain.x = kPlainX, plain.y = kPlainY, plain.id = 100001;
    df::RoomInstance mirrored = plain;
    mirrored.x = kMirroredX, mirrored.y = kMirroredY, mirrored.id = 100002, mirrored.scaleX = -1.0f;
    room.instances = {plain, mirrored};

    df::LayerRecord background;
    background.name = "Background";
    background.id = 1;
    background.type = df::layer::TYPE_BACKGROUND;
    background.depth = 1000;
    background.background.sprite = -1;
    background.background.colour = 0xFF00FF00u;  // alpha << 24 | 0xBBGGRR
    df::LayerRecord assets;
    assets.name = "Assets";
    assets.id = 2;
    assets.type = df::layer::TYPE_ASSETS;
    assets.depth = 100;
    for (const auto& p : kTiles) {
        df::LayerTileRecord t;
        t.x = p[0], t.y = p[1], t.sprite = 0, t.width = t.height = 8;
        t.value = uint32_t(assets.tiles.size()) + 10000001u;
        assets.tiles.push_back(t);
    }
    df::LayerRecord instances;
    instances.name = "Instances";
    instances.id = 3;
    instances.type = df::layer::TYPE_INSTANCES;
    instances.depth = 0;
    instances.instances = {100001, 100002};
    room.layers = {background, assets, instances};
    w.AddRooms({room});
    w.AddStrings();
    return w.Finish();
}

// The room as seen from (cx, cy) in a window the size of the room.
Picture Reference(int cx, int cy, int height) {
    Picture p{kWindow, height, std::vector<uint32_t>(size_t(kWindow * height), kGreen)};
    for (const auto& t : kTiles) p.Fill(t[0] - cx, t[1] - cy, t[0] + 8 - cx, t[1] + 8 - cy, kRed);
    p.Fill(kPlainX - cx, kPlainY - cy, kPlainX + 4 - cx, kPlainY + 8 - cy, kBlue);
    p.Fill(kPlainX + 4 - cx, kPlainY - cy, kPlainX + 8 - cx, kPlainY + 8 - cy, kYellow);
    // Mirrored about its origin: it covers x - 8 .. x, blue on the right.
    p.Fill(kMirroredX - 4 - cx, kMirroredY - cy, kMirroredX - cx, kMirroredY + 8 - cy, kBlue);
    p.Fill(kMirroredX - 8 - cx, kMirroredY - cy, kMirroredX - 4 - cx, kMirroredY + 8 - cy, kYellow);
    return p;
}

int s_draws = 0;

class RoomDataFileTest : public wad_test::WadTest {
protected:
    void SetUp() override {
        WadTest::SetUp();
        renderer_.Open();
        Graphics::ResetRenderTargets();
        g_CameraManager.DestroyAll();
        Camera_ResetRectCache();
        // The services the runner's start-up installs before it loads a game.
        savedRoomServices_ = Room_Services();
        savedTransitions_ = Run_TransitionServices();
        Layers_InstallServices();
        Camera_InstallServices();
        LayerScripts_InstallServices();
        savedApp_ = g_AppSurface;
        savedAppW_ = g_ApplicationSurfaceWidth;
        savedAppH_ = g_ApplicationSurfaceHeight;
        path_ = std::filesystem::temp_directory_path() /
                ("vn_roompicture_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".win");
    }
    void TearDown() override {
        harness_.reset();
        Layer_FreeScriptInstance();
        while (GR_Surface_StackCount() > 0) GR_Surface_ResetTarget();
        GR_Surface_ResetStack();
        GR_Surface_FreeAll();
        AppSurface_Reset();
        g_AppSurface = savedApp_;
        g_ApplicationSurfaceWidth = savedAppW_;
        g_ApplicationSurfaceHeight = savedAppH_;
        g_RoomDraw = RoomDrawState{};
        g_CameraManager.DestroyAll();
        Camera_ResetRectCache();
        Win32_SetGameFilePath(nullptr);
        GR_Texture_FreeAll();  // page textures point into the game image
        WadTest::TearDown();
        Room_SetServices(&savedRoomServices_);
        Run_SetTransitionServices(&savedTransitions_);
        g_FrameStages.applyDepthChanges = nullptr;
        g_FrameStages.applyLayerElementRemovals = nullptr;
        Graphics::ResetRenderTargets();
        renderer_.Close();
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    // Writes the file, loads it through the harness and sets the room draw
    // as each frame's draw.
    bool Start(const std::vector<uint8_t>& file) {
        std::ofstream(path_, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), long(file.size()));
        Win32_SetGameFilePath(path_.string().c_str());
        // The runner's graphics start-up installs the TXTR reader's page
        // creator; without it the game's pages never reach the table.
        Texture_SetPageCreator(GR_Texture_CreatePage);
        harness_ = std::make_unique<FrameHarness>();
        if (!harness_->Load()) return false;
        s_draws = 0;
        harness_->SetDraw([] {
            ++s_draws;
            DrawRoom();
        });
        return g_RunRoom != nullptr;
    }

    void Compare(const Picture& want, const char* name) { graphics_test::ExpectBackBufferShows(want, name); }

    Renderer renderer_;
    std::unique_ptr<FrameHarness> harness_;
    std::filesystem::path path_;
    ApplicationSurfaceState savedApp_;
    RoomServices savedRoomServices_;
    RunTransitionServices savedTransitions_;
    int32_t savedAppW_ = 0, savedAppH_ = 0;
};

TEST_F(RoomDataFileTest, ViewThroughACameraOffTheOrigin) {
    wad_test::ConsoleCapture capture;
    ASSERT_TRUE(Start(GameFile(true, 16, 8, kWindow))) << capture.Errors();
    ASSERT_EQ(harness_->Step(3), 3);
    Compare(Reference(16, 8, kWindow), "datafile-camera");
}

TEST_F(RoomDataFileTest, ViewsDisabledDrawTheWholeRoom) {
    wad_test::ConsoleCapture capture;
    ASSERT_TRUE(Start(GameFile(false, 16, 8, kWindow))) << capture.Errors();
    ASSERT_EQ(harness_->Step(2), 2);
    ASSERT_EQ(harness_->Step(1), 1);
    EXPECT_EQ(s_draws, 3);
    Compare(Reference(0, 0, kWindow), "datafile-whole");
}

// Keep-aspect on: the 64 x 32 room drawn into the application surface lands
// in the middle of the 64 x 64 window, bars of the window colour above and
// below.
TEST_F(RoomDataFileTest, KeepAspectLetterboxesTheApplicationSurface) {
    wad_test::ConsoleCapture capture;
    ASSERT_TRUE(Start(GameFile(false, 0, 0, kWindow / 2))) << capture.Errors();
    g_AppSurface.keepAspect = true;
    ASSERT_EQ(harness_->Step(3), 3);
    const uint32_t c = GR_Window_GetColour();  // red in the low byte
    Picture want{kWindow, kWindow,
               std::vector<uint32_t>(kWindow * kWindow, (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF))};
    ASSERT_NE(want.At(0, 0), kGreen) << "the bars must differ from the room's background";
    const Picture room = Reference(0, 0, kWindow / 2);
    for (int y = 0; y < kWindow / 2; ++y)
        for (int x = 0; x < kWindow; ++x) want.At(x, y + kWindow / 4) = room.rgb[size_t(y * kWindow + x)];
    Compare(want, "datafile-letterbox");
}

// Two ports side by side make a 32 x 16 application surface (the ports'
// extent), which the copy stretches over the 64 x 64 window: each view's 32 x
// 64 half of the room reaches its 32 x 64 half of the window, so the window
// shows the whole room. Every edge of the picture lies on a multiple of the
// 2 x 4 sampling step, so the two resamplings are exact.
TEST_F(RoomDataFileTest, TwoPortsSideBySideScaleToTheWindow) {
    wad_test::ConsoleCapture capture;
    ASSERT_TRUE(Start(GameFile(true, 0, 0, kWindow, true))) << capture.Errors();
    ASSERT_EQ(harness_->Step(3), 3);
    EXPECT_EQ(g_ApplicationSurfaceWidth, kWindow / 2);
    EXPECT_EQ(g_ApplicationSurfaceHeight, kWindow / 4);
    Compare(Reference(0, 0, kWindow), "datafile-ports");
}

}  // namespace room_data_file_test
