// Shared fixture of the object tests: a fresh object table and collector
// state per test, and the release of every object a test made.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "runner/Code/GC.h"
#include "runner/Code/RValue.h"
#include "runner/Variable/GCObjectContainer.h"
#include "runner/Variable/ObjectTable.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/ScriptRef.h"
#include "tests/support/ObjectReset.h"

inline void ResetCollectorState() {
    g_GCActive = true;
    g_GCStamp = 1;
    g_GCCurrentGeneration = 0;
    g_GCGenerationBeingMarked = kGCGenerationCount;
    g_GCForceFlag = 1;
    g_GCMarkedCount = 0;
    g_GCNotedGeneration = -1;
    g_GCDisposeSlot = -1;
    g_GCWriteBarrierCount = 0;
    g_GCLastBarrierContainer = nullptr;
    g_GCLastBarrierObject = nullptr;
    // The previous test deleted every object, the registered global among
    // them: the barrier must not read it.
    g_GCGlobalObject = nullptr;
    g_GCRootStack.depth = 0;
    for (GCGeneration& g : g_GCGenerations) GCGeneration_ClearSlots(&g);
}

class ObjectTest : public testing::Test {
protected:
    void SetUp() override {
        ObjectTable_Init();
        ResetCollectorState();
    }

    void TearDown() override {
        GC_ClearMarkStack();
        g_GCObjectContainer = nullptr;
        Test_DeleteEveryObject();
    }

    static QXObjectBase* NewStruct() {
        return QXObjectBase::Alloc(0, kDefaultMemberKindUnset, OBJECT_KIND_STRUCT);
    }
};
