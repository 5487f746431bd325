# The two commands of the README, and the build steps behind them. Every target installs what is
# missing first (scripts/install-deps), so a fresh Debian 12 machine needs nothing else.
JOBS ?= $(shell nproc)
# ccache, where it is installed (scripts/install-deps installs it), keeps the compilers' work between
# builds and between clones of the repository: paths under the clone are hashed relative to the
# folder compiled in, so a fresh clone finds what an earlier one compiled.
ifneq ($(shell command -v ccache 2>/dev/null),)
export CMAKE_C_COMPILER_LAUNCHER ?= ccache
export CMAKE_CXX_COMPILER_LAUNCHER ?= ccache
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
endif
RELEASE_DIR := build/release
TEST_DIR := build/test
TSAN_DIR := build/tsan
ASAN_DIR := build/asan
CMAKE_FLAGS := -G Ninja -DTARNIVO_WERROR=ON

.PHONY: run test deps release test-build tsan asan bench clean fuzz fuzz-smoke format format-check \
  web-deps web-configure web-libs web web-serve web-test web-bench

run: release
	$(RELEASE_DIR)/src/tarnivo $(ARGS)

# The environment of the address-sanitized suite. The end-to-end tests pass it on to the `tarnivo`
# they start, so a report there fails its test too. Mesa's EGL library and DRI driver are preloaded
# to stay mapped until the leak check at exit (tests/sanitizer/lsan.supp says why); preloaded, they
# come before the sanitizer runtime, which is harmless here as neither defines an allocator.
# Expanded in the recipe, after scripts/install-deps, since it asks the compiler where the driver is.
ASAN_ENV = LD_PRELOAD=libEGL_mesa.so.0:$(realpath $(shell gcc -print-file-name=dri/swrast_dri.so)) \
  ASAN_OPTIONS=verify_asan_link_order=0:halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0

# Any failing step stops the rest with its exit code; the last line is the sanitized suite's tally.
test: format-check test-build tsan asan fuzz-smoke web-test
	$(TSAN_DIR)/tests/test_bluetooth --gtest_brief=1
	$(TSAN_DIR)/tests/test_samples --gtest_brief=1
	$(TSAN_DIR)/tests/test_filebrowser --gtest_brief=1
	TARNIVO_E2E_EXE=$(CURDIR)/$(TSAN_DIR)/src/tarnivo $(TEST_DIR)/tests/test_e2e --gtest_brief=1 \
	  --gtest_filter='PickerThreads.*'
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)
	cd $(ASAN_DIR) && $(ASAN_ENV) ctest --output-on-failure -j $(JOBS)

deps:
	bash scripts/install-deps

# Every C++ file of the repository as clang-format writes it with .clang-format; `make format`
# rewrites them so.
CXX_FILES = git ls-files -z '*.cpp' '*.h' '*.cxx'
format-check: deps
	@$(CXX_FILES) | xargs -0 clang-format --dry-run -Werror
	@echo "format-check: every C++ file is formatted"

format: deps
	$(CXX_FILES) | xargs -0 clang-format -i

release: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) --target tarnivo -j $(JOBS)

# What the suite runs: optimised at -O1 (a third less compile time than -O2 on two cores, with the
# optimiser's warnings still on) with line tables only (failures still name files and lines). The
# benchmarks build with `make bench`.
TEST_FLAGS := -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"

test-build: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_FLAGS) $(TEST_FLAGS) -DTARNIVO_BENCH=OFF
	cmake --build $(TEST_DIR) -j $(JOBS)

# The Bluetooth package runs threads of its own, and the chat consoles take its events on them; the
# file browser searches on a thread of its own: their tests also run under the thread sanitizer.
# So does `tarnivo` itself, for the end-to-end runs that go from scene to scene on the TCP radio
# (the test build's test_e2e runs it, PickerThreads.*).
tsan: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIVO_SANITIZE=thread \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG"
	cmake --build $(TSAN_DIR) --target test_bluetooth test_samples test_filebrowser tarnivo -j $(JOBS)

# Every test program and `tarnivo` under the address and undefined-behaviour sanitizers, the
# check of floating-point numbers converted to integers they do not fit included (the sanitized
# configuration leaves the benchmarks out). Unoptimised with line tables only: on two
# cores it compiles in about 60% of the CPU time of -O1 and the sanitized suite runs about twice
# as long, a few minutes less in all; the reports still name functions, files and lines.
asan: deps
	cmake -S . -B $(ASAN_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNIVO_SANITIZE=address,undefined \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1 -DNDEBUG"
	cmake --build $(ASAN_DIR) -j $(JOBS)

bench: deps
	cmake -S . -B $(RELEASE_DIR) $(CMAKE_FLAGS) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(RELEASE_DIR) -j $(JOBS)
	for b in $(RELEASE_DIR)/bench/*_bench; do $$b; done

# The libFuzzer targets of fuzz/ (fuzz/README.md): `fuzz` runs each for 5 minutes, `fuzz-smoke`
# for 10 seconds (CI). Both stop at the first crash and name its input.
fuzz: deps
	JOBS=$(JOBS) scripts/fuzz 300

fuzz-smoke: deps
	JOBS=$(JOBS) scripts/fuzz 10

# The web build: Debian's emscripten and a sysroot of SDL2, Bullet, Dear ImGui, stb and fmt built from
# Debian's source packages, cached outside the tree (scripts/install-web-deps says where).
WEB_LIBS_DIR := build/web-libs
web-deps:
	JOBS=$(JOBS) bash scripts/install-web-deps

WEB_DIR := build/web
PORT ?= 8080
web-configure: web-deps
	NODE_PATH=/usr/share/nodejs cmake -S . -B $(WEB_LIBS_DIR) $(CMAKE_FLAGS) \
	  -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/web.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DTARNIVO_WEB_OUT=$(CURDIR)/$(WEB_DIR)

# Every library of src/ for the web (cmake/web-libs.cmake lists them).
web-libs: web-configure
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_LIBS_DIR) --target tarnivo_web_libs -j $(JOBS)

# The page: build/web/index.html beside tarnivo.js, tarnivo.wasm and tarnivo.data.
web: web-configure
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_LIBS_DIR) --target tarnivo -j $(JOBS)

# The page's checks in Debian's headless chromium (tools/web-check), against the test build's native
# program for the frame-by-frame comparison.
web-test: web test-build
	node tools/web-check/run.mjs

# The page's goals (bench/web_page_bench.mjs): its weight, first frame, frame rate, and the game's
# cost per frame against the native release build's, on two cores.
web-bench: web release
	taskset -c 0,1 node bench/web_page_bench.mjs

# Serves build/web on 127.0.0.1 (PORT=N for another port than 8080) as any static server would:
# no special headers. It only serves: `make web` builds.
web-serve:
	@test -f $(WEB_DIR)/index.html || { echo "no page in $(WEB_DIR): run make web first" >&2; exit 2; }
	python3 -m http.server --bind 127.0.0.1 --directory $(WEB_DIR) $(PORT)

clean:
	rm -rf build
