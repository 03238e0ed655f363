// The standing measure of script speed: four classic script benchmarks,
// each written with the game's kit (runner/Script/CompiledGame.h) exactly
// as a script of that shape is written in game/: VNL_SCRIPT functions with
// VNL_ARG and VNL_CALL_SCRIPT, VNL_CONSTRUCTOR and VNL_NEW, members through
// vnl::Set / vnl::GetOn / vnl::AddTo and their records, target.f() through
// VNL_CALL_MEMBER, locals as vnl::Local. These are the rows compared with
// other runtimes (bench/anchors/run):
//
//  - BM_ScriptFib27: recursive fib(27), 635,621 script calls.
//  - BM_ScriptBinaryTrees16: a binary tree of depth 16 (131,071 structs made
//    by a constructor) built, checked and dropped, then one blocking young
//    collection (GC_Collect (0)) frees it; both are timed.
//  - BM_ScriptMethodCalls: 10 million calls c.increment() of a constructor's
//    static method that adds to the struct's counter (count += 1), through
//    the call site that knows nothing of the method (VNL_CALL_MEMBER).
//  - BM_ScriptStringBuild: a string built by repeated `s += piece` (Args:
//    the piece's length and the number of appends): 1 MB in 1024- and
//    64-byte pieces, and 100,000 and 200,000 appends of 10 bytes, whose
//    ratio shows whether building by appends is linear.
//
// Extra rows, not compared: other kit forms of the same programs
// (BM_ScriptFib27Fixed and BM_ScriptBinaryTrees16Fixed on VNL_SCRIPT_FIXED,
// BM_ScriptFib27ByIndex through vnl::CallIndex, BM_ScriptMethodCallsExpect
// through VNL_CALL_MEMBER_EXPECT), the parts of the trees benchmark apart
// (BM_ScriptBinaryTrees/12 and /14, ...Walk, ...Collect), and two
// specialisations written by hand, labelled "hand-written", which no game
// script uses: fib on a hand-made fixed entry with a number course of its
// own (BM_ScriptFib27HandWritten) and the method loop with the method's body
// inlined over the member held in a register (BM_ScriptMethodCallsHeldMember,
// vnl::RepeatMemberExpect).
//
// The scripts form one unit (scr_bench) loaded, bound and linked once for
// the process, as in a game run: compiled constructors keep their static
// struct for the whole run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/CallStack.h"
#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Platform/ObjectArena.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/CompiledGameTables.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "support/Values.h"

