// The harness of the game's tests: the compiled game loaded into a fixture
// room and stepped one frame at a time. See tests/game/README.md.
#pragma once

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/Game.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Function/Random.h"
#include "platform/d3d11/D3D11.h"
#include "runner/Graphics/Camera.h"
#include "runner/Graphics/Graphics.h"
#include "runner/Graphics/Image.h"
#include "runner/Graphics_API/DirectX11/DX11_Globals.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Main.h"
#include "runner/IO/IO_Session.h"
#include "runner/IO/PngWriter.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Room/RoomCameras.h"
#include "runner/RoomDraw/RoomDraw.h"
#include "runner/Runner/GameFile.h"
#include "runner/Run/FrameStages.h"
#include "runner/Shader/Shader.h"
#include "runner/Shader/ShaderTable.h"
#include "runner/Sound/Audio_Interface.h"
#include "runner/StartUp.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"
#include "runner/Win32/Win32_Window.h"
#include "tests/game/PlayerInput.h"
#include "tests/runner/Runner/WadTestSupport.h"
#include "tests/support/FrameHarness.h"
#include "tools/datafile/Manifest.h"

namespace game_test {

// An instance of the fixture room: its object index and position.
struct Placed {
    int object;
    int x = 0;
    int y = 0;
};

// The fixture data file: the game's own manifest (the one the build makes
// from game/data and the units' lists) with its first room holding exactly
// the given instances. Empty with a test failure when it cannot be built.
inline std::vector<uint8_t> BuildFixture(const std::vector<Placed>& instances) {
    std::ifstream in(VN_GAME_MANIFEST, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    json_object* manifest = json_tokener_parse(text.str().c_str());
    json_object* chunks = nullptr;
    if (manifest == nullptr || !json_object_object_get_ex(manifest, "chunks", &chunks)) {
        ADD_FAILURE() << "cannot read the game manifest " << VN_GAME_MANIFEST;
        if (manifest != nullptr) json_object_put(manifest);
        return {};
    }
    bool placed = false;
    for (size_t i = 0; i < json_object_array_length(chunks); ++i) {
        json_object* chunk = json_object_array_get_idx(chunks, i);
        json_object* tag = nullptr;
        json_object* rooms = nullptr;
        if (!json_object_object_get_ex(chunk, "chunk", &tag) || std::string(json_object_get_string(tag)) != "ROOM" ||
            !json_object_object_get_ex(chunk, "rooms", &rooms) || json_object_array_length(rooms) == 0) {
            continue;
        }
        json_object* list = json_object_new_array();
        int id = 100001;
        for (const Placed& p : instances) {
            json_object* inst = json_object_new_object();
            json_object_object_add(inst, "x", json_object_new_int(p.x));
            json_object_object_add(inst, "y", json_object_new_int(p.y));
            json_object_object_add(inst, "object", json_object_new_int(p.object));
            json_object_object_add(inst, "id", json_object_new_int(id++));
            json_object_array_add(list, inst);
        }
        json_object_object_add(json_object_array_get_idx(rooms, 0), "instances", list);
        placed = true;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    const std::string json = json_object_to_json_string(manifest);
    json_object_put(manifest);
    if (!placed) {
        ADD_FAILURE() << "the game manifest has no room";
        return {};
    }
    if (!datafile::BuildFromManifest(json, std::filesystem::path(VN_GAME_MANIFEST).parent_path().string(), bytes,
                                     error)) {
        ADD_FAILURE() << "the fixture data file: " << error;
        return {};
    }
    return bytes;
}

// A fresh temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vn_game_test_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// One frame's input, given to the runner at the start of the frame (the
// frame-start input stage, where recorded input is played back).
using FrameInput = player_input::FrameInput;

// What the harness sets up besides the game: the window and graphics (an
// offscreen window, the renderer and the room draw, as the runner's start-up
// makes them), needed to draw, to read pixels back and to compile the data
// file's shaders.
struct HarnessOptions {
    bool graphics = false;
    // XDG_DATA_HOME, where the file layer finds the save area, points below
    // <folder>/save while the harness lives: each test a fresh save area,
    // never the user's own. A test that brings its own area turns it off.
    bool saveArea = true;
    // Runtime errors thrown as in the program (script try/catch catches
    // them; one no script catches ends the game with status 1). The game's
    // own data file always has them thrown; a fixture room, which holds only
    // some of the game's objects, has them logged unless asked.
    bool errorsThrow = false;
};

// The tag of the game's own data file: GameHarness game(game_test::kGameDataFile).
struct GameDataFile {
    enum class Tag { kTag };
    explicit constexpr GameDataFile(Tag) {}
};
inline constexpr GameDataFile kGameDataFile{GameDataFile::Tag::kTag};

// The game loaded from a fixture room (or the game's own data file) and
// stepped frame by frame: every builtin of the runner, the game's own
// descriptor, the harness clock (no frame waits), a fixed random seed, a
// save area of its own, and the input of each frame.
class GameHarness {
public:
    static constexpr uint32_t kSeed = 12345;

    explicit GameHarness(std::vector<Placed> instances, HarnessOptions options = {})
        : m_instances(std::move(instances)), m_options(options) {}
    // The game's own data file as the build made it, its room as it is.
    explicit GameHarness(GameDataFile, HarnessOptions options = {}) : m_gameFile(true), m_options(options) {}
    ~GameHarness() {
        m_frames.reset();
        if (s_current == this) {
            s_current = nullptr;
            g_FrameStages.ioStartFrame = nullptr;
            IO_End();
        }
        if (m_window) {
            // The device's objects go before the device: shaders, the
            // built-in font (its texture would be another's in the next
            // harness), the texture pages, then the renderer and the window.
            Shader_SetCurrent(nullptr);
            Shader_Apply();
            Shader_FreeTable();
            Shader_FreeAll();
            GR_Text_Shutdown();
            GR_Texture_FreeAll();
            Graphics::Shutdown();
            Window_Destroy();
            g_VSyncOption = m_vsync;
            g_FrameStages.drawRoom = nullptr;
        }
        if (m_layers) {
            Room_SetServices(&m_roomServices);
            GR_View_SetCameraLookup(nullptr);
        }
        Win32_SetGameFilePath(nullptr);
        if (m_hadLocalAppData)
            setenv("LOCALAPPDATA", m_localAppData.c_str(), 1);
        else
            unsetenv("LOCALAPPDATA");
        if (m_setDataHome) {
            if (m_hadDataHome)
                setenv("XDG_DATA_HOME", m_dataHome.c_str(), 1);
            else
                unsetenv("XDG_DATA_HOME");
        }
        Win32_FreeCachedTexts();
        ImageAhead_Allow(true);
    }
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    // Builds the fixture, loads it through both passes (with the window and
    // graphics between them when asked), runs the global code of the script
    // assets and starts the room (its instances' Create events). False, with
    // a test failure, when a step fails.
    bool Load() {
        if (m_folder.Path().empty()) {
            ADD_FAILURE() << "no temporary folder";
            return false;
        }
        if (m_gameFile) {
            m_dataFile = VN_GAME_DATA_FILE;
        } else {
            const std::vector<uint8_t> bytes = BuildFixture(m_instances);
            if (bytes.empty()) return false;
            m_dataFile = m_folder.Path() + "/data.win";
            std::ofstream(m_dataFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                std::streamsize(bytes.size()));
        }
        std::filesystem::create_directories(m_folder.Path() + "/save");
        const char* old = std::getenv("LOCALAPPDATA");
        m_hadLocalAppData = old != nullptr;
        if (old != nullptr) m_localAppData = old;
        setenv("LOCALAPPDATA", (m_folder.Path() + "/save").c_str(), 1);
        if (m_options.saveArea) {
            const char* oldData = std::getenv("XDG_DATA_HOME");
            m_hadDataHome = oldData != nullptr;
            if (oldData != nullptr) m_dataHome = oldData;
            setenv("XDG_DATA_HOME", (m_folder.Path() + "/save").c_str(), 1);
            m_setDataHome = true;
        }
        Win32_FreeCachedTexts();

        // The GUI size and transform and the application surface's
        // switches start as in a new process (a game before may have left
        // the surface disabled).
        GUI_Reset();
        g_ApplicationSurface = static_cast<int32_t>(0xFEEEDEAD);
        g_ApplicationSurfaceWidth = g_ApplicationSurfaceHeight = -1;
        Wad_SetBuiltinRegistrar(Builtins_RegisterAll);
        Wad_SetDescriptorSource(QXC_GetDescriptor);
        Win32_SetGameFilePath(m_dataFile.c_str());
        Random_SeedMasked(kSeed);
        // Input: the runner's input state, fed at each frame's start.
        IO_Init();
        // The runner's first roll-over drops what arrived before it (the
        // input state at start-up is nothing); it runs here, before any
        // input is given, so the first frame's input counts.
        IO_RollOver();
        s_current = this;
        g_FrameStages.ioStartFrame = [] {
            if (s_current != nullptr) s_current->ApplyInput();
            IO_FrameStart();
        };
        m_frames = std::make_unique<FrameHarness>();
        m_frames->SetErrorsThrow(m_gameFile || m_options.errorsThrow);
        // Without a device nothing would take the texture pages decoded
        // ahead: their threads would only take the processors from the game.
        ImageAhead_Allow(m_options.graphics);
        if (!m_options.graphics) return m_frames->Load();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        const bool loaded = m_frames->Load(
            [](void* self) {
                auto* h = static_cast<GameHarness*>(self);
                Window_Create(int32_t(g_General.windowWidth), int32_t(g_General.windowHeight));
                if (Window_Handle() == nullptr || !Runner_InitGraphics(Window_Handle())) return false;
                h->m_window = true;
                GR_Window_Init();
                // The room's instances on layers, as the runner's start-up
                // installs them, so that the draw events reach them.
                h->m_roomServices = Room_Services();
                h->m_layers = true;
                Layers_InstallServices();
                // The cameras as well: the mouse's room position goes
                // through the view's camera as in the runner.
                Camera_InstallServices();
                RoomDraw_Install();
                return true;
            },
            this);
        // Presenting never waits for the frame's time (which stands still
        // between frames here): the pacing that returns at once, no vertical
        // sync.
        g_FramePacing.timingMethod = 2;
        m_vsync = g_VSyncOption;
        g_VSyncOption = 0;
        return loaded;
    }

    // n frames (Begin Step ... Draw and the GUI pass), the clock one period
    // on before each.
    int Step(int n) { return m_frames->Step(n); }
    FrameHarness& Frames() { return *m_frames; }
    // The folder of this harness (the data file, and save/ the save area).
    const std::string& Folder() const { return m_folder.Path(); }

    // Input for the next frame (added to what is already queued for it).
    void Input(const FrameInput& in) {
        if (in.mouse) m_input.mouse = in.mouse;
        m_input.press.insert(m_input.press.end(), in.press.begin(), in.press.end());
        m_input.release.insert(m_input.release.end(), in.release.begin(), in.release.end());
        m_input.wheel += in.wheel;
        m_input.keysDown.insert(m_input.keysDown.end(), in.keysDown.begin(), in.keysDown.end());
        m_input.keysUp.insert(m_input.keysUp.end(), in.keysUp.begin(), in.keysUp.end());
        m_input.text += in.text;
    }

    // Pixel (x, y) of a surface (its reference or id), read back from the offscreen target as
    // 0xAABBGGRR; 0 with a test failure when there is no graphics or no such
    // surface.
    static uint32_t Pixel(const RValue& surface, int x, int y) {
        RValue args[3];
        for (RValue& a : args) a.flags = 0, a.kind = VALUE_NUMBER;
        args[0] = surface, args[1].val = x, args[2].val = y;
        RValue r{};
        r.kind = VALUE_UNDEFINED;
        int32_t index = -1;
        if (!Function_Find("surface_getpixel_ext", &index)) {
            ADD_FAILURE() << "no surface_getpixel_ext";
            return 0;
        }
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &name, &fn, &count);
        fn(r, nullptr, nullptr, 3, args);
        if (r.kind != VALUE_NUMBER) {
            ADD_FAILURE() << "the surface has no pixel (" << x << ", " << y << ")";
            RValue_FreeIfCounted(&r);
            return 0;
        }
        return uint32_t(int64_t(r.val));
    }

    // The last frame as the window shows it: the back buffer read back,
    // rows top first, RGBA, opaque. Empty when there is no graphics.
    static std::vector<uint8_t> ReadFrame(int* width, int* height) {
        int32_t w = 0, h = 0;
        std::vector<uint8_t> rgba = IO_Session_ReadWindow(&w, &h);
        *width = w, *height = h;
        return rgba;
    }
    // The last frame saved as a PNG file, opaque as the window shows it
    // (as screen_save writes it); false when nothing was written.
    static bool SaveFrame(const std::string& path) {
        int w = 0, h = 0;
        std::vector<uint8_t> rgba = ReadFrame(&w, &h);
        uint8_t* png = nullptr;
        size_t size = 0;
        if (rgba.empty() || !PNG_EncodeRGBA(rgba.data(), w, h, &png, &size)) return false;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
        std::free(png);
        std::error_code ec;
        return std::filesystem::file_size(path, ec) == size && !ec;
    }

private:
    void ApplyInput() {
        FrameInput in = std::move(m_input);
        m_input = FrameInput{};
        player_input::Apply(in);
    }

    static inline GameHarness* s_current = nullptr;
    TempFolder m_folder;
    std::vector<Placed> m_instances;
    bool m_gameFile = false;
    HarnessOptions m_options;
    bool m_window = false;
    bool m_layers = false;
    RoomServices m_roomServices{};
    uint8_t m_vsync = 0;
    FrameInput m_input;
    std::string m_dataFile;
    std::string m_localAppData;
    bool m_hadLocalAppData = false;
    std::string m_dataHome;
    bool m_hadDataHome = false;
    bool m_setDataHome = false;
    std::unique_ptr<FrameHarness> m_frames;
};

// One recorded builtin call: its name, its arguments as text (numbers in
// the shortest form that reads back, strings as they are, "undefined",
// "true"/"false", "ref <type> <index>", or the value's kind), and, for the
// draw layer, the draw state when it was called: colour, alpha, blend mode,
// shader (-1 for none), target surface (-1 for the application's) and the
// world matrix.
struct BuiltinCall {
    std::string name;
    std::vector<std::string> args;
    std::vector<double> numbers;  // the arguments as numbers (NaN for a non-number)
    double colour = 0, alpha = 0, blendmode = 0, shader = -1, target = -1;
    std::array<float, 16> world{};
};

// Records the calls of the named builtins while it lives (one recorder at a
// time, at most kSlots names): each row is rebound to a recorder that notes
// the call and the draw state and then runs the builtin. onCall, when set,
// runs at each call before the builtin.
class BuiltinRecorder {
public:
    static constexpr int kSlots = 48;

    BuiltinRecorder(std::initializer_list<const char*> names) {
        EXPECT_EQ(s_active, nullptr) << "one recorder at a time";
        s_active = this;
        Bind(names, std::make_index_sequence<kSlots>{});
    }
    ~BuiltinRecorder() {
        for (const Slot& slot : m_slots) Function_Replace(slot.name.c_str(), slot.original);
        s_active = nullptr;
    }
    BuiltinRecorder(const BuiltinRecorder&) = delete;
    BuiltinRecorder& operator=(const BuiltinRecorder&) = delete;

    const std::vector<BuiltinCall>& Calls() const { return m_calls; }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const BuiltinCall& c : m_calls) out.push_back(c.name);
        return out;
    }
    void Clear() { m_calls.clear(); }
    std::function<void(const BuiltinCall&)> onCall;

private:
    struct Slot {
        std::string name;
        BuiltinScriptFn original = nullptr;
    };

