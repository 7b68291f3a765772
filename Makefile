# Newcomer commands; README and CI use exactly these.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps configure build test bench demo run clean

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

# Builds only the benchmark program, in the default RelWithDebInfo (-O2) build, and runs it.
bench: configure
	cmake --build $(BUILD) -j $(JOBS) --target molvik_bench
	$(BUILD)/bench/molvik_bench

# The program on the simulated device: no hardware needed.
demo: build
	$(BUILD)/app/molvik-demo

# The program on the real device (see README for the udev rule).
run: build
	$(BUILD)/app/molvik

clean:
	rm -rf $(BUILD)
