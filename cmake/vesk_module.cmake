# vesk_module(NAME [DEPS dep...] [LIBS lib...] [TEST_LIBS lib...] [FUZZ_LIBS lib...])
# Builds the folder it is called from as static library vesk_NAME: every .cpp except *_test.cpp,
# plus the platform backend's sub-folder (win32/ or posix/) when the folder has one.
# DEPS are exactly the modules whose headers the library's sources include (the module_deps test
# holds them to that); TEST_LIBS and FUZZ_LIBS add what only the tests or fuzz targets include.
# The module's *_test.cpp files make one test program, NAME_test, registered with CTest. In the
# fuzz build (VESK_FUZZ) each fuzz/*_fuzz.cpp is a libFuzzer program of its own.
function(vesk_module NAME)
  cmake_parse_arguments(M "" "" "DEPS;LIBS;TEST_LIBS;FUZZ_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(WIN32)
    set(backend win32)
  else()
    set(backend posix)
  endif()
  file(GLOB backend_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${backend}/*.cpp)
  list(APPEND srcs ${backend_srcs})
  set(lib_srcs)
  set(test_srcs)
  foreach(f IN LISTS srcs)
    if(f MATCHES "_test\\.cpp$")
      list(APPEND test_srcs ${f})
    else()
      list(APPEND lib_srcs ${f})
    endif()
  endforeach()
  set(target vesk_${NAME})
  if(lib_srcs)
    add_library(${target} STATIC ${lib_srcs})
    # One translation unit per module: the JSON templates are then instantiated once per module
    # rather than once per file, which is most of the build time.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    vesk_use_pch(${target})
    target_include_directories(${target} PUBLIC ${VESK_CORE_SRC})
    target_link_libraries(${target} PUBLIC vesk_nlohmann ${M_DEPS} ${M_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${VESK_CORE_SRC})
    target_link_libraries(${target} INTERFACE vesk_nlohmann ${M_DEPS} ${M_LIBS})
  endif()
  if(test_srcs AND BUILD_TESTING)
    vesk_test(${NAME}_test ${test_srcs} LIBS ${target} ${M_TEST_LIBS})
    # Compiled as one translation unit too: the test headers are parsed once per module.
    set_target_properties(${NAME}_test PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
  endif()
  if(VESK_FUZZ)
    file(GLOB fuzz_srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*_fuzz.cpp)
    foreach(src IN LISTS fuzz_srcs)
      get_filename_component(fuzz_name ${src} NAME_WE)
      vesk_fuzz_target(${fuzz_name} ${src} LIBS ${target} ${M_FUZZ_LIBS})
    endforeach()
  endif()
endfunction()

# vesk_test(NAME source... [LIBS lib...]): one GoogleTest program, one CTest entry.
function(vesk_test NAME)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  add_executable(${NAME} ${T_UNPARSED_ARGUMENTS})
  # Test code gains nothing from optimisation, and it is most of what CI compiles. At -O0
  # MinGW's g++ emits type_info::operator== out of line, which the static libstdc++ also
  # defines; both are the same function, so the linker may keep either.
  target_compile_options(${NAME} PRIVATE -O0)
  if(MINGW)
    target_link_options(${NAME} PRIVATE -Wl,--allow-multiple-definition)
  endif()
  target_link_libraries(${NAME} PRIVATE ${T_LIBS} vesk_gtest)
  add_test(NAME ${NAME} COMMAND ${NAME})
  set_tests_properties(${NAME} PROPERTIES TIMEOUT 300)
endfunction()

# split_test_entries(PROGRAM NAME FILTER [NAME FILTER]...): the tests of a vesk_test program in
# several CTest entries, so that none comes near the time limit on a loaded machine, Wine's the
# slowest: for each NAME FILTER pair the entry PROGRAM_NAME runs the tests that the gtest filter
# FILTER selects, and the program's own entry all the others.
function(split_test_entries program)
  set(taken "")
  while(ARGN)
    list(POP_FRONT ARGN name filter)
    add_test(NAME ${program}_${name} COMMAND ${program})
    set_tests_properties(${program}_${name} PROPERTIES TIMEOUT 300
      ENVIRONMENT "GTEST_FILTER=${filter}")
    list(APPEND taken ${filter})
  endwhile()
  list(JOIN taken ":" taken)
  set_tests_properties(${program} PROPERTIES ENVIRONMENT "GTEST_FILTER=-${taken}")
endfunction()

# vesk_fuzz_target(NAME source... [LIBS lib...]): one libFuzzer program in bin/, listed in
# fuzz_targets.txt of the build folder, which fuzz/run.sh runs.
function(vesk_fuzz_target NAME)
  cmake_parse_arguments(F "" "" "LIBS" ${ARGN})
  add_executable(${NAME} ${F_UNPARSED_ARGUMENTS})
  # Built by `all` even where the modules it links are not.
  set_target_properties(${NAME} PROPERTIES EXCLUDE_FROM_ALL OFF)
  target_link_options(${NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${NAME} PRIVATE ${F_LIBS})
  vesk_use_pch(${NAME})
  set_property(GLOBAL APPEND PROPERTY VESK_FUZZ_TARGETS ${NAME})
endfunction()

# nlohmann/json precompiled for the fuzz build: clang reads its PCH (about 20 MB) lazily, in well
# under half the time of parsing json.hpp. g++ 12 maps its whole PCH (about 100 MB) into every
# compilation: with PCHs for JSON and GoogleTest the g++ builds took more CPU time, not less, so
# they take none. Made once by a small target of its own, with the modules' and fuzz targets'
# flags, and reused by them.
function(vesk_use_pch TARGET)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  if(NOT TARGET vesk_pch)
    set(empty ${CMAKE_BINARY_DIR}/pch/empty.cpp)
    file(CONFIGURE OUTPUT ${empty} CONTENT "")
    add_library(vesk_pch STATIC EXCLUDE_FROM_ALL ${empty})
    target_link_libraries(vesk_pch PRIVATE vesk_nlohmann)
    target_precompile_headers(vesk_pch PRIVATE <nlohmann/json.hpp>)
  endif()
  target_precompile_headers(${TARGET} REUSE_FROM vesk_pch)
endfunction()

# ccache caches a compilation that takes a PCH only when told to trust the PCH's macros and times.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros
      ${CMAKE_CXX_COMPILER_LAUNCHER})
endif()
