# The sweep of tools/sweep (docs/sweep.md) stays runnable: a few functions go through it without a finding,
# and a function that ends its child is reported with the call that did. Under the collector's stress mode
# they are skipped: making the pool's huge values there takes minutes.
set(sweep_run sh -c "[ -z \"$ZOL_GC_STRESS\" ] || exit 77 && exec python3 \"$0\" \"$@\""
    ${CMAKE_SOURCE_DIR}/tools/sweep/sweep.py --zol $<TARGET_FILE:zol> --seed 1 --jobs 2)
add_test(NAME sweep.goes-through COMMAND ${sweep_run} --calls 30 append insert compose set)
add_test(NAME sweep.reports-what-ends-its-child COMMAND ${sweep_run} --calls 3 quit-return)
set_tests_properties(sweep.goes-through sweep.reports-what-ends-its-child PROPERTIES LABELS sweep SKIP_RETURN_CODE 77)
set_tests_properties(sweep.reports-what-ends-its-child PROPERTIES PASS_REGULAR_EXPRESSION
    "quit-return: [A-Z ]+\\(status [0-9]+[^\n]*\n  the call \\(a script that makes it alone\\):\n    ; call 1 of 3\n")
