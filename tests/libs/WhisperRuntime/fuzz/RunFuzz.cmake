# Runs a fuzz target for a bounded time. Arguments: FUZZER (empty when clang
# is missing), WORK, and the seeds as either SEEDS (a tool that writes them
# into a folder) or SEED_DIR (a folder of them); optionally RUNS (3000
# unless given) and WHAT (the target's subject, for messages).
if(NOT FUZZER OR NOT EXISTS "${FUZZER}")
  message("clang with libFuzzer is not available: fuzzing skipped")
  return()
endif()
if(NOT RUNS)
  set(RUNS 3000)
endif()
if(NOT WHAT)
  set(WHAT "loader")
endif()

file(REMOVE_RECURSE "${WORK}/corpus")
file(MAKE_DIRECTORY "${WORK}/corpus")
if(SEED_DIR)
  file(GLOB seeds "${SEED_DIR}/*")
  file(COPY ${seeds} DESTINATION "${WORK}/corpus")
else()
  execute_process(COMMAND "${SEEDS}" "${WORK}/corpus" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "writing the fuzzing seeds failed: ${result}")
  endif()
endif()

execute_process(
  COMMAND "${FUZZER}" -runs=${RUNS} -max_total_time=20 -rss_limit_mb=4096 -print_final_stats=1 "${WORK}/corpus"
  WORKING_DIRECTORY "${WORK}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the ${WHAT} fuzz target found a fault (exit ${result}); the crashing input is in ${WORK}")
endif()
