# Starts the application with no display at all: it must say that it needs a
# graphical session and exit with 1, not abort. Arguments: ORVANTA, HOME_DIR.
file(MAKE_DIRECTORY "${HOME_DIR}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
    ORVANTA_HOME=${HOME_DIR} "${ORVANTA}"
  RESULT_VARIABLE result
  ERROR_VARIABLE errors
  OUTPUT_QUIET
  TIMEOUT 60)
if(NOT result STREQUAL "1")
  message(FATAL_ERROR "expected exit code 1, got ${result}; it said: ${errors}")
endif()
if(NOT errors MATCHES "needs a graphical session")
  message(FATAL_ERROR "the message does not say what is missing: ${errors}")
endif()
