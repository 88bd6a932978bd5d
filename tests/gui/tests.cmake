# The GUI back-end's tests: its GoogleTest cases and its case tables (with the cases' runner), in a program
# that hands start-up the GUI's step as the program does. Windows are shown by no one, and text is laid out
# with the pinned fonts; the dpi, fonts and layout-144 tables run on a screen of 144 DPI, the camera tables over two
# synthetic cameras. A table whose handlers stop the timers that drive its loops (windows), or whose loops
# wait for what a handler does (camera-stream, camera-view), cannot run with failing allocations: a handler whose
# allocation fails has its error swallowed, as every handler's is, and its loop ticks on for ever.
# The focus and dialogs tables do not either: focus plays its keys and moves through the loop, and the
# dialogs' requests run it, whose handlers swallow a failure likewise. The console-window table carries one
# terminal through its cases: an allocation failing between the appends of the terminal's line series leaves
# them of different lengths for the case's next try. Every case of the dialogs table opens a dialog (some three
# thousand allocations): under collector stress it collects at every eighth allocation, not every one.
# The terminal's and the console window's tables run the console's own code case after case: with a full
# collection at every allocation the terminal's took 400 s on an idle machine and over 900 s on a busy one
# (353 s at every fourth), the console window's 511 s, so both collect at every eighth, as the dialogs do.
# They run longest in every mode: they start first, so that a stage does not end waiting on one alone.
zol_test_program(gui SOURCES ${group_sources} ${CMAKE_SOURCE_DIR}/tests/cases/runner.cpp LIBRARIES zol_gui
                 DEFINITIONS ZOL_TEST_GUI)
zol_case_tables(gui ENVIRONMENT "ZOL_HEADLESS=1" "FONTCONFIG_FILE=${ZOL_FONTS_CONF}" "LANG=en_US.UTF-8"
                TABLE_ENVIRONMENT "dpi:ZOL_DPI=144" "fonts:ZOL_DPI=144" "layout-144:ZOL_DPI=144"
                "camera:ZOL_CAMERA_SYNTHETIC=64x48@30,40x16@20" "camera-stream:ZOL_CAMERA_SYNTHETIC=64x48@30,40x16@20"
                "camera-view:ZOL_CAMERA_SYNTHETIC=64x48@30,40x16@20" "dialogs:ZOL_GC_STRESS_PERIOD=8"
                "terminal:ZOL_GC_STRESS_PERIOD=8"
                "console-window:ZOL_GC_STRESS_PERIOD=8" NO_FAILING_ALLOCATIONS windows view camera-stream
                camera-view focus console-window dialogs LONG console-window terminal dialogs)
gtest_discover_tests(test_gui TEST_FILTER "-Zol/CaseFile.*" PROPERTIES LABELS gui
                     ENVIRONMENT "ZOL_HEADLESS=1" ENVIRONMENT_MODIFICATION "FONTCONFIG_FILE=set:${ZOL_FONTS_CONF}"
                     DISCOVERY_TIMEOUT 60)
