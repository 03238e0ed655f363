// A script effect: a compiled constructor named like the effect builds the
// host struct under the manager's hidden instance; the struct hears the
// frame, the room change and the draw hooks, and its "@@Dispose@@" runs its
// own "cleanup".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/CallStack.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/RValue.h"
#include "runner/Function/Function.h"
#include "runner/Room/Layers.h"
#include "runner/Room/Room.h"
#include "runner/Run/Events.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/Link.h"
#include "runner/Room/LayerEffects.h"
#include "runner/Shader/EffectsManager.h"
#include "runner/Variable/Constructor.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/CompiledWorld.h"

namespace {

// Shared log of the struct's method calls, in call order. The test clears it after construction
// and then compares it as a whole, so an extra, missing or misplaced call fails.
std::vector<std::string> g_heard;

QXCFunctionRef g_FUNC_NewVNLObject = {"@@NewVNLObject@@", 0};
QXCFunctionRef g_FUNC_vnl_Script_effect_glow = {"vnl_Script_effect_glow", 100000};

// A compiled script function is a plain function pointer and carries no state, so N is baked into
// each instance and picks the name that it logs.
template <int N>
RValue& Heard(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    static const char* names[] = {"step", "room_start", "room_end", "layer_begin", "layer_end", "cleanup"};
    std::string line = names[N];
    if (argc > 0) line += " " + std::to_string(RValue_ToInt32(args[0]));
    // The two draw hooks also log the event type in force during the call: argument 12 under event
    // 8 gives "layer_begin 12 in 8".
    if (N == 3 || N == 4) line += " in " + std::to_string(g_CurrentEventType);
    g_heard.push_back(line);
    return result;
}

// function effect_glow() constructor { step = function () {...}; ... }
RValue& vnl_Script_effect_glow(CInstance* self, CInstance*, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_effect_glow", 1);
    vnl::BeginConstructor(self, result, g_FUNC_vnl_Script_effect_glow);
    // Must stay in the same order as the names below and the table inside Heard, or a method would
    // be stored under one name and log another.
    const CompiledScriptFn fns[] = {Heard<0>, Heard<1>, Heard<2>, Heard<3>, Heard<4>, Heard<5>};
    const char* names[] = {"step", "room_start", "room_end", "layer_begin", "layer_end", "cleanup"};
    QXObjectBase* s = reinterpret_cast<QXObjectBase*>(self);
    for (int i = 0; i < 6; ++i) {
        RValue m{};
        RValue_NewMethod(&m, fns[i], nullptr);
        s->Add(names[i], &m, 0);
        // Drops this pass's local value; later calls reach the method through the struct's member.
        RValue_FreeIfCounted(&m);
    }
    return result;
}

QXCVariableRef* g_Variables[] = {nullptr};
QXCFunctionRef* g_Functions[] = {&g_FUNC_NewVNLObject, nullptr};
// The row's name is the effect's name behind "vnl_Script_". CreateEffect("effect_glow") has to
// arrive at this row, while "effect_missing" has none and gives null.
QXCScriptRow g_Rows[1] = {{"vnl_Script_effect_glow", vnl_Script_effect_glow, &g_FUNC_vnl_Script_effect_glow}};
CallStackFrame* g_CallStackHead = nullptr;
QXCDescriptor g_Descriptor{nullptr, 0, 0, 32, 1, g_Variables, g_Functions, g_Rows, &g_CallStackHead};
ImageBuilder g_Image;

class EffectsScriptTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CompiledWorld_Begin();
        // Registered before the link, because the descriptor's function list refers to this
        // builtin by name.
        Function_Add("@@NewVNLObject@@", F_JSNewVNLObject, 0, 1);
        CompiledWorld_Link(&g_Descriptor, g_Image, {{"vnl_Script_effect_glow", 0x80000000u}});
    }
    static void TearDownTestSuite() {
        // Undoes the setup from the inside out: the effects go first, then the descriptions, and
        // the world that they were built in goes last.
        LayerEffects_Shutdown();
        g_EffectsManager.FreeDescriptions();
        CompiledWorld_End();
    }
    // The room is a local of the test body, so the global pointer must not outlive the test.
    void TearDown() override { g_RunRoom = nullptr; }
};

TEST_F(EffectsScriptTest, TheConstructedStructHearsTheEffectCallsInOrder) {
    EffectInstance* e = g_EffectsManager.CreateEffect("effect_glow");
    ASSERT_NE(e, nullptr);
    ASSERT_NE(e->host, nullptr);
    EXPECT_EQ(e->host->kind, OBJECT_KIND_STRUCT);
    EXPECT_NE(g_EffectsManager.hostInstance, nullptr) << "constructed under the hidden instance";
    // The constructor above adds six methods and nothing else, so this member has to be supplied
    // while the effect is being created, as a 32-bit integer.
    const RValue* single = e->host->FindVariable("vnAffectsSingleLayerOnly");
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(RValue_Kind(single), uint32_t(VALUE_INT32));
    EXPECT_EQ(g_EffectsManager.CreateEffect("effect_missing"), nullptr) << "no constructor of that name";

    CRoom room;
    CLayer* layer = CLayerManager::AddLayer(&room, 0, "fx", 1);
    RValue v{};
    RValue_FromObject(&v, e);
    layer->SetEffect(&v);
    // SetEffect puts the effect on the layer; this call enters the layer's id in the room's effect
    // list as well.
    room.AddEffectLayer(layer->id);
    // This is the request, not the enabled flag itself. The frame step carries the request over
    // into the flag.
    layer->fxEnabledRequested = 1;
    g_RunRoom = &room;
    // Forgets whatever was logged up to here, so the comparison below covers just the calls that
    // follow.
    g_heard.clear();
    // A room change and a frame: room end of the old room, room start of the
    // new one, the step, then the layer's draw.
    LayerEffects_CallRoomMethod("room_end", nullptr, false);
    LayerEffects_CallRoomMethod("room_start", nullptr, false);
    // Called without a room, the step is expected to reach the same layer through g_RunRoom. The
    // two step calls together must leave exactly two "step" entries.
    LayerEffects_Step(nullptr);
    LayerEffects_Step(&room);  // the next frame steps it again
    RValue id{};
    id.kind = VALUE_INT32;
    id.v32 = layer->id;
    // Set by hand because the hooks are called here directly on the host, without the draw pass
    // that would set the event.
    g_CurrentEventType = 8;
    Effect_CallMethod(e->host, "layer_begin", 1, &id);
    Effect_CallMethod(e->host, "layer_end", 1, &id);
    Effect_CallMethod(e->host, "@@Dispose@@", 0, nullptr);
    const std::string lid = std::to_string(layer->id);
    EXPECT_EQ(g_heard, (std::vector<std::string>{"room_end", "room_start", "step", "step",
                                                 "layer_begin " + lid + " in 8", "layer_end " + lid + " in 8",
                                                 "cleanup"}));
    // The checks made since the layer was added are all non-fatal, so this runs even when one
    // fails, and while the room still exists.
    CLayerManager::FreeRoomLayers(&room);
}

}  // namespace
