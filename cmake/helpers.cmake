find_package(GTest REQUIRED)
include(GoogleTest)

# pm_add_test(NAME SOURCES... LIBS ...): one GoogleTest executable, its cases
# registered with CTest one by one.
function(pm_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  if(CMAKE_CROSSCOMPILING)
    # Under an emulator (Wine) every start is costly: one test per executable.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()

# pm_add_fuzzer(NAME SOURCE CORPUS LIBS ...): a libFuzzer target, built only
# with PLURIMET_FUZZ under clang. CTest runs it for PLURIMET_FUZZ_SECONDS from
# the committed corpus (label "fuzz").
set(PLURIMET_FUZZ_SECONDS 60 CACHE STRING "Seconds each fuzz target runs under CTest")
function(pm_add_fuzzer name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS" "LIBS" ${ARGN})
  if(NOT PLURIMET_FUZZ)
    return()
  endif()
  add_executable(${name} ${F_SOURCE})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(work ${CMAKE_BINARY_DIR}/fuzz-work/${name})
  add_test(NAME ${name}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   $<TARGET_FILE:${name}> -max_total_time=${PLURIMET_FUZZ_SECONDS}
                   -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                   ${work} ${F_CORPUS})
  set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 900)
  file(MAKE_DIRECTORY ${work})
endfunction()

# The fuzz targets need their libraries built with coverage instrumentation.
if(PLURIMET_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()
