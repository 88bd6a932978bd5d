// The floors run one way: a file may include its own floor and the floors below it, never one above, and no
// files include each other in a circle.
//   platform < runtime (the floor) < values < interpreter < io, library < gui back-end < gui toolkit
//            < console (its graphical front end in console/gui/ too) < boot
// and inside the back-end: faces and events < text and Draw < the event loop < widgets < faces to windows.
// The floor is runtime/ itself; runtime/datatypes/ and runtime/values/ are the values layer above it.
// The GUI's own floors stand on the platform layer beside the runtime: graphics (platform/graphics/: canvas,
// surfaces, text layout, geometry) below the window core (platform/window/, its parts in parts/) below the
// controls (platform/window/controls/); of the controls the core includes only their registration entry,
// controls.h, to start with their classes. Only the GUI (gui/ and its tests) includes them; only the graphics floor
// includes the 2D library's headers and only the window layer X's; a control is reached by its messages, so
// nothing outside the window layer includes one. The console stands on one side of the GUI: its engine and
// terminal front end (console/ but console/gui/) include nothing of the GUI's, so the terminal console links
// without it (the build's link check of the console layer says the same of its calls).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Floor {
    const char* prefix;
    int rank;
};

// Longest prefix first. The GUI back-end has floors of its own, bottom up: faces, events and the messages
// that become them; the text services (fonts, para) and Draw; the event loop; the widgets; and what turns
// faces into windows and starts the GUI (make-view, the window classes, the OS routines, start-up). A lower
// one reaches a higher only through a door the start-up fills in.
const Floor kFloors[] = {
    {"platform/window/controls/", 21},
    {"platform/graphics/", 10},
    {"platform/window/", 20},
    {"platform/", 0},
    {"runtime/datatypes/", 40},
    {"runtime/values/", 40},
    {"runtime/", 30},
    {"interpreter/", 50},
    {"io/", 60},
    {"library/", 60},
    {"gui/toolkit/", 80},
    {"gui/backend/widgets/", 74},
    {"gui/backend/text/", 72},
    {"gui/backend/draw/", 72},
    {"gui/backend/loop.", 73},
    {"gui/backend/view.", 75},
    {"gui/backend/procedures.", 75},
    {"gui/backend/os.", 75},
    {"gui/backend/startup.", 75},
    {"gui/backend/", 71},
    {"gui/", 70},
    {"console/", 90},
    {"boot/", 100},
};

// The headers a floor may include from the one above: the entry through which it registers what that floor
// adds (the window core starts with the controls' classes, as a program's start-up lists its libraries).
const char* const kEntries[] = {"platform/window/controls/controls.h"};

// The folders at the source root; an include that starts with one names a path from the root.
const char* const kTops[] = {"platform", "runtime", "interpreter", "io", "library", "gui", "console",
                             "boot", "tests", "bench", "fuzz", "tools"};

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The rank of a path relative to the source root, or -1 outside every floor.
int rank_of(const std::string& path) {
    for (const Floor& f : kFloors) {
        if (starts_with(path, f.prefix)) return f.rank;
    }
    return -1;
}

// What an include names, relative to the source root: a path from the root when it starts with a top folder,
// else a path beside the including file.
std::string resolve(const std::string& file, const std::string& included) {
    for (const char* top : kTops) {
        if (starts_with(included, (std::string(top) + "/").c_str())) return included;
    }
    return (fs::path(file).parent_path() / included).lexically_normal().generic_string();
}

// The includes of a file that reach a floor above its own (none for a file outside every floor: tests,
// benchmarks and tools stand above them all).
std::vector<std::string> upward_includes(const std::string& file, const std::vector<std::string>& includes) {
    std::vector<std::string> found;
    int own = rank_of(file);
    if (own < 0) return found;
    for (const std::string& inc : includes) {
        std::string path = resolve(file, inc);
        if (rank_of(path) <= own) continue;
        bool entry = std::find(std::begin(kEntries), std::end(kEntries), path) != std::end(kEntries);
        if (!entry || rank_of(path) != own + 1) found.push_back(inc);
    }
    return found;
}

