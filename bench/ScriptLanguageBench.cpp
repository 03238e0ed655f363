// The standing measure of script speed: four classic script benchmarks,
// written as the compiled game writes script code (vnl_Script_* functions
// with their call-stack frames, values as RValue, operators, variable access
// by slot through each record's member cache, `new` as the kit writes it (vnl::New), method calls through Method_Call).
//
//  - BM_ScriptFib27: recursive fib(27), 635,621 script calls. Arg 0: the
//    direct compiled call of a script of the same game, written by hand onto
//    the kit's fixed entry (argument and result by value, the caller's frame
//    linked in), whose number course is a number entry of its own (doubles
//    in registers, vnl::NumberCall); Arg 1: the call by function
//    index through Script_Call; Arg 2: the direct call written with the
//    game's kit (runner/Script/CompiledGame.h), VNL_SCRIPT; Arg 3: the same
//    with VNL_SCRIPT_FIXED.
//  - BM_ScriptBinaryTrees16: a binary tree of depth 16 (131,071 structs made
//    by a constructor) built, checked and dropped, then one blocking young
//    collection (GC_Collect (0)) frees it; both are timed.
//    BM_ScriptBinaryTrees/12 and /14 run it on smaller trees (see there);
//    BM_ScriptBinaryTreesWalk times the check alone, BM_ScriptBinaryTreesCollect
//    the collection alone.
//  - BM_ScriptMethodCalls: 10 million calls of a static method of a struct
//    that adds to the struct's counter (count += 1, the member's compound
//    assignment as the kit writes it), through a call site that expects the
//    constructor's method, the loop running the expected calls with the
//    member held in a register (vnl::RepeatMemberExpect);
//    BM_ScriptMethodCallsGeneral through one that expects nothing
//    (vnl::CallMember).
//  - BM_ScriptStringBuild: a string built by repeated `s += piece` (Args:
//    the piece's length and the number of appends): 1 MB in 1024- and
//    64-byte pieces, and 100,000 and 200,000 appends of 10 bytes, whose
//    ratio shows whether building by appends is linear.
//
// The scripts form one small game (scr_bench) loaded, bound and linked once
// for the process, as in a game run: compiled constructors keep their static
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

#include "runner/Code/Array.h"
#include "runner/Code/CallStack.h"
#include "runner/Code/GC.h"
#include "runner/Code/MethodCallCache.h"
#include "runner/Code/Operators.h"
#include "runner/Code/RValue.h"
#include "runner/Code/RefString.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Function/Function.h"
#include "runner/Platform/ObjectArena.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/MemberCache.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"
#include "runner/Variable/VariableNames.h"
#include "support/Values.h"

