# Helpers that turn a source folder into one library target, and a test or benchmark
# folder into one executable, so adding a file needs no change to the build files.

# tenvora_library(<target> [LINKS <libs>...])
# Builds every .cpp of the calling folder (not its sub-folders) into a static library.
# Files named *_main.cpp are left out: they belong to the programs.
function(tenvora_library target)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
endfunction()

# tenvora_test_folder(<folder> [LINKS <libs>...])
# One test executable per folder under tests/, made of all its *_test.cpp files.
function(tenvora_test_folder folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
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
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# tenvora_bench_folder(<folder> [LINKS <libs>...])
# One Google Benchmark executable per folder under bench/.
function(tenvora_bench_folder folder)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "bench_${folder}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# tenvora_folders(<function> <folder:library>...)
# Calls <function>(<folder> LINKS <library>) for every pair whose library target exists.
function(tenvora_folders fn)
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 lib)
    if(TARGET ${lib})
      cmake_language(CALL ${fn} ${folder} LINKS ${lib})
    endif()
  endforeach()
endfunction()
