// The fixture of the building tests: the shot hyphae's fixture (the game, the
// mycelium controller, a fixture world of soft soil) with a forest
// controller in the room whose host and tree searches answer fixture
// records (the globals bt_host and bt_tree) and whose host removal is
// counted, the graphics on (the trunk edges are traced from the sprites and
// the hover bar is read back), and helpers for strands, mushrooms and hosts.
#pragma once

#include <limits>

#include "game/obj_forest_controller/obj_forest_controller.h"
#include "game/scr_life/scr_life.h"
#include "game/scr_life/scr_life_consume.h"
#include "game/scr_life/scr_life_squirrels.h"
#include "game/scr_locale/scr_locale.h"
#include "game/scr_locale/scr_locale_fonts.h"
#include "game/scr_upgrades/scr_upgrades.h"
#include "tests/game/Hyphae/HyphaeFixture.h"

namespace building_test {

using namespace hyphae_test;
constexpr int kObjForest = obj_forest_controller::kObject;

struct ForestCalls {
    std::vector<const void*> removed;  // the hosts forest_remove_host was given
};
inline ForestCalls& Forest() {
    static ForestCalls calls;
    return calls;
}
struct GlobalReader : game_test::GameTest {
    static const RValue* Read(const char* name) { return Global(name); }
};
inline RValue& GlobalAnswer(RValue& result, const char* name) {
    const RValue* v = GlobalReader::Read(name);
    // Records only (collected objects, no counts to keep).
    if (v != nullptr && RValue_Kind(v) == VALUE_OBJECT) result = *v;
    return result;
}
inline RValue& FakeFindHost(CInstance*, CInstance*, RValue& result, int32_t, RValue**) { return GlobalAnswer(result, "bt_host"); }
inline RValue& FakeFindTree(CInstance*, CInstance*, RValue& result, int32_t, RValue**) { return GlobalAnswer(result, "bt_tree"); }
inline RValue& FakeRemoveHost(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    if (argc > 0 && RValue_Kind(args[0]) == VALUE_OBJECT) Forest().removed.push_back(args[0]->pObj);
    return result;
}

class BuildingTest : public HyphaeTest {
protected:
    void SetUp() override {
        game_test::GameTest::SetUp();
        Forest() = {};
        Load(Room(), Options());
        if (HasFatalFailure()) return;
        for (auto [name, fn] : {std::pair{"forest_find_host_near", &FakeFindHost}, {"forest_find_tree_near", &FakeFindTree},
                                {"forest_remove_host", &FakeRemoveHost}}) {
            Builtin("variable_instance_set", vnl::Local(double(kObjForest)), Text(name), vnl::Method(Self(), fn));
        }
        SetGlobal("mushrooms", Arr());
        SetGlobal("animals", Arr());
        SetGlobal("leaves", Arr());
        SetGlobal("worms", Arr());
        sy = WorldNum("surface_y");
    }
    void TearDown() override {
        Forest() = {};
        scr_world::SetSolidCaveRectsForTests({});
        HyphaeTest::TearDown();
    }
    std::vector<game_test::Placed> Room() const override {
        return {{kObjGame}, {kObjForest}, {kObjController, 0, 480}};
    }
    // The harness options: graphics, and a fresh save area where a test saves.
    virtual game_test::HarnessOptions Options() const { return {.graphics = true}; }

    // A growth of one branch through the points, its age and the branch's start given.
    vnl::Local Strand(const std::vector<std::pair<double, double>>& pts, double age, double start = 0) {
        vnl::Local g = OneBranchGrowth(pts);
        Put(g, "age", age);
        Put(At(Get(g, "branches"), 0), "start", start);
        return g;
    }
    struct HitT {
        bool hit;
        double x, y;
    };
    HitT Hit(double x, double y, double r) {
        vnl::Local h = M("myc_get_mycelium_hit", x, y, r);
        return {vnl::Truth(Get(h, "hit")), Num(h, "x"), Num(h, "y")};
    }
    // A mushroom added as the life code adds it; its index.
    int AddMushroom(int type, double x, double y) {
        return int(vnl::Real(vnl::CallScript(Self(), Self(), scr_life::vnl_Script_mushroom_add, type, x, y)));
    }
    vnl::Local Mushroom(int i) { return At(vnl::Local(*Global("mushrooms")), i); }
    int Mushrooms() { return Len(vnl::Local(*Global("mushrooms"))); }
    // A consumptor record seated on host at (x, y), side given unless NaN.
    vnl::Local Consumptor(const vnl::Local& host, double x, double y, double side = 1) {
        const int i = AddMushroom(7, x, y);
        vnl::Local m = Mushroom(i);
        Put(m, "host", host);
        if (!std::isnan(side)) Put(m, "side", side);
        return m;
    }
    // A stump (or fallen trunk or log: the part's kind word) with seats at
    // the part's (x, y), facing face, at room x, y; flip 1.
    vnl::Local PartHost(const char* word, double x, double y, const std::vector<std::array<double, 3>>& seats, double w = 60) {
        vnl::Local part = Struct();
        Put(part, "consume", vnl::Local(Text(word)));
        Put(part, "w", w);
        vnl::Local slots = Arr();
        for (auto [sx, syy, face] : seats) {
            vnl::Local s = Struct();
            Put(s, "x", sx), Put(s, "y", syy), Put(s, "face", face);
            Builtin("array_push", slots, s);
        }
        Put(part, "slots", slots);
        vnl::Local h = Struct();
        Put(h, "x", x), Put(h, "y", y), Put(h, "flip", 1), Put(h, "sprite", 0), Put(h, "part", part);
        return h;
    }
    // A standing tree of sprite 110 at room x on the surface.
    vnl::Local Tree(double x) {
        vnl::Local h = Struct();
        Put(h, "x", x), Put(h, "y", sy), Put(h, "flip", 1), Put(h, "sprite", 110);
        return h;
    }
    // A seat as the forest gives it: stump_slot_at(host, j).
    std::array<double, 3> Seat(const vnl::Local& host, int j) {
        vnl::Local forest = Builtin("instance_find", kObjForest, 0);
        vnl::Local s = vnl::CallMethod(Ctrl(), Ctrl(), Builtin("variable_instance_get", forest, Text("stump_slot_at")), host, j);
        return {Num(s, "x"), Num(s, "y"), Num(s, "face")};
    }
    double Fps() { return std::max(1.0, vnl::Real(Builtin("game_get_speed", 0))); }

    double sy = 0;
};

}  // namespace building_test
