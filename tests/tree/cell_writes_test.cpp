// Block cells have one way in: series_cells_to_write (or series_units_to_write), which drops the block's
// decoded form first. Reading gives const Cell*, so the compiler refuses a write through a read; this test
// rejects the casts that would get round it: a Cell* made from a buffer's raw bytes, and const cast away
// from cells read out of a series or out of an object's fields (whose values series has the same door, and
// the collector's write barrier behind it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The memory manager owns the buffers and the door itself.
const char* const kAllowed[] = {"runtime/memory.h", "runtime/memory.cpp"};

const std::regex kRawCells(R"re(reinterpret_cast<\s*Cell\s*\*\s*>)re");
const std::regex kCastAway(
    R"re(const_cast<\s*Cell\s*\*\s*>\s*\([^;]*(cells\(\)|cell_tail\(\)|block_rs_|block_pick_cell|literal_cell|symbol_cell|context_word_at|object_find_value|facet\())re");

// The lines of a source text that make block cells writable without the door.
std::vector<std::string> escapes(const std::string& text) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (std::regex_search(line, kRawCells) || std::regex_search(line, kCastAway)) found.push_back(line);
        start = end + 1;
    }
    return found;
}

TEST(CellWrites, TheCheckSeesEachWayRound) {
    EXPECT_EQ(escapes("Cell* c = reinterpret_cast<Cell*>(s->head_ptr());").size(), 1u);
    EXPECT_EQ(escapes("auto* c = reinterpret_cast<Cell *>(s->data()) + i;").size(), 1u);
    EXPECT_EQ(escapes("*const_cast<Cell*>(cell_series(b)->cells() + 1) = v;").size(), 1u);
    EXPECT_EQ(escapes("Cell* h = const_cast<Cell*>(block_rs_head(b));").size(), 1u);
    EXPECT_EQ(escapes("*const_cast<Cell*>(object_find_value(face, &words().handles)) = *block;").size(), 1u);
    EXPECT_EQ(escapes("set_none(const_cast<Cell*>(facet(face, Facet::state)));").size(), 1u);
    EXPECT_TRUE(escapes("const Cell* c = reinterpret_cast<const Cell*>(a);\n"
                        "Cell* c = series_cells_to_write(s) + i;\n"
                        "Cell* r = const_cast<Cell*>(g_types.get<ACT_MAKE>(TYPE_BLOCK)(proto, spec, TYPE_BLOCK));")
                    .empty());
}

TEST(CellWrites, NoSourceWritesBlockCellsPastTheDoor) {
    const fs::path root = ZOL_SOURCE_DIR;
    size_t files = 0;
    for (const char* dir : {"platform", "runtime", "interpreter", "io", "library", "gui", "console", "boot"}) {
        if (!fs::exists(root / dir)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
            std::string rel = fs::relative(entry.path(), root).generic_string();
            bool allowed = false;
            for (const char* a : kAllowed) allowed = allowed || rel == a;
            if (allowed) continue;
            files++;
            std::ifstream in(entry.path());
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            for (const std::string& line : escapes(text)) {
                ADD_FAILURE() << rel << " makes cells writable without series_cells_to_write: " << line;
            }
        }
    }
    EXPECT_GT(files, 100u) << "the source tree was not found at " << root;
}

}  // namespace
