// The harness of the game's tests: the compiled game loaded into a fixture
// room and stepped one frame at a time. See tests/game/README.md.
#pragma once

#include <gtest/gtest.h>
#include <json-c/json.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "game/Game.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "runner/Function/Random.h"
#include "runner/StartUp.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Main.h"
#include "runner/Win32/Win32_Support.h"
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

// The game loaded from a fixture room and stepped frame by frame: every
// builtin of the runner, the game's own descriptor, the harness clock (no
// frame waits), a fixed random seed and a save area of its own.
class GameHarness {
public:
    static constexpr uint32_t kSeed = 12345;

    explicit GameHarness(std::vector<Placed> instances) : m_instances(std::move(instances)) {}
    ~GameHarness() {
        m_frames.reset();
        Win32_SetGameFilePath(nullptr);
        if (m_hadLocalAppData)
            setenv("LOCALAPPDATA", m_localAppData.c_str(), 1);
        else
            unsetenv("LOCALAPPDATA");
        Win32_FreeCachedTexts();
    }
    GameHarness(const GameHarness&) = delete;
    GameHarness& operator=(const GameHarness&) = delete;

    // Builds the fixture, loads it through both passes, runs the global code
    // of the script assets and starts the room (its instances' Create
    // events). False, with a test failure, when a step fails.
    bool Load() {
        if (m_folder.Path().empty()) {
            ADD_FAILURE() << "no temporary folder";
            return false;
        }
        const std::vector<uint8_t> bytes = BuildFixture(m_instances);
        if (bytes.empty()) return false;
        m_dataFile = m_folder.Path() + "/data.win";
        std::ofstream(m_dataFile, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                            std::streamsize(bytes.size()));
        std::filesystem::create_directories(m_folder.Path() + "/save");
        const char* old = std::getenv("LOCALAPPDATA");
        m_hadLocalAppData = old != nullptr;
        if (old != nullptr) m_localAppData = old;
        setenv("LOCALAPPDATA", (m_folder.Path() + "/save").c_str(), 1);
        Win32_FreeCachedTexts();

        Wad_SetBuiltinRegistrar(Builtins_RegisterAll);
        Wad_SetDescriptorSource(QXC_GetDescriptor);
        Win32_SetGameFilePath(m_dataFile.c_str());
        Random_SeedMasked(kSeed);
        m_frames = std::make_unique<FrameHarness>();
        return m_frames->Load();
    }

    // n frames (Begin Step ... Draw), the clock one period on before each.
    int Step(int n) { return m_frames->Step(n); }
    FrameHarness& Frames() { return *m_frames; }
    // The folder of this harness (the data file, and save/ the save area).
    const std::string& Folder() const { return m_folder.Path(); }

private:
    TempFolder m_folder;
    std::vector<Placed> m_instances;
    std::string m_dataFile;
    std::string m_localAppData;
    bool m_hadLocalAppData = false;
    std::unique_ptr<FrameHarness> m_frames;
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
    }

    // global.<name>, or null when the global does not exist.
    static const RValue* Global(const char* name) {
        return g_GlobalObject != nullptr ? g_GlobalObject->FindVariable(name) : nullptr;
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

}  // namespace game_test
