# Kestrava: the two set-up commands are `make run` and `make test`.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
EXAMPLE := examples/test.tif

.PHONY: all run test bench fuzz deps clean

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
	cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" \
	  -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DKESTRAVA_SANITIZE=ON
	cmake --build build/test -j $(JOBS)
	@rt=$$(mktemp -d) && chmod 700 $$rt && \
	  cd build/test && XDG_RUNTIME_DIR=$$rt QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j $(JOBS); rc=$$?; rm -rf $$rt; exit $$rc

bench: deps
	cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DKESTRAVA_TESTS=OFF -DKESTRAVA_BENCH=ON
	cmake --build build/bench -j $(JOBS)
	@for b in build/bench/bench/*_bench; do echo "== $$b"; $$b || exit 1; done

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DKESTRAVA_FUZZ=ON
	cmake --build build/fuzz -j $(JOBS)
	@for f in build/fuzz/fuzz/fuzz_*; do \
	  name=$${f##*/fuzz_}; mkdir -p fuzz/corpus/$$name build/fuzz/found/$$name; \
	  echo "== $$name ($(FUZZ_SECONDS) s)"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) -artifact_prefix=build/fuzz/found/$$name/ \
	    -rss_limit_mb=1024 build/fuzz/found/$$name fuzz/corpus/$$name || exit 1; \
	done

clean:
	rm -rf build
