# The display's tests: one test, with an Xvfb of its own, in builds without the sanitizers (LeakSanitizer
# reports Xlib's one-time allocations). It drives the program and the gui group's program as another X
# client would.
if(NOT ZOL_SANITIZE)
  zol_test_program(gui-x11 SOURCES ${group_sources} ${CMAKE_SOURCE_DIR}/tests/gui/harness.cpp
                   LIBRARIES zol_gui X11 Xtst DEFINITIONS ZOL_TEST_GUI ZOL_TEST_GUI_BINARY="$<TARGET_FILE:test_gui>")
  add_dependencies(test_gui-x11 test_gui)
  add_test(NAME gui-x11 COMMAND test_gui-x11)
  # One program for every display test, the longest of the suite: started first when ctest has no timings yet.
  set_tests_properties(gui-x11 PROPERTIES LABELS gui-x11 COST 100)
endif()
