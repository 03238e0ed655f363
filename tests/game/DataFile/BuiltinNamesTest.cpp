// Every builtin name the game's units bind is registered by the runner: a
// name it lacks would fail the game's load.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "game/Game.h"
#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/StartUp.h"

namespace {

TEST(GameBuiltinNames, EveryNameTheUnitsBindIsRegistered) {
    TErrStreamConsole debug;
    tagIConsole* saved = g_DebugConsole;
    g_DebugConsole = &debug;
    Function_FreeTable();
    Builtins_RegisterAll();
    g_DebugConsole = saved;
    // Names of the game's own scripts resolve to the scripts at load.
    std::set<std::string> scripts;
    for (int32_t u = 0; u < game_registration::kUnitCount; ++u) {
        const vnl::Unit* unit = game_registration::kUnits[u];
        for (int32_t r = 0; r < unit->rowCount; ++r) scripts.insert(unit->rows[r].name);
    }
    int32_t checked = 0;
    for (int32_t u = 0; u < game_registration::kUnitCount; ++u) {
        const vnl::Unit* unit = game_registration::kUnits[u];
        for (const vnl::FunctionRecord* f = unit->records->Functions(); f != nullptr; f = f->next) {
            if (scripts.count(std::string("vnl_Script_") + f->name) != 0 || scripts.count(f->name) != 0) continue;
            int32_t row = -1;
            EXPECT_TRUE(Function_Find(f->name, &row)) << unit->asset << " binds " << f->name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
    Function_FreeTable();
}

}  // namespace
