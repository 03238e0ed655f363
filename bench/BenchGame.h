// The game's own data file loaded for the benchmarks that run the compiled
// game: read and prepared as the runner's start-up does it, with every
// builtin of the runner, and put back as the runner's shut-down leaves it, so
// that each benchmark starts from nothing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "game/scr_balance/scr_balance.h"
#include "game/scr_visual/scr_visual.h"
#include "game/scr_world/scr_world.h"
#include "game/scr_worldgen/scr_worldgen.h"
#include "runner/Code/GC.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Function/Function.h"
#include "runner/Object/Object.h"
#include "runner/Room/Room.h"
#include "runner/Runner/GameFile.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/StartUp.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "runner/Win32/Win32_Main.h"

namespace bench_game {

// Fresh tables, the game file named and read; true when its image passed the
// first pass. The data itself is loaded by LoadGameData and PrepareGame, kept
// apart so that a benchmark can make a window in between.
inline bool ReadGameFile() {
    Runner_MarkMainThread();
    ObjectTable_Init();
    for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    g_GCActive = true;
    g_GCRootStack.depth = 0;
    Script_ForgetStaticObjects();
    Function_FreeTable();
    Variable_BuiltIn_Init();
    Wad_SetBuiltinRegistrar(Builtins_RegisterAll);
    Wad_SetDescriptorSource(QXC_GetDescriptor);
    Win32_SetGameFilePath(VN_GAME_DATA_FILE);
    RunnerLoadGame();
    return Wad_Image() != nullptr && Wad_FirstPass(Wad_Image(), Wad_ImageSize());
}

// Both passes and the game's global code.
inline bool LoadGame() { return ReadGameFile() && LoadGameData() && PrepareGame(); }

// The scripts' objects, rooms and instances freed (before the graphics go).
inline void FreeScripts() {
    Script_ForgetStaticObjects();
    Room_FreeAll();
    Object_Free();
    Script_Free();
}

// The game file freed and the tables emptied again.
inline void FreeRunner() {
    RunnerFreeGame();
    Wad_SetDescriptorSource(nullptr);
    Wad_SetBuiltinRegistrar(nullptr);
    Win32_SetGameFilePath(nullptr);
    GC_StopThread();
    for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    Function_FreeTable();
    Variable_Init(0, 0);
    Variable_InitSlotNames(0);
}

inline CInstance* Self() { return reinterpret_cast<CInstance*>(g_GlobalObject); }

template <class... A>
vnl::Local Script(CompiledScriptFn fn, A&&... a) {
    return vnl::CallScript(Self(), Self(), fn, std::forward<A>(a)...);
}

// A builtin of the runner called by name; undefined when there is none.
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

inline RValue Num(double d) { return RValue{{d}, 0, VALUE_NUMBER}; }

// A struct's number member, -1 when it is missing or no number.
inline double Field(const RValue& s, const char* key) {
    const RValue* v = s.pObj->FindVariable(key);
    return v != nullptr && RValue_Kind(v) == VALUE_NUMBER ? v->val : -1;
}

inline void SetField(const RValue& s, const char* key, const RValue& value) {
    vnl::Local k;
    RValue_SetString(&k, key);
    Builtin("variable_struct_set", {s, k, value});
}

// The length of a struct's array member, 0 when it has none.
inline int32_t Length(const RValue& s, const char* list) {
    const RValue* a = s.pObj->FindVariable(list);
    return a != nullptr && RValue_Kind(a) == VALUE_ARRAY ? a->pRefArray->length : 0;
}

// The tables the world code reads and a world record made.
inline void InitWorld() {
    Script(scr_balance::vnl_Script_balance_init);
    Script(scr_visual::vnl_Script_visual_init);
    Script(scr_worldgen::vnl_Script_worldgen_init);
    scr_world::ResetForTests();
    Script(scr_world::vnl_Script_world_init, 0);
}

// The game loaded with its tables and world record, for one benchmark.
class LoadedGame {
public:
    LoadedGame() {
        m_ok = LoadGame();
        if (m_ok) InitWorld();
    }
    ~LoadedGame() {
        scr_world::ResetForTests();
        FreeScripts();
        FreeRunner();
    }
    LoadedGame(const LoadedGame&) = delete;
    LoadedGame& operator=(const LoadedGame&) = delete;

    bool Ok() const { return m_ok; }
    CInstance* Self() { return bench_game::Self(); }
    template <class... A>
    vnl::Local Script(CompiledScriptFn fn, A&&... a) {
        return bench_game::Script(fn, std::forward<A>(a)...);
    }
    vnl::Local Builtin(const char* name, std::vector<RValue> args) { return bench_game::Builtin(name, std::move(args)); }
    static RValue Num(double d) { return bench_game::Num(d); }
    static double Field(const RValue& s, const char* key) { return bench_game::Field(s, key); }
    void SetField(const RValue& s, const char* key, const RValue& value) { bench_game::SetField(s, key, value); }
    static int32_t Length(const RValue& s, const char* list) { return bench_game::Length(s, list); }
    // A fresh all-soft chunk at cx with room for layers 0 .. layers - 1.
    vnl::Local Chunk(double cx, int layers) {
        const RValue& world = *g_GlobalObject->FindVariable("world");
        vnl::Local chunk = Builtin("@@NewVNLObject@@", {});
        const double rows = layers * Field(world, "layer_rows");
        const double cols = Field(world, "cols");
        SetField(chunk, "cx", Num(cx));
        SetField(chunk, "rows", Num(rows));
        for (const char* list : {"tiles", "amount"}) SetField(chunk, list, Builtin("array_create", {Num(rows * cols), Num(0)}));
        for (const char* list : {"foods", "bones", "stones", "lakes", "stone_cells"}) {
            SetField(chunk, list, Builtin("array_create", {Num(0)}));
        }
        return chunk;
    }

private:
    bool m_ok = false;
};

}  // namespace bench_game
