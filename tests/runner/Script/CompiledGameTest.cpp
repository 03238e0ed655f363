// The compiled-game kit: a table of small scripts written with it (kit_cases),
// each run for its result and what it logged, and each run again with an
// error thrown through its construct: the error must arrive, and the memory
// manager's totals, the call stack and the collector's root stack must be
// back where they were. Also the list checks of the game tables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "runner/Code/Arguments.h"
#include "runner/Code/Conversion.h"
#include "runner/Code/Error.h"
#include "runner/Code/Nursery.h"
#include "runner/Function/Function.h"
#include "runner/Platform/MemoryManager.h"
#include "runner/Script/CompiledGameTables.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/GCArrayThing.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/JSObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Script/ImageBuilder.h"
#include "tests/support/CompiledWorld.h"

namespace kit_cases {

std::string g_log;               // what kit_log wrote, one item per line
std::vector<int32_t> g_logLines;  // the caller's line at each kit_log

VNL_UNIT();
VNL_BUILTIN(NewVNLObject, "@@NewVNLObject@@");
VNL_BUILTIN(kit_log, "kit_log");
VNL_BUILTIN(kit_fail, "kit_fail");
VNL_BUILTIN(kit_sum, "kit_sum");
VNL_BUILTIN(kit_stack, "kit_stack");
VNL_BUILTIN(kit_probe, "kit_probe");
VNL_SCRIPT_REF(k_add);
VNL_SCRIPT_REF(k_clobber);
VNL_GLOBALVAR(score);
VNL_GLOBALVAR(kept_self);  // holds the tests' self for the collector
VNL_VAR(x);
VNL_VAR(y);
VNL_VAR(alarm);
VNL_VAR(items);
VNL_VAR(grid);
VNL_VAR(made);
VNL_VAR(sum);
VNL_VAR(a);
VNL_VAR(b);
VNL_VAR(hp);
VNL_VAR(message);
VNL_STRING(hello, "hello");
VNL_STRING(world, " world");
VNL_STRING(one, "one");
VNL_STRING(three, "three");
VNL_STRING(many, "many");
VNL_STRING(ops, "ops");
VNL_STRING(in_with, "in with");
VNL_STRING(never, "never");
VNL_STRING(other_is_caller, "other is the caller");
VNL_STRING(in_constructor, "constructor");
VNL_STRING(in_method, "method");
VNL_STRING(in_try, "try");
VNL_STRING(first, "first");
VNL_STRING(from_catch, "from catch");
VNL_STRING(in_finally, "finally");
VNL_STRING(done, "done");
VNL_STRING(members, "members");
VNL_STRING(flow, "flow");
VNL_STRING(in_catch, "catch");
VNL_STRING(from_try, "from try");
VNL_STRING(from_finally, "from finally");
VNL_STRING(after, "after");
VNL_STRING(inner, "inner");
VNL_STRING(outer, "outer");
VNL_STRING(incs, "incs");
VNL_STRING(right, "right");
VNL_STRING(logic, "logic");
VNL_STRING(bottom, "bottom");
VNL_STRING(x_text, "x");

// function k_add(a, b) { return a + b; }
VNL_SCRIPT(k_add) { VNL_RETURN(vnl::Add(VNL_ARG(0), VNL_ARG(1))); }

// function k_ops(a, b, fail) { var s = a + b; var t = s * 2; var label = "hello" + " world";
//                              if (fail) kit_fail("ops"); return t - a; }
VNL_SCRIPT(k_ops) {
    VNL_LINE(2);
    vnl::Local s = vnl::Add(VNL_ARG(0), VNL_ARG(1));
    vnl::Local t = vnl::Mul(s, 2);
    vnl::Local label = vnl::Add(str_hello, str_world);
    VNL_LINE(3);
    if (vnl::Truth(VNL_ARG(2))) VNL_CALL(kit_fail, str_ops);
    VNL_RETURN(vnl::Sub(t, VNL_ARG(0)));
}

// function k_strings(fail) { var s = "hello" + " world"; kit_log(s); s += "!"... ; return s; }
VNL_SCRIPT(k_strings) {
    vnl::Local s = vnl::Add(str_hello, str_world);
    VNL_CALL(kit_log, s);
    vnl::AddTo(s, str_world);
    if (vnl::Truth(VNL_ARG(0))) VNL_CALL(kit_fail, s);
    VNL_RETURN(s);
}

// function k_calls(fail) { var total = kit_sum(1, 2, 3, 4, 5); var byIndex = script_execute(k_add, total, 1);
//                          var m = method(self, k_add); if (fail) kit_fail("method"); return m(byIndex, 4); }
VNL_SCRIPT(k_calls) {
    vnl::Local total = VNL_CALL(kit_sum, 1, 2, 3, 4, 5);
    vnl::Local byIndex = vnl::CallIndex(self, other, fn_k_add.index, total, 1);
    vnl::Local m = vnl::Method(self, vnl_Script_k_add);
    if (vnl::Truth(VNL_ARG(0))) VNL_CALL(kit_fail, str_in_method);
    VNL_RETURN(VNL_CALL_METHOD(m, byIndex, 4));
}

VNL_DECLARE_SCRIPT(kpoint_sum);

// function KPoint(_x, _y, fail) constructor { static made = 0; made += 1; x = _x; y = _y;
//                                             sum = method(self, kpoint_sum); if (fail) kit_fail("constructor"); }
VNL_CONSTRUCTOR(KPoint) {
    if (VNL_FIRST_RUN(statics)) vnl::Set(statics, var_made, 0);
    vnl::Set(statics, var_made, vnl::Add(vnl::Get(statics, var_made), 1));
    vnl::Set(self, var_x, VNL_ARG(0));
    vnl::Set(self, var_y, VNL_ARG(1));
    vnl::Set(self, var_sum, vnl::Method(self, vnl_Script_kpoint_sum));
    if (vnl::Truth(VNL_ARG(2))) VNL_CALL(kit_fail, str_in_constructor);
    return result;
}

// function kpoint_sum() { return x + y; }
VNL_SCRIPT(kpoint_sum) { VNL_RETURN(vnl::Add(vnl::Get(self, var_x), vnl::Get(self, var_y))); }

// function k_new(fail) { var p = new KPoint(3, 4, fail); return p.sum(); }
VNL_SCRIPT(k_new) {
    vnl::Local p = VNL_NEW(row_KPoint, 3, 4, VNL_ARG(0));
    VNL_RETURN(VNL_CALL_METHOD(vnl::GetOn(p, var_sum)));
}

// The anonymous constructor of { a : .., b : .. } in k_members.
VNL_CONSTRUCTOR_AS(struct_0, "vnl_Script____struct___0@k_members@kit_cases") {
    vnl::Set(self, var_a, VNL_ARG(0));
    vnl::Set(self, var_b, VNL_ARG(1));
    return result;
}

// function k_members(fail) { x = 5; y = x + 1; alarm[0] = 3; items = [1, 2, 3]; items[1] = 20;
//   grid[1][2] = 7; global.score = items[1] + grid[1][2]; var s = { a : x, b : y }; var local = [0];
//   local[2] = 9; if (fail) kit_fail("members"); return s.a + s.b + global.score + alarm[0] + local[2]; }
VNL_SCRIPT(k_members) {
    vnl::Set(self, var_x, 5);
    vnl::Set(self, var_y, vnl::Add(vnl::Get(self, var_x), 1));
    vnl::Set(self, var_alarm, 3, 0);
    vnl::Set(self, var_items, vnl::Array(self, 1, 2, 3));
    vnl::Set(self, var_items, 20, 1);
    vnl::SetItem2(self, var_grid, 1, 2, 7);
    vnl::Local grid1 = vnl::Get(self, var_grid, 1);
    vnl::SetGlobal(var_score, vnl::Add(vnl::Get(self, var_items, 1), vnl::Item(grid1, 2)));
    vnl::Local s = VNL_NEW(row_struct_0, vnl::Get(self, var_x), vnl::Get(self, var_y));
    vnl::Local local = vnl::Array(self, 0);
    vnl::SetItem(local, 2, 9);
    if (vnl::Truth(VNL_ARG(0))) VNL_CALL(kit_fail, str_members);
    vnl::Local total = vnl::Add(vnl::GetOn(s, var_a), vnl::GetOn(s, var_b));
    vnl::AddTo(total, vnl::GetGlobal(var_score));
    vnl::AddTo(total, vnl::Get(self, var_alarm, 0));
    VNL_RETURN(vnl::Add(total, vnl::Item(local, 2)));
}

// function k_with(fail) { var s = {}; s.hp = 1; with (s) { hp += 10; if (other == caller) kit_log(..);
//   if (fail) kit_fail("in with"); } with (noone) kit_log("never"); return s.hp; }
VNL_SCRIPT(k_with) {
    vnl::Local s = vnl::EmptyStruct(self, other, fn_NewVNLObject);
    vnl::SetOn(s, var_hp, 1);
    CInstance* const caller = self;
    VNL_WITH(s) {
        vnl::Set(self, var_hp, vnl::Add(vnl::Get(self, var_hp), 10));
        if (other == caller) VNL_CALL(kit_log, str_other_is_caller);
        if (vnl::Truth(VNL_ARG(0))) VNL_CALL(kit_fail, str_in_with);
    }
    VNL_WITH(-4) VNL_CALL(kit_log, str_never);
    VNL_RETURN(vnl::GetOn(s, var_hp));
}

// function k_try(mode) { try { kit_log("try"); if (mode >= 1) kit_fail("first"); }
//   catch (e) { kit_log(e.message); if (mode == 2) kit_fail("from catch"); }
//   finally { kit_log("finally"); } return "done"; }
VNL_SCRIPT(k_try) {
    vnl::Local e;
    VNL_TRY {
        VNL_LINE(2);
        VNL_CALL(kit_log, str_in_try);
        if (vnl::GreaterEqual(VNL_ARG(0), 1)) VNL_CALL(kit_fail, str_first);
    }
    VNL_CATCH(e, 4) {
        VNL_CALL(kit_log, vnl::GetOn(e, var_message));
        if (vnl::Equal(VNL_ARG(0), 2)) VNL_CALL(kit_fail, str_from_catch);
    }
    VNL_FINALLY { VNL_CALL(kit_log, str_in_finally); }
    VNL_END_TRY;
    VNL_RETURN(str_done);
}

// function k_try_finally(fail) { try { if (fail) kit_fail("first"); } finally { kit_log("finally"); } return 1; }
VNL_SCRIPT(k_try_finally) {
    VNL_TRY {
        if (vnl::Truth(VNL_ARG(0))) VNL_CALL(kit_fail, str_first);
    }
    VNL_FINALLY { VNL_CALL(kit_log, str_in_finally); }
    VNL_END_TRY;
    VNL_RETURN(1);
}

// function k_flow(n, fail) { if (n < 0) exit; var total = 0; repeat (n) total += 1;
//   var r; switch (total) { case 1: r = "one"; break; case 3: r = "three"; break; default: r = "many"; }
//   if (fail) kit_fail("flow"); return r; }
VNL_SCRIPT(k_flow) {
    if (vnl::Less(VNL_ARG(0), 0)) VNL_EXIT;
    vnl::Local total = 0;
    VNL_REPEAT(VNL_ARG(0)) vnl::AddTo(total, 1);
    vnl::Local r;
    switch (vnl::Match(total, 1, 3)) {
        case 0: r = str_one; break;
        case 1: r = str_three; break;
        default: r = str_many; break;
    }
    if (vnl::Truth(VNL_ARG(1))) VNL_CALL(kit_fail, str_flow);
    VNL_RETURN(r);
}

// function k_try_exit(mode) { var n = 0; repeat (3) { n += 1;
//   try { kit_log("try"); if (mode == 0) return "from try"; if (mode == 1) break; if (mode == 2) continue;
//         if (mode == 3) exit; if (mode >= 4 && mode <= 8) kit_fail("first"); }
//   catch (e) { kit_log("catch"); if (mode == 4) return "from catch"; if (mode == 5) break;
//               if (mode == 6) continue; if (mode >= 7) kit_fail("from catch"); }
//   finally { kit_log("finally"); if (mode == 7 || mode == 9) kit_fail("in finally"); if (mode == 8) return "from finally"; }
//   kit_log("after"); } return n; }
VNL_SCRIPT(k_try_exit) {
    const RValue& mode = VNL_ARG(0);
    vnl::Local n = 0, e;
    VNL_REPEAT(3) {
        vnl::Inc(n);
        VNL_TRY {
            VNL_CALL(kit_log, str_in_try);
            switch (vnl::Match(mode, 0, 1, 2, 3)) {
                case 0: VNL_RETURN(str_from_try);
                case 1: VNL_BREAK;
                case 2: VNL_CONTINUE;
                case 3: VNL_EXIT;
                default: break;
            }
            if (vnl::GreaterEqual(mode, 4) && vnl::LessEqual(mode, 8)) VNL_CALL(kit_fail, str_first);
        }
        VNL_CATCH(e, 9) {
            VNL_CALL(kit_log, str_in_catch);
            switch (vnl::Match(mode, 4, 5, 6)) {
                case 0: VNL_RETURN(str_from_catch);
                case 1: VNL_BREAK;
                case 2: VNL_CONTINUE;
                default: break;
            }
            if (vnl::GreaterEqual(mode, 7)) VNL_CALL(kit_fail, str_from_catch);
        }
        VNL_FINALLY {
            VNL_CALL(kit_log, str_in_finally);
            if (vnl::Equal(mode, 7) || vnl::Equal(mode, 9)) VNL_CALL(kit_fail, str_in_finally);
            if (vnl::Equal(mode, 8)) VNL_RETURN(str_from_finally);
        }
        VNL_END_TRY_IN_LOOP;
        VNL_CALL(kit_log, str_after);
    }
    VNL_RETURN(n);
}

// function k_throw() { try { throw "from try"; } catch (e) { return e; } }
VNL_SCRIPT(k_throw) {
    vnl::Local e;
    VNL_TRY { vnl::Throw(str_from_try); }
    VNL_CATCH(e, 3) { VNL_RETURN(e); }
    VNL_END_TRY;
    return result;
}

// function k_try_nested() { repeat (2) { try { try { kit_log("try"); break; } finally { kit_log("inner"); } }
//   finally { kit_log("outer"); } kit_log("after"); } return "done"; }
VNL_SCRIPT(k_try_nested) {
    VNL_REPEAT(2) {
        VNL_TRY {
            VNL_TRY {
                VNL_CALL(kit_log, str_in_try);
                VNL_BREAK;
            }
            VNL_FINALLY { VNL_CALL(kit_log, str_inner); }
            VNL_END_TRY;
        }
        VNL_FINALLY { VNL_CALL(kit_log, str_outer); }
        VNL_END_TRY_IN_LOOP;
        VNL_CALL(kit_log, str_after);
    }
    VNL_RETURN(str_done);
}

// function k_try_break_unlooped() { try { break; } finally { kit_log("finally"); } }: a break that reaches a
// statement closed with VNL_END_TRY (not VNL_END_TRY_IN_LOOP) raises, after the finally ran.
VNL_SCRIPT(k_try_break_unlooped) {
    VNL_TRY { VNL_BREAK; }
    VNL_FINALLY { VNL_CALL(kit_log, str_in_finally); }
    VNL_END_TRY;
    VNL_RETURN(str_done);
}

// function k_incs(fail) { hp = 1; ++hp; var post = hp++; items = [5]; ++items[0]; var n = 1; n++;
//   var list = [7]; list[0]--; alarm[1] = 4; alarm[1]--; if (fail) kit_fail("incs");
//   return hp + post + items[0] + n + list[0] + alarm[1]; }
VNL_SCRIPT(k_incs) {
    vnl::Set(self, var_hp, 1);
    vnl::Inc(self, var_hp);
    vnl::Local post = vnl::PostInc(self, var_hp);
    vnl::Set(self, var_items, vnl::Array(self, 5));
    vnl::Inc(self, var_items, 0);
    vnl::Local n = 1;
    vnl::PostInc(n);
    vnl::Local list = vnl::Array(self, 7);
    vnl::IncItem(list, 0, -1);
    vnl::Set(self, var_alarm, 4, 1);
    vnl::Dec(self, var_alarm, 1);
    if (vnl::Truth(VNL_ARG(0))) VNL_CALL(kit_fail, str_incs);
    vnl::Local total = vnl::Add(vnl::Get(self, var_hp), post);
    vnl::AddTo(total, vnl::Get(self, var_items, 0));
    vnl::AddTo(total, n);
    vnl::AddTo(total, vnl::Item(list, 0));
    VNL_RETURN(vnl::Add(total, vnl::Get(self, var_alarm, 1)));
}

// function k_logic(a, fail, b) { kit_log(a > b ? "first" : "done"); var both = a && kit_log("right");
//   var either = a || kit_log("never"); var d = b ?? 5; var e = a ?? kit_log("never");
//   if (fail) kit_fail("logic"); return !both + either + d + e; }
VNL_SCRIPT(k_logic) {
    const RValue& a = VNL_ARG(0);
    const RValue& b = VNL_ARG(2);
    VNL_CALL(kit_log, vnl::Greater(a, b) ? vnl::Value(str_first) : vnl::Value(str_done));
    vnl::Local both = vnl::Bool(vnl::Truth(a) && vnl::Truth(VNL_CALL(kit_log, str_right)));
    vnl::Local either = vnl::Bool(vnl::Truth(a) || vnl::Truth(VNL_CALL(kit_log, str_never)));
    vnl::Local d = VNL_NULLISH(b, 5);
    vnl::Local e = VNL_NULLISH(a, VNL_CALL(kit_log, str_never));
    if (vnl::Truth(VNL_ARG(1))) VNL_CALL(kit_fail, str_logic);
    vnl::Local total = vnl::Add(vnl::Not(both), either);
    vnl::AddTo(total, d);
    VNL_RETURN(vnl::Add(total, e));
}

// function k_maybe(give, fail) { var s = "hello" + " world"; if (give) result = s;
//                                if (fail) kit_fail(s); if (give) return s; }
// The result is set before the error on purpose: an error must not leave it
// in the caller's value.
VNL_SCRIPT(k_maybe) {
    vnl::Local s = vnl::Add(str_hello, str_world);
    if (vnl::Truth(VNL_ARG(0))) vnl::Return(result, s);
    if (vnl::Truth(VNL_ARG(1))) VNL_CALL(kit_fail, s);
    if (vnl::Truth(VNL_ARG(0))) VNL_RETURN(s);
    VNL_EXIT;
}

// function k_fixed2(a, b) { kit_log(a); kit_log(b); return a; }
VNL_SCRIPT_FIXED(k_fixed2, 2) {
    VNL_LINE(2);
    VNL_CALL(kit_log, VNL_ARG(0));
    VNL_CALL(kit_log, VNL_ARG(1));
    VNL_RETURN(VNL_ARG(0));
}

// function k_fixed_down(n) { if (n < 1) { kit_stack(); return "bottom"; } return k_fixed_down(n - 1); }
VNL_SCRIPT_FIXED(k_fixed_down, 1) {
    VNL_LINE(2);
    if (vnl::Less(VNL_ARG(0), 1)) {
        VNL_LINE(3);
        VNL_CALL(kit_stack);
        VNL_RETURN(str_bottom);
    }
    VNL_LINE(4);
    VNL_RETURN(VNL_CALL_SCRIPT(k_fixed_down, vnl::Sub(VNL_ARG(0), 1)));
}

// The same on the direct entry (VNL_SCRIPT): its frame links to the
// caller's, which is the head again when it returns or fails.
// function k_direct_down(n) { if (n < 1) { kit_stack(); return "bottom"; } return k_direct_down(n - 1); }
VNL_SCRIPT(k_direct_down) {
    VNL_LINE(2);
    if (vnl::Less(VNL_ARG(0), 1)) {
        VNL_LINE(3);
        VNL_CALL(kit_stack);
        VNL_RETURN(str_bottom);
    }
    VNL_LINE(4);
    VNL_RETURN(VNL_CALL_SCRIPT(k_direct_down, vnl::Sub(VNL_ARG(0), 1)));
}

// function k_direct_calls(fail) { var d = k_direct_down(2); if (fail) k_direct_down("x");
//                                 kit_stack(); return d; }
VNL_SCRIPT(k_direct_calls) {
    VNL_LINE(2);
    vnl::Local d = VNL_CALL_SCRIPT(k_direct_down, 2);
    VNL_LINE(3);
    if (vnl::Truth(VNL_ARG(0))) VNL_CALL_SCRIPT(k_direct_down, str_x_text);
    VNL_LINE(4);
    VNL_CALL(kit_stack);
    VNL_RETURN(d);
}

// function k_fixed_clobber(a) { hp = 0; return a; }: the caller passes its
// own hp, which the callee replaces before it reads the argument.
int32_t g_clobberedCount = -1;  // the argument's count after hp was replaced
VNL_SCRIPT_FIXED(k_fixed_clobber, 1) {
    vnl::Set(self, var_hp, 0);
    g_clobberedCount = VNL_ARG(0).pRefString->refCount;
    VNL_RETURN(VNL_ARG(0));
}

// The same through the call interface, called by its function index.
VNL_SCRIPT(k_clobber) {
    vnl::Set(self, var_hp, 0);
    g_clobberedCount = VNL_ARG(0).pRefString->refCount;
    VNL_RETURN(VNL_ARG(0));
}

// function k_fixed_calls(fail) { var s = "hello" + " world"; var r = k_fixed2(s, s, 5);
//                                var d = k_fixed_down(2); if (fail) k_fixed_down("x"); return r + d; }
VNL_SCRIPT(k_fixed_calls) {
    VNL_LINE(2);
    vnl::Local s = vnl::Add(str_hello, str_world);
    vnl::Local r = VNL_CALL_SCRIPT(k_fixed2, s, s, 5);
    VNL_LINE(3);
    vnl::Local d = VNL_CALL_SCRIPT(k_fixed_down, 2);
    if (vnl::Truth(VNL_ARG(0))) VNL_CALL_SCRIPT(k_fixed_down, str_x_text);
    VNL_RETURN(vnl::Add(r, d));
}

// function k_tree_check(tree) {
//     if (tree.left == undefined) return 1;
//     return 1 + k_tree_check(tree.left) + k_tree_check(tree.right);
// }
// The members are read from the argument held by value (left and right are
// the members a and b here).
VNL_SCRIPT_FIXED(k_tree_check, 1) {
    VNL_LINE(2);
    vnl::Local l = vnl::GetOn(VNL_ARG(0), var_a);
    if (RValue_Kind(&l) == VALUE_UNDEFINED) VNL_RETURN(1);
    VNL_LINE(3);
    vnl::Local r = vnl::GetOn(VNL_ARG(0), var_b);
    vnl::Local cl = VNL_CALL_SCRIPT(k_tree_check, l);
    vnl::Local cr = VNL_CALL_SCRIPT(k_tree_check, r);
    VNL_RETURN(vnl::Add(vnl::Add(1, cl), cr));
}

VNL_SCRIPT_ROWS(kit_cases,
                VNL_ROW_SCRIPT(k_add),
                VNL_ROW_SCRIPT(k_ops),
                VNL_ROW_SCRIPT(k_strings),
                VNL_ROW_SCRIPT(k_calls),
                VNL_ROW_CONSTRUCTOR(KPoint),
                VNL_ROW_SCRIPT(kpoint_sum),
                VNL_ROW_SCRIPT(k_new),
                VNL_ROW_CONSTRUCTOR_AS(struct_0, "vnl_Script____struct___0@k_members@kit_cases"),
                VNL_ROW_SCRIPT(k_members),
                VNL_ROW_SCRIPT(k_with),
                VNL_ROW_SCRIPT(k_try),
                VNL_ROW_SCRIPT(k_try_finally),
                VNL_ROW_SCRIPT(k_flow),
                VNL_ROW_SCRIPT(k_try_exit),
                VNL_ROW_SCRIPT(k_throw),
                VNL_ROW_SCRIPT(k_try_nested),
                VNL_ROW_SCRIPT(k_try_break_unlooped),
                VNL_ROW_SCRIPT(k_incs),
                VNL_ROW_SCRIPT(k_logic),
                VNL_ROW_SCRIPT(k_maybe),
                VNL_ROW_SCRIPT(k_fixed2),
                VNL_ROW_SCRIPT(k_fixed_down),
                VNL_ROW_SCRIPT(k_fixed_calls),
                VNL_ROW_SCRIPT(k_fixed_clobber),
                VNL_ROW_SCRIPT(k_clobber),
                VNL_ROW_SCRIPT(k_tree_check),
                VNL_ROW_SCRIPT(k_direct_down),
                VNL_ROW_SCRIPT(k_direct_calls));

}  // namespace kit_cases

