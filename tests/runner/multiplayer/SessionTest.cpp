// The session library with a recording fake listener whose game state is a
// small counter block: the single-player backend's codes and events, the
// synchroniser's checksum and ring, and the sync test's replay of every
// frame with its determinism report, random input and room-change skips;
// the log switches.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runner/multiplayer/Session.h"

namespace session_test {

// The game: a counter advanced by the inputs each frame; optionally a value
// kept outside the saved state leaks into it (a non-deterministic game).
class FakeGame : public SessionListener {
public:
    // The three out-buffers come from new[] and pass to the session, which has FreeBuffer's
    // delete[] as the matching release. The second word stays 0 unless leak is set, so a
    // well-behaved game saves nothing but its counter.
    bool SaveGameState(uint8_t** state, uint32_t* size, uint8_t** ids, uint32_t* idSize) override {
        int32_t block[2] = {counter, leak ? outside : 0};
        *state = new uint8_t[sizeof block];
        std::memcpy(*state, block, sizeof block);
        *size = sizeof block;
        *ids = new uint8_t[4]{0, 0, 0, 0};
        *idSize = 4;
        ++saves;
        return true;
    }
    bool CompressState(const uint8_t*, uint32_t, uint8_t**, uint32_t*) override { return false; }
    bool LoadGameState(const uint8_t* state, int32_t size, const uint8_t*, uint32_t) override {
        // Just the first word is restored. The outside value keeps running across a load, which is
        // what makes a replay differ when leak is set.
        if (size >= 4) std::memcpy(&counter, state, 4);
        ++loads;
        return true;
    }
    bool DecompressState(const uint8_t*, uint32_t, uint8_t**, uint32_t*) override { return false; }
    bool LogGameState(const char* name, const uint8_t*, uint32_t) override {
        logs.push_back(name);
        return true;
    }
    bool InspectGameState(const uint8_t*, uint32_t, const uint8_t*, int32_t) override {
        ++inspects;
        return true;
    }
    uint8_t* AllocBuffer(uint32_t size) override { return new uint8_t[size]; }
    void FreeBuffer(uint8_t* block) override { delete[] block; }
    // Called by the session to replay a frame. It runs the same Simulate as a live frame, so
    // replays counts these calls while inputs gains an entry for live and replayed frames alike.
    bool AdvanceFrame() override {
        ++replays;
        Simulate();
        return true;
    }
    bool OnEvent(const SessionEvent* e) override {
        events.push_back(*e);
        return true;
    }
    bool CheckPlayerObjects() override { return true; }

    // One frame: the inputs, the update, the advance.
    void Simulate() {
        // One buffer holds the input of the whole group, player after player: 3 players with 2
        // bytes each give 6 bytes, and player 1 starts at byte 2.
        std::vector<uint8_t> in(size_t(players * inputSize), 0);
        Session_SyncInput(session, in.data(), int32_t(in.size()), nullptr);
        inputs.push_back(in);
        // A frame adds 1 plus the sum of its input bytes, so an input of 2 moves the counter by 3.
        // A replay that got other input would end on another counter.
        for (uint8_t b : in) counter += b;
        ++counter;
        ++outside;
        // The cast holds only for a sync-test backend. Testing syncOnFrameAt first keeps it from
        // being reached elsewhere, since the field stays -1 unless a sync test sets it. The replay
        // count confines the call to the live run, because a replay would have raised it.
        if (syncOnFrameAt >= 0 && session->backend != nullptr &&
            static_cast<SyncTestBackend*>(session->backend)->Synchroniser().frameCount == syncOnFrameAt &&
            replays == replaysAtSync) {
            Session_SyncOnFrame(session, 1);
        }
        // Comes last so that the counter already includes this frame when the backend takes over.
        // In a sync test this call can come back into AdvanceFrame and so into Simulate.
        Session_AdvanceFrame(session);
    }
    // The engine's frame: poll, local input, simulate.
    void Frame(uint8_t local = 0) {
        Session_Poll(session);
        // Zero means no local input at all, not an input of value 0. Only one byte is handed over
        // for player 0, whatever inputSize says.
        if (local != 0) Session_AddLocalInput(session, 0, &local, 1);
        Simulate();
    }

