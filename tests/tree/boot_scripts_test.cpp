// The built-in scripts come from one ordered list, boot/scripts.list: the program carries those scripts in
// that order, every Zol source of the library, the GUI and the console is on it once, and the floors come in
// their order (a script runs after those of the floors below it, whose words it may use).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "boot/boot_image.h"

namespace zol {
namespace {

namespace fs = std::filesystem;

// The scripts of the list: its lines but the comments.
std::vector<std::string> listed_scripts() {
    std::vector<std::string> scripts;
    std::ifstream in(fs::path(ZOL_SOURCE_DIR) / "boot" / "scripts.list");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#' && line[0] != ' ') scripts.push_back(line);
    }
    return scripts;
}

// The floor of a script, or -1 for a folder whose scripts are not built in.
int floor_of(const std::string& script) {
    const char* const floors[] = {"boot/", "library/", "gui/backend/", "gui/toolkit/", "console/"};
    for (int i = 0; i < 5; i++) {
        if (script.rfind(floors[i], 0) == 0) return i;
    }
    return -1;
}

TEST(BootScripts, TheProgramCarriesTheListedScriptsInTheirOrder) {
    std::vector<std::string> listed = listed_scripts();
    ASSERT_GT(listed.size(), 20u) << "boot/scripts.list was not found under " << ZOL_SOURCE_DIR;
    std::vector<std::string> carried(g_boot_scripts, g_boot_scripts + g_boot_script_count);
    EXPECT_EQ(carried, listed);
}

TEST(BootScripts, EveryZolSourceOfTheLibraryTheGuiAndTheConsoleIsListedOnce) {
    std::vector<std::string> listed = listed_scripts();
    std::set<std::string> once(listed.begin(), listed.end());
    EXPECT_EQ(once.size(), listed.size()) << "a script is listed twice";
    for (const std::string& script : listed) {
        EXPECT_TRUE(fs::is_regular_file(fs::path(ZOL_SOURCE_DIR) / script)) << script << " is listed but missing";
        EXPECT_GE(floor_of(script), 0) << script << " is in no folder of built-in scripts";
    }
    for (const char* folder : {"library", "gui", "console"}) {
        for (const auto& entry : fs::recursive_directory_iterator(fs::path(ZOL_SOURCE_DIR) / folder)) {
            if (entry.path().extension() != ".zol") continue;
            std::string rel = fs::relative(entry.path(), ZOL_SOURCE_DIR).generic_string();
            EXPECT_TRUE(once.count(rel)) << rel << " is not in boot/scripts.list";
        }
    }
}

TEST(BootScripts, TheFloorsComeInTheirOrder) {
    std::vector<std::string> listed = listed_scripts();
    for (size_t i = 1; i < listed.size(); i++) {
        EXPECT_LE(floor_of(listed[i - 1]), floor_of(listed[i]))
            << listed[i] << " runs after " << listed[i - 1] << ", a script of a floor above its own";
    }
}

}  // namespace
}  // namespace zol
