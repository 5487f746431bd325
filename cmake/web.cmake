# The web build's toolchain: Debian's emscripten (clang for wasm32, its musl and libc++), with the
# static sysroot of SDL2, Bullet, Dear ImGui, stb and fmt that scripts/install-web-deps builds from
# Debian's source packages (`make web-deps`). Used as
#   cmake -S . -B build/web-libs -DCMAKE_TOOLCHAIN_FILE=cmake/web.cmake
# with NODE_PATH=/usr/share/nodejs in the environment (the Makefile's web targets set it).
execute_process(COMMAND em-config EMSCRIPTEN_ROOT OUTPUT_VARIABLE tarnivo_emscripten_root
  OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE tarnivo_em_config)
if(NOT tarnivo_em_config EQUAL 0 OR NOT EXISTS "${tarnivo_emscripten_root}")
  message(FATAL_ERROR "emscripten is not installed: run `make web-deps` first")
endif()
include("${tarnivo_emscripten_root}/cmake/Modules/Platform/Emscripten.cmake")

# Where install-web-deps put the sysroot: TARNIVO_WEB_CACHE, else the user's cache folder.
if(DEFINED ENV{TARNIVO_WEB_CACHE})
  set(tarnivo_web_cache "$ENV{TARNIVO_WEB_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(tarnivo_web_cache "$ENV{XDG_CACHE_HOME}/tarnivo-web")
else()
  set(tarnivo_web_cache "$ENV{HOME}/.cache/tarnivo-web")
endif()
set(TARNIVO_WEB_SYSROOT "${tarnivo_web_cache}/sysroot" CACHE PATH
  "The web build's libraries, as scripts/install-web-deps builds them")
if(NOT EXISTS "${TARNIVO_WEB_SYSROOT}/include/SDL2/SDL.h")
  message(FATAL_ERROR "no web sysroot in ${TARNIVO_WEB_SYSROOT}: run `make web-deps` first")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH "${TARNIVO_WEB_SYSROOT}")

# The code relies on catch: WebAssembly's own exceptions, in every object and at the link. The
# prebuilt libc++ and libc++abi of Debian's emscripten cache have this variant.
# USE_SDL=0 keeps emscripten's own SDL 1 headers and JS library out: SDL2 is the sysroot's.
set(CMAKE_C_FLAGS_INIT "-fwasm-exceptions -sUSE_SDL=0")
set(CMAKE_CXX_FLAGS_INIT "-fwasm-exceptions -sUSE_SDL=0")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fwasm-exceptions -sUSE_SDL=0")
