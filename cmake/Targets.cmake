# durn_add_library(name DIR dir DEPS ...): one static library for one source folder
# (sources found recursively, subfolders belong to their parent's library).
function(durn_add_library name)
  cmake_parse_arguments(A "" "DIR" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp ${A_DIR}/*.c)
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()  # a folder whose code has not been written yet
  endif()
  add_library(${name} STATIC ${srcs})
  # The program reports errors through results and error codes and traps on broken invariants.
  target_compile_options(${name} PRIVATE -fno-exceptions)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
endfunction()

# Libraries holding static registrations are linked whole so that no registration is dropped.
function(durn_link_whole target)
  foreach(lib IN LISTS ARGN)
    target_link_libraries(${target} PRIVATE ${lib})
    # Also applies where the library arrives through another library's dependencies.
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
  endforeach()
endfunction()

set(DURN_UNITY_BATCH 6 CACHE STRING "Test files per unity translation unit")
# The test files themselves are most of a build's compile time and do little of the tests' work, which
# runs in the libraries: the sanitizer builds compile them without optimisation (well under half the
# time) and the optimised build at -O1 (about two thirds), while the libraries keep their own flags. g++'s
# flow warnings differ with the level: at -O1 the three it raises are false alarms (in the physics
# library's vector header among them), so the optimised build's test files leave those three out.
set(DURN_TEST_CODE_FLAGS "" CACHE STRING "Extra compile flags for the test executables' own files (e.g. -O0)")

# durn_add_test(name DIR dir... LIBS ... [LABEL label]): one GoogleTest executable over the tests of one
# or more folders.
function(durn_add_test name)
  cmake_parse_arguments(A "" "LABEL" "DIR;LIBS;EXCLUDE" ${ARGN})
  if(NOT A_LABEL)
    set(A_LABEL unit)
  endif()
  set(srcs)
  foreach(dir IN LISTS A_DIR)
    file(GLOB_RECURSE dir_srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(APPEND srcs ${dir_srcs})
  endforeach()
  foreach(ex IN LISTS A_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ex}")
  endforeach()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  durn_link_whole(${name} ${A_LIBS})
  target_link_libraries(${name} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(DURN_TEST_CODE_FLAGS)
    separate_arguments(test_code_flags UNIX_COMMAND "${DURN_TEST_CODE_FLAGS}")
    target_compile_options(${name} PRIVATE ${test_code_flags})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES LABELS ${A_LABEL} TIMEOUT 300)
  if(DURN_UNITY_TESTS)
    # Test files share headers heavily, so a few files per translation unit roughly halve the compile
    # time. Each test file keeps its own names in a namespace of its own (scripts/test-namespaces.py).
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${DURN_UNITY_BATCH})
    # g++ takes an included test file for a header and warns of its fixtures in anonymous namespaces,
    # which is harmless when the file is compiled once.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# durn_add_bench(name SOURCES ... LIBS ...): one Google Benchmark executable.
function(durn_add_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  durn_link_whole(${name} ${A_LIBS})
  target_link_libraries(${name} PRIVATE benchmark::benchmark Threads::Threads)
endfunction()
