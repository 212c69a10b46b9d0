# make run / make test / make build do the whole set-up on a fresh Debian 12 machine: make build and
# make run install what building and playing need, the test, benchmark and sanitizer targets what
# the tests need as well.
BUILD      ?= build
FUZZ_BUILD ?= build-fuzz
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
DEPS       ?= build
JOBS       ?= $(shell nproc)
CLANGXX    := $(shell command -v clang++-14 2>/dev/null)
CLANGC     := $(shell command -v clang-14 2>/dev/null)

.PHONY: build deps configure run test bench fuzz asan-test tsan-test clean

build: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@bash scripts/install-deps.sh $(DEPS)

# The builds these configure take in the tests, the fuzz targets and the benchmarks.
test fuzz bench asan-test tsan-test: DEPS = test

# The fuzz build is configured only when clang is there; its folder is handed to the main build
# so that ctest runs each target briefly.
configure: deps
	@if [ -n "$$(command -v clang++-14)" ]; then \
	  cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARBY_FUZZ=ON \
	    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null && \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DQUARBY_FUZZ_BIN=$(abspath $(FUZZ_BUILD))/fuzz >/dev/null; \
	else \
	  cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARBY_FUZZ_BIN= >/dev/null; \
	fi

fuzz: configure
	@if [ -d $(FUZZ_BUILD) ]; then cmake --build $(FUZZ_BUILD) -j $(JOBS); fi

run: build
	cd $(BUILD)/bin && ./Quarby_Core

test: build fuzz
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure --no-tests=error --timeout 600

bench: build
	@for b in $(BUILD)/bench/bench_*; do echo "== $$b"; $$b --benchmark_min_time=0.2 || exit 1; done

# The sanitizers' instrumentation leaves the optimiser unsure of what it proved before (it warns of
# values used uninitialised that are not), so their builds do not stop on a warning.
asan-test: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUARBY_WERROR=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined,float-cast-overflow -fno-omit-frame-pointer" >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	@# Undefined behaviour stops the test, so ctest reports it instead of hiding what a passing test printed.
	cd $(ASAN_BUILD) && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest -j $(JOBS) --output-on-failure -LE program
	@# The real program loads display libraries whose start-up allocations cannot be named, and
	@# answers several times slower: its tests wait four times as long for it.
	cd $(ASAN_BUILD) && QUARBY_TEST_PATIENCE=4 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -L program

# The test programs of the code that runs threads (streamed sounds, the audio device and mixer, the
# joystick timer, the updater's job, the thread group); everything else runs on the main thread.
# A race stops the program that met it.
TSAN_TESTS := test_platform test_engine_runtime test_launcher
tsan-test: deps
	cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARBY_FUZZ_BIN= -DQUARBY_WERROR=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target sample_data $(TSAN_TESTS)
	@cd $(TSAN_BUILD)/tests && for t in $(TSAN_TESTS); do \
	  echo "== $$t"; TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 ./$$t --gtest_brief=1 || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(FUZZ_BUILD) $(ASAN_BUILD) $(TSAN_BUILD)
