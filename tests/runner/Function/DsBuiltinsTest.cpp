// The ds_* builtins: the shared handle checks over every registered row, the
// rows' own cases, and release-mode grid access.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Exception.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_DS.h"
#include "runner/Function/Function_Game.h"
#include "runner/Path/MotionGrid.h"
#include "runner/Variable/ScriptRef.h"
#include "tests/runner/Support/DsTestSupport.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace {

// Runs the ds_* rows by name through the builtin table, as a script call would reach them, and
// checks results, raised messages and stored contents. SetUp fills the table and makes raised
// errors return, so a test can go on after a refused call and read the message from an Errors
// object. Call keeps each result in calls, Number also checks its kind, and Handle and S build
// arguments. The grid check setting and the two error flags outlive a test, so TearDown puts them
// back.
class DsBuiltins : public DsTest {
protected:
    // The table is emptied before the ds rows are registered, so the walk in
    // EveryRowChecksItsHandle meets no rows left by an earlier test.
    void SetUp() override {
        DsTest::SetUp();
        Function_FreeTable();
        Builtins_RegisterDS();
        savedSuppressed = g_ErrorsSuppressed;
        savedWarnings = g_WarningsAreErrors;
        g_ErrorsSuppressed = 1;  // raised errors are recorded and return
        g_WarningsAreErrors = 1;
    }
    // Undoes SetUp in reverse: the kept results are released while the containers of DsTest still
    // exist, and the base fixture goes last.
    void TearDown() override {
        g_ErrorsSuppressed = savedSuppressed;
        g_WarningsAreErrors = savedWarnings;
        // Turned on here as well as in the release-mode test, so that leaving a test early cannot
        // switch the checks off for the next one.
        DS_SetGridAccessChecks(true);
        calls.Clear();
        Function_FreeTable();
        DsTest::TearDown();
    }

    // Calls the row; the result stays valid until the test ends.
    const RValue& Call(const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)); }
    // Uses EXPECT because a function that returns a value cannot use ASSERT. On a wrong kind the
    // test fails but val is still returned, so the comparison in the caller may fail too.
    double Number(const char* name, std::vector<RValue> args) {
        const RValue& r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << name;
        return r.val;
    }
    // Makes a second value for an argument list, so the original can be passed again in later
    // calls. It takes any kind, not just handles: ListAndMapRows sends an array through it.
    static RValue Handle(const RValue& h) {
        RValue copy;
        RValue_CopyInit(&copy, &h);
        return copy;
    }
    static RValue S(const char* text) {
        RValue v;
        RValue_InitString(&v, text);
        return v;
    }

    BuiltinCalls calls;
    uint8_t savedSuppressed = 0;
    uint8_t savedWarnings = 0;
};

