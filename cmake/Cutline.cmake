# Shared build settings: warnings, sanitizers, and the per-library source globbing.

set(CUTLINE_WARNINGS -Wall -Wextra)

if(CUTLINE_ASAN AND CUTLINE_TSAN)
  message(FATAL_ERROR "CUTLINE_ASAN and CUTLINE_TSAN cannot be combined")
endif()
if(CUTLINE_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(CUTLINE_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# lld links the large test binaries several times faster than the default linker.
find_program(CUTLINE_LLD_LINKER ld.lld)
option(CUTLINE_LLD "Link with lld" ${CUTLINE_LLD_LINKER})
if(CUTLINE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Compile options of the programs that only check the libraries (tests, benchmarks, corpus replays), after the
# build type's: the sanitizer runs build them without optimisation, which halves their cost.
set(CUTLINE_TEST_COMPILE_OPTIONS "" CACHE STRING "Compile options of the test, benchmark and corpus replay programs")

# Environment every test, benchmark run and corpus replay runs with; the JVM needs its own signal handling
# under the sanitizers. The leak check leaves dynamic TLS alone: GCC 12's runtime keeps stale ranges of it once
# the GL driver's libraries have come and gone, and its check then crashes at exit.
set(CUTLINE_TEST_ENV
  "CUTLINE_LOG_PRIORITY=5"
  "ASAN_OPTIONS=handle_segv=0:allow_user_segv_handler=1:detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp")

# Fuzzing instruments every library for libFuzzer's coverage; the fuzz targets link libFuzzer itself.
if(CUTLINE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CUTLINE_FUZZ needs clang (CC=clang-14 CXX=clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The JVM's own library directory, so libraries that link libjvm find it at run time.
get_filename_component(CUTLINE_JVM_LIBDIR "${JAVA_JVM_LIBRARY}" DIRECTORY)

# cutline_sources(<var> <dir>...): every .cpp/.c below the given folders.
function(cutline_sources out)
  set(globs)
  foreach(dir IN LISTS ARGN)
    list(APPEND globs ${dir}/*.cpp ${dir}/*.c)
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()

# The libraries compiled in batches of sources (CMake unity build), for the test job: the system and project
# headers are parsed once per batch instead of once per source.
option(CUTLINE_UNITY_LIBS "Compile the libraries' sources in batches" OFF)
set(CUTLINE_UNITY_LIBS_BATCH 8 CACHE STRING "Library sources per batch when CUTLINE_UNITY_LIBS is ON")

# cutline_library(<name> SOURCES ... [PUBLIC_INCLUDES ...] [LIBS ...]): one of our shared libraries.
function(cutline_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_INCLUDES;PRIVATE_INCLUDES;LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${CUTLINE_WARNINGS})
  target_include_directories(${name} PUBLIC ${ARG_PUBLIC_INCLUDES} PRIVATE ${ARG_PRIVATE_INCLUDES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(CUTLINE_UNITY_LIBS)
    # Each source names its own log tag; a source's file-local types used by its classes are no fault in a batch.
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CUTLINE_UNITY_LIBS_BATCH}
                          UNITY_BUILD_CODE_BEFORE_INCLUDE "#undef LOG_TAG")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
    file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/unity-alone.txt alone REGEX "^[^#]")
    list(TRANSFORM alone PREPEND ${CMAKE_SOURCE_DIR}/)
    foreach(src IN LISTS ARG_SOURCES)
      if(src IN_LIST alone)
        set_source_files_properties(${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
  endif()
endfunction()
