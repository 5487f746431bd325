# Runs the layer check (scripts/layer-check.cmake) on each fixture folder here and checks its exit
# status and the text it prints:
#   cmake -DCHECK=scripts/layer-check.cmake -P tests/layers/LayerCheckTest.cmake
# clean   a stack of three libraries, including through a dependency's dependency and from a
#         folder owned by a library above its parent folder's: passes
# upward  a library including a header of the library above it: fails naming both
# cycle   two libraries depending on each other: fails naming the cycle
set(cases clean upward cycle)
set(clean_fails FALSE)
set(clean_says "Layer check passed")
set(upward_fails TRUE)
set(upward_says "low/Low.cpp (low) includes \"top/Top.h\" of top, which low does not depend on")
set(cycle_fails TRUE)
set(cycle_says "low depends on itself (a cycle among low, top)")

set(failed "")
foreach(c IN LISTS cases)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${CMAKE_CURRENT_LIST_DIR}/${c} -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(APPEND out "${err}")
  # The message is wrapped to the terminal: compare with its whitespace runs made single spaces.
  string(REGEX REPLACE "[ \t\n]+" " " flat "${out}")
  if(rc EQUAL 0)
    set(fails FALSE)
  else()
    set(fails TRUE)
  endif()
  string(FIND "${flat}" "${${c}_says}" at)
  if(NOT fails STREQUAL ${c}_fails OR at EQUAL -1)
    string(APPEND failed "\n${c}: exit status ${rc}, expected to say: ${${c}_says}\n${out}")
  endif()
endforeach()
if(NOT failed STREQUAL "")
  message(FATAL_ERROR "${failed}")
endif()
