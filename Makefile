# The user's entry points: make run, make check (plus bench, fuzz, sanitize).
JOBS        ?= $(shell nproc)
# Most tests wait on peers, timers and child processes far more than they
# compute (the suite uses about a third of a processor per running test), so
# twice as many run at once as there are processors, and at least eight: on a
# small machine the long system tests, which mostly wait, would otherwise hold
# every place while the processors idle.
TEST_JOBS   ?= $(shell j=$$(( $(JOBS) * 2 )); echo $$(( j < 8 ? 8 : j )))
BUILD       ?= build
FUZZ_SECONDS ?= 30
FUZZ_JOBS   ?= 1
CMAKE_FLAGS ?=

.PHONY: all deps configure build check check-shuffled sanitize-configure sanitize-build sanitize run bench fuzz driver clean

all: build

deps:
	@scripts/install-deps.sh

# make check and make run build with warnings as errors (g++); the sanitizer
# (clang, with the fuzz targets) and benchmark builds keep warnings as warnings.
configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# A run that finds no test fails (an empty build must not pass); skips are named with their reasons.
check: build driver
	status=0; (cd $(BUILD) && ctest --output-on-failure --no-tests=error -j $(TEST_JOBS) --timeout 300) || status=$$?; scripts/skipped-tests.sh $(BUILD); exit $$status

# Each test binary once, whole in one process, its tests in a random order
# (ctest runs every test in a process of its own).
check-shuffled: build
	@scripts/run-shuffled.sh $(BUILD) $(JOBS)

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# built with clang; the same build holds the libFuzzer targets (make fuzz).
# Unoptimized, the build compiles in about half the time; line tables are all a
# sanitizer's stack needs.
SANITIZE_BUILD = build-asan
SANITIZE_CFLAGS = -O0 -gline-tables-only
sanitize-configure: deps
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_C_FLAGS_DEBUG="$(SANITIZE_CFLAGS)" -DCMAKE_CXX_FLAGS_DEBUG="$(SANITIZE_CFLAGS)" \
	  -DSANITIZE=ON -DBUILD_FUZZERS=ON $(CMAKE_FLAGS)

sanitize-build: sanitize-configure
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

sanitize: sanitize-build
	status=0; (cd $(SANITIZE_BUILD) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure --no-tests=error -j $(TEST_JOBS) --timeout 600) || status=$$?; scripts/skipped-tests.sh $(SANITIZE_BUILD); exit $$status

# The kernel module against the installed Debian kernel headers.
driver: deps
	@if [ -f drivers/addrel/Makefile ]; then scripts/build-driver.sh; fi

# Builds only the programs it starts, not the tests.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target programs
	@scripts/run.sh $(BUILD)

bench: deps
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_BENCHMARKS=ON $(CMAKE_FLAGS)
	cmake --build build-bench -j $(JOBS)
	@scripts/run-benchmarks.sh build-bench

# Builds only the fuzz targets and what they link; runs each for FUZZ_SECONDS,
# FUZZ_JOBS at a time. Findings are saved in $(SANITIZE_BUILD)/fuzz/artifacts.
fuzz: sanitize-configure
	cmake --build $(SANITIZE_BUILD) -j $(JOBS) --target fuzzers
	@scripts/run-fuzzers.sh $(SANITIZE_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf build build-asan build-bench build-fuzz build-driver
