// Output hooks and the console writers.
#include <string>
#include <vector>

#include "runtime/output.h"
#include "tests/support.h"

namespace zol::test {
namespace {

// Collects everything the console sink receives; SetUp empties it before each test.
std::string g_captured;
// Always reports success, so no write reaches the failure hook unless a test installs another
// sink.
platform::WriteStatus capture(const char* bytes, size_t n) {
    g_captured.append(bytes, n);
    return platform::WriteStatus::ok;
}

// SetUp routes console output into g_captured, and TearDown puts back the sink it replaced, so a
// test that swaps the sink again still leaves the runtime as it found it.
class OutputTest : public RuntimeTest {
protected:
    void SetUp() override {
        RuntimeTest::SetUp();
        g_captured.clear();
        previous_ = console_set_sink(capture);
    }
    void TearDown() override {
        console_set_sink(previous_);
        RuntimeTest::TearDown();
    }
    OutputSink previous_ = nullptr;
};

// Each print hook records its own number, so the firing order can be compared as a list; print_b
// records 20 instead of 2 when asked for a newline.
std::vector<int> g_calls;
void print_a(const Cell*, bool) { g_calls.push_back(1); }
void print_b(const Cell*, bool newline) { g_calls.push_back(newline ? 20 : 2); }
void print_c(const Cell*, bool) { g_calls.push_back(3); }
void print_d(const Cell*, bool) { g_calls.push_back(4); }
void print_e(const Cell*, bool) { g_calls.push_back(5); }
void print_f(const Cell*, bool) { g_calls.push_back(6); }
std::string g_written;
// Appends exactly n bytes; the third argument is ignored.
void write_hook(const char* text, int n, int) { g_written.append(text, size_t(n)); }

TEST_F(OutputTest, PrintHooksGrowAndFireInOrder) {
    int base_count = output_print_hook_count();
    ASSERT_EQ(base_count, 0);
    for (PrintHook h : {print_a, print_b, print_c, print_d, print_e, print_f}) output_hooks_register(h, nullptr);
    EXPECT_EQ(output_print_hook_count(), 6);
    // Six hooks overflow a list of five, so one growth step gives ten.
    EXPECT_EQ(output_print_hook_capacity(), 10) << "a full list grows by five";
    output_hooks_unregister(print_c, nullptr);
    output_hooks_unregister(print_c, nullptr);  // not registered any more: nothing changes
    EXPECT_EQ(output_print_hook_count(), 5);
    g_calls.clear();
    // print_c is gone and the rest fire in registration order: 1, then 20 for print_b with newline
    // true, then 4, 5, 6.
    output_hooks_fire_print(&g_none_value, true);
    EXPECT_EQ(g_calls, (std::vector<int>{1, 20, 4, 5, 6}));
    for (PrintHook h : {print_a, print_b, print_d, print_e, print_f}) output_hooks_unregister(h, nullptr);
    EXPECT_EQ(output_print_hook_count(), 0);
}

// A code point standing for a byte of a name that is not UTF-8 is printed as that byte, as the system gave it.
TEST_F(OutputTest, WritersGiveRawBytesOfNamesBack) {
    const uint16_t name[] = {'c', 0xDCE9, 0xDC80, 0xDC7F};
    // Units of 2 bytes: 0xDCE9 and 0xDC80 come back as the bytes 0xE9 and 0x80, while 0xDC7F is
    // written as an ordinary three-byte UTF-8 sequence, not as a byte.
    console_write(name, 4, 2, false);
    EXPECT_EQ(g_captured, "c\xE9\x80\xED\xB1\xBF");
}

TEST_F(OutputTest, WritersEncodeUtf8AndEndLinesWithLf) {
    const uint16_t euro[] = {'a', 0x20AC};
    console_write(euro, 2, 2, true);
    EXPECT_EQ(g_captured, "a\xE2\x82\xAC\n");
    g_captured.clear();
    const uint32_t wide[] = {0x1F600};
    console_write(wide, 1, 4, false);
    EXPECT_EQ(g_captured, "\xF0\x9F\x98\x80");
    g_captured.clear();
    const char esc[] = "\x1b[31mred\x1b[0m";
    console_write(esc, sizeof esc - 1, 1, false);
    EXPECT_EQ(g_captured, esc) << "escape sequences pass through unchanged";
}

TEST_F(OutputTest, LongTextIsWrittenWhole) {
    // Each é takes two bytes in UTF-8, so 3000 units must come out as 6000 bytes.
    std::u32string text(3000, U'\u00E9');
    console_write(text.data(), text.size(), 4, false);
    EXPECT_EQ(g_captured.size(), 6000u);
}

TEST_F(OutputTest, LowLevelPrintersFireTheWriteHooks) {
    output_hooks_register(nullptr, write_hook);
    g_written.clear();
    console_print_int(-42);
    console_print_hex2(10);
    console_print_hex(0xBEEF);
    console_print_float(0.1);
    console_print_float32(0.1f);
    console_write_cstr("!");
    output_hooks_unregister(nullptr, write_hook);
    // hex2 pads 10 to two digits and hex pads 0xBEEF to eight; both float printers give 0.1.
    const char* expected = "-420A0000BEEF0.10.1!";
    EXPECT_EQ(g_captured, expected);
    EXPECT_EQ(g_written, expected);
}

// A write the sink refuses goes to the failure hook with its status, from every writer; the closed state
// stays once the reader has gone. Without a hook the text is dropped and the writer returns.
std::vector<platform::WriteStatus> g_failures;
// The status that refuse hands back; the test changes it between writes.
platform::WriteStatus g_refusal = platform::WriteStatus::ok;
platform::WriteStatus refuse(const char*, size_t) { return g_refusal; }
void note_failure(platform::WriteStatus status) { g_failures.push_back(status); }

TEST_F(OutputTest, RefusedWritesReachTheFailureHook) {
    // Replaces capture for this test only; TearDown still restores the sink saved in SetUp.
    console_set_sink(refuse);
    g_failures.clear();
    output_set_failure_hook(note_failure);
    g_refusal = platform::WriteStatus::failed;
    // One refused call gives one failure entry, even with the added line end.
    console_write("ab", 2, 1, true);
    console_write_utf8("c", 1);
    console_print_int(7);
    EXPECT_FALSE(output_closed()) << "a full disk is no closed reader";
    g_refusal = platform::WriteStatus::closed;
    console_write_cstr("d");
    EXPECT_TRUE(output_closed());
    g_refusal = platform::WriteStatus::ok;
    // An accepted write reports nothing, so the list ends at the closed status.
    console_write_utf8("e", 1);
    using W = platform::WriteStatus;
    EXPECT_EQ(g_failures, (std::vector<W>{W::failed, W::failed, W::failed, W::closed}));
    output_set_failure_hook(nullptr);
    g_refusal = platform::WriteStatus::failed;
    // With the hook cleared, this refused write adds no entry.
    console_write_utf8("f", 1);
    EXPECT_EQ(g_failures.size(), 4u);
}

}  // namespace
}  // namespace zol::test