    // Borrowed from the fixture, which creates and destroys it; Simulate and Frame need it set.
    RollbackSession* session = nullptr;
    int32_t players = 1, inputSize = 1;
    int32_t counter = 0, outside = 0;
    bool leak = false;
    int saves = 0, loads = 0, inspects = 0, replays = 0;
    // A frame count at which the live run calls Session_SyncOnFrame; -1 switches this off.
    int32_t syncOnFrameAt = -1;
    int replaysAtSync = 0;
    std::vector<std::string> logs;
    std::vector<SessionEvent> events;
    std::vector<std::vector<uint8_t>> inputs;
};

// Gives each test a new session and a new fake game, with the log switches cleared before and
// after so that the caller's environment or an earlier test cannot change what is printed.
class Session : public testing::Test {
protected:
    void SetUp() override {
        session = Session_Create();
        game.session = session;
        unsetenv("ggpo_log");
        unsetenv("ggpo_log_file");
        // Follows the unsetenv calls so that the log state starts again from the cleared switches.
        Rollback_ResetLog();
    }
    void TearDown() override {
        Session_Destroy(session);
        // Takes out a handler such as CatchAssert, which would otherwise stay installed for later
        // tests.
        Rollback_SetAssertHandler(nullptr);
        unsetenv("ggpo_log");
        unsetenv("ggpo_log_file");
        Rollback_ResetLog();
    }
    // Reduces the recorded events to their codes, so one comparison checks order, number and
    // absence of extras.
    std::vector<int32_t> Codes() const {
        std::vector<int32_t> c;
        for (const SessionEvent& e : game.events) c.push_back(e.code);
        return c;
    }
    RollbackSession* session = nullptr;
    FakeGame game;
};

// --- the handle and the single-player backend ----------------------------------------

TEST_F(Session, WithoutBackendEveryFunctionSaysSo) {
    int32_t handle = 0;
    uint8_t b = 0;
    EXPECT_EQ(Session_Poll(session), kSessionNoBackend);
    EXPECT_EQ(Session_AddPlayer(session, SessionPlayer{}, &handle), kSessionNoBackend);
    EXPECT_EQ(Session_AddLocalInput(session, 0, &b, 1), kSessionNoBackend);
    EXPECT_EQ(Session_SyncInput(session, &b, 1, nullptr), kSessionNoBackend);
    EXPECT_EQ(Session_AdvanceFrame(session), kSessionNoBackend);
    EXPECT_EQ(Session_StartGame(session), kSessionNoBackend);
    // This function returns a frame number rather than a status, so it has -1 where the others
    // have kSessionNoBackend.
    EXPECT_EQ(Session_GetConfirmedFrame(session), -1);
}

TEST_F(Session, SinglePlayerRunsOnceAndCombinesInput) {
    Session_StartSinglePlayer(session, &game, false, false);
    EXPECT_EQ(Session_GetConfirmedFrame(session), -1);
    uint8_t one = 0x01, two = 0x02;
    // Refused because the backend starts running at its first poll, which has not happened yet.
    EXPECT_EQ(Session_AddLocalInput(session, 0, &one, 1), kSessionNotRunning);
    Session_Poll(session);
    // The second poll must not raise the running event again, hence a single code in the list
    // below.
    Session_Poll(session);
    EXPECT_EQ(Codes(), (std::vector<int32_t>{kEventRunning}));
    int32_t handle = -1;
    EXPECT_EQ(Session_AddPlayer(session, SessionPlayer{1, 2}, &handle), kSessionPlayerOutOfRange);
    // The second field counts players from 1 while the handle counts from 0: player 1 gets handle
    // 0, and player 2 is already out of range here.
    EXPECT_EQ(Session_AddPlayer(session, SessionPlayer{0, 1}, &handle), kSessionOk);
    EXPECT_EQ(handle, 0);
    Session_AddLocalInput(session, 0, &one, 1);
    // Both calls fall in the same frame, so 0x01 and 0x02 come out together as 0x03 instead of the
    // later one replacing the earlier.
    Session_AddLocalInput(session, 0, &two, 1);
    uint8_t out = 0;
    Session_SyncInput(session, &out, 1, nullptr);
    EXPECT_EQ(out, 0x03);
    Session_AdvanceFrame(session);
    Session_SyncInput(session, &out, 1, nullptr);
    // Advancing dropped the collected input; without that the 0x03 would show up again.
    EXPECT_EQ(out, 0);
    Session_AdvanceFrame(session);
    Session_AdvanceFrame(session);
    // Frames count from 0: three advances finish frames 0, 1 and 2. Before the first advance the
    // same rule gives the -1 seen above.
    EXPECT_EQ(Session_GetConfirmedFrame(session), 2);
    EXPECT_EQ(Session_SetRandomInput(session, true), kSessionUnsupported);
    EXPECT_EQ(Session_SetFrameDelay(session, 2), kSessionUnsupported);
}

TEST_F(Session, ManualStartAndPreferencesGateTheStart) {
    Session_StartSinglePlayer(session, &game, true, true);
    Session_Poll(session);
    EXPECT_TRUE(game.events.empty());
    // Preferences are required here, so the start is refused until a set has been accepted.
    EXPECT_EQ(Session_StartGame(session), kSessionNotAllowed);
    std::vector<uint8_t> prefs(801, 7);
    // 801 bytes is one over the limit and 800 is exactly on it. The refused call must leave no
    // event behind.
    EXPECT_EQ(Session_SetPlayerPrefs(session, prefs.data(), 801), kSessionPrefsTooLarge);
    EXPECT_TRUE(game.events.empty());
    EXPECT_EQ(Session_SetPlayerPrefs(session, prefs.data(), 800), kSessionOk);
    ASSERT_EQ(Codes(), (std::vector<int32_t>{kEventPlayerPrefs}));
    EXPECT_EQ(game.events[0].Int(0), 0);
    EXPECT_EQ(game.events[0].Int(1), 800);
    // The payload opens with two 4-byte integers, the player and the size, so byte 799 of the
    // preferences sits at 8 + 799 = 807.
    EXPECT_EQ(game.events[0].payload[8 + 799], 7);
    Session_Poll(session);
    EXPECT_EQ(game.events.size(), 1u) << "StartGame has not run";
    EXPECT_EQ(Session_StartGame(session), kSessionOk);
    Session_Poll(session);
    EXPECT_EQ(game.events.back().code, kEventRunning);
    EXPECT_EQ(Session_SetPlayerPrefs(session, prefs.data(), 4), kSessionNotAllowed) << "running";
}

TEST_F(Session, ChatTextIsCutTo127BytesAndTerminated) {
    SinglePlayerBackend backend(&game, false, false);
    const std::string text(200, 'x');
    backend.RaiseMessageEvent(text.c_str(), -1);
    ASSERT_EQ(game.events.size(), 1u);
    const SessionEvent& e = game.events[0];
    EXPECT_EQ(e.code, kEventChat);
    EXPECT_EQ(e.Int(0), 0);
    EXPECT_EQ(e.Int(1), -1);
    const char* field = reinterpret_cast<const char*>(e.payload + kChatTextOffset);
    // strnlen stops at the field's size, so a missing terminator would show as a wrong length
    // instead of a read beyond the field.
    EXPECT_EQ(strnlen(field, kChatTextBytes), 127u);
    EXPECT_EQ(field[127], 0);
}

// --- the synchroniser ----------------------------------------------------------------

// The checksum as its definition reads, word by word, for comparison.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& d) {
    // Both sums start at 0xFFFF, so empty data, which skips the loop and the odd-byte step, yields
    // 0xFFFFFFFF.
    int64_t s1 = 0xFFFF, s2 = 0xFFFF;
    size_t words = d.size() / 2, at = 0;
    // Adds the upper half onto the lower: 0x00016260 becomes 0x6260 + 1 = 0x6261. The shift works
    // on a signed value, so 0xFFFF0000 becomes 0 + (-1), that is 0xFFFFFFFF.
    auto fold = [](int64_t s) {
        const int32_t v = int32_t(uint32_t(s));
        return int64_t(uint32_t((v & 0xFFFF) + (v >> 16)));
    };
    while (words > 0) {
        // The sums are folded after at most 360 words. The block size is part of the result,
        // because a fold changes what later words are added to.
        const size_t block = words < 360 ? words : 360;
        words -= block;
        for (size_t k = 0; k < block; ++k, at += 2) {
            // Words are little-endian and signed: bytes FF FE read as 0xFEFF and lower the sum.
            // The casts to uint32_t wrap it at 32 bits.
            s1 = uint32_t(s1 + int16_t(uint16_t(d[at] | d[at + 1] << 8)));
            s2 = uint32_t(s2 + s1);
        }
        s1 = fold(s1);
        s2 = fold(s2);
    }
    // A last odd byte is added unsigned and after the folds. For "abc", the word 0x6261 leaves
    // both sums at 0x6261; then 0x63 makes s1 0x62C4 and s2 0xC525, giving 0xC52562C4.
    if (d.size() % 2 == 1) {
        s1 = uint32_t(s1 + d.back());
        s2 = uint32_t(s2 + s1);
    }
    // The second sum is folded with an unsigned shift here, unlike in fold, and its low 16 bits
    // become the upper half of the result.
    const uint32_t u2 = uint32_t(s2);
    return uint32_t((((u2 >> 16) + (u2 & 0xFFFF)) << 16) | uint32_t(fold(s1)));
}

