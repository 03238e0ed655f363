// A small world of object types, events, sprites and room instances built by
// hand, torn down after each test.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Object/EngineGlobals.h"
#include "runner/Object/Instance.h"
#include "runner/Object/InstanceQueues.h"
#include "runner/Object/Object.h"
#include "runner/Object/ObjectLists.h"
#include "runner/Option/Options.h"
#include "runner/Room/Room.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Script/Script.h"
#include "runner/Sprite/Sprite_Class.h"

class InstanceWorld : public testing::Test {
protected:
    void SetUp() override {
        m_savedObjectCount = g_ObjectCount;
        m_savedOptions = g_OptionBits;
        g_ObjectCount = 0;
        g_RunRoom = &room;
        g_NewRoomRequest = kNewRoomRequestNone;
    }

    void TearDown() override {
        // By the id each was entered under: copies and loads change ids.
        for (size_t k = 0; k < instances.size(); ++k) {
            Instance_IdMap().Delete(m_keys[k]);
            delete instances[k];
        }
        instances.clear();
        m_keys.clear();
        Run_ClearPendingChanges();
        ObjectLists_Free();
        for (CObject* o : objects) {
            Object_Map().Delete(o->objectIndex);
            delete o;
        }
        for (CEvent* e : events) delete e;
        Sprite_ResetTable();
        room.active = RoomInstanceList{};
        room.deactivated = RoomInstanceList{};
        g_RunRoom = nullptr;
        g_ObjectCount = m_savedObjectCount;
        g_OptionBits = m_savedOptions;
        g_NewRoomRequest = kNewRoomRequestNone;
        g_CollisionTreeHoldsAll = false;
        g_AnyObjectManaged = false;
    }

    // An object type at index with a name and a parent.
    CObject* AddObject(int32_t index, const char* name, CObject* parent = nullptr) {
        auto* o = new CObject(index);
        o->SetName(name);
        o->parent = parent;
        o->parentIndex = parent != nullptr ? parent->objectIndex : -1;
        Object_Map().Insert(index, o);
        objects.push_back(o);
        if (index + 1 > g_ObjectCount) g_ObjectCount = index + 1;
        return o;
    }

    // An event whose code calls fn; with fn null an event without code.
    // Inherited copies go to the given descendants' maps too.
    CEvent* AddEvent(CObject* owner, int32_t type, int32_t subType, CompiledEventFn fn,
                     std::vector<CObject*> inheritors = {}) {
        auto* e = new CEvent();
        e->owner = owner->objectIndex;
        if (fn != nullptr) {
            rows.emplace_back("vnl_Object_test_event", fn, nullptr);
            e->code = new CCode(-1, 0);
            e->code->compiledRow = &rows.back();
            e->code->modeWord = 0;
        }
        owner->events.Insert(Event_Key(type, subType), e);
        for (CObject* o : inheritors) o->events.Insert(Event_Key(type, subType), e);
        events.push_back(e);
        return e;
    }

    // A created instance of the object, in the id map and at the end of the
    // room's active list.
    CInstance* Make(int32_t objectIndex, float x = 0, float y = 0) {
        auto* i = new CInstance(x, y, m_nextId++, objectIndex, true);
        i->instanceFlags |= kInstanceCreated;
        Instance_IdMap().Insert(i->id, i);
        i->roomPrev = room.active.last;
        if (room.active.last != nullptr) room.active.last->roomNext = i; else room.active.first = i;
        room.active.last = i;
        ++room.active.count;
        instances.push_back(i);
        m_keys.push_back(i->id);
        return i;
    }

    // Deletes an instance made by Make before the test ends.
    void Forget(CInstance* i) {
        for (size_t k = 0; k < instances.size(); ++k) {
            if (instances[k] != i) continue;
            Instance_IdMap().Delete(m_keys[k]);
            instances.erase(instances.begin() + long(k));
            m_keys.erase(m_keys.begin() + long(k));
            break;
        }
        if (i->roomPrev != nullptr) i->roomPrev->roomNext = i->roomNext; else room.active.first = i->roomNext;
        if (i->roomNext != nullptr) i->roomNext->roomPrev = i->roomPrev; else room.active.last = i->roomPrev;
        --room.active.count;
        delete i;
    }

    // A sprite record kept for the test.
    CSprite* AddSprite(int32_t index, const CSprite& s) { return Sprite_Insert(index, s); }

    // Errors raised during fn: their count and the last message.
    template <class Fn>
    std::pair<int, std::string> Raised(Fn fn) {
        const int before = g_ErrorRaiseCount;
        g_LastErrorMessage[0] = '\0';
        fn();
        return {g_ErrorRaiseCount - before, g_ErrorRaiseCount > before ? g_LastErrorMessage : ""};
    }

    CRoom room;
    std::vector<CObject*> objects;
    std::vector<CEvent*> events;
    std::vector<CInstance*> instances;
    std::deque<QXCScriptRow> rows;

private:
    std::vector<int32_t> m_keys;
    int32_t m_nextId = 100001;
    int32_t m_savedObjectCount = 0;
    uint64_t m_savedOptions = 0;
};
