# Checks on the committed message layer: src/scene.pb-c.c and its header
# include/scene_proto/scene.pb-c.h.
#
#   cmake -DCHECK=regenerate -DPROTOC_C=<protoc-c> -DSOURCE_DIR=<repo> -DWORK_DIR=<tmp> -P check_generated.cmake
#     regenerates both files from src/scene.proto into WORK_DIR and fails
#     when the committed copies differ (prints "SKIPPED:" without protoc-c).
#   cmake -DCHECK=assert_lines -DSOURCE_DIR=<repo> -P check_generated.cmake
#     fails unless the 40 type assertions stand on their documented lines,
#     each in its own function and naming its own message's descriptor.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/script_helpers.cmake")

if(CHECK STREQUAL "regenerate")
  if(NOT PROTOC_C OR NOT EXISTS "${PROTOC_C}")
    message("SKIPPED: protoc-c not found")
    return()
  endif()
  file(REMOVE_RECURSE "${WORK_DIR}")
  file(MAKE_DIRECTORY "${WORK_DIR}")
  execute_process(
    COMMAND "${PROTOC_C}" --proto_path=${SOURCE_DIR}/src --c_out=${WORK_DIR}
            ${SOURCE_DIR}/src/scene.proto
    RESULT_VARIABLE rc
    ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "protoc-c failed (${rc}): ${err}")
  endif()
  set(stale "")
  foreach(committed src/scene.pb-c.c include/scene_proto/scene.pb-c.h)
    get_filename_component(name "${committed}" NAME)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E compare_files "${SOURCE_DIR}/${committed}" "${WORK_DIR}/${name}"
      RESULT_VARIABLE differs)
    if(NOT differs EQUAL 0)
      list(APPEND stale "${committed}")
      find_program(DIFF diff)
      if(DIFF)
        execute_process(COMMAND "${DIFF}" -u "${SOURCE_DIR}/${committed}" "${WORK_DIR}/${name}")
      endif()
    endif()
  endforeach()
  if(stale)
    message(FATAL_ERROR "not protoc-c's output for src/scene.proto: ${stale}\n"
                        "regenerate with: protoc-c --proto_path=src --c_out=src src/scene.proto"
                        " && mv src/scene.pb-c.h include/scene_proto/")
  endif()
  message(STATUS "src/scene.pb-c.c and include/scene_proto/scene.pb-c.h match protoc-c's output")

elseif(CHECK STREQUAL "assert_lines")
  # message prefix, then the lines of the assertions in get_packed_size,
  # pack, pack_to_buffer and free_unpacked.
  set(table
    "scene__bounding_box 19 26 33 52"
    "scene__point 64 71 78 97"
    "scene__polygon 109 116 123 142"
    "scene__velocity 154 161 168 187"
    "scene__covariance 199 206 213 232"
    "scene__label 244 251 258 277"
    "scene__labels 289 296 303 322"
    "scene__object 334 341 348 367"
    "scene__event 379 386 393 412"
    "scene__scene 424 431 438 457")
  set(expected "")
  foreach(row IN LISTS table)
    string(REPLACE " " ";" row "${row}")
    list(GET row 0 prefix)
    list(SUBLIST row 1 4 lines)
    foreach(op get_packed_size pack pack_to_buffer free_unpacked)
      list(POP_FRONT lines line)
      list(APPEND expected "${line} ${prefix}__${op} ${prefix}__descriptor")
    endforeach()
  endforeach()

  # One list element per source line; characters that CMake's list syntax
  # treats specially are replaced first (they never occur in what we match).
  file(READ "${SOURCE_DIR}/src/scene.pb-c.c" text)
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "[" "(" text "${text}")
  string(REPLACE "]" ")" text "${text}")
  string(REPLACE "\\" "/" text "${text}")
  string(REPLACE "\n" ";" text "${text}")

  set(found "")
  set(function "")
  set(number 0)
  foreach(line IN LISTS text)
    math(EXPR number "${number} + 1")
    if(line MATCHES "^[A-Za-z_ *]*(scene__[a-z_]+__(init|get_packed_size|pack|pack_to_buffer|unpack|free_unpacked))$")
      set(function "${CMAKE_MATCH_1}")
    elseif(line MATCHES "assert")
      if(line MATCHES "^  assert\\(message->base\\.descriptor == &([a-z_]+)\\),$")
        list(APPEND found "${number} ${function} ${CMAKE_MATCH_1}")
      else()
        list(APPEND found "${number} ${function} unexpected: ${line}")
      endif()
    endif()
  endforeach()

  if(NOT found STREQUAL expected)
    set(report "")
    report_difference(report "missing" expected found)
    report_difference(report "unexpected" found expected)
    message(FATAL_ERROR "assertions of src/scene.pb-c.c are not where they belong:${report}")
  endif()
  list(LENGTH found count)
  message(STATUS "${count} assertions on their lines")

else()
  message(FATAL_ERROR "CHECK must be regenerate or assert_lines")
endif()
