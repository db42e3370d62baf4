# Entry points: `make test` (install what is missing, build every
# configuration, run every suite) and `make demo`.
#
#   build/native  Linux, g++                      tests run directly
#   build/asan    Linux, ASan + UBSan             tests run directly
#   build/win64   x86_64 MinGW, static            tests run under Wine
#   build/win32   i686 MinGW (the release stub)   tests run under 32-bit Wine

SHELL := /bin/bash
.SHELLFLAGS := -eo pipefail -c
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_COMMON := -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
export WINEDEBUG := -all
# A Windows program that crashes under the tests ends at once with the
# exception's code instead of waiting, behind Wine's debugger, for the
# time limit.
export WINEDLLOVERRIDES := winedbg.exe=d
export WINEPREFIX ?= $(abspath $(BUILD))/wineprefix

.PHONY: test deps build configure native asan win64 win32 \
        test-native test-asan test-windows test-win64 test-win32 bench fuzz demo screenshots clean

# Every suite runs even after another failed; the end lists what was
# skipped and why (scripts/skip-summary.sh).
test: deps build
	@rm -f $(BUILD)/skipped-suites.log
	@status=0; $(MAKE) --no-print-directory -k test-native test-asan test-windows || status=$$?; \
	  scripts/skip-summary.sh $(BUILD) native asan win64 win32; exit $$status

deps:
	@scripts/install-deps.sh

build: native asan win64 win32

$(BUILD)/native/build.ninja:
	cmake -S . -B $(BUILD)/native $(CMAKE_COMMON)
$(BUILD)/asan/build.ninja:
	cmake -S . -B $(BUILD)/asan $(CMAKE_COMMON) -DTAVLIN_SANITIZE=ON
$(BUILD)/win64/build.ninja:
	cmake -S . -B $(BUILD)/win64 $(CMAKE_COMMON) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
$(BUILD)/win32/build.ninja:
	cmake -S . -B $(BUILD)/win32 $(CMAKE_COMMON) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
	  -DTAVLIN_OPTIMIZE_SIZE=ON
$(BUILD)/bench/build.ninja:
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVLIN_BENCH=ON -DTAVLIN_TESTS=OFF

native asan win64 win32: %: $(BUILD)/%/build.ninja
	ninja -C $(BUILD)/$@ -j$(JOBS)

# CTEST runs one build's suite: TAVLIN_SKIP_LOG collects the reasons of
# the tests that skip (testing/), the output is kept for the summary.
CTEST = rm -f $(BUILD)/$(1)/skips.log; \
  TAVLIN_SKIP_LOG=$(abspath $(BUILD))/$(1)/skips.log \
  ctest --test-dir $(BUILD)/$(1) --output-on-failure --no-tests=error -j$(JOBS) 2>&1 | tee $(BUILD)/$(1)/ctest.log

test-native:
	@echo "== native tests"
	@$(call CTEST,native)

test-asan:
	@echo "== AddressSanitizer + UndefinedBehaviorSanitizer tests"
	@export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1; \
	  $(call CTEST,asan)

# The Windows builds' suites under Wine, with one wine server for both:
# each test program then starts in a fraction of a second instead of
# bringing up a fresh server. wineboot starts Wine's own services under that
# server before the tests, so that they do not start inside the first test
# and keep its output pipe (and ctest waiting for it) open for as long as
# the server lives. The i686 suite needs a kernel that executes 32-bit
# programs; scripts/can-run-32bit.sh tries one, and without it only that
# suite is left out, with a line in the summary at the end.
WINE_START = scripts/wine-prefix.sh; wineserver -p >/dev/null 2>&1 || true; wineboot >/dev/null 2>&1 || true
WINE_STOP = wineserver -k >/dev/null 2>&1 || true
WIN32_TESTS = if scripts/can-run-32bit.sh $(BUILD); then \
	    echo "== win32 tests under 32-bit Wine (the release stub)"; $(call CTEST,win32); \
	  else \
	    rm -f $(BUILD)/win32/ctest.log $(BUILD)/win32/skips.log; \
	    echo "win32 tests skipped: this kernel cannot execute 32-bit programs" | tee $(BUILD)/skipped-suites.log; \
	  fi