namespace {


const RValue* Arg(int32_t argc, RValue** args, int32_t i) { return i < argc ? args[i] : &kUndefined; }

// --- records of scr_bench ------------------------------------------------------------

enum BenchRow : int32_t {
    kRowFib,
    kRowFibIndexed,
    kRowTreeNode,
    kRowBottomUpTree,
    kRowItemCheck,
    kRowCounter,
    kRowIncrement,
    kRowMethodLoop,
    kRowBuildString,
    kBenchRowCount,
};

QXCFunctionRef g_FUNC_NewVNLObject = {"@@NewVNLObject@@", 0};
QXCFunctionRef g_FUNC_vnl_Script_bench_fib = {"vnl_Script_bench_fib", 100000 + kRowFib};
QXCFunctionRef g_FUNC_vnl_Script_bench_fib_indexed = {"vnl_Script_bench_fib_indexed", 100000 + kRowFibIndexed};
QXCFunctionRef g_FUNC_vnl_Script_TreeNode = {"vnl_Script_TreeNode", 100000 + kRowTreeNode};
QXCFunctionRef g_FUNC_vnl_Script_bottom_up_tree = {"vnl_Script_bottom_up_tree", 100000 + kRowBottomUpTree};
QXCFunctionRef g_FUNC_vnl_Script_item_check = {"vnl_Script_item_check", 100000 + kRowItemCheck};
QXCFunctionRef g_FUNC_vnl_Script_Counter = {"vnl_Script_Counter", 100000 + kRowCounter};
QXCFunctionRef g_FUNC_vnl_Script_anon_increment = {"vnl_Script_anon_increment@Counter@scr_bench",
                                                   100000 + kRowIncrement};
QXCFunctionRef g_FUNC_vnl_Script_method_loop = {"vnl_Script_method_loop", 100000 + kRowMethodLoop};
QXCFunctionRef g_FUNC_vnl_Script_build_string = {"vnl_Script_build_string", 100000 + kRowBuildString};

QXCVariableRef g_VAR_left = {"left", -1};
QXCVariableRef g_VAR_right = {"right", -1};
QXCVariableRef g_VAR_count = {"count", -1};
QXCVariableRef g_VAR_increment = {"increment", -1};
// Each record's member cache, as the compiled game's records carry one
// (vnl::VariableRecord): its whole-variable accesses go through it.
MemberCache g_CACHE_left, g_CACHE_right, g_CACHE_count, g_CACHE_increment;
// The call sites c.increment() of method_loop and method_loop_general.
MethodCallCache g_CALL_increment, g_CALL_increment_general;

// The string constant "" of scr_bench.
RValue g_STR_scr_bench_empty;
void Release_scr_bench_empty() { RValue_FreeIfCounted(&g_STR_scr_bench_empty); }
const bool g_Init_scr_bench_empty =
    (RValue_SetConstString(&g_STR_scr_bench_empty, ""), std::atexit(Release_scr_bench_empty), true);

// --- scr_bench ----------------------------------------------------------------------------

// function bench_fib(n) { if (n < 2) return n; return bench_fib(n - 1) + bench_fib(n - 2); }
// Written as a compiler writes the script straight onto the kit's fixed
// entry (see VNL_SCRIPT_FIXED): the argument by value (borrowed, never
// released here), the caller's frame linked in, the result returned by
// value. A number takes the number entry; any other kind leaves for the
// general course below, which holds its values in locals. The call
// interface unpacks into the fixed entry.
RValue vnl_Script_bench_fib(vnl::FixedCall call, CInstance* self, CInstance* other, RValue n);

// bench_fib from line 2 on, for an n that is not a number.
[[gnu::noinline]] RValue BenchFibGeneral(CallStackScope& frame, CInstance* self, CInstance* other, RValue n) {
    if (vnl::Less(n, 2)) return vnl::Local(n).Hand();
    frame.line = 3;
    vnl::Local f1 = vnl::CallScriptFrom(&frame, self, other, vnl_Script_bench_fib, vnl::Sub(n, 1));
    vnl::Local f2 = vnl::CallScriptFrom(&frame, self, other, vnl_Script_bench_fib, vnl::Sub(n, 2));
    return vnl::Add(f1, f2).Hand();
}
// bench_fib's number course, a compiled entry of its own (vnl::NumberCall):
// for a number n every value of the body is a number (n, n - 1, n - 2, and
// by the same course the two results and their sum), so the argument and
// the result travel as doubles with no kind to check, and self and other,
// which the course never reads, are not passed. Line 2 calls nothing and
// raises nothing, so the frame is pushed only past it.
[[gnu::noinline]] double BenchFibNumber(vnl::NumberCall call, double n) {
    if (RValue_LessReals(n, 2, g_MathEpsilon)) return n;
    CallStackScope frame(call.caller, "vnl_Script_bench_fib", 3);
    const double f1 = BenchFibNumber(vnl::NumberCall{&frame}, n - 1);
    return f1 + BenchFibNumber(vnl::NumberCall{&frame}, n - 2);
}
RValue vnl_Script_bench_fib(vnl::FixedCall call, CInstance* self, CInstance* other, RValue n) {
    if (RValue_Kind(&n) == VALUE_NUMBER) {
        RValue r;
        r.val = BenchFibNumber(vnl::NumberCall{call.caller}, n.val);
        r.flags = 0;
        r.kind = VALUE_NUMBER;
        return r;
    }
    CallStackScope frame(call.caller, "vnl_Script_bench_fib", 2);
    return BenchFibGeneral(frame, self, other, n);
}
RValue& vnl_Script_bench_fib(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    return vnl::StoreDirectResult(result, vnl_Script_bench_fib(vnl::FixedCall{CallStack_Head()}, self, other,
                                                               vnl::BorrowArgument(argc, args, 0)));
}

// The same function called by its function index.
RValue& vnl_Script_bench_fib_indexed(CInstance* self, CInstance* other, RValue& result, int32_t argc,
                                     RValue** args) {
    CallStackScope frame("vnl_Script_bench_fib_indexed", 1);
    const RValue* n = Arg(argc, args, 0);
    frame.line = 2;
    if (RValue_LessReal(n, 2)) {
        RValue_Assign(&result, n);
        return result;
    }
    frame.line = 3;
    RValue n1, n2, f1 = kUndefined, f2 = kUndefined, sum;
    RValue_SubReal(&n1, n, 1);
    RValue_SubReal(&n2, n, 2);
    Script_Call(g_FUNC_vnl_Script_bench_fib_indexed.index, self, other, 1, &f1, &n1);
    Script_Call(g_FUNC_vnl_Script_bench_fib_indexed.index, self, other, 1, &f2, &n2);
    RValue_Add(&sum, &f1, &f2);
    RValue_Assign(&result, &sum);
    RValue_FreeIfCounted(&sum);
    RValue_FreeIfCounted(&f1);
    RValue_FreeIfCounted(&f2);
    return result;
}

// The same function as the game's units write it, with the kit of
// runner/Script/CompiledGame.h (locals, operands made in place, direct calls
// through vnl::CallScript).
VNL_SCRIPT(bench_fib_kit) {
    VNL_LINE(2);
    if (vnl::Less(VNL_ARG(0), 2)) VNL_RETURN(VNL_ARG(0));
    VNL_LINE(3);
    VNL_RETURN(vnl::Add(VNL_CALL_SCRIPT(bench_fib_kit, vnl::Sub(VNL_ARG(0), 1)),
                        VNL_CALL_SCRIPT(bench_fib_kit, vnl::Sub(VNL_ARG(0), 2))));
}

// The same with the kit's fixed entry: the argument by value.
VNL_SCRIPT_FIXED(bench_fib_fixed, 1) {
    VNL_LINE(2);
    if (vnl::Less(VNL_ARG(0), 2)) VNL_RETURN(VNL_ARG(0));
    VNL_LINE(3);
    VNL_RETURN(vnl::Add(VNL_CALL_SCRIPT(bench_fib_fixed, vnl::Sub(VNL_ARG(0), 1)),
                        VNL_CALL_SCRIPT(bench_fib_fixed, vnl::Sub(VNL_ARG(0), 2))));
}

// function TreeNode(left, right) constructor { self.left = left; self.right = right; }
RValue& vnl_Script_TreeNode(CInstance* self, CInstance*, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_TreeNode", 1);
    RValue_Assign(&result, &kUndefined);
    static ScriptStatics held;
    QXObjectBase* const statics = held.Get(g_FUNC_vnl_Script_TreeNode.index);
    Constructor_Begin(self, statics);
    frame.line = 2;
    Variable_SetOnObjectCached(&g_CACHE_left, ScriptCall_Object(self), g_VAR_left.slot, Arg(argc, args, 0));
    frame.line = 3;
    Variable_SetOnObjectCached(&g_CACHE_right, ScriptCall_Object(self), g_VAR_right.slot, Arg(argc, args, 1));
    return result;
}

// function bottom_up_tree(depth) {
//     if (depth > 0) { depth -= 1; return new TreeNode(bottom_up_tree(depth), bottom_up_tree(depth)); }
//     return new TreeNode(undefined, undefined);
// }
// A one-parameter script that reads its argument only as argument 0, so
// written, as bench_fib, onto the kit's fixed entry (the argument by value,
// the caller's frame linked in, the result by value); the parameter it
// assigns is a local of its own, a counted copy of the argument. The call
// interface unpacks into the fixed entry.
RValue vnl_Script_bottom_up_tree(vnl::FixedCall call, CInstance* self, CInstance* other, RValue a0) {
    CallStackScope frame(call.caller, "vnl_Script_bottom_up_tree", 1);
    vnl::Local depth(a0);
    frame.line = 2;
    if (vnl::Greater(depth, 0)) {
        vnl::SubFrom(depth, 1);
        vnl::Local l = vnl::CallScriptFrom(&frame, self, other, vnl_Script_bottom_up_tree, depth);
        vnl::Local r = vnl::CallScriptFrom(&frame, self, other, vnl_Script_bottom_up_tree, depth);
        return vnl::New(self, other, g_FUNC_NewVNLObject, g_FUNC_vnl_Script_TreeNode, l, r).Hand();
    }
    frame.line = 3;
    return vnl::New(self, other, g_FUNC_NewVNLObject, g_FUNC_vnl_Script_TreeNode, kUndefined, kUndefined).Hand();
}
RValue& vnl_Script_bottom_up_tree(CInstance* self, CInstance* other, RValue& result, int32_t argc,
                                  RValue** args) {
    return vnl::StoreDirectResult(result, vnl_Script_bottom_up_tree(vnl::FixedCall{CallStack_Head()}, self, other,
                                                                    vnl::BorrowArgument(argc, args, 0)));
}

// function item_check(tree) {
//     if (tree.left == undefined) return 1;
//     return 1 + item_check(tree.left) + item_check(tree.right);
// }
// On the fixed entry as bottom_up_tree: the members are read from the
// argument held by value, each into a new local (vnl::GetOn through a
// record's cache).
RValue vnl_Script_item_check(vnl::FixedCall call, CInstance* self, CInstance* other, RValue tree) {
    CallStackScope frame(call.caller, "vnl_Script_item_check", 2);
    vnl::Local l = vnl::GetOnCached(tree, &g_CACHE_left, g_VAR_left.slot);
    if (RValue_Kind(&l) == VALUE_UNDEFINED) return vnl::Local(1).Hand();
    frame.line = 3;
    vnl::Local r = vnl::GetOnCached(tree, &g_CACHE_right, g_VAR_right.slot);
    vnl::Local cl = vnl::CallScriptFrom(&frame, self, other, vnl_Script_item_check, l);
    vnl::Local cr = vnl::CallScriptFrom(&frame, self, other, vnl_Script_item_check, r);
    return vnl::Add(vnl::Add(1, cl), cr).Hand();
}
RValue& vnl_Script_item_check(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args) {
    return vnl::StoreDirectResult(result, vnl_Script_item_check(vnl::FixedCall{CallStack_Head()}, self, other,
                                                                vnl::BorrowArgument(argc, args, 0)));
}

// function Counter() constructor { count = 0; static increment = function() { count += 1; } }
// increment has both entries of a kit script (see vnl::CallScript).
RValue& vnl_Script_anon_increment(CInstance* self, CInstance* other, RValue& result, int32_t argc, RValue** args);
inline RValue vnl_Script_anon_increment(vnl::DirectCall, CInstance* self, CInstance* other, int32_t argc,
                                        RValue** args);

RValue& vnl_Script_Counter(CInstance* self, CInstance*, RValue& result, int32_t, RValue**) {
    CallStackScope frame("vnl_Script_Counter", 1);
    RValue_Assign(&result, &kUndefined);
    static ScriptStatics held;
    QXObjectBase* const statics = held.Get(g_FUNC_vnl_Script_Counter.index);
    Constructor_Begin(self, statics);
    if (held.FirstRun()) {
        QXObjectBase::SetClassName(statics, "vnl_Script_Counter");
        QXObjectBase::SetClassName(ScriptCall_Object(self), "vnl_Script_Counter");
        RValue increment;
        RValue_NewMethod(&increment, vnl_Script_anon_increment, nullptr);
        Variable_SetOnObjectCached(&g_CACHE_increment, statics, g_VAR_increment.slot, &increment);
    }
    frame.line = 2;
    RValue zero;
    RValue_FromReal(&zero, 0);
    Variable_SetOnObjectCached(&g_CACHE_count, ScriptCall_Object(self), g_VAR_count.slot, &zero);
    return result;
}

// Written as the kit writes a method function (VNL_METHOD_AS): both entries,
// the direct one inline for the call sites that expect it.
VNL_METHOD_AS(anon_increment, "vnl_Script_anon_increment@Counter@scr_bench") {
    // count += 1: the compound assignment of a member, in place when the
    // record's cache holds the cell (vnl::AddTo in the kit).
    Variable_AddRealOnObjectCached(&g_CACHE_count, ScriptCall_Object(self), g_VAR_count.slot, 1);
    return result;
}

// function method_loop(c, n) { repeat (n) c.increment(); return c.count; }
// The compiler knows Counter's static method: the call site names the
// function it expects the member to hold, and the loop runs the calls the
// site would run as expected with increment's body (count += 1, a number
// added in place) over the member held in a register (vnl::RepeatMemberExpect,
// vnl::HeldNumber); every other call is the site's own.
RValue& vnl_Script_method_loop(CInstance* self, CInstance*, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_method_loop", 1);
    const RValue* c = Arg(argc, args, 0);
    frame.line = 2;
    vnl::RepeatMemberExpect<vnl_Script_anon_increment, vnl_Script_anon_increment>(
        self, g_CALL_increment, c, g_VAR_increment, vnl::RepeatCount(*Arg(argc, args, 1)),
        [](QXObjectBase* o, int64_t left) {
            vnl::HeldNumber count(g_CACHE_count, o, g_VAR_count.slot);
            if (!count) return left;
            for (; left > 0; --left) count.value += 1;
            return left;
        });
    frame.line = 3;
    Variable_GetOnTargetCached(&g_CACHE_count, c, g_VAR_count.slot, &result);
    return result;
}

// The same loop where the compiler knows nothing of the member: the call
// site's cache and the compiled function called through its pointer
// (vnl::CallMember).
RValue& vnl_Script_method_loop_general(CInstance* self, CInstance*, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_method_loop_general", 1);
    const RValue* c = Arg(argc, args, 0);
    frame.line = 2;
    VNL_REPEAT(*Arg(argc, args, 1)) { vnl::CallMember(self, g_CALL_increment_general, c, g_VAR_increment); }
    frame.line = 3;
    Variable_GetOnTargetCached(&g_CACHE_count, c, g_VAR_count.slot, &result);
    return result;
}

// function build_string(piece, n) { var s = ""; repeat (n) s += piece; return s; }
RValue& vnl_Script_build_string(CInstance*, CInstance*, RValue& result, int32_t argc, RValue** args) {
    CallStackScope frame("vnl_Script_build_string", 1);
    RValue s;
    RValue_CopyInit(&s, &g_STR_scr_bench_empty);
    frame.line = 2;
    for (int32_t i = 0, n = RValue_AsInt32(Arg(argc, args, 1)); i < n; ++i) RValue_AddAssign(&s, Arg(argc, args, 0));
    frame.line = 3;
    RValue_Assign(&result, &s);
    RValue_FreeIfCounted(&s);
    return result;
}

// --- the link -----------------------------------------------------------------------------

QXCVariableRef* g_Variables[] = {&g_VAR_left, &g_VAR_right, &g_VAR_count, &g_VAR_increment, nullptr};
QXCFunctionRef* g_Functions[] = {&g_FUNC_NewVNLObject, nullptr};
QXCScriptRow g_Rows[kBenchRowCount] = {
    {"vnl_Script_bench_fib", vnl_Script_bench_fib, &g_FUNC_vnl_Script_bench_fib},
    {"vnl_Script_bench_fib_indexed", vnl_Script_bench_fib_indexed, &g_FUNC_vnl_Script_bench_fib_indexed},
    {"vnl_Script_TreeNode", vnl_Script_TreeNode, &g_FUNC_vnl_Script_TreeNode},
    {"vnl_Script_bottom_up_tree", vnl_Script_bottom_up_tree, &g_FUNC_vnl_Script_bottom_up_tree},
    {"vnl_Script_item_check", vnl_Script_item_check, &g_FUNC_vnl_Script_item_check},
    {"vnl_Script_Counter", vnl_Script_Counter, &g_FUNC_vnl_Script_Counter},
    {"vnl_Script_anon_increment@Counter@scr_bench", vnl_Script_anon_increment, &g_FUNC_vnl_Script_anon_increment},
    {"vnl_Script_method_loop", vnl_Script_method_loop, &g_FUNC_vnl_Script_method_loop},
    {"vnl_Script_build_string", vnl_Script_build_string, &g_FUNC_vnl_Script_build_string},
};
CallStackFrame* g_CallStackHead = nullptr;
QXCDescriptor g_Descriptor{nullptr, 0, 0, 16, kBenchRowCount, g_Variables, g_Functions, g_Rows, &g_CallStackHead};

// The script chunk of scr_bench: script i runs row i; constructors carry the
// mark.
std::vector<uint8_t> ScriptImage(uint32_t* body, uint32_t* bodySize) {
    std::vector<uint8_t> image(8, 0);
    auto u32 = [&](uint32_t v) {
        const size_t at = image.size();
        image.resize(at + 4);
        std::memcpy(image.data() + at, &v, 4);
        return uint32_t(at);
    };
    *body = u32(kBenchRowCount);
    std::vector<uint32_t> entries;
    for (int32_t i = 0; i < kBenchRowCount; ++i) entries.push_back(u32(0));
    *bodySize = uint32_t(image.size()) - *body;
    for (int32_t i = 0; i < kBenchRowCount; ++i) {
        const bool constructor = i == kRowTreeNode || i == kRowCounter;
        const uint32_t record = u32(0);
        u32(uint32_t(i) | (constructor ? 0x80000000u : 0u));
        const uint32_t name = uint32_t(image.size());
        image.insert(image.end(), g_Rows[i].name, g_Rows[i].name + std::strlen(g_Rows[i].name) + 1);
        std::memcpy(image.data() + entries[size_t(i)], &record, 4);
        std::memcpy(image.data() + record, &name, 4);
    }
    return image;
}

// The game world, made on first use and kept for the process: object table,
// collector with the global object as its root, @@NewVNLObject@@, and
// scr_bench loaded, bound and linked.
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

