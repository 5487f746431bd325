# The two commands of the README, and the build steps behind them. Every target installs what is
# missing first (scripts/install-deps), so a fresh Debian 12 machine needs nothing else.
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/test
TSAN_DIR := build/tsan
CMAKE_FLAGS := -G Ninja -DTARNIVO_WERROR=ON

.PHONY: run test deps release test-build tsan bench clean

run: release
	$(RELEASE_DIR)/src/tarnivo $(ARGS)

test: test-build tsan
	$(TSAN_DIR)/tests/test_bluetooth --gtest_brief=1
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

deps:
	bash scripts/install-deps

release: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) --target tarnivo -j $(JOBS)

test-build: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(TEST_DIR) -j $(JOBS)

# The Bluetooth package runs threads of its own: its tests also run under the thread sanitizer.
tsan: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIVO_SANITIZE=thread
	cmake --build $(TSAN_DIR) --target test_bluetooth -j $(JOBS)

bench: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	for b in $(RELEASE_DIR)/bench/*_bench; do $$b; done

clean:
	rm -rf build
