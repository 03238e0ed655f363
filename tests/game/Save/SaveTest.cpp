// Saved games: the slot files, the crash-safe write, the document the writer
// makes, the autosave, loading back (and refusing damaged documents), and the
// title and pause screens' input, on a fixture game with both controllers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/obj_hud/obj_hud_menus.h"
#include "game/scr_audio/scr_audio.h"
#include "game/scr_game/scr_game_progression.h"
#include "game/scr_save/scr_save.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_world/scr_world_capture.h"
#include "game/scr_world/scr_world_chunks.h"
#include "platform/win32/FileSystem.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"

namespace {

using game_test::GameHarness;
namespace fs = std::filesystem;

// Object numbers: SetUp places one instance of each and Inst() finds the instance again by the
// same number.
constexpr int kForest = 0, kGame = 1, kHud = 2, kMycelium = 4;

// A slider rectangle half a pixel wide, as a HUD method: {100, 100, 100.5, 126}.
RValue& NarrowSlider(CInstance* self, CInstance* other, RValue& result, int32_t, RValue**) {
    vnl::Local text;
    RValue_SetString(&text, R"({"x1":100,"y1":100,"x2":100.5,"y2":126})");
    int32_t index = -1;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    // When the builtin is not found, result goes back as it came in and the caller sees no
    // rectangle.
    if (!Function_Find("json_parse", &index)) return result;
    Function_GetInfo(index, &rowName, &fn, &count);
    vnl::Local r;
    fn(r, self, other, 1, &text);
    // The parsed struct lives in the local r, so it has to be copied into result before r goes out
    // of scope at the return.
    RValue_ReleaseThenCopy(&result, &r);
    return result;
}

// Stand-ins for the mycelium controller's methods that the loader calls,
// bound on the fixture's controller so the test sees what was asked:
// myc_build_branch(points, start, width) makes a branch with the points'
// bounding box and no cells; the others count their calls.
struct ControllerCalls {
    int tilesCleared = 0, chunksFreed = 0, promptsCleared = 0, bakeQueued = 0;
    // The two arguments of the latest bake request. ArgNum turns an absent or non-number argument
    // into 0, so 0 here can also mean that no usable value came in.
    double bakeX = 0, bakeY = 0;
};
// The spies are plain functions with no fixture to reach, so what they see goes into this global.
// SetUp clears it, otherwise counts from one test would show up in the next.
ControllerCalls g_calls;

// The free twin of SaveTest::Call, for the spies, which have no fixture. An unknown name gives
// back a default value without failing the test. Builtins take their arguments as one contiguous
// run of values, while the spies themselves receive an array of pointers, so the two argument
// forms are not interchangeable.
vnl::Local CallBuiltin(CInstance* self, const char* name, std::vector<RValue> args) {
    int32_t index = -1;
    vnl::Local r;
    if (!Function_Find(name, &index)) return r;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &rowName, &fn, &count);
    fn(r, self, self, int32_t(args.size()), args.data());
    return r;
}
// Reads a number argument without running past argc; an argument that is absent or of another kind
// counts as 0.
double ArgNum(int32_t argc, RValue** argv, int i) {
    return i < argc && RValue_Kind(argv[i]) == VALUE_NUMBER ? argv[i]->val : 0;
}
// Takes the points as argument 0, the start as 1 and the width as 2. The branch comes out with
// shoved false and swept 0, so when RoundTrip finds true and 3 after a load, the loader must have
// put them back itself.
RValue& SpyBuildBranch(CInstance* self, CInstance*, RValue& result, int32_t argc, RValue** argv) {
    auto text = [](const char* t) {
        vnl::Local v;
        RValue_SetString(&v, t);
        return v;
    };
    // Used unchecked: the caller must pass an array of structs that have both x and y. With no
    // points the loop does not run and the box stays 0, 0, 0, 0.
    const RValue& pts = *argv[0];
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    for (int32_t i = 0; i < pts.pRefArray->length; ++i) {
        const RValue& p = pts.pRefArray->items[i];
        const double px = p.pObj->FindVariable("x")->val, py = p.pObj->FindVariable("y")->val;
        // The first point seeds the box instead of 0, so the origin is not drawn into it. For
        // (-5,3) and (8,20) the box is -5, 3, 8, 20; starting from 0 would give a top of 0.
        x1 = i == 0 ? px : std::min(x1, px);
        y1 = i == 0 ? py : std::min(y1, py);
        x2 = i == 0 ? px : std::max(x2, px);
        y2 = i == 0 ? py : std::max(y2, py);
    }
    // The constant members come from JSON; the ones that depend on the arguments are then added to
    // the same struct by name.
    vnl::Local b = CallBuiltin(self, "json_parse", {text(R"({"cells":[],"shoved":false,"swept":0})")});
    auto set = [&](const char* n, const RValue& v) { CallBuiltin(self, "variable_struct_set", {b, text(n), v}); };
    set("points", pts);
    set("start", vnl::Local(ArgNum(argc, argv, 1)));
    set("width", vnl::Local(ArgNum(argc, argv, 2)));
    for (auto [n, v] : {std::pair<const char*, double>{"bx1", x1}, {"by1", y1}, {"bx2", x2}, {"by2", y2}})
        set(n, vnl::Local(v));
    RValue_ReleaseThenCopy(&result, &b);
    return result;
}
RValue& SpyTilesClear(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    ++g_calls.tilesCleared;
    return result;
}
RValue& SpyFreeChunks(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    ++g_calls.chunksFreed;
    return result;
}
// Counts the request and keeps its position; a second call overwrites the position of the first.
RValue& SpyBakeQueue(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** argv) {
    ++g_calls.bakeQueued;
    g_calls.bakeX = ArgNum(argc, argv, 0);
    g_calls.bakeY = ArgNum(argc, argv, 1);
    return result;
}
RValue& SpyClearPrompts(CInstance*, CInstance*, RValue& result, int32_t, RValue**) {
    ++g_calls.promptsCleared;
    return result;
}

// The fixture gives each test its own loaded game with a save folder on disk. Script() runs a
// compiled game function directly, Call() runs a runner builtin by name, and the setters and
// getters for globals, members and instances are thin layers over Call(). Tests usually build a
// game with FixtureGame(), save it, then read the files or the loaded state back by dotted paths
// with At().
class SaveTest : public game_test::GameTest {
protected:
    // Placing the four instances does not yet bind the spies; that happens in FixtureGame(), so a
    // test that skips it runs with the controller's own methods.
    void SetUp() override {
        GameTest::SetUp();
        g_calls = {};
        game_test::HarnessOptions options;
        // Gives the game a save folder below its own folder, which SaveDir() later searches.
        options.saveArea = true;
        game_ = std::make_unique<GameHarness>(std::vector<game_test::Placed>{{kGame}, {kForest}, {kMycelium}, {kHud}},
                                              options);
        ASSERT_TRUE(game_->Load());
    }
    void TearDown() override {
        // The fault is set through a free function and is not part of the fixture, so a test that
        // stops at a failed ASSERT while it is set would otherwise pass it on to the next test.
        win32::SetFileFault(win32::FileFault::None);
        // The game is destroyed before the base class tears down, the reverse of the order in
        // SetUp.
        game_.reset();
        GameTest::TearDown();
    }

