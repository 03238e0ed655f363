// Error_Show asks its host (the window module's, installed at start-up) for
// the fatal option, the dialog, the input reset and the quit request.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runner/Code/Error.h"
#include "runner/CoreHooks.h"
#include "runner/Option/Options.h"

namespace {

// The first, second and third flags are inputs a test sets; the rest records what Error_Show did.
// lastCanIgnore means something only once dialogs is above zero.
struct FakeHost {
    bool fatal = false;
    bool dialogWanted = false;
    bool dialogAnswersAbort = false;
    int dialogs = 0;
    bool lastCanIgnore = true;
    int inputResets = 0;
    int quits = 0;
};
FakeHost g_Host;

// The entries are positional, so their order must match ErrorHost. The first two lambdas have the
// same signature, as do the two counters, so a swap would still compile.
const ErrorHost kFakeHost{
    [] { return g_Host.fatal; },
    [] { return g_Host.dialogWanted; },
    [](const char*, bool canIgnore) {
        ++g_Host.dialogs;
        g_Host.lastCanIgnore = canIgnore;
        return g_Host.dialogAnswersAbort;
    },
    [] { ++g_Host.inputResets; },
    [] { ++g_Host.quits; },
    nullptr,  // no end after an unhandled error
};

class ErrorHostTest : public testing::Test {
protected:
    // Leaves the host alone: a test that wants the fake one calls Error_SetHost itself.
    void SetUp() override {
        g_Aborting = 0;
        g_ErrorOccurred = 0;
        g_Host = FakeHost{};
    }
    void TearDown() override {
        g_Aborting = 0;
        g_ErrorOccurred = 0;
        Runner_InstallCoreHooks();  // the real host again
    }
};

TEST_F(ErrorHostTest, ShowAsksTheHostAndAbortsOnItsAnswer) {
    // abort is passed to Error_Show, the next three set up the fake host, and the last three are
    // the expected results.
    struct Case {
        const char* what;
        int abort;
        bool fatal, dialogWanted, dialogAnswersAbort;
        int dialogs;
        bool canIgnore;
        bool aborts;
    };
    const Case cases[] = {
        {"ignorable, no dialog", 0, false, false, false, 0, true, false},
        {"ignorable, dialog says Ignore", 0, false, true, false, 1, true, false},
        {"ignorable, dialog says Abort", 0, false, true, true, 1, true, true},
        {"fatal option, no dialog", 0, true, false, false, 0, true, true},
        {"fatal option: the dialog offers Abort only", 0, true, true, false, 1, false, true},
        {"abort: the dialog's answer does not matter", 1, false, true, false, 1, false, true},
    };
    for (const Case& c : cases) {
        // gtest runs SetUp once per test, not per row. Without this call the "Abort" row would
        // leave g_Aborting at 1, and the next row would print nothing.
        SetUp();
        g_Host.fatal = c.fatal;
        g_Host.dialogWanted = c.dialogWanted;
        g_Host.dialogAnswersAbort = c.dialogAnswersAbort;
        Error_SetHost(kFakeHost);
        testing::internal::CaptureStdout();
        Error_Show("boom", c.abort);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, "ERROR!!! :: boom\n") << c.what;
        EXPECT_EQ(g_Host.dialogs, c.dialogs) << c.what;
        // Without a dialog lastCanIgnore still holds its initial value, so there is nothing to
        // compare.
        if (c.dialogs > 0) {
            EXPECT_EQ(g_Host.lastCanIgnore, c.canIgnore) << c.what;
        }
        EXPECT_EQ(g_Host.inputResets, 1) << c.what;
        EXPECT_EQ(g_ErrorOccurred, 1) << c.what;
        EXPECT_EQ(g_Aborting, c.aborts ? 1 : 0) << c.what;
        EXPECT_EQ(g_Host.quits, c.aborts ? 1 : 0) << c.what;
    }
}

TEST_F(ErrorHostTest, WhileAbortingNothingReachesTheHost) {
    Error_SetHost(kFakeHost);
    // Asks for a dialog, so a report that got through would be counted.
    g_Host.dialogWanted = true;
    g_Aborting = 1;
    testing::internal::CaptureStdout();
    Error_Show("late", 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(g_Host.dialogs + g_Host.inputResets + g_Host.quits, 0);
}

TEST_F(ErrorHostTest, TheInstalledHostReadsTheFatalOption) {
    // The runner's own host: with the dialog off, the game option alone makes
    // an ignorable report end the game.
    const uint64_t bits = g_OptionBits;
    const bool dialog = g_ShowRuntimeErrorDialog;
    g_ShowRuntimeErrorDialog = false;
    // Clears this one bit and keeps the others; the 64-bit one keeps the shift from being done in
    // int.
    g_OptionBits = bits & ~(uint64_t{1} << kOptionAllErrorsFatal);
    testing::internal::CaptureStdout();
    Error_Show("not fatal", 0);
    EXPECT_EQ(g_Aborting, 0);
    g_OptionBits |= uint64_t{1} << kOptionAllErrorsFatal;
    Error_Show("fatal", 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_Aborting, 1);
    // TearDown does not restore these two globals. The checks above are EXPECT, not ASSERT, so a
    // failure still reaches this point.
    g_OptionBits = bits;
    g_ShowRuntimeErrorDialog = dialog;
}

}  // namespace
