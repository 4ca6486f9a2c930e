# Configures throw-away projects that use qd_component and checks that the
# floor check passes allowed links and fails the configure step, naming both
# ends, for each kind of forbidden one.
#
# cmake -DQD_ROOT=<source dir> -DWORK_DIR=<scratch dir> -P floor_check.cmake
cmake_minimum_required(VERSION 3.25)

set(failures "")

# check_case(<case> <expected message or "">) with components as
# "name|floor|peers|deps" entries (lists comma-separated).
function(check_case case expected)
  set(dir ${WORK_DIR}/${case})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/components)
  set(lists "cmake_minimum_required(VERSION 3.25)\nproject(floor_case LANGUAGES NONE)\n")
  string(APPEND lists "include(${QD_ROOT}/cmake/component.cmake)\n")
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    list(GET fields 1 floor)
    list(GET fields 2 peers)
    list(GET fields 3 deps)
    string(REPLACE "," " " peers "${peers}")
    string(REPLACE "," " " deps "${deps}")
    if(floor STREQUAL "test")
      string(APPEND lists "add_library(${name} INTERFACE)\nqd_test_support(${name})\n")
      continue()
    endif()
    file(MAKE_DIRECTORY ${dir}/components/${name})
    file(WRITE ${dir}/components/${name}/CMakeLists.txt
         "qd_component(${name} FLOOR ${floor} PEERS ${peers} DEPS ${deps})\n")
    string(APPEND lists "add_subdirectory(components/${name})\n")
  endforeach()
  string(APPEND lists "qd_check_floors()\n")
  file(WRITE ${dir}/CMakeLists.txt "${lists}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir} -B ${dir}/build
                  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(expected STREQUAL "")
    if(NOT result EQUAL 0)
      set(failures "${failures}\n${case}: configure failed:\n${err}" PARENT_SCOPE)
    endif()
  elseif(result EQUAL 0)
    set(failures "${failures}\n${case}: configure passed; expected \"${expected}\"" PARENT_SCOPE)
  else()
    string(REGEX REPLACE "[ \t\r\n]+" " " flat "${err}")
    string(FIND "${flat}" "${expected}" at)
    if(at EQUAL -1)
      set(failures "${failures}\n${case}: expected \"${expected}\" in:\n${err}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

check_case(downward_and_peer_links ""
  "base_text|base||" "voice|engines||base_text" "speech|engines|voice|base_text,voice"
  "library_store|library||voice" "helpers|test||")
check_case(link_to_a_higher_floor
  "base_text (floor base) links library_store (floor library), a higher floor"
  "base_text|base||library_store" "library_store|library||")
check_case(link_on_the_same_floor_without_peers
  "speech (floor engines) links voice (floor engines), its own floor, without naming it under PEERS"
  "voice|engines||" "speech|engines||voice")
check_case(product_links_test_support
  "voice (floor engines) links helpers, which is test support"
  "helpers|test||" "voice|engines||helpers")
check_case(component_without_a_floor
  "voice needs a FLOOR, one of: base, engines, library, session, commands"
  "voice|||")

if(failures)
  message(FATAL_ERROR "Floor check cases failed:${failures}")
endif()
message(STATUS "Floor check: every case behaved")
