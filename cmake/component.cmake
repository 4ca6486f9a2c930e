# qd_component(<name> [REAL_TIME] [DEPS targets...] [TEST_DEPS targets...] [BENCH_DEPS targets...])
#
# REAL_TIME: the tests time what a real device (sound server, display)
# does, so they run one at a time, away from a loaded machine's other tests.
#
# Declares the library of one component from every .cpp below its folder
# (tests/, bench/, fuzz/ and tools/ excluded; tools/ holds programs the build
# runs) and, when tests/ holds sources, the test program <name>_tests whose tests carry the CTest label <name>. When bench/
# holds sources and Google Benchmark is installed, it also builds the
# benchmark program <name>_bench (not a test; run it by hand).
function(qd_component name)
  cmake_parse_arguments(ARG "REAL_TIME" "" "DEPS;TEST_DEPS;BENCH_DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/(tests|bench|fuzz|tools)/")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/components)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/components)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  if(QUORINDEL_TESTS)
    file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(test_sources)
      add_executable(${name}_tests ${test_sources})
      target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${name}_tests PRIVATE
        QD_SOURCE_DIR="${PROJECT_SOURCE_DIR}" QD_BINARY_DIR="${PROJECT_BINARY_DIR}")
      set(test_properties LABELS ${name})
      if(ARG_REAL_TIME)
        list(APPEND test_properties RUN_SERIAL TRUE)
      endif()
      gtest_discover_tests(${name}_tests
        DISCOVERY_MODE PRE_TEST
        PROPERTIES ${test_properties}
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    endif()
  endif()

  file(GLOB_RECURSE bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(bench_sources)
    find_package(benchmark QUIET)
    if(benchmark_FOUND)
      add_executable(${name}_bench ${bench_sources})
      target_link_libraries(${name}_bench PRIVATE ${name} ${ARG_BENCH_DEPS} benchmark::benchmark_main)
    endif()
  endif()
endfunction()
