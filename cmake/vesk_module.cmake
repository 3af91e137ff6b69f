# vesk_module(NAME [DEPS dep...] [LIBS lib...] [TEST_LIBS lib...] [FUZZ_LIBS lib...])
# Builds the folder it is called from as static library vesk_NAME: every .cpp except *_test.cpp,
# plus the platform backend's sub-folder (win32/ or posix/) when the folder has one.
# DEPS are exactly the modules whose headers the library's sources include (the module_deps test
# holds them to that); TEST_LIBS and FUZZ_LIBS add what only the tests or fuzz targets include.
# The module's *_test.cpp files make one test program, NAME_test, registered with CTest.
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
    target_include_directories(${target} PUBLIC ${VESK_CORE_SRC})
    target_link_libraries(${target} PUBLIC vesk_nlohmann ${M_DEPS} ${M_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${VESK_CORE_SRC})
    target_link_libraries(${target} INTERFACE vesk_nlohmann ${M_DEPS} ${M_LIBS})
  endif()
  if(test_srcs)
    vesk_test(${NAME}_test ${test_srcs} LIBS ${target} ${M_TEST_LIBS})
    # Compiled as one translation unit too: the test headers are parsed once per module.
    set_target_properties(${NAME}_test PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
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
