// replace/all rewrites a series from its first match on in one pass: memory running out part way leaves the
// series as it was or rewritten whole, never cut short.
#include <cstring>
#include <string>

#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/mold.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class RewriteFailureTest : public RuntimeTest {
protected:
    // Evaluates the text; its error's id, ERR_COUNT when none was raised. The value of its last expression in out.
    ErrorId run(const char* text, Cell* out) {
        GcRoot block;
        load_global(reinterpret_cast<const uint8_t*>(text), std::strlen(text), block.get());
        ErrorId id = catch_error([&] { eval_block(block.get(), false); });
        if (id == ERR_COUNT) *out = *stack_top();
        stack_reset();
        return id;
    }
};

TEST_F(RewriteFailureTest, EachAllocationFailingLeavesTheSeriesAsItWasOrRewrittenWhole) {
    struct Row {
        const char* make;     // the series, with many matches and a tail after the last
        const char* rewrite;  // a function of the series
    };
    const Row rows[] = {
        {"s: make block! 0 loop 300 [append s [a b]] append s 'c", "func [s] [replace/all s 'a [x y z]]"},
        {"s: make hash! 0 loop 300 [append s [a b]] append s 'c", "func [s] [replace/all s 'a [x y z]]"},
        {"s: copy {} loop 300 [append s {ab}] append s {c}", "func [s] [replace/all s {a} {xyz}]"},
        {"s: copy {} loop 300 [append s {ab}] append s {c}", "func [s] [replace/all s {a} #\"x\"]"},
        {"s: copy {} loop 300 [append s {ab}] append s {c}", "func [s] [replace/all s {a} {x^(263A)z}]"},
        {"s: to file! {} loop 300 [append s {ab}] append s {c}", "func [s] [replace/all s {a} {xyz}]"},
        {"s: copy #{} loop 300 [append s #{6162}] append s #{63}", "func [s] [replace/all s #{61} #{787978}]"},
        {"s: copy #{} loop 300 [append s #{6162}] append s #{63}", "func [s] [replace/all s 97 #{787978}]"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.make) + " then " + row.rewrite);
        uint64_t failed = 0;
        for (uint64_t n = 1; n < 2000; n++) {
            GcRoot result;
            std::string setup = std::string("r: ") + row.rewrite + " " + row.make + " before: copy s after: r copy s";
            ASSERT_EQ(run(setup.c_str(), result.get()), ERR_COUNT);
            const char* rewrite = "r s";
            GcRoot block;
            load_global(reinterpret_cast<const uint8_t*>(rewrite), std::strlen(rewrite), block.get());
            uint64_t injected = memory_injected_failures();
            memory_fail_allocation(n);
            catch_error([&] { eval_block(block.get(), false); });
            memory_fail_allocation(0);
            stack_reset();
            if (memory_injected_failures() == injected) break;  // the rewrite made fewer allocations
            failed++;
            ASSERT_EQ(run("reduce [s == before  s == after  length? s]", result.get()), ERR_COUNT);
            std::string found = mold_text(result.get());
            EXPECT_TRUE(found.rfind("[true false", 0) == 0 || found.rfind("[false true", 0) == 0)
                << "allocation " << n << " failing left " << found;
        }
        EXPECT_GT(failed, 0u);
    }
}

}  // namespace
}  // namespace zol::test