    template <size_t... I>
    void Bind(std::initializer_list<const char*> names, std::index_sequence<I...>) {
        static constexpr BuiltinScriptFn kTrampolines[] = {&Trampoline<I>...};
        for (const char* name : names) {
            if (m_slots.size() >= kSlots) {
                ADD_FAILURE() << "more than " << kSlots << " builtins to record";
                return;
            }
            int32_t index = -1;
            if (!Function_Find(name, &index)) {
                ADD_FAILURE() << "no builtin " << name;
                continue;
            }
            const char* rowName = nullptr;
            Slot slot{name, nullptr};
            int32_t count = 0;
            Function_GetInfo(index, &rowName, &slot.original, &count);
            Function_Replace(name, kTrampolines[m_slots.size()]);
            m_slots.push_back(slot);
        }
    }

    template <size_t N>
    static void Trampoline(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
        BuiltinRecorder* r = s_active;
        if (r == nullptr || N >= r->m_slots.size()) return;
        const Slot& slot = r->m_slots[N];
        BuiltinCall call;
        call.name = slot.name;
        for (int32_t i = 0; i < argc; ++i) {
            call.args.push_back(TextOf(args[i]));
            call.numbers.push_back(RValue_Kind(&args[i]) == VALUE_NUMBER ? args[i].val : std::nan(""));
        }
        call.colour = State("draw_get_colour", {});
        call.alpha = State("draw_get_alpha", {});
        call.blendmode = State("gpu_get_blendmode", {});
        call.shader = State("shader_current", {});
        call.target = State("surface_get_target", {});
        Graphics::GetMatrix(Graphics::kMatrixWorld, call.world.data());
        if (r->onCall) r->onCall(call);
        r->m_calls.push_back(std::move(call));
        slot.original(result, self, other, argc, args);
    }

