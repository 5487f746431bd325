# The layer check: every library's files include only headers of that library or of the libraries
# it depends on (directly or through others), and no library depends on itself. CMake links cyclic
# static libraries without a word and every library shares one include root, so without this an
# upward include compiles and links, and the layers quietly stop being layers.
#
# A library is declared with tarnivo_layer(NAME DIRS folder... [EXCLUDE folder...] [DEPS lib...]):
# its files are every .h/.cpp/.cxx/.inc under DIRS except those under EXCLUDE, folders relative to
# the include root; DEPS that are not declared libraries (Threads::Threads, PkgConfig::...) are
# ignored. tarnivo_check_layers(ROOT) then reads each file's `#include "a/b..."` lines and stops
# with FATAL_ERROR naming every file, include and the two libraries of each upward or sideways
# include, and every dependency cycle.
#
# The build declares its libraries from tarnivo_module and checks at configure time, then again
# at build time whenever a checked file changed. Run on its own, for a folder holding layers.cmake
# (the tarnivo_layer lines) and src/ (the include root):
#   cmake -DROOT=folder -P scripts/layer-check.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(tarnivo_layer name)
  cmake_parse_arguments(L "" "" "DIRS;EXCLUDE;DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY TARNIVO_LAYERS ${name})
  set_property(GLOBAL PROPERTY TARNIVO_LAYER_DIRS_${name} ${L_DIRS})
  set_property(GLOBAL PROPERTY TARNIVO_LAYER_EXCLUDE_${name} ${L_EXCLUDE})
  set_property(GLOBAL PROPERTY TARNIVO_LAYER_DEPS_${name} ${L_DEPS})
endfunction()

function(tarnivo_check_layers root)
  get_filename_component(root ${root} ABSOLUTE)
  get_property(layers GLOBAL PROPERTY TARNIVO_LAYERS)
  set(errors "")
  set(all_files "")

  # Which library each file belongs to (a file in two libraries is an error of its own).
  foreach(l IN LISTS layers)
    get_property(dirs GLOBAL PROPERTY TARNIVO_LAYER_DIRS_${l})
    get_property(excluded GLOBAL PROPERTY TARNIVO_LAYER_EXCLUDE_${l})
    set(files "")
    foreach(d IN LISTS dirs)
      if(NOT IS_DIRECTORY ${root}/${d})
        string(APPEND errors "\n  ${l}: no folder ${d}")
        continue()
      endif()
      file(GLOB_RECURSE found RELATIVE ${root}
        ${root}/${d}/*.h ${root}/${d}/*.cpp ${root}/${d}/*.cxx ${root}/${d}/*.inc)
      list(APPEND files ${found})
    endforeach()
    set(kept "")
    foreach(f IN LISTS files)
      set(keep TRUE)
      foreach(e IN LISTS excluded)
        string(FIND "${f}" "${e}/" at)
        if(at EQUAL 0)
          set(keep FALSE)
        endif()
      endforeach()
      if(keep)
        list(APPEND kept ${f})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES kept)
    foreach(f IN LISTS kept)
      if(DEFINED owner_${f} AND NOT owner_${f} STREQUAL l)
        string(APPEND errors "\n  ${f} is in both ${owner_${f}} and ${l}")
      endif()
      set(owner_${f} ${l})
    endforeach()
    set(files_${l} ${kept})
    list(APPEND all_files ${kept})
  endforeach()
  list(TRANSFORM all_files PREPEND ${root}/)
  set_property(GLOBAL PROPERTY TARNIVO_LAYER_FILES ${all_files})

  # Every library's transitive dependencies among the declared ones.
  foreach(l IN LISTS layers)
    get_property(queue GLOBAL PROPERTY TARNIVO_LAYER_DEPS_${l})
    set(below "")
    list(LENGTH queue left)
    while(left GREATER 0)
      list(POP_FRONT queue d)
      list(LENGTH queue left)
      if(NOT d IN_LIST layers OR d IN_LIST below)
        continue()
      endif()
      list(APPEND below ${d})
      get_property(next GLOBAL PROPERTY TARNIVO_LAYER_DEPS_${d})
      list(APPEND queue ${next})
      list(LENGTH queue left)
    endwhile()
    set(below_${l} ${below})
  endforeach()
  foreach(l IN LISTS layers)
    if(l IN_LIST below_${l})
      # The libraries of the cycle: those below l that have l below them.
      set(cycle ${l})
      foreach(d IN LISTS below_${l})
        if(NOT d STREQUAL l AND l IN_LIST below_${d})
          list(APPEND cycle ${d})
        endif()
      endforeach()
      list(JOIN cycle ", " cycle)
      string(APPEND errors "\n  ${l} depends on itself (a cycle among ${cycle})")
    endif()
  endforeach()

  foreach(l IN LISTS layers)
    foreach(f IN LISTS files_${l})
      file(STRINGS ${root}/${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]*/")
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
          continue()
        endif()
        set(header ${CMAKE_MATCH_1})
        if(NOT DEFINED owner_${header})
          continue()  # not a file of any library (a system or generated header)
        endif()
        set(owner ${owner_${header}})
        if(owner STREQUAL l OR owner IN_LIST below_${l})
          continue()
        endif()
        string(APPEND errors
          "\n  ${f} (${l}) includes \"${header}\" of ${owner}, which ${l} does not depend on")
      endforeach()
    endforeach()
  endforeach()

  if(NOT errors STREQUAL "")
    message(FATAL_ERROR "Layer check failed: an include or a dependency points up or sideways:"
      "${errors}\nMove the code to the library it belongs to, or depend on the library below.")
  endif()
endfunction()

# The declared libraries as tarnivo_layer lines, for the check at build time (the file is
# rewritten only when the declarations change).
function(tarnivo_write_layers file)
  get_property(layers GLOBAL PROPERTY TARNIVO_LAYERS)
  set(text "")
  foreach(l IN LISTS layers)
    string(APPEND text "tarnivo_layer(${l}")
    foreach(part DIRS EXCLUDE DEPS)
      get_property(values GLOBAL PROPERTY TARNIVO_LAYER_${part}_${l})
      list(LENGTH values count)
      if(count GREATER 0)
        list(JOIN values " " values)
        string(APPEND text " ${part} ${values}")
      endif()
    endforeach()
    string(APPEND text ")\n")
  endforeach()
  file(WRITE ${file}.new "${text}")
  configure_file(${file}.new ${file} COPYONLY)
  file(REMOVE ${file}.new)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(DEFINED ROOT)
    set(LAYERS ${ROOT}/layers.cmake)
    set(SRC ${ROOT}/src)
  endif()
  if(NOT DEFINED LAYERS OR NOT DEFINED SRC)
    message(FATAL_ERROR "usage: cmake -DROOT=folder -P layer-check.cmake\n"
      "   or: cmake -DLAYERS=layers.cmake -DSRC=include-root -P layer-check.cmake")
  endif()
  include(${LAYERS})
  tarnivo_check_layers(${SRC})
  message(STATUS "Layer check passed")
endif()
