# What the test folders build with: the top CMakeLists.txt includes this, then each folder's tests.cmake (or,
# for a folder without one, makes its program with zol_test_program and finds its tests with
# gtest_discover_tests). Each folder is a label: ctest -L <folder>.

# The fonts every pixel test draws with: a fontconfig file of DejaVu alone, with its cache in the build tree
# (ZOL_FONTS_CONF names it).
find_path(ZOL_FONT_DIR DejaVuSans.ttf PATHS /usr/share/fonts/truetype/dejavu REQUIRED)
set(ZOL_FONT_CACHE ${CMAKE_BINARY_DIR}/fontconfig-cache)
set(ZOL_FONTS_CONF ${CMAKE_BINARY_DIR}/tests/gui/fonts.conf)
configure_file(${CMAKE_SOURCE_DIR}/tests/gui/fonts.conf.in ${ZOL_FONTS_CONF} @ONLY)

# The test programs' own sources are compiled with less optimisation than the runtime they link: what they
# test runs in the libraries, while optimising GoogleTest's expansions was most of a build's compile time
# (a quarter less at -O1 than -O2 with g++; under clang's sanitizers four tenths less at -O0 than -O1).
set(ZOL_TEST_COMPILE_OPTIONS $<$<CONFIG:Release>:-O1> $<$<CONFIG:Debug>:-O0>)

# The suite's main, compiled once for all the programs rather than into each: one build for the programs that
# hand start-up the GUI's step (ZOL_TEST_GUI), one for the rest. The GUI tests' harness likewise, shared by the
# programs that drive the GUI.
add_library(zol_test_main OBJECT ${CMAKE_SOURCE_DIR}/tests/main.cpp)
target_link_libraries(zol_test_main PRIVATE zol_boot zol_console GTest::gtest)
add_library(zol_test_main_gui OBJECT ${CMAKE_SOURCE_DIR}/tests/main.cpp)
target_link_libraries(zol_test_main_gui PRIVATE zol_boot zol_console zol_gui GTest::gtest)
target_compile_definitions(zol_test_main_gui PRIVATE ZOL_TEST_GUI)
target_compile_options(zol_test_main PRIVATE ${ZOL_TEST_COMPILE_OPTIONS})
target_compile_options(zol_test_main_gui PRIVATE ${ZOL_TEST_COMPILE_OPTIONS})
add_library(zol_test_gui_harness OBJECT ${CMAKE_SOURCE_DIR}/tests/gui/harness.cpp)
target_link_libraries(zol_test_gui_harness PRIVATE zol_boot zol_console zol_gui GTest::gtest)
target_compile_definitions(zol_test_gui_harness PRIVATE ZOL_TEST_GUI ZOL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                           ZOL_EXE="$<TARGET_FILE:zol>" ZOL_STAGE0="$<TARGET_FILE:zol_stage0>")
target_compile_options(zol_test_gui_harness PRIVATE ${ZOL_TEST_COMPILE_OPTIONS})

# test_<group>: the folder's sources (SOURCES) and the suite's main, over the runtime, its image, the
# console's engine (whose scripts the tables run) and whatever LIBRARIES adds, knowing where the sources, the
# program, the folder and the stage-0 program are. The GUI's harness among the sources comes compiled.
function(zol_test_program group)
  cmake_parse_arguments(T "" "" "SOURCES;LIBRARIES;DEFINITIONS" ${ARGN})
  set(main zol_test_main)
  if(ZOL_TEST_GUI IN_LIST T_DEFINITIONS)
    set(main zol_test_main_gui)
  endif()
  set(harness ${CMAKE_SOURCE_DIR}/tests/gui/harness.cpp)
  if(harness IN_LIST T_SOURCES)
    list(REMOVE_ITEM T_SOURCES ${harness})
    list(APPEND T_SOURCES $<TARGET_OBJECTS:zol_test_gui_harness>)
  endif()
  add_executable(test_${group} ${T_SOURCES} $<TARGET_OBJECTS:${main}>)
  target_link_libraries(test_${group} PRIVATE zol_boot zol_image zol_console GTest::gtest ${T_LIBRARIES})
  target_compile_definitions(test_${group} PRIVATE ZOL_SOURCE_DIR="${CMAKE_SOURCE_DIR}" ZOL_EXE="$<TARGET_FILE:zol>"
                             ZOL_TEST_DIR="${CMAKE_SOURCE_DIR}/tests/${group}" ZOL_STAGE0="$<TARGET_FILE:zol_stage0>"
                             ${T_DEFINITIONS})
  target_compile_options(test_${group} PRIVATE ${ZOL_TEST_COMPILE_OPTIONS})
  add_dependencies(test_${group} zol)