// An event leaving through a try: exit runs the finally; not in a list, its
// function is called directly.
namespace kit_events {
VNL_UNIT();
VNL_BUILTIN(kit_log, "kit_log");
VNL_STRING(in_finally, "finally");
VNL_STRING(after, "after");
VNL_EVENT(obj_kit, Step, 0) {
    VNL_TRY { VNL_EXIT; }
    VNL_FINALLY { VNL_CALL(kit_log, str_in_finally); }
    VNL_END_TRY;
    VNL_CALL(kit_log, str_after);
}
}  // namespace kit_events

namespace broken_list {
VNL_UNIT();
VNL_SCRIPT(first) { return result; }
VNL_SCRIPT(second) { return result; }
VNL_EVENT(obj_broken, Step, 0) {}
VNL_GLOBAL_SCRIPT(scr_broken) { return result; }
}  // namespace broken_list

namespace compiled_game_test {

// kit_log (value): appends the value's text and a line end to the log.
void F_KitLog(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    kit_cases::g_log += std::string(Arg_GetString(argc, args, 0)) + "\n";
    kit_cases::g_logLines.push_back(CallStack_Head() != nullptr ? CallStack_Head()->line : -1);
}
// kit_stack (): appends the call stack, innermost first, each frame as
// name:line, and a line end to the log.
void F_KitStack(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
    for (const CallStackFrame* f = CallStack_Head(); f != nullptr; f = f->next) {
        kit_cases::g_log += std::string(f->name) + ":" + std::to_string(f->line) + (f->next != nullptr ? " " : "");
    }
    kit_cases::g_log += "\n";
}
// kit_fail (text): raises "kit failure: <text>".
void F_KitFail(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
    Error_Raise("kit failure: %s", Arg_GetString(argc, args, 0));
}
// What kit_probe saw of its call.
struct ProbeCall {
    std::string row;          // the current row's name during the call
    int32_t argc = -1;
    std::vector<uint32_t> kinds;
    CallStackFrame* head = nullptr;
};
ProbeCall g_probe;

// kit_probe (mode, values...): records its call, then with mode 1 calls
// kit_log and reads argument 1 as a number (a string there raises naming
// the current row), and finally overwrites every argument it received.
// Gives its argument count.
void F_KitProbe(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
    g_probe.row = Builtin_GetName(g_CurrentBuiltin);
    g_probe.argc = argc;
    g_probe.kinds.clear();
    for (int32_t i = 0; i < argc; ++i) g_probe.kinds.push_back(RValue_Kind(&args[i]));
    g_probe.head = CallStack_Head();
    if (argc > 0 && Arg_GetReal(argc, args, 0) == 1) {
        vnl::CallBuiltin(self, other, kit_cases::fn_kit_log, kit_cases::str_inner);
        Arg_GetReal(argc, args, 1);
    }
    for (int32_t i = 0; i < argc; ++i) RValue_FromReal(&args[i], 99);
    RValue_FromReal(&result, argc);
}

// kit_sum (values...): their sum.
void F_KitSum(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    double total = 0;
    for (int32_t i = 0; i < argc; ++i) total += RValue_AsReal(&args[i]);
    RValue_FromReal(&result, total);
}

std::string MessageOf(const QXVNLException& e) {
    if (RValue_Kind(&e.value) != VALUE_OBJECT || e.value.pObj == nullptr) return "<no struct>";
    const RValue* m = e.value.pObj->FindVariable("message");
    return m != nullptr && RValue_Kind(m) == VALUE_STRING ? RefCountedString_Text(m->pRefString) : "<no message>";
}

// Memory in use once the collector freed what nothing holds.
int64_t MemoryInUse() {
    Nursery_Release();  // the texts of numbers, kept until the frame ends
    GC_CollectAll();
    // The memory manager's own count of heap blocks, less the free cells of
    // its pools: the bytes held by live allocations.
    return MemoryManager::GetHeapBytes() - MemoryManager::GetPoolBytes() - ValueCell_GetFreeBytes();
}

// The kit's world: object table, collector, global object, the internal
// builtins and the test's own, and kit_cases loaded, bound and linked, once
// for the suite (compiled functions keep their statics for the process).
class CompiledGameTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        CompiledWorld_Begin();
        JS_RegisterBuiltins();
        Function_Add("kit_log", F_KitLog, 1, 0);
        Function_Add("kit_fail", F_KitFail, 1, 0);
        Function_Add("kit_sum", F_KitSum, 0, 0);
        Function_Add("kit_stack", F_KitStack, 0, 0);
        Function_Add("kit_probe", F_KitProbe, -1, 0);

