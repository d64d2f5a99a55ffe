# Packaging checks, run by ctest with cmake -P.
#
#   -DMODE=consumer  install the build tree into a fresh prefix, then build
#                    and run the consumer with find_package (with and without
#                    the pkg-config program) and with pkg-config; and with
#                    the source tree added by add_subdirectory
#   -DMODE=deb       make the Debian packages, check their names, fields,
#                    contents and symbols file, run lintian on them, unpack
#                    them into a scratch root (never installed) and build and
#                    run the consumer and the packaged scene-frame against it
#
# Also: -DBUILD_DIR=<the build tree> -DWORK_DIR=<scratch> -DSOURCE_DIR=<this folder>
#       -DC_COMPILER=<cc> -DVERSION=<project version> -DSYSTEM_PROCESSOR=<target processor> -DREADELF=<readelf>
#       -DTOOLCHAIN_FILE=<cross toolchain, if any> -DEMULATOR=<runner, if any>
#       -DSANITIZED=ON (deb: names and contents only, nothing is run)
#       -DWITH_TOOLS=ON (deb: scene-frame is built, so there is a tools package)
# lintian runs when it is installed; SCENE_PROTO_REQUIRE_LINTIAN=1 in the
# environment makes its absence a failure.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/script_helpers.cmake")

function(expect_contains what haystack needle)
  string(FIND "${haystack}" "${needle}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${what}: '${needle}' not found in:\n${haystack}")
  endif()
endfunction()