    // The global object stands in as both self and other for calls that need no particular
    // instance.
    CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }
    template <class... A>
    vnl::Local Script(CompiledScriptFn fn, A&&... a) {
        // Arguments may be plain numbers, strings made by S() or other values; the result is held
        // by the returned local.
        return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
    }
    vnl::Local Call(const char* name, std::vector<RValue> args) {
        int32_t index = -1;
        // An unknown name fails the test here but does not stop it: fn stays null, the call is
        // skipped and a default value is returned.
        EXPECT_TRUE(Function_Find(name, &index)) << name;
        const char* rowName = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(index, &rowName, &fn, &count);
        vnl::Local r;
        if (fn != nullptr) fn(r, Self(), Self(), int32_t(args.size()), args.data());
        return r;
    }
    static vnl::Local S(const std::string& s) {
        vnl::Local v;
        // Goes through c_str(), so a zero byte inside s ends the text. Document() leans on this: a
        // saved file closes with a zero byte, and this drops it before json_parse sees the text.
        RValue_SetString(&v, s.c_str());
        return v;
    }
    // Builds a number value in place, with the number, zero flags and the number kind.
    static RValue N(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    vnl::Local Json(const std::string& text) { return Call("json_parse", {S(text)}); }
    std::string Stringify(const RValue& v) {
        vnl::Local t = Call("json_stringify", {v});
        // A result that is not a string becomes "", so comparisons work on plain text.
        return RValue_Kind(&t) == VALUE_STRING ? RValue_StringText(&t) : "";
    }
    void SetGlobal(const char* name, const RValue& v) { Call("variable_global_set", {S(name), v}); }
    void SetMember(const RValue& s, const char* name, const RValue& v) { Call("variable_struct_set", {s, S(name), v}); }
    // Takes the first instance of the object, which is enough because SetUp places one of each.
    vnl::Local Inst(int object) { return Call("instance_find", {N(object), N(0)}); }
    void SetInst(int object, const char* name, const RValue& v) { Call("variable_instance_set", {Inst(object), S(name), v}); }
    vnl::Local GetInst(int object, const char* name) { return Call("variable_instance_get", {Inst(object), S(name)}); }
    // A member reached by a dotted path ("a.b.0.c": numbers index arrays).
    static const RValue* At(const RValue* v, const std::string& path) {
        // An empty path has no parts, so the loop does not run and v itself comes back; that is
        // how TextAt(x, "") and NumAt(x, "") read a plain value. Since dots are the sole
        // separator, a key such as "1:2" works as a part.
        std::stringstream in(path);
        std::string part;
        while (v != nullptr && std::getline(in, part, '.')) {
            if (RValue_Kind(v) == VALUE_ARRAY) {
                // For an array the part must be a number, since std::stoi throws on other text.
                const int i = std::stoi(part);
                v = i < v->pRefArray->length ? &v->pRefArray->items[i] : nullptr;
            } else if (RValue_Kind(v) == VALUE_OBJECT) {
                v = v->pObj->FindVariable(part.c_str());
            } else {
                // Path parts are left but the value is neither array nor struct, so there is
                // nothing to step into.
                v = nullptr;
            }
        }
        // The pointer refers into the container that was passed in, so it may be used only while
        // that container lives and the member is not replaced.
        return v;
    }
    // A path that leads nowhere is reported with its text. A value of the wrong kind gives NaN,
    // which equals nothing, so the caller's EXPECT_EQ fails as well. Booleans are read as numbers,
    // true being 1.
    double NumAt(const RValue& v, const std::string& path) {
        const RValue* r = At(&v, path);
        EXPECT_NE(r, nullptr) << path;
        return r != nullptr && (RValue_Kind(r) == VALUE_NUMBER || RValue_Kind(r) == VALUE_BOOL) ? r->val : std::nan("");
    }
    // Gives "<not text>" both for an absent member and for one of another kind, so a comparison
    // with the expected text fails without a null being read.
    std::string TextAt(const RValue& v, const std::string& path) {
        const RValue* r = At(&v, path);
        return r != nullptr && RValue_Kind(r) == VALUE_STRING ? RValue_StringText(r) : "<not text>";
    }
    // The same reading for a global, except that an absent one gives NaN without a report of its
    // own.
    double G(const char* name) {
        const RValue* r = Global(name);
        return r != nullptr && (RValue_Kind(r) == VALUE_NUMBER || RValue_Kind(r) == VALUE_BOOL) ? r->val : std::nan("");
    }

    // The save area's folder (found from a probe file the game writes).
    fs::path SaveDir() {
        // The folder is searched for once and then kept. The first call must come while no file
        // fault is set, because it writes a file through the game; FailedWriteKeepsThePreviousSave
        // reads its files before it sets a fault.
        if (!saveDir_.empty()) return saveDir_;
        EXPECT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_write_text, S("probe.txt"), S("x"))));
        for (const auto& e : fs::recursive_directory_iterator(game_->Folder() + "/save"))
            if (e.path().filename() == "probe.txt") saveDir_ = e.path().parent_path();
        // The probe is removed again so that Files() lists just what the saves left behind.
        fs::remove(saveDir_ / "probe.txt");
        return saveDir_;
    }
    std::string ReadFile(const std::string& name) {
        // Binary mode keeps the closing zero byte and the line ends as they are on disk. A file
        // that cannot be opened reads as "".
        std::ifstream in(SaveDir() / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void WriteFile(const std::string& name, const std::string& bytes) {
        // Writes past the game's own writer, replacing the file with exactly these bytes and
        // adding no closing zero. The stream is a temporary, so the file is closed by the end of
        // the statement.
        std::ofstream(SaveDir() / name, std::ios::binary) << bytes;
    }
    std::vector<std::string> Files() {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(SaveDir())) out.push_back(e.path().filename().string());
        // A directory is listed in no fixed order, so the names are sorted before tests compare
        // them with a written list.
        std::sort(out.begin(), out.end());
        return out;
    }

    // A fixture game in play in slot 1: two surface chunks (trees A, B and
    // the start stump S in s0, tree C in s1), three growths, mushrooms on S,
    // stolen, carried and on a stray host, two water sources, lakes with
    // flares in chunk 3, and a stone cell shared by chunks 0 and 1.
    void FixtureGame() {
        // The title and the intro have to be closed, since save_game refuses to run while either
        // is active, as GuardAndAutosave checks.
        SetGlobal("title_open", vnl::Bool(false));
        SetGlobal("intro_active", vnl::Bool(false));
        // Slots count from 0 and file names from 1, so this game is written to save_2.json and
        // save_2_meta.json.
        Script(scr_save::vnl_Script_save_start_new, 1, S("Fixture"));
        vnl::Local spr = Call("asset_get_index", {S("trintrava1")});
        // Parts 0 and 2 share left 1 but differ in width and root_ax. The stump below uses part 0,
        // yet the document is expected to name part 2, and after a load the stump has width 50
        // instead of 40.
        vnl::Local parts = Json(R"([{"left":1,"w":40,"root_ax":10},{"left":2,"w":30},{"left":1,"w":50,"root_ax":5}])");
        SetInst(kForest, "stump_parts", parts);
        // The flips of -1 are there so that RoundTrip can see them come back as 1. The first tree
        // has no consume and the second has 0.5, which shows the default of 0 next to a real
        // value. Chunk s1 has no bushes, so the document's empty list must come from the writer.
        vnl::Local chunks = Json(R"({"s0":{"trees":[{"x":10,"y":480,"flip":-1,"roots":{"left":0,"top":0,"w":10,"h":10,"ax":5}},
            {"x":30,"y":480,"flip":1,"roots":null,"consume":0.5}],"small_trees":[{"x":5,"y":480,"flip":-1,"roots":null}],
            "stumps":[{"x":100,"y":480,"flip":-1,"roots":{"x":1,"y":2,"flip":-1}}],
            "bushes":[{"part":0,"x":1,"y":2,"flip":-1}]},
            "s1":{"trees":[{"x":700,"y":480,"flip":1,"roots":null}],"small_trees":[],"stumps":[]}})");
        // A sprite is a runner value that JSON text cannot hold, so it is set on the parsed
        // structs afterwards. The document should carry its name, "trintrava1", instead.
        for (const char* path : {"s0.trees.0", "s0.trees.1", "s0.small_trees.0", "s1.trees.0"})
            SetMember(*At(&chunks, path), "sprite", spr);
        // The stump points at the very struct in stump_parts, not at a copy with equal members.
        SetMember(*At(&chunks, "s0.stumps.0"), "part", *At(&parts, "0"));
        SetInst(kForest, "surface_chunks", chunks);
        // The start stump is the same struct as the one in chunk s0. The writer marks it with
        // start 1, and after a load both places must hold one object again.
        SetInst(kForest, "start_stump", *At(&chunks, "s0.stumps.0"));
        // With these numbers the camera's centre is 100 + 640 = 740 across and 50 + 360 = 410
        // down, the point the loader is expected to hand to the bake spy.
        for (auto [n, v] : {std::pair<const char*, double>{"camera_x", 100}, {"camera_y", 50}, {"camera_width", 1280},
                            {"camera_height", 720}, {"surface_height", 480}})
            SetInst(kForest, n, N(v));
        // The first growth's branches overlap so that its box must join them: (0,0)-(10,10),
        // (-5,3)-(8,20) and (1,1) give -5, 0, 10, 20. The second growth has no branches, and a
        // load leaves it out.
        SetInst(kMycelium, "myc_growths", Json(R"([{"branches":[
            {"points":[{"x":0,"y":0},{"x":10,"y":10}],"start":0,"width":2,"shoved":true,"swept":3},
            {"points":[{"x":-5,"y":3},{"x":8,"y":20}],"start":12,"width":2,"shoved":false,"swept":0},
            {"points":[{"x":1,"y":1}],"start":5,"width":1,"shoved":false,"swept":0}]},
            {"branches":[]}])"));
        SetInst(kMycelium, "myc_knots", Json(R"([{"x":5,"y":6,"shroom":{"kind":0,"cell":0},"born":0}])"));
        // The controller's methods the loader calls are the counting spies.
        SetInst(kMycelium, "myc_build_branch", vnl::Method(nullptr, SpyBuildBranch));
        SetInst(kMycelium, "myc_tiles_clear", vnl::Method(nullptr, SpyTilesClear));
        SetInst(kMycelium, "myc_growth_free_chunks", vnl::Method(nullptr, SpyFreeChunks));
        SetInst(kMycelium, "myc_bake_queue_all", vnl::Method(nullptr, SpyBakeQueue));
        SetInst(kMycelium, "myc_clear_prompts", vnl::Method(nullptr, SpyClearPrompts));
        // Mushrooms with every member a mushroom record has.
        const std::string rest = R"("variant":0,"active":true,"timer":0,"charges":3,"flies":[],"side":1,)"
                                 R"("hold_angle":0,"hold_xscale":1,"hold_yscale":1,"flash":0,"stench_due":0,"crow_target":false)";
        // In order: one standing on the stump, a stolen one, a carried one at y 900 and one on a
        // stray host. The stolen one is not written, so in the document the carried one has index
        // 1 and the stray one index 2.
        vnl::Local shrooms = Json("[{\"type\":1,\"x\":10,\"y\":500,\"carried_by\":-1,\"stolen\":false,\"born\":5,"
                                  "\"stench\":[1]," + rest + "},"
                                  "{\"type\":2,\"x\":11,\"y\":500,\"carried_by\":-1,\"stolen\":true," + rest + "},"
                                  "{\"type\":3,\"x\":20,\"y\":900,\"carried_by\":3,\"stolen\":false,\"host\":null," + rest + "},"
                                  "{\"type\":4,\"x\":30,\"y\":600,\"carried_by\":-1,\"stolen\":false," + rest + "}]");
        // Shares the stump's struct, so the host can be turned into an id by identity.
        SetMember(*At(&shrooms, "0"), "host", *At(&chunks, "s0.stumps.0"));
        // This host is not in the forest, but its save_id of 1 is a number the save gives to a
        // tree of its own. The writer has to put -1 here and not reuse the old number.
        SetMember(*At(&shrooms, "3"), "host", Json(R"({"save_id":1})"));
        SetGlobal("mushrooms", shrooms);
        // The world: chunks 0, 1 and 3 of one layer.
        vnl::Local world = Global("world") ? vnl::Local(*Global("world")) : vnl::Local();
        // The sizes come from the running game's world, so the cell lists built below have the
        // length that world expects.
        const double rows = NumAt(world, "layer_rows"), cols = NumAt(world, "cols");
        vnl::Local wchunks = Json("{}");
        const std::string lake = R"("seed":1,"x":0,"y":600,"body_x":0,"body_y":600,"body_w":64,"body_h":64,)"
                                 R"("amount":10,"full":10,"connected":false,"flare_seq":0)";
        // The stones are set moving so that the load can be seen to put them at rest. Every chunk
        // gets its own record for cell 1, 2 and an empty stone_map; after a load, chunks 0 and 1
        // must share one record, found under the key "1:2".
        for (int cx : {0, 1, 3}) {
            vnl::Local c = Json(R"({"foods":[],"bones":[],"stones":[{"kind":2,"moving":true,"vx":3,"vy":1,"spin":2}],
                "lakes":[],"stone_cells":[{"col":1,"row":2,"tc":0,"tr":0,"deep":false,"band":0}],"stone_map":{}})");
            SetMember(c, "cx", N(cx));
            SetMember(c, "rows", N(rows));
            // Flat lists with one zero for each cell, rows times cols long.
            for (const char* list : {"tiles", "amount", "connected"})
                SetMember(c, list, Call("array_create", {N(rows * cols), N(0)}));
            SetMember(wchunks, ("c" + std::to_string(cx)).c_str(), c);
        }
        // Both lakes have flares, which a save clears. The second lake, index 1, is the one the
        // first water source points at.
        SetMember(*At(&wchunks, "c3"), "lakes",
                  Json(R"([{"kind":0,"cx":3,"flares":[1,2],)" + lake + R"(},{"kind":1,"cx":3,"flares":[3],)" + lake + "}]"));
        SetMember(world, "chunks", wchunks);
        SetMember(world, "chunk_index", Json("[0,1,3]"));
        // A NaN planted in the world, so that WriterDocument can see how the writer spells it in
        // the text.
        SetMember(world, "probe_nan", N(std::nan("")));
        // The first source gets its lake in the next step; the second keeps null there, so saving
        // must cope with a source that has no lake.
        vnl::Local sources = Json(R"([{"cx":0,"idx":0},{"cx":1,"idx":7,"lake":null}])");
        // The same struct as in chunk 3's list, which lets the writer name the lake as lake_cx 3
        // and lake 1 and the loader link the two again.
        SetMember(*At(&sources, "0"), "lake", *At(&wchunks, "c3.lakes.1"));
        SetGlobal("water_sources", sources);
        // The timers all differ, so two that were swapped on the way would show. The length of 640
        // pixels should appear in the meta file as 200.0 cm.
        for (auto [n, v] : {std::pair<const char*, double>{"hedgehog_timer", 11}, {"boar_timer", 12},
                            {"squirrel_timer", 13}, {"crow_timer", 14}, {"leaf_timer", 15}, {"worm_timer", 16},
                            {"mycelium_length_px", 640}, {"food", 77}, {"start_x", 250}})
            SetGlobal(n, N(v));
        SetGlobal("experience_crow_timers", Json("[100,200]"));
        const std::string tip = R"("state":0,"alpha":0,"timer":-1,"anchor":"world","x":0,"y":0)";
        // The running game has tips a and b here; RoundTrip later adds a tip c that the file does
        // not know.
        SetGlobal("tut", Json(R"({"order":["a","b"],"tips":{"a":{"seen":true,)" + tip + R"(},"b":{"seen":false,)" + tip +
                              R"(}},"events":{},
            "ate":true,"drank":false,"hand_done":false})"));
        // The popup "migration" is expected to load as "migration_ready", and goal_open leaves out
        // "magic" so that the load has to fill it in.
        SetGlobal("tasks", Json(R"({"stats":{"water":1},"done":{},"open":true,"shown":false,"stage":1,
            "goals":{"migration":false,"magic":false},"popup":"migration","goal_open":{"migration":true}})"));
    }

    // The slot's document as parsed JSON.
    vnl::Local Document(int slot = 1) { return Json(ReadFile("save_" + std::to_string(slot + 1) + ".json")); }

    // What a refused load must leave alone.
    std::string Snapshot() {
        // Compares by text: a changed value shows, but a struct replaced by an equal one does not.
        // A global that does not exist is written as "-". The cheat_text global is left out on
        // purpose, since a refused load puts its message there.
        std::string s;
        for (const char* g : {"world", "water_sources", "mushrooms", "food", "start_x", "title_open", "intro_active",
                              "save_slot", "save_name", "save_timer", "tasks", "tut", "upgrade_levels"})
            s += std::string(g) + "=" + (Global(g) ? Stringify(*Global(g)) : "-") + "\n";
        for (const char* v : {"surface_chunks", "camera_x", "start_stump"}) s += Stringify(GetInst(kForest, v)) + "\n";
        for (const char* v : {"myc_growths", "myc_knots"}) s += Stringify(GetInst(kMycelium, v)) + "\n";
        return s;
    }

    // Held by pointer so that SetUp can create it after the base class is ready and TearDown can
    // destroy it before the base class ends.
    std::unique_ptr<GameHarness> game_;
    // Stays empty until SaveDir() has found the folder.
    fs::path saveDir_;
};