        CompiledWorld_LinkUnit(kit_cases::kUnit, s_tables, &s_descriptor, s_image);
    }

    static void TearDownTestSuite() { CompiledWorld_End(); }

    void SetUp() override {
        g_ErrorsSuppressed = 0;
        g_Aborting = 0;
        kit_cases::g_log.clear();
        RValue_NewStruct(&selfValue);
        vnl::SetGlobal(kit_cases::var_kept_self, selfValue);
        GC_PushRoot(selfValue.pObj);
        rootDepth = g_GCRootStack.depth;
    }
    void TearDown() override {
        EXPECT_EQ(CallStack_Head(), nullptr) << "a frame was left on the call stack";
        EXPECT_EQ(g_GCRootStack.depth, rootDepth) << "a root was left on the collector's stack";
        EXPECT_EQ(g_PendingNewCount, 0);
        GC_PopRoots(g_GCRootStack.depth);
        vnl::SetGlobal(kit_cases::var_kept_self, 0);
        RValue_FreeIfCounted(&selfValue);
    }

    CInstance* Self() { return ScriptCall_Instance(selfValue.pObj); }

    // Runs fn with the numbers args; the result's text, or "raised: <message>".
    std::string Run(CompiledScriptFn fn, const std::vector<double>& args) {
        std::vector<vnl::Local> values(args.begin(), args.end());
        std::vector<RValue*> pointers;
        for (vnl::Local& v : values) pointers.push_back(&v);
        vnl::Local result;
        try {
            fn(Self(), Self(), result, int32_t(pointers.size()), pointers.data());
        } catch (QXVNLException& e) {
            return "raised: " + MessageOf(e);
        }
        return Arg_GetString(1, &result, 0);
    }

    // Whether repeated runs of fn leave the memory in use as it was: three
    // runs in a row that change nothing. The first runs make what stays for
    // the process (statics, name tables) and grow the collector's lists to
    // their size; a leak never settles.
    bool RunsLeakNothing(CompiledScriptFn fn, const std::vector<double>& args) {
        int64_t last = MemoryInUse();
        for (int run = 0, unchanged = 0; run < 16; ++run) {
            Run(fn, args);
            const int64_t now = MemoryInUse();
            unchanged = now == last ? unchanged + 1 : 0;
            if (unchanged == 3) return true;
            last = now;
        }
        return false;
    }

    static inline vnl::GameTables s_tables;
    static inline QXCDescriptor s_descriptor{};
    static inline ImageBuilder s_image;
    RValue selfValue{};
    int32_t rootDepth = 0;
};

