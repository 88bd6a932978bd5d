// Writes into a file where it stands (at an offset, at its end, over a file that has other names) on a file
// system that cannot reserve room, when the disk fills up part way: the program runs with a library preloaded
// that makes fallocate unsupported and lets the writes under the test's directory take only so many bytes
// (tests/io/faults). The write is an error the script catches, and the file keeps its old content and size.
// Each case works in a directory made by mkdtemp.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support.h"

namespace zol::test {
namespace {

class WriteFault : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-write-fault-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the script with the fault in place: writes to files in dir_ take `bytes` bytes, then fail.
    // Gives what it printed.
    std::string run_with_fault(const std::string& body, long bytes) {
        std::string script = (dir_ / "script.zol").string(), out = (dir_ / "out").string();
        std::ofstream(script, std::ios::binary) << "Zol []\n" << body << "\n";
        pid_t child = ::fork();
        if (child == 0) {
            ::setenv("LD_PRELOAD", ZOL_WRITE_FAULT, 1);
            ::setenv("ZOL_FAULT_DIR", (dir_ / "files").c_str(), 1);
            ::setenv("ZOL_FAULT_BYTES", std::to_string(bytes).c_str(), 1);
            ::setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
            ::alarm(60);  // survives exec: a program that hangs ends
            ::execl("/bin/sh", "sh", "-c", ("exec '" + std::string(ZOL_EXE) + "' '" + script + "' >'" + out + "' 2>&1").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string printed = read_whole(out);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed;
        return printed;
    }

    std::filesystem::path dir_;
};

TEST_F(WriteFault, AWriteThatFailsPartWayLeavesTheFileAsItWas) {
    struct Case {
        const char* what;
        std::string write;  // the write, %file its target
        bool other_name;    // the file has a second name (so it is written where it stands)
    } cases[] = {
        {"over the middle", "write/seek %file new 1000", false},
        {"over the middle and past the end", "write/seek %file new 9000", false},
        {"beyond the end", "write/seek %file new 20000", false},
        {"at the end", "write/append %file new", false},
        {"the whole file, where it stands", "write %file new", true},
        {"the whole file as lines, where it stands", "write/lines %file reduce [new new]", true},
    };
    const std::string old_text = [] {
        std::string t;
        for (int i = 0; t.size() < 10000; i++) t += "line " + std::to_string(i) + "\n";
        return t.substr(0, 10000);
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::path files = dir_ / "files";
        std::filesystem::remove_all(files);
        std::filesystem::create_directory(files);
        std::string file = (files / "data.txt").string();
        std::ofstream(file, std::ios::binary) << old_text;
        if (c.other_name) std::filesystem::create_hard_link(file, files / "other.txt");
        std::string write = c.write;
        replace_all(write, "%file", "%" + file);
        // 4000 bytes go, 8000 were to: the disk fills in the middle of the write.
        std::string printed = run_with_fault("new: append/dup copy {} #\"n\" 8000\ne: try [" + write + "] print e/id", 4000);
        EXPECT_EQ(printed, "cannot-write\n");
        std::string now = read_whole(file);
        EXPECT_EQ(now.size(), old_text.size());
        EXPECT_TRUE(now == old_text) << "first change at byte "
                                     << std::mismatch(now.begin(), now.end(), old_text.begin(), old_text.end()).first - now.begin();
    }
}

// Without the fault the same writes do what they say: the test's library lets a write through whole.
TEST_F(WriteFault, AWriteWithRoomIsWhole) {
    std::filesystem::create_directory(dir_ / "files");
    std::string file = (dir_ / "files" / "data.txt").string();
    std::ofstream(file, std::ios::binary) << "0123456789";
    std::string printed = run_with_fault("write/seek %" + file + " {abc} 4 write/append %" + file + " {xyz} print read %" + file, 1000);
    EXPECT_EQ(printed, "0123abc789xyz\n");
}

}  // namespace
}  // namespace zol::test