    QXC_BindDeclaredVariables(&g_Descriptor, true);
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(64);
    g_GCCurrentGeneration = 0;
    static uint32_t body = 0, bodySize = 0;
    static std::vector<uint8_t> image = ScriptImage(&body, &bodySize);
    if (!Script_Load(image.data() + body, bodySize, image.data(), image.size())) return false;
    QXC_Bind(&g_Descriptor);
    linked = Script_Prepare();
    return linked;
}

CInstance* Global() { return ScriptCall_Instance(g_GlobalObject); }

// --- the benchmarks -----------------------------------------------------------------------

void BM_ScriptFib27(benchmark::State& state) {
    if (!StartGame()) return state.SkipWithError("scr_bench did not link");
    const int64_t form = state.range(0);
    RValue n, r = kUndefined;
    RValue_FromReal(&n, 27);
    for (auto _ : state) {
        if (form == 1) {
            Script_Call(g_FUNC_vnl_Script_bench_fib_indexed.index, Global(), Global(), 1, &r, &n);
        } else if (form == 3) {
            RValue* a[1] = {&n};
            vnl_Script_bench_fib_fixed(Global(), Global(), r, 1, a);
        } else if (form == 2) {
            RValue* a[1] = {&n};
            vnl_Script_bench_fib_kit(Global(), Global(), r, 1, a);
        } else {
            RValue* a[1] = {&n};
            vnl_Script_bench_fib(Global(), Global(), r, 1, a);
        }
        benchmark::DoNotOptimize(r);
    }
    if (RValue_AsReal(&r) != 196418) state.SkipWithError("wrong result");
    state.SetItemsProcessed(state.iterations() * 635621);  // script calls
    state.SetLabel(form == 1   ? "Script_Call"
                   : form == 2 ? "direct, written with the kit"
                   : form == 3 ? "fixed entry, written with the kit"
                               : "fixed entry, by hand");
}
BENCHMARK(BM_ScriptFib27)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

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
void BinaryTrees(benchmark::State& state, int32_t levels) {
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
        vnl_Script_bottom_up_tree(Global(), Global(), tree, 1, a);
        const Clock::time_point t1 = Clock::now();
        RValue* c[1] = {&tree};
        vnl_Script_item_check(Global(), Global(), checked, 1, c);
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
        vnl_Script_bottom_up_tree(Global(), Global(), tree, 1, a);
    }
    for (auto _ : state) {
        RValue* c[1] = {&tree};
        vnl_Script_item_check(Global(), Global(), checked, 1, c);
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
    vnl_Script_bottom_up_tree(Global(), Global(), first, 1, a);
    RValue_FreeIfCounted(&first);
    GC_Collect(0);
    const int32_t before = g_ObjectTable.count;
    for (auto _ : state) {
        state.PauseTiming();
        RValue tree = kUndefined;
        vnl_Script_bottom_up_tree(Global(), Global(), tree, 1, a);
        RValue_FreeIfCounted(&tree);
        state.ResumeTiming();
        GC_Collect(0);
    }
    if (g_ObjectTable.count != before) state.SkipWithError("the tree outlived the collection");
    state.SetItemsProcessed(state.iterations() * int64_t((2 << levels) - 1));  // structs freed
}
BENCHMARK(BM_ScriptBinaryTreesCollect)->Arg(12)->Arg(16)->Unit(benchmark::kMillisecond);

