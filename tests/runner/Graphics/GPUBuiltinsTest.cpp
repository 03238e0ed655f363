// The GPU state builtins through their registered rows: every wrong count
// raises its own text, leaves its preset result and changes no state; the
// value encodings and read-backs; the ds_map snapshot and its key rules; the
// registration of the "3D.." group.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Function/Function_Debug.h"
#include "runner/Function/Function_Graphics.h"
#include "runner/Graphics/MatrixBuiltins.h"
#include "runner/Graphics/RenderStateManager.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/Support/DsContainers.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

namespace gpu_builtins_test {
namespace {

// Stands in for g_DebugConsole and keeps what is printed. The text grows for the whole life of the
// fixture and nothing here clears it, so a comparison with it covers each console line printed
// since the test began.
struct CapturingConsole : tagIConsole {
    // In a member function the hidden object pointer counts as argument 1, so the format string is
    // argument 2 and the first value is argument 3. With other numbers the compiler would check
    // the wrong parameters.
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3))) {
        char buffer[512];
        va_list a;
        va_start(a, format);
        // The size limit cuts one message at 511 characters plus the terminator. An expected text
        // longer than that could not match.
        std::vsnprintf(buffer, sizeof buffer, format, a);
        va_end(a);
        text += buffer;
    }
    std::string text;
};

// A plain copy of the states the builtins may touch, so that one comparison can prove that a call
// changed nothing. The draw colour and the matrix stack are not part of it; a test that cares
// about those must check them itself.
struct AllStates {
    uint32_t render[kRenderStateCount];
    // Stages are laid end to end: state i of stage t is at t * kSamplerStateCount + i, so stage 0
    // fills the first kSamplerStateCount entries. Snapshot writes with this formula and the
    // restore test reads with it, so the two must stay the same.
    uint32_t sampler[kTextureStageCount * kSamplerStateCount];
    float depth;
    bool cull;
    // Compares member by member. A memcmp over the whole struct would also read the padding after
    // the bool, whose bytes carry no meaning. The float is compared by value, so a NaN depth would
    // make a snapshot differ from itself.
    bool operator==(const AllStates& o) const {
        return std::memcmp(render, o.render, sizeof render) == 0 && std::memcmp(sampler, o.sampler, sizeof sampler) == 0 &&
               depth == o.depth && cull == o.cull;
    }
};

// Gives each test a freshly registered function table and default render states, with errors and
// console output captured. The builtins work on globals, so what a test changes has to be put back
// in TearDown or it leaks into the next test.
class GPUBuiltinsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table is emptied before registering so that it holds the rows of this group and
        // nothing else. The registration test relies on that when it compares the total count and
        // uses row numbers as indices.
        Function_FreeTable();
        Builtins_Register3D();
        RenderStateManager::InitDefaults();
        savedSuppressed_ = g_ErrorsSuppressed;
        // Lets a raised error be noted while the test runs on. The tests that provoke errors on
        // purpose need this, since they go on to check the result and the states after the failing
        // call.
        g_ErrorsSuppressed = 1;
        savedConsole_ = g_DebugConsole;
        g_DebugConsole = &console_;
        savedDepth_ = g_GR_Depth;
        savedCull_ = GR_SpriteCullDisabled;
        savedColour_ = g_DrawColour;
    }
    void TearDown() override {
        calls_.Clear();
        // Destroys the maps recorded by the tests. Doing it here also covers a test that left
        // early through a failed ASSERT.
        for (int32_t m : maps_) DsMap_Destroy(m);
        RenderStateManager::InitDefaults();
        g_ErrorsSuppressed = savedSuppressed_;
        // The deliberate errors of a test may have set this flag, so it is cleared rather than
        // restored. Otherwise the next user of the error state would see an error that was not its
        // own.
        g_ErrorNotedWhileSuppressed = 0;
        // Must be put back before the fixture goes away: console_ is a member, and the global
        // pointer would be left dangling.
        g_DebugConsole = savedConsole_;
        g_GR_Depth = savedDepth_;
        GR_SpriteCullDisabled = savedCull_;
        g_DrawColour = savedColour_;
        MatrixStack_Clear();
        Function_FreeTable();
    }
    // Runs a builtin through its registered name, so the table row is exercised along with the
    // function. The message buffer is emptied first, so a text found afterwards belongs to this
    // call. The result is a reference to a value kept by calls_; read it before making further
    // calls.
    const RValue& Call(const char* name, std::vector<RValue> args = {}) {
        g_LastErrorMessage[0] = 0;
        return calls_.Call(name, std::move(args));
    }
    // Reduces the result to a number and so loses its kind. A test that must tell a number from
    // another kind uses Call and looks at RValue_Kind, as the wrong count test does.
    double N(const char* name, std::vector<RValue> args = {}) { return RValue_AsReal(&Call(name, std::move(args))); }
    std::vector<double> A(const char* name, std::vector<RValue> args = {}) {
        const RValue& v = Call(name, std::move(args));
        std::vector<double> out;
        // A result that is no array, or has no storage, becomes the single entry -999. The
        // comparison in the test then fails with a readable value instead of a null pointer being
        // followed. An empty array gives an empty vector, so the two cases stay distinct.
        if (RValue_Kind(&v) != VALUE_ARRAY || v.pRefArray == nullptr) return {-999};
        for (int32_t i = 0; i < v.pRefArray->length; ++i) out.push_back(RValue_AsReal(&v.pRefArray->items[i]));
        return out;
    }
    // R and S read the manager directly, past the getters under test. A setter and a getter that
    // were wrong in the same way would agree with each other, but not with these.
    static uint32_t R(uint32_t id) { return RenderStateManager::GetRenderState(id); }
    static uint32_t S(uint32_t stage, uint32_t id) { return RenderStateManager::GetSamplerState(stage, id); }
    // Reads every render state, every sampler state of every stage, the depth and the sprite
    // culling flag. Take it again after a deliberate change; a snapshot from before that change no
    // longer proves anything.
    static AllStates Snapshot() {
        AllStates s{};
        for (uint32_t i = 0; i < kRenderStateCount; ++i) s.render[i] = R(i);
        for (uint32_t t = 0; t < kTextureStageCount; ++t)
            for (uint32_t i = 0; i < kSamplerStateCount; ++i) s.sampler[t * kSamplerStateCount + i] = S(t, i);
        s.depth = g_GR_Depth;
        s.cull = GR_SpriteCullDisabled;
        return s;
    }
    // Builds the argument for the array forms, where one array takes the place of the separate
    // numbers.
    static RValue Array(std::vector<double> values) {
        RValue v{};
        Array_CreateFromReals(&v, int32_t(values.size()), values.data());
        return v;
    }
    // Asks the builtin for a snapshot map and records its index for TearDown. Tests should get
    // their maps through here or add them to maps_ themselves, or the map outlives the test.
    int32_t NewState() {
        const int32_t m = int32_t(N("gpu_get_state"));
        maps_.push_back(m);
        return m;
    }

    BuiltinCalls calls_;
    CapturingConsole console_;
    // Indices of the ds_maps that TearDown destroys.
    std::vector<int32_t> maps_;
    uint8_t savedSuppressed_ = 0;
    tagIConsole* savedConsole_ = nullptr;
    float savedDepth_ = 0;
    bool savedCull_ = false;
    uint32_t savedColour_ = 0;
};

