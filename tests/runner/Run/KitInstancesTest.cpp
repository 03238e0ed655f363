// The compiled-game kit on room instances: targets given as instance ids,
// object indices and all; with over instances; builtin rows (x, alarm[0])
// and global builtin variables through the kit, the way game code reaches
// them. The unit's records are bound by name, as the load binds them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "runner/Code/Error.h"
#include "runner/Run/GameSpeed.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Script/CompiledGame.h"
#include "runner/Variable/BuiltinVariables.h"
#include "tests/runner/Object/InstanceFixture.h"

namespace kit_room {

VNL_UNIT();
VNL_VAR(x);
VNL_VAR(depth);
VNL_VAR(delta_time);
VNL_VAR(alarm);
VNL_VAR(room_speed);
VNL_VAR(infinity);
VNL_VAR(instance_count);
VNL_VAR(argument_count);
VNL_VAR_FIXED(hp, 100003);

std::vector<double> g_seen;  // what the with bodies saw, in order

// function kit_hit(target) { with (target) { hp -= 1; x += 10; alarm[0] = hp; g_seen.push(id's hp) } }
VNL_SCRIPT(kit_hit) {
    VNL_WITH(VNL_ARG(0)) {
        vnl::Dec(self, var_hp);
        vnl::Set(self, var_x, vnl::Add(vnl::Get(self, var_x), 10));
        vnl::Set(self, var_alarm, vnl::Get(self, var_hp), 0);
        g_seen.push_back(vnl::Real(vnl::Get(self, var_hp)));
        if (vnl::Less(vnl::Get(self, var_hp), 0)) break;
    }
    return result;
}

}  // namespace kit_room

namespace {

class KitInstancesTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        Variable_BuiltIn_Init();
        GlobalVariables_InitRunState();
        m_suppressed = g_ErrorsSuppressed;
        g_ErrorsSuppressed = 1;  // errors are noted, and the access carries on
        for (vnl::VariableRecord* v = kit_room::vnl_unit.Variables(); v != nullptr; v = v->next) {
            const int32_t row = Variable_BuiltIn_Find(v->name);
            v->slot = row >= 0 ? row : v->preset;
            v->cache = MemberCache{};
        }
        kit_room::g_seen.clear();
        enemy = AddObject(0, "obj_enemy");
        rock = AddObject(1, "obj_rock");
        a = Make(0, 5, 0);
        b = Make(0, 7, 0);
        r = Make(1, 100, 0);
        for (CInstance* i : {a, b, r}) vnl::Set(i, kit_room::var_hp, 3);
    }
    void TearDown() override {
        g_ErrorsSuppressed = m_suppressed;
        GameSpeed_SetFPS(&g_GameSpeed, 0);
        GlobalVariables_FreeRunState();
        GlobalVariables_InitRunState();
        Variable_BuiltIn_Init();
        InstanceWorld::TearDown();
    }

    // The message of the one error fn raised ("" for none).
    template <class Fn>
    std::string RaisedBy(Fn fn) {
        const auto [count, message] = Raised(fn);
        return count == 1 ? message : std::to_string(count) + " errors";
    }

    double Hp(CInstance* i) { return vnl::Real(vnl::Get(i, kit_room::var_hp)); }

    CObject *enemy = nullptr, *rock = nullptr;
    CInstance *a = nullptr, *b = nullptr, *r = nullptr;

private:
    uint8_t m_suppressed = 0;
};

TEST_F(KitInstancesTest, BuiltinRowsOfAnInstanceGoThroughTheirGetterAndSetter) {
    using namespace kit_room;
    ASSERT_LT(var_x.slot, 100000) << "x binds to its builtin row";
    vnl::Set(a, var_x, 12.5);
    EXPECT_EQ(a->x, 12.5f) << "the row's setter wrote the instance's own x";
    vnl::Set(a, var_alarm, 30, 0);
    EXPECT_EQ(a->alarms[0], 30);
    EXPECT_EQ(vnl::Real(vnl::Get(a, var_alarm, 0)), 30);
    vnl::Dec(a, var_alarm, 0);
    EXPECT_EQ(vnl::Real(vnl::Get(a, var_alarm, 0)), 29);
    EXPECT_EQ(vnl::Real(vnl::GetOn(double(a->id), var_x)), 12.5);
}

// The builtin entries give an instance row to an instance only; a struct
// running as self (a method bound to it, the global object) holds x and depth
// as ordinary members, while delta_time, a global value among the instance
// rows, is its row's on any self. The struct sits at the start of a zeroed block the
// size of an instance: an instance row's setter would write an instance's
// fields past its end.
TEST_F(KitInstancesTest, InstanceRowsThroughTheBuiltinEntriesAreOrdinaryMembersOfAStruct) {
    using namespace kit_room;
    ASSERT_LT(var_depth.slot, 100000) << "depth binds to its builtin row";
    vnl::SetBuiltin(a, var_x, 40);
    vnl::SetBuiltin(a, var_depth, -7);
    EXPECT_EQ(a->x, 40.0f);
    EXPECT_EQ(a->depth, -7.0f);
    EXPECT_EQ(vnl::Real(vnl::GetBuiltin(a, var_depth)), -7);

    alignas(CInstance) unsigned char block[sizeof(CInstance)];
    std::memset(block, 0, sizeof block);
    auto* s = new (block) QXObjectBase(0, kDefaultMemberKindUnset);
    ASSERT_EQ(s->kind, OBJECT_KIND_STRUCT);
    CInstance* self = reinterpret_cast<CInstance*>(s);
    const vnl::Local before = vnl::GetBuiltin(self, var_depth);
    EXPECT_EQ(RValue_Kind(&before), VALUE_UNDEFINED) << "no member yet";
    vnl::SetBuiltin(self, var_depth, 0);
    vnl::SetBuiltin(self, var_x, 12);
    bool untouched = true;
    for (size_t k = sizeof(QXObjectBase); k < sizeof block; ++k) untouched = untouched && block[k] == 0;
    EXPECT_TRUE(untouched) << "nothing was written past the struct";
    const RValue* member = s->FindVariableBySlot(var_depth.slot);
    ASSERT_NE(member, nullptr) << "depth became a member of the struct";
    EXPECT_EQ(member->val, 0);
    EXPECT_EQ(vnl::Real(vnl::GetBuiltin(self, var_x)), 12);
    EXPECT_EQ(a->x, 40.0f) << "no instance was touched";
    // A global value among the instance rows is read from its row still.
    const vnl::Local dt = vnl::GetBuiltin(self, var_delta_time);
    EXPECT_EQ(RValue_Kind(&dt), VALUE_NUMBER);
    s->~QXObjectBase();

    // No self: nothing to read or write.
    const vnl::Local none = vnl::GetBuiltin(nullptr, var_x);
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
    EXPECT_EQ(RaisedBy([] { vnl::SetBuiltin(nullptr, var_x, 1); }), "0 errors");
}

