# Its terminal tests each drive a tmux server; one at a time (the terminal lock, shared with the other
# terminal folder) keeps them clear of each other's load.
zol_test_program(tools SOURCES ${group_sources})
gtest_discover_tests(test_tools PROPERTIES LABELS tools RESOURCE_LOCK terminal DISCOVERY_TIMEOUT 60)
