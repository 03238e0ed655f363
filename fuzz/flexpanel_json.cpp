// Coverage-guided fuzz target of flexpanel_create_node's text form: any
// bytes are parsed as JSON, converted, applied to a new node, laid out,
// written back as a struct and deleted with the subtree.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzInit.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefString.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Function/Function.h"
#include "runner/Function/Json.h"
#include "runner/UILayer/FlexPanelBuiltins.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"

namespace {

// Resolves the name to an index first, then reads the function pointer from that index's entry; an
// unregistered name gives null, and the callers do not test for it.
BuiltinScriptFn Row(const char* name) {
    int32_t index = -1;
    if (!Function_Find(name, &index)) return nullptr;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &rowName, &fn, &count);
    return fn;
}

BuiltinScriptFn s_create, s_layout, s_struct, s_delete;

// Releases what the last call left in result before resetting it, so one RValue can serve several
// calls in a row; it must therefore be initialised before the first.
void Run(BuiltinScriptFn fn, RValue& result, int32_t argc, RValue* args) {
    RValue_FreeIfCounted(&result);
    RValue_InitUndefined(&result);
    fn(result, nullptr, nullptr, argc, args);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz_InitQuietEngine();
    ObjectTable_Init();
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(0);
    g_GCCurrentGeneration = 0;
    JSON_Init();
    Builtins_RegisterFlexPanel();
    // The lookups work only after the registration above has added these names.
    s_create = Row("flexpanel_create_node");
    s_layout = Row("flexpanel_calculate_layout");
    s_struct = Row("flexpanel_node_get_struct");
    s_delete = Row("flexpanel_delete_node");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned inputs = 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    RValue arg;
    arg.flags = 0;
    arg.kind = VALUE_UNDEFINED;
    // c_str() ends the text at the first zero byte, so the input bytes "{}", 0, "x" are parsed as
    // "{}".
    RValue_InitString(&arg, text.c_str());
    RValue node;
    RValue_InitUndefined(&node);
    Run(s_create, node, 1, &arg);
    RValue_FreeIfCounted(&arg);
    // Only a reference result names a node to lay out and delete.
    if (RValue_Kind(&node) == VALUE_REF) {
        RValue args[3];
        args[0] = node;
        RValue_FromReal(&args[1], 640);
        RValue_FromReal(&args[2], 480);
        RValue out;
        RValue_InitUndefined(&out);
        Run(s_layout, out, 3, args);
        Run(s_struct, out, 1, args);
        // Replaces the width 640 with the delete call's second argument; args[0] still names the
        // node, so deletion has to come last.
        RValue_FromBool(&args[1], true);
        Run(s_delete, out, 2, args);
        RValue_FreeIfCounted(&out);
    }
    // Collects on inputs 256, 512 and so on, spreading the cost of a full collection.
    if (++inputs % 256 == 0) GC_CollectAll();
    return 0;
}