namespace scr_bench {

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_SCRIPT_REF(bench_fib_indexed);
VNL_VAR(left);
VNL_VAR(right);
VNL_VAR(count);
VNL_VAR(increment);
VNL_STRING(empty, "");

// --- fib -----------------------------------------------------------------------------------

// function bench_fib(n) { if (n < 2) return n; return bench_fib(n - 1) + bench_fib(n - 2); }
VNL_SCRIPT(bench_fib) {
    VNL_LINE(2);
    if (vnl::Less(VNL_ARG(0), 2)) VNL_RETURN(VNL_ARG(0));
    VNL_LINE(3);
    VNL_RETURN(vnl::Add(VNL_CALL_SCRIPT(bench_fib, vnl::Sub(VNL_ARG(0), 1)),
                        VNL_CALL_SCRIPT(bench_fib, vnl::Sub(VNL_ARG(0), 2))));
}

// The same on the kit's fixed entry (a one-parameter script read only as
// VNL_ARG (0)).
VNL_SCRIPT_FIXED(bench_fib_fixed, 1) {
    VNL_LINE(2);
    if (vnl::Less(VNL_ARG(0), 2)) VNL_RETURN(VNL_ARG(0));
    VNL_LINE(3);
    VNL_RETURN(vnl::Add(VNL_CALL_SCRIPT(bench_fib_fixed, vnl::Sub(VNL_ARG(0), 1)),
                        VNL_CALL_SCRIPT(bench_fib_fixed, vnl::Sub(VNL_ARG(0), 2))));
}

// The same calling itself by its function index (vnl::CallIndex, through
// Script_Call), as a script called through a variable is.
VNL_SCRIPT(bench_fib_indexed) {
    VNL_LINE(2);
    if (vnl::Less(VNL_ARG(0), 2)) VNL_RETURN(VNL_ARG(0));
    VNL_LINE(3);
    VNL_RETURN(vnl::Add(vnl::CallIndex(self, other, fn_bench_fib_indexed.index, vnl::Sub(VNL_ARG(0), 1)),
                        vnl::CallIndex(self, other, fn_bench_fib_indexed.index, vnl::Sub(VNL_ARG(0), 2))));
}

// Hand-written, no game script's form: fib straight onto a fixed entry made
// by hand (the argument by value, the caller's frame linked in, the result
// by value), a number taking a number course of its own whose argument and
// result travel as doubles (vnl::NumberCall) and whose frame is pushed only
// past line 2; any other kind takes the general course.
[[maybe_unused]] QXCFunctionRef row_bench_fib_hand{"vnl_Script_bench_fib_hand", 0};
constexpr bool vnl_isConstructor_bench_fib_hand = false;
RValue vnl_Script_bench_fib_hand(vnl::FixedCall call, CInstance* self, CInstance* other, RValue n);

[[gnu::noinline]] RValue BenchFibGeneral(CallStackScope& frame, CInstance* self, CInstance* other, RValue n) {
    if (vnl::Less(n, 2)) return vnl::Local(n).Hand();
    frame.line = 3;
    vnl::Local f1 = vnl::CallScriptFrom(&frame, self, other, vnl_Script_bench_fib_hand, vnl::Sub(n, 1));
    vnl::Local f2 = vnl::CallScriptFrom(&frame, self, other, vnl_Script_bench_fib_hand, vnl::Sub(n, 2));
    return vnl::Add(f1, f2).Hand();
}
[[gnu::noinline]] double BenchFibNumber(vnl::NumberCall call, double n) {
    if (RValue_LessReals(n, 2)) return n;
    CallStackScope frame(call.caller, "vnl_Script_bench_fib_hand", 3);
    const double f1 = BenchFibNumber(vnl::NumberCall{&frame}, n - 1);
    return f1 + BenchFibNumber(vnl::NumberCall{&frame}, n - 2);
}
RValue vnl_Script_bench_fib_hand(vnl::FixedCall call, CInstance* self, CInstance* other, RValue n) {
    if (RValue_Kind(&n) == VALUE_NUMBER) {
        RValue r;
        r.val = BenchFibNumber(vnl::NumberCall{call.caller}, n.val);
        r.flags = 0;
        r.kind = VALUE_NUMBER;
        return r;
    }
    CallStackScope frame(call.caller, "vnl_Script_bench_fib_hand", 2);
    return BenchFibGeneral(frame, self, other, n);
}
RValue& vnl_Script_bench_fib_hand(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    return vnl::StoreDirectResult(result, vnl_Script_bench_fib_hand(vnl::FixedCall{CallStack_Head()}, self, other,
                                                                    vnl::BorrowArgument(argc, args, 0)));
}

// --- binary trees ----------------------------------------------------------------------------

// function TreeNode(_left, _right) constructor { left = _left; right = _right; }
VNL_CONSTRUCTOR(TreeNode) {
    VNL_LINE(2);
    vnl::Set(self, var_left, VNL_ARG(0));
    VNL_LINE(3);
    vnl::Set(self, var_right, VNL_ARG(1));
    return result;
}

// function bottom_up_tree(depth) {
//     if (depth > 0) { depth -= 1; return new TreeNode(bottom_up_tree(depth), bottom_up_tree(depth)); }
//     return new TreeNode(undefined, undefined);
// }
VNL_SCRIPT(bottom_up_tree) {
    vnl::Local depth(VNL_ARG(0));
    VNL_LINE(2);
    if (vnl::Greater(depth, 0)) {
        vnl::SubFrom(depth, 1);
        VNL_RETURN(VNL_NEW(row_TreeNode, VNL_CALL_SCRIPT(bottom_up_tree, depth), VNL_CALL_SCRIPT(bottom_up_tree, depth)));
    }
    VNL_LINE(3);
    VNL_RETURN(VNL_NEW(row_TreeNode, vnl::kUndefinedValue, vnl::kUndefinedValue));
}

// function item_check(tree) {
//     if (tree.left == undefined) return 1;
//     return 1 + item_check(tree.left) + item_check(tree.right);
// }
VNL_SCRIPT(item_check) {
    VNL_LINE(2);
    if (vnl::Equal(vnl::GetOn(VNL_ARG(0), var_left), vnl::kUndefinedValue)) VNL_RETURN(1);
    VNL_LINE(3);
    VNL_RETURN(vnl::Add(vnl::Add(1, VNL_CALL_SCRIPT(item_check, vnl::GetOn(VNL_ARG(0), var_left))),
                        VNL_CALL_SCRIPT(item_check, vnl::GetOn(VNL_ARG(0), var_right))));
}

// The same two on the kit's fixed entry.
VNL_SCRIPT_FIXED(bottom_up_tree_fixed, 1) {
    vnl::Local depth(VNL_ARG(0));
    VNL_LINE(2);
    if (vnl::Greater(depth, 0)) {
        vnl::SubFrom(depth, 1);
        VNL_RETURN(VNL_NEW(row_TreeNode, VNL_CALL_SCRIPT(bottom_up_tree_fixed, depth),
                           VNL_CALL_SCRIPT(bottom_up_tree_fixed, depth)));
    }
    VNL_LINE(3);
    VNL_RETURN(VNL_NEW(row_TreeNode, vnl::kUndefinedValue, vnl::kUndefinedValue));
}
VNL_SCRIPT_FIXED(item_check_fixed, 1) {
    VNL_LINE(2);
    if (vnl::Equal(vnl::GetOn(VNL_ARG(0), var_left), vnl::kUndefinedValue)) VNL_RETURN(1);
    VNL_LINE(3);
    VNL_RETURN(vnl::Add(vnl::Add(1, VNL_CALL_SCRIPT(item_check_fixed, vnl::GetOn(VNL_ARG(0), var_left))),
                        VNL_CALL_SCRIPT(item_check_fixed, vnl::GetOn(VNL_ARG(0), var_right))));
}

// --- method calls ----------------------------------------------------------------------------

// function Counter() constructor { count = 0; static increment = function() { count += 1; } }
VNL_DECLARE_SCRIPT(anon_increment);
VNL_CONSTRUCTOR(Counter) {
    if (VNL_FIRST_RUN(statics)) vnl::Set(statics, var_increment, vnl::Method(nullptr, vnl_Script_anon_increment));
    VNL_LINE(2);
    vnl::Set(self, var_count, 0);
    return result;
}

// The static method: function() { count += 1; }
VNL_METHOD_AS(anon_increment, "vnl_Script_anon_increment@Counter@scr_bench") {
    VNL_LINE(2);
    vnl::AddTo(self, var_count, 1);
    return result;
}

// function method_loop(c, n) { repeat (n) c.increment(); return c.count; }
// The call site knows nothing of the member.
VNL_SCRIPT(method_loop) {
    VNL_LINE(2);
    VNL_REPEAT(VNL_ARG(1)) VNL_CALL_MEMBER(VNL_ARG(0), increment);
    VNL_LINE(3);
    VNL_RETURN(vnl::GetOn(VNL_ARG(0), var_count));
}

// The same where the compiler knows the member holds Counter's static
// method: the site calls it by name while its cache holds that method.
VNL_SCRIPT(method_loop_expect) {
    VNL_LINE(2);
    VNL_REPEAT(VNL_ARG(1)) VNL_CALL_MEMBER_EXPECT_STATEMENT(VNL_ARG(0), increment, anon_increment);
    VNL_LINE(3);
    VNL_RETURN(vnl::GetOn(VNL_ARG(0), var_count));
}

// Hand-written, no game script's form: the expected calls run with the
// method's body (count += 1) inlined over the member held in a register
// (vnl::RepeatMemberExpect, vnl::HeldNumber); every other call is the site's own.
VNL_SCRIPT(method_loop_held) {
    VNL_LINE(2);
    vnl::RepeatMemberExpect<vnl_Script_anon_increment, vnl_Script_anon_increment>(
        self, VNL_CALL_SITE(), VNL_ARG(0), var_increment, vnl::RepeatCount(VNL_ARG(1)),
        [](QXObjectBase* o, int64_t left) {
            vnl::HeldNumber count(var_count.cache, o, var_count.slot);
            if (!count) return left;
            for (; left > 0; --left) count.value += 1;
            return left;
        });
    VNL_LINE(3);
    VNL_RETURN(vnl::GetOn(VNL_ARG(0), var_count));
}

// --- strings ---------------------------------------------------------------------------------

// function build_string(piece, n) { var s = ""; repeat (n) s += piece; return s; }
VNL_SCRIPT(build_string) {
    vnl::Local s(str_empty);
    VNL_LINE(2);
    VNL_REPEAT(VNL_ARG(1)) vnl::AddTo(s, VNL_ARG(0));
    VNL_LINE(3);
    VNL_RETURN(s);
}

VNL_SCRIPT_ROWS(scr_bench, VNL_ROW_SCRIPT(bench_fib), VNL_ROW_SCRIPT(bench_fib_fixed),
                VNL_ROW_SCRIPT(bench_fib_indexed), VNL_ROW_SCRIPT(bench_fib_hand), VNL_ROW_CONSTRUCTOR(TreeNode),
                VNL_ROW_SCRIPT(bottom_up_tree), VNL_ROW_SCRIPT(item_check), VNL_ROW_SCRIPT(bottom_up_tree_fixed),
                VNL_ROW_SCRIPT(item_check_fixed), VNL_ROW_CONSTRUCTOR(Counter),
                VNL_ROW_METHOD_AS(anon_increment, "vnl_Script_anon_increment@Counter@scr_bench"),
                VNL_ROW_SCRIPT(method_loop), VNL_ROW_SCRIPT(method_loop_expect), VNL_ROW_SCRIPT(method_loop_held),
                VNL_ROW_SCRIPT(build_string));

}  // namespace scr_bench

