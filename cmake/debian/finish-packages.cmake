# Run by cpack after it has built the Debian packages (CPACK_POST_BUILD_SCRIPTS).
#
# CPack 3.25 writes no Multi-Arch field, for a library in /usr/lib it adds
# postinst and postrm scripts that call ldconfig, where Debian uses the
# ldconfig trigger the runtime package already carries, and it strips less
# than Debian does. Each package is unpacked, its control file given the
# field from CPACK_SCENE_PROTO_MULTI_ARCH (package=value;...), the
# ldconfig-only scripts dropped, its ELF files stripped with
# CPACK_SCENE_PROTO_STRIP as dh_strip does, and rebuilt.
cmake_minimum_required(VERSION 3.25)

include("${CMAKE_CURRENT_LIST_DIR}/../script_helpers.cmake")

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT deb MATCHES "\\.deb$")
    continue()
  endif()
  set(tree "${deb}.tree")
  file(REMOVE_RECURSE "${tree}")
  run_step("unpack ${deb}" dpkg-deb -R "${deb}" "${tree}")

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

  # Strip as Debian does (dh_strip): CPack's plain strip keeps the compiler's
  # .comment section. md5sums is rewritten for the files that changed.
  file(STRINGS "${tree}/DEBIAN/md5sums" sums)
  set(md5sums "")
  foreach(entry IN LISTS sums)
    string(REGEX REPLACE "^[0-9a-f]+  " "" path "${entry}")
    file(READ "${tree}/${path}" magic LIMIT 4 HEX)
    if(magic STREQUAL "7f454c46" AND CPACK_SCENE_PROTO_STRIP)
      set(how "")
      if(path MATCHES "\\.so(\\.[0-9]+)*$")
        set(how --strip-unneeded)
      endif()
      run_step("strip ${path}" "${CPACK_SCENE_PROTO_STRIP}" --remove-section=.comment
               --remove-section=.note ${how} "${tree}/${path}")
    endif()
    file(MD5 "${tree}/${path}" sum)
    string(APPEND md5sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")

  run_step("pack ${deb}" dpkg-deb --root-owner-group -Zxz -b "${tree}" "${deb}")
  file(REMOVE_RECURSE "${tree}")
endforeach()
