# The graphics floor alone: its program links the floor and nothing above it (neither the runtime nor the
# window layer), and lays text out with the pinned fonts.
add_executable(test_graphics ${group_sources})
target_link_libraries(test_graphics PRIVATE zol_graphics GTest::gtest_main)
target_compile_options(test_graphics PRIVATE ${ZOL_TEST_COMPILE_OPTIONS})
gtest_discover_tests(test_graphics PROPERTIES LABELS graphics
                     ENVIRONMENT_MODIFICATION "FONTCONFIG_FILE=set:${ZOL_FONTS_CONF}" DISCOVERY_TIMEOUT 60)
