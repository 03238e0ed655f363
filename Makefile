# The two commands a newcomer needs:
#   make run   set up, build and start the game (without a display: replay a recorded session headless)
#   make test  set up, build and run every test (.ci/run: make test PRESET=ci, the same build
#              without debug info, in build/ci)
#   make sweep  the world generation's broad sweeps over hundreds of seeds (minutes)
#   make tsan  build and run the audio thread tests under the thread sanitizer
#   make asan  build and run every test under the address and undefined-behaviour
#              sanitizers (build/asan, a debug build of its own)
#   make fuzz  build the fuzz targets and run each FUZZ_SECONDS (default 60), or all of them
#              within FUZZ_BUDGET seconds (tools/run-fuzz says how it is shared); FUZZ_TARGETS picks some
#   make check-includes  compile every file on its own (no unity batches), syntax only;
#              CHECK_SINCE=REV checks only what changed since REV
#   make session-frames  the recorded sessions' reference pictures drawn again by the real runner
#   make record-sessions  record the sessions again in process, then their reference pictures
#   make cave-fixture  grow the cave session's saved game again by play in process (then record it)
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: run test sweep build deps configure bench fuzz tsan asan check-includes session-frames record-sessions cave-fixture clean

deps:
	@tools/setup-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# With a display the game starts in its window. With none reachable it says
# so, replays a recorded session to its end headless on SDL's offscreen
# driver (the runner's own -inputplayback, fixed steps, no audio) in a fresh
# save area under RUN_DIR, then prints where the session's save went and its
# frame figures; the runner's log goes to a file there. RUN_SESSION picks
# another recording of tests/game/sessions/.
NO_DISPLAY := $(if $(DISPLAY)$(WAYLAND_DISPLAY),,1)
RUN_SESSION ?= tests/game/sessions/new_game.rec
RUN_DIR := $(BUILD_DIR)/run-session
# The frame count of a recording: an s32 at byte 272 of its inflated data.
RECORDING_FRAMES = perl -MCompress::Zlib -e 'local $$/; my $$d = uncompress(<STDIN>); \
	print defined $$d && length($$d) >= 276 ? unpack("l<", substr($$d, 272, 4)) : 0'

run: build
ifeq ($(NO_DISPLAY),1)
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)/save
	@frames=$$($(RECORDING_FRAMES) < $(RUN_SESSION)); \
	echo "No display: the game runs headless, replaying the recorded session $(RUN_SESSION) ($$frames frames) to its end."; \
	start=$$(date +%s%N); \
	SDL_VIDEODRIVER=offscreen XDG_DATA_HOME=$(abspath $(RUN_DIR))/save LOCALAPPDATA=$(abspath $(RUN_DIR))/save \
	  $(BUILD_DIR)/vantorine -headless -noaudio -fixedstep -inputplayback $(RUN_SESSION) $(ARGS) \
	  > $(RUN_DIR)/vantorine.log 2>&1; status=$$?; end=$$(date +%s%N); \
	saves=$$(cd $(RUN_DIR)/save && find . -type f -name 'save_*' | sed 's|^\./||' | sort | paste -sd ' ' -); \
	echo "Save: $${saves:-none written} in $(RUN_DIR)/save/"; \
	awk -v f="$$frames" -v ns="$$((end - start))" 'BEGIN { s = ns / 1e9; ms = (f > 0) ? s * 1000 / f : 0; \
	  fps = (s > 0) ? f / s : 0; \
	  printf "Frames: %d in %.1f s, %.1f ms a frame, %.0f frames a second (start-up included)\n", f, s, ms, fps }'; \
	echo "Log: $(RUN_DIR)/vantorine.log (exit status $$status)"; exit $$status
else
	$(BUILD_DIR)/vantorine $(ARGS)
endif

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The broad sweeps skip themselves in the ordinary run; this runs them.
sweep: build
	VN_WORLD_SWEEP=1 ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -L WorldSeeds $(CTEST_ARGS)

# The reference pictures of tests/game/sessions/: the real runner replays
# each recording headless and writes its marked frames (-captureframes),
# which replace <session>.<mark>.png. SESSION=<name> does one session.
SESSION_TEST := $(BUILD_DIR)/tests/test_game_Session
session-frames: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target test_game_Session vantorine
	VN_WRITE_SESSION_FRAMES=1 $(SESSION_TEST) \
	  --gtest_filter='Sessions/RecordedSessionReplay.*/$(if $(SESSION),$(SESSION),*)'

# Records the sessions again in process from their players in
# tests/game/Session/SessionTest.cpp (<name>.rec and <name>.expect.json), then
# their reference pictures. SESSION=<name> records one session.
record-sessions: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target test_game_Session vantorine
	VN_RECORD_SESSIONS=1 $(if $(SESSION),VN_RECORD_ONLY=$(SESSION)) $(SESSION_TEST) \
	  --gtest_filter='RecordedSessionTest.Record'
	$(MAKE) session-frames SESSION=$(SESSION)

# The cave session's save fixture (tests/game/sessions/cave.save/): tasks.save
# loaded and its mycelium grown towards the nearest cave by shots and quick
# nodes played in process, saved by the game's own "main_menu".
cave-fixture: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target test_game_Session vantorine
	VN_GROW_CAVE_FIXTURE=1 $(SESSION_TEST) --gtest_filter='RecordedSessionTest.GrowCaveFixture'

bench: build
	$(BUILD_DIR)/bench/vantorine_bench

# The audio thread tests under the thread sanitizer (only that program is built).
tsan: deps
	@if [ ! -f build/tsan/build.ninja ]; then cmake --preset tsan; fi
	cmake --build build/tsan -j $(JOBS) --target test_qxal_threads
	build/tsan/tests/test_qxal_threads

# Every test under the address and undefined-behaviour sanitizers, with the
# leak check at each program's exit (make test PRESET=asan does the same).
asan: deps
	@if [ ! -f build/asan/build.ninja ]; then cmake --preset asan; fi
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS) $(CTEST_ARGS)

FUZZ_SECONDS ?= 60
fuzz: deps
	JOBS=$(JOBS) $(if $(FUZZ_BUDGET),FUZZ_BUDGET=$(FUZZ_BUDGET)) tools/run-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Every source and test file compiled on its own, outside its unity batch,
# so that a file that does not include what it uses fails here rather than
# only when the batches move. A syntax-only compile of each file with the
# build's own flags (the build's generated headers are needed, so it builds
# first); tools/check-includes says more.
check-includes: build
	tools/check-includes $(BUILD_DIR) $(JOBS) $(if $(CHECK_SINCE),--since $(CHECK_SINCE))

clean:
	rm -rf build