// ---- slots and files ----------------------------------------------------------------------------

TEST_F(SaveTest, SlotFilesWriteReadAndCountOnlyWhole) {
    EXPECT_EQ(TextAt(Script(scr_save::vnl_Script_save_path, 0), ""), "save_1.json");
    EXPECT_EQ(TextAt(Script(scr_save::vnl_Script_save_meta_path, 0), ""), "save_1_meta.json");
    EXPECT_EQ(TextAt(Script(scr_save::vnl_Script_save_path, 2), ""), "save_3.json");
    EXPECT_EQ(TextAt(Script(scr_save::vnl_Script_save_meta_path, 2), ""), "save_3_meta.json");

    // An empty text is one zero byte and reads back as "".
    EXPECT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_write_text, S("save_1.json"), S(""))));
    // The string is built by count because a "\0" literal would convert to an empty std::string.
    EXPECT_EQ(ReadFile("save_1.json"), std::string(1, '\0'));
    EXPECT_EQ(TextAt(Script(scr_save::vnl_Script_save_read_text, S("save_1.json")), ""), "");
    // An overwrite leaves exactly the slot's two files.
    Script(scr_save::vnl_Script_save_write_text, S("save_1_meta.json"), S(R"({"name":"a"})"));
    Script(scr_save::vnl_Script_save_write_text, S("save_1.json"), S("second"));
    Script(scr_save::vnl_Script_save_write_text, S("save_1_meta.json"), S(R"({"name":"b","length_cm":"x"})"));
    // An exact listing also proves that the overwrite left no temporary file behind.
    EXPECT_EQ(Files(), (std::vector<std::string>{"save_1.json", "save_1_meta.json"}));
    EXPECT_EQ(TextAt(Script(scr_save::vnl_Script_save_read_text, S("save_1.json")), ""), "second");
    vnl::Local meta = Script(scr_save::vnl_Script_save_slot_meta, 0);
    EXPECT_EQ(TextAt(meta, "name"), "b");
    EXPECT_EQ(At(&meta, "length_cm"), nullptr) << "a length that is not a number counts as missing";
    // A name that does not exist: undefined, nothing created.
    vnl::Local none = Script(scr_save::vnl_Script_save_read_text, S("nothing.json"));
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
    EXPECT_FALSE(fs::exists(SaveDir() / "nothing.json"));

    // A document whose meta file is missing, bad JSON or no named record
    // (a write killed between the two files) is listed under the default
    // name, without a length; a meta without its document is an empty slot.
    fs::remove(SaveDir() / "save_1.json");
    fs::remove(SaveDir() / "save_1_meta.json");
    EXPECT_FALSE(vnl::Truth(Script(scr_save::vnl_Script_save_any_exists)));
    WriteFile("save_2.json", "{}");
    // In the first round the text is empty and nothing is written, which is the case without a
    // meta file. The later rounds overwrite the same file with text that is torn, is no struct,
    // has no name, or has a name that is a number.
    for (const char* bad : {"", "{", "5", "[]", "{}", R"({"name":3})"}) {
        if (*bad != '\0') WriteFile("save_2_meta.json", bad);
        vnl::Local m = Script(scr_save::vnl_Script_save_slot_meta, 1);
        // Slot 1 is shown to the player as 2, hence the number in the default name.
        EXPECT_EQ(TextAt(m, "name"), "Mycelium 2") << bad;
        EXPECT_EQ(At(&m, "length_cm"), nullptr) << bad;
        EXPECT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_any_exists))) << bad;
    }
    fs::remove(SaveDir() / "save_2.json");
    fs::remove(SaveDir() / "save_2_meta.json");
    WriteFile("save_3_meta.json", R"({"name":"alone","length_cm":2})");
    EXPECT_FALSE(vnl::Truth(Script(scr_save::vnl_Script_save_any_exists))) << "a meta alone is an empty slot";
    // Once the document stands beside the meta file the slot counts as used; its content is not
    // looked at for this, since "{}" is enough.
    WriteFile("save_3.json", "{}");
    EXPECT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_any_exists)));
}

TEST_F(SaveTest, StartNewArmsTwoSecondsAndCopyIsShallow) {
    SetGlobal("fps", N(60));
    Script(scr_save::vnl_Script_save_start_new, 1, S("n"));
    EXPECT_EQ(G("save_slot"), 1);
    // Two seconds at 60 frames a second are 120 frames.
    EXPECT_EQ(G("save_timer"), 120);
    vnl::Local s = Json(R"({"a":[1,2],"b":{"c":1}})");
    vnl::Local c = Script(scr_save::vnl_Script_save_copy_struct, s);
    EXPECT_NE(c.pObj, s.pObj);
    // The copy is a new struct, but its array and its nested struct are the same objects as in the
    // source, so a change inside them shows on both sides.
    EXPECT_EQ(At(&c, "a")->pRefArray, At(&s, "a")->pRefArray);
    EXPECT_EQ(At(&c, "b")->pObj, At(&s, "b")->pObj);
}

