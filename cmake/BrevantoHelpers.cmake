# Shared build settings and one-line helpers for tests, fuzzers and benchmarks.

set(BREVANTO_WARNINGS -Wall -Wextra -Wpedantic)

if(BREVANTO_SANITIZE)
  add_compile_options(-fsanitize=${BREVANTO_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${BREVANTO_SANITIZE})
endif()
if(BREVANTO_FUZZ)
  # Every object gets coverage instrumentation; the fuzzer main is linked per target.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# brevanto_library(NAME SOURCES... [LINK libs...]) - one static library per folder.
function(brevanto_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC;PRIVATE" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${BREVANTO_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC} PRIVATE ${ARG_PRIVATE})
endfunction()

# brevanto_gtest(NAME SOURCES... LIBS... [LABELS...] [CLOCK]) - a GoogleTest binary run by ctest.
# brevanto_qtest(NAME SOURCES... LIBS... [LABELS...] [CLOCK]) - a QtTest binary, likewise.
# Both run on the offscreen platform and find their fixtures through TEST_DATA_DIR, whatever the
# working folder; BREVANTO_CLI names the companion program for tests that run it. Each keeps its
# settings and data (a trash, say) in folders of its own in the build tree, never in the user's home.
# CLOCK marks a test that holds playback to the wall clock: it runs alone, as the sound server and
# the timers it measures fall behind on a machine every other test keeps busy.
function(brevanto_test_binary name framework_libs)
  if(BREVANTO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "CLOCK" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BREVANTO_WARNINGS})
  target_compile_definitions(${name} PRIVATE TEST_DATA_DIR="${PROJECT_SOURCE_DIR}/tests/data"
                                             BREVANTO_CLI="$<TARGET_FILE:brevanto-cli>")
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} ${framework_libs})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.config;XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}.data"
    LABELS "${ARG_LABELS}")
  if(ARG_CLOCK)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

function(brevanto_gtest name)
  brevanto_test_binary(${name} "GTest::gtest;GTest::gmock;GTest::gtest_main" ${ARGN})
endfunction()

function(brevanto_qtest name)
  brevanto_test_binary(${name} Qt6::Test ${ARGN})
endfunction()

# brevanto_fuzzer(NAME SOURCES... LIBS...) - a libFuzzer target, built only with BREVANTO_FUZZ.
# scripts/test runs every one of them briefly; build-fuzz/fuzzers/NAME runs one longer.
function(brevanto_fuzzer name)
  if(NOT BREVANTO_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzzers)
endfunction()

# brevanto_bench(NAME SOURCES... LIBS...) - a Google Benchmark binary (run by scripts/bench).
function(brevanto_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${BREVANTO_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()
