// The whole program with a saved game: a session played in process on the
// game's own data file (title -> new game in slot 1 with a typed name -> the
// autosave -> the pause menu's "main_menu", which saves and restarts the game
// -> "load_game" and slot 1 from the title -> a few frames of play) is
// recorded by the runner's input recorder, clicking where the HUD's own
// geometry puts each button, then replayed by the real
// `vantorine -headless -fixedstep -inputplayback` on a fresh save area. A
// second session, replayed by a second process on the same save area, loads
// slot 1 from the title. Each process's writes of the slot's files are
// watched (inotify on the save folder, read once the process has ended): the
// first writes the document and then the meta four times (the autosave;
// "main_menu", and obj_game's Game End as the restart ends the game; the
// game's end after the load, which a game still on its title would refuse),
// the second once (its end after the load). The second process's document
// holds the first one's world (its seed: every start draws a new one), name,
// length, food and water.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <json-c/json.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "game/scr_game/scr_game_progression.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_save/scr_save.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_caves.h"
#include "game/scr_world/scr_world_chunks.h"
#include "runner/Code/RefString.h"
#include "runner/IO/Quor_GUI.h"
#include "runner/Graphics/Image.h"
#include "runner/IO/PngWriter.h"
#include "runner/IO/GR_Window.h"
#include "runner/IO/IO_Record.h"
#include "runner/Object/Instance.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Variable/BuiltinVariables.h"
#include "tests/game/GameHarness.h"
#include "tests/support/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using game_test::FrameInput;
using game_test::GameHarness;
using player_input::Find;
using player_input::Item;
using player_input::kObjHud;

constexpr int kSlot = 1;
constexpr const char* kName = "Hy";
constexpr int kKeyEnter = 13, kKeyEscape = 27, kKeyAlt = 18;

double Num(const RValue* v) { return v != nullptr ? RValue_AsReal(v) : -1e300; }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A parsed JSON file (null when missing or not JSON).
struct Json {
    explicit Json(const fs::path& path) : root(json_tokener_parse(ReadText(path).c_str())) {}
    ~Json() { json_object_put(root); }
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;
    // The member at a dotted path; null when one is missing.
    json_object* At(const std::string& path) const {
        json_object* o = root;
        std::istringstream parts(path);
        std::string part;
        while (o != nullptr && std::getline(parts, part, '.')) {
            json_object* next = nullptr;
            o = json_object_object_get_ex(o, part.c_str(), &next) ? next : nullptr;
        }
        return o;
    }
    double Number(const std::string& path) const {
        json_object* o = At(path);
        return o != nullptr && (json_object_is_type(o, json_type_double) || json_object_is_type(o, json_type_int))
                   ? json_object_get_double(o)
                   : -1e300;
    }
    std::string Text(const std::string& path) const {
        json_object* o = At(path);
        return o != nullptr && json_object_is_type(o, json_type_string) ? json_object_get_string(o) : "<none>";
    }
    json_object* root;
};

// The names renamed or moved into a folder while the watch lives, in order
// (the save files are written as a temporary file renamed over the slot's).
class FolderWatch {
public:
    explicit FolderWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
        if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
    }
    ~FolderWatch() {
        if (fd_ >= 0) close(fd_);
    }
    bool Ok() const { return fd_ >= 0; }
    std::vector<std::string> Moved() {
        std::vector<std::string> names;
        alignas(inotify_event) char buf[1 << 16];
        for (;;) {
            const ssize_t n = read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len > 0) names.emplace_back(e->name);
                at += ssize_t(sizeof(inotify_event) + e->len);
            }
        }
        return names;
    }

private:
    int fd_;
};

bool WritePng(const fs::path& path, const std::vector<uint8_t>& rgba, int w, int h) {
    uint8_t* png = nullptr;
    size_t size = 0;
    if (rgba.empty() || !PNG_EncodeRGBA(rgba.data(), w, h, &png, &size)) return false;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png), std::streamsize(size));
    std::free(png);
    return true;
}

// A picture as RGBA rows (empty when a file could not be read).
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

Picture ReadPicture(const fs::path& path) {
    Picture p;
    const std::string bytes = ReadText(path);
    if (bytes.empty()) return p;
    PNG_ReleaseWorkingImage();
    const uint8_t* px = DecodePNG(bytes.data(), bytes.size(), &p.width, &p.height, false);
    if (px != nullptr && p.width > 0 && p.height > 0) {
        p.rgba.assign(px, px + size_t(p.width) * p.height * 4);
    } else {
        p.width = p.height = 0;
    }
    PNG_ReleaseWorkingImage();
    return p;
}

// How two pictures differ: the pixels where a colour channel differs at all
// (-1 when the sizes differ or one is missing) and the largest channel
// difference. Alpha is left out: the window shows every pixel opaque.
struct FrameDifference {
    int64_t pixels = 0;
    int largest = 0;
};
FrameDifference CompareFrames(const Picture& a, const Picture& b) {
    FrameDifference d;
    if (a.width != b.width || a.height != b.height || a.rgba.empty() || a.rgba.size() != b.rgba.size()) {
        d.pixels = -1;
        return d;
    }
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(a.rgba[i + c]) - int(b.rgba[i + c])));
        if (worst > 0) ++d.pixels;
        d.largest = std::max(d.largest, worst);
    }
    return d;
}

// The expected picture dimmed to a quarter, with every pixel the actual one
// draws differently in full magenta: where the two part is seen at a glance.
Picture DifferencePicture(const Picture& actual, const Picture& expected) {
    Picture d = expected;
    for (size_t i = 0; i + 3 < d.rgba.size(); i += 4) {
        const bool off = i + 2 < actual.rgba.size() && (actual.rgba[i] != expected.rgba[i] ||
                                                        actual.rgba[i + 1] != expected.rgba[i + 1] ||
                                                        actual.rgba[i + 2] != expected.rgba[i + 2]);
        for (int c = 0; c < 3; ++c) d.rgba[i + c] = off ? (c == 1 ? 0 : 255) : uint8_t(expected.rgba[i + c] / 4);
        d.rgba[i + 3] = 255;
    }
    return d;
}

// A frame compared with its reference, exactly; on a mismatch the actual
// picture, the reference and their difference are saved in `folder` as
// <base>.{actual,expected,diff}.png and the failure names them.
void ExpectSameFrame(const Picture& actual, const Picture& expected, const std::string& base, const char* remedy,
                     const fs::path& folder = fs::current_path()) {
    const FrameDifference d = CompareFrames(actual, expected);
    if (d.pixels == 0) return;
    const fs::path at = folder / base;
    WritePng(at.string() + ".actual.png", actual.rgba, actual.width, actual.height);
    WritePng(at.string() + ".expected.png", expected.rgba, expected.width, expected.height);
    if (d.pixels > 0) {
        const Picture diff = DifferencePicture(actual, expected);
        WritePng(at.string() + ".diff.png", diff.rgba, diff.width, diff.height);
    }
    if (d.pixels < 0) {
        ADD_FAILURE() << "the frame is " << actual.width << "x" << actual.height << ", its reference " << expected.width
                      << "x" << expected.height << "; saved as " << at << ".{actual,expected}.png" << remedy;
    } else {
        ADD_FAILURE() << d.pixels << " pixels differ from the reference (by up to " << d.largest
                      << " in a channel); saved as " << at << ".{actual,expected,diff}.png" << remedy;
    }
}

// Plays a session in process on the game's data file while the runner's
// recorder records it (flags 5: device 0 and the keyboard), clicking the
// HUD's buttons where its own geometry methods put them.
class Player : public game_test::GesturePlayer {
public:
    using GesturePlayer::GesturePlayer;

    void Start() {
        IO_Record_Reset();
        const std::string text =
            "window " + std::to_string(GR_Window_GetWidth()) + "x" + std::to_string(GR_Window_GetHeight());
        IO_Record_SetText(text.c_str());
        IO_Record_Start(kIOSessionRecordFlagsForTest);
        ASSERT_TRUE(IO_Record_IsRecording());
    }
    std::vector<uint8_t> Finish() {
        int32_t size = 0;
        uint8_t* bytes = IO_Record_CompressedBytes(&size);
        std::vector<uint8_t> out(bytes, bytes + size);
        VN_FREE(bytes);
        IO_Record_Reset();
        return out;
    }

    void Idle(int frames) override {
        GesturePlayer::Idle(frames);
        frame_ += frames;
    }
    // The frame drawn last, under a name: the real runner's picture of it
    // (drawn replaying the recording) is a reference of the session.
    struct Mark {
        std::string name;
        int frame;
    };
    void MarkFrame(const char* name) { marks_.push_back(Mark{name, frame_}); }
    const std::vector<Mark>& Marks() const { return marks_; }
    int FrameCount() const { return frame_; }
    // A left click on the centre of a GUI rectangle {x1, y1, x2, y2}.
    void ClickRect(const vnl::Local& rect) {
        int x = 0, y = 0;
        ASSERT_TRUE(player_input::RectCentre(rect, &x, &y));
        Play(player_input::Click(x, y));
    }
    // A left click on a GUI point.
    void ClickGui(double gx, double gy) {
        int x = 0, y = 0;
        ASSERT_TRUE(player_input::GuiToWindow(gx, gy, &x, &y));
        Play(player_input::Click(x, y));
    }
    // A click of button b (1 left, 2 right) at a window point, with a key
    // held over the press when key is not 0.
    void ClickWindow(int x, int y, int button, int key = 0) { Play(player_input::Click(x, y, button, key)); }
    void Type(const std::string& text) {
        for (char c : text) {
            FrameInput in;
            in.text = std::string(1, c);
            game_.Input(in);
            Idle(1);
        }
        Idle(2);
    }
    static constexpr int32_t kIOSessionRecordFlagsForTest = kIORecordFlagDevice0 | kIORecordFlagKeyboard;

private:
    int frame_ = 0;
    std::vector<Mark> marks_;
};

class SessionTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        char pattern[] = "/tmp/vn_session_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        GameTest::TearDown();
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(dir_ / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // The real runner replaying a recorded session headless on the save area
    // <dir>/area; what it printed and its exit code. The outer time limit only
    // ends a hung replay: a long session on a machine loaded far beyond its
    // cores takes over ten minutes. The replays keep the normal priority: the
    // runner's raised one would starve the tests that run beside them.
    ChildProcessResult Replay(const std::string& session) {
        const std::string area = (dir_ / "area").string();
        return RunChildProcess("cd '" + dir_.string() + "' && LOCALAPPDATA='" + area + "' XDG_DATA_HOME='" + area +
                               "' SDL_VIDEODRIVER=offscreen timeout -s KILL 3600 '" VN_RUNNER_EXE
                               "' -headless -noaudio -fixedstep -normalprocesspriority -debugoutput debug.txt -inputplayback " +
                               session + " -game '" VN_GAME_DATA_FILE "' 2>&1");
    }

    fs::path dir_;
};

