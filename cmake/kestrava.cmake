# kestrava_library(<name> DIRS <folders...> LIBS <targets...>)
# Builds the static library kestrava_<name> from every .cpp directly in the given folders
# (main.cpp excepted). A folder without sources yet gives an interface library, so the
# dependency graph is the same before and after a folder's first code arrives.
function(kestrava_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LIBS" ${ARGN})
  set(sources "")
  set(header_files "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(FILTER found EXCLUDE REGEX "/main\\.cpp$")
    list(APPEND sources ${found})
    # Headers are listed too, so that AUTOMOC finds the QObject classes declared in them.
    file(GLOB headers CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.h")
    list(APPEND header_files ${headers})
  endforeach()
  set(target kestrava_${name})
  if(sources)
    add_library(${target} STATIC ${sources} ${header_files})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# kestrava_tests(<name> DIRS <folders...> LIBS <targets...> [SHARDS <n>])
# One test program per library, from tests/<folder>/*_test.cpp of the given folders. CTest runs
# it as <n> shards, each one process running every n-th test case (GoogleTest's sharding): a
# process per test case would spend most of the run starting sanitized programs. With
# KESTRAVA_TEST_CASES on, every test case is a CTest test of its own instead.
function(kestrava_tests name)
  cmake_parse_arguments(ARG "" "SHARDS" "DIRS;LIBS" ${ARGN})
  set(sources "")
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*_test.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  set(target kestrava_${name}_tests)
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} kestrava_testsupport GTest::gtest GTest::gmock)
  # Test code is mostly calls into the libraries, which the sanitizers watch; the tests' own
  # code builds unoptimised and uninstrumented, in a third of the time.
  target_compile_options(${target} PRIVATE $<$<CONFIG:Debug>:-O0> -fno-sanitize=all)
  # The libraries a test loads at run time (SANE's backends) find the test program's own
  # pthread_setcanceltype (tests/support/test_main.cpp).
  target_link_options(${target} PRIVATE -Wl,--export-dynamic-symbol=pthread_setcanceltype)
  # The test framework's and Qt's headers, parsed once per program instead of in every file.
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <gmock/gmock.h> <algorithm> <cstring> <filesystem>
    <fstream> <functional> <memory> <string> <vector>)
  if("Qt6::Widgets" IN_LIST ARG_LIBS)
    target_precompile_headers(${target} PRIVATE <QAction> <QApplication> <QComboBox> <QLabel> <QLineEdit>
      <QPushButton> <QTest>)
  endif()
  if(KESTRAVA_TEST_CASES)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    return()
  endif()
  # The time limit only catches a shard that hangs: every wait inside a test has its own patience
  # (tests/support/set_up.h). It is far above a shard's time on a quiet machine: on one busy with
  # other work (load 25 on 8 cores), an app shard was still running after 13 minutes.
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(index RANGE ${last})
    set(test ${name}_${index})
    add_test(NAME ${test} COMMAND ${target} --gtest_brief=1)
    set_tests_properties(${test} PROPERTIES
      ENVIRONMENT "QT_QPA_PLATFORM=offscreen;GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${index}"
      TIMEOUT 3600)
  endforeach()
endfunction()
