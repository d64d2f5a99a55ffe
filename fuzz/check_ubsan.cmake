# One known UndefinedBehaviorSanitizer report from protobuf-c's runtime:
# replayed without the suppression file it must appear and stop the run;
# with the file the same input must replay cleanly.
#
#   cmake -DREPLAY=<scene_fuzz_replay> -DHARNESS=<name> -DINPUT=<file>
#         -DREPORT=<regex> -DSUPPRESSIONS=<fuzz/ubsan.supp> -P check_ubsan.cmake
cmake_minimum_required(VERSION 3.25)

set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=0")
execute_process(COMMAND "${REPLAY}" "${HARNESS}" "${INPUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "runtime error: ${REPORT}")
  message(FATAL_ERROR "without suppressions the report '${REPORT}' did not stop the run "
    "(exit ${rc}):\n${err}")
endif()

set(ENV{UBSAN_OPTIONS} "halt_on_error=1:print_stacktrace=1:suppressions=${SUPPRESSIONS}")
execute_process(COMMAND "${REPLAY}" "${HARNESS}" "${INPUT}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR err MATCHES "runtime error")
  message(FATAL_ERROR "with ${SUPPRESSIONS} the input still fails (exit ${rc}):\n${err}")
endif()
message(STATUS "'${REPORT}' halts unsuppressed, passes suppressed")
