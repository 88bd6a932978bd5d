// A script may name its own variables after any word the library's Zol code uses (first, last, copy ...): the
// toolkit still opens its window and its faces, the dialogs still run, and the console still reads, evaluates
// and prints. Each word of the table is set to none by a script of its own, run by the program headless, in a
// directory the fixture makes (mkdtemp) and deletes.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support.h"

namespace zol::test {
namespace {

// General-purpose words the library's Zol code reads, and the constants it uses.
const char* const kWords[] = {
    "first", "last", "next", "back", "max", "min", "pick", "find", "length?", "append", "copy", "insert",
    "remove", "select", "head", "tail", "tail?", "head?", "index?", "empty?", "skip", "change", "take", "clear",
    "reverse", "sort", "foreach", "repeat", "loop", "while", "either", "if", "unless", "all", "any", "case",
    "switch", "not", "form", "mold", "join", "rejoin", "reduce", "compose", "to", "make", "probe", "quit",
    "size", "offset", "value", "type?", "block?", "string?", "object?", "none?", "get", "set", "in", "do",
    "func", "function", "does", "has", "context", "object", "attempt", "try", "error?", "catch", "throw",
    "return", "exit", "break", "split", "trim", "round", "abs", "negate", "parse", "collect", "keep", "keys-of",
    "words-of", "values-of", "within?", "add", "subtract", "multiply", "divide", "even?", "odd?", "zero?",
    "view",
    "show", "unview", "layout", "face", "data", "text", "color", "font", "para", "image", "pane", "parent",
    "state", "actors", "options", "extra", "flags", "selected", "enabled?", "visible?", "draw",
    "alert", "request-file", "request-dir", "request-font", "help", "source", "what", "??",
};

// Every share-th word of the table from the place the seed gives (seed modulo share): share successive seeds
// take each word once.
std::vector<const char*> words_share(uint64_t share, uint64_t seed) {
    std::vector<const char*> words;
    const size_t count = sizeof kWords / sizeof kWords[0];
    for (size_t i = share ? seed % share : 0; i < count; i += share ? share : 1) words.push_back(kWords[i]);
    return words;
}

// The words this run sets: all of them, or, when ZOL_WORDS_SHARE is n, every n-th from the place ZOL_CI_SEED
// gives. Under the sanitizers each word is a child program that runs the whole toolkit, several minutes for
// the table, for what is a test of binding that the release suite runs whole: CI's sanitizer stage takes a
// share, which successive seeds turn round.
std::vector<const char*> words_of_this_run() {
    const char* share = getenv("ZOL_WORDS_SHARE");
    const char* seed = getenv("ZOL_CI_SEED");
    return words_share(share ? strtoull(share, nullptr, 10) : 1, seed ? strtoull(seed, nullptr, 10) : 0);
}

TEST(RedefinedWordsShare, SuccessiveSeedsTakeEveryWordOnce) {
    const size_t count = sizeof kWords / sizeof kWords[0];
    for (uint64_t share : {1, 2, 4, 8, 7}) {
        std::vector<const char*> taken;
        for (uint64_t seed = 1000; seed < 1000 + share; ++seed) {
            std::vector<const char*> words = words_share(share, seed);
            EXPECT_LE(words.size(), count / share + 1) << share;
            taken.insert(taken.end(), words.begin(), words.end());
        }
        std::sort(taken.begin(), taken.end());
        std::vector<const char*> all(kWords, kWords + count);
        std::sort(all.begin(), all.end());
        EXPECT_EQ(taken, all) << "share " << share;
    }
}

class RedefinedWords : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/zol-redefined-words-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the program headless on the script, with the input given, in the fixture's directory.
    ProcessRun run(const std::string& script, const std::string& input, const std::string& switches = "") {
        std::filesystem::path s = dir_ / "script.zol", in = dir_ / "input", out = dir_ / ".out", err = dir_ / ".err",
                              status = dir_ / ".status";
        std::ofstream(s, std::ios::binary) << script;
        std::ofstream(in, std::ios::binary) << input;
        std::string line = "cd '" + dir_.string() + "' && { env -u DISPLAY ZOL_HEADLESS=1 XDG_CACHE_HOME='" +
                           dir_.string() + "/cache' timeout 60 " + ZOL_EXE + " " + switches + " '" + s.string() +
                           "' <'" + in.string() + "' >'" + out.string() + "' 2>'" + err.string() +
                           "'; echo $? >'" + status.string() + "'; }";
        EXPECT_EQ(std::system(line.c_str()), 0) << line;
        return {std::atoi(read_whole(status).c_str()), read_whole(out), read_whole(err)};
    }

