// Paths the system cannot take: longer than PATH_MAX bytes, or with a name over NAME_MAX. Every file function
// refuses them with cannot-open naming the whole path, where before some answered as if the file were
// missing (exists? false, query none, delete and rename false); a path just inside both limits still works.
// The program runs on a script in a directory made by mkdtemp, where every path lies.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support.h"

namespace zol::test {
namespace {

class LongPath : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-long-path-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the script; what it printed, standard error too.
    std::string run(const std::string& body) {
        std::string script = (dir_ / "script.zol").string(), out = (dir_ / "out").string();
        std::ofstream(script, std::ios::binary) << "Zol []\n" << body << "\n";
        std::string command = "timeout 60 '" + std::string(ZOL_EXE) + "' '" + script + "' >'" + out + "' 2>&1";
        int status = std::system(command.c_str());
        std::string printed = read_whole(out);
        EXPECT_EQ(status, 0) << printed;
        return printed;
    }

    std::filesystem::path dir_;
};

// The calls tried on each path, as Zol code with p the path and q a file that exists.
const char* const kCalls[] = {
    "read p",           "read/binary p",       "read/lines p",          "read/seek p 1",
    "write p {x}",      "write/append p {x}",  "write/seek p {x} 1",    "write/lines p [{x}]",
    "exists? p",        "query p",             "size? p",               "delete p",
    "rename p %x",      "rename q p",          "make-dir p",            "make-dir/deep p",
    "read dirize p",    "delete dirize p",     "change-dir dirize p",   "load p",
    "save p 1",         "do p",
};

TEST_F(LongPath, APathTheSystemCannotTakeIsRefusedByEveryFileFunctionNamingIt) {
    std::string d = dir_.string() + "/";
    std::ofstream(d + "q") << "q";
    // A name of NAME_MAX + 1 bytes; a path of PATH_MAX bytes (no room for its NUL) made of short names, and
    // one with a long name deep inside it.
    std::string long_name = d + std::string(NAME_MAX + 1, 'n');
    std::string deep = d;
    while (deep.size() < PATH_MAX) deep += std::string(200, 'd') + "/";
    std::string too_long = deep.substr(0, PATH_MAX - 1) + "f";
    ASSERT_EQ(too_long.size(), size_t(PATH_MAX));
    std::string long_inside = d + std::string(NAME_MAX + 1, 'm') + "/f.txt";
    std::string script = "q: %" + d + "q\n";
    for (const std::string& path : {long_name, too_long, long_inside}) {
        script += "p: %" + path + "\nprint length? p\n";
        for (const char* call : kCalls) {
            // The error, and whether it names the whole path (as a directory after dirize or make-dir).
            script += std::string("e: try [") + call + "] print [{" + call +
                      "} either error? e [reduce [e/id any [e/arg1 = p e/arg1 = dirize p]]] [mold/part :e 20]]\n";
        }
    }
    std::string printed = run(script + "print exists? q");
    std::string expected;
    for (const std::string& path : {long_name, too_long, long_inside}) {
        expected += std::to_string(path.size()) + "\n";
        for (const char* call : kCalls) expected += std::string(call) + " cannot-open true\n";
    }
    EXPECT_EQ(printed, expected + "true\n");
    EXPECT_EQ(read_whole(d + "q"), "q");
}

// Just inside the limits a path works as any other: a name of NAME_MAX bytes, a path of PATH_MAX - 1 bytes.
TEST_F(LongPath, APathJustInsideTheLimitsWorks) {
    std::string d = dir_.string() + "/";
    std::string named = d + std::string(NAME_MAX, 'n');
    std::string deep = d;
    while (deep.size() + 250 < PATH_MAX - 1) deep += std::string(200, 'd') + "/";
    std::string longest = deep + std::string(PATH_MAX - 1 - deep.size(), 'f');
    ASSERT_EQ(longest.size(), size_t(PATH_MAX - 1));
    std::string printed = run("foreach p [%" + named + " %" + longest +
                              "] [make-dir/deep first split-path p write p {ok} print [read p exists? p date? query p size? p] "
                              "r: append copy first split-path p {r} rename p r print [exists? p read r] delete r "
                              "print exists? r]");
    EXPECT_EQ(printed, "ok true true 2\nfalse ok\nfalse\nok true true 2\nfalse ok\nfalse\n");
}

}  // namespace
}  // namespace zol::test