TEST_F(SessionTest, NewGameAutosaveMainMenuAndLoadInTwoProcesses) {
    wad_test::ConsoleCapture capture;
    std::vector<uint8_t> first, second;
    fs::path folder;  // the save folder below the save area's root
    const std::string doc = "save_" + std::to_string(kSlot + 1) + ".json";
    const std::string meta = "save_" + std::to_string(kSlot + 1) + "_meta.json";
    {
        GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        Player p(game);
        p.Start();
        // The title settles (the window takes its size in the first frames).
        p.Idle(10);
        ASSERT_EQ(Num(Global("title_open")), 1);
        p.Click("hud_title_button_rect", Item("hud_title_items", "new_game"));
        p.Click("hud_slot_button_rect", kSlot);
        ASSERT_EQ(Num(Find(kObjHud)->FindVariable("hud_slot_naming")), kSlot) << "the slot is being named";
        p.Type(kName);
        p.Key(kKeyEnter);
        ASSERT_EQ(Num(Global("title_open")), 0);
        ASSERT_EQ(Num(Global("save_slot")), kSlot);
        // The intro plays (the hedgehog carries the origin mushroom in, about
        // four seconds); the first autosave comes two seconds after it ends.
        for (int i = 0; i < 600 && Num(Global("intro_active")) != 0; ++i) p.Idle(1);
        ASSERT_EQ(Num(Global("intro_active")), 0);
        p.Idle(125);
        const fs::path saveRoot = game.Folder() + "/save";
        for (const auto& e : fs::recursive_directory_iterator(saveRoot)) {
            if (e.path().filename() == doc) folder = fs::relative(e.path().parent_path(), saveRoot);
        }
        ASSERT_FALSE(folder.empty()) << "the autosave wrote " << doc;
        const Json autosaved(saveRoot / folder / doc);
        const double seed = autosaved.Number("world.seed");

        p.Key(kKeyEscape);
        ASSERT_EQ(Num(Global("pause_open")), 1);
        p.Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu"));
        // The restarted game is on its title with a world of its own.
        p.Idle(10);
        ASSERT_EQ(Num(Global("title_open")), 1);
        p.Click("hud_title_button_rect", Item("hud_title_items", "load_game"));
        p.Click("hud_slot_button_rect", kSlot);
        ASSERT_EQ(Num(Global("title_open")), 0) << "slot 1 loaded";
        EXPECT_EQ(Num(Global("world")->pObj->FindVariable("seed")), seed);
        p.Idle(3);
        first = p.Finish();

        // Back to the title (unrecorded): the second session starts there,
        // as a new process does.
        p.Key(kKeyEscape);
        p.Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu"));
        p.Idle(10);
        ASSERT_EQ(Num(Global("title_open")), 1);
        // The second session: the title, then slot 1 loaded.
        p.Start();
        p.Idle(10);
        p.Click("hud_title_button_rect", Item("hud_title_items", "load_game"));
        p.Click("hud_slot_button_rect", kSlot);
        p.Idle(3);
        second = p.Finish();
        EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
    }
    Write("first.rec", first);
    Write("second.rec", second);
    const fs::path saves = dir_ / "area" / folder;
    ASSERT_TRUE(fs::create_directories(saves));
    // The autosave; "main_menu" (the volumes to "settings.ini" first, then
    // the game) and the game's end at its restart; the game's end after the
    // load.
    const std::vector<std::string> fourSaves = {doc, meta, "settings.ini", doc, meta, doc, meta, doc, meta};

    {
        FolderWatch watch(saves);
        ASSERT_TRUE(watch.Ok());
        const ChildProcessResult r = Replay("first.rec");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("Input playback was recorded in"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
        EXPECT_EQ(watch.Moved(), fourSaves);
    }
    const Json a(saves / doc), aMeta(saves / meta);
    ASSERT_NE(a.root, nullptr);
    EXPECT_EQ(a.Number("version"), 1);
    EXPECT_EQ(a.Text("name"), kName);
    EXPECT_EQ(aMeta.Text("name"), kName);
    EXPECT_GE(a.Number("world.seed"), 0);

    {
        FolderWatch watch(saves);
        ASSERT_TRUE(watch.Ok());
        const ChildProcessResult r = Replay("second.rec");
        ASSERT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
        EXPECT_EQ(watch.Moved(), (std::vector<std::string>{doc, meta})) << "the game's end after the load";
    }
    const Json b(saves / doc), bMeta(saves / meta);
    ASSERT_NE(b.root, nullptr);
    EXPECT_EQ(b.Text("name"), kName);
    EXPECT_EQ(b.Number("world.seed"), a.Number("world.seed"));
    EXPECT_EQ(b.Number("state.length_px"), a.Number("state.length_px"));
    EXPECT_EQ(b.Number("state.food"), a.Number("state.food"));
    EXPECT_EQ(b.Number("state.water_free"), a.Number("state.water_free"));
    EXPECT_EQ(bMeta.Number("length_cm"), aMeta.Number("length_cm"));
}

// Load Game pressed on slot 1 whose files are damaged, replayed by the real
// program: a document that is not JSON, torn or empty is refused with "This
// save cannot be read", and a meta file that is empty or random bytes lists
// the slot as empty; the game plays on and ends normally (status 0), and no
// error is reported.
TEST_F(SessionTest, DamagedSlotFilesAreRefusedAndTheGamePlaysOn) {
    wad_test::ConsoleCapture capture;
    const std::string doc = "save_" + std::to_string(kSlot + 1) + ".json";
    const std::string meta = "save_" + std::to_string(kSlot + 1) + "_meta.json";
    const std::string goodMeta = R"({"name":"Hy","length_cm":3})";
    std::vector<uint8_t> session;
    fs::path folder;
    {
        GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        // The slot's files, as the program finds them at its start: the title
        // offers Load Game.
        game_test::Text probe("probe.txt"), x("x");
        ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_write_text, probe, x)));
        const fs::path saveRoot = game.Folder() + "/save";
        for (const auto& e : fs::recursive_directory_iterator(saveRoot)) {
            if (e.path().filename() == "probe.txt") folder = fs::relative(e.path().parent_path(), saveRoot);
        }
        ASSERT_FALSE(folder.empty());
        fs::remove(saveRoot / folder / "probe.txt");
        std::ofstream(saveRoot / folder / doc) << "this is not json";
        std::ofstream(saveRoot / folder / meta) << goodMeta;
        RValue* offered = Find(kObjHud)->FindVariable("hud_saves_exist");
        ASSERT_NE(offered, nullptr);
        RValue_FromBool(offered, true);  // a bool before, nothing to release

        Player p(game);
        p.Start();
        p.Idle(10);
        ASSERT_EQ(Num(Global("title_open")), 1);
        p.Click("hud_title_button_rect", Item("hud_title_items", "load_game"));
        p.Click("hud_slot_button_rect", kSlot);
        p.Idle(30);
        EXPECT_EQ(Num(Global("title_open")), 1) << "the refused load leaves the title up";
        const RValue* notice = Global("cheat_text");
        ASSERT_NE(notice, nullptr);
        ASSERT_EQ(RValue_Kind(notice), VALUE_STRING);
        EXPECT_EQ(std::string(RValue_StringText(notice)), "This save cannot be read");
        session = p.Finish();
    }
    Write("load.rec", session);

    const std::string torn = R"({"version":1,"name":"Hy","world":{"seed":)";
    std::string noise;
    for (int i = 0; i < 500; ++i) noise += char((i * 73 + 11) & 0xFF);
    struct Case {
        const char* what;
        std::string document, meta;
        bool refused;  // the load is tried and refused (else the slot is empty)
    };
    // A slot whose meta file cannot be read is still offered under its
    // default name, so its torn document is tried and refused too.
    const Case cases[] = {
        {"document not JSON", "this is not json", goodMeta, true},
        {"document torn", torn, goodMeta, true},
        {"document empty", "", goodMeta, true},
        {"meta empty", torn, "", true},
        {"meta random bytes", torn, noise, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove_all(dir_ / "area", ec);
        const fs::path saves = dir_ / "area" / folder;
        ASSERT_TRUE(fs::create_directories(saves));
        std::ofstream(saves / doc, std::ios::binary) << c.document;
        std::ofstream(saves / meta, std::ios::binary) << c.meta;
        const ChildProcessResult r = Replay("load.rec");
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_EQ(r.output.find("ERROR!!!"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find(std::string(92, '#')), std::string::npos) << "no unhandled report: " << r.output;
        EXPECT_EQ(r.output.find("save: the save document cannot be read") != std::string::npos, c.refused)
            << r.output;
        EXPECT_NE(r.output.find("Entering main loop."), std::string::npos) << r.output;
    }
}

// The real program on damaged copies of the game's data file, headless: a
// file cut short anywhere, or one whose first script names no compiled
// function (its report is thrown and takes the unhandled path), ends with
// status 1 and the reason; none plays.
TEST_F(SessionTest, DamagedDataFilesEndWithStatusOneAndTheReason) {
    std::ifstream in(VN_GAME_DATA_FILE, std::ios::binary);
    const std::vector<uint8_t> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 1000u);
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, whole.data() + at, 4);
        return v;
    };
    // The script chunk: its count, the offsets, then per script its name and
    // its code index.
    std::vector<uint8_t> badScript = whole;
    bool found = false;
    for (size_t at = 8; at + 8 <= whole.size(); at += 8 + u32(at + 4)) {
        if (std::memcmp(whole.data() + at, "SCPT", 4) == 0 && u32(at + 8) > 0) {
            const uint32_t entry = u32(at + 12);
            ASSERT_LT(size_t(entry) + 8, whole.size());
            const uint32_t index = 0x7FFFFFF0u;
            std::memcpy(badScript.data() + entry + 4, &index, 4);
            found = true;
            break;
        }
    }
    ASSERT_TRUE(found) << "no script chunk";
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"cut at 12 bytes", std::vector<uint8_t>(whole.begin(), whole.begin() + 12), "Failed to load the game"},
        {"cut in half", std::vector<uint8_t>(whole.begin(), whole.begin() + whole.size() / 2), "Failed to load the game"},
        {"last byte missing", std::vector<uint8_t>(whole.begin(), whole.end() - 1), "Failed to load the game"},
        {"a script without code", badScript, "no compiled function for its code index"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("damaged.win", c.bytes);
        const ChildProcessResult r =
            RunChildProcess("cd '" + dir_.string() + "' && SDL_VIDEODRIVER=offscreen timeout -s TERM 120 '" VN_RUNNER_EXE
                            "' -headless -noaudio -game damaged.win 2>&1");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.reason), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Entering main loop."), std::string::npos) << r.output;
    }
}

}  // namespace

namespace {

// The frame comparison of the recorded sessions fed the breaks a player
// sees at once and a tolerant check would let through: a menu drawn red,
// the tips not drawn, a faint one-pixel hypha missing, one channel off by
// one. Each fails and saves the three pictures; the unchanged frame passes
// and saves none.
TEST_F(SessionTest, FrameComparisonFailsEveryVisibleBreakAndKeepsThePictures) {
    constexpr int kW = 96, kH = 64;
    const uint8_t background[3] = {20, 24, 30};
    Picture base{kW, kH, std::vector<uint8_t>(size_t(kW) * kH * 4)};
    auto paint = [](Picture& p, int x, int y, std::initializer_list<uint8_t> c) {
        uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
        std::copy(c.begin(), c.end(), px);
        px[3] = 255;
    };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) paint(base, x, y, {background[0], background[1], background[2]});
    // Menu glyphs: sparse light pixels in three rows; a tip: a pale panel
    // with dark text; a hypha: a faint diagonal one pixel wide.
    std::vector<std::pair<int, int>> menu, tip, hypha;
    for (int row = 0; row < 3; ++row)
        for (int x = 10; x < 40; x += 3) menu.emplace_back(x, 8 + row * 6);
    for (int y = 40; y < 52; ++y)
        for (int x = 50; x < 90; ++x) tip.emplace_back(x, y);
    for (int i = 0; i < 30; ++i) hypha.emplace_back(5 + i, 30 + i / 2);
    for (auto [x, y] : menu) paint(base, x, y, {200, 200, 190});
    for (auto [x, y] : tip) paint(base, x, y, (x + y) % 5 == 0 ? std::initializer_list<uint8_t>{40, 40, 40}
                                                               : std::initializer_list<uint8_t>{230, 225, 210});
    for (auto [x, y] : hypha) paint(base, x, y, {28, 31, 36});

    struct Case {
        const char* name;
        std::function<void(Picture&)> change;
        int64_t pixels;
    };
    const Case cases[] = {
        {"red_menu", [&](Picture& p) { for (auto [x, y] : menu) paint(p, x, y, {255, 0, 0}); }, int64_t(menu.size())},
        {"no_tips",
         [&](Picture& p) { for (auto [x, y] : tip) paint(p, x, y, {background[0], background[1], background[2]}); },
         int64_t(tip.size())},
        {"no_hypha",
         [&](Picture& p) { for (auto [x, y] : hypha) paint(p, x, y, {background[0], background[1], background[2]}); },
         int64_t(hypha.size())},
        {"one_unit", [&](Picture& p) { p.rgba[(size_t(50) * kW + 70) * 4 + 2] += 1; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture broken = base;
        c.change(broken);
        EXPECT_EQ(CompareFrames(broken, base).pixels, c.pixels);
        EXPECT_NONFATAL_FAILURE(ExpectSameFrame(broken, base, c.name, "", dir_), "pixels differ from the reference");
        const Picture diff = ReadPicture(dir_ / (std::string(c.name) + ".diff.png"));
        ASSERT_EQ(diff.width, kW);
        EXPECT_EQ(CompareFrames(ReadPicture(dir_ / (std::string(c.name) + ".actual.png")), broken).pixels, 0);
        EXPECT_EQ(CompareFrames(ReadPicture(dir_ / (std::string(c.name) + ".expected.png")), base).pixels, 0);
        int64_t magenta = 0;
        for (size_t i = 0; i < diff.rgba.size(); i += 4) {
            magenta += diff.rgba[i] == 255 && diff.rgba[i + 1] == 0 && diff.rgba[i + 2] == 255;
        }
        EXPECT_EQ(magenta, c.pixels) << "the difference marks exactly the changed pixels";
    }
    ExpectSameFrame(base, base, "same", "", dir_);
    EXPECT_FALSE(fs::exists(dir_ / "same.actual.png"));
    Picture small{kW / 2, kH, std::vector<uint8_t>(size_t(kW / 2) * kH * 4, 20)};
    EXPECT_EQ(CompareFrames(small, base).pixels, -1);
    EXPECT_NONFATAL_FAILURE(ExpectSameFrame(small, base, "size", "", dir_), "its reference 96x64");
    EXPECT_EQ(CompareFrames(Picture{}, Picture{}).pixels, -1) << "a missing frame never matches";
}

// "-captureframes" on the real runner: a listed frame of the playback is
// written at the window's size; a list that is not frame numbers is refused
// before the first frame, and a frame past the playback's end fails the run,
// each with status 1 and the reason.
TEST_F(SessionTest, FrameCaptureWritesListedFramesAndRefusesBadLists) {
    std::vector<uint8_t> session;
    int width = 0, height = 0;
    {
        wad_test::ConsoleCapture capture;
        GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        Player p(game);
        p.Start();
        p.Idle(12);
        session = p.Finish();
        width = GR_Window_GetWidth();
        height = GR_Window_GetHeight();
    }
    Write("short.rec", session);
    const std::string shots = (dir_ / "shots").string();
    fs::create_directories(shots);
    auto run = [&](const std::string& list) {
        return RunChildProcess("cd '" + dir_.string() + "' && LOCALAPPDATA='" + (dir_ / "area").string() +
                               "' XDG_DATA_HOME='" + (dir_ / "area").string() +
                               "' SDL_VIDEODRIVER=offscreen timeout -s KILL 600 '" VN_RUNNER_EXE
                               "' -headless -noaudio -fixedstep -normalprocesspriority -inputplayback short.rec "
                               "-captureframes '" + list + "' '" + shots + "' -game '" VN_GAME_DATA_FILE "' 2>&1");
    };
    const ChildProcessResult good = run("5,2");
    EXPECT_EQ(good.exitCode, 0) << good.output;
    for (int frame : {2, 5}) {
        // The runner's window (its size is its own start-up's) with the
        // title drawn: more than one colour.
        const Picture shot = ReadPicture(fs::path(shots) / ("frame_" + std::to_string(frame) + ".png"));
        EXPECT_EQ(shot.width, width) << frame;
        EXPECT_GE(shot.height, height / 2) << frame;
        bool varied = false;
        for (size_t i = 4; i < shot.rgba.size() && !varied; i += 4) varied = shot.rgba[i] != shot.rgba[0];
        EXPECT_TRUE(varied) << "frame " << frame << " is one colour";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(shots), fs::directory_iterator{}), 2) << "only the listed frames";

    for (const char* bad : {"", "0", "3,,4", "3,", "-2", "7x", "99999999999", "1;2"}) {
        SCOPED_TRACE(bad);
        const ChildProcessResult r = run(bad);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("Frame capture refused"), std::string::npos) << r.output;
    }
    const ChildProcessResult late = run("3,500");
    EXPECT_EQ(late.exitCode, 1) << late.output;
    EXPECT_NE(late.output.find("before frame 500 of -captureframes"), std::string::npos) << late.output;
    EXPECT_TRUE(fs::exists(fs::path(shots) / "frame_3.png")) << "the frames reached are written";
}

}  // namespace

// ---------------------------------------------------------------------------
// Recorded sessions kept under tests/game/sessions/: <name>.rec is the input
// recording, <name>.expect.json what the game held when the recording ended
// (the numbers its end-of-game save writes). Each is replayed twice by the
// real runner on fresh save areas; the documents the two replays save are
// byte for byte the same, and their values are the recorded ones.

