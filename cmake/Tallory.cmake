# tallory_library(NAME [DEPS lib...] [EXCLUDE_DIRS dir...] [RECURSE])
#
# One static library per folder: every .cpp beside this CMakeLists (and
# below it with RECURSE) except *_test.cpp and *_fuzz.cpp goes into NAME;
# every *_test.cpp goes into NAME_tests, whose tests ctest discovers.
function(tallory_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;EXCLUDE_DIRS;TEST_DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  foreach(ex ${ARG_EXCLUDE_DIRS})
    list(FILTER all EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${ex}/")
  endforeach()
  set(tests ${all})
  list(FILTER tests INCLUDE REGEX "_test\\.cpp$")
  set(sources ${all})
  list(FILTER sources EXCLUDE REGEX "_(test|fuzz|testing)\\.cpp$")
  set(testing ${all})
  list(FILTER testing INCLUDE REGEX "_testing\\.cpp$")

  if(NOT sources)
    # A folder of headers only still gives a library, so callers link alike.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(sources ${empty})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})

  if(TALLORY_TESTS AND tests)
    add_executable(${name}_tests ${tests} ${testing})
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    # Tests find committed fixtures through the source folder.
    target_compile_definitions(${name}_tests PRIVATE TALLORY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
endfunction()

# tallory_fuzzer(NAME SOURCE LIBS lib... CORPUS dir)
#
# A libFuzzer entry point. Built with -fsanitize=fuzzer under clang; with any
# other compiler a small driver feeds it every file of the corpus, and ctest
# runs that driver so the entry point keeps working on the seed inputs.
function(tallory_fuzzer name source)
  cmake_parse_arguments(ARG "" "CORPUS" "LIBS" ${ARGN})
  if(NOT TALLORY_TESTS)
    return()
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${source})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name} -runs=0 ${ARG_CORPUS})
  else()
    add_executable(${name} ${source} ${PROJECT_SOURCE_DIR}/cmake/fuzz_driver.cpp)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
    add_test(NAME ${name} COMMAND ${name} ${ARG_CORPUS})
  endif()
endfunction()
