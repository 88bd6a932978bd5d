// The case-table runner (runner.cpp), as another test group that runs tables of its own reaches it.
#pragma once

namespace zol::test {

// Called before each table runs, when set (by a group's own test code, before the tests run).
extern void (*g_before_table)();

}  // namespace zol::test
