// The path builtins of the resource table: their reads, results, missing
// paths and texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Resource.h"
#include "runner/Path/Path.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace {

// Runs the path builtins by name against a path table that starts empty and checks the results
// they give. The first test follows one path through building, editing, reading and duplicating,
// so each expected number rests on the edits before it. The second calls the builtins on a deleted
// slot, on an index outside the table and with a reference of another type, three cases that are
// answered differently. The fixture registers the resource rows before each test and frees the
// function and path tables after it.
constexpr uint32_t kPathRef = 0x01000004;

class PathBuiltins : public ::testing::Test {
protected:
    // Path_Free comes before each test because slot numbers are part of what is checked: the first
    // path must get slot 0 for its duplicate to land in slot 1 and be named __newpath1.
    void SetUp() override {
        Function_FreeTable();
        Builtins_RegisterResource();
        Path_Free();
        saved = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
    }
    void TearDown() override {
        g_ErrorsSuppressed = saved;
        calls.Clear();
        Path_Free();
        Function_FreeTable();
    }
    const RValue& Call(const char* name, std::vector<RValue> args) { return calls.Call(name, std::move(args)); }
    double Number(const char* name, std::vector<RValue> args) {
        const RValue& r = Call(name, std::move(args));
        EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER)) << name;
        return r.val;
    }
    BuiltinCalls calls;
    uint8_t saved = 0;
};

TEST_F(PathBuiltins, BuildEditAndRead) {
    const RValue& added = Call("path_add", {});
    ASSERT_EQ(RValue_Kind(&added), uint32_t(VALUE_REF));
    EXPECT_EQ(RValue_RefType(&added), kPathRef);
    const RValue p = added;
    Call("path_add_point", {p, Num(0), Num(0), Num(100)});
    Call("path_add_point", {p, Num(30), Num(0), Num(50)});
    Call("path_insert_point", {p, Num(1), Num(10), Num(0), Num(100)});
    Call("path_change_point", {p, Num(2), Num(40), Num(0), Num(50)});
    Call("path_set_closed", {p, Num(0)});
    EXPECT_EQ(Number("path_get_number", {p}), 3);
    // The points now lie at x 0, 10 and 40 on an open path, so the length is 40 and half way along
    // it is x 20.
    EXPECT_EQ(Number("path_get_length", {p}), 40);
    EXPECT_EQ(Number("path_get_x", {p, Num(0.5)}), 20);
    EXPECT_EQ(Number("path_get_speed", {p, Num(1)}), 50);
    EXPECT_EQ(Number("path_get_point_x", {p, Num(1)}), 10);
    // An index outside the points still gives an answer: speed 1 for 99, past the end, and x 0 for
    // -1.
    EXPECT_EQ(Number("path_get_point_speed", {p, Num(99)}), 1);  // the default point
    EXPECT_EQ(Number("path_get_point_x", {p, Num(-1)}), 0);
    // Values out of range are not stored as given: kind 5 reads back as 0 and precision 12 as 8.
    Call("path_set_kind", {p, Num(5)});
    EXPECT_EQ(Number("path_get_kind", {p}), 0);
    Call("path_set_precision", {p, Num(12)});
    EXPECT_EQ(Number("path_get_precision", {p}), 8);
    EXPECT_EQ(Number("path_get_closed", {p}), 0);
    Call("path_shift", {p, Num(1), Num(2)});
    Call("path_reverse", {p});
    // The shift moves x 0, 10 and 40 to 1, 11 and 41, and reversing puts 41 first. Neither changes
    // the length, so doubling x below turns 40 into 80.
    EXPECT_EQ(Number("path_get_point_x", {p, Num(0)}), 41);
    Call("path_rescale", {p, Num(2), Num(1)});
    EXPECT_EQ(Number("path_get_length", {p}), 80);
    Call("path_delete_point", {p, Num(0)});
    EXPECT_EQ(Number("path_get_number", {p}), 2);
    Call("path_clear_points", {p});
    EXPECT_EQ(Number("path_get_number", {p}), 0);

    // A duplicate is a plain number; its name is the new slot's.
    const RValue& d = Call("path_duplicate", {p});
    EXPECT_EQ(RValue_Kind(&d), uint32_t(VALUE_NUMBER));
    EXPECT_EQ(d.val, 1);
    const RValue& name = Call("path_get_name", {Num(1)});
    EXPECT_EQ(std::string(RValue_StringText(&name)), "__newpath1");
    EXPECT_EQ(Number("path_exists", {Num(1)}), 1);
    EXPECT_EQ(Number("path_delete", {Num(1)}), 1);
    EXPECT_EQ(Number("path_exists", {Num(1)}), 0);
    EXPECT_EQ(Number("path_exists", {Num(999)}), 0);
    const RValue& gone = Call("path_get_name", {Num(1)});
    EXPECT_EQ(std::string(RValue_StringText(&gone)), "<undefined>");
}

