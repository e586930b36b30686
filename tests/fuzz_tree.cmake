# Builds the fuzz targets in a clang sub-build of the source tree (libFuzzer needs clang).
#   cmake -DSOURCE=<repo> -DBINARY=<sub-build> -DCC=<clang> -DCXX=<clang++> -P build_fuzzers.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY}
          -DCMAKE_C_COMPILER=${CC} -DCMAKE_CXX_COMPILER=${CXX}
          -DCMAKE_BUILD_TYPE=None -DKELVARA_SANITIZE=ON -DKELVARA_FUZZ_BUILD=ON
          "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -O1 -gline-tables-only"
          "-DCMAKE_C_FLAGS=-O1"
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build in ${BINARY} failed")
endif()
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
execute_process(
  COMMAND ${CMAKE_COMMAND} --build ${BINARY} --target fuzz_definition_files fuzz_frame_decoders
          -j ${cores}
  RESULT_VARIABLE built)
if(NOT built EQUAL 0)
  message(FATAL_ERROR "building the fuzz targets in ${BINARY} failed")
endif()