test-windows:
	@$(WINE_START); status=0; \
	  echo "== win64 tests under Wine"; { $(call CTEST,win64); } || status=$$?; \
	  { $(WIN32_TESTS); } || status=$$?; \
	  $(WINE_STOP); exit $$status

test-win64:
	@$(WINE_START); status=0; { $(call CTEST,win64); } || status=$$?; $(WINE_STOP); exit $$status

test-win32:
	@$(WINE_START); status=0; { $(WIN32_TESTS); } || status=$$?; $(WINE_STOP); exit $$status

# bench_extract.sh also reports the size of the stripped i686 stub, so the
# win32 stub is built too (only that target; without it the size is skipped).
bench: deps native $(BUILD)/bench/build.ninja $(BUILD)/win32/build.ninja
	ninja -C $(BUILD)/bench -j$(JOBS)
	ninja -C $(BUILD)/win32 -j$(JOBS) sfxstub || echo "bench: the win32 stub did not build"
	@for b in $(BUILD)/bench/bin/bench_*; do echo "== $$b"; "$$b"; done
	@echo "== bench/bench_pack.sh"; bench/bench_pack.sh $(BUILD)/bench $(BUILD)/native
	@echo "== bench/bench_extract.sh"; bench/bench_extract.sh $(BUILD)/bench $(BUILD)/win32

# libFuzzer runs of the fuzz targets (fuzz/), built with clang in their own
# build folder: FUZZ_TARGET (default inflate) for FUZZ_SECONDS seconds, on
# a copy of the seed corpus so that the committed one stays small. Findings
# land in $(BUILD)/fuzz/crash-* (add them to fuzz/corpus/<target>/).
FUZZ_TARGET ?= inflate
FUZZ_SECONDS ?= 60
$(BUILD)/fuzz/build.ninja:
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(BUILD)/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTAVLIN_FUZZ=ON -DTAVLIN_TESTS=OFF
fuzz: deps $(BUILD)/fuzz/build.ninja
	ninja -C $(BUILD)/fuzz -j$(JOBS) fuzz_$(FUZZ_TARGET)
	@mkdir -p $(BUILD)/fuzz/corpus-$(FUZZ_TARGET)
	cp -n fuzz/corpus/$(FUZZ_TARGET)/* $(BUILD)/fuzz/corpus-$(FUZZ_TARGET)/
	cd $(BUILD)/fuzz && ./bin/fuzz_$(FUZZ_TARGET) -max_total_time=$(FUZZ_SECONDS) -max_len=65536 \
	  -timeout=10 -rss_limit_mb=4096 corpus-$(FUZZ_TARGET)

# Packs examples/demo onto the release stubs for Linux and for Windows and
# runs both self-extractors (the Windows one under 32-bit Wine); only the
# programs the demo needs are built.
demo: deps $(BUILD)/native/build.ninja $(BUILD)/win32/build.ninja $(BUILD)/win64/build.ninja
	ninja -C $(BUILD)/native -j$(JOBS) sfxstub_release sfxpack tavlin
	@if scripts/can-run-32bit.sh $(BUILD); then ninja -C $(BUILD)/win32 -j$(JOBS) sfxstub; \
	  else ninja -C $(BUILD)/win64 -j$(JOBS) sfxstub; fi
	@scripts/demo.sh $(BUILD)/native $(BUILD)/win32 $(BUILD)/win64

# Screenshots of the Windows stub's dialogs at 96 and 144 DPI, taken under
# Xvfb on a Wine virtual desktop (scripts/screenshots.sh, which installs
# its own packages), into docs/screenshots/. Not part of the tests.
screenshots: deps $(BUILD)/win32/build.ninja
	ninja -C $(BUILD)/win32 -j$(JOBS) sfxstub sfxpack
	scripts/screenshots.sh $(BUILD)/win32

clean:
	rm -rf $(BUILD)
