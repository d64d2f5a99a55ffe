# The dynamic symbol table of libscene_proto.so.
#
#   cmake -DREADELF=<readelf> -DLIBRARY=<libscene_proto.so> -P check_exports.cmake
#
# Fails unless the library defines exactly its API, each symbol at its
# version node (message layer, wrappers and codec at SCENE_PROTO_1, the 1.1
# additions at SCENE_PROTO_1.1, the 1.2 ones at SCENE_PROTO_1.2, no other node), leaves the five host
# functions undefined, does not depend on a
# host library, carries the SONAME libscene_proto.so.1 and binds protobuf-c
# at interface versions that release 1.3.0 already provides.

cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/../cmake/script_helpers.cmake")

if(NOT READELF OR NOT EXISTS "${READELF}")
  message("SKIPPED: readelf not found")
  return()
endif()

function(readelf out)
  execute_process(COMMAND "${READELF}" -W ${ARGN} "${LIBRARY}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf ${ARGN} failed: ${err}")
  endif()
  string(REPLACE ";" "," text "${text}")
  string(REPLACE "\n" ";" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# --- the expected export set ------------------------------------------------
set(expected "")
foreach(message bounding_box point polygon velocity covariance label labels object event scene)
  list(APPEND expected "scene__${message}__descriptor")
  foreach(op init get_packed_size pack pack_to_buffer unpack free_unpacked)
    list(APPEND expected "scene__${message}__${op}")
  endforeach()
endforeach()
list(APPEND expected scene__event_action__descriptor)
foreach(op create delete get_object get_box get_velocity get_velocity3d get_position
           get_polygon get_polygon_length get_covariance get_covariance_length get_label)
  list(APPEND expected "scene_object_pb_${op}")
endforeach()
foreach(op create get_event delete)
  list(APPEND expected "scene_event_pb_${op}")
endforeach()
list(APPEND expected scene_get_protobuf_size scene_serialize_protobuf scene_deserialize_protobuf)
list(TRANSFORM expected APPEND "@SCENE_PROTO_1")
foreach(name scene_version_number scene_status_describe scene_frame_read_length
             scene_serialize_protobuf_status scene_deserialize_protobuf_bounded)
  list(APPEND expected "${name}@SCENE_PROTO_1.1")
endforeach()
foreach(name scene_encode scene_frame_size)
  list(APPEND expected "${name}@SCENE_PROTO_1.2")
endforeach()
set(expected_nodes SCENE_PROTO_1 SCENE_PROTO_1.1 SCENE_PROTO_1.2)
set(host_functions scene_create scene_add_object scene_add_event scene_next_object scene_next_event)

# --- what the library has ---------------------------------------------------
#   Num: Value Size Type Bind Vis Ndx Name[@[@]version [(n)]]
readelf(symbols --dyn-syms)
set(problems "")
set(defined "")
set(undefined "")
set(absolute "")
set(protobuf_c_imports "")
foreach(line IN LISTS symbols)
  if(NOT line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +([A-Z_]+) +([A-Z_]+) +([A-Z_]+) +([A-Z0-9_]+) +([^ @]+)(@@?([^ ]+))?")
    continue()
  endif()
  set(bind "${CMAKE_MATCH_2}")
  set(ndx "${CMAKE_MATCH_4}")
  set(name "${CMAKE_MATCH_5}")
  set(version "${CMAKE_MATCH_7}")
  if(NOT bind MATCHES "^(GLOBAL|WEAK|GNU_UNIQUE)$")
    continue()
  endif()
  if(ndx STREQUAL "UND")
    list(APPEND undefined "${name}")
    if(name MATCHES "^protobuf_c_")
      list(APPEND protobuf_c_imports "${name}@${version}")
    endif()
  elseif(ndx STREQUAL "ABS")
    list(APPEND absolute "${name}")
  else()
    list(APPEND defined "${name}@${version}")
  endif()
endforeach()
# Each node of the version script shows as an absolute symbol of its name.
list(SORT absolute)
if(NOT absolute STREQUAL expected_nodes)
  string(APPEND problems "\n  version nodes are '${absolute}', not '${expected_nodes}'")
endif()

report_difference(problems "not exported (name@node)" expected defined)
report_difference(problems "exported but not API at this node (name@node)" defined expected)
list(LENGTH defined n_defined)
list(REMOVE_DUPLICATES defined)
list(LENGTH defined n_unique)
if(NOT n_defined EQUAL n_unique)
  string(APPEND problems "\n  a symbol is exported twice")
endif()

report_difference(problems "host function not imported" host_functions undefined)

foreach(import IN LISTS protobuf_c_imports)
  if(NOT import MATCHES "@LIBPROTOBUF_C_1\\.[0-3]\\.0$")
    string(APPEND problems "\n  protobuf-c import newer than 1.3.0: ${import}")
  endif()
endforeach()
if(NOT "protobuf_c_message_pack@LIBPROTOBUF_C_1.0.0" IN_LIST protobuf_c_imports)
  string(APPEND problems "\n  protobuf_c_message_pack not imported at LIBPROTOBUF_C_1.0.0")
endif()

# --- dynamic section ------------------------------------------------------
readelf(dynamic -d)
set(soname "")
foreach(line IN LISTS dynamic)
  if(line MATCHES "\\(NEEDED\\) +Shared library: \\[([^]]+)\\]")
    set(needed "${CMAKE_MATCH_1}")
    if(needed MATCHES "scene_host")
      string(APPEND problems "\n  depends on the host library: ${needed}")
    endif()
  elseif(line MATCHES "\\(SONAME\\) +Library soname: \\[([^]]+)\\]")
    set(soname "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(NOT soname STREQUAL "libscene_proto.so.1")
  string(APPEND problems "\n  SONAME is '${soname}', not libscene_proto.so.1")
endif()

if(problems)
  message(FATAL_ERROR "${LIBRARY}:${problems}")
endif()
list(LENGTH expected n_expected)
message(STATUS "${n_expected} symbols exported at their nodes (${expected_nodes}), host functions imported, no host library needed")