// ---- saving -------------------------------------------------------------------------------------

TEST_F(SaveTest, WriterDocument) {
    FixtureGame();
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    const std::string text = ReadFile("save_2.json");
    // The text closes with one zero byte, which tests that edit the document take off first.
    EXPECT_EQ(text.back(), '\0');
    // Numbers are written with a decimal part even when whole. The text searches in the other
    // tests, such as "\"boar\":12.0", depend on this form.
    EXPECT_NE(text.find("\"version\":1.0"), std::string::npos);
    EXPECT_NE(text.find("\"probe_nan\":\"@@nan$$\""), std::string::npos);
    EXPECT_EQ(text.find(", "), std::string::npos) << "compact";
    EXPECT_EQ(text.find("\n"), std::string::npos) << "compact";
    vnl::Local doc = Document();
    // Ids: trees, then stumps, per chunk, one numbering. The chunks are
    // visited in the order of the struct's names, which follows the game's
    // variable names: s0 (two trees, a stump) is numbered 0-2 when first, 1-3
    // after s1's one tree.
    const double s0First = NumAt(doc, "forest.chunks.s0.trees.0.id");
    ASSERT_TRUE(s0First == 0 || s0First == 1) << s0First;
    EXPECT_EQ(NumAt(doc, "forest.chunks.s0.trees.1.id"), s0First + 1);
    EXPECT_EQ(NumAt(doc, "forest.chunks.s0.stumps.0.id"), s0First + 2);
    // If s0 comes first it uses 0, 1 and 2 and this tree gets 3; if s1 comes first this tree gets
    // 0.
    EXPECT_EQ(NumAt(doc, "forest.chunks.s1.trees.0.id"), s0First == 0 ? 3 : 0);
    EXPECT_EQ(NumAt(doc, "forest.chunks.s0.stumps.0.part"), 2) << "the last part with the same left";
    EXPECT_EQ(NumAt(doc, "forest.chunks.s0.stumps.0.start"), 1);
    EXPECT_EQ(NumAt(doc, "forest.chunks.s0.trees.0.consume"), 0);
    EXPECT_EQ(NumAt(doc, "forest.chunks.s0.trees.1.consume"), 0.5);
    EXPECT_EQ(TextAt(doc, "forest.chunks.s0.trees.0.sprite"), "trintrava1");
    // The bush has flip -1 in the game; the document already holds 1.
    EXPECT_EQ(NumAt(doc, "forest.chunks.s0.bushes.0.flip"), 1);
    EXPECT_EQ(At(&doc, "forest.chunks.s1.bushes")->pRefArray->length, 0);
    // Mushrooms: stolen left out, order kept, hosts by this save's ids.
    const RValue* m = At(&doc, "mushrooms");
    ASSERT_EQ(m->pRefArray->length, 3);
    EXPECT_EQ(NumAt(doc, "mushrooms.0.type"), 1);
    EXPECT_EQ(NumAt(doc, "mushrooms.0.host"), s0First + 2) << "the stump's id";
    // The saved list is emptied although the live mushroom has one entry, which must still be
    // there afterwards.
    EXPECT_EQ(At(&doc, "mushrooms.0.stench")->pRefArray->length, 0);
    EXPECT_EQ(NumAt(doc, "mushrooms.0.crow_target"), 0);
    EXPECT_EQ(NumAt(doc, "mushrooms.1.type"), 3);
    EXPECT_EQ(NumAt(doc, "mushrooms.1.host"), -1);
    // The carried mushroom is at y 900 in the game; the document puts it on the surface at 480
    // with no carrier.
    EXPECT_EQ(NumAt(doc, "mushrooms.1.y"), 480);
    EXPECT_EQ(NumAt(doc, "mushrooms.1.carried_by"), -1);
    EXPECT_EQ(NumAt(doc, "mushrooms.2.host"), -1) << "a host this save did not number, though it has a save_id";
    EXPECT_EQ(NumAt(*Global("mushrooms"), "2.y"), 900) << "the live carried mushroom is unchanged";
    EXPECT_EQ(NumAt(*Global("mushrooms"), "2.carried_by"), 3);
    EXPECT_EQ(At(Global("mushrooms"), "0.stench")->pRefArray->length, 1);
    // Water, flares, growths, meta.
    EXPECT_EQ(NumAt(doc, "water.0.lake_cx"), 3);
    EXPECT_EQ(NumAt(doc, "water.0.lake"), 1);
    EXPECT_EQ(NumAt(doc, "water.1.idx"), 7);
    EXPECT_EQ(RValue_Kind(At(&doc, "world.chunks.c3.lakes.0")->pObj->FindVariable("flares")), VALUE_UNDEFINED);
    // The save takes the flares off the live lakes too, not just off what it writes; before the
    // save this list was [1,2].
    EXPECT_EQ(RValue_Kind(At(Global("world"), "chunks.c3.lakes.0.flares")), VALUE_UNDEFINED);
    EXPECT_EQ(NumAt(doc, "mycelium.growths.0.branches.1.start"), 12);
    EXPECT_EQ(NumAt(doc, "state.timers.boar"), 12);
    vnl::Local meta = Json(ReadFile("save_2_meta.json"));
    EXPECT_EQ(TextAt(meta, "name"), "Fixture");
    EXPECT_EQ(NumAt(meta, "length_cm"), 200.0);
    EXPECT_NE(ReadFile("save_2_meta.json").find("\"length_cm\":200.0"), std::string::npos);
    // The time of saving differs from run to run, so the test asks just for a real number.
    EXPECT_TRUE(std::isfinite(NumAt(meta, "saved")));

    // A second save numbers the same forest the same way.
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    // The first save may leave ids on the live structs; the second must arrive at the same
    // numbers, or hosts would point at other objects.
    vnl::Local again = Document();
    for (const char* p : {"forest.chunks.s0.stumps.0.id", "forest.chunks.s1.trees.0.id", "mushrooms.0.host"})
        EXPECT_EQ(NumAt(again, p), NumAt(doc, p)) << p;
}

TEST_F(SaveTest, GuardAndAutosave) {
    FixtureGame();
    struct Case {
        const char* what;
        std::function<void()> set;
    };
    // The controller is destroyed in the last case because nothing in the loop brings it back,
    // while the other three conditions are undone after each round.
    const Case refusals[] = {
        {"title", [&] { SetGlobal("title_open", vnl::Bool(true)); }},
        {"intro", [&] { SetGlobal("intro_active", vnl::Bool(true)); }},
        {"no slot", [&] { SetGlobal("save_slot", N(-1)); }},
        {"no mycelium controller", [&] { Call("instance_destroy", {Inst(kMycelium)}); }},
    };
    for (const Case& c : refusals) {
        c.set();
        // A marker value: a refused save must neither rearm the timer nor count it down.
        SetGlobal("save_timer", N(5));
        EXPECT_FALSE(vnl::Truth(Script(scr_save::vnl_Script_save_game))) << c.what;
        EXPECT_EQ(G("save_timer"), 5) << c.what;
        EXPECT_FALSE(fs::exists(SaveDir() / "save_2.json")) << c.what;
        SetGlobal("title_open", vnl::Bool(false));
        SetGlobal("intro_active", vnl::Bool(false));
        SetGlobal("save_slot", N(1));
    }
}

TEST_F(SaveTest, AutosaveCountsOnlyPlayFrames) {
    FixtureGame();
    SetGlobal("fps", N(60));
    Script(scr_save::vnl_Script_save_start_new, 1, S("Fixture"));
    ASSERT_EQ(G("save_timer"), 120);
    // Fifty frames under the pause menu and fifty on the title must leave the timer at 120,
    // otherwise the 119 play frames that follow would reach zero early.
    SetGlobal("pause_open", vnl::Bool(true));
    for (int i = 0; i < 50; ++i) Script(scr_save::vnl_Script_save_step);
    SetGlobal("pause_open", vnl::Bool(false));
    SetGlobal("title_open", vnl::Bool(true));
    for (int i = 0; i < 50; ++i) Script(scr_save::vnl_Script_save_step);
    SetGlobal("title_open", vnl::Bool(false));
    for (int i = 0; i < 119; ++i) Script(scr_save::vnl_Script_save_step);
    EXPECT_FALSE(fs::exists(SaveDir() / "save_2.json"));
    // The 120th play frame brings the timer to zero and writes the save.
    Script(scr_save::vnl_Script_save_step);
    EXPECT_TRUE(fs::exists(SaveDir() / "save_2.json"));
    // Rearmed to 10800 frames, which is 180 seconds at 60 frames a second.
    EXPECT_EQ(G("save_timer"), 180 * 60);
    // Saving from the pause menu works.
    fs::remove(SaveDir() / "save_2.json");
    SetGlobal("pause_open", vnl::Bool(true));
    EXPECT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    EXPECT_TRUE(fs::exists(SaveDir() / "save_2.json"));
    // A refused save is tried again on every frame.
    SetGlobal("pause_open", vnl::Bool(false));
    // Without the controller the save is refused and the timer is not rearmed, so three steps take
    // it from 1 through 0 and -1 to -2.
    SetGlobal("save_timer", N(1));
    Call("instance_destroy", {Inst(kMycelium)});
    for (int i = 0; i < 3; ++i) Script(scr_save::vnl_Script_save_step);
    EXPECT_EQ(G("save_timer"), -2);
}