struct KitCase {
    const char* name;
    CompiledScriptFn fn;
    std::vector<double> args;  // the failing run passes them with a trailing 1 (or as failArgs)
    const char* result;
    const char* log;
    std::vector<double> failArgs;
    const char* failMessage;
};

const KitCase kKitCases[] = {
    {"locals and operators", kit_cases::vnl_Script_k_ops, {3, 4, 0}, "11", "", {3, 4, 1}, "kit failure: ops"},
    {"string constants", kit_cases::vnl_Script_k_strings, {0}, "hello world world", "hello world\n", {1},
     "kit failure: hello world world"},
    {"builtin, by-index and method calls", kit_cases::vnl_Script_k_calls, {0}, "20", "", {1}, "kit failure: method"},
    {"new with statics and a bound method", kit_cases::vnl_Script_k_new, {0}, "7", "", {1},
     "kit failure: constructor"},
    {"members, globals, indexing and literals", kit_cases::vnl_Script_k_members, {0}, "50", "", {1},
     "kit failure: members"},
    {"with", kit_cases::vnl_Script_k_with, {0}, "11", "other is the caller\n", {1}, "kit failure: in with"},
    {"try, catch and finally", kit_cases::vnl_Script_k_try, {0}, "done", "try\nfinally\n", {2},
     "kit failure: from catch"},
    {"try and finally", kit_cases::vnl_Script_k_try_finally, {0}, "1", "finally\n", {1}, "kit failure: first"},
    {"repeat, switch and exit", kit_cases::vnl_Script_k_flow, {3, 0}, "three", "", {3, 1}, "kit failure: flow"},
    {"try in a loop", kit_cases::vnl_Script_k_try_exit, {10}, "3",
     "try\nfinally\nafter\ntry\nfinally\nafter\ntry\nfinally\nafter\n", {9}, "kit failure: finally"},
    {"++ and -- on locals, members and items", kit_cases::vnl_Script_k_incs, {0}, "22", "", {1},
     "kit failure: incs"},
    {"ternary, && and || on values, ??", kit_cases::vnl_Script_k_logic, {1, 0}, "8", "done\nright\n", {1, 1},
     "kit failure: logic"},
    // The fixed entries link their frames to the caller's: the stack reads
    // as with any other call.
    {"fixed entries", kit_cases::vnl_Script_k_fixed_calls, {0}, "hello worldbottom",
     "hello world\nhello world\nvnl_Script_k_fixed_down:3 vnl_Script_k_fixed_down:4 vnl_Script_k_fixed_down:4 "
     "vnl_Script_k_fixed_calls:3\n",
     {1}, "unable to convert string \"x\" to float"},
    // So do the direct entries: the callee's frames, then the caller's alone
    // once they returned.
    {"direct entries", kit_cases::vnl_Script_k_direct_calls, {0}, "bottom",
     "vnl_Script_k_direct_down:3 vnl_Script_k_direct_down:4 vnl_Script_k_direct_down:4 vnl_Script_k_direct_calls:2\n"
     "vnl_Script_k_direct_calls:4\n",
     {1}, "unable to convert string \"x\" to float"},
};

TEST_F(CompiledGameTest, EveryConstructGivesItsResult) {
    for (const KitCase& c : kKitCases) {
        SCOPED_TRACE(c.name);
        kit_cases::g_log.clear();
        EXPECT_EQ(Run(c.fn, c.args), c.result);
        EXPECT_EQ(kit_cases::g_log, c.log);
    }
    // The other branches of the flow and try scripts.
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_flow, {1, 0}), "one");
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_flow, {0, 0}), "many");
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_flow, {-1, 0}), "undefined");
    kit_cases::g_log.clear();
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_try, {1}), "done");
    EXPECT_EQ(kit_cases::g_log, "try\nkit failure: first\nfinally\n");
}

// Every way out of a try block or a catch runs the finally block first and
// then goes where it leads; an error in the finally replaces the pending
// one, a return there drops it.
TEST_F(CompiledGameTest, EveryWayOutOfATryRunsTheFinally) {
    const std::string tf = "try\nfinally\n", tcf = "try\ncatch\nfinally\n";
    const struct {
        double mode;
        const char* leaving;
        std::string result, log;
    } cases[] = {
        {0, "return in try", "from try", tf},
        {1, "break in try", "1", tf},
        {2, "continue in try", "3", tf + tf + tf},
        {3, "exit in try", "undefined", tf},
        {4, "return in catch", "from catch", tcf},
        {5, "break in catch", "1", tcf},
        {6, "continue in catch", "3", tcf + tcf + tcf},
        {7, "an error in the finally replaces the catch's", "raised: kit failure: finally", tcf},
        {8, "a return in the finally drops the catch's error", "from finally", tcf},
        {9, "an error in the finally after a quiet try", "raised: kit failure: finally", tf},
        {10, "no way out", "3", "try\nfinally\nafter\ntry\nfinally\nafter\ntry\nfinally\nafter\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.leaving);
        kit_cases::g_log.clear();
        EXPECT_EQ(Run(kit_cases::vnl_Script_k_try_exit, {c.mode}), c.result);
        EXPECT_EQ(kit_cases::g_log, c.log);
        EXPECT_EQ(CallStack_Head(), nullptr);
        EXPECT_EQ(g_GCRootStack.depth, rootDepth);
        EXPECT_TRUE(RunsLeakNothing(kit_cases::vnl_Script_k_try_exit, {c.mode}));
    }
    kit_cases::g_log.clear();
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_try_nested, {}), "done");
    EXPECT_EQ(kit_cases::g_log, "try\ninner\nouter\n") << "the break passes both finally blocks, once";
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_throw, {}), "from try") << "a thrown value reaches the catch as it was";
    kit_cases::g_log.clear();
    kit_events::fn_kit_log.index = kit_cases::fn_kit_log.index;
    kit_events::vnl_Object_obj_kit_Step_0(Self(), Self());
    EXPECT_EQ(kit_cases::g_log, "finally\n") << "exit from an event's try block";
    kit_cases::g_log.clear();
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_try_break_unlooped, {}),
              "raised: break or continue left a try statement closed with VNL_END_TRY: close it with "
              "VNL_END_TRY_IN_LOOP");
    EXPECT_EQ(kit_cases::g_log, "finally\n");
}

