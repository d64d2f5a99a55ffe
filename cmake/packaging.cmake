# Installation, pkg-config and CMake package files, and the Debian packages.
#
#   cmake --install <build> [--prefix <dir>]   library with its SONAME links in
#       lib/<multiarch triplet>/, include/scene_proto/{scene_proto.h,scene.pb-c.h},
#       share/scene_proto/scene.proto, <libdir>/pkgconfig/scene_proto.pc,
#       <libdir>/cmake/scene_proto/ (scene_proto::scene_proto), bin/scene-frame
#       with its manual page, the documentation examples, and each package's
#       copyright and changelog
#   cpack -G DEB                               libscene-proto1 (runtime),
#       libscene-proto-dev (dev), scene-proto-tools (tools)
#
# The Debian metadata (copyright, changelog, symbols, trigger) is in
# cmake/debian/; docs/packaging.md says what each package holds and why.
include(CMakePackageConfigHelpers)

set(SCENE_PROTO_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/scene_proto")
set(SCENE_PROTO_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/scene_proto")
set(SCENE_PROTO_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
set(SCENE_PROTO_DEBIAN_DIR "${CMAKE_CURRENT_LIST_DIR}/debian")
set(SCENE_PROTO_DEB_REVISION 1)
set(SCENE_PROTO_DEB_VERSION "${PROJECT_VERSION}-${SCENE_PROTO_DEB_REVISION}")

# Package names by install component.
set(SCENE_PROTO_PACKAGE_runtime libscene-proto${PROJECT_VERSION_MAJOR})
set(SCENE_PROTO_PACKAGE_dev libscene-proto-dev)
set(SCENE_PROTO_PACKAGE_tools scene-proto-tools)
set(SCENE_PROTO_COMPONENTS runtime dev)
if(TARGET scene-frame)
  list(APPEND SCENE_PROTO_COMPONENTS tools)
endif()

# scene_proto.h includes "scene.pb-c.h": both go into include/scene_proto/,
# and consumers put include/ on their path: #include <scene_proto/scene_proto.h>.
# Release 1.0 put include/scene_proto/ itself on the path (<scene_proto.h>);
# it stays there too, so that code written against 1.0 keeps building.
target_include_directories(scene_proto_headers INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>
  $<INSTALL_INTERFACE:${SCENE_PROTO_INSTALL_INCLUDEDIR}>)

install(TARGETS scene_proto scene_proto_headers EXPORT scene_proto_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/include/scene_proto/scene_proto.h"
              "${PROJECT_SOURCE_DIR}/include/scene_proto/scene.pb-c.h"
  DESTINATION ${SCENE_PROTO_INSTALL_INCLUDEDIR} COMPONENT dev)
# The schema, for consumers that generate their own decoders.
install(FILES "${PROJECT_SOURCE_DIR}/src/scene.proto"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/scene_proto COMPONENT dev)

# CMake package: scene_proto::scene_proto, which brings protobuf-c along
# (through pkg-config when there is one, else by its header and library).
install(EXPORT scene_proto_targets NAMESPACE scene_proto:: FILE scene_protoTargets.cmake
  DESTINATION ${SCENE_PROTO_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/scene_protoConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/scene_protoConfig.cmake"
  INSTALL_DESTINATION ${SCENE_PROTO_INSTALL_CMAKEDIR})
write_basic_package_version_file("${PROJECT_BINARY_DIR}/scene_protoConfigVersion.cmake"
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/scene_protoConfig.cmake"
              "${PROJECT_BINARY_DIR}/scene_protoConfigVersion.cmake"
  DESTINATION ${SCENE_PROTO_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: written at install time with the prefix actually installed to
# (cmake --install --prefix, or /usr in the packages), so that every path in
# it is absolute and normalised. A tree unpacked elsewhere is read with
# pkg-config --define-variable=prefix=<root>/usr.
set(SCENE_PROTO_PC_IN "${CMAKE_CURRENT_LIST_DIR}/scene_proto.pc.in")
set(SCENE_PROTO_PC_OUT "${PROJECT_BINARY_DIR}/pkgconfig/scene_proto.pc")
install(CODE "
  set(PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  foreach(dir PC_LIBDIR PC_INCLUDEDIR)
    if(NOT IS_ABSOLUTE \"\${\${dir}}\")
      set(\${dir} \"\\\${prefix}/\${\${dir}}\")
    endif()
  endforeach()
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${SCENE_PROTO_PC_IN}\" \"${SCENE_PROTO_PC_OUT}\" @ONLY)
" COMPONENT dev)
install(FILES "${SCENE_PROTO_PC_OUT}" DESTINATION ${SCENE_PROTO_INSTALL_PKGCONFIGDIR} COMPONENT dev)

# gzip -9n: maximal compression, no name or time stamp, the same bytes on
# every build and architecture.
function(scene_proto_gzip source output)
  get_filename_component(dir "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  execute_process(COMMAND gzip -9nc INPUT_FILE "${source}" OUTPUT_FILE "${output}"
    RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip ${source} failed")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source}")
endfunction()

# The tool, with its host linked in (tools/CMakeLists.txt), and its manual page.
if(TARGET scene-frame)
  install(TARGETS scene-frame RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  configure_file("${PROJECT_SOURCE_DIR}/tools/scene-frame.1"
    "${PROJECT_BINARY_DIR}/man/scene-frame.1" @ONLY)
  scene_proto_gzip("${PROJECT_BINARY_DIR}/man/scene-frame.1"
    "${PROJECT_BINARY_DIR}/man/scene-frame.1.gz")
  install(FILES "${PROJECT_BINARY_DIR}/man/scene-frame.1.gz"
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()

# Every package carries the licence and the changelog in /usr/share/doc/<package>.
# A new version needs its changelog entry first.
file(STRINGS "${SCENE_PROTO_DEBIAN_DIR}/changelog" SCENE_PROTO_CHANGELOG_TOP LIMIT_COUNT 1)
if(NOT SCENE_PROTO_CHANGELOG_TOP MATCHES "^libscene-proto \\(${SCENE_PROTO_DEB_VERSION}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog starts with '${SCENE_PROTO_CHANGELOG_TOP}', "
                      "not an entry for ${SCENE_PROTO_DEB_VERSION}")
endif()
scene_proto_gzip("${SCENE_PROTO_DEBIAN_DIR}/changelog"
  "${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz")
foreach(component IN LISTS SCENE_PROTO_COMPONENTS)
  install(FILES "${SCENE_PROTO_DEBIAN_DIR}/copyright"
                "${PROJECT_BINARY_DIR}/debian/changelog.Debian.gz"
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${SCENE_PROTO_PACKAGE_${component}}
    COMPONENT ${component})
endforeach()

# Control files of the runtime package. The shlibs line asks for the version
# that added the newest symbols; the symbols file names every export with
# its version node and the release that introduced it.
set(SCENE_PROTO_DEB_CONTROL "${PROJECT_BINARY_DIR}/debian/${SCENE_PROTO_PACKAGE_runtime}/DEBIAN")
file(MAKE_DIRECTORY "${SCENE_PROTO_DEB_CONTROL}")
file(WRITE "${SCENE_PROTO_DEB_CONTROL}/shlibs.new"
  "libscene_proto ${PROJECT_VERSION_MAJOR} ${SCENE_PROTO_PACKAGE_runtime} (>= ${PROJECT_VERSION})\n")
file(COPY_FILE "${SCENE_PROTO_DEB_CONTROL}/shlibs.new" "${SCENE_PROTO_DEB_CONTROL}/shlibs"
  ONLY_IF_DIFFERENT)
file(REMOVE "${SCENE_PROTO_DEB_CONTROL}/shlibs.new")
foreach(f symbols triggers)
  configure_file("${SCENE_PROTO_DEBIAN_DIR}/${SCENE_PROTO_PACKAGE_runtime}.${f}"
    "${SCENE_PROTO_DEB_CONTROL}/${f}" COPYONLY)
endforeach()
# dpkg-shlibdeps finds libscene_proto.so.1 for the tool in this staged
# package tree, and its dependency in the symbols file beside it.
set(SCENE_PROTO_DEB_STAGED_LIBDIR
  "${PROJECT_BINARY_DIR}/debian/${SCENE_PROTO_PACKAGE_runtime}/${CMAKE_INSTALL_LIBDIR}")
add_custom_target(scene_proto_deb_stage ALL
  COMMAND ${CMAKE_COMMAND} -E make_directory "${SCENE_PROTO_DEB_STAGED_LIBDIR}"
  COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:scene_proto>"
          "${SCENE_PROTO_DEB_STAGED_LIBDIR}/$<TARGET_SONAME_FILE_NAME:scene_proto>"
  DEPENDS scene_proto
  VERBATIM)

# Debian packages: one per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libscene-proto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(SCENE_PROTO_PACKAGE_CONTACT "libscene_proto maintainers <maintainers@example.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${SCENE_PROTO_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
# Install with the real prefix (/usr) under DESTDIR, so that the .pc file
# written at install time names /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${SCENE_PROTO_COMPONENTS})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${SCENE_PROTO_DEB_REVISION})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${SCENE_PROTO_DEB_STAGED_LIBDIR}")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
foreach(component IN LISTS SCENE_PROTO_COMPONENTS)
  string(TOUPPER "${component}" C)
  set(CPACK_DEBIAN_${C}_PACKAGE_NAME ${SCENE_PROTO_PACKAGE_${component}})
endforeach()

set(SCENE_PROTO_DESCRIPTION_TAIL
  "libscene_proto turns a host application's in-memory tracking scene (objects
and events whose measurements are fixed-point integers) into a frame: a
4-byte big-endian length followed by one Protocol Buffers message
Scene.Scene, and back, and bounds the size of a scene's frame.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
  "${SCENE_PROTO_DEB_CONTROL}/shlibs;${SCENE_PROTO_DEB_CONTROL}/symbols;${SCENE_PROTO_DEB_CONTROL}/triggers")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "scene frame codec library
${SCENE_PROTO_DESCRIPTION_TAIL}
.
This package holds the shared library libscene_proto.so.${PROJECT_VERSION_MAJOR}.")

set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# What the CMake and pkg-config files need: the library of this very build,
# protobuf-c's headers and .pc file, and a pkg-config program for the .pc file.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "${SCENE_PROTO_PACKAGE_runtime} (= ${SCENE_PROTO_DEB_VERSION}), libprotobuf-c-dev (>= 1.3.0), pkgconf | pkg-config")
set(CPACK_DEBIAN_DEV_DESCRIPTION "scene frame codec library - development files
${SCENE_PROTO_DESCRIPTION_TAIL}
.
This package holds the headers, the message schema, the pkg-config file and
the CMake package (scene_proto::scene_proto).")

set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "scene frame codec library - scene-frame tool
${SCENE_PROTO_DESCRIPTION_TAIL}
.
This package holds scene-frame, which writes synthetic streams of frames,
prints streams as text or JSON, and turns JSON scenes back into frames.")

# CPack writes neither Multi-Arch nor ldconfig triggers: the packages are
# finished by finish-packages.cmake (Multi-Arch field, the trigger in place of
# maintainer scripts that call ldconfig, stripping as Debian does).
set(CPACK_SCENE_PROTO_MULTI_ARCH
  "${SCENE_PROTO_PACKAGE_runtime}=same;${SCENE_PROTO_PACKAGE_dev}=same;${SCENE_PROTO_PACKAGE_tools}=foreign")
set(CPACK_SCENE_PROTO_STRIP "${CMAKE_STRIP}")
set(CPACK_POST_BUILD_SCRIPTS "${SCENE_PROTO_DEBIAN_DIR}/finish-packages.cmake")

# Debian's architecture names, also for the aarch64 cross build.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
include(CPack)
