# The language's case tables, run by runner.cpp; the tables of tracing and of the tools make their own traces,
# which the evaluator's fast paths being stepped aside would change.
zol_test_program(cases SOURCES ${group_sources})
zol_case_tables(cases NO_FULL_PATH trace tools)
