// The matrix builders, products, inverse, point transform and the matrix
// stack through their registered rows, against hand-worked values; counts
// and result arrays checked before anything is written.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace matrix_builtins_test {
namespace {

using M = std::vector<double>;
// Runs the matrix builtins by name through the function table and compares their 16-element arrays
// with values worked out by hand. Matrices are stored row by row with the translation in elements
// 12 to 14, and points are row vectors, so in a product the left matrix applies first. Results
// come back either as the return value or in an array passed as the last argument; for the latter
// the test keeps one reference and passes a second to the same array. Failures are checked by
// message and by an undefined result. The matrix stack is global and is cleared after each test.
const M kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class MatrixBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Function_FreeTable();
        // Saved before registration, so TearDown puts back the colour from before the fixture did
        // anything.
        savedColour_ = g_DrawColour;
        Builtins_Register3D();
        savedSuppressed_ = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
    }
    void TearDown() override {
        calls_.Clear();
        // The test holds its own reference to each kept array and has to release it here; the
        // copies passed to calls are separate references.
        for (RValue& v : kept_) RValue_FreeIfCounted(&v);
        kept_.clear();
        g_ErrorsSuppressed = savedSuppressed_;
        g_ErrorNotedWhileSuppressed = 0;
        g_DrawColour = savedColour_;
        // SetUp doesn't clear the stack, so the stack test, which expects an empty one at its
        // start, depends on this.
        MatrixStack_Clear();
        Function_FreeTable();
    }
    const RValue& Call(const char* name, std::vector<RValue> args = {}) { return calls_.Call(name, std::move(args)); }
    static M Values(const RValue& v) {
        // The single -999 has the wrong length for a matrix, so a call that returned no array
        // fails the size check in ExpectMatrix.
        if (RValue_Kind(&v) != VALUE_ARRAY || v.pRefArray == nullptr) return {-999};
        M out;
        for (int32_t i = 0; i < v.pRefArray->length; ++i) out.push_back(RValue_AsReal(&v.pRefArray->items[i]));
        return out;
    }
    // Copies the numbers out at once, so the caller can go on to make other calls without holding
    // on to the returned RValue.
    M A(const char* name, std::vector<RValue> args = {}) { return Values(Call(name, std::move(args))); }
    static RValue Array(const M& values) {
        RValue v{};
        Array_CreateFromReals(&v, int32_t(values.size()), values.data());
        return v;
    }
    // An array the test keeps, passed by a copy that shares its record.
    RValue& Kept(const M& values) { return kept_.emplace_back(Array(values)); }
    // Both values refer to one array record, so what a builtin writes through the copy can be read
    // through the original.
    static RValue Share(const RValue& v) {
        RValue c;
        RValue_CopyInit(&c, &v);
        return c;
    }
    static void ExpectMatrix(const M& got, const M& want, const char* what, double tolerance = 1e-6) {
        // Stops this helper before the loop could index past the shorter matrix. The calling test
        // itself goes on.
        ASSERT_EQ(got.size(), want.size()) << what;
        for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " m" << i;
    }
    static std::vector<RValue> Nums(const M& values) {
        std::vector<RValue> out;
        for (double v : values) out.push_back(Num(v));
        return out;
    }

    BuiltinCalls calls_;
    // Kept returns references into this vector, and a later Kept call may move its elements.
    // Finish with one kept array before making the next, as the tests do.
    std::vector<RValue> kept_;
    uint8_t savedSuppressed_ = 0;
    uint32_t savedColour_ = 0;
};