// Every row that takes a container handle first refuses one of another kind,
// a destroyed one and one out of range, and then stores nothing.
TEST_F(DsBuiltins, EveryRowChecksItsHandle) {
    // One entry per container kind. The prefix picks the rows to walk; create and destroy supply
    // the live and the dead handle.
    struct Kind {
        const char* prefix;
        const char* create;
        const char* destroy;
    };
    const Kind kinds[] = {{"ds_list_", "ds_list_create", "ds_list_destroy"},
                          {"ds_map_", "ds_map_create", "ds_map_destroy"},
                          {"ds_grid_", "ds_grid_create", "ds_grid_destroy"},
                          {"ds_stack_", "ds_stack_create", "ds_stack_destroy"},
                          {"ds_queue_", "ds_queue_create", "ds_queue_destroy"},
                          {"ds_priority_", "ds_priority_create", "ds_priority_destroy"}};
    int checked = 0;
    for (const Kind& k : kinds) {
        const std::string prefix = k.prefix;
        // The pair of 2s is the size ds_grid_create needs. The other kinds get the same pair, so
        // one call serves all six.
        const RValue live = Handle(Call(k.create, {Num(2), Num(2)}));
        // Made while live still exists, so the two have different indexes. Were live created after
        // the destroy below, it could take the freed index and the dead handle would name a living
        // container.
        const RValue dead = Handle(Call(k.create, {Num(2), Num(2)}));
        Call(k.destroy, {Handle(dead)});
        // A handle of another kind with the same index.
        RValue other = Handle(live);
        // A handle holds its type in the upper 32 bits and its index in the lower 32. Lists borrow
        // the map type and all other kinds the list type, so the type is always wrong while the
        // index stays that of live. The cast to uint32_t drops the old type bits first.
        other.v64 = int64_t((uint64_t(std::string(k.prefix) == "ds_list_" ? kRefTypeDsMap : kRefTypeDsList) << 32) |
                            uint32_t(live.v64));
        // There is no row count to loop to: the walk goes up by index until Function_GetInfo
        // leaves the name null.
        for (int32_t i = 0;; ++i) {
            const char* name = nullptr;
            BuiltinScriptFn fn = nullptr;
            int32_t count = 0;
            Function_GetInfo(i, &name, &fn, &count);
            if (name == nullptr) break;
            const std::string n = name;
            // rfind with position 0 tests for a prefix only. Create rows take no handle, and
            // ds_grid_to_mp_grid has its own checks in GridsToAndFromMotionGrids.
            if (n.rfind(prefix, 0) != 0 || n == k.create || n == "ds_grid_to_mp_grid") continue;
            if (n.rfind("ds_map_secure_load", 0) == 0) continue;  // no map argument
            SCOPED_TRACE(n);
            const bool destroyRow = n == k.destroy;
            // One refused handle and the text its error must contain. The case with index 1000
            // keeps the type bits of live, so only the range is wrong.
            struct Bad {
                RValue handle;
                const char* message;
            };
            // (A handle of another kind raises "incorrect type" and then the
            // invalid reference of the index -1 it reads as.)
            const Bad bads[] = {{Handle(other), "argument 1 invalid reference to"},
                                {Ref(uint32_t(uint64_t(live.v64) >> 32), 1000), "argument 1 invalid reference to"},
                                {Handle(dead), "argument 1 invalid reference to"}};
            for (const Bad& b : bads) {
                // Lists and maps check only the range when destroying: a
                // destroyed list is ignored, a destroyed map warns.
                const bool quietDeath = destroyRow && &b == &bads[2];
                // A new recorder for each case, so the count and the last message belong to this
                // one call.
                Errors errors;
                std::vector<RValue> args{b.handle};
                // The bad handle is argument 1 and seven copies of the live one follow. Eight
                // arguments let the same call serve rows of different lengths.
                for (int a = 0; a < 7; ++a) args.push_back(Handle(live));
                Call(name, std::move(args));
                if (quietDeath && prefix == "ds_list_") {
                    EXPECT_EQ(errors.Count(), 0);
                } else if (quietDeath && prefix == "ds_map_") {
                    EXPECT_NE(errors.Last().find("ds_map_destroy::Attempting to destroy a dsmap that is already null"),
                              std::string::npos)
                        << errors.Last();
                } else if (n == "ds_map_add") {
                    // ds_map_add words its refusal in its own way, for all three bad handles.
                    EXPECT_NE(errors.Last().find("does not exist"), std::string::npos) << errors.Last();
                } else {
                    // At least one, not exactly one, because the handle of another kind raises two
                    // errors.
                    EXPECT_GE(errors.Count(), 1);
                    EXPECT_NE(errors.Last().find(b.message), std::string::npos) << errors.Last();
                }
                ++checked;
            }
        }
    }
    // Guards against passing without checking anything: if registration or the prefix filter gave
    // no rows, the loops would simply not run. Three cases per row means more than 100 rows must
    // have been walked.
    EXPECT_GT(checked, 3 * 100) << "the rows of every kind were walked";
}