namespace {

constexpr int kObjController = 4;
constexpr const char* kRecordAgain =
    "\nIf the game's behaviour changed on purpose, record the sessions again (and their pictures):\n"
    "  make record-sessions            (SESSION=<name> for one)\n"
    "and commit tests/game/sessions/.";
constexpr const char* kFramesAgain =
    "\nIf what the game draws changed on purpose, make the reference pictures again:\n"
    "  make session-frames             (SESSION=<name> for one)\n"
    "and commit tests/game/sessions/*.png.";
const fs::path kSessionDir = fs::path(VN_SOURCE_DIR) / "tests" / "game" / "sessions";

const RValue* G(const char* name) { return g_GlobalObject != nullptr ? g_GlobalObject->FindVariable(name) : nullptr; }

double Builtin(const char* name) {
    vnl::Local r;
    Variable_BuiltIn_Get(reinterpret_cast<CInstance*>(g_GlobalObject), Variable_BuiltIn_Find(name), kArrayIndexWhole, &r);
    return vnl::Real(r);
}

// The save document's numbers compared between a recording and a replay.
constexpr const char* kStateNumbers[] = {"length_px", "food", "water_free", "upgrade_points", "points_awarded"};

// A runner builtin called by name on the global object.
vnl::Local CallBuiltin(const char* name, std::vector<RValue> args) {
    int32_t index = -1;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    vnl::Local r;
    if (Function_Find(name, &index)) Function_GetInfo(index, &rowName, &fn, &count);
    if (fn != nullptr) fn(r, reinterpret_cast<CInstance*>(g_GlobalObject), reinterpret_cast<CInstance*>(g_GlobalObject),
                          int32_t(args.size()), args.data());
    return r;
}

// A session player with the game's own gestures on top of the clicks.
class GamePlayer : public Player {
public:
    explicit GamePlayer(GameHarness& game) : Player(game) {}

    // Title -> new game -> slot -> the typed name -> the intro to its end.
    void NewGame(int slot, const std::string& name) {
        Idle(10);
        ASSERT_EQ(Num(G("title_open")), 1);
        Click("hud_title_button_rect", Item("hud_title_items", "new_game"));
        Click("hud_slot_button_rect", slot);
        Type(name);
        Key(kKeyEnter);
        ASSERT_EQ(Num(G("title_open")), 0);
        for (int i = 0; i < 900 && Num(G("intro_active")) != 0; ++i) Idle(1);
        ASSERT_EQ(Num(G("intro_active")), 0) << "the intro ended";
        Idle(5);
    }
    // The window pixel over a room point: the mouse's room position read at
    // two window points gives the view's scale and offset (no rotation).
    std::pair<int, int> WindowAt(double rx, double ry) {
        FrameInput a;
        a.mouse = {{100, 100}};
        game_.Input(a);
        Idle(1);
        const double ax = Builtin("mouse_x"), ay = Builtin("mouse_y");
        FrameInput b;
        b.mouse = {{300, 300}};
        game_.Input(b);
        Idle(1);
        const double sx = (Builtin("mouse_x") - ax) / 200, sy = (Builtin("mouse_y") - ay) / 200;
        EXPECT_NE(sx, 0);
        EXPECT_NE(sy, 0);
        return {int(std::lround(100 + (rx - ax) / sx)), int(std::lround(100 + (ry - ay) / sy))};
    }
    // A shot from knot k: press on it, pull the pointer `pull` window pixels
    // towards (dx, dy) over three frames, let go, and wait `wait` frames
    // (by default long enough for the strand to grow).
    void Shoot(int k, double dx, double dy, double pull, int wait = 240) {
        CInstance* c = Find(kObjController);
        ASSERT_NE(c, nullptr);
        const RValue* knots = c->FindVariable("myc_knots");
        ASSERT_NE(knots, nullptr);
        ASSERT_EQ(RValue_Kind(knots), VALUE_ARRAY);
        ASSERT_LT(k, int(knots->pRefArray->length));
        const RValue& knot = knots->pRefArray->items[k];
        const auto [x, y] = WindowAt(Num(knot.pObj->FindVariable("x")), Num(knot.pObj->FindVariable("y")));
        const double n = std::hypot(dx, dy);
        FrameInput press;
        press.mouse = {{x, y}};
        press.press = {1};
        game_.Input(press);
        Idle(1);
        for (int i = 1; i <= 3; ++i) {
            FrameInput move;
            move.mouse = {{int(x + dx / n * pull * i / 3), int(y + dy / n * pull * i / 3)}};
            game_.Input(move);
            Idle(1);
        }
        FrameInput up;
        up.release = {1};
        game_.Input(up);
        Idle(1);
        // The strand grows for a while; the mouse rests on the middle.
        FrameInput rest;
        rest.mouse = {{x, y - 60}};
        game_.Input(rest);
        Idle(wait);
    }
    // The controller's method called with arguments.
    template <class... A>
    vnl::Local Method(const char* name, A... args) {
        CInstance* c = Find(kObjController);
        EXPECT_NE(c, nullptr);
        RValue* m = c != nullptr ? c->FindVariable(name) : nullptr;
        EXPECT_NE(m, nullptr) << name;
        if (m == nullptr) return vnl::Local();
        return vnl::CallMethod(c, c, *m, args...);
    }
    std::pair<double, double> KnotAt(int k) {
        CInstance* c = Find(kObjController);
        const RValue* knots = c != nullptr ? c->FindVariable("myc_knots") : nullptr;
        if (knots == nullptr || RValue_Kind(knots) != VALUE_ARRAY || k >= int(knots->pRefArray->length)) return {0, 0};
        const RValue& knot = knots->pRefArray->items[k];
        return {Num(knot.pObj->FindVariable("x")), Num(knot.pObj->FindVariable("y"))};
    }
    int Count(CInstance* holder, const char* name) {
        const RValue* v = holder != nullptr ? holder->FindVariable(name) : nullptr;
        return v != nullptr && RValue_Kind(v) == VALUE_ARRAY ? int(v->pRefArray->length) : -1;
    }
    // The uncollected salt nearest to (x, y) below the surface, in the
    // chunks around x; false when none lies within reach.
    bool NearestFood(double x, double y, double reach, double* fx, double* fy) {
        const RValue* world = G("world");
        if (world == nullptr || RValue_Kind(world) != VALUE_OBJECT) return false;
        const double w = Num(world->pObj->FindVariable("chunk_w"));
        double best = reach;
        bool found = false;
        for (double c = std::floor((x - reach) / w); c <= std::floor((x + reach) / w); ++c) {
            const vnl::Local chunk = vnl::CallScript(nullptr, nullptr, scr_world::chunks::vnl_Script_world_get_chunk, c);
            if (RValue_Kind(&chunk) != VALUE_OBJECT) continue;
            const RValue* foods = chunk.pObj->FindVariable("foods");
            if (foods == nullptr || RValue_Kind(foods) != VALUE_ARRAY) continue;
            for (int i = 0; i < int(foods->pRefArray->length); ++i) {
                QXObjectBase* item = foods->pRefArray->items[i].pObj;
                if (vnl::Truth(*item->FindVariable("collected"))) continue;
                const double ix = Num(item->FindVariable("x")), iy = Num(item->FindVariable("y"));
                const double d = std::hypot(ix - x, iy - y);
                if (iy > y && d < best) {
                    best = d;
                    *fx = ix;
                    *fy = iy;
                    found = true;
                }
            }
        }
        return found;
    }
    // The grown strand point nearest to (x, y) within r; false off the mycelium.
    bool StrandPoint(double x, double y, double r, double* hx, double* hy) {
        const vnl::Local h = Method("myc_get_mycelium_hit", x, y, r);
        if (RValue_Kind(&h) != VALUE_OBJECT || !vnl::Truth(*h.pObj->FindVariable("hit"))) return false;
        *hx = Num(h.pObj->FindVariable("x"));
        *hy = Num(h.pObj->FindVariable("y"));
        return true;
    }
    // The centre of the unconnected lake nearest to (x, y) in the chunks
    // around x.
    bool NearestLake(double x, double y, double* lx, double* ly) {
        const RValue* world = G("world");
        if (world == nullptr || RValue_Kind(world) != VALUE_OBJECT) return false;
        const double w = Num(world->pObj->FindVariable("chunk_w"));
        double best = 1e300;
        for (double c = std::floor(x / w) - 1; c <= std::floor(x / w) + 1; ++c) {
            const vnl::Local chunk = vnl::CallScript(nullptr, nullptr, scr_world::chunks::vnl_Script_world_get_chunk, c);
            if (RValue_Kind(&chunk) != VALUE_OBJECT) continue;
            const RValue* lakes = chunk.pObj->FindVariable("lakes");
            if (lakes == nullptr || RValue_Kind(lakes) != VALUE_ARRAY) continue;
            for (int i = 0; i < int(lakes->pRefArray->length); ++i) {
                QXObjectBase* l = lakes->pRefArray->items[i].pObj;
                if (vnl::Truth(*l->FindVariable("connected")) || Num(l->FindVariable("amount")) <= 0) continue;
                const double cx = Num(l->FindVariable("body_x")) + Num(l->FindVariable("body_w")) / 2;
                const double cy = Num(l->FindVariable("body_y")) + Num(l->FindVariable("body_h")) / 2;
                if (std::hypot(cx - x, cy - y) < best) {
                    best = std::hypot(cx - x, cy - y);
                    *lx = cx;
                    *ly = cy;
                }
            }
        }
        return best < 1e300;
    }
    // True once a water source (a lake, a water tile) is connected.
    bool Drinking() {
        const RValue* s = G("water_sources");
        return s != nullptr && RValue_Kind(s) == VALUE_ARRAY && s->pRefArray->length > 0;
    }
    double WaterTotal() { return vnl::Real(vnl::CallScript(nullptr, nullptr, scr_world::vnl_Script_water_total)); }
    // Room pixels per window pixel (the view's scale, read from the mouse).
    double RoomPerWindow() {
        const int x0 = WindowAt(0, 0).first;
        const int x1 = WindowAt(1000, 0).first;
        return 1000.0 / std::max(1, x1 - x0);
    }
    // A click on a room point (see ClickWindow).
    void ClickRoom(double rx, double ry, int button, int key = 0) {
        const auto [x, y] = WindowAt(rx, ry);
        ClickWindow(x, y, button, key);
    }

    // Escape, "main_menu" (which saves), then the slot loaded from the title.
    void SaveQuitAndLoad(int slot) {
        Key(kKeyEscape);
        ASSERT_EQ(Num(G("pause_open")), 1);
        Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu"));
        Idle(10);
        ASSERT_EQ(Num(G("title_open")), 1);
        Click("hud_title_button_rect", Item("hud_title_items", "load_game"));
        Click("hud_slot_button_rect", slot);
        ASSERT_EQ(Num(G("title_open")), 0) << "the slot loaded";
    }

    // A HUD rectangle method's answer for item i (undefined off the HUD).
    vnl::Local HudRect(const char* method, int i) {
        CInstance* hud = Find(kObjHud);
        RValue* m = hud != nullptr ? hud->FindVariable(method) : nullptr;
        EXPECT_NE(m, nullptr) << method;
        return m != nullptr ? vnl::CallMethod(hud, hud, *m, i) : vnl::Local();
    }
    // A click on the point of a GUI rectangle at fractions (fx, fy) of its
    // width and height (a slider set to fx).
    void ClickRectAt(const vnl::Local& rect, double fx, double fy) {
        ASSERT_EQ(RValue_Kind(&rect), VALUE_OBJECT);
        const double x1 = Num(rect.pObj->FindVariable("x1")), x2 = Num(rect.pObj->FindVariable("x2"));
        const double y1 = Num(rect.pObj->FindVariable("y1")), y2 = Num(rect.pObj->FindVariable("y2"));
        ClickGui(x1 + (x2 - x1) * fx, y1 + (y2 - y1) * fy);
    }
    // Idles until done() holds, at most `most` frames; false when it never did.
    bool IdleUntil(const std::function<bool()>& done, int most) {
        for (int i = 0; i < most; ++i) {
            if (done()) return true;
            Idle(1);
            if (::testing::Test::HasFatalFailure()) return false;
        }
        return done();
    }
    // The untaken cave nearest to the mycelium's knots (by the distance from
    // a knot to its box): its id, the centre of its box, the knot and that
    // distance. False when the world lists no cave left to take.
    struct NearCave {
        std::string id;
        double cx = 0, cy = 0, distance = 1e300;
        int knot = -1;
        double x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // its box
        int index = -1;                          // in the world's cave list
        double BoxDistance(double x, double y) const {
            return std::hypot(std::max({x1 - x, 0.0, x - x2}), std::max({y1 - y, 0.0, y - y2}));
        }
    };
    bool NearestCave(NearCave* out) {
        const vnl::Local rects = vnl::CallScript(nullptr, nullptr, scr_world::vnl_Script_world_cave_rects);
        if (RValue_Kind(&rects) != VALUE_ARRAY) return false;
        const int knots = Count(Find(kObjController), "myc_knots");
        NearCave best;
        for (int i = 0; i < int(rects.pRefArray->length); ++i) {
            const vnl::Local c(rects.pRefArray->items[i]);
            if (vnl::Truth(vnl::CallScript(nullptr, nullptr, scr_world::vnl_Script_cave_taken, c))) continue;
            const double x1 = Num(c.pObj->FindVariable("x1")), x2 = Num(c.pObj->FindVariable("x2"));
            const double y1 = Num(c.pObj->FindVariable("y1")), y2 = Num(c.pObj->FindVariable("y2"));
            for (int k = 0; k < knots; ++k) {
                const auto [x, y] = KnotAt(k);
                const double d = std::hypot(std::max({x1 - x, 0.0, x - x2}), std::max({y1 - y, 0.0, y - y2}));
                if (d < best.distance) {
                    const vnl::Local id(*c.pObj->FindVariable("id"));
                    best = NearCave{RefCountedString_Text(id.pRefString), (x1 + x2) / 2, (y1 + y2) / 2, d, k, x1, y1, x2, y2, i};
                }
            }
        }
        *out = best;
        return best.knot >= 0;
    }
    // The ids joined by commas of the members of a struct global that are
    // true (the caves taken, the perks owned), sorted.
    static std::string TrueMembers(const char* global) {
        const RValue* g = G(global);
        std::vector<std::string> names;
        if (g != nullptr && RValue_Kind(g) == VALUE_OBJECT) {
            const vnl::Local keys = CallBuiltin("variable_struct_get_names", {*g});
            for (int i = 0; RValue_Kind(&keys) == VALUE_ARRAY && i < int(keys.pRefArray->length); ++i) {
                const char* key = RefCountedString_Text(keys.pRefArray->items[i].pRefString);
                const RValue* v = g->pObj->FindVariable(key);
                if (v != nullptr && vnl::Truth(*v)) names.emplace_back(key);
            }
        }
        std::sort(names.begin(), names.end());
        std::string out;
        for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
        return out;
    }

