// Rollback input: definitions from a struct (sorting, sizes, duplicates,
// defaults), packing of the device state into the bit block and back into
// the player struct (axes, triggers, window coordinates, the merge rule,
// held/pressed/released across frames), and the player range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/Error.h"
#include "runner/IO/Gamepad.h"
#include "runner/IO/IO_Main.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/multiplayer/RollbackInput.h"
#include "support/Values.h"
#include "tests/runner/Variable/ObjectTestSupport.h"

namespace rollback_input_test {

// Runs the input code without a session: Pad and the IO calls play the device, Frame plays the
// session, and PlayerStruct reads what a script would see. Definitions, gamepads and IO state are
// global, so TearDown clears them.
class RollbackInput : public ObjectTest {
protected:
    void SetUp() override {
        ObjectTest::SetUp();
        Runner_MarkMainThread();
        g_ErrorsSuppressed = 0;
        Variable_Init(0, 0);
        Variable_InitSlotNames(0);
        Variable_FreeTables();
        Variable_Global_Init();
        GlobalObject_Create(16);
        IO_Init();
        IO_StartFrame();  // messages before the first frame are dropped
        InputDefinitions_Clear();
    }
    void TearDown() override {
        InputDefinitions_Clear();
        // Pad creates the gamepads with new, so they are deleted here. This has to happen before
        // the count drops to 0, because the loop runs up to that count.
        for (int32_t i = 0; i < g_GamepadCount; ++i) {
            delete g_Gamepads[i];
            g_Gamepads[i] = nullptr;
        }
        Gamepad_SetCount(0);
        IO_Init();
        // The roots go first, then the generations are reset, and only then is the pointer to the
        // global object cleared, so it is not left pointing at something collected.
        GC_DropGlobalRoots();
        for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
        g_GlobalObject = nullptr;
        Variable_FreeTables();
        Variable_BuiltIn_Init();
        Variable_Init(0, 0);
        ObjectTest::TearDown();
    }