namespace {

namespace sb = scr_bench;

// --- the link -----------------------------------------------------------------------------

// The script chunk of scr_bench: script i runs row i; constructors carry the
// mark.
std::vector<uint8_t> ScriptImage(uint32_t* body, uint32_t* bodySize) {
    const vnl::Unit& unit = sb::kUnit;
    std::vector<uint8_t> image(8, 0);
    auto u32 = [&](uint32_t v) {
        const size_t at = image.size();
        image.resize(at + 4);
        std::memcpy(image.data() + at, &v, 4);
        return uint32_t(at);
    };
    *body = u32(uint32_t(unit.rowCount));
    std::vector<uint32_t> entries;
    for (int32_t i = 0; i < unit.rowCount; ++i) entries.push_back(u32(0));
    *bodySize = uint32_t(image.size()) - *body;
    for (int32_t i = 0; i < unit.rowCount; ++i) {
        const vnl::Row& row = unit.rows[i];
        const bool constructor = row.kind == vnl::RowKind::kConstructor;
        const uint32_t record = u32(0);
        u32(uint32_t(i) | (constructor ? 0x80000000u : 0u));
        const uint32_t name = uint32_t(image.size());
        image.insert(image.end(), row.name, row.name + std::strlen(row.name) + 1);
        std::memcpy(image.data() + entries[size_t(i)], &record, 4);
        std::memcpy(image.data() + record, &name, 4);
    }
    return image;
}

// The game world, made on first use and kept for the process: object table,
// collector with the global object as its root, @@NewVNLObject@@, and
// scr_bench's tables built, loaded, bound and linked as a game's are.
bool StartGame() {
    static bool started = false;
    static bool linked = false;
    if (started) return linked;
    started = true;
    Runner_MarkMainThread();
    ObjectTable_Init();
    for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    g_GCActive = true;
    g_GCRootStack.depth = 0;
    Struct_ForgetSharedPrototypes();
    Script_ForgetStaticObjects();
    Function_FreeTable();
    Function_Add("@@NewVNLObject@@", F_JSNewVNLObject, 0, 1);

    static vnl::GameTables tables;
    static QXCDescriptor descriptor{};
    const vnl::Unit* const units[] = {&sb::kUnit};
    std::string problems;
    if (!tables.Build(units, 1, &problems)) {
        std::fprintf(stderr, "scr_bench: %s\n", problems.c_str());
        return false;
    }
    tables.Fill(&descriptor);
    QXC_BindDeclaredVariables(&descriptor, true);
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(64);
    g_GCCurrentGeneration = 0;
    static uint32_t body = 0, bodySize = 0;
    static std::vector<uint8_t> image = ScriptImage(&body, &bodySize);
    if (!Script_Load(image.data() + body, bodySize, image.data(), image.size())) return false;
    QXC_Bind(&descriptor);
    linked = Script_Prepare();
    return linked;
}

CInstance* Global() { return ScriptCall_Instance(g_GlobalObject); }

// --- the benchmarks -----------------------------------------------------------------------

void Fib27(benchmark::State& state, CompiledScriptFn fib, const char* label) {
    if (!StartGame()) return state.SkipWithError("scr_bench did not link");
    RValue n, r = kUndefined;
    RValue_FromReal(&n, 27);
    for (auto _ : state) {
        RValue* a[1] = {&n};
        fib(Global(), Global(), r, 1, a);
        benchmark::DoNotOptimize(r);
    }
    if (RValue_AsReal(&r) != 196418) state.SkipWithError("wrong result");
    state.SetItemsProcessed(state.iterations() * 635621);  // script calls
    state.SetLabel(label);
}
void BM_ScriptFib27(benchmark::State& state) { Fib27(state, sb::vnl_Script_bench_fib, "VNL_SCRIPT"); }
BENCHMARK(BM_ScriptFib27)->Unit(benchmark::kMillisecond);
void BM_ScriptFib27Fixed(benchmark::State& state) {
    Fib27(state, sb::vnl_Script_bench_fib_fixed, "VNL_SCRIPT_FIXED");
}
BENCHMARK(BM_ScriptFib27Fixed)->Unit(benchmark::kMillisecond);
void BM_ScriptFib27ByIndex(benchmark::State& state) {
    Fib27(state, sb::vnl_Script_bench_fib_indexed, "vnl::CallIndex");
}
BENCHMARK(BM_ScriptFib27ByIndex)->Unit(benchmark::kMillisecond);
void BM_ScriptFib27HandWritten(benchmark::State& state) {
    Fib27(state, sb::vnl_Script_bench_fib_hand, "hand-written: own fixed entry and number course");
}
BENCHMARK(BM_ScriptFib27HandWritten)->Unit(benchmark::kMillisecond);

// The share of the object arena's resident memory that lies in huge pages
// (from /proc/self/smaps), or -1 where that cannot be read: a tree spans
// thousands of small pages but a few dozen huge ones.
double ArenaHugePageShare() {
    const uintptr_t first = ObjectArena::g_First.load();
    const uintptr_t end = first + ObjectArena::g_Bytes.load();
    FILE* f = first != 0 ? std::fopen("/proc/self/smaps", "r") : nullptr;
    if (f == nullptr) return -1;
    char line[512];
    bool inArena = false;
    long resident = 0, huge = 0;
    while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned long from = 0, to = 0;
        long kb = 0;
        char dash = 0;
        if (std::sscanf(line, "%lx%c%lx ", &from, &dash, &to) == 3 && dash == '-') {
            inArena = from >= first && to <= end;
        } else if (inArena && std::sscanf(line, "Rss: %ld", &kb) == 1) {
            resident += kb;
        } else if (inArena && std::sscanf(line, "AnonHugePages: %ld", &kb) == 1) {
            huge += kb;
        }
    }
    std::fclose(f);
    return resident > 0 ? double(huge) / double(resident) : -1;
}

