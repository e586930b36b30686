# Thin wrapper over CMake. make test runs the suite twice: optimised, then with sanitizers (the
# latter also builds the fuzz targets once and runs each for a few seconds). make fuzz runs each
# fuzz target for FUZZ_SECONDS in a tree of its own.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_SAN ?= build-san
BUILD_FUZZ ?= build-fuzz
FUZZ_SECONDS ?= 600

.PHONY: all deps build build-san test test-normal test-san demo bench fuzz clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DKELVARA_SANITIZE=ON \
	    "-DCMAKE_C_FLAGS_DEBUG=-g" "-DCMAKE_CXX_FLAGS_DEBUG=-g"
	cmake --build $(BUILD_SAN) -j $(JOBS)

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san: build-san
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) ctest --output-on-failure -j $(JOBS)

test: test-normal test-san

demo: build
	@scripts/demo $(BUILD)

bench: 
	@scripts/install-deps --bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELVARA_BENCH=ON -DKELVARA_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@if [ -x scripts/bench ]; then scripts/bench build-bench; fi

fuzz: deps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) cmake -DSOURCE=$(CURDIR) -DBINARY=$(BUILD_FUZZ) \
	    -DSECONDS=$(FUZZ_SECONDS) -P tests/fuzz_tree.cmake
	cd $(BUILD_FUZZ) && ctest -L fuzz --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD_SAN) $(BUILD_FUZZ) build-bench