    // Builds the struct a script would pass as a definition. The values are freed once added, so
    // arrays and strings handed in must not be used by the caller afterwards.
    QXObjectBase* Def(std::vector<std::pair<const char*, RValue>> members) {
        RValue s = Struct();
        s.pObj->flags |= kObjectFlagExtensible;
        for (auto& [name, v] : members) {
            s.pObj->Add(name, &v, 0);
            RValue_FreeIfCounted(&v);
        }
        return s.pObj;
    }
    // Builds an array of reals in the given order, for labels that combine several constants.
    static RValue Reals(std::vector<double> xs) {
        RValue a{};
        a.pRefArray = Array_Create();
        a.kind = VALUE_ARRAY;
        for (size_t k = 0; k < xs.size(); ++k) {
            RValue x = Num(xs[k]);
            Array_SetElement(&a, &x, nullptr, int32_t(k));
        }
        return a;
    }
    // One gamepad on slot 0 with every button at one value and every axis
    // at another.
    static void Pad(float button, float axis) {
        Gamepad_SetCount(1);
        // The pad has 17 buttons and 4 axes, matching the two vectors below. It is made once and
        // then reused, so a later call only changes its values.
        if (g_Gamepads[0] == nullptr) g_Gamepads[0] = new CGamepad(17, 4);
        CGamepad* p = Gamepad_Get(0);
        p->SetConnected(true);
        std::vector<float> buttons(17, button), axes(4, axis);
        p->Update(buttons.data(), axes.data());
    }
    // A frame of one player: sample, hand over as the session would, commit.
    static void Frame() {
        InputBlock& local = Input_CollectLocal();
        // With one player the local bytes are the whole synced block, so a plain copy stands in
        // for the exchange.
        Input_GetSyncedBlock().bytes = local.bytes;
        Input_CommitFrame();
    }
    // A missing member reads as -999, outside the values expected here, so it fails the comparison
    // instead of dereferencing null.
    static double Member(const RValue& s, const std::string& name) {
        const RValue* v = s.pObj->FindVariable(name.c_str());
        return v != nullptr ? RValue_ToReal(v) : -999;
    }
    RValue PlayerStruct(int32_t player = 0) {
        RValue r = Undefined();
        Input_GetPlayerStruct(&r, player, false);
        return r;
    }
};

// The order follows the constants, not the labels or the order of definition. The array under
// "fire" becomes two definitions with the same label, 1 and 32769, with "jump" at 32 between them.
TEST_F(RollbackInput, DefinitionsSortAndSize) {
    InputDefinitions_Define(Def({{"jump", Num(32)}, {"fire", Reals({1, 32769})}}));
    const auto& defs = InputDefinitions_Get();
    ASSERT_EQ(defs.size(), 3u);
    EXPECT_EQ(defs[0].constant, 1);
    EXPECT_EQ(defs[0].label, "fire");
    EXPECT_EQ(defs[1].constant, 32);
    EXPECT_EQ(defs[1].label, "jump");
    EXPECT_EQ(defs[2].constant, 32769);
    // Three buttons of one bit each fit in one byte. The axis defined next needs 9 bits, which
    // takes two.
    EXPECT_EQ(Input_GetInputSize(), 1);
    InputDefinitions_Define(Def({{"move", Num(32785)}}));
    EXPECT_EQ(Input_GetInputSize(), 2);

    Errors errors;
    // The constant may not repeat even under different labels.
    InputDefinitions_Define(Def({{"a", Num(65)}, {"b", Num(65)}}));
    EXPECT_EQ(errors.Last(), "Input definition contains constant 65 twice which is not allowed.");
    InputDefinitions_Define(Def({}));
    EXPECT_EQ(errors.Last(), "Empty input definition.");
    InputDefinitions_Define(Def({{"name", Str("x")}}));
    EXPECT_EQ(errors.Last(), "Input definition with label name is not a real value or array of reals.");

    InputDefinitions_Clear();
    InputDefinitions_SetDefault();
    EXPECT_EQ(InputDefinitions_Get().size(), 12u);
    EXPECT_EQ(InputDefinitions_Get().front().label, "space");
    EXPECT_EQ(InputDefinitions_Get().back().constant, 90);
    // Twelve one-bit buttons round up to two bytes.
    EXPECT_EQ(Input_GetInputSize(), 2);
}

TEST_F(RollbackInput, AnalogueValuesPackAndReadBack) {
    // Sorted: trigger (8 bits), move (9), window x (14): 31 bits, 4 bytes.
    InputDefinitions_Define(Def({{"move", Num(32785)}, {"trigger", Num(32775)}, {"wx", Num(40962)}}));
    ASSERT_EQ(Input_GetInputSize(), 4);
    InputBuffers_Setup(1);
    struct Case {
        float axis;
        // The axis is stored as (axis + 1) * 250: -1 gives 0, 0 gives 250 and 1 gives 500, which
        // fits in 9 bits.
        uint32_t packed;
        double read;
    } cases[] = {{0.0f, 250, 0.0}, {-1.0f, 0, -1.0}, {1.0f, 500, 1.0}};
    for (const Case& c : cases) {
        Pad(0.5f, c.axis);
        InputBlock& local = Input_CollectLocal();
        // Most significant bit first from bit 0: the trigger, then the axis.
        uint32_t trigger = 0, value = 0;
        // Within a byte the bits are taken from the lowest up, yet each one shifts the result
        // left, so the first bit read ends up as the most significant.
        for (int32_t b = 0; b < 8; ++b) trigger = (trigger << 1) | ((local.bytes[size_t(b / 8)] >> (b % 8)) & 1u);
        for (int32_t b = 8; b < 17; ++b) value = (value << 1) | ((local.bytes[size_t(b / 8)] >> (b % 8)) & 1u);
        EXPECT_EQ(value, c.packed) << c.axis;
        // The trigger has 250 steps: 0.5 * 250 = 125, which reads back as exactly 0.5.
        EXPECT_EQ(trigger, 125u);
        Input_GetSyncedBlock().bytes = local.bytes;
        Input_CommitFrame();
        RValue s = PlayerStruct();
        EXPECT_DOUBLE_EQ(Member(s, "move"), c.read) << c.axis;
        EXPECT_DOUBLE_EQ(Member(s, "trigger"), 0.5);
    }
    // Window x 16384 is cut to 14 bits: 0.
    IO_OnMouseMove(16384 + 5, 0);
    // The mouse message only counts from the next started frame, so this has to come before the
    // sampling in Frame.
    IO_StartFrame();
    Frame();
    // 16389 & 0x3FFF is 5: the bit worth 16384 lies just above the 14 that are kept.
    EXPECT_EQ(Member(PlayerStruct(), "wx"), double((16384 + 5) & 0x3FFF));
}

// Follows one key through three frames, down, held and up. The pressed and released members come
// from comparing a committed frame with the one before, so each check needs its own Frame call.
TEST_F(RollbackInput, ButtonsMergeAndTrackTheirEdges) {
    InputDefinitions_Define(Def({{"fire", Reals({1, 32769})}, {"jump", Num(32)}}));
    InputBuffers_Setup(1);
    // Only the gamepad button: the mouse definition writes 0 first, the
    // gamepad one overwrites it.
    Pad(1.0f, 0.0f);
    IO_OnKeyDown(32, 0, false);
    IO_StartFrame();
    Frame();
    RValue s = PlayerStruct();
    EXPECT_EQ(Member(s, "fire"), 1.0);
    EXPECT_EQ(Member(s, "jump"), 1.0);
    EXPECT_EQ(Member(s, "jump_pressed"), 1.0);
    EXPECT_EQ(Member(s, "jump_released"), 0.0);
    // Still held: no edge; then let go: released.
    IO_StartFrame();
    Frame();
    s = PlayerStruct();
    EXPECT_EQ(Member(s, "jump"), 1.0);
    EXPECT_EQ(Member(s, "jump_pressed"), 0.0);
    // Nothing was sent for the held frame before this: a key stays down until its up message
    // arrives.
    IO_OnKeyUp(32, 0);
    IO_StartFrame();
    Frame();
    s = PlayerStruct();
    EXPECT_EQ(Member(s, "jump"), 0.0);
    EXPECT_EQ(Member(s, "jump_pressed"), 0.0);
    EXPECT_EQ(Member(s, "jump_released"), 1.0);
}

TEST_F(RollbackInput, PlayerOutOfRangeRaises) {
    InputDefinitions_SetDefault();
    InputBuffers_Setup(2);
    // Two players make 0 and 1 valid, so these are the nearest numbers outside on both sides.
    for (int32_t p : {-1, 2}) {
        Errors errors;
        RValue s = PlayerStruct(p);
        EXPECT_EQ(errors.Last(), "Input player_id " + std::to_string(p) + " is out of range.");
        // Even after the error the result is a struct, not undefined, so code that goes on to read
        // a member still has an object.
        EXPECT_EQ(RValue_Kind(&s), uint32_t(VALUE_OBJECT));
    }
}

}  // namespace rollback_input_test
