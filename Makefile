# Set-up, build, test, install and demo in one place. Every target installs
# what is missing first (tools/setup-deps) and can be run again.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
PREFIX ?= /usr/local
export JOBS

.PHONY: all deps build-deps uninstall build test test-release test-clang test-asan test-tsan fuzz test-install test-minimal \
	bench bench-e2e demo install clean

all: build

deps:
	@tools/setup-deps

# Only what building the programs needs (nothing when it is all there).
build-deps:
	@tools/setup-deps --build

build: deps
	cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build -j$(JOBS)

# Every stage runs through tools/run-stage: its output goes to a log in its
# build folder, and it prints one summary, or on failure what failed and
# the log's telling part. A new stage is one more such line and a name in
# the list of test.
test: test-release test-clang test-asan test-tsan fuzz test-install test-minimal
	@echo "make test: every stage passed"

# The tests of a Release build with g++, warnings as errors.
test-release: deps
	@tools/run-stage release build-release -DCMAKE_BUILD_TYPE=Release -DGELVANE_WERROR=ON

# The same tests built with clang, unoptimized.
test-clang: deps
	@CXX=clang++ tools/run-stage clang build-clang -DCMAKE_BUILD_TYPE=Debug -DGELVANE_WERROR=ON

# The same tests with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan: deps
	@tools/run-stage asan build-asan -DCMAKE_BUILD_TYPE=Debug -DGELVANE_SANITIZE=ON \
	    -DGELVANE_BENCH=OFF -DGELVANE_WERROR=ON

# The differential runs against a ThreadSanitizer build of gelvane: a data
# race in the band workers stops that run with a report, which the test
# shows as a difference from the single-threaded reference.
test-tsan: deps
	@TSAN_OPTIONS=halt_on_error=1 tools/run-stage --target gelvane --target test_differential -R Differential \
	    tsan build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGELVANE_TSAN=ON -DGELVANE_BENCH=OFF -DGELVANE_WERROR=ON

# Replays every kept crash input, then fuzzes each target for FUZZ_SECONDS.
fuzz: deps
	@CXX=clang++ tools/run-stage fuzz build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DGELVANE_FUZZ=ON -DGELVANE_WERROR=ON -- tools/run-fuzz build-fuzz $(FUZZ_SECONDS)

# The Release build installed into a temporary prefix, then the installed
# programs run as a user runs them and each man page rendered by man.
test-install: test-release
	@tools/run-stage install build-release -- tools/check-install build-release

# gelvane alone, as a build without libpng, GoogleTest and Google Benchmark
# makes it, printing every example.
test-minimal: deps
	@tools/run-stage minimal build-minimal -DCMAKE_BUILD_TYPE=Release -DGELVANE_WERROR=ON \
	    -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
	    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -- sh -c \
	    'for f in examples/*.prn; do build-minimal/gelvane /o build-minimal/$$(basename $$f .prn).out $$f || exit 1; done; \
	    echo "summary: gelvane alone (no gelvane-view, tests or benchmarks) printed every example"'

bench: build
	for b in build/bench_*; do $$b; done

# Whole documents through gelvane's paths and Ghostscript (installed if missing).
bench-e2e: build
	python3 bench/e2e.py

# Prints every bundled example into out/, with a PNG preview of each page.
demo: deps
	@cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build build -j$(JOBS) --target gelvane gelvane-view >build/demo-build.log 2>&1 || \
	    { tail -n 40 build/demo-build.log; exit 1; }
	@echo "built build/gelvane and build/gelvane-view"
	@mkdir -p out
	@for f in examples/*.prn; do \
	    n=$$(basename $$f .prn); \
	    ./build/gelvane /o out/$$n.out $$f || exit 1; \
	    echo "printed $$f -> out/$$n.out"; \
	done
	@./build/gelvane-view -q -o out examples/*.prn
	@echo "Look in out/: NAME.out holds the bytes for the printer, NAME-p001.png ... show its pages."

# Installs gelvane, gelvane-view and tek2prn into PREFIX/bin, their man
# pages and the examples under PREFIX/share (DESTDIR is honoured). It
# installs only the packages building needs, and none that are there.
install: build-deps
	cmake -S . -B build-install -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
	    -DBUILD_TESTING=OFF -DGELVANE_BENCH=OFF
	cmake --build build-install -j$(JOBS)
	DESTDIR=$(DESTDIR) cmake --install build-install

# Removes every file that make install put there (its list is kept in
# build-install), then the folders of gelvane's own that are left empty.
# The list holds each file's whole path, DESTDIR and all.
INSTALL_BUILD ?= build-install
uninstall:
	@test -f $(INSTALL_BUILD)/install_manifest.txt || \
	    { echo "nothing to uninstall: $(INSTALL_BUILD)/install_manifest.txt is missing"; exit 1; }
	@while read -r f || [ -n "$$f" ]; do rm -f "$$f"; done <$(INSTALL_BUILD)/install_manifest.txt
	@for d in $$(sed -n 's|/share/gelvane/.*|/share/gelvane|p' $(INSTALL_BUILD)/install_manifest.txt | sort -u); do \
	    rmdir "$$d/devices" "$$d/examples" "$$d" 2>/dev/null || true; done
	@echo "removed the $$(grep -c '' $(INSTALL_BUILD)/install_manifest.txt) files that make install put there"

clean:
	rm -rf build build-release build-clang build-asan build-tsan build-fuzz build-install build-minimal out