TEST_F(KitInstancesTest, TargetsByIdObjectIndexAndAll) {
    using namespace kit_room;
    // An instance id: that instance only.
    vnl::SetOn(double(b->id), var_hp, 9);
    EXPECT_EQ(Hp(b), 9);
    EXPECT_EQ(Hp(a), 3);
    EXPECT_EQ(vnl::Real(vnl::GetOn(double(b->id), var_hp)), 9);
    // An object index: the read takes the first instance, the write every one.
    EXPECT_EQ(vnl::Real(vnl::GetOn(0, var_hp)), 3);
    vnl::SetOn(0, var_hp, 5);
    EXPECT_EQ(Hp(a), 5);
    EXPECT_EQ(Hp(b), 5);
    EXPECT_EQ(Hp(r), 3);
    vnl::SetOn(0, var_x, 1);  // a builtin row through its setter on each
    EXPECT_EQ(a->x, 1.0f);
    EXPECT_EQ(b->x, 1.0f);
    EXPECT_EQ(r->x, 100.0f);
    // all (-3): every active instance.
    vnl::SetOn(-3, var_hp, 8);
    EXPECT_EQ(Hp(a) + Hp(b) + Hp(r), 24);
    EXPECT_EQ(vnl::Real(vnl::IncOn(double(r->id), var_hp)), 9);
    // A missing instance is reported; noone reads undefined.
    EXPECT_EQ(RaisedBy([] { vnl::SetOn(999999, var_x, 1); }), "Unable to find any instance for object index '999999'");
    EXPECT_EQ(RaisedBy([] { vnl::SetOn(999999, var_hp, 1); }), "0 errors") << "a quiet write of a game variable";
    const vnl::Local none = vnl::GetOn(-4, var_hp);
    EXPECT_EQ(RValue_Kind(&none), VALUE_UNDEFINED);
}

TEST_F(KitInstancesTest, WithVisitsInstancesOfAnObjectAllAndAnId) {
    using namespace kit_room;
    CInstance* self = r;
    const auto hit = [&](double target) {
        vnl::Local result;
        const vnl::Local t = target;
        RValue* args[] = {const_cast<vnl::Local*>(&t)};
        vnl_Script_kit_hit(self, self, result, 1, args);
    };
    hit(0);  // obj_enemy: a and b, in reverse collection order
    EXPECT_EQ(kit_room::g_seen, (std::vector<double>{2, 2}));
    EXPECT_EQ(Hp(a), 2);
    EXPECT_EQ(Hp(b), 2);
    EXPECT_EQ(Hp(r), 3);
    EXPECT_EQ(a->x, 15.0f);
    EXPECT_EQ(vnl::Real(vnl::Get(b, var_alarm, 0)), 2);
    g_seen.clear();
    hit(-3);  // all
    EXPECT_EQ(g_seen.size(), 3u);
    EXPECT_EQ(Hp(a) + Hp(b) + Hp(r), 1 + 1 + 2);
    g_seen.clear();
    hit(double(a->id));
    EXPECT_EQ(g_seen, (std::vector<double>{0}));
    g_seen.clear();
    hit(double(a->id));  // hp -1: the body breaks out of the with
    EXPECT_EQ(g_seen, (std::vector<double>{-1}));
    EXPECT_EQ(self, r) << "self came back after the with";
    g_seen.clear();
    hit(1234);  // an object index with no instance: no visit
    hit(-4);
    EXPECT_TRUE(g_seen.empty());
}

TEST_F(KitInstancesTest, GlobalBuiltinVariablesReadAndWriteInOneLine) {
    using namespace kit_room;
    EXPECT_TRUE(std::isinf(vnl::Real(vnl::GetBuiltin(a, var_infinity))));
    vnl::SetBuiltin(a, var_room_speed, 30);
    EXPECT_EQ(vnl::Real(vnl::GetBuiltin(a, var_room_speed)), 30);
    EXPECT_EQ(GameSpeed_GetFPS(&g_GameSpeed), 30);
    EXPECT_EQ(vnl::Real(vnl::GetBuiltin(a, var_instance_count)), 3);
    EXPECT_EQ(RaisedBy([] { vnl::SetBuiltin(nullptr, var_infinity, 1); }),
              "unable to set built in variable infinity\n");
    EXPECT_EQ(RaisedBy([] { vnl::SetBuiltin(nullptr, var_room_speed, 0); }),
              "Trying to set the room speed to a value <= 0.");
    EXPECT_EQ(vnl::Real(vnl::GetBuiltin(a, var_room_speed)), 30) << "the refused write changed nothing";
}

}  // namespace
