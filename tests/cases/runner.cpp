// Runs the case tables of tests/cases: each *.zol file there is one test, and each of its cases is Zol code,
// a marker and what the code must give:
//   code ==> text     the result, molded
//   code >>> text     what the code printed (a line break written as \n; the trailing one left out)
//   code !!> type id  the type and id of the error the code raises
//   code ~~> text     the formed text of the error the code raises (line breaks as \n; the spaces that end
//                     its last line left out)
// A line without a marker continues onto the next one; lines starting with ;; are comments. The cases of a
// file run in order in the global context, so a case may use what an earlier one defined. A failure names
// the file and line of its case.
// A table that names test-server (http.zol, load.zol) talks to the local HTTP server of tests/http, started
// for it: the word test-server holds the server's address as a url!, and refused-server one where nothing
// listens. A table that names case-dir gets a directory of its own for each run, made by mkdtemp and
// removed with what is in it after the run: the word case-dir names it absolutely, as a file! ending in /.
// A group that runs its own tables with this runner (tests/gui) may set g_before_table to ready
// each table (words of its own, a clean state).
// Each table also runs with the evaluator's fast paths stepped aside (under a trace that reports no events),
// with blocks decoded on their first run and with no block decoded, which must all give the same answers;
// and with the n-th allocation failing, for every n a case reaches, where every failure must end as a clean
// no-memory error. A case that ends the process (quit) fails its table with its file and line.
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "interpreter/code/code.h"
#include "interpreter/eval.h"
#include "interpreter/load.h"
#include "interpreter/trace.h"
#include "runtime/datatypes/error.h"
#include "runtime/datatypes/string.h"
#include "runtime/gc.h"
#include "runtime/memory.h"
#include "runtime/values/mold.h"
#include "runtime/output.h"
#include "runtime/system.h"
#include "tests/cases/runner.h"
#include "tests/http_server.h"
#include "tests/support.h"

