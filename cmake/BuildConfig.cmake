# The build's configuration values: the publisher's hosts and the CA file
# trusted besides the Windows store. They reach the code through BuildConfig.h.
# The default points at the stand-in publisher on loopback; a release build
# must name every host.
option(VELTHARION_RELEASE "Build for players: every host must be a real one" OFF)

set(VELTHARION_API_HOST "127.0.0.1" CACHE STRING "Host (and :port) of the launcher web API")
set(VELTHARION_CDN_HOST "127.0.0.1" CACHE STRING "Host (and :port) of the content network")
set(VELTHARION_COLLECTOR_HOST "127.0.0.1" CACHE STRING "Host (and :port) of the primary telemetry collector")
set(VELTHARION_COLLECTOR_BACKUP_HOST "127.0.0.1" CACHE STRING "Host (and :port) of the secondary telemetry collector")
set(VELTHARION_CA_FILE "standin-ca.pem" CACHE STRING
    "CA file trusted besides the Windows store; a bare name is looked up beside the executable")
# Test hooks: the run-time host overrides from the environment and the answer
# to the test driver's control query. Never in a build for players.
option(VELTHARION_TEST_HOOKS "Test build: hosts from the environment, control query for the test driver" ON)
if(VELTHARION_RELEASE)
  # Shadows the cache entry, so switching the release build off again restores the choice.
  set(VELTHARION_TEST_HOOKS OFF)
endif()
if(VELTHARION_TEST_HOOKS)
  set(VELTHARION_TEST_HOOKS_VALUE true)
else()
  set(VELTHARION_TEST_HOOKS_VALUE false)
endif()
option(VELTHARION_INTERNET_CAFE "Internet-cafe package: its channel record says pc_internet_channel \"1\"" OFF)
if(VELTHARION_INTERNET_CAFE)
  set(VELTHARION_INTERNET_CAFE_VALUE true)
else()
  set(VELTHARION_INTERNET_CAFE_VALUE false)
endif()

if(VELTHARION_RELEASE)
  foreach(var VELTHARION_API_HOST VELTHARION_CDN_HOST VELTHARION_COLLECTOR_HOST VELTHARION_COLLECTOR_BACKUP_HOST)
    if("${${var}}" STREQUAL "" OR "${${var}}" MATCHES "^(127\\.|localhost|\\[::1\\])")
      message(FATAL_ERROR "Release build: ${var} must name the publisher's real host (it is '${${var}}'). Pass -D${var}=host.")
    endif()
  endforeach()
  if("${VELTHARION_CA_FILE}" STREQUAL "" OR "${VELTHARION_CA_FILE}" STREQUAL "standin-ca.pem")
    message(FATAL_ERROR "Release build: VELTHARION_CA_FILE must name the CA file shipped with the launcher (it is '${VELTHARION_CA_FILE}').")
  endif()
endif()

foreach(var VELTHARION_API_HOST VELTHARION_CDN_HOST VELTHARION_COLLECTOR_HOST VELTHARION_COLLECTOR_BACKUP_HOST VELTHARION_CA_FILE)
  if("${${var}}" MATCHES "[\"\\\\]")
    message(FATAL_ERROR "${var} must not contain quotes or backslashes: '${${var}}'")
  endif()
endforeach()

set(VELTHARION_GENERATED_DIR "${CMAKE_BINARY_DIR}/generated")
configure_file("${CMAKE_SOURCE_DIR}/config/BuildConfig.h.in" "${VELTHARION_GENERATED_DIR}/BuildConfig.h" @ONLY)

add_library(build_config INTERFACE)
target_include_directories(build_config INTERFACE "${VELTHARION_GENERATED_DIR}")

# The stand-in's CA travels beside the executables so the default build trusts it.
if(NOT VELTHARION_RELEASE)
  configure_file("${VELTHARION_CA_DIR}/ca.pem" "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${VELTHARION_CA_FILE}" COPYONLY)
endif()
