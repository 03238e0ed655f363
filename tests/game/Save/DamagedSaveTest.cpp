// Damaged save documents through the real loader on the game's own data
// file: a game in play is saved, the document is damaged one member at a
// time and loaded, and the game is then played on with drawing (a loaded
// document for 300 frames).
// A refused document leaves the running game exactly as it was; whatever is
// loaded, no frame raises a runtime error or hangs.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "game/scr_life/scr_life.h"
#include "game/scr_save/scr_save.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "tests/game/GameHarness.h"

namespace damaged_save {

using game_test::GameHarness;
namespace fs = std::filesystem;

// Object indices, given to instance_find through Inst to reach the instances that hold the surface
// and the mycelium variables.
constexpr int kForest = 0, kMycelium = 4;

// Keeps one running game and the text of one good save document. Each damaged document is made by
// Edited from that text, so good_ must be filled before KeyWith or Edited is called, and SaveFile
// needs game_ for its folder.
class DamagedSaveTest : public game_test::GameTest {
protected:
    // The game goes before the load state is put back.
    void TearDown() override {
        game_.reset();
        GameTest::TearDown();
    }
    static vnl::Local S(const std::string& s) {
        vnl::Local v;
        RValue_SetString(&v, s.c_str());
        return v;
    }
    static vnl::Local Json(const std::string& text) { return Builtin("json_parse", {S(text)}); }
    // Gives an empty string when the builtin returns something other than text, so callers can
    // concatenate the result without checking it.
    static std::string Stringify(const RValue& v) {
        vnl::Local t = Builtin("json_stringify", {v});
        return RValue_Kind(&t) == VALUE_STRING ? RValue_StringText(&t) : "";
    }
    static void SetGlobal(const char* name, const RValue& v) { Builtin("variable_global_set", {S(name), v}); }
    // Looks up instance number 0 of the object afresh on each call, so no instance reference is
    // kept across a load.
    static vnl::Local Inst(int object) { return Builtin("instance_find", {vnl::Local(object), vnl::Local(0)}); }
    static vnl::Local GetInst(int object, const char* name) {
        return Builtin("variable_instance_get", {Inst(object), S(name)});
    }
    static void SetInst(int object, const char* name, const RValue& v) {
        Builtin("variable_instance_set", {Inst(object), S(name), v});
    }

    // The member at a dotted path ("a.b.0.c": numbers index arrays), or null.
    static RValue* At(RValue* v, const std::string& path) {
        // Walks one part at a time: "growths.0.branches" looks up a member, then array entry 0,
        // then a member of that entry. A number, text or null met before the path ends turns v to
        // null and ends the walk. The result points into the document, so it may be used only
        // while that document is alive. A part that meets an array must be a number, or std::stoi
        // throws.
        std::stringstream in(path);
        std::string part;
        while (v != nullptr && std::getline(in, part, '.')) {
            if (RValue_Kind(v) == VALUE_ARRAY) {
                const int i = std::stoi(part);
                v = i >= 0 && i < v->pRefArray->length ? &v->pRefArray->items[i] : nullptr;
            } else if (RValue_Kind(v) == VALUE_OBJECT) {
                v = v->pObj->FindVariable(part.c_str());
            } else {
                v = nullptr;
            }
        }
        return v;
    }
    // The key of the first chunk under a document path ("world.chunks",
    // "forest.chunks") whose list holds an entry.
    std::string KeyWith(const char* chunksPath, const char* list) {
        // Parses its own copy of the document. The key is returned as a std::string, so it
        // outlives the copy.
        vnl::Local doc = Json(good_);
        RValue* chunks = At(&doc, chunksPath);
        vnl::Local keys = Builtin("variable_struct_get_names", {*chunks});
        for (int32_t i = 0; i < keys.pRefArray->length; ++i) {
            const std::string key = RValue_StringText(&keys.pRefArray->items[i]);
            // A chunk may lack the list or hold an empty one, and both are passed over: the cases
            // edit entry 0 of the list, which has to exist.
            RValue* l = At(chunks, key + "." + list);
            if (l != nullptr && RValue_Kind(l) == VALUE_ARRAY && l->pRefArray->length > 0) return key;
        }
        return "";
    }
    std::string ChunkWith(const char* list) { return KeyWith("world.chunks", list); }
    std::string SurfaceWith(const char* list) { return KeyWith("forest.chunks", list); }

