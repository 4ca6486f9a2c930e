# The floors, lowest first: base text and errors; engines; library store and
# document import; session; commands and shell.
set(QD_FLOORS base engines library session commands)

# qd_floor(<target> <floor> [PEERS components...]): puts a product target on
# a floor (qd_component does this for its own library).
function(qd_floor target floor)
  cmake_parse_arguments(ARG "" "" "PEERS" ${ARGN})
  list(FIND QD_FLOORS "${floor}" level)
  if(level EQUAL -1)
    list(JOIN QD_FLOORS ", " floors)
    message(FATAL_ERROR "${target} needs a FLOOR, one of: ${floors}")
  endif()
  set_property(GLOBAL APPEND PROPERTY QD_FLOOR_TARGETS ${target})
  set_property(GLOBAL PROPERTY QD_FLOOR_OF_${target} ${floor})
  set_property(GLOBAL PROPERTY QD_PEERS_OF_${target} ${ARG_PEERS})
endfunction()

# qd_test_support(<target>): marks a target as test support, which tests and
# benchmarks link and product targets never do.
function(qd_test_support target)
  set_property(GLOBAL APPEND PROPERTY QD_TEST_SUPPORT_TARGETS ${target})
endfunction()

# ctest's limit for a C++ test (`make test` gives it to the rest too), and
# the test's watchdog at 80 % of it: a test still running then has its
# threads' stacks and its last output printed and fails, instead of being
# killed at the limit without a word (testing/watchdog).
set(QD_TEST_TIMEOUT 600)
math(EXPR QD_TEST_WATCHDOG_SECONDS "${QD_TEST_TIMEOUT} * 4 / 5")

# qd_discover_tests(<program> <properties...>): the GoogleTest program's
# tests for ctest, one each, found when ctest runs and run through the
# watchdog. Listing the tests of a large sanitizer-built program takes
# longer than the default 5 s on a busy machine, and a listing that times
# out stops the whole ctest run.
function(qd_discover_tests target)
  set_property(TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR $<TARGET_FILE:test_watchdog>)
  add_dependencies(${target} test_watchdog)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES ${ARGN} TIMEOUT ${QD_TEST_TIMEOUT} ENVIRONMENT QD_WATCHDOG_SECONDS=${QD_TEST_WATCHDOG_SECONDS}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()

# Fails the configure step, naming both ends, for every link of a product
# target to a target on its own floor that is not one of its PEERS, to one on
# a higher floor, or to test support. Run once every target is declared.
function(qd_check_floors)
  get_property(targets GLOBAL PROPERTY QD_FLOOR_TARGETS)
  get_property(test_support GLOBAL PROPERTY QD_TEST_SUPPORT_TARGETS)
  set(problems "")
  foreach(target IN LISTS targets)
    get_property(floor GLOBAL PROPERTY QD_FLOOR_OF_${target})
    get_property(peers GLOBAL PROPERTY QD_PEERS_OF_${target})
    list(FIND QD_FLOORS ${floor} level)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links ${target} LINK_LIBRARIES)
    endif()
    if(NOT links)
      set(links "")
    endif()
    foreach(link IN LISTS links)
      if(link IN_LIST test_support)
        string(APPEND problems "\n  ${target} (floor ${floor}) links ${link}, which is test support")
        continue()
      endif()
      get_property(link_floor GLOBAL PROPERTY QD_FLOOR_OF_${link})
      if(NOT link_floor)
        continue()
      endif()
      list(FIND QD_FLOORS ${link_floor} link_level)
      if(link_level GREATER level)
        string(APPEND problems "\n  ${target} (floor ${floor}) links ${link} (floor ${link_floor}), a higher floor")
      elseif(link_level EQUAL level AND NOT link IN_LIST peers)
        string(APPEND problems
               "\n  ${target} (floor ${floor}) links ${link} (floor ${link_floor}), its own floor, without naming it under PEERS")
      endif()
    endforeach()
  endforeach()
  if(problems)
    message(FATAL_ERROR "Components link only downwards:${problems}")
  endif()