void MethodCalls(benchmark::State& state, CompiledScriptFn loop) {
    if (!StartGame()) return state.SkipWithError("scr_bench did not link");
    constexpr int32_t kCalls = 10000000;
    RValue counter = kUndefined, constructor, calls, count = kUndefined;
    RValue_FromReal(&constructor, g_FUNC_vnl_Script_Counter.index);
    RValue_FromReal(&calls, kCalls);
    RValue* newArgs[1] = {&constructor};
    Function_CallBuiltin(Global(), Global(), counter, 1, g_FUNC_NewVNLObject.index, newArgs);
    // The global object keeps the struct for the collector.
    g_GlobalObject->Add("@@bench_counter@@", &counter, 0);
    for (auto _ : state) {
        RValue* a[2] = {&counter, &calls};
        loop(Global(), Global(), count, 2, a);
    }
    if (RValue_AsReal(&count) != double(state.iterations()) * kCalls) state.SkipWithError("wrong count");
    state.SetItemsProcessed(state.iterations() * kCalls);  // method calls
}

void BM_ScriptMethodCalls(benchmark::State& state) { MethodCalls(state, vnl_Script_method_loop); }
BENCHMARK(BM_ScriptMethodCalls)->Unit(benchmark::kMillisecond);
// The call site that expects no particular function.
void BM_ScriptMethodCallsGeneral(benchmark::State& state) { MethodCalls(state, vnl_Script_method_loop_general); }
BENCHMARK(BM_ScriptMethodCallsGeneral)->Unit(benchmark::kMillisecond);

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
        vnl_Script_build_string(Global(), Global(), s, 2, a);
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
