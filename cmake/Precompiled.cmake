# Precompiled headers: the Windows and C++ library headers (and GoogleTest's
# for test programs) that nearly every file includes are parsed once instead
# of once per file, which was about half of a file's compile time. They are
# named in angle brackets only, so the generated header reads the same in
# every checkout and ccache shares its result between clones (tools/build.sh
# sets the sloppiness ccache needs for it).
#
# One header is built for all libraries and one for all test programs, each
# on a target of its own whose flags are theirs: a header of 160 MB took 10
# to 15 s per target to build.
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

# The compile options of test code, shared by the test programs and their
# header (tests/CMakeLists.txt). Test files are compiled several to a unit,
# where GCC takes each file for a header and warns of every fixture in an
# anonymous namespace (subobject-linkage); in a file of its own that is sound.
set(VELTHARION_TEST_COMPILE_OPTIONS -O1 -Wno-subobject-linkage)

# The target that builds one of the two headers.
function(_veltharion_pch_holder holder tests)
  if(TARGET ${holder})
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/generated/${holder}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// Builds the precompiled header shared by other targets.\n")
  endif()
  add_library(${holder} STATIC "${source}")
  # No definitions beyond the project's: a header built with one is refused
  # by every file compiled without it, while one the header never reads
  # (CURL_STATICLIB) may be added by the files that use it.
  set(headers ${VELTHARION_PCH_HEADERS})
  if(tests)
    target_link_libraries(${holder} PRIVATE Veltharion::gtest)
    target_compile_options(${holder} PRIVATE ${VELTHARION_TEST_COMPILE_OPTIONS})
    list(APPEND headers "$<$<COMPILE_LANGUAGE:CXX>:<gtest/gtest.h>>")
  endif()
  target_precompile_headers(${holder} PRIVATE ${headers})
endfunction()

# veltharion_precompile(TARGET [TESTS]): TESTS adds GoogleTest's header.
function(veltharion_precompile target)
  if(NOT VELTHARION_PCH)
    return()
  endif()
  cmake_parse_arguments(P "TESTS" "" "" ${ARGN})
  if(P_TESTS)
    set(holder veltharion_pch_tests)
  else()
    set(holder veltharion_pch)
  endif()
  _veltharion_pch_holder(${holder} ${P_TESTS})
  target_precompile_headers(${target} REUSE_FROM ${holder})
endfunction()
