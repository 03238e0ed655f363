// The instance world with a frame around it: events that record what ran
// into a trace, the per-event object lists built from the world's types, and
// every frame hook and frame state put back after each test.
#pragma once

#include <string>
#include <vector>

#include "runner/Code/GC.h"
#include "runner/Run/Events.h"
#include "runner/Run/FrameEvents.h"
#include "runner/Run/FrameOrder.h"
#include "runner/Run/FrameStages.h"
#include "runner/Run/FrameTick.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/Run_Main.h"
#include "runner/Run/TimeLine.h"
#include "runner/Sequence/TimeSource.h"
#include "runner/StartUp.h"
#include "runner/Run/AsyncEvents.h"
#include "runner/Run/GlobalVariables.h"
#include "tests/runner/Object/InstanceFixture.h"

class FrameWorld : public InstanceWorld {
public:
    static FrameWorld* current;
    std::vector<std::string> trace;

    // "<event name> <instance id>" for the running event.
    static void Record(CInstance* self, CInstance*) {
        current->trace.push_back(std::string(Event_GetName(g_CurrentEventType, g_CurrentEventNumber)) + " " +
                                 std::to_string(self->id));
    }
    CInstance* MakeInstance(int32_t objectIndex, float x, float y) { return Make(objectIndex, x, y); }
    size_t InstanceCount() const { return instances.size(); }

    static std::string Entry(int32_t type, int32_t sub, const CInstance* i) {
        return std::string(Event_GetName(type, sub)) + " " + std::to_string(i->id);
    }

protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        current = this;
        // The world's instances are not the collector's roots: no collection
        // step may free them.
        m_gcWasActive = g_GCActive;
        g_GCActive = false;
        FrameStages_Reset();
        g_DrawEventEnabled = true;
        g_EventNesting = 0;
        GameSpeed_SetFPS(&g_GameSpeed, 60.0);
        g_GameSpeed.fixed.store(1);
    }
    void TearDown() override {
        Async_FreeAll();
        TimeLine_Free();
        TimeSource_Shutdown();
        Joystick_SetDevice(nullptr);
        Joystick_Reset();
        FrameStages_Reset();
        g_TimeLineMoment = nullptr;
        g_FrameCounter = 0;
        current = nullptr;
        InstanceWorld::TearDown();
        g_GCActive = m_gcWasActive;
    }
    // Call after the types and events exist.
    void BuildLists() {
        ObjectLists_Free();
        ObjectLists_Build();
    }

private:
    bool m_gcWasActive = false;
};
inline FrameWorld* FrameWorld::current = nullptr;
