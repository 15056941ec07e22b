# Imported targets for the libraries tools/setup.sh cross-built into its cache.
set(VELTHARION_DEPS_FILE "${CMAKE_SOURCE_DIR}/build/deps-${CMAKE_SYSTEM_PROCESSOR}.cmake"
    CACHE FILEPATH "Library locations written by tools/setup.sh")
if(NOT EXISTS "${VELTHARION_DEPS_FILE}")
  message(FATAL_ERROR "No ${VELTHARION_DEPS_FILE}: run tools/setup.sh first (it builds the libraries and writes that file).")
endif()
include("${VELTHARION_DEPS_FILE}")

# Static imported libraries, so CMake orders each after its users.
function(veltharion_import name location include)
  add_library(${name} STATIC IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION "${location}")
  if(include)
    target_include_directories(${name} INTERFACE "${include}")
  endif()
  target_link_libraries(${name} INTERFACE ${ARGN})
endfunction()

veltharion_import(Veltharion::crypto "${VELTHARION_OPENSSL_DIR}/lib/libcrypto.a" "${VELTHARION_OPENSSL_DIR}/include"
  ws2_32 crypt32 bcrypt advapi32 user32)
veltharion_import(Veltharion::ssl "${VELTHARION_OPENSSL_DIR}/lib/libssl.a" "" Veltharion::crypto)
add_library(Veltharion::openssl INTERFACE IMPORTED GLOBAL)
target_link_libraries(Veltharion::openssl INTERFACE Veltharion::ssl Veltharion::crypto)

veltharion_import(Veltharion::curl "${VELTHARION_CURL_DIR}/lib/libcurl.a" "${VELTHARION_CURL_DIR}/include"
  Veltharion::ssl Veltharion::crypto)
target_compile_definitions(Veltharion::curl INTERFACE CURL_STATICLIB)

veltharion_import(Veltharion::jsoncpp "${VELTHARION_JSONCPP_DIR}/lib/libjsoncpp.a" "${VELTHARION_JSONCPP_DIR}/include")
veltharion_import(Veltharion::sqlite3 "${VELTHARION_SQLITE_DIR}/lib/libsqlite3.a" "${VELTHARION_SQLITE_DIR}/include")

# nlohmann-json and stb_image are header-only.
add_library(Veltharion::headers INTERFACE IMPORTED GLOBAL)
target_include_directories(Veltharion::headers INTERFACE "${VELTHARION_HEADERS_DIR}")

add_library(Veltharion::zlib INTERFACE IMPORTED GLOBAL)
target_link_libraries(Veltharion::zlib INTERFACE z)

# GoogleTest is built only for the architecture that runs the tests.
if(VELTHARION_GTEST_DIR)
  veltharion_import(Veltharion::gtest "${VELTHARION_GTEST_DIR}/lib/libgtest.a" "${VELTHARION_GTEST_DIR}/include")
  veltharion_import(Veltharion::gmock "${VELTHARION_GTEST_DIR}/lib/libgmock.a" "" Veltharion::gtest)
  veltharion_import(Veltharion::gtest_main "${VELTHARION_GTEST_DIR}/lib/libgtest_main.a" "" Veltharion::gmock
    Veltharion::gtest)
endif()

# The 7-Zip engine is loaded at run time from the program's folder.
configure_file("${VELTHARION_7Z_DLL}" "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/7z.dll" COPYONLY)
