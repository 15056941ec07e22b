# Windows on i686, built with mingw-w64.
set(VELTHARION_TARGET_ARCH i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-toolchain.cmake)