namespace zol::test {

void (*g_before_table)() = nullptr;

// Where a walk makes an allocation fail, of the count a case makes: those before the dense-th one by one
// (where unwinding faults sit), then one in each gap of a fraction 1/step of the way run so far. A run takes the point
// at one of four places in each gap, by its phase: four runs of successive phases cover every place, and
// phase -1 takes all four at once (the whole walk).
std::vector<uint64_t> walk_points(uint64_t count, uint64_t dense, uint64_t step, int phase) {
    std::vector<uint64_t> points;
    for (uint64_t n = 1; n <= count;) {
        uint64_t gap = n < dense ? 1 : n / step;
        for (int p = 0; p < 4; ++p) {
            if (phase >= 0 && p != phase) continue;
            uint64_t at = n + gap * p / 4;
            if (at <= count && (points.empty() || points.back() < at)) points.push_back(at);
        }
        n += gap;
    }
    return points;
}

// ZOL_WALK_SEED (CI prints the seed it gives), 0 without one.
static uint64_t walk_seed() {
    const char* seed = getenv("ZOL_WALK_SEED");
    return seed ? strtoull(seed, nullptr, 10) : 0;
}

// The phase of this run's sparse points: the walk seed modulo four; ZOL_WALK_WHOLE=1 takes every phase.
int walk_phase() {
    const char* whole = getenv("ZOL_WALK_WHOLE");
    if (whole && std::string(whole) == "1") return -1;
    return static_cast<int>(walk_seed() % 4);
}

namespace {

enum class Expect { result, output, error, error_text };

struct Case {
    int line;
    std::string code;
    Expect kind;
    std::string expected;
};

struct Marker {
    const char* text;
    Expect kind;
};
const Marker MARKERS[] = {
    {" ==> ", Expect::result}, {" >>> ", Expect::output}, {" !!> ", Expect::error}, {" ~~> ", Expect::error_text},
};

std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string unescape_newlines(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            i++;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<Case> read_cases(const std::string& path, std::string* problem) {
    std::ifstream in(path);
    std::vector<Case> cases;
    std::string line, pending;
    int number = 0, start = 0;
    while (std::getline(in, line)) {
        number++;
        std::string t = trim(line);
        if (t.empty() || t.rfind(";;", 0) == 0) continue;
        if (pending.empty()) start = number;
        size_t at = std::string::npos;
        const Marker* found = nullptr;
        for (const Marker& m : MARKERS) {
            size_t p = line.find(m.text);
            if (p != std::string::npos && p < at) {
                at = p;
                found = &m;
            }
        }
        if (!found) {
            pending += line + "\n";
            continue;
        }
        std::string expected = trim(line.substr(at + 5));
        if (found->kind == Expect::output || found->kind == Expect::error_text) expected = unescape_newlines(expected);
        cases.push_back({start, pending + line.substr(0, at), found->kind, expected});
        pending.clear();
    }
    if (!pending.empty()) *problem = "code without a marker from line " + std::to_string(start);
    return cases;
}

std::string g_printed;

// The case being evaluated, for a process that ends in the middle of its table: the table path and the line.
std::string g_table;
int g_case_line = 0;

// An end of the process while a case runs makes the run fail, whatever status the case asked for: the
// remaining cases never ran, so the table cannot pass.
int exit_during_case(int status) {
    if (g_case_line == 0) return status;
    std::fprintf(stderr, "%s:%d: the case ended the process (status %d) before the table's end\n", g_table.c_str(),
                 g_case_line, status);
    std::fflush(stderr);
    return status == 0 ? 1 : status;
}

// Marks a case as running for exit_during_case while it lives.
class RunningCase {
public:
    explicit RunningCase(int line) {
        g_exit_hook = exit_during_case;
        g_case_line = line;
    }
    ~RunningCase() { g_case_line = 0; }
};

void capture_print(const Cell* text, bool newline) {
    g_printed += string_to_utf8(text);
    if (newline) g_printed += '\n';
}

std::string word_text(const Cell* w) { return cell_is(w, TYPE_WORD) ? mold_text(w) : "?"; }

// The formed text of an error; an error raised while forming it (an argument that cannot be molded) is
// reported instead of ending the run.
std::string formed_error(const Cell* error) {
    std::string text;
    GcRoot keep(*error), inner;
    if (catch_error([&] { text = error_form_text(keep.get()); }, inner.get()) != ERR_COUNT) {
        g_system.pending = UNWIND_NONE;
        return "(forming the error raised " + word_text(error_field(inner.get(), ERROR_FIELD_ID)) + ")";
    }
    return text;
}

// The molded result; an error raised while molding it (a datatype without its mold yet) is reported
// instead of ending the run.
std::string molded_result(const Cell* value) {
    std::string text;
    GcRoot keep(*value), inner;
    if (catch_error([&] { text = mold_text(keep.get()); }, inner.get()) != ERR_COUNT) {
        g_system.pending = UNWIND_NONE;
        return "(molding the result raised " + word_text(error_field(inner.get(), ERROR_FIELD_ID)) + ")";
    }
    return text;
}

// Loads and evaluates a case's code; answers whether it loaded, and whether it raised (the error then in
// error, else the value in result).
bool evaluate(const Case& c, Cell* result, Cell* error, bool* raised) {
    RunningCase running(c.line);
    g_printed.clear();
    stack_reset();
    GcRoot block;
    bool loaded = false;
    catch_error([&] {
        load_global(reinterpret_cast<const uint8_t*>(c.code.data()), c.code.size(), block.get());
        loaded = true;
    }, error);
    if (!loaded) return false;
    *raised = catch_error([&] {
        eval_block(block.get(), false);
        *result = *stack_top();
    }, error) != ERR_COUNT;
    g_system.pending = UNWIND_NONE;
    return true;
}

// Runs one case; returns an empty string when it gives what it should, else what went wrong.
std::string run_case(const Case& c) {
    GcRoot result, error;
    bool failed = false;
    if (!evaluate(c, result.get(), error.get(), &failed)) {
        bool known = cell_is(error.get(), TYPE_ERROR);
        return "does not load: " + (known ? formed_error(error.get()) : std::string("?"));
    }
    std::string printed = g_printed;
    if (!printed.empty() && printed.back() == '\n') printed.pop_back();
    std::string error_text = failed ? formed_error(error.get()) : "";
    switch (c.kind) {
        case Expect::result: {
            if (failed) return "raised " + error_text;
            std::string got = molded_result(result.get());
            return got == c.expected ? "" : "gave " + got;
        }
        case Expect::output:
            if (failed) return "raised " + error_text;
            return printed == c.expected ? "" : "printed \"" + printed + "\"";
        case Expect::error: {
            if (!failed) return "gave " + molded_result(result.get());
            std::string got = word_text(error_field(error.get(), ERROR_FIELD_TYPE)) + " " +
                              word_text(error_field(error.get(), ERROR_FIELD_ID));
            return got == c.expected ? "" : "raised " + got + ": " + error_text;
        }
        case Expect::error_text: {
            if (!failed) return "gave " + molded_result(result.get());
            // The Stack line ends with a space after each name, which the case's line cannot keep.
            std::string text = error_text;
            while (!text.empty() && text.back() == ' ') text.pop_back();
            return text == c.expected ? "" : "raised \"" + error_text + "\"";
        }
    }
    return "";
}

std::vector<std::string> case_files() {
    std::vector<std::string> files;
    if (DIR* dir = opendir(ZOL_TEST_DIR)) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".zol") == 0) files.push_back(name);
        }
        closedir(dir);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// Whether the file's text holds the word.
bool mentions(const std::string& path, const std::string& word) {
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return text.find(word) != std::string::npos;
}

// Starts the local HTTP server (once for the process) and sets the words that name it.
void start_http_server() {
    static LocalHttpServer* server = new LocalHttpServer();
    ASSERT_NE(server->port(), 0) << "the local HTTP server did not start";
    std::string code = "test-server: " + server->url("") +
                       " refused-server: http://127.0.0.1:" + std::to_string(unused_local_port());
    GcRoot block;
    load_global(reinterpret_cast<const uint8_t*>(code.data()), code.size(), block.get());
    eval_block(block.get(), false);
    stack_reset();
}

// Sets the word case-dir to a new directory of this run's own.
std::string make_case_dir() {
    char name[] = "/tmp/zol-cases-XXXXXX";
    if (!mkdtemp(name)) return "";
    std::string code = std::string("case-dir: %") + name + "/";
    GcRoot block;
    load_global(reinterpret_cast<const uint8_t*>(code.data()), code.size(), block.get());
    eval_block(block.get(), false);
    stack_reset();
    return name;
}

class CaseFile : public RuntimeTest, public ::testing::WithParamInterface<std::string> {
protected:
    void TearDown() override {
        if (!case_dir_.empty()) std::filesystem::remove_all(case_dir_);
        RuntimeTest::TearDown();
    }
    std::vector<Case> cases_of_param() {
        if (g_before_table) g_before_table();
        std::string path = std::string(ZOL_TEST_DIR) + "/" + GetParam();
        g_table = path;
        if (mentions(path, "test-server")) start_http_server();
        if (mentions(path, "case-dir")) {
            case_dir_ = make_case_dir();
            EXPECT_FALSE(case_dir_.empty()) << "mkdtemp failed";
        }
        std::string problem;
        std::vector<Case> cases = read_cases(path, &problem);
        EXPECT_TRUE(problem.empty()) << path << ": " << problem;
        EXPECT_FALSE(cases.empty()) << path << ": no cases";
        return cases;
    }
    void run_all() {
        std::string path = std::string(ZOL_TEST_DIR) + "/" + GetParam();
        std::vector<Case> cases = cases_of_param();
        output_hooks_register(capture_print, nullptr);
        for (const Case& c : cases) {
            std::string outcome = run_case(c);
            EXPECT_TRUE(outcome.empty()) << path << ":" << c.line << ": " << trim(c.code) << "\n    expected "
                                         << c.expected << "\n    " << outcome;
        }
        output_hooks_unregister(capture_print, nullptr);
    }

