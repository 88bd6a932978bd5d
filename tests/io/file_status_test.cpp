// size? and exists? of what the program cannot open for reading: a pipe that no process writes to (opening
// it would wait for a writer) and a file the running user may not read; writes to a pipe with and without a
// reader. Each runs the program on a script in
// a directory made by mkdtemp; the second as the unprivileged user nobody, skipped when that cannot be done.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support.h"

namespace zol::test {
namespace {

class FileStatus : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-file-status-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Runs the program on a script of the given body (as the given user when one is named) and gives its
    // output; status gets the exit status, 124 when it ran past its time.
    std::string run(const std::string& body, int* status, const std::string& as_user = "") {
        std::string script = path("script.zol"), out = path("out");
        std::ofstream(script, std::ios::binary) << "Zol []\n" << body << "\n";
        chmod(script.c_str(), 0644);
        std::string prefix = as_user.empty() ? "" : "setpriv --reuid=" + as_user + " --regid=" + as_user + " --clear-groups ";
        std::string command = "timeout 20 " + prefix + "'" + ZOL_EXE + "' '" + script + "' >'" + out + "' 2>&1";
        int shell = std::system(command.c_str());
        *status = WIFEXITED(shell) ? WEXITSTATUS(shell) : -1;
        return read_whole(out);
    }

    std::filesystem::path dir_;
};

TEST_F(FileStatus, APipeWithNoWriterHasSizeZeroAtOnce) {
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int status;
    std::string out = run("print [exists? %" + fifo + " size? %" + fifo + "]", &status);
    EXPECT_EQ(status, 0) << "124 means size? waited for a writer";
    EXPECT_EQ(out, "true 0\n");
}

TEST_F(FileStatus, AWriteToAPipeWithNoReaderIsRefusedAtOnce) {
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int status;
    std::string out = run("foreach w [[write] [write/append] [write/lines]] [e: try compose [(w) %" + fifo +
                              " \"x\"] print e/id]",
                          &status);
    EXPECT_EQ(status, 0) << "124 means a write waited for a reader";
    EXPECT_EQ(out, "cannot-open\ncannot-open\ncannot-open\n");
}

TEST_F(FileStatus, AWriteToAPipeWithAReaderGivesItTheBytes) {
    std::string fifo = path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The reader is there before the program opens the pipe: the test's own end, opened without waiting.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    int status;
    std::string out = run("write %" + fifo + " \"to the reader\" write/append %" + fifo + " \"!\" print \"done\"", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "done\n");
    char buffer[64] = {};
    ssize_t n = read(reader, buffer, sizeof buffer - 1);
    close(reader);
    EXPECT_EQ(std::string(buffer, n > 0 ? size_t(n) : 0), "to the reader!");
}

TEST_F(FileStatus, AFileTheUserMayNotReadHasItsSize) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can run the program as another user";
    const passwd* nobody = getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no user nobody to run the program as";
    std::string uid = std::to_string(nobody->pw_uid);
    int status;
    std::string probe = "setpriv --reuid=" + uid + " --regid=" + uid + " --clear-groups test -x '" + ZOL_EXE + "'";
    if (std::system(probe.c_str()) != 0) GTEST_SKIP() << "user nobody cannot run " << ZOL_EXE << " (or no setpriv)";
    // The directory lets everyone in; the file lets only its owner (root) read it.
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    std::string secret = path("secret");
    std::ofstream(secret, std::ios::binary) << "12345";
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    std::string out = run("print [exists? %" + secret + " size? %" + secret + "]\n"
                          "e: try [read %" + secret + "] print e/id",
                          &status, uid);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "true 5\ncannot-open\n") << "the size comes from the file's status, not from reading it";
}

}  // namespace
}  // namespace zol::test