// The includes of a file that reach into the GUI's floors where it may not: the graphics floor and the window
// layer from outside the GUI, a control from outside the window layer, the 2D library's headers outside the
// graphics floor, X's outside the window layer (but in the display's tests, which act as another X client).
std::vector<std::string> gui_floor_violations(const std::string& file, const std::vector<std::string>& includes) {
    std::vector<std::string> found;
    bool graphics = starts_with(file, "platform/graphics/");
    bool window = starts_with(file, "platform/window/");
    // The display's tests and its benchmark drive an X server of their own as another client would.
    bool display_tests = starts_with(file, "tests/gui-x11/") || starts_with(file, "bench/console");
    bool gui = graphics || window || display_tests || starts_with(file, "gui/") || starts_with(file, "tests/gui/") ||
               starts_with(file, "tests/graphics/");
    for (const std::string& inc : includes) {
        std::string path = resolve(file, inc);
        bool floor = starts_with(path, "platform/graphics/") || starts_with(path, "platform/window/");
        bool control = starts_with(path, "platform/window/controls/");
        bool x = starts_with(inc, "X11/");
        bool two_d = starts_with(inc, "cairo") || starts_with(inc, "pango") || starts_with(inc, "pixman");
        if ((floor && !gui) || (control && !window) || (two_d && !graphics) || (x && !window && !display_tests)) {
            found.push_back(inc);
        }
    }
    return found;
}

// The includes of the console's engine and terminal front end (console/, but the graphical console in
// console/gui/) that reach the GUI: the back-end, the toolkit, the graphical console or the GUI's floors.
std::vector<std::string> terminal_console_violations(const std::string& file, const std::vector<std::string>& includes) {
    std::vector<std::string> found;
    if (!starts_with(file, "console/") || starts_with(file, "console/gui/")) return found;
    for (const std::string& inc : includes) {
        std::string path = resolve(file, inc);
        if (starts_with(path, "gui/") || starts_with(path, "console/gui/") || starts_with(path, "platform/graphics/") ||
            starts_with(path, "platform/window/")) {
            found.push_back(inc);
        }
    }
    return found;
}

// The files that include each other in a circle, each circle as its files in order; a graph maps a file to
// the files it includes.
std::vector<std::vector<std::string>> circles(const std::map<std::string, std::set<std::string>>& graph) {
    // Tarjan's strongly connected components: a component of more than one file is a circle.
    std::map<std::string, int> index, low;
    std::set<std::string> on_stack;
    std::vector<std::string> stack;
    std::vector<std::vector<std::string>> found;
    int next = 0;
    std::function<void(const std::string&)> visit = [&](const std::string& u) {
        index[u] = low[u] = next++;
        stack.push_back(u);
        on_stack.insert(u);
        auto edges = graph.find(u);
        if (edges != graph.end()) {
            for (const std::string& v : edges->second) {
                if (!index.count(v)) {
                    visit(v);
                    low[u] = std::min(low[u], low[v]);
                } else if (on_stack.count(v)) {
                    low[u] = std::min(low[u], index[v]);
                }
            }
        }
        if (low[u] != index[u]) return;
        std::vector<std::string> component;
        std::string v;
        do {
            v = stack.back();
            stack.pop_back();
            on_stack.erase(v);
            component.push_back(v);
        } while (v != u);
        if (component.size() > 1) {
            std::sort(component.begin(), component.end());
            found.push_back(component);
        }
    };
    for (const auto& [u, _] : graph) {
        if (!index.count(u)) visit(u);
    }
    std::sort(found.begin(), found.end());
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

// What the checks find in a source tree.
struct Findings {
    size_t files = 0, graphics_files = 0, window_files = 0;
    std::vector<std::string> wrong;  // "file includes x, ..." lines
    std::vector<std::vector<std::string>> circles;
};

Findings check_tree(const fs::path& root) {
    Findings f;
    std::map<std::string, std::set<std::string>> graph;
    for (const char* top : kTops) {
        if (!fs::exists(root / top)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file()) continue;
            std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h" && ext != ".def" && ext != ".inc") continue;
            std::string rel = fs::relative(entry.path(), root).generic_string();
            f.files++;
            if (starts_with(rel, "platform/graphics/")) f.graphics_files++;
            if (starts_with(rel, "platform/window/")) f.window_files++;
            std::vector<std::string> includes = includes_of(entry.path());
            for (const std::string& inc : upward_includes(rel, includes)) {
                f.wrong.push_back(rel + " includes " + inc + ", a floor above its own");
            }
            for (const std::string& inc : gui_floor_violations(rel, includes)) {
                f.wrong.push_back(rel + " includes " + inc + ", which only the GUI's floors may, each its own");
            }
            for (const std::string& inc : terminal_console_violations(rel, includes)) {
                f.wrong.push_back(rel + " includes " + inc + ", which only the graphical console (console/gui/) may");
            }
            std::set<std::string>& edges = graph[rel];
            for (const std::string& inc : includes) {
                std::string path = resolve(rel, inc);
                if (path != rel && fs::exists(root / path)) edges.insert(path);
            }
        }
    }
    f.circles = circles(graph);
    return f;
}

std::string joined(const std::vector<std::string>& files) {
    std::string text;
    for (const std::string& f : files) text += (text.empty() ? "" : " <-> ") + f;
    return text;
}

