# make run: set up, build and start the installer on the sample game folder.
# make test: set up, build and run the whole test suite.
# make windows: cross-build build-windows/zephrane-graphics.exe with mingw-w64, and first
# Debian's libjpeg-turbo for it (once, in build-windows/libjpeg-turbo).
# make windows-test: the Windows build's tests under Wine (unit, end to end, parity with Linux).
# make bench: set up, build, run the benchmarks and print the whole-process and window timings.
BUILD ?= build
WINDOWS_BUILD = build-windows

.PHONY: setup build run test bench windows windows-test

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
	@./tools/setup.sh --sources g++-mingw-w64-x86-64-posix googletest nasm dpkg-dev
	@./tools/build-libjpeg-mingw.sh $(WINDOWS_BUILD)/libjpeg-turbo
	cmake --preset windows
	cmake --build --preset windows

windows-test: build windows
	@./tools/setup.sh wine wine64 xvfb xdotool
	tests/windows/run.sh $(WINDOWS_BUILD) $(BUILD)

bench: build
	$(BUILD)/bench/zephrane-bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
	./bench/timing.sh $(BUILD)
