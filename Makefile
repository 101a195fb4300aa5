# The user's entry points: make run, make check (plus bench, fuzz, sanitize).
JOBS        ?= $(shell nproc)
BUILD       ?= build
FUZZ_SECONDS ?= 30
FUZZ_JOBS   ?= 1
CMAKE_FLAGS ?=

.PHONY: all deps configure build check sanitize run bench fuzz driver clean

all: build

deps:
	@scripts/install-deps.sh

# make check and make run build with warnings as errors (g++); the sanitizer,
# benchmark and clang fuzz builds keep warnings as warnings.
configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWERROR=ON $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

check: build driver
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS) --timeout 600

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

fuzz: deps
	cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DBUILD_FUZZERS=ON $(CMAKE_FLAGS)
	cmake --build build-fuzz -j $(JOBS)
	@scripts/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf build build-asan build-bench build-fuzz build-driver