function(expect_absent what haystack needle)
  string(FIND "${haystack}" "${needle}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "${what}: '${needle}' should not be in:\n${haystack}")
  endif()
endfunction()

# Runs a program built for the target with the installed library first on
# the loader's path.
function(run_target what libdir)
  if(EMULATOR)
    run_step("${what}" ${EMULATOR} -E "LD_LIBRARY_PATH=${libdir}" ${ARGN})
  else()
    run_step("${what}" ${CMAKE_COMMAND} -E env "LD_LIBRARY_PATH=${libdir}" ${ARGN})
  endif()
  set(step_output "${step_output}" PARENT_SCOPE)
endfunction()

# Builds tests/consumer against the libscene_proto installed under <prefix>
# and runs it: with find_package, with find_package where there is no
# pkg-config program, and with the flags pkg-config gives and nothing else.
# PC_ARGS are extra pkg-config arguments (a moved prefix).
function(build_consumer prefix libdir)
  cmake_parse_arguments(B "" "" "PC_ARGS" ${ARGN})
  set(toolchain "")
  if(TOOLCHAIN_FILE)
    set(toolchain "--toolchain" "${TOOLCHAIN_FILE}")
  endif()
  foreach(variant cmake cmake-no-pkg-config)
    set(extra "")
    if(variant STREQUAL "cmake-no-pkg-config")
      set(extra -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON)
    endif()
    run_step("configure the consumer (${variant})" ${CMAKE_COMMAND} -S "${SOURCE_DIR}"
             -B "${WORK_DIR}/${variant}" ${toolchain} -DCMAKE_PREFIX_PATH=${prefix}
             -DCMAKE_C_COMPILER=${C_COMPILER} ${extra})
    run_step("build the consumer (${variant})" ${CMAKE_COMMAND} --build "${WORK_DIR}/${variant}")
    run_target("run the consumer (${variant})" "${libdir}" "${WORK_DIR}/${variant}/consumer")
    expect_contains("consumer (${variant})" "${step_output}" "read back")
  endforeach()

  # Only this prefix's .pc files and the target architecture's own.
  get_filename_component(triplet "${libdir}" NAME)
  set(ENV{PKG_CONFIG_LIBDIR} "${libdir}/pkgconfig:/usr/lib/${triplet}/pkgconfig:/usr/share/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
  run_step("pkg-config" pkg-config ${B_PC_ARGS} --cflags --libs scene_proto)
  string(STRIP "${step_output}" flags)
  expect_absent("pkg-config flags" "${flags}" "/../")
  separate_arguments(flags UNIX_COMMAND "${flags}")
  run_step("compile the consumer (pkg-config)" ${C_COMPILER} "${SOURCE_DIR}/main.c"
           "${SOURCE_DIR}/../../host/scene_host.c" -I "${SOURCE_DIR}/../../host" ${flags}
           -o "${WORK_DIR}/consumer-pc")
  run_target("run the consumer (pkg-config)" "${libdir}" "${WORK_DIR}/consumer-pc")
  expect_contains("consumer (pkg-config)" "${step_output}" "read back")
  run_step("pkg-config version" pkg-config --modversion scene_proto)
  expect_contains("pkg-config version" "${step_output}" "${VERSION}")
  # The 1.0 spelling, #include <scene_proto.h>, still compiles.
  run_step("compile a 1.0 source (pkg-config)" ${C_COMPILER} -c "${SOURCE_DIR}/include_1_0.c"
           ${flags} -Wall -Werror -o "${WORK_DIR}/include_1_0.o")
endfunction()

# The symbols file of the runtime package against the library's exports:
# every export listed with its version node, 1.0 nodes at 1.0.0, 1.1 at 1.1.0, 1.2 at 1.2.0.
function(check_symbols symbols_file library)
  run_step("readelf" "${READELF}" -W --dyn-syms "${library}")
  string(REPLACE "\n" ";" lines "${step_output}")
  set(exported "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ +[A-Z_]+ +(GLOBAL|WEAK) +[A-Z_]+ +([A-Z0-9_]+) +([^ @]+)(@@?([^ ]+))?")
      if(NOT CMAKE_MATCH_2 STREQUAL "UND")
        set(version "${CMAKE_MATCH_5}")
        if(version STREQUAL "")
          set(version "${CMAKE_MATCH_3}") # a version node's own symbol
        endif()
        list(APPEND exported "${CMAKE_MATCH_3}@${version}")
      endif()
    endif()
  endforeach()
  file(STRINGS "${symbols_file}" entries REGEX "^ ")
  set(listed "")
  set(problems "")
  foreach(entry IN LISTS entries)
    if(NOT entry MATCHES "^ ([^ ]+@(SCENE_PROTO_[0-9.]+)) ([0-9.]+)$")
      string(APPEND problems "\n  malformed line: '${entry}'")
      continue()
    endif()
    list(APPEND listed "${CMAKE_MATCH_1}")
    set(expected_version 1.0.0)
    if(CMAKE_MATCH_2 STREQUAL "SCENE_PROTO_1.1")
      set(expected_version 1.1.0)
    elseif(CMAKE_MATCH_2 STREQUAL "SCENE_PROTO_1.2")
      set(expected_version 1.2.0)
    endif()
    if(NOT CMAKE_MATCH_3 STREQUAL expected_version)
      string(APPEND problems "\n  ${CMAKE_MATCH_1} at ${CMAKE_MATCH_3}, not ${expected_version}")
    endif()
  endforeach()
  report_difference(problems "exported, not in the symbols file" exported listed)
  report_difference(problems "in the symbols file, not exported" listed exported)
  if(problems)
    message(FATAL_ERROR "${symbols_file} against ${library}:${problems}")
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

if(MODE STREQUAL "consumer")
  set(prefix "${WORK_DIR}/prefix")
  run_step("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
  file(GLOB_RECURSE installed RELATIVE "${prefix}" LIST_DIRECTORIES false "${prefix}/*")
  foreach(f include/scene_proto/scene_proto.h include/scene_proto/scene.pb-c.h
            share/scene_proto/scene.proto)
    if(NOT EXISTS "${prefix}/${f}")
      message(FATAL_ERROR "${f} not installed; installed: ${installed}")
    endif()
  endforeach()
  file(GLOB soname_link "${prefix}/lib*/libscene_proto.so.1" "${prefix}/lib*/*/libscene_proto.so.1")
  file(GLOB dev_link "${prefix}/lib*/libscene_proto.so" "${prefix}/lib*/*/libscene_proto.so")
  if(NOT soname_link OR NOT IS_SYMLINK "${soname_link}" OR NOT dev_link OR NOT IS_SYMLINK "${dev_link}")
    message(FATAL_ERROR "SONAME links missing; installed: ${installed}")
  endif()
  get_filename_component(libdir "${soname_link}" DIRECTORY)
  # (Its source is installed, as the example host; the library is not.)
  if(installed MATCHES "libscene_host")
    message(FATAL_ERROR "the stand-in host library was installed: ${installed}")
  endif()
  # The .pc file names the prefix it was installed to.
  file(READ "${libdir}/pkgconfig/scene_proto.pc" pc)
  expect_contains("scene_proto.pc" "${pc}" "prefix=${prefix}\n")
  expect_contains("scene_proto.pc" "${pc}" "Requires.private: libprotobuf-c")
  build_consumer("${prefix}" "${libdir}")

  # The source tree added with add_subdirectory: scene_proto::scene_proto too.
  get_filename_component(source_tree "${SOURCE_DIR}/../.." ABSOLUTE)
  run_step("configure the consumer (add_subdirectory)" ${CMAKE_COMMAND} -S "${SOURCE_DIR}"
           -B "${WORK_DIR}/subdirectory" -DSCENE_PROTO_SOURCE_DIR=${source_tree}
           -DCMAKE_C_COMPILER=${C_COMPILER})
  run_step("build the consumer (add_subdirectory)" ${CMAKE_COMMAND} --build
           "${WORK_DIR}/subdirectory" -j 2)
  run_step("run the consumer (add_subdirectory)" "${WORK_DIR}/subdirectory/consumer")
  expect_contains("consumer (add_subdirectory)" "${step_output}" "read back")
elseif(MODE STREQUAL "deb")
  if(SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64)$")
    set(DEB_ARCH arm64)
    set(TRIPLET aarch64-linux-gnu)
  elseif(SYSTEM_PROCESSOR MATCHES "^(x86_64|amd64)$")
    set(DEB_ARCH amd64)
    set(TRIPLET x86_64-linux-gnu)
  else()
    run_step("dpkg --print-architecture" dpkg --print-architecture)
    string(STRIP "${step_output}" DEB_ARCH)
    run_step("dpkg-architecture" dpkg-architecture -qDEB_HOST_MULTIARCH)
    string(STRIP "${step_output}" TRIPLET)
  endif()
  set(LIBDIR "usr/lib/${TRIPLET}")
  run_step("cpack" cpack -G DEB --config "${BUILD_DIR}/CPackConfig.cmake" -B "${WORK_DIR}")
  set(packages runtime dev)
  if(WITH_TOOLS)
    list(APPEND packages tools)
  endif()
  file(GLOB debs "${WORK_DIR}/*.deb")
  list(LENGTH debs count)
  list(LENGTH packages expected_count)
  if(NOT count EQUAL expected_count)
    message(FATAL_ERROR "expected ${expected_count} packages, got: ${debs}")
  endif()
  # name | Multi-Arch | files | absent | Depends fragments | control members
  foreach(pkg IN LISTS packages)
    if(pkg STREQUAL "runtime")
      set(name libscene-proto1)
      set(multi_arch same)
      set(files "${LIBDIR}/libscene_proto.so.${VERSION}" "${LIBDIR}/libscene_proto.so.1 ")
      set(absent "include/" "scene_proto.pc" "bin/")
      set(depends "libprotobuf-c1 (>= " "libc6 (>= ")
      set(members shlibs symbols triggers)
    elseif(pkg STREQUAL "dev")
      set(name libscene-proto-dev)
      set(multi_arch same)
      set(files "${LIBDIR}/libscene_proto.so " "scene_proto/scene_proto.h" "scene_proto/scene.pb-c.h"
                "share/scene_proto/scene.proto" "${LIBDIR}/pkgconfig/scene_proto.pc"
                "${LIBDIR}/cmake/scene_proto/scene_protoConfig.cmake"
                "${LIBDIR}/cmake/scene_proto/scene_protoConfigVersion.cmake"
                "usr/share/doc/libscene-proto-dev/examples/read_stream.c")
      set(absent "libscene_proto.so.${VERSION}" "bin/")
      set(depends "libscene-proto1 (= ${VERSION}-" "libprotobuf-c-dev" "pkg-config")
      set(members "")
    else()
      set(name scene-proto-tools)
      set(multi_arch foreign)
      set(files "usr/bin/scene-frame" "usr/share/man/man1/scene-frame.1.gz")
      set(absent "libscene_proto.so" "libscene_host")
      set(depends "libscene-proto1 (>= ${VERSION})" "libstdc++6")
      set(members "")
    endif()
    list(APPEND files "usr/share/doc/${name}/copyright" "usr/share/doc/${name}/changelog.Debian.gz")
    file(GLOB deb "${WORK_DIR}/${name}_*.deb")
    if(NOT deb)
      message(FATAL_ERROR "no package ${name} among ${debs}")
    endif()
    run_step("dpkg-deb -f" dpkg-deb -f "${deb}" Package Architecture Multi-Arch Depends)
    set(control "${step_output}")
    expect_contains("${name} control" "${control}" "Package: ${name}")
    expect_contains("${name} control" "${control}" "Architecture: ${DEB_ARCH}")
    expect_contains("${name} control" "${control}" "Multi-Arch: ${multi_arch}")
    foreach(d ${depends})
      expect_contains("${name} Depends" "${control}" "${d}")
    endforeach()
    run_step("dpkg-deb -c" dpkg-deb -c "${deb}")
    set(contents "${step_output}")
    foreach(f ${files})
      expect_contains("${name} contents" "${contents}" "${f}")
    endforeach()
    foreach(f ${absent})
      expect_absent("${name} contents" "${contents}" "${f}")
    endforeach()
    run_step("dpkg-deb -e" dpkg-deb -e "${deb}" "${WORK_DIR}/control-${pkg}")
    foreach(m ${members})
      if(NOT EXISTS "${WORK_DIR}/control-${pkg}/${m}")
        message(FATAL_ERROR "${name} has no control member ${m}")
      endif()
    endforeach()
    # ldconfig runs by the trigger, not from maintainer scripts.
    foreach(m postinst postrm)
      if(EXISTS "${WORK_DIR}/control-${pkg}/${m}")
        message(FATAL_ERROR "${name} has a ${m} script")
      endif()
    endforeach()
  endforeach()
  if(SANITIZED)
    return()
  endif()

  # Unpacked, never installed: a scratch root holding every package.
  set(root "${WORK_DIR}/root")
  foreach(deb IN LISTS debs)
    run_step("dpkg-deb -x" dpkg-deb -x "${deb}" "${root}")
  endforeach()
  check_symbols("${WORK_DIR}/control-runtime/symbols" "${root}/${LIBDIR}/libscene_proto.so.1")

  find_program(LINTIAN lintian)
  if(LINTIAN)
    # Errors and warnings fail; informational tags are listed in docs/packaging.md.
    execute_process(COMMAND ${LINTIAN} --pedantic --display-info ${debs}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    message("lintian --pedantic:\n${out}")
    if(out MATCHES "(^|\n)[EW]: " OR NOT rc EQUAL 0)
      message(FATAL_ERROR "lintian reports errors or warnings (${rc}):\n${out}\n${err}")
    endif()
  elseif("$ENV{SCENE_PROTO_REQUIRE_LINTIAN}" STREQUAL "1")
    message(FATAL_ERROR "lintian is not installed (scripts/install-deps --ci)")
  endif()

  build_consumer("${root}/usr" "${root}/${LIBDIR}" PC_ARGS "--define-variable=prefix=${root}/usr")
  if(NOT WITH_TOOLS)
    return()
  endif()
  run_target("scene-frame --version" "${root}/${LIBDIR}" "${root}/usr/bin/scene-frame" --version)
  expect_contains("scene-frame --version" "${step_output}" "libscene_proto ${VERSION} (linked)")
  run_target("scene-frame demo" "${root}/${LIBDIR}" "${root}/usr/bin/scene-frame" demo
             --frames 3 -o "${WORK_DIR}/demo.bin")
  run_target("scene-frame dump" "${root}/${LIBDIR}" "${root}/usr/bin/scene-frame" dump
             "${WORK_DIR}/demo.bin")
  expect_contains("scene-frame dump" "${step_output}" "frame 2 at byte offset")
else()
  message(FATAL_ERROR "MODE must be consumer or deb")
endif()
