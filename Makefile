# make run: set up, build and start the installer on the sample game folder.
# make test: set up, build and run the whole test suite.
# make windows: cross-build build-windows/zephrane-graphics.exe with mingw-w64.
# make windows-test: the Windows build's tests under Wine (unit, end to end, parity with Linux).
# make bench: set up, build, run the benchmarks and print the whole-process and window timings.
# make dist: the Windows zip and the self-contained Linux bundle in dist/ (packaging/).
# make dist-test: their tests: the bundle run with the system's Qt hidden, the zip's .exe.
BUILD ?= build
WINDOWS_BUILD = build-windows
DIST = dist
# As the .exe's version record gives it.
VERSION = 1.00

.PHONY: setup build run test bench windows windows-test dist dist-test

setup:
	@./tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)

run: build
	$(BUILD)/game/zephrane-graphics

test: build
	cd $(BUILD) && ctest --output-on-failure -j 8

windows:
	@./tools/setup.sh g++-mingw-w64-x86-64-posix googletest
	cmake --preset windows
	cmake --build --preset windows

windows-test: build windows
	@./tools/setup.sh wine wine64 xvfb xdotool
	tests/windows/run.sh $(WINDOWS_BUILD) $(BUILD)

bench: build
	$(BUILD)/bench/zephrane-bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
	./bench/timing.sh $(BUILD)

dist: build windows
	@./tools/setup.sh patchelf zip
	packaging/make-dist.sh $(BUILD) $(WINDOWS_BUILD) $(DIST) $(VERSION)

dist-test: dist
	@./tools/setup.sh unzip icoutils wine wine64 xvfb xdotool
	tests/dist/run.sh $(DIST) $(BUILD) $(WINDOWS_BUILD) $(VERSION)
