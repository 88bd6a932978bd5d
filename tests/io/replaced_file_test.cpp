// What a file replaced by write keeps of the old one: its owner, its mode and its extended attributes, the
// access list among them, so that whoever could use the file before still can; and what a new file gets.
// Each test works in a directory made by mkdtemp; the program runs as a child on a script there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support.h"

namespace zol::test {
namespace {

class ReplacedFile : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-replaced-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Runs the program on a script; what it printed.
    std::string run(const std::string& body, int* status) const {
        std::string script = path("script.zol"), out = path("out");
        std::ofstream(script, std::ios::binary) << "Zol []\n" << body << "\n";
        std::string command = "timeout 60 '" + std::string(ZOL_EXE) + "' '" + script + "' >'" + out + "' 2>&1";
        int shell = std::system(command.c_str());
        *status = WIFEXITED(shell) ? WEXITSTATUS(shell) : -1;
        return read_whole(out);
    }

    static std::string attribute(const std::string& file, const char* name) {
        char value[256];
        ssize_t n = ::getxattr(file.c_str(), name, value, sizeof value);
        return n < 0 ? std::string("(none: ") + std::strerror(errno) + ")" : std::string(value, size_t(n));
    }

    std::filesystem::path dir_;
};

TEST_F(ReplacedFile, KeepsItsOwnerAndMode) {
    struct Case {
        uid_t uid;
        gid_t gid;
        mode_t mode;
    } cases[] = {{0, 0, 0640}, {65534, 65534, 0604}, {65534, 0, 04755}, {0, 65534, 02770}, {0, 0, 01600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.uid) + ":" + std::to_string(c.gid) + " " + std::to_string(c.mode));
        std::string file = path("f.txt");
        std::ofstream(file, std::ios::binary) << "old";
        ASSERT_EQ(::chown(file.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        int status;
        std::string out = run("write %" + file + " {new}", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(read_whole(file), "new");
        struct stat st;
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, c.uid);
        EXPECT_EQ(st.st_gid, c.gid);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        std::filesystem::remove(file);
    }
}

TEST_F(ReplacedFile, KeepsItsExtendedAttributesAndAccessList) {
    std::string file = path("f.txt");
    std::ofstream(file, std::ios::binary) << "old";
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    if (::setxattr(file.c_str(), "user.origin", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no extended attributes here: " << std::strerror(errno);
    }
    // An access list that lets user 65534 read and write too: version 2, then (tag, permissions, id) entries
    // for the owner, that user, the group, the mask and the others, little-endian.
    auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
        std::string e(8, '\0');
        e[0] = char(tag & 0xff), e[1] = char(tag >> 8), e[2] = char(perm);
        for (int i = 0; i < 4; i++) e[4 + i] = char((id >> (8 * i)) & 0xff);
        return e;
    };
    std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 6, 0xffffffff) + entry(0x02, 6, 65534) +
                      entry(0x04, 6, 0xffffffff) + entry(0x10, 6, 0xffffffff) + entry(0x20, 0, 0xffffffff);
    bool has_acl = ::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    int status;
    std::string out = run("write %" + file + " {new}", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(read_whole(file), "new");
    EXPECT_EQ(attribute(file, "user.origin"), "kept");
    if (has_acl) {
        EXPECT_TRUE(attribute(file, "system.posix_acl_access") == acl) << "the access list is lost";
    }
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u);
}

// A new file gets the mode and access list any program's new file gets there: the umask, or the directory's
// default access list (here one that lets user 65534 read and write too).
TEST_F(ReplacedFile, ANewFileGetsWhatAnyNewFileThereGets) {
    auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
        std::string e(8, '\0');
        e[0] = char(tag & 0xff), e[1] = char(tag >> 8), e[2] = char(perm);
        for (int i = 0; i < 4; i++) e[4 + i] = char((id >> (8 * i)) & 0xff);
        return e;
    };
    std::string shared = path("shared");
    std::filesystem::create_directory(shared);
    std::string acl = std::string("\x02\0\0\0", 4) + entry(0x01, 7, 0xffffffff) + entry(0x02, 6, 65534) +
                      entry(0x04, 5, 0xffffffff) + entry(0x10, 7, 0xffffffff) + entry(0x20, 5, 0xffffffff);
    bool has_default = ::setxattr(shared.c_str(), "system.posix_acl_default", acl.data(), acl.size(), 0) == 0;
    for (const std::string& dir : {dir_.string(), shared}) {
        SCOPED_TRACE(dir);
        std::string reference = dir + "/reference", file = dir + "/new.txt";
        int fd = ::open(reference.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        ASSERT_GE(fd, 0);
        ::close(fd);
        int status;
        std::string out = run("write %" + file + " {new}", &status);
        EXPECT_EQ(status, 0) << out;
        struct stat made, expected;
        ASSERT_EQ(::stat(file.c_str(), &made), 0);
        ASSERT_EQ(::stat(reference.c_str(), &expected), 0);
        EXPECT_EQ(made.st_mode & 07777, expected.st_mode & 07777);
        if (has_default && dir == shared) {
            EXPECT_TRUE(attribute(file, "system.posix_acl_access") == attribute(reference, "system.posix_acl_access"))
                << "not the access list a new file gets there";
        }
    }
    if (!has_default) return;
    // A file there with no access list of its own keeps only its mode when it is replaced.
    std::string plain = shared + "/plain.txt";
    std::ofstream(plain, std::ios::binary) << "old";
    ::removexattr(plain.c_str(), "system.posix_acl_access");
    ASSERT_EQ(::chmod(plain.c_str(), 0640), 0);
    int status;
    std::string out = run("write %" + plain + " {new}", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(attribute(plain, "system.posix_acl_access").substr(0, 6), "(none:");
    struct stat st;
    ASSERT_EQ(::stat(plain.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
}  // namespace zol::test
