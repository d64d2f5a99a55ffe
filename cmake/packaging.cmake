# Installation, pkg-config and CMake package files, and the Debian packages.
#
#   cmake --install <build> [--prefix <dir>]   library with its SONAME links,
#       include/scene_proto/{scene_proto.h,scene.pb-c.h}, share/scene_proto/scene.proto,
#       lib/pkgconfig/scene_proto.pc, lib/cmake/scene_proto/ (scene_proto::scene_proto)
#   cpack -G DEB                               libscene-proto1 (runtime), libscene-proto-dev
#
# The stand-in host library and the tools stay in the build tree.
include(CMakePackageConfigHelpers)

set(SCENE_PROTO_INSTALL_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}/scene_proto")
set(SCENE_PROTO_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/scene_proto")
set(SCENE_PROTO_INSTALL_PKGCONFIGDIR "${CMAKE_INSTALL_LIBDIR}/pkgconfig")

# scene_proto.h includes "scene.pb-c.h": both go into include/scene_proto/,
# and consumers put include/ on their path: #include <scene_proto/scene_proto.h>.
target_include_directories(scene_proto_headers INTERFACE
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

install(TARGETS scene_proto scene_proto_headers EXPORT scene_proto_targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev)
install(FILES "${PROJECT_SOURCE_DIR}/include/scene_proto/scene_proto.h"
              "${PROJECT_SOURCE_DIR}/src/scene.pb-c.h"
  DESTINATION ${SCENE_PROTO_INSTALL_INCLUDEDIR} COMPONENT dev)
# The schema, for consumers that generate their own decoders.
install(FILES "${PROJECT_SOURCE_DIR}/src/scene.proto"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/scene_proto COMPONENT dev)

# CMake package: scene_proto::scene_proto, which brings PkgConfig::PROTOBUF_C along.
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

# pkg-config: relocatable, the prefix is found from the .pc file's own place.
file(RELATIVE_PATH SCENE_PROTO_PC_TO_PREFIX "/${SCENE_PROTO_INSTALL_PKGCONFIGDIR}" "/")
string(REGEX REPLACE "/$" "" SCENE_PROTO_PC_TO_PREFIX "${SCENE_PROTO_PC_TO_PREFIX}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/scene_proto.pc.in"
  "${PROJECT_BINARY_DIR}/scene_proto.pc" @ONLY)
install(FILES "${PROJECT_BINARY_DIR}/scene_proto.pc"
  DESTINATION ${SCENE_PROTO_INSTALL_PKGCONFIGDIR} COMPONENT dev)

# Debian packages: one per component.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME libscene-proto)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "host tracking scene <-> length-prefixed Scene.Scene frames")
set(SCENE_PROTO_PACKAGE_CONTACT "libscene_proto maintainers <maintainers@example.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${SCENE_PROTO_PACKAGE_CONTACT}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libscene-proto1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6, libprotobuf-c1 (>= 1.3.0)")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libscene-proto-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
  "libscene-proto1 (= ${PROJECT_VERSION}), libprotobuf-c-dev (>= 1.3.0)")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "shared library libscene_proto.so.${PROJECT_VERSION_MAJOR}")
set(CPACK_COMPONENT_DEV_DESCRIPTION "headers, schema, pkg-config and CMake files of libscene_proto")
# Debian's architecture names, also for the aarch64 cross build.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
endif()
include(CPack)
