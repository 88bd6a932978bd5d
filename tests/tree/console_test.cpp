// The console stands on one side of the GUI: its engine and its terminal front end (console/, but for the
// graphical console in console/gui/) include nothing of the GUI's, so the terminal console builds and links
// without it (the build's link check of the console layer says the same of its calls).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What a file of the console includes of the GUI's: nothing, unless it is the graphical console's.
std::vector<std::string> gui_includes(const std::string& file, const std::vector<std::string>& includes) {
    std::vector<std::string> found;
    if (!starts_with(file, "console/") || starts_with(file, "console/gui/")) return found;
    for (const std::string& inc : includes) {
        if (starts_with(inc, "gui/") || starts_with(inc, "console/gui/") || starts_with(inc, "platform/window/")) {
            found.push_back(inc);
        }
    }
    return found;
}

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

TEST(ConsoleSide, TheCheckSeesTheGuiIncludedFromTheTerminalSide) {
    EXPECT_EQ(gui_includes("console/engine.cpp", {"gui/backend/startup.h"}).size(), 1u);
    EXPECT_EQ(gui_includes("console/terminal.cpp", {"console/gui/window.h", "platform/window/window.h"}).size(), 2u);
    EXPECT_TRUE(gui_includes("console/gui/window.cpp", {"gui/backend/faces.h", "console/engine.h"}).empty());
    EXPECT_TRUE(gui_includes("console/cli.cpp", {"console/engine.h", "io/natives/process.h"}).empty());
    EXPECT_TRUE(gui_includes("boot/main.cpp", {"gui/backend/startup.h"}).empty());
}

TEST(ConsoleSide, TheEngineAndTheTerminalIncludeNothingOfTheGui) {
    const fs::path root = ZOL_SOURCE_DIR;
    size_t files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root / "console")) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::string rel = fs::relative(entry.path(), root).generic_string();
        files++;
        for (const std::string& inc : gui_includes(rel, includes_of(entry.path()))) {
            ADD_FAILURE() << rel << " includes " << inc << ": only the graphical console (console/gui/) may";
        }
    }
    EXPECT_GE(files, 4u) << "the console's sources were not found at " << root / "console";
}

}  // namespace
