// The real program's start-up: BM_ProgramStartUpToFirstFrame starts the
// built `vantorine` as a player does (its own process, the game's data file,
// no sound) and times from the spawn to the line its debug log prints when
// the first frame is drawn ("Start-up: first frame drawn ..."), then ends it.
// With a display (DISPLAY set) the game opens its window there; without one
// it replays the recorded session new_game.rec headless on the offscreen
// driver. The counter in_program_ms is the program's own figure from the
// same line (from the start of main), the difference being exec and the
// dynamic loader; median_main_cpu_ms and median_cpu_ms are the CPU time the
// same line gives, of the main thread and of the whole process (the figures
// a loaded machine moves least); the step times of each start go to stderr with
// VN_BENCH_STARTUP_STEPS=1. Run on a quiet machine with a warm page cache
// (the first round reads the files once, untimed). The counters median_ms
// and median_in_program_ms are the medians of the 20 starts.
// VN_BENCH_PROGRAM_BEFORE=<another vantorine> compares two builds in one
// run: the other program is started before each of this build's starts, on
// the same data file, and its medians are before_median_ms and
// before_median_in_program_ms.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr const char* kFirstFrame = "Start-up: first frame drawn ";

struct StartResult {
    bool drawn = false;
    double spawnToFrameMs = 0;
    double inProgramMs = 0;
    double mainCpuMs = 0;  // CPU time up to the first frame, main thread and whole process
    double allCpuMs = 0;
    std::string steps;  // the step lines, for VN_BENCH_STARTUP_STEPS
    std::string error;
};

// One start of the program: spawn, read its output until the first-frame
// line (or its end, or 30 s), then end it and reap it.
StartResult StartOnce(const std::string& program, const std::string& saveDir) {
    StartResult r;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        r.error = "no pipe";
        return r;
    }
    std::vector<std::string> args = {program, "-noaudio", "-debugoutput", saveDir + "/debug.log", "-game",
                                     VN_GAME_DATA_FILE};
    if (std::getenv("DISPLAY") == nullptr) {
        args.insert(args.end(), {"-headless", "-fixedstep", "-inputplayback", VN_SESSIONS_DIR "/new_game.rec"});
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && std::strncmp(*e, "LOCALAPPDATA=", 13) != 0 &&
            std::strncmp(*e, "TMPDIR=", 7) != 0) {
            envText.emplace_back(*e);
        }
    }
    envText.push_back("XDG_DATA_HOME=" + saveDir);
    envText.push_back("LOCALAPPDATA=" + saveDir);
    // The program is killed once it has drawn, so its temporary folder is
    // never removed by it: it lies in the save area, which is.
    envText.push_back("TMPDIR=" + saveDir);
    std::vector<char*> envp;
    for (std::string& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        r.error = "the program did not start";
        return r;
    }
    std::string text;
    char buffer[4096];
    const Clock::time_point deadline = start + std::chrono::seconds(30);
    while (!r.drawn && Clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        const size_t at = text.find(kFirstFrame);
        if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
            r.spawnToFrameMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            r.inProgramMs = std::atof(text.c_str() + at + std::strlen(kFirstFrame));
            double mainCpu = 0, allCpu = 0;
            if (std::sscanf(text.c_str() + at, "Start-up: first frame drawn %*f ms after start (CPU %lf ms on the main thread, %lf ms in all)",
                            &mainCpu, &allCpu) == 2) {
                r.mainCpuMs = mainCpu;
                r.allCpuMs = allCpu;
            }
            r.drawn = true;
        }
    }
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(out[0]);
    for (size_t at = text.find("Start-up: "); at != std::string::npos; at = text.find("Start-up: ", at + 1)) {
        r.steps += text.substr(at, text.find('\n', at) - at + 1);
    }
    if (!r.drawn) r.error = "no first frame within 30 s";
    return r;
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void BM_ProgramStartUpToFirstFrame(benchmark::State& state) {
    const std::string program = VN_PROGRAM;
    const char* beforeEnv = std::getenv("VN_BENCH_PROGRAM_BEFORE");
    const std::string before = beforeEnv != nullptr ? beforeEnv : "";
    char pattern[] = "/tmp/vn-bench-startup-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (made == nullptr) return state.SkipWithError("no temporary save area");
    const std::string saveDir = made;
    const bool printSteps = std::getenv("VN_BENCH_STARTUP_STEPS") != nullptr;
    // A first start of each warms the page cache and makes the settings file.
    std::string error = StartOnce(program, saveDir).error;
    if (error.empty() && !before.empty()) error = StartOnce(before, saveDir).error;
    double inProgram = 0;
    std::vector<double> wall, inside, beforeWall, beforeInside, mainCpu, allCpu, beforeMainCpu, beforeAllCpu;
    for (auto _ : state) {
        if (!error.empty()) break;
        if (!before.empty()) {
            const StartResult b = StartOnce(before, saveDir);
            if (!b.drawn) {
                error = "the other program: " + b.error;
                break;
            }
            beforeWall.push_back(b.spawnToFrameMs);
            beforeInside.push_back(b.inProgramMs);
            beforeMainCpu.push_back(b.mainCpuMs);
            beforeAllCpu.push_back(b.allCpuMs);
        }
        const StartResult r = StartOnce(program, saveDir);
        if (!r.drawn) {
            error = r.error;
            break;
        }
        state.SetIterationTime(r.spawnToFrameMs / 1000.0);
        inProgram += r.inProgramMs;
        wall.push_back(r.spawnToFrameMs);
        inside.push_back(r.inProgramMs);
        mainCpu.push_back(r.mainCpuMs);
        allCpu.push_back(r.allCpuMs);
        if (printSteps) std::fprintf(stderr, "%s", r.steps.c_str());
    }
    std::error_code ec;
    fs::remove_all(saveDir, ec);
    if (!error.empty()) return state.SkipWithError(error.c_str());
    state.counters["in_program_ms"] = benchmark::Counter(inProgram, benchmark::Counter::kAvgIterations);
    state.counters["median_ms"] = Median(wall);
    state.counters["median_in_program_ms"] = Median(inside);
    state.counters["median_main_cpu_ms"] = Median(mainCpu);
    state.counters["median_cpu_ms"] = Median(allCpu);
    if (!before.empty()) {
        state.counters["before_median_ms"] = Median(beforeWall);
        state.counters["before_median_in_program_ms"] = Median(beforeInside);
        state.counters["before_median_main_cpu_ms"] = Median(beforeMainCpu);
        state.counters["before_median_cpu_ms"] = Median(beforeAllCpu);
    }
    state.SetLabel(std::getenv("DISPLAY") != nullptr ? "window" : "headless replay");
}
BENCHMARK(BM_ProgramStartUpToFirstFrame)->Iterations(20)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
