// The world a suite of compiled script code runs in: object table, collector,
// a global object, the script table loaded from a script chunk and a
// descriptor bound the way the second load pass binds it; and its release,
// which deletes every object the suite made.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Code/Error.h"
#include "runner/Function/Function.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Script/CompiledGameTables.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Support/ThreadRecord.h"
#include "runner/Variable/Constructor.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/GlobalObject.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "tests/support/ObjectReset.h"
#include "tests/runner/Script/ImageBuilder.h"

// Fresh object table and collector, no builtins. What earlier suites left is
// deleted first: dropping only the table would keep their objects, and the
// prototypes cached from them, reachable with slots that now name others.
inline void CompiledWorld_Begin() {
    Runner_MarkMainThread();
    Test_DeleteEveryObject();
    for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    g_GCActive = true;
    g_GCRootStack.depth = 0;
    Script_ForgetStaticObjects();
    Function_FreeTable();
}

// With the builtins registered: binds the declared variables, makes the
// global object, loads the script chunk of entries and binds the rest.
inline void CompiledWorld_Link(QXCDescriptor* descriptor, ImageBuilder& image,
                               const std::vector<ScriptChunkEntry>& entries) {
    QXC_BindDeclaredVariables(descriptor, true);
    g_GCCurrentGeneration = 4;
    GlobalObject_Create(64);
    g_GCCurrentGeneration = 0;
    BuildScriptChunk(image, entries);
    ASSERT_TRUE(Script_Load(image.Body(), image.BodySize(), image.Data(), image.Size()));
    testing::internal::CaptureStdout();
    QXC_Bind(descriptor);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(Script_Prepare());
    g_ScriptsLoaded = true;
}

// The tables of one unit built into descriptor, then linked as above with a
// script chunk of the unit's rows in order (constructors flagged).
inline void CompiledWorld_LinkUnit(const vnl::Unit& unit, vnl::GameTables& tables, QXCDescriptor* descriptor,
                                   ImageBuilder& image) {
    const vnl::Unit* const units[] = {&unit};
    std::string problems;
    ASSERT_TRUE(tables.Build(units, 1, &problems)) << problems;
    tables.Fill(descriptor);
    std::vector<ScriptChunkEntry> entries;
    for (int32_t i = 0; i < unit.rowCount; ++i) {
        const vnl::Row& row = unit.rows[i];
        entries.push_back({row.name, uint32_t(i) | (row.kind == vnl::RowKind::kConstructor ? 0x80000000u : 0u)});
    }
    CompiledWorld_Link(descriptor, image, entries);
}

inline void CompiledWorld_End() {
    g_ScriptsLoaded = false;
    Script_Free();
    QXC_Release();
    Function_FreeTable();
    Script_ForgetStaticObjects();
    GC_ClearMarkStack();
    g_GCObjectContainer = nullptr;
    g_GCGlobalObject = nullptr;
    g_GlobalObject = nullptr;
    Test_DeleteEveryObject();
    for (GCGeneration& g : g_GCGenerations) GCGeneration_Reset(&g);
    Variable_Init(0, 0);
    Variable_InitSlotNames(0);
}
