// Shared by the C++ tests: a fixture that starts every test with empty stacks and nothing pending, makers of
// scalar cells, temporary paths and whole-file reads, and helpers to run code that raises errors.
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

#include "runtime/cell.h"
#include "runtime/datatypes/error.h"
#include "runtime/exits.h"
#include "runtime/values/predefined.h"
#include "runtime/stack.h"

namespace zol::test {

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        stack_init();
        g_system.pending = UNWIND_NONE;
    }
    void TearDown() override { g_system.pending = UNWIND_NONE; }
};

inline Cell integer(int32_t v) {
    Cell c{};
    set_integer(&c, v);
    return c;
}
// A float!, or a percent! or time! value, which share its payload.
inline Cell real(double v, TypeId t = TYPE_FLOAT) {
    Cell c{};
    set_float(&c, v, t);
    return c;
}
inline Cell chr(uint32_t cp) {
    Cell c{};
    set_char(&c, cp);
    return c;
}
// A cell of a type that has no values of its own yet: only its header is looked at.
inline Cell bare(TypeId t) {
    Cell c{};
    c.header = t;
    return c;
}

// A directory of the test process's own, made by mkdtemp on first use and removed with all it holds when the
// process that made it ends (not a forked child of it, such as a death test's): tests run as root, and the
// files they write stay inside it.
inline const std::filesystem::path& test_temporary_directory() {
    static const struct Directory {
        std::filesystem::path path;
        pid_t owner = getpid();
        Directory() {
            std::string name = (std::filesystem::temp_directory_path() / "zol-test-XXXXXX").string();
            if (!mkdtemp(name.data())) {
                std::perror("mkdtemp");
                std::abort();
            }
            path = name;
        }
        ~Directory() {
            std::error_code ignored;
            if (getpid() == owner) std::filesystem::remove_all(path, ignored);
        }
    } directory;
    return directory.path;
}

// A path in the test's own temporary directory that no other test of the process uses.
inline std::filesystem::path unique_temporary_path(const std::string& stem) {
    return test_temporary_directory() / (stem + "-" + std::to_string(std::random_device{}()));
}

// The whole content of a file, as bytes (empty when it cannot be read).
inline std::string read_whole(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// What a program run from a shell gave: its exit status, standard output and standard error.
struct ProcessRun {
    int status;
    std::string out, err;
};

// Every occurrence of from in s replaced by to (a command line's or an expected text's placeholders).
inline void replace_all(std::string& s, const std::string& from, const std::string& to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
        s.replace(at, from.size(), to);
    }
}

// Runs body inside a try frame, as the try native does. Returns the catalog entry of the error it raised
// (ERR_COUNT when it raised none) and leaves the stacks as the try site finds them: the error stops at the
// nearest try or try/all frame, which may lie inside body.
inline ErrorId catch_error(const std::function<void()>& body, Cell* error_out = nullptr) {
    stack_mark_try(&g_word[W_TRY]);
    try {
        body();
    } catch (const ErrorUnwind&) {
        Cell error = *stack_top();
        try_set_error_result();
        g_system.pending = UNWIND_NONE;
        if (error_out) *error_out = error;
        return cell_is(&error, TYPE_ERROR) ? error_id(&error) : ERR_COUNT;
    }
    unwind_frame_drop();
    return ERR_COUNT;
}

}  // namespace zol::test