// Also reports, per round, the time of the building, of the check and of the
// collection apart (build_ms, walk_ms, collect_ms): which of them a slow run
// spends its time in shows without another benchmark in another process.
void BinaryTrees(benchmark::State& state, int32_t levels, CompiledScriptFn builder = sb::vnl_Script_bottom_up_tree,
                 CompiledScriptFn checker = sb::vnl_Script_item_check) {
    if (!StartGame()) return state.SkipWithError("scr_bench did not link");
    const double nodes = double((2 << levels) - 1);
    RValue depth, checked = kUndefined;
    RValue_FromReal(&depth, levels);
    using Clock = std::chrono::steady_clock;
    Clock::duration build{}, walk{}, collect{};
    for (auto _ : state) {
        RValue tree = kUndefined;
        RValue* a[1] = {&depth};
        const Clock::time_point t0 = Clock::now();
        builder(Global(), Global(), tree, 1, a);
        const Clock::time_point t1 = Clock::now();
        RValue* c[1] = {&tree};
        checker(Global(), Global(), checked, 1, c);
        const Clock::time_point t2 = Clock::now();
        RValue_FreeIfCounted(&tree);
        // Nothing refers to the tree now: the young collection frees it.
        GC_Collect(0);
        const Clock::time_point t3 = Clock::now();
        build += t1 - t0;
        walk += t2 - t1;
        collect += t3 - t2;
    }
    if (RValue_AsReal(&checked) != nodes) state.SkipWithError("wrong node count");
    state.SetItemsProcessed(state.iterations() * int64_t(nodes));  // structs made and freed
    state.counters["live_objects"] = double(g_ObjectTable.count);
    const double rounds = double(std::max<benchmark::IterationCount>(state.iterations(), 1));
    auto ms = [rounds](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count() / rounds; };
    state.counters["build_ms"] = ms(build);
    state.counters["walk_ms"] = ms(walk);
    state.counters["collect_ms"] = ms(collect);
    state.counters["arena_huge"] = ArenaHugePageShare();
}

