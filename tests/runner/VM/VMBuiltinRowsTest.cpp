// The interpreter's builtin-variable access (push.b and the builtin instance
// code) with the runner's own rows: an instance row such as x or depth works
// on an instance's fields, so with a struct as self it is the struct's
// ordinary member and with no self there is nothing to reach.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runner/Code/Array.h"
#include "runner/Code/RValue.h"
#include "runner/CoreHooks.h"
#include "runner/Run/GlobalVariables.h"
#include "runner/Script/Code.h"
#include "runner/Script/VM.h"
#include "runner/Variable/BuiltinVariables.h"
#include "runner/Variable/QXObjectBase.h"
#include "runner/Variable/VariableAccess.h"
#include "support/VMAssembler.h"
#include "tests/runner/Object/InstanceFixture.h"

namespace {

class VMBuiltinRowsTest : public InstanceWorld {
protected:
    void SetUp() override {
        InstanceWorld::SetUp();
        m_savedRowCount = g_BuiltinVariableCount;
        Variable_BuiltIn_Init();
        GlobalVariables_InitRunState();
        g_VMQuietErrors = true;
        VM_ClearError();
        x = Variable_BuiltIn_Find("x");
        depth = Variable_BuiltIn_Find("depth");
        deltaTime = Variable_BuiltIn_Find("delta_time");
    }
    void TearDown() override {
        g_VMQuietErrors = false;
        VM_ClearError();
        GlobalVariables_FreeRunState();
        GlobalVariables_InitRunState();
        // The other interpreter tests run on a table without the runner's rows.
        if (m_savedRowCount == 0) Variable_BuiltIn_SetRegistrars(nullptr, nullptr);
        Variable_BuiltIn_Init();
        Runner_InstallCoreHooks();
        InstanceWorld::TearDown();
    }

    // Runs the program with self (also as other); the value left on the stack
    // goes to result. False when the run ended in an interpreter error.
    bool Run(const VMAsm& a, CInstance* self, RValue* result) {
        CCode code(-1, 0);
        std::vector<uint8_t> bytes = a.Bytes();
        auto* copy = new uint8_t[bytes.size() + 1];
        std::memcpy(copy, bytes.data(), bytes.size());
        code.bytecode = new VMBuffer(copy, int32_t(bytes.size()), 0, 0, true);
        code.name = "test";
        return VM_Exec(&code, self, self, result, nullptr, 0, nullptr);
    }

    int32_t x = -1, depth = -1, deltaTime = -1;
    int32_t m_savedRowCount = 0;
};

VMAsm& PushB(VMAsm& a, int32_t row) {
    return a.Word(uint32_t(kOpPushBuiltin) << 24 | kVMVariable << 16 | (uint32_t(kVMBuiltin) & 0xFFFF))
        .U32(uint32_t(row));
}

TEST_F(VMBuiltinRowsTest, InstanceRowsOffAnInstanceAreOrdinaryMembersOrNothing) {
    ASSERT_EQ(x, 0);
    ASSERT_LT(depth, g_InstanceBuiltinCount);
    ASSERT_GE(deltaTime, 0);

    // The program: an optional write of value to the row through the builtin
    // instance code, then a read through push.b or the builtin code.
    enum Read { kNoRead, kPushB, kBuiltinCode };
    enum Expect { kNumber, kUndefined, kError };
    struct Case {
        const char* name;
        bool structSelf;  // else no self
        const char* row;
        bool writes;
        Read read;
        Expect expect;
        int32_t value = 0;  // the value written and read back
        std::string error = "";  // the interpreter's error, for kError
    };
    const Case cases[] = {
        {"struct: write x, read it back", true, "x", true, kBuiltinCode, kNumber, 12},
        {"struct: write depth, push.b it", true, "depth", true, kPushB, kNumber, -7},
        {"struct: push.b of an unwritten x", true, "x", false, kPushB, kUndefined},
        {"struct: delta_time keeps its row", true, "delta_time", false, kPushB, kNumber, 0},
        {"no self: push.b of x", false, "x", false, kPushB, kUndefined},
        {"no self: read x", false, "x", false, kBuiltinCode, kError, 0,
         "Push :: Execution Error - Variable Get -6.x(0, -2147483648)"},
        {"no self: write depth", false, "depth", true, kNoRead, kError, 3,
         "Pop :: Execution Error - Variable set failed depth - read only variable?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VM_ClearError();
        const int32_t row = Variable_BuiltIn_Find(c.row);
        // The struct sits at the start of a zeroed block the size of an
        // instance: an instance row's setter would write past its end.
        alignas(CInstance) unsigned char block[sizeof(CInstance)];
        std::memset(block, 0, sizeof block);
        QXObjectBase* s = c.structSelf ? new (block) QXObjectBase(0, kDefaultMemberKindUnset) : nullptr;
        VMAsm a;
        if (c.writes) a.push_i(c.value).pop_v(kVMBuiltin, row, kVMInt32);
        if (c.read == kPushB) PushB(a, row);
        if (c.read == kBuiltinCode) a.push_v(kVMBuiltin, row);
        RValue r;
        RValue_InitUnset(&r);
        const bool ok = Run(a, reinterpret_cast<CInstance*>(s), &r);
        if (c.expect == kError) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(VM_LastError(), c.error);
        } else {
            EXPECT_TRUE(ok) << VM_LastError();
            EXPECT_EQ(RValue_Kind(&r), c.expect == kNumber ? VALUE_NUMBER : VALUE_UNDEFINED);
            if (c.writes) {
                EXPECT_EQ(r.val, c.value);
            }
        }
        RValue_FreeIfCounted(&r);
        if (s != nullptr) {
            bool untouched = true;
            for (size_t k = sizeof(QXObjectBase); k < sizeof block; ++k) untouched = untouched && block[k] == 0;
            EXPECT_TRUE(untouched) << "nothing was written past the struct";
            if (c.writes) {
                const RValue* m = s->FindVariableBySlot(row);
                EXPECT_NE(m, nullptr) << "the row's name became a member of the struct";
                if (m != nullptr) {
                    EXPECT_EQ(m->val, c.value);
                }
            }
            s->~QXObjectBase();
        }
    }
}

// On an instance the same code reaches the instance's own fields.
TEST_F(VMBuiltinRowsTest, InstanceRowsOnAnInstanceReachItsFields) {
    AddObject(0, "obj_a");
    CInstance* i = Make(0, 5, 0);
    VMAsm a;
    PushB(a.push_i(30).pop_v(kVMBuiltin, x, kVMInt32).push_i(-4).pop_v(kVMBuiltin, depth, kVMInt32), x);
    RValue r;
    RValue_InitUnset(&r);
    ASSERT_TRUE(Run(a, i, &r)) << VM_LastError();
    EXPECT_EQ(r.val, 30.0);
    EXPECT_EQ(i->x, 30.0f);
    EXPECT_EQ(i->depth, -4.0f);
    EXPECT_EQ(reinterpret_cast<QXObjectBase*>(i)->FindVariableBySlot(x), nullptr);
}

}  // namespace
