// Coverage-guided fuzz target of the save document reader: any bytes are the
// slot's document file and load_game reads them over a game in play. No
// input may crash or hang it, a refused document must leave the game's
// state exactly as it was, and an accepted one is played for 30 frames,
// which must end without a runtime error (save_document.options sets the
// memory and time limits an input runs under).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/SaveFuzz.h"
#include "runner/Code/Error.h"
#include "runner/Run/FrameTick.h"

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
    g_FrameTiming.waitEnabled = false;  // frames as fast as they run
    g_Running = true;                   // as the main loop has it
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready || size > (1 << 20)) return 0;
    save_fuzz::WriteSaveFile("save_1.json", data, size);
    const std::string before = State();
    g_ErrorOccurred = 0;
    vnl::Local loaded = vnl::CallScript(save_fuzz::Self(), save_fuzz::Self(), scr_save::vnl_Script_load_game, 0);
    if (!vnl::Truth(loaded)) {
        if (State() != before) std::abort();  // a refused document changed the game
        return 0;
    }
    // The loaded game is played on, as the player would.
    for (int frame = 0; frame < 30 && g_Running; ++frame) Run_FrameTick();
    if (g_ErrorOccurred != 0) std::abort();  // an accepted document broke a frame
    return 0;
}
