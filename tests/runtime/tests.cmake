zol_test_program(runtime SOURCES ${group_sources})
gtest_discover_tests(test_runtime PROPERTIES LABELS runtime DISCOVERY_TIMEOUT 60)
# The program starts through every built step and ends with status 0.
add_test(NAME program_starts_and_exits_zero COMMAND zol)
set_tests_properties(program_starts_and_exits_zero PROPERTIES LABELS runtime)
