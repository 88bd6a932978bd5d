# The language's case tables, run by runner.cpp; the tables of tracing and of the tools make their own traces,
# which the evaluator's fast paths being stepped aside would change.
zol_test_program(cases SOURCES ${group_sources})
zol_case_tables(cases NO_FULL_PATH trace tools NO_FAILING_ALLOCATIONS long-series)
# Generated programs that must answer alike every way the tables run (generated_test.cpp).
add_test(NAME cases.generated-programs COMMAND test_cases --gtest_filter=GeneratedPrograms.*)
set_tests_properties(cases.generated-programs PROPERTIES LABELS cases)