TEST_F(SaveTest, FailedWriteKeepsThePreviousSave) {
    FixtureGame();
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    const std::string doc = ReadFile("save_2.json"), meta = ReadFile("save_2_meta.json");
    // Makes a new document differ from the old one, so equal bytes below prove that the old file
    // is still in place.
    SetGlobal("food", N(999));
    for (win32::FileFault f : {win32::FileFault::Write, win32::FileFault::Sync, win32::FileFault::Rename}) {
        // Cleared in each round so that the message found at the end belongs to this round's
        // failure.
        SetGlobal("cheat_text", S(""));
        win32::SetFileFault(f);
        EXPECT_FALSE(vnl::Truth(Script(scr_save::vnl_Script_save_game))) << int(f);
        win32::SetFileFault(win32::FileFault::None);
        EXPECT_EQ(ReadFile("save_2.json"), doc) << int(f);
        EXPECT_EQ(ReadFile("save_2_meta.json"), meta) << int(f);
        // Wherever the write fails, no half-written or temporary file may remain beside the slot's
        // two files.
        EXPECT_EQ(Files(), (std::vector<std::string>{"save_2.json", "save_2_meta.json"})) << int(f);
        EXPECT_EQ(TextAt(*Global("cheat_text"), ""), "Saving failed");
    }
    // The meta alone fails: the new document stands beside the old meta and loads.
    game_test::BuiltinRecorder rec({"buffer_save"});
    // The fault is set when buffer_save is asked for the meta file. The document is written before
    // that, so its own rename still goes through.
    rec.onCall = [&](const game_test::BuiltinCall& c) {
        if (c.args.size() > 1 && c.args[1] == "save_2_meta.json") win32::SetFileFault(win32::FileFault::Rename);
    };
    EXPECT_FALSE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    win32::SetFileFault(win32::FileFault::None);
    EXPECT_NE(ReadFile("save_2.json"), doc);
    EXPECT_EQ(ReadFile("save_2_meta.json"), meta);
    EXPECT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1)));
    // The food of 999 comes from the new document, so a meta file from an earlier save does not
    // hold the load back.
    EXPECT_EQ(G("food"), 999);
}

// ---- loading ------------------------------------------------------------------------------------

TEST_F(SaveTest, RoundTrip) {
    FixtureGame();
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    // Reset the running game to a new one on the title.
    Script(scr_save::vnl_Script_save_init);
    SetGlobal("title_open", vnl::Bool(true));
    SetGlobal("intro_active", vnl::Bool(true));
    SetGlobal("food", N(1));
    // Tip c exists only in the running game. The load should take a and b from the file and leave
    // c as it is.
    SetGlobal("tut", Json(R"({"order":["a","b","c"],"tips":{"c":{"fresh":true}},"events":{}})"));
    // The growth's strand sound between its sections: the load stops it.
    const vnl::Local oldGrowths = Json(R"([{"branches":[],"sound":{"middle_voice":-1,"done":false},"vbuf":-1}])");
    SetInst(kMycelium, "myc_growths", oldGrowths);
    const vnl::Local oldSound = Json("[]");
    // Keeps a second hold on the old growth's sound struct. The load replaces myc_growths, and
    // without this array its done flag could no longer be read.
    Call("array_push", {oldSound, *At(&oldGrowths, "0.sound")});
    // The saved document as the test wants it: a file without one tip and
    // with popup "migration_end" in a second slot.
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1)));

    EXPECT_EQ(G("title_open"), 0);
    EXPECT_EQ(G("intro_active"), 0);
    EXPECT_EQ(G("save_slot"), 1);
    EXPECT_EQ(TextAt(*Global("save_name"), ""), "Fixture");
    EXPECT_EQ(G("food"), 77);
    // Growths: the empty one is skipped.
    vnl::Local growths = GetInst(kMycelium, "myc_growths");
    ASSERT_EQ(growths.pRefArray->length, 1);
    // The second branch has the largest start, 12, so the age is 96 + 12 + 2 = 110. It equals
    // finish_age: a loaded growth is already fully grown.
    EXPECT_EQ(NumAt(growths, "0.age"), 96 + 12 + 2);
    EXPECT_EQ(NumAt(growths, "0.finish_age"), 110);
    // The box of the whole growth joins the boxes the build spy gave its branches; the left edge
    // is from the second branch, the right edge of 10 from the first.
    EXPECT_EQ(NumAt(growths, "0.bx1"), -5);
    EXPECT_EQ(NumAt(growths, "0.by1"), 0);
    EXPECT_EQ(NumAt(growths, "0.bx2"), 10);
    EXPECT_EQ(NumAt(growths, "0.by2"), 20);
    EXPECT_EQ(NumAt(growths, "0.vbuf"), -1);
    // The build spy hands back false and 0, so these two values were restored after the branch was
    // built.
    EXPECT_EQ(NumAt(growths, "0.branches.0.shoved"), 1);
    EXPECT_EQ(NumAt(growths, "0.branches.0.swept"), 3);
    const ControllerCalls& calls = g_calls;
    EXPECT_EQ(calls.tilesCleared, 1);
    EXPECT_EQ(NumAt(oldSound, "0.done"), 1);
    EXPECT_EQ(calls.chunksFreed, 1);
    // The bake starts from the centre of the saved camera: its corner plus half of 1280 by 720.
    EXPECT_EQ(calls.bakeX, 100 + 640);
    EXPECT_EQ(calls.bakeY, 50 + 360);
    EXPECT_EQ(NumAt(GetInst(kMycelium, "myc_knots"), "0.y"), 6);
    // Forest: flip 1, stump roots, start stump, hosts.
    vnl::Local chunks = GetInst(kForest, "surface_chunks");
    for (const char* p : {"s0.trees.0.flip", "s0.small_trees.0.flip", "s0.stumps.0.flip", "s0.bushes.0.flip"})
        EXPECT_EQ(NumAt(chunks, p), 1) << p;
    // The stump stands at 100 and its part is now index 2, with root_ax 5 and width 50, so the
    // roots sit at 100 + 5 - 25 = 80.
    EXPECT_EQ(NumAt(chunks, "s0.stumps.0.roots.x"), 100 + 5 - 25);
    EXPECT_EQ(NumAt(chunks, "s0.stumps.0.roots.flip"), 1);
    EXPECT_EQ(NumAt(chunks, "s0.stumps.0.part.w"), 50);
    EXPECT_EQ(At(&chunks, "s1.plants")->pRefArray->length, 0);
    vnl::Local start = GetInst(kForest, "start_stump");
    // Identity matters here, not equal members: the start stump must be the object in the chunk.
    EXPECT_EQ(start.pObj, At(&chunks, "s0.stumps.0")->pObj);
    vnl::Local spr = Call("asset_get_index", {S("trintrava1")});
    EXPECT_TRUE(vnl::Equal(*At(&chunks, "s0.trees.0.sprite"), spr));
    const RValue* shrooms = Global("mushrooms");
    ASSERT_EQ(shrooms->pRefArray->length, 3);
    EXPECT_EQ(At(shrooms, "0.host")->pObj, At(&chunks, "s0.stumps.0")->pObj);
    // A saved host of -1 means no host and comes back as undefined.
    EXPECT_EQ(RValue_Kind(At(shrooms, "1.host")), VALUE_UNDEFINED);
    EXPECT_EQ(At(shrooms, "0")->pObj->FindVariable("born"), nullptr);
    // Water: the second lake of chunk 3 of the loaded world.
    EXPECT_EQ(At(Global("water_sources"), "0.lake")->pObj, At(Global("world"), "chunks.c3.lakes.1")->pObj);
    EXPECT_EQ(NumAt(*Global("water_sources"), "1.idx"), 7);
    // World: stones at rest, the shared stone cell one record again.
    EXPECT_EQ(NumAt(*Global("world"), "chunks.c0.stones.0.moving"), 0);
    EXPECT_EQ(NumAt(*Global("world"), "chunks.c0.stones.0.vx"), 0);
    // The file holds a separate record for each chunk; the load has to join them, or a change to
    // the cell in one chunk would not show in the other.
    EXPECT_EQ(At(Global("world"), "chunks.c0.stone_cells.0")->pObj, At(Global("world"), "chunks.c1.stone_cells.0")->pObj);
    EXPECT_EQ(At(Global("world"), "chunks.c1.stone_map.1:2")->pObj, At(Global("world"), "chunks.c0.stone_cells.0")->pObj);
    // Tutorial and tasks.
    EXPECT_EQ(NumAt(*Global("tut"), "ate"), 1);
    EXPECT_EQ(NumAt(*Global("tut"), "tips.c.fresh"), 1) << "a tip the file lacks keeps the fresh one";
    EXPECT_EQ(NumAt(*Global("tut"), "tips.a.seen"), 1);
    EXPECT_EQ(TextAt(*Global("tasks"), "popup"), "migration_ready");
    EXPECT_EQ(NumAt(*Global("tasks"), "fold_k.tasks"), 1);
    EXPECT_EQ(NumAt(*Global("tasks"), "fold_k.magic"), 1) << "a missing goal_open member counts as open";
    EXPECT_EQ(NumAt(*Global("tasks"), "stats.water"), 1);
}

