// The game of the save fuzz targets: its own data file loaded through both
// passes with its room started (both controllers exist), a save area of its
// own, and a small game in play in slot 0 to load documents over.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/FuzzInit.h"
#include "game/scr_save/scr_save.h"
#include "runner/Code/GC.h"
#include "runner/Function/Function.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Run/Run_Main.h"
#include "runner/Runner/GameFile.h"
#include "runner/Script/Script.h"
#include "runner/StartUp.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Win32/Win32_Main.h"

namespace save_fuzz {

inline CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }

inline vnl::Local Builtin(const char* name, std::vector<RValue> args) {
    int32_t index = -1;
    vnl::Local r;
    if (!Function_Find(name, &index)) return r;
    const char* rowName = nullptr;
    BuiltinScriptFn fn = nullptr;
    int32_t count = 0;
    Function_GetInfo(index, &rowName, &fn, &count);
    if (fn != nullptr) fn(r, Self(), Self(), int32_t(args.size()), args.data());
    return r;
}
inline vnl::Local Text(const std::string& s) {
    vnl::Local v;
    RValue_SetString(&v, s.c_str());
    return v;
}
inline std::string Stringify(const RValue& v) {
    vnl::Local t = Builtin("json_stringify", {v});
    return RValue_Kind(&t) == VALUE_STRING ? RValue_StringText(&t) : "";
}

// Loads the game once; false when it cannot.
inline bool StartGame() {
    Fuzz_InitQuietEngine();
    static char folder[] = "/tmp/vn_save_fuzz_XXXXXX";
    if (mkdtemp(folder) == nullptr) return false;
    setenv("XDG_DATA_HOME", folder, 1);
    ObjectTable_Init();
    g_GCActive = true;
    Variable_BuiltIn_Init();
    Wad_SetBuiltinRegistrar(Builtins_RegisterAll);
    Wad_SetDescriptorSource(QXC_GetDescriptor);
    Win32_SetGameFilePath(VN_GAME_DATA_FILE);
    RunnerLoadGame();
    if (Wad_Image() == nullptr || !Wad_FirstPass(Wad_Image(), Wad_ImageSize()) || !LoadGameData() || !PrepareGame())
        return false;
    Run_ApplyGameSpeed();
    Run_Start(false);
    // The game is put away at exit as the runner's shut-down does.
    std::atexit([] {
        if (g_RunRoom != nullptr) Run_EndGame();
        Run_FreePersistentInstances();
        Run_FreeRoomCopies();
        Script_ForgetStaticObjects();
        Room_FreeAll();
        Object_Free();
        Script_Free();
        RunnerFreeGame();
        GC_StopThread();
    });
    // In play in slot 0, with a forest controller that has stump parts.
    Builtin("variable_global_set", {Text("title_open"), vnl::Bool(false)});
    Builtin("variable_global_set", {Text("intro_active"), vnl::Bool(false)});
    vnl::CallScript(Self(), Self(), scr_save::vnl_Script_save_start_new, 0, Text("fuzz"));
    vnl::Local fc = Builtin("instance_find", {vnl::Local(0), vnl::Local(0)});
    Builtin("variable_instance_set", {fc, Text("stump_parts"), Builtin("json_parse", {Text(R"([{"left":1,"w":40}])")})});
    return true;
}

// The bytes written as a file of the save area.
inline void WriteSaveFile(const char* name, const uint8_t* data, size_t size) {
    const std::string path = std::string(std::getenv("XDG_DATA_HOME")) + "/Vantorine";
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    FILE* f = std::fopen((path + "/" + name).c_str(), "wb");
    if (f == nullptr) return;
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

}  // namespace save_fuzz
