// Coverage-guided fuzz target of the save document reader: any bytes are the
// slot's document file and load_game reads them over a game in play. No
// input may crash or hang it, and a refused document must leave the game's
// state exactly as it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/SaveFuzz.h"

namespace {
bool g_ready = false;

std::string State() {
    std::string s;
    for (const char* g : {"world", "water_sources", "food", "start_x", "title_open", "save_slot", "save_name", "tasks",
                          "tut", "upgrade_levels"}) {
        const RValue* v = g_GlobalObject->FindVariable(g);
        s += v != nullptr ? save_fuzz::Stringify(*v) : "-";
        s += '\n';
    }
    for (int obj : {0, 4}) {
        vnl::Local inst = save_fuzz::Builtin("instance_find", {vnl::Local(obj), vnl::Local(0)});
        for (const char* v : {"surface_chunks", "start_stump", "myc_growths", "myc_knots"})
            s += save_fuzz::Stringify(save_fuzz::Builtin("variable_instance_get", {inst, save_fuzz::Text(v)})) + "\n";
    }
    return s;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_ready = save_fuzz::StartGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready || size > (1 << 20)) return 0;
    save_fuzz::WriteSaveFile("save_1.json", data, size);
    const std::string before = State();
    vnl::Local loaded = vnl::CallScript(save_fuzz::Self(), save_fuzz::Self(), scr_save::vnl_Script_load_game, 0);
    if (!vnl::Truth(loaded) && State() != before) std::abort();  // a refused document changed the game
    return 0;
}
