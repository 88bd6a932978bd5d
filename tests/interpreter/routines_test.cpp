// The table of routines: every name registered keeps its code number, whatever the table holds besides.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "runtime/values/routines.h"

namespace zol::test {
namespace {

void first_entry(const Cell*) {}
void second_entry(const Cell*) {}

TEST(Routines, EachNameKeepsItsNumberAsTheTableGrowsAndRegisteringAgainKeepsIt) {
    // Names the table keeps pointers to, more of them than its index starts with room for.
    constexpr int COUNT = 700;
    static char names[COUNT][32];
    static char again[COUNT][32];  // the same names at other addresses
    std::set<uint32_t> numbers;
    for (int i = 0; i < COUNT; i++) {
        std::snprintf(names[i], sizeof names[i], "routines-test-%d", i);
        std::snprintf(again[i], sizeof again[i], "routines-test-%d", i);
        uint32_t n = routine_register({names[i], first_entry, 0});
        EXPECT_NE(n, 0u) << names[i];
        EXPECT_TRUE(numbers.insert(n).second) << names[i] << " got a number already given";
    }
    for (int i = 0; i < COUNT; i++) {
        uint32_t n = routine_lookup(names[i]);
        EXPECT_EQ(routine_register({again[i], second_entry, 0}), n) << names[i];
        EXPECT_EQ(routine_lookup(again[i]), n) << names[i];
    }
    EXPECT_EQ(routine_lookup("routines-test-none"), 0u);
    EXPECT_EQ(routine_lookup(""), 0u);
}

}  // namespace
}  // namespace zol::test
