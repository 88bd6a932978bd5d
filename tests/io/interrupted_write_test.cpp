// Writes that end early: under a limit on the size of the files the program may make, and killed by a
// signal in the middle of replacing a file. The file written keeps its old content whole or has its new
// content whole, and nothing else is left in its directory. Each test works in a directory made by mkdtemp.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support.h"

namespace zol::test {
namespace {

class InterruptedWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-interrupted-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        files_ = dir_ / "files";
        std::filesystem::create_directory(files_);
    }
    void TearDown() override {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
            ::waitpid(child_, nullptr, 0);
        }
        std::filesystem::remove_all(dir_);
        if (!shared_memory_.empty()) std::filesystem::remove_all(shared_memory_);
    }

    std::string in_files(const char* name) const { return (files_ / name).string(); }

    std::string write_script(const std::string& body) const {
        std::string script = (dir_ / "script.zol").string();
        std::ofstream(script, std::ios::binary) << "Zol []\n" << body << "\n";
        return script;
    }

    // Starts the program on a script with its output in dir_/out; file_limit, when not zero, is the most
    // bytes a file it writes may hold.
    void start(const std::string& body, rlim_t file_limit = 0) {
        std::string script = write_script(body), out = (dir_ / "out").string();
        child_ = ::fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            if (file_limit) {
                struct rlimit limit{file_limit, file_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            ::alarm(60);  // an alarm survives exec: a program that hangs ends
            ::execl("/bin/sh", "sh", "-c",
                    ("exec '" + std::string(ZOL_EXE) + "' '" + script + "' >'" + out + "' 2>&1").c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }

    // Waits for the program; the wait status as waitpid gives it.
    int finish() {
        int status = 0;
        ::waitpid(child_, &status, 0);
        child_ = -1;
        return status;
    }

    std::string output() const { return read_whole(dir_ / "out"); }

    // Whether the program holds a descriptor open on something in files_ (an unnamed file made there too).
    bool holds_file_in_files() const {
        std::string fds = "/proc/" + std::to_string(child_) + "/fd";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(fds, ec)) {
            std::error_code link_ec;
            std::string target = std::filesystem::read_symlink(entry.path(), link_ec).string();
            if (!link_ec && target.compare(0, files_.string().size() + 1, files_.string() + "/") == 0) return true;
        }
        return false;
    }

    // The names in files_ but the ones expected.
    std::string strays(std::initializer_list<const char*> expected) const {
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(files_)) {
            std::string name = entry.path().filename().string();
            bool known = false;
            for (const char* e : expected) known = known || name == e;
            if (!known) found += name + " ";
        }
        return found;
    }

    // Kills the program with each signal while it writes a file in files_ again and again, once it is seen
    // holding a file there open: the file has its old content or its new one, whole, and no file of the
    // writing is left beside it.
    void kill_in_the_middle_of_writes() {
        const size_t new_size = 20 * 1000 * 1000;
        for (int signal : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE(strsignal(signal));
            std::string file = in_files("data.txt");
            std::ofstream(file, std::ios::binary) << "old";
            start("big: append/dup copy {} #\"n\" " + std::to_string(new_size) + "\nforever [write %" + file + " big]");
            // Bounded by the program's own alarm.
            int status = 0;
            while (!holds_file_in_files()) {
                if (::waitpid(child_, &status, WNOHANG) != 0) {
                    child_ = -1;
                    FAIL() << "the program ended by itself: " << output();
                }
                ::usleep(200);
            }
            ::kill(child_, signal);
            status = finish();
            EXPECT_TRUE(WIFSIGNALED(status)) << output();
            std::string now = read_whole(file);
            EXPECT_TRUE(now == "old" || now == std::string(new_size, 'n')) << "a file of " << now.size() << " bytes";
            EXPECT_EQ(strays({"data.txt"}), "");
            for (const auto& entry : std::filesystem::directory_iterator(files_)) std::filesystem::remove(entry.path());
        }
    }

    std::filesystem::path dir_, files_, shared_memory_;
    pid_t child_ = -1;
};

// Over the limit a write fails as on a full disk: an error the script can catch, the old file whole.
TEST_F(InterruptedWrite, AWriteOverTheFileSizeLimitIsAnErrorAndKeepsTheOldFile) {
    std::string file = in_files("notes.txt"), log = in_files("log.txt");
    std::string old_text(50000, 'o');
    std::ofstream(file, std::ios::binary) << old_text;
    std::ofstream(log, std::ios::binary) << "first\n";
    start("big: append/dup copy {} #\"n\" 300000\n"
          "e: try [write %" + file + " big] print e/id\n"
          "e: try [write/binary %" + file + " to binary! big] print e/id\n"
          "e: try [write/lines %" + file + " reduce [big big]] print e/id\n"
          "e: try [save %" + in_files("new.zol") + " append/dup copy [] 123456789 40000] print e/id\n"
          "e: try [write/append %" + log + " big] print e/id\n"
          "e: try [write/seek %" + log + " big 3] print e/id\n"
          "write %" + in_files("small.txt") + " {small} print read %" + in_files("small.txt"),
          100000);
    int status = finish();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0)
                                   << ": " << output();
    EXPECT_EQ(WEXITSTATUS(status), 0) << output();
    EXPECT_EQ(output(), "cannot-write\ncannot-write\ncannot-write\ncannot-write\ncannot-write\ncannot-write\nsmall\n");
    EXPECT_TRUE(read_whole(file) == old_text) << "the old text is gone: " << read_whole(file).size() << " bytes";
    EXPECT_TRUE(read_whole(log) == "first\n") << "appended or written over in part: " << read_whole(log).size()
                                              << " bytes";
    EXPECT_EQ(strays({"notes.txt", "log.txt", "small.txt"}), "");
}

TEST_F(InterruptedWrite, AProgramKilledInTheMiddleOfAWriteLeavesOneWholeFile) { kill_in_the_middle_of_writes(); }

// The same in the shared memory under /dev: its files are files as any other.
TEST_F(InterruptedWrite, AProgramKilledInTheMiddleOfAWriteInSharedMemoryLeavesOneWholeFile) {
    char name[] = "/dev/shm/zol-interrupted-XXXXXX";
    if (!mkdtemp(name)) GTEST_SKIP() << "no shared memory directory: " << std::strerror(errno);
    shared_memory_ = files_ = name;
    kill_in_the_middle_of_writes();
}

// A program that has the file open while it is written reads the old content whole, never a mix of the two;
// in shared memory under /dev too.
TEST_F(InterruptedWrite, AReaderOfTheFileKeepsTheOldContentWhole) {
    char name[] = "/dev/shm/zol-interrupted-XXXXXX";
    std::vector<std::filesystem::path> dirs{files_};
    if (mkdtemp(name)) dirs.push_back(shared_memory_ = name);
    for (const auto& dir : dirs) {
        SCOPED_TRACE(dir.string());
        std::string file = (dir / "data.txt").string(), old_text(100000, 'o');
        std::ofstream(file, std::ios::binary) << old_text;
        std::ifstream reader(file, std::ios::binary);
        start("write %" + file + " {new}");
        int status = finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output();
        std::string seen((std::istreambuf_iterator<char>(reader)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(seen == old_text) << "the reader saw " << seen.size() << " bytes: " << seen.substr(0, 10);
        EXPECT_EQ(read_whole(file), "new");
    }
}

}  // namespace
}  // namespace zol::test