void BM_ScriptBinaryTrees16(benchmark::State& state) { BinaryTrees(state, 16); }
BENCHMARK(BM_ScriptBinaryTrees16)->Unit(benchmark::kMillisecond);
void BM_ScriptBinaryTrees16Fixed(benchmark::State& state) {
    BinaryTrees(state, 16, sb::vnl_Script_bottom_up_tree_fixed, sb::vnl_Script_item_check_fixed);
    state.SetLabel("VNL_SCRIPT_FIXED");
}
BENCHMARK(BM_ScriptBinaryTrees16Fixed)->Unit(benchmark::kMillisecond);

// The same program on smaller trees (Arg: depth). A two-member struct
// touches about 256 bytes (its object and the first half of its member
// block): a tree of depth 12 (2.1 MB) fits in the processor's caches, one of
// depth 14 (8.4 MB) partly and one of depth 16 (34 MB) not, so the three show
// the work itself apart from the waits for memory.
void BM_ScriptBinaryTrees(benchmark::State& state) { BinaryTrees(state, int32_t(state.range(0))); }
BENCHMARK(BM_ScriptBinaryTrees)->Arg(12)->Arg(14)->Unit(benchmark::kMillisecond);

// The check alone (Arg: depth), over a tree made in memory the young
// collection freed from an earlier one, as every tree after the first of
// BM_ScriptBinaryTrees is: the walk's member reads apart from the building.
void BM_ScriptBinaryTreesWalk(benchmark::State& state) {
    if (!StartGame()) return state.SkipWithError("scr_bench did not link");
    const int32_t levels = int32_t(state.range(0));
    RValue depth, checked = kUndefined;
    RValue_FromReal(&depth, levels);
    RValue tree = kUndefined;
    RValue* a[1] = {&depth};
    for (int round = 0; round < 2; ++round) {
        RValue_FreeIfCounted(&tree);
        tree = kUndefined;
        GC_Collect(0);
        sb::vnl_Script_bottom_up_tree(Global(), Global(), tree, 1, a);
    }
    for (auto _ : state) {
        RValue* c[1] = {&tree};
        sb::vnl_Script_item_check(Global(), Global(), checked, 1, c);
    }
    const double nodes = double((2 << levels) - 1);
    if (RValue_AsReal(&checked) != nodes) state.SkipWithError("wrong node count");
    RValue_FreeIfCounted(&tree);
    GC_Collect(0);
    state.SetItemsProcessed(state.iterations() * int64_t(nodes));  // structs visited
}
BENCHMARK(BM_ScriptBinaryTreesWalk)->Arg(12)->Arg(14)->Arg(16)->Unit(benchmark::kMillisecond);

