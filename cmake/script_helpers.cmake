# Helpers of the project's cmake -P scripts (packaging, installed-tree and
# export checks, the packages' finishing step).
#
# run_step(<what> <command...>): runs the command, fails the script with its
# output when it fails, and leaves its standard output in step_output.
function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

# report_difference(<problems var> <what> <list a var> <list b var>): appends
# to the problems variable one line "<what>: <item>" for every item of list a
# that is not in list b.
function(report_difference _rd_out _rd_what _rd_a _rd_b)
  set(_rd_text "${${_rd_out}}")
  foreach(_rd_item IN LISTS ${_rd_a})
    if(NOT _rd_item IN_LIST ${_rd_b})
      string(APPEND _rd_text "\n  ${_rd_what}: ${_rd_item}")
    endif()
  endforeach()
  set(${_rd_out} "${_rd_text}" PARENT_SCOPE)
endfunction()