TEST_F(CompiledGameTest, ErrorsThroughEveryConstructLeakNothing) {
    for (const KitCase& c : kKitCases) {
        SCOPED_TRACE(c.name);
        CInstance* const self = Self();
        EXPECT_EQ(Run(c.fn, c.failArgs), std::string("raised: ") + c.failMessage);
        EXPECT_EQ(CallStack_Head(), nullptr);
        EXPECT_EQ(g_GCRootStack.depth, rootDepth);
        EXPECT_EQ(g_PendingNewCount, 0);
        EXPECT_EQ(Self(), self);
        EXPECT_TRUE(RunsLeakNothing(c.fn, c.failArgs));
    }
}

TEST_F(CompiledGameTest, SuccessfulRunsLeakNothingEither) {
    for (const KitCase& c : kKitCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(RunsLeakNothing(c.fn, c.args));
    }
}

// A script has two entries: the call interface writes through the caller's
// value, the direct entry (taken by vnl::CallScript) returns its result. The
// interface stores what the script returned and keeps a value the script
// never set or abandoned with an error; the direct entry gives undefined
// for no result. Counts stay right on every course.
TEST_F(CompiledGameTest, BothEntriesOfAScriptGiveTheSameResult) {
    const vnl::Local held = vnl::Add(kit_cases::str_hello, kit_cases::str_hello);
    RefCountedString* const record = held.pRefString;
    ASSERT_EQ(RValue_Kind(&held), VALUE_STRING);
    struct Case {
        const char* name;
        double give, fail;
        const char* text;  // the caller's value after the call interface
        bool raised;
    };
    const Case cases[] = {
        {"no return keeps the caller's value", 0, 0, "hellohello", false},
        {"a return replaces it", 1, 0, "hello world", false},
        {"an error keeps it", 1, 1, "hellohello", true},
        {"an error before any return keeps it", 0, 1, "hellohello", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            vnl::Local result(held);
            vnl::Local give = c.give, fail = c.fail;
            RValue* args[2] = {&give, &fail};
            bool raised = false;
            try {
                kit_cases::vnl_Script_k_maybe(Self(), Self(), result, 2, args);
            } catch (QXVNLException&) {
                raised = true;
            }
            EXPECT_EQ(raised, c.raised);
            EXPECT_STREQ(Arg_GetString(1, &result, 0), c.text);
            EXPECT_EQ(record->refCount, result.pRefString == record ? 2 : 1);
        }
        EXPECT_EQ(record->refCount, 1);
        EXPECT_TRUE(RunsLeakNothing(kit_cases::vnl_Script_k_maybe, {c.give, c.fail}));
    }

    const vnl::Local none = vnl::CallScript(Self(), Self(), kit_cases::vnl_Script_k_maybe, 0, 0);
    EXPECT_EQ(none.kind, uint32_t(VALUE_UNDEFINED));  // the kind word itself: no marker bit left
    const vnl::Local given = vnl::CallScript(Self(), Self(), kit_cases::vnl_Script_k_maybe, 1, 0);
    EXPECT_STREQ(Arg_GetString(1, &given, 0), "hello world");
    EXPECT_EQ(given.pRefString->refCount, 1);
    // A function known only by its pointer goes through the call interface.
    const CompiledScriptFn byPointer = kit_cases::vnl_Script_k_maybe;
    const vnl::Local viaPointer = vnl::CallScript(Self(), Self(), byPointer, 1, 0);
    EXPECT_STREQ(Arg_GetString(1, &viaPointer, 0), "hello world");
}

// A fixed entry takes the arguments it has parameters for by value,
// borrowed: undefined when not passed, the rest dropped, no count taken or
// left, and the caller's values unchanged. The call interface and
// vnl::CallScript (from code with no frame of its own) reach it alike.
TEST_F(CompiledGameTest, FixedEntriesBorrowTheirArgumentsAndDropTheRest) {
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_fixed2, {}), "undefined");
    EXPECT_EQ(kit_cases::g_log, "undefined\nundefined\n");
    kit_cases::g_log.clear();
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_fixed2, {1, 2, 3}), "1");
    EXPECT_EQ(kit_cases::g_log, "1\n2\n");
    kit_cases::g_log.clear();

    vnl::Local s = vnl::Add(kit_cases::str_hello, kit_cases::str_world);
    RefCountedString* const record = s.pRefString;
    {
        vnl::Local result;
        RValue* args[1] = {&s};
        kit_cases::vnl_Script_k_fixed2(Self(), Self(), result, 1, args);
        EXPECT_EQ(result.pRefString, record);
        EXPECT_EQ(record->refCount, 2) << "the result holds one reference, the borrowed argument none";
        const vnl::Local direct = vnl::CallScript(Self(), Self(), kit_cases::vnl_Script_k_fixed2, s, result);
        EXPECT_EQ(record->refCount, 3);
        EXPECT_EQ(kit_cases::g_log, "hello world\nundefined\nhello world\nhello world\n");
    }
    EXPECT_EQ(record->refCount, 1);
    EXPECT_STREQ(Arg_GetString(1, &s, 0), "hello world");
    kit_cases::g_log.clear();
    const vnl::Local down = vnl::CallScript(Self(), Self(), kit_cases::vnl_Script_k_fixed_down, 1);
    EXPECT_STREQ(Arg_GetString(1, &down, 0), "bottom");
    EXPECT_EQ(kit_cases::g_log, "vnl_Script_k_fixed_down:3 vnl_Script_k_fixed_down:4\n");
    EXPECT_TRUE(RunsLeakNothing(kit_cases::vnl_Script_k_fixed2, {1, 2}));
}

// A counted argument outlives the caller's variable it came from: the callee
// may replace that variable (here self's hp) before it reads the argument;
// both for a fixed entry and for a call by function index.
TEST_F(CompiledGameTest, ACalleeKeepsACountedArgumentItsCallerReplaces) {
    for (const bool byIndex : {false, true}) {
        SCOPED_TRACE(byIndex ? "by index" : "fixed entry");
        vnl::Set(Self(), kit_cases::var_hp, vnl::Add(kit_cases::str_hello, kit_cases::str_world));
        const RValue* hp = selfValue.pObj->FindVariable("hp");
        ASSERT_NE(hp, nullptr);
        ASSERT_EQ(RValue_Kind(hp), uint32_t(VALUE_STRING));
        RefCountedString* const record = hp->pRefString;
        ASSERT_EQ(record->refCount, 1);
        kit_cases::g_clobberedCount = -1;
        const vnl::Local got =
            byIndex ? vnl::CallIndex(Self(), Self(), kit_cases::fn_k_clobber.index, *hp)
                    : vnl::CallScript(Self(), Self(), kit_cases::vnl_Script_k_fixed_clobber, *hp);
        EXPECT_EQ(kit_cases::g_clobberedCount, 1) << "held by the call alone once hp was replaced";
        ASSERT_EQ(RValue_Kind(&got), uint32_t(VALUE_STRING));
        EXPECT_EQ(got.pRefString, record);
        EXPECT_EQ(record->refCount, 1) << "the result's reference alone";
        EXPECT_STREQ(Arg_GetString(1, &got, 0), "hello world");
    }
}

