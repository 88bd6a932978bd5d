// The layers run one way: a file may include its own layer and the layers below it, never one above.
//   platform < runtime (the floor) < values < interpreter < io, library < gui < console < boot
// The floor is runtime/ itself; runtime/datatypes/ and runtime/values/ are the values layer above it.
// The window layer (platform/window/) is the GUI's alone: only gui/ (and its tests) include it, and only it
// includes the headers of the 2D and display libraries.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
    const char* prefix;
    int rank;
};

// Longest prefix first.
const Layer kLayers[] = {
    {"runtime/datatypes/", 2}, {"runtime/values/", 2}, {"platform/", 0},    {"runtime/", 1},
    {"interpreter/", 3},       {"io/", 4},             {"library/", 4},     {"gui/", 5},
    {"console/", 6},           {"boot/", 7},
};

// The rank of a path relative to the source root, or -1 outside every layer.
int rank_of(const std::string& path) {
    for (const Layer& l : kLayers) {
        if (path.rfind(l.prefix, 0) == 0) return l.rank;
    }
    return -1;
}

// What an include names, relative to the source root: a path from the root when it starts with a layer's
// folder, else a path beside the including file.
std::string resolve(const std::string& file, const std::string& included) {
    if (rank_of(included) >= 0) return included;
    return (fs::path(file).parent_path() / included).lexically_normal().generic_string();
}

struct Violation {
    std::string file, included;
};

std::vector<Violation> upward_includes(const std::string& file, const std::vector<std::string>& includes) {
    std::vector<Violation> found;
    int own = rank_of(file);
    for (const std::string& inc : includes) {
        int rank = rank_of(resolve(file, inc));
        if (rank > own) found.push_back({file, inc});
    }
    return found;
}

// Every include of a file, quoted or bracketed.
std::vector<std::string> includes_of(const fs::path& path) {
    static const std::regex include_line(R"re(^\s*#\s*include\s*["<]([^">]+)[">])re");
    std::vector<std::string> found;
    std::ifstream in(path);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_search(line, m, include_line)) found.push_back(m[1]);
    }
    return found;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What a file may not include of the window layer's: the layer itself outside it, gui/ and the gui tests;
// the 2D and display libraries' headers outside the layer, but X's in the display's tests, which act as
// another X client.
std::vector<std::string> window_layer_violations(const std::string& file, const std::vector<std::string>& includes) {
    std::vector<std::string> found;
    bool inside = starts_with(file, "platform/window/") || starts_with(file, "platform/graphics/");
    bool display_tests = starts_with(file, "tests/gui-x11/");
    bool gui = inside || display_tests || starts_with(file, "gui/") || starts_with(file, "tests/gui/");
    for (const std::string& inc : includes) {
        bool layer = starts_with(inc, "platform/window/");
        bool x = starts_with(inc, "X11/");
        bool library = starts_with(inc, "cairo") || starts_with(inc, "pango") || starts_with(inc, "pixman") || x;
        if ((layer && !gui) || (library && !inside && !(x && display_tests))) found.push_back(inc);
    }
    return found;
}

TEST(Layers, TheCheckSeesAnIncludeThatRunsUp) {
    // The check itself, on made-up files: it must tell up from down and read relative includes.
    EXPECT_EQ(upward_includes("runtime/gc.cpp", {"runtime/datatypes/block.h"}).size(), 1u);
    EXPECT_EQ(upward_includes("runtime/datatypes/block.cpp", {"interpreter/eval.h"}).size(), 1u);
    EXPECT_EQ(upward_includes("runtime/datatypes/block.cpp", {"../../interpreter/eval.h"}).size(), 1u);
    EXPECT_EQ(upward_includes("runtime/stack.cpp", {"values/backtrace.h"}).size(), 1u);
    EXPECT_TRUE(upward_includes("runtime/datatypes/block.cpp", {"series.h", "runtime/gc.h", "platform/platform.h"}).empty());
    EXPECT_TRUE(upward_includes("io/codecs/deflate.cpp", {"library/x.h", "interpreter/eval.h"}).empty());
    EXPECT_TRUE(upward_includes("boot/main.cpp", {"console/cli.h"}).empty());
}

TEST(Layers, NoSourceIncludesALayerAboveItsOwn) {
    const fs::path root = ZOL_SOURCE_DIR;
    std::vector<Violation> all;
    size_t files = 0;
    for (const Layer& layer : kLayers) {
        fs::path dir = root / layer.prefix;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".def" && ext != ".inc") continue;
            std::string rel = fs::relative(entry.path(), root).generic_string();
            if (rank_of(rel) != layer.rank) continue;  // visited under its own, longer prefix
            files++;
            for (Violation& v : upward_includes(rel, includes_of(entry.path()))) all.push_back(std::move(v));
        }
    }
    EXPECT_GT(files, 100u) << "the source tree was not found at " << root;
    for (const Violation& v : all) ADD_FAILURE() << v.file << " includes " << v.included << ", a layer above its own";
}

}  // namespace

namespace {

TEST(Layers, TheWindowCheckSeesWhatOnlyTheGuiMayInclude) {
    EXPECT_EQ(window_layer_violations("runtime/gc.cpp", {"platform/window/window.h"}).size(), 1u);
    EXPECT_EQ(window_layer_violations("console/cli.cpp", {"platform/window/canvas.h"}).size(), 1u);
    EXPECT_EQ(window_layer_violations("gui/backend/event.cpp", {"cairo/cairo.h"}).size(), 1u);
    EXPECT_EQ(window_layer_violations("platform/http.cpp", {"X11/Xlib.h", "pango/pango.h"}).size(), 2u);
    EXPECT_TRUE(window_layer_violations("gui/backend/event.cpp", {"platform/window/window.h"}).empty());
    EXPECT_TRUE(window_layer_violations("tests/gui/layer_test.cpp", {"platform/window/window.h"}).empty());
    EXPECT_TRUE(window_layer_violations("platform/window/paint.cpp", {"cairo/cairo.h", "platform/platform.h"}).empty());
    EXPECT_TRUE(window_layer_violations("tests/gui-x11/x11_test.cpp", {"X11/Xlib.h", "platform/window/window.h"}).empty());
    EXPECT_EQ(window_layer_violations("tests/gui-x11/x11_test.cpp", {"cairo/cairo.h"}).size(), 1u);
}

TEST(Layers, OnlyTheGuiIncludesTheWindowLayerAndOnlyItTheDisplayLibraries) {
    const fs::path root = ZOL_SOURCE_DIR;
    size_t files = 0, layer_files = 0;
    for (const char* top : {"platform", "runtime", "interpreter", "io", "library", "gui", "console", "boot", "tests",
                            "bench", "fuzz", "tools"}) {
        fs::path dir = root / top;
        if (!fs::exists(dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            if (!entry.is_regular_file()) continue;
            std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".def" && ext != ".inc") continue;
            std::string rel = fs::relative(entry.path(), root).generic_string();
            files++;
            if (starts_with(rel, "platform/window/")) layer_files++;
            for (const std::string& inc : window_layer_violations(rel, includes_of(entry.path()))) {
                ADD_FAILURE() << rel << " includes " << inc << ", which only the window layer's users may";
            }
        }
    }
    EXPECT_GT(files, 100u) << "the source tree was not found at " << root;
    EXPECT_GT(layer_files, 3u) << "the window layer was not found under platform/window/";
}

}  // namespace
