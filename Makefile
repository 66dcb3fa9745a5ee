# Kestrava: the two set-up commands are `make run` and `make test`.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
EXAMPLE := examples/test.tif

# The test build: AddressSanitizer and UBSan, optimised a little. The benchmarks are configured
# in it too, outside its default build, so that bench-check compiles them against its libraries.
TEST_CONFIGURE := cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DKESTRAVA_SANITIZE=ON -DKESTRAVA_BENCH=ON

.PHONY: all run test bench bench-check fuzz deps clean

all: test

deps:
	@bash scripts/deps.sh

build/release/build.ninja: | deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVA_TESTS=OFF

run: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)
	@if [ -f build/release/$(EXAMPLE) ]; then \
	  ./build/release/kestrava build/release/$(EXAMPLE); \
	else \
	  ./build/release/kestrava; \
	fi

test: deps
	$(TEST_CONFIGURE)
	cmake --build build/test -j $(JOBS)
	@rt=$$(mktemp -d) && chmod 700 $$rt && \
	  cd build/test && XDG_RUNTIME_DIR=$$rt QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS); rc=$$?; rm -rf $$rt; exit $$rc

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVA_TESTS=OFF -DKESTRAVA_BENCH=ON
	cmake --build build/bench -j $(JOBS) --target benchmarks
	@for b in build/bench/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

# The benchmarks compiled and linked in the test build, not run: CI's check that none stopped
# building, at the cost of their own sources only.
bench-check: deps
	$(TEST_CONFIGURE)
	cmake --build build/test -j $(JOBS) --target benchmarks

# The fuzz targets alone (neither the window nor the tests), run side by side, JOBS at a time.
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKESTRAVA_TESTS=OFF -DKESTRAVA_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS) --target fuzz_targets
	@bash scripts/run_fuzz.sh build/fuzz $(FUZZ_SECONDS) $(JOBS)

clean:
	rm -rf build