// A recursive fixed-entry script over a tree of structs gives the node count
// through the call interface and the fixed entry alike; an error deep in
// the recursion (a member read of a string) arrives with the read's own
// message, its line, and one frame per call at the line each was on.
TEST_F(CompiledGameTest, ARecursiveFixedEntryCountsATreeAndReportsADeepError) {
    const auto& left = kit_cases::var_a;
    const auto& right = kit_cases::var_b;
    // A full tree of the given depth; its nodes are kept by the self struct.
    std::function<vnl::Local(int)> tree = [&](int depth) {
        vnl::Local node;
        RValue_NewStruct(&node);
        vnl::Local l = depth > 0 ? tree(depth - 1) : vnl::Local();
        vnl::Local r = depth > 0 ? tree(depth - 1) : vnl::Local();
        vnl::Set(node.pObj, left, l);
        vnl::Set(node.pObj, right, r);
        return node;
    };
    vnl::Local root = tree(4);
    vnl::Set(Self(), kit_cases::var_message, root);
    {
        vnl::Local counted;
        RValue* args[1] = {&root};
        kit_cases::vnl_Script_k_tree_check(Self(), Self(), counted, 1, args);
        EXPECT_EQ(vnl::Real(counted), 31);
        EXPECT_EQ(vnl::Real(vnl::CallScript(Self(), Self(), kit_cases::vnl_Script_k_tree_check, root)), 31);
    }
    // The rightmost node of depth 2 gets a string for its right subtree.
    vnl::Local node = root;
    for (int i = 0; i < 2; ++i) node = vnl::GetOn(node, right);
    vnl::Set(node.pObj, right, kit_cases::str_x_text);
    std::string expected;
    try {
        vnl::Local unused;
        Variable_GetOnTarget(&kit_cases::str_x_text, left.slot, kArrayIndexWhole, &unused, false, false);
    } catch (QXVNLException& e) {
        expected = MessageOf(e);
    }
    ASSERT_FALSE(expected.empty()) << "a member read of a string raises";
    std::string message, line, trace;
    try {
        vnl::Local counted = 7;
        RValue* args[1] = {&root};
        kit_cases::vnl_Script_k_tree_check(Self(), Self(), counted, 1, args);
        ADD_FAILURE() << "no error";
    } catch (QXVNLException& e) {
        message = MessageOf(e);
        const QXObjectBase* s = e.value.pObj;
        line = Arg_GetString(1, s->FindVariable("line"), 0);
        const RValue* frames = s->FindVariable("stacktrace");
        ASSERT_TRUE(frames != nullptr && RValue_Kind(frames) == VALUE_ARRAY);
        for (int32_t i = 0; i < frames->pRefArray->length; ++i) {
            trace += std::string(Arg_GetString(1, &frames->pRefArray->items[i], 0)) + ";";
        }
    }
    EXPECT_EQ(message, expected);
    EXPECT_EQ(line, "2");  // the innermost frame's
    EXPECT_EQ(trace, "vnl_Script_k_tree_check (line 2);vnl_Script_k_tree_check (line 3);"
                     "vnl_Script_k_tree_check (line 3);vnl_Script_k_tree_check (line 3);");
    vnl::Set(Self(), kit_cases::var_message, 0);
}

// GetOn through a record hands back the value the full read gives, for
// every kind a member holds and for a missing member, with the same counts
// and barrier calls, on the read that fills the cache and on the hits after
// it (the second struct of the same layout is answered from its own map).
TEST_F(CompiledGameTest, RecordReadsGiveWhatTheFullReadGives) {
    const auto& hp = kit_cases::var_hp;
    vnl::Local text = vnl::Add(kit_cases::str_hello, kit_cases::str_world);
    vnl::Local list = vnl::Array(Self(), 1, 2);
    vnl::Local inner;
    RValue_NewStruct(&inner);
    vnl::Set(Self(), kit_cases::var_grid, inner);
    struct Case {
        const char* name;
        const RValue* value;  // null: the member is never written
    };
    const vnl::Local number = 7, undefined;
    const Case cases[] = {{"number", &number}, {"string", &text},          {"array", &list},
                          {"struct", &inner},  {"undefined", &undefined}, {"missing", nullptr}};
    auto describe = [](const std::function<vnl::Local()>& read) {
        const int64_t barriers = g_GCWriteBarrierCount;
        std::string out;
        try {
            const vnl::Local v = read();
            out = std::string(Arg_GetString(1, &v, 0)) + " kind " + std::to_string(RValue_Kind(&v));
            if (RValue_Kind(&v) == VALUE_STRING) out += " count " + std::to_string(v.pRefString->refCount);
            if (RValue_Kind(&v) == VALUE_ARRAY) out += " count " + std::to_string(v.pRefArray->refCount);
        } catch (QXVNLException& e) {
            out = "raised: " + MessageOf(e);
        }
        return out + " barriers " + std::to_string(g_GCWriteBarrierCount - barriers);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hp.cache = MemberCache{};
        for (int round = 0; round < 2; ++round) {
            vnl::Local holder;
            RValue_NewStruct(&holder);
            // Written past the record, whose cache then learns the member's
            // position from the reads alone.
            const vnl::Local one = 1;
            Variable_SetOnObject(holder.pObj, kit_cases::var_sum.slot, kArrayIndexWhole, &one);
            if (c.value != nullptr) Variable_SetOnObject(holder.pObj, hp.slot, kArrayIndexWhole, c.value);
            const std::string full = describe([&] {
                vnl::Local r;
                Variable_GetOnTarget(&holder, hp.slot, kArrayIndexWhole, &r, false, false);
                return r;
            });
            EXPECT_EQ(describe([&] { return vnl::GetOn(holder, hp); }), full) << "round " << round;
            EXPECT_EQ(describe([&] { return vnl::GetOn(holder, hp); }), full) << "round " << round << ", a hit";
        }
    }
    vnl::Set(Self(), kit_cases::var_grid, 0);
}

// The return of a temporary (return new C(...), return a + b) leaves in the
// result what assigning the temporary and then releasing it leaves, for every
// kind over every kind of old result: value, counts, and the write barrier's
// calls with their container (the root scope's object) and object.
TEST_F(CompiledGameTest, ReturnOfATemporaryGivesWhatTheAssignmentGives) {
    struct Kind {
        const char* name;
        std::function<vnl::Local()> make;
    };
    const Kind kinds[] = {
        {"number", [] { return vnl::Local(7); }},
        {"struct",
         [] {
             vnl::Local s;
             RValue_NewStruct(&s);
             return s;
         }},
        {"string", [] { return vnl::Add(kit_cases::str_hello, kit_cases::str_world); }},
        {"array", [this] { return vnl::Array(Self(), 1, 2); }},
        {"undefined", [] { return vnl::Local(); }},
    };
    auto run = [&](const Kind& value, const Kind& old, bool byReturn) {
        vnl::Local result = old.make();
        const QXObjectBase* object = nullptr;
        int64_t barriers = 0;
        {
            // Gone, as a statement's temporary is, before the result is read.
            vnl::Local temporary = value.make();
            if (RValue_Kind(&temporary) == VALUE_OBJECT) object = temporary.pObj;
            barriers = g_GCWriteBarrierCount;
            g_GCLastBarrierContainer = g_GCLastBarrierObject = nullptr;
            if (byReturn) {
                vnl::Return(result, std::move(temporary));
            } else {
                RValue_Assign(&result, &temporary);
            }
        }
        std::string out = std::string(Arg_GetString(1, &result, 0)) + " kind " + std::to_string(RValue_Kind(&result));
        if (RValue_Kind(&result) == VALUE_STRING) out += " count " + std::to_string(result.pRefString->refCount);
        if (RValue_Kind(&result) == VALUE_ARRAY) out += " count " + std::to_string(result.pRefArray->refCount);
        out += " barriers " + std::to_string(g_GCWriteBarrierCount - barriers);
        if (g_GCLastBarrierContainer == selfValue.pObj) out += " container: the root";
        if (object != nullptr && g_GCLastBarrierObject == object) out += " object: the struct";
        return out;
    };
    ASSERT_EQ(GC_RootTop(), selfValue.pObj);
    for (const Kind& value : kinds) {
        for (const Kind& old : kinds) {
            EXPECT_EQ(run(value, old, true), run(value, old, false)) << value.name << " over " << old.name;
        }
    }
}

TEST_F(CompiledGameTest, ConstructorStaticsAreSharedAndCountEveryNew) {
    Run(kit_cases::vnl_Script_k_new, {0});
    QXObjectBase* statics = Script_GetStaticObject(kit_cases::row_KPoint.index);
    ASSERT_NE(statics, nullptr);
    EXPECT_STREQ(statics->className, "vnl_Script_KPoint");
    const double made = vnl::Real(vnl::Get(statics, kit_cases::var_made));
    EXPECT_GE(made, 1);
    Run(kit_cases::vnl_Script_k_new, {0});
    Run(kit_cases::vnl_Script_k_new, {1});  // the constructor's body ran up to its failure
    EXPECT_EQ(vnl::Real(vnl::Get(statics, kit_cases::var_made)), made + 2);
}

// A unit's record caches its whole-variable accesses: one record used on
// objects in turn answers for the object met each time, through Get, Set,
// GetOn and SetOn alike, and item access keeps the full path.
TEST_F(CompiledGameTest, RecordCachesAnswerForTheObjectMet) {
    const auto& hp = kit_cases::var_hp;
    vnl::Local a, b;
    RValue_NewStruct(&a);
    RValue_NewStruct(&b);
    vnl::Set(a.pObj, hp, 1);
    vnl::Set(b.pObj, hp, 2);
    EXPECT_EQ(vnl::Real(vnl::Get(a.pObj, hp)), 1);
    // Keyed on a, or (after another struct of a's layout met it first) by a's
    // own entry at the remembered position.
    EXPECT_NE(MemberCache_ReadCell(&hp.cache, a.pObj, hp.slot), nullptr) << "the record's cache answers for a";
    EXPECT_EQ(vnl::Real(vnl::Get(b.pObj, hp)), 2);
    EXPECT_EQ(vnl::Real(vnl::GetOn(a, hp)), 1);
    vnl::SetOn(b, hp, 3);
    vnl::Set(a.pObj, hp, vnl::Add(vnl::Get(a.pObj, hp), 10));
    EXPECT_EQ(vnl::Real(vnl::GetOn(b, hp)), 3);
    EXPECT_EQ(vnl::Real(vnl::Get(a.pObj, hp)), 11);
    vnl::Set(a.pObj, kit_cases::var_items, 20, 1);  // items[1] = 20 makes the member an array
    EXPECT_EQ(vnl::Real(vnl::Get(a.pObj, kit_cases::var_items, 1)), 20);
    const vnl::Local items = vnl::Get(a.pObj, kit_cases::var_items);
    EXPECT_EQ(RValue_Kind(&items), VALUE_ARRAY);
    EXPECT_EQ(vnl::Real(vnl::Get(a.pObj, hp)), 11);
}

