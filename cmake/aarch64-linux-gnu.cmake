# Cross build for 64-bit Arm Linux on a Debian multiarch host.
#
#   scripts/install-deps --cross
#   cmake -S . -B build/aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
#   cmake --build build/aarch64 -j"$(nproc)"
#   ctest --test-dir build/aarch64 -LE fork     # runs the tests under qemu-aarch64
#
# Compilers: Debian's aarch64-linux-gnu-gcc/g++. Libraries and their
# pkg-config files: the arm64 multiarch packages (libprotobuf-c-dev:arm64,
# libgtest-dev:arm64) under /usr/lib/aarch64-linux-gnu. Programs run at build
# time (protoc-c, protoc) are the host's own.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Headers live in /usr/include for every architecture; libraries and CMake
# package files are found through CMAKE_LIBRARY_ARCHITECTURE. Build-time
# programs come from the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config sees only the arm64 .pc files (and the architecture-neutral ones).
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# ctest, and gtest_discover_tests at build time, run the arm64 binaries
# through the emulator with the cross sysroot's loader and libc.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
