# Configures and builds the fuzz tree: a clang build of the source tree with the sanitizers and
# libFuzzer's coverage (libFuzzer needs clang), holding every fuzz target of the suite. Used by the
# sanitizer build's smoke run and by `make fuzz`.
#   cmake -DSOURCE=<repo> -DBINARY=<fuzz tree> [-DSECONDS=<run time of each target>]
#         [-DOPT=<optimisation flag, -O1 unless given>] -P fuzz_tree.cmake
# The build runs CMAKE_BUILD_PARALLEL_LEVEL jobs when that is set, one a core otherwise.
find_program(FUZZ_CC NAMES clang-16)
find_program(FUZZ_CXX NAMES clang++-16)
if(NOT FUZZ_CC OR NOT FUZZ_CXX)
  message(FATAL_ERROR "the fuzz targets need clang-16 and clang++-16")
endif()
if(NOT SECONDS)
  set(SECONDS 5)
endif()
if(NOT OPT)
  set(OPT -O1)
endif()
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY}
          -DCMAKE_C_COMPILER=${FUZZ_CC} -DCMAKE_CXX_COMPILER=${FUZZ_CXX}
          -DCMAKE_BUILD_TYPE=None -DKELVARA_SANITIZE=ON -DKELVARA_FUZZ_BUILD=ON
          -DKELVARA_FUZZ_SECONDS=${SECONDS}
          "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link ${OPT} -gline-tables-only"
          "-DCMAKE_C_FLAGS=${OPT}"
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz tree in ${BINARY} failed")
endif()
set(jobs)
if(NOT DEFINED ENV{CMAKE_BUILD_PARALLEL_LEVEL})
  cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
  set(jobs -j ${cores})
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target kelvara_fuzzers ${jobs}
                RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets in ${BINARY} failed")
endif()