// The young collection alone (Arg: depth): each round builds and drops a
// tree untimed, then times the GC_Collect (0) that frees it.
void BM_ScriptBinaryTreesCollect(benchmark::State& state) {
    if (!StartGame()) return state.SkipWithError("scr_bench did not link");
    const int32_t levels = int32_t(state.range(0));
    RValue depth;
    RValue_FromReal(&depth, levels);
    RValue* a[1] = {&depth};
    // A first tree makes what stays for the run (the constructor's method
    // and static struct).
    RValue first = kUndefined;
    sb::vnl_Script_bottom_up_tree(Global(), Global(), first, 1, a);
    RValue_FreeIfCounted(&first);
    GC_Collect(0);
    const int32_t before = g_ObjectTable.count;
    for (auto _ : state) {
        state.PauseTiming();
        RValue tree = kUndefined;
        sb::vnl_Script_bottom_up_tree(Global(), Global(), tree, 1, a);
        RValue_FreeIfCounted(&tree);
        state.ResumeTiming();
        GC_Collect(0);
    }
    if (g_ObjectTable.count != before) state.SkipWithError("the tree outlived the collection");
    state.SetItemsProcessed(state.iterations() * int64_t((2 << levels) - 1));  // structs freed
}
BENCHMARK(BM_ScriptBinaryTreesCollect)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

