// The runner as a whole program: vantorine started on data files the writer
// builds, headless, with the debug console's steps written to a file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/runner/Runner/WadTestSupport.h"

namespace {

struct RunResult {
    int exitCode = -1;
    std::string output;  // standard output and error
    std::string debug;   // the "-debugoutput" file: the error console's lines
};

class StartUpTraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vn_startup_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream f(dir + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    RunResult Run(const std::string& args) {
        RunResult r;
        const std::string debugFile = dir + "/debug.txt";
        // The run's temporary folders go below the test's folder.
        const std::string command = "cd '" + dir + "' && mkdir -p tmp && TMPDIR='" + dir + "/tmp' SDL_VIDEODRIVER=offscreen '" VN_RUNNER_EXE
                                    "' -headless -debugoutput '" + debugFile + "' " + args + " 2>&1";
        const ChildProcessResult child = RunChildProcess(command);
        if (child.exitCode == -1 && child.output.empty()) return r;
        r.output = child.output;
        r.exitCode = child.exitCode;
        std::ifstream f(debugFile);
        std::stringstream s;
        s << f.rdbuf();
        r.debug = s.str();
        return r;
    }
    // What the runs left in the temporary folder.
    std::vector<std::string> LeftInTemp() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir + "/tmp", ec)) names.push_back(e.path().filename());
        return names;
    }
    std::string dir;
};

// The positions of the names in text, in order; -1 for a name missing or
// out of order.
void ExpectInOrder(const std::string& text, const std::vector<std::string>& names) {
    size_t at = 0;
    for (const std::string& name : names) {
        const size_t found = text.find(name, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << name << "\n" << text;
        at = found + name.size();
    }
}

std::vector<uint8_t> MinimalGame() {
    datafile::DataFileWriter w;
    w.AddGeneral(wad_test::Header());
    w.AddStrings();
    return w.Finish();
}

TEST_F(StartUpTraceTest, ProfileDumpWritesItsReportAtExitUnlessTheGameTurnsDebuggingOff) {
    WriteFile("game.win", MinimalGame());
    const std::string report = dir + "/profile.txt";
    RunResult r = Run("-game game.win -profiledump '" + report + "' 0");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    std::ifstream f(report);
    std::stringstream s;
    s << f.rdbuf();
    EXPECT_EQ(s.str().rfind(dir + "/game.win (Win32)\n\n", 0), 0u) << s.str();
    EXPECT_NE((r.output + r.debug).find("Dumping profile data to " + report + "\n"), std::string::npos) << r.output;

    std::remove(report.c_str());
    datafile::DataFileWriter w;
    datafile::GeneralChunk header = wad_test::Header();
    header.notificationSwitch = 1;
    w.AddGeneral(header);
    w.AddStrings();
    WriteFile("quiet.win", w.Finish());
    r = Run("-game quiet.win -profiledump '" + report + "' 0");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(std::ifstream(report).good());
    EXPECT_EQ((r.output + r.debug).find("Dumping profile data"), std::string::npos) << r.output;
}

TEST_F(StartUpTraceTest, HeadlessRunLogsEveryStepInOrderAndEnds) {
    WriteFile("game.win", MinimalGame());
    const RunResult r = Run("-game game.win");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectInOrder(r.output, {"Create Error Form\n", "Get Resolution\n", "Game..", "Misc..", "Multiplayer..",
                            "Fini\n", "Create Window\n", "Init Graphics\n", "IO Init\n", "Process Messages\n",
                            "Splash!\n", "Start Frame\n", "Part Create Textures\n", "Debug Init Remote Interface\n",
                            "VM Init\n", "Create Load Form\n", "Do The Work\n"});
    ExpectInOrder(r.output, {"Vantorine v2026.0.0.23", "Variable_Global_Init()\n", "PrepareGame()\n",
                             "Run_Start\n", "Entering main loop.\n"});
    EXPECT_EQ(r.output.find("Wallpaper Network"), std::string::npos);
    // Every builtin group registers its own names once.
    EXPECT_EQ(r.output.find("called twice"), std::string::npos) << r.output;
    // The error console's lines go to the file as well.
    EXPECT_NE(r.debug.find("Setting scheduler resolution to 1\n"), std::string::npos) << r.debug;
}

// Each start-up step logs its own time and the time since the process
// started, in the order of the steps, the totals never going back; a headless
// run without a replay draws no frame, so says nothing of one.
TEST_F(StartUpTraceTest, HeadlessRunTimesEveryStepInOrder) {
    WriteFile("game.win", MinimalGame());
    const RunResult r = Run("-game game.win");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    const std::vector<std::string> steps = {"before start-up", "game file read", "first chunk pass and builtins",
                                            "window", "graphics", "input and frame services", "splash",
                                            "particle textures, debugger link, VM", "second chunk pass",
                                            "global variables", "game preparation", "first room"};
    std::vector<std::string> lines;
    for (size_t at = r.output.find("Start-up: "); at != std::string::npos; at = r.output.find("Start-up: ", at + 1)) {
        lines.push_back(r.output.substr(at, r.output.find('\n', at) - at));
    }
    ASSERT_EQ(lines.size(), steps.size()) << r.output;
    double last = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(lines[i]);
        const std::string head = "Start-up: " + steps[i] + " ";
        ASSERT_EQ(lines[i].rfind(head, 0), 0u);
        double own = -1, total = -1;
        ASSERT_EQ(std::sscanf(lines[i].c_str() + head.size(), "%lf ms (%lf ms since start)", &own, &total), 2);
        EXPECT_GE(own, 0);
        EXPECT_LE(own, total + 0.05);  // both rounded to a tenth
        EXPECT_GE(total, last);
        last = total;
    }
    ExpectInOrder(r.output, {"Get Resolution\n", "Start-up: first chunk pass and builtins ", "Create Window\n",
                             "Start-up: window ", "Do The Work\n", "Start-up: second chunk pass ", "Run_Start\n",
                             "Entering main loop.\n", "Start-up: first room "});
    EXPECT_EQ(r.output.find("first frame drawn"), std::string::npos) << r.output;
}

