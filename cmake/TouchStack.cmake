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

# ---- layer check: the static libraries link one way only ----
# Rank of each layer folder, lowest first; a library may link only libraries of its own rank
# or below. The longest matching folder decides. Targets listed in TS_LAYER_TARGET_RANKS sit
# in a lower folder but stand above the stack (the host client calls the skeleton).
set(TS_LAYER_RANKS
  platform=0
  utils=1
  fwk/base=1
  touchdriver=2
  tafe/revo/hal=3
  algo=4
  palpa=4
  tafe/revo/controller=5
  fwk=6
  aue=7
  rpc=8
  stack=9
  sim=9
  tools=9
  config=9)
set(TS_LAYER_TARGET_RANKS calyx_client=9 calyx_client_core=9)

function(ts_layer_rank target out_rank out_folder)
  foreach(entry IN LISTS TS_LAYER_TARGET_RANKS)
    string(REPLACE "=" ";" kv "${entry}")
    list(GET kv 0 name)
    list(GET kv 1 rank)
    if(name STREQUAL target)
      set(${out_rank} ${rank} PARENT_SCOPE)
      set(${out_folder} "host side" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  get_target_property(dir ${target} SOURCE_DIR)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${dir})
  set(best_len -1)
  set(best_rank "")
  set(best_folder "")
  foreach(entry IN LISTS TS_LAYER_RANKS)
    string(REPLACE "=" ";" kv "${entry}")
    list(GET kv 0 folder)
    list(GET kv 1 rank)
    string(LENGTH "${folder}" len)
    if((rel STREQUAL folder OR rel MATCHES "^${folder}/") AND len GREATER best_len)
      set(best_len ${len})
      set(best_rank ${rank})
      set(best_folder ${folder})
    endif()
  endforeach()
  set(${out_rank} "${best_rank}" PARENT_SCOPE)
  set(${out_folder} "${best_folder}" PARENT_SCOPE)
endfunction()

function(ts_collect_targets dir out)
  get_property(here DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subs)
    ts_collect_targets(${sub} more)
    list(APPEND here ${more})
  endforeach()
  set(${out} ${here} PARENT_SCOPE)
endfunction()

# Fails the configuration when a library links a layer above its own.
function(ts_check_layer_links)
  ts_collect_targets(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|OBJECT|INTERFACE)_LIBRARY$")
      continue()
    endif()
    ts_layer_rank(${t} rank folder)
    if(rank STREQUAL "")
      continue()
    endif()
    set(deps "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${t} LINK_LIBRARIES)
      if(direct)
        list(APPEND deps ${direct})
      endif()
    endif()
    get_target_property(iface ${t} INTERFACE_LINK_LIBRARIES)
    if(iface)
      list(APPEND deps ${iface})
    endif()
    foreach(d IN LISTS deps)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" d "${d}")
      if(NOT TARGET ${d})
        continue()
      endif()
      get_target_property(imported ${d} IMPORTED)
      if(imported)
        continue()
      endif()
      ts_layer_rank(${d} drank dfolder)
      if(NOT drank STREQUAL "" AND drank GREATER rank)
        message(FATAL_ERROR "layer check: ${t} (${folder}) links ${d} (${dfolder}), a layer above it")
      endif()
    endforeach()
  endforeach()
endfunction()