    // A state builtin's answer as a number (a reference's index; -1 when it
    // has none).
    static double State(const char* name, std::vector<double> numbers) {
        int32_t index = -1;
        if (!Function_Find(name, &index)) return -1;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        std::vector<RValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i) args[i].flags = 0, args[i].kind = VALUE_NUMBER, args[i].val = numbers[i];
        RValue out{};
        out.kind = VALUE_UNDEFINED;
        fn(out, nullptr, nullptr, int32_t(args.size()), args.data());
        double v = -1;
        if (RValue_Kind(&out) == VALUE_NUMBER || RValue_Kind(&out) == VALUE_BOOL) v = out.val;
        if (RValue_Kind(&out) == VALUE_REF) v = double(uint32_t(out.v64 & 0xFFFFFFFF));
        RValue_FreeIfCounted(&out);
        return v;
    }

    static std::string TextOf(const RValue& v) {
        char buffer[64];
        switch (RValue_Kind(&v)) {
            case VALUE_NUMBER:
                std::snprintf(buffer, sizeof buffer, "%.17g", v.val);
                for (int digits = 1; digits < 17; ++digits) {
                    char shorter[64];
                    std::snprintf(shorter, sizeof shorter, "%.*g", digits, v.val);
                    if (std::strtod(shorter, nullptr) == v.val) return shorter;
                }
                return buffer;
            case VALUE_STRING: return RefCountedString_Text(v.pRefString);
            case VALUE_BOOL: return v.val != 0 ? "true" : "false";
            case VALUE_UNDEFINED: return "undefined";
            case VALUE_REF:
                std::snprintf(buffer, sizeof buffer, "ref %#x %u", unsigned(uint64_t(v.v64) >> 32),
                              unsigned(uint64_t(v.v64) & 0xFFFFFFFFu));
                return buffer;
            case VALUE_ARRAY: return "array";
            case VALUE_OBJECT: return "struct";
            default: return "kind " + std::to_string(RValue_Kind(&v));
        }
    }

    static inline BuiltinRecorder* s_active = nullptr;
    std::vector<Slot> m_slots;
    std::vector<BuiltinCall> m_calls;
};