TEST_F(SaveTest, RefusedDocumentsChangeNothing) {
    FixtureGame();
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    std::string good = ReadFile("save_2.json");
    // LoaderDefaults loads a text without this byte, so its absence is not what gets the cases
    // below refused.
    good.pop_back();  // the closing zero
    // A few edits of the good document, each breaking one rule: text edits
    // for what is no document, edits by member path for the rest.
    auto edit = [&](const std::string& from, const std::string& to) {
        // Changes the first place where the text occurs. Text that is not found fails the test,
        // because an unchanged document would simply load.
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? t : t.replace(at, from.size(), to);
    };
    auto set = [&](const std::string& path, const std::string& value) {
        // Parsed afresh for each call, so the edits do not add up and each case breaks one thing.
        vnl::Local doc = Json(good);
        // The part after the last dot is the member to change and the part before it leads to its
        // parent, so the path needs at least one dot.
        const size_t dot = path.rfind('.');
        RValue* parent = const_cast<RValue*>(At(&doc, path.substr(0, dot)));
        const std::string last = path.substr(dot + 1);
        // The member must already exist. A mistyped path would otherwise add a new member and
        // leave the rule under test unbroken.
        EXPECT_TRUE(parent != nullptr && At(parent, last) != nullptr) << path;
        if (parent == nullptr) return good;
        if (RValue_Kind(parent) == VALUE_ARRAY)
            Call("array_set", {*parent, N(std::stod(last)), Json(value)});
        else
            SetMember(*parent, last.c_str(), Json(value));
        // This text comes from json_stringify and not from the game's writer, so it may be laid
        // out differently from the original document.
        return Stringify(doc);
    };
    struct Case {
        const char* what;
        std::string text;
    };
    // Several values lie just outside what the fixture offers: part 3 is one past its three stump
    // parts, and lake 5 does not exist in a chunk with two lakes. The extra string in tiles also
    // makes that list one entry longer.
    std::vector<Case> cases = {
        {"zero-length file", ""},
        {"torn write", good.substr(0, good.size() / 2)},
        {"not JSON", "this is not json"},
        {"version 2", edit("\"version\":1.0", "\"version\":2.0")},
        // The key renamed, so that the member's place in the document (which
        // follows the variable names the game has) does not matter.
        {"version missing", edit("\"version\":", "\"versiom\":")},
        {"no state", edit("\"state\":", "\"statx\":")},
        {"a string for tiles", edit("\"tiles\":[", "\"tiles\":[\"x\",")},
        {"chunk key", edit("\"c3\":", "\"cc\":")},
        {"world tile", edit("\"tile\":", "\"tilx\":")},
        {"lake kind", set("world.chunks.c3.lakes.0.kind", "9")},
        {"stone kind", set("world.chunks.c0.stones.0.kind", "7")},
        {"water lake index", set("water.0.lake", "5")},
        {"stump part", set("forest.chunks.s0.stumps.0.part", "3")},
        {"sprite name", set("forest.chunks.s0.trees.0.sprite", "\"no_such_sprite\"")},
        {"mushroom type", set("mushrooms.0.type", "8")},
        {"knot", set("mycelium.knots.0.x", "\"five\"")},
        {"a branch that is no point list", set("mycelium.growths.0.branches.2.points", "\"bad\"")},
        {"cam box", set("state.cam_box", "[1,0,0,0,0]")},
    };
    // The file holds 77, so a load that applied some values before refusing would change the
    // snapshot.
    SetGlobal("food", N(5));
    const std::string before = Snapshot();
    for (const Case& c : cases) {
        WriteFile("save_2.json", c.text);
        SetGlobal("cheat_text", S(""));
        EXPECT_FALSE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1))) << c.what;
        // Checked after every case, so a partial change is reported at the document that caused it
        // and not at a later one.
        EXPECT_EQ(Snapshot(), before) << c.what;
    }
    EXPECT_EQ(TextAt(*Global("cheat_text"), ""), "This save cannot be read");
    // With no file at all the load is refused in the same way and leaves the state untouched.
    fs::remove(SaveDir() / "save_2.json");
    EXPECT_FALSE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1)));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(SaveTest, LoaderDefaults) {
    FixtureGame();
    SetGlobal("fps", N(60));
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    std::string t = ReadFile("save_2.json");
    t.pop_back();
    // A member may stand anywhere in its struct (the order follows the
    // game's variable names): cut it with the comma on whichever side it
    // has one.
    for (const std::string name : {"\"boar\":12.0", "\"water_infinite\":false", "\"cave_perks\":{}", "\"cave_taken\":{}"}) {
        // One comma has to go together with the member, or the text would no longer be JSON. The
        // member "\"boar\":12.0" is 11 characters, so 12 are erased whether the comma stands after
        // it or before it.
        size_t at = t.find(name + ",");
        size_t size = name.size() + 1;
        if (at == std::string::npos) {
            at = t.find("," + name);
            ASSERT_NE(at, std::string::npos) << name;
        }
        t.erase(at, size);
    }
    // s0's bushes (the chunks stand in the order of the game's variable names).
    const size_t bushes = t.find("\"bushes\":[", t.find("\"s0\":{"));
    t.replace(bushes, std::string("\"bushes\"").size(), "\"bushex\"");
    // A copy gets the popup edit; t itself is kept for the second load, which breaks the tasks
    // instead.
    std::string withPopup = t;
    withPopup.replace(withPopup.find("\"popup\":\"migration\""), std::string("\"popup\":\"migration\"").size(),
                      "\"popup\":\"migration_end\"");
    WriteFile("save_2.json", withPopup);
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1)));
    // This popup name is not carried over: the game ends up with no popup.
    EXPECT_EQ(TextAt(*Global("tasks"), "popup"), "");
    const size_t tasks = t.find("\"tasks\":{");
    // Makes tasks a number and moves the old struct to another key, so the braces still pair up
    // and the document stays valid JSON.
    t.replace(tasks, std::string("\"tasks\":{").size(), "\"tasks\":5,\"tasky\":{");
    WriteFile("save_2.json", t);
    // Set to true beforehand, so the 0 found below must have been put there by the load and not
    // left over.
    SetGlobal("water_infinite", vnl::Bool(true));
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1)));
    // The default is 300 seconds, 18000 frames at 60 frames a second.
    EXPECT_EQ(G("boar_timer"), 300 * 60);
    EXPECT_EQ(G("water_infinite"), 0);
    EXPECT_EQ(Stringify(*Global("cave_perks")), "{}");
    vnl::Local sc = GetInst(kForest, "surface_chunks");
    EXPECT_EQ(At(&sc, "s0.bushes")->pRefArray->length, 0);
    // Taken as text before tasks_init runs, since that call replaces the global it is compared
    // with.
    const std::string loaded = Stringify(*Global("tasks"));
    Script(scr_game::vnl_Script_tasks_init);
    EXPECT_EQ(loaded, Stringify(*Global("tasks"))) << "tasks as a new game has them";
}

// The surface row is not taken from a save: after a load it is laid out
// again from the seed, the same as before, whatever the file held for it.
// Before the save the cave layout had already reached it further out than
// the load's first asks, so each side after the load starts the side before.
TEST_F(SaveTest, SurfaceRowAnswersTheSameAfterLoad) {
    FixtureGame();
    vnl::Local world(*Global("world"));
    const double start = NumAt(world, "start_x");
    auto side = [&](double dir) {
        std::string s = Stringify(Script(scr_stones::vnl_Script_world_obstacles_reach, dir, start + dir * 20000));
        // Without the closing bracket the text of a shorter list is the beginning of a longer one:
        // "[a" starts "[a,b", while "[a]" does not start "[a,b]".
        return s.substr(0, s.size() - 1);  // without the closing bracket
    };
    const std::string right = side(1), left = side(-1);
    // The row must contain a maze, or the comparison after the load would say little.
    ASSERT_NE((right + left).find("maze"), std::string::npos);
    // Deliberate nonsense in the saved world, to show that the load does not read this member.
    SetMember(world, "obstacles", Json(R"({"right":7,"left":{"list":"bad","count":-1}})"));
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1)));
    EXPECT_EQ(At(Global("world"), "obstacles"), nullptr);
    const std::string rightAfter = side(1), leftAfter = side(-1);
    // A bare opening bracket would match any list, so both sides must have real content first.
    ASSERT_GT(rightAfter.size(), 2u);
    ASSERT_GT(leftAfter.size(), 2u);
    // The earlier text is cut to the later one's length. Should the row after the load be longer,
    // the cut changes nothing and the comparison fails.
    EXPECT_EQ(right.substr(0, rightAfter.size()), rightAfter);
    EXPECT_EQ(left.substr(0, leftAfter.size()), leftAfter);
}

