# Helpers that turn a source folder into one library target, and a test or benchmark
# folder into one executable, so adding a file needs no change to the build files. Every
# target they make gets the precompiled headers and is built in batches of files (a unity
# build): file-local names (anonymous namespaces, static functions, test fixtures) must
# therefore differ between the files of one folder. A folder that cannot be built that way
# says NO_UNITY, with the reason beside it.

# tenvora_pch_family(<family> LINKS <libs>... [HEADERS <headers>...])
# One precompiled header per family of targets, built once in the object library
# tv_pch_<family> from cmake/TenvoraPch.h and `HEADERS`, with the Qt parts that `LINKS` bring.
# The targets of a family reuse it (PRECOMPILE_HEADERS_REUSE_FROM): they share the compiler
# options and the definitions the headers look at, so one compilation serves them all.
function(tenvora_pch_family family)
  cmake_parse_arguments(ARG "" "" "LINKS;HEADERS" ${ARGN})
  set(pch tv_pch_${family})
  if(TARGET ${pch})
    return()
  endif()
  set(source "${CMAKE_BINARY_DIR}/tenvora_pch/${family}.cpp")
  if(NOT EXISTS "${source}")
    file(WRITE "${source}" "// The precompiled header of the ${family} family is made from this empty unit.\n")
  endif()
  add_library(${pch} OBJECT "${source}")
  target_link_libraries(${pch} PRIVATE ${ARG_LINKS})
  target_precompile_headers(${pch} PRIVATE "${PROJECT_SOURCE_DIR}/cmake/TenvoraPch.h" ${ARG_HEADERS})
  set_target_properties(${pch} PROPERTIES AUTOMOC OFF)
  tenvora_test_optimisation(${pch} ${family})
  tenvora_fuzz_instrumentation(${pch} ${family})
  if(TENVORA_UNITY)
    target_compile_options(${pch} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tenvora_test_optimisation(<target> <family>)
# In the sanitizer build the test programs (and their precompiled headers) compile without
# optimisation: their own code is assertions and set-up, which -O1 takes twice as long to
# compile and gains nothing from. The libraries they test keep -O1. For the same reason the
# test programs' own code carries AddressSanitizer's checks but not UndefinedBehaviorSanitizer's,
# which cost a third of their compile time: the code under test is checked by both in its
# libraries, and the programs still link both runtimes.
function(tenvora_test_optimisation target family)
  if(TENVORA_SANITIZE AND family MATCHES "^test_")
    target_compile_options(${target} PRIVATE -O0 -fno-sanitize=undefined)
  endif()
endfunction()

# tenvora_fuzz_instrumentation(<target> <family>)
# In a fuzz build under clang every library, and the precompiled header the libraries share,
# carries libFuzzer's coverage instrumentation: the targets steer by the code they drive, and a
# precompiled header must be built with the flags of the files that include it. Test programs
# and benchmarks stay uninstrumented.
function(tenvora_fuzz_instrumentation target family)
  if(TENVORA_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang" AND family MATCHES "^(core|gui)$")
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
endfunction()

# tenvora_build_speed(<target> <family> [NO_UNITY])
# Gives `target` the precompiled header of `family` (TENVORA_PCH) and builds it in batches of
# files (TENVORA_UNITY) unless NO_UNITY is given. Families: "core" (Qt Core libraries), "gui"
# (libraries on Qt Gui or Widgets), "test_core" and "test_gui" (test programs of either kind of
# library), "bench_core" and "bench_gui" (benchmarks). The definitions Qt sets per module
# (QT_GUI_LIB) are part of a precompiled header, so a Qt Core target cannot use a Gui one's.
function(tenvora_build_speed target family)
  cmake_parse_arguments(ARG "NO_UNITY" "" "" ${ARGN})
  if(TENVORA_PCH)
    if(family STREQUAL "core")
      tenvora_pch_family(core LINKS Qt6::Core)
    elseif(family STREQUAL "gui")
      tenvora_pch_family(gui LINKS Qt6::Widgets)
    elseif(family STREQUAL "test_core")
      tenvora_pch_family(test_core LINKS Qt6::Core GTest::gtest GTest::gmock HEADERS <gtest/gtest.h> <gmock/gmock.h>)
    elseif(family STREQUAL "test_gui")
      tenvora_pch_family(test_gui LINKS Qt6::Widgets GTest::gtest GTest::gmock HEADERS <gtest/gtest.h> <gmock/gmock.h>)
    elseif(family STREQUAL "bench_core")
      tenvora_pch_family(bench_core LINKS Qt6::Core benchmark::benchmark HEADERS <benchmark/benchmark.h>)
    elseif(family STREQUAL "bench_gui")
      tenvora_pch_family(bench_gui LINKS Qt6::Widgets benchmark::benchmark HEADERS <benchmark/benchmark.h>)
    endif()
    set_target_properties(${target} PROPERTIES PRECOMPILE_HEADERS_REUSE_FROM tv_pch_${family})
  endif()
  tenvora_test_optimisation(${target} ${family})
  tenvora_fuzz_instrumentation(${target} ${family})
  if(TENVORA_UNITY AND NOT ARG_NO_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # A file-local test fixture seen through the batch file would warn as if it sat in a header.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# tenvora_links_family(<out> <libs>...)
# "gui" when one of `libs` is Qt Gui, Widgets or Pdf or a library of the "gui" family (one that
# links them itself or through its own libraries), "core" otherwise.
function(tenvora_links_family out)
  set(family core)
  foreach(lib IN LISTS ARGN)
    if(lib MATCHES "^Qt6::(Gui|Widgets|Pdf)$")
      set(family gui)
    elseif(TARGET ${lib})
      get_target_property(lib_family ${lib} TENVORA_PCH_FAMILY)
      if(lib_family STREQUAL "gui")
        set(family gui)
      endif()
    endif()
  endforeach()
  set(${out} ${family} PARENT_SCOPE)
endfunction()

# tenvora_library(<target> [NO_UNITY] [LINKS <libs>...])
# Builds every .cpp of the calling folder (not its sub-folders) into a static library.
# Files named *_main.cpp are left out: they belong to the programs. A library is built for what
# links it (a program, a test, a benchmark), not on its own: a build of the programs and their
# package compiles no library they do not use.
function(tenvora_library target)
  cmake_parse_arguments(ARG "NO_UNITY" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp" "${CMAKE_CURRENT_SOURCE_DIR}/*.h")
  list(FILTER sources EXCLUDE REGEX "_main\\.cpp$")
  add_library(${target} STATIC EXCLUDE_FROM_ALL ${sources})
  target_include_directories(${target} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
  target_link_libraries(${target} PUBLIC ${ARG_LINKS})
  tenvora_links_family(family ${ARG_LINKS})
  set_target_properties(${target} PROPERTIES TENVORA_PCH_FAMILY ${family})
  tenvora_build_speed(${target} ${family} ${ARG_NO_UNITY})
endfunction()

# tenvora_test_folder(<folder> [NO_UNITY] [LINKS <libs>...])
# One test executable per folder under tests/, made of all its *_test.cpp and *_helpers.cpp
# files but the helpers several programs share (TENVORA_SHARED_TEST_HELPERS, paths under tests/):
# those are built once, as libraries of their own.
function(tenvora_test_folder folder)
  cmake_parse_arguments(ARG "NO_UNITY" "" "LINKS" ${ARGN})
  set(dir "${CMAKE_CURRENT_SOURCE_DIR}/${folder}")
  file(GLOB sources CONFIGURE_DEPENDS "${dir}/*_test.cpp" "${dir}/*_helpers.cpp" "${dir}/*.h")
  if(NOT sources)
    return()
  endif()
  foreach(helper IN LISTS TENVORA_SHARED_TEST_HELPERS)
    list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${helper}")
  endforeach()
  string(REPLACE "/" "_" name "tests_${folder}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE "${dir}" "${CMAKE_CURRENT_SOURCE_DIR}")
  target_compile_definitions(${name} PRIVATE
    TENVORA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/data"
    TENVORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  tenvora_links_family(family ${ARG_LINKS})
  tenvora_build_speed(${name} test_${family} ${ARG_NO_UNITY})
  list(FILTER sources INCLUDE REGEX "_test\\.cpp$")
  list(LENGTH sources files)
  tenvora_add_test_program(${name} ${files})
endfunction()

# tenvora_add_test_program(<program> <files>)
# Registers a test program with CTest. By default (TENVORA_TEST_SHARDS) the program runs as a
# few processes, each one GoogleTest shard of its cases, about one shard per three test files:
# under the sanitizers a test process takes a good half second to start (relocations, shadow
# memory, Qt), which a process per case paid 1,600 times over. The shards of the folders with
# the most files are started first. With TENVORA_TEST_SHARDS off every case is its own CTest
# test, found when the tests run.
function(tenvora_add_test_program name files)
  if(NOT TENVORA_TEST_SHARDS)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    return()
  endif()
  math(EXPR shards "(${files} + 2) / 3")
  if(shards LESS 1)
    set(shards 1)
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    math(EXPR number "${index} + 1")
    set(test "${name}/${number}of${shards}")
    add_test(NAME ${test} COMMAND ${name} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}"
      COST ${files})
  endforeach()
endfunction()

# tenvora_bench_folder(<folder> [UNITY] [LINKS <libs>...])
# One Google Benchmark executable per folder under bench/. Benchmarks are not part of the test
# build: a folder is built in batches of files only when it asks with UNITY.
function(tenvora_bench_folder folder)
  cmake_parse_arguments(ARG "UNITY;NO_UNITY" "" "LINKS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp")
  if(NOT sources)
    return()
  endif()
  string(REPLACE "/" "_" name "bench_${folder}")
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LINKS} benchmark::benchmark benchmark::benchmark_main)
  # Helpers every area's benchmarks share (bench_usage.h).
  target_include_directories(${name} PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
  tenvora_links_family(family ${ARG_LINKS})
  if(NOT ARG_UNITY)
    set(ARG_NO_UNITY NO_UNITY)
  endif()
  tenvora_build_speed(${name} bench_${family} ${ARG_NO_UNITY})
endfunction()

# tenvora_folders(<function> <folder:library[:NO_UNITY|:UNITY]>...)
# Calls <function>(<folder> [NO_UNITY|UNITY] LINKS <library>) for every entry whose library
# target exists. Tests are built in batches unless NO_UNITY; benchmarks only with UNITY.
function(tenvora_folders fn)
  foreach(entry IN LISTS ARGN)
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 folder)
    list(GET parts 1 lib)
    set(flags)
    if("NO_UNITY" IN_LIST parts)
      set(flags NO_UNITY)
    elseif("UNITY" IN_LIST parts)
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

# tenvora_link_pdf_component()
# The programs find the PDF component (src/report/pdf) in the module folder beside them: a link to
# that folder in the current build folder lets the test programs or benchmarks built there find it
# as well.
function(tenvora_link_pdf_component)
  if(TARGET tv_report_pdf)
    file(CREATE_LINK "${CMAKE_BINARY_DIR}/bin/modules" "${CMAKE_CURRENT_BINARY_DIR}/modules" SYMBOLIC)
  endif()
endfunction()
