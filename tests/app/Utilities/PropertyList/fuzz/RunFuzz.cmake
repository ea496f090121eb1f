# Runs the property-list reader's fuzz target for a bounded number of inputs,
# with a fixed seed, on seeds written by the seed tool. Arguments: FUZZER
# (empty when clang is missing), SEEDS, WORK.
if(NOT FUZZER OR NOT EXISTS "${FUZZER}")
  message("clang with libFuzzer is not available: fuzzing skipped")
  return()
endif()

file(REMOVE_RECURSE "${WORK}/corpus")
file(MAKE_DIRECTORY "${WORK}/corpus")
execute_process(COMMAND "${SEEDS}" "${WORK}/corpus" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "writing the fuzzing seeds failed: ${result}")
endif()

execute_process(
  COMMAND "${FUZZER}" -seed=1 -runs=20000 -max_total_time=30 -max_len=65536 -rss_limit_mb=4096
    -print_final_stats=1 "${WORK}/corpus"
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the property-list reader fuzz target found a fault (exit ${result}); the crashing input is in ${WORK}")
endif()
