// write/append adds at the file's end as the system keeps it: programs appending to one log at once lose
// none of each other's lines, and a file the system lets grow only (an append-only log) takes the appends;
// a write to the program's output by its name adds to a log the output goes to. Each test works in a
// directory made by mkdtemp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support.h"

namespace zol::test {
namespace {

class Append : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-append-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        if (!append_only_.empty()) set_append_only(append_only_, false);
        std::filesystem::remove_all(dir_);
    }

    std::string script(const char* name, const std::string& body) const {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary) << "Zol []\n" << body << "\n";
        return path;
    }

    // Whether the system now lets the file only grow (on) or change freely (off).
    static bool set_append_only(const std::string& path, bool on) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close(fd);
        return done;
    }

    std::filesystem::path dir_;
    std::string append_only_;
};

TEST_F(Append, ProgramsAppendingToOneFileAtOnceLoseNoLine) {
    std::string log = (dir_ / "log.txt").string();
    const int programs = 4, lines = 3000;
    std::string command;
    for (int p = 0; p < programs; p++) {
        std::string body = "repeat i " + std::to_string(lines) + " [write/append %" + log + " rejoin [\"" +
                           std::to_string(p) + " \" i \"^/\"]]";
        command += "timeout 120 '" + std::string(ZOL_EXE) + "' '" + script(("s" + std::to_string(p)).c_str(), body) +
                   "' & ";
    }
    command += "wait";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(log);
    std::string line;
    std::vector<int> counted(programs, 0);
    int total = 0;
    while (std::getline(in, line)) {
        total++;
        if (line.size() > 2 && line[0] >= '0' && line[0] < '0' + programs && line[1] == ' ') counted[line[0] - '0']++;
    }
    EXPECT_EQ(total, programs * lines);
    for (int p = 0; p < programs; p++) EXPECT_EQ(counted[p], lines) << "program " << p;
}

TEST_F(Append, AnAppendOnlyFileTakesAppendsAndRefusesAWholeWrite) {
    std::string log = (dir_ / "log.txt").string();
    std::ofstream(log, std::ios::binary) << "first\n";
    if (!set_append_only(log, true)) GTEST_SKIP() << "cannot make a file append-only here: " << std::strerror(errno);
    append_only_ = log;
    std::string out = (dir_ / "out").string();
    std::string command = "timeout 60 '" + std::string(ZOL_EXE) + "' '" +
                          script("s.zol", "e: try [write/append %" + log + " {second^/} 'appended] print e\n"
                                          "e: try [write %" + log + " {new} 'written] print e/id") +
                          "' >'" + out + "' 2>&1";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << read_whole(out);
    EXPECT_EQ(read_whole(out), "appended\ncannot-open\n");
    EXPECT_EQ(read_whole(log), "first\nsecond\n");
}

// A write to the standard output, or to another of the program's streams by its name, goes where the stream
// goes, after what was written there: a log the output is appended to keeps its lines.
TEST_F(Append, AWriteToTheOutputByItsNameAddsToWhereTheOutputGoes) {
    std::string log = (dir_ / "log.txt").string(), errors = (dir_ / "errors.txt").string();
    std::ofstream(log, std::ios::binary) << "first\n";
    std::ofstream(errors, std::ios::binary) << "kept\n";
    std::string command = "timeout 60 '" + std::string(ZOL_EXE) + "' '" +
                          script("s.zol", "write %/dev/stdout {second^/}\nprint {third}\n"
                                          "write %/proc/self/fd/1 {fourth^/}\nwrite %/dev/fd/1 {fifth^/}\n"
                                          "write %/dev/stderr {error^/}") +
                          "' >>'" + log + "' 2>>'" + errors + "'";
    int status = std::system(command.c_str());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_whole(log), "first\nsecond\nthird\nfourth\nfifth\n");
    EXPECT_EQ(read_whole(errors), "kept\nerror\n");
}

}  // namespace
}  // namespace zol::test
