# One ctest test per GoogleTest suite. Under Wine each test program's start
# costs over a second on a loaded machine, so a process per test made the
# start-ups most of the run; a suite's tests share one process instead.
# Tests are listed when ctest runs (under Wine), as gtest_discover_tests'
# PRE_TEST mode does, and listed again only when the program changed.
#
# veltharion_add_suites(TARGET
#   [PREFIX text]            before each ctest name
#   [FILTER pattern]         GoogleTest filter: only these tests
#   [TIMEOUT_PER_TEST s]     a suite's time-out is 60 s plus this per test (90)
#   [ISOLATED suite...]      suites whose tests keep a process each, for
#                            tests that need a fresh process
#   [PROPERTIES name value...])
set(_VELTHARION_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(veltharion_add_suites target)
  cmake_parse_arguments(S "" "PREFIX;FILTER;TIMEOUT_PER_TEST" "ISOLATED;PROPERTIES" ${ARGN})
  if(NOT S_TIMEOUT_PER_TEST)
    set(S_TIMEOUT_PER_TEST 90)
  endif()
  get_property(emulator TARGET ${target} PROPERTY CROSSCOMPILING_EMULATOR)
  if(NOT emulator)
    set(emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
  endif()
  set(base "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_${S_PREFIX}")
  set(tests_file "${base}tests.cmake")
  string(CONCAT content
    "if(EXISTS \"$<TARGET_FILE:${target}>\")\n"
    "  if(NOT EXISTS \"${tests_file}\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"$<TARGET_FILE:${target}>\" OR\n"
    "     NOT \"${tests_file}\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\" OR\n"
    "     EXISTS \"${tests_file}.retry\")\n"
    "    include(\"${_VELTHARION_SUITES_SCRIPT}\")\n"
    "    veltharion_list_suites(\n"
    "      EXECUTABLE [==[$<TARGET_FILE:${target}>]==]\n"
    "      EXECUTOR [==[${emulator}]==]\n"
    "      WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "      OUTPUT [==[${tests_file}]==]\n"
    "      PREFIX [==[${S_PREFIX}]==]\n"
    "      FILTER [==[${S_FILTER}]==]\n"
    "      TIMEOUT_PER_TEST [==[${S_TIMEOUT_PER_TEST}]==]\n"
    "      ISOLATED [==[${S_ISOLATED}]==]\n"
    "      PROPERTIES [==[${S_PROPERTIES}]==])\n"
    "  endif()\n"
    "  include(\"${tests_file}\")\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  file(GENERATE OUTPUT "${base}include.cmake" CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${base}include.cmake")
endfunction()

# Runs at ctest time: lists the program's tests and writes the ctest file.
function(veltharion_list_suites)
  cmake_parse_arguments(S "" "EXECUTABLE;WORKING_DIRECTORY;OUTPUT;PREFIX;FILTER;TIMEOUT_PER_TEST"
                        "EXECUTOR;ISOLATED;PROPERTIES" ${ARGN})
  set(list_args --gtest_list_tests)
  if(S_FILTER)
    list(APPEND list_args "--gtest_filter=${S_FILTER}")
  endif()
  execute_process(
    COMMAND ${S_EXECUTOR} "${S_EXECUTABLE}" ${list_args}
    WORKING_DIRECTORY "${S_WORKING_DIRECTORY}"
    TIMEOUT 120
    OUTPUT_VARIABLE output
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  get_filename_component(program "${S_EXECUTABLE}" NAME_WE)
  if(NOT result EQUAL 0)
    # A test that fails with the reason; the next run lists again.
    string(REPLACE "\n" " " errors "${errors}")
    file(WRITE "${S_OUTPUT}"
         "add_test([==[${S_PREFIX}${program}_LIST_FAILED]==] [==[${CMAKE_COMMAND}]==] -E echo "
         "[==[listing the tests failed (${result}): ${errors}]==])\n"
         "set_tests_properties([==[${S_PREFIX}${program}_LIST_FAILED]==] PROPERTIES WILL_FAIL TRUE)\n")
    file(WRITE "${S_OUTPUT}.retry" "")
    return()
  endif()
  file(REMOVE "${S_OUTPUT}.retry")

  # "Suite." (or "Suite.  # TypeParam = ..."), then "  Test" lines.
  string(REPLACE ";" "\\;" output "${output}")
  string(REPLACE "\n" ";" lines "${output}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "\r$" "" line "${line}")
    if(line MATCHES "^([^ #]+)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
      string(MAKE_C_IDENTIFIER "${suite}" key)
      list(APPEND suites "${suite}")
      set(tests_${key} "")
    elseif(suite AND line MATCHES "^  ([^ #]+)( +#.*)?$")
      list(APPEND tests_${key} "${CMAKE_MATCH_1}")
    endif()
  endforeach()

  set(out "")
  foreach(suite IN LISTS suites)
    string(MAKE_C_IDENTIFIER "${suite}" key)
    list(LENGTH tests_${key} count)
    if(count EQUAL 0)
      continue()
    endif()
    list(FIND S_ISOLATED "${suite}" isolated)
    if(NOT isolated EQUAL -1 OR count EQUAL 1)
      foreach(test IN LISTS tests_${key})
        math(EXPR timeout "60 + ${S_TIMEOUT_PER_TEST}")
        _veltharion_suite_entry(out "${S_PREFIX}${suite}.${test}" "${suite}.${test}" ${timeout} ON)
      endforeach()
    else()
      if(S_FILTER)
        # Only the listed tests, not every test of the suite.
        list(TRANSFORM tests_${key} PREPEND "${suite}." OUTPUT_VARIABLE names)
        string(REPLACE ";" ":" filter "${names}")
      else()
        set(filter "${suite}.*")
      endif()
      math(EXPR timeout "60 + ${S_TIMEOUT_PER_TEST} * ${count}")
      _veltharion_suite_entry(out "${S_PREFIX}${suite}" "${filter}" ${timeout} OFF)
    endif()
  endforeach()
  file(WRITE "${S_OUTPUT}" "${out}")
endfunction()

# Appends one ctest test running the tests the filter names.
macro(_veltharion_suite_entry variable name filter timeout single)
  string(APPEND ${variable} "add_test([==[${name}]==]")
  foreach(word IN LISTS S_EXECUTOR)
    string(APPEND ${variable} " [==[${word}]==]")
  endforeach()
  string(APPEND ${variable} " [==[${S_EXECUTABLE}]==] [==[--gtest_filter=${filter}]==])\n"
         "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${S_WORKING_DIRECTORY}]==]"
         " TIMEOUT ${timeout}")
  if("${single}" STREQUAL "ON")
    # A single test that skips itself shows as skipped.
    string(APPEND ${variable} " SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
  endif()
  foreach(word IN LISTS S_PROPERTIES)
    string(APPEND ${variable} " [==[${word}]==]")
  endforeach()
  string(APPEND ${variable} ")\n")
endmacro()
