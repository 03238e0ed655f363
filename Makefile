# The two commands a newcomer needs:
#   make run   set up, build and start the game (offscreen where there is no display)
#   make test  set up, build and run every test
#   make sweep  the world generation's broad sweeps over hundreds of seeds (minutes)
#   make tsan  build and run the audio thread tests under the thread sanitizer
#   make fuzz  build the fuzz targets and run each FUZZ_SECONDS (default 60), or all of them
#              within FUZZ_BUDGET seconds (tools/run-fuzz says how it is shared); FUZZ_TARGETS picks some
#   make check-includes  build every file on its own (no unity batches)
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: run test sweep build deps configure bench fuzz tsan check-includes clean

deps:
	@tools/setup-deps

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then cmake --preset $(PRESET); fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# With no display reachable the game runs on SDL's offscreen driver, and
# headless: start-up, then shut-down, since no window can be closed there.
NO_DISPLAY := $(if $(DISPLAY)$(WAYLAND_DISPLAY),,1)
RUN_ENV := $(if $(NO_DISPLAY),SDL_VIDEODRIVER=offscreen,)
RUN_HEADLESS := $(if $(NO_DISPLAY),-headless,)

run: build
	$(RUN_ENV) $(BUILD_DIR)/vantorine $(RUN_HEADLESS) $(ARGS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The broad sweeps skip themselves in the ordinary run; this runs them.
sweep: build
	VN_WORLD_SWEEP=1 ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) -L WorldSeeds $(CTEST_ARGS)

bench: build
	$(BUILD_DIR)/bench/vantorine_bench

# The audio thread tests under the thread sanitizer (only that program is built).
tsan: deps
	@if [ ! -f build/tsan/build.ninja ]; then cmake --preset tsan; fi
	cmake --build build/tsan -j $(JOBS) --target test_qxal_threads
	build/tsan/tests/test_qxal_threads

FUZZ_SECONDS ?= 60
fuzz: deps
	JOBS=$(JOBS) $(if $(FUZZ_BUDGET),FUZZ_BUDGET=$(FUZZ_BUDGET)) tools/run-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

# Every source and test file compiled as its own translation unit, so that a
# file that does not include what it uses fails here rather than only when
# the unity batches move. Unoptimised: only whether each file compiles
# matters.
CHECK_INCLUDES_DIR := build/check-includes
check-includes: deps
	@if [ ! -f $(CHECK_INCLUDES_DIR)/build.ninja ]; then \
	  cmake --preset dev -B $(CHECK_INCLUDES_DIR) -DCMAKE_UNITY_BUILD=OFF -DCMAKE_BUILD_TYPE=Debug \
	    -DCMAKE_C_FLAGS_DEBUG=-O0 -DCMAKE_CXX_FLAGS_DEBUG=-O0; fi
	cmake --build $(CHECK_INCLUDES_DIR) -j $(JOBS)

clean:
	rm -rf build
