# Test registration.
#
# One GoogleTest program per component. Tests are labelled by their suite
# name: suites starting with "Slow" get label `slow` (left out of
# scripts/test), suites starting with "Integration" get `integration`, the rest
# `unit`.
include(GoogleTest)

function(qz_add_gtest target)
  cmake_parse_arguments(ARG "" "WORKING_DIRECTORY;TIMEOUT" "" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  foreach(kind unit integration slow)
    if(kind STREQUAL "unit")
      set(filter "-Slow*:Integration*")
    elseif(kind STREQUAL "integration")
      set(filter "Integration*")
    else()
      set(filter "Slow*")
    endif()
    gtest_discover_tests(${target}
      TEST_FILTER ${filter}
      WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60
      TEST_LIST _qz_${kind}_tests
      PROPERTIES LABELS ${kind} TIMEOUT ${ARG_TIMEOUT})
  endforeach()
endfunction()

# A libFuzzer target: built only with QZ_FUZZ=ON; registered as a short run
# with label `fuzz` over its corpus folder (if any), with libFuzzer's ARGS.
function(qz_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS;SECONDS" "SOURCES;LIBS;ARGS" ${ARGN})
  if(NOT QZ_FUZZ)
    return()
  endif()
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(NOT TARGET qz_fuzzers)
    add_custom_target(qz_fuzzers)
  endif()
  add_dependencies(qz_fuzzers ${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set(corpus_args)
  if(ARG_CORPUS)
    set(corpus_args ${ARG_CORPUS})
  endif()
  add_test(NAME fuzz.${name}
    COMMAND ${name} -max_total_time=${ARG_SECONDS} -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 ${ARG_ARGS} ${corpus_args})
  set_tests_properties(fuzz.${name} PROPERTIES LABELS fuzz TIMEOUT 300)
endfunction()