TEST_F(Session, ChecksumTable) {
    EXPECT_EQ(Sync_Checksum(nullptr, 0), 0xFFFFFFFFu);
    const uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(Sync_Checksum(abc, 3), 0xC52562C4u);
    // The sizes sit on the block edge: 1440 bytes are 720 words, exactly two blocks, and 1441 adds
    // the odd byte after them.
    std::vector<uint8_t> odd(1441), big(1440);
    for (size_t k = 0; k < odd.size(); ++k) odd[k] = uint8_t(k * 37 + 200);
    for (size_t k = 0; k < big.size(); ++k) big[k] = uint8_t(0xFF - k);  // negative words
    EXPECT_EQ(Sync_Checksum(odd.data(), int32_t(odd.size())), ReferenceChecksum(odd));
    EXPECT_EQ(Sync_Checksum(big.data(), int32_t(big.size())), ReferenceChecksum(big));
    // Ties the reference to the same constant as the library, so the comparisons above do not rest
    // on the reference alone.
    EXPECT_EQ(ReferenceChecksum({'a', 'b', 'c'}), 0xC52562C4u);
}

// Global because the handler is a plain function without a context argument. CatchAssert returns,
// so the code after a failed assertion goes on running; clear this text before each expected
// failure.
std::string g_lastAssert;
void CatchAssert(const char* message) { g_lastAssert = message; }

