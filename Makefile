# make run: set up, build and start the installer on the sample game folder.
# make test: set up, build and run the whole test suite.
# make bench: set up, build, run the benchmarks and print the whole-process and window timings.
BUILD ?= build

.PHONY: setup build run test bench

setup:
	@./tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)

run: build
	$(BUILD)/game/zephrane-graphics

test: build
	cd $(BUILD) && ctest --output-on-failure -j 8

bench: build
	$(BUILD)/bench/zephrane-bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
	./bench/timing.sh $(BUILD)