TEST_F(MatrixBuiltinsTest, BuildComposesRotationsScaleAndTranslation) {
    // The arguments are position, angles in degrees and scale, three numbers each.
    ExpectMatrix(A("matrix_build", Nums({0, 0, 0, 0, 0, 0, 1, 1, 1})), kIdentity, "identity build");
    ExpectMatrix(A("matrix_build_identity", {Num(5)}), kIdentity, "identity, extra argument ignored");
    // The point (1, 0, 0) turns to (0, -1, 0) and is then moved, giving (10, 19, 30).
    ExpectMatrix(A("matrix_build", Nums({10, 20, 30, 0, 0, 90, 1, 1, 1})),
                 {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 10, 20, 30, 1}, "90 degrees about z");
    // The scale applies to the columns, after the rotation.
    ExpectMatrix(A("matrix_build", Nums({0, 0, 0, 0, 0, 90, 2, 1, 1})),
                 {0, -1, 0, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, "scale after rotation");
    // Negated angles about x and y: a point on y turns towards -z for +90
    // about x; a point on x turns towards +z for +90 about y.
    ExpectMatrix(A("matrix_build", Nums({0, 0, 0, 90, 0, 0, 1, 1, 1})),
                 {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}, "90 degrees about x");
    ExpectMatrix(A("matrix_build", Nums({0, 0, 0, 0, 90, 0, 1, 1, 1})),
                 {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1}, "90 degrees about y");

    // A result array of 16 is written in place and the result left alone; one
    // of 15 raises and is left unchanged.
    RValue& out = Kept(M(16, 7.0));
    // The 7s it was filled with differ from every expected element, so an element the call skipped
    // would show.
    std::vector<RValue> args = Nums({1, 2, 3, 0, 0, 0, 1, 1, 1});
    args.push_back(Share(out));
    // With a result array given, the matrix goes there and the return value stays undefined.
    EXPECT_EQ(RValue_Kind(&Call("matrix_build", std::move(args))), VALUE_UNDEFINED);
    ExpectMatrix(Values(out), {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}, "result array");
    RValue& shortOut = Kept(M(15, 7.0));
    args = Nums({1, 2, 3, 0, 0, 0, 1, 1, 1});
    args.push_back(Share(shortOut));
    Errors errors;
    Call("matrix_build", std::move(args));
    EXPECT_EQ(errors.Last(), "matrix_build::Illegal result matrix, expecting an array with 16 elements");
    // The length is checked before the first write, so not even the 15 elements that would fit are
    // touched.
    EXPECT_EQ(Values(shortOut), M(15, 7.0));
    Call("matrix_build", Nums({1, 2, 3}));
    EXPECT_EQ(errors.Last(), "matrix_build::Illegal argument count expected 9 or 10 got 3");
}

TEST_F(MatrixBuiltinsTest, ProjectionsLookAtAndTheirDegenerateCases) {
    // x and y scale by 2/200 and 2/100, and z by 1/(11 - 1). The offset -0.1 maps z = 1 to 0 and z
    // = 11 to 1.
    ExpectMatrix(A("matrix_build_projection_ortho", Nums({200, 100, 1, 11})),
                 {0.01, 0, 0, 0, 0, 0.02, 0, 0, 0, 0, 0.1, 0, 0, 0, -0.1, 1}, "ortho");
    // A zero width has no finite scale, and the orthographic builder answers with the identity.
    // The perspective builder raises an error for the same input, as the cases below show.
    ExpectMatrix(A("matrix_build_projection_ortho", Nums({0, 100, 1, 11})), kIdentity, "ortho of zero width");
    // x is 2 * near / width = 2 / 2 and y is 2 / 4. z is far / (far - near) = 3 / 2, with -near
    // times that as the offset. The 1 in element 11 copies z into w for the perspective divide.
    ExpectMatrix(A("matrix_build_projection_perspective", Nums({2, 4, 1, 3})),
                 {1, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0}, "perspective");
    // far - near is 0 here and would be the divisor.
    ExpectMatrix(A("matrix_build_projection_perspective", Nums({100, 100, 5, 5})), kIdentity, "near equals far");
    // Half of 90 degrees has a tangent of 1, so y scales by 1 and x by 1 / aspect = 0.5. The depth
    // terms match the case above.
    ExpectMatrix(A("matrix_build_projection_perspective_fov", Nums({90, 2, 1, 3})),
                 {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.5, 1, 0, 0, -1.5, 0}, "fov", 1e-6);
    // The eye at z = -10 has to land on the origin, hence the offset of 10. Looking along +z with
    // y up needs no rotation.
    ExpectMatrix(A("matrix_build_lookat", Nums({0, 0, -10, 0, 0, 0, 0, 1, 0})),
                 {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1}, "look-at along z");

    struct Case {
        const char* name;
        M args;
        const char* message;
    } cases[] = {
        {"matrix_build_projection_perspective", {0, 100, 1, 10},
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {"matrix_build_projection_perspective_fov", {0, 1, 1, 10},
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {"matrix_build_projection_perspective_fov", {60, 0, 1, 10},
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {"matrix_build_projection_ortho", {1, 2, 3},
         "matrix_build_projection_ortho::Illegal argument count expected 4 or 5 got 3"},
        {"matrix_build_projection_perspective", {1, 2, 3, 4, 5, 6},
         "matrix_build_projection_perspective::Illegal argument count expected 4 or 5 got 6"},
        {"matrix_build_projection_perspective_fov", {},
         "matrix_build_projection_perspective_fov::Illegal argument count expected 4 or 5 got 0"},
        {"matrix_build_lookat", {1, 2, 3, 4, 5, 6, 7, 8},
         "matrix_build_lookat::Illegal argument count expected 9 or 10 got 8"},
    };
    for (const Case& c : cases) {
        // A new object for each case, so a case that raises nothing can't pass on the message of
        // the one before.
        Errors errors;
        const RValue& r = Call(c.name, Nums(c.args));
        EXPECT_EQ(errors.Last(), c.message) << c.name;
        EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED) << c.name;
    }
}

TEST_F(MatrixBuiltinsTest, MultiplyInverseAndTransform) {
    const M translate = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const M scale = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    // The translation on the left applies first and is then scaled: 5 * 2 = 10, 6 * 3 = 18, 7 * 4
    // = 28.
    ExpectMatrix(A("matrix_multiply", {Array(translate), Array(scale)}),
                 {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 18, 28, 1}, "translation x scale");
    // An all-zero matrix has determinant 0 and no inverse, and the result is undefined rather than
    // an identity.
    EXPECT_EQ(RValue_Kind(&Call("matrix_inverse", {Array(M(16, 0.0))})), VALUE_UNDEFINED);
    ExpectMatrix(A("matrix_inverse", {Array(kIdentity)}), kIdentity, "inverse of the identity");
    // Inverts the product from above: the scales become 1/2, 1/3 and 1/4, and the offsets -10/2,
    // -18/3 and -28/4.
    ExpectMatrix(A("matrix_inverse", {Array({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 10, 18, 28, 1})}),
                 {0.5, 0, 0, 0, 0, 1.0 / 3, 0, 0, 0, 0, 0.25, 0, -5, -6, -7, 1}, "inverse", 1e-5);
    // A singular matrix writes nothing into a result array either.
    RValue& out = Kept(M(16, 7.0));
    Call("matrix_inverse", {Array(M(16, 0.0)), Share(out)});
    EXPECT_EQ(Values(out), M(16, 7.0));

    // Entries that are not reals are converted.
    RValue m = Array(translate);
    // true counts as 1, so x becomes 1 + 1 = 2 where the original matrix would give 6. Without a w
    // argument the result has three numbers.
    RValue_SetBool(&m.pRefArray->items[12], true);
    EXPECT_EQ(A("matrix_transform_vertex", {m, Num(1), Num(2), Num(3)}), (M{2, 8, 10}));
    // w: undefined means 1; the last argument receives four numbers.
    RValue& four = Kept(M(4, 0.0));
    // The undefined value only fills the place of w, so that the result array can be the sixth
    // argument.
    Call("matrix_transform_vertex", {Array(translate), Num(1), Num(2), Num(3), Undefined(), Share(four)});
    EXPECT_EQ(Values(four), (M{6, 8, 10, 1}));
    // With w = 0 the translation drops out and (1, 2, 3) is unchanged, as for a direction. Passing
    // w also makes the result four numbers long.
    EXPECT_EQ(A("matrix_transform_vertex", {Array(translate), Num(1), Num(2), Num(3), Num(0)}), (M{1, 2, 3, 0}));

    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* message;
    };
    // The messages differ in form from builtin to builtin, some without the function's name, so
    // each case spells out the full text.
    std::vector<Case> cases;
    cases.push_back({"matrix_multiply", {Array(kIdentity)}, "Illegal argument count expected 2 or 3 got 1"});
    cases.push_back({"matrix_multiply", {Array(kIdentity), Num(1)}, "Illegal argument type expected array"});
    cases.push_back(
        {"matrix_multiply", {Array(kIdentity), Array(M(15, 1.0))}, "Illegal matrix expected array with 16 elements"});
    cases.push_back({"matrix_multiply", {Array(kIdentity), Array(kIdentity), Array(M(4, 1.0))},
                     "matrix_multiply::Illegal result matrix, expecting an array with 16 elements"});
    cases.push_back({"matrix_inverse", {}, "matrix_inverse: Illegal argument count expected 1 got 0"});
    cases.push_back({"matrix_inverse", {Str("m")}, "matrix_inverse: Illegal argument type expected array"});
    cases.push_back(
        {"matrix_inverse", {Array(M(17, 1.0))}, "matrix_inverse: Illegal matrix expected array with 16 elements"});
    cases.push_back({"matrix_transform_vertex", {Num(1), Num(1), Num(2), Num(3)}, "Illegal argument type"});
    // A short matrix is refused, never read past its end.
    cases.push_back({"matrix_transform_vertex", {Array(M(3, 1.0)), Num(1), Num(2), Num(3)},
                     "matrix_transform_vertex::Illegal matrix, expecting an array with 16 elements (got 3)"});
    cases.push_back({"matrix_transform_vertex", {Array(kIdentity), Num(1), Num(2), Num(3), Num(1), Array(M(3, 1.0))},
                     "matrix_transform_vertex::Illegal result matrix, expecting an array with 4 elements"});
    for (Case& c : cases) {
        Errors errors;
        // The arguments are moved out of the case, so each case can be called only once.
        const RValue& r = Call(c.name, std::move(c.args));
        EXPECT_EQ(errors.Last(), c.message) << c.name;
        EXPECT_EQ(RValue_Kind(&r), VALUE_UNDEFINED) << c.name;
    }
    // Other counts of the transform return nothing and report nothing.
    Errors errors;
    // The empty result alone wouldn't tell this from an error, which is why the count of reported
    // errors is checked as well.
    EXPECT_EQ(RValue_Kind(&Call("matrix_transform_vertex", {Array(kIdentity), Num(1)})), VALUE_UNDEFINED);
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(MatrixBuiltinsTest, StackPushPopSetAndItsLimits) {
    const M translate = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1};
    const M scale = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    EXPECT_EQ(RValue_AsReal(&Call("matrix_stack_is_empty")), 1);
    Call("matrix_stack_push", {Array(scale)});
    Call("matrix_stack_push", {Array(translate)});
    // M x top: the pushed matrix applies first, then the ones below.
    ExpectMatrix(A("matrix_stack_top"), {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 10, 12, 14, 1}, "M x top");
    Call("matrix_stack_pop");
    // The product was stored in an entry of its own, so a pop brings back the earlier matrix
    // exactly, with no inverse involved.
    ExpectMatrix(A("matrix_stack_top"), scale, "after a pop");
    Call("matrix_stack_clear");
    EXPECT_EQ(g_MatrixStackTop, 0);

    // A failed push changes nothing.
    Call("matrix_stack_push", {Array(scale)});
    struct Case {
        RValue arg;
        const char* message;
    } cases[] = {{Str("m"), "matrix_stack_push() - argument must be matrix"},
                 {Array(M(4, 1.0)), "matrix_stack_push() - matrix not valid"}};
    for (Case& c : cases) {
        Errors errors;
        Call("matrix_stack_push", {c.arg});
        EXPECT_EQ(errors.Last(), c.message);
        EXPECT_EQ(g_MatrixStackTop, 1);
        ExpectMatrix(A("matrix_stack_top"), scale, c.message);
    }

    // 50 pushes fill it; the 51st raises and changes nothing.
    Call("matrix_stack_clear");
    // A push without an argument still takes up an entry.
    for (int i = 0; i < 50; ++i) Call("matrix_stack_push");
    EXPECT_EQ(RValue_AsReal(&Call("matrix_stack_is_empty")), 0);
    Errors errors;
    Call("matrix_stack_push", {Array(scale)});
    EXPECT_EQ(errors.Last(), "matrix_stack_push() - stack is full");
    // The depth stays at 50, so the refused push neither wrote an entry nor moved the top.
    EXPECT_EQ(g_MatrixStackTop, 50);
    // set replaces the top; 51 pops give the empty stack with the identity.
    Call("matrix_stack_set", {Array(translate)});
    ExpectMatrix(A("matrix_stack_top"), translate, "set");
    // One pop more than there are entries, to show that the depth stops at 0 instead of going
    // negative.
    for (int i = 0; i < 51; ++i) Call("matrix_stack_pop");
    EXPECT_EQ(RValue_AsReal(&Call("matrix_stack_is_empty")), 1);
    ExpectMatrix(A("matrix_stack_top"), kIdentity, "after 51 pops");
    // set on an empty stack replaces entry 0; a pop resets it.
    Call("matrix_stack_set", {Array(scale)});
    ExpectMatrix(A("matrix_stack_top"), scale, "set on the empty stack");
    Call("matrix_stack_pop");
    ExpectMatrix(A("matrix_stack_top"), kIdentity, "pop of the empty stack");
    Call("matrix_stack_set", {Num(1)});
    // errors is still the object made before the 51st push, so Last has to move on to the newest
    // message each time.
    EXPECT_EQ(errors.Last(), "matrix_stack_set() - expects matrix");
    Call("matrix_stack_set", {Array(M(15, 1.0))});
    EXPECT_EQ(errors.Last(), "matrix_stack_set() - Illegal matrix");
}

}  // namespace
}  // namespace matrix_builtins_test