TEST_F(PathBuiltins, MissingPathsAndTheirTexts) {
    const int32_t p = Path_Add();
    Path_Data(p)->AddPoint(1, 1, 100);
    const int32_t empty = Path_Add();
    // Deleting empties the slot but the table keeps its two entries, so index 1 stays in range and
    // the builtins answer it with their own texts or defaults.
    Path_Delete(empty);
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* error;  // null: none
        double result;      // -2: left undefined
    };
    const Case cases[] = {
        {"path_duplicate", {Num(empty)}, "Trying to duplicate non-existing path.", 0},
        {"path_delete", {Num(empty)}, "Trying to delete non-existing path.", 0},
        {"path_assign", {Num(p), Num(empty)}, "Error assigning a path.", -2},
        {"path_assign", {Num(p), Num(p)}, "Error assigning a path.", -2},
        {"path_append", {Num(p), Num(empty)}, "Appending a non-existing path.", -2},
        {"path_append", {Num(empty), Num(p)}, "Appending to non-existing path.", -2},
        {"path_get_kind", {Num(empty)}, nullptr, -1},
        {"path_get_length", {Num(empty)}, nullptr, -1},
        {"path_get_closed", {Num(empty)}, nullptr, 0},
        {"path_get_point_y", {Num(empty), Num(0)}, nullptr, -1},
        {"path_get_y", {Num(empty), Num(0)}, nullptr, -1},
        {"path_add_point", {Num(empty), Num(0), Num(0), Num(100)}, nullptr, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Errors errors;
        const RValue& r = Call(c.name, c.args);
        if (c.error != nullptr) {
            EXPECT_EQ(errors.Last(), c.error);
        } else {
            EXPECT_EQ(errors.Count(), 0);
        }
        if (c.result == -2) {
            EXPECT_EQ(RValue_Kind(&r), uint32_t(VALUE_UNDEFINED));
        } else {
            ASSERT_EQ(RValue_Kind(&r), uint32_t(VALUE_NUMBER));
            EXPECT_EQ(r.val, c.result);
        }
    }
    // p had one point before the loop, and neither assigning it to itself nor appending to or from
    // the empty slot may alter that.
    EXPECT_EQ(Path_Data(p)->GetNumber(), 1) << "the failed appends changed nothing";
    EXPECT_FALSE(Path_Exists(empty));
    // Outside the table: the reference error.
    Errors errors;
    // 7 lies beyond the two slots, so the reference itself is refused, unlike index 1, whose slot
    // is merely empty.
    Call("path_get_length", {Num(7)});
    EXPECT_NE(errors.Last().find("invalid reference to (path) - requested 7 max is 2"), std::string::npos)
        << errors.Last();
    // A reference of another kind is a type error.
    Errors typeErrors;
    // The index p is valid, so it is the type part of the reference that causes the error.
    Call("path_get_length", {Ref(0x01000001, p)});
    EXPECT_GE(typeErrors.Count(), 1);
}

}  // namespace
