# Set-up, build, test and demo in one place. Every target installs what is
# missing first (tools/setup-deps) and can be run again.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60

.PHONY: all deps build test test-release test-asan test-tsan fuzz bench demo clean

all: build

deps:
	@tools/setup-deps

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)

# The release build, the sanitizer builds and a bounded fuzzing run.
test: test-release test-asan test-tsan fuzz

test-release: deps
	cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DGELVANE_WERROR=ON
	cmake --build build-release -j$(JOBS)
	ctest --test-dir build-release --output-on-failure -j$(JOBS)

test-asan: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DGELVANE_SANITIZE=ON -DGELVANE_BENCH=OFF -DGELVANE_WERROR=ON
	cmake --build build-asan -j$(JOBS)
	ctest --test-dir build-asan --output-on-failure -j$(JOBS)

# The differential runs against a ThreadSanitizer build of gelvane: a data
# race in the band workers stops that run with a report, which the test
# shows as a difference from the single-threaded reference.
test-tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGELVANE_TSAN=ON -DGELVANE_BENCH=OFF -DGELVANE_WERROR=ON
	cmake --build build-tsan -j$(JOBS) --target gelvane test_differential
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan -R Differential --output-on-failure -j$(JOBS)

# Replays every kept crash input, then fuzzes each target for FUZZ_SECONDS.
fuzz: deps
	CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGELVANE_FUZZ=ON -DGELVANE_WERROR=ON
	cmake --build build-fuzz -j$(JOBS)
	tools/run-fuzz build-fuzz $(FUZZ_SECONDS)

bench: build
	for b in build/bench_*; do $$b; done

# Prints every bundled example into out/.
demo: build
	mkdir -p out
	for f in examples/*.prn; do \
	    n=$$(basename $$f .prn); \
	    ./build/gelvane /o out/$$n.out $$f && echo "printed $$f -> out/$$n.out"; \
	done

clean:
	rm -rf build build-release build-asan build-tsan build-fuzz out
