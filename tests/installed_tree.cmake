# What an outside developer gets from an installed tree, run by ctest with cmake -P.
#
#   -DMODE=host    install into a fresh prefix; build the installed reference
#                  host with the installed host_round_trip.c, once with the
#                  flags of pkg-config and once with find_package, and run both
#   -DMODE=python  install into a fresh prefix; generate the Python module
#                  from the installed schema and run the installed
#                  read_frames.py on `scene-frame demo` output
#                  (tests/python/test_read_frames.py)
#
# Also: -DBUILD_DIR=<the build tree> -DWORK_DIR=<scratch> and
#   host:   -DC_COMPILER=<cc>
#   python: -DPYTHON=<python3> -DPROTOC=<protoc> -DSCENE_FRAME=<scene-frame> -DTEST_SCRIPT=<.py>
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../cmake/script_helpers.cmake")

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
run_step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
file(GLOB examples LIST_DIRECTORIES true "${prefix}/share/doc/*/examples")
file(GLOB pc_dir LIST_DIRECTORIES true "${prefix}/lib*/pkgconfig" "${prefix}/lib*/*/pkgconfig")
if(NOT examples OR NOT pc_dir)
  message(FATAL_ERROR "no share/doc/<package>/examples or pkgconfig directory under ${prefix}")
endif()
get_filename_component(libdir "${pc_dir}" DIRECTORY)
set(ENV{LD_LIBRARY_PATH} "${libdir}")

if(MODE STREQUAL "host")
  # 1. pkg-config: its flags and nothing else. The include path is the
  # prefix's include/, where the header is spelled <scene_proto/scene_proto.h>,
  # then include/scene_proto/ for sources written against 1.0 (<scene_proto.h>).
  set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
  run_step("pkg-config" pkg-config --cflags --libs scene_proto)
  separate_arguments(flags UNIX_COMMAND "${step_output}")
  set(include_dirs "")
  foreach(flag IN LISTS flags)
    if(flag MATCHES "^-I(.*)")
      get_filename_component(dir "${CMAKE_MATCH_1}" REALPATH)
      list(APPEND include_dirs "${dir}")
    endif()
  endforeach()
  get_filename_component(want "${prefix}/include" REALPATH)
  list(APPEND want "${want}/scene_proto")
  if(NOT include_dirs STREQUAL want)
    message(FATAL_ERROR "pkg-config's include path is '${include_dirs}', not ${want}")
  endif()
  run_step("compile the reference host (pkg-config, C11)" ${C_COMPILER} -std=c11 -Wall -Wextra
           -Werror "${examples}/scene_host.c" "${examples}/host_round_trip.c" ${flags}
           -o "${WORK_DIR}/host_round_trip")
  run_step("run the reference host (pkg-config)" "${WORK_DIR}/host_round_trip")
  run_step("compile read_stream (pkg-config, C11)" ${C_COMPILER} -std=c11 -Wall -Wextra -Werror
           "${examples}/scene_host.c" "${examples}/read_stream.c" ${flags}
           -o "${WORK_DIR}/read_stream")
  execute_process(COMMAND "${WORK_DIR}/read_stream" --cap 64 INPUT_FILE /dev/null
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out STREQUAL "" OR NOT err STREQUAL "")
    message(FATAL_ERROR "read_stream on an empty stream: status ${rc}, '${out}', '${err}'")
  endif()

  # 2. The CMake package's imported target.
  file(WRITE "${WORK_DIR}/cmake/CMakeLists.txt"
    "cmake_minimum_required(VERSION 3.16)\n"
    "project(reference_host LANGUAGES C)\n"
    "find_package(scene_proto 1.1 REQUIRED)\n"
    "add_executable(host_round_trip \"${examples}/scene_host.c\" \"${examples}/host_round_trip.c\")\n"
    "set_target_properties(host_round_trip PROPERTIES C_STANDARD 11)\n"
    "target_compile_options(host_round_trip PRIVATE -Wall -Wextra -Werror)\n"
    "target_link_libraries(host_round_trip PRIVATE scene_proto::scene_proto)\n")
  run_step("configure the reference host (find_package)" ${CMAKE_COMMAND} -S "${WORK_DIR}/cmake"
           -B "${WORK_DIR}/cmake/build" -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER})
  run_step("build the reference host (find_package)" ${CMAKE_COMMAND} --build "${WORK_DIR}/cmake/build")
  run_step("run the reference host (find_package)" "${WORK_DIR}/cmake/build/host_round_trip")
elseif(MODE STREQUAL "python")
  set(schema "${prefix}/share/scene_proto/scene.proto")
  get_filename_component(schema_dir "${schema}" DIRECTORY)
  file(MAKE_DIRECTORY "${WORK_DIR}/py")
  run_step("protoc --python_out" "${PROTOC}" --proto_path=${schema_dir} --python_out=${WORK_DIR}/py
           "${schema}")
  run_step("read_frames.py" "${PYTHON}" "${TEST_SCRIPT}" --reader "${examples}/read_frames.py"
           --module-dir "${WORK_DIR}/py" --scene-frame "${SCENE_FRAME}" --work "${WORK_DIR}")
else()
  message(FATAL_ERROR "MODE must be host or python")
endif()
