# The two commands a newcomer needs:
#   make run   set up, build and start the game (offscreen where there is no display)
#   make test  set up, build and run every test
#   make tsan  build and run the audio thread tests under the thread sanitizer
#   make fuzz  build the fuzz targets and run each FUZZ_SECONDS (default 60); FUZZ_TARGETS picks some
PRESET ?= dev
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: run test build deps configure bench fuzz tsan clean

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

bench: build
	$(BUILD_DIR)/bench/vantorine_bench

# The audio thread tests under the thread sanitizer (only that program is built).
tsan: deps
	@if [ ! -f build/tsan/build.ninja ]; then cmake --preset tsan; fi
	cmake --build build/tsan -j $(JOBS) --target test_qxal_threads
	build/tsan/tests/test_qxal_threads

FUZZ_SECONDS ?= 60
fuzz: deps
	JOBS=$(JOBS) tools/run-fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build
