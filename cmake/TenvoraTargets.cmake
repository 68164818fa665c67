# Helpers that turn a source folder into one library target, and a test or benchmark
# folder into one executable, so adding a file needs no change to the build files. Every
# target they make gets the precompiled headers; a folder known to compile as one unit per
# batch of files asks for a unity build with UNITY.

# tenvora_build_speed(<target> UNITY <bool> [HEADERS <headers>...])
# Precompiles cmake/TenvoraPch.h and `HEADERS` for `target` (TENVORA_PCH), and builds it in
# batches of files when UNITY is true (TENVORA_UNITY). Only folders whose files were checked
# to compile together (no clashing file-local names) ask for UNITY.
function(tenvora_build_speed target)
  cmake_parse_arguments(ARG "" "UNITY" "HEADERS" ${ARGN})
  if(TENVORA_PCH)
    target_precompile_headers(${target} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/TenvoraPch.h" ${ARG_HEADERS})
  endif()
  if(TENVORA_UNITY AND ARG_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A file-local test fixture seen through the batch file would warn as if it sat in a header.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tenvora_library(<target> [UNITY] [LINKS <libs>...])
# Builds every .cpp of the calling folder (not its sub-folders) into a static library.
# Files named *_main.cpp are left out: they belong to the programs.
function(tenvora_library target)
  cmake_parse_arguments(ARG "UNITY" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  tenvora_build_speed(${target} UNITY "${ARG_UNITY}")
endfunction()

# tenvora_test_folder(<folder> [UNITY] [LINKS <libs>...])
# One test executable per folder under tests/, made of all its *_test.cpp files.
function(tenvora_test_folder folder)
  cmake_parse_arguments(ARG "UNITY" "" "LINKS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*_test.cpp" "${dir}/*_helpers.cpp" "${dir}/*.h")
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "tests_${folder}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${dir}" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE
    TENVORA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TENVORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  tenvora_build_speed(${name} UNITY "${ARG_UNITY}" HEADERS <gtest/gtest.h> <gmock/gmock.h>)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# tenvora_bench_folder(<folder> [UNITY] [LINKS <libs>...])
# One Google Benchmark executable per folder under bench/.
function(tenvora_bench_folder folder)
  cmake_parse_arguments(ARG "UNITY" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "bench_${folder}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
  tenvora_build_speed(${name} UNITY "${ARG_UNITY}" HEADERS <benchmark/benchmark.h>)
endfunction()

# tenvora_folders(<function> <folder:library[:UNITY]>...)
# Calls <function>(<folder> [UNITY] LINKS <library>) for every entry whose library target exists.
function(tenvora_folders fn)
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 lib)
    set(flags)
    if("UNITY" IN_LIST parts)
      set(flags UNITY)
    endif()
    if(TARGET ${lib})
      cmake_language(CALL ${fn} ${folder} ${flags} LINKS ${lib})
    endif()
  endforeach()
endfunction()

# tenvora_use_file_schema(<target>)
# Links the pricing schema's generated class ids and field handles (src/biz/schema) and orders
# `target`, its moc step included, after their generator: CMAKE_AUTOGEN_ORIGIN_DEPENDS is off, so
# linking alone would let its sources compile before the header exists.
function(tenvora_use_file_schema target)
  target_link_libraries(${target} PUBLIC tv_biz_schema)
  add_dependencies(${target} tv_file_schema_header)
  set_property(TARGET ${target} APPEND PROPERTY AUTOGEN_TARGET_DEPENDS tv_file_schema_header)
endfunction()
