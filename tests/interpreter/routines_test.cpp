// The table of routines: every name registered keeps its code number, whatever the table holds besides.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/function.h"
#include "runtime/gc.h"
#include "runtime/values/routines.h"
#include "tests/support.h"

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

class RoutineArguments : public RuntimeTest {};

// An entry reads its arguments through the typed getters: where its spec lets through what the entry does
// not take, the call is refused with expect-arg naming the stub and its argument, as a spec would.
TEST_F(RoutineArguments, AGetterRefusesWhatTheSpecLetThroughWithExpectArg) {
    static const char text[] =
        "rt-quit: make routine! [[status [any-type!]] [quit-return]]\n"
        "rt-dir: make routine! [[path [any-type!]] [create-dir]]\n";
    GcRoot code;
    load_global(reinterpret_cast<const uint8_t*>(text), sizeof text - 1, code.get());
    {
        BuiltinScope builtin;
        ASSERT_EQ(catch_error([&] { eval_block(code.get(), false); }), ERR_COUNT);
    }
    struct Case {
        const char* call;
        const char* report;
    } cases[] = {
        {"rt-quit \"1\"", "rt-quit does not allow string! for its status argument"},
        {"rt-quit none", "rt-quit does not allow none! for its status argument"},
        {"rt-dir 12", "rt-dir does not allow integer! for its path argument"},
    };
    for (const Case& c : cases) {
        GcRoot call, error;
        load_global(reinterpret_cast<const uint8_t*>(c.call), std::strlen(c.call), call.get());
        EXPECT_EQ(catch_error([&] { eval_block(call.get(), false); }, error.get()), ERR_SCRIPT_EXPECT_ARG) << c.call;
        std::string report = error_form_text(error.get());
        EXPECT_NE(report.find(c.report), std::string::npos) << c.call << ": " << report;
    }
}

}  // namespace
}  // namespace zol::test