TEST_F(GPUBuiltinsTest, AWrongCountRaisesItsTextKeepsThePresetAndChangesNothing) {
    // One row is a call with a wrong number of arguments and what must come of it.
    struct Case {
        const char* name;
        int args;
        // The result left behind by the refused call. In this table every setter has -1. Getters
        // differ by family: most plain states and the filter and repeat getters have 0, while the
        // array getters, gpu_get_blendmode and the mip and anisotropy getters have -1.
        double preset;
        // Compared character by character. The name inside the text is not always the name that
        // was called: both spellings of the colour write getter expect the text with _r, and
        // gpu_set_tex_filter expects gpu_set_texfilter().
        const char* message;
    };
    // Functions that also have an array form are not given a count of 1 here, because one argument
    // is a valid count for them. gpu_set_blendmode_ext gets 3 instead, and gpu_set_fog also gets
    // 3. Array lengths are checked in the later tests.
    const Case cases[] = {
        {"gpu_get_alphatestenable", 1, 0, "gpu_get_alphatestenable() - shouldn't take any arguments"},
        {"gpu_get_alphatestref", 1, 0, "gpu_get_alphatestref() - shouldn't take any arguments"},
        {"gpu_get_blendenable", 1, 0, "gpu_get_blendenable() - shouldn't take any arguments"},
        {"gpu_get_blendmode_src", 1, 0, "gpu_get_blendmode_src() - shouldn't take any arguments"},
        {"gpu_get_blendmode_dest", 1, 0, "gpu_get_blendmode_dest() - shouldn't take any arguments"},
        {"gpu_get_blendmode_srcalpha", 1, 0, "gpu_get_blendmode_srcalpha() - shouldn't take any arguments"},
        {"gpu_get_blendmode_destalpha", 1, 0, "gpu_get_blendmode_destalpha() - shouldn't take any arguments"},
        {"gpu_get_blendmode_ext", 1, -1, "gpu_get_blendmode_ext() - shouldn't take any arguments"},
        {"gpu_get_blendmode_ext_sepalpha", 1, -1, "gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments"},
        {"gpu_get_blendmode", 1, -1, "gpu_get_blendmode() - shouldn't take any arguments"},
        {"gpu_get_blendequation", 1, 0, "gpu_get_blendequation() - shouldn't take any arguments"},
        {"gpu_get_blendequation_sepalpha", 1, -1, "gpu_get_blendequation_sepalpha() - shouldn't take any arguments"},
        {"gpu_get_colorwriteenable", 1, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_colourwriteenable", 1, 0, "gpu_get_colorwriteenable_r() - shouldn't take any arguments"},
        {"gpu_get_cullmode", 1, 0, "gpu_get_cullmode() - shouldn't take any arguments"},
        {"gpu_get_zfunc", 1, 0, "gpu_get_zfunc() - shouldn't take any arguments"},
        {"gpu_get_ztestenable", 1, 0, "gpu_get_ztestenable() - shouldn't take any arguments"},
        {"gpu_get_zwriteenable", 1, 0, "gpu_get_zwriteenable() - shouldn't take any arguments"},
        {"gpu_get_stencil_enable", 1, 0, "gpu_get_stencil_enable() - shouldn't take any arguments"},
        {"gpu_get_stencil_fail", 1, 0, "gpu_get_stencil_fail() - shouldn't take any arguments"},
        {"gpu_get_stencil_depth_fail", 1, 0, "gpu_get_stencil_depth_fail() - shouldn't take any arguments"},
        {"gpu_get_stencil_pass", 1, 0, "gpu_get_stencil_pass() - shouldn't take any arguments"},
        {"gpu_get_stencil_func", 1, 0, "gpu_get_stencil_func() - shouldn't take any arguments"},
        {"gpu_get_stencil_ref", 1, 0, "gpu_get_stencil_ref() - shouldn't take any arguments"},
        {"gpu_get_stencil_read_mask", 1, 0, "gpu_get_stencil_read_mask() - shouldn't take any arguments"},
        {"gpu_get_stencil_write_mask", 1, 0, "gpu_get_stencil_write_mask() - shouldn't take any arguments"},
        {"gpu_get_depth", 1, 0, "gpu_get_depth() - shouldn't take any arguments"},
        {"gpu_get_sprite_cull", 1, 0, "gpu_get_sprite_cull() - shouldn't take any arguments"},
        {"gpu_set_alphatestenable", 0, -1,
         "gpu_set_alphatestenable() - wrong number of parameters (takes a single true/false parameter)"},
        {"gpu_set_alphatestref", 2, -1,
         "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value (0-255) parameter)"},
        {"gpu_set_blendenable", 0, -1,
         "gpu_set_blendenable() - wrong number of parameters (takes a single true/false parameter)"},
        {"gpu_set_blendmode", 0, -1, "gpu_set_blendmode() - should be passed a single parameter"},
        {"gpu_set_blendmode_ext", 3, -1, "gpu_set_blendmode_ext() - should be passed two parameters"},
        {"gpu_set_blendmode_ext_sepalpha", 2, -1,
         "gpu_set_blendmode_ext_sepalpha() - should be passed four parameters"},
        {"gpu_set_blendequation", 2, -1, "gpu_set_blendequation() - should be passed a single parameter"},
        {"gpu_set_blendequation_sepalpha", 1, -1, "gpu_set_blendequation() - should be passed two parameters"},
        {"gpu_set_colorwriteenable", 3, -1, "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_colourwriteenable", 0, -1, "gpu_set_colourwriteenable() - should be passed four parameters"},
        {"gpu_set_cullmode", 0, -1, "gpu_set_cullmode() - should be passed a single parameter"},
        {"gpu_set_zfunc", 0, -1, "gpu_set_zfunc() - should be passed a single parameter"},
        {"gpu_set_ztestenable", 0, -1,
         "gpu_set_ztestenable() - wrong number of parameters (takes a single true/false parameter)"},
        {"gpu_set_zwriteenable", 0, -1,
         "gpu_set_zwriteenable() - wrong number of parameters (takes a single true/false parameter)"},
        {"gpu_set_stencil_enable", 0, -1, "gpu_set_stencil_enable() - should be passed a single parameter"},
        {"gpu_set_stencil_fail", 0, -1, "gpu_set_stencil_fail() - should be passed a single parameter"},
        {"gpu_set_stencil_depth_fail", 0, -1, "gpu_set_stencil_depth_fail() - should be passed a single parameter"},
        {"gpu_set_stencil_pass", 0, -1, "gpu_set_stencil_pass() - should be passed a single parameter"},
        {"gpu_set_stencil_func", 0, -1, "gpu_set_stencil_func() - should be given a single parameter"},
        {"gpu_set_stencil_ref", 0, -1, "gpu_set_stencil_ref() - should be given a single parameter"},
        {"gpu_set_stencil_read_mask", 0, -1, "gpu_set_stencil_read_mask() - should be given a single parameter"},
        {"gpu_set_stencil_write_mask", 0, -1, "gpu_set_stencil_write_mask() - should be given a single parameter"},
        {"gpu_set_fog", 3, -1, "gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))"},
        {"gpu_set_depth", 0, -1, "gpu_set_depth() - wrong number of parameters (takes a single numeric parameter)"},
        {"gpu_set_sprite_cull", 0, -1, "gpu_set_sprite_cull() - should be given a single parameter"},
        {"gpu_get_texfilter", 1, 0, "gpu_get_texfilter() - shouldn't take any arguments"},
        {"gpu_get_tex_filter_ext", 0, 0, "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"},
        {"gpu_set_tex_filter", 0, -1, "gpu_set_texfilter() - should be passed a single parameter"},
        {"gpu_set_texfilter_ext", 1, -1, "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"},
        {"gpu_get_tex_repeat", 1, 0, "gpu_get_texrepeat() - shouldn't take any arguments"},
        {"gpu_get_texrepeat_ext", 2, 0, "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"},
        {"gpu_set_texrepeat", 0, -1, "gpu_set_texrepeat() - should be passed a single parameter"},
        {"gpu_set_tex_repeat_ext", 1, -1,
         "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"},
        {"gpu_get_tex_mip_filter", 1, -1, "gpu_get_texmipfilter() - shouldn't take any arguments"},
        {"gpu_get_tex_mip_filter_ext", 0, -1,
         "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take stage index"},
        {"gpu_set_tex_mip_filter", 0, -1, "gpu_set_texmipfilter() - should be passed a single parameter"},
        {"gpu_set_tex_mip_filter_ext", 1, -1,
         "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be (stage,filter)"},
        {"gpu_get_tex_mip_bias", 1, -1, "gpu_get_texmipbias() - shouldn't take any parameters"},
        {"gpu_get_tex_mip_bias_ext", 0, -1,
         "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage index"},
        {"gpu_set_tex_mip_bias", 0, -1, "gpu_set_texmipbias() - should be passed a single parameter"},
        {"gpu_set_tex_mip_bias_ext", 1, -1,
         "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"},
        {"gpu_get_tex_min_mip", 1, -1, "gpu_get_texminmip() - shouldn't take any parameters"},
        {"gpu_get_tex_min_mip_ext", 0, -1,
         "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage index"},
        {"gpu_set_tex_min_mip", 0, -1, "gpu_set_texminmip() - should be passed a single parameter"},
        {"gpu_set_tex_min_mip_ext", 1, -1,
         "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"},
        {"gpu_get_tex_max_mip", 1, -1, "gpu_get_texmaxmip() - shouldn't take any parameters"},
        {"gpu_get_tex_max_mip_ext", 0, -1, "gpu_get_texmaxmip_ext() - should take stage index"},
        {"gpu_set_tex_max_mip", 0, -1, "gpu_set_texmaxmip() - should be passed a single parameter"},
        {"gpu_set_tex_max_mip_ext", 1, -1,
         "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"},
        {"gpu_get_tex_max_aniso", 1, -1, "gpu_get_texmaxaniso() - shouldn't take any parameters"},
        {"gpu_get_tex_max_aniso_ext", 2, -1, "gpu_get_texmaxaniso_ext() - should take stage index"},
        {"gpu_set_tex_max_aniso", 0, -1, "gpu_set_texmaxaniso() - should be passed a single parameter"},
        {"gpu_set_tex_max_aniso_ext", 1, -1,
         "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be (stage,maxaniso)"},
        {"gpu_get_tex_mip_enable", 1, -1, "gpu_get_texmipenable() - shouldn't take any parameters"},
        {"gpu_get_tex_mip_enable_ext", 0, -1, "gpu_get_texmipenable_ext() - should take stage index"},
        {"gpu_set_tex_mip_enable", 0, -1, "gpu_set_texmipenable() - should be passed a single parameter"},
        {"gpu_set_tex_mip_enable_ext", 1, -1,
         "gpu_set_texmipenable_ext() - incorrect number of parameters, should be (stage,mipenable)"},
        {"gpu_set_state", 0, -1, "gpu_set_state() - wrong number of arguments - should take ds_map"},
    };
    for (const Case& c : cases) {
        // Taken anew for each row, so a change is reported under the name of the call that made it
        // and does not make the rows after it fail.
        const AllStates before = Snapshot();
        // Declared inside the loop so that the count starts again for each row; the check below
        // wants exactly one error per call.
        Errors errors;
        // Arguments that would change state if they were read.
        std::vector<RValue> args;
        for (int i = 0; i < c.args; ++i) args.push_back(Num(3));
        const RValue& r = Call(c.name, std::move(args));
        EXPECT_EQ(errors.Count(), 1) << c.name;
        EXPECT_EQ(errors.Last(), c.message) << c.name;
        // The kind is checked apart from the value because the conversion to a number alone could
        // hide a result of another kind.
        EXPECT_EQ(RValue_Kind(&r), VALUE_NUMBER) << c.name;
        EXPECT_EQ(RValue_AsReal(&r), c.preset) << c.name;
        EXPECT_TRUE(before == Snapshot()) << c.name;
    }
}

TEST_F(GPUBuiltinsTest, BlendPresetsEquationsAndTheirReadBack) {
    // The mode passed in, the internal factors and equation it must produce, and the mode read
    // back. Mode 5 shares the factors 5 and 2 with mode 1 and differs in the equation, 2 against
    // 0, yet reads back as 1: the getter goes by the factors. Mode 4 reads back as -1. Modes 7 and
    // -1 get the values of mode 0.
    struct Case {
        double mode;
        uint32_t src, dst, equation;
        double readBack;
    } cases[] = {{0, 5, 6, 0, 0}, {1, 5, 2, 0, 1}, {2, 5, 4, 0, 2}, {3, 1, 4, 0, 3},
                 {4, 2, 2, 3, -1}, {5, 5, 2, 2, 1}, {7, 5, 6, 0, 0}, {-1, 5, 6, 0, 0}};
    for (const Case& c : cases) {
        // Set to 1 first, so the 0 expected below proves that the call clears the separate alpha
        // state. Without this the check could pass on a value that was already 0.
        RenderStateManager::SetRenderState(33, 1);
        // Setters leave the preset -1 as their result on success too, so the result does not tell
        // whether a call was accepted.
        EXPECT_EQ(N("gpu_set_blendmode", {Num(c.mode)}), -1);
        // States 6 and 7 hold the colour factors, 34 and 35 the alpha factors, 36 and 37 the
        // colour and alpha equations. A preset must write both halves alike, or the alpha half
        // would keep the values of the previous mode.
        EXPECT_EQ(R(6), c.src) << c.mode;
        EXPECT_EQ(R(7), c.dst) << c.mode;
        EXPECT_EQ(R(34), c.src) << c.mode;
        EXPECT_EQ(R(35), c.dst) << c.mode;
        EXPECT_EQ(R(36), c.equation) << c.mode;
        EXPECT_EQ(R(37), c.equation) << c.mode;
        EXPECT_EQ(R(33), 0u) << c.mode;
        EXPECT_EQ(N("gpu_get_blendmode"), c.readBack) << c.mode;
    }
    // Differing alpha factors read back as no preset; sepalpha sets state 33.
    N("gpu_set_blendmode_ext_sepalpha", {Num(5), Num(6), Num(2), Num(2)});
    // The colour factors 5 and 6 with equal alpha factors would read back as mode 0. The alpha
    // pair 2 and 2 is what turns the answer into -1.
    EXPECT_EQ(N("gpu_get_blendmode"), -1);
    EXPECT_EQ(R(33), 1u);
    EXPECT_EQ(A("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 6, 2, 2}));
    // The shorter getter returns the colour pair and says nothing about the alpha pair, which is 2
    // and 2 at this point.
    EXPECT_EQ(A("gpu_get_blendmode_ext"), (std::vector<double>{5, 6}));
    // The array forms: extra entries of the ext array are ignored; sepalpha
    // wants exactly four.
    N("gpu_set_blendmode_ext", {Array({5, 6, 9})});
    // The two colour factors are copied to the alpha pair, replacing the 2 and 2 set above; the
    // third entry, 9, appears nowhere.
    EXPECT_EQ(A("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{5, 6, 5, 6}));
    // The call with separate alpha left this state at 1, so the 0 shows that the plain form
    // switches it off again.
    EXPECT_EQ(R(33), 0u);
    Errors errors;
    N("gpu_set_blendmode_ext", {Array({5})});
    EXPECT_EQ(errors.Last(), "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
    // Five entries are refused here, while three were accepted by the two-factor form above. The
    // two length rules differ: at least two there, exactly four here.
    N("gpu_set_blendmode_ext_sepalpha", {Array({2, 1, 1, 2, 0})});
    EXPECT_EQ(errors.Last(), "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
    N("gpu_set_blendmode_ext_sepalpha", {Array({2, 1, 1, 2})});
    EXPECT_EQ(A("gpu_get_blendmode_ext_sepalpha"), (std::vector<double>{2, 1, 1, 2}));

    // Equations: script codes to internal codes and back.
    const uint32_t internal[] = {0, 0, 4, 1, 3, 2, 0};  // script codes 0 .. 6
    // What the getter returns after each code. Codes 1 to 5 come back unchanged, while 0 and 6
    // come back as 1 because they share its internal value.
    const double back[] = {1, 1, 2, 3, 4, 5, 1};
    for (int code = 0; code <= 6; ++code) {
        N("gpu_set_blendequation", {Num(code)});
        EXPECT_EQ(R(36), internal[code]) << code;
        EXPECT_EQ(R(37), internal[code]) << code;
        EXPECT_EQ(N("gpu_get_blendequation"), back[code]) << code;
    }
    // Two different codes show that colour and alpha are not swapped: 3 becomes 1 in state 36 and
    // 5 becomes 2 in state 37, and the getter turns them back into 3 and 5.
    N("gpu_set_blendequation_sepalpha", {Num(3), Num(5)});
    EXPECT_EQ(R(36), 1u);
    EXPECT_EQ(R(37), 2u);
    EXPECT_EQ(R(33), 1u);
    EXPECT_EQ(A("gpu_get_blendequation_sepalpha"), (std::vector<double>{3, 5}));
}

TEST_F(GPUBuiltinsTest, StateEncodingsAndChecks) {
    // The depth test keeps the number as given and its getter reduces it to 0 or 1. The depth
    // write below reduces it when it is set, so its state already holds 1. Code that reads state 1
    // directly must test for non-zero, not for 1.
    N("gpu_set_ztestenable", {Num(2)});
    EXPECT_EQ(R(1), 2u);
    EXPECT_EQ(N("gpu_get_ztestenable"), 1);
    N("gpu_set_zwriteenable", {Num(2)});
    EXPECT_EQ(R(4), 1u);
    N("gpu_set_cullmode", {Num(7)});  // not range-tested
    EXPECT_EQ(N("gpu_get_cullmode"), 7);
    // -1 is stored as 32 set bits and must be returned as an unsigned number. Read as signed it
    // would come back as -1.
    N("gpu_set_stencil_write_mask", {Num(-1)});
    EXPECT_EQ(N("gpu_get_stencil_write_mask"), 4294967295.0);

    // Write mask: each channel non-zero counts; the array form wants four.
    N("gpu_set_colourwriteenable", {Num(1), Num(0), Num(5), Num(0)});
    EXPECT_EQ(R(24), 5u);
    EXPECT_EQ(A("gpu_get_colorwriteenable"), (std::vector<double>{1, 0, 1, 0}));
    N("gpu_set_colorwriteenable", {Array({0, 1, 0, 1})});
    EXPECT_EQ(R(24), 10u);

    // Stencil operations and comparison: 1 to 8, else refused and kept.
    Errors errors;
    for (const char* name : {"gpu_set_stencil_fail", "gpu_set_stencil_depth_fail", "gpu_set_stencil_pass"}) {
        N(name, {Num(9)});
        EXPECT_EQ(errors.Last(), "Invalid argument stencil_op - should be one of the stencilop_* constants") << name;
        // 0 is just below the valid range and 9 just above it, so both ends are tested. The
        // accepted 8 comes last and is the value the states must hold afterwards.
        N(name, {Num(0)});
        N(name, {Num(8)});
    }
    N("gpu_set_stencil_func", {Num(0)});
    EXPECT_EQ(errors.Last(), "Invalid argument cmp_func - should be one of the cmpfunc_* constants");
    // Two refusals for each of the three stencil operations make six, and the comparison function
    // adds the seventh. An accepted value that raised an error would also show up here.
    EXPECT_EQ(errors.Count(), 7);
    N("gpu_set_stencil_func", {Num(3)});
    EXPECT_EQ(R(26), 8u);
    EXPECT_EQ(R(27), 8u);
    EXPECT_EQ(R(28), 8u);
    EXPECT_EQ(N("gpu_get_stencil_func"), 3);

    // Fog: 255 in the top byte; off keeps colour, start and end.
    N("gpu_set_fog", {Num(1), Num(255), Num(10), Num(100)});
    // The colour 255 is 0x000000FF; with 255 in the top byte it becomes 0xFF0000FF, which is
    // 4278190335 when read as unsigned.
    EXPECT_EQ(A("gpu_get_fog"), (std::vector<double>{1, 4278190335.0, 10, 100}));
    // The first entry switches fog off, so the other three must not be stored. The getter
    // therefore still shows the colour and the distances 10 and 100 from the call before.
    N("gpu_set_fog", {Array({0, 0x00FF00, 1, 2})});
    EXPECT_EQ(A("gpu_get_fog"), (std::vector<double>{0, 4278190335.0, 10, 100}));
    N("gpu_set_fog", {Array({1, 0, 0})});
    EXPECT_EQ(errors.Last(), "gpu_set_fog() - invalid array (must be 4 values)");
    // The refused array began with 1. State 13, the fog switch, is still 0, so the length is
    // tested before anything is written.
    EXPECT_EQ(R(13), 0u);

    // Depth as a float; sprite culling inverted.
    N("gpu_set_depth", {Num(0.1)});
    // The depth passes through a float, so 0.1 comes back as the nearest float, about
    // 0.1000000015. Comparing with the double 0.1 would fail.
    EXPECT_EQ(N("gpu_get_depth"), double(0.1f));
    N("gpu_set_sprite_cull", {Bool(false)});
    // The global says that culling is disabled, the builtins speak of it as enabled. Both
    // directions have to invert, or a value set by script would not read back the same.
    EXPECT_TRUE(GR_SpriteCullDisabled);
    EXPECT_EQ(N("gpu_get_sprite_cull"), 0);
    N("gpu_set_sprite_cull", {Bool(true)});
    EXPECT_EQ(N("gpu_get_sprite_cull"), 1);
}

TEST_F(GPUBuiltinsTest, SamplerStages) {
    // All-stage setters reach the eight stages; filter and repeat write both
    // of their states.
    N("gpu_set_tex_filter", {Bool(false)});
    N("gpu_set_texrepeat", {Bool(true)});
    for (uint32_t t = 0; t < 8; ++t) {
        // States 0 and 1 belong to the filter, 2 and 3 to the repeat. Repeat is stored the other
        // way round: true gives 0 here, and false gives 1 further down.
        EXPECT_EQ(S(t, 0), 0u);
        EXPECT_EQ(S(t, 1), 0u);
        EXPECT_EQ(S(t, 2), 0u);
        EXPECT_EQ(S(t, 3), 0u);
    }
    EXPECT_EQ(N("gpu_get_tex_filter"), 0);
    EXPECT_EQ(N("gpu_get_texrepeat"), 1);
    // Odd stages get filtering and even stages do not, so a write that lands in a neighbouring
    // stage breaks the pattern. All stages are written before any is read, which also catches a
    // later write that disturbs an earlier stage.
    for (int t = 0; t < 8; ++t) {
        N("gpu_set_tex_filter_ext", {Num(t), Bool(t % 2 == 1)});
        N("gpu_set_tex_repeat_ext", {Num(t), Bool(false)});
    }
    for (int t = 0; t < 8; ++t) {
        EXPECT_EQ(N("gpu_get_tex_filter_ext", {Num(t)}), t % 2) << t;
        // The same stage is read under the second spelling of the name, which must give the same
        // answer.
        EXPECT_EQ(N("gpu_get_texfilter_ext", {Num(t)}), t % 2) << t;
        EXPECT_EQ(S(uint32_t(t), 3), 1u) << t;
    }
    // Stages outside 0 to 7 (read unsigned) are ignored; getters keep their
    // preset.
    const AllStates before = Snapshot();
    // 8 is the first stage past the end. The -1 in the next call becomes 4294967295 when read as
    // unsigned, so a single upper bound refuses it too.
    N("gpu_set_tex_mip_bias_ext", {Num(8), Num(2)});
    N("gpu_set_tex_mip_filter_ext", {Num(-1), Num(2)});
    EXPECT_TRUE(before == Snapshot());
    EXPECT_EQ(N("gpu_get_texfilter_ext", {Num(8)}), 0);
    // The presets differ: 0 for the filter getter, -1 for the mip bias getter. The bias of stage 0
    // is still 0 here, so -1 can not have come from reading that stage instead.
    EXPECT_EQ(N("gpu_get_tex_mip_bias_ext", {Num(-1)}), -1);

    // Floats stored as bit patterns; ints unchanged.
    N("gpu_set_tex_mip_bias_ext", {Num(3), Num(-0.5)});
    EXPECT_EQ(N("gpu_get_tex_mip_bias_ext", {Num(3)}), -0.5);
    // A getter without a stage argument reads stage 0, which the call for stage 3 did not touch.
    EXPECT_EQ(N("gpu_get_tex_mip_bias"), 0);
    // The setter without a stage writes all stages and is read back at stage 7, the last one. The
    // maximum is set for that same stage alone, so minimum and maximum must not share a state.
    N("gpu_set_tex_min_mip", {Num(1.5)});
    N("gpu_set_tex_max_mip_ext", {Num(7), Num(4.25)});
    EXPECT_EQ(N("gpu_get_tex_min_mip_ext", {Num(7)}), 1.5);
    EXPECT_EQ(N("gpu_get_tex_max_mip_ext", {Num(7)}), 4.25);
    N("gpu_set_tex_mip_filter", {Num(2)});
    N("gpu_set_tex_mip_enable_ext", {Num(5), Num(1)});
    EXPECT_EQ(N("gpu_get_tex_mip_filter_ext", {Num(6)}), 2);
    EXPECT_EQ(N("gpu_get_tex_mip_enable_ext", {Num(5)}), 1);
    EXPECT_EQ(N("gpu_get_tex_mip_enable"), 2);  // stage 0 keeps the default

    // Anisotropy 1 to 16; outside prints the console line only, also for a
    // bad stage.
    Errors errors;
    // Taken again because the calls above changed mip states; the earlier snapshot would no longer
    // match.
    const AllStates kept = Snapshot();
    for (double v : {0.0, 17.0}) N("gpu_set_tex_max_aniso", {Num(v)});
    // Both arguments are bad, yet the line about the value is expected. The value is therefore
    // tested before the stage, and a bad stage does not silence the message.
    N("gpu_set_tex_max_aniso_ext", {Num(9), Num(0)});
    EXPECT_TRUE(kept == Snapshot());
    // This range check reports through the console and raises no error, unlike the stencil range
    // checks, which raise one.
    EXPECT_EQ(errors.Count(), 0);
    // Three refused values, three equal lines; the form with a stage prints the name without _ext
    // as well. Since the console keeps everything, this also shows that no earlier call in the
    // test printed a line.
    EXPECT_EQ(console_.text, std::string("gpu_set_tex_max_aniso() - value must be between 1 and 16\n") +
                                 "gpu_set_tex_max_aniso() - value must be between 1 and 16\n"
                                 "gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
    N("gpu_set_tex_max_aniso", {Num(4)});
    // 16 is the highest value allowed and must be accepted. It replaces the 4 in stage 2 and
    // leaves the other seven stages alone.
    N("gpu_set_tex_max_aniso_ext", {Num(2), Num(16)});
    for (uint32_t t = 0; t < 8; ++t) EXPECT_EQ(S(t, 8), t == 2 ? 16u : 4u) << t;
    EXPECT_EQ(N("gpu_get_tex_max_aniso"), 4);
    EXPECT_EQ(N("gpu_get_tex_max_aniso_ext", {Num(2)}), 16);
}

TEST_F(GPUBuiltinsTest, PushAndPopRestoreTheRequestedStates) {
    // Set before the push so that the saved value is a chosen one. After the pop the state must be
    // 1 again, not the 2 set in between.
    N("gpu_set_cullmode", {Num(1)});
    Call("gpu_push_state", {Num(5)});  // extra arguments ignored
    N("gpu_set_cullmode", {Num(2)});
    N("gpu_set_tex_filter_ext", {Num(4), Bool(true)});
    Call("gpu_pop_state");
    EXPECT_EQ(R(8), 1u);
    // Stage 4 was untouched before the push, so restoring it means going back to the default.
    // Sampler states are saved along with render states.
    EXPECT_EQ(S(4, 0), g_SamplerStateDefaults[0]);
    // The number of saved levels is back at 0, so the push has been fully taken off by the pop.
    EXPECT_EQ(g_RenderStateManager.depth, 0);
}

TEST_F(GPUBuiltinsTest, SnapshotKeysValuesAndApplying) {
    // The fog and mip values are set before the snapshot is made, so the map must carry current
    // states and not defaults. 2.5 and 7.5 have fractions, which would expose a float stored as
    // its bit pattern or cut to an integer.
    N("gpu_set_fog", {Num(1), Num(0x123456), Num(2.5), Num(300)});
    N("gpu_set_tex_max_mip_ext", {Num(3), Num(7.5)});
    const int32_t m = NewState();
    {
        // Held while the map pointer is in use. The block ends before the test calls builtins
        // again, so the lock is not kept across gpu_set_state, which needs the same map.
        DsMutexHold lock;
        CDS_Map* map = GetDsMap(m);
        ASSERT_NE(map, nullptr);
        // The exact size catches a key that is missing, added or written twice under one name. It
        // has to change together with the set of keys.
        EXPECT_EQ(map->Size(), 106);
        // Looks a key up by its text. The temporary key can be freed before the value is read,
        // because the pair found belongs to the map. A missing key gives -999, a value that none
        // of the expected entries has.
        auto value = [&](const char* key) {
            RValue k = Str(key);
            const DsMapPair* p = map->Find(&k);
            RValue_FreeIfCounted(&k);
            return p != nullptr ? RValue_AsReal(&p->value) : -999.0;
        };
        EXPECT_EQ(value("fogstart"), 2.5);  // floats as floats
        EXPECT_EQ(value("fogend"), 300);
        EXPECT_EQ(value("fogcolor"), double(0xFF123456u));
        EXPECT_EQ(value("maxmip3"), 7.5);
        EXPECT_EQ(value("maxmip0"), 16);
        EXPECT_EQ(value("stencilreadmask"), 4294967295.0);
        EXPECT_EQ(value("mipmip7"), 0);
        // Sampler keys in a snapshot carry their stage number, as maxmip3 does, so the bare name
        // is absent.
        EXPECT_EQ(value("magfilter"), -999);
    }

    // Change every keyed state, and the equations, then restore.
    const AllStates saved = Snapshot();
    // Flipping fixed bits makes each touched state differ from its saved value whatever that was,
    // so no state can look restored by chance. Adding 3 does the same for the samplers below. The
    // equations, 36 and 37, are left out here and set through their builtin.
    for (uint32_t i = 0; i < kRenderStateCount; ++i)
        if (i != 21 && i != 36 && i != 37) RenderStateManager::SetRenderState(i, R(i) ^ 0x5A);
    for (uint32_t t = 0; t < 8; ++t)
        for (uint32_t i = 0; i < kSamplerStateCount; ++i) RenderStateManager::SetSamplerState(t, i, S(t, i) + 3);
    N("gpu_set_blendequation", {Num(5)});
    EXPECT_EQ(N("gpu_set_state", {Num(m)}), -1);
    // Walks the key table instead of all states, since a state without a key is not carried by the
    // map and can not be restored from it.
    for (const RenderStateKey& k : g_RenderStateKeys) EXPECT_EQ(R(k.id), saved.render[k.id]) << k.key;
    for (uint32_t t = 0; t < 8; ++t)
        for (uint32_t i = 0; i < kSamplerStateCount; ++i)
            EXPECT_EQ(S(t, i), saved.sampler[t * kSamplerStateCount + i]) << t << " " << i;
    // Script code 5 is stored as 2. Finding it still there after the restore is the proof that
    // applying the map leaves the equation alone.
    EXPECT_EQ(R(36), 2u);  // equations are not in the snapshot
}

TEST_F(GPUBuiltinsTest, AppliedKeysFollowTheKeyRules) {
    const int32_t m = NewState();
    {
        DsMutexHold lock;
        CDS_Map* map = GetDsMap(m);
        // Replaces the end of the fog range in an otherwise unchanged snapshot, so applying the
        // map should alter that one state.
        RValue k = Str("fogend"), v = Num(55.5);
        map->Set(&k, &v);
        RValue_FreeIfCounted(&k);
        // State 12 is 1 at this point. If the number 12 were taken as a state id, applying the map
        // would set it to 0 and the comparison below would fail.
        RValue number = Num(12), one = Num(0);  // a key that is not a string: skipped
        map->Set(&number, &one);
    }
    const AllStates before = Snapshot();
    N("gpu_set_state", {Num(m)});
    AllStates after = Snapshot();
    uint32_t bits;
    const float f = 55.5f;
    // The state holds the float as its bits, so the expected value is built the same way: 55.5f is
    // 0x425E0000. Copying the bytes avoids reading a float through an integer pointer, which the
    // language does not allow.
    std::memcpy(&bits, &f, sizeof bits);
    EXPECT_EQ(after.render[18], bits);
    // The one expected difference is taken out of the copy, so comparing the whole snapshots then
    // proves that nothing else moved.
    after.render[18] = before.render[18];
    EXPECT_TRUE(before == after) << "only state 18 changes";

    // A key made of a sampler key and a stage; no number means stage 0.
    const int32_t m2 = int32_t(DsMap_Create());
    maps_.push_back(m2);
    DsMap_AddReal(m2, "magfilter3", 0);
    DsMap_AddReal(m2, "minfilter", 0);
    // A space between key and stage number is accepted, so this reaches stage 5, as the bias read
    // back below confirms.
    DsMap_AddReal(m2, "mipbias 5", 1.5);
    DsMap_AddReal(m2, "addressu9", 0);  // stage outside 0 to 7: ignored
    DsMap_AddReal(m2, "blendenablex", 0);  // not a key
    N("gpu_set_state", {Num(m2)});
    for (uint32_t t = 0; t < 8; ++t) {
        // magfilter3 changes state 0 of stage 3, and minfilter without a number changes state 1 of
        // stage 0. State 2 stays 1 everywhere because stage 9 was refused, not wrapped round or
        // limited to the last stage.
        EXPECT_EQ(S(t, 0), t == 3 ? 0u : 1u) << t;
        EXPECT_EQ(S(t, 1), t == 0 ? 0u : 1u) << t;
        EXPECT_EQ(S(t, 2), 1u) << t;
    }
    EXPECT_EQ(N("gpu_get_tex_mip_bias_ext", {Num(5)}), 1.5);
    // State 12 is still 1: blendenablex does not count as blendenable with something after it, so
    // a key for a render state has to match in full.
    EXPECT_EQ(R(12), 1u);

    Errors errors;
    // An index with no map behind it must raise the error and not be treated as an empty map.
    N("gpu_set_state", {Num(9999)});
    EXPECT_EQ(errors.Last(), "gpu_set_state() - ds_map index is invalid");
}

TEST_F(GPUBuiltinsTest, TextureFlushAddsItsEventMessage) {
    const bool saved = g_DebuggerMessagesOn;
    g_DebuggerMessagesOn = true;
    // The list is global and may hold messages from before this test; the counts below need it
    // empty.
    g_DebugEventMessages.clear();
    EXPECT_EQ(N("draw_texture_flush"), 0);
    // An ASSERT, because the next lines read entry 0 and must not run on an empty list.
    ASSERT_EQ(g_DebugEventMessages.size(), 1u);
    EXPECT_EQ(g_DebugEventMessages[0].category, 4);
    EXPECT_EQ(g_DebugEventMessages[0].text, "Flushed all textures");
    g_DebuggerMessagesOn = false;  // the header's switch silences it
    N("draw_texture_flush");
    // Still the one message from the first call, so the second flush added nothing while the
    // switch was off.
    EXPECT_EQ(g_DebugEventMessages.size(), 1u);
    g_DebugEventMessages.clear();
    g_DebuggerMessagesOn = saved;
    EXPECT_EQ(N("draw_flush", {Num(1)}), 0);
}

TEST_F(GPUBuiltinsTest, RegistrationOrderCountsAndStartState) {
    // Names and declared counts in registration order; the position in this list is the function
    // index. A row put in the middle shifts all rows after it. The count -1 appears on functions
    // with more than one form, such as gpu_set_fog, which takes four numbers or one array.
    const std::vector<std::pair<const char*, int>> rows = {
        {"matrix_get", -1}, {"matrix_set", 2}, {"matrix_build_identity", 0}, {"matrix_build", -1},
        {"matrix_build_lookat", -1}, {"matrix_build_projection_ortho", -1},
        {"matrix_build_projection_perspective", -1}, {"matrix_build_projection_perspective_fov", -1},
        {"matrix_multiply", -1}, {"matrix_transform_vertex", 4}, {"matrix_inverse", -1}, {"draw_texture_flush", 0},
        {"draw_flush", 0}, {"matrix_stack_push", 0}, {"matrix_stack_pop", 0}, {"matrix_stack_set", 1},
        {"matrix_stack_clear", 0}, {"matrix_stack_top", 0}, {"matrix_stack_is_empty", 0},
        {"gpu_set_sprite_cull", 1}, {"gpu_set_stencil_enable", 1}, {"gpu_set_stencil_func", 1},
        {"gpu_set_stencil_ref", 1}, {"gpu_set_stencil_read_mask", 1}, {"gpu_set_stencil_write_mask", 1},
        {"gpu_set_stencil_fail", 1}, {"gpu_set_stencil_depth_fail", 1}, {"gpu_set_stencil_pass", 1},
        {"gpu_set_blendenable", 1}, {"gpu_set_depth", 1}, {"gpu_set_ztestenable", 1}, {"gpu_set_zfunc", 1},
        {"gpu_set_zwriteenable", 1}, {"gpu_set_fog", -1}, {"gpu_set_cullmode", 1}, {"gpu_set_blendmode", 1},
        {"gpu_set_blendmode_ext", -1}, {"gpu_set_blendmode_ext_sepalpha", -1}, {"gpu_set_blendequation", 1},
        {"gpu_set_blendequation_sepalpha", 1}, {"gpu_set_colorwriteenable", -1}, {"gpu_set_colourwriteenable", -1},
        {"gpu_set_alphatestenable", 1}, {"gpu_set_alphatestref", 1}, {"gpu_set_texfilter", 1},
        {"gpu_set_texfilter_ext", 2}, {"gpu_set_texrepeat", 1}, {"gpu_set_texrepeat_ext", 2},
        {"gpu_set_tex_filter", 1}, {"gpu_set_tex_filter_ext", 2}, {"gpu_set_tex_repeat", 1},
        {"gpu_set_tex_repeat_ext", 2}, {"gpu_set_tex_mip_filter", 1}, {"gpu_set_tex_mip_filter_ext", 2},
        {"gpu_set_tex_mip_bias", 1}, {"gpu_set_tex_mip_bias_ext", 2}, {"gpu_set_tex_min_mip", 1},
        {"gpu_set_tex_min_mip_ext", 2}, {"gpu_set_tex_max_mip", 1}, {"gpu_set_tex_max_mip_ext", 2},
        {"gpu_set_tex_max_aniso", 1}, {"gpu_set_tex_max_aniso_ext", 2}, {"gpu_set_tex_mip_enable", 1},
        {"gpu_set_tex_mip_enable_ext", 2}, {"gpu_get_sprite_cull", 0}, {"gpu_get_stencil_enable", 0},
        {"gpu_get_stencil_func", 0}, {"gpu_get_stencil_ref", 0}, {"gpu_get_stencil_read_mask", 0},
        {"gpu_get_stencil_write_mask", 0}, {"gpu_get_stencil_fail", 0}, {"gpu_get_stencil_depth_fail", 0},
        {"gpu_get_stencil_pass", 0}, {"gpu_get_blendenable", 0}, {"gpu_get_depth", 0}, {"gpu_get_ztestenable", 0},
        {"gpu_get_zfunc", 0}, {"gpu_get_zwriteenable", 0}, {"gpu_get_fog", 0}, {"gpu_get_cullmode", 0},
        {"gpu_get_blendmode", 0}, {"gpu_get_blendmode_ext", 0}, {"gpu_get_blendmode_ext_sepalpha", 0},
        {"gpu_get_blendmode_src", 0}, {"gpu_get_blendmode_dest", 0}, {"gpu_get_blendmode_srcalpha", 0},
        {"gpu_get_blendmode_destalpha", 0}, {"gpu_get_blendequation", 0}, {"gpu_get_blendequation_sepalpha", 0},
        {"gpu_get_colorwriteenable", 0}, {"gpu_get_colourwriteenable", 0}, {"gpu_get_alphatestenable", 0},
        {"gpu_get_alphatestref", 0}, {"gpu_get_texfilter", 0}, {"gpu_get_texfilter_ext", 1},
        {"gpu_get_texrepeat", 0}, {"gpu_get_texrepeat_ext", 1}, {"gpu_get_tex_filter", 0},
        {"gpu_get_tex_filter_ext", 1}, {"gpu_get_tex_repeat", 0}, {"gpu_get_tex_repeat_ext", 1},
        {"gpu_get_tex_mip_filter", 0}, {"gpu_get_tex_mip_filter_ext", 1}, {"gpu_get_tex_mip_bias", 0},
        {"gpu_get_tex_mip_bias_ext", 1}, {"gpu_get_tex_min_mip", 0}, {"gpu_get_tex_min_mip_ext", 1},
        {"gpu_get_tex_max_mip", 0}, {"gpu_get_tex_max_mip_ext", 1}, {"gpu_get_tex_max_aniso", 1},
        {"gpu_get_tex_max_aniso_ext", 2}, {"gpu_get_tex_mip_enable", 0}, {"gpu_get_tex_mip_enable_ext", 1},
        {"gpu_push_state", 0}, {"gpu_pop_state", 0}, {"gpu_get_state", 0}, {"gpu_set_state", 1},
        {"gpu_set_scissor", -1}, {"gpu_get_scissor", 0},
        // The light rows come last.
        {"draw_light_define_direction", 5}, {"draw_light_define_point", 6}, {"draw_light_enable", 2},
        {"draw_light_get", 1}, {"draw_light_define_ambient", 1}, {"draw_light_get_ambient", 0},
        {"draw_set_lighting", 1}, {"draw_get_lighting", 0},
    };
    // Stops the test on a different total, because the loop below uses the length of this list to
    // index the registered table.
    ASSERT_EQ(g_BuiltinFunctionCount, int32_t(rows.size()));  // each name once, nothing else
    for (size_t i = 0; i < rows.size(); ++i) {
        const char* name = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t count = 0;
        Function_GetInfo(int32_t(i), &name, &fn, &count);
        // Names are compared by text and position, so two rows that changed places fail even
        // though both are still registered.
        EXPECT_STREQ(name, rows[i].first) << i;
        EXPECT_EQ(count, rows[i].second) << rows[i].first;
    }
    // Name pairs share one function.
    auto fnOf = [](const char* name) {
        int32_t index = -1;
        Function_Find(name, &index);
        const char* n = nullptr;
        BuiltinScriptFn fn = nullptr;
        int32_t c = 0;
        Function_GetInfo(index, &n, &fn, &c);
        return fn;
    };
    EXPECT_EQ(fnOf("gpu_set_texfilter"), fnOf("gpu_set_tex_filter"));
    EXPECT_EQ(fnOf("gpu_get_colorwriteenable"), fnOf("gpu_get_colourwriteenable"));
    // The counter-check: two unrelated functions must differ, otherwise the equalities above would
    // also hold if every lookup gave the same pointer.
    EXPECT_NE(fnOf("gpu_set_texfilter"), fnOf("gpu_set_texrepeat"));

    // The registrar leaves the draw colour white and the stack's bottom the
    // identity.
    g_DrawColour = 0x12345678u;
    g_MatrixStack[0][3] = 9;
    g_MatrixStackTop = 4;
    // The table is freed before the second registration, as in SetUp, so the rows are not added to
    // a table that already holds them.
    Function_FreeTable();
    Builtins_Register3D();
    EXPECT_EQ(g_DrawColour, 0xFFFFFFFFu);
    // A top of 0 means that the stack is down to its bottom matrix; the spoiled value was 4.
    EXPECT_EQ(g_MatrixStackTop, 0);
    // Entry 3 had been set to 9 and is 0 in an identity matrix. Entry 15 is the last one on the
    // diagonal and must be 1, so a matrix filled with zeros would not pass.
    EXPECT_EQ(g_MatrixStack[0][3], 0.0f);
    EXPECT_EQ(g_MatrixStack[0][15], 1.0f);
}

}  // namespace
}  // namespace gpu_builtins_test
