// What writing does when the disk fills up: the file written keeps its old content, a new file is not left
// behind half made, appending still appends, and the download cache keeps no entry it could not write whole
// (against the local HTTP server of tests/http). Each test mounts a small tmpfs of its own under a directory
// made by mkdtemp (tests run as root; where the mount is refused the test is skipped and says why) and
// runs the program on a script there; the tmpfs is unmounted however the test ends.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/http_server.h"
#include "tests/support.h"

namespace zol::test {
namespace {

class FullDisk : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-full-disk-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        disk_ = dir_ / "disk";
        std::filesystem::create_directory(disk_);
        // 200 KiB of room: a 96 KB file fits, 360 KB more do not.
        if (mount("tmpfs", disk_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=200k,mode=0755") != 0) {
            reason_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    void TearDown() override {
        if (mounted_) umount2(disk_.c_str(), MNT_DETACH);
        std::filesystem::remove_all(dir_);
    }

    std::string on_disk(const char* name) const { return (disk_ / name).string(); }

    // Runs the program on a script (outside the small disk) and gives what it printed; status gets its exit
    // status.
    std::string run(const std::string& body, int* status) {
        std::string script = (dir_ / "script.zol").string(), out = (dir_ / "out").string();
        std::ofstream(script, std::ios::binary) << "Zol []\n" << body << "\n";
        std::string command = "timeout 60 '" + std::string(ZOL_EXE) + "' '" + script + "' >'" + out + "' 2>&1";
        int shell = std::system(command.c_str());
        *status = WIFEXITED(shell) ? WEXITSTATUS(shell) : -1;
        return read_whole(out);
    }

    // The names on the small disk but the ones expected: what a failed write must not leave there.
    std::string strays(std::initializer_list<const char*> expected) const {
        std::string found;
        for (const auto& entry : std::filesystem::directory_iterator(disk_)) {
            std::string name = entry.path().filename().string();
            bool known = false;
            for (const char* e : expected) known = known || name == e;
            if (!known) found += name + " ";
        }
        return found;
    }

    std::filesystem::path dir_, disk_;
    bool mounted_ = false;
    std::string reason_;
};

#define SKIP_WITHOUT_DISK() \
    if (!mounted_) GTEST_SKIP() << reason_

TEST_F(FullDisk, AWriteThatDoesNotFitLeavesTheOldFileAsItWas) {
    SKIP_WITHOUT_DISK();
    std::string old_text(96 * 1000, 'o');
    std::string file = on_disk("notes.txt");
    std::ofstream(file, std::ios::binary) << old_text;
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    int status;
    std::string out = run("e: try [write %" + file + " append/dup copy {} #\"n\" 360000] print e/id\n"
                          "e: try [write/binary %" + file + " append/dup #{} #{00} 360000] print e/id",
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "cannot-write\ncannot-write\n");
    EXPECT_TRUE(read_whole(file) == old_text) << "the old text is gone: " << read_whole(file).size() << " bytes";
    EXPECT_EQ(strays({"notes.txt"}), "");
    // A write that fits replaces the content and keeps the file's mode.
    out = run("write %" + file + " {short}", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(read_whole(file), "short");
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(strays({"notes.txt"}), "");
}

TEST_F(FullDisk, ASaveThatDoesNotFitLeavesNoFileBehind) {
    SKIP_WITHOUT_DISK();
    int status;
    // Noise does not compress: a 300x300 image makes a PNG of about 360 KB.
    std::string out = run("random/seed 7 i: make image! 300x300 repeat k 90000 [poke i k random 255.255.255.255]\n"
                          "e: try [save %" + on_disk("new.png") + " i] print e/id\n"
                          "e: try [save %" + on_disk("new.zol") + " append/dup copy [] 123456789 40000] print e/id\n"
                          "print exists? %" + on_disk("new.png"),
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "cannot-write\ncannot-write\nfalse\n");
    EXPECT_EQ(strays({}), "");
}

TEST_F(FullDisk, AppendingAddsToTheFileAndAFailedAppendReportsIt) {
    SKIP_WITHOUT_DISK();
    std::string file = on_disk("log.txt");
    std::ofstream(file, std::ios::binary) << "first\n";
    int status;
    std::string out = run("write/append %" + file + " {second^/}\n"
                          "e: try [write/append %" + file + " append/dup copy {} #\"x\" 360000] print e/id",
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "cannot-write\n");
    EXPECT_EQ(read_whole(file).substr(0, 13), "first\nsecond\n");
}

// An append or a write at a position that does not fit changes nothing: no part of a record lands in the file.
TEST_F(FullDisk, AFailedAppendOrWriteAtAPositionLeavesTheFileAsItWas) {
    SKIP_WITHOUT_DISK();
    std::string file = on_disk("log.txt");
    std::string old_text(96 * 1000, 'o');
    std::ofstream(file, std::ios::binary) << old_text;
    int status;
    std::string out = run("big: append/dup copy {} #\"x\" 360000\n"
                          "e: try [write/append %" + file + " big] print e/id\n"
                          "e: try [write/seek %" + file + " big 1000] print e/id",
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "cannot-write\ncannot-write\n");
    EXPECT_TRUE(read_whole(file) == old_text) << "changed: " << read_whole(file).size() << " bytes";
}

// A write through a symbolic link replaces what the link leads to and leaves the link a link.
TEST_F(FullDisk, AWriteThroughALinkKeepsTheLink) {
    SKIP_WITHOUT_DISK();
    std::string file = on_disk("real.txt"), link = on_disk("link.txt");
    std::ofstream(file, std::ios::binary) << "old";
    ASSERT_EQ(symlink("real.txt", link.c_str()), 0);
    int status;
    std::string out = run("write %" + link + " {new}", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(read_whole(file), "new");
    EXPECT_EQ(strays({"real.txt", "link.txt"}), "");
}

// What cannot be replaced by a rename is written in place: a file with a second name (both names see the new
// content) and a file another file is mounted over (as a container's /etc/hosts).
TEST_F(FullDisk, AFileThatCannotBeReplacedIsWrittenInPlace) {
    SKIP_WITHOUT_DISK();
    std::string file = on_disk("one.txt"), twin = on_disk("two.txt"), under = on_disk("under.txt"),
                over = on_disk("over.txt");
    std::ofstream(file, std::ios::binary) << "old";
    ASSERT_EQ(link(file.c_str(), twin.c_str()), 0);
    std::ofstream(under, std::ios::binary) << "under";
    std::ofstream(over, std::ios::binary) << "over";
    if (mount(over.c_str(), under.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "cannot bind a file over another: " << std::strerror(errno);
    }
    struct Unbind {
        std::string path;
        ~Unbind() { umount2(path.c_str(), MNT_DETACH); }
    } unbind{under};
    int status;
    std::string out = run("write %" + twin + " {new}\nwrite %" + under + " {through}", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(read_whole(file), "new");
    EXPECT_EQ(read_whole(under), "through");
    EXPECT_EQ(read_whole(over), "through");
    EXPECT_EQ(strays({"one.txt", "two.txt", "under.txt", "over.txt"}), "");
}

// A file written in place (one with a second name) that the new content would not fit keeps its old content:
// the room is asked for before the file is touched.
TEST_F(FullDisk, AFileWrittenInPlaceThatDoesNotFitKeepsItsOldContent) {
    SKIP_WITHOUT_DISK();
    std::string old_text(96 * 1000, 'o');
    std::string file = on_disk("one.txt"), twin = on_disk("two.txt");
    std::ofstream(file, std::ios::binary) << old_text;
    ASSERT_EQ(link(file.c_str(), twin.c_str()), 0);
    int status;
    std::string out = run("e: try [write %" + twin + " append/dup copy {} #\"n\" 360000] print e/id", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "cannot-write\n");
    EXPECT_TRUE(read_whole(file) == old_text) << "the old text is gone: " << read_whole(file).size() << " bytes";
    // A shorter content that fits leaves nothing of the longer old one.
    out = run("write %" + twin + " {short}", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(read_whole(file), "short");
    EXPECT_EQ(strays({"one.txt", "two.txt"}), "");
}

// A cache file that does not fit is no entry: each read-thru gets the whole data from the server again.
TEST_F(FullDisk, TheDownloadCacheKeepsNoEntryItCouldNotWriteWhole) {
    SKIP_WITHOUT_DISK();
    LocalHttpServer server;
    ASSERT_NE(server.port(), 0) << "the local HTTP server did not start";
    std::string big = server.url("/big/300000"), small = server.url("/counted/small");
    int status;
    std::string out = run("system/options/cache: %" + disk_.string() + "/ system/options/thru-cache: none\n"
                          "print length? read-thru/binary " + big + "\n"
                          "print length? read-thru/binary " + big + "\n"
                          "print exists-thru? " + big + "\n"
                          "print read-thru " + small + "\n"
                          "print exists-thru? " + small,
                          &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "300000\n300000\nfalse\nsmall\ntrue\n");
}

}  // namespace
}  // namespace zol::test
