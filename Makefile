BUILD ?= build
WINDOWS_BUILD = build-windows
# Debian trixie's Wine 10, the Wine that Proton 10 is built on: the .exe's shared scenarios run
# under it too, in a root of its own made once.
WINE10_ROOT = $(WINDOWS_BUILD)/wine10-root
ASAN_BUILD = build-asan
FUZZ_BUILD = build-fuzz
DIST = dist
# The one place of the version: CMake takes the .exe's version record from it too.
VERSION := $(strip $(file < VERSION))

.PHONY: help setup build run test robustness bench windows-setup windows wine10-root windows-test \
	dist dist-test asan-test fuzz-setup fuzz

# Plain `make` says what it can do rather than doing nothing.
help:
	@echo 'make run           set up, build and start the installer on the sample game folder'
	@echo 'make test          set up, build and run the whole test suite (the robustness tests'
	@echo '                   again only when the installer or they have changed)'
	@echo 'make robustness    the robustness tests alone, always: the installer killed mid-run,'
	@echo '                   its peak memory'

	@echo 'make bench         the benchmarks, then the whole-process and window timings, and'
	@echo '                   start-up against the least Qt window and, under Wine, Win32 window'
	@echo 'make windows       cross-build build-windows/zephrane-graphics.exe with mingw-w64'
	@echo 'make windows-test  the Windows build under Wine: unit, end to end, parity with Linux;'
	@echo '                   its end-to-end scenarios and planted DLLs under Wine 10 as well'
	@echo 'make dist          the Windows zip and the self-contained Linux bundle in dist/'
	@echo 'make dist-test     their tests: built twice from clean clones and compared, the bundle'
	@echo '                   on a bare Debian desktop and with the system Qt hidden, the zip,'
	@echo '                   the .exe signed with a throwaway certificate'
	@echo 'make asan-test     the whole suite built with AddressSanitizer and'
	@echo '                   UndefinedBehaviorSanitizer, in build-asan/'
	@echo 'make fuzz          about a minute of libFuzzer over the picture load path, in build-fuzz/'
	@echo 'make build         set up and build only'
	@echo 'make setup         install the Debian packages that are missing (apt-get)'
	@echo 'make help          this list'

setup:
	@./tools/setup.sh

# Configured once; after that ninja runs CMake again itself when a CMakeLists.txt or VERSION
# changes.
$(BUILD)/build.ninja: | setup
	@echo 'Configuring the release build in $(BUILD)/ (CMake)'
	cmake --preset release -B $(BUILD)

build: setup $(BUILD)/build.ninja
	@echo 'Building $(BUILD)/ (ninja)'
	cmake --build $(BUILD)

# Only the installer and its sample game folder: the tests and benchmarks are for make test.
run: setup $(BUILD)/build.ninja
	@echo 'Building the installer and the sample game folder in $(BUILD)/ (ninja)'
	cmake --build $(BUILD) --target sample-game
	$(BUILD)/game/zephrane-graphics

# The whole suite. The slow robustness tests run again only when what they test has changed
# since they last passed, so that a repeated make test takes a second or two.
test: build
	@echo 'The test suite (CTest), then the robustness tests when they are due'
	cd $(BUILD) && ctest --output-on-failure -j 8 --label-exclude robustness
	@$(MAKE) --no-print-directory $(BUILD)/robustness.passed