endfunction()

# qd_publish_headers(<name> <public_var> <private_var>): a component's headers
# reach other targets only through links under <build>/include/<name>, which
# leave out its internal/ folder (and tests/, bench/, fuzz/, tools/). The
# internal/ folder is linked into a folder of the component's own, so
# "<name>/internal/..." compiles in the component, its tests and its
# benchmarks, and nowhere else. Sets the two include folders in the caller.
function(qd_publish_headers name public_var private_var)
  set(public_root ${PROJECT_BINARY_DIR}/include)
  set(private_root ${PROJECT_BINARY_DIR}/internal_include/${name})
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER headers EXCLUDE REGEX "(^|/)(internal|tests|bench|fuzz|tools)/")
  # Links of headers since moved or deleted must not linger.
  file(REMOVE_RECURSE ${public_root}/${name} ${private_root})
  foreach(header IN LISTS headers)
    get_filename_component(folder ${public_root}/${name}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${header} ${public_root}/${name}/${header} SYMBOLIC)
  endforeach()
  file(MAKE_DIRECTORY ${public_root} ${private_root}/${name})
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/internal)
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/internal ${private_root}/${name}/internal SYMBOLIC)
  endif()
  set(${public_var} ${public_root} PARENT_SCOPE)
  set(${private_var} ${private_root} PARENT_SCOPE)
endfunction()

# qd_component(<name> FLOOR <floor> [PEERS components...] [REAL_TIME]
#              [DEPS targets...] [TEST_DEPS targets...] [BENCH_DEPS targets...])
#
# FLOOR: where the component stands (see QD_FLOORS). It may link components
# of lower floors, those of its own floor only when named under PEERS, and
# never one above; qd_check_floors() fails the configure step otherwise.
# Tests and benchmarks may link anything, test support included.
# REAL_TIME: the tests time what a real device (sound server, display)
# does, so they run one at a time, away from a loaded machine's other tests.
#
# Declares the library of one component from every .cpp below its folder
# (tests/, bench/, fuzz/ and tools/ excluded; tools/ holds programs the build
# runs) and, when tests/ holds sources, the test program <name>_tests whose tests carry the CTest label <name>. When bench/
# holds sources and Google Benchmark is installed, it also builds the
# benchmark program <name>_bench (not a test; run it by hand).
function(qd_component name)
  cmake_parse_arguments(ARG "REAL_TIME" "FLOOR" "PEERS;DEPS;TEST_DEPS;BENCH_DEPS" ${ARGN})
  qd_floor(${name} ${ARG_FLOOR} PEERS ${ARG_PEERS})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|bench|fuzz|tools)/")
  qd_publish_headers(${name} public_include private_include)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${public_include} PRIVATE ${private_include})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${public_include})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  set_property(TARGET ${name} PROPERTY QD_INTERNAL_INCLUDE ${private_include})

  if(QUORINDEL_TESTS)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    # Programs of their own, run under valgrind by the component's list.
    list(FILTER test_sources EXCLUDE REGEX "/tests/memcheck/")
    if(test_sources)
      add_executable(${name}_tests ${test_sources})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      # Tests may reach anything below components/, test support included.
      target_include_directories(${name}_tests PRIVATE ${private_include} ${PROJECT_SOURCE_DIR}/components)
      target_compile_definitions(${name}_tests PRIVATE
        QD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QD_BINARY_DIR="${PROJECT_BINARY_DIR}")
      set(test_properties LABELS ${name})
      if(ARG_REAL_TIME)
        list(APPEND test_properties RUN_SERIAL TRUE)
      endif()
      qd_discover_tests(${name}_tests ${test_properties})
    endif()
  endif()

  file(GLOB_RECURSE bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(bench_sources)
    find_package(benchmark QUIET)
    # A benchmark whose imported packages this build did not look for (the
    # test framework in a build without tests) is left out, not failed.
    set(bench_deps_found TRUE)
    foreach(dep IN LISTS ARG_BENCH_DEPS)
      if(dep MATCHES "::" AND NOT TARGET ${dep})
        set(bench_deps_found FALSE)
      endif()
    endforeach()
    if(benchmark_FOUND AND bench_deps_found)
      add_executable(${name}_bench ${bench_sources})
      target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_BENCH_DEPS} benchmark::benchmark_main)
      target_include_directories(${name}_bench PRIVATE ${private_include} ${PROJECT_SOURCE_DIR}/components)
    endif()
  endif()