    // The camera scrolled by the arrow keys until the room point lies in the
    // middle half of the window (a knot far from the view is out of reach of
    // the mouse).
    void Reveal(double rx, double ry) {
        constexpr int kLeft = 37, kUp = 38, kRight = 39, kDown = 40;
        const int w = GR_Window_GetWidth(), h = GR_Window_GetHeight();
        for (int i = 0; i < 200; ++i) {
            const auto [x, y] = WindowAt(rx, ry);
            std::vector<int> keys;
            if (x < w / 4 || x > w * 3 / 4) keys.push_back(x < w / 4 ? kLeft : kRight);
            if (y < h / 4 || y > h * 3 / 4) keys.push_back(y < h / 4 ? kUp : kDown);
            if (keys.empty()) {
                // The camera eases to a stop after the keys are let go.
                if (i > 0) Idle(40);
                if (i == 0 || WindowAt(rx, ry) == std::make_pair(x, y)) return;
                continue;
            }
            FrameInput down;
            down.keysDown = keys;
            game_.Input(down);
            Idle(8);
            FrameInput up;
            up.keysUp = keys;
            game_.Input(up);
            Idle(4);
        }
        ADD_FAILURE() << "the camera did not reach " << rx << ", " << ry;
    }
    // The title's "exit" clicked: the game ends in the frame of the press.
    void ExitFromTitle() {
        ASSERT_EQ(Num(G("title_open")), 1);
        int x = 0, y = 0;
        ASSERT_TRUE(player_input::ItemPoint("hud_title_button_rect", Item("hud_title_items", "exit"), &x, &y));
        FrameInput move;
        move.mouse = {{x, y}};
        game_.Input(move);
        Idle(1);
        FrameInput down;
        down.press = {1};
        game_.Input(down);
        game_.Step(1);
        ASSERT_FALSE(g_Running) << "the game ended";
    }

};

struct RecordedSession {
    const char* name;
    void (*play)(GamePlayer&);
    // A session that waits long for the game's own clock (the rain) is
    // replayed once: the others show that two replays save and draw alike.
    // 0: recorded for the benchmarks alone, which replay it and check what
    // it grew, not replayed here.
    int replays = 2;
    // The save fixture's session when it is another's (<fixture>.save/).
    const char* fixture = nullptr;
    // Recorded in a real window on the X display in DISPLAY instead of the
    // offscreen driver: a window starts at the size the screen allows (the
    // offscreen driver's 1024 x 768 screen cuts a 1280 x 720 window to
    // 1024 x 720 before the game sizes it), and the first frames follow
    // that size, so a recording replays alike only where it started alike.
    bool xWindow = false;
};
void PrintTo(const RecordedSession& s, std::ostream* os) { *os << s.name; }

// The long road: a new game named "Spora", three shots into the soil from
// the origin knot (down, down-left, down-right) through what salt and water
// lie there, save and quit to the title, the slot loaded, more play.
void PlayNewGame(GamePlayer& p) {
    p.Idle(10);
    p.MarkFrame("title");
    p.NewGame(kSlot, "Spora");
    p.Shoot(0, 0, 1, 150);
    p.MarkFrame("first_shot");
    p.Shoot(0, -1, 1, 150);
    p.Shoot(0, 1, 1, 150);
    p.SaveQuitAndLoad(kSlot);
    p.Shoot(0, 0.3, 1, 120);
    p.Idle(30);
}

// The logo screen from the upgrade tree: its button, a typed text grown.
void PlayLogo(GamePlayer& p) {
    p.NewGame(kSlot, "Logo");
    p.Click("hud_upgrades_button_rect", 0);
    ASSERT_EQ(Num(G("menu_open")), 1) << "the tree opened";
    p.Idle(10);
    p.MarkFrame("tree");
    p.Click("hud_logo_button_rect", 0);
    ASSERT_EQ(Num(G("logo_open")), 1) << "the logo screen opened";
    p.Type("VANTO");
    p.Key(kKeyEnter);
    p.Idle(120);
    p.MarkFrame("logo");
}

// Salt eaten and two nodes built: a shot towards the nearest salt below the
// origin, a quick node (Alt and a left click) at its tip, a second shot from
// there through the salt, a right click on the first strand (the build
// menu) and its node option; saved by the main menu and loaded again.
void PlayBuild(GamePlayer& p) {
    p.NewGame(kSlot, "Builder");
    const auto [kx, ky] = p.KnotAt(0);
    double fx = 0, fy = 0;
    ASSERT_TRUE(p.NearestFood(kx, ky, 700, &fx, &fy)) << "salt near the origin";
    const double food = Num(G("food"));
    const double n = std::hypot(fx - kx, fy - ky), ux = (fx - kx) / n, uy = (fy - ky) / n;
    CInstance* controller = Find(kObjController);
    // A shot reaches about 260 px: the first goes half way, a quick node
    // (Alt and a left click) near its tip, the second shot from there.
    p.Shoot(0, ux, uy, 150);
    const int knots = p.Count(controller, "myc_knots");
    double hx = 0, hy = 0;
    ASSERT_TRUE(p.StrandPoint(kx + ux * 300, ky + uy * 300, 80, &hx, &hy)) << "the first strand's tip";
    p.ClickRoom(hx, hy, 1, kKeyAlt);
    ASSERT_EQ(p.Count(controller, "myc_knots"), knots + 1) << "a quick node";
    ASSERT_LT(Num(G("food")), food) << "the node was paid";
    const double before = Num(G("food"));
    const auto [nx, ny] = p.KnotAt(knots);
    p.Shoot(knots, fx - nx, fy - ny, 150);
    ASSERT_GT(Num(G("food")), before) << "salt eaten: food " << Num(G("food")) << " from " << before
                                                  << ", tip " << hx << "," << hy << " salt " << fx << "," << fy;
    // A right click on the first strand opens the build menu; its node
    // option is clicked.
    ASSERT_TRUE(p.StrandPoint(kx + ux * 120, ky + uy * 120, 30, &hx, &hy));
    p.ClickRoom(hx, hy, 2);
    ASSERT_TRUE(vnl::Truth(*controller->FindVariable("myc_mushroom_prompt"))) << "the build menu opened";
    const RValue* options = controller->FindVariable("myc_build_options");
    ASSERT_EQ(RValue_Kind(options), VALUE_ARRAY);
    ASSERT_EQ(options->pRefArray->length, 1) << "the node option";
    const vnl::Local option(options->pRefArray->items[0]);
    ASSERT_TRUE(vnl::Truth(p.Method("myc_can_build_option", option))) << "the food pays for it";
    p.ClickRect(p.Method("myc_build_button_rect", 0, option));
    EXPECT_EQ(p.Count(controller, "myc_knots"), knots + 2) << "the menu's node was built";
    p.Idle(60);
    p.MarkFrame("nodes");
    p.SaveQuitAndLoad(kSlot);
    p.Idle(30);
}

// An upgrade bought in the tree: shots fanned out from the origin until the
// grown length has earned a point, the tree opened, the first affordable
// node clicked; saved and loaded again.
void PlayUpgrade(GamePlayer& p) {
    p.NewGame(kSlot, "Grower");
    const double pi = std::acos(-1.0);
    for (int i = 0; i < 24 && Num(G("upgrade_points")) < 1; ++i) {
        // Alternately left and right of straight down, wider each pair.
        const double a = (i % 2 == 0 ? 1 : -1) * (0.12 + 0.11 * (i / 2)) * pi / 2;
        p.Shoot(0, std::sin(a), std::cos(a), 150);
    }
    ASSERT_GE(Num(G("upgrade_points")), 1) << "the grown length earned a point: " << Num(G("mycelium_length_px"))
                                            << " px";
    p.Click("hud_upgrades_button_rect", 0);
    ASSERT_EQ(Num(G("menu_open")), 1) << "the tree opened";
    p.Idle(10);
    // The first affordable node in the tree's own order.
    const RValue* defs = G("upgrade_defs");
    ASSERT_NE(defs, nullptr);
    ASSERT_EQ(RValue_Kind(defs), VALUE_ARRAY);
    vnl::Local pick;
    for (int i = 0; i < int(defs->pRefArray->length); ++i) {
        const vnl::Local id(*defs->pRefArray->items[i].pObj->FindVariable("id"));
        if (vnl::Truth(vnl::CallScript(nullptr, nullptr, scr_upgrades::vnl_Script_upg_can_buy, id))) {
            pick = defs->pRefArray->items[i];
            break;
        }
    }
    ASSERT_EQ(RValue_Kind(&pick), VALUE_OBJECT) << "an affordable upgrade";
    const vnl::Local id(*pick.pObj->FindVariable("id"));
    const double points = Num(G("upgrade_points"));
    CInstance* hud = Find(kObjHud);
    ASSERT_NE(hud, nullptr);
    const vnl::Local at = vnl::CallMethod(hud, hud, *hud->FindVariable("hud_tree_screen"), pick);
    ASSERT_EQ(RValue_Kind(&at), VALUE_OBJECT);
    const double gx = Num(at.pObj->FindVariable("x")), gy = Num(at.pObj->FindVariable("y"));
    p.ClickGui(gx, gy);
    ASSERT_EQ(vnl::Real(vnl::CallScript(nullptr, nullptr, scr_upgrades::vnl_Script_upg_level, id)), 1) << "bought";
    ASSERT_LT(Num(G("upgrade_points")), points) << "paid with its points";
    // The bought node's hypha grows from its parent for a second.
    p.Idle(60);
    p.MarkFrame("tree");
    p.Key(kKeyEscape);
    p.Idle(10);
    p.SaveQuitAndLoad(kSlot);
    p.Idle(30);
}

// The kinds of the standing mushrooms, in build order, joined by commas:
// from a save document's list and from the running game's.
std::string MushroomKinds(json_object* list) {
    std::string out;
    for (size_t i = 0; list != nullptr && json_object_is_type(list, json_type_array) && i < json_object_array_length(list);
         ++i) {
        json_object* type = nullptr;
        json_object_object_get_ex(json_object_array_get_idx(list, i), "type", &type);
        out += (out.empty() ? "" : ",") + std::to_string(type != nullptr ? int(json_object_get_double(type)) : -1);
    }
    return out;
}
std::string MushroomKinds() {
    const RValue* list = G("mushrooms");
    std::string out;
    for (int i = 0; list != nullptr && RValue_Kind(list) == VALUE_ARRAY && i < int(list->pRefArray->length); ++i) {
        out += (out.empty() ? "" : ",") + std::to_string(int(Num(list->pRefArray->items[i].pObj->FindVariable("type"))));
    }
    return out;
}

// A mushroom built from the HUD's build bar: shots and quick nodes from the
// origin to the nearest lake (the starting water pays for a point's growth,
// not two), shots fanned out from the knots until the grown length has
// earned two points, the cheapest mushroom unlock bought in the tree, its
// kind chosen in the build bar and placed on the surface over the
// mycelium; saved and loaded again.
void PlayMushroom(GamePlayer& p) {
    p.NewGame(kSlot, "Mush");
    CInstance* controller = Find(kObjController);
    ASSERT_NE(controller, nullptr);
    const auto [kx, ky] = p.KnotAt(0);
    // The nearest lake's water body.
    double lx = 0, ly = 0;
    ASSERT_TRUE(p.NearestLake(kx, ky, &lx, &ly)) << "a lake near the origin";
    const double room = p.RoomPerWindow();
    for (int i = 0; i < 5 && !p.Drinking(); ++i) {
        const int k = p.Count(controller, "myc_knots") - 1;
        const auto [nx, ny] = p.KnotAt(k);
        const double d = std::hypot(lx - nx, ly - ny);
        p.Shoot(k, lx - nx, ly - ny, std::min(d, 260.0) / room + 4);
        if (p.Drinking()) break;
        double hx = 0, hy = 0;
        const double ux = (lx - nx) / d, uy = (ly - ny) / d;
        ASSERT_TRUE(p.StrandPoint(nx + ux * 240, ny + uy * 240, 40, &hx, &hy)) << "the strand's tip";
        const int knots = p.Count(controller, "myc_knots");
        p.ClickRoom(hx, hy, 1, kKeyAlt);
        ASSERT_EQ(p.Count(controller, "myc_knots"), knots + 1) << "a quick node";
    }
    ASSERT_TRUE(p.Drinking()) << "the lake is drunk from";
    EXPECT_GT(p.WaterTotal(), Num(G("water_free"))) << "the lake's water counts";
    // Waves of full-range shots fanned out from the knots, each wave fired
    // while the last strands still grow, until the length has earned two
    // points.
    const double pi = std::acos(-1.0);
    for (int wave = 0; wave < 4 && Num(G("upgrade_points")) < 2; ++wave) {
        const int knots = p.Count(controller, "myc_knots");
        const double need = 2 * 3200 - Num(G("mycelium_length_px"));
        const int shots = int(std::ceil(need / 260));
        for (int i = 0; i < shots; ++i) {
            const int k = (i + wave) % knots;
            const int j = i / knots + wave * 3;
            // Alternately left and right of straight down, wider each pair.
            const double a = (j % 2 == 0 ? 1 : -1) * (0.1 + 0.13 * (j / 2)) * pi / 2;
            p.Shoot(k, std::sin(a), std::cos(a), 264 / room, 4);
        }
        p.Idle(110);
    }
    ASSERT_GE(Num(G("upgrade_points")), 2) << "the grown length earned two points: " << Num(G("mycelium_length_px"))
                                            << " px";
    // The cheapest mushroom kind's unlock, bought by a click on its node in
    // the tree.
    int kind = -1;
    double price = 1e300;
    for (int t = 0; t < 8; ++t) {
        const vnl::Local id = vnl::CallScript(nullptr, nullptr, scr_life::vnl_Script_mushroom_type_unlock_id, t);
        const double cost = vnl::Real(vnl::CallScript(nullptr, nullptr, scr_upgrades::vnl_Script_upg_cost, id));
        if (vnl::Truth(vnl::CallScript(nullptr, nullptr, scr_upgrades::vnl_Script_upg_can_buy, id)) && cost < price) {
            kind = t;
            price = cost;
        }
    }
    ASSERT_GE(kind, 0) << "a mushroom unlock within the points";
    const vnl::Local unlock = vnl::CallScript(nullptr, nullptr, scr_life::vnl_Script_mushroom_type_unlock_id, kind);
    p.Click("hud_upgrades_button_rect", 0);
    ASSERT_EQ(Num(G("menu_open")), 1) << "the tree opened";
    p.Idle(10);
    CInstance* hud = Find(kObjHud);
    ASSERT_NE(hud, nullptr);
    const vnl::Local def = vnl::CallScript(nullptr, nullptr, scr_upgrades::vnl_Script_upg_def, unlock);
    const vnl::Local at = vnl::CallMethod(hud, hud, *hud->FindVariable("hud_tree_screen"), def);
    ASSERT_EQ(RValue_Kind(&at), VALUE_OBJECT);
    p.ClickGui(Num(at.pObj->FindVariable("x")), Num(at.pObj->FindVariable("y")));
    ASSERT_TRUE(vnl::Truth(vnl::CallScript(nullptr, nullptr, scr_life::vnl_Script_mushroom_type_unlocked, kind)))
        << "unlocked: " << RefCountedString_Text(unlock.pRefString);
    p.Key(kKeyEscape);
    p.Idle(10);
    ASSERT_EQ(Num(G("menu_open")), 0) << "the tree closed";
    // The build bar: its button, then the kind's slot once the bar is out.
    const vnl::Local layout(*hud->FindVariable("hud_build"));
    p.ClickGui(Num(layout.pObj->FindVariable("cx")), Num(layout.pObj->FindVariable("cy")));
    ASSERT_TRUE(vnl::Truth(*hud->FindVariable("hud_build_open"))) << "the bar opened";
    p.Idle(30);
    const vnl::Local kinds = vnl::CallMethod(hud, hud, *hud->FindVariable("hud_build_types"));
    int slot = -1;
    for (int i = 0; i < int(kinds.pRefArray->length); ++i) {
        if (RValue_AsReal(&kinds.pRefArray->items[i]) == kind) slot = i;
    }
    ASSERT_GE(slot, 0) << "the kind has a slot";
    p.Click("hud_build_slot_rect", slot);
    ASSERT_EQ(Num(hud->FindVariable("hud_place_type")), kind) << "placing the kind";
    // The first place beside the origin where the controller's check
    // passes, clicked just above the surface.
    const double sy = Num(controller->FindVariable("myc_surface_y"));
    double px = 0;
    bool found = false;
    for (int d = 90; d < 400 && !found; d += 10) {
        for (int side : {-1, 1}) {
            const vnl::Local check = p.Method("myc_place_check", kind, kx + side * d, sy);
            if (RValue_Kind(&check) == VALUE_OBJECT && vnl::Truth(*check.pObj->FindVariable("ok"))) {
                px = kx + side * d;
                found = true;
                break;
            }
        }
    }
    ASSERT_TRUE(found) << "a place for the mushroom";
    const RValue* list = G("mushrooms");
    const int before = int(list->pRefArray->length);
    const double food = Num(G("food")), water = p.WaterTotal();
    const double foodCost = vnl::Real(vnl::CallScript(nullptr, nullptr, scr_life::vnl_Script_mushroom_type_cost, kind));
    const double waterCost =
        vnl::Real(vnl::CallScript(nullptr, nullptr, scr_life::vnl_Script_mushroom_type_water_cost, kind));
    p.ClickRoom(px, sy - 20, 1);
    list = G("mushrooms");
    ASSERT_EQ(int(list->pRefArray->length), before + 1) << "the mushroom was built";
    const RValue& built = list->pRefArray->items[before];
    EXPECT_EQ(Num(built.pObj->FindVariable("type")), kind);
    EXPECT_EQ(Num(hud->FindVariable("hud_place_type")), -1) << "placing ended";
    EXPECT_EQ(Num(G("food")), food - foodCost) << "the mushroom's food was paid";
    EXPECT_NEAR(p.WaterTotal(), water - waterCost, 1e-9) << "and its water";
    p.Idle(100);
    p.MarkFrame("mushroom");
    p.SaveQuitAndLoad(kSlot);
    EXPECT_EQ(MushroomKinds(), std::to_string(kind)) << "the mushroom was loaded";
    p.Idle(30);
}

// The tutorial's state of a tip (0 not shown, 1 showing, 2 done).
double TipState(const char* key) {
    return vnl::Real(vnl::CallScript(nullptr, nullptr, scr_game::vnl_Script_tutorial_state, game_test::Text(key)));
}

// The stage the saved game of the fixture left: Load Game and its slot.
void LoadFromTitle(GamePlayer& p, int slot) {
    p.Idle(10);
    ASSERT_EQ(Num(G("title_open")), 1);
    p.Click("hud_title_button_rect", Item("hud_title_items", "load_game"));
    p.Click("hud_slot_button_rect", slot);
    ASSERT_EQ(Num(G("title_open")), 0) << "the slot loaded";
    p.Idle(10);
}

// A late game, loaded from a saved one (tasks.save: the tutorial finished,
// the tasks panel showing with four mushrooms built, every mushroom kind
// unlocked, food and water to spend). The credits from the title and back;
// Load Game on slot 1; a shot of middle length (its own end clip); each
// mushroom kind chosen in the build bar and placed over the mycelium (the
// first completes the task of five built, the trees' and the stinky ones'
// follow), the panel marked; in the pause menu the effects volume, the
// window size and the language changed, marked; "main_menu" (save and quit
// to the title, now in the new language) and the title's Exit.
void PlayTasks(GamePlayer& p) {
    p.Idle(10);
    p.Click("hud_title_button_rect", Item("hud_title_items", "credits"));
    CInstance* hud = Find(kObjHud);
    ASSERT_NE(hud, nullptr);
    ASSERT_TRUE(vnl::Truth(*hud->FindVariable("hud_credits_open"))) << "the credits opened";
    p.Idle(20);
    p.MarkFrame("credits");
    p.Click("hud_credits_back_rect", 0);
    ASSERT_FALSE(vnl::Truth(*hud->FindVariable("hud_credits_open"))) << "the credits closed";
    LoadFromTitle(p, kSlot);
    ASSERT_EQ(TipState("final"), 2) << "the fixture's tutorial is finished";
    CInstance* controller = Find(kObjController);
    ASSERT_NE(controller, nullptr);
    const double room = p.RoomPerWindow();
    // Between the middle and the long strand length: the middle end clip.
    const RValue* visual = G("visual");
    ASSERT_TRUE(visual != nullptr && RValue_Kind(visual) == VALUE_OBJECT);
    const double mid = Num(visual->pObj->FindVariable("hyphae_len_mid"));
    const double lng = Num(visual->pObj->FindVariable("hyphae_len_long"));
    const auto [kx, ky] = p.KnotAt(0);
    const double sy = Num(controller->FindVariable("myc_surface_y"));
    // The tree nearest the origin, and a shot of middle length towards its
    // foot from the nearest knot: the tree's mushroom and the parasite on
    // the tree need the mycelium there.
    double treeX = 0;
    bool tree = false;
    for (int d = 0; d < 1600 && !tree; d += 20) {
        for (int side : {-1, 1}) {
            const vnl::Local t = p.Method("myc_find_tree_near", kx + side * d);
            if (RValue_Kind(&t) == VALUE_OBJECT) {
                treeX = Num(t.pObj->FindVariable("x")), tree = true;
                break;
            }
        }
    }
    ASSERT_TRUE(tree) << "a tree near the origin";
    int nearest = 0;
    for (int k = 0; k < p.Count(controller, "myc_knots"); ++k) {
        const auto [x, y] = p.KnotAt(k);
        const auto [bx, by] = p.KnotAt(nearest);
        if (std::hypot(x - treeX, y - sy) < std::hypot(bx - treeX, by - sy)) nearest = k;
    }
    const auto [nx, ny] = p.KnotAt(nearest);
    p.Shoot(nearest, treeX - nx, sy + 30 - ny, (mid + lng) / 2 / room, 200);
    const RValue* taskList = G("tasks");
    ASSERT_TRUE(taskList != nullptr && RValue_Kind(taskList) == VALUE_OBJECT);
    auto done = [&](const char* task) {
        const RValue* d = G("tasks")->pObj->FindVariable("done");
        const RValue* v = d != nullptr && RValue_Kind(d) == VALUE_OBJECT ? d->pObj->FindVariable(task) : nullptr;
        return v != nullptr && vnl::Truth(*v);
    };
    ASSERT_FALSE(done("build")) << "the fixture's build task is open";
    const double points = Num(G("upgrade_points"));
    const vnl::Local layout(*hud->FindVariable("hud_build"));
    for (int kind = 0; kind < 8; ++kind) {
        SCOPED_TRACE("mushroom kind " + std::to_string(kind));
        ASSERT_TRUE(vnl::Truth(vnl::CallScript(nullptr, nullptr, scr_life::vnl_Script_mushroom_type_unlocked, kind)));
        if (!vnl::Truth(*hud->FindVariable("hud_build_open"))) {
            p.ClickGui(Num(layout.pObj->FindVariable("cx")), Num(layout.pObj->FindVariable("cy")));
            ASSERT_TRUE(vnl::Truth(*hud->FindVariable("hud_build_open"))) << "the bar opened";
            p.Idle(30);
        }
        const vnl::Local kinds = vnl::CallMethod(hud, hud, *hud->FindVariable("hud_build_types"));
        int slot = -1;
        for (int i = 0; i < int(kinds.pRefArray->length); ++i) {
            if (RValue_AsReal(&kinds.pRefArray->items[i]) == kind) slot = i;
        }
        ASSERT_GE(slot, 0) << "the kind has a slot";
        p.Click("hud_build_slot_rect", slot);
        ASSERT_EQ(Num(hud->FindVariable("hud_place_type")), kind) << "placing the kind";
        // The nearest place to the origin where the controller's check passes.
        double px = 0, py = 0;
        bool found = false;
        for (int d = 0; d < 1600 && !found; d += 10) {
            for (int side : {-1, 1}) {
                for (double y : {sy, sy + 40.0, sy + 80.0}) {
                    const vnl::Local check = p.Method("myc_place_check", kind, kx + side * d, y);
                    if (RValue_Kind(&check) == VALUE_OBJECT && vnl::Truth(*check.pObj->FindVariable("ok"))) {
                        px = kx + side * d, py = y, found = true;
                        break;
                    }
                }
                if (found) break;
            }
        }
        ASSERT_TRUE(found) << "a place for the mushroom";
        const int before = int(G("mushrooms")->pRefArray->length);
        p.ClickRoom(px, py - (py == sy ? 20 : 0), 1);
        ASSERT_EQ(int(G("mushrooms")->pRefArray->length), before + 1) << "the mushroom was built";
        EXPECT_EQ(Num(G("mushrooms")->pRefArray->items[before].pObj->FindVariable("type")), kind);
        p.Idle(20);
    }
    p.Idle(60);
    EXPECT_TRUE(done("build")) << "five mushrooms built";
    EXPECT_GT(Num(G("upgrade_points")), points) << "the task paid its points";
    p.MarkFrame("tasks");
    // The pause menu's settings.
    p.Key(kKeyEscape);
    ASSERT_EQ(Num(G("pause_open")), 1);
    const double sfx = Num(G("volume_sfx"));
    p.ClickRectAt(p.HudRect("hud_volume_slider_rect", 0), 0.3, 0.5);
    EXPECT_NE(Num(G("volume_sfx")), sfx) << "the effects volume changed";
    // Windowed, the window takes the size chosen next (only one is offered
    // on a display as small as the headless one's).
    ASSERT_TRUE(vnl::Truth(*G("display_fullscreen")));
    p.Click("hud_pause_button_rect", Item("hud_pause_items", "display_mode"));
    EXPECT_FALSE(vnl::Truth(*G("display_fullscreen"))) << "windowed";
    const double size = Num(G("display_size_index"));
    p.Click("hud_pause_button_rect", Item("hud_pause_items", "window_size"));
    const RValue* language = G("locale_id");
    const std::string before = language != nullptr && RValue_Kind(language) == VALUE_STRING
                                   ? RefCountedString_Text(language->pRefString) : "";
    p.Click("hud_pause_button_rect", Item("hud_pause_items", "language"));
    language = G("locale_id");
    ASSERT_TRUE(language != nullptr && RValue_Kind(language) == VALUE_STRING);
    EXPECT_NE(RefCountedString_Text(language->pRefString), before) << "the language changed";
    std::printf("window size index %g -> %g, language %s -> %s\n", size, Num(G("display_size_index")), before.c_str(),
                RefCountedString_Text(language->pRefString));
    p.Idle(20);
    p.MarkFrame("language");
    p.Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu"));
    p.Idle(20);
    ASSERT_EQ(Num(G("title_open")), 1) << "back on the title";
    p.ExitFromTitle();
}

// Rain, from a saved game whose tutorial waits for it (rain.save: every tip
// before the rain's done). Load Game on slot 1, then play until the weather's
// first dry gap since the load runs out: the gloom (and its rumble) 660
// frames before, marked at its darkest; the rain fading in with its loop and
// the "rain" tip, marked once the tip shows fully; the ambience's first
// sounds come meanwhile (a minute or two after the start). Saved and quit to
// the title.
void PlayRain(GamePlayer& p) {
    LoadFromTitle(p, kSlot);
    ASSERT_EQ(TipState("rain"), 0) << "the fixture's tutorial waits for the rain";
    auto weather = [](const char* field) {
        const RValue* w = G("weather");
        return w != nullptr && RValue_Kind(w) == VALUE_OBJECT ? Num(w->pObj->FindVariable(field)) : -1;
    };
    ASSERT_TRUE(p.IdleUntil([&] { return weather("gloom") > 0; }, 7300)) << "the gloom came";
    ASSERT_TRUE(p.IdleUntil([&] { return weather("phase") == 1; }, 800)) << "the rain began";
    p.MarkFrame("gloom");
    ASSERT_TRUE(p.IdleUntil([&] { return TipState("rain") == 1 && weather("intensity") > 0.3; }, 400))
        << "the rain tip showed";
    p.Idle(30);
    p.MarkFrame("rain");
    p.Key(kKeyEscape);
    ASSERT_EQ(Num(G("pause_open")), 1);
    p.Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu"));
    p.Idle(10);
    ASSERT_EQ(Num(G("title_open")), 1);
}

// A shot whose strand ends this near to a cave's box (px) may take it.
constexpr double kCaveReach = 30;

// The shot whose strand, as far as the soil lets it grow, ends nearest to
// the cave's centre: from the four knots nearest to it, in directions up to
// 90 degrees either side of it (degrees anticlockwise from the right, as
// the game aims). Its knot is -1 when no such shot grows half the range.
void BestShotAt(GamePlayer& p, const GamePlayer::NearCave& cave, double range, int* bestKnot, double* bestDir,
                double* bestLen) {
    const double pi = std::acos(-1.0);
    std::vector<std::pair<double, int>> knots;
    for (int k = 0; k < p.Count(Find(kObjController), "myc_knots"); ++k) {
        const auto [x, y] = p.KnotAt(k);
        knots.emplace_back(std::hypot(cave.cx - x, cave.cy - y), k);
    }
    std::sort(knots.begin(), knots.end());
    knots.resize(std::min<size_t>(knots.size(), 4));
    double bestLeft = 1e300;
    *bestKnot = -1;
    for (const auto& [unused, k] : knots) {
        const auto [x, y] = p.KnotAt(k);
        const double toward = std::atan2(-(cave.cy - y), cave.cx - x) * 180 / pi;
        for (double turn = -90; turn <= 90; turn += 6) {
            const double dir = toward + turn;
            const double len = vnl::Real(p.Method("myc_measure_allowed_len_from", x, y, dir, range, false));
            if (len < range * 0.5) continue;
            const double ex = x + len * std::cos(dir * pi / 180), ey = y - len * std::sin(dir * pi / 180);
            // A strand ending in a lake takes no node there.
            if (vnl::Truth(vnl::CallScript(nullptr, nullptr, scr_world::vnl_Script_world_water_shown_at, ex, ey))) continue;
            const double left = std::hypot(cave.cx - ex, cave.cy - ey);
            if (left < bestLeft) bestLeft = left, *bestKnot = k, *bestDir = dir, *bestLen = len;
        }
    }
}

// The mycelium of a loaded game grown towards the nearest cave: the shot
// that ends nearest to it, a quick node at the strand's tip, and again,
// until the next such shot would end at the cave's box (the cave session
// goes on from there). The cave.save fixture is a game grown so from tasks.save and
// saved by "main_menu".
void GrowTowardsCave(GamePlayer& p) {
    CInstance* controller = Find(kObjController);
    ASSERT_NE(controller, nullptr);
    const double room = p.RoomPerWindow();
    const double range = vnl::Real(vnl::CallScript(nullptr, nullptr, scr_upgrades::vnl_Script_myc_shot_range));
    const double pi = std::acos(-1.0);
    GamePlayer::NearCave cave;
    for (int shot = 0; shot < 30; ++shot) {
        ASSERT_TRUE(p.NearestCave(&cave)) << "a cave to grow towards";
        std::printf("shot %d: %.0f px from cave %s (food %g, water %g)\n", shot, cave.distance, cave.id.c_str(),
                    Num(G("food")), p.WaterTotal());
        ASSERT_EQ(GamePlayer::TrueMembers("cave_taken"), "") << "no cave taken while growing";
        int bestKnot = -1;
        double bestDir = 0, bestLen = 0;
        BestShotAt(p, cave, range, &bestKnot, &bestDir, &bestLen);
        ASSERT_GE(bestKnot, 0) << "no knot near the cave can shoot";
        const auto [nx, ny] = p.KnotAt(bestKnot);
        const double ux = std::cos(bestDir * pi / 180), uy = -std::sin(bestDir * pi / 180);
        if (cave.BoxDistance(nx + ux * bestLen, ny + uy * bestLen) <= kCaveReach) return;
        p.Reveal(nx, ny);
        const int count = p.Count(controller, "myc_knots");
        p.Shoot(bestKnot, ux, uy, (range + 20) / room, 120);
        // A quick node at the tip, or as near to it as one may stand.
        for (double back = 8; back < bestLen / 2 && p.Count(controller, "myc_knots") == count; back += 30) {
            double hx = 0, hy = 0;
            if (!p.StrandPoint(nx + ux * (bestLen - back), ny + uy * (bestLen - back), 40, &hx, &hy)) continue;
            if (vnl::Truth(vnl::CallScript(nullptr, nullptr, scr_world::vnl_Script_world_water_shown_at, hx, hy))) continue;
            p.Reveal(hx, hy);
            p.ClickRoom(hx, hy, 1, kKeyAlt);
        }
        EXPECT_EQ(p.Count(controller, "myc_knots"), count + 1) << "a quick node near the tip";
    }
    FAIL() << "the mycelium did not come near a cave: " << cave.distance << " px";
}

// A cave taken, from a saved game whose mycelium ends near one (cave.save):
// Load Game on slot 1, a full shot from the nearest knot into the cave, which
// is taken (the touch sound, the flash, the wrapping strands, the popup that
// names its perk rising and the perk's icon in the HUD's row), marked once
// the flash is over; saved and quit to the title (the perk and the taken
// cave in the slot's document).
void PlayCave(GamePlayer& p) {
    LoadFromTitle(p, kSlot);
    ASSERT_EQ(GamePlayer::TrueMembers("cave_perks"), "") << "the fixture owns no perk";
    GamePlayer::NearCave cave;
    ASSERT_TRUE(p.NearestCave(&cave));
    const double room = p.RoomPerWindow();
    const double range = vnl::Real(vnl::CallScript(nullptr, nullptr, scr_upgrades::vnl_Script_myc_shot_range));
    ASSERT_LE(cave.distance, 2 * range) << "the fixture's mycelium ends near cave " << cave.id;
    int knot = -1;
    double dir = 0, len = 0;
    BestShotAt(p, cave, range, &knot, &dir, &len);
    // Shots towards it, each from a quick node at the last one's tip, until
    // one touches its wall (the strands' side branches fall as the game's
    // random draws have them).
    CInstance* controller = Find(kObjController);
    const double pi = std::acos(-1.0);
    bool taken = false;
    for (int shot = 0; shot < 3 && !taken; ++shot) {
        ASSERT_GE(knot, 0) << "a shot towards the cave";
        const auto [nx, ny] = p.KnotAt(knot);
        const double ux = std::cos(dir * pi / 180), uy = -std::sin(dir * pi / 180);
        p.Reveal(nx, ny);
        p.Shoot(knot, ux, uy, (range + 20) / room, 1);
        taken = p.IdleUntil([&] { return GamePlayer::TrueMembers("cave_taken") == cave.id; }, 150);
        if (taken) break;
        const int count = p.Count(controller, "myc_knots");
        for (double back = 8; back < len / 2 && p.Count(controller, "myc_knots") == count; back += 30) {
            double hx = 0, hy = 0;
            if (!p.StrandPoint(nx + ux * (len - back), ny + uy * (len - back), 40, &hx, &hy)) continue;
            p.Reveal(hx, hy);
            p.ClickRoom(hx, hy, 1, kKeyAlt);
        }
        ASSERT_EQ(p.Count(controller, "myc_knots"), count + 1) << "a quick node near the tip";
        ASSERT_TRUE(p.NearestCave(&cave));
        BestShotAt(p, cave, range, &knot, &dir, &len);
    }
    ASSERT_TRUE(taken) << "cave " << cave.id << " was taken";
    EXPECT_NE(GamePlayer::TrueMembers("cave_perks"), "") << "its perk is owned";
    p.Idle(100);
    p.MarkFrame("cave");
    p.Key(kKeyEscape);
    ASSERT_EQ(Num(G("pause_open")), 1);
    p.Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu"));
    p.Idle(10);
    ASSERT_EQ(Num(G("title_open")), 1);
}

const RecordedSession kSessions[] = {
    {"new_game", PlayNewGame}, {"logo", PlayLogo},   {"build", PlayBuild},        {"upgrade", PlayUpgrade},
    {"mushroom", PlayMushroom}, {"tasks", PlayTasks}, {"rain", PlayRain, 1},
    {"cave", PlayCave},
    // mushroom's play in a 1280 x 720 window (its save fixture holds only
    // the settings of that window), the benchmarks' input for a frame at
    // the game's default window size: in a real window on a 1920 x 1080 X
    // screen, and on the offscreen driver.
    {"mushroom720", PlayMushroom, 0, nullptr, true},
    {"mushroom720_offscreen", PlayMushroom, 0, "mushroom720"}};

// The window size a session recorded in a real X window starts at.
constexpr int kXWindowStartW = 1280, kXWindowStartH = 720;

// The sessions the replay test replays.
std::vector<RecordedSession> ReplayedSessions() {
    std::vector<RecordedSession> out;
    for (const RecordedSession& s : kSessions)
        if (s.replays > 0) out.push_back(s);
    return out;
}

// A session may start from saved files: tests/game/sessions/<name>.save/
// holds them as a save area holds them (the game's save folder below it),
// and they are copied into the fresh area before the game starts, in the
// recording and in each replay. A late stage of the game is reached that
// way instead of by replaying the hour of play before it.
void PutSaveFixture(const std::string& name, const fs::path& area) {
    const fs::path from = kSessionDir / (name + ".save");
    if (!fs::is_directory(from)) return;
    fs::create_directories(area);
    fs::copy(from, area, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The slot's document and meta below a save area (the folder the file
// layer picks lies below its root).
fs::path FindSave(const fs::path& root, const std::string& file) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
        if (e.path().filename() == file) return e.path();
    }
    return {};
}

// The upgrades owned, "id=level" sorted and joined by commas: from a save
// document's upgrade levels, and from the running game's.
std::string OwnedUpgrades(json_object* levels) {
    std::vector<std::string> owned;
    if (levels != nullptr && json_object_is_type(levels, json_type_object)) {
        json_object_object_foreach(levels, key, value) {
            const double level = json_object_get_double(value);
            if (level > 0) owned.push_back(std::string(key) + "=" + std::to_string(int(level)));
        }
    }
    std::sort(owned.begin(), owned.end());
    std::string out;
    for (const std::string& o : owned) out += (out.empty() ? "" : ",") + o;
    return out;
}
// The members of a save document's struct that are true, sorted and joined
// by commas (the caves taken, the perks owned).
std::string TrueKeys(json_object* o) {
    std::vector<std::string> keys;
    if (o != nullptr && json_object_is_type(o, json_type_object)) {
        json_object_object_foreach(o, key, value) {
            if (json_object_get_boolean(value)) keys.emplace_back(key);
        }
    }
    std::sort(keys.begin(), keys.end());
    std::string out;
    for (const std::string& k : keys) out += (out.empty() ? "" : ",") + k;
    return out;
}
std::string OwnedUpgradesInGame() {
    std::vector<std::string> owned;
    const RValue* defs = G("upgrade_defs");
    for (int i = 0; defs != nullptr && RValue_Kind(defs) == VALUE_ARRAY && i < int(defs->pRefArray->length); ++i) {
        const vnl::Local id(*defs->pRefArray->items[i].pObj->FindVariable("id"));
        const double level = vnl::Real(vnl::CallScript(nullptr, nullptr, scr_upgrades::vnl_Script_upg_level, id));
        if (level > 0) owned.push_back(std::string(RefCountedString_Text(id.pRefString)) + "=" + std::to_string(int(level)));
    }
    std::sort(owned.begin(), owned.end());
    std::string out;
    for (const std::string& o : owned) out += (out.empty() ? "" : ",") + o;
    return out;
}

// What a replay must hear of the sounds started at (frame, sound index): a
// sound is heard within kHearWithin frames of its start; a music track (one
// of the game's "music_tracks") plays from the frame after its start to its
// end in game time, the session's last frame, or its follower's start. The
// recording's own audio keeps the wall clock, not game time, so a track the
// game started again before the one playing had run its length (in game
// time) without stopping it is not expected: the replay keeps game time.
constexpr int kHearWithin = 30;
json_object* HeardSounds(const std::vector<std::pair<int, double>>& played,
                         const std::vector<std::pair<int, double>>& stopped, int last) {
    std::vector<double> music;
    if (const RValue* tracks = G("music_tracks"); tracks != nullptr && RValue_Kind(tracks) == VALUE_ARRAY) {
        for (int32_t i = 0; i < tracks->pRefArray->length; ++i) music.push_back(Num(&tracks->pRefArray->items[i]));
    }
    const double fps = Builtin("room_speed") > 0 ? Builtin("room_speed") : 60;
    json_object* list = json_object_new_array();
    json_object* track = nullptr;  // the music entry playing
    int trackFrom = 0;
    double trackSound = -1;
    for (const auto& [frame, sound] : played) {
        RValue index{};
        index.kind = VALUE_NUMBER;
        index.val = sound;
        const vnl::Local name = CallBuiltin("audio_get_name", {index});
        const bool isMusic = std::find(music.begin(), music.end(), sound) != music.end();
        int to = std::min(last, frame + kHearWithin);
        if (isMusic) {
            if (track != nullptr) {
                json_object* end = nullptr;
                json_object_object_get_ex(track, "to", &end);
                const int trackTo = json_object_get_int(end);
                bool stop = false;
                for (const auto& [at, s] : stopped) stop = stop || (s == trackSound && at >= trackFrom && at <= frame);
                if (frame <= trackTo && !stop) continue;
                json_object_object_add(track, "to", json_object_new_int(std::min(trackTo, frame - 1)));
            }
            const double seconds = vnl::Real(CallBuiltin("audio_sound_length", {index}));
            to = std::min(last, frame + int(seconds * fps) - 1);
        }
        json_object* heard = json_object_new_object();
        json_object_object_add(heard, "name", json_object_new_string(
                                                  RValue_Kind(&name) == VALUE_STRING ? RefCountedString_Text(name.pRefString) : ""));
        json_object_object_add(heard, "from", json_object_new_int(isMusic ? frame + 1 : frame));
        json_object_object_add(heard, "to", json_object_new_int(to));
        if (isMusic) {
            json_object_object_add(heard, "music", json_object_new_boolean(true));
            track = heard, trackFrom = frame, trackSound = sound;
        }
        json_object_array_add(list, heard);
    }
    return list;
}

// A mushroom an animal took off the network: the animal ("hedgehog",
// "crow", "squirrel", "boar"), what it did, the mushroom's kind and the
// recording's frame.
struct AnimalTaking {
    std::string animal, did;
    double kind = -1;
    int frame = 0;
};

// The global list of that name's items.
std::vector<QXObjectBase*> GlobalItems(const char* name) {
    std::vector<QXObjectBase*> out;
    const RValue* list = G(name);
    if (list == nullptr || RValue_Kind(list) != VALUE_ARRAY) return out;
    for (int i = 0; i < int(list->pRefArray->length); ++i) {
        if (RValue_Kind(&list->pRefArray->items[i]) == VALUE_OBJECT) out.push_back(list->pRefArray->items[i].pObj);
    }
    return out;
}

// Called as the game deletes item `at` of some list: when the list is the
// mushrooms' and an animal holds that mushroom (the hedgehog carrying it
// out, the crow or squirrel that stole it leaving the sky or the tree top,
// the boar whose charge flings it), the taking is noted.
void NoteAnimalTaking(int at, std::vector<AnimalTaking>* taken) {
    const std::vector<QXObjectBase*> mushrooms = GlobalItems("mushrooms");
    if (at < 0 || at >= int(mushrooms.size())) return;
    QXObjectBase* m = mushrooms[size_t(at)];
    auto holds = [m](QXObjectBase* animal, const char* field) {
        const RValue* v = animal->FindVariable(field);
        if (v == nullptr) return false;
        if (RValue_Kind(v) == VALUE_OBJECT) return v->pObj == m;
        if (RValue_Kind(v) != VALUE_ARRAY) return false;
        for (int i = 0; i < int(v->pRefArray->length); ++i) {
            if (RValue_Kind(&v->pRefArray->items[i]) == VALUE_OBJECT && v->pRefArray->items[i].pObj == m) return true;
        }
        return false;
    };
    AnimalTaking t;
    for (QXObjectBase* h : GlobalItems("animals")) {
        if (Num(h->FindVariable("carrying")) == at) t.animal = "hedgehog", t.did = "carried off";
    }
    for (QXObjectBase* c : GlobalItems("crows")) {
        if (holds(c, "mushroom")) t.animal = "crow", t.did = "took";
    }
    for (QXObjectBase* q : GlobalItems("squirrels")) {
        if (holds(q, "mushroom")) t.animal = "squirrel", t.did = "took";
    }
    for (QXObjectBase* b : GlobalItems("boars")) {
        if (holds(b, "targets")) t.animal = "boar", t.did = "flung";
    }
    if (t.animal.empty()) return;
    t.kind = Num(m->FindVariable("type"));
    t.frame = IO_Record_FrameCount();
    taken->push_back(t);
}

json_object* AnimalsTook(const std::vector<AnimalTaking>& taken) {
    json_object* list = json_object_new_array();
    for (const AnimalTaking& t : taken) {
        json_object* o = json_object_new_object();
        json_object_object_add(o, "animal", json_object_new_string(t.animal.c_str()));
        json_object_object_add(o, "did", json_object_new_string(t.did.c_str()));
        json_object_object_add(o, "kind", json_object_new_double(t.kind));
        json_object_object_add(o, "frame", json_object_new_int(t.frame));
        json_object_array_add(list, o);
    }
    return list;
}

// The standing mushrooms of a save document of that kind.
int MushroomsOfKind(json_object* list, double kind) {
    int n = 0;
    for (size_t i = 0; list != nullptr && json_object_is_type(list, json_type_array) && i < json_object_array_length(list);
         ++i) {
        json_object* t = nullptr;
        json_object_object_get_ex(json_object_array_get_idx(list, i), "type", &t);
        n += t != nullptr && json_object_get_double(t) == kind ? 1 : 0;
    }
    return n;
}

class RecordedSessionTest : public SessionTest {
protected:
    // The real runner replaying a recording on a save area; with frames
    // ("n,n,...") it writes their pictures into capture as frame_<n>.png.
    // With a capture folder it also records the mix there (mix.wav and
    // mixed_sounds.txt). VN_SESSION_RUNNER=<program> replays with another
    // build of the runner (a scratch build that leaves something out).
    ChildProcessResult ReplayIn(const fs::path& area, const fs::path& session, const std::string& frames = "",
                                const fs::path& capture = {}) {
        std::string captureArgs = frames.empty() ? "" : " -captureframes " + frames + " '" + capture.string() + "'";
        if (!capture.empty()) captureArgs += " -captureaudio '" + capture.string() + "'";
        const char* runner = std::getenv("VN_SESSION_RUNNER");
        return RunChildProcess("cd '" + dir_.string() + "' && LOCALAPPDATA='" + area.string() + "' XDG_DATA_HOME='" +
                               area.string() + "' SDL_VIDEODRIVER=offscreen timeout -s KILL 3600 '" +
                               (runner != nullptr ? runner : VN_RUNNER_EXE) +
                               "' -headless -noaudio -fixedstep -normalprocesspriority -inputplayback '" +
                               session.string() + "'" + captureArgs + " -game '" VN_GAME_DATA_FILE "' 2>&1");
    }
};

// Plays each session in process and writes its recording and the state it
// ended with into tests/game/sessions/ (only with VN_RECORD_SESSIONS=1).
TEST_F(RecordedSessionTest, Record) {
    if (std::getenv("VN_RECORD_SESSIONS") == nullptr) GTEST_SKIP() << "records only with VN_RECORD_SESSIONS=1";
    const char* only = std::getenv("VN_RECORD_ONLY");
    fs::create_directories(kSessionDir);
    if (only == nullptr) {
        // Each session is recorded first in a process of its own, as the
        // real runner replays it (some game state outlives a harness).
        for (const RecordedSession& s : kSessions) {
            const ChildProcessResult r = RunChildProcess(std::string("VN_RECORD_SESSIONS=1 VN_RECORD_ONLY=") + s.name +
                                                         " /proc/" + std::to_string(getpid()) +
                                                         "/exe --gtest_filter=RecordedSessionTest.Record 2>&1");
            EXPECT_EQ(r.exitCode, 0) << s.name << "\n" << r.output;
        }
        return;
    }
    for (const RecordedSession& s : kSessions) {
        if (only != nullptr && std::string(only) != s.name) continue;
        SCOPED_TRACE(s.name);
        if (s.xWindow && std::getenv("DISPLAY") == nullptr) {
            std::printf("%s is recorded in a real window: not recorded without an X display in DISPLAY "
                        "(e.g. Xvfb :92 -screen 0 1920x1080x24 & DISPLAY=:92)\n",
                        s.name);
            continue;
        }
        if (s.xWindow) setenv("SDL_VIDEODRIVER", "x11", 1);
        wad_test::ConsoleCapture capture;
        std::vector<uint8_t> bytes;
        json_object* expect = json_object_new_object();
        {
            GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
            PutSaveFixture(s.fixture != nullptr ? s.fixture : s.name, fs::path(game.Folder()) / "save");
            ASSERT_TRUE(game.Load()) << capture.Errors();
            GamePlayer p(game);
            if (s.xWindow) {
                ASSERT_EQ(GR_Window_GetWidth(), kXWindowStartW) << "the X screen is too small: use 1920 x 1080";
                ASSERT_EQ(GR_Window_GetHeight(), kXWindowStartH) << "the X screen is too small: use 1920 x 1080";
            }
            p.Start();
            // The sounds the game starts, at the recording's frame: what a
            // replay must hear.
            std::vector<std::pair<int, double>> played, stopped;
            std::vector<AnimalTaking> taken;  // what the animals took off the network
            {
                game_test::BuiltinRecorder sounds(
                    {"audio_play_sound", "audio_play_sound_on", "audio_stop_sound", "array_delete"});
                sounds.onCall = [&](const game_test::BuiltinCall& c) {
                    if (c.name == "array_delete") {
                        if (c.numbers.size() >= 2 && !std::isnan(c.numbers[1])) NoteAnimalTaking(int(c.numbers[1]), &taken);
                        return;
                    }
                    const size_t at = c.name == "audio_play_sound_on" ? 1 : 0;
                    if (c.numbers.size() <= at || std::isnan(c.numbers[at])) return;
                    (c.name == "audio_stop_sound" ? stopped : played).emplace_back(IO_Record_FrameCount(), c.numbers[at]);
                };
                s.play(p);
            }
            if (HasFatalFailure()) return;
            const int last = p.FrameCount();
            json_object_object_add(expect, "sounds", HeardSounds(played, stopped, last));
            json_object_object_add(expect, "fps", json_object_new_double(::Builtin("room_speed")));
            if (!taken.empty()) json_object_object_add(expect, "animals", AnimalsTook(taken));
            bytes = p.Finish();
            const char* globals[] = {"mycelium_length_px", "food", "water_free", "upgrade_points",
                                     "mycelium_points_awarded"};
            const fs::path slotDoc = FindSave(fs::path(game.Folder()) / "save", "save_" + std::to_string(kSlot + 1) + ".json");
            if (Num(Global("title_open")) == 1 && !slotDoc.empty()) {
                // A session that ends on the title (quit to it, or the game
                // ended there) left the game it played in the slot's save.
                const Json doc(slotDoc);
                for (const char* n : kStateNumbers) {
                    json_object_object_add(expect, n, json_object_new_double(doc.Number(std::string("state.") + n)));
                }
                json_object_object_add(expect, "seed", json_object_new_double(doc.Number("world.seed")));
                json_object_object_add(expect, "start_x", json_object_new_double(doc.Number("state.start_x")));
                json_object_object_add(expect, "upgrades",
                                       json_object_new_string(OwnedUpgrades(doc.At("state.upgrade_levels")).c_str()));
                json_object_object_add(expect, "mushrooms", json_object_new_string(MushroomKinds(doc.At("mushrooms")).c_str()));
                json_object_object_add(expect, "name", json_object_new_string(doc.Text("name").c_str()));
                json_object_object_add(expect, "caves_taken",
                                       json_object_new_string(TrueKeys(doc.At("state.cave_taken")).c_str()));
                json_object_object_add(expect, "perks", json_object_new_string(TrueKeys(doc.At("state.cave_perks")).c_str()));
                // The animals' spawn timers: which animal came shows in its timer, started again.
                if (json_object* timers = doc.At("state.timers"); timers != nullptr) {
                    json_object_object_add(expect, "timers", json_object_get(timers));
                }
            } else {
                for (size_t i = 0; i < std::size(kStateNumbers); ++i) {
                    json_object_object_add(expect, kStateNumbers[i], json_object_new_double(Num(Global(globals[i]))));
                }
                // The world the session played on: a replay starts on the same one.
                const RValue* world = Global("world");
                json_object_object_add(expect, "seed",
                                       json_object_new_double(world != nullptr && RValue_Kind(world) == VALUE_OBJECT
                                                                  ? Num(world->pObj->FindVariable("seed"))
                                                                  : -1));
                json_object_object_add(expect, "start_x", json_object_new_double(Num(Global("start_x"))));
                json_object_object_add(expect, "upgrades", json_object_new_string(OwnedUpgradesInGame().c_str()));
                json_object_object_add(expect, "mushrooms", json_object_new_string(MushroomKinds().c_str()));
                const RValue* name = Global("save_name");
                json_object_object_add(expect, "name",
                                       json_object_new_string(name != nullptr && RValue_Kind(name) == VALUE_STRING
                                                                  ? RefCountedString_Text(name->pRefString)
                                                                  : ""));
            }
            json_object* frames = json_object_new_object();
            for (const GamePlayer::Mark& m : p.Marks()) {
                json_object_object_add(frames, m.name.c_str(), json_object_new_int(m.frame));
            }
            json_object_object_add(expect, "frames", frames);
            // The settings the session left (a replay writes the same file).
            const fs::path settings = FindSave(fs::path(game.Folder()) / "save", "settings.ini");
            if (!settings.empty()) {
                json_object_object_add(expect, "settings", json_object_new_string(ReadText(settings).c_str()));
            }
            EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
        }
        fs::create_directories(kSessionDir);
        std::ofstream(kSessionDir / (std::string(s.name) + ".rec"), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(kSessionDir / (std::string(s.name) + ".expect.json"))
            << json_object_to_json_string_ext(expect, JSON_C_TO_STRING_PRETTY) << "\n";
        json_object_put(expect);
    }
}

// Makes the cave session's save fixture (only with VN_GROW_CAVE_FIXTURE=1):
// tasks.save loaded, its mycelium grown towards the nearest cave by play in
// process (GrowTowardsCave), saved by the pause menu's "main_menu", and the
// slot's document and meta the game wrote copied into cave.save/ as they are.
TEST_F(RecordedSessionTest, GrowCaveFixture) {
    if (std::getenv("VN_GROW_CAVE_FIXTURE") == nullptr) GTEST_SKIP() << "grows only with VN_GROW_CAVE_FIXTURE=1";
    wad_test::ConsoleCapture capture;
    GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
    const fs::path area = fs::path(game.Folder()) / "save";
    PutSaveFixture("tasks", area);
    ASSERT_TRUE(game.Load()) << capture.Errors();
    GamePlayer p(game);
    LoadFromTitle(p, kSlot);
    GrowTowardsCave(p);
    if (HasFatalFailure()) return;
    p.Idle(120);
    p.Key(kKeyEscape);
    ASSERT_EQ(Num(G("pause_open")), 1);
    p.Click("hud_pause_button_rect", Item("hud_pause_items", "main_menu"));
    p.Idle(10);
    ASSERT_EQ(Num(G("title_open")), 1);
    const fs::path doc = FindSave(area, "save_" + std::to_string(kSlot + 1) + ".json");
    ASSERT_FALSE(doc.empty());
    const fs::path to = kSessionDir / "cave.save" / fs::relative(doc.parent_path(), area);
    fs::create_directories(to);
    for (const fs::path& f : {doc, doc.parent_path() / ("save_" + std::to_string(kSlot + 1) + "_meta.json")}) {
        fs::copy_file(f, to / f.filename(), fs::copy_options::overwrite_existing);
        std::printf("wrote %s\n", (to / f.filename()).c_str());
    }
    EXPECT_EQ(capture.Errors().find("ERROR"), std::string::npos) << capture.Errors();
}

// A replay's recording of the mix: the stereo 16-bit samples of mix.wav and,
// per sound name, the frames that mixed it with the peak it added.
struct MixCapture {
    uint32_t rate = 0;
    std::vector<int16_t> samples;  // interleaved left, right
    std::map<std::string, std::map<int, double>> mixed;
    std::string error;  // why the capture could not be read
};

MixCapture ReadMixCapture(const fs::path& folder) {
    MixCapture m;
    const std::string wav = ReadText(folder / "mix.wav");
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(wav[at])) | uint32_t(uint8_t(wav[at + 1])) << 8 | uint32_t(uint8_t(wav[at + 2])) << 16 |
               uint32_t(uint8_t(wav[at + 3])) << 24;
    };
    if (wav.size() < 44 || wav.compare(0, 4, "RIFF") != 0 || wav.compare(8, 8, "WAVEfmt ") != 0 ||
        wav.compare(36, 4, "data") != 0 || (u32(20) & 0xFFFF) != 1 || (u32(20) >> 16) != 2 || (u32(32) >> 16) != 16 ||
        u32(40) != wav.size() - 44 || u32(4) != wav.size() - 8) {
        m.error = "mix.wav is not a whole stereo 16-bit PCM WAV (" + std::to_string(wav.size()) + " bytes)";
        return m;
    }
    m.rate = u32(24);
    m.samples.resize((wav.size() - 44) / 2);
    std::memcpy(m.samples.data(), wav.data() + 44, m.samples.size() * 2);
    std::istringstream lines(ReadText(folder / "mixed_sounds.txt"));
    int frame = 0;
    double peak = 0;
    std::string name;
    while (lines >> frame >> peak && std::getline(lines >> std::ws, name)) m.mixed[name][frame] = peak;
    return m;
}

