// The platform layer: zone packing, sleep lengths, environment, current directory, time, blocks of the C
// heap's large-page part, and the tables of shared libraries opened on first use.
#include "platform/interrupt.h"
#include "platform/library.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/sanitizer.h"
#include "runtime/system.h"
#include "tests/support.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <unistd.h>

// Declared for its type only: no library defines it.
extern "C" int zol_test_entry_no_library_has();

namespace zol::test {
namespace {

TEST(Platform, ZonePacking) {
    struct Case {
        int minutes;
        uint32_t zone;
    } cases[] = {
        {0, 0},
        {330, (5 << 2) | 2},             // +5:30
        {-210, ((0x10 | 3) << 2) | 2},   // -3:30
        {-30, (0x10 << 2) | 2},          // -0:30 keeps its sign
        {-59, (0x10 << 2) | 3},
        {-1, 0x10 << 2},
        {60, 1 << 2},
        {-720, (0x10 | 12) << 2},
        {840, 14 << 2},                  // +14:00
    };
    for (const Case& c : cases) EXPECT_EQ(platform::zone_pack(c.minutes), c.zone) << c.minutes;
}

// Whether the mapping that holds the address is marked for huge pages (its flags in /proc/self/smaps).
bool marked_for_huge_pages(const void* address) {
    auto at = reinterpret_cast<uintptr_t>(address);
    FILE* smaps = std::fopen("/proc/self/smaps", "r");
    if (!smaps) return false;
    char line[512];
    bool inside = false, marked = false;
    while (std::fgets(line, sizeof line, smaps)) {
        unsigned long low, high;
        if (std::sscanf(line, "%lx-%lx ", &low, &high) == 2) {  // a mapping's first line
            inside = at >= low && at < high;
        } else if (inside && std::strncmp(line, "VmFlags:", 8) == 0) {
            marked = std::strstr(line, " hg") != nullptr;
            break;
        }
    }
    std::fclose(smaps);
    return marked;
}

// Blocks of the large-page part, with C heap blocks taken between them until the part is used up: each
// block aligned, and every byte of each kept when all are filled. The part is asked for huge pages only
// once a second block is taken: start-up, which takes one, pays no zeroing of 2 MiB pages it hardly fills.
// Runs in a process of its own, whose heap earlier tests have not used up.
TEST(Platform, HeapPagesAreAlignedWholeAndKeptApartFromTheHeapsOwnBlocks) {
    const char* child = "ZOL_TEST_HEAP_PAGES_CHILD";
    if (!std::getenv(child)) {
        std::string command = std::string(child) + "=1 " + std::filesystem::read_symlink("/proc/self/exe").string() +
                              " --gtest_filter=" +
                              ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "." +
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string output;
        char buffer[4096];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        EXPECT_EQ(pclose(pipe), 0) << output;
#if defined(ZOL_ADDRESS_SANITIZER)
        EXPECT_NE(output.find("[  SKIPPED ] 1 test"), std::string::npos) << output;  // the sanitizer's own heap
#else
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
#endif
        return;
    }
    platform::init();  // the heap in large pages, as start-up has it
    constexpr size_t ALIGN = 64 << 10, BYTES = 22 * ALIGN, SMALL = 24 << 10;
    // The runtime started with one block of the part: the heap's top, where a small block comes from, is
    // still in small pages.
    void* top = std::malloc(SMALL);
    EXPECT_FALSE(marked_for_huge_pages(top)) << "start-up put the heap in huge pages";
    std::free(top);
    struct Block {
        uint8_t* at;
        size_t bytes;
        uint8_t fill;
    };
    std::vector<Block> blocks;
    for (int i = 0; i < 16; i++) {
        auto* pages = static_cast<uint8_t*>(platform::take_heap_pages(BYTES, ALIGN));
        if (!pages) break;
        // Start-up took the first block; the system without huge pages marks nothing.
        if (i == 0 && std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled")) {
            EXPECT_TRUE(marked_for_huge_pages(pages)) << "the second block leaves the heap in small pages";
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pages) % ALIGN, 0u);
        blocks.push_back({pages, BYTES, uint8_t(i + 1)});
        for (int j = 0; j < 12; j++) {
            blocks.push_back({static_cast<uint8_t*>(std::malloc(SMALL)), SMALL, uint8_t(100 + j)});
        }
    }
#if defined(ZOL_ADDRESS_SANITIZER)
    ASSERT_TRUE(blocks.empty());
    GTEST_SKIP() << "the sanitizer's allocator has no large-page part";
#endif
    ASSERT_GT(blocks.size(), 13u) << "a fresh process's heap gave one block at most";
    for (const Block& b : blocks) std::memset(b.at, b.fill, b.bytes);
    for (const Block& b : blocks) {
        const uint8_t* other = std::find_if(b.at, b.at + b.bytes, [&](uint8_t c) { return c != b.fill; });
        EXPECT_EQ(other, b.at + b.bytes) << "a block of " << b.bytes << " bytes overlaps another";
    }
    for (const Block& b : blocks) std::free(b.at);
}

// The numbers os-info and the GUI's set-up read from a kernel release: up to four, each ended by a dot or
// a dash, what follows a non-digit left out; an absurdly long number stops growing.
TEST(Platform, KernelReleaseNumbers) {
    struct Case {
        const char* release;
        int numbers[4];
    } cases[] = {
        {"6.1.0-18-amd64", {6, 1, 0, 18}},
        {"5.15.0", {5, 15, 0, 0}},
        {"6.8", {6, 8, 0, 0}},
        {"4.19.0-rc1", {4, 19, 0, 0}},
        {"", {0, 0, 0, 0}},
        {"linux", {0, 0, 0, 0}},
        {"99999999999999.2", {999999999, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        int numbers[4] = {-1, -1, -1, -1};
        platform::kernel_release_numbers(c.release, numbers);
        EXPECT_EQ(std::vector<int>(numbers, numbers + 4), std::vector<int>(c.numbers, c.numbers + 4)) << c.release;
    }
}

TEST(Platform, SleepLengths) {
    EXPECT_EQ(platform::sleep_milliseconds(0), 1u);
    EXPECT_EQ(platform::sleep_milliseconds(0.0004), 1u);
    EXPECT_EQ(platform::sleep_milliseconds(1.5), 1500u);
    EXPECT_EQ(platform::sleep_milliseconds(-3), 1u);
}

// A window's Ctrl-C is a flag another thread raises, with no signal: a child the console waits for stops on
// it, whether its output is kept or not. Without that the wait lasts the child's 30 seconds and the child's
// status is 0, not the signal that stopped it.
TEST(Platform, AChildWaitedForStopsOnAnInterruptRaisedByAnotherThread) {
    for (bool capture : {false, true}) {
        platform::interrupts_catch();
        platform::ChildStream streams[3];
        if (capture) streams[1].kind = platform::StreamKind::capture;
        std::thread raiser([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            platform::interrupt_raise();
        });
        int32_t status = -1;
        platform::ChildStart started = platform::run_child({"/bin/sleep", "30"}, streams, true, &status);
        raiser.join();
        platform::interrupts_release();
        EXPECT_EQ(started, platform::ChildStart::started) << capture;
        EXPECT_EQ(status, 128 + SIGTERM) << capture;
    }
}

TEST(Platform, EnvironmentAndDirectory) {
    EXPECT_FALSE(platform::get_env("ZOL_TEST_SURELY_MISSING").has_value());
    std::string v = "42 and more";
    EXPECT_TRUE(platform::set_env("ZOL_TEST_VAR", &v));
    EXPECT_EQ(platform::get_env("ZOL_TEST_VAR").value_or(""), v);
    EXPECT_TRUE(platform::set_env("ZOL_TEST_VAR", nullptr));
    EXPECT_FALSE(platform::get_env("ZOL_TEST_VAR").has_value());
    EXPECT_FALSE(platform::set_env("BAD=NAME", &v));

    std::string here = platform::get_current_dir();
    ASSERT_FALSE(here.empty());
    EXPECT_TRUE(platform::set_current_dir("/"));
    EXPECT_EQ(platform::get_current_dir(), "/");
    EXPECT_TRUE(platform::set_current_dir(here));
    EXPECT_FALSE(platform::set_current_dir("/surely/not/a/directory"));
}

TEST(Platform, TimeAndDate) {
    double t = platform::get_time(true);
    EXPECT_GE(t, 0.0);
    EXPECT_LT(t, 86400.0);
    EXPECT_EQ(platform::get_time(false), std::floor(platform::get_time(false)));
    uint32_t d = platform::get_date(true);
    EXPECT_GE(d >> 17, 2024u);
    uint32_t month = (d >> 12) & 0x1F, day = (d >> 7) & 0x1F;
    EXPECT_TRUE(month >= 1 && month <= 12);
    EXPECT_TRUE(day >= 1 && day <= 31);
    EXPECT_EQ(d & 0x7F, 0u) << "a UTC date has zone 0";
}

TEST(Platform, BuildStamp) {
    EXPECT_TRUE(std::regex_match(build_stamp(), std::regex("\\d{2}-[A-Z][a-z]{2}-\\d{4}/\\d{2}:\\d{2}:\\d{2}")))
        << build_stamp();
}


#define ZOL_PRESENT_ENTRIES(X) X(pid, getpid) X(parent_pid, getppid)
struct Present {
    ZOL_LIBRARY_TABLE(ZOL_PRESENT_ENTRIES)
};
#define ZOL_ONE_MISSING_ENTRIES(X) X(pid, getpid) X(missing, zol_test_entry_no_library_has)
struct OneMissing {
    ZOL_LIBRARY_TABLE(ZOL_ONE_MISSING_ENTRIES)
};

TEST(SharedLibraries, ATableIsLoadedOnlyWhenTheLibraryHasEveryEntry) {
    Present present = platform::library_table<Present>("libc.so.6");
    ASSERT_TRUE(present.loaded);
    EXPECT_EQ(present.pid(), getpid());
    EXPECT_EQ(present.parent_pid(), getppid());

    OneMissing one_missing = platform::library_table<OneMissing>("libc.so.6");
    EXPECT_FALSE(one_missing.loaded);
    EXPECT_EQ(one_missing.missing, nullptr);

    Present no_library = platform::library_table<Present>("libzol-no-such-library.so.1");
    EXPECT_FALSE(no_library.loaded);
    EXPECT_EQ(no_library.pid, nullptr);
}

}  // namespace
}  // namespace zol::test