TEST_F(DsBuiltins, ListAndMapRows) {
    const RValue l = Handle(Call("ds_list_create", {}));
    Call("ds_list_add", {Handle(l), Num(1), Num(2), Num(3)});
    // An add without values is accepted and appends nothing, so the size below is still 3.
    Call("ds_list_add", {Handle(l)});
    EXPECT_EQ(Number("ds_list_size", {Handle(l)}), 3);
    // Valid indexes are 0 to 2 here. One below and one above both give undefined instead of an
    // error value.
    EXPECT_EQ(RValue_Kind(&Call("ds_list_find_value", {Handle(l), Num(-1)})), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(RValue_Kind(&Call("ds_list_find_value", {Handle(l), Num(3)})), uint32_t(VALUE_UNDEFINED));
    EXPECT_EQ(Number("ds_list_mark_as_map", {Handle(l), Num(99)}), -1);
    // Index 5 is beyond the three items, so the list grows to hold it: slots 3 and 4 are filled in
    // and the size becomes 6.
    EXPECT_EQ(Number("ds_list_set_post", {Handle(l), Num(5), Num(9)}), 0) << "a new slot gives 0";
    EXPECT_EQ(Number("ds_list_size", {Handle(l)}), 6);

    const RValue m = Handle(Call("ds_map_create", {}));
    EXPECT_EQ(Number("ds_map_add", {Handle(m), S("k"), Num(1)}), 1);
    // Adding never overwrites: the second add answers 0 and the value stays 1. Only ds_map_replace
    // changes it.
    EXPECT_EQ(Number("ds_map_add", {Handle(m), S("k"), Num(2)}), 0);
    EXPECT_EQ(Number("ds_map_find_value", {Handle(m), S("k")}), 1);
    EXPECT_EQ(Number("ds_map_replace", {Handle(m), S("k"), Num(2)}), 1);
    // For a new key the result is the value just stored, unlike the list row above, which gives 0.
    // For an existing key it is the old value, so storing 6 gives 5.
    EXPECT_EQ(Number("ds_map_set_post", {Handle(m), S("new"), Num(5)}), 5);
    EXPECT_EQ(Number("ds_map_set_post", {Handle(m), S("new"), Num(6)}), 5);

    Errors errors;
    // Source and target are the same map, which replace refuses and ds_map_add_map below accepts.
    Call("ds_map_replace_map", {Handle(m), S("k"), Handle(m)});
    EXPECT_EQ(errors.Last(), "Unable to use same map for replace");
    EXPECT_EQ(Number("ds_map_add_map", {Handle(m), S("self"), Handle(m)}), 1) << "adding the map itself is accepted";

    // Keys appended to a given array, which is the result.
    const RValue m2 = Handle(Call("ds_map_create", {}));
    Call("ds_map_add", {Handle(m2), S("a"), Num(1)});
    Call("ds_map_add", {Handle(m2), S("b"), Num(2)});
    // An array value put together by hand, holding 9 as its first item, so that appended keys can
    // be told from overwritten ones.
    RValue given;
    given.pRefArray = Array_Create();
    given.flags = 0;
    given.kind = VALUE_ARRAY;
    RValue nine = Num(9);
    Array_SetElement(&given, &nine, nullptr, 0);
    const RValue& keys = Call("ds_map_keys_to_array", {Handle(m2), Handle(given)});
    ASSERT_EQ(RValue_Kind(&keys), uint32_t(VALUE_ARRAY));
    // The same array object comes back, not a copy. Its length is 3, the old item plus the two
    // keys, and the 9 keeps its place in front.
    EXPECT_EQ(keys.pRefArray, given.pRefArray);
    ASSERT_EQ(keys.pRefArray->length, 3);
    EXPECT_EQ(keys.pRefArray->items[0].val, 9);
    // Gives up the test's own hold on the array; given must not be used after this line.
    RValue_FreeIfCounted(&given);
    Call("ds_map_keys_to_array", {Handle(m2), Num(3)});
    EXPECT_EQ(errors.Last(), "expected array got number\n");

    // A text that is refused changes nothing in a list; a map is cleared.
    const RValue& text = Call("ds_list_write", {Handle(l)});
    // Copies the text out of the result into a plain string, which is then read into a second
    // list.
    const std::string written = RefCountedString_Text(text.pRefString);
    Call("ds_list_read", {Handle(l), S("FFFF")});
    EXPECT_EQ(Number("ds_list_size", {Handle(l)}), 6);
    const RValue l2 = Handle(Call("ds_list_create", {}));
    Call("ds_list_read", {Handle(l2), S(written.c_str())});
    EXPECT_EQ(Number("ds_list_size", {Handle(l2)}), 6);
    Call("ds_map_read", {Handle(m2), S("not a map")});
    EXPECT_EQ(Number("ds_map_size", {Handle(m2)}), 0);
}

TEST_F(DsBuiltins, GridStackQueueAndPriorityRows) {
    // A width of 0 is allowed and the height is kept, so the grid has no cell and even [0,0] is
    // out of bounds. A negative size is refused.
    const RValue empty = Handle(Call("ds_grid_create", {Num(0), Num(5)}));
    EXPECT_EQ(Number("ds_grid_width", {Handle(empty)}), 0);
    EXPECT_EQ(Number("ds_grid_height", {Handle(empty)}), 5);
    Errors errors;
    Call("ds_grid_get", {Handle(empty), Num(0), Num(0)});
    EXPECT_EQ(errors.Last(), "Grid 0, index out of bounds reading [0,0] - size is [0,5]\n");
    Call("ds_grid_create", {Num(-1), Num(2)});
    EXPECT_EQ(errors.Last(), "ds_grid_create :: invalid ds_grid size (-1, 2)");

    const RValue g = Handle(Call("ds_grid_create", {Num(10), Num(10)}));
    Call("ds_grid_set", {Handle(g), Num(0), Num(0), Num(3)});
    // The result is the value that was there before, 3, while 7 is what gets stored.
    EXPECT_EQ(Number("ds_grid_set_post", {Handle(g), Num(0), Num(0), Num(7)}), 3);
    EXPECT_EQ(Number("ds_grid_get", {Handle(g), Num(0), Num(0)}), 7);
    // The same text at (2,5) and (3,1) tells the scan orders apart: column by column meets x = 2
    // first and gives (2,5), row by row would meet y = 1 first and give (3,1).
    Call("ds_grid_set", {Handle(g), Num(2), Num(5), S("v")});
    Call("ds_grid_set", {Handle(g), Num(3), Num(1), S("v")});
    EXPECT_EQ(Number("ds_grid_value_x", {Handle(g), Num(0), Num(0), Num(9), Num(9), S("v")}), 2)
        << "columns are scanned first";
    EXPECT_EQ(Number("ds_grid_value_y", {Handle(g), Num(0), Num(0), Num(9), Num(9), S("v")}), 5);

    const RValue s = Handle(Call("ds_stack_create", {}));
    Call("ds_stack_push", {Handle(s), Num(1), Num(2), Num(3)});
    // The stack gives back the last of the three pushed values. The queue below gives the first,
    // and its tail is the last one added.
    EXPECT_EQ(Number("ds_stack_pop", {Handle(s)}), 3);
    const RValue q = Handle(Call("ds_queue_create", {}));
    Call("ds_queue_enqueue", {Handle(q), Num(1), Num(2), Num(3)});
    EXPECT_EQ(Number("ds_queue_dequeue", {Handle(q)}), 1);
    EXPECT_EQ(Number("ds_queue_tail", {Handle(q)}), 3);
    const RValue p = Handle(Call("ds_priority_create", {}));
    // On an empty queue deleting answers 0 but finding answers undefined.
    EXPECT_EQ(Number("ds_priority_delete_min", {Handle(p)}), 0);
    EXPECT_EQ(RValue_Kind(&Call("ds_priority_find_min", {Handle(p)})), uint32_t(VALUE_UNDEFINED));
    // The value comes before its priority. "high" is found because 9 is above 1, not because of
    // its text.
    Call("ds_priority_add", {Handle(p), S("low"), Num(1)});
    Call("ds_priority_add", {Handle(p), S("high"), Num(9)});
    EXPECT_EQ(TextOf(&Call("ds_priority_find_max", {Handle(p)})), "high");
}

TEST_F(DsBuiltins, ReleaseModeGridAccessStaysInsideWithoutWarnings) {
    const RValue g = Handle(Call("ds_grid_create", {Num(2), Num(2)}));
    DS_SetGridAccessChecks(false);
    Errors errors;
    // Just left of the 2 by 2 grid, just past each far edge, and far away in both directions.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {2, 0}, {0, 2}, {100000, 100000}}) {
        Call("ds_grid_set", {Handle(g), Num(x), Num(y), Num(5)});
        EXPECT_EQ(RValue_Kind(&Call("ds_grid_get", {Handle(g), Num(x), Num(y)})), uint32_t(VALUE_UNDEFINED));
    }
    EXPECT_EQ(errors.Count(), 0);
    // Catches a write moved into the grid: had (2,0) been clamped to (1,0), the sum would be at
    // least 5.
    EXPECT_EQ(Number("ds_grid_get_sum", {Handle(g), Num(0), Num(0), Num(1), Num(1)}), 0) << "nothing was stored";
    DS_SetGridAccessChecks(true);
    Call("ds_grid_get", {Handle(g), Num(2), Num(0)});
    EXPECT_EQ(errors.Count(), 1) << "checked again";
}