TEST_F(Session, RingSlotsAndTheLoadAssertions) {
    // Frames 22 apart share a slot: 23 lands on 1, while 21 still has a slot of its own.
    EXPECT_EQ(Sync::Slot(23), 1);
    EXPECT_EQ(Sync::Slot(21), 21);
    Rollback_SetAssertHandler(CatchAssert);
    g_lastAssert.clear();
    Sync sync;
    SyncConfig config;
    config.listener = &game;
    sync.Init(config);
    // The frame count is set by hand, so two saves are enough to bring about the collision between
    // frames 1 and 23.
    sync.frameCount = 1;
    sync.SaveCurrentFrame();
    sync.frameCount = 23;
    sync.SaveCurrentFrame();  // same slot: frame 1 is gone
    EXPECT_EQ(sync.SlotOf(1).frame, 23);
    sync.LoadFrame(1);
    EXPECT_NE(g_lastAssert.find("Assertion: state->frame == frame @ "), std::string::npos) << g_lastAssert;
    EXPECT_NE(g_lastAssert.find("(pid:" + std::to_string(getpid()) + ")"), std::string::npos);
    // The handler returned, yet the game was not asked to load: a slot holding the wrong frame
    // never reaches the listener.
    EXPECT_EQ(game.loads, 0);
    g_lastAssert.clear();
    sync.LoadFrame(2);  // a slot never saved: frame field 0 != 2
    EXPECT_FALSE(g_lastAssert.empty());
    g_lastAssert.clear();
    GameInput input;
    input.Init(nullptr, 31);
    EXPECT_NE(g_lastAssert.find("new_size <= GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS"), std::string::npos);
}