TEST_F(StartUpTraceTest, WithoutDebugOutputTheStepsAreDiscarded) {
    WriteFile("game.win", MinimalGame());
    RunResult r;
    {
        const std::string command = "cd '" + dir + "' && SDL_VIDEODRIVER=offscreen '" VN_RUNNER_EXE
                                    "' -headless -game game.win 2>&1";
        FILE* p = popen(command.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
        pclose(p);
    }
    EXPECT_NE(r.output.find("Run_Start\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Create Error Form"), std::string::npos);
    EXPECT_EQ(r.output.find("Start-up: "), std::string::npos) << "the step times are the debug log's";
}

// The video and HTTP libraries are loaded by their layers at first use: a
// start that plays no video and fetches nothing never maps them (with all
// they pull in, they were about half the libraries mapped before main).
TEST_F(StartUpTraceTest, AStartLoadsNeitherTheVideoNorTheHttpLibraries) {
    WriteFile("game.win", MinimalGame());
    const std::string command = "cd '" + dir + "' && LD_DEBUG=libs SDL_VIDEODRIVER=offscreen '" VN_RUNNER_EXE
                                "' -headless -game game.win 2>&1";
    const ChildProcessResult child = RunChildProcess(command);
    ASSERT_EQ(child.exitCode, 0) << child.output;
    ASSERT_NE(child.output.find("Run_Start\n"), std::string::npos) << child.output;
    // The loader's own report of the libraries it looked for.
    std::string found;
    for (size_t at = child.output.find("find library="); at != std::string::npos;
         at = child.output.find("find library=", at + 1))
        found += child.output.substr(at, child.output.find(';', at) - at) + "\n";
    ASSERT_NE(found.find("libSDL2"), std::string::npos) << "the loader's report is read: " << child.output;
    for (const char* library : {"libavformat", "libavcodec", "libavutil", "libswscale", "libswresample", "libcurl"})
        EXPECT_EQ(found.find(library), std::string::npos) << library << " mapped at start:\n" << found;
}

TEST_F(StartUpTraceTest, FailingSecondPassNeverStartsTheGame) {
    datafile::DataFileWriter w;
    w.AddGeneral(wad_test::Header());
    w.AddRaw(datafile::MakeTag('Z', 'Z', 'Z', 'Z'), {1, 2, 3, 4});
    w.AddStrings();
    WriteFile("broken.win", w.Finish());
    const RunResult r = Run("-game broken.win");
    EXPECT_NE(r.output.find("Failed to load the game\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Variable_Global_Init()"), std::string::npos);
    EXPECT_EQ(r.output.find("Run_Start"), std::string::npos);
    EXPECT_NE(r.output.find("Do The Work\n"), std::string::npos);
    EXPECT_NE(r.debug.find("Failed to load the game\n"), std::string::npos);
    EXPECT_EQ(r.exitCode, 1) << "a failed load is not a clean run";
    EXPECT_EQ(r.output.find("Prevented call"), std::string::npos) << "audio never started: " << r.output;
}

TEST_F(StartUpTraceTest, ACutOrCorruptFileEndsWithExitCodeOneAndNoAudioWarnings) {
    const std::vector<uint8_t> whole = MinimalGame();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> corrupt = whole;
    corrupt[9] ^= 0x7F;  // the first chunk's size
    const Case cases[] = {
        {"cut at 8", std::vector<uint8_t>(whole.begin(), whole.begin() + 8)},
        {"cut at 40", std::vector<uint8_t>(whole.begin(), whole.begin() + 40)},
        {"corrupt chunk size", corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile("bad.win", c.bytes);
        const RunResult r = Run("-game bad.win");
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("Failed to load the game\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Prevented call"), std::string::npos) << r.output;
    }
}

TEST_F(StartUpTraceTest, ARefusedCommandLineStopsWithItsMessageAndRunsNoGame) {
    WriteFile("game.win", MinimalGame());
    std::string many;
    for (int k = 0; k < 120; ++k) many += "-trace ";
    const std::string lines[] = {std::string(5000, 'x') + " -game game.win", many + "-game game.win"};
    for (const std::string& line : lines) {
        SCOPED_TRACE(line.substr(0, 20));
        const RunResult r = Run(line);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find("Command line refused after "), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("Get Resolution"), std::string::npos) << "no game was loaded: " << r.output;
    }
}

