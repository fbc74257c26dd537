# Runs a korvel program once and judges its report.
#   KORVEL            the program
#   ARG1, ARG2        its arguments, when given (ARG1 may be empty)
#   EXPECTED_STATUS   the exit status it must return (default 0)
#   EXPECTED_GROUP    a group that must print "PASS: <group>"
#   EXPECTED_OUTPUT   the whole report, exactly (lines joined by "|")
#   EXPECTED_LAST_LINE  the last line, exactly
# Without EXPECTED_OUTPUT the last line must start with "OK: " when the
# expected status is 0.
set(args)
if(DEFINED ARG1)
  list(APPEND args "${ARG1}")
endif()
if(DEFINED ARG2)
  list(APPEND args "${ARG2}")
endif()
if(NOT DEFINED EXPECTED_STATUS)
  set(EXPECTED_STATUS 0)
endif()

if(DEFINED ARG1 AND "${ARG1}" STREQUAL "" AND NOT DEFINED ARG2)
  # One empty argument, which an unquoted list expansion would drop.
  execute_process(COMMAND "${KORVEL}" "" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE report)
else()
  execute_process(COMMAND "${KORVEL}" ${args} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE report)
endif()
message("${out}${report}")

if(NOT "${status}" STREQUAL "${EXPECTED_STATUS}")
  message(FATAL_ERROR "exit status ${status}, expected ${EXPECTED_STATUS}")
endif()

string(REGEX REPLACE "\n$" "" trimmed "${report}")
string(REPLACE "\n" "|" joined "${trimmed}")

if(DEFINED EXPECTED_OUTPUT)
  if(NOT "${joined}" STREQUAL "${EXPECTED_OUTPUT}")
    message(FATAL_ERROR "report differs from \"${EXPECTED_OUTPUT}\"")
  endif()
  return()
endif()

if(DEFINED EXPECTED_GROUP)
  string(FIND "|${joined}|" "|PASS: ${EXPECTED_GROUP}|" position)
  if(position EQUAL -1)
    message(FATAL_ERROR "no line \"PASS: ${EXPECTED_GROUP}\"")
  endif()
endif()

string(REGEX MATCH "[^|]*$" lastLine "${joined}")
if(DEFINED EXPECTED_LAST_LINE AND NOT "${lastLine}" STREQUAL "${EXPECTED_LAST_LINE}")
  message(FATAL_ERROR "last line \"${lastLine}\", expected \"${EXPECTED_LAST_LINE}\"")
endif()
if(EXPECTED_STATUS EQUAL 0 AND NOT lastLine MATCHES "^OK: ")
  message(FATAL_ERROR "last line \"${lastLine}\" does not start with \"OK: \"")
endif()
