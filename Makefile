# Newcomer commands; README and CI use exactly these.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test test-asan release fuzz bench bench-scale demo run package test-package clean

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The whole test suite under AddressSanitizer (leaks included) and UndefinedBehaviorSanitizer,
# in a build directory of its own, at -O1 with line tables only (what the sanitizers' reports
# need, at three fifths of the compile time of -O2 -g), and without the benchmarks it never
# runs. The options hold for the build too: CTest's test discovery
# runs the test programs while building.
ASAN_BUILD ?= build-asan
SANITIZER_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DMOLVIK_SANITIZE=ON -DMOLVIK_BENCH=OFF \
	  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -g1" $(CMAKE_FLAGS)
	$(SANITIZER_ENV) cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && $(SANITIZER_ENV) QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# The programs alone, optimised, without tests or benchmarks (so without GoogleTest and
# Google Benchmark): the build a packager makes, in a folder of its own. Installed under
# /usr, with Debian's hardening flags: make package packs this build.
RELEASE_BUILD ?= build-release
release: deps
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
	  -DCMAKE_INSTALL_PREFIX=/usr \
	  "-DCMAKE_CXX_FLAGS=$$(dpkg-buildflags --get CXXFLAGS) $$(dpkg-buildflags --get CPPFLAGS)" \
	  "-DCMAKE_EXE_LINKER_FLAGS=$$(dpkg-buildflags --get LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(RELEASE_BUILD) -j $(JOBS)

