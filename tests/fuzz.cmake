# libFuzzer targets. They are built only in the fuzz tree (fuzz_tree.cmake: clang, sanitizers,
# KELVARA_FUZZ_BUILD=ON), all at once through the target kelvara_fuzzers, and each runs there as a
# test labelled "fuzz" for KELVARA_FUZZ_SECONDS (`make fuzz`). The sanitizer build of the suite
# builds that tree once, as a setup test inside its own build folder, and runs each target for a
# few seconds on its seeds: a smoke run, not a search, so that tree is built unoptimised, which
# compiles three times faster with the sanitizers.
set(KELVARA_FUZZ_SECONDS 5 CACHE STRING "Run time of each fuzz target in the fuzz tree")
set(KELVARA_FUZZ_SMOKE OFF)
if(KELVARA_FUZZ_BUILD)
  add_custom_target(kelvara_fuzzers)
elseif(KELVARA_SANITIZE)
  find_program(KELVARA_FUZZ_CXX NAMES clang++-16)
  if(KELVARA_FUZZ_CXX)
    set(KELVARA_FUZZ_SMOKE ON)
    set(KELVARA_FUZZ_TREE ${CMAKE_BINARY_DIR}/fuzz)
    add_test(NAME fuzz_build
             COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR} -DBINARY=${KELVARA_FUZZ_TREE}
                     -DOPT=-O0 -P ${CMAKE_CURRENT_LIST_DIR}/fuzz_tree.cmake)
    # The build runs jobs of its own: it takes two of ctest's slots.
    set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP kelvara_fuzzers TIMEOUT 1500
                                               PROCESSORS 2 LABELS fuzz)
  else()
    message(STATUS "clang++-16 not found: the fuzz targets are not run")
  endif()
endif()

# kelvara_fuzzer(<name> [SEEDS <other>] LIBS <libs>...): the target fuzz_<name>
# from fuzz_<name>.cpp, its seeds in seeds/<name> (or those of target <other>, whose inputs it
# reads alike); new inputs go to a corpus folder of the fuzz tree, the seeds stay untouched.
function(kelvara_fuzzer name)
  cmake_parse_arguments(F "" "SEEDS" "LIBS" ${ARGN})
  if(NOT F_SEEDS)
    set(F_SEEDS ${name})
  endif()
  if(KELVARA_FUZZ_BUILD)
    add_executable(fuzz_${name} fuzz_${name}.cpp)
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
    add_dependencies(kelvara_fuzzers fuzz_${name})
    set(exe $<TARGET_FILE:fuzz_${name}>)
    set(corpus ${CMAKE_BINARY_DIR}/corpus/${name})
    set(seconds ${KELVARA_FUZZ_SECONDS})
  elseif(KELVARA_FUZZ_SMOKE)
    file(RELATIVE_PATH rel ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_BINARY_DIR})
    set(exe ${KELVARA_FUZZ_TREE}/${rel}/fuzz_${name})
    set(corpus ${KELVARA_FUZZ_TREE}/smoke-corpus/${name})
    set(seconds 5)
  else()
    return()
  endif()
  file(MAKE_DIRECTORY ${corpus})
  add_test(NAME fuzz_${name}
           COMMAND ${exe} -max_total_time=${seconds} -rss_limit_mb=2048 -max_len=4096 ${corpus}
                   ${CMAKE_CURRENT_SOURCE_DIR}/seeds/${F_SEEDS})
  math(EXPR timeout "${seconds} + 120")
  set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
  if(KELVARA_FUZZ_SMOKE)
    set_tests_properties(fuzz_${name} PROPERTIES FIXTURES_REQUIRED kelvara_fuzzers)
  endif()
endfunction()