TEST_F(StartUpTraceTest, NoGameFileEndsWithExitCodeOne) {
    const RunResult r = Run("-game missing.win");
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_EQ(r.output.find("Get Resolution"), std::string::npos);
    // The temporary folder made before the load went with the exit.
    EXPECT_EQ(LeftInTemp(), std::vector<std::string>()) << r.output;
}

TEST_F(StartUpTraceTest, ExitRunsTheNextGameInASecondPass) {
    WriteFile("first.win", MinimalGame());
    WriteFile("second.win", MinimalGame());
    const RunResult r = Run("-game first.win -exit second.win");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectInOrder(r.output, {"first.win", "Run_Start\n", "Vantorine v", "second.win", "Run_Start\n"});
    // Each pass's temporary folder went at its end.
    EXPECT_EQ(LeftInTemp(), std::vector<std::string>()) << r.output;
}

}  // namespace

// The fault fixture game (tests/support/fault_game): its own executable and
// one data file per object.
namespace {

ChildProcessResult RunFaultGame(const std::string& args) {
    return RunChildProcess("cd '" VN_FAULT_GAME_DIR "' && SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" VN_FAULT_GAME_EXE
                           "' " + args + " 2>&1");
}

TEST(FaultGameTest, ARuntimeErrorInADrawEventCarriesItsHeaderAndEndsWithStatusOne) {
    const ChildProcessResult r = RunFaultGame("-noerrors -game draw_fail.win");
    EXPECT_NE(r.output.find("ERROR in action number 1\nof Draw Event for object obj_fail:\ndraw failed on purpose"),
              std::string::npos)
        << r.output;
    // The unhandled report: the long message between two rows of '#'.
    EXPECT_NE(r.output.find(std::string(92, '#') + "\nERROR in action number 1"), std::string::npos) << r.output;
    EXPECT_EQ(r.exitCode, 1) << r.output;
}

// A runtime error inside try reaches the script's catch; the next one, outside
// any try, ends the game at once with the report and status 1, in a window
// and headless alike.
TEST(FaultGameTest, ARuntimeErrorIsCaughtInsideTryAndEndsTheGameOutsideIt) {
    for (const char* mode : {"-headless", "-noerrors"}) {
        SCOPED_TRACE(mode);
        const ChildProcessResult r = RunFaultGame(std::string(mode) + " -game catch_error.win");
        EXPECT_NE(r.output.find("caught: raised inside try\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("ERROR!!! :: ERROR in action number 1\nof Create Event for object obj_catch:\nraised "
                                "inside try"),
                  std::string::npos)
            << "a caught error is not reported: " << r.output;
        EXPECT_NE(r.output.find(std::string(92, '#') +
                                "\nERROR in action number 1\nof Create Event for object obj_catch:\nraised outside try"),
                  std::string::npos)
            << r.output;
        EXPECT_EQ(r.output.find("went on after the uncaught error"), std::string::npos) << r.output;
        EXPECT_EQ(r.exitCode, 1) << r.output;
    }
}

TEST(FaultGameTest, AGameChainedWithExitStartsWithNoContainersOfTheFirst) {
    const ChildProcessResult r = RunFaultGame("-headless -game keep_map.win -exit count_maps.win");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    ExpectInOrder(r.output, {"kept a struct in map ref ds_map 0", "count_maps.win", "map 0 exists: 0"});
}

}  // namespace

