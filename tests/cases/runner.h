// The case-table runner (runner.cpp), as another test group that runs tables of its own reaches it.
#pragma once

#include <cstdint>
#include <vector>

namespace zol::test {

// Called before each table runs, when set (by a group's own test code, before the tests run).
extern void (*g_before_table)();

// The allocations a failing-allocation walk makes fail, and this run's phase of them (runner.cpp says how
// they are chosen): the walks of other groups share them and their seed.
std::vector<uint64_t> walk_points(uint64_t count, uint64_t dense, uint64_t step, int phase);
int walk_phase();

}  // namespace zol::test