// A maze cell across a chunk border is one record in both chunks again
// after a load, so a redress on one side shows on the other; a chunk made
// after the load shares its border cells with the loaded neighbour too.
TEST_F(SaveTest, SharedMazeCellsStaySharedAfterLoad) {
    FixtureGame();
    vnl::Local world(*Global("world"));
    const double W = NumAt(world, "chunk_w");
    // A maze over the borders of chunks a - 1 | a | a + 1, neither border on
    // a multiple of 48.
    vnl::Local row = Script(scr_stones::vnl_Script_world_obstacles_reach, 1, NumAt(world, "start_x") + 80000);
    // Zero doubles as "not found" and as the condition that keeps the outer loop going.
    double a = 0;
    for (int32_t i = 0; i < row.pRefArray->length && a == 0; ++i) {
        const RValue& ob = row.pRefArray->items[i];
        if (TextAt(ob, "kind") != "maze") continue;
        // Starts at the first chunk border inside the maze and goes on while the next border is
        // inside too. If W were 1000 and the maze ran from 2500 to 5200, cx would start at 3, with
        // borders at 3000 and 4000.
        for (double cx = std::ceil(NumAt(ob, "x1") / W); (cx + 1) * W < NumAt(ob, "x2"); ++cx)
            if (std::fmod(cx * W, 48) != 0 && std::fmod((cx + 1) * W, 48) != 0) {
                a = cx;
                break;
            }
    }
    ASSERT_NE(a, 0);
    auto chunk = [&](double cx) { return Script(scr_world::chunks::vnl_Script_world_get_chunk, cx); };
    chunk(a - 1);
    chunk(a);
    // The shared records of two chunks: the keys their maps share, each
    // with whether both name one record.
    auto shared = [&](double left) {
        std::vector<std::pair<std::string, bool>> out;
        // Looked up on every call, because a load puts a new world in place of the old one.
        const RValue* world2 = Global("world");
        const RValue* l = At(world2, "chunks.c" + std::to_string(int(left)) + ".stone_map");
        const RValue* r = At(world2, "chunks.c" + std::to_string(int(left + 1)) + ".stone_map");
        // The column that the border between the two chunks runs through: a border at 3000 gives
        // 3000 / 48 = 62.5, so column 62.
        const int col = int(std::floor((left + 1) * W / 48));
        for (int rr = 0; rr < 200; ++rr) {
            const std::string key = std::to_string(col) + ":" + std::to_string(rr);
            const RValue* x = At(l, key);
            const RValue* y = At(r, key);
            // Keys held by both maps are collected in row order, so two results can be compared as
            // whole lists.
            if (x && y) out.push_back({key, x->pObj == y->pObj});
        }
        return out;
    };
    const auto before = shared(a - 1);
    // Without this check an empty list would pass the loop below without testing anything.
    ASSERT_GT(before.size(), 10u);
    for (const auto& [key, same] : before) EXPECT_TRUE(same) << key;
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1)));
    // Equal lists mean the same keys are shared and each again names one record.
    EXPECT_EQ(shared(a - 1), before);
    // Redress the left side around one shared cell: the right side shows it.
    const std::string key = before[before.size() / 2].first;
    // std::stoi stops at the colon, so the first call reads the column out of "column:row".
    const int col = std::stoi(key), rr = std::stoi(key.substr(key.find(':') + 1));
    const RValue* leftChunk = At(Global("world"), "chunks.c" + std::to_string(int(a - 1)));
    // The cells given as dropped are the three in the column to the left, at rows rr - 1, rr and
    // rr + 1, so the cut lies on the left chunk's side of the shared column.
    vnl::Local dropped = Json("{}");
    SetMember(dropped, (std::to_string(col - 1) + ":" + std::to_string(rr)).c_str(), vnl::Bool(true));
    SetMember(dropped, (std::to_string(col - 1) + ":" + std::to_string(rr - 1)).c_str(), vnl::Bool(true));
    SetMember(dropped, (std::to_string(col - 1) + ":" + std::to_string(rr + 1)).c_str(), vnl::Bool(true));
    Script(scr_stones::vnl_Script_stone_redress_after_cut, *leftChunk, dropped);
    const RValue* lcell = At(leftChunk, "stone_map." + key);
    const RValue* rcell = At(Global("world"), "chunks.c" + std::to_string(int(a)) + ".stone_map." + key);
    ASSERT_NE(lcell, nullptr);
    ASSERT_NE(rcell, nullptr);
    // The redress must have changed the shared record in place; replacing it in the left map would
    // leave the right chunk with the old one.
    EXPECT_EQ(lcell->pObj, rcell->pObj);
    EXPECT_EQ(NumAt(*rcell, "tc"), NumAt(*lcell, "tc"));
    EXPECT_EQ(NumAt(*rcell, "tr"), NumAt(*lcell, "tr"));
    // A chunk made after the load: the maze is built again and its border
    // cells are the loaded chunk's records.
    chunk(a + 1);
    const auto after = shared(a);
    ASSERT_GT(after.size(), 10u);
    for (const auto& [k, same] : after) EXPECT_TRUE(same) << k;
}

// The document reader's fuzz seed is a document the game loads, so the
// fuzzer starts past the check.
TEST_F(SaveTest, FuzzSeedDocumentLoads) {
    FixtureGame();
    // Found relative to this source file, so the test needs the source tree to be where it was
    // when the test was built.
    const fs::path seed = fs::path(__FILE__).parent_path() / "../../../fuzz/seeds/save_document/good.json.txt";
    std::ifstream in(seed, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // Stops with the path in the message when the seed cannot be read, instead of failing later as
    // a refused load.
    ASSERT_FALSE(text.str().empty()) << seed;
    WriteFile("save_1.json", text.str());
    EXPECT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 0)));
    // No meta file is written for this slot, so the name must come from the document.
    EXPECT_EQ(TextAt(*Global("save_name"), ""), "seed");
}

// ---- title and pause input ----------------------------------------------------------------------

class MenuTest : public SaveTest {
protected:
    // One frame of typing (and Enter) as the runner's input stage gives it,
    // with the chooser's handler run inside that frame.
    void TypeAndRun(const std::string& text, bool enter) {
        // The characters and the key press are fed in before IO_FrameStart so that they belong to
        // the frame in which the handler runs.
        for (unsigned char c : text) IO_OnChar(c);
        if (enter) IO_OnKeyDown(13, 0, false);
        IO_FrameStart();
        Run(obj_hud::vnl_Script_hud_slot_input, 0, 0, false);
        // Enter is let go after the handler has run, so that the next call can press it anew.
        if (enter) IO_OnKeyUp(13, 0);
        IO_RollOver();
    }
    static game_test::FrameInput Button(int x, int y, bool press) {
        game_test::FrameInput in;
        in.mouse = std::pair<int, int>{x, y};
        (press ? in.press : in.release).push_back(1);
        return in;
    }
    vnl::Local Hud(const char* name) { return GetInst(kHud, name); }
    void SetHud(const char* name, const RValue& v) { SetInst(kHud, name, v); }
    // The centre of a HUD rectangle method's answer.
    std::pair<double, double> Centre(const char* method, int i) {
        // The method is read from the instance each time, so a test that swaps it, as
        // PauseSlidersAndItems does, gets the replacement.
        vnl::Local m = Hud(method);
        vnl::Local r = vnl::CallMethod(Self(), Self(), m, i);
        return {(NumAt(r, "x1") + NumAt(r, "x2")) / 2, (NumAt(r, "y1") + NumAt(r, "y2")) / 2};
    }
    vnl::Local Rect(const char* method, int i) { return vnl::CallMethod(Self(), Self(), Hud(method), i); }
    void Run(CompiledScriptFn fn, double x, double y, bool press, bool rpress = false) {
        // Hands the pointer position and the two press flags straight to the handler, with the HUD
        // as its instance.
        obj_hud::CallOnHud(Self(), Self(), fn, x, y, press, rpress);
    }
};

TEST_F(MenuTest, ChooserNamingAndLoading) {
    vnl::CallMethod(Self(), Self(), Hud("hud_slot_open"), S("new"));
    auto [x, y] = Centre("hud_slot_button_rect", 2);
    Run(obj_hud::vnl_Script_hud_slot_input, x, y, true);
    // The press has chosen slot 2 and opened its name entry; no game starts until Enter.
    EXPECT_EQ(NumAt(Hud("hud_slot_naming"), ""), 2);
    // Blank typed: the default name with the slot's number.
    TypeAndRun("   ", true);
    EXPECT_EQ(TextAt(*Global("save_name"), ""), "Mycelium 3");
    EXPECT_EQ(G("save_slot"), 2);
    EXPECT_EQ(G("title_open"), 0);
    EXPECT_EQ(TextAt(Hud("hud_slot_mode"), ""), "");
    // Twenty characters: sixteen kept, trimmed.
    SetGlobal("title_open", vnl::Bool(true));
    vnl::CallMethod(Self(), Self(), Hud("hud_slot_open"), S("new"));
    Run(obj_hud::vnl_Script_hud_slot_input, x, y, true);
    // One space and nineteen letters are typed. The first sixteen characters are the space and b
    // to p, and trimming leaves the fifteen letters expected below.
    TypeAndRun(" bcdefghijklmnopqrst", false);
    EXPECT_EQ(G("save_slot"), 2) << "no Enter yet";
    TypeAndRun("", true);
    EXPECT_EQ(TextAt(*Global("save_name"), ""), "bcdefghijklmnop");

    // Load mode: an empty slot is inert, a failed load keeps the chooser.
    SetGlobal("title_open", vnl::Bool(true));
    vnl::CallMethod(Self(), Self(), Hud("hud_slot_open"), S("load"));
    auto [x0, y0] = Centre("hud_slot_button_rect", 0);
    Run(obj_hud::vnl_Script_hud_slot_input, x0, y0, true);
    // Nothing is saved in slot 0 yet, so the press does not even mark it as hovered.
    EXPECT_EQ(NumAt(Hud("hud_slot_hover"), ""), -1);
    EXPECT_EQ(TextAt(Hud("hud_slot_mode"), ""), "load");
    WriteFile("save_1.json", "{");
    WriteFile("save_1_meta.json", R"({"name":"broken"})");
    vnl::CallMethod(Self(), Self(), Hud("hud_slot_open"), S("load"));
    Run(obj_hud::vnl_Script_hud_slot_input, x0, y0, true);
    EXPECT_EQ(NumAt(Hud("hud_slot_hover"), ""), 0);
    // The slot is listed because its files exist, but the torn document is refused, and the player
    // stays in the chooser with the title open.
    EXPECT_EQ(TextAt(Hud("hud_slot_mode"), ""), "load");
    EXPECT_EQ(G("title_open"), 1);
    // The back button closes it.
    auto [xb, yb] = Centre("hud_slot_button_rect", 3);
    Run(obj_hud::vnl_Script_hud_slot_input, xb, yb, true);
    EXPECT_EQ(TextAt(Hud("hud_slot_mode"), ""), "");
    // A slot that loads closes the chooser and the title.
    FixtureGame();
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    SetGlobal("title_open", vnl::Bool(true));
    vnl::CallMethod(Self(), Self(), Hud("hud_slot_open"), S("load"));
    auto [x1, y1] = Centre("hud_slot_button_rect", 1);
    Run(obj_hud::vnl_Script_hud_slot_input, x1, y1, true);
    EXPECT_EQ(TextAt(Hud("hud_slot_mode"), ""), "");
    EXPECT_EQ(G("title_open"), 0);
    EXPECT_EQ(G("save_slot"), 1);
}

