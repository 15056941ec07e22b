# Windows on x86_64, built with mingw-w64.
set(VELTHARION_TARGET_ARCH x86_64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