TEST(SessionAssertion, DefaultHandlerEndsTheProcessWithStatusOne) {
    // The statement runs in a child process, so neither the exit nor the unset variables touch the
    // test program. The last argument is a pattern matched against the child's stderr.
    EXPECT_EXIT(
        {
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            Rollback_AssertFailed("x", "f.cpp", 3);
        },
        testing::ExitedWithCode(1), "Assertion: x @ f.cpp:3");
}

// --- the sync test ---------------------------------------------------------------------

TEST_F(Session, DeterministicGamePassesEveryFrame) {
    Session_StartSyncTest(session, &game, 1, 1, false, false);
    testing::internal::CaptureStderr();
    // The local input cycles through 0, 1, 2, so frames with and without a local input call are
    // both replayed.
    for (int f = 0; f < 30; ++f) game.Frame(uint8_t(f % 3));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(game.inspects, 0);
    EXPECT_TRUE(game.logs.empty());
    // The first frame is not replayed; every later one is.
    EXPECT_EQ(game.replays, 29);
    EXPECT_EQ(Session_GetConfirmedFrame(session), 29);
    // 1 + input per frame, whatever the replays.
    int32_t expected = 0;
    // Thirty frames give 30 for the steps and 10 * (0 + 1 + 2) = 30 for the inputs, 60 together.
    // Replays add nothing since the load puts the counter back first.
    for (int f = 0; f < 30; ++f) expected += 1 + f % 3;
    EXPECT_EQ(game.counter, expected);
}