TEST_F(MenuTest, TitleAndCredits) {
    SetHud("hud_saves_exist", vnl::Bool(false));
    auto [lx, ly] = Centre("hud_title_button_rect", 1);
    Run(obj_hud::vnl_Script_hud_title_input, lx, ly, true);
    EXPECT_EQ(NumAt(Hud("hud_title_hover"), ""), -1) << "a disabled load_game is inert";
    EXPECT_EQ(TextAt(Hud("hud_slot_mode"), ""), "");
    auto [sx, sy] = Centre("hud_title_button_rect", 2);
    Run(obj_hud::vnl_Script_hud_title_input, sx, sy, true);
    // The third title button opens the pause screen, which serves as the settings here.
    EXPECT_EQ(G("pause_open"), 1);
    auto [cx, cy] = Centre("hud_title_button_rect", 3);
    Run(obj_hud::vnl_Script_hud_title_input, cx, cy, true);
    EXPECT_EQ(NumAt(Hud("hud_credits_open"), ""), 1);
    Run(obj_hud::vnl_Script_hud_credits_input, 1, 1, true);
    EXPECT_EQ(NumAt(Hud("hud_credits_open"), ""), 0) << "any left press closes the credits";
    game_test::BuiltinRecorder rec({"game_end"});
    auto [ex, ey] = Centre("hud_title_button_rect", 4);
    // The pointer rests on the button without a press: it is hovered, and the game must not end
    // yet.
    Run(obj_hud::vnl_Script_hud_title_input, ex, ey, false);
    EXPECT_EQ(rec.Calls().size(), 0u);
    EXPECT_EQ(NumAt(Hud("hud_title_hover"), ""), 4);
    Run(obj_hud::vnl_Script_hud_title_input, ex, ey, true);
    EXPECT_EQ(rec.Calls().size(), 1u);
}

TEST_F(MenuTest, PauseSlidersAndItems) {
    vnl::Local r = Rect("hud_volume_slider_rect", 0);
    const double x1 = NumAt(r, "x1"), x2 = NumAt(r, "x2"), y1 = NumAt(r, "y1");
    // audio_save writes both volumes to the settings file: its writes of
    // volume_sfx count the saves.
    int saves = 0;
    game_test::BuiltinScript writes({"ini_write_real"}, [&](const std::string&, int32_t argc, RValue* args, RValue&) {
        if (argc > 1 && RValue_Kind(&args[1]) == VALUE_STRING && std::string(RValue_StringText(&args[1])) == "volume_sfx")
            ++saves;
        return false;
    });
    // Kept for comparison, because the volume a game starts with is not fixed here.
    const double sfx0 = G("volume_sfx");
    // Grabbed within 12 pixels above the slider, not at 13.
    game_->Input(Button(int(x1 + 10), int(y1 - 13), true));
    game_->Step(1);
    Run(obj_hud::vnl_Script_hud_pause_input, x1 + 10, y1 - 13, true);
    EXPECT_EQ(NumAt(Hud("hud_volume_drag"), ""), -1);
    EXPECT_EQ(G("volume_sfx"), sfx0) << "not grabbed: unchanged";
    Run(obj_hud::vnl_Script_hud_pause_input, x1 + 10, y1 - 12, true);
    EXPECT_EQ(NumAt(Hud("hud_volume_drag"), ""), 0);
    // Dragged past both ends: clamped; items inert meanwhile.
    Run(obj_hud::vnl_Script_hud_pause_input, x1 - 100, y1 + 300, false);
    EXPECT_EQ(G("volume_sfx"), 0);
    Run(obj_hud::vnl_Script_hud_pause_input, x2 + 100, y1, false);
    EXPECT_EQ(G("volume_sfx"), 1);
    EXPECT_EQ(saves, 0) << "never during the drag";
    // Released: one settings write.
    game_->Input(Button(int(x2), int(y1), false));
    game_->Step(1);
    Run(obj_hud::vnl_Script_hud_pause_input, x2, y1, false);
    // The second run after the release must not write the settings again, so the count stays at
    // one.
    Run(obj_hud::vnl_Script_hud_pause_input, x2, y1, false);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(NumAt(Hud("hud_volume_drag"), ""), -1);
    // A click that grabbed nothing writes nothing.
    game_->Input(Button(1, 1, true));
    game_->Step(1);
    Run(obj_hud::vnl_Script_hud_pause_input, 1, 1, true);
    game_->Input(Button(1, 1, false));
    game_->Step(1);
    Run(obj_hud::vnl_Script_hud_pause_input, 1, 1, false);
    EXPECT_EQ(saves, 1);
    // A slider narrower than a pixel divides by 1: 0.25 px in gives 0.25.
    const vnl::Local slider = Hud("hud_volume_slider_rect");
    SetHud("hud_volume_slider_rect", vnl::Method(Self(), NarrowSlider));
    game_->Input(Button(100, 110, true));
    game_->Step(1);
    // The width is 0.5 but the divisor is 1, so 0.25 / 1 = 0.25; dividing by the real width would
    // give 0.5. NarrowSlider answers the same rectangle for any index, so both volumes take the
    // value.
    Run(obj_hud::vnl_Script_hud_pause_input, 100.25, 110, true);
    EXPECT_EQ(G("volume_sfx"), 0.25);
    EXPECT_EQ(G("volume_music"), 0.25);
    game_->Input(Button(100, 110, false));
    game_->Step(1);
    Run(obj_hud::vnl_Script_hud_pause_input, 100, 110, false);
    SetHud("hud_volume_slider_rect", slider);

    // Full screen makes window_size inert to both buttons.
    SetGlobal("display_fullscreen", vnl::Bool(true));
    auto [wx, wy] = Centre("hud_pause_button_rect", 2);
    // The hover as the Begin Step leaves it before the handler runs.
    SetHud("hud_pause_hover", vnl::Local(-1.0));
    Run(obj_hud::vnl_Script_hud_pause_input, wx, wy, true, true);
    EXPECT_EQ(NumAt(Hud("hud_pause_hover"), ""), -1);
    SetGlobal("display_fullscreen", vnl::Bool(false));
    auto [ux, uy] = Centre("hud_pause_button_rect", 3);
    const double units = G("units_imperial");
    Run(obj_hud::vnl_Script_hud_pause_input, ux, uy, true);
    EXPECT_EQ(G("units_imperial"), units == 0 ? 1 : 0);

    // main_menu: audio_save, save_game, game_restart in that order (in a
    // game, whose pause list the Begin Step gives the HUD).
    FixtureGame();
    SetHud("hud_pause_items", Hud("hud_pause_items_game"));
    std::vector<std::string> order;
    // The count so far, so that the entries below show just the settings writes made from here on.
    const int saved = saves;
    game_test::BuiltinRecorder rec({"buffer_save", "game_restart", "game_end"});
    rec.onCall = [&](const game_test::BuiltinCall& c) {
        // Each entry joins the builtin's name with the number of settings writes made by then, so
        // "buffer_save@1" means the volumes were written before that file.
        order.push_back(c.name + "@" + std::to_string(saves - saved));
    };
    auto [mx, my] = Centre("hud_pause_button_rect", 5);
    Run(obj_hud::vnl_Script_hud_pause_input, mx, my, true);
    // The two buffer_save calls are the slot's document and its meta file; both come before the
    // restart.
    EXPECT_EQ(order, (std::vector<std::string>{"buffer_save@1", "buffer_save@1", "game_restart@1"}));
    auto [qx, qy] = Centre("hud_pause_button_rect", 6);
    Run(obj_hud::vnl_Script_hud_pause_input, qx, qy, true);
    // Still 1: leaving through this item makes no further settings write before the game ends.
    EXPECT_EQ(order.back(), "game_end@1");
}

// Taken caves and perks come back from the file; the capture's passing
// signs (flash, wrap, popups, a pending burst) start empty.
TEST_F(SaveTest, TakenCavesAndPerksSurviveALoad) {
    FixtureGame();
    SetGlobal("cave_taken", Json(R"({"blue_0":true,"red_3":true})"));
    SetGlobal("cave_perks", Json(R"({"blue":true})"));
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    // The running game gets other values than the file, so that a load which merged instead of
    // replacing would keep the green perk.
    SetGlobal("cave_taken", Json("{}"));
    SetGlobal("cave_perks", Json(R"({"green":true})"));
    // These four hold leftovers from the running game; a load must empty them, or effects from
    // before it would go on afterwards.
    SetGlobal("cave_flash", Json(R"({"blue_0":5})"));
    SetGlobal("cave_wrap", Json(R"({"blue_0":{"born":5,"from_x":0,"from_y":0}})"));
    SetGlobal("cave_popups", Json(R"([{"text":"t","x":0,"y":0,"born":5}])"));
    SetGlobal("cave_burst_pending", Json(R"({"x":1,"y":2})"));
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_load_game, 1)));
    EXPECT_TRUE(vnl::Truth(Script(scr_world::vnl_Script_perk_has, S("blue"))));
    EXPECT_FALSE(vnl::Truth(Script(scr_world::vnl_Script_perk_has, S("green"))));
    EXPECT_TRUE(vnl::Truth(Script(scr_world::vnl_Script_cave_taken, Json(R"({"id":"red_3"})"))));
    // A cave of a colour whose perk is held still counts as free when its own id was not saved.
    EXPECT_FALSE(vnl::Truth(Script(scr_world::vnl_Script_cave_taken, Json(R"({"id":"blue_1"})"))));
    EXPECT_EQ(Stringify(*Global("cave_flash")), "{}");
    EXPECT_EQ(Stringify(*Global("cave_wrap")), "{}");
    EXPECT_EQ(Stringify(*Global("cave_popups")), "[]");
    EXPECT_FALSE(vnl::Truth(*Global("cave_burst_pending")));
}

}  // namespace
