// The ds_map side of asynchronous delivery: the maps the delivery makes and
// destroys, and event_perform_async, which hands a script's map over.
#include "runner/Code/Arguments.h"
#include "runner/Code/BuiltinFunctions.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/FrameVariables.h"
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

int32_t Async_MakeProgressMap(int32_t id, const char* url, int32_t contentLength, int32_t sizeDownloaded) {
    const int32_t map = DsMap_Create();
    DsMap_AddReal(map, "id", id);
    DsMap_AddReal(map, "status", 1);
    DsMap_AddString(map, "url", url != nullptr ? url : "");
    DsMap_AddReal(map, "contentLength", contentLength);
    DsMap_AddReal(map, "sizeDownloaded", sizeDownloaded);
    return map;
}

void Async_DestroyMap(int32_t index) {
    if (index >= 0) DestroyDsMap(index, true);
}

void Builtins_RegisterAsync() { Function_Add("event_perform_async", async_maps::F_EventPerformAsync, 2, 1); }

bool GV_AsyncLoad(CInstance*, int32_t, RValue* result) {
    result->v64 = static_cast<int64_t>((static_cast<uint64_t>(kRefTypeDsMap) << 32) |
                                       static_cast<uint32_t>(g_AsyncLoadMapIndex));
    result->flags = 0;
    result->kind = VALUE_REF;
    return true;
}
