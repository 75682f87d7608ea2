# Helpers shared by every module.
#
# Every target sees the source root as an include root, so headers are
# included by their path from the top: "platform/text/cp1251.h".

function(vz_library name)
  cmake_parse_arguments(L "" "" "SOURCES;LIBS" ${ARGN})
  if(L_SOURCES)
    add_library(${name} STATIC ${L_SOURCES})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${L_LIBS})
  else()
    # A module whose code has not come yet: nothing to compile.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${L_LIBS})
  endif()
endfunction()

# vz_test(name SOURCES a.cpp b.cpp LIBS lib1 lib2 [ENV VAR=value ...])
# A GoogleTest program whose cases ctest runs one by one. The test main
# creates a QApplication on the offscreen platform, so widgets can be made.
# Each case has a ctest limit of two minutes; VZ_CASE_LIMIT tells the case
# its limit (vz_case_limit gives a case another), so that it says how it
# stood before ctest kills it.
function(vz_test name)
  if(NOT VZ_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} vz_testmain GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    VZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VZ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${name}."
    PROPERTIES TIMEOUT 120
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}"
      ENVIRONMENT_MODIFICATION "VZ_CASE_LIMIT=set:120")
endfunction()

# vz_case_limit(out seconds [LABELS ...] [COST n] CASES case ...): appends to
# the variable `out` the line of a test include file that gives the cases
# the ctest limit `seconds` and tells them it; the cases are known only
# once they are listed, so the lines go into a file read after that.
function(vz_case_limit out seconds)
  cmake_parse_arguments(C "" "COST" "LABELS;CASES" ${ARGN})
  set(names "")
  foreach(c IN LISTS C_CASES)
    string(APPEND names " \"${c}\"")
  endforeach()
  set(extra "")
  if(C_LABELS)
    string(APPEND extra " LABELS ${C_LABELS}")
  endif()
  if(C_COST)
    string(APPEND extra " COST ${C_COST}")
  endif()
  set(${out} "${${out}}set_tests_properties(${names} PROPERTIES TIMEOUT ${seconds}${extra} ENVIRONMENT_MODIFICATION VZ_CASE_LIMIT=set:${seconds})\n" PARENT_SCOPE)
endfunction()

# vz_bench(name SOURCES ... LIBS ...)
function(vz_bench name)
  if(NOT VZ_BENCH)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/bench)
endfunction()

if(VZ_TESTS)
  add_library(vz_testmain STATIC ${PROJECT_SOURCE_DIR}/cmake/testmain.cpp)
  target_include_directories(vz_testmain PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(vz_testmain PUBLIC Qt6::Widgets GTest::gtest)
endif()

# vz_tests_in(prefix dir LIBS ...): one test program per dir/*.cpp, named
# prefix_<file>, so a module's test files build and fail apart.
function(vz_tests_in prefix dir)
  cmake_parse_arguments(T "" "" "LIBS;ENV" ${ARGN})
  file(GLOB files CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(f ${files})
    get_filename_component(stem ${f} NAME_WE)
    vz_test(${prefix}_${stem} SOURCES ${f} LIBS ${T_LIBS} ENV ${T_ENV})
  endforeach()
endfunction()
