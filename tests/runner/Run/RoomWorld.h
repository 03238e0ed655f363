// A small game for the room transitions: object types whose events are
// compiled functions that write a trace, rooms from a room chunk made by the
// data file writer, and the room order; torn down after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/GC.h"
#include "runner/Run/Commands.h"
#include "runner/Run/Events.h"
#include "runner/Run/RoomTransitions.h"
#include "runner/Win32/Win32_Main.h"
#include "tests/runner/Object/InstanceFixture.h"
#include "tests/runner/Room/RoomFileFixture.h"

// The trace the fixture's events write: "<object> <event>".
inline std::vector<std::string>& RoomTrace() {
    static std::vector<std::string> trace;
    return trace;
}

inline const char* ShortEventName(int32_t type, int32_t subType) {
    switch (type) {
        case kEventCreate: return "Create";
        case kEventDestroy: return "Destroy";
        case kEventCleanUp: return "CleanUp";
        case kEventPreCreate: return "PreCreate";
        case kEventStep: return "Step";
        case kEventOther:
            switch (subType) {
                case 2: return "GameStart";
                case 3: return "GameEnd";
                case 4: return "RoomStart";
                case 5: return "RoomEnd";
                default: return "Other";
            }
        default: return "?";
    }
}

inline void TraceEvent(CInstance* self, CInstance*) {
    RoomTrace().push_back(std::string(Object_Name(self->objectIndex)) + " " +
                          ShortEventName(g_CurrentEventType, g_CurrentEventNumber));
}

class RoomWorld : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        g_RunRoom = nullptr;
        m_savedGC = g_GCActive;
        g_GCActive = false;  // instances are freed at once, so nothing outlives a test
        m_savedRelease = g_ReleaseConsole;
        m_savedError = g_ErrorConsole;
        g_ReleaseConsole = &released;
        g_ErrorConsole = &errors;
        m_savedSuppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;
        m_savedCounter = g_InstanceIdCounter;
        g_InstanceIdCounter = 200000;
        g_Running = true;
        Room_SetServices(nullptr);
        Room_Init();
        RoomTrace().clear();
    }

    void TearDown() override {
        RoomTrace().clear();
        g_NewRoomRequest = kNewRoomRequestNone;
        Run_FreeRoomCopies();
        Run_SetTransitionServices(nullptr);
        Command_ResetGameEnd();
        Room_FreeAll();
        Room_SetServices(nullptr);
        g_ReleaseConsole = m_savedRelease;
        g_ErrorConsole = m_savedError;
        g_ErrorsSuppressed = m_savedSuppressed;
        g_ErrorNotedWhileSuppressed = 0;
        g_InstanceIdCounter = m_savedCounter;
        g_RoomDeadCount = 0;
        g_Running = false;
        InstanceWorld::TearDown();
        g_GCActive = m_savedGC;
    }

    // An object type whose every traced event writes the trace.
    CObject* TracedObject(int32_t index, const char* name, bool persistent = false) {
        CObject* o = AddObject(index, name);
        if (persistent) o->flags |= kObjectFlagPersistent;
        for (auto [type, sub] : {std::pair{kEventPreCreate, 0}, {kEventCreate, 0}, {kEventDestroy, 0},
                                 {kEventCleanUp, 0}, {kEventOther, 2}, {kEventOther, 3}, {kEventOther, 4},
                                 {kEventOther, 5}}) {
            AddEvent(o, type, sub, TraceEvent);
        }
        return o;
    }

    // Loads the rooms; the room order is the table order.
    void LoadRooms(const std::vector<std::optional<datafile::RoomRecord>>& rooms) {
        file = BuildRooms(rooms);
        ASSERT_TRUE(file.Load()) << errors.Text();
        std::vector<uint8_t> header(44 + 4 + 4 * rooms.size() + 8, 0);
        const uint32_t count = uint32_t(rooms.size());
        std::memcpy(header.data() + 44, &count, 4);
        for (uint32_t k = 0; k < count; ++k) std::memcpy(header.data() + 48 + 4 * k, &k, 4);
        ASSERT_TRUE(Room_LoadOrder(header.data(), uint32_t(header.size()), 7));
    }

    static datafile::RoomInstance Placed(int32_t object, uint32_t id, int32_t x = 0) {
        datafile::RoomInstance i;
        i.object = object;
        i.id = id;
        i.x = x;
        return i;
    }

    // A code object that runs fn as event code does.
    CCode* CodeOf(CompiledEventFn fn) {
        rows.emplace_back("vnl_Room_test_code", fn, nullptr);
        codes.emplace_back(new CCode(-1, 0));
        CCode* c = codes.back().get();
        c->compiledRow = &rows.back();
        c->modeWord = 0;
        return c;
    }

    // A new code-table entry that runs fn as event code does; its index.
    // The code object is deleted with the fixture, which clears the entry.
    int32_t TableEntry(CompiledEventFn fn) {
        const int32_t k = Code_Add(0, 0);
        CCode* c = Code_Get(k);
        if (c == nullptr) return -1;
        rows.emplace_back("vnl_Room_test_code", fn, nullptr);
        c->compiledRow = &rows.back();
        c->modeWord = 0;
        codes.emplace_back(c);
        return k;
    }

    // The creation and pre-creation code of record k of a room definition.
    void SetRecordCodes(int32_t roomIndex, size_t k, CompiledEventFn creation, CompiledEventFn preCreation) {
        uint8_t* e = Room_Data(roomIndex)->instanceTable->Entries()[k];
        const int32_t c = creation != nullptr ? TableEntry(creation) : -1;
        const int32_t p = preCreation != nullptr ? TableEntry(preCreation) : -1;
        std::memcpy(e + datafile::room::INST_CREATION_CODE, &c, 4);
        std::memcpy(e + datafile::room::INST_PRE_CREATION_CODE, &p, 4);
    }

    std::vector<std::string> TakeTrace() {
        std::vector<std::string> t = RoomTrace();
        RoomTrace().clear();
        return t;
    }

    RoomFile file;
    TErrStreamConsole released;
    TErrStreamConsole errors;
    std::vector<std::unique_ptr<CCode>> codes;

private:
    bool m_savedGC = false;
    tagIConsole* m_savedRelease = nullptr;
    tagIConsole* m_savedError = nullptr;
    uint8_t m_savedSuppressed = 0;
    int32_t m_savedCounter = 0;
};
