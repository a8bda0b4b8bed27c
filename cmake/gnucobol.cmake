# GnuCOBOL as the compiler of the COBOL test programs and the benchmark: the
# cobc compiler and the 32-bit libcob.  Sets
#   DRUV_GNUCOBOL_FOUND      both are there
#   DRUV_COBC                the compiler
#   DRUV_LIBCOB              the i386 libcob the programs link with
#   DRUV_GNUCOBOL_VERSION    the compiler's version (e.g. 3.1.2)
#   DRUV_COBOL_BRIDGE        the version needs the bridge (cobol_bridge/)
# and druv_cobol_program(TARGET SOURCE OUTPUT [NATIVE] [OPTIMISED]) builds
# one program with -fcallfh=DRUV_GNUCOBOL against libdruv.so (and the bridge
# when needed), or with NATIVE on GnuCOBOL's own file handling; OPTIMISED
# compiles with -O2 (the benchmarks; the tests keep compiling quickly).
set(DRUV_GNUCOBOL_FOUND OFF)
find_program(DRUV_COBC cobc)
find_file(DRUV_LIBCOB libcob.so.4 PATHS /usr/lib/i386-linux-gnu /usr/lib32 NO_DEFAULT_PATH)
if(DRUV_COBC AND DRUV_LIBCOB)
  execute_process(COMMAND ${DRUV_COBC} --version OUTPUT_VARIABLE cobc_version_text
                  ERROR_QUIET)
  string(REGEX MATCH "GnuCOBOL\\) ([0-9]+\\.[0-9]+\\.[0-9]+)" _ "${cobc_version_text}")
  set(DRUV_GNUCOBOL_VERSION "${CMAKE_MATCH_1}")
  set(DRUV_GNUCOBOL_FOUND ON)
endif()

# GnuCOBOL 3.1 leaves the DEPENDING ON item, the RELATIVE KEY item and the
# REWRITE length to the file handler; the bridge does those steps.
set(DRUV_COBOL_BRIDGE OFF)
if(DRUV_GNUCOBOL_FOUND AND DRUV_GNUCOBOL_VERSION MATCHES "^3\\.1\\.")
  set(DRUV_COBOL_BRIDGE ON)
endif()

function(druv_cobol_program target source output)
  cmake_parse_arguments(arg "NATIVE;OPTIMISED" "" "" ${ARGN})
  set(optimise)
  if(arg_OPTIMISED)
    set(optimise -O2)
  endif()
  get_filename_component(source_dir ${source} DIRECTORY)
  file(GLOB copybooks ${source_dir}/*.cpy)
  if(arg_NATIVE)
    # GnuCOBOL's own file handling, for comparison.
    set(environment COB_CFLAGS=-m32 COB_LDFLAGS=-m32 "COB_LIBS=${DRUV_LIBCOB}")
    set(handler)
    set(depends)
  else()
    set(libs ${DRUV_LIBCOB})
    set(depends druv)
    if(DRUV_COBOL_BRIDGE)
      set(libs "-L$<TARGET_FILE_DIR:druv_cobol_bridge> -ldruv_cobol_bridge ${DRUV_LIBCOB}")
      list(APPEND depends druv_cobol_bridge)
    endif()
    set(environment COB_CFLAGS=-m32 "COB_LDFLAGS=-m32 -Wl,-rpath,$<TARGET_FILE_DIR:druv>"
        "COB_LIBS=${libs}")
    set(handler -fcallfh=DRUV_GNUCOBOL -L$<TARGET_FILE_DIR:druv> -ldruv)
  endif()
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E env ${environment}
            ${DRUV_COBC} -free -x ${optimise} -I ${source_dir} -o ${output} ${source} ${handler}
    DEPENDS ${source} ${copybooks} ${depends}
    COMMENT "cobc ${target}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${output})
endfunction()
