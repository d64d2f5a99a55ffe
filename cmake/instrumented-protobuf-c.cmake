# protobuf-c's runtime compiled from source, for the trees that should see
# inside the parser: with SCENE_PROTO_PROTOBUF_C_SOURCE set to an unpacked
# source tree of the installed version (scripts/fetch-protobuf-c-source),
# the runtime is built here with this tree's flags (sanitizers, libFuzzer
# coverage) and everything that links protobuf-c links it instead of the
# system's libprotobuf-c.so.
#
# It gets a name of its own, libprotobuf-c-instrumented.so, so that the
# system library can never stand in for it at run time, and protobuf-c's
# own version script, so that its symbols carry the same versions.
set(SCENE_PROTO_PROTOBUF_C_SOURCE "" CACHE PATH
  "Unpacked protobuf-c source tree to build the runtime from (empty: the system library)")

if(SCENE_PROTO_PROTOBUF_C_SOURCE)
  set(pbc_dir "${SCENE_PROTO_PROTOBUF_C_SOURCE}")
  if(NOT EXISTS "${pbc_dir}/protobuf-c/protobuf-c.c")
    message(FATAL_ERROR "no protobuf-c/protobuf-c.c in SCENE_PROTO_PROTOBUF_C_SOURCE=${pbc_dir}")
  endif()
  # The source must be the version whose header the build already compiles against.
  file(STRINGS "${pbc_dir}/protobuf-c/protobuf-c.h" pbc_version_line
    REGEX "^#define PROTOBUF_C_VERSION[ \t]+\"")
  string(REGEX REPLACE ".*\"([^\"]+)\".*" "\\1" pbc_version "${pbc_version_line}")
  if(NOT pbc_version STREQUAL PROTOBUF_C_VERSION)
    message(FATAL_ERROR "protobuf-c source ${pbc_version} is not the installed ${PROTOBUF_C_VERSION}")
  endif()

  add_library(protobuf_c_instrumented SHARED "${pbc_dir}/protobuf-c/protobuf-c.c")
  set_target_properties(protobuf_c_instrumented PROPERTIES
    OUTPUT_NAME protobuf-c-instrumented
    C_STANDARD 99
    LINK_DEPENDS "${pbc_dir}/protobuf-c/libprotobuf-c.sym")
  target_include_directories(protobuf_c_instrumented PUBLIC "${pbc_dir}")
  target_link_options(protobuf_c_instrumented PRIVATE
    "LINKER:--version-script=${pbc_dir}/protobuf-c/libprotobuf-c.sym")
  if(SCENE_PROTO_SANITIZE)
    # The kinds of report that fuzz/ubsan.supp lists for this file stay
    # recoverable, so that the suppression file can name them one by one;
    # every report not listed there still stops the run (halt_on_error=1).
    target_compile_options(protobuf_c_instrumented PRIVATE
      -fsanitize-recover=shift-base,pointer-overflow,nonnull-attribute)
  endif()
  if(SCENE_PROTO_BUILD_FUZZ)
    target_compile_options(protobuf_c_instrumented PRIVATE -fsanitize=fuzzer-no-link)
  endif()

  set_target_properties(PkgConfig::PROTOBUF_C PROPERTIES
    INTERFACE_LINK_LIBRARIES protobuf_c_instrumented
    INTERFACE_INCLUDE_DIRECTORIES "${pbc_dir}"
    INTERFACE_LINK_DIRECTORIES ""
    INTERFACE_LINK_OPTIONS "")
  message(STATUS "protobuf-c ${pbc_version} runtime built from ${pbc_dir}")
endif()
