# Thin wrapper over CMake. make test runs the suite twice: optimised, then with sanitizers.
JOBS ?= $(shell nproc)
BUILD ?= build
BUILD_SAN ?= build-san

.PHONY: all deps build build-san test test-normal test-san demo bench clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

build-san: deps
	cmake -S . -B $(BUILD_SAN) -DCMAKE_BUILD_TYPE=Debug -DKELVARA_SANITIZE=ON
	cmake --build $(BUILD_SAN) -j $(JOBS)

test-normal: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-san: build-san
	cd $(BUILD_SAN) && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	    ctest --output-on-failure -j $(JOBS)

test: test-normal test-san

demo: build
	@scripts/demo $(BUILD)

bench: 
	@scripts/install-deps --bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKELVARA_BENCH=ON -DKELVARA_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@if [ -x scripts/bench ]; then scripts/bench build-bench; fi

clean:
	rm -rf $(BUILD) $(BUILD_SAN) build-bench
