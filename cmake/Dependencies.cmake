# Imported targets for the libraries tools/setup.sh cross-built into its cache.
set(VELTHARION_DEPS_FILE "${CMAKE_SOURCE_DIR}/build/deps-${CMAKE_SYSTEM_PROCESSOR}.cmake"
    CACHE FILEPATH "Library locations written by tools/setup.sh")
if(NOT EXISTS "${VELTHARION_DEPS_FILE}")
  message(FATAL_ERROR "No ${VELTHARION_DEPS_FILE}: run tools/setup.sh first (it builds the libraries and writes that file).")
endif()
include("${VELTHARION_DEPS_FILE}")

set(windows_net_libs ws2_32 crypt32 bcrypt advapi32 user32)

add_library(Veltharion::openssl INTERFACE IMPORTED)
target_include_directories(Veltharion::openssl INTERFACE "${VELTHARION_OPENSSL_DIR}/include")
target_link_libraries(Veltharion::openssl INTERFACE
  "${VELTHARION_OPENSSL_DIR}/lib/libssl.a" "${VELTHARION_OPENSSL_DIR}/lib/libcrypto.a" ${windows_net_libs})

add_library(Veltharion::curl INTERFACE IMPORTED)
target_include_directories(Veltharion::curl INTERFACE "${VELTHARION_CURL_DIR}/include")
target_compile_definitions(Veltharion::curl INTERFACE CURL_STATICLIB)
target_link_libraries(Veltharion::curl INTERFACE "${VELTHARION_CURL_DIR}/lib/libcurl.a" Veltharion::openssl)

add_library(Veltharion::jsoncpp INTERFACE IMPORTED)
target_include_directories(Veltharion::jsoncpp INTERFACE "${VELTHARION_JSONCPP_DIR}/include")
target_link_libraries(Veltharion::jsoncpp INTERFACE "${VELTHARION_JSONCPP_DIR}/lib/libjsoncpp.a")

add_library(Veltharion::sqlite3 INTERFACE IMPORTED)
target_include_directories(Veltharion::sqlite3 INTERFACE "${VELTHARION_SQLITE_DIR}/include")
target_link_libraries(Veltharion::sqlite3 INTERFACE "${VELTHARION_SQLITE_DIR}/lib/libsqlite3.a")

# nlohmann-json and stb_image are header-only.
add_library(Veltharion::headers INTERFACE IMPORTED)
target_include_directories(Veltharion::headers INTERFACE "${VELTHARION_HEADERS_DIR}")

add_library(Veltharion::zlib INTERFACE IMPORTED)
target_link_libraries(Veltharion::zlib INTERFACE z)

add_library(Veltharion::gtest INTERFACE IMPORTED)
target_include_directories(Veltharion::gtest INTERFACE "${VELTHARION_GTEST_DIR}/include")
target_link_libraries(Veltharion::gtest INTERFACE
  "${VELTHARION_GTEST_DIR}/lib/libgmock.a" "${VELTHARION_GTEST_DIR}/lib/libgtest.a")

add_library(Veltharion::gtest_main INTERFACE IMPORTED)
target_link_libraries(Veltharion::gtest_main INTERFACE
  "${VELTHARION_GTEST_DIR}/lib/libgtest_main.a" Veltharion::gtest)

# The 7-Zip engine is loaded at run time from the program's folder.
configure_file("${VELTHARION_7Z_DLL}" "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/7z.dll" COPYONLY)