endfunction()

# The case tables of a folder (its .zol files, found again whenever one is added): one test per table, run
# again with the evaluator's fast paths stepped aside (not for the tables NO_FULL_PATH names, which need
# their own traces), with blocks decoded on their first run and never, with each allocation in turn failing
# (not for the tables NO_FAILING_ALLOCATIONS names), and with the built-in scripts run from their sources.
# ENVIRONMENT is every run's; TABLE_ENVIRONMENT adds "table:VARIABLE=value" to one table's runs. The tables
# LONG names are started first in every mode, as the failing-allocation runs are.
function(zol_case_tables group)
  cmake_parse_arguments(T "" "" "NO_FULL_PATH;NO_FAILING_ALLOCATIONS;LONG;ENVIRONMENT;TABLE_ENVIRONMENT" ${ARGN})
  file(GLOB case_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/${group}/*.zol)
  foreach(case_file ${case_files})
    get_filename_component(case_name ${case_file} NAME_WLE)
    string(REPLACE "-" "_" case_label ${case_name})
    set(runs "${case_name}=GivesWhatEachCaseExpects")
    if(NOT case_name IN_LIST T_NO_FULL_PATH)
      list(APPEND runs "${case_name}.full-path=GivesTheSameWithoutTheFastPaths")
    endif()
    list(APPEND runs "${case_name}.decoded=GivesTheSameWithBlocksDecodedOnTheirFirstRun")
    list(APPEND runs "${case_name}.undecoded=GivesTheSameWithNoBlockDecoded")
    if(NOT case_name IN_LIST T_NO_FAILING_ALLOCATIONS)
      list(APPEND runs "${case_name}.failing-allocations=EndsCleanlyWhereverAnAllocationFails")
    endif()
    list(APPEND runs "${case_name}.from-sources=GivesWhatEachCaseExpects")
    set(table_environment ${T_ENVIRONMENT})
    foreach(entry ${T_TABLE_ENVIRONMENT})
      if(entry MATCHES "^${case_name}:(.*)$")
        list(APPEND table_environment ${CMAKE_MATCH_1})
      endif()
    endforeach()
    foreach(run ${runs})
      string(REGEX REPLACE "=.*" "" test_name ${run})
      string(REGEX REPLACE ".*=" "" gtest_name ${run})
      add_test(NAME ${group}.${test_name}
               COMMAND test_${group} --gtest_filter=Zol/CaseFile.${gtest_name}/${case_label})
      set(environment ${table_environment})
      if(test_name MATCHES "from-sources$")
        # The same answers when start-up runs the built-in scripts from the sources, not the image.
        list(APPEND environment "ZOL_BOOT_SOURCES=${CMAKE_SOURCE_DIR}")
      endif()
      set_tests_properties(${group}.${test_name} PROPERTIES LABELS ${group})
      if(test_name MATCHES "failing-allocations$")
        # The longest runs of a table: started first on a fresh build, which has no timings yet for ctest to
        # order by, so that few cores do not end a stage waiting on them alone.
        set_tests_properties(${group}.${test_name} PROPERTIES COST 10)
      endif()
      if(case_name IN_LIST T_LONG)
        set_tests_properties(${group}.${test_name} PROPERTIES COST 20)
      endif()
      if(environment)
        set_tests_properties(${group}.${test_name} PROPERTIES ENVIRONMENT "${environment}")
      endif()
    endforeach()
  endforeach()
endfunction()
