// The fixture of the stone generation tests (deposits, redress, surface row,
// cuts, walls): the game loaded with its tables and a world record, and
// helpers that make hand-made chunks, key sets and lakes and read them back.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_stones/scr_stones.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Function/Function.h"
#include "tests/game/GameHarness.h"

namespace stone_gen_test {

using Cell = std::pair<int, int>;

// Runs the real game scripts against a world whose chunk store starts empty, so that a test sees
// just the stone it put there. SetUp loads the game, runs the init scripts and empties the store,
// and the helpers then build script structs and arrays through the game's own builtins. A typical
// test makes a chunk or key set, passes it to a generation script that changes it in place, and
// reads the result back as plain C++ cells for comparison. The helpers need the loaded game, so a
// derived SetUp must call this one first.
class StoneGenTest : public game_test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        game_ = std::make_unique<game_test::GameHarness>(std::vector<game_test::Placed>{}, Options());
        ASSERT_TRUE(game_->Load()) << capture_.Errors();
        Script(scr_balance::vnl_Script_balance_init);
        Script(scr_visual::vnl_Script_visual_init);
        Script(scr_worldgen::vnl_Script_worldgen_init);
        // Clears world state held on the C++ side before world_init builds a new world; TearDown
        // clears it again while the game still exists.
        scr_world::ResetForTests();
        Script(scr_world::vnl_Script_world_init, 0);
        // A store of hand-made chunks only.
        Set(World(), "chunks", Struct());
        Set(World(), "chunk_index", EmptyArray());
    }
    void TearDown() override {
        scr_stones::SetStoneSheetForTests(-1);
        scr_world::ResetForTests();
        game_.reset();
        GameTest::TearDown();
    }
    // Called from SetUp and not from a constructor, so a derived fixture's override takes effect.
    virtual game_test::HarnessOptions Options() const { return {}; }

    static RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }
    static RValue Bool(bool b) { return RValue{{b ? 1.0 : 0.0}, 0, VALUE_BOOL}; }
    vnl::Local Struct() { return Builtin("@@NewVNLObject@@", {}); }
    vnl::Local EmptyArray() { return Builtin("array_create", {Num(0)}); }
    void Set(const RValue& s, const char* key, const RValue& value) {
        game_test::Text k(key);
        Builtin("variable_struct_set", {s, k, value});
    }
    void Remove(const RValue& s, const char* key) {
        game_test::Text k(key);
        Builtin("variable_struct_remove", {s, k});
    }
    // Gives nullptr both for a value that is not a struct and for a name that is not found, so
    // callers can tell a missing member from one that holds undefined.
    static const RValue* Member(const RValue& s, const char* key) {
        return RValue_Kind(&s) == VALUE_OBJECT ? s.pObj->FindVariable(key) : nullptr;
    }
    // A missing member gives NaN, which equals nothing, so an EXPECT_EQ on it fails instead of
    // passing as 0.
    static double Number(const RValue& s, const char* key) {
        const RValue* v = Member(s, key);
        return v != nullptr ? RValue_AsReal(v) : std::nan("");
    }
    // The -1 keeps "no array" apart from an empty array, and a loop up to it simply does not run.
    static int32_t Length(const RValue* a) {
        return a != nullptr && RValue_Kind(a) == VALUE_ARRAY ? a->pRefArray->length : -1;
    }
    // Checks neither kind nor range. The reference points into the array's storage, so copy the
    // value before anything can make the array grow.
    static const RValue& At(const RValue* a, int32_t i) { return a->pRefArray->items[i]; }
    static std::string Key(int col, int row) { return std::to_string(col) + ":" + std::to_string(row); }
    const RValue& World() { return *Global("world"); }
    double WorldNumber(const char* key) { return Number(World(), key); }
    void Tune(const char* key, double value) { Set(*Global("worldgen"), key, Num(value)); }
    double Wld(const char* key) { return Number(*Global("worldgen"), key); }
    // Reads the seed at each call, so a test that sets a new world seed gets matching hashes from
    // then on.
    double Hash(double a, double b, double c) { return scr_world::WorldHash01(a, b, c, WorldNumber("seed")); }
    std::string Json(const RValue& v) {
        vnl::Local s = Builtin("json_stringify", {v});
        return RValue_Kind(&s) == VALUE_STRING ? RefCountedString_Text(s.pRefString) : "?";
    }

    // A hand-made chunk {cx, lakes, stone_cells, stone_map} with the given
    // stone cells (tile tc, tr, band 0).
    vnl::Local Chunk(double cx, const std::vector<Cell>& cells = {}, int tc = 3, int tr = 3) {
        vnl::Local c = Struct();
        Set(c, "cx", Num(cx));
        Set(c, "lakes", EmptyArray());
        Set(c, "stone_cells", EmptyArray());
        Set(c, "stone_map", Struct());
        AddStone(c, cells, tc, tr);
        return c;
    }
    // The chunk must already have both members. Each cell struct goes into the list and the map
    // alike; a repeated cell would be listed twice, while the map keeps only the last.
    void AddStone(const RValue& chunk, const std::vector<Cell>& cells, int tc = 3, int tr = 3) {
        const RValue* list = Member(chunk, "stone_cells");
        const RValue* map = Member(chunk, "stone_map");
        for (const Cell& c : cells) {
            vnl::Local cell = Struct();
            Set(cell, "col", Num(c.first));
            Set(cell, "row", Num(c.second));
            Set(cell, "tc", Num(tc));
            Set(cell, "tr", Num(tr));
            Set(cell, "band", Num(0));
            Builtin("array_push", {*list, cell});
            Set(*map, Key(c.first, c.second).c_str(), cell);
        }
    }
    // Puts the chunk into the world's store under its key.
    void Store(const RValue& chunk) {
        // The store's key comes from the game's own script, as Key is for cells and not for
        // chunks.
        vnl::Local key = Script(scr_world::vnl_Script_world_chunk_key, Number(chunk, "cx"));
        Builtin("variable_struct_set", {*Member(World(), "chunks"), key, chunk});
    }
    // The position and the body's corner are the same point: Lake(100, 50, 40, 30) has a body from
    // x 100 to 140 and y 50 to 80.
    vnl::Local Lake(double bx, double by, double bw, double bh) {
        vnl::Local l = Struct();
        for (const auto& [k, v] : std::vector<std::pair<const char*, double>>{
                 {"kind", 2}, {"x", bx}, {"y", by}, {"body_x", bx}, {"body_y", by}, {"body_w", bw}, {"body_h", bh}}) {
            Set(l, k, Num(v));
        }
        return l;
    }
    void AddLake(const RValue& chunk, const RValue& lake) { Builtin("array_push", {*Member(chunk, "lakes"), lake}); }

    // Membership lies in the key alone, so duplicate cells collapse into one.
    vnl::Local KeySet(const std::vector<Cell>& cells) {
        vnl::Local s = Struct();
        for (const Cell& c : cells) Set(s, Key(c.first, c.second).c_str(), Bool(true));
        return s;
    }
    // Reads any struct keyed "col:row", both a KeySet and a chunk's stone_map, since the values
    // are not looked at beyond being defined.
    std::set<Cell> SetCells(const RValue& s) {
        std::set<Cell> out;
        vnl::Local names = Builtin("variable_struct_get_names", {s});
        for (int32_t i = 0; i < names.pRefArray->length; ++i) {
            const char* name = RValue_StringText(&names.pRefArray->items[i]);
            const RValue* v = s.pObj->FindVariable(name);
            int c = 0, r = 0;
            // A member left as undefined counts as removed, and a name that does not parse as two
            // integers is skipped.
            if (v != nullptr && RValue_Kind(v) != VALUE_UNDEFINED && std::sscanf(name, "%d:%d", &c, &r) == 2)
                out.insert({c, r});
        }
        return out;
    }
    // Keeps list order and duplicates, which SetCells would lose.
    std::vector<Cell> ListCells(const RValue* list) {
        std::vector<Cell> out;
        for (int32_t i = 0; i < Length(list); ++i)
            out.push_back({int(Number(At(list, i), "col")), int(Number(At(list, i), "row"))});
        return out;
    }
    // A chunk's stone cells as (col, row, tc, tr, deep, band), in list order.
    std::vector<std::tuple<int, int, int, int, int, int>> StoneRecords(const RValue& chunk) {
        std::vector<std::tuple<int, int, int, int, int, int>> out;
        const RValue* list = Member(chunk, "stone_cells");
        for (int32_t i = 0; i < Length(list); ++i) {
            const RValue& c = At(list, i);
            // Cells from AddStone have no "deep" member and read as 0, so a default cell at 5:7
            // gives (5, 7, 3, 3, 0, 0).
            const RValue* deep = Member(c, "deep");
            out.emplace_back(int(Number(c, "col")), int(Number(c, "row")), int(Number(c, "tc")), int(Number(c, "tr")),
                             deep != nullptr && RValue_AsBool(deep) ? 1 : 0, int(Number(c, "band")));
        }
        return out;
    }
    std::set<Cell> MapCells(const RValue& chunk) { return SetCells(*Member(chunk, "stone_map")); }
    // Goes row by row with exclusive far ends: Rect(4, 4, 3, 3) gives the nine cells from 4:4 to
    // 6:6, and a zero width or height gives none.
    static std::vector<Cell> Rect(int c0, int r0, int w, int h) {
        std::vector<Cell> out;
        for (int r = r0; r < r0 + h; ++r)
            for (int c = c0; c < c0 + w; ++c) out.push_back({c, r});
        return out;
    }

    // Declared before game_, so it is destroyed after it; SetUp prints its errors when loading
    // fails.
    wad_test::ConsoleCapture capture_;
    std::unique_ptr<game_test::GameHarness> game_;
};

}  // namespace stone_gen_test