# The fuzzers (clang's libFuzzer, with both sanitizers), each for FUZZ_SECONDS. The corpus they
# grow stays in the build directory; the seeds in fuzz/corpus are only read. Any crash,
# sanitizer report or leak fails; libFuzzer leaves the input in $(FUZZ_BUILD)/artifacts.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZERS = fuzz_log_import fuzz_fields fuzz_settings fuzz_reply_frames fuzz_events
fuzz: deps
	CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DMOLVIK_FUZZ=ON $(CMAKE_FLAGS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(FUZZERS)
	@mkdir -p $(FUZZ_BUILD)/artifacts
	@for f in $(FUZZERS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$f; \
	  echo "fuzz: $$f for $(FUZZ_SECONDS) s"; \
	  $(SANITIZER_ENV) $(FUZZ_BUILD)/fuzz/$$f -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_BUILD)/artifacts/$$f- $(FUZZ_BUILD)/corpus/$$f fuzz/corpus/$$f \
	    > $(FUZZ_BUILD)/$$f.log 2>&1 || { tail -n 60 $(FUZZ_BUILD)/$$f.log; exit 1; }; \
	  grep -E 'number_of_executed_units|average_exec_per_sec' $(FUZZ_BUILD)/$$f.log; \
	done

# Builds only the benchmark program, in the default RelWithDebInfo (-O2) build, and runs it.
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target molvik_bench
	$(BUILD)/bench/molvik_bench

# The scale figures of docs/performance.md: logs of 1 M, 10 M and 35 M lines (a year) in a
# temporary folder, molvik-cli's check, csv and plot on them next to wc -l and kst2 (when
# installed), and Open log of the big ones in the window; check and Open log also with the
# events file of a year's run (SCALE_EVENTS events) beside a copy of each. Minutes, and some
# 5 GB of memory and 2.6 GB of disk: not part of CI. With NODE_READERS=DIR, a folder where
# `npm install @duckdb/node-api nodejs-polars nodejs-polars-linux-x64-gnu` was run, DuckDB's
# and Polars' CSV readers are timed beside them (bench/general-readers.mjs).
NODE_READERS ?=
SCALE_LINES ?= 1000000 10000000 35000000
SCALE_RUNS ?= 3
# The events of a year's run beside a second copy of each log (check+ev, and Open log again).
SCALE_EVENTS ?= 10000
TIMED = /usr/bin/time -f "%e s %M KB"
bench-scale: configure
	cmake --build $(BUILD) -j $(JOBS) --target molvik_bench molvik_bench_log molvik-cli
	@dir=$$(mktemp -d) && trap 'rm -rf "$$dir"' EXIT && \
	for n in $(SCALE_LINES); do \
	  $(BUILD)/bench/molvik_bench_log $$n $$dir/$$n.log || exit 1; \
	  mkdir -p $$dir/events && $(BUILD)/bench/molvik_bench_log $$n $$dir/events/$$n.log $(SCALE_EVENTS) || exit 1; \
	  printf '[Alarms]\nTemperature high=30\nTemperature hysteresis=0.5\nVoltage low=1\n' > $$dir/alarms.ini; \
	  for run in $$(seq $(SCALE_RUNS)); do \
	    printf '%-10s %9s lines: ' "wc -l" $$n; $(TIMED) wc -l $$dir/$$n.log 2>&1 >/dev/null; \
	    printf '%-10s %9s lines: ' check $$n; $(TIMED) $(BUILD)/cli/molvik-cli check $$dir/$$n.log 2>&1 >/dev/null; \
	    printf '%-10s %9s lines: ' check+ev $$n; $(TIMED) $(BUILD)/cli/molvik-cli check $$dir/events/$$n.log 2>&1 >/dev/null; \
	    printf '%-10s %9s lines: ' alarms $$n; $(TIMED) $(BUILD)/cli/molvik-cli check --alarms --settings $$dir/alarms.ini $$dir/events/$$n.log 2>&1 >/dev/null; \
	    printf '%-10s %9s lines: ' csv $$n; $(TIMED) $(BUILD)/cli/molvik-cli csv $$dir/$$n.log 2>&1 >/dev/null; \
	    printf '%-10s %9s lines: ' plot $$n; $(TIMED) $(BUILD)/cli/molvik-cli plot $$dir/$$n.log --output $$dir/out.png 2>&1 >/dev/null | tail -n 1; \
	    if command -v kst2 >/dev/null; then \
	      printf '%-10s %9s lines: ' kst2 $$n; QT_QPA_PLATFORM=offscreen $(TIMED) kst2 $$dir/$$n.log -y 2 -y 3 --png $$dir/kst2.png 2>&1 >/dev/null | tail -n 1; \
	    fi; \
	    if [ -n "$(NODE_READERS)" ]; then \
	      for reader in duckdb polars; do \
	        printf '%-10s %9s lines: ' $$reader $$n; NODE_READERS=$(NODE_READERS) $(TIMED) node bench/general-readers.mjs $$reader $$dir/$$n.log 2>&1 >/dev/null | tail -n 1; \
	      done; \
	    fi; \
	  done; \
	  if [ $$n -ge 10000000 ]; then \
	    MOLVIK_BENCH_LOG=$$dir/$$n.log $(BUILD)/bench/molvik_bench --benchmark_filter=BM_OpenBigLogInWindow; \
	    MOLVIK_BENCH_LOG=$$dir/events/$$n.log $(BUILD)/bench/molvik_bench --benchmark_filter=BM_OpenBigLogInWindow; \
	  fi; \
	done

# The program on the simulated device: no hardware needed. Only the program is built, not
# the tests and benchmarks (make build or make test builds everything).
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target molvik-demo
	$(BUILD)/app/molvik-demo

# The program on the real device (see README for the udev rule); likewise only the program.
run: configure
	cmake --build $(BUILD) -j $(JOBS) --target molvik
	$(BUILD)/app/molvik

# molvik_<version>_<arch>.deb here, from the release build (CPack, dependencies by
# dpkg-shlibdeps). Install it with: sudo apt install ./molvik_*.deb
package: release
	rm -f molvik_*.deb
	cd $(RELEASE_BUILD) && cpack -G DEB
	cp $(RELEASE_BUILD)/molvik_*.deb .

# The package built and checked: its file list, lintian, the desktop entry and the metainfo.
test-package: package
	./scripts/test-package.sh molvik_*.deb

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD)