# Said before they start, as they run a while with nothing to show.
ROBUSTNESS_NOTE = 'The robustness tests, some seconds: the installer killed, its peak memory'
# test_power_cut.py is run by hand only (loop devices, mounts).
ROBUSTNESS_INPUTS = $(BUILD)/game/zephrane-graphics $(BUILD)/tests/make-test-pictures \
	$(filter-out tests/robustness/test_power_cut.py,$(wildcard tests/robustness/test_*.py)) \
	$(wildcard tests/harness/*.py) tests/conftest.py tests/pytest.ini \
	$(BUILD)/tests/program-facts.json
$(BUILD)/robustness.passed: $(ROBUSTNESS_INPUTS)
	@echo $(ROBUSTNESS_NOTE)
	cd $(BUILD) && ctest --output-on-failure -j 2 --label-regex robustness
	@touch $@

robustness: build
	@echo $(ROBUSTNESS_NOTE)
	cd $(BUILD) && ctest --output-on-failure -j 2 --label-regex robustness
	@touch $(BUILD)/robustness.passed

# Wine before the first configure: the toolchain file takes it as the emulator that runs the tests.
windows-setup:
	@./tools/setup.sh --sources g++-mingw-w64-x86-64-posix googletest nasm dpkg-dev wine wine64
	@./tools/build-libjpeg-mingw.sh $(WINDOWS_BUILD)/libjpeg-turbo

$(WINDOWS_BUILD)/build.ninja: | windows-setup
	@echo 'Configuring the Windows build in $(WINDOWS_BUILD)/ (CMake, mingw-w64)'
	cmake --preset windows

windows: windows-setup $(WINDOWS_BUILD)/build.ninja
	@echo 'Building $(WINDOWS_BUILD)/ (ninja)'
	cmake --build --preset windows

# Kept until the release, the packages or the script that makes it changes.
wine10-root:
	@./tools/setup.sh debootstrap
	@./tools/debian-root.sh $(WINE10_ROOT) trixie wine wine64

# The .exe's tests are driven by the Linux build's helpers, which the Windows configure is told of,
# as it is of the Wine 10 root.
windows-test: build windows wine10-root
	@./tools/setup.sh wine wine64 xvfb strace
	@cmake $(WINDOWS_BUILD) -DZEPHRANE_LINUX_BUILD=$(abspath $(BUILD)) \
		-DZEPHRANE_WINE_ROOT=$(abspath $(WINE10_ROOT)) >/dev/null
	@echo 'The Windows build under Wine (CTest), a few minutes: its unit tests, the shared end-to-end scenarios, kills, peak memory,'
	@echo 'and what only it has: the folder flush trace, a held bitmap, planted DLLs, parity with Linux'
	ctest --preset windows -j 4

bench: build windows
	@./tools/setup.sh wine wine64
	$(BUILD)/bench/zephrane-bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
	/usr/bin/python3 bench/timing.py $(BUILD) $(WINDOWS_BUILD)

# Only the two programs: the archives need nothing else of the builds. Signed when given
# SIGN_PKCS12=FILE and SIGN_PASSWORD_FILE=FILE (and SIGN_TIMESTAMP_URL=URL for a timestamp).
dist: setup $(BUILD)/build.ninja windows-setup $(WINDOWS_BUILD)/build.ninja
	@./tools/setup.sh patchelf zip osslsigncode libicu-dev python3 python3-debian
	cmake --build $(BUILD) --target zephrane-graphics
	cmake --build --preset windows --target zephrane-graphics
	SIGN_PKCS12="$(SIGN_PKCS12)" SIGN_PASSWORD_FILE="$(SIGN_PASSWORD_FILE)" \
	SIGN_TIMESTAMP_URL="$(SIGN_TIMESTAMP_URL)" \
	packaging/make-dist.sh $(BUILD) $(WINDOWS_BUILD) $(DIST) $(VERSION)

dist-test: build dist
	@./tools/setup.sh unzip icoutils wine wine64 xvfb debootstrap osslsigncode openssl python3-jsonschema
	tests/dist/run.sh $(DIST) $(BUILD) $(WINDOWS_BUILD) $(VERSION)

# The whole suite, the robustness tests too, built with AddressSanitizer and
# UndefinedBehaviorSanitizer; any report fails its test.
$(ASAN_BUILD)/build.ninja: | setup
	@echo 'Configuring the sanitizer build in $(ASAN_BUILD)/ (CMake)'
	cmake --preset asan

asan-test: setup $(ASAN_BUILD)/build.ninja
	@echo 'Building $(ASAN_BUILD)/ (ninja)'
	cmake --build --preset asan
	@echo 'The whole suite under the sanitizers (CTest)'
	ctest --preset asan

# clang before the first configure: the preset names it as the compiler.
fuzz-setup:
	@./tools/setup.sh clang libclang-rt-14-dev

$(FUZZ_BUILD)/build.ninja: | fuzz-setup
	@echo 'Configuring the fuzz build in $(FUZZ_BUILD)/ (CMake, clang)'
	cmake --preset fuzz

# About a minute of libFuzzer over the picture load path, seeded with the test corpus; any crash,
# leak or sanitizer report fails it, and the input that caused it is left in $(FUZZ_BUILD)/.
fuzz: fuzz-setup $(FUZZ_BUILD)/build.ninja
	@echo 'Building $(FUZZ_BUILD)/ (ninja)'
	cmake --build --preset fuzz
	rm -rf $(FUZZ_BUILD)/seeds
	$(FUZZ_BUILD)/tests/make-test-pictures corpus $(FUZZ_BUILD)/seeds
	mkdir -p $(FUZZ_BUILD)/findings
	@echo 'Fuzzing the picture load path for a minute'
	$(FUZZ_BUILD)/fuzz/picture_load_fuzzer -max_total_time=60 -timeout=10 -rss_limit_mb=2048 \
		-max_len=65536 -print_final_stats=1 -artifact_prefix=$(FUZZ_BUILD)/ \
		$(FUZZ_BUILD)/findings $(FUZZ_BUILD)/seeds
