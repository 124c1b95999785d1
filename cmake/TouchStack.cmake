# Helpers shared by every layer's CMakeLists.txt.
find_package(GTest REQUIRED)

# ts_add_test(<name> SOURCES <files...> LIBS <targets...> [THREADED])
# THREADED suites are also built and run in the ThreadSanitizer tree; the others are not.
function(ts_add_test name)
  cmake_parse_arguments(T "THREADED" "" "SOURCES;LIBS" ${ARGN})
  if(TS_SANITIZE STREQUAL "tsan" AND NOT T_THREADED)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  # gtest_main is a static library: a suite with a main() of its own keeps it.
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gtest GTest::gmock Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_tests_properties(${name} PROPERTIES TIMEOUT 600
    ENVIRONMENT "TS_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data")
endfunction()

# ts_add_bench(<name> SOURCES <files...> LIBS <targets...>)
function(ts_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# ts_add_fuzz(<name> SOURCES <files...> LIBS <targets...> CORPUS <dir>)
function(ts_add_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  set_property(GLOBAL APPEND PROPERTY TS_FUZZ_TARGETS "${name}|${F_CORPUS}")
endfunction()