    std::string case_dir_;  // made for this run when the table names case-dir
};

TEST_P(CaseFile, GivesWhatEachCaseExpects) { run_all(); }

// The fast paths (simple expressions computed in place, calls with plain arguments, frameless blocks) stand
// aside while a trace is in force; one whose callback asks for no events changes nothing else.
TEST_P(CaseFile, GivesTheSameWithoutTheFastPaths) {
    GcRoot block, callback;
    const char quiet[] = "func [] [[]]";
    load_global(reinterpret_cast<const uint8_t*>(quiet), sizeof quiet - 1, block.get());
    eval_block(block.get(), false);
    *callback = *stack_top();
    stack_reset();
    ASSERT_TRUE(trace_start(callback.get()));
    run_all();
    trace_stop();
}

// Decoded forms (code.h) taken from the first run of every block, or never: the table gives the same answers.
class CodePolicyScope {
public:
    explicit CodePolicyScope(CodePolicy policy) : saved_(g_code_policy) { g_code_policy = policy; }
    ~CodePolicyScope() { g_code_policy = saved_; }

private:
    CodePolicy saved_;
};

TEST_P(CaseFile, GivesTheSameWithBlocksDecodedOnTheirFirstRun) {
    CodePolicyScope always(CodePolicy::always);
    run_all();
}

TEST_P(CaseFile, GivesTheSameWithNoBlockDecoded) {
    CodePolicyScope never(CodePolicy::never);
    run_all();
}

TEST(FailingAllocationWalk, IsDenseFirstThenOnePointAGapThatThePhasesShare) {
    struct Walk {
        uint64_t count, dense, step;
    };
    const Walk walks[] = {{0, 64, 4}, {1, 64, 4}, {63, 64, 4}, {64, 64, 4}, {65, 64, 4}, {5000, 64, 4},
                          {100000, 64, 4}, {300, 8, 1}, {9, 8, 1}};
    for (const Walk& w : walks) {
        std::vector<uint64_t> whole = walk_points(w.count, w.dense, w.step, -1);
        std::vector<uint64_t> merged;
        for (int phase = 0; phase < 4; ++phase) {
            std::vector<uint64_t> points = walk_points(w.count, w.dense, w.step, phase);
            SCOPED_TRACE("count " + std::to_string(w.count) + " phase " + std::to_string(phase));
            // Every phase walks the dense start whole, and stays within the allocations the case made.
            for (uint64_t n = 1; n < w.dense && n <= w.count; ++n) {
                EXPECT_TRUE(std::find(points.begin(), points.end(), n) != points.end()) << n;
            }
            EXPECT_TRUE(std::is_sorted(points.begin(), points.end()));
            if (!points.empty()) {
                EXPECT_LE(points.back(), w.count);
            }
            // A phase costs a quarter of the whole beyond the dense start, give or take a point a gap.
            if (w.count > 4 * w.dense) {
                EXPECT_LT(points.size(), whole.size());
            }
            merged.insert(merged.end(), points.begin(), points.end());
        }
        std::sort(merged.begin(), merged.end());
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
        EXPECT_EQ(merged, whole) << "count " << w.count;
    }
    // The walk before phases existed took each gap's first place: phase 0 still does.
    std::vector<uint64_t> old;
    for (uint64_t n = 1; n <= 5000; n += n < 64 ? 1 : n / 4) old.push_back(n);
    EXPECT_EQ(walk_points(5000, 64, 4, 0), old);
    // The whole walk reaches places no single gap start does.
    std::vector<uint64_t> whole = walk_points(5000, 64, 4, -1);
    EXPECT_GT(whole.size(), 3 * old.size() - 3 * 64);
}

// Walks the failing allocation over the allocations each case makes (the points of walk_points): a failure
// must raise no-memory, caught like any error, unwind every frame it crossed and leave a heap that a
// collection finds whole. (A case run in part and again changes the table's state, so the answers after a
// walk are not compared.)
TEST_P(CaseFile, EndsCleanlyWhereverAnAllocationFails) {
    CodePolicyScope always(CodePolicy::always);  // decoding allocates too
    std::vector<Case> cases = cases_of_param();
    std::string path = std::string(ZOL_TEST_DIR) + "/" + GetParam();
    output_hooks_register(capture_print, nullptr);
    CallFrame* frames = g_frames.top;
    int phase = walk_phase();
    // With a full collection at every allocation the walks cost a long table several times its run (the
    // terminal's: over 800 s under the sanitizers): one case in four is walked there, from a place the seed
    // gives apart from the phase (its quotient by four, the phase its remainder), so that successive seeds
    // pair every case with every phase. The run of each case that sets the table's state up and counts its
    // allocations collects as usual there: the table's own run under the same stress checks it.
    bool full_collections = gc_stress() && !gc_incremental();
    size_t share = full_collections && phase >= 0 ? 4 : 1, place = walk_seed() / 4 % share, index = 0;
    for (const Case& c : cases) {
        GcRoot result, error;
        bool raised = false;
        uint64_t before = memory_stats().allocations;
        if (full_collections) gc_set_stress(false);
        evaluate(c, result.get(), error.get(), &raised);
        if (full_collections) gc_set_stress(true);
        uint64_t count = memory_stats().allocations - before;
        // Walks of the cases before may have left the table's state unlike a whole run's (a window whose view
        // failed is closed), so that the case raises with no allocation failing: its walk is judged by what
        // it leaves behind, not by the error it raises.
        bool raises_anyway = raised;
        if (index++ % share != place) continue;
        // Under collector stress every allocation collects: a coarser walk keeps the run short.
        uint64_t dense = gc_stress() ? 8 : 64, step = gc_stress() ? 1 : 4;
        for (uint64_t n : walk_points(count, dense, step, phase)) {
            uint64_t injected = memory_injected_failures();
            memory_fail_allocation(n);
            bool loaded = evaluate(c, result.get(), error.get(), &raised);
            memory_fail_allocation(0);
            if (memory_injected_failures() == injected) continue;  // this run allocated less
            std::string where = path + ":" + std::to_string(c.line) + ": allocation " + std::to_string(n) + " of " +
                                std::to_string(count) + " failing (walk phase " + std::to_string(phase) + ") ";
            EXPECT_EQ(g_frames.top, frames) << where << "left frames behind";
            if (!loaded || raised) {
                bool no_memory = cell_is(error.get(), TYPE_ERROR) && error_id(error.get()) == ERR_INTERNAL_NO_MEMORY;
                // A case that expects an error may meet it before the failing allocation.
                bool expected = c.kind == Expect::error || c.kind == Expect::error_text;
                EXPECT_TRUE(no_memory || expected || raises_anyway) << where << "raised " << formed_error(error.get());
            }
            // A second collection right after a first finds nothing more to free.
            gc_collect();
            uint64_t live = memory_stats().live_bytes;
            gc_collect();
            EXPECT_EQ(memory_stats().live_bytes, live) << where << "left the heap unsettled";
        }
    }
    output_hooks_unregister(capture_print, nullptr);
}

std::string file_label(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.substr(0, info.param.size() - 4);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Zol, CaseFile, ::testing::ValuesIn(case_files()), file_label);

// A case that quits ends the whole run: left at its own status 0, a table would pass with its later cases
// never run. The run fails instead, naming the table and the case's line.
class CaseRunnerDeathTest : public RuntimeTest {};

TEST_F(CaseRunnerDeathTest, ATableWhoseCaseQuitsFailsNamingTheCase) {
    struct Quitting {
        const char* code;
        int status;
    };
    const Quitting table[] = {{"quit", 1}, {"print 1 quit/return 0", 1}, {"quit/return 3", 3}};
    for (const Quitting& q : table) {
        g_table = "/cases/quitting.zol";
        Case c{7, q.code, Expect::result, "none"};
        EXPECT_EXIT(run_case(c), ::testing::ExitedWithCode(q.status), "/cases/quitting\\.zol:7: the case ended the process")
            << q.code;
    }
}

}  // namespace
}  // namespace zol::test
