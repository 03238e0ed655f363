// The crash handler: a fatal signal prints the report with the script call
// stack and ends the process with exit code 1.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "runner/Code/CallStack.h"
#include "runner/Script/Code.h"
#include "runner/Script/Link.h"
#include "runner/Win32/Win32_Main.h"

namespace {

// The handler ends the process, so each signal is raised in a forked child while the parent reads
// the report through a pipe and checks the exit status.
TEST(CrashHandlerTest, FatalSignalPrintsTheScriptStackAndExitsWith1) {
    for (int sig : {SIGSEGV, SIGFPE}) {
        SCOPED_TRACE(sig);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            CallStackFrame outer, inner;
            CallStack_Push(&outer, "vnl_Script_outer", 3);
            CallStack_Push(&inner, "vnl_Script_inner", 7);
            Win32_InstallCrashHandler();
            raise(sig);
            // 5 differs from the expected 1, so a handler that returned would show up in the
            // status check.
            _exit(5);  // not reached
        }
        // The parent has to drop its own write end, otherwise read never sees end of file and the
        // loop below hangs.
        close(fds[1]);
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
        close(fds[0]);
        int status = 0;
        // Waiting comes after the pipe is drained, so a child with a long report cannot block on a
        // full pipe.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        // The frame pushed last is printed first; the numbers 3 and 7 given to the frames do not
        // appear.
        EXPECT_EQ(out,
                  "\nException detected during headless!\nVNL stack frame is!\nvnl_Script_inner\nvnl_Script_outer\n");
    }
}


void CrashInEvent(CInstance*, CInstance*) { raise(SIGSEGV); }

TEST(CrashHandlerTest, ACrashInsideScriptCodeNamesTheFailingFunction) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        static const QXCScriptRow row("vnl_Object_obj_crash_Step_0", CrashInEvent, nullptr);
        CCode* code = new CCode(-1, 0);
        // The row leads Code_Execute to CrashInEvent, so the signal arrives while this code is
        // running.
        code->compiledRow = &row;
        code->modeWord = 0;
        CallStackFrame frame;
        CallStack_Push(&frame, "vnl_Object_obj_crash_Step_0", 2);
        Win32_InstallCrashHandler();
        Code_Execute(nullptr, nullptr, code, nullptr, false);
        _exit(5);  // not reached
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // Unlike the signal raised outside Code_Execute, this report ends with the failing function's
    // name after the stack.
    EXPECT_EQ(out, "\nException detected during headless!\nVNL stack frame is!\nvnl_Object_obj_crash_Step_0\n"
                   "Failing function is\nvnl_Object_obj_crash_Step_0\n");
    EXPECT_EQ(Code_RunningName(), nullptr) << "nothing runs in the parent";
}

}  // namespace