    // The good document with the member at path set to a JSON value, or
    // removed ("-"), or an entry appended to the array at path ("+value").
    std::string Edited(const std::string& path, const std::string& value) {
        // Parsed anew for each edit, so every damaged document differs from the good one in one
        // place and edits do not add up.
        vnl::Local doc = Json(good_);
        // Splits off the last part: "state.wind.1" gives the parent "state.wind" and the member
        // "1". A path without a dot, such as "water", has the document itself as its parent.
        const size_t dot = path.rfind('.');
        RValue* parent = dot == std::string::npos ? &doc : At(&doc, path.substr(0, dot));
        const std::string last = dot == std::string::npos ? path : path.substr(dot + 1);
        EXPECT_NE(parent, nullptr) << path;
        // EXPECT_NE lets the code run on, so this return keeps the null parent from being used
        // below.
        if (parent == nullptr) return good_;
        // Neither mark can be mistaken for a JSON value: a lone minus is not a number, and JSON
        // numbers do not begin with a plus. The value must not be empty, since its first character
        // is read next.
        if (value == "-") {
            // The member must be there already. Otherwise a misspelt path would remove nothing,
            // and the case would test the good document under a wrong name.
            EXPECT_NE(At(parent, last), nullptr) << path;
            Builtin("variable_struct_remove", {*parent, S(last)});
        } else if (value[0] == '+') {
            RValue* list = At(parent, last);
            EXPECT_TRUE(list != nullptr && RValue_Kind(list) == VALUE_ARRAY) << path;
            if (list != nullptr) Builtin("array_push", {*list, Json(value.substr(1))});
        } else if (RValue_Kind(parent) == VALUE_ARRAY) {
            EXPECT_NE(At(parent, last), nullptr) << path;
            // Array entries are set by index and struct members by name, so the parent's kind
            // picks the builtin. The last part "1" becomes index 1.
            Builtin("array_set", {*parent, vnl::Local(std::stod(last)), Json(value)});
        } else {
            EXPECT_NE(At(parent, last), nullptr) << path;
            Builtin("variable_struct_set", {*parent, S(last), Json(value)});
        }
        return Stringify(doc);
    }

    // What a refused load must leave alone.
    static std::string Snapshot() {
        // Joins the JSON text of each value into one string, so a change anywhere inside a nested
        // struct or array shows up in a single comparison. A global that is not set is written as
        // "-", which keeps it apart from one with a value.
        std::string s;
        for (const char* g : {"world", "water_sources", "mushrooms", "food", "start_x", "title_open", "save_slot",
                              "save_name", "tasks", "tut", "upgrade_levels", "cam_box_x1", "wind_speed"})
            s += std::string(g) + "=" + (Global(g) ? Stringify(*Global(g)) : "-") + "\n";
        for (const char* v : {"surface_chunks", "camera_x", "start_stump"}) s += Stringify(GetInst(kForest, v)) + "\n";
        for (const char* v : {"myc_growths", "myc_knots"}) s += Stringify(GetInst(kMycelium, v)) + "\n";
        return s;
    }

    fs::path SaveFile() {
        // Searched for by name at any depth under the harness's save folder, so the test need not
        // know the subfolder. The save and load calls below pass 0 for the slot whose file is
        // save_1.json.
        for (const auto& e : fs::recursive_directory_iterator(game_->Folder() + "/save"))
            if (e.path().filename() == "save_1.json") return e.path();
        return {};
    }
    // Clears the flags of the title and the intro, so that the frames stepped afterwards are
    // frames of play.
    static void Play() {
        SetGlobal("title_open", vnl::Bool(false));
        SetGlobal("intro_active", vnl::Bool(false));
    }