// The root mean square of the mix over playback frames [from, to] (frame n
// is the n-th frame period of samples), on the 16-bit scale.
double MixLevel(const MixCapture& m, double fps, int from, int to) {
    const size_t a = size_t(std::llround((from - 1) * m.rate / fps)) * 2;
    const size_t b = std::min(m.samples.size(), size_t(std::llround(to * m.rate / fps)) * 2);
    if (a >= b) return 0;
    double sum = 0;
    for (size_t i = a; i < b; ++i) sum += double(m.samples[i]) * m.samples[i];
    return std::sqrt(sum / double(b - a));
}

// Below this level (about -56 dB) the mix counts as silence; a sound heard
// adds at least kHeardPeak to it.
constexpr double kSilence = 50;
constexpr double kHeardPeak = 0.01;
constexpr int kMusicWindow = 60;  // frames: the music is heard in each stretch

// Each sound the expect file names is found in the recorded mix: mixed with
// at least kHeardPeak in some frame of its range, the mix not silent there;
// a music track is mixed in every frame of its range and the mix is not
// silent in any stretch of kMusicWindow frames of it.
void ExpectHeardSounds(const MixCapture& m, const Json& expect) {
    ASSERT_TRUE(m.error.empty()) << m.error;
    ASSERT_GT(m.rate, 0u);
    const double fps = expect.Number("fps");
    ASSERT_GT(fps, 0) << kRecordAgain;
    json_object* sounds = expect.At("sounds");
    ASSERT_TRUE(sounds != nullptr && json_object_is_type(sounds, json_type_array)) << "the sounds to hear" << kRecordAgain;
    for (size_t i = 0; i < json_object_array_length(sounds); ++i) {
        json_object* s = json_object_array_get_idx(sounds, i);
        json_object *n = nullptr, *f = nullptr, *t = nullptr, *music = nullptr;
        json_object_object_get_ex(s, "name", &n), json_object_object_get_ex(s, "from", &f);
        json_object_object_get_ex(s, "to", &t), json_object_object_get_ex(s, "music", &music);
        const std::string name = n != nullptr ? json_object_get_string(n) : "";
        const int from = json_object_get_int(f), to = json_object_get_int(t);
        SCOPED_TRACE(name + " in frames " + std::to_string(from) + "-" + std::to_string(to));
        const auto found = m.mixed.find(name);
        const std::map<int, double> none;
        const std::map<int, double>& frames = found != m.mixed.end() ? found->second : none;
        if (music != nullptr && json_object_get_boolean(music)) {
            int missing = 0;
            for (int k = from; k <= to; ++k) missing += frames.count(k) == 0 ? 1 : 0;
            EXPECT_EQ(missing, 0) << "frames of the music's range that did not mix it" << kRecordAgain;
            for (int k = from; k <= to; k += kMusicWindow) {
                const int end = std::min(to, k + kMusicWindow - 1);
                double loudest = 0;
                for (auto it = frames.lower_bound(k); it != frames.end() && it->first <= end; ++it)
                    loudest = std::max(loudest, it->second);
                // A track heard for less than a stretch (started just before
                // the session's end) may still be fading in: it is only
                // mixed in every frame.
                if (to - from + 1 >= kMusicWindow) {
                    EXPECT_GE(loudest, kHeardPeak) << "the music is silent in frames " << k << "-" << end;
                }
                EXPECT_GE(MixLevel(m, fps, k, end), kSilence) << "the mix is silent in frames " << k << "-" << end;
            }
            continue;
        }
        double loudest = 0;
        for (auto it = frames.lower_bound(from); it != frames.end() && it->first <= to; ++it)
            loudest = std::max(loudest, it->second);
        EXPECT_GE(loudest, kHeardPeak) << "the sound was not heard in its frames" << kRecordAgain;
        EXPECT_GE(MixLevel(m, fps, from, to), kSilence) << "the mix is silent where the sound plays";
    }
}

