// The call-site cache of a member method call, target.f(args), in compiled
// code: the member cell of (object, slot), the method object that cell held
// when the cache was filled and that method's compiled function, taken
// together. A hit (the same object, the member cache's epochs unchanged, the
// cell still holding the same method object, which is unbound) calls the
// function with no look at the method beyond its bound self: a method
// object's compiled function never changes, and an object deleted moves the
// cell epoch, so a remembered method at the same address is the same method.
// Everything else takes Method_CallMemberCachedSlow, which reads the member
// as Variable_GetOnTargetCached does and calls it as Method_CallMember (or,
// for a copy, Method_Call) does, then fills the cache.
//
// A call site that expects a particular compiled function (the compiler
// knows a constructor's static methods) asks MethodCallCache_Expect, which
// answers the object to run it on when the cache holds that very function;
// the site then calls the function's direct entry by name.
//
// A site that expects nothing calls, on a hit, the direct entry of the
// cached function when the game's tables gave it one (see
// MethodCallCache_AddDirectEntry): the result comes back by value and the
// function's call interface, which would only run that entry and store its
// result, is skipped.
//
// Main thread only, like all compiled code.
#pragma once

#include <cstdint>

#include "runner/Code/RValue.h"
#include "runner/Code/ScriptCall.h"
#include "runner/Variable/MemberCache.h"
#include "runner/Variable/ScriptRef.h"
#include "runner/Variable/VariableAccess.h"

namespace vnl {
struct DirectCall;
}
// The direct entry of a compiled script (runner/Script/CompiledGame.h): the
// same body as its call interface, its result handed out by value.
using CompiledDirectFn = RValue (*)(vnl::DirectCall, CInstance* self, CInstance* other, int32_t argc, RValue** args);

// One call site's cache; zero-initialised it matches nothing.
struct MethodCallCache {
    MemberCache member;
    const QXObjectBase* method = nullptr;  // the method the cell held; null: none cached
    CompiledScriptFn fn = nullptr;         // its compiled function
    CompiledDirectFn direct = nullptr;     // fn's direct entry, null when it has none (or none is cached)
};

// Records that fn's call interface does nothing but run direct and store
// its result (the kit's scripts and methods). The game's tables record every
// such row when they are filled; a cache filled afterwards with a method of
// fn calls direct on a hit. Recording one fn again replaces its entry.
void MethodCallCache_AddDirectEntry(CompiledScriptFn fn, CompiledDirectFn direct);
// The direct entry recorded for fn, or null.
CompiledDirectFn MethodCallCache_DirectEntry(CompiledScriptFn fn);

// target.f(args) for the member slot of target: the member read whole (the
// failure records as Variable_GetOnTargetCached leaves them) and called with
// self and other as given (the caller passes the target's object as self).
// The result may be one of the arguments. Returns result.
RValue& Method_CallMemberCachedSlow(MethodCallCache* cache, CInstance* self, CInstance* other, RValue& result,
                                    const RValue* target, int32_t slot, int32_t argc, RValue** args);

inline RValue& Method_CallMemberCached(MethodCallCache* cache, CInstance* self, CInstance* other, RValue& result,
                                       const RValue* target, int32_t slot, int32_t argc, RValue** args) {
    const uint32_t resultKind = RValue_Kind(&result);
    if (RValue_Kind(target) == VALUE_OBJECT && !RValue_KindIsCounted(resultKind) && resultKind != VALUE_PTR) {
        const RValue* cell = MemberCache_Probe(&cache->member, target->pObj, slot);
        if (cell != nullptr && RValue_Kind(cell) == VALUE_OBJECT && cell->pObj == cache->method &&
            cache->method != nullptr) {
            const auto* m = static_cast<const CScriptRef*>(cache->method);
            // A method rebound in place since (an instance taking over a
            // struct's method) runs through the general course.
            bool direct = !(RValue_Kind(&m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj != nullptr);
            for (int32_t i = 0; direct && i < argc; ++i) direct = args[i] != &result;
            if (direct) {
                g_IndexFailure.failed = 0;
                g_VariableNoInstance = 0;
                result.v64 = 0;
                result.flags = 0;
                result.kind = VALUE_UNDEFINED;
                cache->fn(self, other, result, argc, args);
                return result;
            }
        }
    }
    return Method_CallMemberCachedSlow(cache, self, other, result, target, slot, argc, args);
}

// Whether a call of target's member slot would run exactly expected,
// unbound, with target's object (target->pObj) as self: the cache's hit
// (same object, epochs unchanged, the cell still holding the remembered
// method, whose function is expected and which is bound to nothing). The
// failure records are then as Variable_GetOnTargetCached leaves them on a
// hit. False otherwise: the caller takes Method_CallMemberCachedSlow.
// (A null object matches only an empty cache, whose null cell misses.)
inline bool MethodCallCache_Expect(const MethodCallCache* cache, const RValue* target, int32_t slot,
                                   CompiledScriptFn expected) {
    if (RValue_Kind(target) != VALUE_OBJECT) return false;
    const RValue* cell = MemberCache_Probe(&cache->member, target->pObj, slot);
    // cache->fn == expected (never null) implies a remembered method.
    if (cell == nullptr || cache->fn != expected || RValue_Kind(cell) != VALUE_OBJECT || cell->pObj != cache->method) {
        return false;
    }
    // A method rebound in place since (an instance taking over a struct's
    // method) runs through the general course.
    const auto* m = static_cast<const CScriptRef*>(cache->method);
    if (RValue_Kind(&m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj != nullptr) return false;
    g_IndexFailure.failed = 0;
    g_VariableNoInstance = 0;
    return true;
}

// Whether a call of target's member slot would run the cached method's
// direct entry, unbound, with target's object as self: the same hit as
// MethodCallCache_Expect's, for whatever function the cache holds, as long
// as it has a direct entry. The failure records are then as a hit leaves
// them.
inline bool MethodCallCache_DirectHit(const MethodCallCache* cache, const RValue* target, int32_t slot) {
    if (RValue_Kind(target) != VALUE_OBJECT) return false;
    const RValue* cell = MemberCache_Probe(&cache->member, target->pObj, slot);
    // cache->direct (never null here) implies a remembered method.
    if (cell == nullptr || cache->direct == nullptr || RValue_Kind(cell) != VALUE_OBJECT ||
        cell->pObj != cache->method) {
        return false;
    }
    const auto* m = static_cast<const CScriptRef*>(cache->method);
    if (RValue_Kind(&m->boundSelf) == VALUE_OBJECT && m->boundSelf.pObj != nullptr) return false;
    g_IndexFailure.failed = 0;
    g_VariableNoInstance = 0;
    return true;
}