TEST(Layers, TheChecksTellUpFromDownAndWhoMayReachTheGuiFloors) {
    struct Case {
        const char* file;
        const char* include;
        bool upward, gui_floor;
    } const cases[] = {
        // the runtime's chain
        {"runtime/gc.cpp", "runtime/datatypes/block.h", true, false},
        {"runtime/datatypes/block.cpp", "interpreter/eval.h", true, false},
        {"runtime/datatypes/block.cpp", "../../interpreter/eval.h", true, false},
        {"runtime/datatypes/block.cpp", "series.h", false, false},
        {"runtime/datatypes/block.cpp", "platform/platform.h", false, false},
        {"io/codecs/deflate.cpp", "library/x.h", false, false},
        {"boot/main.cpp", "console/cli.h", false, false},
        // graphics below the window layer, controls inside it
        {"platform/graphics/canvas.cpp", "platform/window/window.h", true, false},
        {"platform/graphics/canvas.cpp", "../window/window.h", true, false},
        {"platform/window/paint.cpp", "platform/graphics/canvas.h", false, false},
        // the window core below its controls, reaching them only through their registration entry
        {"platform/window/windows.cpp", "platform/window/controls/controls.h", false, false},
        {"platform/window/windows.cpp", "controls/controls.h", false, false},
        {"platform/window/paint.cpp", "platform/window/controls/theme.h", true, false},
        {"platform/window/input.cpp", "controls/menu.h", true, false},
        {"platform/window/internal.h", "platform/window/controls/scroll_bar.h", true, false},
        {"platform/window/parts/theme.cpp", "../controls/behaviour.h", true, false},
        {"platform/graphics/canvas.cpp", "platform/window/controls/controls.h", true, true},
        {"runtime/gc.cpp", "platform/window/controls/controls.h", false, true},
        {"platform/window/controls/button.cpp", "platform/window/window.h", false, false},
        {"platform/window/controls/button.cpp", "platform/window/parts/drawing.h", false, false},
        {"platform/window/controls/edit.cpp", "../internal.h", false, false},
        {"platform/graphics/surface.cpp", "platform/library.h", false, false},
        {"platform/http.cpp", "platform/graphics/canvas.h", true, true},
        // toolkit and console above the back-end
        {"gui/backend/procedures.cpp", "gui/toolkit/view.h", true, false},
        // the back-end's own floors
        {"gui/backend/event.cpp", "gui/backend/widgets/lists.h", true, false},
        {"gui/backend/messages.cpp", "gui/backend/loop.h", true, false},
        {"gui/backend/messages.cpp", "gui/backend/widgets/menus.h", true, false},
        {"gui/backend/draw/text_box.cpp", "gui/backend/widgets/lists.h", true, false},
        {"gui/backend/draw/text_box.cpp", "gui/backend/text/fonts.h", false, false},
        {"gui/backend/text/fonts.cpp", "gui/backend/draw/draw.h", false, false},
        {"gui/backend/faces.h", "gui/backend/kinds.def", false, false},
        {"gui/backend/loop.cpp", "gui/backend/messages.h", false, false},
        {"gui/backend/widgets/lists.cpp", "gui/backend/loop.h", false, false},
        {"gui/backend/widgets/window.cpp", "gui/backend/view.h", true, false},
        {"gui/backend/view.cpp", "gui/backend/widgets/kinds.h", false, false},
        {"gui/backend/startup.cpp", "gui/backend/widgets/menus.h", false, false},
        {"gui/toolkit/view.cpp", "gui/backend/faces.h", false, false},
        {"console/gui/window.cpp", "gui/toolkit/view.h", false, false},
        {"gui/toolkit/view.cpp", "console/gui/window.h", true, false},
        // who reaches the GUI's floors
        {"runtime/gc.cpp", "platform/graphics/canvas.h", false, true},
        {"console/cli.cpp", "platform/window/window.h", false, true},
        {"gui/backend/event.cpp", "platform/window/window.h", false, false},
        {"gui/backend/draw/device.cpp", "platform/graphics/canvas.h", false, false},
        {"gui/backend/procedures.cpp", "platform/window/controls/button.h", false, true},
        {"tests/gui/layer_test.cpp", "platform/window/window.h", false, false},
        {"tests/graphics/text_layout_test.cpp", "platform/graphics/text_layout.h", false, false},
        // whose headers
        {"gui/backend/event.cpp", "cairo/cairo.h", false, true},
        {"platform/window/x11.cpp", "cairo/cairo-xlib.h", false, true},
        {"platform/graphics/text_layout.cpp", "pango/pangocairo.h", false, false},
        {"platform/graphics/canvas.cpp", "X11/Xlib.h", false, true},
        {"platform/http.cpp", "pixman.h", false, true},
        {"platform/window/x11.cpp", "X11/Xlib.h", false, false},
        {"tests/gui-x11/x11_test.cpp", "X11/Xlib.h", false, false},
        {"bench/console.cpp", "X11/Xlib.h", false, false},
        {"bench/console.cpp", "platform/window/window.h", false, false},
        {"bench/strings.cpp", "platform/window/window.h", false, true},
        {"tests/gui-x11/x11_test.cpp", "cairo/cairo.h", false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!upward_includes(c.file, {c.include}).empty(), c.upward) << c.file << " includes " << c.include;
        EXPECT_EQ(!gui_floor_violations(c.file, {c.include}).empty(), c.gui_floor) << c.file << " includes " << c.include;
    }
}