// Answers the named builtins' calls itself while it lives (one at a time, at
// most kSlots names, not together with a recorder of the same names): each
// call goes to answer(name, argc, args, result), which writes the result and
// returns true, or returns false to let the builtin run as before. A test
// scripts the random draws with it where their order is the point.
class BuiltinScript {
public:
    static constexpr int kSlots = 8;
    using Answer = std::function<bool(const std::string& name, int32_t argc, RValue* args, RValue& result)>;

    BuiltinScript(std::initializer_list<const char*> names, Answer answer) : m_answer(std::move(answer)) {
        EXPECT_EQ(s_active, nullptr) << "one builtin script at a time";
        s_active = this;
        Bind(names, std::make_index_sequence<kSlots>{});
    }
    ~BuiltinScript() {
        for (const Slot& slot : m_slots) Function_Replace(slot.name.c_str(), slot.original);
        s_active = nullptr;
    }
    BuiltinScript(const BuiltinScript&) = delete;
    BuiltinScript& operator=(const BuiltinScript&) = delete;

private:
    struct Slot {
        std::string name;
        BuiltinScriptFn original = nullptr;
    };

    template <size_t... I>
    void Bind(std::initializer_list<const char*> names, std::index_sequence<I...>) {
        static constexpr BuiltinScriptFn kTrampolines[] = {&Trampoline<I>...};
        for (const char* name : names) {
            if (m_slots.size() >= kSlots) {
                ADD_FAILURE() << "more than " << kSlots << " builtins to script";
                return;
            }
            int32_t index = -1;
            if (!Function_Find(name, &index)) {
                ADD_FAILURE() << "no builtin " << name;
                continue;
            }
            const char* rowName = nullptr;
            Slot slot{name, nullptr};
            int32_t count = 0;
            Function_GetInfo(index, &rowName, &slot.original, &count);
            Function_Replace(name, kTrampolines[m_slots.size()]);
            m_slots.push_back(slot);
        }
    }