    std::filesystem::path dir_;
};

// The script keeps what it needs under names of its own, then sets the word, then opens a window of every
// kind of face, closes it and opens each dialog (headless, each ends as nothing more can arrive).
std::string gui_script(const std::string& word) {
    return "Zol []\n"
           "_print: :print _length?: :length? _view: :view _unview: :unview _alert: :alert\n"
           "_request-file: :request-file _request-dir: :request-dir _request-font: :request-font\n"
           "_screens: does [system/view/screens/1/pane]\n" +
           word + ": none\n"
           "_view/no-wait [title \"T\" button \"OK\" field \"f\" area \"a\" text-list data [\"a\" \"b\"]\n"
           "    drop-down data [\"x\"] drop-list data [\"x\"] check \"c\" radio \"r\" return slider progress 50%\n"
           "    tab-panel [\"A\" [text \"in\"] \"B\" [button \"b\"]] panel [base 10x10] group-box \"g\" [text \"g\"]\n"
           "    text \"t\" h1 \"h\" rich-text \"r\" base 20x20 draw [line 0x0 10x10] calendar]\n"
           "_print [\"windows:\" _length? _screens \"faces:\" _length? system/view/screens/1/pane/1/pane]\n"
           "_unview\n"
           "_print [\"windows:\" _length? _screens]\n"
           "_alert \"hello\" _request-file _request-dir _request-font\n"
           "_print \"dialogs\"\n";
}

TEST_F(RedefinedWords, AScriptsVariableNamedAfterALibraryWordLeavesTheToolkitAndDialogsWorking) {
    // The same window with nothing redefined: what every row must give.
    ProcessRun plain = run(gui_script("_unused"), "");
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(plain.err, "");
    ASSERT_NE(plain.out.find("windows: 1 faces:"), std::string::npos) << plain.out;
    ASSERT_NE(plain.out.find("windows: 0\ndialogs\n"), std::string::npos) << plain.out;
    for (const char* word : words_of_this_run()) {
        ProcessRun r = run(gui_script(word), "");
        EXPECT_EQ(r.status, 0) << word << ": " << r.err;
        EXPECT_EQ(r.err, "") << word;
        EXPECT_EQ(r.out, plain.out) << word;
    }
}

TEST_F(RedefinedWords, TheConsoleGoesOnAfterALineRedefinesALibraryWord) {
    // The console after a script (--catch), fed lines from a pipe: the word set, then a result, an error
    // reported, help, and a block molded. What it prints must be the same as with nothing redefined.
    auto session = [&](const std::string& word) {
        std::string input = word + ": none\n1 + 2\n1 / 0\n? split-path\n[\"still\" 4]\n";
        return run("Zol []\n", input, "--catch");
    };
    ProcessRun plain = session("_unused");
    ASSERT_NE(plain.out.find("== 3"), std::string::npos) << plain.out;
    ASSERT_NE(plain.out.find("divide by zero"), std::string::npos) << plain.out;
    ASSERT_NE(plain.out.find("SPLIT-PATH"), std::string::npos) << plain.out;
    ASSERT_NE(plain.out.find("== [\"still\" 4]"), std::string::npos) << plain.out;
    for (const char* word : words_of_this_run()) {
        ProcessRun r = session(word);
        std::string expected = plain.out;
        replace_all(expected, "_unused", word);
        EXPECT_EQ(r.out, expected) << word << "\n" << r.err;
        EXPECT_EQ(r.status, plain.status) << word;
    }
}

}  // namespace
}  // namespace zol::test
