# The layering check itself: on a tree of wrong includes (and right ones
# beside them) it must fail and name exactly the wrong ones.
# Run: cmake -DCHECKER=<check_layering.cmake> -DTREE=<dir> -DEXPECTED=<file> -P check_refusals.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECKER}
                RESULT_VARIABLE status ERROR_VARIABLE output OUTPUT_VARIABLE output)
if(status EQUAL 0)
  message(FATAL_ERROR "the check passed a tree of wrong includes:\n${output}")
endif()
string(REGEX MATCHALL "[^\n]+: (includes|lies in)[^\n]*" named "${output}")
file(STRINGS ${EXPECTED} expected)
if(NOT named STREQUAL expected)
  string(REPLACE ";" "\n" named "${named}")
  message(FATAL_ERROR "the check named\n${named}\ninstead of what ${EXPECTED} lists")
endif()
