# make run: set up, build and start the installer on the sample game folder.
# make test: set up, build and run the whole test suite.
BUILD ?= build

.PHONY: setup build run test

setup:
	@./tools/setup.sh

build: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)

run: build
	$(BUILD)/game/zephrane-graphics

test: build
	cd $(BUILD) && ctest --output-on-failure -j 8