    template <size_t N>
    static void Trampoline(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
        BuiltinScript* s = s_active;
        if (s == nullptr || N >= s->m_slots.size()) return;
        const Slot& slot = s->m_slots[N];
        if (s->m_answer && s->m_answer(slot.name, argc, args, result)) return;
        slot.original(result, self, other, argc, args);
    }

    static inline BuiltinScript* s_active = nullptr;
    Answer m_answer;
    std::vector<Slot> m_slots;
};

// The load state put back around each test of the game.
class GameTest : public wad_test::WadTest {
protected:
    static void SetUpTestSuite() {
        ObjectTable_Init();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    }
    void SetUp() override {
        WadTest::SetUp();
        g_GCActive = true;
        g_GCRootStack.depth = 0;
        Script_ForgetStaticObjects();
        Function_FreeTable();
    }
    void TearDown() override {
        Script_ForgetStaticObjects();
        WadTest::TearDown();
        Function_FreeTable();
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        g_ScriptsLoaded = false;
    }

    // global.<name>, or null when the global does not exist.
    static const RValue* Global(const char* name) {
        return g_GlobalObject != nullptr ? g_GlobalObject->FindVariable(name) : nullptr;
    }
    // The global object: self and other of the calls below.
    static CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    // A compiled script called on the global object.
    template <class... A>
    static vnl::Local Script(CompiledScriptFn fn, A&&... a) {
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    // A builtin of the runner called by name on the global object; a test
    // failure and undefined when there is none.
    static vnl::Local Builtin(const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        vnl::Local r;
        if (fn != nullptr) fn(r, Self(), Self(), int32_t(args.size()), args.data());
        return r;
    }
};

// A counted string value, released with the object.
struct Text : RValue {
    explicit Text(const char* text) {
        flags = 0;
        kind = VALUE_UNDEFINED;
        RValue_SetString(this, text);
    }
    ~Text() { RValue_FreeIfCounted(this); }
    Text(const Text&) = delete;
    Text& operator=(const Text&) = delete;
};

// A player driving a harness with gestures: each input given at a frame's
// start, then its frames run (Idle, which a player may extend, e.g. to count
// them); clicks placed by the HUD's own geometry methods.
class GesturePlayer {
public:
    explicit GesturePlayer(GameHarness& game) : game_(game) {}
    virtual ~GesturePlayer() = default;

    virtual void Idle(int frames) { ASSERT_EQ(game_.Step(frames), frames); }
    void Play(const player_input::Gesture& gesture) {
        for (const auto& [input, frames] : gesture) {
            game_.Input(input);
            Idle(frames);
        }
    }
    // A left click on the centre of the rectangle a HUD method answers for
    // item i.
    void Click(const char* method, int i) {
        int x = 0, y = 0;
        ASSERT_TRUE(player_input::ItemPoint(method, i, &x, &y)) << method << " " << i;
        Play(player_input::Click(x, y));
    }
    void Key(int key) { Play(player_input::KeyPress(key)); }

protected:
    GameHarness& game_;
};

}  // namespace game_test
