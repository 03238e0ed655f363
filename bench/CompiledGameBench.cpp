// The compiled-game kit against the same code written out by hand: each pair
// runs one compiled function in both forms, so the two rows of a pair read
// as the kit's cost (their ratio is the figure to watch).
//
//   function bench_heal(amount) { hp = bench_min(hp + amount, max_hp); bench_note("healed"); }
//   function bench_sum(n) { var total = 0; for (var i = 0; i < n; i++) total += i * 2 - 1; return total; }
//
// The game's own hot paths then have their baseline with the kit alone: the
// integer operators of the world hash, ++ and unary minus, and a with over
// 1,000 room instances of one object.
//
//   function bench_hash(n) { var h = 0; for (var i = 0; i < n; i++) { var a = i * 7919;
//       var m = ((a >> 16) & 0xFFFF) * 21013 + (a & 0xFFFF) * 40503; m = m ^ (m >> 8); h = (h + (m & 0xFFFF)) mod 65536;
//       h = -h; h = -h; } return h; }
//   function bench_with(target) { with (target) { hp -= 1; } }
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "runner/Function/Function.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Room/Room.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Support/ThreadRecord.h"

namespace compiled_game_bench {

// Runs small scripts through the runner's call interface and checks what they computed. Where a
// script exists in two forms, one shared driver takes it as a function pointer, so both rows carry
// the same overhead. Scripts that call builtins go through indices that World looks up, so a World
// must exist before they run; the sum and hash scripts use neither builtins nor an instance and
// get null for both instances. The two builtins here read their arguments without checking count
// or type, so callers must pass two numbers and one string respectively.
void F_BenchMin(RValue& result, CInstance*, CInstance*, int32_t, RValue* args) {
    RValue_FromReal(&result, args[0].val < args[1].val ? args[0].val : args[1].val);
}
void F_BenchNote(RValue&, CInstance*, CInstance*, int32_t, RValue* args) { benchmark::DoNotOptimize(args[0].pRefString); }

VNL_UNIT();
VNL_BUILTIN(bench_min, "bench_min");
VNL_BUILTIN(bench_note, "bench_note");
// The slots are fixed numbers, so World has only the functions to look up. They must differ, or hp
// and max_hp would be one member.
VNL_VAR_FIXED(hp, 100001);
VNL_VAR_FIXED(max_hp, 100002);
VNL_STRING(healed, "healed");

// The starting value of the temporaries below, and what a script reads for an argument that was
// not passed.
const RValue kUndefined = {{0.0}, 0, VALUE_UNDEFINED};

// --- by hand ----------------------------------------------------------------------

RValue& vnl_Script_bench_heal_hand(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_bench_heal", 1);
    // Set before each statement, so that the call stack names the script line being run.
    frame.line = 2;
    RValue hp = kUndefined, maxHp = kUndefined, sum = kUndefined, r = kUndefined;
    Variable_GetOnObject(ScriptCall_Object(self), var_hp.slot, kArrayIndexWhole, &hp, false, false);
    Variable_GetOnObject(ScriptCall_Object(self), var_max_hp.slot, kArrayIndexWhole, &maxHp, false, false);
    RValue_Add(&sum, &hp, argc > 0 ? args[0] : &kUndefined);
    // The builtin gets pointers, so the temporaries have to live until the call returns.
    RValue* a[2] = {&sum, &maxHp};
    Function_CallBuiltin(self, other, r, 2, fn_bench_min.index, a);
    Variable_SetOnObject(ScriptCall_Object(self), var_hp.slot, kArrayIndexWhole, &r);
    frame.line = 3;
    // The argument array holds non-const pointers, hence the cast; bench_note only reads the
    // string.
    RValue* b[1] = {const_cast<vnl::ConstString*>(&str_healed)};
    // r is used again without being freed, which is fine because bench_min left a plain number in
    // it.
    Function_CallBuiltin(self, other, r, 1, fn_bench_note.index, b);
    // All four hold numbers in this benchmark, but a script value may be counted, so the check
    // belongs to the cost of the hand-written form.
    RValue_FreeIfCounted(&hp);
    RValue_FreeIfCounted(&maxHp);
    RValue_FreeIfCounted(&sum);
    RValue_FreeIfCounted(&r);
    return result;
}

RValue& vnl_Script_bench_sum_hand(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_bench_sum", 1);
    RValue total, i, product = kUndefined, term = kUndefined;
    RValue_FromReal(&total, 0);
    RValue_FromReal(&i, 0);
    const RValue* n = argc > 0 ? args[0] : &kUndefined;
    // Each pass adds 2i - 1: -1, 1, 3 and so on, up to 125 for i = 63.
    while (RValue_Less(&i, n)) {
        RValue_MulReal(&product, &i, 2);
        RValue_SubReal(&term, &product, 1);
        RValue_AddAssign(&total, &term);
        // Frees and clears the temporaries in every pass, so the next product and term do not
        // start from stale values.
        RValue_FreeIfCounted(&product);
        RValue_FreeIfCounted(&term);
        RValue_InitUnset(&product);
        RValue_InitUnset(&term);
        RValue_AddAssignReal(&i, 1);
    }
    // result takes the total before the local is freed.
    RValue_Assign(&result, &total);
    RValue_FreeIfCounted(&total);
    return result;
}

// --- with the kit -------------------------------------------------------------------

VNL_SCRIPT(bench_heal) {
    VNL_LINE(2);
    // One expression does what the hand-written form spells out: read hp, add the amount, take the
    // minimum with max_hp and store it. With hp = 0, amount 1 and max_hp = 100 it stores 1.
    vnl::Set(self, var_hp, VNL_CALL(bench_min, vnl::Add(vnl::Get(self, var_hp), VNL_ARG(0)), vnl::Get(self, var_max_hp)));
    VNL_LINE(3);
    VNL_CALL(bench_note, str_healed);
    return result;
}

VNL_SCRIPT(bench_sum) {
    vnl::Local total = 0;
    for (vnl::Local i = 0; vnl::Less(i, VNL_ARG(0)); vnl::AddTo(i, 1)) vnl::AddTo(total, vnl::Sub(vnl::Mul(i, 2), 1));
    VNL_RETURN(total);
}

VNL_SCRIPT(bench_hash) {
    vnl::Local h = 0;
    for (vnl::Local i = 0; vnl::Less(i, VNL_ARG(0)); vnl::Inc(i)) {
        // For i = 1, a is 7919 and m becomes 7919 * 40503 = 320743257; after the xor its low 16
        // bits are 14718, which is what h gains.
        const vnl::Local a = vnl::Mul(i, 7919);
        vnl::Local m = vnl::Mul(vnl::BitAnd(vnl::ShiftRight(a, 16), 0xFFFF), 21013);
        // m can leave the signed 32-bit range: i = 8 gives 63352 * 40503 = 2565946056.
        vnl::AddTo(m, vnl::Mul(vnl::BitAnd(a, 0xFFFF), 40503));
        m = vnl::BitXor(m, vnl::ShiftRight(m, 8));
        vnl::AddTo(h, vnl::BitAnd(m, 0xFFFF));
        // Both terms are non-negative, so h stays within 0 to 65535 after every pass.
        vnl::ModBy(h, 65536);
        // The two negations cancel out; they put unary minus into the measured mix without
        // changing h.
        h = vnl::Neg(h);
        h = vnl::Neg(h);
    }
    VNL_RETURN(h);
}

VNL_SCRIPT(bench_with) {
    // Inside the loop body self is the instance being visited, not the script's caller.
    VNL_WITH(VNL_ARG(0)) vnl::Dec(self, var_hp);
    return result;
}

// --- the runs ------------------------------------------------------------------------

struct World {
    World() {
        Runner_MarkMainThread();
        // Empties whatever table an earlier benchmark left, so the lookups below give the indices
        // of these two functions. They are stored in the references that both forms of the script
        // call through.
        Function_FreeTable();
        Function_Add("bench_min", F_BenchMin, 2, 0);
        Function_Add("bench_note", F_BenchNote, 1, 0);
        Function_Find("bench_min", &fn_bench_min.index);
        Function_Find("bench_note", &fn_bench_note.index);
        self = QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
        RValue v;
        RValue_FromReal(&v, 100);
        // hp is left to the drivers, which set it to their own starting value.
        Variable_SetOnObject(self, var_max_hp.slot, kArrayIndexWhole, &v);
    }
    ~World() { Function_FreeTable(); }
    QXObjectBase* self;
};

void RunHeal(benchmark::State& state, CompiledScriptFn fn) {
    World world;
    RValue amount, start;
    RValue_FromReal(&amount, 1);
    RValue_FromReal(&start, 0);
    RValue* args[1] = {&amount};
    RValue result;
    RValue_FromReal(&result, 0);
    CInstance* self = ScriptCall_Instance(world.self);
    for (auto _ : state) {
        // hp goes back to 0 in each pass, so every call computes min(0 + 1, 100). Without this it
        // would climb to 100 and the check for 1 after the loop would fail. Both forms pay equally
        // for the reset.
        Variable_SetOnObject(world.self, var_hp.slot, kArrayIndexWhole, &start);
        fn(self, self, result, 1, args);
        benchmark::ClobberMemory();
    }
    vnl::Local hp = vnl::Get(self, var_hp);
    if (hp.val != 1) state.SkipWithError("wrong result");
}
void BM_HealByHand(benchmark::State& state) { RunHeal(state, vnl_Script_bench_heal_hand); }
void BM_HealWithKit(benchmark::State& state) { RunHeal(state, vnl_Script_bench_heal); }
BENCHMARK(BM_HealByHand);
BENCHMARK(BM_HealWithKit);

void RunSum(benchmark::State& state, CompiledScriptFn fn) {
    RValue n;
    RValue_FromReal(&n, 64);
    RValue* args[1] = {&n};
    RValue result;
    RValue_FromReal(&result, 0);
    for (auto _ : state) {
        fn(nullptr, nullptr, result, 1, args);
        benchmark::ClobberMemory();
    }
    // Twice the sum of 0 to 63 is 64 * 63 = 4032; less 64 times 1 that leaves 3968.
    if (result.val != 64.0 * 63.0 - 64.0) state.SkipWithError("wrong result");
}
void BM_SumByHand(benchmark::State& state) { RunSum(state, vnl_Script_bench_sum_hand); }
void BM_SumWithKit(benchmark::State& state) { RunSum(state, vnl_Script_bench_sum); }
BENCHMARK(BM_SumByHand);
BENCHMARK(BM_SumWithKit);

void BM_IntegerOperatorsWithKit(benchmark::State& state) {
    RValue n;
    RValue_FromReal(&n, 64);
    RValue* args[1] = {&n};
    RValue result;
    RValue_FromReal(&result, 0);
    for (auto _ : state) {
        vnl_Script_bench_hash(nullptr, nullptr, result, 1, args);
        benchmark::ClobberMemory();
    }
    // Checks the range that the modulo guarantees, not one exact hash.
    if (!(result.val >= 0 && result.val < 65536)) state.SkipWithError("wrong result");
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_IntegerOperatorsWithKit);

// with (obj_bench) over 1,000 active instances, each changing a member.
void BM_WithOver1000Instances(benchmark::State& state) {
    World world;
    auto* object = new CObject(0);
    object->SetName("obj_bench");
    Object_Map().Insert(0, object);
    const int32_t savedCount = g_ObjectCount;
    // Object index 0 must lie below the count even when no objects are loaded; a larger count is
    // kept.
    g_ObjectCount = std::max(g_ObjectCount, 1);
    auto* room = new CRoom();
    CRoom* savedRoom = g_RunRoom;
    g_RunRoom = room;
    std::vector<CInstance*> instances;
    RValue start;
    RValue_FromReal(&start, 0);
    // The ids start at 600000, far from the object index 0 that the with statement is given as its
    // target.
    for (int32_t k = 0; k < 1000; ++k) {
        auto* i = new CInstance(0, 0, 600000 + k, 0, true);
        i->instanceFlags |= kInstanceCreated;
        room->AddInstance(i);
        Variable_SetOnObject(i, var_hp.slot, kArrayIndexWhole, &start);
        instances.push_back(i);
    }
    RValue target;
    RValue_FromReal(&target, 0);
    RValue* args[1] = {&target};
    RValue result;
    RValue_FromReal(&result, 0);
    CInstance* self = ScriptCall_Instance(world.self);
    for (auto _ : state) {
        vnl_Script_bench_with(self, self, result, 1, args);
        benchmark::ClobberMemory();
    }
    const vnl::Local hp = vnl::Get(instances.front(), var_hp);
    // Every pass takes 1 from each instance, so after N passes the first one must hold -N.
    if (hp.val != -double(state.iterations())) state.SkipWithError("wrong result");
    state.SetItemsProcessed(state.iterations() * int64_t(instances.size()));
    // The instances go while their room is still the running one, then the room and the object
    // lists. The object comes last, as the instances were made with its index.
    room->FreeActiveInstances(false);
    delete room;
    g_RunRoom = savedRoom;
    ObjectLists_Free();
    Object_Map().Delete(0);
    delete object;
    g_ObjectCount = savedCount;
}
BENCHMARK(BM_WithOver1000Instances);

}  // namespace compiled_game_bench
