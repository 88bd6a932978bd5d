# The io group's program and its tests, as for any folder, and the library its write-fault test preloads
# into the program it runs (tests/io/faults).
add_library(zol_write_fault SHARED ${CMAKE_SOURCE_DIR}/tests/io/faults/write_fault.cpp)
target_link_libraries(zol_write_fault PRIVATE ${CMAKE_DL_LIBS})
# Plain: the build's program-only link options (-pie) and sanitizers have no place in a preloaded library.
set_target_properties(zol_write_fault PROPERTIES COMPILE_OPTIONS "-Wall;-Wextra" LINK_OPTIONS "")
zol_test_program(io SOURCES ${group_sources} DEFINITIONS ZOL_WRITE_FAULT="$<TARGET_FILE:zol_write_fault>")
add_dependencies(test_io zol_write_fault)
gtest_discover_tests(test_io PROPERTIES LABELS io DISCOVERY_TIMEOUT 60)