TEST(Layers, TheTerminalConsoleReachesNothingOfTheGui) {
    struct Case {
        const char* file;
        const char* include;
        bool wrong;
    } const cases[] = {
        {"console/engine.cpp", "gui/backend/startup.h", true},
        {"console/terminal.cpp", "../gui/backend/faces.h", true},
        {"console/terminal.cpp", "console/gui/window.h", true},
        {"console/engine.cpp", "gui/window.h", true},
        {"console/cli.cpp", "platform/graphics/canvas.h", true},
        {"console/cli.cpp", "console/engine.h", false},
        {"console/engine.cpp", "io/natives/process.h", false},
        {"console/gui/window.cpp", "gui/backend/faces.h", false},
        {"console/gui/window.cpp", "console/engine.h", false},
        {"boot/main.cpp", "gui/backend/startup.h", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!terminal_console_violations(c.file, {c.include}).empty(), c.wrong) << c.file << " includes " << c.include;
    }
}

TEST(Layers, TheCirclesOfAGraphAreItsFilesThatReachEachOther) {
    EXPECT_TRUE(circles({{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}).empty());
    EXPECT_TRUE(circles({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}).empty()) << "two ways to one unit are no circle";
    using Found = std::vector<std::vector<std::string>>;
    EXPECT_EQ(circles({{"a", {"b"}}, {"b", {"a"}}}), (Found{{"a", "b"}}));
    EXPECT_EQ(circles({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}, {"d", {"a"}}}), (Found{{"a", "b", "c"}}));
    EXPECT_EQ(circles({{"a", {"b"}}, {"b", {"a"}}, {"c", {"d"}}, {"d", {"c"}}}), (Found{{"a", "b"}, {"c", "d"}}));
}

// A tree of a few files in a directory of the test's own, removed however the test ends.
struct ScratchTree {
    fs::path root;
    ScratchTree() {
        std::string pattern = (fs::temp_directory_path() / "zol-tree-XXXXXX").string();
        root = mkdtemp(pattern.data());
    }
    ~ScratchTree() { fs::remove_all(root); }
    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    }
};

TEST(Layers, AWrongIncludeOrACircleInATreeIsFound) {
    ScratchTree tree;
    ASSERT_FALSE(tree.root.empty());
    tree.write("platform/window/window.h", "#pragma once\n");
    tree.write("platform/graphics/canvas.h", "#pragma once\n");
    tree.write("platform/graphics/canvas.cpp", "#include \"platform/graphics/canvas.h\"\n");
    tree.write("runtime/cells.h", "#pragma once\n#include \"runtime/marks.h\"\n");
    tree.write("runtime/marks.h", "#pragma once\n");
    Findings clean = check_tree(tree.root);
    EXPECT_EQ(clean.files, 5u);
    EXPECT_TRUE(clean.wrong.empty());
    EXPECT_TRUE(clean.circles.empty());

    // The canvas reaches up into the window layer, and the marks include the cells back.
    tree.write("platform/graphics/canvas.cpp", "#include \"platform/graphics/canvas.h\"\n#include \"../window/window.h\"\n");
    tree.write("runtime/marks.h", "#pragma once\n#include \"cells.h\"\n");
    Findings found = check_tree(tree.root);
    ASSERT_EQ(found.wrong.size(), 1u);
    EXPECT_EQ(found.wrong[0], "platform/graphics/canvas.cpp includes ../window/window.h, a floor above its own");
    EXPECT_EQ(found.circles, (std::vector<std::vector<std::string>>{{"runtime/cells.h", "runtime/marks.h"}}));
}

TEST(Layers, TheSourceTreeKeepsItsFloorsAndHasNoCircle) {
    Findings f = check_tree(ZOL_SOURCE_DIR);
    EXPECT_GT(f.files, 100u) << "the source tree was not found at " << ZOL_SOURCE_DIR;
    EXPECT_GT(f.graphics_files, 3u) << "the graphics floor was not found under platform/graphics/";
    EXPECT_GT(f.window_files, 3u) << "the window layer was not found under platform/window/";
    for (const std::string& line : f.wrong) ADD_FAILURE() << line;
    for (const auto& circle : f.circles) ADD_FAILURE() << "files including each other: " << joined(circle);
}

}  // namespace
