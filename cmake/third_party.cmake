# nlohmann/json: header-only. For the MinGW build the include path must hold only nlohmann/,
# never all of /usr/include, so copy the folder into the build tree.
find_path(VESK_NLOHMANN_ROOT nlohmann/json.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(VESK_NLOHMANN_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
file(COPY ${VESK_NLOHMANN_ROOT}/nlohmann DESTINATION ${VESK_NLOHMANN_INCLUDE})
add_library(vesk_nlohmann INTERFACE)
target_include_directories(vesk_nlohmann SYSTEM INTERFACE ${VESK_NLOHMANN_INCLUDE})

# GoogleTest: the distribution's prebuilt libraries natively; built from source for MinGW.
if(WIN32)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  add_library(vesk_gtest INTERFACE)
  target_link_libraries(vesk_gtest INTERFACE gtest gmock gtest_main)
else()
  find_package(GTest REQUIRED)
  # Static libcrypto and libstdc++: every command is a fresh process, and dynamic linking was
  # a large share of its start-up time.
  set(OPENSSL_USE_STATIC_LIBS TRUE)
  find_package(OpenSSL REQUIRED)
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -static-libstdc++ -static-libgcc")
  find_package(Threads REQUIRED)
  add_library(vesk_gtest INTERFACE)
  target_link_libraries(vesk_gtest INTERFACE GTest::gtest GTest::gmock GTest::gtest_main)
endif()