// A builtin called through the kit runs with its row current (argument
// errors name it, also after a nested builtin call returned), receives
// copies of the argument words (writing into them changes no caller's
// value), and leaves the current row and the call-stack head as they were,
// also when an error passes.
TEST_F(CompiledGameTest, BuiltinCallsRunTheirRowOnCopiesOfTheArguments) {
    using kit_cases::fn_kit_probe;
    const vnl::Local text = vnl::Add(kit_cases::str_hello, kit_cases::str_world);
    const vnl::Local number = 2.5;
    BuiltinFunctionEntry* const before = g_CurrentBuiltin;
    CallStackScope frame("vnl_Script_probe_caller", 7);
    struct Case {
        const char* name;
        std::function<vnl::Local()> call;
        int32_t argc;
        std::vector<uint32_t> kinds;
    };
    const Case cases[] = {
        {"no arguments", [&] { return vnl::CallBuiltin(Self(), Self(), fn_kit_probe); }, 0, {}},
        {"numbers and bools made in place",
         [&] { return vnl::CallBuiltin(Self(), Self(), fn_kit_probe, 0, 1.5, true); }, 3,
         {VALUE_NUMBER, VALUE_NUMBER, VALUE_BOOL}},
        {"borrowed locals and a temporary",
         [&] { return vnl::CallBuiltin(Self(), Self(), fn_kit_probe, 0.0, text, number, vnl::Add(number, 1)); }, 4,
         {VALUE_NUMBER, VALUE_STRING, VALUE_NUMBER, VALUE_NUMBER}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_probe = {};
        const vnl::Local r = c.call();
        EXPECT_EQ(vnl::Real(r), c.argc);
        EXPECT_EQ(g_probe.row, "kit_probe");
        EXPECT_EQ(g_probe.argc, c.argc);
        EXPECT_EQ(g_probe.kinds, c.kinds);
        EXPECT_EQ(g_probe.head, &frame) << "the caller's frame is the head during the call";
        EXPECT_EQ(g_CurrentBuiltin, before);
        EXPECT_EQ(CallStack_Head(), &frame);
    }
    EXPECT_STREQ(Arg_GetString(1, &text, 0), "hello world") << "the probe's writes reached no caller";
    EXPECT_EQ(vnl::Real(number), 2.5);

    // An argument error after a nested builtin call names the outer row, and
    // passes out with the row and the head put back.
    kit_cases::g_log.clear();
    std::string message;
    try {
        vnl::CallBuiltin(Self(), Self(), fn_kit_probe, 1, text);
    } catch (QXVNLException& e) {
        message = MessageOf(e);
    }
    EXPECT_EQ(kit_cases::g_log, "inner\n");
    EXPECT_EQ(message, "kit_probe argument 2 incorrect type (string) expecting a Number (QXGR)");
    EXPECT_EQ(g_CurrentBuiltin, before);
    EXPECT_EQ(CallStack_Head(), &frame);
    EXPECT_STREQ(Arg_GetString(1, &text, 0), "hello world");
}

TEST_F(CompiledGameTest, TheCatchRunsAtItsLineWithTheRootStackBack) {
    kit_cases::g_logLines.clear();
    const int32_t depth = g_GCRootStack.depth;
    EXPECT_EQ(Run(kit_cases::vnl_Script_k_try, {1}), "done");
    EXPECT_EQ(kit_cases::g_logLines, (std::vector<int32_t>{2, 4, 4}));  // try, catch, finally
    EXPECT_EQ(g_GCRootStack.depth, depth);
}

// A root scope over a local names the object its writes go through: a
// struct's own object, an array's holder (never the array record), nothing
// for a plain value; a write into an array in the scope passes the barrier
// with the holder as container, and the scope leaves the stack as it was.
TEST_F(CompiledGameTest, ARootScopeHoldsTheObjectALocalsWritesGoThrough) {
    ASSERT_TRUE(g_GCActive);
    vnl::Local array = vnl::Array(Self());
    vnl::Local record;
    RValue_NewStruct(&record);
    const vnl::Local number = 3;
    QXObjectBase* holder = array.pRefArray->holder;
    ASSERT_NE(holder, nullptr);
    struct Case {
        const char* label;
        const vnl::Local* value;
        QXObjectBase* top;
    } cases[] = {{"array", &array, holder}, {"struct", &record, record.pObj}, {"number", &number, nullptr}};
    for (const Case& c : cases) {
        {
            vnl::RootScope keep(*c.value);
            EXPECT_EQ(g_GCRootStack.depth, rootDepth + 1) << c.label;
            EXPECT_EQ(GC_RootTop(), c.top) << c.label;
        }
        EXPECT_EQ(g_GCRootStack.depth, rootDepth) << c.label;
    }
    {
        vnl::RootScope keep(array);
        vnl::SetItem(array, 0, vnl::Array(Self()));
        EXPECT_EQ(g_GCLastBarrierContainer, holder);
    }
    EXPECT_EQ(g_GCRootStack.depth, rootDepth);
}

// --- the lists ------------------------------------------------------------------------------


TEST(CompiledGameTables, BuildFindsBrokenLists) {
    using namespace broken_list;
    struct Case {
        const char* name;
        std::vector<vnl::Row> rows;
        bool isObject;
        const char* problem;
    } cases[] = {
        {"a row twice",
         {VNL_ROW_SCRIPT(first), VNL_ROW_SCRIPT(first)},
         false,
         "scr_broken row 1 (vnl_Script_first): the row name is used twice\n"
         "scr_broken row 1 (vnl_Script_first): its record belongs to another row too\n"},
        {"a record of another row",
         {vnl::ScriptRow<false, false>("vnl_Script_first", vnl_Script_first, &row_second)},
         false,
         "scr_broken row 0 (vnl_Script_first): its record names vnl_Script_second\n"},
        {"an event in a script asset",
         {VNL_ROW_EVENT(obj_broken, Step, 0)},
         false,
         "scr_broken row 0 (vnl_Object_obj_broken_Step_0): an event in a script asset\n"},
        {"global code after a function",
         {VNL_ROW_SCRIPT(first), VNL_ROW_GLOBAL(scr_broken)},
         false,
         "scr_broken row 1 (vnl_GlobalScript_scr_broken): global code comes first in its script asset\n"},
        {"an event outside the numbering",
         {vnl::EventRow("vnl_Object_obj_broken_Step_0", vnl_Object_obj_broken_Step_0, &row_obj_broken_Step_0, 11, 0)},
         true,
         "scr_broken row 0 (vnl_Object_obj_broken_Step_0): not an event of the event numbering\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vnl::Unit unit{"scr_broken", c.isObject, c.rows.data(), int32_t(c.rows.size()), &vnl_unit};
        const vnl::Unit* const units[] = {&unit};
        vnl::GameTables tables;
        std::string problems;
        EXPECT_FALSE(tables.Build(units, 1, &problems));
        EXPECT_EQ(problems, c.problem);
    }
}

TEST(CompiledGameTables, FillWritesThePresetsAndTheDeclaredVariablesComeFirst) {
    const vnl::Unit* const units[] = {&kit_cases::kUnit};
    vnl::GameTables tables;
    ASSERT_TRUE(tables.Build(units, 1, nullptr));
    // The records hold the suite's binding; it is put back afterwards.
    std::vector<std::pair<int32_t*, int32_t>> saved;
    for (int32_t i = 0; i < kit_cases::kUnit.rowCount; ++i) {
        saved.push_back({&kit_cases::kRows[i].record->index, kit_cases::kRows[i].record->index});
    }
    for (vnl::FunctionRecord* f = kit_cases::vnl_unit.Functions(); f != nullptr; f = f->next) saved.push_back({&f->index, f->index});
    for (vnl::VariableRecord* v = kit_cases::vnl_unit.Variables(); v != nullptr; v = v->next) saved.push_back({&v->slot, v->slot});

    QXCDescriptor d{};
    tables.Fill(&d);
    EXPECT_EQ(d.scriptRowCount, uint32_t(kit_cases::kUnit.rowCount));
    for (uint32_t i = 0; i < d.scriptRowCount; ++i) EXPECT_EQ(d.scriptRows[i].ref->index, 100000 + int32_t(i));
    EXPECT_EQ(d.declaredVariableCount, 2u);
    EXPECT_STREQ(d.variables[0]->name, "score");
    EXPECT_EQ(d.variables[0]->slot, -1);
    EXPECT_EQ(kit_cases::fn_kit_log.index, 0);
    EXPECT_STREQ(d.variables[1]->name, "kept_self");
    EXPECT_GE(d.variableSlotCount, 13u);
    EXPECT_EQ(d.variables[13], nullptr);
    EXPECT_STREQ(tables.ManifestChunk("GLOB").c_str(), "{\"chunk\": \"GLOB\", \"codes\": []}");
    EXPECT_NE(tables.ManifestChunk("SCPT").find("{\"name\": \"vnl_Script_KPoint\", \"code\": 4, \"constructor\": true}"),
              std::string::npos);

    for (auto& [where, value] : saved) *where = value;
}

}  // namespace compiled_game_test

namespace compiled_game_test {

// The kind and text of an operator's result, or "raised: <message>".
template <class Fn>
std::string Shown(Fn fn) {
    try {
        vnl::Local r = fn();
        std::string text = RValue_KindName(&r);
        if (RValue_Kind(&r) == VALUE_NUMBER && r.val == 0 && std::signbit(r.val)) return text + " -0";
        vnl::Local s = r;
        return text + " " + Arg_GetString(1, &s, 0);
    } catch (QXVNLException& e) {
        return "raised: " + MessageOf(e);
    }
}

vnl::Local Text(const char* text) {
    vnl::Local v;
    RValue_InitString(&v, text);
    return v;
}
vnl::Local Int32(int32_t i) {
    vnl::Local v;
    v.v64 = 0;
    v.v32 = i;
    v.kind = VALUE_INT32;
    return v;
}
vnl::Local Int64(int64_t i) {
    vnl::Local v;
    v.v64 = i;
    v.kind = VALUE_INT64;
    return v;
}

TEST_F(CompiledGameTest, OperatorsFollowTheLanguagesRules) {
    const double nan = std::nan(""), inf = HUGE_VAL;
    const vnl::Local undefined;
    const vnl::Local text = Text("3");
    const struct {
        const char* expression;
        std::function<vnl::Local()> fn;
        const char* shown;
    } cases[] = {
        {"-5", [] { return vnl::Neg(5); }, "number -5"},
        {"-0", [] { return vnl::Neg(0); }, "number -0"},
        {"-true", [] { return vnl::Neg(true); }, "number -1"},
        {"-int32 7", [] { return vnl::Neg(Int32(7)); }, "int32 -7"},
        {"-int32 min wraps", [] { return vnl::Neg(Int32(INT32_MIN)); }, "int32 -2147483648"},
        {"-int64 5", [] { return vnl::Neg(Int64(5)); }, "int64 -5"},
        {"-\"3\"", [&] { return vnl::Neg(text); }, "number -3"},
        {"!0", [] { return vnl::Not(0); }, "bool 1"},
        {"!0.6", [] { return vnl::Not(0.6); }, "bool 0"},
        {"!undefined", [&] { return vnl::Not(undefined); }, "bool 1"},
        {"12 & 10", [] { return vnl::BitAnd(12, 10); }, "number 8"},
        {"12 | 10", [] { return vnl::BitOr(12, 10); }, "number 14"},
        {"12 ^ 10", [] { return vnl::BitXor(12, 10); }, "number 6"},
        {"~0", [] { return vnl::BitNot(0); }, "number -1"},
        {"-1.9 & 255 truncates toward zero", [] { return vnl::BitAnd(-1.9, 255); }, "number 255"},
        {"(-1 >> 16) & 0xFFFF", [] { return vnl::BitAnd(vnl::ShiftRight(-1, 16), 0xFFFF); }, "number 65535"},
        {"1e30 & 1 saturates", [] { return vnl::BitAnd(1e30, 1); }, "number 1"},
        {"-1e30 & 1 saturates", [] { return vnl::BitAnd(-1e30, 1); }, "number 0"},
        {"infinity & 7", [=] { return vnl::BitAnd(inf, 7); }, "number 7"},
        {"NaN | 0", [=] { return vnl::BitOr(nan, 0); }, "number 0"},
        {"int64 5 & 3", [] { return vnl::BitAnd(Int64(5), 3); }, "int64 1"},
        {"1 << 40", [] { return vnl::ShiftLeft(1, 40); }, "number 1099511627776"},
        {"1 << 64", [] { return vnl::ShiftLeft(1, 64); }, "number 0"},
        {"1 << -1", [] { return vnl::ShiftLeft(1, -1); }, "number 0"},
        {"-8 >> 1 is arithmetic", [] { return vnl::ShiftRight(-8, 1); }, "number -4"},
        {"-8 >> 64", [] { return vnl::ShiftRight(-8, 64); }, "number -1"},
        {"undefined & 1", [&] { return vnl::BitAnd(undefined, 1); }, "raised: I64 argument is undefined"},
        {"6 * 7", [] { return vnl::Mul(vnl::Local(6), vnl::Local(7)); }, "number 42"},
        {"int32 6 * int32 7", [] { return vnl::Mul(Int32(6), Int32(7)); }, "int32 42"},
        {"int64 6 * 0.5", [] { return vnl::Mul(Int64(6), vnl::Local(0.5)); }, "number 3"},
        {"\"3\" * 2", [&] { return vnl::Mul(text, vnl::Local(2)); },
         "raised: invalid type for *= lhs=3 (type=1), rhs=2 (type=0)"},
        {"2 * \"ab\" repeats", [] { return vnl::Mul(vnl::Local(2), Text("ab")); }, "string abab"},
        {"undefined * 2", [&] { return vnl::Mul(undefined, vnl::Local(2)); },
         "raised: invalid type for *= lhs=undefined (type=5), rhs=2 (type=0)"},
        {"1 / 0", [] { return vnl::Div(vnl::Local(1), vnl::Local(0)); }, "number inf"},
        {"int32 7 / int32 2", [] { return vnl::Div(Int32(7), Int32(2)); }, "int32 3"},
        {"int32 7 / int32 0", [] { return vnl::Div(Int32(7), Int32(0)); }, "raised: divide by zero"},
        {"\"3\" / 2", [&] { return vnl::Div(text, vnl::Local(2)); }, "number 1.50"},
        {"undefined / 2", [&] { return vnl::Div(undefined, vnl::Local(2)); },
         "raised: invalid type for /= lhs=undefined (type=5), rhs=2 (type=0)"},
        {"x = 3; x *= 4", [] { vnl::Local x = 3; return vnl::Local(vnl::MulBy(x, 4)); }, "number 12"},
        {"x = 1; x /= 0", [] { vnl::Local x = 1; return vnl::Local(vnl::DivBy(x, 0)); }, "number inf"},
        {"x = -7.5; x %= 2", [] { vnl::Local x = -7.5; return vnl::Local(vnl::ModBy(x, 2)); }, "number -1.50"},
        {"x = 5; x %= 0", [] { vnl::Local x = 5; return vnl::Local(vnl::ModBy(x, 0)); },
         "raised: unable to mod by 0"},
        {"x = int32 7; ++x", [] { vnl::Local x = Int32(7); return vnl::Local(vnl::Inc(x)); }, "int32 8"},
        {"x = 1; x-- gives 1", [] { vnl::Local x = 1; return vnl::PostDec(x); }, "number 1"},
        {"x = undefined; ++x", [] { vnl::Local x; return vnl::Local(vnl::Inc(x)); },
         "raised: invalid type for += lhs=undefined (type=5), rhs=1 (type=0)"},
        {"undefined ?? 5", [&] { return VNL_NULLISH(undefined, 5); }, "number 5"},
        {"0 ?? 5", [] { return VNL_NULLISH(0, 5); }, "number 0"},
        {"pointer_null ?? 5",
         [] {
             vnl::Local p;
             p.ptr = nullptr;
             p.kind = VALUE_PTR;
             return VNL_NULLISH(p, 5);
         },
         "number 5"},
    };
    for (const auto& c : cases) EXPECT_EQ(Shown(c.fn), c.shown) << c.expression;
}

// s[0] = s on a local string: the write makes the local an array, which
// releases the string it held; the item must still be that string.
TEST_F(CompiledGameTest, AnItemWriteWhoseValueIsItsTargetKeepsTheValue) {
    vnl::Local s = vnl::Add(Text("abc"), Text("!"));
    vnl::SetItem(s, 0, s);
    ASSERT_EQ(RValue_Kind(&s), VALUE_ARRAY);
    vnl::Local item = vnl::Item(s, 0);
    ASSERT_EQ(RValue_Kind(&item), VALUE_STRING);
    EXPECT_STREQ(RefCountedString_Text(item.pRefString), "abc!");
    // A whole array stored into one of its own items holds itself (a cycle
    // the collector owns), with the first item unchanged.
    vnl::Local a = vnl::Array(Self(), 1, 2);
    vnl::SetItem(a, 1, a);
    EXPECT_EQ(vnl::Real(vnl::Item(a, 0)), 1);
    const vnl::Local inner = vnl::Item(a, 1);
    EXPECT_EQ(RValue_Kind(&inner), VALUE_ARRAY);
    // grid[1][2] = grid on a local that holds a string: made into rows.
    vnl::Local grid = vnl::Add(Text("ab"), Text("c"));
    vnl::SetItem2(grid, 1, 2, grid);
    const vnl::Local row = vnl::Item(grid, 1);
    const vnl::Local cell = vnl::Item(row, 2);
    ASSERT_EQ(RValue_Kind(&cell), VALUE_STRING);
    EXPECT_STREQ(RefCountedString_Text(cell.pRefString), "abc");
    EXPECT_EQ(vnl::Real(vnl::Item(row, 0)), 0);
}

TEST_F(CompiledGameTest, RepeatCountsFollowTheLanguagesRule) {
    const struct {
        double n;
        int64_t count;
    } cases[] = {
        {3, 3},  {3.9, 3}, {0.5, 0}, {0, 0}, {-1, 0}, {std::nan(""), 0}, {-HUGE_VAL, 0}, {HUGE_VAL, 0}, {1e30, 0},
        {9223372036854775808.0, 0},                    // 2^63: past the 64-bit range
        {9223372036854774784.0, 9223372036854774784},  // the largest double below it
    };
    for (const auto& c : cases) EXPECT_EQ(vnl::RepeatCount(c.n), c.count) << c.n;
    int runs = 0;
    VNL_REPEAT(3) {
        if (++runs == 2) break;
    }
    EXPECT_EQ(runs, 2) << "break leaves the repeat";
}

}  // namespace compiled_game_test