// The fault game in a window (offscreen) ended by a signal, as a desktop or a
// terminal ends it: the game ends as when its window is closed (its Game End
// events run) and the process exits with status 0.
namespace {

struct SignalledRun {
    bool ended = false;  // the process ended by itself within the wait
    int status = -1;     // its exit status (-1: killed by a signal)
    int killedBy = 0;    // the signal that ended it, if one did
    std::string output;
};

// Starts the fault game on file, sends sig once its main loop runs and, when
// again names a line, sends it a second time once that line is printed.
SignalledRun RunAndSignal(const char* file, int sig, const char* again = nullptr) {
    SignalledRun run;
    char pattern[] = "/tmp/vn_signal_XXXXXX";
    if (mkdtemp(pattern) == nullptr) return run;
    const std::string log = std::string(pattern) + "/out.txt";
    auto read = [&] {
        std::ifstream f(log);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    };
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(VN_FAULT_GAME_DIR) != 0) _exit(127);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // A run the second signal ends leaves its temporary folder here.
        setenv("TMPDIR", pattern, 1);
        FILE* out = std::freopen(log.c_str(), "w", stdout);
        if (out == nullptr) _exit(127);
        dup2(fileno(stdout), 2);
        execl(VN_FAULT_GAME_EXE, VN_FAULT_GAME_EXE, "-noerrors", "-game", file, static_cast<char*>(nullptr));
        _exit(127);
    }
    // Running: its Create has printed and the main loop has begun.
    for (int i = 0; i < 600 && read().find("waiting for the end") == std::string::npos; ++i) usleep(50000);
    usleep(200000);
    kill(pid, sig);
    if (again != nullptr) {
        for (int i = 0; i < 200 && read().find(again) == std::string::npos; ++i) usleep(50000);
        kill(pid, sig);
    }
    int status = 0;
    for (int i = 0; i < 100; ++i) {  // five seconds
        if (waitpid(pid, &status, WNOHANG) == pid) {
            run.ended = true;
            break;
        }
        usleep(50000);
    }
    if (!run.ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.killedBy = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    run.output = read();
    std::system(("rm -rf '" + std::string(pattern) + "'").c_str());
    return run;
}

TEST(EndSignalTest, TermIntAndHupEndTheGameAsClosingItsWindowDoes) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        const SignalledRun r = RunAndSignal("wait_end.win", sig);
        ASSERT_NE(r.output.find("waiting for the end"), std::string::npos) << r.output;
        EXPECT_TRUE(r.ended) << "still running five seconds after the signal: " << r.output;
        EXPECT_EQ(r.status, 0) << r.output;
        EXPECT_NE(r.output.find("###game_end###254"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("game end ran"), std::string::npos) << r.output;
    }
}

// A game whose end does not finish: the second signal ends the process at
// once, by that signal.
TEST(EndSignalTest, ASecondSignalEndsAGameThatDoesNotEnd) {
    const SignalledRun r = RunAndSignal("stuck_end.win", SIGTERM, "game end stuck");
    ASSERT_NE(r.output.find("game end stuck"), std::string::npos) << "the first signal began the game's end: " << r.output;
    EXPECT_TRUE(r.ended) << r.output;
    EXPECT_EQ(r.killedBy, SIGTERM) << r.output;
}

}  // namespace