void MethodCalls(benchmark::State& state, CompiledScriptFn loop, const char* label) {
    if (!StartGame()) return state.SkipWithError("scr_bench did not link");
    constexpr int32_t kCalls = 10000000;
    RValue counter = kUndefined, constructor, calls, count = kUndefined;
    RValue_FromReal(&constructor, sb::row_Counter.index);
    RValue_FromReal(&calls, kCalls);
    RValue* newArgs[1] = {&constructor};
    Function_CallBuiltin(Global(), Global(), counter, 1, sb::fn_NewVNLObject.index, newArgs);
    // The global object keeps the struct for the collector.
    g_GlobalObject->Add("@@bench_counter@@", &counter, 0);
    for (auto _ : state) {
        RValue* a[2] = {&counter, &calls};
        loop(Global(), Global(), count, 2, a);
    }
    if (RValue_AsReal(&count) != double(state.iterations()) * kCalls) state.SkipWithError("wrong count");
    state.SetItemsProcessed(state.iterations() * kCalls);  // method calls
    state.SetLabel(label);
}

void BM_ScriptMethodCalls(benchmark::State& state) {
    MethodCalls(state, sb::vnl_Script_method_loop, "VNL_CALL_MEMBER");
}
BENCHMARK(BM_ScriptMethodCalls)->Unit(benchmark::kMillisecond);
void BM_ScriptMethodCallsExpect(benchmark::State& state) {
    MethodCalls(state, sb::vnl_Script_method_loop_expect, "VNL_CALL_MEMBER_EXPECT");
}
BENCHMARK(BM_ScriptMethodCallsExpect)->Unit(benchmark::kMillisecond);
void BM_ScriptMethodCallsHeldMember(benchmark::State& state) {
    MethodCalls(state, sb::vnl_Script_method_loop_held, "hand-written: body inlined, member in a register");
}
BENCHMARK(BM_ScriptMethodCallsHeldMember)->Unit(benchmark::kMillisecond);

void BM_ScriptStringBuild(benchmark::State& state) {
    if (!StartGame()) return state.SkipWithError("scr_bench did not link");
    const int32_t pieceLength = int32_t(state.range(0));
    const int32_t appends = int32_t(state.range(1));
    const std::string text(size_t(pieceLength), 'x');
    RValue piece, n, s = kUndefined;
    RValue_InitString(&piece, text.c_str());
    RValue_FromReal(&n, appends);
    for (auto _ : state) {
        RValue* a[2] = {&piece, &n};
        sb::vnl_Script_build_string(Global(), Global(), s, 2, a);
    }
    const size_t bytes = size_t(pieceLength) * size_t(appends);
    const bool right = RValue_Kind(&s) == VALUE_STRING && s.pRefString != nullptr &&
                       std::strlen(RefCountedString_Text(s.pRefString)) == bytes;
    if (!right) state.SkipWithError("wrong length");
    RValue_FreeIfCounted(&s);
    RValue_FreeIfCounted(&piece);
    state.SetItemsProcessed(state.iterations() * appends);  // concatenations
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
}
BENCHMARK(BM_ScriptStringBuild)
    ->Args({1024, 1024})
    ->Args({64, 16384})
    ->Args({10, 100000})
    ->Args({10, 200000})
    ->Unit(benchmark::kMillisecond);

}  // namespace
