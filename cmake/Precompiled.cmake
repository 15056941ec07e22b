# Precompiled headers: the Windows and C++ library headers (and GoogleTest's
# for test programs) that nearly every file includes are parsed once per
# target instead of once per file, which was about half of a file's compile
# time. They are named in angle brackets only, so the generated header reads
# the same in every checkout and ccache shares its result between clones
# (tools/build.sh sets the sloppiness ccache needs for it).
option(VELTHARION_PCH "Precompile the Windows, C++ library and GoogleTest headers" ON)

# winsock2.h before windows.h, as the files that need sockets include them.
set(VELTHARION_PCH_HEADERS
  <winsock2.h>
  <windows.h>
  "$<$<COMPILE_LANGUAGE:CXX>:<algorithm>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<atomic>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<cstdint>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<cstring>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<functional>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<map>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<memory>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<mutex>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<string>>"
  "$<$<COMPILE_LANGUAGE:CXX>:<vector>>")

# veltharion_precompile(TARGET [TESTS]): TESTS adds GoogleTest's header.
function(veltharion_precompile target)
  if(NOT VELTHARION_PCH)
    return()
  endif()
  cmake_parse_arguments(P "TESTS" "" "" ${ARGN})
  set(headers ${VELTHARION_PCH_HEADERS})
  if(P_TESTS)
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>")
  endif()
  target_precompile_headers(${target} PRIVATE ${headers})
endfunction()