// One test a session, so that ctest replays the sessions side by side.
class RecordedSessionReplay : public RecordedSessionTest, public ::testing::WithParamInterface<RecordedSession> {};

// The marked frames of an expect file, in frame order.
std::vector<std::pair<int, std::string>> MarkedFrames(const Json& expect) {
    std::vector<std::pair<int, std::string>> marks;
    json_object* frames = expect.At("frames");
    if (frames == nullptr || !json_object_is_type(frames, json_type_object)) return marks;
    json_object_object_foreach(frames, key, value) marks.emplace_back(json_object_get_int(value), key);
    std::sort(marks.begin(), marks.end());
    return marks;
}

// Both replays run at once, each on its own save area, writing the marked
// frames' pictures into its own folder. The saved documents are byte for
// byte the same and hold the recorded values; the two runs draw each marked
// frame alike, and exactly as its reference picture (the replay is
// deterministic). With VN_WRITE_SESSION_FRAMES=1 the pictures become the
// references instead (`make session-frames`).
TEST_P(RecordedSessionReplay, SavesTheRecordedStateTwiceAlikeAndDrawsTheReferenceFrames) {
    const RecordedSession& s = GetParam();
    const fs::path rec = kSessionDir / (std::string(s.name) + ".rec");
    const Json expect(kSessionDir / (std::string(s.name) + ".expect.json"));
    ASSERT_TRUE(fs::exists(rec)) << rec << kRecordAgain;
    ASSERT_NE(expect.root, nullptr) << kRecordAgain;
    const auto marks = MarkedFrames(expect);
    std::string list;
    for (const auto& [frame, name] : marks) list += (list.empty() ? "" : ",") + std::to_string(frame);
    const int runs = std::clamp(s.replays, 1, 2);
    std::future<ChildProcessResult> replays[2];
    for (int run = 0; run < runs; ++run) {
        const fs::path area = dir_ / (std::string(s.name) + std::to_string(run));
        const fs::path capture = dir_ / ("frames" + std::to_string(run));
        fs::create_directories(capture);
        PutSaveFixture(s.fixture != nullptr ? s.fixture : s.name, area);
        replays[run] = std::async(std::launch::async,
                                  [this, area, rec, list, capture] { return ReplayIn(area, rec, list, capture); });
    }
    ChildProcessResult results[2];
    for (int run = 0; run < runs; ++run) results[run] = replays[run].get();
    std::string docs[2];
    for (int run = 0; run < runs; ++run) {
        SCOPED_TRACE("replay " + std::to_string(run + 1));
        const fs::path area = dir_ / (std::string(s.name) + std::to_string(run));
        const ChildProcessResult& r = results[run];
        ASSERT_EQ(r.exitCode, 0) << r.output << kRecordAgain;
        EXPECT_EQ(r.output.find("ERROR"), std::string::npos) << r.output;
        const fs::path doc = FindSave(area, "save_" + std::to_string(kSlot + 1) + ".json");
        ASSERT_FALSE(doc.empty()) << "the replay saved slot " << kSlot << "\n" << r.output << kRecordAgain;
        docs[run] = ReadText(doc);
        if (run > 0) continue;
        const Json saved(doc), meta(doc.parent_path() / ("save_" + std::to_string(kSlot + 1) + "_meta.json"));
        ASSERT_NE(saved.root, nullptr);
        EXPECT_EQ(saved.Text("name"), expect.Text("name")) << kRecordAgain;
        EXPECT_EQ(meta.Text("name"), expect.Text("name")) << kRecordAgain;
        EXPECT_EQ(saved.Number("world.seed"), expect.Number("seed")) << "the world of the recording" << kRecordAgain;
        EXPECT_EQ(saved.Number("state.start_x"), expect.Number("start_x")) << kRecordAgain;
        for (const char* n : kStateNumbers) {
            EXPECT_NEAR(saved.Number(std::string("state.") + n), expect.Number(n), 1e-6) << n << kRecordAgain;
        }
        EXPECT_EQ(meta.Number("length_cm") > 0, expect.Number("length_px") > 0) << "the meta counts the grown length";
        EXPECT_EQ(OwnedUpgrades(saved.At("state.upgrade_levels")), expect.Text("upgrades")) << "upgrades owned"
                                                                                          << kRecordAgain;
        // Recordings made before the mushrooms were kept hold no list.
        if (expect.At("mushrooms") != nullptr) {
            EXPECT_EQ(MushroomKinds(saved.At("mushrooms")), expect.Text("mushrooms")) << "mushrooms standing"
                                                                                      << kRecordAgain;
        }
        // Which animal took which mushroom: of each kind, the replay's saved
        // game holds no more than the fixture held less those the animals
        // took; and the animals' spawn timers are the recording's (the
        // animals that came started theirs again).
        if (json_object* animals = expect.At("animals"); animals != nullptr) {
            const Json fixture(FindSave(kSessionDir / (std::string(s.name) + ".save"),
                                        "save_" + std::to_string(kSlot + 1) + ".json"));
            ASSERT_NE(fixture.root, nullptr) << "animals act on a session from a saved game";
            std::map<double, std::vector<std::string>> took;  // kind -> what took one
            for (size_t i = 0; i < json_object_array_length(animals); ++i) {
                json_object* a = json_object_array_get_idx(animals, i);
                json_object *animal = nullptr, *did = nullptr, *kind = nullptr, *frame = nullptr;
                json_object_object_get_ex(a, "animal", &animal), json_object_object_get_ex(a, "did", &did);
                json_object_object_get_ex(a, "kind", &kind), json_object_object_get_ex(a, "frame", &frame);
                took[json_object_get_double(kind)].push_back(std::string("the ") + json_object_get_string(animal) + " " +
                                                             json_object_get_string(did) + " one in frame " +
                                                             json_object_get_string(frame));
            }
            for (const auto& [kind, what] : took) {
                std::string all;
                for (const std::string& w : what) all += "\n  " + w;
                const int before = MushroomsOfKind(fixture.At("mushrooms"), kind);
                EXPECT_GE(before, int(what.size())) << "the fixture's mushrooms of kind " << kind << all;
                EXPECT_LE(MushroomsOfKind(saved.At("mushrooms"), kind), before - int(what.size()))
                    << "mushrooms of kind " << kind << " left standing in the replay's saved game; the fixture had "
                    << before << " and" << all << kRecordAgain;
            }
        }
        if (json_object* timers = expect.At("timers"); timers != nullptr) {
            json_object_object_foreach(timers, animal, value) {
                json_object* got = saved.At(std::string("state.timers.") + animal);
                const bool list = json_object_is_type(value, json_type_array);
                const size_t n = list ? json_object_array_length(value) : 1;
                ASSERT_TRUE(got != nullptr && json_object_is_type(got, json_object_get_type(value)) &&
                            (!list || json_object_array_length(got) == n))
                    << "the " << animal << " timer" << kRecordAgain;
                for (size_t i = 0; i < n; ++i) {
                    EXPECT_NEAR(json_object_get_double(list ? json_object_array_get_idx(got, i) : got),
                                json_object_get_double(list ? json_object_array_get_idx(value, i) : value), 1e-6)
                        << "the " << animal << " timer" << kRecordAgain;
                }
            }
        }
        // The caves taken and their perks (kept since the cave session).
        for (const auto& [key, path] : {std::pair{"caves_taken", "state.cave_taken"}, std::pair{"perks", "state.cave_perks"}}) {
            if (expect.At(key) != nullptr) {
                EXPECT_EQ(TrueKeys(saved.At(path)), expect.Text(key)) << key << kRecordAgain;
            }
        }
        // The settings changed in the session's menus (a volume, the window
        // size, the language) are the ones the replay stored.
        if (expect.At("settings") != nullptr) {
            EXPECT_EQ(ReadText(FindSave(area, "settings.ini")), expect.Text("settings")) << "settings.ini"
                                                                                          << kRecordAgain;
        }
    }
    if (runs == 2) {
        EXPECT_TRUE(docs[0] == docs[1]) << "two replays of " << s.name << " saved different documents";
    }
    {
        SCOPED_TRACE("the sounds of the first replay");
        ExpectHeardSounds(ReadMixCapture(dir_ / "frames0"), expect);
    }

    const bool writing = std::getenv("VN_WRITE_SESSION_FRAMES") != nullptr;
    for (const auto& [frame, name] : marks) {
        SCOPED_TRACE(name + " (frame " + std::to_string(frame) + ")");
        const std::string file = "frame_" + std::to_string(frame) + ".png";
        const Picture first = ReadPicture(dir_ / "frames0" / file);
        ASSERT_GT(first.width, 0) << "the replay wrote " << file;
        if (runs == 2) {
            EXPECT_EQ(CompareFrames(first, ReadPicture(dir_ / "frames1" / file)).pixels, 0)
                << "two replays drew the frame differently";
        }
        const fs::path reference = kSessionDir / (std::string(s.name) + "." + name + ".png");
        if (writing) {
            fs::copy_file(dir_ / "frames0" / file, reference, fs::copy_options::overwrite_existing);
            std::printf("wrote %s\n", reference.c_str());
            continue;
        }
        ExpectSameFrame(first, ReadPicture(reference), std::string("session_") + s.name + "_" + name, kFramesAgain);
    }
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecordedSessionReplay, ::testing::ValuesIn(ReplayedSessions()),
                         [](const ::testing::TestParamInfo<RecordedSession>& info) { return std::string(info.param.name); });

