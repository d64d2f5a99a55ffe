# Run by cpack after it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS).
#
# CPack 3.25 writes no Multi-Arch field, and for a library in /usr/lib it
# adds postinst and postrm scripts that call ldconfig, where Debian uses the
# ldconfig trigger the runtime package already carries. Each package is
# unpacked, its control file given the field from CPACK_SCENE_PROTO_MULTI_ARCH
# (package=value;...), the ldconfig-only scripts dropped, and rebuilt.
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  endif()
endfunction()

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  run(dpkg-deb -R "${deb}" "${tree}")

  file(STRINGS "${tree}/DEBIAN/control" lines)
  set(multi_arch "")
  set(package "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^Package: (.+)$")
      set(package "${CMAKE_MATCH_1}")
      foreach(entry IN LISTS CPACK_SCENE_PROTO_MULTI_ARCH)
        if(entry MATCHES "^${package}=(.+)$")
          set(multi_arch "${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endif()
  endforeach()
  set(control "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^Multi-Arch:")
      string(APPEND control "${line}\n")
    endif()
    if(line MATCHES "^Architecture:" AND multi_arch)
      string(APPEND control "Multi-Arch: ${multi_arch}\n")
    endif()
  endforeach()
  file(WRITE "${tree}/DEBIAN/control" "${control}")

  # A script that does nothing but run ldconfig goes: the trigger does that.
  foreach(script postinst postrm)
    set(path "${tree}/DEBIAN/${script}")
    if(EXISTS "${path}")
      file(STRINGS "${path}" script_lines)
      list(FILTER script_lines EXCLUDE REGEX
        "^(#!/bin/sh|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|[ \t]*ldconfig|fi|[ \t]*)$")
      if(NOT script_lines)
        file(REMOVE "${path}")
      endif()
    endif()
  endforeach()

  run(dpkg-deb --root-owner-group -Zxz -b "${tree}" "${deb}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
