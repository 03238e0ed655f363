// A room with one object, two sprites, a sprite font and a sequence, the
// flexpanel builtins registered, and helpers to build structs and call
// builtins. Everything made is emptied again at tear-down.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "runner/Code/Console.h"
#include "runner/Code/Error.h"
#include "runner/Code/RefCountedArray.h"
#include "runner/Code/RefString.h"
#include "runner/Flex/FlexPanel.h"
#include "runner/Font/Font_Class.h"
#include "runner/Function/ArraySupport.h"
#include "runner/Function/Function.h"
#include "runner/Graphics/TextureTable.h"
#include "runner/Room/Layers.h"
#include "runner/Sequence/Sequence.h"
#include "runner/Sprite/Sprite_Class.h"
#include "runner/UILayer/FlexPanelBuiltins.h"
#include "runner/UILayer/UILayer.h"
#include "runner/UILayer/UILayerStruct.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableNames.h"
#include "tests/runner/Run/RoomWorld.h"
#include "tests/support/BuiltinCalls.h"
#include "tests/support/Values.h"

// Gives UI-layer tests a ready world on top of RoomWorld: SetUp resets the flexpanel, sprite, font
// and function tables before filling them, and TearDown empties them before the base class
// finishes. A test builds its arguments with Make, Array and NodeRef, passes them through Call,
// then inspects the result with Member, NumOf, TextOf and NodeOf and the failure text with Error.
// References are counted by hand: Make's structs belong to held, while Array and Copy leave the
// release to the caller.
class FlexWorld : public RoomWorld {
protected:
    void SetUp() override {
        RoomWorld::SetUp();
        g_RunRoom = &room;
        Layers_InstallServices();
        FlexPanel_Reset();
        Sprite_ResetTable();
        Font_Init();
        // Static because the sprites' page entry arrays store its address, which must outlive
        // SetUp.
        static const TPageEntry frame{0, 0, 4, 8, 0, 0, 4, 8, 4, 8, 0};
        for (int32_t k = 0; k < 2; ++k) {
            CSprite s;
            // Sprite 0 is 16 by 8 and sprite 1 is 32 by 16, so a test can tell them apart by size.
            s.width = 16 + 16 * k;
            s.height = 8 + 8 * k;
            s.frameCount = 1;
            Sprite_Insert(k, s, k == 0 ? "spr_a" : "spr_b")->pageEntries = new const TPageEntry*[1]{&frame};
        }
        // The font is built from sprite 0, so it has to come after both the sprite inserts and
        // Font_Init.
        font = Font_AddSprite(0, 65, true, 0);
        sequence = CSequenceManager::NewSequence();
        Function_FreeTable();
        Builtins_RegisterFlexPanel();
        m_savedDebug = g_DebugConsole;
        g_DebugConsole = &debug;
        room.width = 320;
        room.height = 240;
        AddObject(0, "obj_ui");
        g_LastErrorMessage[0] = 0;
    }
    void TearDown() override {
        calls.Clear();
        // The held structs are released while the layers, flex nodes and room contents still
        // exist; those are taken down next.
        for (RValue& v : held) RValue_FreeIfCounted(&v);
        held.clear();
        // Set again in case a test pointed the running room elsewhere, so that the layers are
        // destroyed with this room current.
        g_RunRoom = &room;
        UILayer_DestroyAll();
        FlexPanel_Reset();
        room.FreeActiveInstances(false);
        room.FreeDeactivatedInstances(false);
        CLayerManager::FreeRoomLayers(&room);
        CSequenceManager::Clear();
        Font_Init();
        Sprite_ResetTable();
        Function_FreeTable();
        g_DebugConsole = m_savedDebug;
        RoomWorld::TearDown();
    }

    // A struct from (key, value) pairs; kept until tear-down.
    RValue Make(std::vector<std::pair<const char*, RValue>> members) {
        RValue s = Struct();
        for (auto& [key, value] : members) {
            s.pObj->AddBySlot(Variable_FindOrAddSlot(key), &value, 0);
            RValue_FreeIfCounted(&value);
        }
        held.push_back(s);
        return s;
    }
    // A new array of the items (the caller's reference).
    static RValue Array(std::vector<RValue> items) {
        RValue a;
        RValue_InitUndefined(&a);
        RefCountedArray* arr = array_support::NewResultArray(a);
        for (size_t i = 0; i < items.size(); ++i) array_support::Store(arr, int64_t(i), &items[i]);
        return a;
    }
    static RValue Copy(const RValue& v) {
        RValue c;
        RValue_CopyInit(&c, &v);
        return c;
    }
    // Clears the last message first, so Error() afterwards speaks of this call and not an earlier
    // one.
    const RValue& Call(const char* name, std::vector<RValue> args = {}) {
        g_LastErrorMessage[0] = 0;
        return calls.Call(name, std::move(args));
    }
    // Null stands for three cases alike: not a struct, no such member, or a member that is unset.
    static const RValue* Member(const RValue& s, const char* key) {
        if (RValue_Kind(&s) != VALUE_OBJECT || s.pObj == nullptr) return nullptr;
        const RValue* v = s.pObj->FindVariableBySlot(Variable_FindOrAddSlot(key));
        return v != nullptr && !RValue_IsUnset(v) ? v : nullptr;
    }
    // A missing member reads as -12345, a number no test should use as a real value. The kind is
    // not checked, so this suits numeric members only.
    static double NumOf(const RValue& s, const char* key) {
        const RValue* v = Member(s, key);
        return v != nullptr ? v->val : -12345;
    }
    static std::string TextOf(const RValue* v) {
        return v != nullptr && RValue_Kind(v) == VALUE_STRING && v->pRefString != nullptr ? v->pRefString->text : "<none>";
    }
    static RValue NodeRef(YGNodeRef n) { return Ref(0x08000007, FlexPanel_GetNodeIndex(n)); }
    // Inverse of NodeRef. A value that is no reference gives null, without a table lookup.
    static YGNodeRef NodeOf(const RValue& r) {
        return RValue_Kind(&r) == VALUE_REF ? FlexPanel_GetNode(RValue_RefIndex(&r)) : nullptr;
    }
    std::string Error() const { return g_LastErrorMessage; }

    BuiltinCalls calls;
    std::vector<RValue> held;
    TErrStreamConsole debug;
    int32_t font = -1;
    CSequence* sequence = nullptr;

private:
    tagIConsole* m_savedDebug = nullptr;
};
