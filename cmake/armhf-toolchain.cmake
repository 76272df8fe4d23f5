# Cross build for the gateway: 32-bit ARM, hard float, with Debian's
# g++-arm-linux-gnueabihf. Only the core library and ravix-srv are meant to be
# built this way:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/armhf-toolchain.cmake \
#         -DRAVIX_BUILD_TESTS=OFF -DRAVIX_BUILD_BENCH=OFF
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(RAVIX_CROSS_PREFIX arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${RAVIX_CROSS_PREFIX}-gcc)
set(CMAKE_CXX_COMPILER ${RAVIX_CROSS_PREFIX}-g++)

# Libraries and headers come from the cross sysroot (and armhf packages of a
# multiarch install), never from the build machine; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${RAVIX_CROSS_PREFIX} /usr/lib/${RAVIX_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC notes that the way std::vector iterators are passed changed in GCC 7.1;
# the whole program is built with one compiler, so the note says nothing here.
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")
