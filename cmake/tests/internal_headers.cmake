# Compiles a file that includes narration's internal/ header twice: with
# narration's own include folders, where it must compile, and with those of
# runtime, which links narration, where the include must not be found.
#
# cmake -DCXX=<compiler> -DSOURCE=<file> -DOWN=<dirs> -DOUTSIDE=<dirs> -P internal_headers.cmake
# (<dirs> separated by "|")
cmake_minimum_required(VERSION 3.25)

function(compile dirs result_var output_var)
  string(REPLACE "|" ";" dirs "${dirs}")
  set(flags "")
  foreach(dir IN LISTS dirs)
    list(APPEND flags "-I${dir}")
  endforeach()
  execute_process(COMMAND ${CXX} -std=c++23 -fsyntax-only ${flags} ${SOURCE}
                  RESULT_VARIABLE result ERROR_VARIABLE output OUTPUT_VARIABLE output)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${output}" PARENT_SCOPE)
endfunction()

compile("${OWN}" own_result own_output)
if(NOT own_result EQUAL 0)
  message(FATAL_ERROR "The internal header does not compile in its own component:\n${own_output}")
endif()
compile("${OUTSIDE}" outside_result outside_output)
if(outside_result EQUAL 0)
  message(FATAL_ERROR "Another component's internal header compiled outside it")
endif()
if(NOT outside_output MATCHES "narration/internal/reply_json.h: No such file")
  message(FATAL_ERROR "The outside compile failed, but not for want of the header:\n${outside_output}")
endif()