endfunction()

# qd_sees_internals(<target> <component>): lets a program that the
# component's own build runs include the component's internal/ headers.
function(qd_sees_internals target component)
  get_target_property(folder ${component} QD_INTERNAL_INCLUDE)
  target_include_directories(${target} PRIVATE ${folder})
endfunction()

# The targets declared in `dir` and in every folder below it.
function(qd_targets_below dir out)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qd_targets_below(${subdir} below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Gathers every benchmark program (<name>_bench) under the target
# `benchmarks`. In the sanitizer build they are built only through it: their
# timings mean nothing under the sanitizers, and their links would lengthen
# every test build. Run once every target is declared.
function(qd_benchmarks_on_demand)
  qd_targets_below(${PROJECT_SOURCE_DIR} targets)
  set(benchmarks "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(target MATCHES "_bench$" AND type STREQUAL "EXECUTABLE")
      list(APPEND benchmarks ${target})
      if(QUORINDEL_SANITIZE)
        set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
      endif()
    endif()
  endforeach()
  add_custom_target(benchmarks)
  if(benchmarks)
    add_dependencies(benchmarks ${benchmarks})
  endif()
endfunction()

# In the sanitizer build the test programs' own code is compiled without
# optimisation: it only drives the code under test, which keeps its
# optimisation, and the optimiser spends most of the build's time on the
# large bodies the test macros expand to. Test support libraries likewise.
# Run once every target is declared.
function(qd_unoptimised_test_code)
  if(NOT QUORINDEL_SANITIZE)
    return()
  endif()
  qd_targets_below(${PROJECT_SOURCE_DIR} targets)
  get_property(test_support GLOBAL PROPERTY QD_TEST_SUPPORT_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY)$")
      continue()
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(target IN_LIST test_support OR "GTest::gtest" IN_LIST links OR "GTest::gtest_main" IN_LIST links)
      target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0>)
    endif()
  endforeach()
endfunction()

# qd_unity(<target>): compiles the target in batches of eight files (when
# QUORINDEL_UNITY_BUILD is on). For the large targets whose files share heavy
# headers: most of each file's compile time went into the same inline and
# template code of those headers (JSON, formatting, the test framework),
# compiled again for every file. A batch shares its anonymous namespaces, so
# the files of such a target give their file-local helpers distinct names
# (test files keep them in a namespace named after the file). A file whose
# headers define macros that break the files beside it (Xlib's) opts out with
# SKIP_UNITY_BUILD_INCLUSION.
function(qd_unity target)
  if(QUORINDEL_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# Every test program (<name>_tests) compiles as a unity build. Run once every
# target is declared.
function(qd_unity_test_programs)
  qd_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE" AND target MATCHES "_tests$")
      qd_unity(${target})
    endif()
  endforeach()
endfunction()

# Gives the longest C++ tests their COST (cmake/test_costs.cmake, read by
# every folder's test list after its tests are discovered), so that ctest
# starts them early even without timings from an earlier run. Run once every
# test is declared.
function(qd_test_costs dir)
  get_property(includes DIRECTORY ${dir} PROPERTY TEST_INCLUDE_FILES)
  if(includes)
    set_property(DIRECTORY ${dir} APPEND PROPERTY TEST_INCLUDE_FILES ${PROJECT_SOURCE_DIR}/cmake/test_costs.cmake)
  endif()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qd_test_costs(${subdir})
  endforeach()
endfunction()
