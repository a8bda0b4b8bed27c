# libFuzzer targets, built with clang (-m32, fuzzer and address sanitizer)
# beside the g++ build and run by CTest for a bounded time each.  They are
# built only when clang and its 32-bit fuzzer run-time are present, and only
# in the build without sanitizers (the targets carry their own).

# Sets `result` to TRUE when fuzz targets can be built here.  The probe runs
# once per build folder.
function(druv_fuzzing_available result)
  if(DRUV_SANITIZE)
    set(${result} FALSE PARENT_SCOPE)
    return()
  endif()
  if(NOT DEFINED DRUV_FUZZING_AVAILABLE)
    find_program(DRUV_FUZZ_CXX NAMES clang++ clang++-14)
    set(available FALSE)
    if(DRUV_FUZZ_CXX)
      set(probe_dir ${CMAKE_BINARY_DIR}/fuzz-probe)
      file(MAKE_DIRECTORY ${probe_dir})
      file(WRITE ${probe_dir}/probe.cpp
           "#include <cstddef>\n#include <cstdint>\n"
           "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) "
           "{ return 0; }\n")
      execute_process(
        COMMAND ${DRUV_FUZZ_CXX} -std=c++20 -m32 -fsanitize=fuzzer,address probe.cpp -o probe
        WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE probe_result OUTPUT_QUIET ERROR_QUIET)
      if(probe_result EQUAL 0)
        set(available TRUE)
      endif()
    endif()
    if(NOT available)
      message(STATUS "fuzz targets: no clang++ with a 32-bit libFuzzer run-time, skipped")
    endif()
    set(DRUV_FUZZING_AVAILABLE ${available} CACHE INTERNAL "clang can build fuzz targets")
  endif()
  set(${result} ${DRUV_FUZZING_AVAILABLE} PARENT_SCOPE)
endfunction()

# druv_add_fuzz_target(NAME <target> SOURCES <files...> MAX_LEN <n> SECONDS <t>
#                      [DEPENDS_ON <header globs...>] [WITH_LIBRARY] [UNDEFINED])
# Builds <target> from SOURCES with clang; WITH_LIBRARY links the rest of the
# library from the g++-built static library; UNDEFINED adds the undefined
# behaviour sanitizer to the address sanitizer (for the sources compiled
# with clang).  Adds a CTest test that runs it for SECONDS on its own corpus
# in the build folder, and writes <target>.options beside it (the options
# ./run fuzz passes).
function(druv_add_fuzz_target)
  cmake_parse_arguments(FUZZ "WITH_LIBRARY;UNDEFINED" "NAME;MAX_LEN;SECONDS" "SOURCES;DEPENDS_ON"
                        ${ARGN})
  set(binary ${CMAKE_CURRENT_BINARY_DIR}/${FUZZ_NAME})
  file(GLOB headers CONFIGURE_DEPENDS ${FUZZ_DEPENDS_ON} ${CMAKE_SOURCE_DIR}/include/druv/*.h)
  set(sanitizers fuzzer,address)
  if(FUZZ_UNDEFINED)
    set(sanitizers fuzzer,address,undefined -fno-sanitize-recover=undefined)
  endif()
  set(flags -std=c++20 -m32 -O1 -g -Wall -Wextra -fsanitize=${sanitizers}
            -D_FILE_OFFSET_BITS=64 -D_GNU_SOURCE -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/include)
  set(libraries)
  set(library_target)
  if(FUZZ_WITH_LIBRARY)
    set(libraries $<TARGET_FILE:druv_static> -pthread -ldl -lrt)
    set(library_target druv_static)
  endif()
  add_custom_command(
    OUTPUT ${binary}
    COMMAND ${DRUV_FUZZ_CXX} ${flags} ${FUZZ_SOURCES} ${libraries} -o ${binary}
    DEPENDS ${FUZZ_SOURCES} ${headers} ${library_target}
    COMMENT "Building the fuzz target ${FUZZ_NAME} with clang"
    VERBATIM)
  add_custom_target(${FUZZ_NAME} ALL DEPENDS ${binary})

  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${FUZZ_NAME}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  # The options of a run, for ./run fuzz.
  file(WRITE ${binary}.options "-max_len=${FUZZ_MAX_LEN}\n")
  # -handle_xfsz=0: a target may bound its files with a file-size limit and
  # expects the write that crosses it to fail, not the run to stop.
  add_test(NAME ${FUZZ_NAME}
           COMMAND ${binary} ${corpus} -max_total_time=${FUZZ_SECONDS} -max_len=${FUZZ_MAX_LEN}
                   -rss_limit_mb=2048 -timeout=10 -handle_xfsz=0
                   -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/${FUZZ_NAME}-
           WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  set_tests_properties(${FUZZ_NAME} PROPERTIES TIMEOUT 120)
endfunction()