TEST_F(Session, StateOutsideTheSaveIsReported) {
    game.leak = true;
    Session_StartSyncTest(session, &game, 1, 1, false, false);
    // Before any frame the sync test answers 0, where the single-player backend answers -1.
    EXPECT_EQ(Session_GetConfirmedFrame(session), 0);
    testing::internal::CaptureStderr();
    game.Frame();
    // The second live frame ends with counter 2 and outside 2. Loading restores counter 1 but
    // leaves outside alone, so the replay ends with 2 and 3 and the checksums for frame 2 differ.
    game.Frame();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Checksum for frame 2 does not match saved ("), std::string::npos) << err;
    // The two states are logged in this order, the original before the replayed one, and then
    // compared by a single inspect call.
    EXPECT_EQ(game.logs, (std::vector<std::string>{"state-original.log", "state-rollback.log"}));
    EXPECT_EQ(game.inspects, 1);
    EXPECT_EQ(Session_GetConfirmedFrame(session), 1);
}

TEST_F(Session, SyncOnFrameSkipsThatFrameAndTheNext) {
    Session_StartSyncTest(session, &game, 1, 1, false, false);
    for (int f = 0; f < 4; ++f) game.Frame();  // frame count 4
    const int before = game.replays;
    game.syncOnFrameAt = 4;
    // Freezes the replay count, so the condition in Simulate holds only until the next replay.
    game.replaysAtSync = game.replays;  // only in the live run
    game.Frame();                       // frame 4 -> 5: skipped
    game.Frame();                       // 5 -> 6: skipped
    EXPECT_EQ(game.replays, before);
    game.Frame();  // 6 -> 7: replayed from the state of 6
    EXPECT_EQ(game.replays, before + 1);
}

TEST_F(Session, RandomInputForOtherPlayersIsReplayedAsDealt) {
    game.players = 3;
    game.inputSize = 2;
    Session_StartSyncTest(session, &game, 3, 2, false, false);
    std::srand(7);
    game.Frame(0x05);  // live only
    game.Frame(0x06);  // live, then the replay
    // Three entries from two frames: the first live, the second live, and the replay of the
    // second.
    ASSERT_EQ(game.inputs.size(), 3u);
    const auto& live = game.inputs[1];
    const auto& replay = game.inputs[2];
    EXPECT_EQ(live, replay);
    EXPECT_EQ(live[0], 0x06);
    // Frame hands over one byte, so the second byte of player 0's two stays zero.
    EXPECT_EQ(live[1], 0);
    // Players 1 and 2: the low bytes of rand() after srand(7) and the first
    // frame's four draws.
    std::srand(7);
    // Two other players with two bytes each use four draws per frame. Skipping four brings the
    // generator to where the second live frame began; comparing live with replay above shows that
    // the replay repeats those bytes.
    for (int k = 0; k < 4; ++k) std::rand();
    for (size_t k = 2; k < 6; ++k) EXPECT_EQ(live[k], uint8_t(std::rand())) << k;
}

TEST_F(Session, SyncTestPlayersAndPreferences) {
    Session_StartSyncTest(session, &game, 2, 1, false, true);
    int32_t handle = -1;
    EXPECT_EQ(Session_AddPlayer(session, SessionPlayer{1, 2}, &handle), kSessionOk);
    // The player number 2 becomes handle 1. With two players the valid numbers are 1 and 2, so 3
    // and 0 are both refused below.
    EXPECT_EQ(handle, 1);
    EXPECT_EQ(Session_AddPlayer(session, SessionPlayer{1, 3}, &handle), kSessionPlayerOutOfRange);
    EXPECT_EQ(Session_AddPlayer(session, SessionPlayer{0, 0}, &handle), kSessionPlayerOutOfRange);
    EXPECT_EQ(Session_StartGame(session), kSessionNotAllowed);
    const uint8_t prefs[] = {1, 2, 3};
    EXPECT_EQ(Session_SetPlayerPrefsFor(session, prefs, 3, 1), kSessionOk);
    ASSERT_EQ(Codes(), (std::vector<int32_t>{kEventPlayerPrefs}));
    // The player given as the last argument comes back as the event's first integer.
    EXPECT_EQ(game.events[0].Int(0), 1);
    EXPECT_EQ(Session_StartGame(session), kSessionOk);
    Session_Poll(session);
    EXPECT_EQ(game.events.back().code, kEventRunning);
}

// --- the log -------------------------------------------------------------------------

TEST_F(Session, LogSwitchTable) {
    // Only "1" and the two spellings of true switch the log on; other text and an unset variable
    // leave it off.
    const struct {
        const char* value;  // null: unset
        bool on;
    } cases[] = {{"1", true}, {"TRUE", true}, {"true", true}, {"0", false}, {"yes", false}, {nullptr, false}};
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("vn_rollback_log_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path home = std::filesystem::current_path();
    // The log file is opened by a relative name, so the test moves into a directory of its own;
    // the process id keeps parallel runs apart.
    std::filesystem::current_path(dir);
    const std::string file = "log-" + std::to_string(getpid()) + ".log";
    for (const auto& c : cases) {
        // Otherwise a line from an earlier case could still be there when a switched-off case
        // looks for an empty file.
        std::filesystem::remove(file);
        if (c.value != nullptr) setenv("ggpo_log", c.value, 1);
        else unsetenv("ggpo_log");
        setenv("ggpo_log_file", "1", 1);
        Rollback_ResetLog();
        EXPECT_EQ(Rollback_GetConfigBool("ggpo_log"), c.on) << (c.value ? c.value : "unset");
        Rollback_Log("hello %d\n", 5);
        Rollback_ResetLog();  // closes the file
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        if (c.on) {
            EXPECT_NE(line.find(" : hello 5"), std::string::npos) << line;
            EXPECT_EQ(line.find("0."), 0u) << line;
        } else {
            // A missing file and an empty one both pass: a failed open leaves the line empty.
            EXPECT_FALSE(in.good() && !line.empty()) << c.value;
        }
    }
    // Leaves the directory before deleting it, so later tests do not run in one that no longer
    // exists.
    std::filesystem::current_path(home);
    std::filesystem::remove_all(dir);
}

}  // namespace session_test