// "-captureaudio" on the real runner under "-noaudio": the mix of a short
// playback on the title (its music and forest loop start at once) is one
// frame period of samples a frame, 800 at 60 frames a second, and not
// silent; every frame notes the music. Without a playback, or with a folder
// that cannot be written, the run ends with status 1 and the reason.
TEST_F(SessionTest, AudioCaptureRecordsTheMixInGameTimeAndRefusesWhatItCannotWrite) {
    std::vector<uint8_t> session;
    {
        wad_test::ConsoleCapture capture;
        GameHarness game(game_test::kGameDataFile, {.graphics = true, .saveArea = true});
        ASSERT_TRUE(game.Load()) << capture.Errors();
        Player p(game);
        p.Start();
        p.Idle(40);
        session = p.Finish();
    }
    Write("short.rec", session);
    const fs::path out = dir_ / "mix";
    fs::create_directories(out);
    auto run = [&](const std::string& options) {
        return RunChildProcess("cd '" + dir_.string() + "' && LOCALAPPDATA='" + (dir_ / "area").string() +
                               "' XDG_DATA_HOME='" + (dir_ / "area").string() +
                               "' SDL_VIDEODRIVER=offscreen timeout -s KILL 600 '" VN_RUNNER_EXE
                               "' -headless -noaudio -fixedstep -normalprocesspriority " + options +
                               " -game '" VN_GAME_DATA_FILE "' 2>&1");
    };
    const ChildProcessResult good = run("-inputplayback short.rec -captureaudio '" + out.string() + "'");
    ASSERT_EQ(good.exitCode, 0) << good.output;
    const MixCapture m = ReadMixCapture(out);
    ASSERT_TRUE(m.error.empty()) << m.error;
    EXPECT_EQ(m.rate, 48000u);
    ASSERT_EQ(m.mixed.count("snd_music_1"), 1u) << "the title's music was mixed";
    const std::map<int, double>& music = m.mixed.at("snd_music_1");
    const int frames = music.rbegin()->first;
    EXPECT_GE(frames, 40) << "every playback frame is mixed";
    EXPECT_EQ(int(music.size()), frames) << "the music is mixed in every frame";
    EXPECT_EQ(m.samples.size(), size_t(frames) * 800 * 2) << "one frame period of samples a frame";
    EXPECT_GE(MixLevel(m, 60, 1, frames), kSilence) << "the mix is not silence";

    for (const std::string& bad : {std::string("-captureaudio '") + out.string() + "'",
                                   std::string("-inputplayback short.rec -captureaudio '") + (dir_ / "none").string() + "'"}) {
        SCOPED_TRACE(bad);
        const ChildProcessResult r = run(bad);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("Audio capture refused"), std::string::npos) << r.output;
    }
}

}  // namespace