// ds_grid_to_mp_grid by value and by function(value, x, y), and
// mp_grid_to_ds_grid back.
std::vector<std::vector<double>> g_cellCalls;
// Plays the script function: it records every argument it gets and answers 1 for values above 5,
// so 7 gives 1 and -0.5 gives 0.
void CellIsWall(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    std::vector<double> seen;
    for (int32_t i = 0; i < argc; ++i) seen.push_back(RValue_AsReal(&args[i]));
    g_cellCalls.push_back(seen);
    RValue_SetReal(&result, RValue_AsReal(&args[0]) > 5 ? 1.0 : 0.0);
}

TEST_F(DsBuiltins, GridsToAndFromMotionGrids) {
    // Adds the game rows to the ds rows from SetUp, before the first call below.
    Builtins_RegisterGame();
    const RValue ds = Handle(Call("ds_grid_create", {Num(3), Num(2)}));
    Call("ds_grid_set", {Handle(ds), Num(1), Num(0), Num(7)});
    Call("ds_grid_set", {Handle(ds), Num(2), Num(1), S("x")});  // a text reads as 0
    // Not zero, but it would be after truncation to an integer. The table below expects -1 for
    // this cell, so it must not be truncated first.
    Call("ds_grid_set", {Handle(ds), Num(0), Num(1), Num(-0.5)});
    const int32_t mp = Motion_Grid_Create(0, 0, 3, 2, 8, 8);
    Call("ds_grid_to_mp_grid", {Handle(ds), Num(mp)});
    // Indexed [x][y]: -1 at (1,0) from the 7 and at (0,1) from the -0.5. The text and the cells
    // never set give 0.
    const int32_t want[3][2] = {{0, -1}, {-1, 0}, {0, 0}};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y) EXPECT_EQ(Motion_Grid_GetCell(mp, x, y), want[x][y]) << x << "," << y;

    // The vector outlives the test, so a repeated run would start with old entries.
    g_cellCalls.clear();
    auto* m = new CScriptRef(0, kDefaultMemberKindUnset);
    m->builtinFunction = CellIsWall;
    Call("ds_grid_to_mp_grid", {Handle(ds), Num(mp), Obj(m)});
    // Row by row, arguments value, x, y.
    ASSERT_EQ(g_cellCalls.size(), 6u);
    // Entry y * 3 + x belongs to cell (x, y): entry 1 is (1,0), entry 3 is (0,1).
    EXPECT_EQ(g_cellCalls[1], (std::vector<double>{7, 1, 0}));
    EXPECT_EQ(g_cellCalls[3], (std::vector<double>{-0.5, 0, 1}));
    EXPECT_EQ(Motion_Grid_GetCell(mp, 1, 0), -1);
    // By value this cell was -1. The function answered 0 for -0.5, so its answer alone decides and
    // also clears old cells.
    EXPECT_EQ(Motion_Grid_GetCell(mp, 0, 1), 0);

    Errors errors;
    // Relies on no grid having the index mp + 1 yet, which is why wide is created only afterwards.
    Call("ds_grid_to_mp_grid", {Handle(ds), Num(mp + 1)});
    EXPECT_EQ(errors.Last(), "ds_grid_to_mp_grid :: Invalid source or destination grid");
    const int32_t wide = Motion_Grid_Create(0, 0, 4, 2, 8, 8);
    Call("ds_grid_to_mp_grid", {Handle(ds), Num(wide)});
    EXPECT_EQ(errors.Last(), "ds_grid_to_mp_grid :: Error, grid sizes do not match");
    Call("mp_grid_to_ds_grid", {Num(wide), Handle(ds)});
    EXPECT_EQ(errors.Last(), "Error, grid sizes do not match (mp_grid_to_ds_grid) ");
    Call("mp_grid_to_ds_grid", {Num(mp), Num(99)});
    EXPECT_EQ(errors.Last(), "Invalid source or destination grid");
    Call("mp_grid_to_ds_grid", {Num(mp)});  // the missing argument is refused, not read
    EXPECT_NE(errors.Last().find("argument 2 incorrect type"), std::string::npos) << errors.Last();

    // Back: the text cell is released and every cell holds 0 or -1.
    Call("mp_grid_to_ds_grid", {Num(mp), Handle(ds)});
    EXPECT_EQ(Number("ds_grid_get", {Handle(ds), Num(1), Num(0)}), -1);
    EXPECT_EQ(Number("ds_grid_get", {Handle(ds), Num(2), Num(1)}), 0);
    // The motion grids are not ds containers, so the test frees them itself.
    Motion_Grid_FreeAll();
}

}  // namespace
