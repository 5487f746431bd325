# The web build's third-party libraries, as targets of the names the desktop's pkg-config and
# package configurations give, so src/ links them the same way: all from TARNIVO_WEB_SYSROOT
# (cmake/web.cmake), never from the system's /usr/include.
set(tarnivo_web_include "${TARNIVO_WEB_SYSROOT}/include")
set(tarnivo_web_lib "${TARNIVO_WEB_SYSROOT}/lib")

function(tarnivo_web_library name)
  cmake_parse_arguments(L "" "" "INCLUDES;LIBS;DEFINES" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(includes)
  foreach(i ${L_INCLUDES})
    list(APPEND includes "${tarnivo_web_include}/${i}")
  endforeach()
  set(libs)
  foreach(l ${L_LIBS})
    set(file "${tarnivo_web_lib}/lib${l}.a")
    if(NOT EXISTS "${file}")
      message(FATAL_ERROR "${file} is missing: run `make web-deps`")
    endif()
    list(APPEND libs "${file}")
  endforeach()
  set_target_properties(${name} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${includes}"
    INTERFACE_LINK_LIBRARIES "${libs}" INTERFACE_COMPILE_DEFINITIONS "${L_DEFINES}")
endfunction()

tarnivo_web_library(PkgConfig::SDL2 INCLUDES SDL2 LIBS SDL2)
tarnivo_web_library(PkgConfig::BULLET INCLUDES bullet LIBS BulletDynamics BulletCollision LinearMath)
tarnivo_web_library(PkgConfig::IMGUI INCLUDES imgui LIBS imgui DEFINES IMGUI_IMPL_OPENGL_ES3)
tarnivo_web_library(PkgConfig::STB INCLUDES stb LIBS stb)
tarnivo_web_library(nlohmann_json::nlohmann_json INCLUDES .)
tarnivo_web_library(CLI11::CLI11 INCLUDES .)
tarnivo_web_library(fmt::fmt-header-only INCLUDES . DEFINES FMT_HEADER_ONLY=1)
# WebGL2 through emscripten's GL library, linked by -sMAX_WEBGL_VERSION=2 at the program's link.
add_library(OpenGL::GL INTERFACE IMPORTED GLOBAL)
# Threads come with the C library (no -pthread: the page runs on one thread).
add_library(Threads::Threads INTERFACE IMPORTED GLOBAL)
# What the web's C++ library (libc++ 13) lacks and the code needs: <coroutine>.
include_directories(BEFORE SYSTEM ${CMAKE_SOURCE_DIR}/src/platform/compat)
