// The ds_map side of asynchronous delivery: event_perform_async, which hands
// a script's map over (the maps themselves are made and destroyed in
// runner/Support/AsyncRequests.cpp; async_load, which names the delivered
// map, is a row of the instance variables, Object/InstanceVariables.cpp).
#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Support/DsContainers.h"

namespace async_maps {

void F_EventPerformAsync(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
    RValue_InitUndefined(&result);
    const int32_t sub = Arg_GetInt32(argc, args, 0);
    const int64_t map = Arg_GetRefValue(argc, args, 1, kRefTypeDsMap, false);
    if (map < 0) return;
    Async_QueueEvent(static_cast<int32_t>(map & 0xFFFFFFFF), sub);
}

}  // namespace async_maps

void Builtins_RegisterAsync() { Function_Add("event_perform_async", async_maps::F_EventPerformAsync, 2, 1); }