    std::unique_ptr<GameHarness> game_;
    // The saved document as text, the source of every edit.
    std::string good_;
};

// Sets up a game with every record kind, saves it once, builds all the documents from that save,
// then loads them one after another into the same running game. That game is not restarted between
// cases, so each case starts from what the one before it left.
TEST_F(DamagedSaveTest, RefusedOrPlayedOnWithoutAnError) {
    game_ = std::make_unique<GameHarness>(game_test::kGameDataFile, game_test::HarnessOptions{.graphics = true});
    ASSERT_TRUE(game_->Load());
    // The harness's start-up leaves the circle table unset, and the frames here are drawn, so it
    // is filled by hand.
    Builtin("draw_set_circle_precision", {vnl::Local(24)});
    Play();
    Script(scr_save::vnl_Script_save_start_new, 0, S("Probe"));
    ASSERT_EQ(game_->Step(30), 30);
    // A strand of two branches and a standing mushroom, so the document
    // holds every record kind.
    const double sx = vnl::Real(*Global("start_x"));
    // The branch builder is a method kept in an instance variable, so it is fetched as a value and
    // called through CallMethod.
    vnl::Local build = GetInst(kMycelium, "myc_build_branch");
    vnl::Local growth = Json(R"({"branches":[],"finished":true,"budding":false,"vbuf":-1})");
    // Both branches start at (sx, 500) and end at y 620, one 60 px to the right and one 60 px to
    // the left.
    for (double dx : {60.0, -60.0}) {
        vnl::Local pts = Json("[{\"x\":" + std::to_string(sx) + ",\"y\":500},{\"x\":" + std::to_string(sx + dx) +
                              ",\"y\":620}]");
        vnl::Local b = vnl::CallMethod(Self(), Self(), build, pts, 0, 3);
        ASSERT_EQ(RValue_Kind(&b), VALUE_OBJECT);
        Builtin("array_push", {*At(&growth, "branches"), b});
    }
    // The strand is pushed into the instance's own list, which the save then writes. The cases on
    // mycelium.growths.0 depend on it, as those on mushrooms.0 depend on the mushroom added next.
    vnl::Local growths = GetInst(kMycelium, "myc_growths");
    Builtin("array_push", {growths, growth});
    Script(scr_life::vnl_Script_mushroom_add, 2, sx + 30, 480);
    ASSERT_TRUE(vnl::Truth(Script(scr_save::vnl_Script_save_game)));
    {
        // Read in binary so the bytes arrive unchanged. The block closes the file before the cases
        // start to overwrite it.
        std::ifstream in(SaveFile(), std::ios::binary);
        std::stringstream t;
        t << in.rdbuf();
        good_ = t.str();
    }
    ASSERT_FALSE(good_.empty());
    // The file may end in a zero byte. It is dropped so that good_ holds the JSON text alone.
    if (good_.back() == '\0') good_.pop_back();

    // Each list gets its own key, because no single chunk need hold lakes, food and stones
    // together.
    const std::string lakes = ChunkWith("lakes"), foods = ChunkWith("foods"), stones = ChunkWith("stones");
    const std::string cells = ChunkWith("stone_cells"), trees = SurfaceWith("trees"), bushes = SurfaceWith("bushes");
    // An empty key would turn the paths below into ones that lead nowhere, so the test stops here
    // if the world lacks a record kind.
    ASSERT_FALSE(lakes.empty() || foods.empty() || stones.empty() || cells.empty() || trees.empty() || bushes.empty());
    // Drops the one-character prefix of the key and leaves the chunk's number, which is spliced
    // into the JSON below as a bare number.
    const std::string cx = lakes.substr(1);  // a chunk the world holds
    const std::string wc = "world.chunks.";
    const std::string fc = "forest.chunks.";
    // Each coordinate is a finite double, but their difference is not: 1e308 - (-1e308) is 2e308,
    // above the largest double of about 1.8e308, so a length worked out from these points would be
    // infinite. Checking single values for being finite does not catch this.
    const std::string far = R"({"points":[{"x":1e308,"y":-1e308},{"x":-1e308,"y":1e308}],"start":0,"width":3,)"
                            R"("shoved":false,"swept":0})";
    // Holds a name for the failure message, the whole document to load, and whether the loader
    // should accept it.
    struct Case {
        std::string what;
        std::string text;
        bool loads;
    };
    // All the texts are built here, before the first load, so no case can affect another's
    // document. JSON has no number for infinity or NaN, so those cases use the marker strings in
    // quotes. The cases that must load guard against a loader that refuses too much.
    const std::vector<Case> cases = {
        {"the good document", good_, true},
        // The reviews' cases.
        {"a branch from (1e308, -1e308) to (-1e308, 1e308)", Edited("mycelium.growths.0.branches.0", far), false},
        {"camera box x1 1e308", Edited("state.cam_box.0", "1e308"), false},
        {"camera box x2 -1e308", Edited("state.cam_box.2", "-1e308"), false},
        {"wind speed 1e308", Edited("state.wind.1", "1e308"), false},
        {"wind speed infinite", Edited("state.wind.1", R"("@@infinity$$")"), false},
        {"surface line -1e308", Edited("world.surface_y", "-1e308"), false},
        {"a tile water source at cx 1e308", Edited("water", R"(+{"cx":1e308,"idx":0})"), false},
        {"a tile water source at idx 1e9", Edited("water", "+{\"cx\":" + cx + ",\"idx\":1e9}"), false},
        {"a tile water source in a chunk the world holds", Edited("water", "+{\"cx\":" + cx + ",\"idx\":0}"), true},
        {"a tile water source at idx -3.5", Edited("water", "+{\"cx\":" + cx + ",\"idx\":-3.5}"), false},
        {"forest camera NaN", Edited("forest.camera_x", R"("@@nan$$")"), false},
        {"a bush part 1e9", Edited(fc + bushes + ".bushes.0.part", "1e9"), false},
        {"a bush part text", Edited(fc + bushes + ".bushes.0.part", R"("x")"), false},
        {"a bush part -1", Edited(fc + bushes + ".bushes.0.part", "-1"), false},
        {"tree roots text", Edited(fc + trees + ".trees.0.roots", R"("x")"), false},
        {"a mushroom with only type, x, y and host",
         Edited("mushrooms", R"(+{"type":2,"x":10,"y":480,"host":-1})"), false},
        {"world seed text", Edited("world.seed", R"("abc")"), false},
        {"world seed missing", Edited("world.seed", "-"), false},
        {"world start_x missing", Edited("world.start_x", "-"), false},
        {"world bottom_y text", Edited("world.bottom_y", R"("x")"), false},
        {"an upgrade level text", Edited("state.upgrade_levels.origin", R"("x")"), false},
        {"a tutorial tip 5", Edited("state.tutorial.tips.shoot", "5"), false},
        {"a tutorial event text", Edited("state.tutorial.events", R"({"shot":"x"})"), false},
        {"a knot with a mushroom but no birth time",
         Edited("mycelium.knots", R"(+{"x":1,"y":600,"shroom":{"kind":0,"cell":0}})"), false},
        {"food 1e308", Edited("state.food", "1e308"), false},
        {"start_x 1e300", Edited("state.start_x", "1e300"), false},
        {"a task statistic text", Edited("state.tasks.stats.water", R"("x")"), false},
        {"a branch start text", Edited("mycelium.growths.0.branches.0.start", R"("x")"), false},
        // Every record kind.
        {"a chunk's cx not its key", Edited(wc + lakes + ".cx", "99999"), false},
        {"a tile 1e9", Edited(wc + lakes + ".tiles.0", "1e9"), false},
        {"a tile list one short", Edited(wc + lakes + ".tiles", "[0]"), false},
        {"a lake kind 9", Edited(wc + lakes + ".lakes.0.kind", "9"), false},
        {"a lake without its body", Edited(wc + lakes + ".lakes.0.body_w", "-"), false},
        {"a food entry null", Edited(wc + foods + ".foods.0", "null"), false},
        {"a food x text", Edited(wc + foods + ".foods.0.x", R"("x")"), false},
        {"a food kind 1e6", Edited(wc + foods + ".foods.0.kind", "1e6"), false},
        {"a loose stone kind 7", Edited(wc + stones + ".stones.0.kind", "7"), false},
        {"a loose stone x text", Edited(wc + stones + ".stones.0.x", R"("x")"), false},
        {"a stone cell row -1", Edited(wc + cells + ".stone_cells.0.row", "-1"), false},
        {"a chunk index 0.5", Edited("world.chunk_index", "+0.5"), false},
        {"a tree sprite no sprite", Edited(fc + trees + ".trees.0.sprite", R"("no_such_sprite")"), false},
        {"a tree y 1e300", Edited(fc + trees + ".trees.0.y", "1e300"), false},
        {"a surface chunk key", Edited("forest.chunks", R"({"x1":{"trees":[],"small_trees":[],"stumps":[]}})"), false},
        {"a branch width 1e9", Edited("mycelium.growths.0.branches.0.width", "1e9"), false},
        {"a branch with no points", Edited("mycelium.growths.0.branches.0.points", "[]"), false},
        {"every branch damaged",
         Edited("mycelium.growths.0.branches", R"([{"points":"bad","start":0,"width":1,"shoved":false,"swept":0}])"),
         false},
        {"a mushroom type 8", Edited("mushrooms.0.type", "8"), false},
        {"a mushroom variant 50", Edited("mushrooms.0.variant", "50"), false},
        {"a mushroom without flies", Edited("mushrooms.0.flies", "-"), false},
        {"wind direction 0", Edited("state.wind.0", "0"), false},
        {"camera box inside out", Edited("state.cam_box.1", "1e8"), false},
        {"a timer text", Edited("state.timers.crow", R"("x")"), false},
        {"experience crow timers text", Edited("state.timers.experience_crows", R"("x")"), false},
        {"a tip state 7", Edited("state.tutorial.tips.shoot.state", "7"), false},
        {"tasks popup a number", Edited("state.tasks.popup", "5"), false},
        {"a name of 2000 bytes", Edited("name", "\"" + std::string(2000, 'n') + "\""), false},
        // Members a reader may go without.
        {"no boar timer", Edited("state.timers.boar", "-"), true},
        {"no tasks", Edited("state.tasks", "-"), true},
        {"a knot with only x and y (drawn without its mushroom)", Edited("mycelium.knots", R"(+{"x":1,"y":600})"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes before the snapshot, which includes title_open; changing the flag after it would
        // look like a change made by the load.
        Play();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the loader opens the file. Opening it also cuts off the previous case's text.
        std::ofstream(SaveFile(), std::ios::binary) << c.text;
        // Taken anew for each case, because an accepted document replaces the game's state and an
        // earlier snapshot would no longer fit.
        const std::string before = Snapshot();
        // Cleared before the load rather than after it, so an error raised while loading counts
        // against this case, and one left by the previous case does not.
        g_ErrorOccurred = 0;
        const bool loaded = vnl::Truth(Script(scr_save::vnl_Script_load_game, 0));
        EXPECT_EQ(loaded, c.loads);
        if (!loaded) {
            // Compared inside EXPECT_TRUE, so a failure prints this sentence and not two whole
            // snapshots.
            EXPECT_TRUE(Snapshot() == before) << "a refused document changed the game";
        }
        // A loaded document is played on for 300 frames; after a refusal the
        // running game, shown unchanged above, plays a few frames on.
        const int frames = loaded ? 300 : 5;
        // Step returns the number of frames it ran, so a smaller number means that play stopped
        // early.
        EXPECT_EQ(game_->Step(frames), frames);
        EXPECT_EQ(g_ErrorOccurred, 0) << (g_LastError != nullptr ? RefCountedString_Text(g_LastError) : "");
        EXPECT_EQ(g_Aborting, 0);
    }
}

}  // namespace damaged_save
